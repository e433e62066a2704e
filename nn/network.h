#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nn/fusion_plan.h"
#include "nn/kernel_path.h"
#include "nn/memory_plan.h"
#include "nn/model_desc.h"
#include "nn/op_state.h"
#include "nn/tensor_arena.h"

namespace fx {

// Where a network keeps its tensors. Shared: the input and outputs have
// buffers of their own, the others share one arena by lifetime (memory_plan.h)
// and hold their values only while some operation still needs them.
// OnePerTensor: every tensor has its own buffer and keeps its value after a
// run, for callers that inspect intermediate tensors.
enum class TensorStorage {
  Shared,
  OnePerTensor,
};

// A model ready to run on the calling thread: the tensors' memory (see
// TensorStorage), allocated at load and kept for the network's life, and one
// prepared operation per row of the model's operation table. A network is
// used by one thread at a time.
class Network {
 public:
  // Builds the network for `desc`, decoding and re-laying all weights once.
  // Returns false, leaving the network empty, when the description breaks
  // the format's rules (an index out of range, a shape that does not fit its
  // operation, a weight slice outside the weight array, a count too large).
  // An exception on the way (out of memory) also leaves the network empty
  // and reaches the caller. Any earlier model is released first.
  bool load(const ModelDesc& desc, TensorStorage storage = TensorStorage::Shared);
  // The same with shared storage whose arena lies in `arena`, which other
  // networks run on the same thread may share (tensor_arena.h); it must
  // outlive this network's model.
  bool load(const ModelDesc& desc, TensorArena& arena);

  // True when at least one operation is prepared.
  bool loaded() const { return !states_.empty(); }

  // The floats of tensor `tensor` (NHWC, n*h*w*c of them), valid until the
  // next load; null for an index outside the tensor table (and possibly for
  // a tensor without elements). With shared storage, the floats of a tensor
  // in the arena are overwritten by other tensors during a run.
  float* buffer(int32_t tensor);
  const float* buffer(int32_t tensor) const;
  // Element count of that buffer; 0 for an index outside the table.
  size_t bufferSize(int32_t tensor) const;

  int32_t inputIndex() const { return inputTensor_; }
  int32_t outputIndex() const { return outputTensor_; }
  // The second output; the first one again for single-output models.
  int32_t output2Index() const { return output2Tensor_; }

  // Runs every operation once, in table order, with the fastest kernels
  // this CPU supports, under the default floating-point environment (the
  // caller's is restored afterwards). Allocates nothing; does nothing when
  // empty.
  void run();
  // The same with a chosen kernel variant (an unsupported one falls back to
  // the scalar kernels); all variants give bit-identical results in the
  // model's outputs. The vectorised variants fuse element-wise operations into
  // the convolutions before them and leave the tensors in between unwritten;
  // with one buffer per tensor, every other tensor holds what the table says.
  void run(KernelPath path);

  const std::vector<TensorDesc>& shapes() const { return shapes_; }
  const std::vector<OpState>& states() const { return states_; }

  // The memory plan made at load (also with one buffer per tensor, where it
  // is not used): each tensor's lifetime over both the table's order and the
  // fused plan's, and the offsets of the tensors that share the arena.
  TensorStorage storage() const { return storage_; }
  const std::vector<TensorLifetime>& lifetimes() const { return lifetimes_; }
  const MemoryPlan& memoryPlan() const { return memoryPlan_; }

 private:
  bool loadInto(const ModelDesc& desc, TensorStorage storage, TensorArena* shared);
  void clear();
  void planTensorMemory(const TensorGraph& graph);
  void allocateTensors(TensorStorage storage, TensorArena* shared);
  // Points the arena's tensors at `arena` (their offsets from the plan).
  void placeArenaTensors(float* arena) const;
  // After another network grew the shared arena: its tensors follow it.
  void followSharedArena() const;
  void runOp(const FusedOp& f, KernelPath path);

  std::vector<TensorDesc> shapes_;
  // Tensors with buffers of their own (all of them with OnePerTensor storage;
  // the others are empty).
  std::vector<std::vector<float>> buffers_;
  std::vector<float> arena_;
  // Where each tensor's floats are; with a shared arena, placed again when it
  // moves (mutable: a const read follows it too).
  mutable std::vector<float*> data_;
  TensorArena* sharedArena_ = nullptr;
  mutable std::uint64_t sharedGeneration_ = 0;
  std::vector<TensorLifetime> lifetimes_;
  MemoryPlan memoryPlan_;
  TensorStorage storage_ = TensorStorage::Shared;
  std::vector<OpState> states_;
  std::vector<FusedOp> plan_;
  int32_t inputTensor_ = 0;
  int32_t outputTensor_ = 0;
  int32_t output2Tensor_ = 0;
};

}  // namespace fx
