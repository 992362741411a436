// Event-time logic blocks: crossings dated inside the step, the gate rules,
// hysteresis, flip-flops, the shift register and the delays.
#include "engine/controls/event_logic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/controls/firing.h"
#include "engine/storage/modules.h"
#include "tests/controls/step_driver.h"

namespace karvo {
namespace {

using ctlrig::ControlRig;
using ctltest::Event;
using ctltest::instant;
using ctltest::record;
using ctltest::run_steps;

constexpr real kDelt = 50e-6;

// Both zero-crossing detectors (storf and stor) follow one rule.
using Detector = void (*)(const real&, real*);

TEST(ZeroCrossing, DirectionAndTimeFromThePreviousValue) {
  struct Case {
    real previous, x;
    real direction, fraction;  // event time in steps
  };
  const Case cases[] = {
      {-1.0, 1.0, 1.0, 0.5},  {-1.0, 0.0, 1.0, 0.0}, {-1e-31, 0.0, 1.0, 0.5}, {1.0, -1.0, -1.0, 0.5},
      {1.0, 0.0, -1.0, 0.0},  {0.0, 5.0, 0.0, 0.0},  {0.0, -5.0, 0.0, 0.0},   {2.0, 3.0, 0.0, 0.0},
      {-3.0, 1.0, 1.0, 0.25}, {-2.0, -1.0, 0.0, 0.0},
  };
  for (Detector detect : {Detector{karvo_xzcd}, Detector{karvo_zcd}}) {
    for (const Case& c : cases) {
      ControlRig rig({}, kDelt);
      const std::vector<Event> out = record(rig, 2, [&](integer i, real* o) { detect(i == 0 ? c.previous : c.x, o); });
      // Time zero reports nothing, whatever the values.
      EXPECT_EQ(out[0].value, 0.0);
      EXPECT_EQ(out[0].time, 0.0);
      EXPECT_EQ(out[1].value, c.direction) << c.previous << " -> " << c.x;
      EXPECT_DOUBLE_EQ(out[1].time, c.fraction * kDelt) << c.previous << " -> " << c.x;
    }
  }
}

TEST(ZeroCrossing, AValueStoredAtTimeZeroIsTheReferenceOfTheNextStep) {
  // -1 at time zero (no report), 0 then 1: the crossing is at the step to 0
  // with time 0, and none at the step to 1 (from exactly 0).
  const real seq[] = {-1.0, 0.0, 1.0};
  for (Detector detect : {Detector{karvo_xzcd}, Detector{karvo_zcd}}) {
    ControlRig rig({}, kDelt);
    const std::vector<Event> out = record(rig, 3, [&](integer i, real* o) { detect(seq[i], o); });
    EXPECT_EQ(out[1].value, 1.0);
    EXPECT_EQ(out[1].time, 0.0);
    EXPECT_EQ(out[2].value, 0.0);
  }
}

// A ramp through its threshold at a known instant: every detector dates
// the crossing at that instant.
TEST(ZeroCrossing, ARampCrossingIsDatedAtItsInstant) {
  const real crossings[] = {7.3 * kDelt, 12.0 * kDelt + 1e-9, 3.999 * kDelt};
  for (real tc : crossings) {
    ControlRig rig({}, kDelt);
    std::vector<std::array<Event, 3>> got;
    run_steps(rig, 20, [&](integer) {
      const real time = e_s1::time;
      real a[2], b[2], c[2];
      karvo_xzcd(time - tc, a);
      karvo_zcd(5.0 * (time - tc), b);
      karvo_x2comp(1, 0, time, tc, 1.0, 0.0, 0.0, c);
      got.push_back({Event{a[0], a[1]}, Event{b[0], b[1]}, Event{c[0], c[1]}});
    });
    const integer step = static_cast<integer>(std::ceil(tc / kDelt));
    for (integer i = 1; i < 20; ++i) {
      const bool at = i == step;
      EXPECT_EQ(got[i][0].value, at ? 1.0 : 0.0) << tc << " step " << i;
      EXPECT_EQ(got[i][1].value, at ? 1.0 : 0.0) << tc << " step " << i;
      EXPECT_EQ(got[i][2].value, i >= step ? 1.0 : 0.0) << tc << " step " << i;
      if (!at) continue;
      for (const Event& e : got[i]) EXPECT_NEAR(instant(i, e.time, kDelt), tc, 1e-9 * kDelt) << tc;
    }
  }
}

TEST(Comparator, ModeZeroAsTheCaseCallsIt) {
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 40, [](integer i, real* o) {
    karvo_x2comp(0, 0, std::sin(0.3 * i), 0.2, 1.0, 0.0, 0.0, o);
  });
  for (integer i = 0; i < 40; ++i) {
    EXPECT_EQ(out[i].value, std::sin(0.3 * i) > 0.2 ? 1.0 : 0.0) << i;
    EXPECT_EQ(out[i].time, 0.0);
  }
}

// In mode 1 the held level is the output's own last level (the same
// array): the level changes only in steps with a crossing.
TEST(Comparator, ModeOneChangesOnlyAtCrossings) {
  ControlRig rig({}, kDelt);
  real out[2] = {5.0, 0.0};  // a held level no crossing has set yet
  std::vector<Event> seen;
  run_steps(rig, 30, [&](integer i) {
    const real a = i < 10 ? -1.0 : (i < 20 ? 1.0 : -1.0);
    karvo_x2comp(1, 1, a, 0.0, 3.0, out[0], -3.0, out);
    seen.push_back(Event{out[0], out[1]});
  });
  for (integer i = 0; i < 10; ++i) EXPECT_EQ(seen[i].value, 5.0) << i;
  EXPECT_EQ(seen[10].value, 3.0);
  EXPECT_DOUBLE_EQ(seen[10].time, 0.5 * kDelt);
  for (integer i = 11; i < 20; ++i) EXPECT_EQ(seen[i].value, 3.0) << i;
  EXPECT_EQ(seen[20].value, -3.0);
  EXPECT_EQ(seen[29].value, -3.0);
}

// The gate rules, event times in steps. Each case settles the gate on the
// first levels (two steps without event times), then changes them.
TEST(LogicGate, EventTimesFollowTheGateTable) {
  struct Case {
    const char* what;
    integer type;
    std::array<real, 2> before, after, times;
    real value, time;
  };
  const Case cases[] = {
      {"AND rises with the last input", 0, {1, 0}, {1, 1}, {0.0, 0.3}, 1, 0.3},
      {"AND: both rise, the later instant", 0, {0, 0}, {1, 1}, {0.2, 0.6}, 1, 0.2},
      {"AND: both fall, the earlier instant", 0, {1, 1}, {0, 0}, {0.2, 0.6}, 0, 0.6},
      {"OR: both rise, the earlier instant", 1, {0, 0}, {1, 1}, {0.2, 0.6}, 1, 0.6},
      {"OR: both fall, the later instant", 1, {1, 1}, {0, 0}, {0.2, 0.6}, 0, 0.2},
      {"OR stays on", 1, {1, 0}, {1, 1}, {0.0, 0.4}, 1, 0.0},
      {"XOR of two changes keeps its level", 2, {0, 0}, {1, 1}, {0.2, 0.6}, 0, 0.0},
      {"XOR of one change toggles", 2, {1, 1}, {0, 1}, {0.7, 0.0}, 1, 0.7},
      {"unknown type keeps its level", 7, {0, 0}, {1, 1}, {0.2, 0.6}, 0, 0.0},
      {"levels are nearest integers", 0, {1, 0}, {1, 0.4}, {0.0, 0.5}, 0, 0.0},
  };
  for (const Case& c : cases) {
    ControlRig rig({}, kDelt);
    const std::vector<Event> out = record(rig, 3, [&](integer i, real* o) {
      std::array<real, 18> in{};
      for (integer k = 0; k < 2; ++k) {
        in[k] = i < 2 ? c.before[k] : c.after[k];
        in[9 + k] = i < 2 ? 0.0 : c.times[k] * kDelt;
      }
      karvo_xlgate(c.type, 2, in.data(), o);
    });
    EXPECT_EQ(out[2].value, c.value) << c.what;
    EXPECT_NEAR(out[2].time, c.time * kDelt, 1e-15) << c.what;
  }
}

// More than 9 inputs are taken as 9: nothing beyond the 18 input values is
// read (the sanitizer sees the array's end) and the claim stays 10.
TEST(LogicGate, TakesAtMostNineInputs) {
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 2, [](integer i, real* o) {
    std::array<real, 18> in{};
    for (integer k = 0; k < 9; ++k) in[k] = i == 0 ? 0.0 : 1.0;
    const integer before = storage::nstori;
    karvo_xlgate(0, 12, in.data(), o);
    EXPECT_EQ(storage::nstori, before + 10);
  });
  EXPECT_EQ(out[1].value, 1.0);
}

TEST(HysteresisBuffer, SwitchesAtTheBandEdgesAndHoldsInside) {
  const real xs[] = {0.0, 2.0, 0.0, 0.5, -2.0, 0.0, 3.0};
  ControlRig rig({}, kDelt);
  const std::vector<Event> out =
      record(rig, 7, [&](integer i, real* o) { karvo_xhbuff(0, 1, xs[i], 1.0, -1.0, o); });
  const real want[] = {0, 1, 1, 1, 0, 0, 1};
  for (integer i = 0; i < 7; ++i) EXPECT_EQ(out[i].value, want[i]) << i;
  EXPECT_DOUBLE_EQ(out[1].time, 0.5 * kDelt);      // 0 -> 2 passes 1 halfway
  EXPECT_EQ(out[2].time, 0.0);                     // held
  EXPECT_DOUBLE_EQ(out[4].time, 1.0 / 2.5 * kDelt);  // 0.5 -> -2 passes -1
  EXPECT_DOUBLE_EQ(out[6].time, 2.0 / 3.0 * kDelt);  // 0 -> 3 passes 1
}

TEST(HysteresisBuffer, InvertedStartsInactiveAndCrossedThresholdsActAsOne) {
  {
    ControlRig rig({}, kDelt);
    const std::vector<Event> out = record(rig, 1, [](integer, real* o) { karvo_xhbuff(1, 0, 0.0, 1.0, -1.0, o); });
    EXPECT_EQ(out[0].value, 1.0);
  }
  ControlRig rig({}, kDelt);
  const real xs[] = {1.5, 2.5, 1.5};
  const std::vector<Event> out =
      record(rig, 3, [&](integer i, real* o) { karvo_xhbuff(0, 1, xs[i], 1.0, 2.0, o); });
  EXPECT_EQ(out[0].value, 0.0);
  EXPECT_EQ(out[1].value, 1.0);
  EXPECT_DOUBLE_EQ(out[1].time, 0.5 * kDelt);
  EXPECT_EQ(out[2].value, 0.0);
  EXPECT_DOUBLE_EQ(out[2].time, 0.5 * kDelt);
}

// One flip-flop input: level and event time.
struct Sig {
  real v = 0.0, t = 0.0;
};

std::vector<Event> run_flip(integer initial, integer clock_type, integer type, integer interp,
                            const std::vector<std::array<Sig, 3>>& steps) {
  ControlRig rig({}, kDelt);
  return record(rig, static_cast<integer>(steps.size()), [&](integer i, real* o) {
    const real a[2] = {steps[i][0].v, steps[i][0].t};
    const real b[2] = {steps[i][1].v, steps[i][1].t};
    const real c[2] = {steps[i][2].v, steps[i][2].t};
    karvo_xflip(initial, clock_type, type, interp, a, b, c, o);
  });
}

TEST(FlipFlop, TypeZeroTogglesOnRisingEdgesWithBothInputsOn) {
  std::vector<std::array<Sig, 3>> s;
  for (integer i = 0; i < 8; ++i) s.push_back({Sig{1}, Sig{1}, Sig{static_cast<real>(i % 2)}});
  const std::vector<Event> out = run_flip(0, 1, 0, 0, s);
  const real want[] = {0, 1, 1, 0, 0, 1, 1, 0};
  for (integer i = 0; i < 8; ++i) EXPECT_EQ(out[i].value, want[i]) << i;
}

// The next state after one rising clock edge, for every type, every pair
// of levels of A and B and both states; where the table gives no state the
// flip-flop holds.
TEST(FlipFlop, NextStateTable) {
  // want[type][a][b] for Q = 0 and Q = 1; -1 means "Q".
  const integer want[5][2][2] = {
      {{-1, 0}, {1, 2}},   // type 0: A = B = 1 toggles (2 marks 1 - Q)
      {{-1, 0}, {1, -1}},  // type 1
      {{0, 0}, {1, -1}},   // type 2
      {{-1, 0}, {2, -1}},  // type 3: A = 1, B = 0 toggles
      {{-1, 0}, {1, -1}},  // any other type
  };
  for (integer type = 0; type < 5; ++type)
    for (integer a = 0; a < 2; ++a)
      for (integer b = 0; b < 2; ++b)
        for (integer q = 0; q < 2; ++q) {
          const real la = a, lb = b;
          const std::vector<Event> out =
              run_flip(q, 1, type == 4 ? 9 : type, 0, {{Sig{la}, Sig{lb}, Sig{0}}, {Sig{la}, Sig{lb}, Sig{1}}});
          const integer w = want[type][a][b];
          const integer next = w == -1 ? q : (w == 2 ? 1 - q : w);
          EXPECT_EQ(out[0].value, q);
          EXPECT_EQ(out[1].value, next) << "type " << type << " A " << a << " B " << b << " Q " << q;
        }
}

TEST(FlipFlop, TypeTwoSetsAndClockLevelActsAtTimeZero) {
  // Clock type 2 with the clock high at time zero: A = 1, B = 0 sets Q
  // at once.
  const std::vector<Event> out = run_flip(0, 2, 2, 0, {{Sig{1}, Sig{0}, Sig{1}}, {Sig{0}, Sig{0}, Sig{1}}});
  EXPECT_EQ(out[0].value, 1.0);
  EXPECT_EQ(out[1].value, 1.0);  // table uses A and B before the clock: (1, 0)
}

// With interpolation the levels at the clock instant count: A that rose
// before the clock edge (larger event time) is taken, A that rose after it
// is not.
TEST(FlipFlop, InterpolationTakesTheLevelsInForceAtTheClockInstant) {
  const std::vector<Event> before =
      run_flip(0, 1, 2, 1, {{Sig{0}, Sig{0}, Sig{0}}, {Sig{1, 0.7 * kDelt}, Sig{0}, Sig{1, 0.3 * kDelt}}});
  EXPECT_EQ(before[1].value, 1.0);
  EXPECT_DOUBLE_EQ(before[1].time, 0.3 * kDelt);
  const std::vector<Event> after =
      run_flip(0, 1, 2, 1, {{Sig{0}, Sig{0}, Sig{0}}, {Sig{1, 0.2 * kDelt}, Sig{0}, Sig{1, 0.6 * kDelt}}});
  EXPECT_EQ(after[1].value, 0.0);
  EXPECT_EQ(after[1].time, 0.0);
  // Without interpolation the levels before the call count and no event
  // time is given.
  const std::vector<Event> plain =
      run_flip(0, 1, 2, 0, {{Sig{0}, Sig{0}, Sig{0}}, {Sig{1, 0.7 * kDelt}, Sig{0}, Sig{1, 0.3 * kDelt}}});
  EXPECT_EQ(plain[1].value, 0.0);
}

TEST(FlipFlop, TheConfiguredPairRunsTheSameFlipFlop) {
  auto input = [](integer i, integer k) { return Sig{static_cast<real>((i / (k + 1)) % 2), 0.1 * k * kDelt}; };
  std::vector<Event> direct, pair;
  for (integer type = 0; type < 4; ++type) {
    {
      ControlRig rig({}, kDelt);
      direct = record(rig, 40, [&](integer i, real* o) {
        const real a[2] = {input(i, 1).v, input(i, 1).t}, b[2] = {input(i, 2).v, input(i, 2).t},
                   c[2] = {input(i, 0).v, input(i, 0).t};
        karvo_xflip(1, 0, type, 1, a, b, c, o);
      });
    }
    ControlRig rig({}, kDelt);
    rig.configure = [&] { e_xflip1_cfg(0, type, 1, 1); };
    pair = record(rig, 40, [&](integer i, real* o) {
      const real a[2] = {input(i, 1).v, input(i, 1).t}, b[2] = {input(i, 2).v, input(i, 2).t},
                 c[2] = {input(i, 0).v, input(i, 0).t};
      e_xflip1_exe(a, b, c, o);
    });
    for (integer i = 0; i < 40; ++i) {
      EXPECT_EQ(direct[i].value, pair[i].value) << type << " step " << i;
      EXPECT_EQ(direct[i].time, pair[i].time) << type << " step " << i;
    }
  }
}

TEST(ShiftRegister, StartsFromTheBitWordAndShiftsOneStagePerEdge) {
  // Stages 1, 0, 1 (bit word 5); data 0; the last stage shows 1, then each
  // rising edge moves the stages on: (0,1,0), (0,0,1), (0,0,0).
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 8, [](integer i, real* o) {
    const real clock[2] = {static_cast<real>(i % 2), 0.0};
    const real data[2] = {0.0, 0.0};
    karvo_xshift(3, 1, 0, 5, clock, data, o);
  });
  const real want[] = {1, 0, 0, 1, 1, 0, 0, 0};
  for (integer i = 0; i < 8; ++i) EXPECT_EQ(out[i].value, want[i]) << i;
}

TEST(ShiftRegister, DataReachesTheLastStageAfterNEdges) {
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 12, [](integer i, real* o) {
    const real clock[2] = {static_cast<real>(i % 2), 0.0};
    const real data[2] = {i >= 2 && i < 4 ? 1.0 : 0.0, 0.0};  // one bit, taken at the edge of step 3
    karvo_xshift(3, 1, 0, 0, clock, data, o);
  });
  for (integer i = 0; i < 12; ++i) EXPECT_EQ(out[i].value, i == 7 || i == 8 ? 1.0 : 0.0) << i;
}

// Bits beyond 31 of the word read 0: a register of 34 stages with every
// bit set starts with its last stages at 0.
TEST(ShiftRegister, StagesBeyondTheWordStartAtZero) {
  for (integer n : {32, 34}) {
    ControlRig rig(ctlrig::RigLimits{.stori = 4 * 34}, kDelt);
    const std::vector<Event> out = record(rig, 1, [&](integer, real* o) {
      const real clock[2] = {0.0, 0.0}, data[2] = {0.0, 0.0};
      karvo_xshift(n, 1, 0, -1, clock, data, o);
    });
    EXPECT_EQ(out[0].value, n == 32 ? 1.0 : 0.0) << n;
  }
}

// The on-delay as the case uses it: 0.45 ms, 9 steps of 50 us, without
// interpolation. The input rises at many different step numbers (so that
// the sums of times round either way); the output must follow exactly 9
// steps later and drop with the input; a shorter input pulse gives none.
TEST(OnDelay, TurnsOnNineStepsAfterTheInputAtFourHundredFiftyMicroseconds) {
  {
  ControlRig rig({}, kDelt);
  constexpr integer kPeriod = 31;  // 20 steps on, 11 off
  const std::vector<Event> out = record(rig, 31 * 80, [](integer i, real* o) {
    const real in[2] = {(i % kPeriod) >= 11 ? 1.0 : 0.0, 0.0};
    karvo_xondlay(0, 0.00045, in, o);
  });
  for (integer i = 0; i < static_cast<integer>(out.size()); ++i) {
    const integer phase = i % kPeriod;
    EXPECT_EQ(out[i].value, phase >= 11 + 9 ? 1.0 : 0.0) << "step " << i;
    EXPECT_EQ(out[i].time, 0.0);
  }
  }
  ControlRig short_rig({}, kDelt);
  const std::vector<Event> none = record(short_rig, 40, [](integer i, real* o) {
    const real in[2] = {i >= 5 && i < 13 ? 1.0 : 0.0, 0.0};
    karvo_xondlay(0, 0.00045, in, o);
  });
  for (const Event& e : none) EXPECT_EQ(e.value, 0.0);
}

TEST(OnDelay, WithInterpolationTheOutputEdgeIsTheDelayAfterTheInputEdge) {
  for (real delay : {0.00045, 3.7 * kDelt, 0.0}) {
    ControlRig rig({}, kDelt);
    const std::vector<Event> out = record(rig, 30, [&](integer i, real* o) {
      const real in[2] = {i >= 4 ? 1.0 : 0.0, i == 4 ? 0.3 * kDelt : 0.0};
      karvo_xondlay(1, delay, in, o);
    });
    const real edge = 4 * kDelt - 0.3 * kDelt + delay;
    integer on = -1;
    for (integer i = 0; i < 30 && on < 0; ++i)
      if (out[i].value != 0.0) on = i;
    ASSERT_GE(on, 0) << delay;
    EXPECT_EQ(on, static_cast<integer>(std::ceil(edge / kDelt - 1e-9))) << delay;
    EXPECT_NEAR(instant(on, out[on].time, kDelt), edge, 1e-9 * kDelt) << delay;
  }
}

TEST(TransitionDelay, AShortInputPulseStillGivesADelayedOutputPulse) {
  const real on = 3.5 * kDelt, off = 2.2 * kDelt;
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 30, [&](integer i, real* o) {
    // On from 9.75 steps to 11.5 steps, shorter than the on-delay.
    const real in[2] = {i >= 10 && i < 12 ? 1.0 : 0.0, i == 10 ? 0.25 * kDelt : (i == 12 ? 0.5 * kDelt : 0.0)};
    karvo_xttrans(0, on, off, in, o);
  });
  integer rise = -1, fall = -1;
  for (integer i = 1; i < 30; ++i) {
    if (out[i].value == 1.0 && out[i - 1].value == 0.0) rise = i;
    if (out[i].value == 0.0 && out[i - 1].value == 1.0) fall = i;
  }
  ASSERT_GT(rise, 0);
  ASSERT_GT(fall, rise);
  // The rise is the on-delay after the input edge. The fall is seen once
  // the on-delay has run (the input is not looked at while it runs): the
  // first step in state on finds the input off, and the off-delay runs
  // from that step's end.
  EXPECT_NEAR(instant(rise, out[rise].time, kDelt), 9.75 * kDelt + on, 1e-9 * kDelt);
  EXPECT_NEAR(instant(fall, out[fall].time, kDelt), (rise + 1) * kDelt + off, 1e-9 * kDelt);
}

TEST(TransitionDelay, InitialStateOneStartsOn) {
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 6, [](integer, real* o) {
    const real in[2] = {1.0, 0.0};
    karvo_xttrans(1, kDelt, kDelt, in, o);
  });
  for (const Event& e : out) EXPECT_EQ(e.value, 1.0);
}

TEST(Monostable, TypeOneTimesThePulseFromTheInputEdge) {
  const real width = 0.001;  // 20 steps
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 40, [&](integer i, real* o) {
    const real in[2] = {i >= 5 ? 1.0 : 0.0, i == 5 ? 0.4 * kDelt : 0.0};
    karvo_xmstab(1, width, in, o);
  });
  for (integer i = 0; i < 40; ++i) EXPECT_EQ(out[i].value, i >= 5 && i < 25 ? 1.0 : 0.0) << i;
  EXPECT_DOUBLE_EQ(out[5].time, 0.4 * kDelt);
  EXPECT_NEAR(instant(25, out[25].time, kDelt), 4.6 * kDelt + width, 1e-9 * kDelt);
}

TEST(Monostable, ZeroWidthGivesNoPulseAndOtherTypesCarryNoEventTimes) {
  ControlRig rig({}, kDelt);
  std::vector<Event> w0, plain;
  run_steps(rig, 40, [&](integer i) {
    const real in[2] = {i >= 5 ? 1.0 : 0.0, i == 5 ? 0.4 * kDelt : 0.0};
    real a[2], b[2];
    karvo_xmstab(1, 0.0, in, a);
    karvo_xmstab(0, 10 * kDelt, in, b);
    w0.push_back(Event{a[0], a[1]});
    plain.push_back(Event{b[0], b[1]});
  });
  for (const Event& e : w0) EXPECT_EQ(e.value, 0.0);
  EXPECT_DOUBLE_EQ(w0[5].time, 0.4 * kDelt);  // the immediate end
  for (integer i = 0; i < 40; ++i) {
    EXPECT_EQ(plain[i].value, i >= 5 && i < 15 ? 1.0 : 0.0) << i;
    EXPECT_EQ(plain[i].time, 0.0);
  }
}

}  // namespace
}  // namespace karvo
