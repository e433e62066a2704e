// The memory plan: lifetimes from schedules, the arena offsets of random
// lifetimes, the plan of the built-in networks and of random descriptions,
// and planned runs against runs that keep every tensor.

#include "nn/memory_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "nn/model_builder.h"
#include "nn/kernel_path.h"
#include "nn/model_check.h"
#include "nn/models/models.h"
#include "nn/network.h"
#include "random_description.h"

namespace {

using fx::MemoryPlan;
using fx::TensorAccess;
using fx::TensorLifetime;
using fx::test::bitsOf;

struct ScheduleCase {
  const char* name;
  std::vector<TensorAccess> schedule;  // over three tensors
  std::vector<TensorLifetime> want;
};

TEST(MemoryPlan, LifetimesSpanFirstWriteToLastUseAndValuesFromBeforeARunKeepTheirOwnBuffer) {
  const ScheduleCase cases[] = {
      {"chain",
       {{0, 0, true}, {1, 0, false}, {1, 1, true}, {2, 1, false}, {2, 2, true}},
       {{0, 1, false}, {1, 2, false}, {2, 2, false}}},
      {"read long after",
       {{0, 0, true}, {1, 1, true}, {5, 0, false}, {5, 2, true}},
       {{0, 5, false}, {1, 1, false}, {5, 5, false}}},
      {"read before written",
       {{0, 1, false}, {0, 0, true}, {3, 1, true}},
       {{0, 0, false}, {0, 3, true}, {-1, -1, false}}},
      {"read and written at one step", {{2, 0, false}, {2, 0, true}}, {{2, 2, true}, {-1, -1, false}, {-1, -1, false}}},
      {"written twice", {{0, 2, true}, {4, 2, true}, {6, 2, false}}, {{-1, -1, false}, {-1, -1, false}, {0, 6, false}}},
  };
  for (const ScheduleCase& c : cases) {
    std::vector<TensorLifetime> got(3);
    fx::addSchedule(c.schedule, got);
    for (size_t t = 0; t < 3; ++t) {
      EXPECT_EQ(got[t].first, c.want[t].first) << c.name << " tensor " << t;
      EXPECT_EQ(got[t].last, c.want[t].last) << c.name << " tensor " << t;
      EXPECT_EQ(got[t].ownBuffer, c.want[t].ownBuffer) << c.name << " tensor " << t;
    }
  }
}

TEST(MemoryPlan, SecondScheduleWidensTheLifetimes) {
  std::vector<TensorLifetime> lives(2);
  fx::addSchedule({{0, 0, true}, {1, 0, false}, {1, 1, true}}, lives);
  // The fused order reads tensor 0 later and never writes tensor 1.
  fx::addSchedule({{0, 0, true}, {3, 0, false}}, lives);
  EXPECT_EQ(lives[0].last, 3);
  EXPECT_EQ(lives[1].first, 1);
  EXPECT_FALSE(lives[1].ownBuffer);
}

TEST(MemoryPlan, FindsTheFaultsOfBrokenPlans) {
  const std::vector<int64_t> elements = {16, 32, 16, 5};
  const std::vector<TensorLifetime> lives = {{0, 1, false}, {1, 2, false}, {2, 3, false}, {0, 3, true}};
  const MemoryPlan sound{{0, 16, 0, MemoryPlan::kNotInArena}, 48};
  ASSERT_EQ(fx::findPlanFault(elements, lives, sound), nullptr);
  struct Broken {
    const char* name;
    MemoryPlan plan;
  };
  const Broken broken[] = {
      {"overlap of meeting lifetimes", {{0, 8 * 2, 16 + 16, MemoryPlan::kNotInArena}, 48}},
      {"overlap of tensors 0 and 1", {{0, 0, 32, MemoryPlan::kNotInArena}, 48}},
      {"past the end", {{0, 16, 0, MemoryPlan::kNotInArena}, 40}},
      {"own buffer given an offset", {{0, 16, 0, 48}, 64}},
      {"unaligned", {{0, 17, 0, MemoryPlan::kNotInArena}, 49}},
      {"no offset", {{0, MemoryPlan::kNotInArena, 0, MemoryPlan::kNotInArena}, 48}},
      {"longer than its tensors", {{0, 16, 0, MemoryPlan::kNotInArena}, 96}},
  };
  for (const Broken& b : broken) EXPECT_NE(fx::findPlanFault(elements, lives, b.plan), nullptr) << b.name;
}

TEST(MemoryPlan, RandomLifetimesGetSoundPlansNearTheLowerBound) {
  std::mt19937 rng(20);
  double worst = 1.0;
  for (int trial = 0; trial < 500; ++trial) {
    const int count = std::uniform_int_distribution<int>(1, 40)(rng);
    std::vector<int64_t> elements(static_cast<size_t>(count));
    std::vector<TensorLifetime> lives(static_cast<size_t>(count));
    for (int t = 0; t < count; ++t) {
      elements[static_cast<size_t>(t)] = std::uniform_int_distribution<int64_t>(0, 5000)(rng);
      const int32_t first = std::uniform_int_distribution<int32_t>(-1, 30)(rng);
      const int32_t length = std::uniform_int_distribution<int32_t>(0, rng() % 4 == 0 ? 30 : 3)(rng);
      lives[static_cast<size_t>(t)] = {first, first < 0 ? -1 : first + length, rng() % 10 == 0};
    }
    const MemoryPlan plan = fx::planMemory(elements, lives);
    ASSERT_EQ(fx::findPlanFault(elements, lives, plan), nullptr) << "trial " << trial;
    const int64_t bound = fx::memoryLowerBound(elements, lives);
    ASSERT_GE(plan.arenaFloats, bound) << "trial " << trial;
    if (bound > 0) worst = std::max(worst, static_cast<double>(plan.arenaFloats) / static_cast<double>(bound));
  }
  // Greedy placement is no optimum, but it stays well within twice the bound.
  EXPECT_LT(worst, 2.0);
}

// The network-level promises of a plan: the plan is sound for the network's
// tensors, the input and outputs share no float with any other tensor, the
// arena tensors' floats lie where the plan puts them.
void expectSoundNetworkPlan(const fx::Network& net, const char* what) {
  const std::vector<fx::TensorDesc>& shapes = net.shapes();
  std::vector<int64_t> elements(shapes.size());
  for (size_t t = 0; t < shapes.size(); ++t)
    elements[t] = static_cast<int64_t>(net.bufferSize(static_cast<int32_t>(t)));
  const MemoryPlan& plan = net.memoryPlan();
  EXPECT_EQ(fx::findPlanFault(elements, net.lifetimes(), plan), nullptr) << what;
  int64_t sum = 0;
  for (int64_t e : elements) sum += e;
  EXPECT_LE(plan.arenaFloats, sum + static_cast<int64_t>(shapes.size()) * fx::kArenaAlignFloats) << what;

  const int32_t ends[] = {net.inputIndex(), net.outputIndex(), net.output2Index()};
  for (int32_t e : ends) {
    EXPECT_TRUE(net.lifetimes()[static_cast<size_t>(e)].ownBuffer) << what;
    const float* a = net.buffer(e);
    for (size_t t = 0; t < shapes.size(); ++t) {
      const float* b = net.buffer(static_cast<int32_t>(t));
      if (static_cast<int32_t>(t) == e || elements[t] == 0 || elements[static_cast<size_t>(e)] == 0) continue;
      EXPECT_TRUE(a + elements[static_cast<size_t>(e)] <= b || b + elements[t] <= a)
          << what << ": tensor " << e << " shares floats with tensor " << t;
    }
  }
  if (net.storage() != fx::TensorStorage::Shared) return;
  // Arena tensors sit at their offsets from one start.
  const float* start = nullptr;
  for (size_t t = 0; t < shapes.size(); ++t) {
    if (plan.offsets[t] == MemoryPlan::kNotInArena) continue;
    const float* at = net.buffer(static_cast<int32_t>(t)) - plan.offsets[t];
    if (start == nullptr) start = at;
    EXPECT_EQ(at, start) << what << ": tensor " << t;
  }
}

// Runs `planned` and `kept` (the same description, loaded with shared and
// with one-per-tensor storage) on the same input in every kernel variant;
// before each planned run every tensor but the input is filled with NaN, so
// a tensor read before it is written, or overwritten while still needed,
// shows in the outputs.
void expectPlannedRunsEqualKeptRuns(fx::Network& planned, fx::Network& kept, std::mt19937& rng, const char* what) {
  const int32_t input = planned.inputIndex();
  std::vector<float> in(planned.bufferSize(input));
  for (float& v : in) v = fx::test::randomValue(rng);
  for (fx::KernelPath path : fx::kKernelPaths) {
    if (!fx::kernelPathSupported(path)) continue;
    std::copy(in.begin(), in.end(), kept.buffer(input));
    kept.run(path);
    for (size_t t = 0; t < planned.shapes().size(); ++t) {
      const int32_t i = static_cast<int32_t>(t);
      if (i != input && planned.lifetimes()[t].ownBuffer) {
        // Own buffers hold what the kept network's do: both start from
        // load's zeros and see the same runs.
        continue;
      }
      if (i != input) std::fill(planned.buffer(i), planned.buffer(i) + planned.bufferSize(i), NAN);
    }
    std::copy(in.begin(), in.end(), planned.buffer(input));
    planned.run(path);
    for (int32_t out : {planned.outputIndex(), planned.output2Index()}) {
      const size_t n = planned.bufferSize(out);
      ASSERT_EQ(n, kept.bufferSize(out));
      for (size_t k = 0; k < n; ++k) {
        ASSERT_EQ(bitsOf(planned.buffer(out)[k]), bitsOf(kept.buffer(out)[k]))
            << what << ", kernel path " << static_cast<int>(path) << ", tensor " << out << " element " << k;
      }
    }
  }
}

struct BuiltIn {
  const char* name;
  const fx::ModelDesc* desc;
};

const BuiltIn kBuiltIns[] = {
    {"segmentationSquare", &fx::models::segmentationSquare},
    {"segmentationWide", &fx::models::segmentationWide},
    {"faceDetection", &fx::models::faceDetection},
};

TEST(MemoryPlan, BuiltInNetworksStayWithinATenthOfTheLowerBoundAndRunAsWithEveryTensorKept) {
  std::mt19937 rng(7);
  for (const BuiltIn& b : kBuiltIns) {
    fx::Network planned;
    fx::Network kept;
    ASSERT_TRUE(planned.load(*b.desc));
    ASSERT_TRUE(kept.load(*b.desc, fx::TensorStorage::OnePerTensor));
    expectSoundNetworkPlan(planned, b.name);
    std::vector<int64_t> elements;
    int64_t sum = 0;
    for (size_t t = 0; t < planned.shapes().size(); ++t) {
      elements.push_back(static_cast<int64_t>(planned.bufferSize(static_cast<int32_t>(t))));
      sum += elements.back();
    }
    const int64_t bound = fx::memoryLowerBound(elements, planned.lifetimes());
    EXPECT_LE(planned.memoryPlan().arenaFloats * 10, bound * 11) << b.name;
    EXPECT_LT(planned.memoryPlan().arenaFloats * 4, sum) << b.name << ": the arena saves most of the memory";
    expectPlannedRunsEqualKeptRuns(planned, kept, rng, b.name);
  }
}

// The built-in networks with one arena between them, loaded smallest first
// so that each later load moves it: the arena is as large as the largest
// network's, every network's arena tensors lie in it after the moves, and
// runs in turn give what runs keeping every tensor give.
TEST(MemoryPlan, BuiltInNetworksSharingOneArenaFollowItAndRunAsWithEveryTensorKept) {
  const BuiltIn order[] = {kBuiltIns[2], kBuiltIns[1], kBuiltIns[0]};  // face, wide, square
  fx::TensorArena arena;
  fx::Network planned[3];
  fx::Network kept[3];
  int64_t largest = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(planned[i].load(*order[i].desc, arena));
    ASSERT_TRUE(kept[i].load(*order[i].desc, fx::TensorStorage::OnePerTensor));
    largest = std::max(largest, planned[i].memoryPlan().arenaFloats);
  }
  EXPECT_EQ(arena.floats(), static_cast<size_t>(largest));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(arena.start()) % (sizeof(float) * fx::kArenaAlignFloats), 0u);
  std::mt19937 rng(11);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) {
      const fx::Network& net = planned[i];
      for (size_t t = 0; t < net.shapes().size(); ++t) {
        const int64_t offset = net.memoryPlan().offsets[t];
        if (offset == MemoryPlan::kNotInArena) continue;
        EXPECT_EQ(net.buffer(static_cast<int32_t>(t)), arena.start() + offset) << order[i].name << " tensor " << t;
      }
      expectPlannedRunsEqualKeptRuns(planned[i], kept[i], rng, order[i].name);
    }
  }
}

TEST(MemoryPlan, RandomDescriptionsHaveSoundPlansAndRunAsWithEveryTensorKept) {
  std::mt19937 rng(2020);
  int shared = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const fx::test::ModelBuilder m = fx::test::randomDescription(rng);
    if (fx::findModelFault(m.desc()).what != nullptr) continue;
    fx::Network planned;
    fx::Network kept;
    ASSERT_TRUE(planned.load(m.desc()));
    ASSERT_TRUE(kept.load(m.desc(), fx::TensorStorage::OnePerTensor));
    const std::string what = "trial " + std::to_string(trial);
    expectSoundNetworkPlan(planned, what.c_str());
    expectPlannedRunsEqualKeptRuns(planned, kept, rng, what.c_str());
    if (planned.memoryPlan().arenaFloats > 0) ++shared;
  }
  // Enough descriptions put tensors in the arena for the check to mean something.
  EXPECT_GT(shared, 150);
}

}  // namespace
