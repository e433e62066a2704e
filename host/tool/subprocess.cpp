/*
 * Runs a child process and moves bytes through one pipe. start() creates the pipe, spawns the
 * child and keeps the parent's end in fd_ and the process id in pid_. The read and write calls
 * loop on fd_ until their work is done or the stream ends. finish() closes the pipe and collects
 * the child; the destructor calls it too, so destruction can block until the child exits.
 */
#include "host/tool/subprocess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; start() passes it on so the child gets the same
// environment.
extern char** environ;

namespace fx::host {

Subprocess::~Subprocess() { finish(); }

// An empty argv returns false without setting error. Call finish() before reusing the object,
// because a new start overwrites fd_ and pid_.
bool Subprocess::start(const std::vector<std::string>& argv, Pipe pipe, std::string* error, bool quiet) {
  if (argv.empty()) return false;
  int fds[2];
  // Close-on-exec keeps stray copies of the pipe out of children. A child holding the write end of
  // its own stdin would not see end of stream.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const bool reading = pipe == Pipe::kReadStdout;
  // fds[0] is the read end, fds[1] the write end. The parent closes the child's end after
  // spawning; otherwise its reads would not end when the child exits.
  const int childEnd = reading ? fds[1] : fds[0];
  const int ourEnd = reading ? fds[0] : fds[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the child's copy; the originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, childEnd, reading ? STDOUT_FILENO : STDIN_FILENO);
  if (reading) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument array must end in a null pointer. The others point into argv, which outlives the
  // call.
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(childEnd);
  // posix_spawnp returns the error number itself, so rc is tested and not errno.
  if (rc != 0) {
    ::close(ourEnd);
    if (error) {
      *error = rc == ENOENT ? argv[0] + " not found (install the ffmpeg package)"
                            : "cannot start " + argv[0] + ": " + std::strerror(rc);
    }
    return false;
  }
  pid_ = pid;
  fd_ = ourEnd;
  return true;
}

bool Subprocess::readExactly(void* data, size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    // A pipe may deliver fewer bytes than asked for, so large frames arrive over several reads. A
    // signal that interrupts the call is no failure.
    const ssize_t got = ::read(fd_, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool Subprocess::writeAll(const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::write(fd_, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;  // EPIPE: the child exited (SIGPIPE is ignored by the tool)
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

std::string Subprocess::readAll() {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // End of stream and a read error both stop here, and what arrived so far is returned.
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

int Subprocess::finish() {
  // Closing comes before waiting: a child reading stdin needs the end of stream to exit, and
  // waiting first could block forever.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (pid_ <= 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Forgets the child, so a second finish(), such as the destructor's, returns -1 without waiting.
  // A child ended by a signal also gives -1.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fx::host
