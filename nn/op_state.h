#pragma once

#include <vector>

#include "nn/model_desc.h"

namespace fx {

// One operation ready to run: a copy of its row and its decoded weights.
// Conv weights are re-laid to [kh][kw][Cin][Cout] so that the products of one
// input value with all output channels are contiguous; DepthwiseConv keeps
// [kh][kw][C] and TransposedConv [Cout][kh][kw][Cin]. Kinds without weights
// have both vectors empty.
struct OpState {
  OpDesc desc;
  std::vector<float> weights;
  std::vector<float> bias;
};

}  // namespace fx
