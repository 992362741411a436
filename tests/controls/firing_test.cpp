// Firing, zero-crossing and logic helpers: pulses and switches at crossings,
// the replaced entry points, monostables, latch, timers, delay line, lag,
// phase detector, distortion figure and the step command.
#include "engine/controls/firing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/controls/step_driver.h"

namespace karvo {
namespace {

using ctlrig::ControlRig;
using ctltest::Event;
using ctltest::record;
using ctltest::run_steps;

constexpr real kDelt = 50e-6;
constexpr integer kMaxInt = std::numeric_limits<integer>::max();

TEST(OnPulse, StartsAtARisingCrossingAndLastsItsWidth) {
  ControlRig rig({}, kDelt);
  // A rises through B = 0.5 in step 3 (from 0 to 1: time 0.5 step) and
  // falls through it in step 20 (no pulse).
  const std::vector<Event> out = record(rig, 30, [](integer i, real* o) {
    karvo_sonon(i >= 3 && i < 20 ? 1.0 : 0.0, 0.5, 3.5 * kDelt, 1, o);
  });
  for (integer i = 0; i < 30; ++i) {
    EXPECT_EQ(out[i].value, i >= 3 && i <= 6 ? 1.0 : 0.0) << i;
    EXPECT_EQ(out[i].time, i == 3 ? 0.5 * kDelt : 0.0) << i;
  }
}

TEST(OnPulse, FloorOfTheEventTimeZeroWidthAndDisable) {
  ControlRig rig({}, kDelt);
  std::vector<Event> exact, disabled;
  run_steps(rig, 6, [&](integer i) {
    real a[2], b[2];
    karvo_sonon(i >= 2 ? 0.0 : -1.0, 0.0, 0.0, 1, a);  // reaches B exactly at the end of step 2
    karvo_sonon(i >= 2 ? 1.0 : -1.0, 0.0, kDelt, 0, b);
    exact.push_back(Event{a[0], a[1]});
    disabled.push_back(Event{b[0], b[1]});
  });
  for (integer i = 0; i < 6; ++i) {
    EXPECT_EQ(exact[i].value, i == 2 ? 1.0 : 0.0) << i;  // a width of 0 lasts one step
    EXPECT_EQ(disabled[i].value, 0.0);
  }
  EXPECT_DOUBLE_EQ(exact[2].time, 1e-5 * kDelt);
}

TEST(OnOffSwitch, TurnsOnAndOffAtItsCrossingsAndTheTurnOffWins) {
  // A rises through 0 in steps 4, 12 and 15 (from -1 to 3: 0.75 step
  // before the end); C rises through 0 in steps 10 and 15 (from -1 to 1:
  // 0.5 step). In step 15 both rise: the switch, on since step 12, goes off.
  const real a[20] = {-1, -1, -1, -1, 3, 3, 3, 3, 3, 3, 3, -1, 3, 3, -1, 3, 3, 3, 3, 3};
  const real c[20] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, -1, -1, -1, 1, 1, 1, 1, 1};
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 20, [&](integer i, real* o) { karvo_binon(a[i], 0.0, c[i], 0.0, 1, o); });
  for (integer i = 0; i < 20; ++i)
    EXPECT_EQ(out[i].value, (i >= 4 && i < 10) || (i >= 12 && i < 15) ? 1.0 : 0.0) << i;
  EXPECT_DOUBLE_EQ(out[4].time, 0.75 * kDelt);
  EXPECT_DOUBLE_EQ(out[10].time, 0.5 * kDelt);
  EXPECT_DOUBLE_EQ(out[12].time, 0.75 * kDelt);
  EXPECT_DOUBLE_EQ(out[15].time, 0.5 * kDelt);  // the turn-off's time
  EXPECT_EQ(out[5].time, 0.0);
}

TEST(OnOffSwitch, DisableForcesOffAndTimeZeroSwitchesNothing) {
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 8, [](integer i, real* o) {
    karvo_binon(i % 2 == 0 ? -1.0 : 1.0, 0.0, -1.0, 0.0, i < 5 ? 1 : 0, o);
  });
  EXPECT_EQ(out[0].value, 0.0);
  EXPECT_EQ(out[1].value, 1.0);
  for (integer i = 5; i < 8; ++i) {
    EXPECT_EQ(out[i].value, 0.0) << i;
    EXPECT_EQ(out[i].time, 0.0) << i;
  }
}

// The replaced entry points forward, the obsolete ones with two notice
// lines at every call.
TEST(ReplacedEntryPoints, ForwardAndPrintTheirNotices) {
  auto seq = [](integer i) { return std::sin(0.7 * i + 0.2); };
  std::vector<real> direct, forwarded;
  std::vector<std::string> lines;
  {
    ControlRig rig({}, kDelt);
    run_steps(rig, 12, [&](integer i) {
      real z[2], p[2], s[2];
      karvo_zcd(seq(i), z);
      karvo_sonon(seq(i), 0.0, 2 * kDelt, 1, p);
      karvo_binon(seq(i), 0.0, -seq(i), 0.0, 1, s);
      direct.insert(direct.end(), {z[0], z[1], z[0], p[0], p[1], s[0], s[1]});
    });
    EXPECT_TRUE(rig.lines().empty());
  }
  ControlRig rig({}, kDelt);
  run_steps(rig, 12, [&](integer i) {
    real t1 = -1, t2 = -1, t3 = -1;
    const integer d = izcd1(seq(i), t1);
    const integer d2 = karvo_izcd1(seq(i));
    const real p = sonon3(seq(i), 2 * kDelt, 1, t2);
    const real s = binon3(seq(i), -seq(i), 1, t3);
    forwarded.insert(forwarded.end(), {static_cast<real>(d), t1, static_cast<real>(d2), p, t2, s, t3});
  });
  lines = rig.lines();
  // izcd1 and karvo_izcd1 are two detectors on the same signal.
  for (std::size_t k = 0; k < direct.size(); ++k) EXPECT_EQ(direct[k], forwarded[k]) << k;
  ASSERT_EQ(lines.size(), 12u * 6u);
  EXPECT_EQ(lines[0], " Obsolete Function: IZCD1");
  EXPECT_EQ(lines[1], "   Use Subroutine KARVO_ZCD instead.");
  EXPECT_EQ(lines[2], " Obsolete Function: SONON3");
  EXPECT_EQ(lines[3], "   Use Subroutine KARVO_SONON instead.");
  EXPECT_EQ(lines[4], " Obsolete Function: BINON3");
  EXPECT_EQ(lines[5], "   Use Subroutine KARVO_BINON instead.");
}

TEST(Monostable, RetriggeringExtendsAndZeroDurationGivesNothing) {
  const real t = 10 * kDelt;
  ControlRig rig({}, kDelt);
  std::vector<integer> m, zero, m3;
  run_steps(rig, 40, [&](integer i) {
    // Triggers at steps 2 and 9 (0.7 T apart).
    m.push_back(mono2(i == 2 || i == 9 ? 1 : 0, t));
    zero.push_back(mono2(1, 0.0));
    m3.push_back(mono3(i >= 20 || i == 0 ? 1 : 0, 5 * kDelt));
  });
  for (integer i = 0; i < 40; ++i) {
    EXPECT_EQ(m[i], i >= 2 && i < 19 ? 1 : 0) << i;  // 1.7 T after the first trigger
    EXPECT_EQ(zero[i], 0);
    // No pulse at time zero; the level rising at step 20 gives 5 steps.
    EXPECT_EQ(m3[i], i >= 20 && i < 25 ? 1 : 0) << i;
  }
}

TEST(Latch, ClockedChangesSetAndReset) {
  struct Case {
    integer j, k, s, r;
    integer start;  // stored state before the clock edge
    integer want;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 0, 1},     {0, 1, 0, 0, 1, 0}, {1, 1, 0, 0, 1, 1},
      {1, 0, 1, 1, 0, 0},     // set and reset together discard the clocked change
      {0, 0, 1, 0, 0, 1},     {0, 0, 0, 1, 1, 0}, {1, 0, -1, -1, 0, 0},
      {1, 0, kMaxInt, kMaxInt, 0, 0},  // no overflow from the product
  };
  for (const Case& c : cases) {
    ControlRig rig({}, kDelt);
    std::vector<std::array<integer, 2>> out;
    run_steps(rig, 3, [&](integer i) {
      integer q = -7, qb = -7;
      if (i < 2)
        latck2(0, 0, c.start, 1 - c.start, 0, q, qb);  // settle the stored state
      else
        latck2(c.j, c.k, c.s, c.r, 1, q, qb);
      out.push_back({q, qb});
    });
    EXPECT_EQ(out[1][0], c.start);
    EXPECT_EQ(out[2][0], c.want) << c.j << c.k << c.s << c.r;
    EXPECT_EQ(out[2][1], 1 - c.want);
  }
}

TEST(Timers, OnDelayTimerCountsWholeSteps) {
  for (const auto& [t, steps] : {std::pair{3.0 * kDelt, 3}, std::pair{2.5 * kDelt, 3}, std::pair{0.0, 1}}) {
    ControlRig rig({}, kDelt);
    std::vector<integer> out;
    run_steps(rig, 15, [&](integer i) { out.push_back(itimr1(i >= 5 && i < 12 ? 1 : 0, t)); });
    for (integer i = 0; i < 15; ++i) EXPECT_EQ(out[i], i >= 4 + steps && i < 12 ? 1 : 0) << t << " step " << i;
  }
}

TEST(Timers, OnOffDelayChangesTheNearestWholeStepCountLater) {
  struct Case {
    real t1;  // in steps
    integer steps;
  };
  for (const Case& c : {Case{2.4, 2}, Case{2.6, 3}, Case{0.4, 1}}) {
    ControlRig rig({}, kDelt);
    std::vector<integer> out;
    run_steps(rig, 20, [&](integer i) {
      integer o = -1;
      t2m3(i == 3 ? 1 : 0, i == 10 ? 1 : 0, c.t1 * kDelt, 2.0 * kDelt, 0, o);
      out.push_back(o);
    });
    for (integer i = 0; i < 20; ++i)
      EXPECT_EQ(out[i], i >= 3 + c.steps && i < 12 ? 1 : 0) << c.t1 << " step " << i;
  }
}

TEST(Timers, IntegratingTimerSwingsAndZeroTimeConstantsActAtOnce) {
  {
    // From 11 under a down multiplier of 1 the output falls once the
    // value has dropped by more than 3: after 3/16 of T2.
    const real t2 = 150 * kDelt;  // 3/16 T2 = 28.125 steps
    ControlRig rig({}, kDelt);
    std::vector<integer> out;
    run_steps(rig, 40, [&](integer) { out.push_back(itimr3(0, 1, kDelt, t2, 1)); });
    integer fall = -1;
    for (integer i = 0; i < 40 && fall < 0; ++i)
      if (out[i] == 0) fall = i;
    EXPECT_EQ(fall, 28);  // the 29th update (time zero included) takes the value below 8
  }
  // A zero time constant swings the timer in one step instead of locking
  // it at NaN.
  ControlRig rig({}, kDelt);
  std::vector<integer> up, down, both;
  run_steps(rig, 6, [&](integer i) {
    up.push_back(itimr3(i >= 2 ? 1 : 0, 0, 0.0, 0.0, 0));
    down.push_back(itimr3(0, i >= 2 ? 1 : 0, 1.0, 0.0, 1));
    both.push_back(itimr3(1, 1, 0.0, 0.0, 1));
  });
  const std::vector<integer> want_up{0, 0, 1, 1, 1, 1};
  const std::vector<integer> want_down{1, 1, 0, 0, 0, 0};
  EXPECT_EQ(up, want_up);
  EXPECT_EQ(down, want_down);
  EXPECT_EQ(both, std::vector<integer>(6, 1));
}

TEST(DelayLine, SamplesAreTakenEveryPeriodRoundedUpToWholeSteps) {
  ControlRig rig({}, kDelt);
  std::vector<real> out, one;
  run_steps(rig, 12, [&](integer i) {
    out.push_back(delax(3 * kDelt, 2, 10.0 + i));
    one.push_back(delax(2 * kDelt, 0, 10.0 + i));  // taken as one sample
  });
  // Samples of 10+i at steps 0 (time zero), 2, 4, ... (1.5 steps rounded
  // up); the result, read before the step's sample, is the oldest of the
  // three stored.
  const std::vector<real> want{10, 10, 10, 10, 10, 10, 10, 12, 12, 14, 14, 16};
  EXPECT_EQ(out, want);
  const std::vector<real> want_one{10, 10, 10, 10, 10, 12, 12, 14, 14, 16, 16, 18};
  EXPECT_EQ(one, want_one);
}

TEST(LimitedLag, TrapezoidalStepResponseAndLimits) {
  const real t = 10 * kDelt;
  const real r = (t - kDelt / 2) / (t + kDelt / 2);
  ControlRig rig({}, kDelt);
  std::vector<real> y, crossed, clipped;
  run_steps(rig, 30, [&](integer i) {
    y.push_back(grp2(i >= 1 ? 1.0 : 0.0, t, -5.0, 5.0));
    crossed.push_back(grp2(0.3, t, 1.0, 0.0));
    clipped.push_back(grp2(1.0, t, -5.0, 0.5));
  });
  // After the first step the error decays by r per step.
  for (integer i = 2; i < 30; ++i) EXPECT_NEAR(1.0 - y[i], (1.0 - y[i - 1]) * r, 1e-14) << i;
  EXPECT_NEAR(y[1], kDelt / 2 / (t + kDelt / 2), 1e-15);
  for (real v : crossed) EXPECT_EQ(v, 1.0);
  EXPECT_EQ(clipped.back(), 0.5);
}

TEST(PhaseDetector, SignTellsWhichInputChangedFirst) {
  const real w = 2 * 3.141592653589793 / (100 * kDelt);
  for (real lag : {0.6, -0.6}) {
    ControlRig rig({}, kDelt);
    integer plus = 0, minus = 0;
    run_steps(rig, 400, [&](integer i) {
      real out = 0;
      const real th = w * i * kDelt;
      phd3(std::sin(th), std::sin(th - lag), out);
      if (i >= 100) {
        plus += out > 0;
        minus += out < 0;
      }
    });
    // The inputs differ in sign for lag / pi of the time.
    const integer differ = lag > 0 ? plus : minus;
    EXPECT_EQ(lag > 0 ? minus : plus, 0) << lag;
    EXPECT_NEAR(differ / 300.0, 0.6 / 3.141592653589793, 0.02) << lag;
  }
}

TEST(Distortion, RatiosToTheFundamentalAndPercent) {
  const real h[] = {2.0, 1.0};
  real r[] = {-1.0, -1.0};
  EXPECT_DOUBLE_EQ(thdn(2, 1, h, r), 50.0);
  EXPECT_EQ(r[0], 100.0);
  EXPECT_EQ(r[1], 50.0);
  const real h3[] = {4.0, 3.0, 4.0 * 0.0};
  real r3[3];
  EXPECT_DOUBLE_EQ(thdn(3, 0, h3, r3), 0.75);
  const real z[] = {0.0, 1.0};
  real kept[] = {7.0, 7.0};
  EXPECT_EQ(thdn(2, 1, z, kept), 0.0);
  EXPECT_EQ(kept[0], 7.0);
  EXPECT_EQ(thdn(0, 1, h, kept), 0.0);  // no values: nothing is read
  EXPECT_EQ(kept[0], 7.0);
}

TEST(IntegerLogic, XnorAndAndOr) {
  EXPECT_EQ(xnor(-1, 0), 0);
  EXPECT_EQ(xnor(0, 0), 1);
  EXPECT_EQ(xnor(2, 5), 1);
  EXPECT_EQ(xnor(1, 0), 0);
  EXPECT_EQ(xnor(-1, -1), 0);
  EXPECT_EQ(and2or(2, 3, 1, 5), 6);
  EXPECT_EQ(and2or(-2, 3, -1, 1), -1);
  EXPECT_EQ(and2or(kMaxInt, 2, 0, 0), kMaxInt);  // the product is held in range
  EXPECT_EQ(and2or(kMaxInt, -2, -1, kMaxInt), -kMaxInt);
}

TEST(StepCommand, ARequestFromTimeZeroRepeatsEveryStep) {
  ControlRig rig({}, kDelt);
  std::vector<integer> out;
  run_steps(rig, 10, [&](integer) { out.push_back(icpsw4(1, 0, 5, 2, 3 * kDelt)); });
  EXPECT_EQ(out, std::vector<integer>(10, 1));
}

TEST(StepCommand, LockOutAfterARisingRequestAndCountLimits) {
  const real lock = 3.5 * kDelt;
  ControlRig rig({}, kDelt);
  std::vector<integer> up, down, at_limit, pair;
  rig.configure = [] { cpsw_cfg(5); };
  run_steps(rig, 20, [&](integer i) {
    const integer req = i >= 4 ? 1 : 0;
    up.push_back(icpsw4(req, 0, 5, 2, lock));
    down.push_back(icpsw4(req, req, 5, 2, lock));  // down wins
    at_limit.push_back(icpsw4(req, 0, 5, 5, lock));
    integer o = -9;
    cpsw_exe(req, 0, 2, o, lock);
    pair.push_back(o);
  });
  // +1 at the rise (step 4), then locked until the step after the first
  // step at or after 4 + 3.5 steps; a held request then repeats.
  std::vector<integer> want(20, 0);
  for (integer i : {4, 9, 14, 19}) want[i] = 1;
  EXPECT_EQ(up, want);
  for (integer& v : want) v = -v;
  EXPECT_EQ(down, want);
  EXPECT_EQ(at_limit, std::vector<integer>(20, 0));
  for (integer& v : want) v = -v;
  EXPECT_EQ(pair, want);
}

}  // namespace
}  // namespace karvo
