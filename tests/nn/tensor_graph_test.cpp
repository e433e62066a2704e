// The table-order graph query that fusion planning and the memory plan share.

#include "nn/tensor_graph.h"

#include <gtest/gtest.h>

#include <vector>

#include "nn/model_builder.h"

namespace {

using fx::OpKind;
using fx::test::makeOp;

// 0 -> Relu -> 1; (1, 1) -> Add -> 2; a row of no kind "writing" 3;
// 2 -> Relu -> 3; 3 -> Sigmoid -> 1 (tensor 1 written a second time).
std::vector<fx::OpState> smallTable() {
  fx::OpDesc add = makeOp(OpKind::Add, 1, 2);
  add.in1 = 1;
  fx::OpDesc none = makeOp(static_cast<OpKind>(0), 0, 3);
  return {{makeOp(OpKind::Relu, 0, 1), {}, {}},
          {add, {}, {}},
          {none, {}, {}},
          {makeOp(OpKind::Relu, 2, 3), {}, {}},
          {makeOp(OpKind::Sigmoid, 3, 1), {}, {}}};
}

TEST(TensorGraph, CountsReadersAndWritersOfValidRowsOnly) {
  const std::vector<fx::OpState> states = smallTable();
  const fx::TensorGraph graph(states, 4, 0, 3, 3);
  struct Want {
    int32_t tensor, readers, writers;
    bool usedOnce, endpoint;
  };
  const Want wants[] = {
      {0, 1, 0, false, true},
      {1, 2, 2, false, false},  // read twice by the Add, written by Relu and Sigmoid
      {2, 1, 1, true, false},
      {3, 1, 1, true, true},  // the row of no kind does not count
  };
  for (const Want& w : wants) {
    EXPECT_EQ(graph.readers(w.tensor), w.readers) << "tensor " << w.tensor;
    EXPECT_EQ(graph.writers(w.tensor), w.writers) << "tensor " << w.tensor;
    EXPECT_EQ(graph.usedOnce(w.tensor), w.usedOnce) << "tensor " << w.tensor;
    EXPECT_EQ(graph.isEndpoint(w.tensor), w.endpoint) << "tensor " << w.tensor;
  }
}

TEST(TensorGraph, WrittenBetweenLeavesBothEndsOut) {
  const std::vector<fx::OpState> states = smallTable();
  const fx::TensorGraph graph(states, 4, 0, 3, 3);
  struct Case {
    size_t after, before;
    int32_t tensor;
    bool want;
  };
  const Case cases[] = {
      {0, 4, 1, false},  // written at 0 and 4 only: both ends
      {0, 5, 1, true},   // position 4 is inside
      {1, 4, 3, true},   // the Relu at 3
      {1, 3, 3, false},  // the row of no kind at 2 writes nothing
      {3, 3, 3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graph.writtenBetween(c.after, c.before, c.tensor), c.want)
        << "after " << c.after << ", before " << c.before << ", tensor " << c.tensor;
  }
}

TEST(TensorGraph, TableScheduleListsReadsBeforeTheWriteOfEachValidRow) {
  const std::vector<fx::OpState> states = smallTable();
  const fx::TensorGraph graph(states, 4, 0, 3, 3);
  const std::vector<fx::TensorAccess> got = graph.tableSchedule();
  const std::vector<fx::TensorAccess> want = {{0, 0, false}, {0, 1, true}, {1, 1, false}, {1, 1, false}, {1, 2, true},
                                              {3, 2, false}, {3, 3, true}, {4, 3, false}, {4, 1, true}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].position, want[i].position) << i;
    EXPECT_EQ(got[i].tensor, want[i].tensor) << i;
    EXPECT_EQ(got[i].write, want[i].write) << i;
  }
}

}  // namespace
