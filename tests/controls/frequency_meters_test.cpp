// Frequency, fundamental-wave and phase meters against analytic signals:
// the frequency of balanced sets and its steps, the dropped intervals of a
// negative-sequence set, the low-voltage hold, the unbalance warning, the
// fundamental RMS of sines, phase differences and angles, the fatal checks
// and the storage invariants.
#include "engine/controls/frequency_meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"
#include "tests/support/control_rig.h"

namespace karvo::ctlrig {
namespace {

constexpr real kPi = std::numbers::pi;
constexpr real kDelt = 50e-6;
constexpr real kW50 = 2 * kPi * 50.0;

integer steps_of(real seconds, real delt = kDelt) { return static_cast<integer>(std::lround(seconds / delt)); }

// A three-phase set of peak vp whose frequency steps from f1 to f2 at t1,
// with a continuous phase; negative sequence when negative is set; offset
// added to each phase.
struct Set {
  real vp = 1.0;
  real f1 = 50.0;
  real f2 = 50.0;
  real t1 = 1e9;
  bool negative = false;
  real offset = 0.0;
  real collapse_at = 1e9;  // from here the amplitude is collapse_to vp
  real collapse_to = 1.0;
  // The phase at t = 0 keeps the crossings off the step grid, where the
  // sign of a sample would be left to rounding.
  real phase = 0.1;
  real angle(real t) const {
    return phase + (t < t1 ? 2 * kPi * f1 * t : 2 * kPi * f1 * t1 + 2 * kPi * f2 * (t - t1));
  }
  void at(real t, real v[3]) const {
    const real a = angle(t);
    const real s = negative ? -2 * kPi / 3 : 2 * kPi / 3;
    const real amp = t >= collapse_at ? collapse_to * vp : vp;
    for (int k = 0; k < 3; ++k) v[k] = amp * std::cos(a - k * s) + offset;
  }
};

struct FwavOut {
  std::vector<real> t, f, w, dev, v;
};

// fwav22 (or the configured form) on a set over a run of the given length.
FwavOut run_fwav(const Set& set, real wo, real vr, real ts, real seconds, bool configured = false) {
  FwavOut o;
  ControlRig rig({}, kDelt);
  if (configured) rig.configure = [&] { e_fwav1_cfg(vr, wo / (2 * kPi), ts); };
  rig.dsdyn = [&] {
    real v[3];
    set.at(e_s1::time, v);
    real f = 0, w = 0, dev = 0, volts = 0;
    if (configured) {
      e_fwav1_exe(v, w, dev, volts);
      f = w / (2 * kPi);
    } else {
      fwav22(v[0], v[1], v[2], vr, wo, ts, f, w, dev, volts);
    }
    o.t.push_back(e_s1::time);
    o.f.push_back(f);
    o.w.push_back(w);
    o.dev.push_back(dev);
    o.v.push_back(volts);
  };
  rig.run_from_start(steps_of(seconds));
  return o;
}

const real kVr = std::sqrt(1.5);  // line RMS of a set of unit peak

TEST(Fwav22, BalancedSetGivesItsFrequencyAfterTheFirstTenthOfASecond) {
  const FwavOut o = run_fwav(Set{}, 314.159, kVr, 0.05, 0.4);
  for (std::size_t k = 0; k < o.t.size(); ++k) {
    if (o.t[k] >= 0.1) break;
    ASSERT_EQ(o.w[k], 314.159) << o.t[k];  // no update before 0.1 s
  }
  EXPECT_NEAR(o.w.back(), kW50, 1e-3);
  EXPECT_NEAR(o.f.back(), 50.0, 1e-4);
  // The voltage: 0.7407 times the mean spread 3 sqrt(3) / pi of a unit set.
  // The spread is sampled once per update: its six-pulse ripple leaves
  // some 0.3 %.
  EXPECT_NEAR(o.v.back(), 0.7407 * 3 * std::sqrt(3.0) / kPi, 5e-3);
}

TEST(Fwav22, FollowsAStepOfFrequency) {
  Set s;
  s.f2 = 50.5;
  s.t1 = 0.2;
  for (const bool configured : {false, true}) {
    const FwavOut o = run_fwav(s, kW50, kVr, 0.05, 0.6, configured);
    const std::size_t before = static_cast<std::size_t>(steps_of(0.2)) - 1;
    EXPECT_NEAR(o.w[before], kW50, 1e-2) << configured;
    // The edges of fwav22 are dated to the step (60 degrees in 66 steps),
    // those of the configured form inside it.
    EXPECT_NEAR(o.w.back(), 2 * kPi * 50.5, configured ? 0.02 : 0.5) << configured;
    EXPECT_NEAR(o.f.back(), 50.5, configured ? 0.003 : 0.08) << configured;
  }
}

TEST(Fwav22, NegativeSequenceDropsEveryInterval) {
  // Rated 48 Hz: a positive-sequence set at 50 Hz pulls the output there; a
  // negative-sequence one leaves it at the rated value.
  const real wo = 2 * kPi * 48.0;
  Set neg;
  neg.negative = true;
  for (const bool configured : {false, true}) {
    const FwavOut pos = run_fwav(Set{}, wo, kVr, 0.05, 0.4, configured);
    EXPECT_NEAR(pos.w.back(), kW50, 0.05);
    const FwavOut o = run_fwav(neg, wo, kVr, 0.05, 0.4, configured);
    for (real w : o.w) ASSERT_EQ(w, wo) << configured;
  }
}

TEST(Fwav22, LowVoltageFreezesTheFrequency) {
  // Rated 48 Hz on a 50 Hz set; at 0.12 s, on the way, the voltage falls to
  // 70 % (fwav22 holds below 80 %) or to 0.5 % (the configured form holds
  // below 1 %).
  const real wo = 2 * kPi * 48.0;
  for (const bool configured : {false, true}) {
    Set s;
    s.collapse_at = 0.12;
    s.collapse_to = configured ? 0.005 : 0.7;
    const FwavOut o = run_fwav(s, wo, kVr, 0.05, 0.3, configured);
    const std::size_t at = static_cast<std::size_t>(steps_of(0.121));
    EXPECT_GT(o.w[at], wo + 1.0) << configured;
    EXPECT_LT(o.w[at], kW50 - 1.0) << configured;
    for (std::size_t k = at; k < o.w.size(); ++k) ASSERT_EQ(o.w[k], o.w[at]) << configured << " " << o.t[k];
    // Above the limit it keeps following.
    s.collapse_to = configured ? 0.02 : 0.9;
    const FwavOut f = run_fwav(s, wo, kVr, 0.05, 0.3, configured);
    EXPECT_NEAR(f.w.back(), kW50, 0.05) << configured;
  }
}

TEST(Fwav22, UnbalanceIsReportedAtEveryUpdateFromATenthOfASecond) {
  Set s;
  s.offset = 0.1 * kVr / 3;  // va + vb + vc = 0.1 VR
  for (const bool configured : {false, true}) {
    ControlRig rig({}, kDelt);
    if (configured) rig.configure = [&] { e_fwav1_cfg(kVr, 50.0, 0.05); };
    integer first = -1;
    rig.dsdyn = [&] {
      real v[3];
      s.at(e_s1::time, v);
      real f, w, dev, volts;
      const std::size_t before = rig.lines().size();
      if (configured)
        e_fwav1_exe(v, w, dev, volts);
      else
        fwav22(v[0], v[1], v[2], kVr, kW50, 0.05, f, w, dev, volts);
      if (first < 0 && rig.lines().size() > before) first = ctrl::iii;
    };
    rig.run_from_start(steps_of(0.2));
    const std::vector<std::string> lines = rig.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), " FWAV22 MEASURING   1.22KV BUS DETECTS0.100 PU UNBALANCE");
    EXPECT_EQ(first, steps_of(0.1));
    // One update per millisecond (20 steps): 0.1 s to 0.2 s.
    EXPECT_NEAR(static_cast<double>(lines.size()), 100.0, 1.0) << configured;
  }
}

TEST(Fwav22, ZeroParametersStopTheRun) {
  for (const auto& bad : std::vector<std::array<real, 3>>{{0.0, kW50, kVr}, {0.05, 0.0, kVr}, {0.05, kW50, 1e-7}}) {
    ControlRig rig({}, kDelt);
    rig.dsdyn = [&] {
      real f, w, dev, v;
      fwav22(1.0, -0.5, -0.5, bad[2], bad[1], bad[0], f, w, dev, v);
    };
    rig.start();
    EXPECT_THROW(rig.step(), AbnormalStop);
    EXPECT_TRUE(has_line(rig.lines(), " **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****"));
    EXPECT_TRUE(has_line(rig.lines(), "      IN ARGUMENT OF FWAV22 SUBROUTINE"));
  }
  for (const auto& bad : std::vector<std::array<real, 3>>{{0.0, 50.0, kVr}, {0.05, 0.0, kVr}, {0.05, 50.0, 0.0}}) {
    ControlRig rig({}, kDelt);
    rig.configure = [&] {
      component_id(3, 77);
      e_fwav1_cfg(bad[2], bad[1], bad[0]);
    };
    EXPECT_THROW(rig.start(), AbnormalStop);
    const std::vector<Warning> w = rig.warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].text, "Exteremely small values in Time constant, voltage or Frequency");
    EXPECT_EQ(w[0].id1, 3);
    EXPECT_EQ(w[0].id2, 77);
    EXPECT_TRUE(has_line(rig.lines(), "ERROR: Abnormal termination of KARVO by FWAV22"));
  }
}

TEST(EFwav1, ConfiguredFormGivesPerUnitVoltageAndDatesACrossingHalfAStepBack) {
  const FwavOut o = run_fwav(Set{}, kW50, kVr, 0.05, 0.4, true);
  EXPECT_NEAR(o.w.back(), kW50, 1e-3);
  EXPECT_NEAR(o.v.back(), 1.0, 3e-3);  // 0.74048 times the mean spread is the line RMS
  // Phase c steps from +1 to -1 at step 5: the awaited flag 2 (vc <= 0)
  // rises, the crossing half-way between the samples.
  ControlRig rig({}, kDelt);
  rig.configure = [] { e_fwav1_cfg(kVr, 50.0, 0.05); };
  std::vector<real> edge;
  rig.dsdyn = [&] {
    const real v[3] = {1.0, 1.0, ctrl::iii < 5 ? 1.0 : -1.0};
    const integer f = storage::nstorf;
    real w, dev, vpu;
    e_fwav1_exe(v, w, dev, vpu);
    edge.push_back(storage::storf(f + Fwav1Layout::kEdgeTime - 1));
  };
  rig.run_from_start(7);
  EXPECT_EQ(edge[4], -1.042 / kW50);
  EXPECT_NEAR(edge[5], 4.5 * kDelt, 1e-15);
}

// ---------------------------------------------------------------------------
// Fundamental RMS.

RigLimits rms_limits() {
  RigLimits l;
  l.nodes = 3;
  l.branches = 2;
  l.stor = 128;
  return l;
}

TEST(Vrms10, UnitSineIsZeroForATwelfthOfAPeriodThenItsRms) {
  // Node 2 carries sin(w t); branch 1 from node 2 to node 1 carries it too.
  std::vector<real> v, g, a, c10, c11;
  ControlRig rig(rms_limits(), kDelt);
  branches::ief(1, 1) = 2;
  branches::iet(1, 1) = 1;
  rig.network = [] {
    e_s0::vdc(2, 1) = std::sin(kW50 * e_s1::time);
    branches::cbr(1, 1) = std::sin(kW50 * e_s1::time);
  };
  rig.dsout = [&] {
    v.push_back(vrms10(1, 2, 0, 0.0, 50.0, 0.0));
    g.push_back(vrms10(1, 0, 2, 0.0, 50.0, 0.0));
    a.push_back(arms10(e_s0::vdc(2, 1), 0.0, 50.0, 0.0));
    c10.push_back(crms10(1, 1, 2, 0.0, 50.0, 0.0));
    c11.push_back(crms11(1, 1, 0.0, 50.0, 0.0));
  };
  rig.run_from_start(steps_of(0.2));
  for (std::size_t k = 0; k < v.size(); ++k) {
    const real t = k * kDelt;
    ASSERT_GE(v[k], 0.0);
    if (t < 1.0 / 600) {
      ASSERT_EQ(v[k], 0.0) << t;
    }
  }
  EXPECT_GT(v[static_cast<std::size_t>(steps_of(1.0 / 600)) + 1], 0.0);
  EXPECT_NEAR(v.back(), std::sqrt(0.5), 5e-3);
  // Node 1 at ground measures node 2 with its sign: the same values; and
  // the signal, the current between the nodes and the branch current agree.
  EXPECT_TRUE(same_bits(v, g));
  EXPECT_TRUE(same_bits(v, a));
  EXPECT_TRUE(same_bits(v, c10));
  EXPECT_TRUE(same_bits(v, c11));
}

TEST(Vrms10, FundamentalOfADistortedSignalAndAnAmplitudeStep) {
  // A third harmonic does not count; a step of the amplitude is followed.
  std::vector<real> y;
  ControlRig rig({}, kDelt);
  rig.dsdyn = [&] {
    const real t = e_s1::time;
    const real amp = t < 0.2 ? 2.0 : 3.0;
    y.push_back(arms10(amp * std::sin(kW50 * t) + 0.3 * std::sin(3 * kW50 * t), 0.0, 50.0, 0.0));
  };
  rig.run_from_start(steps_of(0.4));
  EXPECT_NEAR(y[static_cast<std::size_t>(steps_of(0.2)) - 1], 2.0 * std::sqrt(0.5), 0.02);
  EXPECT_NEAR(y.back(), 3.0 * std::sqrt(0.5), 0.03);
}

TEST(Vrms10, NoFrequencyGivesZero) {
  for (const real f : {0.0, -50.0}) {
    std::vector<real> y;
    ControlRig rig({}, kDelt);
    rig.dsdyn = [&] { y.push_back(arms10(std::sin(kW50 * e_s1::time), 0.0, f, 0.0)); };
    rig.run_from_start(400);
    for (real v : y) ASSERT_EQ(v, 0.0) << f;
  }
}

TEST(Crms11, BadBranchEndsTheRun) {
  for (const integer br : {0, -1, 3}) {
    ControlRig rig(rms_limits(), kDelt);
    rig.dsout = [br] { crms11(1, br, 0.0, 50.0, 0.0); };
    rig.start();
    EXPECT_THROW(rig.step(), AbnormalStop) << br;
    EXPECT_TRUE(has_line(rig.lines(), "ERROR: Abnormal termination of KARVO by CRMS11")) << br;
  }
}

// ---------------------------------------------------------------------------
// Phase meters.

TEST(D1ph10, PhaseDifferenceFromTheZeroPassages) {
  // The reference 2 cos(w t) starts outside the band, so the first
  // passages of both are those of the same half-cycle.
  for (const real lead : {0.0, 30.0, -45.0}) {
    std::vector<real> y;
    ControlRig rig({}, kDelt);
    rig.dsdyn = [&] {
      const real x = 2.0 * std::sin(kW50 * e_s1::time + (90.0 + lead) * kPi / 180);
      y.push_back(d1ph10(x, 90.0, kW50, 2.0));
    };
    rig.run_from_start(steps_of(0.1));
    // Dated to the step: w delt = 0.0157 rad per step of difference.
    EXPECT_NEAR(y.back(), lead * kPi / 180, 1.01 * kW50 * kDelt) << lead;
  }
}

TEST(Mphase3ps, AngleOfABalancedSetAgainstTheReference) {
  struct Row {
    integer deg, align;
    real want;
  };
  for (const Row& r : {Row{0, 0, 0.5}, Row{1, 0, 0.5 * 180 / kPi}, Row{0, 1, 0.5 + kPi / 2}}) {
    std::vector<real> y;
    std::vector<real> theta;
    ControlRig rig({}, kDelt);
    rig.dsdyn = [&] {
      const real t = e_s1::time;
      const integer at = storage::nstorf;
      real out = 0;
      mphase3ps(r.deg, r.align, std::cos(kW50 * t + 0.5), std::cos(kW50 * t + 0.5 - 2 * kPi / 3),
                std::cos(kW50 * t + 0.5 + 2 * kPi / 3), 0.01, 50.0, out);
      theta.push_back(storage::storf(at));
      y.push_back(out);
    };
    rig.run_from_start(steps_of(0.1));
    for (real v : y) ASSERT_NEAR(v, r.want, 1e-9 * std::abs(r.want));
    for (real th : theta) ASSERT_LE(th, 2 * kPi);
    EXPECT_LT(*std::min_element(theta.begin() + 1, theta.end()), 0.1);  // wrapped
  }
}

TEST(Mphase1ps, AngleOfOneSignalAndNoFrequency) {
  {
    std::vector<real> y;
    ControlRig rig({}, kDelt);
    rig.dsdyn = [&] {
      real out = 0;
      mphase1ps(1, 0, 3.0 * std::cos(kW50 * e_s1::time + 0.5), 0.01, 50.0, out);
      y.push_back(out);
    };
    rig.run_from_start(steps_of(0.4));
    EXPECT_NEAR(y.back(), 0.5 * 180 / kPi, 1e-2);
  }
  // F <= 0: output 0 and no NaN in the filters; a usable F later gives an
  // angle.
  std::vector<real> z;
  std::vector<real> states;
  ControlRig rig2({}, kDelt);
  rig2.dsdyn = [&] {
    const integer at = storage::nstorf;
    real out = -1;
    const real f = ctrl::iii < 100 ? 0.0 : 50.0;
    mphase1ps(0, 0, std::cos(kW50 * e_s1::time), 0.01, f, out);
    for (integer k = 0; k < 13; ++k) states.push_back(storage::storf(at + k));
    z.push_back(out);
  };
  rig2.run_from_start(steps_of(0.3));
  for (std::size_t k = 0; k < 100; ++k) ASSERT_EQ(z[k], 0.0);
  for (real s : states) ASSERT_TRUE(std::isfinite(s));
  EXPECT_NE(z.back(), 0.0);
  EXPECT_LE(std::abs(z.back()), kPi);
}

// ---------------------------------------------------------------------------
// Storage invariants.

std::vector<BlockCase> frequency_table() {
  std::vector<BlockCase> v;
  // Steps long enough to pass 0.1 s at 5 ms per step.
  const real delt = 5e-3;
  const auto set = [](integer k, real out[3]) {
    Set s;
    s.vp = k < 30 ? 1.0 : 0.5;
    s.offset = k % 7 == 0 ? 0.2 : 0.0;
    s.at(k * 5e-3 * 1.3, out);
  };
  v.push_back({.name = "fwav22",
               .claims = {.stor = 22},
               .call = [set](integer k, Trace& t) {
                 real x[3];
                 set(k, x);
                 real f, w, dev, volts;
                 fwav22(x[0], x[1], x[2], kVr, kW50, 0.05, f, w, dev, volts);
                 t.insert(t.end(), {f, w, dev, volts});
               },
               .steps = 60,
               .delt = delt});
  v.push_back({.name = "e_fwav1",
               .claims = Fwav1Layout::exe,
               .call = [set](integer k, Trace& t) {
                 real x[3];
                 set(k, x);
                 real w, dev, vpu;
                 e_fwav1_exe(x, w, dev, vpu);
                 t.insert(t.end(), {w, dev, vpu});
               },
               .configure = [] { e_fwav1_cfg(kVr, 50.0, 0.05); },
               .configure_claims = Fwav1Layout::cfg,
               .steps = 60,
               .delt = delt});
  v.push_back({.name = "vrms10 arms10 crms10 crms11",
               .claims = {.stor = 41},
               .call = [](integer k, Trace& t) {
                 branches::ief(1, 1) = 2;
                 branches::iet(1, 1) = 1;
                 e_s0::vdc(1, 1) = std::sin(0.3 * k);
                 e_s0::vdc(2, 1) = std::cos(0.2 * k);
                 branches::cbr(1, 1) = std::sin(0.25 * k);
                 t.push_back(vrms10(1, 1, 2, 0.01, 50.0, 0.002));
                 t.push_back(arms10(std::sin(0.4 * k), 0.0, k < 20 ? 50.0 : 0.0, 0.0));
                 t.push_back(crms10(1, 1, 2, 0.0, 50.0, 0.0));
                 t.push_back(crms11(1, 1, 0.0, 60.0, 0.0));
               },
               .steps = 60,
               .delt = 1e-3,
               .limits = rms_limits()});
  v.push_back({.name = "d1ph10",
               .claims = {.stor = 10},
               .call = [](integer k, Trace& t) { t.push_back(d1ph10(std::sin(0.3 * k + 0.4), 10.0, 300.0, 1.0)); },
               .delt = 1e-3});
  v.push_back({.name = "mphase3ps mphase1ps",
               .claims = {.stori = 8, .storf = 24},
               .call = [](integer k, Trace& t) {
                 real a = 0, b = 0;
                 mphase3ps(k % 2, 1, std::cos(0.3 * k), std::cos(0.3 * k - 2.1), std::cos(0.3 * k + 2.1), 0.01,
                           50.0, a);
                 mphase1ps(1, k % 3 == 0 ? 1 : 0, std::cos(0.3 * k), 0.01, k % 5 == 0 ? 0.0 : 50.0, b);
                 t.insert(t.end(), {a, b});
               },
               .delt = 1e-3});
  return v;
}

TEST(FrequencyInvariants, EveryMeterClaimsItsTabledCountOnEveryPath) {
  for (const BlockCase& c : frequency_table()) expect_claims(c);
}

TEST(FrequencyInvariants, SaveAndResumeContinueBitForBit) {
  for (const BlockCase& c : frequency_table()) expect_resume_identical(c);
}

TEST(FrequencyInvariants, ARepeatedDataStartReproducesTheFirstRun) {
  for (const BlockCase& c : frequency_table()) expect_repeat_identical(c);
}

TEST(FrequencyInvariants, TwoInstancesInTurnEachBehaveAsOneAlone) {
  for (const BlockCase& c : frequency_table()) expect_instances_independent(c);
}

}  // namespace
}  // namespace karvo::ctlrig
