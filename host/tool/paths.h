// File names as fxhost reads them: extensions, existing files and whether two
// names lead to one file (std::filesystem underneath).
#pragma once
#include <string>

namespace fx::host {

// The file name's extension, lower case, without the dot; empty when there
// is none.
std::string lowerExtension(const std::string& path);

// Something (a file, a directory, a device) exists under this name.
bool pathExists(const std::string& path);

// A regular file exists under this name (links followed).
bool fileExists(const std::string& path);

// Both names lead to one existing file (links and other spellings included).
bool sameFile(const std::string& a, const std::string& b);

// The directory a new file of this name goes into: "." for a bare name.
std::string parentDirectory(const std::string& path);

}  // namespace fx::host
