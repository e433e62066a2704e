#include "host/tool/session.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fx::host {

namespace {

std::string executableDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  std::string path(buf);
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void reportError(const std::string& message) { std::fprintf(stderr, "fxhost: %s\n", message.c_str()); }

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool hasPngExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

bool checkOutputPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    reportError("cannot write " + path + ": no directory " + dir);
    return false;
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    reportError("cannot write " + path + ": directory " + dir + " is not writable");
    return false;
  }
  struct stat target;
  if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    reportError("cannot write " + path + ": it is a directory");
    return false;
  }
  return true;
}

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
  if (session->info.apiMajor < 2) {
    reportError(path + ": FFGL API " + std::to_string(session->info.apiMajor) + "." +
                std::to_string(session->info.apiMinor) + " is not supported (need 2.x)");
    return kExitFailure;
  }
  session->params = session->plugin->readParams();
  return kExitOk;
}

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

Image demoPicture(std::string* description) {
  std::vector<std::string> candidates;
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
    if (fileExists(path) && loadImage(path, &image, &error)) {
      char resolved[PATH_MAX];
      *description = "demo picture " + std::string(::realpath(path.c_str(), resolved) ? resolved : path.c_str());
      return image;
    }
  }
  *description = "generated test card (no demo picture found)";
  return makeTestCard(640, 480);
}

}  // namespace fx::host
