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
  // Whether the bytes come from a terminal, typed by someone.
  virtual bool is_terminal() const { return false; }
};

class MemorySource final : public Source {
 public:
  // The bytes must outlive the source.
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  std::size_t read(std::span<char> buffer) override;

 private:
  std::string_view rest_;
};

// Reads a file descriptor, which stays the caller's to close.
class FileDescriptorSource final : public Source {
 public:
  // `name` is how errors refer to it, such as "standard input": a failed
  // read throws Error("cannot read <name>: <reason>"), or Error("<reason>")
  // alone when the name is empty, for a caller that names the source in
  // every message itself.
  FileDescriptorSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  std::size_t read(std::span<char> buffer) override;
  bool is_terminal() const override;

 private:
  int fd_;
  std::string name_;
};

// A file opened by its path for reading, closed with this object; read it
// through a FileDescriptorSource. Throws Error("<reason>") with the system's
// reason alone ("No such file or directory") when it cannot be opened.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace esym
