// fxhost sheet: a contact sheet of the output over the values of one or two
// parameters, each cell labelled with the plugin's own display texts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/tool/commands.h"
#include "host/tool/frame_source.h"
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

// The parameters --vary names, each one that takes a number; kExitUsage
// after printing why not.
int resolveVaried(const ToolOptions& options, const Session& session, std::vector<const ParamInfo*>* varied) {
  for (const std::string& name : options.vary) {
    const ParamInfo* found = resolveParam(session, name);
    if (!found) return kExitUsage;
    if (found->isText()) {
      reportError("parameter \"" + name + "\" takes text and cannot be varied");
      return kExitUsage;
    }
    varied->push_back(found);
  }
  return kExitOk;
}

// One cell of the sheet: the output at one value (or pair of values).
struct Cell {
  Image picture;
  std::vector<std::string> labels;
};

// The cells' values and size, from the command line and the input.
struct SheetLayout {
  int cellW = 0;
  int cellH = 0;
  std::vector<float> columns;
  std::vector<float> rows;
};

int planLayout(const ToolOptions& options, const Image& still, const std::vector<const ParamInfo*>& varied,
               SheetLayout* layout) {
  layout->cellW = options.width;
  layout->cellH = options.height;
  if (layout->cellW <= 0) {
    layout->cellW = std::min(kDefaultCellWidth, still.width);
    layout->cellH =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(layout->cellW) * still.height / still.width)));
  }
  layout->columns = sheetValues(*varied[0], options.steps);
  layout->rows = varied.size() > 1 ? sheetValues(*varied[1], options.steps) : std::vector<float>{0.0f};
  const double cells = static_cast<double>(layout->columns.size() * layout->rows.size());
  if (static_cast<double>(layout->cellW) * layout->cellH * cells > 256.0 * 1024 * 1024) {
    reportError("the sheet would be too large: give a smaller --size");
    return kExitUsage;
  }
  return kExitOk;
}

// Every cell drawn by a fresh instance (no trail or state from the cell
// before), row by row.
int renderCells(const ToolOptions& options, Session* session, const Image& still,
                const std::vector<const ParamInfo*>& varied, const SheetLayout& layout, std::vector<Cell>* cells) {
  const double fps = options.fps > 0.0 ? options.fps : kDefaultFps;
  const long frames = options.frames > 0 ? options.frames : kDefaultCellFrames;
  UploadOptions upload;
  upload.exactSize = options.exactSize;
  std::fprintf(stderr, "sheet %s: %zu x %zu cells of %dx%d, %ld frames each\n", session->info.name.c_str(),
               layout.columns.size(), layout.rows.size(), layout.cellW, layout.cellH, frames);
  cells->assign(layout.columns.size() * layout.rows.size(), Cell{});
  for (size_t r = 0; r < layout.rows.size(); ++r) {
    for (size_t c = 0; c < layout.columns.size(); ++c) {
      Cell& cell = (*cells)[r * layout.columns.size() + c];
      PluginRun run;
      if (!startPlugin(session, layout.cellW, layout.cellH, &run, &still, upload)) return kExitFailure;
      run.instance->setParam(varied[0]->index, layout.columns[c]);
      if (varied.size() > 1) run.instance->setParam(varied[1]->index, layout.rows[r]);
      Pacer pacer(fps, frames, false);
      for (long i = 0; i < frames; ++i)
        if (!run.runner->renderFrame(pacer.waitFor(i))) return reportFailure("the plugin failed to process a frame");
      if (!run.runner->readOutput(&cell.picture)) return reportFailure("cannot read back a cell");
      for (const ParamInfo* p : varied) cell.labels.push_back(p->name + " " + run.instance->displayText(p->index));
    }
  }
  return kExitOk;
}

// The cells in their grid under a title, each with its labels; the labels
// decide how wide the columns are.
Image composeSheet(const std::string& title, const SheetLayout& layout, const std::vector<Cell>& cells,
                   size_t labelLines) {
  int columnW = layout.cellW;
  for (const Cell& cell : cells)
    for (const std::string& label : cell.labels) columnW = std::max(columnW, textWidth(label, kTextScale));
  const int lineH = textHeight("Ag", kTextScale) + 4;
  const int labelH = lineH * static_cast<int>(labelLines) + 4;
  const int titleH = lineH + kMargin;
  const int sheetW = std::max(kMargin + static_cast<int>(layout.columns.size()) * (columnW + kMargin),
                              2 * kMargin + textWidth(title, kTextScale));
  const int sheetH = titleH + kMargin + static_cast<int>(layout.rows.size()) * (layout.cellH + labelH + kMargin);

  Image sheet;
  sheet.resize(sheetW, sheetH);
  fillRect(&sheet, 0, 0, sheetW, sheetH, kBackground);
  drawText(&sheet, kMargin, kMargin, title, kTitleColour, kTextScale);
  for (size_t r = 0; r < layout.rows.size(); ++r) {
    for (size_t c = 0; c < layout.columns.size(); ++c) {
      const Cell& cell = cells[r * layout.columns.size() + c];
      const int x = kMargin + static_cast<int>(c) * (columnW + kMargin);
      const int y = titleH + kMargin + static_cast<int>(r) * (layout.cellH + labelH + kMargin);
      blit(&sheet, x, y, cell.picture);
      for (size_t v = 0; v < cell.labels.size(); ++v)
        drawText(&sheet, x, y + layout.cellH + 4 + static_cast<int>(v) * lineH, cell.labels[v], kTextColour,
                 kTextScale);
    }
  }
  return sheet;
}

}  // namespace

int runSheet(const ToolOptions& options) {
  if (!checkOutputPath(options.out)) return kExitFailure;
  Session session;
  if (int rc = openPlugin(options.plugin, &session)) return rc;
  if (int rc = resolveSettings(options, &session)) return rc;
  std::vector<const ParamInfo*> varied;
  if (int rc = resolveVaried(options, session, &varied)) return rc;
  FrameSource source;
  if (int rc = source.open(options.in, /*liveAllowed=*/false)) return rc;
  if (!source.isStill()) {
    reportError("sheet takes a still picture as --in");
    return kExitUsage;
  }
  SheetLayout layout;
  if (int rc = planLayout(options, source.still(), varied, &layout)) return rc;

  if (int rc = openGl(&session)) return rc;
  std::vector<Cell> cells;
  if (int rc = renderCells(options, &session, source.still(), varied, layout, &cells)) return rc;
  std::string title = session.info.name + ": " + varied[0]->name;
  if (varied.size() > 1) title += " x " + varied[1]->name;
  const Image sheet = composeSheet(title, layout, cells, varied.size());
  std::string error;
  if (!savePng(options.out, sheet, &error)) return reportFailure(error);
  std::fprintf(stderr, "wrote %s (%dx%d)\n", options.out.c_str(), sheet.width, sheet.height);
  return kExitOk;
}

}  // namespace fx::host
