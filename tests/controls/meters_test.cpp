// Power, RMS and peak meters on the stub network of the control rig, whose
// node voltages and branch currents are analytic three-phase sets written
// for each step's time: the meters against the powers, RMS values and
// angles of those sets, the sign and end table of the branch meters, the
// checks of their numbers, and the storage invariants.
#include "engine/controls/meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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
constexpr real kF = 50.0;
constexpr real kW = 2 * kPi * kF;
constexpr real kDelt = 100e-6;
constexpr integer kPeriod = 200;  // steps per cycle at 50 Hz
constexpr real kDeg = kPi / 180.0;

// A three-phase set of voltages and currents: per phase the peak and the
// angle (rad) of v = V cos(w t + a) and i = I cos(w t + b).
struct PhaseSet {
  const char* name;
  real v[3];
  real av[3];
  real i[3];
  real ai[3];
  bool balanced;
};

PhaseSet balanced(const char* name, real vp, real ip, real av, real ai) {
  const real s = 2 * kPi / 3;
  return {name, {vp, vp, vp}, {av, av - s, av + s}, {ip, ip, ip}, {ai, ai - s, ai + s}, true};
}

real v_of(const PhaseSet& p, int k, real t) { return p.v[k] * std::cos(kW * t + p.av[k]); }
real i_of(const PhaseSet& p, int k, real t) { return p.i[k] * std::cos(kW * t + p.ai[k]); }

// The mean over a cycle of A cos(w t + a) B cos(w t + b).
real mean_product(real a, real aa, real b, real ab) { return 0.5 * a * b * std::cos(aa - ab); }

// Mean of the instantaneous powers of the meters: sum v i, and
// (1/sqrt 3) sum ia (vb - vc) ...
real mean_p(const PhaseSet& p) {
  real s = 0;
  for (int k = 0; k < 3; ++k) s += mean_product(p.v[k], p.av[k], p.i[k], p.ai[k]);
  return s;
}
real mean_q(const PhaseSet& p, real k3) {
  real s = 0;
  for (int k = 0; k < 3; ++k) {
    const int b = (k + 1) % 3, c = (k + 2) % 3;
    s += mean_product(p.i[k], p.ai[k], p.v[b], p.av[b]) - mean_product(p.i[k], p.ai[k], p.v[c], p.av[c]);
  }
  return k3 * s;
}

const std::vector<PhaseSet>& phase_sets() {
  static const std::vector<PhaseSet> sets = {
      balanced("InPhase", 10.0, 2.0, 0.3, 0.3),
      balanced("CurrentLags90", 10.0, 2.0, 0.0, -kPi / 2),
      balanced("CurrentLags30", 8.0, 1.5, 1.0, 1.0 - 30 * kDeg),
      balanced("CurrentLeads135", 3.0, 0.5, -2.0, -2.0 + 135 * kDeg),
      {"Unbalanced", {10.0, 7.0, 12.0}, {0.1, -2.0, 2.3}, {2.0, 1.0, 3.0}, {-0.4, -2.9, 1.1}, false},
      {"UnbalancedSequence", {5.0, 5.0, 5.0}, {0.0, 2 * kPi / 3, -2 * kPi / 3}, {1.0, 2.0, 1.5}, {0.2, 0.0, 1.0},
       false},
  };
  return sets;
}

// The stub network: nodes 1-3 carry the set's voltages, nodes 4-6 half of
// them; branches 1-3 run from node k to node k + 3 with the set's currents,
// branches 4-6 from node k to ground with the same currents.
RigLimits network_limits() {
  RigLimits l;
  l.nodes = 6;
  l.branches = 6;
  l.stor = 256;  // two instances of the largest row
  return l;
}

void wire_network() {
  for (integer k = 1; k <= 3; ++k) {
    branches::ief(k, 1) = k;
    branches::iet(k, 1) = k + 3;
    branches::ief(k + 3, 1) = k;
    branches::iet(k + 3, 1) = 0;
  }
}

void fill(const PhaseSet& p, real t) {
  for (int k = 0; k < 3; ++k) {
    const integer n = k + 1;
    e_s0::vdc(n, 1) = v_of(p, k, t);
    e_s0::vdc(n + 3, 1) = 0.5 * v_of(p, k, t);
    branches::cbr(n, 1) = i_of(p, k, t);
    branches::cbr(n + 3, 1) = i_of(p, k, t);
  }
}

// Outputs of f, called in DSOUT after the stub network has filled the set,
// over n steps of a data start.
std::vector<real> run_meter(const PhaseSet& p, integer n, const std::function<real()>& f) {
  std::vector<real> y;
  ControlRig rig(network_limits(), kDelt);
  wire_network();
  rig.network = [&] { fill(p, e_s1::time); };
  rig.dsout = [&] { y.push_back(f()); };
  rig.run_from_start(n);
  return y;
}

real last_cycle_mean(const std::vector<real>& y) {
  real s = 0;
  for (std::size_t k = y.size() - kPeriod; k < y.size(); ++k) s += y[k];
  return s / kPeriod;
}

class PhaseSetRow : public ::testing::TestWithParam<PhaseSet> {};

TEST_P(PhaseSetRow, RmsAndAngleOfEveryInstant) {
  const PhaseSet& p = GetParam();
  for (real t = 0; t < 0.02; t += 0.00137) {
    const real va = v_of(p, 0, t), vb = v_of(p, 1, t), vc = v_of(p, 2, t);
    const real ia = i_of(p, 0, t), ib = i_of(p, 1, t), ic = i_of(p, 2, t);
    real vrms = -1, irms = -1;
    const real a = phas3p(va, vb, vc, ia, ib, ic, vrms, irms);
    EXPECT_DOUBLE_EQ(vrms, rms3ph(va, vb, vc));
    EXPECT_DOUBLE_EQ(irms, rms3ph(ia, ib, ic));
    if (!p.balanced) continue;
    EXPECT_NEAR(rms3ph(va, vb, vc), p.v[0] / std::sqrt(2.0), 1e-12 * p.v[0]) << t;
    EXPECT_NEAR(vrms, p.v[0] / std::sqrt(2.0), 1e-12 * p.v[0]);
    const real lead = std::remainder(p.av[0] - p.ai[0], 2 * kPi);
    EXPECT_NEAR(a, lead, 1e-12) << t;
  }
}

TEST_P(PhaseSetRow, BranchPowersSettleAtTheMeansOfTheirFormulas) {
  const PhaseSet& p = GetParam();
  // 20 time constants: the start has died out.
  const real t = 0.02;
  const integer n = 20 * kPeriod;
  const std::vector<real> pw = run_meter(p, n, [&] { return p3ph3(1, 1, 2, 3, t, 0); });
  const std::vector<real> qw = run_meter(p, n, [&] { return q3ph3(1, 1, 2, 3, t, 0); });
  const real p0 = mean_p(p), q0 = mean_q(p, 0.577350269189626);
  const real scale = p.v[0] * p.i[0];
  EXPECT_NEAR(last_cycle_mean(pw), p0, 1e-7 * scale);
  EXPECT_NEAR(last_cycle_mean(qw), q0, 1e-7 * scale);
  if (p.balanced) {
    // Balanced sets: the instantaneous powers are constant, so is the
    // smoothed output from the first step on.
    const real vi = 1.5 * p.v[0] * p.i[0];
    for (std::size_t k = 0; k < pw.size(); k += 37) {
      EXPECT_NEAR(pw[k], vi * std::cos(p.av[0] - p.ai[0]), 1e-9 * vi) << k;
      EXPECT_NEAR(qw[k], vi * std::sin(p.av[0] - p.ai[0]), 1e-9 * vi) << k;
    }
  }
  // The node meters: the current into each node is minus the branch
  // current, through the far nodes (branches 1-3) or from ground (4-6).
  for (const bool far : {true, false}) {
    const integer m = far ? 4 : 0;
    const std::vector<real> pn =
        run_meter(p, n, [&] { return p3ph2(1, 1, 2, 3, m, far ? 5 : 0, far ? 6 : 0, t); });
    const std::vector<real> qn =
        run_meter(p, n, [&] { return q3ph2(1, 1, 2, 3, m, far ? 5 : 0, far ? 6 : 0, t); });
    EXPECT_NEAR(last_cycle_mean(pn), -p0, 1e-7 * scale) << far;
    EXPECT_NEAR(last_cycle_mean(qn), -mean_q(p, 0.57735), 1e-7 * scale) << far;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, PhaseSetRow, ::testing::ValuesIn(phase_sets()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BranchPower, SignAndEndTable) {
  // To-end voltages are half the from-end ones, so the power read at the to
  // ends is half. Only the first number's sign counts.
  const PhaseSet p = balanced("InPhase", 10.0, 2.0, 0.3, 0.3);
  const real full = 1.5 * 10.0 * 2.0;
  struct Row {
    integer b1, b2, b3, end;
    real want;
  };
  for (const Row& r : {Row{1, 2, 3, 0, full}, Row{1, 2, 3, 7, 0.5 * full}, Row{-1, 2, 3, 0, -0.5 * full},
                       Row{-1, 2, 3, 1, -full}, Row{1, -2, -3, 0, full}, Row{-1, -2, 3, -4, -full}}) {
    const std::vector<real> y = run_meter(p, 5, [&] { return p3ph3(1, r.b1, r.b2, r.b3, 0.02, r.end); });
    for (real v : y) EXPECT_NEAR(v, r.want, 1e-9 * full) << r.b1 << " " << r.b2 << " " << r.end;
  }
  // q3ph3 with a 90 degree lag: +1.5 Vp Ip, minus with the first number
  // negated; the third stor location holds the signed unsmoothed value.
  const PhaseSet lag = balanced("Lag", 10.0, 2.0, 0.0, -kPi / 2);
  real stored = 0;
  const std::vector<real> y = run_meter(lag, 3, [&] {
    const integer at = e_s2::nexc;
    const real q = q3ph3(1, -1, 2, 3, 0.02, 1);
    stored = e_s2::stor(at + 3);
    return q;
  });
  EXPECT_NEAR(y.back(), -full, 1e-9 * full);
  EXPECT_NEAR(stored, -full, 1e-9 * full);
}

TEST(NodePower, ReactiveConstantIsTheShortOne) {
  // With the same currents q3ph2 into the nodes is minus q3ph3 out of them,
  // scaled by 0.57735 / 0.577350269189626.
  const PhaseSet p = balanced("Lag", 10.0, 2.0, 0.0, -kPi / 2);
  const real q3 = run_meter(p, 2, [] { return q3ph3(1, 1, 2, 3, 0.02, 0); }).back();
  const real q2 = run_meter(p, 2, [] { return q3ph2(1, 1, 2, 3, 4, 5, 6, 0.02); }).back();
  EXPECT_DOUBLE_EQ(q2, -q3 * 0.57735 / 0.577350269189626);
  EXPECT_NE(q2, -q3);
}

TEST(Vm3ph2, BalancedSetSettlesNearTheLineVoltageAndEqualVoltagesGiveZero) {
  const PhaseSet p = balanced("Unit", 1.0, 0.0, 0.2, 0.0);
  const std::vector<real> y = run_meter(p, 10 * kPeriod, [] { return vm3ph2(1, 1, 2, 3, 0.02); });
  // The mean spread of a balanced set is 3 sqrt(3) / pi Vp.
  EXPECT_NEAR(last_cycle_mean(y), 0.7407 * 3 * std::sqrt(3.0) / kPi, 2e-4);
  EXPECT_NEAR(last_cycle_mean(y), 1.225, 1e-3);
  const PhaseSet same{"Same", {4.0, 4.0, 4.0}, {0.5, 0.5, 0.5}, {0, 0, 0}, {0, 0, 0}, false};
  const std::vector<real> z = run_meter(same, 20, [] { return vm3ph2(1, 1, 2, 3, 0.02); });
  for (real v : z) EXPECT_EQ(v, 0.0);
}

TEST(Rms3, SineTendsToPeakOverRootTwoAndConstantsToTheirMagnitude) {
  const auto run = [](real t, const std::function<real(real)>& x, integer n) {
    std::vector<real> y;
    ControlRig rig({}, kDelt);
    rig.dsdyn = [&] { y.push_back(rms3(x(e_s1::time), t)); };
    rig.run_from_start(n);
    return y;
  };
  // The mean square follows with about T/2: 2 s are 8 of those.
  const std::vector<real> s = run(0.5, [](real t) { return 2.0 * std::sin(kW * t); }, 100 * kPeriod);
  EXPECT_NEAR(last_cycle_mean(s), std::sqrt(2.0), 2e-3);
  for (real v : s) EXPECT_GE(v, 0.0);
  const std::vector<real> c = run(0.01, [](real) { return -3.0; }, 20 * kPeriod);
  EXPECT_NEAR(c.back(), 3.0, 1e-9);
  // A time constant below the step acts as the step itself.
  const auto wobble = [](real t) { return std::sin(5000 * t) - 0.3; };
  EXPECT_TRUE(same_bits(run(1e-6, wobble, 50), run(kDelt, wobble, 50)));
}

TEST(Phas3p, ZeroCurrentsGiveZero) {
  real vrms = -1, irms = -1;
  EXPECT_EQ(phas3p(1.0, -0.5, -0.5, 0.0, 0.0, 0.0, vrms, irms), 0.0);
  EXPECT_EQ(irms, 0.0);
  EXPECT_NEAR(vrms, std::sqrt(0.5), 1e-12);
}

TEST(V1max4, CapturesThePeakOnceTheRiseEnds) {
  // |x|: 0, 1, 2, 3, 2.5, 2, 4, 5, 1 ... with y0 = 0.
  const std::vector<real> x = {0, 1, 2, 3, 2.5, 2, 1.9, 1.8, 4, 5, 1, 0, 0, 0};
  std::vector<real> y;
  ControlRig rig({}, kDelt);
  rig.dsdyn = [&] { y.push_back(v1max4(-x[static_cast<std::size_t>(ctrl::iii)], 0.0)); };
  rig.run_from_start(static_cast<integer>(x.size()));
  // The rise ends at step 4, which captures its own magnitude 2.5; steps 5-6
  // lie within 3 steps of the capture, step 7 sees no rise; the rise to 5
  // ends at step 10, which captures 1.
  const std::vector<real> want = {0, 0, 0, 0, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 1, 1, 1, 1};
  EXPECT_EQ(y, want);
}

TEST(V1max4, InputAboveNinetyPercentHoldsTheStartUntilFiveMilliseconds) {
  // A rise at 1 ms and a fall at 2 ms: captured at 2 ms when the first input
  // was below 0.9 y0, not registered when it was above.
  for (const real first : {0.8, 1.0}) {
    std::vector<real> y;
    ControlRig rig({}, 1e-3);
    rig.dsdyn = [&] { y.push_back(v1max4(ctrl::iii == 0 ? first : ctrl::iii == 1 ? 3.0 : 0.5, 1.0)); };
    rig.run_from_start(10);
    for (std::size_t k = 0; k < y.size(); ++k) EXPECT_EQ(y[k], first < 0.9 && k >= 2 ? 0.5 : 1.0) << first << " " << k;
  }
}

TEST(Vmea35, RatedBalancedSetReadsOnePerUnitAndTheOptionSkipsThePreFilters) {
  // Line-to-line RMS equal to VBASE = 20 kV: phase peak 20 sqrt(2/3).
  const real vbase = 20.0;
  const PhaseSet p = balanced("Rated", vbase * std::sqrt(2.0 / 3.0), 0.0, 0.4, 0.0);
  real settled[2] = {0, 0};
  for (const int pre : {0, 1}) {
    const real option = pre ? 0.0 : 2.0;
    bool prefilters_untouched = true;
    const std::vector<real> y = run_meter(p, 40 * kPeriod, [&] {
      const integer at = e_s2::nexc;
      real out = 0;
      vmea35(1, 2, 3, 1, option, vbase, kW, out);
      EXPECT_EQ(e_s2::nexc, at + 35);
      for (integer k = 1; k <= 15; ++k) prefilters_untouched = prefilters_untouched && e_s2::stor(at + k) == 0.0;
      return out;
    });
    settled[pre] = last_cycle_mean(y);
    EXPECT_EQ(prefilters_untouched, option >= 1.75) << option;
  }
  // The twelve-pulse envelope's mean 1.3981 times the low-pass gain 0.7153.
  EXPECT_NEAR(settled[0], 1.0001, 0.003);
  // The pre-filter notch at 100 Hz passes 50 Hz with the gain
  // |W^2 - w^2| / |W^2 - w^2 + j 2 D W w| of a damping D between 0.1 and
  // the discrete block's 0.1 + W delt.
  const real big_w = 628.318;
  const auto gain = [&](real d) {
    return (big_w * big_w - kW * kW) / std::hypot(big_w * big_w - kW * kW, 2 * d * big_w * kW);
  };
  EXPECT_GT(settled[1] / settled[0], gain(0.1 + big_w * kDelt));
  EXPECT_LT(settled[1] / settled[0], gain(0.1));
}

TEST(Pqvi1ph, SinglePhasePowerVoltageCurrentAndPhase) {
  // Node 1 and branch 1 of the stub network: v = 10 cos(w t + 0.3), i lags
  // it by 30 degrees.
  const PhaseSet p = balanced("Lag30", 10.0, 2.0, 0.3, 0.3 - 30 * kDeg);
  const real phi = 30 * kDeg;
  using namespace pqvi1ph_layout;
  for (const integer br : {1, -1}) {
    std::vector<real> pw, q, v, i, ph;
    run_meter(p, 25 * kPeriod, [&] {
      const integer at = e_s2::nexc, atf = storage::nstorf;
      pqvi1ph(1, 1, br, 0.02);
      pw.push_back(storage::storf(atf + kPower - 1));
      q.push_back(storage::storf(atf + kReactive - 1));
      v.push_back(e_s2::stor(at + kVoltage));
      i.push_back(e_s2::stor(at + kCurrent));
      ph.push_back(e_s2::stor(at + kPhase));
      EXPECT_EQ(e_s2::stor(at + kPowerStor), pw.back());
      return 0.0;
    });
    const real sign = br < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(last_cycle_mean(pw), sign * 0.5 * 10.0 * 2.0 * std::cos(phi), 1e-6) << br;
    // rms3 with T of one cycle ripples; its mean lies within 0.5 %.
    EXPECT_NEAR(last_cycle_mean(v), 10.0 / std::sqrt(2.0), 0.005 * 10.0 / std::sqrt(2.0));
    EXPECT_NEAR(last_cycle_mean(i), 2.0 / std::sqrt(2.0), 0.005 * 2.0 / std::sqrt(2.0));
    if (br > 0) {
      // The phase detector sees the crossings to a step: w delt = 0.0314.
      EXPECT_NEAR(last_cycle_mean(ph), phi, kW * kDelt);
      EXPECT_NEAR(last_cycle_mean(q), 10.0 / std::sqrt(2.0) * 2.0 / std::sqrt(2.0) * std::sin(phi), 10.0 * kW * kDelt);
    }
  }
  // Ground as the node: no voltage, no power.
  std::vector<real> pw, v;
  run_meter(p, 50, [&] {
    const integer at = e_s2::nexc, atf = storage::nstorf;
    pqvi1ph(1, 0, 1, 0.05);
    pw.push_back(storage::storf(atf + kPower - 1));
    v.push_back(e_s2::stor(at + kVoltage));
    return 0.0;
  });
  for (std::size_t k = 0; k < pw.size(); ++k) {
    EXPECT_EQ(pw[k], 0.0);
    EXPECT_EQ(v[k], 0.0);
  }
}

// ---------------------------------------------------------------------------
// The checks of the numbers.

struct BadCall {
  const char* routine;
  std::function<void()> call;
  const char* message;
};

TEST(MeterChecks, BadNumbersEndTheRunAtTimeZeroUnderTheMeterName) {
  const std::vector<BadCall> calls = {
      {"P3PH3", [] { p3ph3(1, 0, 2, 3, 0.02, 0); }, "Zero Branch Number"},
      {"P3PH3", [] { p3ph3(1, 1, 2, -7, 0.02, 0); }, "Current Branch# (    7 ) > max Br#    6 in SS  1"},
      {"Q3PH3", [] { q3ph3(2, 1, 2, 3, 0.02, 0); }, "Current SS# (  2 ) is greater than max SS#   1"},
      {"VM3PH2", [] { vm3ph2(1, 1, 0, 3, 0.02); }, "Zero Node Number"},
      {"VMEA35", [] {
         real out;
         vmea35(1, 2, 9, 1, 0.0, 1.0, kW, out);
       }, "Current Node# (    9 ) > max Node#    6 in SS  1"},
      {"VMEA35", [] {
         real out;
         vmea35(1, 2, 3, 1, 0.0, 0.0, kW, out);
       }, "VMEA35: the base voltage VBASE is zero"},
      {"P3PH2", [] { p3ph2(1, 1, 2, 3, 4, 5, -6, 0.02); }, "Negative Node Number:   -6"},
      {"PQVI1PH", [] { pqvi1ph(1, 1, 0, 0.02); }, "Zero Branch Number"},
      {"PQVI1PH", [] { pqvi1ph(1, 7, -2, 0.02); }, "Current Node# (    7 ) > max Node#    6 in SS  1"},
      {"OUTMSG", [] { p3ph2(1, 1, 0, 3, 4, 5, 6, 0.02); }, "YOU CANNOT MONITOR THE REAL POWER AT GROUND"},
      {"OUTMSG", [] { q3ph2(1, 0, 2, 3, 0, 0, 0, 0.02); }, "YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND"},
  };
  for (const BadCall& c : calls) {
    ControlRig rig(network_limits(), kDelt);
    wire_network();
    rig.dsout = c.call;
    rig.start();
    EXPECT_THROW(rig.step(), AbnormalStop) << c.message;
    EXPECT_TRUE(has_line(rig.lines(), c.message)) << c.message << "\n" << rig.console();
    EXPECT_TRUE(has_line(rig.lines(), std::string("ERROR: Abnormal termination of KARVO by ") + c.routine))
        << c.routine;
  }
}

TEST(MeterChecks, AfterASnapshotStartABadNumberIsReportedNotRead) {
  // A snapshot start skips time zero; numbers beyond the tables still end
  // the run with the check's report.
  const std::vector<BadCall> calls = {
      {"P3PH3", [] { p3ph3(1, 1, 2, 99, 0.02, 0); }, "Current Branch# (   99 ) > max Br#    6 in SS  1"},
      {"VM3PH2", [] { vm3ph2(1, 1, 2, 70, 0.02); }, "Current Node# (   70 ) > max Node#    6 in SS  1"},
      {"PQVI1PH", [] { pqvi1ph(1, 1, -9, 0.02); }, "Current Branch# (    9 ) > max Br#    6 in SS  1"},
      {"VMEA35", [] {
         real out;
         vmea35(1, 2, 3, 4, 0.0, 1.0, kW, out);
       }, "Current SS# (  4 ) is greater than max SS#   1"},
  };
  for (const BadCall& c : calls) {
    Saved s;
    {
      ControlRig rig(network_limits(), kDelt);
      rig.run_from_start(3);
      s = rig.save();
    }
    ControlRig rig(network_limits(), kDelt);
    wire_network();
    rig.dsout = c.call;
    rig.resume(s);
    EXPECT_THROW(rig.step(), AbnormalStop) << c.message;
    EXPECT_TRUE(has_line(rig.lines(), c.message)) << c.message << "\n" << rig.console();
    EXPECT_TRUE(has_line(rig.lines(), std::string("ERROR: Abnormal termination of KARVO by ") + c.routine));
  }
}

// ---------------------------------------------------------------------------
// Storage invariants.

const PhaseSet kWobble{"Wobble", {10.0, 7.0, 12.0}, {0.1, -2.0, 2.3}, {2.0, 1.0, 3.0}, {-0.4, -2.9, 1.1}, false};

std::vector<BlockCase> meter_table() {
  const auto net = [](integer k) { fill(kWobble, k * kDelt * 7.3); };
  const auto wired = [](RigLimits l) { return l; };
  std::vector<BlockCase> v;
  const RigLimits lim = wired(network_limits());
  auto add = [&](const char* name, ClaimCounts claims, std::function<void(integer, Trace&)> f) {
    v.push_back({.name = name, .claims = claims, .call = [net, f](integer k, Trace& t) {
                   wire_network();
                   net(k);
                   f(k, t);
                 }, .delt = kDelt, .limits = lim});
  };
  add("vm3ph2", {.stor = 4}, [](integer, Trace& t) {
    t.push_back(vm3ph2(1, 1, 2, 3, 0.0));
    t.push_back(vm3ph2(1, 4, 5, 6, 0.02));
  });
  add("p3ph3 q3ph3", {.stor = 9}, [](integer k, Trace& t) {
    t.push_back(p3ph3(1, k % 2 ? -1 : 1, 2, 3, 0.02, k % 3));
    t.push_back(q3ph3(1, 1, -2, 3, 0.0, 0));
    t.push_back(p3ph3(1, -4, 5, 6, 1e-3, 1));
  });
  add("p3ph2 q3ph2", {.stor = 4}, [](integer, Trace& t) {
    t.push_back(p3ph2(1, 1, 2, 3, 4, 5, 6, 0.02));
    t.push_back(q3ph2(1, 1, 2, 3, 4, 0, 6, 0.02));
  });
  add("rms3", {.stor = 6}, [](integer k, Trace& t) {
    t.push_back(rms3(std::sin(0.3 * k), 1e-3));
    t.push_back(rms3(-2.0, 0.0));
  });
  add("rms3ph phas3p", {}, [](integer k, Trace& t) {
    real a = 0, b = 0;
    t.push_back(phas3p(e_s0::vdc(1, 1), e_s0::vdc(2, 1), e_s0::vdc(3, 1), branches::cbr(1, 1), branches::cbr(2, 1),
                       branches::cbr(3, 1), a, b));
    t.push_back(a + b + rms3ph(k, 1, 2));
  });
  add("v1max4", {.stor = 8}, [](integer k, Trace& t) {
    t.push_back(v1max4(std::sin(0.7 * k) * k, 0.5));
    t.push_back(v1max4(3.0, 1.0));
  });
  add("vmea35", {.stor = 70}, [](integer k, Trace& t) {
    real a = 0, b = 0;
    vmea35(1, 2, 3, 1, k % 2 ? 0.5 : 1.75, 20.0, kW, a);
    vmea35(4, 5, 6, 1, 2.0, 20.0, kW, b);
    t.push_back(a);
    t.push_back(b);
  });
  add("pqvi1ph", {.stor = 26, .storf = 4}, [](integer k, Trace& t) {
    const integer f = storage::nstorf;
    pqvi1ph(1, 1, k % 2 ? 1 : -1, 0.02);
    pqvi1ph(1, 0, 4, 0.0);
    for (integer j = 0; j < 4; ++j) t.push_back(storage::storf(f + j));
  });
  return v;
}

TEST(MeterInvariants, EveryMeterClaimsItsTabledCountOnEveryPath) {
  for (const BlockCase& c : meter_table()) expect_claims(c);
}

TEST(MeterInvariants, SaveAndResumeContinueBitForBit) {
  for (const BlockCase& c : meter_table()) expect_resume_identical(c);
}

TEST(MeterInvariants, ARepeatedDataStartReproducesTheFirstRun) {
  for (const BlockCase& c : meter_table()) expect_repeat_identical(c);
}

TEST(MeterInvariants, TwoInstancesInTurnEachBehaveAsOneAlone) {
  for (const BlockCase& c : meter_table()) expect_instances_independent(c);
}

}  // namespace
}  // namespace karvo::ctlrig
