// Ideal branches solved as voltage constraints, their currents from the
// current balance, the refusal of short-circuited sources, and the chatter
// detector.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/network/factor_lists.h"
#include "engine/network/network.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

class Ideal : public NetworkTest {};

// A 10 kV source behind 1 ohm at node 1, 4 ohm from node 1 and 6 ohm from
// node 2 to ground, and an ideal switch from node 1 to node 2 closed by a
// timed request inside step 5 and opened by one inside step 12.
TEST_F(Ideal, ClosedIdealSwitchMakesItsNodesOneNode) {
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 10.0});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 4.0});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 6.0});
  const integer sw = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
  auto dsdyn = [&] {
    if (e_s1::timezero) karvo_initswbr(1, sw, 0.0, 1e6, 0.0, 0.0, "BREAKER");
    if (ctrl::iii == 5 || ctrl::iii == 12) {
      int1::iorv(sw, 1) = 8;
      branches::swlevl(sw, 1) = (ctrl::iii - 0.4) * e_s1::delt;
    }
  };
  const real open_v1 = 10.0 * 4.0 / 5.0;
  const real rp = 4.0 * 6.0 / 10.0;
  const real closed_v = 10.0 * rp / (1.0 + rp);
  run(16, dsdyn, [&](integer iii) {
    if (iii == 0) return;  // step 0 starts from 0 kV and takes the chatter half step
    const real v1 = e_s0::vdc(1, 1);
    const real v2 = e_s0::vdc(2, 1);
    if (iii >= 5 && iii < 12) {
      ASSERT_TRUE(branches::idealbr(sw, 1)) << iii;
      EXPECT_NEAR(v1, v2, 1e-13 * closed_v) << iii;
      EXPECT_NEAR(v1, closed_v, 1e-12) << iii;
      EXPECT_NEAR(branches::cbr(sw, 1), closed_v / 6.0, 1e-12) << iii;
    } else {
      EXPECT_FALSE(branches::idealbr(sw, 1)) << iii;
      EXPECT_NEAR(v1, open_v1, 1e-4) << iii;  // 1e6 ohm of the open switch
      EXPECT_NEAR(v2, 0.0, 1e-4) << iii;
    }
  });
  EXPECT_TRUE(e_s0::idealss(1));
}

// A ladder of 6 nodes fed by a 60 Hz source, with a permanent ideal branch
// (an ammeter) between nodes 2 and 3, an ideal switch across the series
// branch 4-5 (closed in step 20 and opened in step 90 by its model) and an
// ideal fault from node 6 to ground (on inside step 40, off inside step 70,
// by timed requests); or the same with 1e-7 ohm (1e7 S, below the ideal
// limit) in place of every ideal element; a shunt of 30 ohm from node 1 to
// node 6. observe(iii, ammeter, bypass,
// fault) after every step; before_step runs in every DSDYN pass.
void ideal_ladder(bool ideal, const std::function<void(integer, integer, integer, integer)>& observe,
                  const std::function<void()>& before_step = {}) {
  const real dt = 50e-6;
  EXPECT_TRUE(allocate(Dims{.nodes = 6, .branches = 24}, dt));
  set_nodes(1, 6);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 1.0});
  add_branch(1, Branch{.from = 1, .to = 2, .r = 0.5, .l = 2e-3});
  const integer ammeter =
      ideal ? add_branch(1, Branch{.from = 3, .to = 2, .ideal = true}) : add_branch(1, Branch{.from = 3, .to = 2, .r = 1e-7});
  for (integer k = 3; k < 6; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.5, .l = 2e-3});
  for (integer k = 1; k <= 6; ++k) add_branch(1, Branch{.from = k, .to = 0, .c = 5.0});
  add_branch(1, Branch{.from = 6, .to = 0, .r = 20.0});
  // A shunt from node 1 to node 6 makes row 6 fill in from rows 1 .. 3.
  add_branch(1, Branch{.from = 1, .to = 6, .r = 30.0});
  const integer bypass = add_branch(1, Branch{.from = 4, .to = 5, .sw = true});
  const integer fault = add_branch(1, Branch{.from = 6, .to = 0, .sw = true});
  const real ron = ideal ? 0.0 : 1e-7;
  auto dsdyn = [&] {
    if (before_step) before_step();
    branches::ebr(src, 1) = 10.0 * std::sin(2.0 * M_PI * 60.0 * e_s1::time);
    if (e_s1::timezero) {
      karvo_initswbr(1, bypass, ron, 1e6, 0.0, 0.0, "BREAKER");
      karvo_initswbr(1, fault, ron, 1e6, 0.0, 0.0, "BREAKER");
    }
    const integer iii = ctrl::iii;
    if (iii == 20) karvo_turnon(1, bypass, 6, 0.0);
    if (iii == 90) karvo_turnoff(1, bypass, 6, 0.0);
    if (iii == 40 || iii == 70) {
      int1::iorv(fault, 1) = 8;
      branches::swlevl(fault, 1) = (iii - 0.35) * dt;
    }
  };
  run(120, dsdyn, [&](integer iii) { observe(iii, ammeter, bypass, fault); });
}

// The two solutions agree to what 1e-7 ohm changes.
TEST_F(Ideal, IdealElementsBehaveAsVanishingResistances) {
  auto solve = [&](bool ideal, std::vector<real>& v, std::vector<real>& currents) {
    reset_process_state();
    ideal_ladder(ideal, [&](integer iii, integer ammeter, integer bypass, integer fault) {
      for (integer i = 1; i <= 6; ++i) v.push_back(e_s0::vdc(i, 1));
      currents.push_back(branches::cbr(ammeter, 1));
      currents.push_back(branches::cbr(bypass, 1));
      currents.push_back(branches::cbr(fault, 1));
      if (ideal) {
        EXPECT_NEAR(e_s0::vdc(2, 1), e_s0::vdc(3, 1), 1e-12) << iii;
        if (iii >= 40 && iii < 70) {
          EXPECT_NEAR(e_s0::vdc(6, 1), 0.0, 1e-12) << iii;
        }
      }
    });
  };
  std::vector<real> ideal_v, ideal_i, resistive_v, resistive_i;
  solve(true, ideal_v, ideal_i);
  solve(false, resistive_v, resistive_i);
  ASSERT_EQ(ideal_v.size(), resistive_v.size());
  for (std::size_t k = 0; k < ideal_v.size(); ++k) ASSERT_NEAR(ideal_v[k], resistive_v[k], 1e-5) << k;
  // Currents: the ammeter always, the switches while closed (open, the one
  // carries 1e-6 S times its voltage and the other not).
  for (std::size_t k = 0; k < ideal_i.size(); k += 3) {
    const std::size_t step = k / 3;
    ASSERT_NEAR(ideal_i[k], resistive_i[k], 1e-5) << step;
    if (step >= 20 && step < 90) {
      ASSERT_NEAR(ideal_i[k + 1], resistive_i[k + 1], 1e-5) << step;
    }
    if (step >= 40 && step < 70) {
      ASSERT_NEAR(ideal_i[k + 2], resistive_i[k + 2], 1e-5) << step;
    }
  }
}

// A subsystem with ideal branches is analysed again at every factorization,
// from its start row: the lists and the solution are those of an analysis
// of every row (forced by dropping the row lists before every step).
TEST_F(Ideal, AnalysisFromTheStartRowGivesTheListsOfAFullAnalysis) {
  auto solve = [&](bool full) {
    reset_process_state();
    std::vector<real> out;
    ideal_ladder(
        true,
        [&](integer, integer, integer, integer) {
          for (integer i = 1; i <= 6; ++i) {
            out.push_back(e_s0::vdc(i, 1));
            out.push_back(sparse::ubegin(i, 1));
            out.push_back(sparse::uend(i, 1));
            out.push_back(sparse::lbegin(i, 1));
            out.push_back(sparse::lend(i, 1));
            for (integer k = sparse::ubegin(i, 1); k <= sparse::uend(i, 1); ++k) out.push_back(sparse::ucol(k, 1));
            for (integer k = sparse::lbegin(i, 1); k <= sparse::lend(i, 1); ++k) out.push_back(sparse::lcol(k, 1));
          }
        },
        [&] {
          if (full) factor_lists::of(1).valid = false;
        });
    return out;
  };
  EXPECT_EQ(solve(false), solve(true));
}

TEST_F(Ideal, IdealSourceFixesItsNodeVoltage) {
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .e = 10.0, .ideal = true});
  add_branch(1, Branch{.from = 1, .to = 2, .r = 2.0});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 3.0, .l = 1e-3});
  const integer nothing = add_branch(1, Branch{.from = 0, .to = 0, .ideal = true});  // collapses nothing
  run(200, {}, [&](integer iii) {
    if (iii == 0) return;  // the chatter half step from the initial 0 kV
    EXPECT_NEAR(e_s0::vdc(1, 1), 10.0, 1e-12) << iii;
    EXPECT_NEAR(branches::cbr(src, 1), (e_s0::vdc(1, 1) - e_s0::vdc(2, 1)) / 2.0, 1e-12) << iii;
    EXPECT_EQ(branches::cbr(nothing, 1), 0.0);
  });
  EXPECT_NEAR(e_s0::vdc(2, 1), 6.0, 1e-6);  // the steady state
}

// Which end of an ideal branch is eliminated: the lower-numbered one,
// except that a to-node whose conductances all lead to the from-node (here:
// none at all) is eliminated itself. Either way both nodes take one voltage.
TEST_F(Ideal, EliminatedEndOfAnIdealBranch) {
  struct Case {
    integer from, to;
    bool grounded_load_at_2;
    bool flipped;
  };
  for (const Case& c : {Case{1, 2, true, false}, Case{2, 1, true, true}, Case{1, 2, false, true}}) {
    reset_process_state();
    ASSERT_TRUE(allocate(Dims{.nodes = 3}, 50e-6));
    set_nodes(1, 3);
    add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 6.0});
    add_branch(1, Branch{.from = 1, .to = 3, .r = 1.0});
    add_branch(1, Branch{.from = 3, .to = 0, .r = 1.0});
    if (c.grounded_load_at_2) add_branch(1, Branch{.from = 2, .to = 0, .r = 2.0});
    const integer lead = add_branch(1, Branch{.from = c.from, .to = c.to, .ideal = true});
    // Node 1 sees 2 ohm through node 3 and, with the load, 2 ohm at node 2.
    const real v = c.grounded_load_at_2 ? 3.0 : 4.0;
    run(3, {}, [&](integer iii) {
      if (iii == 0) return;  // the chatter half step from the initial 0 kV
      EXPECT_NEAR(e_s0::vdc(1, 1), v, 1e-12);
      EXPECT_NEAR(e_s0::vdc(2, 1), v, 1e-12);
      const real into_2 = c.grounded_load_at_2 ? v / 2.0 : 0.0;
      EXPECT_NEAR(branches::cbr(lead, 1), c.from == 1 ? into_2 : -into_2, 1e-12);
    });
    EXPECT_EQ(branches::flipidlbr(lead, 1), c.flipped) << c.from << " " << c.to;
  }
}

TEST_F(Ideal, ParallelIdealBranchesCarryTheCurrentOnOne) {
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 10.0});
  const integer a = add_branch(1, Branch{.from = 1, .to = 2, .ideal = true});
  const integer b = add_branch(1, Branch{.from = 1, .to = 2, .ideal = true});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 4.0});
  run(3, {}, [&](integer iii) {
    if (iii == 0) return;  // the chatter half step from the initial 0 kV
    EXPECT_NEAR(e_s0::vdc(1, 1), 8.0, 1e-12);
    EXPECT_NEAR(e_s0::vdc(2, 1), 8.0, 1e-12);
    EXPECT_NEAR(branches::cbr(a, 1) + branches::cbr(b, 1), 2.0, 1e-12);
    EXPECT_TRUE(branches::cbr(a, 1) == 0.0 || branches::cbr(b, 1) == 0.0);
  });
  EXPECT_EQ(console().find("Short circuited"), std::string::npos);
}

// A loop of ideal branches whose rows lie above the start row keeps its
// rows from the factorization that collapsed it; the solves after a
// refactorization from a later row must leave the branch that closes the
// loop out of the constraints as that factorization did. Here two ideal
// branches in parallel between nodes 1 and 2, and a switch from node 3 to
// ground closed by its model in step 3 (refactorization from row 3).
TEST_F(Ideal, IdealLoopAboveTheStartRowStaysOutOfTheConstraints) {
  ASSERT_TRUE(allocate(Dims{.nodes = 3}, 50e-6));
  set_nodes(1, 3);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 10.0});
  add_branch(1, Branch{.from = 1, .to = 2, .ideal = true});
  add_branch(1, Branch{.from = 1, .to = 2, .ideal = true});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 4.0});
  add_branch(1, Branch{.from = 2, .to = 3, .r = 1.0});
  const integer sw = add_branch(1, Branch{.from = 3, .to = 0, .sw = true});
  auto dsdyn = [&] {
    if (e_s1::timezero) karvo_initswbr(1, sw, 1.0, 1e6, 0.0, 0.0, "BREAKER");
    if (ctrl::iii == 3) karvo_turnon(1, sw, 6, 0.0);
  };
  // 10 kV behind 1 ohm into 4 ohm in parallel with 1 ohm and the switch.
  auto node_voltage = [](real r_switch) {
    const real g = 1.0 / 4.0 + 1.0 / (1.0 + r_switch);
    return 10.0 / (1.0 + g);
  };
  run(6, dsdyn, [&](integer iii) {
    if (iii == 0) return;  // the chatter half step from the initial 0 kV
    const real r = iii >= 3 ? 1.0 : 1e6;
    const real v = node_voltage(r);
    EXPECT_NEAR(e_s0::vdc(1, 1), v, 1e-9) << iii;
    EXPECT_NEAR(e_s0::vdc(2, 1), v, 1e-9) << iii;
    EXPECT_NEAR(e_s0::vdc(3, 1), v * r / (1.0 + r), 1e-9) << iii;
  });
}

// Loops of ideal branches: accepted without a source, refused with one; the
// current recovery handles one loop of two branches and no more.
struct LoopCase {
  const char* name;
  std::vector<Branch> ideal;  // beside 1 ohm from a 10 kV source into node 1 and 4 ohm from each node to ground
  std::vector<std::string> lines;  // expected lines, empty: accepted
  const char* routine;
};

class IdealLoops : public Ideal, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(IdealLoops, AreAcceptedOrRefused) {
  const LoopCase& c = GetParam();
  ASSERT_TRUE(allocate(Dims{.nodes = 3}, 50e-6));
  set_nodes(1, 3);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 10.0});
  for (integer k = 1; k <= 3; ++k) add_branch(1, Branch{.from = k, .to = 0, .r = 4.0});
  for (Branch b : c.ideal) {
    b.ideal = true;
    add_branch(1, b);
  }
  if (c.lines.empty()) {
    EXPECT_NO_THROW(run(2, {}, {}));
    return;
  }
  EXPECT_THROW(run(2, {}, {}), AbnormalStop);
  const std::string out = console();
  for (const std::string& l : c.lines) EXPECT_NE(out.find(l + "\n"), std::string::npos) << l << "\n" << out;
  EXPECT_NE(out.find(std::string("ERROR: Abnormal termination of KARVO by ") + c.routine), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdealLoops,
    ::testing::Values(
        LoopCase{"TwoToGroundWithoutSource", {{.from = 2, .to = 0}, {.from = 2, .to = 0}}, {}, ""},
        LoopCase{"SourceShortedToGround",
                 {{.from = 2, .to = 0, .e = 3.0}, {.from = 2, .to = 0}},
                 {free_line({std::string_view("Short circuited voltage source")}),
                  free_line({std::string_view("between nodes: "), 2, std::string_view(" &"), 0,
                             std::string_view(" in ss "), 1})},
                 "SCTEST"},
        LoopCase{"SourceShortedBetweenNodes",
                 {{.from = 2, .to = 3}, {.from = 3, .to = 2, .e = 3.0}},
                 {free_line({std::string_view("Short circuited voltage source")}),
                  free_line({std::string_view("between nodes: "), 3, std::string_view(" &"), 2,
                             std::string_view(" in ss "), 1})},
                 "SCTEST"},
        LoopCase{"SourceInALoopThroughGround",
                 {{.from = 1, .to = 2}, {.from = 2, .to = 0}, {.from = 1, .to = 0, .e = 2.0}},
                 {free_line({std::string_view("Short circuited voltage source")})},
                 "SCTEST"},
        LoopCase{"ThreeInParallel",
                 {{.from = 2, .to = 3}, {.from = 2, .to = 3}, {.from = 2, .to = 3}},
                 {free_line({std::string_view("MORE THAN "), 1, std::string_view(" LOOPS ENTIRELY ")}),
                  free_line({std::string_view("CONSISTING OF IDEAL CLOSED SWITCHES!")})},
                 "IDLCUR"},
        LoopCase{"TriangleLoop",
                 {{.from = 1, .to = 2}, {.from = 2, .to = 3}, {.from = 3, .to = 1}},
                 {free_line({std::string_view("IDLCUR: Ideal loop processing incomplete")})},
                 "IDLCUR"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ideal, ClosingAnIdealSwitchAcrossASourceIsRefused) {
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  add_branch(1, Branch{.from = 0, .to = 1, .e = 10.0, .ideal = true});
  add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 1.0});
  const integer sw = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  auto dsdyn = [&] {
    if (e_s1::timezero) karvo_initswbr(1, sw, 0.0, 1e6, 0.0, 0.0, "FAULT");
    if (ctrl::iii == 4) {
      int1::iorv(sw, 1) = 8;
      branches::swlevl(sw, 1) = 3.5 * e_s1::delt;
    }
  };
  integer last = -1;
  EXPECT_THROW(run(10, dsdyn, [&](integer iii) { last = iii; }), AbnormalStop);
  EXPECT_EQ(last, 3);
  const std::string out = console();
  // The source branch, with its end nodes as entered (from ground to 1).
  EXPECT_NE(out.find(free_line({std::string_view("between nodes: "), 0, std::string_view(" &"), 1,
                                std::string_view(" in ss "), 1}) +
                     "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ERROR: Abnormal termination of KARVO by SCTEST"), std::string::npos) << out;
}

TEST_F(Ideal, StartRowIsLoweredBelowEveryIdealBranchItSplits) {
  ASSERT_TRUE(allocate(Dims{.nodes = 10}, 50e-6));
  set_nodes(1, 10);
  add_branch(1, Branch{.from = 3, .to = 5, .ideal = true});
  add_branch(1, Branch{.from = 9, .to = 5, .ideal = true});
  add_branch(1, Branch{.from = 2, .to = 0, .ideal = true});  // grounded: never lowers it
  e_s8::mxinv(1) = 6;
  istnew(1);
  EXPECT_EQ(e_s8::mxinv(1), 3);
  e_s8::mxinv(1) = 2;
  istnew(1);
  EXPECT_EQ(e_s8::mxinv(1), 2);
}

// A subsystem restored with an ideal closed state that this run did not set
// up (a snapshot start) is solved with ideal branches: a switch restored
// with an ideal ON state and closed by its model, and an ideal branch
// restored closed.
TEST_F(Ideal, IdealStatesFromAnEarlierRunAreSolvedAsIdeal) {
  for (bool closed_by_model : {true, false}) {
    reset_process_state();
    ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
    set_nodes(1, 2);
    add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 10.0});
    add_branch(1, Branch{.from = 2, .to = 0, .r = 4.0});
    const integer sw = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
    branches::geqon(sw, 1) = 0.0;  // as restored
    branches::geqof(sw, 1) = 1e-6;
    if (closed_by_model) {
      karvo_turnoff(1, sw, 6, 0.0);
      e_s0::idealss(1) = false;
    } else {
      karvo_turnon(1, sw, 6, 0.0);
      e_s0::idealss(1) = false;
    }
    auto dsdyn = [&] {
      if (closed_by_model && ctrl::iii == 2) karvo_turnon(1, sw, 6, 0.0);
    };
    run(5, dsdyn, [&](integer iii) {
      if (iii >= 2 || (iii >= 1 && !closed_by_model)) {
        EXPECT_NEAR(e_s0::vdc(2, 1), 8.0, 1e-12) << iii;
        EXPECT_NEAR(branches::cbr(sw, 1), 2.0, 1e-12) << iii;
      }
    });
    EXPECT_TRUE(e_s0::idealss(1));
  }
}

// ---------------------------------------------------------------------------
// Chatter detection on given sequences of old and new values of one node.

class Chatter : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
    set_nodes(1, 2);
    temp1::stabck(1) = false;
  }
  // Feeds node 1 the sequence (each value new, the one before it old);
  // returns the calls at which chatter was found.
  std::vector<std::size_t> feed(const std::vector<real>& values) {
    std::vector<std::size_t> found;
    for (std::size_t k = 1; k < values.size(); ++k) {
      e_s0::vdc(1, 1) = values[k - 1];
      spcial::vdcnew(1) = values[k];
      chatdt(1, 1);
      if (temp1::stabck(1)) {
        found.push_back(k);
        temp1::stabck(1) = false;
      }
    }
    return found;
  }
};

TEST_F(Chatter, SixAlternatingStepsAboveTheLevelAreChatter) {
  outppp::pplot = 1;
  // Constant: a step up each time, never chatter.
  EXPECT_TRUE(feed(std::vector<real>(20, 3.0)).empty());
  EXPECT_EQ(clvi::icntv(1, 1), 1);
  // Alternating by 0.01 (half step 0.005 above the level 0.001): the
  // sixth step of the alternation is chatter, and again six steps later.
  std::vector<real> alt;
  for (integer k = 0; k < 14; ++k) alt.push_back(k % 2 == 0 ? 1.0 : 1.01);
  EXPECT_EQ(feed(alt), (std::vector<std::size_t>{6, 12}));
  // Reported once in the run.
  const std::string line = "Voltage chatter:        SS#  1 Node#    1\n";
  const std::string out = console();
  ASSERT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
  // Alternating by less than twice the level: a step, never chatter.
  std::vector<real> small;
  for (integer k = 0; k < 14; ++k) small.push_back(k % 2 == 0 ? 1.0 : 1.0015);
  EXPECT_TRUE(feed(small).empty());
}

TEST_F(Chatter, CountersAreClearedWhileAHalfStepIsRequested) {
  std::vector<real> alt;
  for (integer k = 0; k < 5; ++k) alt.push_back(k % 2 == 0 ? 1.0 : 1.01);
  feed(alt);
  EXPECT_EQ(clvi::icntv(1, 1), -4);
  temp1::stabck(1) = true;
  e_s0::vdc(1, 1) = 1.01;
  spcial::vdcnew(1) = 1.0;
  chatdt(1, 1);
  EXPECT_EQ(clvi::icntv(1, 1), 0);
  // Without the screen plot or the front end nothing is printed.
  temp1::stabck(1) = false;
  alt.assign({1.0, 1.01, 1.0, 1.01, 1.0, 1.01, 1.0});
  EXPECT_EQ(feed(alt).size(), 1u);
  EXPECT_EQ(console(), "");
  chatdt(1, 3);  // mode 3 does nothing
}

TEST_F(Chatter, BranchCurrentsAreWatchedInMode2) {
  nebisv3::guisoc = 0;
  outppp::pplot = 1;
  int2::insb(1) = 3;
  for (integer k = 0; k < 7; ++k) {
    branches::cbr(3, 1) = k % 2 == 0 ? 0.0 : 0.1;
    spcial::cbrnew(3) = k % 2 == 0 ? 0.1 : 0.0;
    chatdt(1, 2);
  }
  EXPECT_TRUE(temp1::stabck(1));
  EXPECT_NE(console().find("Current chatter:        SS#  1   Br#    3\n"), std::string::npos) << console();
}

// The counters are formed two at a time and the item found afterwards: the
// result must be that of counting item by item, whichever item (first or
// second of a pair, the odd last one) reaches six alternations, with
// values at the level, equal values and values that are not numbers.
TEST_F(Chatter, CountEqualsCountingItemByItem) {
  reset_process_state();
  bind_console(in_, out_);
  ASSERT_TRUE(allocate(Dims{.nodes = 9}, 50e-6));
  nebisv3::guisoc = 0;
  outppp::pplot = 1;
  const real level = int2::glvl(1);
  const real nan = std::numeric_limits<real>::quiet_NaN();
  struct Case {
    std::vector<real> old_v, new_v;
    std::vector<integer> counters;
    bool request;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0}, {1, -1, 0}, {-5, 5, 0}, false},               // found at item 1
      {{0, 0, 0, 0}, {1, -1, 1, 1}, {0, 5, -5, 2}, false},      // item 2 (second of a pair)
      {{0, 0, 0, 0, 0}, {1, 1, 1, 1, -1}, {1, 1, 1, 1, 5}, false},  // the odd last item
      {{0, 0, 0, 0}, {1, -1, 1, -1}, {-5, 5, -5, 5}, true},     // asked for already
      {{0, 1, 2, 3, 4, 5, 6},
       {2 * level, 1 - 2 * level, 2 + 2 * level + 1e-9, 3, nan, 5, -nan},
       {-3, 4, -2, -1, 3, 0, -4},
       false},  // at and above the level, equal, not numbers: nothing found
      {{1, 1, 1, 1, 1, 1, 1, 1, 1},
       {2, 0, 2, 0, 2, 0, 2, 0, 2},
       {-1, 2, -3, 4, -5, 5, -4, 3, -2},
       false},  // item 5 (first of a pair) found, the rest restart
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const integer n = static_cast<integer>(c.old_v.size());
    // Item by item, as the rule reads.
    std::vector<integer> expected = c.counters;
    bool request = c.request;
    integer found = 0;
    for (integer i = 0; i < n; ++i) {
      if (request) {
        expected[i] = 0;
        continue;
      }
      const real o = c.old_v[i], v = c.new_v[i];
      const integer cnt = expected[i];
      const bool up = v >= o;
      const bool alternates = std::abs(v - (o + v) / 2.0) > level && (up ? cnt < 0 : cnt >= 0);
      integer next = up ? 1 : -1;
      if (alternates) next = up ? 1 - cnt : -(cnt + 1);
      expected[i] = next;
      if (next >= 6 || next <= -6) {
        expected[i] = 0;
        request = true;
        found = i + 1;
      }
    }
    set_nodes(1, n);
    out_.str("");
    temp1::stabck(1) = c.request;
    for (integer i = 1; i <= n; ++i) {
      e_s0::vdc(i, 1) = c.old_v[i - 1];
      spcial::vdcnew(i) = c.new_v[i - 1];
      clvi::icntv(i, 1) = c.counters[i - 1];
      clvi::nchat_rep(i, 1) = true;
    }
    chatdt(1, 1);
    for (integer i = 1; i <= n; ++i) EXPECT_EQ(clvi::icntv(i, 1), expected[i - 1]) << "case " << k << ", item " << i;
    EXPECT_EQ(temp1::stabck(1), request) << "case " << k;
    for (integer i = 1; i <= n; ++i) EXPECT_EQ(clvi::nchat_rep(i, 1), i != found) << "case " << k << ", item " << i;
    if (found > 0)
      EXPECT_EQ(console(), "Voltage chatter:        SS#  1 Node#    " + std::to_string(found) + "\n") << "case " << k;
    else
      EXPECT_EQ(console(), "") << "case " << k;
  }
}

TEST_F(Chatter, IntchatSetsTheTwoOptionsOfOneSubsystem) {
  intchat(1, 2, 1);
  EXPECT_FALSE(options::interpss(1));
  EXPECT_TRUE(options::rmchatter(1));
  intchat(1, 1, 0);
  EXPECT_TRUE(options::interpss(1));
  EXPECT_FALSE(options::rmchatter(1));
}

}  // namespace
}  // namespace karvo::nettest
