/*
 * Decodes live video into RGBA frames, and writes RGBA frames to standard output as raw video in
 * NUT. On the reading side open() picks the input format, stream and decoder and fixes the frame
 * size; next() then feeds packets until the decoder yields a frame, scales it to that size and
 * gives it a rising timestamp. On the writing side open() sends the header, write() one packet per
 * frame and close() the trailer. Both classes keep their libav objects in a State whose destructor
 * frees them, also when open() stopped halfway; next() and write() need an open() that succeeded.
 */
#include "host/tool/live_stream.h"

#include <algorithm>

#include "host/tool/libav.h"
#include "host/tool/paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace fx::host {

namespace {

constexpr double kFallbackFps = 30.0;

// "FORMAT:TARGET" with FORMAT an input format libav knows; null otherwise.
const AVInputFormat* formatPrefix(const std::string& in, std::string* target) {
  const size_t colon = in.find(':');
  // A leading colon leaves no format name, and "://" marks a URL that libav resolves itself.
  // "v4l2:/dev/video0" passes, since its colon is followed by one slash, and splits into v4l2 and
  // /dev/video0.
  if (colon == std::string::npos || colon == 0 || in.compare(colon, 3, "://") == 0) return nullptr;
  // Device formats can be looked up by name only after registration, and isLiveInput() may come
  // here before any open().
  prepareLibav();
  const AVInputFormat* format = av_find_input_format(in.substr(0, colon).c_str());
  if (format && target) *target = in.substr(colon + 1);
  return format;
}

// One video stream with a codec and a size is enough; incomplete streams beside it do not force a
// probe.
bool headerIsComplete(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id != AV_CODEC_ID_NONE && par->width > 0 && par->height > 0)
      return true;
  }
  return false;
}

}  // namespace

bool isLiveInput(const std::string& in) {
  if (in == "-") return true;
  // An existing path wins over the prefix, so a file with a colon in its name stays a file; "-"
  // was already taken above.
  if (in.empty() || pathExists(in)) return false;
  return in.find("://") != std::string::npos || formatPrefix(in, nullptr) != nullptr;
}

// The free functions in the destructor accept null, so a State that open() filled only in part is
// released the same way.
struct LiveReader::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scaler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  int stream = -1;
  int width = 0;
  int height = 0;
  double fps = kFallbackFps;
  TimeBase timeBase;
  bool draining = false;  // the input ended; the decoder gives what it holds
  // The timestamp last handed out, in ticks of the stream's time base; AV_NOPTS_VALUE until the
  // first frame.
  int64_t lastPts = AV_NOPTS_VALUE;
  int64_t ptsStep = 1;  // for frames without a timestamp

  ~State() {
    sws_freeContext(scaler);
    av_frame_free(&decoded);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

LiveReader::LiveReader() : s_(std::make_unique<State>()) {}
LiveReader::~LiveReader() = default;
int LiveReader::width() const {
  return s_->width;
}
int LiveReader::height() const {
  return s_->height;
}
double LiveReader::fps() const {
  return s_->fps;
}
TimeBase LiveReader::timeBase() const {
  return s_->timeBase;
}

bool LiveReader::open(const std::string& in, std::string* error) {
  prepareLibav();
  std::string url = in;
  const AVInputFormat* format = nullptr;
  if (in == "-") {
    url = "pipe:0";
    // NUT is named outright here, so libav does not guess the format from the piped bytes.
    format = av_find_input_format("nut");
  } else {
    std::string target;
    format = formatPrefix(in, &target);
    if (format) url = target;
  }
  const std::string name = in == "-" ? "standard input" : in;
  // On failure libav frees the context and leaves the pointer null, so the destructor finds
  // nothing to close.
  int rc = avformat_open_input(&s_->format, url.c_str(), format, nullptr);
  if (rc < 0) {
    *error = "cannot open " + name + ": " + libavErrorText(rc);
    return false;
  }
  // Probing the stream reads frames ahead (a second of a live camera before
  // the first is drawn); a header that already gives codec and size, as NUT
  // and capture devices do, needs none of it.
  if (!headerIsComplete(s_->format)) {
    rc = avformat_find_stream_info(s_->format, nullptr);
    if (rc < 0) {
      *error = "cannot read the stream of " + name + ": " + libavErrorText(rc);
      return false;
    }
  }
  const AVCodec* decoder = nullptr;
  s_->stream = av_find_best_stream(s_->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (s_->stream < 0 || !decoder) {
    *error = name + " has no video stream that ffmpeg can decode";
    return false;
  }
  AVStream* stream = s_->format->streams[s_->stream];
  s_->codec = avcodec_alloc_context3(decoder);
  if (!s_->codec || avcodec_parameters_to_context(s_->codec, stream->codecpar) < 0 ||
      avcodec_open2(s_->codec, decoder, nullptr) < 0) {
    *error = "cannot decode the video of " + name;
    return false;
  }
  // This size holds for the whole run: next() scales later frames to it even when the stream
  // changes size.
  s_->width = stream->codecpar->width;
  s_->height = stream->codecpar->height;
  if (s_->width <= 0 || s_->height <= 0) {
    *error = name + " gives no frame size";
    return false;
  }
  s_->timeBase = TimeBase{stream->time_base.num, stream->time_base.den};
  // The nominal rate, else one tick of the time base when that is a frame
  // rate (ffmpeg writes NUT with 1/rate).
  const AVRational rate = av_guess_frame_rate(s_->format, stream, nullptr);
  if (rate.num > 0 && rate.den > 0) {
    s_->fps = av_q2d(rate);
  } else if (stream->time_base.num > 0) {
    s_->fps = av_q2d(av_inv_q(stream->time_base));
  }
  // A time base is often no frame rate: without a guessed rate 1/25 gives 25, but 1/90000 gives
  // 90000, which is outside 1..1000 and becomes 30.
  if (s_->fps < 1.0 || s_->fps > 1000.0) s_->fps = kFallbackFps;
  // One frame's duration in ticks: at 30 fps and a time base of 1/90000 it is 3000. With a time
  // base of one second it would round to 0, hence the minimum of 1.
  s_->ptsStep = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(av_d2q(s_->fps, 100000)), stream->time_base));
  s_->packet = av_packet_alloc();
  s_->decoded = av_frame_alloc();
  if (!s_->packet || !s_->decoded) {
    *error = "out of memory";
    return false;
  }
  return true;
}

LiveReader::Status LiveReader::next(Image* frame, int64_t* pts, std::string* error) {
  for (;;) {
    // The decoder is asked before anything is read, because one packet can yield several frames or
    // none; EAGAIN means it wants another packet.
    const int got = avcodec_receive_frame(s_->codec, s_->decoded);
    if (got == 0) break;
    if (got == AVERROR_EOF) return Status::kEnd;
    if (got != AVERROR(EAGAIN)) {
      *error = "cannot decode a frame: " + libavErrorText(got);
      return Status::kError;
    }
    if (s_->draining) return Status::kEnd;
    const int read = av_read_frame(s_->format, s_->packet);
    if (read == AVERROR_EOF) {
      s_->draining = true;
      // The null packet starts the drain: the decoder gives out the frames it held back, then
      // reports AVERROR_EOF.
      avcodec_send_packet(s_->codec, nullptr);
      continue;
    }
    if (read < 0) {
      *error = "cannot read the input: " + libavErrorText(read);
      return Status::kError;
    }
    if (s_->packet->stream_index == s_->stream) {
      const int sent = avcodec_send_packet(s_->codec, s_->packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        av_packet_unref(s_->packet);
        *error = "cannot decode a frame: " + libavErrorText(sent);
        return Status::kError;
      }
    }
    // The packet is reused, so its data is released before the next read; packets of other streams
    // are dropped here too.
    av_packet_unref(s_->packet);
  }
  AVFrame* f = s_->decoded;
  // Keeps the scaler while size and pixel format stay the same and replaces it when the stream
  // changes either.
  s_->scaler = sws_getCachedContext(s_->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), s_->width,
                                    s_->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s_->scaler) {
    av_frame_unref(f);
    *error = "cannot convert frames of this pixel format to rgba";
    return Status::kError;
  }
  if (frame->width != s_->width || frame->height != s_->height) frame->resize(s_->width, s_->height);
  uint8_t* planes[4] = {frame->pixels.data(), nullptr, nullptr, nullptr};
  // RGBA is packed into one plane of 4 bytes per pixel, so a row 1920 wide takes 7680 bytes.
  int strides[4] = {s_->width * 4, 0, 0, 0};
  sws_scale(s_->scaler, f->data, f->linesize, 0, f->height, planes, strides);
  // Frames without a timestamp follow the last one at the nominal rate; the
  // timestamps handed on only ever increase.
  int64_t t = f->best_effort_timestamp;
  // With a last timestamp of 100 and a step of 40, a frame without one gets 140; the very first
  // gets 0.
  if (t == AV_NOPTS_VALUE) t = s_->lastPts == AV_NOPTS_VALUE ? 0 : s_->lastPts + s_->ptsStep;
  // A timestamp that repeats or runs backwards moves to one tick past the last: 90 after 100
  // becomes 101.
  if (s_->lastPts != AV_NOPTS_VALUE && t <= s_->lastPts) t = s_->lastPts + 1;
  s_->lastPts = t;
  *pts = t;
  av_frame_unref(f);
  return Status::kFrame;
}

struct NutWriter::State {
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false;
  AVRational timeBase{1, 1000000};  // of the timestamps handed in
  int64_t lastPts = AV_NOPTS_VALUE;

  ~State() {
    av_packet_free(&packet);
    // Freeing the context does not close the output opened with avio_open(), so that comes first;
    // the test is needed because pb is reached through format.
    if (format) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};

NutWriter::NutWriter() : s_(std::make_unique<State>()) {}
NutWriter::~NutWriter() = default;

bool NutWriter::open(int width, int height, TimeBase timeBase, std::string* error) {
  prepareLibav();
  if (avformat_alloc_output_context2(&s_->format, nullptr, "nut", "pipe:1") < 0 || !s_->format) {
    *error = "this ffmpeg cannot write NUT";
    return false;
  }
  AVStream* stream = avformat_new_stream(s_->format, nullptr);
  s_->packet = av_packet_alloc();
  if (!stream || !s_->packet) {
    *error = "out of memory";
    return false;
  }
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->format = AV_PIX_FMT_RGBA;
  // Raw video carries no header of its own; the tag tells the reader the pixel layout.
  par->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_RGBA);
  par->width = width;
  par->height = height;
  s_->timeBase = AVRational{timeBase.num, timeBase.den};
  stream->time_base = s_->timeBase;
  int rc = avio_open(&s_->format->pb, "pipe:1", AVIO_FLAG_WRITE);
  if (rc < 0) {
    *error = "cannot write to standard output: " + libavErrorText(rc);
    return false;
  }
  rc = avformat_write_header(s_->format, nullptr);
  // Output is buffered, so a closed pipe may show only at this flush, in pb->error, while rc still
  // reports success.
  avio_flush(s_->format->pb);
  if (rc < 0 || s_->format->pb->error < 0) {
    *error = "cannot write to standard output: " + libavErrorText(rc < 0 ? rc : s_->format->pb->error);
    return false;
  }
  // Set only after the header went out, since libav allows a trailer only then.
  s_->headerWritten = true;
  return true;
}

bool NutWriter::write(const Image& frame, int64_t pts, std::string* error) {
  // The muxer may have chosen another time base than the one asked for.
  pts = av_rescale_q(pts, s_->timeBase, s_->format->streams[0]->time_base);
  // Rescaling to a coarser time base can merge ticks: 1000 and 1400 in microseconds both become 1
  // in milliseconds, so the second is moved to 2.
  if (s_->lastPts != AV_NOPTS_VALUE && pts <= s_->lastPts) pts = s_->lastPts + 1;
  s_->lastPts = pts;
  AVPacket* p = s_->packet;
  // The packet borrows the caller's pixels without a copy; the pointer is cleared after the write
  // so that it does not outlast the frame.
  p->data = const_cast<uint8_t*>(frame.pixels.data());
  p->size = static_cast<int>(frame.pixels.size());
  p->stream_index = 0;
  // Raw frames are never reordered, so decoding and display times are equal and each one is a key
  // frame.
  p->pts = p->dts = pts;
  p->flags = AV_PKT_FLAG_KEY;
  p->duration = 0;
  const int rc = av_write_frame(s_->format, p);
  p->data = nullptr;
  p->size = 0;
  avio_flush(s_->format->pb);
  if (rc < 0 || s_->format->pb->error < 0) {
    *error = "standard output closed (" + libavErrorText(rc < 0 ? rc : s_->format->pb->error) + ")";
    return false;
  }
  return true;
}

bool NutWriter::close(std::string* error) {
  if (!s_->headerWritten) return false;
  // Cleared before the trailer is tried, so a second close() does not write another.
  s_->headerWritten = false;
  const int rc = av_write_trailer(s_->format);
  avio_flush(s_->format->pb);
  if (rc < 0 || s_->format->pb->error < 0) {
    *error = "standard output closed (" + libavErrorText(rc < 0 ? rc : s_->format->pb->error) + ")";
    return false;
  }
  return true;
}

}  // namespace fx::host
