// What every fxhost command starts with: the plugin loaded and initialised,
// its parameter table read, names from the command line resolved, the input
// picture loaded, and (for drawing commands) a GL context.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/ffgl_host.h"
#include "host/gl_context.h"
#include "host/tool/options.h"
#include "host/tool/paths.h"

namespace fx::host {

struct ResolvedSetting {
  const ParamInfo* param = nullptr;  // points into Session::params
  float value = 0.0f;
};

struct Session {
  GlContext gl;  // declared first: destroyed after the instances
  std::unique_ptr<Plugin> plugin;
  PluginInfo info;
  std::vector<ParamInfo> params;
  std::vector<ResolvedSetting> settings;
};

// Loads and initialises the plugin and reads its table. Failures print one
// line and return the exit code; kExitOk on success.
int openPlugin(const std::string& path, Session* session);

// The parameter with exactly this name; prints an error listing the names
// and returns null when there is none.
const ParamInfo* resolveParam(const Session& session, const std::string& name);

// Resolves every --set name; kExitUsage on an unknown one.
int resolveSettings(const ToolOptions& options, Session* session);

// Makes the GL context current; kExitFailure when impossible.
int openGl(Session* session);

// Makes an instance and applies the resolved settings.
std::unique_ptr<Instance> makeInstance(Session* session, int width, int height);

// An instance with the resolved settings and the runner that draws it.
struct PluginRun {
  std::unique_ptr<Instance> instance;
  std::unique_ptr<FrameRunner> runner;  // destroyed before the instance
};

// Makes both, and uploads the still when there is one. On failure prints one
// line and returns false.
bool startPlugin(Session* session, int width, int height, PluginRun* run, const Image* still = nullptr,
                 const UploadOptions& upload = {});

// The built-in demo picture, or a generated test card when it is missing.
Image demoPicture(std::string* description);

// Prints "fxhost: <message>" to stderr.
void reportError(const std::string& message);
// The same, returning kExitFailure.
int reportFailure(const std::string& message);

// Checks that the directory of an output file exists and is writable, so a
// bad --out fails at once instead of after the rendering; prints one line.
bool checkOutputPath(const std::string& path);

}  // namespace fx::host
