// Sampled RMS meters: the sampling clock on its grid, the interpolated
// sample-and-hold, the circular buffer, the RMS of sampled sines and
// constants, the guards on N and F, and the storage invariants.
#include "engine/controls/sampled_meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"
#include "tests/support/control_rig.h"

namespace karvo::ctlrig {
namespace {

constexpr real kPi = std::numbers::pi;
constexpr real kDelt = 50e-6;

RigLimits big_storf() {
  RigLimits l;
  l.storf = 1200;
  l.stori = 16;
  return l;
}

struct Tick {
  integer iii;
  real fraction;
  integer ne;
  integer slot;
};

std::vector<Tick> clock_ticks(integer n, real f, integer steps) {
  std::vector<Tick> v;
  ControlRig rig(big_storf(), kDelt);
  rig.dsdyn = [&] {
    Tick t{ctrl::iii, -1, -1, -1};
    smpl_num(n, f, t.fraction, t.ne, t.slot);
    v.push_back(t);
  };
  rig.run_from_start(steps);
  return v;
}

TEST(SmplNum, SamplesStayOnTheirGridAndAreTakenAtTheNextStep) {
  // 50 Hz, 50 us, N = 64: interval 312.5 us; due at 0, 312.5, 625, 937.5 us,
  // taken at 0, 350, 650, 950 us.
  const std::vector<Tick> t = clock_ticks(64, 50.0, 20);
  std::vector<Tick> taken;
  for (const Tick& k : t) {
    EXPECT_EQ(k.ne, 64);
    if (k.slot != 0) taken.push_back(k);
    else EXPECT_EQ(k.fraction, 0.0);
  }
  ASSERT_EQ(taken.size(), 4u);
  const integer steps[] = {0, 7, 13, 19};
  const real fractions[] = {0.0, 0.75, 0.5, 0.25};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(taken[k].iii, steps[k]);
    EXPECT_NEAR(taken[k].fraction, fractions[k], 1e-9);
    EXPECT_EQ(taken[k].slot, static_cast<integer>(k) + 1);
  }
  // Over many cycles the instants do not drift: 50 cycles of 64 samples in
  // the first second, every fourth on a step with fraction 0.
  const std::vector<Tick> long_run = clock_ticks(64, 50.0, 20000);
  const auto count = std::count_if(long_run.begin(), long_run.end(), [](const Tick& k) { return k.slot != 0; });
  EXPECT_EQ(count, 50 * 64);
  for (const Tick& k : long_run) {
    if (k.iii % 25 != 0) continue;
    EXPECT_TRUE(k.slot != 0 && k.fraction == 0.0) << k.iii;
  }
}

TEST(SmplNum, FastSamplingTakesEveryStepAndGuardsNeNAndF) {
  struct Row {
    integer n;
    real f;
    integer ne;
    integer samples_in_40;
  };
  for (const Row& r : {Row{1000, 50.0, 400, 40},  // F delt N = 2.5: every step, Ne = 1/(delt F)
                       Row{10, 50000.0, 1, 40},   // above 2/delt: Ne would round to 0
                       Row{0, 50.0, 1, 1},        // N < 1 counts as 1: one sample per 20 ms
                       Row{-5, 50.0, 1, 1}, Row{4, 0.0, 4, 1}, Row{4, -50.0, 4, 1}}) {
    const std::vector<Tick> t = clock_ticks(r.n, r.f, 420);
    integer samples = 0;
    for (std::size_t k = 0; k < 40; ++k) {
      EXPECT_EQ(t[k].ne, r.ne) << r.n << " " << r.f;
      if (t[k].slot != 0) ++samples;
      EXPECT_GE(t[k].slot, 0);
      EXPECT_LE(t[k].slot, r.ne);
    }
    EXPECT_EQ(samples, r.samples_in_40) << r.n << " " << r.f;
  }
}

TEST(Smpler, InterpolatesBackToTheInstantAndHoldsBetweenSamples) {
  std::vector<real> y;
  ControlRig rig({}, kDelt);
  // Input 10 k; samples at steps 0, 3 (fraction 0.25) and 5 (fraction 1).
  rig.dsdyn = [&] {
    const integer k = ctrl::iii;
    const integer slot = k == 0 || k == 3 || k == 5 ? 1 : 0;
    const real fraction = k == 3 ? 0.25 : k == 5 ? 1.0 : 0.0;
    real out = -1;
    smpler(slot, fraction, 10.0 * k, out);
    y.push_back(out);
  };
  rig.run_from_start(7);
  EXPECT_EQ(y, (std::vector<real>{0, 0, 0, 27.5, 27.5, 40, 40}));
}

TEST(SampBuff, RunningMeanOfTheLastNSamples) {
  std::vector<real> y;
  ControlRig rig({}, kDelt);
  const std::vector<integer> slots = {1, 0, 2, 3, 0, 1, 9, -1, 2};
  const std::vector<real> x = {4, 99, 8, 12, 99, 16, 99, 99, 20};
  rig.dsdyn = [&] {
    const auto k = static_cast<std::size_t>(ctrl::iii);
    real mean = -1;
    samp_buff(slots[k], 3, x[k], 1.0, mean);
    y.push_back(mean);
  };
  rig.run_from_start(static_cast<integer>(slots.size()));
  // Slots start at 1; slot 0 and slots outside 1..3 hold the mean.
  const std::vector<real> want = {2, 2, 13.0 / 3, 8, 8, 12, 12, 12, 16};
  ASSERT_EQ(y.size(), want.size());
  for (std::size_t k = 0; k < y.size(); ++k) EXPECT_NEAR(y[k], want[k], 1e-12) << k;
}

TEST(SampBuff, ALengthBeyondTheLimitEndsTheRunNamingTheStorage) {
  for (const integer n : {5000, std::numeric_limits<integer>::max()}) {
    ControlRig rig(big_storf(), kDelt);
    rig.dsdyn = [n] {
      real mean;
      samp_buff(1, n, 1.0, 0.0, mean);
    };
    rig.start();
    EXPECT_THROW(rig.step(), AbnormalStop) << n;
    EXPECT_TRUE(has_line(rig.lines(), "KARVO: STORF array dimension exceeded")) << n;
  }
}

std::vector<real> run_rms(integer n, real f, const std::function<real(real)>& x, real k, real x0, integer steps,
                          real delt = kDelt) {
  std::vector<real> y;
  ControlRig rig(big_storf(), delt);
  rig.dsdyn = [&] {
    real out = -1;
    dgtl_rms(n, f, x(e_s1::time), k, x0, out);
    y.push_back(out);
  };
  rig.run_from_start(steps);
  return y;
}

TEST(DgtlRms, SineOnTheStepGridGivesItsRmsOnceACycleIsSampled) {
  // 50 Hz, N samples per cycle every 400 / N steps: instants on the grid.
  for (const integer n : {4, 5, 8, 40, 400}) {
    for (const real phase : {0.0, 0.7}) {
      const real a = 3.0, k = 2.0;
      const std::vector<real> y =
          run_rms(n, 50.0, [&](real t) { return a * std::sin(2 * kPi * 50.0 * t + phase); }, k, 0.0, 1200);
      const std::size_t full = static_cast<std::size_t>(400 - 400 / n);
      for (std::size_t s = full; s < y.size(); ++s)
        ASSERT_NEAR(y[s], k * a / std::sqrt(2.0), 1e-9) << n << " " << phase << " step " << s;
      // Before, the start value weighs in: a partly filled window.
      EXPECT_GT(std::abs(y[full / 2] - k * a / std::sqrt(2.0)), 1e-3) << n;
    }
  }
}

TEST(DgtlRms, ConstantWithItsStartValueFromTheFirstStep) {
  const std::vector<real> y = run_rms(64, 50.0, [](real) { return -1.5; }, 4.0, 1.5, 300);
  for (real v : y) EXPECT_NEAR(v, 6.0, 1e-12);
}

TEST(DgtlRms, FrequencyAboveTwoPerStepUsesOneSlotAndStaysInItsClaim) {
  // Ne = 1: the RMS of the latest sample, |x|; the claim is 6 storf.
  std::vector<real> y;
  real guard = 0;
  ControlRig rig(big_storf(), kDelt);
  rig.dsdyn = [&] {
    const integer before = storage::nstorf;
    real out = -1;
    dgtl_rms(10, 1e5, std::sin(0.3 * ctrl::iii) - 2.0, 1.0, 0.0, out);
    EXPECT_EQ(storage::nstorf, before + 6);
    storage::storf(storage::nstorf) = 7.0;  // the next instance's storage
    y.push_back(out);
    guard = storage::storf(storage::nstorf);
  };
  rig.run_from_start(30);
  for (std::size_t k = 0; k < y.size(); ++k) EXPECT_NEAR(y[k], std::abs(std::sin(0.3 * k) - 2.0), 1e-12);
  EXPECT_EQ(guard, 7.0);
}

TEST(DgtlRms, NoFrequencyTakesOneSampleAndHolds) {
  // F = 0: a sample at time zero only; the window keeps 3 start values.
  const std::vector<real> y = run_rms(4, 0.0, [](real t) { return 2.0 + t; }, 1.0, 1.0, 100);
  for (real v : y) EXPECT_NEAR(v, std::sqrt((3 * 1.0 + 4.0) / 4), 1e-12);
}

TEST(DgtlRms3, BalancedSetGivesTheLineVoltage) {
  const real vp = 10.0;
  std::vector<real> y;
  ControlRig rig(big_storf(), kDelt);
  rig.network = [&] {
    for (integer k = 1; k <= 3; ++k)
      e_s0::vdc(k, 1) = vp * std::cos(2 * kPi * 50.0 * e_s1::time - (k - 1) * 2 * kPi / 3);
  };
  rig.dsout = [&] {
    real out = -1;
    dgtl_rms3(20, 1, 1, 2, 3, 50.0, 1.0, 0.0, out);
    y.push_back(out);
  };
  rig.run_from_start(800);
  // The mean square of the line voltages of a balanced set is constant,
  // 1.5 Vp^2: line RMS sqrt(1.5) Vp once the window holds only samples.
  for (std::size_t s = 380; s < y.size(); ++s) ASSERT_NEAR(y[s], std::sqrt(1.5) * vp, 1e-9) << s;
  // With node c at ground: the three line voltages of va, vb, 0.
  std::vector<real> g;
  rig.dsout = [&] {
    real out = -1;
    dgtl_rms3(20, 1, 1, 2, 0, 50.0, 1.0, 0.0, out);
    g.push_back(out);
  };
  rig.zero_storage();
  rig.run_from_start(800);
  real ms = 0;  // mean over a cycle of ((0 - va)^2 + (vb - 0)^2 + (va - vb)^2) / 3
  ms = (0.5 * vp * vp + 0.5 * vp * vp + 1.5 * vp * vp) / 3;
  EXPECT_NEAR(g.back(), std::sqrt(ms), 1e-9);
}

TEST(DgtlRms3, BadNodeEndsTheRun) {
  ControlRig rig(big_storf(), kDelt);
  rig.dsout = [] {
    real out;
    dgtl_rms3(20, 1, 1, 5, 0, 50.0, 1.0, 0.0, out);
  };
  rig.start();
  EXPECT_THROW(rig.step(), AbnormalStop);
  EXPECT_TRUE(has_line(rig.lines(), "Current Node# (    5 ) > max Node#    4 in SS  1"));
  EXPECT_TRUE(has_line(rig.lines(), "ERROR: Abnormal termination of KARVO by DGTL_RMS3"));
}

std::vector<BlockCase> sampled_table() {
  std::vector<BlockCase> v;
  const RigLimits lim = big_storf();
  v.push_back({.name = "smpl_num smpler samp_buff",
               .claims = {.stori = 2, .storf = 2 + 2 + 9},
               .call = [](integer k, Trace& t) {
                 real fr = 0, held = 0, mean = 0;
                 integer ne = 0, slot = 0;
                 smpl_num(8, 700.0, fr, ne, slot);
                 smpler(slot, fr, std::sin(0.4 * k), held);
                 samp_buff(slot, 8, held, 0.5, mean);
                 t.insert(t.end(), {fr, static_cast<real>(ne), static_cast<real>(slot), held, mean});
               },
               .steps = 60,
               .limits = lim});
  v.push_back({.name = "dgtl_rms",
               .claims = {.stori = 4, .storf = (64 + 5) + (400 + 5)},
               .call = [](integer k, Trace& t) {
                 real a = 0, b = 0;
                 dgtl_rms(64, 50.0, std::sin(0.01 * k), 1.0, 0.2, a);
                 dgtl_rms(1000, 50.0, std::cos(0.02 * k), 2.0, 0.0, b);
                 t.insert(t.end(), {a, b});
               },
               .steps = 60,
               .limits = lim});
  v.push_back({.name = "dgtl_rms3",
               .claims = {.stori = 2, .storf = 16 + 5},
               .call = [](integer k, Trace& t) {
                 for (integer n = 1; n <= 3; ++n) e_s0::vdc(n, 1) = std::sin(0.05 * k + n);
                 real a = 0;
                 dgtl_rms3(16, 1, 1, 2, 3, 300.0, 1.0, 0.1, a);
                 t.push_back(a);
               },
               .steps = 60,
               .limits = lim});
  return v;
}

TEST(SampledInvariants, EveryMeterClaimsItsTabledCountOnEveryPath) {
  for (const BlockCase& c : sampled_table()) expect_claims(c);
}

TEST(SampledInvariants, SaveAndResumeContinueBitForBit) {
  for (const BlockCase& c : sampled_table()) expect_resume_identical(c);
}

TEST(SampledInvariants, ARepeatedDataStartReproducesTheFirstRun) {
  for (const BlockCase& c : sampled_table()) expect_repeat_identical(c);
}

TEST(SampledInvariants, TwoInstancesInTurnEachBehaveAsOneAlone) {
  for (const BlockCase& c : sampled_table()) expect_instances_independent(c);
}

}  // namespace
}  // namespace karvo::ctlrig
