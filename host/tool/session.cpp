/*
 * Takes a command from a plugin path to an instance ready to draw, with the results gathered in a
 * Session. The order matters: openPlugin() fills the parameter table, resolveSettings() looks
 * names up in it, openGl() supplies the context, and startPlugin() then builds the instance, its
 * runner and the input picture. Each step prints its own error line, so callers just pass the
 * result on. The output path check and the demo picture stand apart from this chain.
 */
#include "host/tool/session.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fx::host {

namespace {

namespace fs = std::filesystem;

// Reads the Linux link to the running program, so the result does not depend on the working
// directory. Empty when the link cannot be read.
std::string executableDir() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

}  // namespace

void reportError(const std::string& message) { std::fprintf(stderr, "fxhost: %s\n", message.c_str()); }

int reportFailure(const std::string& message) {
  reportError(message);
  return kExitFailure;
}

bool checkOutputPath(const std::string& path) {
  const std::string dir = parentDirectory(path);
  std::error_code error;
  // An error, such as a missing directory, also gives false here and ends in the same message.
  if (!fs::is_directory(dir, error)) {
    reportError("cannot write " + path + ": no directory " + dir);
    return false;
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    reportError("cannot write " + path + ": directory " + dir + " is not writable");
    return false;
  }
  // The parent may be fine while the name itself is taken by a directory, which could not be
  // opened as a file.
  if (fs::is_directory(path, error)) {
    reportError("cannot write " + path + ": it is a directory");
    return false;
  }
  return true;
}

// The steps build on each other: load, initialise, read the information record, check the API
// version, read the parameters. A failure part way can leave the loaded plugin in the session, but
// params is then not filled.
int openPlugin(const std::string& path, Session* session) {
  if (!fileExists(path)) {
    reportError("no such plugin file: " + path);
    return kExitFailure;
  }
  std::string error;
  // dlopen searches the library path for names without a slash.
  const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
  session->plugin = Plugin::load(loadPath, &error);
  if (!session->plugin) {
    reportError(error);
    return kExitFailure;
  }
  if (!session->plugin->initialise()) {
    reportError(path + ": the plugin failed to initialise");
    return kExitFailure;
  }
  if (!session->plugin->readInfo(&session->info)) {
    reportError(path + ": the plugin gives no information record");
    return kExitFailure;
  }
  // Any 2.x version passes; a plugin reporting 1.5 is refused with both numbers in the message.
  if (session->info.apiMajor < 2) {
    reportError(path + ": FFGL API " + std::to_string(session->info.apiMajor) + "." +
                std::to_string(session->info.apiMinor) + " is not supported (need 2.x)");
    return kExitFailure;
  }
  session->params = session->plugin->readParams();
  return kExitOk;
}

// The match is exact, including case, and the first of several equal names wins. The pointer leads
// into session.params, so it holds as long as that vector is not changed.
const ParamInfo* resolveParam(const Session& session, const std::string& name) {
  for (const ParamInfo& p : session.params)
    if (p.name == name) return &p;
  std::string known;
  for (const ParamInfo& p : session.params) known += (known.empty() ? "\"" : ", \"") + p.name + "\"";
  reportError("unknown parameter \"" + name + "\"" + (known.empty() ? " (the plugin has none)" : " (known: " + known + ")"));
  return nullptr;
}

int resolveSettings(const ToolOptions& options, Session* session) {
  for (const ParamSetting& s : options.sets) {
    const ParamInfo* param = resolveParam(*session, s.name);
    if (!param) return kExitUsage;
    if (param->isText()) {
      reportError("parameter \"" + s.name + "\" takes text, not a number");
      return kExitUsage;
    }
    // Settings are appended in command-line order and a repeated name is kept twice, so
    // makeInstance() applies the later value last. Their param pointers rely on params staying as
    // openPlugin() left it.
    session->settings.push_back({param, s.value});
  }
  return kExitOk;
}

int openGl(Session* session) {
  std::string error;
  if (!session->gl.create(&error)) {
    reportError("no OpenGL context: " + error);
    return kExitFailure;
  }
  return kExitOk;
}

// One refused value fails the whole call, and the half-configured instance is released on return.
std::unique_ptr<Instance> makeInstance(Session* session, int width, int height) {
  std::string error;
  auto instance =
      Instance::create(*session->plugin, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &error);
  if (!instance) {
    reportError(session->plugin->path() + ": " + error);
    return nullptr;
  }
  for (const ResolvedSetting& s : session->settings) {
    if (!instance->setParam(s.param->index, s.value)) {
      reportError("the plugin refused the value " + std::to_string(s.value) + " for \"" +
                  s.param->name + "\"");
      return nullptr;
    }
  }
  return instance;
}

bool startPlugin(Session* session, int width, int height, PluginRun* run, const Image* still,
                 const UploadOptions& upload) {
  // A runner left from an earlier start must go before its instance does. The old instance is
  // released by the assignment below, after the new one has been made.
  run->runner.reset();
  run->instance = makeInstance(session, width, height);
  if (!run->instance) return false;
  run->runner = std::make_unique<FrameRunner>(*run->instance);
  // A zero framebuffer means that the runner could not set up its output at this size.
  if (!run->runner->output().framebuffer()) {
    reportError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                " output framebuffer (beyond the GL size limit?)");
    return false;
  }
  // A null still skips the upload and leaves the input to the caller.
  if (still && !run->runner->setInput(*still, upload)) {
    reportError("cannot upload the input picture");
    return false;
  }
  return true;
}

Image demoPicture(std::string* description) {
  std::vector<std::string> candidates;
  // From a program in /opt/fx/bin the search tries /opt/fx/bin/assets, /opt/fx/assets and
  // /opt/assets, then the path set at build time if there is one.
  const std::string exeDir = executableDir();
  if (!exeDir.empty()) {
    candidates.push_back(exeDir + "/assets/demo.png");
    candidates.push_back(exeDir + "/../assets/demo.png");
    candidates.push_back(exeDir + "/../../assets/demo.png");
  }
#ifdef FX_DEMO_PICTURE
  candidates.push_back(FX_DEMO_PICTURE);
#endif
  for (const std::string& path : candidates) {
    Image image;
    std::string error;
    // A file that exists but does not load is passed over, and the next candidate gets its turn.
    if (fileExists(path) && loadImage(path, &image, &error)) {
      std::error_code failed;
      // Resolves ".." and links for the message; if that fails, the candidate path is shown as it
      // is.
      const fs::path resolved = fs::canonical(path, failed);
      *description = "demo picture " + (failed ? path : resolved.string());
      return image;
    }
  }
  *description = "generated test card (no demo picture found)";
  return makeTestCard(640, 480);
}

}  // namespace fx::host
