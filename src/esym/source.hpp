// Where input bytes come from: a file descriptor for the program, memory for
// tests and fuzzers.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace esym {

class Source {
 public:
  virtual ~Source() = default;
  // Reads up to buffer.size() bytes into buffer; returns how many, 0 only at
  // the end of the input. Throws esym::Error when the read fails.
  virtual std::size_t read(std::span<char> buffer) = 0;
};

class MemorySource final : public Source {
 public:
  // The bytes must outlive the source.
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  std::size_t read(std::span<char> buffer) override;

 private:
  std::string_view rest_;
};

class FileDescriptorSource final : public Source {
 public:
  // `name` is how errors refer to it, such as "standard input".
  FileDescriptorSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  std::size_t read(std::span<char> buffer) override;

 private:
  int fd_;
  std::string name_;
};

}  // namespace esym
