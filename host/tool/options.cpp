#include "host/tool/options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/tool/person_mode_names.h"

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

// The usage text, one block per command; --help of a command prints its
// block with the option list, fxhost --help all of them.
constexpr const char* kUsageHeader = R"(fxhost: run an FFGL 2.1 plugin without a VJ host (headless OpenGL)

usage:
)";
struct CommandUsage {
  const char* command;
  bool takesPlugin;
  const char* usage;
  std::vector<const char*> options;  // the options the command takes
};
const std::vector<CommandUsage>& commands() {
  static const std::vector<CommandUsage> kCommands = {
      {"info",
       true,
       R"(  fxhost info PLUGIN
      Identity of the plugin and its parameter table: index, name, type,
      group, default with its display text, and option names.

)",
       {}},
      {"render",
       true,
       R"(  fxhost render PLUGIN [--in PICTURE|CLIP|-|DEVICE] --out PNG|CLIP|PATTERN|-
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

)",
       {"--in", "--out", "--codec", "--set", "--size", "--frames", "--fps", "--seconds", "--exact-size", "--over",
        "--quiet"}},
      {"sheet",
       true,
       R"(  fxhost sheet PLUGIN [--in PICTURE] --out PNG --vary NAME[,NAME2]
               [--steps N] [--set NAME=VALUE ...] [--size WxH] [--frames N] [--fps F]
      Contact sheet: a grid of outputs over N values (default 5) of one or
      two parameters across their range, each cell labelled with the
      plugin's display text. --size is the size of one cell.

)",
       {"--in", "--out", "--vary", "--steps", "--set", "--size", "--frames", "--fps", "--exact-size"}},
      {"bench",
       true,
       R"(  fxhost bench PLUGIN [--in PICTURE] [--size WxH] [--frames N] [--set NAME=VALUE ...]
      Milliseconds per frame and frames per second with "Mix" at 1 (effect)
      and at 0 (bypass), and their ratio; default 1920x1080, 120 frames each;
      each measured frame waits for its GL work (glFinish).

)",
       {"--in", "--set", "--size", "--frames", "--exact-size"}},
      {"analyze",
       false,
       R"(  fxhost analyze [--in PICTURE|CLIP] [--out PNG|CLIP] [--size WxH] [--frames N] [--fps F]
                 [--seconds S] [--exact-size] [--mode auto|ai|alpha|whole] [--face]
                 [--edge-soft S] [--json FILE|-] [--dump DIR]
      The framework's person analysis on its own (no plugin), paced like
      render. --out: the input with the refined mask tinted (background
      darkened), the person box, the head circle and the face box. --json:
      one line per result taken over. --dump: the analysis images, face crops
      and masks as PNGs. A still runs until three results have been taken
      over, then 10 frames more (at most 300 frames; alpha and whole, which
      run no network: 1 frame). Exit 1 when auto or ai got no result.

)",
       {"--in", "--out", "--size", "--frames", "--fps", "--seconds", "--exact-size", "--mode", "--face", "--edge-soft",
        "--json", "--dump"}},
  };
  return kCommands;
}
constexpr const char* kOptionsText = R"(options:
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

)";
constexpr const char* kExitText = R"(exit status: 0 done, 1 failed while working, 2 bad command line.
)";

// Switches, without a value.
bool isFlag(const std::string& option) {
  return option == "--exact-size" || option == "--face" || option == "--quiet";
}

bool isKnownOption(const std::string& option) {
  for (const CommandUsage& c : commands())
    for (const char* o : c.options)
      if (option == o) return true;
  return false;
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

// Checks one option's value and stores it; false with the one-line reason.
bool applyValue(const std::string& opt, const std::string& value, ToolOptions* o, std::string* error) {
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
    if (!personModeFromName(value, nullptr)) {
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
  return true;
}

// A CLI11 error as today's one-line message.
std::string cliMessage(const CLI::ParseError& e) {
  const std::string what = e.what();
  const size_t colon = what.find(':');
  if (colon != std::string::npos && what.compare(0, 2, "--") == 0 && what.find("required", colon) != std::string::npos)
    return what.substr(0, colon) + " needs a value";
  return what;
}

// What a left-over argument of a command is: an option of another command, an
// unknown option, or a stray word.
std::string extraMessage(const std::string& command, const std::string& arg) {
  if (arg.rfind("--", 0) == 0) {
    const std::string name = arg.substr(0, arg.find('='));
    return isKnownOption(name) ? command + " takes no " + name + " option" : "unknown option " + name;
  }
  return command + ": unexpected argument \"" + arg + "\"";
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
  if (argc < 2) {
    *error = "no command given (try fxhost --help)";
    return false;
  }
  CLI::App app("fxhost");
  app.allow_extras();
  // Options given twice: the last counts, as before.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Raw values per option, checked below in one place with today's messages.
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, bool> flags;
  std::map<std::string, CLI::App*> subcommands;
  for (const CommandUsage& c : commands()) {
    CLI::App* sub = app.add_subcommand(c.command);
    sub->allow_extras();
    if (c.takesPlugin) sub->add_option("plugin", o->plugin);
    for (const char* name : c.options) {
      if (isFlag(name)) {
        sub->add_flag(name, flags[name]);
      } else {
        // Each use takes one value; --set keeps every use in order.
        sub->add_option(name, values[name])
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(std::string(name) == "--set" ? CLI::MultiOptionPolicy::TakeAll
                                                               : CLI::MultiOptionPolicy::TakeLast);
      }
    }
    subcommands[c.command] = sub;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    o->help = true;
    for (const CommandUsage& c : commands())
      if (subcommands[c.command]->parsed()) o->command = c.command;
    return true;
  } catch (const CLI::ParseError& e) {
    *error = cliMessage(e);
    return false;
  }
  for (const CommandUsage& c : commands())
    if (subcommands[c.command]->parsed()) o->command = c.command;
  if (o->command.empty()) {
    const std::vector<std::string> rest = app.remaining();
    *error = rest.empty() ? std::string("no command given (try fxhost --help)")
                          : "unknown command \"" + rest.front() + "\" (commands: info, render, sheet, bench, analyze)";
    return false;
  }
  CLI::App* sub = subcommands[o->command];
  const std::vector<std::string> extras = sub->remaining();
  const bool takesPlugin = o->command != "analyze";
  if (takesPlugin && o->plugin.empty()) {
    *error = o->command + ": no plugin library given";
    return false;
  }
  if (!extras.empty()) {
    *error = extraMessage(o->command, extras.front());
    return false;
  }
  o->exactSize = flags["--exact-size"];
  o->face = flags["--face"];
  o->quiet = flags["--quiet"];
  for (const auto& [name, list] : values) {
    for (const std::string& value : list)
      if (!applyValue(name, value, o, error)) return false;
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

std::string usageText(const std::string& command) {
  std::string text = kUsageHeader;
  for (const CommandUsage& c : commands())
    if (command.empty() || command == c.command) text += c.usage;
  return text + kOptionsText + kExitText;
}

}  // namespace fx::host
