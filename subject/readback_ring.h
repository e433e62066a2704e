// The readback ring: three pixel-pack buffers, each with a fence, through which
// captured frames come back from the GPU without waiting. A capture reads into
// a free slot; each update polls the fences with a zero timeout and hands the
// lowest finished slot to the worker when the exchange is idle (finished slots
// meanwhile are dropped). GL thread only; the GL thread never waits here.
#pragma once
#include <array>
#include <cstdint>

#include "gl/gl.h"
#include "subject/analysis_exchange.h"
#include "subject/subject_observer.h"

namespace fx {

class SubjectCapture;

class ReadbackRing {
 public:
  static constexpr int kSlotCount = 3;

  // Names the slots' buffers (context current); each gets its storage at
  // its first readback, as large as that frame. Any buffers and fences of an
  // earlier initGL are released first.
  void initGL();
  // Deletes every fence and buffer; harmless when nothing exists.
  void release();

  // The lowest slot without a readback in flight, -1 when all are busy.
  int freeSlot() const;
  // Reads the capture's analysis image (and face crop when frame.face, and
  // its crops) into `slot` and fences it; a slot too small for the frame
  // (or still without storage) is enlarged first. The pack buffer binding and alignment are restored.
  void read(int slot, const SubjectCapture& capture, const CapturedFrame& frame);
  // Polls every slot in flight; the lowest finished one goes to the exchange
  // when it is idle, others that finished are dropped. observer (may be null)
  // sees each frame handed over.
  void handOverFinished(AnalysisExchange& exchange, SubjectObserver* observer);

  // While held, finished readbacks stay in their slots (tests see the capture
  // gate and the slots without the worker taking frames).
  void setHeld(bool held) { held_ = held; }

 private:
  struct Slot {
    GLuint buffer = 0;
    GLsync fence = nullptr;  // null: the slot is free
    std::size_t capacity = 0;  // bytes of the buffer
    CapturedFrame frame;
  };
  void handOver(Slot& slot, AnalysisExchange& exchange, SubjectObserver* observer);

  std::array<Slot, kSlotCount> slots_;
  bool held_ = false;

  friend class SubjectTestPeer;
};

}  // namespace fx
