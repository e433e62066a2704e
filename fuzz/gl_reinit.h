#pragma once
#include <cstdint>

namespace fx::fuzz {

// `handle` is a live instance handle returned by code 18.
void deinitGlInPlace(void* handle);
bool initGlInPlace(void* handle, uint32_t width, uint32_t height);

}  // namespace fx::fuzz
