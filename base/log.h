// The log channel: printf-style messages from any thread, delivered to the
// host's log callback only on the GL thread (the thread of the GL hooks). It
// is the bottom layer: the FFGL layer, the GL utilities, the framework and the
// analysis worker all log through it.
#pragma once

namespace fx {

// The host's log function: one NUL-terminated text, result ignored.
using LogCallback = void (*)(const char* message);

// Stores the host's log function (null turns output off).
void setLogCallback(LogCallback callback);

// Formats a message (at most 2047 characters) and forwards it now on the GL
// thread, or queues it (at most 32 messages) when called from another thread.
void log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Makes the calling thread the GL thread and delivers queued messages in order.
void flushLog();

}  // namespace fx
