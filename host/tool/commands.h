// The fxhost commands, one table: each command's name, whether it takes the
// plugin path, its usage block and the function that runs it (returning the
// process exit code). The options each takes are in the option table
// (options.cpp).
#pragma once
#include <string>
#include <vector>

#include "host/tool/options.h"

namespace fx::host {

int runInfo(const ToolOptions& options);
int runRender(const ToolOptions& options);
int runSheet(const ToolOptions& options);
int runBench(const ToolOptions& options);
int runAnalyze(const ToolOptions& options);

struct CommandSpec {
  const char* name;
  unsigned bit;  // the command's bit in an option's set of commands
  bool takesPlugin;
  const char* usage;  // its block of the usage text
  int (*run)(const ToolOptions& options);
};

// Every command, in the order the usage text lists them.
const std::vector<CommandSpec>& commandTable();

// The command of this name, or null.
const CommandSpec* findCommand(const std::string& name);

}  // namespace fx::host
