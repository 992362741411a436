// Continuous control blocks against the physics of their transfer
// functions (step responses of lags, washouts, lead-lags and integrators,
// rate limits, DC gains), their edge rules, and the storage invariants of
// the whole family.
#include "engine/controls/continuous.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/modules.h"
#include "engine/base/run_state.h"
#include "tests/controls/step_driver.h"
#include "tests/support/control_rig.h"

namespace karvo::ctlrig {
namespace {

constexpr real kDelt = 50e-6;

using ctltest::run_block;

// A unit step applied from step 1 on (0 at time zero).
real unit_step(integer iii) { return iii >= 1 ? 1.0 : 0.0; }

// ---------------------------------------------------------------------------
// realp2: the two branches and their boundary.

struct Realp2Case {
  const char* name;
  real t_steps;  // T in steps
  bool exponential;
};

class Realp2Step : public ::testing::TestWithParam<Realp2Case> {};

TEST_P(Realp2Step, UnitStepFollowsTheBranchFormula) {
  const Realp2Case& c = GetParam();
  const real g = 2.5;
  const real t = c.t_steps * kDelt;
  const std::vector<real> y = run_block(60, [&](integer k) { return realp2(g, t, unit_step(k)); });
  const real d = kDelt / (2.0 * t);
  const real r = (1.0 - d) / (1.0 + d);
  EXPECT_EQ(y[0], 0.0);
  for (integer n = 1; n < 60; ++n) {
    const real want = c.exponential ? g * (1.0 - std::exp(-n * kDelt / t))
                                    : g - g / (1.0 + d) * std::pow(r, n - 1);
    EXPECT_NEAR(y[static_cast<std::size_t>(n)], want, 1e-12 * std::max(1.0, std::abs(want))) << "step " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Branches, Realp2Step,
                         ::testing::Values(Realp2Case{"Exponential3", 3.0, true},
                                           Realp2Case{"ExponentialAtBoundary", 5.0, true},
                                           Realp2Case{"TrapezoidalPastBoundary", 5.0001, false},
                                           Realp2Case{"Trapezoidal40", 40.0, false},
                                           Realp2Case{"NegativeSmallIsExponential", -5.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Realp2, ZeroTimeConstantFollowsAtOnceAndTimeZeroIsSteady) {
  const std::vector<real> y0 = run_block(5, [](integer k) { return realp2(3.0, 0.0, 1.0 + k); });
  for (integer k = 0; k < 5; ++k) EXPECT_EQ(y0[static_cast<std::size_t>(k)], 3.0 * (1.0 + k));
  // At time zero the output is G X whatever T is, and it stays there for a
  // constant input.
  for (real t : {1e-3, 10 * kDelt, 2 * kDelt}) {
    const std::vector<real> y = run_block(4, [&](integer) { return realp2(0.5, t, 4.0); });
    for (real v : y) EXPECT_NEAR(v, 2.0, 1e-15) << t;
  }
}

// ---------------------------------------------------------------------------
// One table for the lag, washout and lead-lag blocks of all three families:
// a unit step applied from step 1 on, sampled where the block runs. The
// enable families run only every fourth step, so each enabled call covers
// four steps at once and must land on the exact response.

struct FamilyCase {
  const char* name;
  integer every;  // the block is enabled in steps that are multiples of this
  std::function<real(real x, integer enable)> call;
  std::function<real(real t)> response;  // exact unit-step response at time t after the step
  integer first = 1;  // first step compared
};

constexpr real kG = 1.7;
constexpr real kT1 = 3 * kDelt;
constexpr real kTSmall = 4 * kDelt;  // classic blocks: the exponential branch
constexpr real kT = 10 * kDelt;

real lag(real t, real tc) { return 1.0 - std::exp(-t / tc); }

std::vector<FamilyCase> family_cases() {
  return {
      {"difpl2", 1, [](real x, integer) { return difpl2(kTSmall, x); },
       [](real t) { return std::exp(-t / kTSmall); }},
      {"ldlag2", 1, [](real x, integer) { return ldlag2(kT1, kTSmall, kG, x); },
       [](real t) { return kG * (1.0 - (1.0 - kT1 / kTSmall) * std::exp(-t / kTSmall)); }},
      {"vrealp8", 4, [](real x, integer e) { return vrealp8(kG, kT, x, 0.0, 0, e); },
       [](real t) { return kG * lag(t, kT); }, 4},
      {"vdifpl8", 4, [](real x, integer e) { return vdifpl8(kG, kT, x, 0.0, 0, e); },
       [](real t) { return kG / kT * std::exp(-t / kT); }, 4},
      {"vldlag8", 4, [](real x, integer e) { return vldlag8(kT1, kT, kG, x, 0.0, 0, e); },
       [](real t) { return kG * (1.0 - (1.0 - kT1 / kT) * std::exp(-t / kT)); }, 4},
      {"realpole", 4, [](real x, integer e) { return realpole(0, e, 0, kG, kT, x, 0.0, -10.0, 10.0); },
       [](real t) { return kG * lag(t, kT); }, 4},
      {"diffpole", 4, [](real x, integer e) { return diffpole(0, e, 0, kG, kT, x, 0.0, -10.0, 10.0); },
       [](real t) { return kG * std::exp(-t / kT); }, 4},
      {"ldlgpole", 4, [](real x, integer e) { return ldlgpole(0, e, 0, kT1, kT, kG, x, 0.0, -10.0, 10.0); },
       [](real t) { return kG * (1.0 - (1.0 - kT1 / kT) * std::exp(-t / kT)); }, 4},
  };
}

TEST(ContinuousFamilies, StepResponsesAreExactWhereTheBlockRuns) {
  for (const FamilyCase& c : family_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<real> y =
        run_block(41, [&](integer k) { return c.call(unit_step(k), k % c.every == 0 ? 1 : 0); });
    for (integer n = c.first; n <= 40; n += c.every) {
      // The step is taken as applied at the start of step 1's interval, so
      // step n has seen it for n steps.
      EXPECT_NEAR(y[static_cast<std::size_t>(n)], c.response(n * kDelt), 1e-9 * std::abs(c.response(0.0)) + 1e-12)
          << "step " << n;
    }
    // Between enabled steps the output is held.
    if (c.every > 1) {
      EXPECT_EQ(y[5], y[4]);
    }
  }
}

TEST(ContinuousFamilies, OneEnabledStepCatchesUpALongFreeze) {
  // Enabled at step 0, frozen over steps 1-11, enabled at step 12 with the
  // input stepped to 1 from step 1: the one call covers all twelve steps.
  const real want = kG * lag(12 * kDelt, kT);
  const std::vector<real> v =
      run_block(13, [](integer k) { return vrealp8(kG, kT, unit_step(k), 0.0, 0, k % 12 == 0); });
  EXPECT_NEAR(v[12], want, 1e-13);
  EXPECT_EQ(v[11], 0.0);
  const std::vector<real> p =
      run_block(13, [](integer k) { return realpole(0, k % 12 == 0, 0, kG, kT, unit_step(k), 0.0, 0.0, 0.0); });
  EXPECT_NEAR(p[12], want, 1e-13);
}

TEST(ContinuousFamilies, EnabledEveryFourthStepCachesTheFourStepFactor) {
  ControlRig rig;
  real t = kT;
  rig.dsdyn = [&] { vrealp8(1.0, t, 1.0, 0.0, 0, ctrl::iii % 4 == 0 ? 1 : 0); };
  rig.run_from_start(9);  // the last call (step 8) is enabled after 3 skipped steps
  EXPECT_EQ(e_s2::stor(4), std::exp(-4 * kDelt / kT));
  EXPECT_EQ(e_s2::stor(7), 4.0);
  // A time constant moved by less than the tolerance keeps the cache; a
  // larger move recomputes it.
  t = kT + 1e-11;
  rig.run(4);
  EXPECT_EQ(e_s2::stor(3), kT);
  t = kT + 1e-9;
  rig.run(4);
  EXPECT_EQ(e_s2::stor(3), t);
  EXPECT_EQ(e_s2::stor(4), std::exp(-4 * kDelt / t));
}

// ---------------------------------------------------------------------------
// Classic blocks: their own rules.

TEST(Difpl2, TrapezoidalDecayAndConstantInput) {
  const real t = 10 * kDelt;
  const std::vector<real> c = run_block(10, [&](integer) { return difpl2(t, 3.0); });
  for (real v : c) EXPECT_EQ(v, 0.0);
  const std::vector<real> y = run_block(10, [&](integer k) { return difpl2(t, unit_step(k)); });
  const real b = 0.05;
  for (std::size_t n = 2; n < y.size(); ++n) EXPECT_NEAR(y[n], y[n - 1] * (1 - b) / (1 + b), 1e-14);
}

TEST(Ldlag2, TrapezoidalLagShowsTheStepOneCallLateAndEqualConstantsPassAtOnce) {
  const real t2 = 20 * kDelt;
  const real t1 = 5 * kDelt;
  const std::vector<real> y = run_block(4000, [&](integer k) { return ldlag2(t1, t2, 2.0, unit_step(k)); });
  // Step 1: the direct part 2 T1/T2 alone; the lag part appears from step 2.
  EXPECT_NEAR(y[1], 2.0 * t1 / t2, 1e-15);
  EXPECT_GT(y[2], y[1]);
  EXPECT_NEAR(y.back(), 2.0, 1e-9);  // DC gain G
  const std::vector<real> same = run_block(5, [&](integer k) { return ldlag2(t2, t2, 2.0, unit_step(k) + 1.0); });
  for (integer k = 0; k < 5; ++k) EXPECT_NEAR(same[static_cast<std::size_t>(k)], 2.0 * (unit_step(k) + 1.0), 1e-15);
}

TEST(Ldlag2, ZeroLagIsALeadOnARamp) {
  // G (1 + s T1) on the ramp a t: G (a t + T1 a) once the ramp has begun.
  const real t1 = 7 * kDelt, a = 40.0;
  const std::vector<real> y = run_block(10, [&](integer k) { return ldlag2(t1, 0.0, 2.0, a * k * kDelt); });
  EXPECT_EQ(y[0], 0.0);
  for (integer n = 1; n < 10; ++n) EXPECT_NEAR(y[static_cast<std::size_t>(n)], 2.0 * a * (n * kDelt + t1), 1e-12);
}

TEST(Intgl3, ConstantInputGivesTheExactRampAndTheLimitsHold) {
  const real t = 0.02;
  const std::vector<real> y = run_block(50, [&](integer) { return intgl3(0.25, -100.0, 100.0, t, 3.0); });
  for (integer n = 0; n < 50; ++n) EXPECT_NEAR(y[static_cast<std::size_t>(n)], 0.25 + 3.0 * n * kDelt / t, 1e-13);
  const std::vector<real> top = run_block(50, [&](integer) { return intgl3(0.0, -1.0, 0.004, t, 3.0); });
  EXPECT_EQ(top.back(), 0.004);
  // Crossed limits: the lower limit wins.
  const std::vector<real> crossed = run_block(3, [&](integer) { return intgl3(0.5, 1.0, 0.0, t, 3.0); });
  for (real v : crossed) EXPECT_EQ(v, 1.0);
}

TEST(Pi3, StartsAtKpXPlusRAndIntegratesTheInputItself) {
  const real kp = 2.0, t = 0.01, r = 0.5, x = 1.5;
  const std::vector<real> y = run_block(30, [&](integer) { return pi3(kp, t, -100.0, 100.0, r, x); });
  for (integer n = 0; n < 30; ++n) EXPECT_NEAR(y[static_cast<std::size_t>(n)], kp * x + r + x * n * kDelt / t, 1e-12);
  const std::vector<real> lim = run_block(3, [&](integer) { return pi3(kp, t, -1.0, 1.0, r, x); });
  for (real v : lim) EXPECT_EQ(v, 1.0);
}

TEST(Deriv1, RateOfChangeOfTheProduct) {
  const std::vector<real> y = run_block(6, [](integer k) { return deriv1(3.0, 1.0 + 0.2 * k); });
  EXPECT_EQ(y[0], 0.0);
  for (std::size_t n = 1; n < y.size(); ++n) EXPECT_NEAR(y[n], 0.6 / kDelt, 1e-6);
}

TEST(Limit, UpperTestedFirst) {
  struct Case {
    real lo, up, x, want;
  };
  const Case cases[] = {{0, 1, 2, 1}, {0, 1, -1, 0}, {0, 1, 0.5, 0.5}, {1, 0, 0.5, 0}, {1, 0, -1, 1}, {1, 0, 2, 0}};
  for (const Case& c : cases) EXPECT_EQ(limit(c.lo, c.up, c.x), c.want) << c.lo << " " << c.up << " " << c.x;
}

TEST(RateLimits, RampAtExactlyTheRatePerStep) {
  // rate_limiter: magnitudes of the rates, read every call.
  std::vector<real> y;
  {
    ControlRig rig;
    rig.dsdyn = [&] {
      real out = 0.0;
      rate_limiter(-200.0, -100.0, ctrl::iii == 0 ? 0.0 : (ctrl::iii < 30 ? 1.0 : -1.0), out);
      y.push_back(out);
    };
    rig.run_from_start(60);
  }
  for (std::size_t n = 1; n < 30; ++n) EXPECT_NEAR(y[n] - y[n - 1], std::min(200.0 * kDelt, 1.0 - y[n - 1]), 1e-15);
  EXPECT_NEAR(y[30] - y[29], -100.0 * kDelt, 1e-15);
  // ramp3: the rates of time zero stay; later changes are not seen.
  const std::vector<real> r = run_block(20, [](integer k) { return ramp3(k == 0 ? 100.0 : 1e6, 50.0, unit_step(k)); });
  for (std::size_t n = 1; n < r.size(); ++n) EXPECT_NEAR(r[n] - r[n - 1], 100.0 * kDelt, 1e-15);
  const std::vector<real> small = run_block(3, [](integer k) { return ramp3(100.0, 50.0, 1e-3 * unit_step(k)); });
  EXPECT_EQ(small[2], 1e-3);
}

// ---------------------------------------------------------------------------
// cmpxp5

TEST(Cmpxp5, DcGainAndSelectorsAtTheSteadyStart) {
  const real g = 3.0, w = 2 * 3.141592653589793 * 200.0;
  // From a steady start the low-pass output stays at G X.
  const std::vector<real> steady = run_block(200, [&](integer) { return cmpxp5(1, g, 0.7, w, 2.0); });
  for (real v : steady) EXPECT_NEAR(v, 6.0, 1e-12);
  // A step: the low-pass settles at G X, the band-pass and high-pass at 0.
  for (integer k : {0, 1, 10}) {
    const std::vector<real> y = run_block(4000, [&](integer n) { return cmpxp5(k, g, 0.7, w, unit_step(n)); });
    EXPECT_NEAR(y.back(), g, 1e-6) << k;
  }
  for (integer k : {2, 3}) {
    const std::vector<real> y = run_block(4000, [&](integer n) { return cmpxp5(k, g, 0.7, w, unit_step(n)); });
    EXPECT_NEAR(y.back(), 0.0, 1e-6) << k;
  }
  // At time zero every selector reads x1 = 0, x2 = G X, r = 0.
  const real want[] = {6, 6, 0, 0, 6, 6, 0, 6, 6, 0, 6};  // K = 0 .. 10
  for (integer k = 0; k <= 10; ++k) {
    const std::vector<real> y = run_block(1, [&](integer) { return cmpxp5(k, g, 0.7, w, 2.0); });
    EXPECT_EQ(y[0], want[k]) << k;
  }
}

TEST(Cmpxp5, DampingAboveOneIsAQualityFactor) {
  const real w = 1000.0;
  for (auto [zeta, want] : {std::pair{2.0, 0.25}, std::pair{-0.5, -0.5}, std::pair{0.7, 0.7}}) {
    ControlRig rig;
    rig.dsdyn = [&] { cmpxp5(1, 1.0, zeta, w, 1.0); };
    rig.run_from_start(1);
    EXPECT_NEAR(e_s2::stor(5), want + w * kDelt, 1e-15) << zeta;
  }
}

// ---------------------------------------------------------------------------
// Enable families: their own rules.

TEST(EnableFamilies, IntegralWithZeroTimeConstantStandsStill) {
  const std::vector<real> y = run_block(10, [](integer k) { return vintgl8(0.0, -10.0, 10.0, 0.0, 5.0, k == 2, 1); });
  for (real v : y) EXPECT_EQ(v, 0.0);
  const std::vector<real> r = run_block(10, [](integer k) { return vintgl8(2.0, -10.0, 10.0, 0.0, 5.0, k == 2, 1); });
  EXPECT_EQ(r[1], 0.0);
  for (std::size_t n = 2; n < r.size(); ++n) EXPECT_EQ(r[n], 2.0);
}

TEST(EnableFamilies, IntegralIsTheTrapezoidOverTheElapsedSteps) {
  const real t = 0.01;
  const std::vector<real> y = run_block(21, [&](integer k) { return vintgl8(0.0, -10.0, 10.0, t, 1.0, 0, k % 4 == 0); });
  // Step 0 already integrates one step of the input against a previous
  // input of 0: half a step.
  for (integer n = 0; n <= 20; n += 4) EXPECT_NEAR(y[static_cast<std::size_t>(n)], (n + 0.5) * kDelt / t, 1e-13);
}

TEST(EnableFamilies, Vpi9ResetGivesTheResetValueAndRestartsTheIntegral) {
  const real kp = 1.0, x = 2.0;
  std::vector<real> y;
  real integral = 0.0;
  {
    ControlRig rig;
    rig.dsdyn = [&] {
      const integer k = ctrl::iii;
      // Enabled at steps 0-4 and 6-; a reset while not enabled at step 5.
      y.push_back(vpi9(kp, 1e9, -100.0, 100.0, 5.0, x, k == 5, k != 5));
      if (k == 5) integral = e_s2::stor(2);
    };
    rig.run_from_start(8);
  }
  EXPECT_EQ(y[5], 5.0);
  EXPECT_EQ(integral, 3.0);  // the integral restarts from R - Kp X
  EXPECT_NEAR(y[6], 5.0, 1e-6);
  // An enabled reset: the output after the reset is R (a huge T adds
  // almost nothing).
  const std::vector<real> e = run_block(4, [&](integer k) { return vpi9(kp, 1e12, -100.0, 100.0, 5.0, x, k == 2, 1); });
  EXPECT_NEAR(e[2], 5.0, 1e-12);
}

TEST(EnableFamilies, ResetWhileNotEnabledSetsTheHeldOutput) {
  const std::vector<real> y = run_block(6, [](integer k) { return vrealp8(1.0, kT, 1.0, 7.0, k == 2, k >= 4); });
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(y[2], 7.0);
  EXPECT_EQ(y[3], 7.0);
  // Enabled again after skipping steps 0-3 from the reset value.
  const real f = std::exp(-5 * kDelt / kT);
  EXPECT_NEAR(y[4], 7.0 * f + (1.0 - f), 1e-13);
}

TEST(EnableResetLimit, ZeroGainAndLimitsAndLateEnable) {
  const std::vector<real> z =
      run_block(8, [](integer k) { return realpole(k == 3, k % 2, 1, 0.0, kT, 1.0 + k, 2.0, -1.0, 1.0); });
  for (real v : z) EXPECT_EQ(v, 0.0);
  // The limit switch keeps G s within the limits for a positive gain.
  const std::vector<real> lim =
      run_block(100, [](integer k) { return realpole(0, 1, 1, 2.0, kT, k == 0 ? 0.0 : 5.0, 0.0, -1.0, 1.5); });
  EXPECT_NEAR(lim.back(), 1.5, 1e-15);
  // A reset while not enabled takes the limited reset value.
  const std::vector<real> rs =
      run_block(3, [](integer k) { return realpole(k == 1, 0, 1, 2.0, kT, 0.0, 9.0, -1.0, 1.5); });
  EXPECT_NEAR(rs[1], 1.5, 1e-15);
  // diffpole not enabled at time zero: the first enabled step differences
  // the input against the stored previous input of zero.
  const std::vector<real> d =
      run_block(4, [](integer k) { return diffpole(0, k == 3, 0, 1.0, kT, 2.0, 0.0, -10.0, 10.0); });
  EXPECT_EQ(d[0], 0.0);
  const real u = std::exp(-4 * kDelt / kT);
  EXPECT_NEAR(d[3], u * 2.0, 1e-14);
}

TEST(EnableResetLimit, AnEnabledResetRestartsFromTheResetValue) {
  // Reset at step 10 with R = 4: the output is R there and the lag then
  // moves from R towards G X = 1 by the exact exponential.
  const std::vector<real> y =
      run_block(20, [](integer k) { return realpole(k == 10, 1, 0, 2.0, kT, 0.5, 4.0, 0.0, 0.0); });
  EXPECT_NEAR(y[10], 4.0, 1e-15);
  for (integer n = 11; n < 20; ++n)
    EXPECT_NEAR(y[static_cast<std::size_t>(n)], 1.0 + 3.0 * std::exp(-(n - 10) * kDelt / kT), 1e-13);
}

TEST(EnableResetLimit, TimeZeroStartsAtTheSteadyStateEnabledOrNot) {
  for (integer enable : {0, 1}) {
    const std::vector<real> y = run_block(3, [&](integer) { return realpole(0, enable, 0, 2.0, kT, 1.5, 0.0, 0, 0); });
    for (real v : y) EXPECT_NEAR(v, 3.0, 1e-15) << enable;
    const std::vector<real> l =
        run_block(3, [&](integer) { return ldlgpole(0, enable, 0, kT1, kT, 2.0, 1.5, 0.0, 0, 0); });
    for (real v : l) EXPECT_NEAR(v, 3.0, 1e-15) << enable;
  }
}

// ---------------------------------------------------------------------------
// Storage invariants over every block, every path walked: inputs moving,
// enable on and off, resets, limit switches, time constants changing
// (cache recomputed and kept) and the zero time constant.

real wave(integer k) { return std::sin(0.37 * k) + (k > 11 ? 1.0 : 0.0); }
integer enabled(integer k) { return k % 4 == 0 || k > 30 ? 1 : 0; }
integer reset(integer k) { return k % 9 == 5 ? 1 : 0; }
real moving_t(integer k) { return k < 20 ? kT : 2 * kT; }

std::vector<BlockCase> block_table() {
  auto add = [](Trace& t, real v) { t.push_back(v); };
  std::vector<BlockCase> v;
  v.push_back({.name = "realp2",
               .claims = {.stor = 6},
               .call = [=](integer k, Trace& t) {
                 for (real tc : {0.0, 3 * kDelt, 20 * kDelt}) add(t, realp2(1.5, tc, wave(k)));
               }});
  v.push_back({.name = "difpl2",
               .claims = {.stor = 6},
               .call = [=](integer k, Trace& t) {
                 for (real tc : {0.0, 3 * kDelt, 20 * kDelt}) add(t, difpl2(tc, wave(k)));
               }});
  v.push_back({.name = "ldlag2",
               .claims = {.stor = 6},
               .call = [=](integer k, Trace& t) {
                 for (real tc : {0.0, 3 * kDelt, 20 * kDelt}) add(t, ldlag2(kT1, tc, 2.0, wave(k)));
               }});
  v.push_back({.name = "intgl3",
               .claims = {.stor = 6},
               .call = [=](integer k, Trace& t) {
                 add(t, intgl3(0.1, -0.3, 0.4, 1e-3, wave(k)));
                 add(t, intgl3(0.1, 1.0, 0.0, 0.0, wave(k)));
               }});
  v.push_back({.name = "pi3",
               .claims = {.stor = 3},
               .call = [=](integer k, Trace& t) { add(t, pi3(0.5, 1e-3, -0.6, 0.8, 0.2, wave(k))); }});
  v.push_back({.name = "deriv1",
               .claims = {.stor = 1},
               .call = [=](integer k, Trace& t) { add(t, deriv1(2.0, wave(k))); }});
  v.push_back({.name = "cmpxp5",
               .claims = {.stor = 15},
               .call = [=](integer k, Trace& t) {
                 for (integer sel : {1, 2, 5}) add(t, cmpxp5(sel, 1.2, sel == 5 ? 3.0 : 0.4, 2000.0, wave(k)));
               }});
  v.push_back({.name = "ramp3",
               .claims = {.stor = 3},
               .call = [=](integer k, Trace& t) { add(t, ramp3(2000.0, 3000.0, wave(k))); }});
  v.push_back({.name = "rate_limiter",
               .claims = {.storf = 1},
               .call = [=](integer k, Trace& t) {
                 real y = 0.0;
                 rate_limiter(2000.0, -3000.0, wave(k), y);
                 add(t, y);
               }});
  v.push_back({.name = "limit", .claims = {}, .call = [=](integer k, Trace& t) { add(t, limit(-0.5, 0.5, wave(k))); }});
  v.push_back({.name = "vrealp8",
               .claims = {.stor = 16},
               .call = [=](integer k, Trace& t) {
                 add(t, vrealp8(1.5, moving_t(k), wave(k), 0.3, reset(k), enabled(k)));
                 add(t, vrealp8(1.5, 0.0, wave(k), 0.3, reset(k), enabled(k)));
               }});
  v.push_back({.name = "vdifpl8",
               .claims = {.stor = 16},
               .call = [=](integer k, Trace& t) {
                 add(t, vdifpl8(1.5, moving_t(k), wave(k), 0.3, reset(k), enabled(k)));
                 add(t, vdifpl8(1.5, 0.0, wave(k), 0.3, reset(k), enabled(k)));
               }});
  v.push_back({.name = "vldlag8",
               .claims = {.stor = 16},
               .call = [=](integer k, Trace& t) {
                 add(t, vldlag8(kT1, moving_t(k), 1.5, wave(k), 0.3, reset(k), enabled(k)));
                 add(t, vldlag8(kT1, moving_t(k), 0.0, wave(k), 0.3, reset(k), enabled(k)));
               }});
  v.push_back({.name = "vintgl8",
               .claims = {.stor = 16},
               .call = [=](integer k, Trace& t) {
                 add(t, vintgl8(0.3, -0.2, 0.5, moving_t(k), wave(k), reset(k), enabled(k)));
                 add(t, vintgl8(0.3, -0.2, 0.5, 0.0, wave(k), reset(k), enabled(k)));
               }});
  v.push_back({.name = "vpi9",
               .claims = {.stor = 9},
               .call = [=](integer k, Trace& t) {
                 add(t, vpi9(0.7, moving_t(k), -0.4, 0.9, 0.25, wave(k), reset(k), enabled(k)));
               }});
  auto pole_case = [=](const char* name, integer storf, auto f) {
    return BlockCase{.name = name,
                     .claims = {.stori = 4, .storf = 2 * storf},
                     .call = [=](integer k, Trace& t) {
                       add(t, f(reset(k), enabled(k), k % 3, 1.5, moving_t(k), wave(k)));
                       add(t, f(reset(k), enabled(k) * 3, 1, -0.8, 0.0, wave(k)));
                     }};
  };
  v.push_back(pole_case("realpole", 5, [](integer r, integer e, integer l, real g, real t, real x) {
    return realpole(r, e, l, g, t, x, 0.4, -0.5, 0.6);
  }));
  v.push_back(pole_case("diffpole", 5, [](integer r, integer e, integer l, real g, real t, real x) {
    return diffpole(r, e, l, g, t, x, 0.4, -0.5, 0.6);
  }));
  v.push_back(pole_case("ldlgpole", 6, [](integer r, integer e, integer l, real g, real t, real x) {
    return ldlgpole(r, e, l, kT1, t, g, x, 0.4, -0.5, 0.6);
  }));
  return v;
}

TEST(ContinuousInvariants, EveryBlockClaimsItsTabledCountOnEveryPath) {
  for (const BlockCase& c : block_table()) expect_claims(c);
}

TEST(ContinuousInvariants, SaveAndResumeContinueBitForBit) {
  for (const BlockCase& c : block_table()) expect_resume_identical(c);
}

TEST(ContinuousInvariants, ARepeatedDataStartReproducesTheFirstRun) {
  for (const BlockCase& c : block_table()) expect_repeat_identical(c);
}

TEST(ContinuousInvariants, InstancesKeepToTheirOwnLocations) {
  for (const BlockCase& c : block_table()) expect_instances_independent(c);
}

}  // namespace
}  // namespace karvo::ctlrig
