// Child processes started with an argument vector (never through a shell),
// with one pipe to the child's stdin or from its stdout.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace fx::host {

class Subprocess {
 public:
  enum class Pipe { kReadStdout, kWriteStdin };

  Subprocess() = default;
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Starts argv[0] (looked up in PATH) with the arguments as given. The
  // child's other standard streams are inherited, except that a reading
  // child gets /dev/null as stdin; quiet sends the child's stderr there too.
  bool start(const std::vector<std::string>& argv, Pipe pipe, std::string* error, bool quiet = false);

  // Reads exactly n bytes; false at end of stream or on error (partial data
  // is discarded: a clip ends on a whole frame).
  bool readExactly(void* data, size_t n);
  // Writes all n bytes; false when the child has gone.
  bool writeAll(const void* data, size_t n);
  // Reads everything until end of stream.
  std::string readAll();

  // Closes the pipe and waits; returns the child's exit status (or -1).
  int finish();

 private:
  int fd_ = -1;
  int pid_ = -1;
};

}  // namespace fx::host
