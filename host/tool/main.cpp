// fxhost: runs an FFGL 2.1 plugin without a VJ host, on a headless GL
// context: its information, pictures and clips through it, contact sheets
// of its controls, and what a frame costs; and the framework's person
// analysis on its own.
#include <csignal>
#include <cstdio>
#include <exception>

#include "host/ffgl_host.h"
#include "host/tool/commands.h"
#include "host/tool/session.h"

int main(int argc, char** argv) {
  using namespace fx::host;
  // A clip writer whose ffmpeg has exited must see EPIPE, not die of SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  ToolOptions options;
  std::string error;
  if (!parseToolOptions(argc, argv, &options, &error)) {
    reportError(error);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(usageText(options.command).c_str(), stdout);
    return kExitOk;
  }
  setLogEcho(true);
  try {
    return findCommand(options.command)->run(options);
  } catch (const std::exception& e) {
    reportError(std::string("internal error: ") + e.what());
    return kExitFailure;
  }
}
