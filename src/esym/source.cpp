#include "esym/source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "esym/error.hpp"

namespace esym {

namespace {

// Reads from fd, retrying when a signal interrupts; the count, or -errno.
ssize_t read_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0 || errno != EINTR) return got >= 0 ? got : -errno;
  }
}

}  // namespace

std::size_t MemorySource::read(std::span<char> buffer) {
  const std::size_t count = std::min(buffer.size(), rest_.size());
  std::copy_n(rest_.begin(), count, buffer.begin());
  rest_.remove_prefix(count);
  return count;
}

std::size_t FileDescriptorSource::read(std::span<char> buffer) {
  const ssize_t got = read_some(fd_, buffer);
  if (got < 0) throw Error("cannot read " + name_ + ": " + std::strerror(static_cast<int>(-got)));
  return static_cast<std::size_t>(got);
}

bool FileDescriptorSource::is_terminal() const { return isatty(fd_) == 1; }

FileSource::FileSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) throw Error(std::strerror(errno));
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint; failing it changes nothing
}

FileSource::~FileSource() { ::close(fd_); }

std::size_t FileSource::read(std::span<char> buffer) {
  const ssize_t got = read_some(fd_, buffer);
  if (got < 0) throw Error(std::strerror(static_cast<int>(-got)));
  return static_cast<std::size_t>(got);
}

bool FileSource::is_terminal() const { return isatty(fd_) == 1; }

}  // namespace esym
