// One frame as a host draws it: optional time, output framebuffer bound and
// viewport set, the process record with one input, then code 17.
#include "gl/gl.h"
#include "host/ffgl_host.h"

namespace fx::host {

FrameRunner::FrameRunner(Instance& instance) : instance_(&instance) {
  // Sized here once, and checked again by draw() before each frame.
  output_.ensure(instance.width(), instance.height());
}

FrameRunner::~FrameRunner() = default;

bool FrameRunner::setInput(const Image& image, const UploadOptions& options) {
  return input_.upload(image, options);
}

bool FrameRunner::resize(uint32_t width, uint32_t height) {
  // The instance goes first: when it refuses the new size, the output keeps its old one.
  if (!instance_->resize(width, height)) return false;
  return output_.ensure(width, height);
}

bool FrameRunner::renderFrame(double time, bool finish) {
  instance_->setTime(time);
  return draw(finish);
}

bool FrameRunner::renderFrameNoTime(bool finish) { return draw(finish); }

bool FrameRunner::draw(bool finish) {
  // The handle stays 0 until an upload succeeds, so a frame without a picture is refused before
  // any GL call.
  if (!input_.record().handle) return false;
  if (!output_.ensure(instance_->width(), instance_->height())) return false;
  if (clearBeforeFrame_) output_.clear();
  glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer());
  glViewport(0, 0, static_cast<GLsizei>(output_.width()), static_cast<GLsizei>(output_.height()));
  // Copied again for each frame, because an upload may have replaced the texture or changed its
  // size.
  inputRecord_ = input_.record();
  record_.inputCount = 1;
  record_.inputs = inputList_;
  record_.hostFbo = output_.framebuffer();
  const bool ok = instance_->process(record_);
  // Waits until GL has completed the frame's commands, also when process() reported failure.
  if (finish) glFinish();
  return ok;
}

bool FrameRunner::readOutput(Image* out, bool topRowFirst) { return output_.read(out, topRowFirst); }

}  // namespace fx::host
