#pragma once

#include <cfenv>

namespace fx {

// Runs a scope under the default floating-point environment: round to
// nearest, subnormals kept (no flush-to-zero or denormals-are-zero) and every
// exception masked. A host may have changed these on the thread that runs the
// network (video and audio hosts often flush subnormals; some unmask
// exceptions), which would change results or turn an overflow in a kernel
// into a crash. The caller's environment is restored on exit.
class ScopedDefaultFpEnvironment {
 public:
  ScopedDefaultFpEnvironment() {
    saved_ = std::fegetenv(&env_) == 0;
    if (saved_) std::fesetenv(FE_DFL_ENV);
  }
  ~ScopedDefaultFpEnvironment() {
    if (saved_) std::fesetenv(&env_);
  }
  ScopedDefaultFpEnvironment(const ScopedDefaultFpEnvironment&) = delete;
  ScopedDefaultFpEnvironment& operator=(const ScopedDefaultFpEnvironment&) = delete;

 private:
  std::fenv_t env_;
  bool saved_ = false;
};

}  // namespace fx
