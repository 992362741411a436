// The high-pass AC filter: its current under a sinusoid against the
// impedance of the trapezoidal companion, its three forms against each
// other, its sizing and its data errors.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/hpfilter.h"
#include "engine/components/vsrc.h"
#include "engine/base/abnormal_stop.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"
#include "tests/components/ac_test_support.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

using actest::cplx;
using actest::kPi;
using actest::phasor;
using actest::rel;

constexpr double kW60 = 2 * kPi * 60.0;

class HighPass : public NetworkTest {
 protected:
  void network(integer nodes, real delt, integer subsystems = 1) {
    ASSERT_TRUE(allocate(Dims{.nodes = nodes,
                              .subsystems = subsystems,
                              .branches = 8,
                              .storl = 8,
                              .stori = 32,
                              .stor = 64,
                              .storf = 64,
                              .rtcf = 32},
                         delt));
    for (integer ss = 1; ss <= subsystems; ++ss) set_nodes(ss, nodes);
  }
  void fresh_state() {
    reset_process_state();
    bind_console(in_, out_);
  }
  // A source of vp kV peak behind 0.5 ohm into node 1 of ss.
  static integer source(integer ss) {
    const integer b = add_branch(ss, Branch{.from = 0, .to = 1, .r = 0.5});
    branches::source(b, ss) = true;
    return b;
  }
};

// C in series with R // L, with the trapezoid's impedances at w: those of
// L and C at the warped frequency (2 / dt) tan(w dt / 2).
cplx filter_impedance(double r, double l, double c, double w, double dt) {
  const double wt = 2.0 / dt * std::tan(w * dt / 2);
  const cplx zl(0, wt * l);
  return 1.0 / cplx(0, wt * c) + r * zl / (r + zl);
}

TEST_F(HighPass, ThreeFormsCarryTheCurrentOfTheCompanionImpedance) {
  // A coarse step makes the frequency warping of the trapezoid visible.
  const double dt = 1.0 / (60 * 64);
  network(1, dt, 3);
  const double r = 100, l = 0.05, c_uf = 10, vp = 10;
  integer src[4];
  for (integer ss = 1; ss <= 3; ++ss) src[ss] = source(ss);
  // Branch form with the opposite orientation, and the configured form.
  const integer fb = actest::d_branch(2, 0, 1);
  const integer fc = actest::d_branch(3, 1, 0);
  karvo_resetdsd();
  e_s1::timezero = true;
  e_hpf1_cfg(0, r, l, c_uf, 0.0, 0.0);
  EXPECT_EQ(rt_config::nrtcf, 10);

  integer f0 = 0;
  real out = 0;
  std::vector<double> t, v, i1;
  double worst = 0, peak = 0;
  const integer settle = 3840 * 3, last = settle + 640;
  run(last,
      [&] {
        for (integer ss = 1; ss <= 3; ++ss) karvo_1pvsrc(ss, src[ss], 0.0, 1, vp, kW60, 0.2);
        hp15(1, 1, 0, -r, l, c_uf, 0.0, 0.0, out);
        f0 = storage::nstorf;
        hp15_b(2, -fb, r, l, c_uf);
        e_hpf1_exe(3, fc);
      },
      [&](integer k) {
        // The current from node 1 to ground through each filter: G v minus
        // the history current of the solve.
        const double a = e_s2::stor(1) * e_s0::vdc(1, 1) - e_s2::stor(9);
        const double b = storage::storf(f0) * e_s0::vdc(1, 2) - storage::storf(f0 + 8);
        const double c = branches::cbr(fc, 3);
        worst = std::max({worst, std::abs(a - b), std::abs(a - c)});
        peak = std::max(peak, std::abs(a));
        // The node form to ground puts G into ggin every step.
        ASSERT_EQ(e_s0::ggin(1, 1), e_s2::stor(1));
        if (k > settle) {
          t.push_back(e_s1::time);
          v.push_back(e_s0::vdc(1, 1));
          i1.push_back(a);
        }
      });
  EXPECT_GT(peak, 0.01);
  EXPECT_LT(worst, 1e-9 * peak);
  const cplx y = phasor(t, i1, kW60) / phasor(t, v, kW60);
  const cplx want = 1.0 / filter_impedance(r, l, c_uf * 1e-6, kW60, dt);
  EXPECT_LT(rel(y, want), 1e-6) << y << " " << want;
  // ... which is measurably not the continuous impedance.
  EXPECT_GT(rel(want, 1.0 / filter_impedance(r, l, c_uf * 1e-6, kW60, 1e-12)), 1e-4);
  // Nothing of the node form is in gm: the diagonal is the source's 2 S.
  FView<real, 2> gm;
  e_s0::assign_gm_ptr(1, gm);
  EXPECT_NEAR(gm(1, 1), 2.0, 1e-15);
  // The branch forms' conductance and harmonic data.
  EXPECT_NEAR(branches::geq(fb, 2), e_s2::stor(1), 1e-15);
  EXPECT_TRUE(branches::defrdbr(fc, 3));
  EXPECT_NEAR(harmimp::branch_r(fc, 3), 1 / e_s2::stor(1), 1e-9);
  ASSERT_EQ(harmimp::harm_num, 3);
  // hp15_b with a negative branch: node a is the to-node, the branch number
  // as passed; e_hpf1_exe: to-node first.
  EXPECT_EQ(harmimp::harm_node(2, 1), 1);
  EXPECT_EQ(harmimp::harm_node(2, 2), 0);
  EXPECT_EQ(harmimp::harm_var(2, 4), -fb);
  EXPECT_EQ(harmimp::harm_node(3, 1), 0);
  EXPECT_EQ(harmimp::harm_node(3, 2), 1);
  for (integer rec = 1; rec <= 3; ++rec) {
    EXPECT_EQ(harmimp::harm_type(rec), 5);
    EXPECT_NEAR(harmimp::harm_var(rec, 3), 1e-5, 1e-18);
  }
}

TEST_F(HighPass, NodeFormBetweenTwoNodesStampsGmAndTakesDirectValues) {
  network(2, 50e-6);
  add_branch(1, Branch{.from = 1, .to = 0, .r = 10});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 10});
  real out = 1;
  run(3, [&] { hp15(1, 1, 2, -100.0, 0.05, 10.0, 123.0, 456.0, out); }, {});
  EXPECT_EQ(harmimp::harm_var(1, 1), 100.0);
  EXPECT_EQ(harmimp::harm_var(1, 2), 0.05);
  EXPECT_NEAR(harmimp::harm_var(1, 3), 10e-6, 1e-20);
  FView<real, 2> gm;
  FView<logical, 2> filled;
  e_s0::assign_gm_ptr(1, gm);
  e_s0::assign_filled_ptr(1, filled);
  const double dt = 50e-6, rc = dt / (2 * 10e-6), rl = 2 * 0.05 / dt;
  const double g = 1 / (rc + 100 * rl / (100 + rl));
  EXPECT_NEAR(gm(1, 2), g, 1e-15);
  EXPECT_NEAR(gm(2, 1), g, 1e-15);
  EXPECT_TRUE(filled(1, 2) && filled(2, 1));
  EXPECT_EQ(e_s0::ggin(1, 1), 0.0);
  EXPECT_TRUE(e_s0::enabccin(1, 1) && e_s0::enabccin(2, 1));
  // At rest the filter carries nothing.
  EXPECT_EQ(out, 0.0);
}

TEST_F(HighPass, SizingFromRatingsGivesTheReactivePowerAndTheCutOff) {
  network(1, 50e-6);
  add_branch(1, Branch{.from = 1, .to = 0, .r = 10});
  const double qf = 2, f0 = 60, fc = 300, q = 10, v = 13.8;
  karvo_resetdsd();
  e_s1::timezero = true;
  e_hpf1_cfg(1, qf, f0, fc, q, v);
  const double r = rt_config::rtcf(7), l = rt_config::rtcf(8), c = rt_config::rtcf(9);
  EXPECT_NEAR(v * v * 2 * kPi * f0 * c / q, 1.0, 1e-12);
  EXPECT_NEAR(1 / std::sqrt(l * c) / (2 * kPi * fc), 1.0, 1e-12);
  EXPECT_NEAR(r / (2 * kPi * fc * l), qf, 1e-12);
  // The node form sizes the same filter.
  real out = 0;
  run(0, [&] { hp15(1, 1, 0, f0, fc, qf, q, v, out); }, {});
  EXPECT_NEAR(harmimp::harm_var(1, 1) / r, 1.0, 1e-12);
  EXPECT_NEAR(harmimp::harm_var(1, 2) / l, 1.0, 1e-12);
  EXPECT_NEAR(harmimp::harm_var(1, 3) / c, 1.0, 1e-12);
  for (integer k = 1; k <= 6; ++k) EXPECT_NEAR(e_s2::stor(k), rt_config::rtcf(k), 1e-12 * std::abs(rt_config::rtcf(k)));
}

TEST_F(HighPass, BadDataStopsTheFilter) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;
  };
  real out = 0;
  const std::vector<Case> cases = {
      {"cut-off 0 decides before the later zeros", [] { e_hpf1_cfg(1, 2.0, 60.0, 0.0, 0.0, 0.0); },
       "Cutoff frequency cannot be zero."},
      {"quality factor 0", [] { e_hpf1_cfg(1, 0.0, 60.0, 300.0, 10.0, 13.8); }, "Quality factor cannot be zero."},
      {"phase voltage 0", [] { e_hpf1_cfg(1, 2.0, 60.0, 300.0, 10.0, 0.0); }, "Phase voltage cannot be zero."},
      {"resistance 0", [] { e_hpf1_cfg(0, 0.0, 0.05, 10.0, 0.0, 0.0); }, "Resistance cannot be zero."},
      {"capacitance 0", [] { e_hpf1_cfg(0, 100.0, 0.05, 0.0, 0.0, 0.0); }, "Capacitance cannot be zero."},
      {"unknown mode", [] { e_hpf1_cfg(2, 100.0, 0.05, 10.0, 0.0, 0.0); }, "Unknown sizing mode."},
      {"node form without C", [&] { hp15(1, 1, 0, -100.0, 0.05, 0.0, 0.0, 0.0, out); },
       "Capacitance cannot be zero."},
      {"branch form without L", [] { hp15_b(1, 2, 100.0, 0.0, 10.0); }, "Inductance cannot be zero."},
      {"configured form on a missing branch", [] { e_hpf1_exe(1, 5); }, "Current Branch#"},
      // A filter branch written with a type letter other than D.
      {"branch form on a resistor branch", [] { hp15_b(1, -1, 100.0, 0.05, 10.0); },
       "Branch#    1 is not a model-defined branch: its type must be D."},
      {"configured form on a resistor branch", [] { e_hpf1_exe(1, 1); },
       "Branch#    1 is not a model-defined branch: its type must be D."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state();
    network(1, 50e-6);
    add_branch(1, Branch{.from = 1, .to = 0, .r = 10});
    actest::d_branch(1, 1, 0);
    karvo_resetdsd();
    e_s1::timezero = true;
    EXPECT_THROW(c.call(), AbnormalStop);
    EXPECT_NE(console().find(c.text), std::string::npos) << console();
    EXPECT_NE(console().find("HIGHPASSFILT"), std::string::npos);
  }
}

}  // namespace
}  // namespace karvo::nettest
