// A Person Key with a leak planted on purpose: the soak must fail on it,
// which proves that its heap check sees leaks of our own making (and does not
// only pass because it looks away). The leak is chosen by the environment,
// read when an instance is made:
//   FX_PLANTED_LEAK=frame     a few bytes lost every drawn frame
//   FX_PLANTED_LEAK=remake    a few hundred bytes lost every time an instance is made
//   FX_PLANTED_LEAK=analysis  a process-wide container that gains one entry
//                             per analysis result the instance takes over
// Anything else: no leak (the plugin then soaks as clean as the Person Key).
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "effects/person_key/person_key.h"

namespace {

enum class PlantedLeak { None, Frame, Remake, Analysis };

PlantedLeak plantedLeak() {
  const char* kind = std::getenv("FX_PLANTED_LEAK");
  if (kind == nullptr) return PlantedLeak::None;
  if (std::strcmp(kind, "frame") == 0) return PlantedLeak::Frame;
  if (std::strcmp(kind, "remake") == 0) return PlantedLeak::Remake;
  if (std::strcmp(kind, "analysis") == 0) return PlantedLeak::Analysis;
  return PlantedLeak::None;
}

constexpr std::size_t kFrameLeakBytes = 8;
constexpr std::size_t kRemakeLeakBytes = 300;

// Where lost blocks are "kept": a volatile store the compiler cannot drop,
// overwritten each time, so the previous block is unreachable.
void* volatile lostBlock = nullptr;

// The container that only grows: analysis result times by arrival.
std::map<long, double> resultsSeen;

class LeakyPersonKey : public fx::PersonKey {
 public:
  explicit LeakyPersonKey(const fx::EffectDesc& desc) : PersonKey(desc), leak_(plantedLeak()) {
    if (leak_ == PlantedLeak::Remake) lostBlock = ::operator new(kRemakeLeakBytes);
  }

  void render(const fx::Frame& frame) override {
    if (leak_ == PlantedLeak::Frame) lostBlock = ::operator new(kFrameLeakBytes);
    if (leak_ == PlantedLeak::Analysis && frame.subject != nullptr && frame.subject->valid &&
        frame.subject->time != lastResultTime_) {
      lastResultTime_ = frame.subject->time;
      resultsSeen.emplace(static_cast<long>(resultsSeen.size()), lastResultTime_);
    }
    PersonKey::render(frame);
  }

 private:
  PlantedLeak leak_;
  double lastResultTime_ = -1.0;
};

fx::Effect* createLeakyPersonKey(const fx::EffectDesc& desc) { return new LeakyPersonKey(desc); }

// The Person Key's rows and analysis under an identity of its own.
const fx::EffectDesc kPlantedLeakEffect = {
    "ZxLk",
    "Planted Leak Key",
    "fx-soak-planted-leak-key",
    "The Person Key with a planted leak, for the soak's own check",
    fx::kEffectUsesSubject | fx::kEffectUsesFace | fx::kEffectFindsPeopleInWideScenes,
    fx::kPersonKeyParams,
    fx::kPersonKeyParamCount,
    &createLeakyPersonKey,
};

}  // namespace

const fx::EffectDesc& fx::kPluginEffect = kPlantedLeakEffect;
