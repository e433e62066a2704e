/*
 * Runs a child program to its end and hands back its exit status and everything it wrote, for
 * tests to check. Output goes to temporary files that are read only after the child has exited, so
 * a child that writes a lot cannot block on a full pipe while the parent waits.
 */
#include "tests/host/fxhost_run.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace fx::host::test {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args) {
  static int counter = 0;
  // The process id separates test processes running at once, the counter separates calls within
  // one.
  const std::string base = ::testing::TempDir() + "fxhost_run_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  const std::string outPath = base + ".out", errPath = base + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads standard input sees its end at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  // These pointers refer into argv's strings, so argv must be complete before this loop and
  // outlive the spawn.
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  RunResult result;
  pid_t pid = -1;
  // No PATH search happens here, so program must be a path; a child killed by signal 11 gives 139.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, cargs.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A crash shows as a signal, never as an exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

RunResult runFxhost(const std::vector<std::string>& args) { return runProgram(FX_FXHOST, args); }

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "fxhost_test_" + name; }

bool haveFfmpeg() { return ::access("/usr/bin/ffmpeg", X_OK) == 0 && ::access("/usr/bin/ffprobe", X_OK) == 0; }

// Averages over every byte, alpha included; both images need the same, nonzero size. Bytes 10 and
// 250 differ by 240.
double meanAbsDifference(const Image& a, const Image& b) {
  double total = 0.0;
  for (size_t i = 0; i < a.pixels.size(); ++i) total += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return total / static_cast<double>(a.pixels.size());
}

}  // namespace fx::host::test
