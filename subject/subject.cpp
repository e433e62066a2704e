#include "subject/subject.h"

namespace fx {

bool Subject::initGL() {
  static const unsigned char kWhite = 255;
  ready_ = white_.allocate(1, 1, GL_R8, true, false, &kWhite);
  return ready_;
}

void Subject::update(GLuint, float, float, std::int32_t, std::int32_t, PersonMode mode, float, bool, double,
                     double, GLuint) {
  if (!ready_) return;
  // No analysis runs yet (see the header); "Whole Frame" already has its final
  // meaning: no person is separated.
  if (mode == PersonMode::WholeFrame) state_.hasPerson = false;
}

void Subject::deinitGL() {
  white_.release();
  ready_ = false;
  state_.valid = false;
}

}  // namespace fx
