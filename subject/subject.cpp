#include "subject/subject.h"

namespace fx {

bool Subject::initGL(GLuint defaultMask) {
  defaultMask_ = defaultMask;
  ready_ = true;
  return ready_;
}

void Subject::update(const Frame&, const SubjectSettings& settings) {
  if (!ready_) return;
  // No analysis runs yet (see the header); "Whole Frame" already has its final
  // meaning: no person is separated.
  if (settings.mode == PersonMode::WholeFrame) state_.hasPerson = false;
}

void Subject::deinitGL() {
  defaultMask_ = 0;
  ready_ = false;
  state_.valid = false;
}

}  // namespace fx
