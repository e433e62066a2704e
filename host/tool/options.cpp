#include "host/tool/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fx::host {

namespace {

constexpr int kMaxSide = 16384;

bool parseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parseLong(const std::string& text, long* value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno == ERANGE) return false;
  *value = v;
  return true;
}

bool isCommand(const std::string& c) {
  return c == "info" || c == "render" || c == "sheet" || c == "bench" || c == "analyze";
}

// Every option of any command.
const char* const kKnownOptions[] = {"--set",  "--size", "--frames",     "--in",   "--out",       "--fps",
                                     "--seconds", "--vary", "--steps", "--exact-size", "--over", "--mode",
                                     "--face", "--edge-soft", "--json", "--dump", "--codec", "--quiet"};

bool isKnownOption(const std::string& option) {
  for (const char* known : kKnownOptions)
    if (option == known) return true;
  return false;
}

// Options that are switches, without a value.
bool isFlag(const std::string& option) {
  return option == "--exact-size" || option == "--face" || option == "--quiet";
}

// Which options each command takes.
bool allowed(const std::string& command, const std::string& option) {
  if (command == "info") return false;
  if (command == "analyze") {
    return option == "--in" || option == "--out" || option == "--size" || option == "--frames" ||
           option == "--fps" || option == "--seconds" || option == "--exact-size" || option == "--mode" ||
           option == "--face" || option == "--edge-soft" || option == "--json" || option == "--dump";
  }
  if (option == "--set" || option == "--size" || option == "--frames" || option == "--in" ||
      option == "--exact-size")
    return true;
  if (command == "render")
    return option == "--out" || option == "--fps" || option == "--seconds" || option == "--over" ||
           option == "--codec" || option == "--quiet";
  if (command == "sheet") return option == "--out" || option == "--vary" || option == "--fps" || option == "--steps";
  return false;  // bench: only the common ones
}

std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

}  // namespace

bool parseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  long w = 0, h = 0;
  if (!parseLong(text.substr(0, x), &w) || !parseLong(text.substr(x + 1), &h)) return false;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool parseFloat(const std::string& text, float* value) {
  double v = 0.0;
  if (!parseDouble(text, &v) || std::fabs(v) > 3.0e38) return false;
  *value = static_cast<float>(v);
  return true;
}

bool parseToolOptions(int argc, char** argv, ToolOptions* o, std::string* error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      o->help = true;
      return true;
    }
  }
  if (args.empty()) {
    *error = "no command given (try fxhost --help)";
    return false;
  }
  o->command = args[0];
  if (!isCommand(o->command)) {
    *error = "unknown command \"" + o->command + "\" (commands: info, render, sheet, bench, analyze)";
    return false;
  }
  // analyze runs the framework's own analysis: no plugin.
  size_t first = 1;
  if (o->command != "analyze") {
    if (args.size() < 2 || args[1].rfind("--", 0) == 0) {
      *error = o->command + ": no plugin library given";
      return false;
    }
    o->plugin = args[1];
    first = 2;
  }

  for (size_t i = first; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (opt.rfind("--", 0) != 0) {
      *error = o->command + ": unexpected argument \"" + opt + "\"";
      return false;
    }
    if (!allowed(o->command, opt)) {
      *error = isKnownOption(opt) ? o->command + " takes no " + opt + " option" : "unknown option " + opt;
      return false;
    }
    if (isFlag(opt)) {
      if (opt == "--exact-size") o->exactSize = true;
      if (opt == "--face") o->face = true;
      if (opt == "--quiet") o->quiet = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = opt + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (value.empty() && (opt == "--over" || opt == "--json" || opt == "--dump" || opt == "--codec")) {
      *error = opt + " needs a value";
      return false;
    }
    if (opt == "--in") {
      o->in = value;
    } else if (opt == "--out") {
      o->out = value;
    } else if (opt == "--set") {
      const size_t eq = value.rfind('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "--set wants NAME=VALUE, got \"" + value + "\"";
        return false;
      }
      ParamSetting s;
      s.name = value.substr(0, eq);
      double number = 0.0;
      if (!parseDouble(value.substr(eq + 1), &number)) {
        *error = "value of \"" + s.name + "\" is not a number: \"" + value.substr(eq + 1) + "\"";
        return false;
      }
      if (!parseFloat(value.substr(eq + 1), &s.value)) {
        *error = "value of \"" + s.name + "\" is out of range: \"" + value.substr(eq + 1) + "\"";
        return false;
      }
      o->sets.push_back(s);
    } else if (opt == "--size") {
      if (!parseSize(value, &o->width, &o->height)) {
        *error = "bad size \"" + value + "\" (want WxH, each 1.." + std::to_string(kMaxSide) + ")";
        return false;
      }
    } else if (opt == "--frames") {
      if (!parseLong(value, &o->frames) || o->frames < 1 || o->frames > 10000000) {
        *error = "bad frame count \"" + value + "\" (want a whole number from 1)";
        return false;
      }
    } else if (opt == "--steps") {
      long steps = 0;
      if (!parseLong(value, &steps) || steps < 2 || steps > 16) {
        *error = "bad step count \"" + value + "\" (want 2..16)";
        return false;
      }
      o->steps = static_cast<int>(steps);
    } else if (opt == "--fps") {
      if (!parseDouble(value, &o->fps) || o->fps < 1.0 || o->fps > 240.0) {
        *error = "bad frame rate \"" + value + "\" (want 1..240)";
        return false;
      }
    } else if (opt == "--seconds") {
      if (!parseDouble(value, &o->seconds) || o->seconds <= 0.0 || o->seconds > 3600.0) {
        *error = "bad duration \"" + value + "\" (want seconds, above 0 and at most 3600)";
        return false;
      }
    } else if (opt == "--over") {
      o->over = value;
    } else if (opt == "--codec") {
      o->codec = value;
    } else if (opt == "--mode") {
      if (value != "auto" && value != "ai" && value != "alpha" && value != "whole") {
        *error = "bad mode \"" + value + "\" (want auto, ai, alpha or whole)";
        return false;
      }
      o->mode = value;
    } else if (opt == "--edge-soft") {
      double soft = 0.0;
      if (!parseDouble(value, &soft) || soft < 0.0 || soft > 1.0) {
        *error = "bad edge softness \"" + value + "\" (want 0..1)";
        return false;
      }
      o->edgeSoft = static_cast<float>(soft);
    } else if (opt == "--json") {
      o->json = value;
    } else if (opt == "--dump") {
      o->dump = value;
    } else if (opt == "--vary") {
      o->vary = splitNames(value);
      if (o->vary.size() > 2) {
        *error = "--vary takes one or two parameter names (NAME or NAME1,NAME2)";
        return false;
      }
      for (const std::string& n : o->vary) {
        if (n.empty()) {
          *error = "--vary has an empty parameter name: \"" + value + "\"";
          return false;
        }
      }
    }
  }
  if ((o->command == "render" || o->command == "sheet") && o->out.empty()) {
    *error = o->command + ": --out is required";
    return false;
  }
  if (o->command == "sheet" && o->vary.empty()) {
    *error = "sheet: --vary NAME[,NAME2] is required";
    return false;
  }
  return true;
}

const char* usageText() {
  return R"(fxhost: run an FFGL 2.1 plugin without a VJ host (headless OpenGL)

usage:
  fxhost info PLUGIN
      Identity of the plugin and its parameter table: index, name, type,
      group, default with its display text, and option names.

  fxhost render PLUGIN [--in PICTURE|CLIP|-|DEVICE] --out PNG|CLIP|PATTERN|-
                [--codec NAME] [--set NAME=VALUE ...] [--frames N] [--size WxH]
                [--fps F] [--seconds S] [--exact-size] [--over checker|black|PICTURE]
                [--quiet]
      Still in, still out: draws N frames (default 30) at F frames per second
      (default 30) so temporal effects settle, and writes the last one.
      Still in with --seconds (or a clip, sequence or pipe --out): S seconds
      (default 3). Clip in: a clip out at the clip's frame rate (--frames or
      --seconds cut it). Clips (.mp4 .mov .mkv .webm .avi .gif) go through
      ffmpeg; --codec picks the codec (h264, hap, hap-alpha, prores-4444, vp9,
      ffv1, png; default by extension: h264, .webm vp9, .gif gif).
      A PNG --out with %05d in its name writes a PNG sequence (from 00001).
      --in - and --out -: rgba NUT on standard input and output, frames drawn
      as they arrive, timed by their timestamps; --in also takes anything
      ffmpeg opens, e.g. v4l2:/dev/video0.
      PNGs, sequences and the alpha codecs keep the output's alpha (straight);
      h264, hap and gif show it over black. --over lays the output over a grey
      checkerboard, black or a picture (scaled to the output size), opaque.
      A clip shows a progress line; --quiet leaves only errors.

  fxhost sheet PLUGIN [--in PICTURE] --out PNG --vary NAME[,NAME2]
               [--steps N] [--set NAME=VALUE ...] [--size WxH] [--frames N] [--fps F]
      Contact sheet: a grid of outputs over N values (default 5) of one or
      two parameters across their range, each cell labelled with the
      plugin's display text. --size is the size of one cell.

  fxhost bench PLUGIN [--in PICTURE] [--size WxH] [--frames N] [--set NAME=VALUE ...]
      Milliseconds per frame and frames per second with "Mix" at 1 (effect)
      and at 0 (bypass), and their ratio; default 1920x1080, 120 frames each;
      each measured frame waits for its GL work (glFinish).

  fxhost analyze [--in PICTURE|CLIP] [--out PNG|CLIP] [--size WxH] [--frames N] [--fps F]
                 [--seconds S] [--exact-size] [--mode auto|ai|alpha|whole] [--face]
                 [--edge-soft S] [--json FILE|-] [--dump DIR]
      The framework's person analysis on its own (no plugin), paced like
      render. --out: the input with the refined mask tinted (background
      darkened), the person box, the head circle and the face box. --json:
      one line per result taken over. --dump: the analysis images, face crops
      and masks as PNGs. A still runs until three results have been taken
      over, then 10 frames more (at most 300 frames; alpha and whole, which
      run no network: 1 frame). Exit 1 when auto or ai got no result.

options:
  --in FILE         input picture or clip (default: the built-in demo picture);
                    render: - for NUT on standard input, or an ffmpeg input
                    such as v4l2:/dev/video0
  --out FILE        output .png, a clip, a PNG sequence (frames/%05d.png);
                    render: - for rgba NUT on standard output
  --codec NAME      render: the clip codec (h264, hap, hap-alpha, prores-4444,
                    vp9, ffv1, png)
  --quiet           render: no progress line
  --set NAME=VALUE  set a parameter by its exact name, e.g. --set "Mix=0.5"
  --size WxH        output size (default: the input's size)
  --frames N        number of frames to draw
  --fps F           frames per second for pacing and clips (1..240)
  --seconds S       length of a clip made from a still
  --vary A[,B]      parameters a contact sheet varies
  --steps N         values per varied parameter (2..16)
  --exact-size      upload the input into a texture of exactly its size
                    (default: a larger power-of-two texture, as many hosts use)
  --over BG         render: lay the output over checker, black or a picture
  --mode M          analyze: where the mask comes from: auto (the input's
                    alpha when it has one, else the network), ai, alpha, whole
  --face            analyze: also find the face
  --edge-soft S     analyze: softness of the refined mask's edge, 0..1 (0.25)
  --json FILE       analyze: the results as JSON lines ("-": standard output)
  --dump DIR        analyze: write the analysis pictures into DIR
  --help            this text

exit status: 0 done, 1 failed while working, 2 bad command line.
)";
}

}  // namespace fx::host
