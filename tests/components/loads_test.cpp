// Loads and filter branches: the branch set-up against the branch read
// directly, the loads' elements from power and voltage, and the filter
// designs against their resonance and quality factor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/components/loads.h"
#include "engine/network/network.h"
#include "engine/base/abnormal_stop.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/base/run_state.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDt = 50e-6;

// Fixture shared by the tests below. A test first allocates the network, then adds branches, then
// calls the set-up routine under test, since the set-up changes branches that already exist. Tests
// that need a second run call fresh_state() and rebuild the network from nothing.
class Loads : public NetworkTest {
 protected:
  void network(integer subsystems = 1) {
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it, so the node
    // counts stay unset while the test body carries on.
    ASSERT_TRUE(allocate(Dims{.nodes = 3, .subsystems = subsystems, .branches = 8}, kDt));
    for (integer ss = 1; ss <= subsystems; ++ss) set_nodes(ss, 3);
  }
  void fresh_state() {
    reset_process_state();
    bind_console(in_, out_);
  }
  // Three branches from nodes 1, 2, 3 to ground of 10 ohm each, as the
  // branch data gave them.
  static void three_phase_branches(integer ss) {
    // Branch n ends at node n, so the tests can use one index for the branch tables and for the
    // diagonal gm(n, n). This holds only while these three are the first branches added to the
    // subsystem.
    for (integer n = 1; n <= 3; ++n) add_branch(ss, Branch{.from = n, .to = 0, .r = 10});
  }
};

// ---------------------------------------------------------------------------
// e_branch_cfg against the branch reader

struct BranchCase {
  const char* name;
  integer from, to;
  // The flags choose the parts independently of the values, so a part can be present with the
  // value 0. Values are in ohm, henry and microfarad.
  bool has_r, has_l, has_c;
  real r, l, c;
  // Goes to the placeholder branch when it is added, because e_branch_cfg takes no switch argument
  // and has to work with what the branch already is.
  bool sw;
  // The branch as the branch data would give it directly.
  Branch direct;
};

class BranchSetUp : public Loads, public ::testing::WithParamInterface<BranchCase> {};

// Builds the same network in two subsystems, one through e_branch_cfg and one from plain branch
// data, and compares matrix, weights and type flags. No expected numbers are needed, because
// subsystem 2 is the reference.
TEST_P(BranchSetUp, GivesTheMatrixAndWeightsOfTheBranchReadDirectly) {
  const BranchCase& k = GetParam();
  network(2);
  // The same 20 ohm branches go into both subsystems, so any difference in gm comes from the
  // branch under test.
  for (integer ss = 1; ss <= 2; ++ss)
    for (integer n = 1; n <= 3; ++n) add_branch(ss, Branch{.from = n, .to = 0, .r = 20});
  // Subsystem 1: a 3 ohm placeholder replaced by the set-up; subsystem 2:
  // the branch itself.
  const integer b1 = add_branch(1, Branch{.from = k.from, .to = k.to, .r = 3, .sw = k.sw});
  const integer b2 = add_branch(2, k.direct);
  e_branch_cfg(b1, 1, k.has_r, k.has_l, k.has_c, k.r, k.l, k.c);
  // Builds both matrices after the set-up, so the comparison rests on what e_branch_cfg left in
  // the branch tables. The in-place correction of gm has its own test below.
  karvo_buildgm();
  FView<real, 2> gm1, gm2;
  e_s0::assign_gm_ptr(1, gm1);
  e_s0::assign_gm_ptr(2, gm2);
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) EXPECT_NEAR(gm1(i, j), gm2(i, j), 1e-12) << i << "," << j;
  using namespace branches;
  // The tolerance is absolute near zero and relative for large weights: a reference of 0 allows
  // 1e-12, one of 1e6 about 1e-6. A NaN fails the comparison as well.
  for (auto* table : {&geq, &geqd, &geqon, &geqof, &rlg, &rcg, &rcl, &rsc, &rsl, &g2l, &g2c})
    EXPECT_NEAR((*table)(b1, 1), (*table)(b2, 2), 1e-12 * (1 + std::abs((*table)(b2, 2)))) << table->name();
  EXPECT_EQ(idealbr(b1, 1), idealbr(b2, 2));
  EXPECT_EQ(inductor(b1, 1), inductor(b2, 2));
  EXPECT_EQ(capacitr(b1, 1), capacitr(b2, 2));
  EXPECT_EQ(e_s0::idealss(1), e_s0::idealss(2));
}

// The last three cases fix the ideal limit: 1e-9 and 1e-8 ohm alone both give an ideal branch, so
// the limit itself is included, while 1e-9 ohm with an inductance loses only its resistance. The
// final argument turns the case name into the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Parts, BranchSetUp,
    ::testing::Values(
        BranchCase{"R", 1, 2, true, false, false, 10, 0, 0, false, Branch{.from = 1, .to = 2, .r = 10}},
        BranchCase{"RToGround", 1, 0, true, false, false, 10, 0, 0, false, Branch{.from = 1, .to = 0, .r = 10}},
        BranchCase{"L", 1, 0, false, true, false, 0, 0.01, 0, false, Branch{.from = 1, .to = 0, .l = 0.01}},
        BranchCase{"C", 2, 0, false, false, true, 0, 0, 30, false, Branch{.from = 2, .to = 0, .c = 30}},
        BranchCase{"RL", 1, 2, true, true, false, 2, 0.01, 0, false, Branch{.from = 1, .to = 2, .r = 2, .l = 0.01}},
        BranchCase{"RC", 2, 3, true, false, true, 2, 0, 50, false, Branch{.from = 2, .to = 3, .r = 2, .c = 50}},
        BranchCase{"RLC", 3, 1, true, true, true, 5, 0.02, 20, false,
                   Branch{.from = 3, .to = 1, .r = 5, .l = 0.02, .c = 20}},
        BranchCase{"Switch", 1, 2, true, false, false, 10, 0, 0, true, Branch{.from = 1, .to = 2, .r = 10, .sw = true}},
        BranchCase{"SmallR", 1, 2, true, false, false, 1e-9, 0, 0, false, Branch{.from = 1, .to = 2, .ideal = true}},
        BranchCase{"RAtTheIdealLimit", 1, 2, true, false, false, 1e-8, 0, 0, false,
                   Branch{.from = 1, .to = 2, .ideal = true}},
        BranchCase{"SmallRWithL", 1, 2, true, true, false, 1e-9, 0.01, 0, false,
                   Branch{.from = 1, .to = 2, .l = 0.01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loads, IdealConversionIsReported) {
  network();
  three_phase_branches(1);
  const integer b = add_branch(1, Branch{.from = 1, .to = 2, .r = 3});
  e_branch_cfg(b, 1, 1, 0, 0, 1e-9, 0, 0);
  const std::string rule(47, '-');
  // The expected line comes from free_line, so the test does not hard-code the spacing around the
  // numbers.
  const std::string branch_line = free_line({std::string_view("Branch "), b, std::string_view(" in SS "), 1});
  EXPECT_EQ(lines(), (std::vector<std::string>{" " + rule, branch_line,
                                               " has been converted to an ideal branch because",
                                               " R value is less than the user defined limit!", " " + rule}));
  fresh_state();
  // Empties the captured text so that index 2 below counts from the start of the second report.
  out_.str("");
  network();
  three_phase_branches(1);
  add_branch(1, Branch{.from = 1, .to = 2, .r = 3});
  // b still fits here because the second network adds the same branches in the same order as the
  // first.
  e_branch_cfg(b, 1, 1, 1, 0, 1e-9, 0.01, 0);
  EXPECT_EQ(lines().at(2), " Resistive portion");
  // Only the resistance was dropped: the branch goes on as a pure inductance and is not ideal.
  EXPECT_FALSE(branches::resistor(b, 1));
  EXPECT_FALSE(branches::idealbr(b, 1));
}

// A pure 10 ohm resistor whose data gave 0.05 S changes gm by +0.05.
TEST_F(Loads, TheMatrixIsCorrectedByTheChangeOfConductance) {
  network();
  const integer b = add_branch(1, Branch{.from = 1, .to = 2, .r = 20});
  const integer g = add_branch(1, Branch{.from = 3, .to = 0, .r = 20});
  FView<real, 2> gm;
  e_s0::assign_gm_ptr(1, gm);
  e_branch_cfg(b, 1, 1, 0, 0, 10, 0, 0);
  e_branch_cfg(g, 1, 1, 0, 0, 10, 0, 0);
  // karvo_buildgm is not called here, so the step from 0.05 to 0.1 S was made in gm by
  // e_branch_cfg itself. Off-diagonal entries carry the conductance with a positive sign.
  EXPECT_NEAR(gm(1, 2), 0.1, 1e-15);
  EXPECT_NEAR(gm(2, 1), 0.1, 1e-15);
  EXPECT_NEAR(gm(3, 3), 0.1, 1e-15);
  EXPECT_EQ(harmimp::branch_r(b, 1), 10.0);
}

// ---------------------------------------------------------------------------
// Three-phase loads

TEST_F(Loads, LoadElementsTakeThePowerAtTheVoltage) {
  network();
  three_phase_branches(1);
  // Three phases of V^2 / R each at the line voltage take P.
  resload_cfg(1, 1, 2, 3, 0, 50.0, 230.0);
  // R is 230^2 / 50 = 1058 ohm. In star each phase sees 230 / sqrt(3) and takes 16.67, which makes
  // 50 for the three.
  for (integer b = 1; b <= 3; ++b) EXPECT_NEAR(230.0 * 230.0 / harmimp::branch_r(b, 1), 50.0, 1e-12);
  resload_cfg(1, 1, 2, 3, 1, 50.0, 230.0);
  // With 1 as the fifth argument the resistance is three times as large, 3174 ohm, so that a
  // branch across the full 230 takes a third of the power.
  EXPECT_NEAR(harmimp::branch_r(2, 1), 3 * 230.0 * 230.0 / 50.0, 1e-9);
  // The magnitude of Q is used.
  indload_cfg(1, 1, 2, 3, 0, -10.0, 230.0, 60.0);
  const double l = 230.0 * 230.0 / (2 * kPi * 60 * 10);
  for (integer b = 1; b <= 3; ++b) {
    EXPECT_NEAR(harmimp::branch_l(b, 1), l, 1e-12 * l);
    EXPECT_NEAR(branches::g2l(b, 1), kDt / (2 * l), 1e-18);
    EXPECT_TRUE(branches::inductor(b, 1));
    // The same branches were resistors a moment ago, so this also shows that a new set-up clears
    // the earlier type flag.
    EXPECT_FALSE(branches::resistor(b, 1));
  }
  capload_cfg(1, 1, 2, 3, 0, 10.0, 230.0, 60.0);
  const double c = 10.0 / (230.0 * 230.0 * 2 * kPi * 60);
  EXPECT_NEAR(harmimp::branch_c(1, 1), c, 1e-12 * c);
  capload_cfg(1, 1, 2, 3, 1, 10.0, 230.0, 60.0);
  // This comparison is exact, so the expression has to keep its constants and order of operations.
  // Writing 1.0 / 3 for the rounded third would already change the last digits.
  EXPECT_EQ(harmimp::branch_c(3, 1), 10.0 * 1000000.0 / (6.283185307179586 * 60 * 230.0 * 230.0) *
                                         0.333333333333333 * 1e-6);
  // Valid loads print nothing, and the negative Q above counts as valid.
  EXPECT_EQ(console(), "");
}

struct DisabledCase {
  // A plain function pointer, so the lambdas in the tables cannot capture and must spell out their
  // arguments.
  const char* name;
  void (*call)();
  const char* text;
};

// Unusable load data does not throw: the load prints its message and leaves its three branches
// open, with no type flag and no conductance.
TEST_F(Loads, UnrealisticLoadsAreDisabledAndTheRunGoesOn) {
  const std::vector<DisabledCase> cases = {
      {"negative P", [] { resload_cfg(1, 1, 2, 3, 0, -5.0, 230.0); },
       "Resistive load disabled due to unrealistic data"},
      {"frequency 0", [] { indload_cfg(1, 1, 2, 3, 0, 10.0, 230.0, 0.0); },
       "Reactive load disabled due to unrealistic load or frequency"},
      // R = 0 would be a bolted three-phase short, L = 0 an open circuit.
      {"resistive, voltage 0", [] { resload_cfg(1, 1, 2, 3, 0, 50.0, 0.0); },
       "Resistive load disabled due to unrealistic data"},
      {"resistive, negative voltage", [] { resload_cfg(1, 1, 2, 3, 0, 50.0, -230.0); },
       "Resistive load disabled due to unrealistic data"},
      {"inductive, voltage 0", [] { indload_cfg(1, 1, 2, 3, 0, 10.0, 0.0, 60.0); },
       "Reactive load disabled due to unrealistic load or frequency"},
      {"voltage 0", [] { capload_cfg(1, 1, 2, 3, 0, 10.0, 0.0, 60.0); },
       "Capacitive load disabled due to unrealistic voltage or frequency"},
      {"no reactive power", [] { capload_cfg(1, 1, 2, 3, 0, 0.0, 230.0, 60.0); },
       "Capacitive load disabled due to unrealistic voltage or frequency"},
  };
  for (const DisabledCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state();
    network();
    three_phase_branches(1);
    c.call();
    EXPECT_NE(console().find(c.text), std::string::npos) << console();
    FView<real, 2> gm;
    e_s0::assign_gm_ptr(1, gm);
    for (integer b = 1; b <= 3; ++b) {
      EXPECT_EQ(branches::geq(b, 1), 0.0);
      EXPECT_FALSE(branches::idealbr(b, 1));
      EXPECT_FALSE(branches::resistor(b, 1) || branches::inductor(b, 1) || branches::capacitr(b, 1));
      // The 0.1 S that the branch had put on the diagonal must be taken out again, not just
      // cleared in the branch table.
      EXPECT_EQ(gm(b, b), 0.0);
      // Voltage and frequency are divisors in the element formulas, so a zero that got through
      // would show up here as an infinity or NaN.
      for (auto* table : {&branches::rlg, &branches::rcg, &branches::rsc, &branches::rsl, &branches::g2c})
        EXPECT_TRUE(std::isfinite((*table)(b, 1)));
    }
  }
}

// A branch or subsystem number outside the tables stops the set-up under
// the caller's name before anything is written; a load checks all three
// branches first.
TEST_F(Loads, BranchAndSubsystemNumbersAreChecked) {
  const std::vector<DisabledCase> cases = {
      {"branch beyond the subsystem's", [] { e_branch_cfg(4, 1, 1, 0, 0, 5.0, 0.0, 0.0); }, "Current Branch# (    4 )"},
      {"branch 0", [] { e_branch_cfg(0, 1, 1, 0, 0, 5.0, 0.0, 0.0); }, "Zero Branch Number"},
      {"negative branch", [] { e_branch_cfg(-2, 1, 1, 0, 0, 5.0, 0.0, 0.0); }, "Negative Branch #"},
      {"subsystem beyond the case's", [] { e_branch_cfg(1, 2, 1, 0, 0, 5.0, 0.0, 0.0); }, "greater than max SS#"},
      {"subsystem 0", [] { e_branch_cfg(1, 0, 1, 0, 0, 5.0, 0.0, 0.0); }, "Zero Subsystem Number"},
      {"resistive load, third branch", [] { resload_cfg(1, 1, 2, 9, 0, 50.0, 230.0); }, "Current Branch# (    9 )"},
      {"disabled inductive load, first branch", [] { indload_cfg(1, 0, 2, 3, 0, 0.0, 230.0, 60.0); },
       "Zero Branch Number"},
      {"capacitive load, subsystem", [] { capload_cfg(3, 1, 2, 3, 0, 10.0, 230.0, 60.0); }, "greater than max SS#"},
  };
  for (const DisabledCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state();
    network();
    three_phase_branches(1);
    EXPECT_THROW(c.call(), AbnormalStop);
    EXPECT_NE(console().find(c.text), std::string::npos) << console();
    // For the load on branches 1, 2 and 9 this proves the order: had branch 1 been set up before 9
    // was refused, it would hold 1 / 1058 S and no longer 0.1.
    for (integer b = 1; b <= 3; ++b) EXPECT_EQ(branches::geq(b, 1), 0.1) << b;
  }
}

// A capacitive part of no capacitance leaves the branch open and finite.
TEST_F(Loads, CapacitanceZeroOpensTheBranch) {
  network();
  three_phase_branches(1);
  e_branch_cfg(1, 1, 1, 0, 1, 5.0, 0.0, 0.0);
  EXPECT_EQ(branches::geq(1, 1), 0.0);
  EXPECT_EQ(branches::rcg(1, 1), 0.0);
  EXPECT_EQ(branches::g2c(1, 1), 0.0);
  // Unlike a disabled load, the branch keeps its type; only its weights are zero.
  EXPECT_TRUE(branches::capacitr(1, 1));
}

// ---------------------------------------------------------------------------
// Filter designs

TEST_F(Loads, TunedAndBandPassFiltersResonateAtTheTunedFrequencyWithTheirQ) {
  network();
  // Q is negative on purpose, as the designs use its magnitude. By hand, C is about 348 microfarad
  // and L about 0.81 mH, with a reactance of 1.52 ohm at 300 Hz.
  const double qf = 40, f0 = 60, fr = 300, q = -25, v = 13.8;
  real r, l, c;
  tunedfilter1_cfg(qf, f0, fr, q, v, r, l, c);
  const double wr = 2 * kPi * fr;
  EXPECT_NEAR(1 / std::sqrt(l * c * 1e-6) / wr, 1.0, 1e-12);
  EXPECT_NEAR(wr * l / r, qf, 1e-9);
  EXPECT_NEAR(v * v * 2 * kPi * f0 * c * 1e-6, 25.0, 1e-9);
  real r2, l2, c2;
  bandpassfilter1_cfg(qf, f0, fr, q, v, r2, l2, c2);
  EXPECT_EQ(l2, l);
  EXPECT_EQ(c2, c);
  // The ratio is the inverse of the tuned filter's: R is the reactance times Qf, about 60.9 ohm,
  // where the tuned filter has the reactance divided by Qf, about 0.038 ohm.
  EXPECT_NEAR(r2 / (wr * l2), qf, 1e-9);
}

TEST_F(Loads, CTypeFilterTunesItsSeriesBranchToTheFundamental) {
  network();
  real r, l, cs, cm;
  const double qf = 2, f0 = 60, n = 3, q = 20, v = 13.8;
  ctypefilter1_cfg(qf, f0, n, q, v, r, l, cs, cm);
  // z is 13.8^2 / 20 = 9.522 ohm, the reactance of cm at 60 Hz, which gives r = 9.522 * 2 / 3 =
  // 6.348 ohm.
  const double w0 = 2 * kPi * f0, z = v * v / q;
  EXPECT_NEAR(w0 * w0 * l * cs * 1e-6, 1.0, 1e-12);
  EXPECT_NEAR(1 / (w0 * cm * 1e-6), z, 1e-9);
  EXPECT_NEAR(r, z * qf / n, 1e-12);
  // Together with the refused 1.005 in the next test, this brackets the lowest n that the design
  // accepts.
  EXPECT_NO_THROW(ctypefilter1_cfg(qf, f0, 1.01, q, v, r, l, cs, cm));
}

// Filters differ from loads here: unusable data ends the simulation instead of disabling the
// element.
TEST_F(Loads, UnrealisticFiltersStop) {
  struct Case {
    const char* name;
    void (*call)();
    const char* text;
    const char* routine;
  };
  // Static, because the lambdas become plain function pointers and can reach these outputs only
  // without a capture.
  static real r, l, c, c2;
  const std::vector<Case> cases = {
      {"C-type n 1.005", [] { ctypefilter1_cfg(2, 60, 1.005, 20, 13.8, r, l, c, c2); },
       "Unrealistic specifications in C-Type Filter", "CTYPE_FILTER"},
      {"tuned Qf", [] { tunedfilter1_cfg(1e-6, 60, 300, 20, 13.8, r, l, c); },
       "Unrealistic specifications in Tuned Filter", "TUNED_FILTER"},
      {"band-pass fr", [] { bandpassfilter1_cfg(2, 60, 0.001, 20, 13.8, r, l, c); },
       "Unrealistic specifications in Band Pass Filter", "BPASS_FILTER"},
      {"tuned Q", [] { tunedfilter1_cfg(2, 60, 300, 5e-5, 13.8, r, l, c); },
       "Unrealistic specifications in Tuned Filter", "TUNED_FILTER"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fresh_state();
    network();
    EXPECT_THROW(k.call(), AbnormalStop);
    EXPECT_NE(console().find(k.text), std::string::npos) << console();
    EXPECT_NE(console().find(k.routine), std::string::npos) << console();
  }
}

}  // namespace
}  // namespace karvo::nettest
