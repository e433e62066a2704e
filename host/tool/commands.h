// The fxhost commands; each returns the process exit code.
#pragma once
#include "host/tool/options.h"

namespace fx::host {

int runInfo(const ToolOptions& options);
int runRender(const ToolOptions& options);
int runSheet(const ToolOptions& options);
int runBench(const ToolOptions& options);
int runAnalyze(const ToolOptions& options);

}  // namespace fx::host
