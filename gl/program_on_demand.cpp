/*
 * Returns an on-demand program to its unbuilt state.
 */
#include "gl/program_on_demand.h"

namespace fx {

void ProgramOnDemand::release() {
  program_.release();
  // Re-arms ready(), even after a failed build.
  tried_ = false;
  built_ = false;
}

}  // namespace fx
