// The process-wide collector behind the SetLogCallback export of every loaded
// plugin. Plugins may log from any thread, so the list is guarded.
#include <cstdio>
#include <mutex>

#include "host/ffgl_host.h"

namespace fx::host {

namespace {

std::mutex& collectorMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& collected() {
  static std::vector<std::string> messages;
  return messages;
}

bool& echoOn() {
  static bool echo = false;
  return echo;
}

void FX_HOST_CALL collectMessage(const char* message) {
  if (!message) return;
  std::lock_guard<std::mutex> lock(collectorMutex());
  collected().emplace_back(message);
  if (echoOn()) std::fprintf(stderr, "plugin: %s\n", message);
}

}  // namespace

std::vector<std::string> logMessages() {
  std::lock_guard<std::mutex> lock(collectorMutex());
  return collected();
}

void clearLogMessages() {
  std::lock_guard<std::mutex> lock(collectorMutex());
  collected().clear();
}

void setLogEcho(bool echo) {
  std::lock_guard<std::mutex> lock(collectorMutex());
  echoOn() = echo;
}

LogCallbackFn Plugin::collectorCallback() { return &collectMessage; }

}  // namespace fx::host
