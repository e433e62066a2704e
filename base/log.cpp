// The log channel. The host's log function may only be called on the thread
// that holds the host's GL context, so messages from any other thread wait in a
// small bounded queue until the next GL hook flushes it.
#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fx {

namespace {

constexpr std::size_t kMaxMessageBytes = 2048;  // 2047 characters + terminator
constexpr std::size_t kMaxQueued = 32;

// Function-local statics: the channel works during other objects' static
// initialisation and is never destroyed before them.
struct Channel {
  std::atomic<LogCallback> callback{nullptr};
  std::atomic<std::thread::id> glThread{std::thread::id()};
  std::atomic<bool> pending{false};
  std::mutex lock;
  std::vector<std::string> queue;
};

// Built in static storage and never destroyed: loggers may outlive static
// destructors. Not on the heap either, so a host that unloads the library
// (hosts load and unload plugins while scanning) gets its memory back; the
// queue itself holds no heap memory once flushed.
Channel& channel() {
  alignas(Channel) static unsigned char storage[sizeof(Channel)];
  static Channel* c = new (storage) Channel();
  return *c;
}

void forward(const char* text) {
  LogCallback cb = channel().callback.load(std::memory_order_acquire);
  if (cb && text) cb(text);
}

}  // namespace

void setLogCallback(LogCallback callback) { channel().callback.store(callback, std::memory_order_release); }

void log(const char* format, ...) {
  if (!format) return;
  char text[kMaxMessageBytes];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;  // encoding error: nothing sensible to deliver

  Channel& c = channel();
  if (std::this_thread::get_id() == c.glThread.load(std::memory_order_acquire)) {
    forward(text);
    return;
  }
  try {
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.queue.size() < kMaxQueued) c.queue.emplace_back(text);
    c.pending.exchange(true, std::memory_order_acq_rel);
  } catch (...) {
    // Out of memory or the lock could not be taken: the message is lost, the
    // caller (possibly a worker thread) carries on.
  }
}

void flushLog() {
  Channel& c = channel();
  c.glThread.exchange(std::this_thread::get_id(), std::memory_order_acq_rel);
  // Common path of every frame: one atomic read, no lock, no allocation.
  if (!c.pending.load(std::memory_order_acquire)) return;

  std::vector<std::string> messages;
  try {
    std::lock_guard<std::mutex> guard(c.lock);
    messages.swap(c.queue);
    c.pending.exchange(false, std::memory_order_acq_rel);
  } catch (...) {
    return;  // the lock failed: deliver nothing now, the frame goes on
  }
  // The callback runs outside the lock so a slow host logger never blocks a
  // worker that wants to log.
  for (const std::string& m : messages) forward(m.c_str());
}

}  // namespace fx
