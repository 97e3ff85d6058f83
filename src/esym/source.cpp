/*
 * Reads input from memory or a POSIX descriptor, turning failed reads and opens into Error with
 * the system's reason.
 */
#include "esym/source.hpp"

#include <fcntl.h>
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
  // The next call goes on from here; with nothing left, count is 0, the end of input.
  rest_.remove_prefix(count);
  return count;
}

std::size_t FileDescriptorSource::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal came before any byte was read, so trying again loses nothing.
    if (errno == EINTR) continue;
    const std::string reason = std::strerror(errno);
    throw Error(name_.empty() ? reason : "cannot read " + name_ + ": " + reason);
  }
}

bool FileDescriptorSource::is_terminal() const { return isatty(fd_) == 1; }

OpenFile::OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  // Throwing from the constructor skips the destructor, so close() never gets the -1.
  if (fd_ < 0) throw Error(std::strerror(errno));
}

OpenFile::~OpenFile() { ::close(fd_); }

}  // namespace esym
