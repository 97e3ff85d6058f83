// The esym executable, run as a user runs it: a child process with its own
// standard input, output and error.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "refusals.hpp"

namespace {

enum class Stdin { kFromText, kClosed };
enum class Stdout { kCaptured, kFull, kClosed };

struct Outcome {
  int status = -1;
  std::string out, err;
};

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

Outcome run_esym(const std::vector<std::string>& args, const std::string& input,
                 Stdin in_mode = Stdin::kFromText, Stdout out_mode = Stdout::kCaptured) {
  TempDir dir;
  const std::string in_path = dir.file("in"), out_path = dir.file("out"), err_path = dir.file("err");
  std::ofstream(in_path, std::ios::binary) << input;

  const pid_t pid = fork();
  if (pid == 0) {
    auto redirect = [](const std::string& path, int flags, int fd) {
      const int opened = open(path.c_str(), flags, 0600);
      if (opened < 0 || dup2(opened, fd) < 0) _exit(127);
      close(opened);
    };
    if (in_mode == Stdin::kClosed) close(0); else redirect(in_path, O_RDONLY, 0);
    switch (out_mode) {
      case Stdout::kCaptured: redirect(out_path, O_WRONLY | O_CREAT | O_TRUNC, 1); break;
      case Stdout::kFull: redirect("/dev/full", O_WRONLY, 1); break;
      case Stdout::kClosed: close(1); break;
    }
    redirect(err_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
    std::vector<char*> argv = {const_cast<char*>(ESYM_EXECUTABLE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ESYM_EXECUTABLE, argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.out = slurp(out_path);
  outcome.err = slurp(err_path);
  return outcome;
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

}  // namespace
