// Configured signal blocks: counter wrap, saturation and reset; ramp,
// surge and transfer characteristic shapes; the triangle wave's period and
// extremes; the configured delays' sample counts, fills and pass-through;
// every configuration check with its text and stop name; and the storage
// invariants of every pair.
#include "engine/controls/signal_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "tests/support/control_rig.h"

namespace karvo::ctlrig {
namespace {

// Step of 50 us, the default of run_pair. The expectations are counted in it: one period at 50 Hz
// is 20 ms / 50 us = 400 steps, and the delays are written as multiples of it.
constexpr real kDelt = 50e-6;

// A configured block run over n steps; the configuration call runs with
// the component identity 7:9.
template <class F>
std::vector<real> run_pair(integer n, const std::function<void()>& cfg, F exe, real delt = kDelt) {
  // Holds one output per step, so y[k] is what the block gave at step k, with k = 0 the time-zero
  // step. It is declared before the rig because the rig's callback appends to it by reference.
  std::vector<real> y;
  ControlRig rig({}, delt);
  rig.configure = [&] {
    // The identity has to be in place before cfg() runs, because a warning raised by the
    // configuration carries these two numbers.
    e_warn::comp_id1 = 7;
    e_warn::comp_id2 = 9;
    cfg();
  };
  rig.dsdyn = [&] { y.push_back(exe(ctrl::iii)); };
  rig.run_from_start(n);
  return y;
}

// Spares the callers the signed-to-unsigned cast. The index is not checked, so k must lie in
// 0..n-1 of the run that filled y.
real at(const std::vector<real>& y, integer k) { return y[static_cast<std::size_t>(k)]; }

// ---------------------------------------------------------------------------
// Counter

TEST(Counter1, WrapsOrSaturatesAtBothEndsAndResetsIntoTheRange) {
  // One row is one time step, and the rows build on each other: the count left by a row is where
  // the next one starts. Inserting or reordering rows changes the expected values of those after
  // it. In the last row, with wrap on, 3 counts up to 0 and the reset then gives 2; resetting
  // first would give 3.
  struct Step {
    integer direction, reset, initial;
    integer wrap_on, wrap_off;  // expected count with wrap on and off
  };
  const std::vector<Step> steps = {
      {0, 0, 7, 7, 7},    // time zero: the initial value, not limited
      {0, 1, 7, 3, 3},    // reset to 7 gives the upper value
      {1, 0, 0, 0, 3},    // up from 3
      {1, 0, 0, 1, 3},
      {-1, 0, 0, 0, 2},
      {-1, 0, 0, 3, 1},   // down from 0 wraps to the top
      {-1, 1, -5, 0, 0},  // reset to -5 gives the lower value
      {-1, 0, 0, 3, 0},
      {1, 1, 2, 2, 2},    // the reset follows the count
  };
  // Each wrap setting gets its own run, since the count is carried from step to step and the
  // setting is fixed at configuration.
  for (integer wrap : {1, 0}) {
    const std::vector<real> y = run_pair(
        static_cast<integer>(steps.size()), [&] { counter1_cfg(0, 3, wrap); },
        [&](integer k) {
          const Step& s = steps[static_cast<std::size_t>(k)];
          // A value outside every expected count, so an exe that leaves its output unwritten fails
          // the comparison.
          integer c = -99;
          counter1_exe(s.direction, s.reset, s.initial, c);
          return static_cast<real>(c);
        });
    for (std::size_t k = 0; k < steps.size(); ++k)
      EXPECT_EQ(y[k], wrap ? steps[k].wrap_on : steps[k].wrap_off) << "wrap " << wrap << " step " << k;
  }
}

// The top is the largest signed 32-bit value, where adding 1 before comparing with the limit would
// overflow, which is undefined in C++. Step 0 yields the initial value, already at the top, and
// the two later steps count up against it with wrap off, so all three must read 2147483647.
TEST(Counter1, CountsAtTheEndOfTheIntegerRangeDoNotOverflow) {
  const integer top = 2147483647;
  const std::vector<real> y = run_pair(
      3, [&] { counter1_cfg(top - 2, top, 0); },
      [&](integer) {
        integer c = 0;
        counter1_exe(1, 0, top, c);
        return static_cast<real>(c);
      });
  for (real v : y) EXPECT_EQ(v, top);
}

// ---------------------------------------------------------------------------
// Shapes: ramp, surge, transfer characteristic

struct ShapeCase {
  // An input and the output the characteristic must give for it.
  real x, y;
};

// Feeds case k at step k of a single run, so one configuration serves the whole list. This suits
// blocks whose output depends on the present input alone; a block with memory would make the
// result depend on the order of the cases.
template <class Exe>
void expect_shape(const std::function<void()>& cfg, Exe exe, const std::vector<ShapeCase>& cases) {
  const std::vector<real> y = run_pair(
      static_cast<integer>(cases.size()), cfg, [&](integer k) {
        // No case expects -999, so an output left unwritten shows up as a failure.
        real out = -999.0;
        exe(cases[static_cast<std::size_t>(k)].x, out);
        return out;
      });
  for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_NEAR(y[k], cases[k].y, 1e-12) << "x " << cases[k].x;
}

// Inputs sit on the breakpoints as well as between them, which pins down the side each breakpoint
// belongs to.
TEST(ConfiguredShapes, RampSurgeAndTransferCharacteristic) {
  // From (1, -2) to (3, 6) the slope is 8 / 2 = 4, so x = 2 gives -2 + 4 = 2. Outside the two
  // thresholds the end values hold.
  expect_shape([] { ramp1_cfg(1.0, 3.0, -2.0, 6.0); }, ramp1_exe,
               {{0.0, -2.0}, {1.0, -2.0}, {2.0, 2.0}, {3.0, 6.0}, {9.0, 6.0}});
  // The rise covers 0..1, the top of 2 covers 1..2 and the fall covers 2..4: x = 3 is halfway down
  // the fall and gives 2 * (4 - 3) / (4 - 2) = 1.
  expect_shape([] { surge1_cfg(0.0, 1.0, 2.0, 4.0, 2.0); }, surge1_exe,
               {{-1.0, 0.0}, {0.5, 1.0}, {1.5, 2.0}, {3.0, 1.0}, {4.0, 0.0}, {5.0, 0.0}});
  // No rise: 0 up to X1, then the top.
  expect_shape([] { surge1_cfg(1.0, 1.0, 2.0, 3.0, 5.0); }, surge1_exe,
               {{1.0, 0.0}, {1.0001, 5.0}, {2.0, 5.0}, {2.5, 2.5}, {3.5, 0.0}});
  // No top and no fall: a ramp that drops to 0 at its end.
  expect_shape([] { surge1_cfg(0.0, 2.0, 2.0, 2.0, 4.0); }, surge1_exe, {{1.0, 2.0}, {2.0, 4.0}, {2.1, 0.0}});
  // The last two arguments are the slopes below the lower and above the upper point: x = -3 gives
  // -2 + 0.5 * (-2) = -3, and x = 5 gives 4 + 0.25 * 4 = 5. Between the points the line rises by 6
  // over 2, so x = 0 gives 1.
  expect_shape([] { txferfnc1_cfg(-1.0, -2.0, 1.0, 4.0, 0.5, 0.25); }, txferfnc1_exe,
               {{-3.0, -3.0}, {-1.0, -2.0}, {0.0, 1.0}, {1.0, 4.0}, {5.0, 5.0}});
  // X1 = X2: the middle vanishes.
  expect_shape([] { txferfnc1_cfg(1.0, 0.0, 1.0, 2.0, 1.0, 3.0); }, txferfnc1_exe,
               {{0.0, -1.0}, {1.0, 0.0}, {1.0 + 1e-9, 2.0 + 3e-9}, {2.0, 5.0}});
}

// Equal output values are a warning and not a stop, unlike the cases in ConfigurationChecks. The
// input runs from 0 to 1.9, so both the ramp and the part beyond its end at 1.0 are visited.
TEST(ConfiguredShapes, AFlatRampIsWarnedAndRuns) {
  ControlRig rig;
  std::vector<real> y;
  rig.configure = [] {
    e_warn::comp_id1 = 3;
    e_warn::comp_id2 = 4;
    ramp1_cfg(0.0, 1.0, 2.5, 2.5);
  };
  rig.dsdyn = [&] {
    real out = 0.0;
    ramp1_exe(0.1 * ctrl::iii, out);
    y.push_back(out);
  };
  rig.run_from_start(20);
  // Asserting the size first keeps the indexing below in range. A count of one after 20 steps also
  // shows that the warning is not repeated by the exe calls.
  ASSERT_EQ(rig.warnings().size(), 1U);
  EXPECT_EQ(rig.warnings()[0].text, "Outputs at the begining and at the end of ramp are the same.");
  EXPECT_EQ(rig.warnings()[0].id1, 3);
  EXPECT_EQ(rig.warnings()[0].id2, 4);
  for (real v : y) EXPECT_EQ(v, 2.5);
}

// ---------------------------------------------------------------------------
// Configuration checks

TEST(ConfigurationChecks, BadParametersAreWarnedAndEndTheRunWithTheirStopName) {
  // The warnings are listed in the order they must appear; routine is the name printed in the stop
  // line, which is not the name of the cfg function.
  struct Case {
    std::function<void()> cfg;
    std::vector<std::string> warnings;
    const char* routine;
  };
  // The first surge row breaks two orderings and expects both texts, so the first failure must not
  // cut the remaining checks short. The row with four equal X values passes the pairwise checks,
  // which allow equality, and fails on X1 < X4 alone. Both delays stop under the same name.
  const std::vector<Case> cases = {
      {[] { counter1_cfg(3, 3, 0); }, {"Lower value must be less than upper value."}, "COUNTER"},
      {[] { ramp1_cfg(2.0, 2.0, 0.0, 1.0); }, {"Start of ramp should be less than saturating input"}, "RAMP"},
      {[] { surge1_cfg(1.0, 0.5, 3.0, 2.0, 1.0); },
       {"X1 Cannot be greater than X2", "X3 Cannot be greater than X4"},
       "SURGE"},
      {[] { surge1_cfg(0.0, 2.0, 1.0, 3.0, 1.0); }, {"X2 Cannot be greater than X3"}, "SURGE"},
      {[] { surge1_cfg(1.0, 1.0, 1.0, 1.0, 1.0); }, {"X1 must be less than X4"}, "SURGE"},
      {[] { sawtooth1_cfg(1.0, 1.0); }, {"Maximum must be greater than minimum"}, "SAWTOOTH"},
      {[] { txferfnc1_cfg(1.0, 0.0, 0.5, 0.0, 0.0, 0.0); },
       {"Upper threshold cannot be less than lower threshold."},
       "TXFER_FUNC"},
      {[] { delay1_cfg(0, -1, 1e-3); }, {"Maximum number of samples cannot be negative."}, "DELAY"},
      {[] { delay1_cfg(1, 10, -1e-3); }, {"Delay time cannot be negative."}, "DELAY"},
      {[] { delay2_cfg(0, -4, 0, 1e-3, 0.0); }, {"Maximum number of samples cannot be negative."}, "DELAY"},
      {[] { delay2_cfg(1, 5, 1, -1e-9, 0.0); }, {"Delay time cannot be negative."}, "DELAY"},
  };
  for (const Case& c : cases) {
    ControlRig rig;
    rig.configure = [&] {
      e_warn::comp_id1 = 11;
      e_warn::comp_id2 = 12;
      c.cfg();
    };
    // The configuration runs inside start(), so the stop is thrown there, before any step.
    EXPECT_THROW(rig.start(), AbnormalStop) << c.routine;
    const std::vector<Warning> w = rig.warnings();
    ASSERT_EQ(w.size(), c.warnings.size()) << c.routine;
    for (std::size_t k = 0; k < w.size(); ++k) {
      EXPECT_EQ(w[k].text, c.warnings[k]);
      EXPECT_EQ(w[k].id1, 11);
      EXPECT_EQ(w[k].id2, 12);
    }
    const std::string stop = std::string("ERROR: Abnormal termination of KARVO by ") + c.routine;
    const std::string out = rig.console();
    const std::size_t first = out.find(stop);
    EXPECT_NE(first, std::string::npos) << out;
    // The search resumes past the first stop line, because that line itself contains the text
    // being looked for. A second hit would mean that the two-warning surge row had stopped twice.
    EXPECT_EQ(out.find("Abnormal termination", first + stop.size()), std::string::npos) << "one stop";
  }
}

// ---------------------------------------------------------------------------
// Triangle wave

TEST(Sawtooth1, StartsInTheMiddleRisingAndReachesTheLimitsAtQuarterPeriods) {
  // Steps 0..800 cover two periods of 400 steps. The wave starts at the middle of its limits, (1 +
  // -1) / 2 = 0, and rises for a quarter period, 100 steps.
  const std::vector<real> y = run_pair(
      801, [] { sawtooth1_cfg(1.0, -1.0); },
      [](integer) {
        real out = 0.0;
        sawtooth1_exe(50.0, out);
        return out;
      });
  EXPECT_EQ(at(y, 0), 0.0);
  EXPECT_NEAR(at(y, 100), 1.0, 1e-9);   // 5 ms
  EXPECT_NEAR(at(y, 300), -1.0, 1e-9);  // 15 ms
  EXPECT_NEAR(at(y, 400), 0.0, 1e-9);   // one period
  // Compares the second period with the first point by point; the last pair is steps 800 and 400.
  for (integer k = 0; k + 400 <= 800; ++k) EXPECT_NEAR(at(y, k + 400), at(y, k), 1e-9) << k;
  for (real v : y) {
    EXPECT_LE(v, 1.0 + 1e-12);
    EXPECT_GE(v, -1.0 - 1e-12);
  }
}

// ---------------------------------------------------------------------------
// Configured delays

TEST(ConfiguredDelays, SampleCounts) {
  // Never started or stepped: it is here to set the time step that the sample count is derived
  // from.
  ControlRig rig({}, kDelt);
  // With interpolation (true) the quotient 3.9 is cut to 3, the remainder being left to the
  // interpolation; without it, 3.9 and 3.5 round to 4. The second argument caps the result, so 9
  // steps with a maximum of 5 give 5.
  EXPECT_EQ(configured_delay_samples(3.9 * kDelt, 10, true, 0.0), 3);
  EXPECT_EQ(configured_delay_samples(3.9 * kDelt, 10, false, 0.0), 4);
  EXPECT_EQ(configured_delay_samples(3.5 * kDelt, 10, false, 0.0), 4);
  EXPECT_EQ(configured_delay_samples(9.0 * kDelt, 5, false, 0.0), 5);
  EXPECT_EQ(configured_delay_samples(0.4 * kDelt, 5, true, 0.0), 0);
  // The quotient is 2e34, beyond any integer type, so converting it before applying the cap would
  // be undefined.
  EXPECT_EQ(configured_delay_samples(1e30, 7, false, 0.0), 7);
  // 0.3 / 0.1 is just below 3 in binary: the nudge of delay2 takes it as 3.
  e_s1::delt = 0.1;
  // The quotient comes out as 2.9999999999999996 and is cut to 2; a nudge of 2e-15 lifts it over
  // 3.
  EXPECT_EQ(configured_delay_samples(0.3, 10, true, 0.0), 2);
  EXPECT_EQ(configured_delay_samples(0.3, 10, true, 2e-15), 3);
}

struct DelayCase {
  const char* name;
  integer interpolate;
  integer which;  // 1 delay1, 2 delay2 with the input of time zero, 3 delay2 with V
  real fill;      // the output before the first sample reaches it
};

// Runs the same ramp input through both delays and through the different fills, so the rows differ
// in the first five outputs and agree afterwards.
TEST(ConfiguredDelays, FourStepsOfDelayAndTheFillBeforeIt) {
  const real v = -8.0;
  for (const DelayCase c : {DelayCase{"delay1", 0, 1, 0.0}, DelayCase{"delay1 interpolated", 1, 1, 0.0},
                            DelayCase{"delay2 input", 0, 2, 100.0}, DelayCase{"delay2 V", 1, 3, v}}) {
    const std::vector<real> y = run_pair(
        30,
        [&] {
          if (c.which == 1) {
            delay1_cfg(c.interpolate, 10, 4 * kDelt);
          } else {
            // The third argument picks the fill: 0 takes the input of time zero, here 100, and 1
            // takes v. The value v is passed in both cases, so a delay2 that ignored the choice
            // would show -8 in the wrong row.
            delay2_cfg(c.interpolate, 10, c.which == 2 ? 0 : 1, 4 * kDelt, v);
          }
        },
        [&](integer k) {
          real out = 0.0;
          const real x = 100.0 + 3.0 * k;
          if (c.which == 1) {
            delay1_exe(x, out);
          } else {
            delay2_exe(x, out);
          }
          return out;
        });
    // Step 4 still gives the fill, although the input of time zero is then exactly four steps old.
    // The first delayed input seen is that of step 1, at step 5: 100 + 3 * 1 = 103.
    for (integer k = 0; k <= 4; ++k) EXPECT_EQ(at(y, k), c.fill) << c.name << " step " << k;
    for (integer k = 5; k < 30; ++k) EXPECT_NEAR(at(y, k), 100.0 + 3.0 * (k - 4), 1e-9) << c.name << " step " << k;
  }
}

// A delay shorter than half a step, and a delay of any length allowed no
// sample (a maximum of 0: n = 0, ts = 0), pass their input through.
TEST(ConfiguredDelays, ADelayShorterThanHalfAStepOrWithoutSamplesPassesItsInputThrough) {
  struct Case {
    integer which;  // 1 delay1, 2 delay2
    integer n_max;
    real t;  // in steps
  };
  for (integer interpolate : {0, 1})
    for (const Case c : {Case{2, 10, 0.4}, Case{1, 0, 4.0}, Case{2, 0, 4.0}}) {
      const std::vector<real> y = run_pair(
          6,
          [&] {
            if (c.which == 1) {
              delay1_cfg(interpolate, c.n_max, c.t * kDelt);
            } else {
              // The fill of 55 equals none of the inputs 1..6, so a fill that reached the output
              // would be noticed.
              delay2_cfg(interpolate, c.n_max, 1, c.t * kDelt, 55.0);
            }
          },
          [&](integer k) {
            real out = 0.0;
            if (c.which == 1) {
              delay1_exe(1.0 + k, out);
            } else {
              delay2_exe(1.0 + k, out);
            }
            return out;
          });
      for (integer k = 0; k < 6; ++k)
        EXPECT_EQ(at(y, k), 1.0 + k) << "delay" << c.which << " N " << c.n_max << " interpolate " << interpolate;
    }
}

TEST(ConfiguredDelays, ACutSampleCountHoldsBetweenSamples) {
  // T = 12 steps, N = 3, no interpolation: samples every 4 steps.
  const real h = 1.0 / 16384.0;
  // The step is a power of two, so 12 * h and the sampling instants are exact and rounding cannot
  // move a sample by a step.
  const std::vector<real> y = run_pair(
      26, [&] { delay1_cfg(0, 3, 12 * h); },
      [](integer k) {
        real out = 0.0;
        delay1_exe(1.0 * k, out);
        return out;
      },
      h);
  // The fill and the sample of time zero are both 0, so this stretch does not tell them apart.
  for (integer k = 0; k <= 12; ++k) EXPECT_EQ(at(y, k), 0.0) << k;
  // The sample taken at step 4 is held for four steps, so its age grows from 9 steps at step 13 to
  // the full 12 at step 16.
  for (integer k = 13; k <= 16; ++k) EXPECT_EQ(at(y, k), 4.0) << k;
  for (integer k = 17; k <= 20; ++k) EXPECT_EQ(at(y, k), 8.0) << k;
  for (integer k = 21; k <= 24; ++k) EXPECT_EQ(at(y, k), 12.0) << k;
}

// ---------------------------------------------------------------------------
// check_inequility

TEST(CheckInequility, TheFourComparisonsAndAnyOtherCode) {
  struct Case {
    integer code;
    real a, b;
    bool want;
  };
  // Codes 1 to 4 are <, <=, > and >=. Each has a row with equal operands, which separates the
  // strict from the non-strict form; any other code gives false.
  for (const Case c : {Case{1, 1, 2, true}, Case{1, 2, 2, false}, Case{2, 2, 2, true}, Case{2, 3, 2, false},
                       Case{3, 3, 2, true}, Case{3, 2, 2, false}, Case{4, 2, 2, true}, Case{4, 1, 2, false},
                       Case{5, 1, 2, false}, Case{0, 2, 1, false}, Case{-1, 2, 2, false}}) {
    // Starts as the opposite of the expected answer, so a call that does not write the result
    // fails.
    logical r = !c.want;
    check_inequility(c.code, c.a, c.b, r);
    EXPECT_EQ(r, c.want) << c.code << " " << c.a << " " << c.b;
  }
}

// ---------------------------------------------------------------------------
// Storage invariants of every pair

real wave(integer k) { return std::sin(0.41 * k) + 0.05 * k; }

// One row per cfg/exe pair, with the storage that each half claims. The callbacks capture add by
// value because the rows are returned and outlive this function.
std::vector<BlockCase> pair_table() {
  auto add = [](Trace& t, real v) { t.push_back(v); };
  std::vector<BlockCase> v;
  v.push_back({.name = "counter1",
               .claims = CounterLayout::exe,
               .call = [=](integer k, Trace& t) {
                 integer c = 0;
                 // The direction cycles through -1, 0 and 1, and a reset to 2 comes at every
                 // seventh step, time zero included.
                 counter1_exe(k % 3 - 1, k % 7 == 0, 2, c);
                 add(t, c);
               },
               .configure = [] { counter1_cfg(-2, 4, 1); },
               .configure_claims = CounterLayout::cfg});
  v.push_back({.name = "ramp1",
               .claims = RampLayout::exe,
               .call = [=](integer k, Trace& t) {
                 real y = 0.0;
                 ramp1_exe(wave(k), y);
                 add(t, y);
               },
               .configure = [] { ramp1_cfg(-0.5, 0.5, 1.0, 3.0); },
               .configure_claims = RampLayout::cfg});
  v.push_back({.name = "surge1",
               .claims = SurgeLayout::exe,
               .call = [=](integer k, Trace& t) {
                 real y = 0.0;
                 surge1_exe(wave(k), y);
                 add(t, y);
               },
               .configure = [] { surge1_cfg(-0.5, 0.0, 0.5, 1.5, 2.0); },
               .configure_claims = SurgeLayout::cfg});
  v.push_back({.name = "sawtooth1",
               .claims = SawtoothLayout::exe,
               .call = [=](integer k, Trace& t) {
                 real y = 0.0;
                 // The frequency changes at each step, 900, 910, 920, 930 and round again, so the
                 // wave cannot be checked as a function of time at one fixed frequency.
                 sawtooth1_exe(900.0 + 10.0 * (k % 4), y);
                 add(t, y);
               },
               .configure = [] { sawtooth1_cfg(2.0, -1.0); },
               .configure_claims = SawtoothLayout::cfg});
  // A delay of 3.9 steps with interpolation is cut to 3 samples, hence exe1(3, true). The claim
  // and the configured delay must be changed together.
  v.push_back({.name = "delay1",
               .claims = DelayLayout::exe1(3, true),
               .call = [=](integer k, Trace& t) {
                 real y = 0.0;
                 delay1_exe(wave(k), y);
                 add(t, y);
               },
               .configure = [] { delay1_cfg(1, 10, 3.9 * kDelt); },
               .configure_claims = DelayLayout::cfg1});
  // Nine steps of delay exceed the maximum of 4 samples, so the claim is for 4 and the samples lie
  // more than one step apart.
  v.push_back({.name = "delay2",
               .claims = DelayLayout::exe2(4, false),
               .call = [=](integer k, Trace& t) {
                 real y = 0.0;
                 delay2_exe(wave(k), y);
                 add(t, y);
               },
               .configure = [] { delay2_cfg(0, 4, 1, 9.0 * kDelt, 0.7); },
               .configure_claims = DelayLayout::cfg2});
  v.push_back({.name = "txferfnc1",
               .claims = TxferLayout::exe,
               .call = [=](integer k, Trace& t) {
                 real y = 0.0;
                 txferfnc1_exe(wave(k), y);
                 add(t, y);
               },
               .configure = [] { txferfnc1_cfg(-0.2, 0.0, 0.6, 1.0, 2.0, 0.5); },
               .configure_claims = TxferLayout::cfg});
  // Taken by reference so that the stored rows themselves get the larger limit.
  for (BlockCase& c : v) c.limits.rtcf = 32;  // two surges
  return v;
}

// A new pair needs just a row in pair_table to be covered here.
TEST(ConfiguredInvariants, EveryPairKeepsItsClaimResumesAndRepeatsAndStaysInsideIt) {
  for (const BlockCase& c : pair_table()) expect_invariants(c);
}

}  // namespace
}  // namespace karvo::ctlrig
