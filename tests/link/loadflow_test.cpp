// The load-flow display values against the physics of a balanced
// three-phase set and the closed forms of their filters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/base/run_state.h"
#include "engine/link/frontend.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"

namespace karvo {
namespace {

namespace pf = pf_display;

class LoadFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    // Four nodes in one subsystem, six branches, a set of two windings,
    // one line of one conductor.
    for (auto [n, v] : {std::pair{1, 4}, {2, 1}, {15, 6}, {3, 2}, {4, 1}, {5, 1}, {6, 1}, {36, 1}, {58, 1}})
      ndde::e_ndim(n) = v;
    integer status = 0;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override { reset_process_state(); }

  // A three-phase bus at nodes 1, 2, 3 and a measuring point there.
  void three_phase_station() {
    allocate_pf(1, 1, 2, 2, 1);
    pf::pfsubs(1, 1) = 1;
    pf::pfsubs(1, 2) = 3;
    for (integer k = 1; k <= 3; ++k) pf::pfnodes(1, k) = k;
    pf::pfbus(1) = 1;
  }

  static void steps(int n) {
    for (int k = 0; k < n; ++k) calc_pf();
  }
};

// The lag filter from 0 towards a constant y after n steps: y (1 - h^n).
double lagged(double y, int n, double dt) { return y * (1.0 - std::pow(std::exp(-50.0 * dt), n)); }

TEST_F(LoadFlow, AThreePhaseBusOfConstantVoltagesFollowsTheLag) {
  three_phase_station();
  e_s1::delt = 1e-3;
  e_s0::vdc(1, 1) = 1.0;
  e_s0::vdc(2, 1) = -0.5;
  e_s0::vdc(3, 1) = -0.5;
  steps(30);
  EXPECT_NEAR(pf::pfdata(1), lagged(1.1107207345395926, 30, 1e-3), 1e-12);
}

// A balanced set: phase voltages V cos(wt - k 120 deg) and currents
// I cos(wt - phi - k 120 deg). The bus value is the line-to-line RMS
// voltage, the point's first value the RMS current; the active and reactive
// values are the constant three-phase powers 1.5 V I cos(phi) and
// 1.5 V I sin(phi), whatever the instant.
TEST_F(LoadFlow, ABalancedSetGivesItsRmsValuesAndPowers) {
  three_phase_station();
  // Phase a: branch 1 from node 1 to ground, and branch 4 between nodes 2
  // and 3, which carries nothing of phase a. Phase b: branch 2 from ground
  // to node 2 (its current counts reversed). Phase c: a quarter in winding 1
  // (from node 3), a quarter in winding 2 (to node 3, reversed), half in the
  // line's conductor at its end k.
  pf::pfbranch(1, 1, 1) = 1;
  pf::pfbranch(1, 1, 2) = 4;
  pf::pfbranch(1, 2, 1) = 2;
  pf::pftwindings(1, 3, 1, 1) = 1;
  pf::pftwindings(1, 3, 1, 2) = 1;
  pf::pftwindings(1, 3, 2, 1) = 1;
  pf::pftwindings(1, 3, 2, 2) = 2;
  pf::pfconductors(1, 3, 1, 1) = 1;
  pf::pfconductors(1, 3, 1, 2) = 1;
  branches::ief(1, 1) = 1;
  branches::iet(2, 1) = 2;
  branches::ief(4, 1) = 2;
  branches::iet(4, 1) = 3;
  branches::cbr(4, 1) = 100.0;
  e_s5::mcb(1, 1) = 3;
  e_s5::ncb(2, 1) = 3;
  e_s7::linemodel(1, 1) = 0;
  e_s7::linemodel(1, 2) = 1;
  e_s7::linemodel(1, 3) = 0;
  e_s7::kss(1) = 1;
  e_s7::knode(1) = 3;
  e_s7::mss(1) = 1;
  e_s7::mnode(1) = 4;

  constexpr double V = 10.0, I = 2.0, phi = 0.5, w = 2 * std::numbers::pi * 50;
  constexpr double dt = 50e-6;
  constexpr int n = 4000;  // 0.2 s: ten time constants of the lag
  e_s1::delt = dt;
  const double third = 2 * std::numbers::pi / 3;
  for (int k = 0; k < n; ++k) {
    const double wt = w * k * dt;
    double i[3];
    for (int f = 0; f < 3; ++f) {
      e_s0::vdc(f + 1, 1) = V * std::cos(wt - f * third);
      i[f] = I * std::cos(wt - phi - f * third);
    }
    branches::cbr(1, 1) = i[0];
    branches::cbr(2, 1) = -i[1];
    e_s0::cdctro(1, 1) = 0.25 * i[2];
    e_s0::cdctro(2, 1) = -0.25 * i[2];
    e_s0::cdctl(1, 1, 1) = 0.5 * i[2];
    e_s0::cdctl(1, 2, 1) = 1000.0;  // end m lies at another node
    calc_pf();
  }
  // The ripple of the six-pulse envelope is left by the lag at well below
  // one per cent.
  EXPECT_NEAR(pf::pfdata(1), std::sqrt(1.5) * V, 0.005 * V);
  EXPECT_NEAR(pf::pfpqdata(1, 1), I / std::sqrt(2.0), 0.005 * I);
  EXPECT_NEAR(pf::pfpqdata(1, 2), lagged(1.5 * V * I * std::cos(phi), n, dt), 1e-9);
  EXPECT_NEAR(pf::pfpqdata(1, 3), lagged(1.5 * V * I * std::sin(phi), n, dt), 1e-9);
}

TEST_F(LoadFlow, OneAndTwoNodeBusesSettleOnTheirMagnitudes) {
  allocate_pf(3, 0, 0, 0, 0);
  for (integer b = 1; b <= 3; ++b) pf::pfsubs(b, 1) = 1;
  pf::pfsubs(1, 2) = 1;
  pf::pfnodes(1, 1) = 1;
  pf::pfsubs(2, 2) = 2;
  pf::pfnodes(2, 1) = 2;
  pf::pfnodes(2, 2) = 3;
  pf::pfsubs(3, 2) = 5;  // no such bus form
  pf::pfdata(3) = 9.0;
  e_s0::vdc(1, 1) = -2.0;
  e_s0::vdc(2, 1) = 3.0;
  e_s0::vdc(3, 1) = -3.0;
  // A time step of 20 ms: the root update is x := (x + sqrt(8 y^2 + x^2)) / 4
  // for one node; one step of it from 0 gives sqrt(8) y / 4.
  e_s1::delt = 20e-3;
  calc_pf();
  EXPECT_DOUBLE_EQ(pf::pfdata(1), std::sqrt(8.0) * 2.0 / 4.0);
  steps(60);
  EXPECT_NEAR(pf::pfdata(1), 2.0, 1e-12);
  EXPECT_NEAR(pf::pfdata(2), 3.0, 1e-12);  // half of |u1| + |u2|
  EXPECT_EQ(pf::pfdata(3), 0.0);
}

// A single-phase point on a resistive load carries no reactive value; one
// that feeds the bus (negative active value) gets none either, never NaN.
TEST_F(LoadFlow, ASinglePhasePointOnAResistiveLoad) {
  allocate_pf(1, 2, 1, 0, 0);
  pf::pfsubs(1, 1) = 1;
  pf::pfsubs(1, 2) = 1;
  pf::pfnodes(1, 1) = 1;
  pf::pfbus(1) = 1;
  pf::pfbus(2) = 1;
  pf::pfbranch(1, 1, 1) = 1;
  pf::pfbranch(2, 1, 1) = 2;
  branches::ief(1, 1) = 1;
  branches::ief(2, 1) = 1;
  e_s0::vdc(1, 1) = 2.0;
  branches::cbr(1, 1) = 0.5;
  branches::cbr(2, 1) = -0.5;
  e_s1::delt = 20e-3;
  steps(200);
  EXPECT_NEAR(pf::pfpqdata(1, 1), 0.5, 1e-12);
  EXPECT_NEAR(pf::pfpqdata(1, 2), 1.0, 1e-12);
  EXPECT_NEAR(pf::pfpqdata(1, 3), 0.0, 1e-6);
  EXPECT_NEAR(pf::pfpqdata(2, 1), 0.5, 1e-12);
  EXPECT_NEAR(pf::pfpqdata(2, 2), -1.0, 1e-12);
  EXPECT_EQ(pf::pfpqdata(2, 3), 0.0);
}

// Numbers outside their tables count as nothing: no read beyond a table.
TEST_F(LoadFlow, NumbersOutsideTheirTablesCountAsNothing) {
  allocate_pf(3, 3, 1, 1, 1);
  pf::pfsubs(1, 1) = 9;  // no such subsystem
  pf::pfsubs(1, 2) = 3;
  pf::pfnodes(1, 1) = 1;
  pf::pfsubs(2, 1) = 1;
  pf::pfsubs(2, 2) = 3;
  pf::pfnodes(2, 1) = 1;
  pf::pfnodes(2, 2) = 99;  // no such node
  pf::pfsubs(3, 1) = 1;
  pf::pfsubs(3, 2) = 2;
  e_s0::vdc(1, 1) = 4.0;
  // Point 1 at bus 2: a branch, a winding and a line that do not exist,
  // and a line of a kind whose tables do not hold its entry.
  pf::pfbus(1) = 2;
  pf::pfbranch(1, 1, 1) = 99;
  pf::pftwindings(1, 1, 1, 1) = 9;
  pf::pftwindings(1, 1, 1, 2) = 1;
  pf::pfconductors(1, 2, 1, 1) = 1;
  pf::pfconductors(1, 2, 1, 2) = 1;
  e_s7::linemodel(1, 1) = 2;
  e_s7::linemodel(1, 2) = 5;
  e_s0::cdctl(1, 1, 1) = 1.0;
  // Point 2 at a two-node bus: all three values are 0. Point 3 at no bus:
  // left as it was.
  pf::pfbus(2) = 3;
  pf::pfpqdata(2, 1) = 5.0;
  pf::pfbus(3) = 0;
  pf::pfpqdata(3, 1) = 7.0;
  e_s1::delt = 1e-3;
  steps(10);
  EXPECT_EQ(pf::pfdata(1), 0.0);
  EXPECT_NEAR(pf::pfdata(2), lagged(0.7404804896930618 * 4.0, 10, 1e-3), 1e-12);
  EXPECT_EQ(pf::pfpqdata(1, 1), 0.0);
  EXPECT_EQ(pf::pfpqdata(1, 2), 0.0);
  EXPECT_EQ(pf::pfpqdata(2, 1), 0.0);
  EXPECT_EQ(pf::pfpqdata(3, 1), 7.0);
}

}  // namespace
}  // namespace karvo
