// The frame of the per-step line update: terminal currents, the first-step
// copy of the injections, lines sharing an end node, and the pole index.
#include <gtest/gtest.h>

#include <string>

#include "engine/network/line_update.h"
#include "engine/lines/line_walk.h"
#include "engine/network/network.h"
#include "tests/lines/line_fixture.h"

namespace karvo {
namespace {

constexpr real kDt = 50e-6;
constexpr real kZc = 400.0;

class DsldynTest : public LineTest {
 protected:
  // 1 kV behind rs into node 1 of subsystem 1; `load` ohm at node 1 of
  // subsystem 2; the lines of `text` between them.
  void build(const std::string& text, real rs, real load) {
    allocate(2, 1, kDt);
    source_ = nettest::add_branch(1, nettest::Branch{.from = 0, .to = 1, .r = rs, .e = 1.0});
    load_ = nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = load});
    ASSERT_TRUE(read_lines(text)) << console();
  }
  integer source_ = 0;
  integer load_ = 0;
};

// After dslout the terminal currents are those that the current balance
// at each end node gives: the source current at the sending end, minus the
// load current at the receiving end.
TEST_F(DsldynTest, TerminalCurrentsMatchTheCurrentBalanceAtTheEnds) {
  const real rs = 100.0;
  const real load = 1000.0;
  build(single_line(1, 2, 0.35, kZc, 50.0, 0.2, 0.5, 1.0, 5000.0, 0.0), rs, load);
  integer checked = 0;
  run(300, [&](integer) {
    const real vk = e_s0::vdc(1, 1);
    const real vm = e_s0::vdc(1, 2);
    ASSERT_NEAR(e_s0::cdctl(1, 1, 1), (1.0 - vk) / rs, 1e-12);
    ASSERT_NEAR(e_s0::cdctl(1, 2, 1), -vm / load, 1e-12);
    ++checked;
  });
  EXPECT_EQ(checked, 301);
  EXPECT_GT(e_s0::vdc(1, 2), 0.5);
}

// On the first step of a run the previous-point injections are this
// step's, so that an instant inside the step does not start from stale
// values; on other steps dsldyn leaves them to the network solution.
TEST_F(DsldynTest, FirstStepCopiesTheInjectionsToThePreviousPoint) {
  build(single_line(1, 2, 0.1, kZc), kZc / 3.0, 1e6);
  run(5, {});
  for (logical first : {false, true}) {
    e_s1::firststep = first;
    for (integer ss = 1; ss <= 2; ++ss) int4::cclid(1, ss) = -7.0;
    dsldyn();
    for (integer ss = 1; ss <= 2; ++ss) {
      EXPECT_NE(e_s0::ccli(1, ss), 0.0);
      EXPECT_EQ(int4::cclid(1, ss), first ? e_s0::ccli(1, ss) : -7.0) << ss;
    }
  }
}

// Two equal lines between the same two nodes are one line of half the
// surge impedance: each end is cleared once and both lines add to it.
TEST_F(DsldynTest, LinesSharingEndNodesAddTheirInjections) {
  build(single_line(1, 2, 0.1, kZc) + single_line(1, 2, 0.1, kZc), kZc / 2.0, kZc / 2.0);
  std::vector<real> vm;
  run(6, [&](integer) { vm.push_back(e_s0::vdc(1, 2)); });
  const std::vector<real> want = {0, 0, 0.5, 0.5, 0.5, 0.5, 0.5};
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(vm[k], want[k], 1e-12) << k;
}

// A line whose mode has a travel time of one step writes and reads the
// same slot: its injection answers the voltage of the step before.
TEST_F(DsldynTest, OneStepTravelTimeUsesTheSlotJustWritten) {
  build(single_line(1, 2, 0.05, kZc), kZc, 1e9);
  run(0, {});
  EXPECT_EQ(e_s7::nt(1), 1);
  dsldyn();
  // The wave leaving end k in step 0: 2 vk / Zc, arriving at once.
  EXPECT_NEAR(e_s7::cm(1), 2.0 * 0.5 / kZc, 1e-15);
  EXPECT_EQ(e_s7::m1(1), 1);
}

// One step of a mode-domain mode by hand: a one-step line with 1 kV held at
// end k and 0 at end m, propagation 1 without poles and one
// characteristic-impedance pole (zgc 1, zreq 0.5).
//   outgoing waves gk = 2 vk - 0 = 2, gm = 0; arriving Bm = gk = 2, Bk = 0;
//   uk = ck - a0y vk = -1/400, um = 0;
//   pole states cky = (0 - uk) 0.5 = 1/800, cmy = 0;
//   ck = a0y (Bk + 0.5 cky) = 1/640000, cm = a0y Bm = 1/200.
TEST_F(DsldynTest, ModeDomainStepWithAnImpedancePole) {
  build(single_line(1, 2, 0.05, kZc), kZc, 1e9);
  e_s7::model(1) = 1;
  e_s7::linemodel(1, 1) = 1;
  e_s7::a0a(1) = 1.0;
  for (integer c = 1; c <= 2; ++c) e_s7::fk(1, c) = e_s7::fm(1, c) = 0.0;
  e_s7::npolez(1) = 1;
  e_s7::zgc(1) = 1.0;
  e_s7::zreq(1) = 0.5;
  e_s0::vdc(1, 1) = 1.0;
  e_s0::vdc(1, 2) = 0.0;
  e_s1::firststep = true;
  dsldyn();
  EXPECT_NEAR(e_s7::ck(1), 1.0 / 640000.0, 1e-18);
  EXPECT_NEAR(e_s7::cm(1), 1.0 / 200.0, 1e-15);
  EXPECT_NEAR(e_s7::cky(1).real(), 1.0 / 800.0, 1e-18);
  EXPECT_EQ(e_s7::cmy(1), complex(0.0, 0.0));
  EXPECT_EQ(e_s7::bm(1), 2.0);
  EXPECT_EQ(e_s7::fk(1, 2), 2.0);
  // The injections are the conductor currents, the terminal currents
  // their negatives until dslout adds the conductance part.
  EXPECT_NEAR(e_s0::ccli(1, 2), 1.0 / 200.0, 1e-15);
  EXPECT_NEAR(e_s0::cdctl(1, 2, 1), -1.0 / 200.0, 1e-15);
  EXPECT_EQ(e_s7::vdck(1), 1.0);
  EXPECT_EQ(e_s7::cmm(1), e_s7::cm(1));
}

TEST(Gettrnp, CountsThePolesOfTheTermsBeforeAColumnByColumnPosition) {
  reset_process_state();
  ndde::e_ndim(32) = 12;
  integer status = 0;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  // Terms 3 .. 11 belong to a 3 x 3 matrix at base 2.
  for (integer t = 1; t <= 12; ++t) e_s7::npolet(t) = t;
  integer n = 3;
  integer base = 2;
  struct Case {
    integer r, s, want;
  };
  const Case cases[] = {{1, 1, 2}, {2, 1, 2 + 3}, {1, 2, 2 + 3 + 4 + 5}, {3, 3, 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10},
                        {0, 1, 2 + 63}, {1, 4, 2 + 63}};
  for (const Case& c : cases) {
    integer r = c.r;
    integer s = c.s;
    EXPECT_EQ(gettrnp(n, base, r, s), c.want) << c.r << " " << c.s;
  }
  reset_process_state();
}

}  // namespace
}  // namespace karvo
