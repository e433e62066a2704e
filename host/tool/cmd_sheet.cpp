// fxhost sheet: a contact sheet of the output over the values of one or two
// parameters, each cell labelled with the plugin's own display texts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/tool/commands.h"
#include "host/tool/input_source.h"
#include "host/tool/pacing.h"
#include "host/tool/session.h"
#include "host/tool/text_raster.h"

namespace fx::host {

namespace {

constexpr int kDefaultCellWidth = 384;
constexpr long kDefaultCellFrames = 8;
constexpr double kDefaultFps = 30.0;
constexpr int kMargin = 8;
constexpr int kTextScale = 2;
const uint8_t kBackground[4] = {24, 24, 24, 255};
const uint8_t kTextColour[4] = {235, 235, 235, 255};
const uint8_t kTitleColour[4] = {255, 214, 90, 255};

// The values a sheet shows for one parameter: its options, both states of a
// switch, or steps evenly across its range.
std::vector<float> sheetValues(const ParamInfo& p, int steps) {
  std::vector<float> values;
  if (p.type == ptype::kOption && !p.options.empty()) {
    for (const ParamOption& o : p.options) values.push_back(o.value);
  } else if (p.type == ptype::kBoolean) {
    values = {0.0f, 1.0f};
  } else {
    for (int i = 0; i < steps; ++i)
      values.push_back(p.rangeMin + (p.rangeMax - p.rangeMin) * static_cast<float>(i) / static_cast<float>(steps - 1));
  }
  return values;
}

void blit(Image* dst, int x0, int y0, const Image& src) {
  for (int y = 0; y < src.height; ++y) {
    if (y0 + y < 0 || y0 + y >= dst->height) continue;
    for (int x = 0; x < src.width; ++x) {
      if (x0 + x < 0 || x0 + x >= dst->width) continue;
      const uint8_t* s = src.pixel(x, y);
      uint8_t* d = dst->pixel(x0 + x, y0 + y);
      // Over the sheet's background: the output is premultiplied. A plugin may
      // write colour above its alpha (additive light); that saturates.
      for (int c = 0; c < 3; ++c) {
        d[c] = static_cast<uint8_t>(std::min(255, s[c] + (d[c] * (255 - s[3]) + 127) / 255));
      }
      d[3] = 255;
    }
  }
}

}  // namespace

int runSheet(const ToolOptions& options) {
  if (!checkOutputPath(options.out)) return kExitFailure;
  Session session;
  if (int rc = openPlugin(options.plugin, &session)) return rc;
  if (int rc = resolveSettings(options, &session)) return rc;
  std::vector<const ParamInfo*> varied;
  for (const std::string& name : options.vary) {
    const ParamInfo* found = resolveParam(session, name);
    if (!found) return kExitUsage;
    const ParamInfo& p = *found;
    if (p.isText()) {
      reportError("parameter \"" + name + "\" takes text and cannot be varied");
      return kExitUsage;
    }
    varied.push_back(&p);
  }
  InputSource source;
  if (int rc = openInput(options.in, &source)) return rc;
  if (source.isClip) {
    reportError("sheet takes a still picture as --in");
    return kExitUsage;
  }

  int cellW = options.width, cellH = options.height;
  if (cellW <= 0) {
    cellW = std::min(kDefaultCellWidth, source.still.width);
    cellH = std::max(1, static_cast<int>(std::lround(static_cast<double>(cellW) * source.still.height / source.still.width)));
  }
  const std::vector<float> columns = sheetValues(*varied[0], options.steps);
  const std::vector<float> rows = varied.size() > 1 ? sheetValues(*varied[1], options.steps) : std::vector<float>{0.0f};
  const size_t cellCount = columns.size() * rows.size();
  if (static_cast<double>(cellW) * cellH * static_cast<double>(cellCount) > 256.0 * 1024 * 1024) {
    reportError("the sheet would be too large: give a smaller --size");
    return kExitUsage;
  }

  if (int rc = openGl(&session)) return rc;
  const double fps = options.fps > 0.0 ? options.fps : kDefaultFps;
  const long frames = options.frames > 0 ? options.frames : kDefaultCellFrames;
  UploadOptions upload;
  upload.exactSize = options.exactSize;
  std::fprintf(stderr, "sheet %s: %zu x %zu cells of %dx%d, %ld frames each\n", session.info.name.c_str(),
               columns.size(), rows.size(), cellW, cellH, frames);

  // Render every cell first: the labels decide how wide the columns are.
  struct Cell {
    Image picture;
    std::vector<std::string> labels;
  };
  std::vector<Cell> cells(cellCount);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns.size(); ++c) {
      Cell& cell = cells[r * columns.size() + c];
      // A fresh instance per cell: no trail or state from the previous cell.
      auto instance = makeInstance(&session, cellW, cellH);
      if (!instance) return kExitFailure;
      instance->setParam(varied[0]->index, columns[c]);
      if (varied.size() > 1) instance->setParam(varied[1]->index, rows[r]);
      FrameRunner runner(*instance);
      if (!runner.output().framebuffer()) {
        reportError("cannot make a " + std::to_string(cellW) + "x" + std::to_string(cellH) +
                    " output framebuffer (beyond the GL size limit?)");
        return kExitFailure;
      }
      if (!runner.setInput(source.still, upload)) {
        reportError("cannot upload the input picture");
        return kExitFailure;
      }
      Pacer pacer(fps, frames, false);
      for (long i = 0; i < frames; ++i) {
        if (!runner.renderFrame(pacer.waitFor(i))) {
          reportError("the plugin failed to process a frame");
          return kExitFailure;
        }
      }
      if (!runner.readOutput(&cell.picture)) {
        reportError("cannot read back a cell");
        return kExitFailure;
      }
      for (const ParamInfo* p : varied) cell.labels.push_back(p->name + " " + instance->displayText(p->index));
    }
  }

  std::string title = session.info.name + ": " + varied[0]->name;
  if (varied.size() > 1) title += " x " + varied[1]->name;
  int columnW = cellW;
  for (const Cell& cell : cells)
    for (const std::string& label : cell.labels) columnW = std::max(columnW, textWidth(label, kTextScale));
  const int lineH = textHeight("Ag", kTextScale) + 4;
  const int labelH = lineH * static_cast<int>(varied.size()) + 4;
  const int titleH = lineH + kMargin;
  const int sheetW = std::max(kMargin + static_cast<int>(columns.size()) * (columnW + kMargin),
                              2 * kMargin + textWidth(title, kTextScale));
  const int sheetH = titleH + kMargin + static_cast<int>(rows.size()) * (cellH + labelH + kMargin);

  Image sheet;
  sheet.resize(sheetW, sheetH);
  fillRect(&sheet, 0, 0, sheetW, sheetH, kBackground);
  drawText(&sheet, kMargin, kMargin, title, kTitleColour, kTextScale);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns.size(); ++c) {
      const Cell& cell = cells[r * columns.size() + c];
      const int x = kMargin + static_cast<int>(c) * (columnW + kMargin);
      const int y = titleH + kMargin + static_cast<int>(r) * (cellH + labelH + kMargin);
      blit(&sheet, x, y, cell.picture);
      for (size_t v = 0; v < cell.labels.size(); ++v)
        drawText(&sheet, x, y + cellH + 4 + static_cast<int>(v) * lineH, cell.labels[v], kTextColour, kTextScale);
    }
  }
  std::string error;
  if (!savePng(options.out, sheet, &error)) {
    reportError(error);
    return kExitFailure;
  }
  std::fprintf(stderr, "wrote %s (%dx%d)\n", options.out.c_str(), sheetW, sheetH);
  return kExitOk;
}

}  // namespace fx::host
