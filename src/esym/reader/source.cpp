#include "esym/reader/source.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "esym/error.hpp"

namespace esym {

std::size_t MemorySource::read(std::span<char> buffer) {
  const std::size_t count = std::min(buffer.size(), rest_.size());
  std::copy_n(rest_.begin(), count, buffer.begin());
  rest_.remove_prefix(count);
  return count;
}

std::size_t FileDescriptorSource::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    const std::string reason = std::strerror(errno);
    throw Error(name_.empty() ? reason : "cannot read " + name_ + ": " + reason);
  }
}

bool FileDescriptorSource::is_terminal() const { return isatty(fd_) == 1; }

OpenFile::OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) throw Error(std::strerror(errno));
}

OpenFile::~OpenFile() { ::close(fd_); }

namespace {

// Inputs shorter than this are read: mapping costs more than copying them.
constexpr std::size_t kMapFrom = std::size_t{1} << 16;
// Pages behind the reader are given back in steps of this many bytes, so
// that a large mapped input never takes its whole size in memory.
constexpr std::size_t kGiveBackStep = std::size_t{1} << 23;

}  // namespace

FileDescriptorSource::~FileDescriptorSource() {
  if (map_ != nullptr) ::munmap(map_, map_bytes_);
}

std::string_view FileDescriptorSource::in_place() {
  struct stat info;
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
  if (offset < 0 || info.st_size - offset < static_cast<off_t>(kMapFrom)) return {};
  const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  const off_t first_page = offset / page * page;
  const auto bytes = static_cast<std::size_t>(info.st_size - first_page);
  void* const map = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd_, first_page);
  if (map == MAP_FAILED) return {};
  // read() goes on after the mapped bytes.
  if (::lseek(fd_, info.st_size, SEEK_SET) < 0) {
    ::munmap(map, bytes);
    return {};
  }
  ::madvise(map, bytes, MADV_SEQUENTIAL);
  map_ = map;
  map_bytes_ = bytes;
  map_skip_ = static_cast<std::size_t>(offset - first_page);
  return {static_cast<const char*>(map) + map_skip_, bytes - map_skip_};
}

void FileDescriptorSource::done_before(std::size_t offset) {
  if (map_ == nullptr) return;
  const std::size_t done = std::min(map_skip_ + offset, map_bytes_);
  if (done < given_back_ + kGiveBackStep && done < map_bytes_) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t until = done / page * page;
  if (until <= given_back_) return;
  // A private read-only mapping: dropped pages read again from the file.
  ::madvise(static_cast<char*>(map_) + given_back_, until - given_back_, MADV_DONTNEED);
  given_back_ = until;
}

}  // namespace esym
