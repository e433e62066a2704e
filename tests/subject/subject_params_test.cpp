// The analysis's controls: "Person" rounding and the settings a frame's
// analysis runs with.
#include "subject/subject_params.h"

#include <gtest/gtest.h>

namespace fx {
namespace {

struct RoundCase {
  float value;
  PersonMode mode;
};

class PersonModeRounding : public ::testing::TestWithParam<RoundCase> {};

// Halves go away from zero, so a host that sends the option's index plus a
// half still lands on the option above.
TEST_P(PersonModeRounding, NearestWholeNumberHalvesAwayFromZero) {
  EXPECT_EQ(personMode(GetParam().value), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Values, PersonModeRounding,
                         ::testing::Values(RoundCase{0.0f, PersonMode::Auto}, RoundCase{0.49f, PersonMode::Auto},
                                           RoundCase{0.5f, PersonMode::AiPerson},
                                           RoundCase{1.5f, PersonMode::InputAlpha},
                                           RoundCase{2.5f, PersonMode::WholeFrame},
                                           RoundCase{2.49f, PersonMode::InputAlpha},
                                           RoundCase{3.0f, PersonMode::WholeFrame}));

TEST(SubjectSettings, ComeFromTheRowsWhereTheyExist) {
  const float values[] = {0.9f, 1.0f, 2.0f, 0.6f};  // an effect row, "Mix", "Person", "Edge Soft"
  const SubjectSettings s = subjectSettings(values, 2, 3, true, 12.5);
  EXPECT_EQ(s.mode, PersonMode::InputAlpha);
  EXPECT_EQ(s.edgeSoftness, 0.6f);
  EXPECT_TRUE(s.wantFace);
  EXPECT_EQ(s.clock, 12.5);

  const SubjectSettings none = subjectSettings(values, -1, -1, false, 3.0);
  EXPECT_EQ(none.mode, PersonMode::Auto);
  EXPECT_EQ(none.edgeSoftness, kDefaultEdgeSoftness);
  EXPECT_FALSE(none.wantFace);
}

}  // namespace
}  // namespace fx
