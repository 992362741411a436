// The per-step winding history, alone and through the network solution:
// the sign rules of the nodal history vector, the trapezoidal recursion of
// an R-L winding, and the open-circuit and short-circuit behaviour of a
// coupled pair driven at 60 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/network/winding_history.h"
#include "tests/transformers/xfmr_fixture.h"

namespace karvo {
namespace {

using DsmdynTest = TransformerTest;

constexpr real kDt = 50e-6;

TEST_F(DsmdynTest, ASubsystemWithoutSetsKeepsAndClearsItsHistoryVector) {
  allocate(2, 3, kDt);
  for (integer i = 1; i <= 3; ++i) {
    e_s0::ccgm(i, 1) = 10.0 * i;
    e_s0::ccgm(i, 2) = -5.0 * i;
  }
  dsmdyn(1);
  for (integer i = 1; i <= 3; ++i) {
    EXPECT_EQ(e_s0::ccgmd(i, 1), 10.0 * i);
    EXPECT_EQ(e_s0::ccgm(i, 1), 0.0);
    EXPECT_EQ(e_s0::ccgm(i, 2), -5.0 * i);  // another subsystem is not touched
  }
}

// A lossless set (S = I, Y = (dt/2) G) of three uncoupled windings: from
// node 1 to ground, from ground to node 2 and from node 1 to node 2.
TEST_F(DsmdynTest, HistoryCurrentsLeaveTheFromNodeAndEnterTheToNode) {
  allocate(1, 2, kDt);
  ASSERT_TRUE(read("-3 0\n 1 0 100.0\n 0 2 0 200.0\n 1 2 0 0 400.0\n")) << console();
  const real y[3] = {100.0 * kDt / 2, 200.0 * kDt / 2, 400.0 * kDt / 2};
  const real i[3] = {0.3, -0.2, 0.7};
  struct Case {
    real v1, v2;
  };
  for (const Case c : {Case{0.0, 0.0}, Case{5.0, 0.0}, Case{0.0, 3.0}, Case{5.0, -3.0}}) {
    e_s0::vdc(1, 1) = c.v1;
    e_s0::vdc(2, 1) = c.v2;
    for (integer w = 1; w <= 3; ++w) e_s0::cdctr(w, 1) = i[w - 1];
    const real before = e_s5::ccmc(1, 1);
    dsmdyn(1);
    const real av[3] = {c.v1, -c.v2, c.v1 - c.v2};
    real h[3];
    for (int w = 0; w < 3; ++w) {
      h[w] = i[w] + y[w] * av[w];  // with no voltage the current goes on unchanged
      EXPECT_NEAR(e_s5::ccmc(w + 1, 1), h[w], 1e-15) << c.v1 << " " << c.v2;
    }
    EXPECT_EQ(e_s5::ccmcd(1, 1), before);
    EXPECT_NEAR(e_s0::ccgm(1, 1), h[0] + h[2], 1e-15);
    EXPECT_NEAR(e_s0::ccgm(2, 1), -h[1] - h[2], 1e-15);
  }
}

TEST_F(DsmdynTest, MoreSetsThanTheSubsystemCountsStop) {
  allocate(1, 2, kDt);
  ASSERT_TRUE(read("1 0\n 1 0 1.0 0.1\n1 0\n 2 0 1.0 0.1\n")) << console();
  e_s5::numt(1) = 1;
  EXPECT_THROW(dsmdyn(1), AbnormalStop);
  EXPECT_TRUE(said("ERROR during solution of transformers!")) << console();
  EXPECT_TRUE(said("Transformer Subsystem Numbers are mis-aligned!"));
  EXPECT_TRUE(said("DSMDYN"));
}

// A source of `emf` kV behind rs ohm at node 1 (its EMF as the branch
// stores it is minus the voltage it drives onto node 1).
integer add_source(real rs, real emf) {
  nettest::Branch b;
  b.from = 1;
  b.r = rs;
  b.e = -emf;
  return nettest::add_branch(1, b);
}

TEST_F(DsmdynTest, AnRLWindingFollowsTheTrapezoidalRecursionOfItsCircuit) {
  allocate(1, 1, kDt);
  const real rs = 1.0, r = 2.0, l = 0.01, e = 10.0;
  add_source(rs, e);
  ASSERT_TRUE(read("1 0\n 1 0 2.0 0.01\n")) << console();
  // The step is applied at time zero, before which nothing flowed.
  const real rt = rs + r;
  const real x = 2.0 * l / kDt;
  real expected = e / (x + rt);
  real worst = 0.0;
  nettest::run(1200, {}, [&](integer iii) {
    if (iii > 0) expected = ((x - rt) * expected + 2.0 * e) / (x + rt);
    worst = std::max(worst, std::abs(e_s0::cdctr(1, 1) - expected));
    // The source branch carries the winding current back.
    EXPECT_NEAR(branches::cbr(1, 1), -e_s0::cdctr(1, 1), 1e-12);
  });
  EXPECT_LT(worst, 1e-12);
  EXPECT_NEAR(e_s0::cdctr(1, 1), e / rt, 1e-6);  // 1200 steps are 18 time constants
}

// A coupled pair of negligible resistance, L1 = 0.1 H, L2 = 0.4 H,
// M = 0.18 H (coupling 0.9), winding 1 driven at 60 Hz from node 1 and
// winding 2 from node 2 to ground, open or shorted.
class CoupledPairTest : public DsmdynTest {
 protected:
  static constexpr real kL1 = 0.1, kL2 = 0.4, kM = 0.18, kVm = 10.0;
  static constexpr real kW = 2.0 * std::numbers::pi * 60.0;

  void build(bool shorted) {
    allocate(1, 2, kDt);
    source_ = add_source(0.01, kVm);
    if (shorted) {
      nettest::Branch b;
      b.from = 2;
      b.r = 1e-4;
      nettest::add_branch(1, b);
    }
    ASSERT_TRUE(read("2 0\n 1 0 1e-6 0.1\n 2 0 0.0 0.18 1e-6 0.4\n")) << console();
  }

  // Runs two cycles with the source at kVm cos(w t), calling observe in the
  // second cycle.
  void run_two_cycles(const std::function<void()>& observe) {
    const integer steps = static_cast<integer>(std::lround(2.0 / 60.0 / kDt));
    nettest::run(
        steps, [&] { branches::ebr(source_, 1) = -kVm * std::cos(kW * e_s1::time); },
        [&](integer iii) {
          if (iii > steps / 2) observe();
        });
  }

  integer source_ = 0;
};

TEST_F(CoupledPairTest, OpenSecondaryVoltageIsMOverL1TimesThePrimary) {
  build(false);
  real worst = 0.0;
  real largest_i2 = 0.0;
  real hi = -1e30, lo = 1e30;
  run_two_cycles([&] {
    const real v1 = e_s0::vdc(1, 1);
    if (std::abs(v1) > 0.5 * kVm) worst = std::max(worst, std::abs(e_s0::vdc(2, 1) / v1 - kM / kL1));
    largest_i2 = std::max(largest_i2, std::abs(e_s0::cdctr(2, 1)));
    hi = std::max(hi, e_s0::cdctr(1, 1));
    lo = std::min(lo, e_s0::cdctr(1, 1));
  });
  EXPECT_LT(worst, 1e-4);
  EXPECT_LT(largest_i2, 1e-9);
  // The primary draws the magnetising current of its own inductance.
  EXPECT_NEAR((hi - lo) / 2.0, kVm / (kW * kL1), 1e-3 * kVm / (kW * kL1));
}

TEST_F(CoupledPairTest, ShortedSecondaryDrawsThroughTheShortCircuitInductance) {
  build(true);
  real hi = -1e30, lo = 1e30;
  run_two_cycles([&] {
    hi = std::max(hi, e_s0::cdctr(1, 1));
    lo = std::min(lo, e_s0::cdctr(1, 1));
  });
  const real lsc = kL1 - kM * kM / kL2;
  // Half the peak-to-peak swing is free of the offset left by the start.
  EXPECT_NEAR((hi - lo) / 2.0, kVm / (kW * lsc), 1e-3 * kVm / (kW * lsc));
}

}  // namespace
}  // namespace karvo
