// The esym executable, run as a user runs it: a child process with its own
// arguments, environment, working folder, standard input, output and error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "esym/arith/mod_arith.hpp"
#include "esym/cli/run.hpp"
#include "esym/esym.hpp"
#include "esym/isa/isa.hpp"
#include "esym/modulus/answer.hpp"
#include "esym/ntt/ntt.hpp"
#include "esym/reader/input.hpp"
#include "esym/runtime/cpu_quota.hpp"
#include "esym/runtime/memory.hpp"
#include "esym/runtime/parallel.hpp"
#include "esym/tree/answer.hpp"
#include "esym/tree/product_tree.hpp"
#include "reference.hpp"
#include "refusals.hpp"

extern char** environ;

namespace {

using esym::test::rng;

enum class Stdin { kPipe, kClosed, kFile, kTerminal };
enum class Stdout { kCaptured, kFull, kClosed, kBrokenPipe };

// Every run is bounded, so that an esym that never stops fails its test
// (status 128 + SIGALRM) instead of hanging the suite.
constexpr unsigned kTimeLimitSeconds = 120;
// For inputs that never end, which esym must refuse at once.
constexpr unsigned kShortTimeLimitSeconds = 10;

// Writes a stream to esym's standard input, chunk by chunk.
using Feed = std::function<void(int fd)>;

struct Child {
  std::vector<std::string> args;
  Feed feed = [](int) {};
  Stdin in = Stdin::kPipe;
  std::string in_path;  // with Stdin::kFile
  off_t in_offset = 0;  // where the file's offset stands when esym starts
  Stdout out = Stdout::kCaptured;
  std::vector<std::string> env;  // "NAME=value", added to the test's environment
  std::string cwd;               // where it runs, when not empty
  int cpus = 0;                  // when positive, the processors it may run on
  unsigned time_limit = kTimeLimitSeconds;
  rlim_t address_space = 0;  // when positive, its RLIMIT_AS (ulimit -v), in bytes
  std::string cgroup;        // when not empty, the cgroup v2 folder it runs in
};

struct Outcome {
  int status = -1;
  std::string out, err;
  long peak_rss_kb = 0;
};

// False once the reader has gone: esym has refused the input.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void put_file(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/esym-cli-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Outcome run_esym(const Child& child) {
  std::signal(SIGPIPE, SIG_IGN);  // a refused stream closes the pipe early; esym inherits it
  TempDir dir;
  const std::string out_path = dir.file("out"), err_path = dir.file("err");
  int in_fds[2], out_fds[2], terminal = -1, terminal_child = -1;
  if (pipe(in_fds) != 0 || pipe(out_fds) != 0) return {};
  if (child.in == Stdin::kTerminal &&
      openpty(&terminal, &terminal_child, nullptr, nullptr, nullptr))
    return {};
  std::vector<char*> argv = {const_cast<char*>(ESYM_EXECUTABLE)};
  for (const std::string& a : child.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string& e : child.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    auto redirect = [](const std::string& path, int flags, int fd) {
      const int opened = open(path.c_str(), flags, 0600);
      if (opened < 0 || dup2(opened, fd) < 0) _exit(127);
      close(opened);
    };
    switch (child.in) {
      case Stdin::kPipe:
        dup2(in_fds[0], 0);
        break;
      case Stdin::kClosed:
        close(0);
        break;
      case Stdin::kFile:
        redirect(child.in_path, O_RDONLY, 0);
        if (lseek(0, child.in_offset, SEEK_SET) != child.in_offset) _exit(127);
        break;
      case Stdin::kTerminal:
        setsid();
        dup2(terminal_child, 0);
        break;
    }
    close(in_fds[0]);
    close(in_fds[1]);
    switch (child.out) {
      case Stdout::kCaptured:
        redirect(out_path, O_WRONLY | O_CREAT | O_TRUNC, 1);
        break;
      case Stdout::kFull:
        redirect("/dev/full", O_WRONLY, 1);
        break;
      case Stdout::kClosed:
        close(1);
        break;
      case Stdout::kBrokenPipe:
        dup2(out_fds[1], 1);
        break;
    }
    close(out_fds[0]);
    close(out_fds[1]);
    redirect(err_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
    if (!child.cwd.empty() && chdir(child.cwd.c_str()) != 0) _exit(127);
    if (child.cpus > 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int cpu = 0; cpu < child.cpus; ++cpu) CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    if (child.address_space > 0) {
      const rlimit limit{child.address_space, child.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (!child.cgroup.empty()) {
      const int procs = open((child.cgroup + "/cgroup.procs").c_str(), O_WRONLY);
      if (procs < 0 || write(procs, "0", 1) != 1) _exit(127);  // "0": this process
      close(procs);
    }
    alarm(child.time_limit);  // kept across exec
    execve(ESYM_EXECUTABLE, argv.data(), envp.data());
    _exit(127);
  }
  close(in_fds[0]);
  close(out_fds[0]);  // whatever esym writes to a kBrokenPipe stdout now fails
  close(out_fds[1]);
  std::thread writer([&] {
    child.feed(child.in == Stdin::kTerminal ? terminal : in_fds[1]);
    close(in_fds[1]);
  });
  int wait_status = 0;
  rusage usage{};
  wait4(pid, &wait_status, 0, &usage);
  writer.join();
  if (terminal >= 0) {
    close(terminal);
    close(terminal_child);
  }
  Outcome outcome;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.out = slurp(out_path);
  outcome.err = slurp(err_path);
  outcome.peak_rss_kb = usage.ru_maxrss;
  return outcome;
}

// A file's bytes, a block at a time.
Feed stream(std::string path) {
  return [path = std::move(path)](int fd) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> block(std::size_t{1} << 16);
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0)
      if (!write_all(fd, std::string_view(block.data(), static_cast<std::size_t>(file.gcount()))))
        return;
  };
}

Feed text(std::string input) {
  return [input = std::move(input)](int fd) { write_all(fd, input); };
}

Outcome run_esym(const std::vector<std::string>& args, const std::string& input,
                 Stdout out_mode = Stdout::kCaptured) {
  const Child child{.args = args, .feed = text(input), .out = out_mode};
  return run_esym(child);
}

// Repeats `chunk` until `total` bytes have gone out.
Feed repeated(const std::string& chunk, std::size_t total, const std::string& head = "") {
  return [=](int fd) {
    if (!write_all(fd, head)) return;
    for (std::size_t sent = 0; sent < total; sent += chunk.size())
      if (!write_all(fd, chunk)) return;
  };
}

// `head`, then `chunk` over and over until esym stops reading.
Feed endless(const std::string& chunk, const std::string& head) {
  return [=](int fd) {
    if (!write_all(fd, head)) return;
    while (write_all(fd, chunk)) {
    }
  };
}

std::size_t processors_here() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set))
                                                     : 1;
}

// "esym: <message>" about a file: "esym: <name>: <message>".
std::string about_file(const std::string& name, const std::string& refusal) {
  return "esym: " + name + ": " + refusal.substr(std::strlen("esym: "));
}

// The text of values as esym reads it: n, k, then the values.
std::string input_text(std::int64_t k, const std::vector<int>& values) {
  std::string s = std::to_string(values.size()) + " " + std::to_string(k) + "\n";
  for (int v : values) s += std::to_string(v) + (rng()() % 8 == 0 ? "\n" : " ");
  return s;
}

std::vector<std::int64_t> lines_of(const std::string& out) {
  std::vector<std::int64_t> values;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) values.push_back(std::stoll(line));
  return values;
}

// A folder with the files the operand tests read, esym run inside it.
class Operand : public ::testing::Test {
 protected:
  void SetUp() override {
    put_file(dir_.file("data.txt"), "3 2\n1 2 3\n");
    put_file(dir_.file("-data"), "3 2\n1 2 3\n");
    put_file(dir_.file("bad.txt"), "2 1\n1 x\n");
    mkdir(dir_.file("folder").c_str(), 0700);
  }
  Outcome run_in_dir(const std::vector<std::string>& args, const std::string& input) const {
    const Child child{.args = args, .feed = text(input), .cwd = dir_.path()};
    return run_esym(child);
  }
  TempDir dir_;
};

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
  const Outcome o = run_esym({.in = Stdin::kClosed});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "esym: cannot read standard input: Bad file descriptor\n");
}

TEST(Executable, ReportsOutputItCouldNotWrite) {
  // --elementary on this input writes several blocks: the first one fails.
  const std::string many = input_text(3, esym::test::random_ints(200000));
  struct Case {
    std::vector<std::string> args;
    std::string input;
    Stdout out;
    std::string err;
  };
  const Case cases[] = {
      {{}, "1 5 3\n", Stdout::kFull, "No space left on device"},
      {{}, "1 5 3\n", Stdout::kClosed, "Bad file descriptor"},
      {{}, "1 5 3\n", Stdout::kBrokenPipe, "Broken pipe"},
      {{"--elementary"}, "1 5 3\n", Stdout::kFull, "No space left on device"},
      {{"--elementary"}, many, Stdout::kFull, "No space left on device"},
      {{"--elementary"}, many, Stdout::kClosed, "Bad file descriptor"},
      {{"--elementary"}, many, Stdout::kBrokenPipe, "Broken pipe"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_esym(c.args, c.input, c.out);
    EXPECT_EQ(o.status, 1) << c.err;
    EXPECT_EQ(o.err, "esym: cannot write standard output: " + c.err + "\n");
  }
}

// Streams larger than any buffer, and counts that promise more than arrives:
// each is refused with its own message, in memory that does not grow with the
// stream. (The bound leaves room for what fork copies from the test itself.)
TEST(Executable, HugeAndTruncatedStreamsStaySmall) {
  constexpr long kMaxRssKb = 96L * 1024;
  constexpr std::size_t kGigabyte = std::size_t{1} << 30;

  const Outcome blank = run_esym({.feed = repeated(std::string(1 << 16, ' '), kGigabyte)});
  EXPECT_EQ(blank.status, 1);
  EXPECT_EQ(blank.err, "esym: the input is empty: expected n and k\n");
  EXPECT_LT(blank.peak_rss_kb, kMaxRssKb);

  const Outcome digits =
      run_esym({.feed = repeated(std::string(1 << 16, '7'), std::size_t{1} << 20, "1 1\n")});
  EXPECT_EQ(digits.status, 1);
  EXPECT_EQ(digits.err, "esym: line 2: value 1 is outside the 32-bit signed range: '" +
                            std::string(32, '7') + "...'\n");
  EXPECT_LT(digits.peak_rss_kb, kMaxRssKb);

  const Outcome few = run_esym({}, "16777217 5\n1 2 3");
  EXPECT_EQ(few.status, 1);
  EXPECT_EQ(few.err, "esym: the input ends after 3 of 16777217 values\n");
  EXPECT_LT(few.peak_rss_kb, kMaxRssKb);
}

// A file operand of one huge token after the head is mapped, not read: the
// token is still taken a block at a time, refused by its first block or
// given back as it goes, so esym stays as small as from a pipe. (The file is
// written in blocks: what the test holds when it forks counts in the child.)
TEST(Executable, HugeTokensInAFileStaySmall) {
  constexpr long kMaxRssKb = 96L * 1024;
  constexpr std::size_t kBlocks = 160;  // of 1 MB
  struct Case {
    char fill;
    std::string end;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {'7', "", 1, "",
       "line 2: value 1 is outside the 32-bit signed range: '" + std::string(32, '7') + "...'"},
      {'x', "\n", 1, "", "line 2: value 1 is not an integer: '" + std::string(32, 'x') + "...'"},
      {'0', "5", 0, "1\n", ""},
  };
  TempDir dir;
  const std::string path = dir.file("huge.txt");
  for (const Case& c : cases) {
    {
      std::ofstream file(path, std::ios::binary);
      file << "1 1\n";
      const std::string block(std::size_t{1} << 20, c.fill);
      for (std::size_t i = 0; i < kBlocks; ++i) file << block;
      file << c.end;
    }
    const Outcome o = run_esym({.args = {path}});
    EXPECT_EQ(o.status, c.status) << c.fill;
    EXPECT_EQ(o.out, c.out) << c.fill;
    EXPECT_EQ(o.err, c.err.empty() ? "" : "esym: " + path + ": " + c.err + "\n") << c.fill;
    EXPECT_LT(o.peak_rss_kb, kMaxRssKb) << c.fill;
  }
}

// A token that has gone bad is refused at once, quoted by its first bytes,
// even when it never ends.
TEST(Executable, RefusesBadInputThatNeverEnds) {
  struct Case {
    std::string what;
    Child child;
    std::string err;
  };
  const std::string nul = "\\x00";
  std::string nuls;
  for (int i = 0; i < 32; ++i) nuls += nul;
  const Case cases[] = {
      {"/dev/zero",
       {.in = Stdin::kFile, .in_path = "/dev/zero"},
       "esym: line 1: n is not an integer: '" + nuls + "...'\n"},
      {"endless letters",
       {.feed = endless("xxxxxxxx", "3 2\n")},
       "esym: line 2: value 1 is not an integer: '" + std::string(32, 'x') + "...'\n"},
      {"endless digits",
       {.feed = endless("77777777", "3 2\n1 ")},
       "esym: line 2: value 2 is outside the 32-bit signed range: '" + std::string(32, '7') +
           "...'\n"},
      {"endless zeros after the last value",
       {.feed = endless("00000000", "1 1\n5 ")},
       "esym: line 2: unexpected '" + std::string(32, '0') +
           "...' after the last of the 1 values\n"},
      {"NULs from a file operand",
       {.args = {"/dev/zero"}},
       "esym: /dev/zero: line 1: n is not an integer: '" + nuls + "...'\n"},
  };
  for (const Case& c : cases) {
    Child child = c.child;
    child.time_limit = kShortTimeLimitSeconds;
    const Outcome o = run_esym(child);
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
  }
}

TEST(Executable, SaysWhatItExpectsFromATerminal) {
  const Outcome o = run_esym({.feed = text("3 2\n1 2 3\n\x04"), .in = Stdin::kTerminal});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "6\n");
  EXPECT_EQ(o.err,
            "esym: reading n, k and then n integers from the terminal; end the input with "
            "Ctrl-D\n");
  // Not from a pipe or a file: that is the rest of this suite.
}

TEST(Executable, HelpNamesEveryOption) {
  const Outcome help = run_esym({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: esym [--elementary [--degree D]] [--modulus M] [--threads N] "
                           "[FILE]\n"
                           "       esym --help | --version\n",
                           0),
            0u)
      << help.out;
  for (const char* named :
       {"\n  --elementary ", "\n  --degree D ", "\n  --modulus M ", "\n  --threads N ", "\n  -- ",
        "\n  -h, --help ", "\n  --version ", "ESYM_ISA=portable|avx2|avx2-shoup|avx512",
        "ESYM_THREADS=N ", "Exit status"})
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
  EXPECT_EQ(run_esym({"-h"}, "").out, help.out);
}

TEST(Executable, VersionNamesTheKernelsAndThreads) {
  const std::string first = "esym " ESYM_VERSION "\n";
  const std::string runs = " (this processor runs " + esym::isa::supported_names() + ")";
  const std::string best = esym::isa::name(esym::isa::supported().back());
  struct Case {
    Child child;
    std::string second;
  };
  const Case cases[] = {
      {{.args = {"--version"}},
       "kernels: " + best + runs + "; threads by default: " + std::to_string(processors_here())},
      {{.args = {"--version"}, .env = {"ESYM_ISA=portable"}},
       "kernels: portable" + runs + "; threads by default: " + std::to_string(processors_here())},
      {{.args = {"--version"}, .cpus = 1}, "kernels: " + best + runs + "; threads by default: 1"},
      {{.args = {"--version"}, .env = {"ESYM_THREADS=3"}},
       "kernels: " + best + runs + "; threads by default: 3"},
      // The variable is the user's word, beyond the processors allowed.
      {{.args = {"--version"}, .env = {"ESYM_THREADS=0004"}, .cpus = 1},
       "kernels: " + best + runs + "; threads by default: 4"},
      {{.args = {"--version"}, .env = {"ESYM_THREADS="}, .cpus = 1},
       "kernels: " + best + runs + "; threads by default: 1"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_esym(c.child);
    EXPECT_EQ(o.status, 0) << c.second;
    EXPECT_EQ(o.out, first + c.second + "\n");
    EXPECT_EQ(o.err, "");
  }
}

// The man page the build installs is the source page with nothing to fill in,
// so `man -l docs/esym.1` shows what `man esym` does: its footer names this
// version.
TEST(Executable, ManPageNamesThisVersion) {
  const std::string page = slurp(ESYM_MAN_PAGE);
  const std::string title = page.substr(0, page.find('\n'));
  EXPECT_EQ(title.rfind(".TH ESYM 1 ", 0), 0u) << title;
  EXPECT_NE(title.find(" \"esym " ESYM_VERSION "\" "), std::string::npos) << title;
  EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder left in the page";
}

TEST(Executable, AcceptsEachFormOfTheOptions) {
  struct Case {
    Child child;
    std::string out;
  };
  const std::string input = "3 1000\n1 2 3\n";
  const Outcome all = run_esym({}, input);
  ASSERT_EQ(all.status, 0) << all.err;
  const Case cases[] = {
      {{.args = {"--threads", "1"}}, all.out},
      {{.args = {"--threads", "2"}}, all.out},
      {{.args = {"--threads", "1024"}}, all.out},
      {{.args = {"--threads=3"}}, all.out},
      {{.args = {"--threads=0016"}}, all.out},
      {{.args = {"-"}}, all.out},
      {{.args = {"--", "-"}}, all.out},
      {{.args = {"-", "--threads", "2"}}, all.out},
      {{.args = {"--elementary"}}, "1\n6\n11\n6\n"},
      {{.args = {"--threads=2", "--elementary", "-"}}, "1\n6\n11\n6\n"},
      {{.args = {"--elementary", "--elementary"}}, "1\n6\n11\n6\n"},
      {{.args = {"--elementary", "--degree", "1"}}, "1\n6\n"},
      {{.args = {"--degree=0", "--elementary"}}, "1\n"},
      {{.args = {"--elementary", "--degree=0002", "-"}}, "1\n6\n11\n"},
      {{.args = {"--elementary", "--degree", "3"}}, "1\n6\n11\n6\n"},
      {{.args = {"--elementary", "--degree", "2147483647"}}, "1\n6\n11\n6\n"},
      {{.env = {"ESYM_ISA=portable"}}, all.out},
      {{.env = {"ESYM_ISA="}}, all.out},
      {{.env = {"ESYM_THREADS=2"}}, all.out},
      {{.args = {"--threads", "3"}, .env = {"ESYM_THREADS=1024"}}, all.out},
  };
  for (const Case& c : cases) {
    Child child = c.child;
    child.feed = text(input);
    const Outcome o = run_esym(child);
    std::string what;
    for (const std::string& a : c.child.args) what += a + " ";
    for (const std::string& e : c.child.env) what += e + " ";
    EXPECT_EQ(o.status, 0) << what << o.err;
    EXPECT_EQ(o.out, c.out) << what;
    EXPECT_EQ(o.err, "") << what;
  }
}

// Modulo M, the answer divides by n: an n that shares a factor with M other
// than M itself is refused before any value is read (the values here are
// not even integers), and 1/n is 0 when M divides n. e_0 .. e_n divide by
// nothing and come out for every n.
TEST(Executable, ModuloMRefusesAnNWithNoInverse) {
  struct Case {
    std::string modulus, input, out, err;
    int status;
  };
  const Case cases[] = {
      {"4", "6 1\nx x x x x x\n", "", "esym: n = 6 is not invertible modulo 4: gcd(n, M) = 2\n", 1},
      {"1000000000", "10 3\n" + std::string(10, 'x') + "\n", "",
       "esym: n = 10 is not invertible modulo 1000000000: gcd(n, M) = 10\n", 1},
      {"6", "6 2\n1 2 3 4 5 6\n", "0\n", "", 0},
      {"7", "3 1\n1 2 3\n", "6\n", "", 0},  // e_2 / 3 = 11 / 3 mod 7
  };
  for (const Case& c : cases) {
    const Outcome o = run_esym({"--modulus", c.modulus}, c.input);
    EXPECT_EQ(o.status, c.status) << c.modulus << ": " << o.err;
    EXPECT_EQ(o.out, c.out) << c.modulus;
    EXPECT_EQ(o.err, c.err) << c.modulus;
  }
  const Outcome e = run_esym({"--modulus", "4", "--elementary"}, "6 1\n1 1 1 1 1 1\n");
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, "1\n2\n3\n0\n3\n2\n1\n");  // C(6, j) mod 4
}

TEST(Executable, RefusesCommandLinesItDoesNotTake) {
  struct Case {
    Child child;
    std::string err;
  };
  const std::string isas = esym::isa::supported_names();
  const Case cases[] = {
      {{.args = {"-x"}}, "unknown option '-x' (try 'esym --help')"},
      {{.args = {"--elementary=1"}}, "unknown option '--elementary=1' (try 'esym --help')"},
      {{.args = {"--thread", "2"}}, "unknown option '--thread' (try 'esym --help')"},
      {{.args = {"--threads"}}, "--threads needs a count from 1 to 1024"},
      {{.args = {"--threads="}}, "--threads needs a count from 1 to 1024"},
      {{.args = {"--threads", "0"}}, "--threads takes a count from 1 to 1024, not '0'"},
      {{.args = {"--threads", "1025"}}, "--threads takes a count from 1 to 1024, not '1025'"},
      {{.args = {"--threads", "-3"}}, "--threads takes a count from 1 to 1024, not '-3'"},
      {{.args = {"--threads", "2x"}}, "--threads takes a count from 1 to 1024, not '2x'"},
      {{.args = {"--threads=99999"}}, "--threads takes a count from 1 to 1024, not '99999'"},
      {{.args = {"--threads", "--", "x"}}, "--threads takes a count from 1 to 1024, not '--'"},
      {{.args = {"--threads", "2", "--threads", "3"}}, "--threads given twice"},
      {{.args = {"--degree", "2"}}, "--degree goes with --elementary (try 'esym --help')"},
      {{.args = {"--elementary", "--degree"}}, "--degree needs a count from 0 to 2147483647"},
      {{.args = {"--elementary", "--degree="}}, "--degree needs a count from 0 to 2147483647"},
      {{.args = {"--elementary", "--degree", "-1"}},
       "--degree takes a count from 0 to 2147483647, not '-1'"},
      {{.args = {"--elementary", "--degree", "2147483648"}},
       "--degree takes a count from 0 to 2147483647, not '2147483648'"},
      {{.args = {"--elementary", "--degree=99999999999"}},
       "--degree takes a count from 0 to 2147483647, not '99999999999'"},
      {{.args = {"--elementary", "--degree", "1e3"}},
       "--degree takes a count from 0 to 2147483647, not '1e3'"},
      {{.args = {"--elementary", "--degree", "1", "--degree=1"}}, "--degree given twice"},
      {{.args = {"--threads=2", "--threads=2"}}, "--threads given twice"},
      {{.args = {"--modulus"}}, "--modulus needs an integer from 2 to 2^62 - 1"},
      {{.args = {"--modulus="}}, "--modulus needs an integer from 2 to 2^62 - 1"},
      {{.args = {"--modulus", "1"}}, "--modulus takes an integer from 2 to 2^62 - 1, not '1'"},
      {{.args = {"--modulus", "0"}}, "--modulus takes an integer from 2 to 2^62 - 1, not '0'"},
      {{.args = {"--modulus", "-7"}}, "--modulus takes an integer from 2 to 2^62 - 1, not '-7'"},
      {{.args = {"--modulus=4611686018427387904"}},
       "--modulus takes an integer from 2 to 2^62 - 1, not '4611686018427387904'"},
      {{.args = {"--modulus", "18446744073709551617"}},
       "--modulus takes an integer from 2 to 2^62 - 1, not '18446744073709551617'"},
      {{.args = {"--modulus", "1e9"}}, "--modulus takes an integer from 2 to 2^62 - 1, not '1e9'"},
      {{.args = {"--modulus", "+7"}}, "--modulus takes an integer from 2 to 2^62 - 1, not '+7'"},
      {{.args = {"--modulus", "7", "--modulus=7"}}, "--modulus given twice"},
      {{.args = {"--help", "now"}}, "--help takes no other arguments, found 'now'"},
      {{.args = {"-h", "-"}}, "-h takes no other arguments, found '-'"},
      {{.args = {"--version", "--threads", "2"}},
       "--version takes no other arguments, found '--threads'"},
      {{.args = {"--threads", "2", "--version"}},
       "--version takes no other arguments, found '--threads'"},
      {{.args = {"--elementary", "--help"}},
       "--help takes no other arguments, found '--elementary'"},
      {{.args = {"--help", "--version"}}, "--help takes no other arguments, found '--version'"},
      {{.args = {"a.txt", "b.txt"}},
       "one input at most, but found 'a.txt' and 'b.txt' (try 'esym --help')"},
      {{.args = {"-", "-"}}, "one input at most, but found '-' and '-' (try 'esym --help')"},
      {{.args = {"--", "a", "--"}},
       "one input at most, but found 'a' and '--' (try 'esym --help')"},
      {{.env = {"ESYM_ISA=sse2"}},
       "ESYM_ISA must be one of " + isas + " on this processor, not 'sse2'"},
      {{.env = {"ESYM_ISA=AVX2"}},
       "ESYM_ISA must be one of " + isas + " on this processor, not 'AVX2'"},
      {{.args = {"--version"}, .env = {"ESYM_ISA=x"}},
       "ESYM_ISA must be one of " + isas + " on this processor, not 'x'"},
      // What is quoted stays on the one line.
      {{.args = {"--x\ny"}}, "unknown option '--x\\x0ay' (try 'esym --help')"},
      {{.env = {"ESYM_ISA=a\nb"}},
       "ESYM_ISA must be one of " + isas + " on this processor, not 'a\\x0ab'"},
      {{.args = {"--threads", "it's"}}, "--threads takes a count from 1 to 1024, not 'it\\'s'"},
      {{.env = {"ESYM_THREADS=x"}}, "ESYM_THREADS must be a count from 1 to 1024, not 'x'"},
      {{.env = {"ESYM_THREADS=0"}}, "ESYM_THREADS must be a count from 1 to 1024, not '0'"},
      {{.env = {"ESYM_THREADS=1025"}}, "ESYM_THREADS must be a count from 1 to 1024, not '1025'"},
      {{.env = {"ESYM_THREADS=-2"}}, "ESYM_THREADS must be a count from 1 to 1024, not '-2'"},
      {{.env = {"ESYM_THREADS= 2"}}, "ESYM_THREADS must be a count from 1 to 1024, not ' 2'"},
      {{.env = {"ESYM_THREADS=1.5"}}, "ESYM_THREADS must be a count from 1 to 1024, not '1.5'"},
      // A bad setting is refused even where --threads would override it.
      {{.args = {"--threads", "2"}, .env = {"ESYM_THREADS=all"}},
       "ESYM_THREADS must be a count from 1 to 1024, not 'all'"},
      {{.args = {"--version"}, .env = {"ESYM_THREADS=x"}},
       "ESYM_THREADS must be a count from 1 to 1024, not 'x'"},
  };
  for (const Case& c : cases) {
    Child child = c.child;
    child.feed = text("1 1 1\n");
    const Outcome o = run_esym(child);
    EXPECT_EQ(o.status, 2) << c.err;
    EXPECT_EQ(o.out, "") << c.err;
    EXPECT_EQ(o.err, "esym: " + c.err + "\n");
  }
}

TEST_F(Operand, ReadsTheFileItNames) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"data.txt"}, "6\n"},
      {{"--", "-data"}, "6\n"},
      {{"--threads", "2", "data.txt"}, "6\n"},
      {{"data.txt", "--threads=2"}, "6\n"},
      {{"--elementary", "data.txt"}, "1\n6\n11\n6\n"},
      {{"/dev/stdin"}, "1\n"},  // a path like any other
  };
  for (const Case& c : cases) {
    const Outcome o = run_in_dir(c.args, "1 1 0\n");  // what standard input holds
    EXPECT_EQ(o.status, 0) << c.args[0] << o.err;
    EXPECT_EQ(o.out, c.out) << c.args[0];
    EXPECT_EQ(o.err, "") << c.args[0];
  }
}

TEST_F(Operand, RefusalsNameTheFile) {
  struct Case {
    std::string name;
    std::string err;
  };
  std::vector<Case> cases = {
      {"missing.txt", "esym: missing.txt: No such file or directory"},
      {"folder", "esym: folder: Is a directory"},
      {"data.txt/x", "esym: data.txt/x: Not a directory"},
      {"bad.txt", "esym: bad.txt: line 2: value 2 is not an integer: 'x'"},
      // Names that would read as something else are quoted.
      {"", "esym: '': No such file or directory"},
      {"two words", "esym: 'two words': No such file or directory"},
      {"line\nbreak", "esym: 'line\\x0abreak': No such file or directory"},
      {"it's", "esym: 'it\\'s': No such file or directory"},
  };
  if (geteuid() != 0) {  // a file without read permission, which root would read anyway
    put_file(dir_.file("secret.txt"), "1 1 1\n");
    chmod(dir_.file("secret.txt").c_str(), 0);
    cases.push_back({"secret.txt", "esym: secret.txt: Permission denied"});
  }
  int i = 0;
  for (const esym::test::Refusal& r : esym::test::refusals()) {
    const std::string name = "refusal" + std::to_string(i++) + ".txt";
    put_file(dir_.file(name), r.input);
    cases.push_back({name, about_file(name, r.message)});
  }
  for (const Case& c : cases) {
    const Outcome o = run_in_dir({c.name}, "1 1 1\n");
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, c.err + "\n") << c.name;
  }
}

// A regular file on standard input is mapped from where its offset stands,
// which a shell leaves anywhere ({ read -r line; esym; } < file): before and
// after page boundaries, and pages in. What lies before the offset would be
// refused if it were read.
TEST_F(Operand, ReadsAMappedStandardInputFromItsOffset) {
  const std::vector<int> values = esym::test::random_ints(50000);
  const std::string input = input_text(3, values);
  const std::string expected = std::to_string(esym::answer(values, 3)) + "\n";
  for (const off_t offset : {0, 1, 4095, 4096, 4097, 3 * 4096 + 17, 5 * 4096}) {
    const std::string path = dir_.file("at" + std::to_string(offset));
    put_file(path, std::string(static_cast<std::size_t>(offset), 'x') + input);
    const Outcome o = run_esym({.in = Stdin::kFile, .in_path = path, .in_offset = offset});
    EXPECT_EQ(o.status, 0) << "offset " << offset << ": " << o.err;
    EXPECT_EQ(o.out, expected) << "offset " << offset;
  }
}

// The library cannot refuse a call over ESYM_ISA, but does not ignore a bad
// one silently either: it says once on standard error what it uses instead.
// (In a child, as the kernels are chosen once per process.)
TEST(Library, WarnsOnceAboutAnIsaItCannotUse) {
  TempDir dir;
  const std::string err_path = dir.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0 || setenv("ESYM_ISA", "sse9", 1) != 0) _exit(127);
    alarm(kTimeLimitSeconds);
    const std::vector<int> values = {1, 2, 3};
    const bool right = esym::answer(values, 2) == 6 && esym::elementary_symmetric(values)[2] == 11;
    _exit(right ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(slurp(err_path), "esym: ignoring ESYM_ISA='sse9' (this processor runs " +
                                 esym::isa::supported_names() + "); using " +
                                 esym::isa::name(esym::isa::supported().back()) + "\n");
}

// Runs `body` in a new process of this test binary that runs only the
// current test, with `name` set to `value` in its environment: a process
// whose library has worked out nothing yet (the default thread count is
// worked out once, and a forked child would inherit it, and a pool without
// its threads). Returns what `body` wrote to standard error, or how the
// process failed. In that process, runs `body` and exits with its result.
std::string in_fresh_process(const char* name, const char* value,
                             const std::function<bool()>& body) {
  if (std::getenv("ESYM_CLI_TEST_CHILD") != nullptr) {
    bool right = false;
    try {
      right = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the child threw: %s\n", e.what());
    }
    std::fflush(stderr);
    _exit(right ? 0 : 1);
  }
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  TempDir dir;
  const std::string err_path = dir.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0 || dup2(err, 2) < 0 || dup2(null, 1) < 0) _exit(127);
    if (setenv(name, value, 1) != 0 || setenv("ESYM_CLI_TEST_CHILD", "1", 1) != 0) _exit(127);
    alarm(kTimeLimitSeconds);
    execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed: " + std::to_string(status) + ": " + slurp(err_path);
  return slurp(err_path);
}

// ESYM_THREADS sets the library's default, which set_threads overrides and
// set_threads(0) brings back.
TEST(Library, TakesItsDefaultThreadsFromTheEnvironment) {
  const std::string err = in_fresh_process("ESYM_THREADS", "3", [] {
    const std::vector<int> values = {1, 2, 3};
    const bool before = esym::threads() == 3 && esym::answer(values, 2) == 6;
    esym::set_threads(5);
    const bool set = esym::threads() == 5;
    esym::set_threads(0);
    return before && set && esym::threads() == 3;
  });
  EXPECT_EQ(err, "");
}

// A count it cannot use, it says once that it ignores, and goes on with the
// processors it has.
TEST(Library, WarnsOnceAboutAThreadCountItCannotUse) {
  const std::size_t processors =
      std::min(processors_here(), esym::cpu_quota::processors().value_or(processors_here()));
  const std::string err = in_fresh_process("ESYM_THREADS", "lots", [&] {
    const std::vector<int> values = {1, 2, 3};
    const bool first = esym::answer(values, 2) == 6;
    esym::set_threads(0);
    return first && esym::answer(values, 2) == 6 && esym::parallel::threads() == processors;
  });
  EXPECT_EQ(err, "esym: ignoring ESYM_THREADS='lots' (not a count from 1 to 1024); using " +
                     std::to_string(processors) + "\n");
}

// A cgroup of its own with a CPU quota of `quota` microseconds a period of
// 100000, where this process may make one: v2 where the cpu controller is on
// for the root's children, else v1's cpu hierarchy. Removed again once the
// children in it have gone.
class CpuQuotaCgroup {
 public:
  explicit CpuQuotaCgroup(int quota) {
    const std::string name = "/esym-cli-cpu-" + std::to_string(getpid());
    const std::string controllers = slurp("/sys/fs/cgroup/cgroup.subtree_control");
    if (controllers.find("cpu") != std::string::npos) {
      make("/sys/fs/cgroup" + name, "cpu.max", std::to_string(quota) + " 100000");
    } else if (access("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", W_OK) == 0) {
      make("/sys/fs/cgroup/cpu" + name, "cpu.cfs_quota_us", std::to_string(quota));
      if (!path_.empty() && slurp(path_ + "/cpu.cfs_period_us") != "100000\n") remove();
    }
  }
  ~CpuQuotaCgroup() { remove(); }
  CpuQuotaCgroup(const CpuQuotaCgroup&) = delete;
  CpuQuotaCgroup& operator=(const CpuQuotaCgroup&) = delete;
  const std::string& path() const { return path_; }

 private:
  void make(const std::string& path, const std::string& file, const std::string& quota) {
    if (mkdir(path.c_str(), 0755) != 0) return;
    std::ofstream(path + "/" + file) << quota << '\n';
    path_ = path;
    if (slurp(path + "/" + file) != quota + "\n") remove();
  }
  void remove() {
    if (!path_.empty()) rmdir(path_.c_str());
    path_.clear();
  }
  std::string path_;
};

// The default thread count stays within the CPU quota, rounded up: 1.5
// processors give 2 (where there are 3 or more; else half of one gives 1). A
// count asked for is taken as it is.
TEST(Threads, DefaultFollowsTheCpuQuota) {
  if (processors_here() < 2) GTEST_SKIP() << "one processor: no quota takes any away";
  const bool three = processors_here() >= 3;
  const CpuQuotaCgroup cgroup(three ? 150000 : 50000);
  if (cgroup.path().empty()) GTEST_SKIP() << "no cgroup with a CPU quota can be made here";
  struct Case {
    std::vector<std::string> env;
    std::string threads;
  };
  const Case cases[] = {{{}, three ? "2" : "1"}, {{"ESYM_THREADS=5"}, "5"}};
  for (const Case& c : cases) {
    const Outcome o = run_esym({.args = {"--version"}, .env = c.env, .cgroup = cgroup.path()});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string second = o.out.substr(o.out.find('\n') + 1);
    EXPECT_TRUE(second.ends_with("; threads by default: " + c.threads + "\n")) << o.out;
  }
}

// e_0 .. e_n, one per line, against the product formed one factor at a time.
TEST(Elementary, MatchesThePlainProduct) {
  const std::vector<std::vector<int>> inputs = {{0},
                                                {5},
                                                {-1},
                                                {0, 0, 0, 0, 0},
                                                {3, 0, 0, 2},
                                                {1, -1},
                                                esym::test::random_ints(1500),
                                                esym::test::random_residues(700)};
  for (const std::vector<int>& values : inputs) {
    const std::int64_t k = static_cast<std::int64_t>(rng()() % 2000) - 1000;
    const Outcome o = run_esym({"--elementary"}, input_text(k, values));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::string expected;
    for (int e : esym::test::naive_elementary(values)) expected += std::to_string(e) + "\n";
    EXPECT_EQ(o.out, expected) << values.size() << " values";
  }
}

// Many blocks of output, checked at random points x: sum e_i x^i must be
// prod (1 + a_i x).
TEST(Elementary, HoldsForManyValues) {
  const std::vector<int> values = esym::test::random_ints((std::size_t{1} << 18) + 3);
  for (const char* threads : {"1", "4"}) {
    const Outcome o = run_esym({"--elementary", "--threads", threads}, input_text(7, values));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::int64_t> e = lines_of(o.out);
    ASSERT_EQ(e.size(), values.size() + 1);
    for (int trial = 0; trial < 3; ++trial) {
      const std::int64_t x = static_cast<std::int64_t>(rng()() % esym::MOD);
      std::int64_t sum = 0, power = 1, product = 1;
      for (std::int64_t c : e) {
        ASSERT_TRUE(c >= 0 && c < esym::MOD) << c;
        sum = (sum + esym::test::mul_mod(c, power)) % esym::MOD;
        power = esym::test::mul_mod(power, x);
      }
      for (int a : values) product = esym::test::mul_mod(product, 1 + esym::test::mul_mod(a, x));
      EXPECT_EQ(sum, product) << "x = " << x << ", " << threads << " threads";
    }
  }
}

// The lines go out in blocks of 16384 (kLinesPerBlock): n + 1 lines just
// under, at and just over a whole number of blocks, on one thread and on
// several, each line checked against the plain product.
TEST(Elementary, EveryLineAtTheBlockEdges) {
  constexpr std::size_t kBlock = 16384;
  for (const std::size_t lines :
       {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock - 1, 3 * kBlock, 3 * kBlock + 1}) {
    const std::vector<int> values = esym::test::random_ints(lines - 1);
    const std::vector<int> expected = esym::test::naive_elementary(values);
    for (const char* threads : {"1", "3"}) {
      const Outcome o = run_esym({"--elementary", "--threads", threads}, input_text(-1, values));
      ASSERT_EQ(o.status, 0) << o.err;
      const std::vector<std::int64_t> e = lines_of(o.out);
      ASSERT_EQ(e.size(), lines) << threads << " threads";
      for (std::size_t i = 0; i < lines; ++i)
        ASSERT_EQ(e[i], expected[i])
            << "line " << i + 1 << " of " << lines << ", " << threads << " threads";
    }
  }
}

// --degree D: e_0 .. e_D of the same values, at the edges of D (0, below n,
// n, past n) and with zeros among the values, or only zeros.
TEST(Elementary, DegreePrintsTheLowLines) {
  const std::vector<std::vector<int>> inputs = {
      {5}, {0, 0, 0}, {3, 0, 0, 2}, esym::test::random_ints(1500)};
  for (const std::vector<int>& values : inputs) {
    const std::vector<int> e = esym::test::naive_elementary(values);
    const std::size_t n = values.size();
    for (const std::size_t degree :
         {std::size_t{0}, std::size_t{1}, std::size_t{40}, n - 1, n, n + 1}) {
      const Outcome o =
          run_esym({"--elementary", "--degree", std::to_string(degree)}, input_text(3, values));
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      std::string expected;
      for (std::size_t j = 0; j <= std::min(degree, n); ++j)
        expected += std::to_string(e[j]) + "\n";
      EXPECT_EQ(o.out, expected) << n << " values, degree " << degree;
    }
  }
}

// Past a block of output lines, on one thread and on several, the low lines
// are those of the whole product.
TEST(Elementary, DegreeMatchesTheWholeOutput) {
  const std::vector<int> values = esym::test::random_ints((std::size_t{1} << 18) + 3);
  const std::string input = input_text(7, values);
  const Outcome whole = run_esym({"--elementary"}, input);
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char* threads : {"1", "4"}) {
    for (const std::size_t degree : {std::size_t{1000}, std::size_t{1} << 15}) {
      const Outcome o = run_esym(
          {"--elementary", "--threads", threads, "--degree", std::to_string(degree)}, input);
      ASSERT_EQ(o.status, 0) << o.err;
      std::size_t end = 0;
      for (std::size_t line = 0; line <= degree; ++line) end = whole.out.find('\n', end) + 1;
      EXPECT_EQ(o.out, whole.out.substr(0, end)) << "degree " << degree << ", " << threads;
    }
  }
}

// The same reader and checks as the answer: k too is read and checked.
TEST(Elementary, RefusesWhatTheAnswerRefuses) {
  struct Case {
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"3 x 1 2 3", "esym: line 1: k is not an integer: 'x'"},
      {"3 2147483648 1 2 3", "esym: line 1: k is outside the 32-bit signed range: '2147483648'"},
      {"3 2 1 2", "esym: the input ends after 2 of 3 values"},
      {"1 2 1 2", "esym: line 1: unexpected '2' after the last of the 1 values"},
  };
  for (const Case& c : cases) {
    const Outcome o = run_esym({"--elementary"}, c.input);
    EXPECT_EQ(o.status, 1) << c.input;
    EXPECT_EQ(o.out, "") << c.input;
    EXPECT_EQ(o.err, c.err + "\n");
  }
}

// A sanitized esym maps terabytes of shadow memory as it starts, so it cannot
// start under a limit on its address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

// An address-space limit (ulimit -v) under which n = 10^8 cannot run (its
// values alone take 400 MB), but 10^6 values on 16 threads can (150 MB
// mapped at the peak, measured: stacks 126 MB, the input file, the product).
constexpr rlim_t kSmallAddressSpace = rlim_t{300} << 20;
constexpr const char* kSmallAddressSpaceText = "300 MiB";

// Whether text is a size as esym writes it: "300 MiB", "23.5 GiB", "17 B".
bool is_size(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos || space == 0) return false;
  const std::string_view number = text.substr(0, space), unit = text.substr(space + 1);
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const auto digits = [](std::string_view d) {
    return !d.empty() &&
           std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || (point != std::string_view::npos && number.size() != point + 2) ||
      (point != std::string_view::npos && !digits(number.substr(point + 1))))
    return false;
  for (const char* u : {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"})
    if (unit == u) return true;
  return false;
}

// Whether err is the whole memory refusal of n at `where` ("line 1: ",
// "<file>: line 3: "), whatever the need, the product tree's bound: with the
// memory this machine has, and the limits a child has: `cgroup`'s, and
// `ulimit` ("300 MiB") when not empty.
testing::AssertionResult is_memory_refusal(const std::string& err, const std::string& where,
                                           std::int64_t n, std::optional<std::uint64_t> cgroup,
                                           const std::string& ulimit) {
  using esym::memory::format_bytes;
  using esym::memory::Round;
  std::vector<std::string> named;
  if (cgroup.has_value()) named.push_back("cgroup limit: " + format_bytes(*cgroup, Round::kDown));
  if (!ulimit.empty()) named.push_back("ulimit -v: " + ulimit);
  std::string limits;
  for (const std::string& limit : named) limits += (limits.empty() ? " (" : ", ") + limit;
  if (!limits.empty()) limits += ")";
  const std::string machine = format_bytes(esym::memory::limits().physical, Round::kDown);
  const std::string head = "esym: " + where + "n = " + std::to_string(n) + " needs about ";
  const std::string tail = " of memory, but this machine has " + machine + limits + "\n";
  if (err.size() > head.size() + tail.size() && err.starts_with(head) && err.ends_with(tail) &&
      is_size(std::string_view(err).substr(head.size(), err.size() - head.size() - tail.size())))
    return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "'" << err << "' is not '" << head << "<size>" << tail << "'";
}

// Where memory is short for n, esym says so as soon as it has n and k, and
// reads none of the values: not those that arrive, nor those that never end.
TEST(Memory, RefusesBeforeReadingTheValues) {
  if (kAddressSanitized) GTEST_SKIP() << "a sanitized esym cannot start under ulimit -v";
  TempDir dir;
  const std::string file = dir.file("big.txt");
  put_file(file, "\n\n100000000 -1\n1 2 3\n");
  struct Case {
    std::string what;
    Child child;
    std::string where;
    std::int64_t n;
  };
  const Case cases[] = {
      {"the header alone",
       {.args = {"--threads", "16"}, .feed = text("100000000 -1\n")},
       "line 1: ",
       100000000},
      {"values that never end",
       {.args = {"--threads", "16"}, .feed = endless("1 22 333 ", "2147483647 -1\n")},
       "line 1: ",
       2147483647},
      {"--elementary",
       {.args = {"--elementary", "--threads=16"}, .feed = text("100000000 5\n")},
       "line 1: ",
       100000000},
      {"a file", {.args = {"--threads", "16", file}}, file + ": line 3: ", 100000000},
      {"one thread",
       {.args = {"--threads", "1"}, .feed = text("100000000 -1\n")},
       "line 1: ",
       100000000},
      // Its values take 200 MB: the product is what does not fit.
      {"the whole product of 5 * 10^7 on one thread",
       {.args = {"--threads", "1"}, .feed = text("50000000 -1\n")},
       "line 1: ",
       50000000},
  };
  const std::optional<std::uint64_t> cgroup = esym::memory::limits().cgroup;
  for (const Case& c : cases) {
    Child child = c.child;
    child.address_space = kSmallAddressSpace;
    child.time_limit = kShortTimeLimitSeconds;
    const Outcome o = run_esym(child);
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_TRUE(is_memory_refusal(o.err, c.where, c.n, cgroup, kSmallAddressSpaceText)) << c.what;
  }
}

// Where the thread stacks alone do not fit, the refusal says so and how many
// threads would: as many as the check then lets through, one more it refuses.
TEST(Memory, StacksAloneSuggestFewerThreads) {
  if (kAddressSanitized) GTEST_SKIP() << "a sanitized esym cannot start under ulimit -v";
  const std::vector<Child> children = {
      {.args = {"--threads", "1024"}, .feed = text("10000000 -1\n")},
      {.feed = text("10000000 -1\n"), .env = {"ESYM_THREADS=1024"}},
  };
  const std::string stacks = esym::memory::format_bytes(1023 * esym::memory::thread_stack_bytes(),
                                                        esym::memory::Round::kUp);
  const std::string mark = ": " + stacks + " of it for the stacks of 1024 threads; try --threads ";
  for (Child child : children) {
    child.address_space = kSmallAddressSpace;
    child.time_limit = kShortTimeLimitSeconds;
    const Outcome o = run_esym(child);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    const std::size_t at = o.err.find(mark);
    ASSERT_NE(at, std::string::npos) << o.err;
    EXPECT_TRUE(is_memory_refusal(o.err.substr(0, at) + "\n", "line 1: ", 10000000,
                                  esym::memory::limits().cgroup, kSmallAddressSpaceText))
        << o.err;
    const int fit = std::stoi(o.err.substr(at + mark.size()));
    for (const int more : {0, 1}) {
      const Outcome retry = run_esym({.args = {"--threads", std::to_string(fit + more)},
                                      .feed = text("10000000 -1\n"),
                                      .address_space = kSmallAddressSpace});
      EXPECT_EQ(retry.err.rfind("esym: the input ends after 0 of", 0) == 0, more == 0)
          << fit << " + " << more << ": " << retry.err;
    }
  }
}

// Under the same limit, what fits runs as it does without one.
TEST(Memory, RunsWhatFitsUnderTheSameLimit) {
  if (kAddressSanitized) GTEST_SKIP() << "a sanitized esym cannot start under ulimit -v";
  const std::vector<int> many = esym::test::random_ints(1000000);
  const std::vector<int> few = esym::test::random_ints(3000);
  TempDir dir;
  const std::string file = dir.file("many.txt");
  put_file(file, input_text(-1, many));
  std::string elementary;
  for (int e : esym::test::naive_elementary(few)) elementary += std::to_string(e) + "\n";
  struct Case {
    std::string what;
    Child child;
    std::string out, err;
  };
  const Case cases[] = {
      {"10^6 values",
       {.args = {"--threads", "16"}, .feed = text(input_text(-1, many))},
       std::to_string(esym::answer(many, -1)) + "\n",
       ""},
      {"10^6 values, truncated",
       {.args = {"--threads", "16"}, .feed = text(input_text(1000, many))},
       std::to_string(esym::answer(many, 1000)) + "\n",
       ""},
      {"10^6 values from a file",
       {.args = {"--threads", "16", file}},
       std::to_string(esym::answer(many, -1)) + "\n",
       ""},
      {"--elementary",
       {.args = {"--elementary", "--threads", "16"}, .feed = text(input_text(7, few))},
       elementary,
       ""},
      // The check passes, and esym reads on to find the values missing.
      {"10^7 on one thread",
       {.args = {"--threads", "1"}, .feed = text("10000000 -1\n")},
       "",
       "esym: the input ends after 0 of 10000000 values\n"},
      {"5 * 10^7 on one thread, truncated",
       {.args = {"--threads", "1"}, .feed = text("50000000 1000\n")},
       "",
       "esym: the input ends after 0 of 50000000 values\n"},
      {"--threads over ESYM_THREADS",
       {.args = {"--threads", "1"}, .feed = text("10000000 -1\n"), .env = {"ESYM_THREADS=1024"}},
       "",
       "esym: the input ends after 0 of 10000000 values\n"},
      {"5 * 10^7 on one thread, e_0 .. e_1000",
       {.args = {"--threads", "1", "--elementary", "--degree", "1000"},
        .feed = text("50000000 -1\n")},
       "",
       "esym: the input ends after 0 of 50000000 values\n"},
  };
  for (const Case& c : cases) {
    Child child = c.child;
    child.address_space = kSmallAddressSpace;
    const Outcome o = run_esym(child);
    EXPECT_EQ(o.status, c.err.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
  }
}

// The paths whose memory the refusal adds up, each as a run from a file: the
// one-tree product, the blocks on cosets past 2^23, many threads, and
// --elementary on many threads, whose text blocks are one a thread.
struct MemoryPath {
  std::string what;
  std::size_t n;
  std::int64_t k;
  std::size_t threads;
  bool elementary = false;
  std::uint64_t modulus = esym::MOD;
};
const MemoryPath kMemoryPaths[] = {
    {"one tree, 1 thread", (std::size_t{1} << 22) + 1, -1, 1},
    {"one tree, 4 threads", (std::size_t{1} << 22) + 1, -1, 4},
    {"truncated, 4 threads", (std::size_t{1} << 22) + 1, 1000, 4},
    {"blocks on cosets, 2 threads", (std::size_t{1} << 23) + 5000, -1, 2},
    {"64 threads", 1000000, -1, 64},
    {"--elementary on 64 threads", std::size_t{1} << 20, 7, 64, true},
    // Modulo other M: three primes and 32-bit words, five and 64-bit ones.
    {"modulo 10^9 + 7, 1 thread", (std::size_t{1} << 21) + 1, -1, 1, false, 1000000007},
    {"modulo 10^9 + 7, 4 threads", (std::size_t{1} << 21) + 1, -1, 4, false, 1000000007},
    {"modulo 10^9 + 7, truncated", (std::size_t{1} << 21) + 1, 1000, 4, false, 1000000007},
    {"modulo 2^61 - 1, 2 threads", (std::size_t{1} << 20) + 1, -1, 2, false,
     (std::uint64_t{1} << 61) - 1},
    {"modulo 10^9 + 7, --elementary on 16 threads", std::size_t{1} << 20, 7, 16, true, 1000000007},
    // A prime with transforms of its own takes MOD's blocks on cosets.
    {"modulo 167772161, blocks on cosets, 2 threads", (std::size_t{1} << 23) + 5000, -1, 2, false,
     167772161},
};

// The input of a path in a file of `dir`, made once per n and k.
std::string memory_path_input(const TempDir& dir, const MemoryPath& path) {
  std::string file = dir.file(std::to_string(path.n) + "_" + std::to_string(path.k));
  if (access(file.c_str(), F_OK) != 0) {
    put_file(file, input_text(path.k, esym::test::random_ints(path.n)));
    malloc_trim(0);  // what the text took is not this process's to hold when it forks
  }
  return file;
}

std::vector<std::string> memory_path_args(const MemoryPath& path) {
  std::vector<std::string> args = {"--threads", std::to_string(path.threads)};
  if (path.elementary) args.insert(args.begin(), "--elementary");
  if (path.modulus != esym::MOD) args.push_back("--modulus=" + std::to_string(path.modulus));
  return args;
}

// What the refusal counts for a run of a path from a pipe, resident, as the
// program works it out: the same reader on a pipe, on as many threads.
std::uint64_t resident_need(const std::string& header, const MemoryPath& path) {
  int ends[2];
  if (pipe(ends) != 0) return 0;
  std::thread writer([&] {
    write_all(ends[1], header);
    close(ends[1]);
  });
  esym::parallel::set_threads(path.threads);
  esym::FileDescriptorSource source(ends[0], "");
  esym::InputReader reader(source);
  reader.header();
  std::uint64_t need = 0;
  const esym::ModArith m(path.modulus);
  const std::size_t used = path.elementary ? std::numeric_limits<std::size_t>::max()
                                           : esym::modulus::coefficients_used(path.n, path.k, m);
  const std::optional<std::size_t> prime = esym::native_prime(path.modulus);
  if (path.modulus != esym::MOD && !prime.has_value()) {
    const std::size_t keep = path.elementary ? path.n
                                             : esym::modulus::coefficients_used(
                                                   path.n, path.k, esym::ModArith(path.modulus));
    need = esym::modulus_memory_need(path.n, keep, path.elementary ? keep + 1 : 0,
                                     reader.bytes_bound(), path.modulus, path.threads)
               .resident;
  } else {
    const std::size_t wanted = path.modulus != esym::MOD ? used
                               : path.elementary         ? std::numeric_limits<std::size_t>::max()
                                                         : esym::coefficients_used(path.n, path.k);
    need = esym::run_memory_need(path.n, wanted, path.elementary ? path.n + 1 : 0,
                                 reader.bytes_bound(), path.threads, prime.value_or(0))
               .resident;
  }
  esym::parallel::set_threads(0);
  writer.join();
  close(ends[0]);
  return need;
}

// The estimate covers what each path's run really holds at its peak, from a
// pipe (a mapped file's pages count in the resident size, but the system can
// take them back), and not by much more than the 16 MiB it keeps for the
// program itself and the 12 bytes a value it allows a whole product.
TEST(Memory, TheEstimateCoversEachPathsPeak) {
  if (kAddressSanitized) GTEST_SKIP() << "a sanitized esym takes memory of its own";
  TempDir dir;
  for (const MemoryPath& path : kMemoryPaths) {
    const std::string file = memory_path_input(dir, path);
    // The input streamed from its file: the child's peak counts what this
    // process holds when it forks.
    const Outcome o = run_esym({.args = memory_path_args(path), .feed = stream(file)});
    ASSERT_EQ(o.err, "") << path.what;
    const std::uint64_t peak = std::uint64_t(o.peak_rss_kb) << 10;
    std::string header;
    std::getline(std::ifstream(file), header);
    const std::uint64_t need = resident_need(header + "\n", path);
    EXPECT_GE(need, peak) << path.what;
    EXPECT_LE(need, peak + peak / 2 + (std::uint64_t{16} << 20)) << path.what << ": peak " << peak;
  }
}

// Under an address-space limit a run is refused just below what esym says it
// needs, before it reads a value, and runs just above it: never "out of
// memory" after reading. From a pipe and from a file, which is mapped, and so
// counts.
TEST(Memory, RefusesJustBelowItsNeedAndRunsJustAboveIt) {
  if (kAddressSanitized) GTEST_SKIP() << "a sanitized esym cannot start under ulimit -v";
  TempDir dir;
  for (const MemoryPath& path : kMemoryPaths) {
    const std::string file = memory_path_input(dir, path);
    for (const bool from_file : {false, true}) {
      Child child{.args = memory_path_args(path)};
      if (from_file) {
        child.in = Stdin::kFile;
        child.in_path = file;
      } else {
        child.feed = stream(file);
      }
      const std::string what = path.what + (from_file ? ", from a file" : ", from a pipe");
      // What it says it needs, asked under ever larger limits until they
      // stop moving: a file is mapped only where the limit lets it be.
      std::uint64_t need = 0;
      for (rlim_t limit = rlim_t{48} << 20; need == 0 || limit != need;) {
        if (need != 0) limit = need;
        child.address_space = limit;
        const Outcome o = run_esym(child);
        const std::size_t at = o.err.find("needs about ");
        if (at == std::string::npos) break;
        std::istringstream words(o.err.substr(at + 12));
        double count = 0;
        std::string unit;
        words >> count >> unit;
        const std::uint64_t scale = unit == "GiB" ? 1 << 30 : unit == "MiB" ? 1 << 20 : 1 << 10;
        need = static_cast<std::uint64_t>(count * static_cast<double>(scale));
      }
      ASSERT_GT(need, 0u) << what;
      child.address_space = need - need / 100;
      Outcome o = run_esym(child);
      EXPECT_EQ(o.status, 1) << what;
      EXPECT_NE(o.err.find("line 1: n = " + std::to_string(path.n) + " needs about "),
                std::string::npos)
          << what << ": " << o.err;
      child.address_space = need + need / 100;
      o = run_esym(child);
      EXPECT_EQ(o.status, 0) << what << ": " << o.err;
      EXPECT_EQ(o.err, "") << what;
    }
  }
}

// The library refuses, before any work, a call whose run cannot fit, with
// the program's message, as a std::bad_alloc; what fits runs. Where the
// stacks are what does not fit, it names the count that does.
TEST(Memory, LibraryRefusesARunThatCannotFit) {
  if (kAddressSanitized) GTEST_SKIP() << "a sanitized library cannot run under ulimit -v";
  const std::string err = in_fresh_process("ESYM_THREADS", "16", [] {
    const rlimit limit{kSmallAddressSpace, kSmallAddressSpace};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
    const std::vector<int> values(20'000'000, 1);  // 80 MB, the whole product 240 MB more
    const auto refusal = [](const std::function<void()>& call) -> std::string {
      try {
        call();
      } catch (const esym::OutOfMemory& e) {
        return std::string("esym: ") + e.what() + "\n";
      }
      return "";
    };
    std::fprintf(stderr, "%s", refusal([&] { esym::elementary_symmetric(values); }).c_str());
    std::fprintf(stderr, "%s", refusal([&] { esym::answer(values, -1); }).c_str());
    // Truncated, the same values fit: e_j of n ones is n choose j.
    const std::int64_t n = 20'000'000;
    esym::answer(values, 1000);
    if (esym::elementary_symmetric(values, 2) !=
        std::vector<int>{1, n, n * (n - 1) / 2 % esym::MOD})
      std::fprintf(stderr, "e_0 .. e_2 of the ones are wrong\n");
    esym::set_threads(1024);
    std::fprintf(stderr, "%s",
                 refusal([&] { esym::answer(std::span(values).first(1'000'000), 1000); }).c_str());
    return true;
  });
  const std::optional<std::uint64_t> cgroup = esym::memory::limits().cgroup;
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  ASSERT_EQ(lines.size(), 3u) << err;
  EXPECT_TRUE(is_memory_refusal(lines[0], "", 20000000, cgroup, kSmallAddressSpaceText));
  EXPECT_TRUE(is_memory_refusal(lines[1], "", 20000000, cgroup, kSmallAddressSpaceText));
  const std::string stacks = esym::memory::format_bytes(1023 * esym::memory::thread_stack_bytes(),
                                                        esym::memory::Round::kUp);
  const std::string mark =
      ": " + stacks + " of it for the stacks of 1024 threads; try set_threads(";
  const std::size_t at = lines[2].find(mark);
  ASSERT_NE(at, std::string::npos) << lines[2];
  EXPECT_TRUE(is_memory_refusal(lines[2].substr(0, at) + "\n", "", 1000000, cgroup,
                                kSmallAddressSpaceText));
  EXPECT_TRUE(lines[2].ends_with(")\n")) << lines[2];
}

// The largest n takes more than most machines have, this one among them: it
// is refused at once, not killed when memory runs out.
TEST(Memory, RefusesTheLargestCountWhereItDoesNotFit) {
  const Outcome o =
      run_esym({.feed = text("2147483647 -1\n"), .time_limit = kShortTimeLimitSeconds});
  if (o.err == "esym: the input ends after 0 of 2147483647 values\n")
    GTEST_SKIP() << "this machine has the memory for n = 2^31 - 1";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(is_memory_refusal(o.err, "line 1: ", 2147483647, esym::memory::limits().cgroup, ""));
}

// A cgroup v2 of its own below the root, with a memory limit, where this
// process may make one (as root, with the memory controller enabled for the
// root's children); removed again once the children in it have gone.
class CgroupV2 {
 public:
  explicit CgroupV2(std::uint64_t bytes) {
    if (slurp("/sys/fs/cgroup/cgroup.subtree_control").find("memory") == std::string::npos) return;
    const std::string path = "/sys/fs/cgroup/esym-cli-" + std::to_string(getpid());
    if (mkdir(path.c_str(), 0755) != 0) return;
    std::ofstream(path + "/memory.max") << bytes << '\n';
    if (slurp(path + "/memory.max") != std::to_string(bytes) + "\n") {
      rmdir(path.c_str());
      return;
    }
    path_ = path;
  }
  ~CgroupV2() {
    if (!path_.empty()) rmdir(path_.c_str());
  }
  CgroupV2(const CgroupV2&) = delete;
  CgroupV2& operator=(const CgroupV2&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Memory, RefusesWhatItsCgroupCannotHold) {
  constexpr std::uint64_t kLimit = std::uint64_t{128} << 20;  // a multiple of the page
  const CgroupV2 cgroup(kLimit);
  if (cgroup.path().empty()) GTEST_SKIP() << "no cgroup v2 with a memory limit can be made here";
  const Outcome refused = run_esym({.feed = text("100000000 -1\n"), .cgroup = cgroup.path()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(is_memory_refusal(refused.err, "line 1: ", 100000000, kLimit, ""));
  const Outcome small = run_esym({.feed = text("3 2\n1 2 3\n"), .cgroup = cgroup.path()});
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(small.out, "6\n");
}

}  // namespace
