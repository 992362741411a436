// Phase-locked loops against balanced three-phase sets (lock, a frequency
// step, the frequency limits), their guards and warnings, and the converter
// control blocks against their defining instants and formulas; then the
// storage invariants of every block that keeps state.
#include "engine/controls/pll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "tests/support/control_rig.h"

namespace karvo::ctlrig {
namespace {

// Puts phase-locked loops with differing signatures behind one calling form, so that each scenario
// is written once and run on all of them. run_loop builds a three-phase set from a phase angle
// that it advances step by step, and returns the outputs of every step for the tests to compare
// with the known source. The control blocks are driven by inputs whose crossings or sampling
// instants are known in advance, so the expected values follow from step counts and the 50 us
// step. The loops and the blocks with storage are finally gathered as BlockCase entries and put
// through the shared invariant checks.
constexpr real kPi = 3.141592653589793;
constexpr real kDelt = 50e-6;
constexpr RigLimits kLimits{.stor = 128, .stori = 64, .storf = 64, .rtcf = 16};

// The angle is in radians and the frequency in Hz; the error is in degrees, as the 90 expected in
// the angle guard test shows.
struct PllOut {
  real angle = 0.0, error = 0.0, freq = 0.0;
};

// One loop, fed (va, vb, vc) with the frequency boundaries lo/hi (used by
// tveka1_exe only).
struct Loop {
  const char* name;
  real lo, hi;  // its frequency limits per unit of f0
  // Null for a loop without a configuration step; assigning it to the rig is therefore guarded by
  // a test wherever a loop is run.
  std::function<void(real vbase, real f0)> configure;
  // Hides the order of the outputs, which differs: tvekt3 gives the frequency first, the others
  // the angle. A loop that takes its bases at configuration ignores the last two arguments.
  std::function<PllOut(real va, real vb, real vc, real kp, real ki, real vbase, real f0)> call;
};

// The limits in this table are what the limit test checks against, so they must agree with the
// loops. For tveka1 they also have to match the 1.1 and 0.9 passed in its call.
std::vector<Loop> loops() {
  return {
      {"tvekt3", 0.8, 1.2, nullptr,
       [](real a, real b, real c, real kp, real ki, real vb, real f0) {
         PllOut o;
         tvekt3(a, b, c, kp, ki, vb, f0, o.freq, o.angle, o.error);
         return o;
       }},
      {"tvekn3", 0.5, 1.5, nullptr,
       [](real a, real b, real c, real kp, real ki, real vb, real f0) {
         PllOut o;
         tvekn3(a, b, c, kp, ki, vb, f0, 0.0, 0.0, o.angle, o.error, o.freq);
         return o;
       }},
      {"tveka3", 0.8, 1.2, nullptr,
       [](real a, real b, real c, real kp, real ki, real vb, real f0) {
         PllOut o;
         tveka3(a, b, c, kp, ki, vb, f0, 0.0, 0.0, o.angle, o.error, o.freq);
         return o;
       }},
      {"tveka1", 0.9, 1.1, [](real vb, real f0) { tveka1_cfg(vb, f0); },
       [](real a, real b, real c, real kp, real ki, real, real) {
         PllOut o;
         // The upper boundary comes before the lower one.
         tveka1_exe(a, b, c, kp, ki, 0.0, 0.0, 1.1, 0.9, o.angle, o.error, o.freq);
         return o;
       }},
  };
}

// Runs a loop on the balanced set V sin(psi), V sin(psi - 2pi/3), V sin(psi
// + 2pi/3), psi advancing at f(t) Hz.
std::vector<PllOut> run_loop(const Loop& l, integer steps, real v, real f0, const std::function<real(real)>& f,
                             real kp = 50.0, real ki = 900.0) {
  std::vector<PllOut> out;
  real psi = 0.0;
  ControlRig rig(kLimits, kDelt);
  if (l.configure) rig.configure = [&] { l.configure(v, f0); };
  rig.dsdyn = [&] {
    // The phase stays at 0 for the step at time zero and then grows by 2 pi f dt, about 0.0157 rad
    // per step at 50 Hz. Adding it up, instead of using f times t, keeps the waveform continuous
    // when the frequency steps.
    if (!e_s1::timezero) psi += 2 * kPi * f(e_s1::time) * kDelt;
    const real t = 2 * kPi / 3;
    // v is both the amplitude and the voltage base, so the loop sees a set of one per unit
    // whatever v is.
    out.push_back(l.call(v * std::sin(psi), v * std::sin(psi - t), v * std::sin(psi + t), kp, ki, v, f0));
  };
  rig.run_from_start(steps);
  return out;
}

// The advance from a to b, both in [0, 2 pi), across a possible wrap: from 6.28 to 0.01 the
// difference is -6.27, and adding 2 pi gives about 0.0132.
real angle_step(real a, real b) {
  real d = b - a;
  if (d < 0) d += 2 * kPi;
  return d;
}

TEST(Pll, LocksOntoABalancedSetAtItsBaseAmplitude) {
  for (const Loop& l : loops()) {
    for (real f0 : {50.0, 60.0}) {
      // 20,000 steps are one second, the time allowed for the loop to settle before its last two
      // outputs are examined.
      const std::vector<PllOut> o = run_loop(l, 20000, 2.0, f0, [&](real) { return f0; });
      const PllOut& a = o[o.size() - 2];
      const PllOut& b = o.back();
      EXPECT_NEAR(b.freq, f0, 1e-7) << l.name << " " << f0;
      EXPECT_NEAR(b.error, 0.0, 1e-5) << l.name << " " << f0;
      // Checks the angle's speed and not its value, so a fixed offset between the loop's angle and
      // the source phase is accepted.
      EXPECT_NEAR(angle_step(a.angle, b.angle), 2 * kPi * f0 * kDelt, 1e-10) << l.name << " " << f0;
      EXPECT_GE(b.angle, 0.0);
      EXPECT_LT(b.angle, 2 * kPi);
    }
  }
}

TEST(Pll, FollowsAStepTo51Hz) {
  for (const Loop& l : loops()) {
    const std::vector<PllOut> o = run_loop(l, 40000, 1.0, 50.0, [](real t) { return t < 1.0 ? 50.0 : 51.0; });
    // Output 19999 is at 0.99995 s, the last one before the step in frequency, so the loop is
    // shown to be locked first. The new 51 Hz lies within the limits of each loop; the narrowest,
    // tveka1, ends at 55 Hz.
    EXPECT_NEAR(o[19999].freq, 50.0, 1e-6) << l.name;
    EXPECT_NEAR(o.back().freq, 51.0, 1e-6) << l.name;
    EXPECT_NEAR(o.back().error, 0.0, 1e-4) << l.name;
  }
}

TEST(Pll, FrequencyStaysWithinTheLimitsForAnyInput) {
  for (const Loop& l : loops()) {
    std::vector<PllOut> out;
    ControlRig rig(kLimits, kDelt);
    if (l.configure) rig.configure = [&] { l.configure(0.5, 50.0); };
    rig.dsdyn = [&] {
      const integer k = ctrl::iii;
      // Unbalanced inputs far above the base of 0.5: the third phase alone jumps between -3 and
      // 100 every 300 steps, which is up to 200 per unit.
      const real a = 40.0 * std::sin(0.7 * k) * std::cos(0.013 * k), b = 25.0 * std::sin(1.9 * k + 1.0),
                 c = (k / 300) % 2 ? 100.0 : -3.0;
      // The proportional gain changes sign every 500 steps and the integral gain is very large,
      // which pushes the frequency against both limits.
      out.push_back(l.call(a, b, c, k % 1000 < 500 ? 5e4 : -5e4, 1e6, 0.5, 50.0));
    };
    rig.run_from_start(3000);
    for (const PllOut& o : out) {
      // The small relative margin allows for rounding in the product of limit and base. For tveka1
      // the range is 45 to 55 Hz, for tvekn3 25 to 75 Hz.
      ASSERT_GE(o.freq, l.lo * 50.0 * (1 - 1e-12)) << l.name;
      ASSERT_LE(o.freq, l.hi * 50.0 * (1 + 1e-12)) << l.name;
      ASSERT_TRUE(std::isfinite(o.angle) && std::isfinite(o.error)) << l.name;
    }
  }
}

TEST(Pll, AZeroVoltageBaseTakesOneForItsReciprocal) {
  for (const Loop& l : loops()) {
    // The reference run has amplitude and base 1.
    const std::vector<PllOut> z = run_loop(l, 50, 1.0, 50.0, [](real) { return 50.0; });
    std::vector<PllOut> o;
    real psi = 0.0;
    ControlRig rig(kLimits, kDelt);
    if (l.configure) rig.configure = [&] { l.configure(0.0, 50.0); };
    rig.dsdyn = [&] {
      // The results are compared exactly below, so the phase must be built with the same
      // operations in the same order as in run_loop; a rearranged product could differ in the last
      // bit.
      if (!e_s1::timezero) psi += 2 * kPi * 50.0 * kDelt;
      const real t = 2 * kPi / 3;
      o.push_back(l.call(std::sin(psi), std::sin(psi - t), std::sin(psi + t), 50.0, 900.0, 0.0, 50.0));
    };
    rig.run_from_start(50);
    // A unit set with base 0 behaves as with base 1.
    EXPECT_EQ(o.back().angle, z.back().angle) << l.name;
    EXPECT_EQ(o.back().freq, z.back().freq) << l.name;
  }
}

TEST(Pll, TheAngleGuardOfTvekn3IsOneOnY) {
  // At the first call theta = 0, so y = alpha = 0.5 and x = -beta = 1e-7.
  const real vb = -0.5e-7 / 0.707106781186548;
  const real va = 0.5 / (1.414213562373095 * 0.577350269189626);
  PllOut n, a;
  ControlRig rig(kLimits, kDelt);
  rig.dsdyn = [&] {
    tvekn3(va, vb, -vb, 0.0, 0.0, 1.0, 50.0, 0.0, -1.0, n.angle, n.error, n.freq);
    tveka3(va, vb, -vb, 0.0, 0.0, 1.0, 50.0, 0.0, -1.0, a.angle, a.error, a.freq);
  };
  // One step only, because the inputs are chosen for theta = 0, which holds at the first call.
  rig.run_from_start(1);
  // Both loops get the same input, with x tiny against y. The angle is then 90 degrees less about
  // 1.1e-5, which tveka3 reports, while tvekn3 must return exactly zero.
  EXPECT_EQ(n.error, 0.0);
  EXPECT_NEAR(a.error, 90.0, 1e-4);
}

TEST(Pll, Tveka1WarnsAtEveryCallAndUsesTheDefaultBoundaries) {
  std::vector<PllOut> out;
  ControlRig rig(kLimits, kDelt);
  rig.configure = [] { tveka1_cfg(1.0, 50.0); };
  rig.dsdyn = [&] {
    PllOut o;
    // The boundaries are given the wrong way round, 0.9 as the upper and 1.1 as the lower, so both
    // are refused. The gain of 1e5 drives the frequency straight onto a limit.
    tveka1_exe(1.0, -0.5, -0.5, 1e5, 0.0, 0.0, -1.0, 0.9, 1.1, o.angle, o.error, o.freq);
    out.push_back(o);
  };
  rig.run_from_start(3);
  const std::vector<Warning> w = rig.warnings();
  // Two warnings at each of three calls. This has to be an ASSERT, as the loop below indexes all
  // six.
  ASSERT_EQ(w.size(), 6u);
  for (std::size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(w[i].text, "Upper tracking boundary must be greater than 1.0");
    EXPECT_EQ(w[i + 1].text, "Lower tracking boundary must be positive, but smaller than 1.0");
  }
  // The frequency ends on 1.2 or 0.8 times 50 Hz, which are the default boundaries and not the
  // ones passed in.
  for (const PllOut& o : out) EXPECT_TRUE(std::abs(o.freq - 60.0) < 1e-9 || std::abs(o.freq - 40.0) < 1e-9) << o.freq;
}

// ---------------------------------------------------------------------------

TEST(Tvpuln, SixAnglesSixtyDegreesApart) {
  // The first element is the input angle in radians, about 30 degrees; the call overwrites it
  // along with the other five.
  real d[6] = {0.5236};
  tvpuln(1, d);
  // Each angle is 60 degrees less than the one before and is wrapped into one turn, so 30 is
  // followed by 330 and not -30.
  const real want[6] = {30.0, 330.0, 270.0, 210.0, 150.0, 90.0};
  for (integer i = 0; i < 6; ++i) EXPECT_NEAR(d[i], want[i], 1e-3) << i;
  real r[6] = {0.5236};
  // With the flag at 0 the same six angles are returned in radians.
  tvpuln(0, r);
  for (integer i = 0; i < 6; ++i) EXPECT_NEAR(r[i], want[i] / 57.29577951308232, 1e-4) << i;
}

TEST(Aplin, InterpolatesAndExtrapolatesAlongTheEndSegments) {
  const real x[3] = {0.0, 1.0, 2.0}, y[3] = {0.0, 10.0, 20.0};
  // Beyond the last point the last slope continues: 20 + 0.5 * 10 = 25.
  EXPECT_DOUBLE_EQ(aplin(3, x, y, 2.5), 25.0);
  EXPECT_DOUBLE_EQ(aplin(3, x, y, -0.5), -5.0);
  EXPECT_DOUBLE_EQ(aplin(3, x, y, 1.5), 15.0);
  EXPECT_DOUBLE_EQ(aplin(3, x, y, 1.0), 10.0);
  // The last two points share x = 1, so that segment has no slope to extrapolate with; the last y
  // is expected instead.
  const real xs[3] = {0.0, 1.0, 1.0}, ys[3] = {0.0, 10.0, 30.0};
  EXPECT_DOUBLE_EQ(aplin(3, xs, ys, 5.0), 30.0);  // vertical last segment
  // Fewer than two points do not make a segment, and the result is 0.
  EXPECT_DOUBLE_EQ(aplin(1, x, y, 5.0), 0.0);
  EXPECT_DOUBLE_EQ(aplin(0, x, y, 5.0), 0.0);
}

TEST(Samp5, InternalClockHoldsTheInputAtWholePeriods) {
  const real dt = 0.004;
  std::vector<real> held, times;
  ControlRig rig(kLimits, dt);
  rig.dsdyn = [&] {
    held.push_back(samp5(3.0 * e_s1::time + 1.0, 100.0, 0, 0.0, 0));
    times.push_back(e_s1::time);
  };
  rig.run_from_start(10);
  // The period of 10 ms is not a multiple of the 4 ms step, so a sample falls between steps. The
  // one at 10 ms shows first at 12 ms, with the value the input had at 10 ms, 3 * 0.01 + 1 = 1.03,
  // and not the 1.036 of the step. The step at 20 ms is left out of the ranges because it
  // coincides with a sampling instant, where rounding decides which value is held.
  for (std::size_t k = 0; k < held.size(); ++k) {
    const real t = times[k];
    if (t < 0.01 - 1e-12) {
      EXPECT_EQ(held[k], 1.0) << t;
    } else if (t >= 0.012 - 1e-12 && t < 0.02 - 1e-12) {
      EXPECT_NEAR(held[k], 1.03, 1e-12) << t;
    } else if (t >= 0.024 - 1e-12 && t < 0.03 - 1e-12) {
      EXPECT_NEAR(held[k], 1.06, 1e-12) << t;
    } else if (t >= 0.032 - 1e-12) {
      EXPECT_NEAR(held[k], 1.09, 1e-12) << t;
    }
  }
}

TEST(Samp5, AFrequencyAboveTheStepRateSamplesEveryStepAndPulsesAreExact) {
  const real dt = 1.0 / 1024;
  std::vector<real> every, pulsed;
  ControlRig rig(kLimits, dt);
  rig.dsdyn = [&] {
    const real x = 2.0 * e_s1::time - 0.5;
    every.push_back(samp5(x, 5000.0, 0, 0.0, 0));
    // The pulse is placed 0.3 of a step before the current time, and the sample must be the input
    // at that instant.
    const real e = 0.3 * dt;
    pulsed.push_back(samp5(x, 0.0, ctrl::iii % 3 == 0 ? 1 : 0, e, 1));
  };
  rig.run_from_start(12);
  for (integer k = 1; k < 12; ++k) {
    EXPECT_DOUBLE_EQ(every[static_cast<std::size_t>(k)], 2.0 * k * dt - 0.5) << k;
    // Integer division gives the latest step with a pulse, so k = 7 gives 6. The sample then
    // belongs to 5.7 steps, where the input is 2 * 5.7 / 1024 - 0.5.
    const integer last = k / 3 * 3;
    // At step 0 there is no earlier value to interpolate from, so the input itself, -0.5, is held
    // until the pulse at step 3.
    const real want = last == 0 ? -0.5 : 2.0 * (last * dt - 0.3 * dt) - 0.5;
    EXPECT_NEAR(pulsed[static_cast<std::size_t>(k)], want, 1e-14) << k;
  }
}

TEST(Gamme6, MeasuresFromTheFirstEdgeToTheOtherInputsEdge) {
  for (bool reverse : {false, true}) {
    std::vector<real> angle;
    std::vector<integer> fresh;
    ControlRig rig(kLimits, kDelt);
    rig.dsdyn = [&] {
      const integer k = ctrl::iii;
      // Reversing swaps which input has its edge first; the second edge is at step 2020 either
      // way, so the result is due at the same step.
      const integer k1 = reverse ? 2020 : 2000, k2 = reverse ? 2000 : 2020;
      const real a = k < k1 ? 1.0 : -1.0;  // falls at k1
      const real b = k < k2 ? -1.0 : 1.0;  // rises at k2
      // Both are cleared before each call, so an angle that persists in the later steps was
      // written again by the block.
      real g = 0.0;
      integer f = 0;
      gamme6(a, b, g, k >= 10 ? 1 : 0, 50.0, f);
      angle.push_back(g);
      fresh.push_back(f);
    };
    rig.run_from_start(2100);
    for (integer k = 0; k < 2100; ++k) EXPECT_EQ(fresh[static_cast<std::size_t>(k)], k == 2020 ? 1 : 0) << k;
    // The edges are 20 steps or 1 ms apart, which at 50 Hz is 360 * 50 * 0.001 = 18 degrees. The
    // sign is negative when the second input has its edge first.
    EXPECT_NEAR(angle[2020], reverse ? -18.0 : 18.0, 1e-9);
    EXPECT_EQ(angle[2019], 0.0);
    EXPECT_EQ(angle.back(), angle[2020]);
  }
}

TEST(Gama18, ReportsACrossingOneCallLateAndFollowsTheLastValve) {
  struct Out {
    real sel, mean, min;
  };
  std::vector<Out> out;
  ControlRig rig(kLimits, kDelt);
  rig.dsdyn = [&] {
    const integer k = ctrl::iii;
    real v[6] = {-1, -1, -1, -1, -1, -1};
    if (k >= 10) v[0] = 1.0;
    if (k >= 20) v[1] = 1.0;
    // The valves have different times, so the selected angle tells which valve it came from: 1 ms
    // is 18 degrees at 50 Hz, 2 ms is 36, and so on.
    const real d[6] = {1e-3, 2e-3, 3e-3, 4e-3, 5e-3, 6e-3};
    Out o{};
    gama18(v, d, 0.0, 50.0, o.sel, o.mean, o.min);
    out.push_back(o);
  };
  rig.run_from_start(30);
  EXPECT_EQ(out[10].sel, 0.0);
  // Valve 1 crosses at step 10 and appears at step 11; its angle then stays selected until valve
  // 2, crossing at step 20, replaces it at step 21.
  EXPECT_NEAR(out[11].sel, 18.0, 1e-12);
  EXPECT_NEAR(out[20].sel, 18.0, 1e-12);
  EXPECT_NEAR(out[21].sel, 36.0, 1e-12);
  EXPECT_NEAR(out[29].sel, 36.0, 1e-12);
  // 21 is the sum of 1 to 6 and the last two factors divide by 6, which gives 63 degrees. The mean
  // thus takes in all six valves, although just two of them have crossed.
  EXPECT_NEAR(out[29].mean, 18.0 * 21 * 0.5 * 0.333333333333333, 1e-12);
  EXPECT_NEAR(out[29].min, 18.0, 1e-12);
}

TEST(Vdvocr, LowAndHighVoltage) {
  real vo = 0.0, i = 0.0;
  // Vd = 0: Vd' = 0.001, the order P / 0.001 limited by Il and Imax.
  vdvocr(1.0, 0.0, 2.0, 0.9, 0.5, 0.3, vo, i);
  EXPECT_DOUBLE_EQ(i, 0.5);
  EXPECT_NEAR(vo, (0.05 / 0.301 + 1.0) * 0.001, 1e-15);  // m = (1 - 0.9) / 2
  vdvocr(1.0, 0.0, 0.4, 0.9, 0.5, 0.3, vo, i);
  EXPECT_DOUBLE_EQ(i, 0.4);  // Il above Imax is replaced by it
  // Above Vh: only Imax limits; Vo = max(Vh + m, Vd').
  vdvocr(-1.0, 0.95, 2.0, 0.8, 0.5, 0.3, vo, i);
  // The order is 1 / 0.951, about 1.05, which is below the limit of 2. The power is negative, but
  // the current order is positive.
  EXPECT_DOUBLE_EQ(i, 1.0 / 0.951);
  EXPECT_DOUBLE_EQ(vo, 0.95);
}

TEST(Svcalloc, AllocationFormulaAndItsRefusals) {
  // Two stages of 0.1 make 0.2, so the numerator is 0.5 - 1.05 * 0.2 = 0.29. In the divisor, twice
  // 0.2 less 0.3 leaves 0.1, giving 1.025 and a result of about 0.283.
  EXPECT_NEAR(e_svcallo(0.5, 2.0, 0.1, -4.0, -0.3), (0.5 - (1.0 + 0.2 / 4.0) * 0.2) / (1.0 + 0.1 / 4.0), 1e-15);
  struct Case {
    std::function<void()> call;
    std::vector<std::string> warnings;
  };
  // Each divisor is made exactly zero by the numbers: (2 * 1 * 0.5 + 1) / 2 is 1 in the second
  // case, and 1 / 10 equals the leakage reactance of 0.1 in the last.
  const std::vector<Case> cases{
      {[] { e_svcallo(0.5, 2.0, 0.1, 0.0, -0.3); }, {"Zero transformer susceptance in the susceptance allocation"}},
      {[] { e_svcallo(0.5, 1.0, 0.5, 2.0, 1.0); }, {"Zero divisor 1 - (2 n b + Bl) / Bt in the susceptance allocation"}},
      {[] { e_svcaloct1_cfg(0, 0.0, 1.0, 0.0, 0.0); },
       {"Unrealistic number of capacitor stages", "Unrealistic transformer leakage reactance",
        "Unrealistic inductive reactive power", "Unrealistic capacitive reactive power"}},
      {[] { e_svcaloct1_cfg(2, 0.1, 1.0, 10.0, 5.0); },
       {"Inductive reactive power gives a reactance equal to the transformer leakage reactance"}},
  };
  for (const Case& c : cases) {
    ControlRig rig(kLimits, kDelt);
    // The configuration calls are also made from the step routine here, so the stop is expected
    // from step and not from start.
    rig.dsdyn = c.call;
    rig.start();
    EXPECT_THROW(rig.step(), AbnormalStop);
    std::vector<std::string> got;
    for (const Warning& w : rig.warnings()) got.push_back(w.text);
    // The whole list is compared, in order: the case with four bad arguments must report all four
    // before the run stops, and no case may add a warning.
    EXPECT_EQ(got, c.warnings);
    EXPECT_TRUE(has_line(rig.lines(), "ERROR: Abnormal termination of KARVO by SVCALLOC"));
  }
  // The pair: Bt = -1/Xt, Bl = -1/(U/|Ql| - Xt), b = 1/((U/|Qc| + Xt) n).
  real alloc = 0.0, bl = 0.0;
  ControlRig rig(kLimits, kDelt);
  rig.configure = [] { e_svcaloct1_cfg(3, 0.1, 1.0, -2.0, 4.0); };
  rig.dsdyn = [&] { e_svcaloct1_exe(0.7, 2.0, alloc, bl); };
  rig.run_from_start(2);
  // With U = 1 and Ql = -2 the reactance is 1 / 2 - 0.1 = 0.4.
  EXPECT_DOUBLE_EQ(bl, -1.0 / 0.4);
  // The stage susceptance has 1 / 4 + 0.1 = 0.35 for its reactance, spread over three stages, and
  // Bt is -1 / 0.1 = -10.
  EXPECT_DOUBLE_EQ(alloc, e_svcallo(0.7, 2.0, 1.0 / (0.35 * 3), -10.0, -2.5));
}

// ---------------------------------------------------------------------------

std::vector<BlockCase> pll_blocks() {
  // The second term does not depend on ph, so phases built from this share a ripple and are not a
  // balanced set.
  auto wave = [](integer k, real ph) { return std::sin(0.2 * k + ph) + 0.1 * std::cos(1.1 * k); };
  std::vector<BlockCase> v;
  // The lambdas below copy the loop, since the vector it belongs to is gone when the cases are
  // run.
  for (const Loop& l : loops()) {
    BlockCase c{.name = l.name,
                .claims = std::string(l.name) == "tveka1" ? Tveka1Layout::exe : pll_claims::tvekt3,
                .call =
                    [=](integer k, Trace& t) {
                      const PllOut o = l.call(wave(k, 0.0), wave(k, -2.1), wave(k, 2.1), 30.0, 500.0, 1.0, 50.0);
                      t.insert(t.end(), {o.angle, o.error, o.freq});
                    },
                .limits = kLimits};
    if (l.configure) {
      c.configure = [=] { l.configure(1.0, 50.0); };
      c.configure_claims = Tveka1Layout::cfg;
    }
    v.push_back(c);
  }
  // Two instances in one case, one driven by its clock and one by pulses, so the claim covers the
  // storage of both. The clock's frequency changes at step 20, while a period is running.
  v.push_back({.name = "samp5",
               .claims = {.stor = 10},
               .call =
                   [=](integer k, Trace& t) {
                     t.push_back(samp5(wave(k, 0.0), k < 20 ? 3000.0 : 7000.0, 0, 0.0, 0));
                     t.push_back(samp5(wave(k, 1.0), 0.0, k % 3 == 0 ? 1 : 0, 20e-6, 1));
                   },
               .limits = kLimits});
  v.push_back({.name = "gama18",
               .claims = pll_claims::gama18,
               .call =
                   [=](integer k, Trace& t) {
                     real vv[6], d[6];
                     for (integer i = 0; i < 6; ++i) {
                       // The offset of 1.047 is about 60 degrees, so the six valves cross one
                       // after another.
                       vv[i] = wave(k, 1.047 * i);
                       d[i] = 1e-3 * (i + 1);
                     }
                     real s = 0.0, m = 0.0, n = 0.0;
                     gama18(vv, d, 0.05, 50.0, s, m, n);
                     t.insert(t.end(), {s, m, n});
                   },
               .limits = kLimits});
  v.push_back({.name = "gamme6",
               .claims = pll_claims::gamme6,
               .call =
                   [=](integer k, Trace& t) {
                     real g = 0.0;
                     integer f = 0;
                     gamme6(wave(k, 0.0), wave(k, 0.8), g, k % 7 == 0 ? 1 : 0, 50.0, f);
                     t.insert(t.end(), {g, static_cast<real>(f)});
                   },
               .limits = kLimits});
  v.push_back({.name = "vdvoci",
               .claims = pll_claims::vdvoci,
               .call =
                   [=](integer k, Trace& t) {
                     real vo = 0.0, i = 0.0;
                     // The wave stays within 1.1 either way, so the third argument moves between
                     // about 0.05 and 1.15 while the others are constant.
                     vdvoci(0.8, 0.2, 0.6 + 0.5 * wave(k, 0.0), 0.3, 0.4, 0.5, 1.2, 0.9, 0.4, 0.3, vo, i);
                     t.insert(t.end(), {vo, i});
                   },
               .limits = kLimits});
  v.push_back({.name = "e_svcaloct1",
               .claims = Svcaloct1Layout::exe,
               .call =
                   [=](integer k, Trace& t) {
                     real a = 0.0, bl = 0.0;
                     e_svcaloct1_exe(wave(k, 0.0), 2.0, a, bl);
                     t.insert(t.end(), {a, bl});
                   },
               .configure = [] { e_svcaloct1_cfg(3, 0.1, 1.0, -2.0, 4.0); },
               .configure_claims = Svcaloct1Layout::cfg,
               .limits = kLimits});
  return v;
}

TEST(PllInvariants, ClaimsResumeRepeatAndInstances) {
  for (const BlockCase& c : pll_blocks()) expect_invariants(c);
}

}  // namespace
}  // namespace karvo::ctlrig
