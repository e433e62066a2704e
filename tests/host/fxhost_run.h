// Running fxhost as a user runs it, for the tool's tests: the binary as a
// subprocess with its exit status and both output streams, temporary file
// names, and small picture measures.
#pragma once
#include <string>
#include <vector>

#include "host/image.h"

namespace fx::host::test {

struct RunResult {
  int status = -1;  // exit code; 128 + signal number after a crash
  std::string out;
  std::string err;
};

RunResult runProgram(const std::string& program, const std::vector<std::string>& args);
RunResult runFxhost(const std::vector<std::string>& args);

// A path in the test's temporary directory, "fxhost_test_" + name.
std::string tempPath(const std::string& name);
std::string readFile(const std::string& path);
bool haveFfmpeg();

// Mean absolute difference over all bytes of two pictures of the same size.
double meanAbsDifference(const Image& a, const Image& b);

}  // namespace fx::host::test
