// The declared size of a uniform array in a GLSL text, at compile time, so
// that a C++ constant and the shader's array can be checked against each
// other by a static_assert where the text is written.
#pragma once

namespace fx {

// N of the first "name[N]" in `source`; -1 when there is none.
constexpr int glslArraySize(const char* source, const char* name) {
  for (const char* p = source; *p != '\0'; ++p) {
    const char* s = p;
    const char* n = name;
    while (*n != '\0' && *s == *n) ++s, ++n;
    // A whole name: not the tail of a longer identifier.
    const bool startsName = p == source || !((p[-1] >= 'a' && p[-1] <= 'z') || (p[-1] >= 'A' && p[-1] <= 'Z') ||
                                             (p[-1] >= '0' && p[-1] <= '9') || p[-1] == '_');
    if (*n != '\0' || *s != '[' || !startsName) continue;
    int size = 0;
    for (++s; *s >= '0' && *s <= '9'; ++s) size = 10 * size + (*s - '0');
    return *s == ']' ? size : -1;
  }
  return -1;
}

}  // namespace fx
