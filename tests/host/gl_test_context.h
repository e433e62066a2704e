// One headless GL context for the whole test process, made current for each
// test that needs it.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "host/gl_context.h"

namespace fx::host {

inline bool makeTestContextCurrent(std::string* error) {
  static GlContext* context = nullptr;
  static std::string failure;
  if (!context && failure.empty()) {
    context = new GlContext();  // lives for the process
    if (!context->create(&failure)) {
      delete context;
      context = nullptr;
    }
  }
  if (!context) {
    *error = failure;
    return false;
  }
  return context->makeCurrent();
}

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(makeTestContextCurrent(&error)) << error;
  }
};

}  // namespace fx::host
