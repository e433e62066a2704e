// fxhost info: the plugin's identity and its parameter table.
#include <algorithm>
#include <cstdio>

#include "host/tool/commands.h"
#include "host/tool/session.h"

namespace fx::host {

namespace {

// The strings are literals, so the returned pointer stays valid; a value outside 0 to 2 still gets
// a printable name.
const char* pluginTypeName(uint32_t type) {
  switch (type) {
    case 0: return "effect";
    case 1: return "source";
    case 2: return "mixer";
    default: return "unknown type";
  }
}

// Four significant digits without trailing zeros: 1.0 gives "1", 0.333333 gives "0.3333".
std::string numberText(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", static_cast<double>(v));
  return buf;
}

void printIdentity(const Session& session) {
  const PluginInfo& info = session.info;
  std::printf("Plugin       %s\n", info.name.c_str());
  std::printf("Identifier   %s\n", info.id.c_str());
  std::printf("Type         %s, FFGL API %u.%u, version %u.%u\n", pluginTypeName(info.type), info.apiMajor,
              info.apiMinor, info.versionMajor, info.versionMinor);
  std::printf("Inputs       %u..%u\n", info.minInputs, info.maxInputs);
  if (!info.description.empty()) std::printf("Description  %s\n", info.description.c_str());
  if (!info.about.empty()) std::printf("About        %s\n", info.about.c_str());
  std::printf("Log channel  %s\n", session.plugin->hasSetLogCallback() ? "yes" : "no");
}

// One row of the parameter table, as printed.
struct Row {
  // Every cell is finished text, so printRows can measure all of them before it prints the first
  // line.
  std::string index, name, type, group, def, shown, options;
};

// The header row and one row per parameter; display: the texts of a small
// instance, empty when none could be made.
std::vector<Row> parameterRows(const Session& session, const std::vector<std::string>& display) {
  std::vector<Row> rows;
  rows.push_back({"#", "Name", "Type", "Group", "Default", "Display", "Options"});
  for (size_t i = 0; i < session.params.size(); ++i) {
    const ParamInfo& p = session.params[i];
    Row r;
    r.index = std::to_string(p.index);
    r.name = p.name;
    r.type = paramTypeName(p.type);
    r.group = p.group.empty() ? "-" : p.group;
    r.def = p.isText() ? "\"" + p.defaultText + "\"" : numberText(p.defaultValue);
    // display is read by position in session.params, so it must be empty or hold one text per
    // parameter in that order. The quotes tell an empty text from the "?" of a missing one.
    r.shown = display.empty() ? "?" : "\"" + display[i] + "\"";
    // The separator goes in only once something is there: options A and B give "A | B".
    for (const ParamOption& o : p.options) r.options += (r.options.empty() ? "" : " | ") + o.name;
    if (r.options.empty()) r.options = "-";
    rows.push_back(r);
  }
  return rows;
}

void printRows(const std::vector<Row>& rows) {
  // Six widths for seven columns: the options come last and need no padding.
  size_t w[6] = {};
  for (const Row& r : rows) {
    const std::string* cells[6] = {&r.index, &r.name, &r.type, &r.group, &r.def, &r.shown};
    for (int c = 0; c < 6; ++c) w[c] = std::max(w[c], cells[c]->size());
  }
  for (const Row& r : rows) {
    // Width 2 prints index 7 as " 7"; the "-" flag pads on the right instead. The "*" widths must
    // be int, hence the casts.
    std::printf("  %*s  %-*s  %-*s  %-*s  %*s  %-*s  %s\n", static_cast<int>(w[0]), r.index.c_str(),
                static_cast<int>(w[1]), r.name.c_str(), static_cast<int>(w[2]), r.type.c_str(),
                static_cast<int>(w[3]), r.group.c_str(), static_cast<int>(w[4]), r.def.c_str(),
                static_cast<int>(w[5]), r.shown.c_str(), r.options.c_str());
  }
}

}  // namespace

int runInfo(const ToolOptions& options) {
  Session session;
  if (int rc = openPlugin(options.plugin, &session)) return rc;
  printIdentity(session);

  // Display texts are per instance: make a small one when GL allows.
  std::vector<std::string> display;
  std::unique_ptr<Instance> instance;
  std::string glError;
  // A failure here does not end the command: instance stays null, the loop below adds nothing, and
  // the table shows "?" for each display text.
  if (session.gl.create(&glError)) instance = makeInstance(&session, 64, 64);
  for (size_t i = 0; i < session.params.size() && instance; ++i)
    display.push_back(instance->displayText(session.params[i].index));

  std::printf("Parameters   %zu\n", session.params.size());
  printRows(parameterRows(session, display));
  if (!instance) {
    // The joined string is a temporary that lives until printf returns, so its c_str() is valid
    // for the call.
    std::printf("(display texts unavailable: %s)\n",
                glError.empty() ? "the plugin made no instance" : ("no OpenGL context: " + glError).c_str());
  }
  // The instance is released while the session it was made from still exists.
  instance.reset();
  return kExitOk;
}

}  // namespace fx::host
