// Where input bytes come from: a file descriptor or a file for the program,
// memory for tests and fuzzers.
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

// A descriptor opened by someone else, such as standard input. A failed read
// throws Error("cannot read <name>: <reason>").
class FileDescriptorSource final : public Source {
 public:
  // `name` is how errors refer to it, such as "standard input".
  FileDescriptorSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  std::size_t read(std::span<char> buffer) override;
  bool is_terminal() const override;

 private:
  int fd_;
  std::string name_;
};

// A file opened by its path and closed with the source. Failures throw
// Error("<reason>") with the system's reason alone ("No such file or
// directory", "Is a directory"): the caller names the file, as it does in
// every other message about its contents.
class FileSource final : public Source {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t read(std::span<char> buffer) override;
  bool is_terminal() const override;

 private:
  int fd_;
};

}  // namespace esym
