// The shared layer of the control library: nearest integers, flag rules,
// logic levels and the event-time signal helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/controls/control_layer.h"

namespace karvo {
namespace {

// The table has halves of both signs, so a rule that rounds halves to even would fail at 2.5 and
// at 0.5. Values outside the integer range, infinities included, must clamp to the nearer limit:
// 1e10 gives kMax. NaN has no nearest integer and gives 0.
TEST(ControlLayer, NearestIntegerRoundsHalvesAwayFromZeroAndIsDefinedEverywhere) {
  constexpr real kInf = std::numeric_limits<real>::infinity();
  constexpr integer kMax = std::numeric_limits<integer>::max();
  constexpr integer kMin = std::numeric_limits<integer>::min();
  struct Case {
    real x;
    integer want;
  };
  const Case cases[] = {
      {0.0, 0},     {0.49999999, 0}, {0.5, 1},    {-0.5, -1},  {1.5, 2},    {-1.5, -2},  {2.5, 3},
      {-2.5, -3},   {-0.4, 0},       {0.9999, 1}, {-1e-300, 0}, {1e10, kMax}, {-1e10, kMin}, {kInf, kMax},
      {-kInf, kMin}, {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(nint(c.x), c.want) << c.x;
}

TEST(ControlLayer, FlagRulesDifferOnlyWhereTheyShould) {
  struct Case {
    integer f;
    bool one, nonzero, positive;
  };
  // The value 2 separates the equals-one rule from the other two, and -1 separates nonzero from
  // positive.
  const Case cases[] = {{1, true, true, true}, {0, false, false, false}, {2, false, true, true},
                        {-1, false, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(flag_equals_one(c.f), c.one) << c.f;
    EXPECT_EQ(flag_nonzero(c.f), c.nonzero) << c.f;
    EXPECT_EQ(flag_positive(c.f), c.positive) << c.f;
  }
}

TEST(ControlLayer, LevelsAreNearestIntegersAndAnyNonZeroLevelIsOn) {
  EXPECT_FALSE(level_on(0.49));
  EXPECT_TRUE(level_on(0.5));
  // -0.5 rounds to -1, which is not zero, so the level is on.
  EXPECT_TRUE(level_on(-0.5));
  EXPECT_TRUE(level_on(-3.0));
  EXPECT_FALSE(level_on(std::nan("")));
  EXPECT_EQ(level(-0.7), -1);
}

TEST(ControlLayer, EventTimeIsWrittenOnlyWhenTheInterpolationSwitchIsOne) {
  for (integer sw : {0, 1, 2, -1}) {
    // The 9.0 fill shows that both elements are written for each switch value: with the switch off
    // the time must become 0.0, not stay as it was.
    real out[2] = {9.0, 9.0};
    write_event_interp(out, 1.0, 0.25, sw);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], sw == 1 ? 0.25 : 0.0) << sw;
  }
}

TEST(ControlLayer, ASignalReadBeforeWritingSurvivesAnAliasedOutput) {
  real s[2] = {1.0, 0.3};
  // The signal is copied out of s here; a view into the array would read zeros after the next
  // write.
  const EventSignal in = read_event(s);
  write_event(s, 0.0, 0.0);  // the same array as output
  EXPECT_EQ(in.value, 1.0);
  EXPECT_EQ(in.time, 0.3);
  write_event(s, in);
  EXPECT_EQ(s[0], 1.0);
  EXPECT_EQ(s[1], 0.3);
}

}  // namespace
}  // namespace karvo
