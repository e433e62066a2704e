/*
 * Sets libav up once per process through a function-local static, which also holds under
 * concurrent calls, and turns libav's error codes into text.
 */
#include "host/tool/libav.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace fx::host {

void prepareLibav() {
  static const bool done = [] {
    av_log_set_level(AV_LOG_QUIET);
    avdevice_register_all();
    return true;
  }();
  (void)done;
}

std::string libavErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace fx::host
