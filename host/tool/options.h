// fxhost's command line: one command, the plugin path (every command but
// analyze), then options.
#pragma once
#include <string>
#include <vector>

namespace fx::host {

// Exit codes: 0 success, 1 a failure while working (files, plugin, GL),
// 2 a bad command line (unknown option or parameter, bad value or size).
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Each command's bit in the set of commands an option belongs to.
constexpr unsigned kCommandInfo = 1u << 0;
constexpr unsigned kCommandRender = 1u << 1;
constexpr unsigned kCommandSheet = 1u << 2;
constexpr unsigned kCommandBench = 1u << 3;
constexpr unsigned kCommandAnalyze = 1u << 4;

struct ParamSetting {
  std::string name;
  float value = 0.0f;
};

struct ToolOptions {
  std::string command;  // info, render, sheet, bench, analyze
  std::string plugin;   // empty for analyze
  std::string in;   // empty: the built-in demo picture
  std::string out;
  std::vector<ParamSetting> sets;  // in command-line order
  std::vector<std::string> vary;   // sheet: one or two parameter names
  int width = 0;                   // --size, 0 when not given
  int height = 0;
  long frames = 0;      // 0 when not given
  double fps = 0.0;     // 0 when not given
  double seconds = 0.0; // 0 when not given
  int steps = 5;        // sheet: values per varied parameter
  bool exactSize = false;  // upload the input into a texture of its own size
  std::string over;        // render: checker, black or a picture file; empty: none
  std::string codec;       // render, analyze: clip codec; empty: the default of the --out extension
  bool quiet = false;      // render: no progress line
  // analyze:
  std::string mode = "auto";  // auto, ai, alpha, whole
  bool face = false;          // also search for the face
  float edgeSoft = -1.0f;     // 0..1; below 0 when not given
  std::string json;           // file for the JSON lines, "-" for stdout; empty: none
  std::string dump;           // directory for the analysis pictures; empty: none
  bool help = false;
};

// Parses argv with CLI11, the options and commands registered from their
// tables; on failure returns false with a one-line reason.
// --help sets help, with command set when it followed a command.
bool parseToolOptions(int argc, char** argv, ToolOptions* options, std::string* error);

// The usage text of --help: every command's, or one command's.
std::string usageText(const std::string& command = std::string());

// "1920x1080" -> 1920, 1080 (each 1..16384).
bool parseSize(const std::string& text, int* width, int* height);
// A whole finite number with nothing after it.
bool parseFloat(const std::string& text, float* value);

}  // namespace fx::host
