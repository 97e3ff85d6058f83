// The esym executable, run as a user runs it: a child process with its own
// standard input, output and error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "refusals.hpp"

namespace {

enum class Stdin { kFromText, kClosed };
enum class Stdout { kCaptured, kFull, kClosed };

struct Outcome {
  int status = -1;
  std::string out, err;
  long peak_rss_kb = 0;
};

// Writes a stream to esym's standard input through a pipe, chunk by chunk.
using Feed = std::function<void(int fd)>;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;  // esym stopped reading: it has refused the input
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/esym-cli-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Outcome run_esym(const std::vector<std::string>& args, const Feed& feed,
                 Stdin in_mode = Stdin::kFromText, Stdout out_mode = Stdout::kCaptured) {
  std::signal(SIGPIPE, SIG_IGN);  // a refused stream closes the pipe early
  TempDir dir;
  const std::string out_path = dir.file("out"), err_path = dir.file("err");
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};

  const pid_t pid = fork();
  if (pid == 0) {
    auto redirect = [](const std::string& path, int flags, int fd) {
      const int opened = open(path.c_str(), flags, 0600);
      if (opened < 0 || dup2(opened, fd) < 0) _exit(127);
      close(opened);
    };
    close(pipe_fds[1]);
    if (in_mode == Stdin::kClosed)
      close(0);
    else
      dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    switch (out_mode) {
      case Stdout::kCaptured:
        redirect(out_path, O_WRONLY | O_CREAT | O_TRUNC, 1);
        break;
      case Stdout::kFull:
        redirect("/dev/full", O_WRONLY, 1);
        break;
      case Stdout::kClosed:
        close(1);
        break;
    }
    redirect(err_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
    std::vector<char*> argv = {const_cast<char*>(ESYM_EXECUTABLE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ESYM_EXECUTABLE, argv.data());
    _exit(127);
  }
  close(pipe_fds[0]);
  std::thread writer([&] {
    feed(pipe_fds[1]);
    close(pipe_fds[1]);
  });
  int wait_status = 0;
  rusage usage{};
  wait4(pid, &wait_status, 0, &usage);
  writer.join();
  Outcome outcome;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.out = slurp(out_path);
  outcome.err = slurp(err_path);
  outcome.peak_rss_kb = usage.ru_maxrss;
  return outcome;
}

Outcome run_esym(const std::vector<std::string>& args, const std::string& input,
                 Stdin in_mode = Stdin::kFromText, Stdout out_mode = Stdout::kCaptured) {
  return run_esym(
      args, [&input](int fd) { write_all(fd, input); }, in_mode, out_mode);
}

// Repeats `chunk` until `total` bytes have gone out.
Feed repeated(std::string chunk, std::size_t total, std::string head = "") {
  return [=](int fd) {
    write_all(fd, head);
    for (std::size_t sent = 0; sent < total; sent += chunk.size()) write_all(fd, chunk);
  };
}

TEST(Executable, AnswersTheBundledExample) {
  const Outcome o = run_esym({}, slurp(ESYM_EXAMPLES "/small.txt"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, slurp(ESYM_EXAMPLES "/small.expected"));
  EXPECT_EQ(o.err, "");
}

TEST(Executable, RefusesEachClassOfBadInput) {
  for (const esym::test::Refusal& r : esym::test::refusals()) {
    const Outcome o = run_esym({}, r.input);
    EXPECT_EQ(o.status, 1) << r.what;
    EXPECT_EQ(o.out, "") << r.what;
    EXPECT_EQ(o.err, r.message + "\n") << r.what;
  }
}

TEST(Executable, ReportsAnUnreadableStandardInput) {
  const Outcome o = run_esym({}, "", Stdin::kClosed);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "esym: cannot read standard input: Bad file descriptor\n");
}

TEST(Executable, ReportsAnAnswerItCouldNotWrite) {
  const Outcome full = run_esym({}, "1 5 3\n", Stdin::kFromText, Stdout::kFull);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "esym: cannot write standard output: No space left on device\n");

  const Outcome closed = run_esym({}, "1 5 3\n", Stdin::kFromText, Stdout::kClosed);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "esym: cannot write standard output: Bad file descriptor\n");
}

// Streams larger than any buffer, and counts that promise more than arrives:
// each is refused with its own message, in memory that does not grow with the
// stream. (The bound leaves room for what fork copies from the test itself.)
TEST(Executable, HugeAndTruncatedStreamsStaySmall) {
  constexpr long kMaxRssKb = 96 * 1024;
  constexpr std::size_t kGigabyte = std::size_t{1} << 30;

  const Outcome blank = run_esym({}, repeated(std::string(1 << 16, ' '), kGigabyte));
  EXPECT_EQ(blank.status, 1);
  EXPECT_EQ(blank.err, "esym: the input is empty: expected n and k\n");
  EXPECT_LT(blank.peak_rss_kb, kMaxRssKb);

  const Outcome digits =
      run_esym({}, repeated(std::string(1 << 16, '7'), std::size_t{1} << 20, "1 1\n"));
  EXPECT_EQ(digits.status, 1);
  EXPECT_EQ(digits.err, "esym: line 2: value 1 is outside the 32-bit signed range: '" +
                            std::string(32, '7') + "...'\n");
  EXPECT_LT(digits.peak_rss_kb, kMaxRssKb);

  const Outcome few = run_esym({}, "8388607 5\n1 2 3");
  EXPECT_EQ(few.status, 1);
  EXPECT_EQ(few.err, "esym: the input ends after 3 of 8388607 values\n");
  EXPECT_LT(few.peak_rss_kb, kMaxRssKb);
}

TEST(Executable, Arguments) {
  const Outcome help = run_esym({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: esym", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  const Outcome version = run_esym({"--version"}, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("esym ", 0), 0u) << version.out;

  const Outcome unknown = run_esym({"-x"}, "1 1 1");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "esym: unexpected argument '-x' (esym reads its input from standard input; try 'esym "
            "--help')\n");

  const Outcome extra = run_esym({"--help", "now"}, "");
  EXPECT_EQ(extra.status, 2);
  EXPECT_NE(extra.err.find("'now'"), std::string::npos) << extra.err;
}

TEST(Executable, ThreadsOptionTakesACount) {
  const std::string input = "3 1000\n1 2 3\n";
  const Outcome all = run_esym({}, input);
  ASSERT_EQ(all.status, 0) << all.err;
  for (const char* count : {"1", "2", "1024"}) {
    const Outcome some = run_esym({"--threads", count}, input);
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.out, all.out) << "--threads " << count;
  }
  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  const Refusal refusals[] = {
      {{"--threads", "0"}, "esym: --threads takes a count from 1 to 1024, not '0'\n"},
      {{"--threads", "1025"}, "esym: --threads takes a count from 1 to 1024, not '1025'\n"},
      {{"--threads", "-3"}, "esym: --threads takes a count from 1 to 1024, not '-3'\n"},
      {{"--threads", "2x"}, "esym: --threads takes a count from 1 to 1024, not '2x'\n"},
      {{"--threads"},
       "esym: unexpected argument '--threads' (esym reads its input from standard input; try 'esym "
       "--help')\n"},
      {{"--threads", "2", "--threads", "3"},
       "esym: unexpected argument '--threads' (esym reads its input from standard input; try 'esym "
       "--help')\n"},
  };
  for (const Refusal& r : refusals) {
    const Outcome refused = run_esym(r.args, input);
    EXPECT_EQ(refused.status, 2) << r.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, r.err);
  }
}

}  // namespace
