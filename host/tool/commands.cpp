/*
 * Holds the tool's commands as constant rows and finds a row by name. A caller looks up the name,
 * checks for null, and can then read the row's plugin flag and usage text or call through its
 * function pointer. Both functions work on the same table, so a row added there is found by the
 * lookup at once.
 */
#include "host/tool/commands.h"

namespace fx::host {

// A function-local static, built on the first call, so it is ready even when another file's static
// initialiser asks for it. Pointers into it stay valid because the vector is const and never
// grows.
const std::vector<CommandSpec>& commandTable() {
  // Rows are filled by position, so a field added in the middle of CommandSpec shifts the values
  // here. The usage blocks are raw strings: their indentation and closing blank line are part of
  // the text. The defaults they quote are plain words; render's 30 frames per second and 3 seconds
  // repeat constants in frame_plan.cpp and have to change with them.
  static const std::vector<CommandSpec> kCommands = {
      {"info", kCommandInfo, true,
       R"(  fxhost info PLUGIN
      Identity of the plugin and its parameter table: index, name, type,
      group, default with its display text, and option names.

)",
       &runInfo},
      {"render", kCommandRender, true,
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
      A PNG --out with %05d in its name writes a PNG sequence (from 00001);
      such an --in reads one, as a clip at 30 frames per second.
      --in - and --out -: rgba NUT on standard input and output, frames drawn
      as they arrive, timed by their timestamps; --in also takes anything
      ffmpeg opens, e.g. v4l2:/dev/video0.
      PNGs, sequences and the alpha codecs keep the output's alpha (straight);
      h264, hap and gif show it over black. --over lays the output over a grey
      checkerboard, black or a picture (scaled to the output size), opaque.
      A clip shows a progress line; --quiet leaves only errors.

)",
       &runRender},
      {"sheet", kCommandSheet, true,
       R"(  fxhost sheet PLUGIN [--in PICTURE] --out PNG --vary NAME[,NAME2]
               [--steps N] [--set NAME=VALUE ...] [--size WxH] [--frames N] [--fps F]
      Contact sheet: a grid of outputs over N values (default 5) of one or
      two parameters across their range, each cell labelled with the
      plugin's display text. --size is the size of one cell.

)",
       &runSheet},
      {"bench", kCommandBench, true,
       R"(  fxhost bench PLUGIN [--in PICTURE] [--size WxH] [--frames N] [--set NAME=VALUE ...]
      Milliseconds per frame and frames per second with "Mix" at 1 (effect)
      and at 0 (bypass), and their ratio; default 1920x1080, 120 frames each;
      each measured frame waits for its GL work (glFinish).

)",
       &runBench},
      {"analyze", kCommandAnalyze, false,
       R"(  fxhost analyze [--in PICTURE|CLIP] [--out PNG|CLIP|PATTERN|-] [--codec NAME]
                 [--size WxH] [--frames N] [--fps F] [--seconds S] [--exact-size]
                 [--mode auto|ai|alpha|whole] [--face] [--edge-soft S]
                 [--json FILE|-] [--dump DIR]
      The framework's person analysis on its own (no plugin), paced like
      render. --out: the input with the refined mask tinted (background
      darkened), the person box, the head circle and the face box; it takes
      what render's --out takes (a PNG, a clip with --codec, a PNG sequence,
      - for rgba NUT on standard output); --in takes a PNG sequence as
      render's does. --json: one line per result taken over. --dump: the
      analysis images, face crops and masks as PNGs. A still runs until
      three results have been taken over, then 10 frames more (at most 300
      frames; alpha and whole, which run no network: 1 frame). Exit 1 when
      auto or ai got no result.

)",
       &runAnalyze},
  };
  return kCommands;
}

// Compares content and case: "render" gives the second row, "Render" or an empty name gives null.
// The pointer leads into the static table, so the caller must not delete it.
const CommandSpec* findCommand(const std::string& name) {
  for (const CommandSpec& c : commandTable())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace fx::host
