// Delays, sample-and-hold, timer, signal generator, ramp, reference angle,
// branch source drivers and the phase advance, against their defining
// behaviour: delayed ramps, sample instants, harmonic sums, line-to-line
// phasors, run-ups, and the order of the phase-advance error.
#include "engine/controls/delays_timers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/storage/modules.h"
#include "tests/support/control_rig.h"

namespace karvo::ctlrig {
namespace {

constexpr real kPi = std::numbers::pi;
constexpr real kDelt = 50e-6;
// A step whose multiples and simple fractions are exact in binary, for
// tests that compare sample instants with step times.
constexpr real kExact = 1.0 / 16384.0;

// Builds a fresh rig, calls f once per step with the step number and returns its outputs, so y[k]
// belongs to step k and time k * delt. Blocks find their storage by claiming it in order, so f
// must make the same claims in each step.
std::vector<real> run_block(integer n, const std::function<real(integer)>& f, real delt = kDelt) {
  std::vector<real> y;
  ControlRig rig({}, delt);
  rig.dsdyn = [&] { y.push_back(f(ctrl::iii)); };
  rig.run_from_start(n);
  return y;
}

real at(const std::vector<real>& y, integer k) { return y[static_cast<std::size_t>(k)]; }

// ---------------------------------------------------------------------------
// delay

TEST(Delay, ThreeSamplesHoldTheTimeZeroInputUntilTheFourthSampleInstant) {
  // T = 3.2 delt, N = 10: n = 3, samples every 1.0667 delt from step 2.
  const std::vector<real> y = run_block(10, [](integer k) { return delay(3.2 * kDelt, 10, 100.0 + k); });
  for (integer k = 0; k <= 4; ++k) EXPECT_EQ(at(y, k), 100.0) << k;
  EXPECT_EQ(at(y, 5), 102.0);  // sampled at step 2, the first sample instant
  EXPECT_EQ(at(y, 6), 103.0);
  EXPECT_EQ(at(y, 7), 104.0);
}

TEST(Delay, ACutSampleCountSamplesAtMultiplesOfTOverNAndHolds) {
  // T = 12 steps, N = 3: samples at steps 4, 8, 12, 16, ...; a sample
  // reaches the output three samples later and is held in between.
  const std::vector<real> y = run_block(30, [](integer k) { return delay(12 * kExact, 3, 1.0 * k); }, kExact);
  for (integer k = 0; k <= 12; ++k) EXPECT_EQ(at(y, k), 0.0) << k;
  // The sample of step 4 shows from step 13, one step after the third sample instant, to step 16,
  // so its lag runs from 9 to 12 steps.
  for (integer k = 13; k <= 16; ++k) EXPECT_EQ(at(y, k), 4.0) << k;
  for (integer k = 17; k <= 20; ++k) EXPECT_EQ(at(y, k), 8.0) << k;
  for (integer k = 21; k <= 24; ++k) EXPECT_EQ(at(y, k), 12.0) << k;
}

TEST(Delay, AWholeNumberOfStepsStaysExactlyThatDelayOverALongRun) {
  // The sample instants are running sums of T/n and the step times are
  // products; at 50 us they part in their last bits within a few steps.
  const std::vector<real> y = run_block(4000, [](integer k) { return delay(4 * kDelt, 10, 1.0 * k); });
  // A sample taken one step early or late through those last bits would break the exact
  // comparison: step 100 must give 96. ASSERT stops at the first miss, so a slip does not print
  // thousands of lines.
  for (integer k = 5; k < 4000; ++k) ASSERT_EQ(at(y, k), k - 4.0) << k;
}

TEST(Delay, NoSampleCountStillTakesOneSampleInsideItsClaim) {
  // n = 0 (T = 0 or N = 0) is taken as one sample: a delay of one step.
  EXPECT_EQ(delay_samples(0.0, 10), 1);
  EXPECT_EQ(delay_samples(5 * kDelt, 0), 1);
  EXPECT_EQ(delay_samples(5 * kDelt, -3), 1);
  const std::vector<real> y = run_block(6, [](integer k) { return delay(0.0, 0, 1.0 + k); });
  EXPECT_EQ(at(y, 0), 1.0);
  for (integer k = 1; k < 6; ++k) EXPECT_EQ(at(y, k), 1.0 * k) << k;
}

TEST(Delay, AHugeSampleCountIsRefusedByTheClaim) {
  // The unary plus turns each lambda into a plain function pointer, which gives the list one
  // element type. The block table below counts n + 2 locations for delay and n + 3 for delayi, so
  // this n takes the count past the largest 32-bit integer, and the claim must still end in the
  // limit message.
  for (auto f : {+[] { delay(1e30, 2147483647, 1.0); }, +[] { delayi(1e30, 2147483647, 1.0); }}) {
    ControlRig rig;
    rig.dsdyn = f;
    rig.start();
    EXPECT_THROW(rig.step(), AbnormalStop);
    EXPECT_NE(rig.console().find("KARVO: STOR array dimension exceeded"), std::string::npos) << rig.console();
  }
}

// ---------------------------------------------------------------------------
// delayi

TEST(Delayi, ARampIsDelayedByExactlyT) {
  // Linear interpolation between samples reproduces a ramp delayed by T,
  // whether the samples come every step (N = 10) or every other (N = 2).
  for (integer n_max : {10, 2}) {
    const std::vector<real> y = run_block(40, [&](integer k) { return delayi(4 * kExact, n_max, 3.0 * k); }, kExact);
    EXPECT_EQ(at(y, 0), 0.0);
    for (integer k = 5; k < 40; ++k) EXPECT_NEAR(at(y, k), 3.0 * (k - 4), 1e-12) << n_max << " step " << k;
  }
}

TEST(Delayi, AtHalfAnIntervalTheOutputIsTheMeanOfTheTwoOldestSamples) {
  // T = 4 delt, N = 2: g = 2 delt; odd steps stand half-way through an
  // interval. Inputs alternate so that a mean differs from both samples.
  const std::vector<real> y = run_block(12, [](integer k) { return delayi(4 * kExact, 2, k % 4 == 0 ? 7.0 : -1.0 * k); }, kExact);
  EXPECT_EQ(at(y, 0), 7.0);  // the input at time zero
  // Samples: time zero fills 7; steps 2, 4, 6 take -2, 7, -6.
  EXPECT_EQ(at(y, 5), (7.0 + -2.0) / 2.0);
  // Step 7 looks back four steps to step 3, which lies midway between the samples of steps 2 and
  // 4: (-2 + 7) / 2 = 2.5. The input of step 3 itself, -3, was not sampled.
  EXPECT_EQ(at(y, 7), (-2.0 + 7.0) / 2.0);
  EXPECT_EQ(at(y, 9), (7.0 + -6.0) / 2.0);
}

// Unlike delay, which turns the same arguments into a delay of one step, delayi puts out the input
// of the current step.
TEST(Delayi, ZeroDelayPassesItsInputThrough) {
  const std::vector<real> y = run_block(5, [](integer k) { return delayi(0.0, 0, 2.0 * k + 1.0); });
  for (integer k = 0; k < 5; ++k) EXPECT_EQ(at(y, k), 2.0 * k + 1.0) << k;
}

// ---------------------------------------------------------------------------
// sampl2

TEST(Sampl2, SamplesEveryPeriodRoundedToWholeSteps) {
  struct Case {
    real p_steps;
    integer every;
  };
  for (const Case c : {Case{10.0, 10}, Case{10.6, 11}, Case{0.0, 1}, Case{10.4, 10}}) {
    const std::vector<real> y = run_block(50, [&](integer k) { return sampl2(c.p_steps * kDelt, 1.0 * k); });
    // The integer division gives the last sample step: with every = 11, step 25 holds the input of
    // step 22.
    for (integer k = 0; k < 50; ++k) EXPECT_EQ(at(y, k), 1.0 * (k / c.every * c.every)) << c.p_steps << " step " << k;
  }
}

// ---------------------------------------------------------------------------
// timer3 (steps of 1/64 s: delay 8 steps, duration 16 steps, t = 1 s at step 64)

constexpr real kTimerStep = 1.0 / 64.0;

// The trigger is active low: an input of 0 lies under the 0.5 threshold and triggers, 1 does not.
// The output is -1 at rest and 5 during the pulse. The step is a power of two, so the delay and
// the duration are exact whole numbers of steps and the edges can be compared step by step.
std::vector<real> run_timer(const std::function<bool(integer)>& active, real delay_time = 0.125) {
  return run_block(
      120,
      [&](integer k) {
        const real a = active(k) ? 0.0 : 1.0;
        return timer3(delay_time, 0.25, a, 0.5, -1.0, 5.0);
      },
      kTimerStep);
}

TEST(Timer3, AShortTriggerGivesV2ForTheDurationAfterTheDelay) {
  const std::vector<real> y = run_timer([](integer k) { return k >= 64 && k <= 67; });
  for (integer k = 0; k < 120; ++k) EXPECT_EQ(at(y, k), k >= 72 && k < 88 ? 5.0 : -1.0) << k;
}

TEST(Timer3, AHeldTriggerKeepsV2AndARetriggerAfterTheEndStartsAgain) {
  // Held from step 64 to 99: V2 from 72 on while held; idle again at 100;
  // a new trigger at 110 re-arms with the delay.
  const std::vector<real> y = run_timer([](integer k) { return (k >= 64 && k <= 99) || k >= 110; });
  for (integer k = 0; k < 120; ++k) {
    // The duration alone would end at step 88, but the held trigger carries V2 to step 99. The
    // second trigger gives 110 + 8 = 118, and the run stops before that pulse ends.
    const bool v2 = (k >= 72 && k < 100) || k >= 118;
    EXPECT_EQ(at(y, k), v2 ? 5.0 : -1.0) << k;
  }
}

TEST(Timer3, AZeroDelayTriggersInTheSameStep) {
  const std::vector<real> y = run_timer([](integer k) { return k == 3; }, 0.0);
  for (integer k = 0; k < 40; ++k) EXPECT_EQ(at(y, k), k >= 3 && k < 19 ? 5.0 : -1.0) << k;
}

// ---------------------------------------------------------------------------
// sgen11

// Sum of harmonics lo .. hi of f, each of amplitude a, at phase 0 at t = 0.
real harmonic_sum(integer lo, integer hi, real a, real f, real t) {
  real v = 0.0;
  for (integer h = lo; h <= hi; ++h) v += a * std::sin(2.0 * kPi * h * f * t);
  return v;
}

TEST(Sgen11, TheCombIsTheSumOfItsHarmonics) {
  struct Case {
    integer n, s;
  };
  const real a = 2.0;
  const real f = 50.0;
  for (const Case c : {Case{3, 1}, Case{7, 1}, Case{7, 3}, Case{5, 5}, Case{6, 0}}) {
    const integer t = c.s < 1 ? 1 : c.s;
    // An s below 1 counts as 1, so the comb has n + 1 - t harmonics that share the amplitude: for
    // n = 7 and s = 3 there are five, each 2 / (0.7285 * 5) = 0.549.
    const real each = a / (0.7285 * (c.n + 1 - t));
    // Nr = 0 leaves out the ramp. The period is that of the lowest harmonic, so ten of them are
    // shortest at s = 5, where they last 0.04 s, and the 800 steps just fit.
    const std::vector<real> y = run_block(800, [&](integer) { return sgen11(c.n, a, f, c.s, 0, 10, 0.0); });
    real worst = 0.0;
    for (integer k = 0; k < 800; ++k)
      worst = std::max(worst, std::abs(at(y, k) - harmonic_sum(t, c.n, each, f, k * kDelt)));
    // The 1e-6 rad offset in the closed form's denominator is the only
    // departure from the sum.
    EXPECT_LT(worst, 2e-3 * a) << c.n << "," << c.s;
  }
}

TEST(Sgen11, TheSquareWaveIsAThreeLevelWaveOfQuarterCyclePulses) {
  const real a = 3.0;
  const std::vector<real> y = run_block(400, [&](integer) { return sgen11(2, a, 50.0, 1, 0, 5, 0.0); });
  integer high = 0, low = 0, zero = 0;
  for (integer k = 0; k < 400; ++k) {  // one period: 400 steps
    const real v = at(y, k);
    const real s = std::sin(2.0 * kPi * 50.0 * k * kDelt);
    // Close to the switching level the last bits of the sine decide the output, so those steps are
    // left out of the exact comparison.
    if (std::abs(std::abs(s) - 0.7071) > 1e-3) {
      EXPECT_EQ(v, s > 0.7071 ? a : (s < -0.7071 ? -a : 0.0)) << k;
    }
    high += v == a;
    low += v == -a;
    zero += v == 0.0;
  }
  EXPECT_NEAR(high, 100, 1);
  EXPECT_NEAR(low, 100, 1);
  EXPECT_NEAR(zero, 200, 2);
}

TEST(Sgen11, TheAmplitudeRampsUpOverNrPeriodsAndTheSignalEndsAfterNrPlusNf) {
  // Nr = 2, f = 50, t0 = 0.1: the factor grows from 0 at 0.1 s to 1 at
  // 0.14 s; Nf = 3 ends the signal at 0.2 s.
  const real a = 1.5;
  std::vector<real> y = run_block(4400, [&](integer) { return sgen11(1, a, 50.0, 1, 2, 3, 0.1); });
  auto value_at = [&](real t) { return at(y, static_cast<integer>(std::lround(t / kDelt))); };
  EXPECT_EQ(value_at(0.0999), 0.0);
  // 5 ms after the start the sine is at its first peak and the ramp at 0.005 / 0.04 = 0.125; at
  // 0.125 s it is 0.025 / 0.04 = 0.625. From 0.14 s the factor stays at 1.
  EXPECT_NEAR(value_at(0.105), a * 0.125, 2e-3 * a);  // peaks of the sine
  EXPECT_NEAR(value_at(0.125), a * 0.625, 2e-3 * a);
  EXPECT_NEAR(value_at(0.145), a, 2e-3 * a);
  EXPECT_NEAR(value_at(0.185), a, 2e-3 * a);
  for (real t : {0.2005, 0.21, 0.215}) EXPECT_EQ(value_at(t), 0.0) << t;
}

TEST(Sgen11, MessagesOfASineAndOfAComb) {
  ControlRig rig;
  rig.dsdyn = [] {
    // The printed start time is the end of the ramp: 0 + 2 / 50 = 0.04 s. For the comb below, the
    // period is that of its lowest harmonic, 1 / 180 = 0.005556 s, and each of its five harmonics
    // has 1 / (0.7285 * 5) = 0.2745.
    sgen11(1, 2.0, 50.0, 1, 2, 3, 0.0);
    sgen11(7, 1.0, 60.0, 3, 0, 4, 0.5);
  };
  rig.run_from_start(1);
  const std::vector<std::string> want = {
      "",
      " **** SIN WAVE SIGNAL OF FREQ =   50.00     & AMPLITUDE   2.000     ****",
      "  3 PERIODS OF  0.2000E-01SECS START AT TIME = 0.4000E-01",
      "",
      " ****  7 HARMONIC FUNCTION GENERATOR BASED ON F =  60.00     ****",
      " AND STARTING AT F =  180.0     HERTZ.",
      " **** EACH HARMONIC HAS AN AMPLITUDE OF  0.2745    ",
      "  4 PERIODS OF  0.5556E-02SECS START AT TIME = 0.5000    ",
  };
  EXPECT_EQ(rig.lines(), want);
}

TEST(Sgen11, BadArgumentsPrintTheirMessagesAndSilenceTheGenerator) {
  struct Case {
    const char* name;
    integer n, s;
    real f, t0;
    bool comb_message;
  };
  const std::vector<std::string> mistake = {
      " **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****",
      "      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE",
      "",
      " **** EXECUTION CONTINUING ****",
      "",
  };
  for (const Case c : {Case{"start above top", 5, 6, 50.0, 0.0, true}, Case{"zero frequency", 1, 1, 0.0, 0.0, false},
                       Case{"negative start", 2, 1, 50.0, -0.1, false}, Case{"type 0", 0, 1, 50.0, 0.0, false}}) {
    ControlRig rig;
    std::vector<real> y;
    rig.dsdyn = [&] { y.push_back(sgen11(c.n, 1.0, c.f, c.s, 0, 5, c.t0)); };
    rig.run_from_start(300);
    std::vector<std::string> want;
    // The heading of the comb is printed before its range is refused, so it comes ahead of the
    // messages when s = 6 exceeds n = 5; the other cases print no heading.
    if (c.comb_message) want = {"", " ****  5 HARMONIC FUNCTION GENERATOR BASED ON F =  50.00     ****"};
    want.insert(want.end(), mistake.begin(), mistake.end());
    EXPECT_EQ(rig.lines(), want) << c.name;
    for (real v : y) EXPECT_EQ(v, 0.0) << c.name;
  }
}

// ---------------------------------------------------------------------------
// ramp2st, e_omegaref

TEST(Ramp2st, BreakpointsAndAVanishingMiddle) {
  EXPECT_EQ(ramp2st(-1.0, 0.0, 2.0, 4.0, 10.0), 2.0);
  EXPECT_EQ(ramp2st(1.0, 0.0, 2.0, 4.0, 10.0), 4.0);
  EXPECT_EQ(ramp2st(4.0, 0.0, 2.0, 4.0, 10.0), 10.0);
  // Both breakpoints lie at x = 1. The middle segment has no width, so the result must not depend
  // on dividing by it: at 1 it is the first level and just above it the second.
  EXPECT_EQ(ramp2st(1.0, 1.0, -3.0, 1.0, 3.0), -3.0);
  EXPECT_EQ(ramp2st(1.0 + 1e-12, 1.0, -3.0, 1.0, 3.0), 3.0);
}

TEST(EOmegaref, TheAngleIsOmegaTimesTimeModuloTwoPi) {
  for (real w : {2.0 * kPi * 50.0, -2.0 * kPi * 60.0}) {
    const std::vector<real> y = run_block(1000, [&](integer) { return e_omegaref(w); });
    for (integer k = 0; k < 1000; ++k) {
      const real v = at(y, k);
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 2.0 * kPi);
      // Compare on the circle.
      const real d = std::remainder(v - w * k * kDelt, 2.0 * kPi);
      EXPECT_NEAR(d, 0.0, 1e-9) << w << " step " << k;
    }
  }
}

// ---------------------------------------------------------------------------
// Branch source drivers

constexpr real kW = 2.0 * kPi * 50.0;

// Runs a driver for n steps with two subsystems and records ebr(b, ss)
// after every step.
struct EbrTrace {
  std::vector<std::vector<real>> v;  // [step][(ss-1)*4 + b-1]
};

// f runs first in each step, then a row of eight values is copied, subsystem 1 in places 0 to 3
// and subsystem 2 in 4 to 7. Thus ebr(2, 1) is r[1] and ebr(4, 2) is r[7].
EbrTrace run_driver(integer n, const std::function<void()>& f, real delt = kDelt) {
  EbrTrace t;
  RigLimits lim;
  lim.subsystems = 2;
  ControlRig rig(lim, delt);
  rig.dsdyn = [&] {
    f();
    std::vector<real> row;
    for (integer ss = 1; ss <= 2; ++ss)
      for (integer b = 1; b <= 4; ++b) row.push_back(branches::ebr(b, ss));
    t.v.push_back(row);
  };
  rig.run_from_start(n);
  return t;
}

TEST(Esys1, PhaseEmfsFormABalancedSetAndANegativeBranchReversesItsPhase) {
  const real v = 10.0, phi = 0.3;
  const EbrTrace t = run_driver(500, [&] { esys1(2, 1, -2, 3, v, kW, phi); });
  for (integer k = 0; k < 500; ++k) {
    const real th = kW * k * kDelt + phi;
    const std::vector<real>& r = t.v[static_cast<std::size_t>(k)];
    EXPECT_NEAR(r[4], v * std::sin(th), 1e-9);
    EXPECT_NEAR(r[5], -v * std::sin(th - 2.0 * kPi / 3.0), 1e-9);
    EXPECT_NEAR(r[6], v * std::sin(th + 2.0 * kPi / 3.0), 1e-9);
  }
}

TEST(Esys1, LineToLineOutputIsRootThreeTimesThePhaseEmfLeadingBy30Degrees) {
  // Subsystem 2 carries the phase EMFs, subsystem 1 the line-to-line ones
  // of the same source: a-b, b-c and c-a of the phase set.
  const real v = 7.0, phi = -0.4;
  const EbrTrace t = run_driver(500, [&] {
    esys1(2, 1, 2, 3, v, kW, phi);
    // A negative subsystem number selects the line-to-line set, here in subsystem 1.
    esys1(-1, 1, 2, 3, v, kW, phi);
  });
  for (const std::vector<real>& r : t.v) {
    // sin(th) - sin(th - 120 degrees) equals root three times sin(th + 30 degrees), so comparing
    // with the differences checks both the size and the lead.
    EXPECT_NEAR(r[0], r[4] - r[5], 1e-7);
    EXPECT_NEAR(r[1], r[5] - r[6], 1e-7);
    EXPECT_NEAR(r[2], r[6] - r[4], 1e-7);
  }
}

TEST(Esys1, ANegativeFrequencyRunsTheMagnitudeUpOverThreeCycles) {
  const real v = 4.0, phi = kPi / 2.0;  // ebr(1) = M cos(w t)
  // The minus sign asks for the run-up. The run covers 3.5 cycles, so cycle 4, at step 1600, is
  // skipped by the break below. After one cycle the magnitude is 4 / 3, and from the third it is
  // the full 4.
  const EbrTrace t = run_driver(1400, [&] { esys1(1, 1, 2, 3, v, -kW, phi); });
  // At whole cycles cos = 1: the magnitude reads directly.
  for (integer cycle = 0; cycle <= 4; ++cycle) {
    const integer k = cycle * 400;
    if (k >= 1400) break;
    const real want = cycle < 3 ? v * cycle / 3.0 : v;
    EXPECT_NEAR(t.v[static_cast<std::size_t>(k)][0], want, 1e-6) << cycle;
  }
}

TEST(Ebr3p2, TheMagnitudeRunsUpLinearlyOverTheRampTime) {
  const real v = 6.0, phi = 0.2;
  for (real tr : {0.1, 0.0}) {
    const EbrTrace t = run_driver(2400, [&] { ebr3p2(1, 1, 2, 3, v, kW, phi, tr); });
    for (integer k : {0, 1, 400, 1000, 1999, 2000, 2300}) {
      const real time = k * kDelt;
      // A ramp of 0.1 s is 2000 steps, so step 1999 is the last one inside it. With tr = 0 the
      // full magnitude holds from step 0 and nothing is divided by tr.
      const real m = tr > time ? v * time / tr : v;
      const real th = kW * time + phi;
      const std::vector<real>& r = t.v[static_cast<std::size_t>(k)];
      EXPECT_NEAR(r[0], m * std::sin(th), 1e-8) << tr << " step " << k;
      EXPECT_NEAR(r[1], m * std::sin(th - 2.0 * kPi / 3.0), 1e-8);
      EXPECT_NEAR(r[2], m * std::sin(th + 2.0 * kPi / 3.0), 1e-8);
    }
    // V/2 at half the ramp.
    if (tr > 0.0) {
      EXPECT_NEAR(t.v[1000][0], 0.5 * v * std::sin(kW * 0.05 + phi), 1e-8);
    }
  }
}

TEST(Ebr1p2, AcAndDcEmfs) {
  const EbrTrace t = run_driver(600, [&] {
    // The last argument selects the form: 0 gives a sine, 1 a steady EMF that leaves frequency and
    // phase out. Both ramp over 0.01 s, which is 200 steps, so step 100 has 1.5 of the final 3.
    ebr1p2(1, 2, 3.0, kW, 0.1, 0.01, 0);
    ebr1p2(2, 4, 3.0, kW, 0.1, 0.01, 1);
  });
  for (integer k : {0, 100, 200, 599}) {
    const real time = k * kDelt;
    const real m = time < 0.01 ? 3.0 * time / 0.01 : 3.0;
    EXPECT_NEAR(t.v[static_cast<std::size_t>(k)][1], m * std::sin(kW * time + 0.1), 1e-9) << k;
    EXPECT_NEAR(t.v[static_cast<std::size_t>(k)][7], m, 1e-12) << k;
  }
}

TEST(Drivers, ABadBranchOrSubsystemEndsTheRunNamingTheDriver) {
  struct Case {
    const char* routine;
    std::function<void()> call;
  };
  // Branches 5 and 0 and subsystem 0 must be refused. A negative branch is legal in esys1, where
  // it reverses a phase, but ebr3p2 refuses it.
  const std::vector<Case> cases = {
      {"ESYS1", [] { esys1(1, 1, 5, 3, 1.0, kW, 0.0); }},
      {"ESYS1", [] { esys1(-3, 1, 2, 3, 1.0, kW, 0.0); }},
      {"EBR3P2", [] { ebr3p2(1, 1, 2, -3, 1.0, kW, 0.0, 0.0); }},
      {"EBR3P2", [] { ebr3p2(0, 1, 2, 3, 1.0, kW, 0.0, 0.0); }},
      {"EBR1P2", [] { ebr1p2(1, 0, 1.0, kW, 0.0, 0.0, 0); }},
  };
  for (const Case& c : cases) {
    ControlRig rig;
    rig.dsdyn = c.call;
    rig.start();
    EXPECT_THROW(rig.step(), AbnormalStop) << c.routine;
    const std::string want = std::string("ERROR: Abnormal termination of KARVO by ") + c.routine;
    EXPECT_NE(rig.console().find(want), std::string::npos) << rig.console();
  }
}

// ---------------------------------------------------------------------------
// edph2

// Largest error of the advanced set against sin(theta + d) over a cycle.
real edph2_error(real delt) {
  real worst = 0.0;
  const real f = 50.0;
  // The angle of one step, by which edph2 is expected to advance each phase: 0.0314 at 100 us. The
  // run covers one cycle, 200 steps at that step size.
  const real d = 2.0 * kPi * f * delt;
  const integer steps = static_cast<integer>(std::lround(1.0 / (f * delt)));
  ControlRig rig({}, delt);
  rig.dsdyn = [&] {
    const real th = 2.0 * kPi * f * e_s1::time;
    real ya = 0.0, yb = 0.0, yc = 0.0;
    edph2(std::sin(th), std::sin(th - 2.0 * kPi / 3.0), std::sin(th + 2.0 * kPi / 3.0), ya, yb, yc, f);
    worst = std::max({worst, std::abs(ya - std::sin(th + d)), std::abs(yb - std::sin(th + d - 2.0 * kPi / 3.0)),
                      std::abs(yc - std::sin(th + d + 2.0 * kPi / 3.0))});
  };
  rig.run_from_start(steps);
  return worst;
}

TEST(Edph2, ErrorAgainstTheExactAdvanceFallsAsTheSquareOfTheStep) {
  const real e1 = edph2_error(100e-6);
  const real e2 = edph2_error(50e-6);
  const real e3 = edph2_error(25e-6);
  // An error that goes with the square of the step falls to a quarter when the step is halved; a
  // first-order method would give a ratio of 2.
  EXPECT_NEAR(e1 / e2, 4.0, 0.05);
  EXPECT_NEAR(e2 / e3, 4.0, 0.05);
  EXPECT_LT(e2, 1e-3);
}

TEST(Edph2, ZeroFrequencyIsTheIdentityAndTheSameVariablesMayBeInAndOut) {
  std::vector<real> y = run_block(3, [](integer k) {
    real a = 1.0 + k, b = -2.0, c = 0.5;
    edph2(a, b, c, a, b, c, 0.0);
    // The weights keep the phases apart in one number, so swapped outputs would show: 1 + k - 20 +
    // 50 = 31 + k.
    return a + 10 * b + 100 * c;
  });
  for (integer k = 0; k < 3; ++k) EXPECT_EQ(at(y, k), 1.0 + k - 20.0 + 50.0);
  // With a frequency, writing in place gives what separate outputs give.
  run_block(3, [](integer) {
    real a = 0.3, b = -0.9, c = 0.6;
    real ya = 0.0, yb = 0.0, yc = 0.0;
    // The separate outputs come first, because the second call overwrites its own inputs. For the
    // results to agree, that call must not use an input it has already replaced.
    edph2(a, b, c, ya, yb, yc, 50.0);
    edph2(a, b, c, a, b, c, 50.0);
    EXPECT_EQ(a, ya);
    EXPECT_EQ(b, yb);
    EXPECT_EQ(c, yc);
    return 0.0;
  });
}

// ---------------------------------------------------------------------------
// Storage invariants over every block.

real wave(integer k) { return std::sin(0.37 * k) + 0.1 * k; }

std::vector<BlockCase> block_table() {
  // Captured by value through [=], because the cases outlive this function; a reference to add
  // would dangle once the table is returned.
  auto add = [](Trace& t, real v) { t.push_back(v); };
  std::vector<BlockCase> v;
  v.push_back({.name = "delay",
               .claims = {.stor = (3 + 2) + (3 + 2) + (1 + 2)},
               .call = [=](integer k, Trace& t) {
                 // delay claims n + 2 locations. The three calls settle on n = 3 from 3.2 steps, n
                 // = 3 from the limit N and n = 1 from zero, which gives 5 + 5 + 3 = 13.
                 add(t, delay(3.2 * kDelt, 10, wave(k)));
                 add(t, delay(10 * kDelt, 3, wave(k)));
                 add(t, delay(0.0, 0, wave(k)));
               }});
  v.push_back({.name = "delayi",
               .claims = {.stor = (4 + 3) + (2 + 3) + (1 + 3)},
               .call = [=](integer k, Trace& t) {
                 // Here the count is n + 3, with n cut to 4 by the delay, set to 2 by N and raised
                 // to 1 from zero: 7 + 5 + 4 = 16.
                 add(t, delayi(4 * kDelt, 10, wave(k)));
                 add(t, delayi(4 * kDelt, 2, wave(k)));
                 add(t, delayi(0.0, 0, wave(k)));
               }});
  v.push_back({.name = "sampl2",
               .claims = {.stor = 2},
               .call = [=](integer k, Trace& t) { add(t, sampl2(3.6 * kDelt, wave(k))); }});
  v.push_back({.name = "timer3",
               .claims = {.stor = 3},
               .call = [=](integer k, Trace& t) {
                 add(t, timer3(3 * kDelt, 4 * kDelt, (k % 11 < 3) ? 0.0 : 1.0, 0.5, -1.0, 1.0));
               }});
  v.push_back({.name = "sgen11",
               .claims = {.stor = 33},
               .call = [=](integer, Trace& t) {
                 // The three calls cover the sine, the square wave and the comb. They claim 33
                 // locations together, so the limit of 80 holds two copies of the case, 66, but
                 // not three.
                 add(t, sgen11(1, 1.0, 500.0, 1, 1, 2, 2 * kDelt));
                 add(t, sgen11(2, 1.0, 700.0, 1, 0, 3, 0.0));
                 add(t, sgen11(7, 1.0, 300.0, 3, 1, 3, 0.0));
               },
               .limits = {.stor = 80}});
  v.push_back({.name = "e_omegaref",
               .claims = {.storf = 2},
               .call = [=](integer k, Trace& t) { add(t, e_omegaref(1000.0 + 10.0 * (k % 3))); }});
  v.push_back({.name = "drivers",
               .claims = {.stor = 3, .storf = 4},
               .call = [=](integer, Trace& t) {
                 // This call combines line-to-line output, a reversed branch and the run-up. Each
                 // value is read before the next driver runs, because ebr3p2 and ebr1p2 write to
                 // branches of the same subsystem.
                 esys1(-1, 1, -2, 3, 2.0, -3000.0, 0.1);
                 add(t, branches::ebr(2, 1));
                 ebr3p2(1, 2, 3, 4, 1.0, 2000.0, 0.0, 5 * kDelt);
                 add(t, branches::ebr(3, 1));
                 ebr1p2(1, 1, 1.0, 2000.0, 0.0, 5 * kDelt, 0);
                 add(t, branches::ebr(1, 1));
               }});
  v.push_back({.name = "edph2",
               .claims = {.stor = 2},
               .call = [=](integer k, Trace& t) {
                 real a = 0.0, b = 0.0, c = 0.0;
                 edph2(wave(k), wave(k + 3), wave(k + 7), a, b, c, 50.0);
                 add(t, a);
                 add(t, b);
                 add(t, c);
               }});
  return v;
}

TEST(DelayTimerInvariants, EveryBlockKeepsItsClaimResumesAndRepeatsAndStaysInsideIt) {
  for (const BlockCase& c : block_table()) {
    // Adds the block's name to failures raised inside the shared helper, so each can be tied to
    // its entry in the table.
    SCOPED_TRACE(c.name);
    expect_invariants(c);
  }
}

}  // namespace
}  // namespace karvo::ctlrig
