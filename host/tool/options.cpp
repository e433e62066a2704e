/*
 * Turns argv into ToolOptions with CLI11, driven by tables: kOptions says which commands take an
 * option, how a value is checked and who requires it, and commandTable() lists the commands.
 * parseToolOptions() registers a subcommand for each table entry and lets CLI11 parse; the checks
 * store the values as they run. CLI11's exceptions and the words it leaves over then become
 * one-line messages, largely worded from the same tables. usageText() builds its option list from
 * kOptions too, so a new row serves parsing, errors and help together.
 */
#include "host/tool/options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/tool/commands.h"
#include "host/tool/person_mode_names.h"

namespace fx::host {

namespace {

constexpr int kMaxSide = 16384;
// The option list's help text starts in this column.
constexpr size_t kHelpColumn = 20;

// Accepts a number only when it fills the text. strtod() stops at the first character it cannot
// use, so "0.5x" leaves end on the x and is refused. It also reads "inf" and "nan", which the
// finite test turns away. *value is written only on success.
bool parseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod() sets errno on a range error but does not clear it, so a leftover ERANGE would refuse
  // a good number.
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The whole-number twin of parseDouble(): "1.5" stops at the dot and is refused, and base 10 is
// fixed, so "010" is ten, not octal.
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

// Returns false so that a check can set its message and fail in one expression, as in "return
// fail(...)" or "ok || fail(...)".
bool fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// Checks of one use of an option, each storing what it checked.
using Apply = bool (*)(const std::string& value, ToolOptions* o, std::string* error);

// A text that must not be empty.
template <std::string ToolOptions::*kMember>
bool applyText(const std::string& value, ToolOptions* o, std::string*) {
  // Stores the text as given, without a test; the options that refuse an empty value go through
  // needsValue() before they come here.
  o->*kMember = value;
  return true;
}
bool needsValue(const char* option, const std::string& value, std::string* error) {
  return !value.empty() || fail(error, std::string(option) + " needs a value");
}

bool applySet(const std::string& value, ToolOptions* o, std::string* error) {
  // Split at the last '=', so a parameter name may contain one: "a=b=0.5" sets "a=b" to 0.5. A
  // leading '=' with no other leaves no name and is refused.
  const size_t eq = value.rfind('=');
  if (eq == std::string::npos || eq == 0) return fail(error, "--set wants NAME=VALUE, got \"" + value + "\"");
  ParamSetting s;
  s.name = value.substr(0, eq);
  const std::string number = value.substr(eq + 1);
  // Parsed twice to tell two mistakes apart: "abc" is not a number, while "1e39" is a valid double
  // that parseFloat() finds too large for a float.
  double parsed = 0.0;
  if (!parseDouble(number, &parsed))
    return fail(error, "value of \"" + s.name + "\" is not a number: \"" + number + "\"");
  if (!parseFloat(number, &s.value))
    return fail(error, "value of \"" + s.name + "\" is out of range: \"" + number + "\"");
  // Appended, not merged: a name set twice stays in the list twice, in order.
  o->sets.push_back(s);
  return true;
}

bool applySize(const std::string& value, ToolOptions* o, std::string* error) {
  return parseSize(value, &o->width, &o->height) ||
         fail(error, "bad size \"" + value + "\" (want WxH, each 1.." + std::to_string(kMaxSide) + ")");
}

// The numbers options take: their bounds and how a bad one is named.
struct NumberRange {
  // Also selects the parser: parseLong() when true, so "2.5" is refused for a step count, else
  // parseDouble().
  bool whole;  // a whole number
  double low;
  // When false, low itself is refused: a duration of 0 fails but 0.001 passes. The upper bound is
  // always included.
  bool lowIncluded;
  double high;
  const char* what;  // "bad <what> \"<value>\" (<want>)"
  const char* want;
};
constexpr NumberRange kFrameCount{true, 1, true, 10000000, "frame count", "want a whole number from 1"};
constexpr NumberRange kStepCount{true, 2, true, 16, "step count", "want 2..16"};
constexpr NumberRange kFrameRate{false, 1, true, 240, "frame rate", "want 1..240"};
constexpr NumberRange kDuration{false, 0, false, 3600, "duration", "want seconds, above 0 and at most 3600"};
constexpr NumberRange kEdgeSoftness{false, 0, true, 1, "edge softness", "want 0..1"};

// Range and member are template arguments, so each combination is a plain function whose address
// fits the Apply pointer in kOptions.
template <const NumberRange& kRange, typename T, T ToolOptions::*kMember>
bool applyNumber(const std::string& value, ToolOptions* o, std::string* error) {
  double number = 0.0;
  long whole = 0;
  const bool parsed = kRange.whole ? parseLong(value, &whole) : parseDouble(value, &number);
  if (kRange.whole) number = static_cast<double>(whole);
  const bool aboveLow = kRange.lowIncluded ? number >= kRange.low : number > kRange.low;
  // A failed parse leaves number at 0, which may lie inside the range: "abc" as edge softness
  // would pass for 0 without the test of parsed.
  if (!parsed || !aboveLow || number > kRange.high)
    return fail(error, std::string("bad ") + kRange.what + " \"" + value + "\" (" + kRange.want + ")");
  // The cast comes after the range check, so the value is known to fit the member's type.
  o->*kMember = static_cast<T>(number);
  return true;
}

bool applyMode(const std::string& value, ToolOptions* o, std::string* error) {
  // Only the yes or no is used here; the mode is kept as its name.
  if (!personModeFromName(value, nullptr))
    return fail(error, "bad mode \"" + value + "\" (want auto, ai, alpha or whole)");
  o->mode = value;
  return true;
}

bool applyVary(const std::string& value, ToolOptions* o, std::string* error) {
  // Cleared first, so a repeated --vary replaces the earlier names instead of adding to them.
  o->vary.clear();
  // Cuts at each comma and keeps empty pieces, so that the test below can refuse them: "A,B" gives
  // two names, "A," gives "A" and an empty one, and an empty value gives a single empty name.
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    o->vary.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (o->vary.size() > 2) return fail(error, "--vary takes one or two parameter names (NAME or NAME1,NAME2)");
  for (const std::string& n : o->vary)
    if (n.empty()) return fail(error, "--vary has an empty parameter name: \"" + value + "\"");
  return true;
}

bool applyOver(const std::string& value, ToolOptions* o, std::string* error) {
  return needsValue("--over", value, error) && applyText<&ToolOptions::over>(value, o, error);
}
bool applyCodec(const std::string& value, ToolOptions* o, std::string* error) {
  return needsValue("--codec", value, error) && applyText<&ToolOptions::codec>(value, o, error);
}
bool applyJson(const std::string& value, ToolOptions* o, std::string* error) {
  return needsValue("--json", value, error) && applyText<&ToolOptions::json>(value, o, error);
}
bool applyDump(const std::string& value, ToolOptions* o, std::string* error) {
  return needsValue("--dump", value, error) && applyText<&ToolOptions::dump>(value, o, error);
}

// Every command but info.
constexpr unsigned kDrawing = kCommandRender | kCommandSheet | kCommandBench | kCommandAnalyze;
constexpr unsigned kMaking = kCommandRender | kCommandAnalyze;  // frames over time into files

// A row sets either flag or apply and leaves the other null; registerCommand() decides by flag.
struct OptionRow {
  const char* name;
  const char* valueName;    // as the option list shows it; null for a switch
  unsigned commands;        // the commands that take it
  const char* help;         // the option list's text, lines after the first indented
  bool ToolOptions::*flag;  // a switch: what it sets
  Apply apply;              // a value: checks one use and stores it
  bool everyUse;            // every use kept, in order; else the last counts
  // Must be a subset of commands: registerCommand() skips a row its command does not take before
  // it looks at this. A row with a bit here also needs missing, which is appended to the message.
  unsigned requiredBy;      // the commands that cannot run without it
  const char* missing;      // what they say when it is missing
};

// Every option, in the order the option list shows them.
constexpr OptionRow kOptions[] = {
    {"--in", "FILE", kDrawing,
     "input picture or clip (default: the built-in demo picture);\n"
     "render: - for NUT on standard input, or an ffmpeg input\n"
     "such as v4l2:/dev/video0",
     nullptr, &applyText<&ToolOptions::in>, false, 0, nullptr},
    {"--out", "FILE", kMaking | kCommandSheet,
     "output .png, a clip, a PNG sequence (frames/%05d.png);\n"
     "render, analyze: - for rgba NUT on standard output",
     nullptr, &applyText<&ToolOptions::out>, false, kCommandRender | kCommandSheet, "--out is required"},
    {"--codec", "NAME", kMaking,
     "render, analyze: the clip codec (h264, hap, hap-alpha,\n"
     "prores-4444, vp9, ffv1, png)",
     nullptr, &applyCodec, false, 0, nullptr},
    {"--quiet", nullptr, kCommandRender, "render: no progress line", &ToolOptions::quiet, nullptr, false, 0, nullptr},
    {"--set", "NAME=VALUE", kCommandRender | kCommandSheet | kCommandBench,
     "set a parameter by its exact name, e.g. --set \"Mix=0.5\"", nullptr, &applySet, true, 0, nullptr},
    {"--size", "WxH", kDrawing, "output size (default: the input's size)", nullptr, &applySize, false, 0, nullptr},
    {"--frames", "N", kDrawing, "number of frames to draw", nullptr,
     (&applyNumber<kFrameCount, long, &ToolOptions::frames>), false, 0, nullptr},
    {"--fps", "F", kMaking | kCommandSheet, "frames per second for pacing and clips (1..240)", nullptr,
     (&applyNumber<kFrameRate, double, &ToolOptions::fps>), false, 0, nullptr},
    {"--seconds", "S", kMaking, "length of a clip made from a still", nullptr,
     (&applyNumber<kDuration, double, &ToolOptions::seconds>), false, 0, nullptr},
    {"--vary", "A[,B]", kCommandSheet, "parameters a contact sheet varies", nullptr, &applyVary, false, kCommandSheet,
     "--vary NAME[,NAME2] is required"},
    {"--steps", "N", kCommandSheet, "values per varied parameter (2..16)", nullptr,
     (&applyNumber<kStepCount, int, &ToolOptions::steps>), false, 0, nullptr},
    {"--exact-size", nullptr, kDrawing,
     "upload the input into a texture of exactly its size\n"
     "(default: a larger power-of-two texture, as many hosts use)",
     &ToolOptions::exactSize, nullptr, false, 0, nullptr},
    {"--over", "BG", kCommandRender, "render: lay the output over checker, black or a picture", nullptr, &applyOver,
     false, 0, nullptr},
    {"--mode", "M", kCommandAnalyze,
     "analyze: where the mask comes from: auto (the input's\n"
     "alpha when it has one, else the network), ai, alpha, whole",
     nullptr, &applyMode, false, 0, nullptr},
    {"--face", nullptr, kCommandAnalyze, "analyze: also find the face", &ToolOptions::face, nullptr, false, 0, nullptr},
    {"--edge-soft", "S", kCommandAnalyze, "analyze: softness of the refined mask's edge, 0..1 (0.25)", nullptr,
     (&applyNumber<kEdgeSoftness, float, &ToolOptions::edgeSoft>), false, 0, nullptr},
    {"--json", "FILE", kCommandAnalyze, "analyze: the results as JSON lines (\"-\": standard output)", nullptr,
     &applyJson, false, 0, nullptr},
    {"--dump", "DIR", kCommandAnalyze, "analyze: write the analysis pictures into DIR", nullptr, &applyDump, false, 0,
     nullptr},
};

constexpr const char* kUsageHeader = R"(fxhost: run an FFGL 2.1 plugin without a VJ host (headless OpenGL)

usage:
)";
constexpr const char* kExitText = R"(exit status: 0 done, 1 failed while working, 2 bad command line.
)";

// One line of the option list: the name and value in the first column, the
// help after it, its further lines indented to the help column.
std::string optionLine(const std::string& option, const std::string& help) {
  std::string line = "  " + option;
  // Pads to the help column, or adds one space when the name reaches it: "  --in FILE" is 11
  // characters long and gets 9 spaces.
  line.append(line.size() < kHelpColumn ? kHelpColumn - line.size() : 1, ' ');
  for (const char c : help) line += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
  return line + "\n";
}

std::string optionList() {
  std::string text = "options:\n";
  for (const OptionRow& o : kOptions)
    text += optionLine(o.valueName ? std::string(o.name) + " " + o.valueName : o.name, o.help);
  // --help has no row in kOptions because CLI11 supplies it, so its line is added by hand.
  return text + optionLine("--help", "this text") + "\n";
}

std::string commandNames() {
  std::string names;
  for (const CommandSpec& c : commandTable()) names += (names.empty() ? "" : ", ") + std::string(c.name);
  return names;
}

bool isKnownOption(const std::string& option) {
  for (const OptionRow& o : kOptions)
    if (option == o.name) return true;
  return false;
}

// What a left-over argument of a command is: an option of another command, an
// unknown option, or a stray word.
std::string extraMessage(const std::string& command, const std::string& arg) {
  // Tests for a leading "--". With "render --mode=ai" the name is cut to "--mode", which kOptions
  // knows, so the message is "render takes no --mode option"; "--foo" is called unknown, and a
  // word with a single dash counts as a stray argument.
  if (arg.rfind("--", 0) == 0) {
    const std::string name = arg.substr(0, arg.find('='));
    return isKnownOption(name) ? command + " takes no " + name + " option" : "unknown option " + name;
  }
  return command + ": unexpected argument \"" + arg + "\"";
}

// A command as registered with CLI11.
struct Registered {
  const CommandSpec* command;
  // Owned by the CLI::App in parseToolOptions(), as is plugin, so a Registered must not outlive
  // that call.
  CLI::App* app;
  CLI::Option* plugin;  // null when it takes none
};

// Registers a command and its options from the tables. A check that fails
// leaves its one-line reason in *failure.
Registered registerCommand(CLI::App& app, const CommandSpec& command, ToolOptions* o, std::string* failure) {
  CLI::App* sub = app.add_subcommand(command.name);
  // Words that fit nothing are collected instead of making CLI11 throw, so parseToolOptions() can
  // word the error with extraMessage().
  sub->allow_extras();
  CLI::Option* plugin = command.takesPlugin ? sub->add_option("plugin", o->plugin)->required() : nullptr;
  for (const OptionRow& row : kOptions) {
    // An option the command does not take stays unregistered and so turns up among the extras.
    if (!(row.commands & command.bit)) continue;
    CLI::Option* option = nullptr;
    if (row.flag) {
      option = sub->add_flag(row.name, o->*row.flag);
    } else {
      const Apply apply = row.apply;
      // Each use takes one value, checked (and stored) in command-line order.
      option =
          sub->add_option(row.name)
              ->expected(1)
              ->allow_extra_args(false)
              ->multi_option_policy(row.everyUse ? CLI::MultiOptionPolicy::TakeAll : CLI::MultiOptionPolicy::TakeLast)
              ->check(CLI::Validator(
                  [apply, o, failure](std::string& value) {
                    // CLI11 reads an empty string as valid and any other as the reason for a
                    // ValidationError. The check stores the value itself, which is why no variable
                    // is bound to the option.
                    return apply(value, o, failure) ? std::string() : *failure;
                  },
                  row.valueName));
    }
    if (row.requiredBy & command.bit) option->required();
  }
  return Registered{&command, sub, plugin};
}

// The first thing a command lacks: its plugin, then its required options in
// table order.
std::string missingMessage(const Registered& r) {
  // Count is 0 when the plugin path never appeared; this comes first because no option matters
  // without a plugin.
  if (r.plugin && r.plugin->count() == 0) return std::string(r.command->name) + ": no plugin library given";
  // The bit test must precede count(), which throws for an option not registered with this
  // command; a required one is.
  for (const OptionRow& row : kOptions)
    if ((row.requiredBy & r.command->bit) && r.app->count(row.name) == 0)
      return std::string(r.command->name) + ": " + row.missing;
  return "internal error: a required option is missing";
}

// CLI11 takes an option's value from the next word whatever it is, so a
// value is missing only when the option is the last word.
std::string valueMissingMessage(int argc, char** argv) {
  const std::string last = argv[argc - 1];
  // Cuts at '=' so that "--size=" is reported as "--size"; without one the whole word is kept.
  return last.substr(0, last.find('=')) + " needs a value";
}

// Null when no command word was recognized, which callers take as no command or an unknown one.
const Registered* parsedCommand(const std::vector<Registered>& commands) {
  for (const Registered& r : commands)
    if (r.app->parsed()) return &r;
  return nullptr;
}

}  // namespace

bool parseSize(const std::string& text, int* width, int* height) {
  // Split at the first 'x'; in "1920x1080x2" the rest, "1080x2", then fails in parseLong(). Width
  // and height are written together or not at all.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  long w = 0, h = 0;
  if (!parseLong(text.substr(0, x), &w) || !parseLong(text.substr(x + 1), &h)) return false;
  // Checked while still long, so a huge number is refused before it could be cut down to an int.
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool parseFloat(const std::string& text, float* value) {
  double v = 0.0;
  // The limit sits a little below the largest float, about 3.4e38, so the cast below stays in
  // range.
  if (!parseDouble(text, &v) || std::fabs(v) > 3.0e38) return false;
  *value = static_cast<float>(v);
  return true;
}

// The checks write into *o during the parse, so after a failure it may hold some of the values.
bool parseToolOptions(int argc, char** argv, ToolOptions* o, std::string* error) {
  if (argc < 2) return fail(error, "no command given (try fxhost --help)");
  CLI::App app("fxhost");
  // Lets an unknown first word through to remaining(), so the message can name it and list the
  // commands.
  app.allow_extras();
  // The checks registered below keep a pointer to this string, so it has to live until app.parse()
  // is done.
  std::string failure;
  std::vector<Registered> commands;
  for (const CommandSpec& c : commandTable()) commands.push_back(registerCommand(app, c, o, &failure));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Help counts as success. "render --help" sets the command to render; a plain "--help" leaves
    // it empty, and usageText() then shows every command.
    o->help = true;
    if (const Registered* r = parsedCommand(commands)) o->command = r->command->name;
    return true;
  } catch (const CLI::ValidationError&) {
    // Takes the check's own wording from failure rather than the exception's text.
    return fail(error, failure);
  } catch (const CLI::RequiredError&) {
    const Registered* r = parsedCommand(commands);
    return fail(error, r ? missingMessage(*r) : std::string("no command given (try fxhost --help)"));
  } catch (const CLI::ArgumentMismatch&) {
    return fail(error, valueMissingMessage(argc, argv));
  } catch (const CLI::ParseError& e) {
    // ParseError is the base of the exceptions above, so this handler has to stay last or it would
    // catch them all.
    return fail(error, e.what());
  }
  const Registered* r = parsedCommand(commands);
  if (!r) {
    const std::vector<std::string> rest = app.remaining();
    // The first leftover word is taken for the mistyped command; nothing left over means none was
    // given.
    return fail(error, rest.empty() ? std::string("no command given (try fxhost --help)")
                                    : "unknown command \"" + rest.front() + "\" (commands: " + commandNames() + ")");
  }
  o->command = r->command->name;
  const std::vector<std::string> extras = r->app->remaining();
  // Only the first leftover is reported, to keep the error to one line.
  if (!extras.empty()) return fail(error, extraMessage(o->command, extras.front()));
  return true;
}

std::string usageText(const std::string& command) {
  std::string text = kUsageHeader;
  // An empty command selects every usage entry. The option list that follows is the full one in
  // either case.
  for (const CommandSpec& c : commandTable())
    if (command.empty() || command == c.name) text += c.usage;
  return text + optionList() + kExitText;
}

}  // namespace fx::host
