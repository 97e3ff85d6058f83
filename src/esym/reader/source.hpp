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
  // The input in place, when the source holds it as one span of memory (a
  // regular file mapped, or memory): valid as long as the source, and read()
  // gives what comes after it. Empty when the input can only be read. Asked
  // once, before any read().
  virtual std::string_view in_place() { return {}; }
  // in_place()'s bytes before `offset` will not be looked at again: the
  // source may give back the memory they take (they stay readable).
  virtual void done_before(std::size_t /*offset*/) {}
};

class MemorySource final : public Source {
 public:
  // The bytes must outlive the source.
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  std::size_t read(std::span<char> buffer) override;
  std::string_view in_place() override { return std::exchange(rest_, {}); }

 private:
  std::string_view rest_;
};

// Reads a file descriptor, which stays the caller's to close. A regular file
// is mapped instead, from the descriptor's offset to the size the file has
// when in_place() is asked, and read() goes on after that, so a file that
// grows meanwhile is read to its new end. (A file cut short while mapped
// would fault on the pages it lost, as any mapped file does.)
class FileDescriptorSource final : public Source {
 public:
  // `name` is how errors refer to it, such as "standard input": a failed
  // read throws Error("cannot read <name>: <reason>"), or Error("<reason>")
  // alone when the name is empty, for a caller that names the source in
  // every message itself.
  FileDescriptorSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~FileDescriptorSource() override;
  FileDescriptorSource(const FileDescriptorSource&) = delete;
  FileDescriptorSource& operator=(const FileDescriptorSource&) = delete;
  std::size_t read(std::span<char> buffer) override;
  bool is_terminal() const override;
  std::string_view in_place() override;
  void done_before(std::size_t offset) override;

 private:
  int fd_;
  std::string name_;
  void* map_ = nullptr;         // the mapping, from a page boundary
  std::size_t map_bytes_ = 0;   // its length
  std::size_t map_skip_ = 0;    // bytes before the input's first, to that boundary
  std::size_t given_back_ = 0;  // bytes of the mapping given back so far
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
