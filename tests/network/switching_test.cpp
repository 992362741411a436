// Switch primitives, switching requests and the switching at interpolated
// instants inside a step, tested against the physics of small circuits.
//
// Sources: the tests drive their circuits with a branch EMF ebr written in
// every DSDYN pass for the present step's time, as a source model does;
// inside a step the solution interpolates it linearly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/network/network.h"
#include "engine/network/switching.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

class Switching : public NetworkTest {
 protected:
  // A fresh engine state for one more run of a helper, the console still
  // bound to this test's string.
  void fresh() {
    reset_process_state();
    bind_console(in_, out_);
  }
};

// ---------------------------------------------------------------------------
// Primitives

TEST_F(Switching, InitSetsBothStatesAndLeavesTheSwitchOpen) {
  ASSERT_TRUE(allocate(Dims{.nodes = 3}, 50e-6));
  set_nodes(1, 3);
  add_branch(1, Branch{.from = 1, .to = 0, .r = 1.0});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 1.0});
  add_branch(1, Branch{.from = 3, .to = 0, .r = 1.0});
  const integer sw = add_branch(1, Branch{.from = 3, .to = 2, .sw = true});
  e_s8::mxinv(1) = 4;
  karvo_initswbr(1, sw, 0.5, 1e6, 2.0, 3.0, "BREAKER");
  EXPECT_TRUE(branches::openbr(sw, 1));
  EXPECT_DOUBLE_EQ(branches::geqon(sw, 1), 2.0);
  EXPECT_DOUBLE_EQ(branches::geqof(sw, 1), 1e-6);
  EXPECT_DOUBLE_EQ(branches::geq(sw, 1), 1e-6);
  EXPECT_DOUBLE_EQ(branches::ebron(sw, 1), -2.0);
  EXPECT_DOUBLE_EQ(branches::ebr(sw, 1), -3.0);
  EXPECT_DOUBLE_EQ(branches::ebrd(sw, 1), -3.0);
  EXPECT_TRUE(branches::source(sw, 1));
  EXPECT_EQ(int1::iorv(sw, 1), 6);
  EXPECT_EQ(e_s8::mxinv(1), 2);  // the lower end of the branch
  EXPECT_FALSE(e_s0::idealss(1));

  e_s8::mxinv(1) = 4;
  karvo_turnon(1, sw, -13, 0.25);
  EXPECT_FALSE(branches::openbr(sw, 1));
  EXPECT_DOUBLE_EQ(branches::geq(sw, 1), 2.0);
  EXPECT_DOUBLE_EQ(branches::ebr(sw, 1), -2.0);
  EXPECT_DOUBLE_EQ(branches::ebrd(sw, 1), -2.0);
  EXPECT_EQ(int1::iorv(sw, 1), -13);
  EXPECT_DOUBLE_EQ(branches::swlevl(sw, 1), 0.25);
  EXPECT_EQ(e_s8::mxinv(1), 2);
  EXPECT_FALSE(branches::idealbr(sw, 1));

  // An ideal ON resistance: the closed state is an ideal branch.
  karvo_initswbr(1, sw, 1e-9, 1e6, 0.0, 0.0, "BREAKER");
  EXPECT_EQ(branches::geqon(sw, 1), 0.0);
  EXPECT_TRUE(e_s0::idealss(1));
  EXPECT_FALSE(branches::source(sw, 1));
  karvo_turnon(1, sw, 6, 0.0);
  EXPECT_TRUE(branches::idealbr(sw, 1));
  karvo_turnoff(1, sw, 6, 0.0);
  EXPECT_FALSE(branches::idealbr(sw, 1));
  EXPECT_DOUBLE_EQ(branches::geq(sw, 1), 1e-6);
}

struct BadSwitch {
  const char* name;
  integer ss;
  integer branch;
  real ron;
  real roff;
  std::vector<std::string> lines;
};

class SwitchSetUpErrors : public Switching, public ::testing::WithParamInterface<BadSwitch> {};

TEST_P(SwitchSetUpErrors, StopWithTheirMessage) {
  const BadSwitch& c = GetParam();
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  add_branch(1, Branch{.from = 1, .to = 0, .r = 1.0});
  add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
  EXPECT_THROW(karvo_initswbr(c.ss, c.branch, c.ron, c.roff, 0.0, 0.0, "MYBREAKER"), AbnormalStop);
  const std::string out = console();
  for (const std::string& l : c.lines) EXPECT_NE(out.find(l + "\n"), std::string::npos) << l << "\n" << out;
  EXPECT_NE(out.find("ERROR: Abnormal termination of KARVO by MYBREAKER"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchSetUpErrors,
    ::testing::Values(
        BadSwitch{"OnNotBelowOff", 1, 2, 10.0, 10.0,
                  {free_line({std::string_view("OFF resistance of switch must be larger than ON res.")})}},
        BadSwitch{"OffBelowIdealLimit", 1, 2, 1e-10, 1e-9,
                  {free_line({std::string_view("OFF resistance of switch must be > "), 1e-8})}},
        BadSwitch{"ZeroBranch", 1, 0, 1.0, 1e6, {free_line({std::string_view("Zero Branch Number")})}},
        BadSwitch{"BranchBeyondCount", 1, 3, 1.0, 1e6, {"Current Branch# (    3 ) > max Br#    2 in SS  1"}},
        BadSwitch{"NegativeBranch", 1, -2, 1.0, 1e6, {"Negative Branch #   -2 in SS  1"}},
        BadSwitch{"NoSwitchAttribute", 1, 1, 1.0, 1e6,
                  {"Branch#    1 does not have a switch attribute.", "FROM and TO Nodes:     1     0"}},
        BadSwitch{"BadSubsystem", 2, 1, 1.0, 1e6, {"Current SS# (  2 ) is greater than max SS#   1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Switching, InterpolatedFractionOfALine) {
  EXPECT_EQ(karvo_interpx(1.0, 1.0, 0.5), 1.0);
  EXPECT_EQ(karvo_interpx(1.0, 3.0, 0.0), 0.0);
  EXPECT_EQ(karvo_interpx(1.0, 3.0, 2.0), 0.5);
  EXPECT_EQ(karvo_interpx(1.0, 3.0, 5.0), 1.0);
  EXPECT_DOUBLE_EQ(karvo_interpx(4.0, 0.0, 1.0), 0.75);
}

// ---------------------------------------------------------------------------
// The tests of the switch state codes, on a switch branch between nodes 1
// and 2 with the accepted and the latest node voltages set directly.

struct RequestCase {
  const char* name;
  integer code;
  real level;
  real v_old;  // branch voltage (kV), the branch current is geq = 1 S times it
  real v_new;
  real expected;  // fraction, 1.5 for none
};

class Requests : public Switching, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, GiveTheFractionOfTheirCondition) {
  const RequestCase& c = GetParam();
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  const integer sw = add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0, .sw = true});
  e_s1::time = 10 * e_s1::delt;
  int1::solution_time = 9 * e_s1::delt;
  e_s0::vdc(1, 1) = c.v_old;
  spcial::vdcnew(1) = c.v_new;
  branches::cbr(sw, 1) = c.v_old;
  temp1::consid(sw) = true;
  int1::iorv(sw, 1) = c.code;
  branches::swlevl(sw, 1) = c.level;
  real advance = 0.0;
  real group = 0.0;
  interpol(1, 0.0, advance, group, 0, 0);
  EXPECT_NEAR(int1::xstor(sw, 1), c.expected, 1e-12);
  EXPECT_NEAR(advance, c.expected, 1e-12);
  EXPECT_NEAR(group, c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Requests,
    ::testing::Values(RequestCase{"CurrentCrossesUp", 2, 1.0, 0.0, 4.0, 0.25},
                      RequestCase{"CurrentCrossesDown", -2, 1.0, 4.0, 0.0, 0.75},
                      RequestCase{"CurrentStaysBelow", 2, 5.0, 0.0, 4.0, 1.5},
                      RequestCase{"VoltageRisesAbove", 3, 10.0, 8.0, 12.0, 0.5},
                      RequestCase{"VoltageAlreadyAbove", 3, 10.0, 12.0, 15.0, 1e-4},
                      RequestCase{"VoltageFallsBelow", -3, 10.0, 12.0, 8.0, 0.5},
                      RequestCase{"VoltageStaysAbove", -3, 10.0, 12.0, 11.0, 1.5},
                      RequestCase{"MagnitudeExceeds", 4, -10.0, -8.0, -12.0, 0.5},
                      RequestCase{"VoltageCrosses", 10, 1.0, 4.0, 0.0, 0.75},
                      RequestCase{"CurrentRisesAbove", 13, 1.0, 0.0, 2.0, 0.5},
                      RequestCase{"CurrentFallsBelow", -13, 0.0, 2.0, -2.0, 0.5},
                      RequestCase{"CurrentAlreadyBelow", -13, 0.0, -1.0, -2.0, 1e-4},
                      RequestCase{"CommandedOnly", 6, 0.0, 0.0, 4.0, 1.5},
                      RequestCase{"UnknownCode", 7, 0.0, 0.0, 4.0, 1.5},
                      RequestCase{"TimedInside", 8, 9.25 * 50e-6, 0.0, 0.0, 0.25},
                      RequestCase{"TimedAtTheStepStart", 8, 9 * 50e-6, 0.0, 0.0, 1.5},
                      RequestCase{"TimedJustAfterTheStepStart", 8, (9 + 0.5e-6) * 50e-6, 0.0, 0.0, 1e-4},
                      RequestCase{"TimedAfterTheStep", -8, 10.5 * 50e-6, 0.0, 0.0, 1.5},
                      RequestCase{"TimedOnTheStepEnd", 8, 10 * 50e-6, 0.0, 0.0, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Switching, TimedRequestsAreNotTestedAtAnInstantAndTheStepEndIsFlagged) {
  ASSERT_TRUE(allocate(Dims{.nodes = 2}, 50e-6));
  set_nodes(1, 2);
  const integer sw = add_branch(1, Branch{.from = 1, .to = 2, .r = 1.0, .sw = true});
  e_s1::time = 10 * e_s1::delt;
  int1::solution_time = 9.5 * e_s1::delt;
  temp1::consid(sw) = true;
  int1::iorv(sw, 1) = 8;
  branches::swlevl(sw, 1) = e_s1::time;
  real advance = 0.0;
  real group = 0.0;
  interpol(1, 0.5, advance, group, 0, 0);
  EXPECT_DOUBLE_EQ(advance, 0.5);
  EXPECT_TRUE(swreq::at_step_end);
  interpol(1, 0.5, advance, group, 0, 1);
  EXPECT_DOUBLE_EQ(advance, 1.5);
  EXPECT_FALSE(swreq::at_step_end);
}

TEST_F(Switching, SwitchingsWithin1e4OfTheEarliestHappenTogether) {
  ASSERT_TRUE(allocate(Dims{.nodes = 4}, 1.0));  // fractions equal times
  set_nodes(1, 4);
  std::vector<integer> sw;
  for (integer k = 1; k <= 4; ++k) {
    add_branch(1, Branch{.from = k, .to = 0, .r = 1.0});
    sw.push_back(add_branch(1, Branch{.from = k, .to = 0, .r = 1.0, .sw = true}));
  }
  e_s1::time = 1.0;
  int1::solution_time = 0.0;
  const real at[] = {0.40005, 0.40000, 0.40012, 0.9};
  for (std::size_t k = 0; k < sw.size(); ++k) {
    temp1::consid(sw[k]) = true;
    int1::iorv(sw[k], 1) = 8;
    branches::swlevl(sw[k], 1) = at[k];
    branches::openbr(sw[k], 1) = true;
  }
  real advance = 0.0;
  real group = 0.0;
  interpol(1, 0.0, advance, group, 0, 0);
  EXPECT_DOUBLE_EQ(advance, 0.40000);
  EXPECT_DOUBLE_EQ(group, 0.40005);
  e_s8::mxinv(1) = 5;
  switchbr(1, group);
  EXPECT_FALSE(branches::openbr(sw[0], 1));
  EXPECT_FALSE(branches::openbr(sw[1], 1));
  EXPECT_TRUE(branches::openbr(sw[2], 1));
  EXPECT_TRUE(branches::openbr(sw[3], 1));
  EXPECT_EQ(int1::iorv(sw[0], 1), 6);
  EXPECT_EQ(int1::iorv(sw[2], 1), 8);
  EXPECT_EQ(int1::xstor(sw[2], 1), 1.5);
  EXPECT_EQ(e_s8::mxinv(1), 1);
}

// ---------------------------------------------------------------------------
// Current-zero opening of an R-L circuit fed by a 60 Hz source: the EMF of
// the source branch from ground into node 1 behind Rs, the switch from node
// 1 to node 2, the R-L load from node 2 to ground. After the trip instant
// the opening is requested at the next current zero, either by a breaker
// (codes -13 and 13 with level 0, the plain switch rule) or by a valve (a
// power-electronic switch entry, which records the instant).

struct RlCircuit {
  static constexpr real em = 10.0;  // kV
  static constexpr real w = 2.0 * M_PI * 60.0;
  static constexpr real rs = 1.0;
  static constexpr real ron = 1e-4;
  static constexpr real roff = 1e8;
  static constexpr real r = 9.0;
  static constexpr real l = 0.01;
  static constexpr real trip = 25e-3;
  static constexpr real finish = 31e-3;
  static real rtot() { return rs + ron + r; }
  static real ipk() { return em / std::hypot(rtot(), w * l); }
  // The first current zero of the steady state after t.
  static real zero_after(real t) {
    const real phi = std::atan2(w * l, rtot());
    real k = std::ceil((w * t - phi) / M_PI);
    return (phi + k * M_PI) / w;
  }
};

struct RlTrace {
  std::vector<real> t, i, v2;
  real recorded = -1.0;  // the valve's recorded turn-off instant
};

enum class Opener { kBreaker, kValve };

// Each helper run needs a fresh engine state.
RlTrace rl_current_zero(real dt, bool interpolate, Opener opener, bool remove_chatter = true) {
  EXPECT_TRUE(allocate(Dims{.nodes = 2, .stori = 16, .stor = 16, .storf = 8}, dt));
  options::interpss(1) = interpolate;
  options::rmchatter(1) = remove_chatter;
  set_nodes(1, 2);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = RlCircuit::rs, .e = 1.0});
  const integer sw = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
  add_branch(1, Branch{.from = 2, .to = 0, .r = RlCircuit::r, .l = RlCircuit::l});
  if (opener == Opener::kValve) {
    branches::thisbr(sw, 1) = 1;
    storage::stori(1) = 11;  // a thyristor
    storage::stori(3) = 1;   // storf base: turn-off level storf(2), firing level storf(3), both 0
    storage::stori(8) = 0;   // stor base: instants at stor(10) and stor(11)
  }
  RlTrace out;
  real previous_current = 0.0;
  auto dsdyn = [&] {
    const real t = e_s1::time;
    branches::ebr(src, 1) = RlCircuit::em * std::sin(RlCircuit::w * t);
    if (e_s1::timezero) {
      branches::ebrd(src, 1) = RlCircuit::em * std::sin(-RlCircuit::w * dt);
      karvo_initswbr(1, sw, RlCircuit::ron, RlCircuit::roff, 0.0, 0.0, "BREAKER");
      karvo_turnon(1, sw, 6, 0.0);
    }
    const real i = branches::cbr(sw, 1);
    if (!branches::openbr(sw, 1) && t >= RlCircuit::trip) {
      if (options::interpss(1)) {
        int1::iorv(sw, 1) = i > 0.0 ? -13 : 13;  // open when the current passes 0
        branches::swlevl(sw, 1) = 0.0;
      } else if (i * previous_current <= 0.0) {
        karvo_turnoff(1, sw, 6, 0.0);  // the zero has passed since the last call
      }
    }
    previous_current = i;
  };
  const integer steps = static_cast<integer>(std::lround(RlCircuit::finish / dt));
  run(steps, dsdyn, [&](integer) {
    out.t.push_back(e_s1::time);
    out.i.push_back(branches::cbr(3, 1));
    out.v2.push_back(e_s0::vdc(2, 1));
  });
  if (opener == Opener::kValve) out.recorded = e_s2::stor(11);
  EXPECT_TRUE(branches::openbr(sw, 1));
  return out;
}

// Index of the first sample after instant t.
std::size_t first_after(const RlTrace& x, real t) {
  std::size_t k = 0;
  while (k < x.t.size() && x.t[k] <= t) ++k;
  return k;
}

TEST_F(Switching, CurrentZeroOpeningFallsAtTheInterpolatedZero) {
  const real dt = 5e-6;
  const real t0 = RlCircuit::zero_after(RlCircuit::trip - dt);
  fresh();
  const RlTrace valve = rl_current_zero(dt, true, Opener::kValve);
  EXPECT_NEAR(valve.recorded, t0, 1e-9);
  // Before the zero the current follows the steady state; from the zero on
  // it is the leakage of the open switch, with no spike.
  const std::size_t k0 = first_after(valve, t0);
  ASSERT_LT(k0 + 10, valve.t.size());
  const real phi = std::atan2(RlCircuit::w * RlCircuit::l, RlCircuit::rtot());
  for (std::size_t k = k0 - 200; k < k0; ++k)
    ASSERT_NEAR(valve.i[k], RlCircuit::ipk() * std::sin(RlCircuit::w * valve.t[k] - phi), 1e-4) << k;
  for (std::size_t k = k0; k < valve.t.size(); ++k) ASSERT_LT(std::abs(valve.i[k]), 1e-6) << k;
  // After the half step of chatter removal the inductor voltage is 0 (to
  // what the stiff mode of the open switch leaves, 1 / (Roff dt / 2L) of the
  // inductor voltage before the opening).
  for (std::size_t k = k0 + 2; k < valve.t.size(); ++k) ASSERT_LT(std::abs(valve.v2[k]), 1e-3) << k;

  // A breaker opened by a current request is switched the same way.
  fresh();
  const RlTrace breaker = rl_current_zero(dt, true, Opener::kBreaker);
  EXPECT_EQ(breaker.i, valve.i);
  EXPECT_EQ(breaker.v2, valve.v2);
}

TEST_F(Switching, WithoutInterpolationTheOpeningFallsOnTheNextStep) {
  const real dt = 5e-6;
  const real t0 = RlCircuit::zero_after(RlCircuit::trip - dt);
  const RlTrace x = rl_current_zero(dt, false, Opener::kBreaker);
  const std::size_t k0 = first_after(x, t0);
  // The step end after the zero still carries the current of the closed
  // circuit, past its zero; the breaker opens there, at its next call, and
  // the interrupted current is gone within the next step (the half step of
  // chatter removal leaves a quarter of it at that step's end).
  const real slope = RlCircuit::ipk() * RlCircuit::w;
  const real expected = (x.t[k0] - t0) * slope;
  EXPECT_GT(std::abs(x.i[k0]), 0.1 * dt * slope);
  EXPECT_NEAR(std::abs(x.i[k0]), expected, 0.01 * expected + 1e-7);
  EXPECT_LT(x.i[k0] * x.i[k0 - 1], 0.0);
  EXPECT_NEAR(x.i[k0 + 1], 0.25 * x.i[k0], 1e-3 * std::abs(x.i[k0]));
  for (std::size_t k = k0 + 2; k < x.t.size(); ++k) ASSERT_LT(std::abs(x.i[k]), 1e-6) << k;
}

// ---------------------------------------------------------------------------
// Chatter: a DC current of 0.1 kA in an inductor interrupted by a switch.
// The trapezoidal rule then alternates the inductor voltage from step to
// step by about 2 L / dt times the interrupted current; chatter removal
// takes a half step after the switching and the alternation is gone.

struct Interruption {
  std::vector<real> v2;
  integer opened_in = -1;  // step in which the switch opened
};

Interruption interrupt_inductor(bool remove_chatter, bool timed) {
  const real dt = 50e-6;
  EXPECT_TRUE(allocate(Dims{.nodes = 2}, dt));
  options::rmchatter(1) = remove_chatter;
  set_nodes(1, 2);
  // 1 kV behind 10 ohm into the switch and the inductor, in the steady
  // state from the start.
  add_branch(1, Branch{.from = 0, .to = 1, .r = 10.0, .e = 1.0, .i0 = 0.1});
  const integer sw = add_branch(1, Branch{.from = 1, .to = 2, .i0 = 0.1, .sw = true});
  add_branch(1, Branch{.from = 2, .to = 0, .l = 0.01, .i0 = 0.1});
  const integer at = 40;
  auto dsdyn = [&] {
    if (e_s1::timezero) {
      karvo_initswbr(1, sw, 1e-6, 1e8, 0.0, 0.0, "BREAKER");
      karvo_turnon(1, sw, 6, 0.0);
    }
    if (ctrl::iii == at) {
      if (timed) {
        int1::iorv(sw, 1) = 8;
        branches::swlevl(sw, 1) = (at - 0.7) * dt;
      } else {
        karvo_turnoff(1, sw, 6, 0.0);
      }
    }
  };
  Interruption out;
  run(at + 60, dsdyn, [&](integer iii) {
    out.v2.push_back(e_s0::vdc(2, 1));
    if (branches::openbr(sw, 1) && out.opened_in < 0) out.opened_in = iii;
  });
  return out;
}

class InductorInterruption : public Switching, public ::testing::WithParamInterface<bool> {};

TEST_P(InductorInterruption, ChattersWithoutChatterRemovalOnly) {
  const bool timed = GetParam();
  const real spike = 2.0 * 0.01 / 50e-6 * 0.1;  // kV
  fresh();
  const Interruption plain = interrupt_inductor(false, timed);
  ASSERT_EQ(plain.opened_in, 40);
  for (integer k = 41; k < 100; ++k) {
    ASSERT_GT(std::abs(plain.v2[k]), 0.2 * spike) << k;
    ASSERT_LT(plain.v2[k] * plain.v2[k - 1], 0.0) << k;
  }
  fresh();
  const Interruption removed = interrupt_inductor(true, timed);
  ASSERT_EQ(removed.opened_in, 40);
  for (integer k = 42; k < 100; ++k) ASSERT_LT(std::abs(removed.v2[k]), 1e-4 * spike) << k;
}

INSTANTIATE_TEST_SUITE_P(CommandedOrTimed, InductorInterruption, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Timed" : "Commanded"; });

TEST_F(Switching, ChatterIsReportedOncePerNodePerRun) {
  // Reported only with the screen plot or the front end.
  outppp::pplot = 1;
  interrupt_inductor(false, false);
  const std::string out = console();
  const std::string line = "Voltage chatter:        SS#  1 Node#    2\n";
  ASSERT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
  EXPECT_EQ(out.find("Node#    1"), std::string::npos) << out;  // node 1 does not alternate
}

// The solution options are those of each subsystem: four copies of the
// interruption, one per subsystem, with a timed opening inside step 40.
TEST_F(Switching, SolutionOptionsAreThoseOfEachSubsystem) {
  const real dt = 50e-6;
  ASSERT_TRUE(allocate(Dims{.nodes = 2, .subsystems = 4}, dt));
  std::vector<integer> sw(5, 0);
  for (integer ss = 1; ss <= 4; ++ss) {
    set_nodes(ss, 2);
    add_branch(ss, Branch{.from = 0, .to = 1, .r = 10.0, .e = 1.0, .i0 = 0.1});
    sw[ss] = add_branch(ss, Branch{.from = 1, .to = 2, .i0 = 0.1, .sw = true});
    add_branch(ss, Branch{.from = 2, .to = 0, .l = 0.01, .i0 = 0.1});
  }
  intchat(1, 1, 1);
  intchat(2, 1, 0);
  intchat(3, 1, 0);
  options::dtchatter(3) = false;
  intchat(4, 0, 1);
  outppp::pplot = 1;
  auto dsdyn = [&] {
    for (integer ss = 1; ss <= 4; ++ss) {
      if (e_s1::timezero) {
        karvo_initswbr(ss, sw[ss], 1e-6, 1e8, 0.0, 0.0, "BREAKER");
        karvo_turnon(ss, sw[ss], 6, 0.0);
      }
      if (ctrl::iii == 40) {
        int1::iorv(sw[ss], ss) = 8;
        branches::swlevl(sw[ss], ss) = 39.3 * dt;
      }
    }
  };
  std::vector<std::vector<real>> v2(5);
  run(100, dsdyn, [&](integer) {
    for (integer ss = 1; ss <= 4; ++ss) v2[ss].push_back(e_s0::vdc(2, ss));
  });
  for (integer ss = 1; ss <= 3; ++ss) EXPECT_TRUE(branches::openbr(sw[ss], ss)) << ss;
  EXPECT_FALSE(branches::openbr(sw[4], 4));  // no request is tested without interpolation
  auto alternates = [&](integer ss) {
    for (integer k = 45; k < 100; ++k)
      if (v2[ss][k] * v2[ss][k - 1] >= 0.0 || std::abs(v2[ss][k]) < 1.0) return false;
    return true;
  };
  EXPECT_FALSE(alternates(1));
  EXPECT_TRUE(alternates(2));
  EXPECT_TRUE(alternates(3));
  const std::string out = console();
  EXPECT_NE(out.find("Voltage chatter:        SS#  2 Node#    2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("SS#  3"), std::string::npos) << out;  // detection off
  EXPECT_EQ(out.find("SS#  1"), std::string::npos) << out;  // removed before it is found
}

// ---------------------------------------------------------------------------
// Timed switching inside a step: a capacitor of 10 uF charged to 5 kV
// discharges through 100 ohm; a switch adds a second 100 ohm at ts. The
// discharge after the switching tells the instant at which the switching
// acted: v = 5 exp(-te / tau1) exp(-(t - te) / tau2). With interpolation it
// acts at its own instant, wherever that falls in the step: the re-solution
// at the instant takes the last interval again with the new topology, which
// the trapezoidal rule weighs by half, so te = ts - dt / 2 for every ts.
// Without interpolation it acts at the step grid.

std::vector<real> discharge(real dt, bool interpolate, real t_switch) {
  EXPECT_TRUE(allocate(Dims{.nodes = 1}, dt));
  options::interpss(1) = interpolate;
  set_nodes(1, 1);
  set_voltage(1, 1, 5.0);
  add_branch(1, Branch{.from = 1, .to = 0, .c = 10.0, .i0 = -0.05});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 100.0, .i0 = 0.05});
  const integer sw = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  auto dsdyn = [&] {
    if (e_s1::timezero) karvo_initswbr(1, sw, 100.0, 1e9, 0.0, 0.0, "BREAKER");
    if (branches::openbr(sw, 1)) {
      if (interpolate) {
        int1::iorv(sw, 1) = 8;
        branches::swlevl(sw, 1) = t_switch;
      } else if (e_s1::time > t_switch) {
        karvo_turnon(1, sw, 6, 0.0);
      }
    }
  };
  std::vector<real> v;
  run(static_cast<integer>(std::lround(3e-3 / dt)), dsdyn, [&](integer) { v.push_back(e_s0::vdc(1, 1)); });
  return v;
}

TEST_F(Switching, TimedSwitchingInsideAStepActsAtItsInstant) {
  const real dt = 20e-6;
  const real tau1 = 1e-3, tau2 = 0.5e-3;
  // The instant at which the switching acted, in steps from ts, from the
  // voltage at the end (the initial state is one step before time 0).
  auto acted = [&](const std::vector<real>& v, real ts) {
    const real t = static_cast<real>(v.size()) * dt;  // the last point, from the initial state
    const real te = (std::log(v.back() / 5.0) + t / tau2) / (1.0 / tau2 - 1.0 / tau1);
    return (te - (ts + dt)) / dt;
  };
  real lo = 1e9, hi = -1e9, grid_lo = 1e9, grid_hi = -1e9;
  for (real f : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    const real ts = (61.0 + f) * dt;
    fresh();
    const real x = acted(discharge(dt, true, ts), ts);
    EXPECT_NEAR(x, -0.5, 0.03) << f;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    fresh();
    const real g = acted(discharge(dt, false, ts), ts);
    grid_lo = std::min(grid_lo, g);
    grid_hi = std::max(grid_hi, g);
  }
  EXPECT_LT(hi - lo, 0.05);
  EXPECT_GT(grid_hi - grid_lo, 0.7);
}

// A timed request that falls exactly on a step's end acts at that instant:
// the same solution as a switching ordered at the start of the next step.
TEST_F(Switching, TimedRequestOnAStepEndActsAtThatInstant) {
  const real dt = 20e-6;
  auto trace = [&](bool timed, std::vector<integer>* closed_after) {
    reset_process_state();
    EXPECT_TRUE(allocate(Dims{.nodes = 1}, dt));
    set_nodes(1, 1);
    set_voltage(1, 1, 5.0);
    add_branch(1, Branch{.from = 1, .to = 0, .c = 10.0, .i0 = -0.05});
    add_branch(1, Branch{.from = 1, .to = 0, .r = 100.0, .i0 = 0.05});
    const integer sw = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
    auto dsdyn = [&] {
      if (e_s1::timezero) karvo_initswbr(1, sw, 100.0, 1e9, 0.0, 0.0, "BREAKER");
      if (timed && branches::openbr(sw, 1)) {
        int1::iorv(sw, 1) = 8;
        branches::swlevl(sw, 1) = 50 * dt;
      }
      if (!timed && ctrl::iii == 51) karvo_turnon(1, sw, 6, 0.0);
    };
    std::vector<real> v;
    run(100, dsdyn, [&](integer iii) {
      v.push_back(e_s0::vdc(1, 1));
      if (closed_after != nullptr && !branches::openbr(sw, 1)) closed_after->push_back(iii);
    });
    return v;
  };
  std::vector<integer> closed;
  const std::vector<real> timed = trace(true, &closed);
  ASSERT_FALSE(closed.empty());
  EXPECT_EQ(closed.front(), 50);
  const std::vector<real> ordered = trace(false, nullptr);
  for (std::size_t k = 0; k < timed.size(); ++k) {
    if (k == 50) continue;  // the step end itself: after and before the switching
    ASSERT_NEAR(timed[k], ordered[k], 1e-12) << k;
  }
}

// A timed request a hair after a step's end (within the round-off window of
// the end) is carried out once: on that end when it was posted in the step
// that ends there, inside the next step when it is posted only then, and
// not again in the next step when the component posts it once more.
TEST_F(Switching, TimedRequestJustAfterAStepEndIsCarriedOutOnce) {
  const real dt = 20e-6;
  const real level = (50 + 0.5e-6) * dt;
  auto closed_after = [&](std::vector<integer> posted) {
    reset_process_state();
    bind_console(in_, out_);
    EXPECT_TRUE(allocate(Dims{.nodes = 1}, dt));
    set_nodes(1, 1);
    set_voltage(1, 1, 5.0);
    add_branch(1, Branch{.from = 1, .to = 0, .c = 10.0, .i0 = -0.05});
    add_branch(1, Branch{.from = 1, .to = 0, .r = 100.0, .i0 = 0.05});
    const integer sw = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
    auto dsdyn = [&] {
      if (e_s1::timezero) karvo_initswbr(1, sw, 100.0, 1e9, 0.0, 0.0, "BREAKER");
      if (std::find(posted.begin(), posted.end(), ctrl::iii) != posted.end()) {
        int1::iorv(sw, 1) = 8;  // posted whatever the state, as a plain toggle
        branches::swlevl(sw, 1) = level;
      }
    };
    std::vector<integer> closed;
    run(60, dsdyn, [&](integer iii) {
      if (!branches::openbr(sw, 1)) closed.push_back(iii);
    });
    return closed;
  };
  const std::vector<integer> from_50 = closed_after({50, 51});
  ASSERT_FALSE(from_50.empty());
  EXPECT_EQ(from_50.front(), 50);
  EXPECT_EQ(from_50.size(), 11u);  // closed from step 50 to the end
  const std::vector<integer> from_51 = closed_after({51});
  ASSERT_FALSE(from_51.empty());
  EXPECT_EQ(from_51.front(), 51);
  EXPECT_EQ(from_51.size(), 10u);
}

// ---------------------------------------------------------------------------
// Refactorization from the start row after switchings gives the factors of
// a full factorization: an 8-node ladder with switches at both ends and in
// the middle, switched commanded and timed.

TEST_F(Switching, RefactorizationAfterSwitchingMatchesAFullFactorization) {
  const real dt = 50e-6;
  auto run_ladder = [&](bool force_full, std::vector<real>* factor_errors) {
    reset_process_state();
    EXPECT_TRUE(allocate(Dims{.nodes = 8, .branches = 32}, dt));
    set_nodes(1, 8);
    add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 10.0});
    for (integer k = 1; k < 8; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.5, .l = 1e-3});
    for (integer k = 1; k <= 8; ++k) add_branch(1, Branch{.from = k, .to = 0, .c = 2.0});
    add_branch(1, Branch{.from = 8, .to = 0, .r = 50.0});
    const integer s1 = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
    const integer s2 = add_branch(1, Branch{.from = 5, .to = 6, .sw = true});
    const integer s3 = add_branch(1, Branch{.from = 7, .to = 0, .sw = true});
    auto dsdyn = [&] {
      if (e_s1::timezero) {
        karvo_initswbr(1, s1, 2.0, 1e6, 0.0, 0.0, "BREAKER");
        karvo_initswbr(1, s2, 0.01, 1e6, 0.0, 0.0, "BREAKER");
        karvo_initswbr(1, s3, 5.0, 1e6, 0.0, 0.0, "BREAKER");
        karvo_turnon(1, s2, 6, 0.0);
      }
      const integer iii = ctrl::iii;
      if (iii % 7 == 3) {
        branches::openbr(s1, 1) ? karvo_turnon(1, s1, 6, 0.0) : karvo_turnoff(1, s1, 6, 0.0);
        if (force_full) e_s8::mxinv(1) = 1;
      }
      if (iii % 11 == 5) {  // timed, inside the step
        int1::iorv(s3, 1) = 8;
        branches::swlevl(s3, 1) = (iii - 0.6) * dt;
      }
      if (iii % 13 == 8) {
        int1::iorv(s2, 1) = -8;
        branches::swlevl(s2, 1) = (iii - 0.25) * dt;
      }
    };
    std::vector<real> v;
    run(120, dsdyn, [&](integer) {
      for (integer i = 1; i <= 8; ++i) v.push_back(e_s0::vdc(i, 1));
      if (factor_errors == nullptr) return;
      const Dense want = reference_factors(working_matrix(1));
      const Dense got = factors_of(1);
      real worst = 0.0;
      for (integer r = 1; r <= 8; ++r)
        for (integer c = 1; c <= 8; ++c)
          if (in_pattern(1, r, c)) worst = std::max(worst, std::abs(got(r, c) - want(r, c)) / (1.0 + std::abs(want(r, c))));
      factor_errors->push_back(worst);
    });
    return v;
  };
  std::vector<real> errors;
  const std::vector<real> partial = run_ladder(false, &errors);
  for (std::size_t k = 0; k < errors.size(); ++k) ASSERT_LT(errors[k], 1e-12) << k;
  const std::vector<real> full = run_ladder(true, nullptr);
  ASSERT_EQ(partial.size(), full.size());
  for (std::size_t k = 0; k < partial.size(); ++k) ASSERT_NEAR(partial[k], full[k], 1e-12 * (1.0 + std::abs(full[k]))) << k;
}

// ---------------------------------------------------------------------------
// Surge arrester segments (code 5): three segments of the V-I characteristic
// i = G_d (|v| - E_d) sign(v), breakpoints at 0, 10 and 12 kV; a source
// ramps the arrester voltage up and down through them behind 0.01 ohm.

TEST_F(Switching, ArresterChangesSegmentsAtTheirVoltages) {
  const real dt = 50e-6;
  ASSERT_TRUE(allocate(Dims{.nodes = 1, .stori = 8, .stor = 64}, dt));
  set_nodes(1, 1);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = 0.01, .e = 1.0});
  const integer arr = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  // Segment table at t = 20: conductances (S), EMF magnitudes (kV), voltages.
  const integer t = 20;
  const integer n = 3;
  const real g[] = {1e-3, 0.1, 10.0};
  const real v[] = {0.0, 10.0, 12.0, 1e6};
  real emf[3];
  emf[0] = 0.0;
  for (integer d = 1; d < n; ++d) emf[d] = v[d] - g[d - 1] * (v[d] - emf[d - 1]) / g[d];  // continuous
  for (integer d = 0; d < n; ++d) {
    e_s2::stor(t + d + 1) = g[d];
    e_s2::stor(t + n + d + 1) = emf[d];
  }
  for (integer d = 0; d <= n; ++d) e_s2::stor(t + 2 * n + d + 1) = v[d];
  auto source = [&](real time) {  // 0 .. 14 kV and back, then negative
    const real s = time / 1e-3;
    return s < 1.0 ? 14.0 * s : (s < 3.0 ? 14.0 * (2.0 - s) : -14.0);
  };
  auto dsdyn = [&] {
    branches::ebr(src, 1) = source(e_s1::time);
    if (e_s1::timezero) {
      branches::ebrd(src, 1) = source(-dt);
      branches::ebrof(arr, 1) = n;
      branches::geqof(arr, 1) = t;
      branches::geqon(arr, 1) = g[0];
      branches::ebron(arr, 1) = 0.0;
      karvo_turnon(1, arr, 5, 0.0);
    }
    int1::iorv(arr, 1) = 5;
  };
  auto level_of = [&](real u) {
    const real a = std::abs(u);
    const integer d = a < v[1] ? 0 : (a < v[2] ? 1 : 2);
    return u < 0.0 ? -d : d;
  };
  integer changes = 0;
  integer last = 0;
  run(static_cast<integer>(std::lround(4e-3 / dt)), dsdyn, [&](integer iii) {
    const real u = e_s0::vdc(1, 1);
    const integer d = static_cast<integer>(std::lround(branches::swlevl(arr, 1)));
    // Away from the breakpoints the segment is the one of the voltage.
    const bool near = std::abs(std::abs(u) - v[1]) < 1e-3 || std::abs(std::abs(u) - v[2]) < 1e-3;
    if (!near) {
      EXPECT_EQ(d, level_of(u)) << iii << " " << u;
    }
    if (d != last) ++changes;
    last = d;
    // The branch current is on the segment's line.
    const integer a = std::abs(d);
    const real expected = d >= 0 ? g[a] * (u - emf[a]) : g[a] * (u + emf[a]);
    EXPECT_NEAR(branches::cbr(arr, 1), expected, 1e-9 * (1.0 + std::abs(expected))) << iii;
    EXPECT_DOUBLE_EQ(branches::geq(arr, 1), g[a]);
  });
  EXPECT_GE(changes, 6);  // up through both, down through both, to -2
  EXPECT_EQ(last, -2);
  EXPECT_EQ(console().find("Arrester:"), std::string::npos) << console();
}

// An arrester at its last segment whose accepted voltage has fallen out of
// that segment (its switching was stopped in an earlier step) and whose new
// voltage lies in a higher segment than the accepted one: the upward move
// from the last segment would name a segment the table does not have, and
// is not made; the same for the last negative segment.
TEST_F(Switching, ArresterNeverMovesBeyondItsLastSegment) {
  ASSERT_TRUE(allocate(Dims{.nodes = 1, .stor = 64}, 50e-6));
  set_nodes(1, 1);
  const integer arr = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  const integer t = 20;
  const integer n = 3;
  const real g[] = {1e-3, 0.1, 10.0};
  const real v[] = {0.0, 10.0, 12.0, 1e6};
  for (integer d = 0; d < n; ++d) e_s2::stor(t + d + 1) = g[d];
  for (integer d = 0; d <= n; ++d) e_s2::stor(t + 2 * n + d + 1) = v[d];
  for (real sign : {1.0, -1.0}) {
    branches::ebrof(arr, 1) = n;
    branches::geqof(arr, 1) = t;
    branches::geqon(arr, 1) = g[n - 1];
    branches::ebron(arr, 1) = 0.0;
    karvo_turnon(1, arr, 5, sign * (n - 1));
    e_s0::vdc(1, 1) = sign * 5.0;   // segment 0
    spcial::vdcnew(1) = sign * 11.0;  // segment 1
    temp1::consid(arr) = true;
    temp1::icnt(arr) = 0;
    real advance = 0.0;
    real group = 0.0;
    interpol(1, 0.0, advance, group, 0, 0);
    EXPECT_EQ(advance, 1.5) << sign;
    switchbr(1, 1.0);
    EXPECT_EQ(branches::swlevl(arr, 1), sign * (n - 1)) << sign;
    EXPECT_EQ(branches::geq(arr, 1), g[n - 1]) << sign;
  }
}

// ---------------------------------------------------------------------------
// A valve that would switch forever at one instant: a diode whose turn-off
// level exceeds any current it can carry and whose firing level any voltage
// exceeds. Its tenth interpolated switching in the step is reported, and
// it is not tested again before the next step.

TEST_F(Switching, ValveSwitchingsPerStepAreLimitedToTen) {
  const real dt = 50e-6;
  ASSERT_TRUE(allocate(Dims{.nodes = 1, .stori = 16, .stor = 16, .storf = 8}, dt));
  set_nodes(1, 1);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 1.0});
  const integer d = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  branches::thisbr(d, 1) = 1;
  storage::stori(1) = 10;  // diode
  storage::stori(3) = 1;
  storage::stori(8) = 0;
  storage::storf(2) = 1000.0;  // turn-off current
  storage::storf(3) = 0.0;     // firing voltage
  auto dsdyn = [&] {
    branches::ebr(src, 1) = 1.0;
    if (e_s1::timezero) karvo_initswbr(1, d, 1.0, 1e6, 0.0, 0.0, "PESWITCH");
    if (ctrl::iii == 3) {  // the valve model asks to fire above 0.5 kV
      int1::iorv(d, 1) = 3;
      branches::swlevl(d, 1) = 0.5;
    }
  };
  const std::string line = free_line({std::string_view("PESwitch: Reached 10 (max) interp./step."), d}) + "\n";
  auto count = [&] {
    const std::string out = console();
    integer n = 0;
    for (std::size_t p = out.find(line); p != std::string::npos; p = out.find(line, p + 1)) ++n;
    return n;
  };
  run(4, dsdyn, [&](integer iii) {
    if (iii != 3) return;
    // Ten switchings at the first instant of the step, 1e-4 of it, ending
    // open (an even number), then no further test in the step.
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(branches::openbr(d, 1));
    EXPECT_EQ(int1::iorv(d, 1), 3);
    EXPECT_NEAR(e_s2::stor(10), (2.0 + 1e-4) * dt, 1e-15);
    EXPECT_NEAR(e_s2::stor(11), (2.0 + 1e-4) * dt, 1e-15);
  });
  EXPECT_EQ(count(), 2);  // the request left behind is tested again next step
}

// ---------------------------------------------------------------------------
// Non-linear inductor segments (code 15): the segment follows the current
// of the branch and its partner through the breakpoints, and the branch
// conductance makes the pair's conductance that of the segment.

TEST_F(Switching, NonLinearInductorSegmentFollowsTheCurrent) {
  const real dt = 50e-6;
  ASSERT_TRUE(allocate(Dims{.nodes = 1, .rtci = 8, .rtcf = 16}, dt));
  set_nodes(1, 1);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 1.0});
  const integer partner = add_branch(1, Branch{.from = 1, .to = 0, .l = 0.1});
  const integer nl = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  // Record at rtci(1): table at rtcf(1): breakpoints 0, 0.5, 1e9 kA;
  // inductances 0.1 H and 0.01 H.
  const integer c = 1;
  const integer n = 2;
  rt_config::rtci(1) = c;
  rt_config::rtci(2) = n;
  rt_config::rtci(3) = 0;
  rt_config::rtci(5) = partner;
  rt_config::rtcf(c) = 0.0;
  rt_config::rtcf(c + 1) = 0.5;
  rt_config::rtcf(c + 2) = 1e9;
  rt_config::rtcf(c + n + 1) = 0.1;
  rt_config::rtcf(c + n + 2) = 0.01;
  branches::thisbr(nl, 1) = -1;
  branches::geq(nl, 1) = 0.0;
  branches::geqd(nl, 1) = 0.0;
  auto dsdyn = [&] {
    branches::ebr(src, 1) = 10.0;
    int1::iorv(nl, 1) = 15;
  };
  integer changed_at = -1;
  run(200, dsdyn, [&](integer iii) {
    if (changed_at < 0 && rt_config::rtci(3) == 1) changed_at = iii;
  });
  ASSERT_GT(changed_at, 0);
  // The pair now has the conductance of the second segment.
  EXPECT_NEAR(branches::geq(nl, 1) + branches::geq(partner, 1), dt * 0.5 / 0.01, 1e-12);
  // The change was recorded as the number of the step plus the fraction of
  // it at which the current of the pair passed 0.5 kA.
  const real at = rt_config::rtcf(c + 3 * n + 1);
  EXPECT_GT(at, changed_at);
  EXPECT_LT(at, changed_at + 1.0);
}

}  // namespace
}  // namespace karvo::nettest
