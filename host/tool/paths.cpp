/*
 * Answers questions about path strings and the files behind them. The queries that touch the disk
 * pass an error_code, so a failure reads as false instead of throwing.
 */
#include "host/tool/paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fx::host {

namespace fs = std::filesystem;

std::string lowerExtension(const std::string& path) {
  // A leading dot starts no extension: ".png" gives an empty string, "a.b.PNG" gives "png".
  std::string ext = fs::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);  // the dot
  // tolower is undefined for most negative values, hence the unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool pathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

std::string parentDirectory(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // "a.png" gives ".", "frames/a.png" gives "frames".
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace fx::host
