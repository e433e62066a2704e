#include "effects/cctv/cctv_params.h"

namespace fx {

namespace {
constexpr const char* kLook = "Look";
constexpr const char* kPercent = "0|100|%.0f %%";
}  // namespace

// Display texts map the 0..1 value to what a VJ reads: camera pixel size in
// output pixels, percentages, and the camera's pictures per second.
const ParamDef kCctvParams[kCctvParamCount] = {
    {"Pixel Size", ParamKind::Range, 0.95f, kLook, nullptr, "1|16|%.1f px"},
    {"Ghosting", ParamKind::Range, 0.55f, kLook, nullptr, kPercent},
    {"Color Cast", ParamKind::Range, 0.3f, kLook, nullptr, kPercent},
    {"Noise", ParamKind::Range, 0.4f, kLook, nullptr, kPercent},
    {"Raster", ParamKind::Range, 0.5f, kLook, nullptr, kPercent},
    {"Vignette", ParamKind::Range, 0.45f, kLook, nullptr, kPercent},
    {"Frame Rate", ParamKind::Range, 0.4f, kLook, nullptr, "6|60|%.0f fps"},
    {"Scanlines", ParamKind::Range, 0.4f, kLook, nullptr, kPercent},
};

}  // namespace fx
