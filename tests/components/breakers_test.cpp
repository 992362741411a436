// Breakers, faults, timed signals, pre-insertion contact sequencing, the
// spark gap and the breaker power: against the physics of small circuits
// (the current zeros of an R-L circuit, the flash-over instant of a gap,
// the fault current of a grounded source) and against the state rules of
// the models.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/components/breakers.h"
#include "engine/components/vsrc.h"
#include "engine/network/network.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kW60 = 2 * kPi * 60.0;

class Breakers : public NetworkTest {
 protected:
  void network(integer nodes, real delt, integer branches = 8) {
    ASSERT_TRUE(allocate(Dims{.nodes = nodes, .branches = branches, .storl = 8, .stori = 32, .stor = 32,
                              .storf = 32, .rtcf = 8},
                         delt));
    set_nodes(1, nodes);
  }
  // Tables for models that drive no network.
  void no_network(real delt) {
    network(1, delt);
    int2::nmat = 0;
  }
  void fresh_state() {
    reset_process_state();
    bind_console(in_, out_);
  }
  static integer source_branch(integer to) {
    const integer b = add_branch(1, Branch{.from = 0, .to = to, .ideal = true});
    branches::source(b, 1) = true;
    return b;
  }
  // The instant of the source's last evaluation (the end of the last
  // interval solved) from its storage entry.
  static double source_instant(integer entry) { return storage::storf(storage::stori(entry + 2) + 6); }
};

// ---------------------------------------------------------------------------
// Opening at the current zero of a 60 Hz source-R-L circuit

enum class Kind { kClassic, kChop, kConfigured };

struct OpenCase {
  const char* name;
  Kind kind;
  double chop;  // fraction of the peak current
};

class BreakerOpening : public Breakers, public ::testing::WithParamInterface<OpenCase> {
 protected:
  struct Circuit {
    double dt = 5e-6, e = 10.0, r = 2.0, l = 1e-3, ron = 1e-3, roff = 1e6;
    double peak = 0, theta = 0;
  };
  // Source 0-1, breaker 1-2, R-L 2-0, in steady state from the start: the
  // current is peak x sin(w t). The breaker is told to open at 12.5 ms,
  // in a negative half wave. Returns the step after which the breaker
  // was first found open and, with interpolation, the opening instant.
  integer run_circuit(const OpenCase& c, Circuit& k, double& opened_at, std::vector<double>* after = nullptr,
                      bool interpolate = true, bool remove_chatter = false) {
    network(2, k.dt);
    options::interpss(1) = interpolate;
    const std::complex<double> z(k.r + k.ron, kW60 * k.l);
    k.peak = k.e / std::abs(z);
    k.theta = std::arg(z);
    const integer src = source_branch(1);
    const integer brk = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
    const integer load = add_branch(1, Branch{.from = 2, .to = 0, .r = k.r, .l = k.l});
    // Without chatter removal a full step is taken from the instant.
    options::rmchatter(1) = remove_chatter;
    const double level = c.chop * k.peak;
    if (c.kind == Kind::kConfigured) e1pbrkr1_cfg(k.ron, k.roff, -level);
    integer open_step = -1;
    integer entry = 0;
    run(
        4000,
        [&] {
          entry = storage::nstori;
          karvo_1pvsrc(1, src, 0.0, 1, k.e, kW60, k.theta);
          const integer close = e_s1::time < 0.0125 ? 1 : 0;
          switch (c.kind) {
            case Kind::kClassic: karvo_breaker(1, brk, k.ron, k.roff, 0, close); break;
            case Kind::kChop: karvo_breaker1(1, -brk, k.ron, k.roff, -level, 0, close); break;
            case Kind::kConfigured: e1pbrkr1_exe(1, brk, k.ron, k.roff, 0, close); break;
          }
        },
        [&](integer s) {
          if (open_step < 0 && branches::openbr(brk, 1)) {
            open_step = s;
            opened_at = source_instant(entry) - k.dt;
          } else if (open_step >= 0 && after) {
            after->push_back(branches::cbr(load, 1) - k.e * std::sin(kW60 * e_s1::time + k.theta) / k.roff);
          }
        });
    return open_step;
  }
};

TEST_P(BreakerOpening, OpensAtTheInterpolatedCurrentZeroOrChopLevel) {
  const OpenCase& c = GetParam();
  Circuit k;
  double t_open = 0;
  ASSERT_GE(run_circuit(c, k, t_open), 0);
  // The current rises through -chop x peak towards its zero at 1/60 s.
  const double want = (2 * kPi - std::asin(c.chop)) / kW60;
  EXPECT_NEAR(t_open, want, 1e-9);
  if (c.chop == 0.0) {
    // Opened at the zero, the branch carries the source voltage over the
    // OFF resistance, with no spike (chatter removal on, as by default:
    // the step in di/dt at the opening otherwise leaves the trapezoidal
    // alternation of the inductor voltage in the small OFF current).
    fresh_state();
    std::vector<double> after;
    double unused = 0;
    ASSERT_GE(run_circuit(c, k, unused, &after, true, true), 0);
    ASSERT_FALSE(after.empty());
    for (double d : after) ASSERT_LT(std::abs(d), 0.01 * k.e / k.roff);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, BreakerOpening,
                         ::testing::Values(OpenCase{"Classic", Kind::kClassic, 0.0},
                                           OpenCase{"ChopZero", Kind::kChop, 0.0},
                                           OpenCase{"ChopLevel", Kind::kChop, 0.3},
                                           OpenCase{"Configured", Kind::kConfigured, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without switching interpolation the breaker opens at its first call
// after the current has passed the level: the zero lies in the interval
// of the step before the one that solves with the breaker open.
TEST_F(BreakerOpening, WithoutInterpolationOpensOnTheStepAfterTheZero) {
  for (const OpenCase& c : {OpenCase{"Classic", Kind::kClassic, 0.0}, OpenCase{"ChopLevel", Kind::kChop, 0.3}}) {
    SCOPED_TRACE(c.name);
    fresh_state();
    Circuit k;
    double unused = 0;
    const integer open_step = run_circuit(c, k, unused, nullptr, false);
    const double zero = (2 * kPi - std::asin(c.chop)) / kW60;
    EXPECT_LT((open_step - 2) * k.dt, zero);
    EXPECT_GE((open_step - 1) * k.dt, zero);
    // The safety line is written only with interpolation on.
    EXPECT_EQ(console().find("Safety turnoff"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// The breaker's rules at one call, on a breaker set up and closed at time
// zero and then found in a given state.

struct RuleCase {
  const char* name;
  Kind kind;
  bool open;       // state found
  integer code;    // pending code found
  double current;  // branch current of the previous solution
  double chop;
  integer force, close;
  bool interpolate;
  // Expected after the call.
  bool want_open;
  integer want_code;
  double want_level;
  bool safety_line;
};

class BreakerRules : public Breakers, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(BreakerRules, OneCall) {
  const RuleCase& c = GetParam();
  network(2, 1e-4);
  const integer b = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
  const double ron = 0.01, roff = 1e5;
  e_s1::timezero = true;
  karvo_breaker1(1, b, ron, roff, c.chop, 0, 1);
  ASSERT_FALSE(branches::openbr(b, 1));
  e_s1::timezero = false;
  options::interpss(1) = c.interpolate;
  if (c.open) karvo_turnoff(1, b, 6, 0.0);
  int1::iorv(b, 1) = c.code;
  branches::swlevl(b, 1) = c.kind == Kind::kClassic || c.open ? 0.0 : (c.code == 13 ? -c.chop : c.chop);
  branches::cbr(b, 1) = c.current;
  if (c.kind == Kind::kClassic) {
    karvo_breaker(1, b, ron, roff, c.force, c.close);
  } else {
    karvo_breaker1(1, b, ron, roff, c.chop, c.force, c.close);
  }
  EXPECT_EQ(branches::openbr(b, 1), c.want_open);
  EXPECT_EQ(int1::iorv(b, 1), c.want_code);
  EXPECT_EQ(branches::swlevl(b, 1), c.want_level);
  EXPECT_EQ(int1::xstor(b, 1), 1.5);
  EXPECT_EQ(harmimp::branch_r(b, 1), c.want_open ? roff : ron);
  EXPECT_EQ(branches::geq(b, 1), c.want_open ? 1.0 / roff : 1.0 / ron);
  EXPECT_EQ(console().find("BREAKER:Safety turnoff at nodes:") != std::string::npos, c.safety_line) << console();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakerRules,
    ::testing::Values(
        // Chop level 0: the sign of the current picks the request; exactly 0 opens at once.
        RuleCase{"PositiveCurrentWaitsForFall", Kind::kChop, false, 6, 0.5, 0.0, 0, 0, true, false, -13, 0.0, false},
        RuleCase{"NegativeCurrentWaitsForRise", Kind::kChop, false, 6, -0.5, 0.0, 0, 0, true, false, 13, 0.0, false},
        RuleCase{"ZeroCurrentOpensAtOnce", Kind::kChop, false, 6, 0.0, 0.0, 0, 0, true, true, 6, 0.0, false},
        // Chop level 0.1.
        RuleCase{"WithinChopOpensAtOnce", Kind::kChop, false, 6, 0.05, 0.1, 0, 0, true, true, 6, 0.1, false},
        RuleCase{"AboveChopWaits", Kind::kChop, false, 6, 0.3, 0.1, 0, 0, true, false, -13, 0.1, false},
        RuleCase{"BelowMinusChopWaits", Kind::kChop, false, 6, -0.3, 0.1, 0, 0, true, false, 13, -0.1, false},
        // A pending request whose level the current has passed.
        RuleCase{"PassedFallingLevel", Kind::kChop, false, -13, 0.05, 0.1, 0, 0, true, true, 6, 0.1, false},
        RuleCase{"PassedRisingLevel", Kind::kChop, false, 13, -0.1, 0.1, 0, 0, true, true, 6, 0.1, false},
        // A close command cancels a pending request; force opens at once.
        RuleCase{"CloseCancelsRequest", Kind::kChop, false, -13, 0.3, 0.1, 0, 2, true, false, 6, 0.1, false},
        RuleCase{"ForceOpens", Kind::kChop, false, 6, 0.3, 0.1, 1, 0, true, true, 6, 0.1, false},
        // Open breakers: only a close command of 1 closes.
        RuleCase{"OpenClosesOnOne", Kind::kChop, true, 2, 0.0, 0.1, 0, 1, true, false, 6, 0.0, false},
        RuleCase{"OpenStaysOpenOnTwo", Kind::kChop, true, 2, 0.0, 0.1, 0, 2, true, true, 6, 0.0, false},
        // The classic breaker: no level written, no opening at exactly 0,
        // the safety line only with interpolation on.
        RuleCase{"ClassicZeroKeepsCode", Kind::kClassic, false, 6, 0.0, 0.0, 0, 0, true, false, 6, 0.0, false},
        RuleCase{"ClassicPositiveWaits", Kind::kClassic, false, 6, 0.4, 0.0, 0, 0, true, false, -13, 0.0, false},
        RuleCase{"ClassicSafetyTurnoff", Kind::kClassic, false, -13, -0.01, 0.0, 0, 0, true, true, 6, 0.0, true},
        RuleCase{"ClassicSafetyQuietWithoutInterpolation", Kind::kClassic, false, -13, -0.01, 0.0, 0, 0, false,
                 true, 6, 0.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// New resistances at the first step of a snapshot start act on the state
// not in force; an ideal ON resistance marks the subsystem as having ideal
// branches and lowers the start row.
TEST_F(Breakers, SnapshotStartTakesNewResistancesForTheStateNotInForce) {
  network(3, 1e-4);
  add_branch(1, Branch{.from = 1, .to = 0, .r = 1.0});
  const integer b = add_branch(1, Branch{.from = 2, .to = 3, .sw = true});
  e_s1::timezero = true;
  karvo_breaker1(1, b, 0.01, 1e5, 0.0, 0, 0);
  e_s1::timezero = false;
  e_s1::firststep = true;
  e_s8::mxinv(1) = 4;
  // A closed breaker keeps its ON conductance and takes the new OFF one.
  karvo_turnon(1, b, 6, 0.0);
  e_s8::mxinv(1) = 4;
  karvo_breaker1(1, b, 0.02, 1e4, 0.0, 0, 1);
  EXPECT_EQ(branches::geqon(b, 1), 100.0);
  EXPECT_EQ(branches::geqof(b, 1), 1e-4);
  // Open, an ideal ON resistance.
  karvo_turnoff(1, b, 6, 0.0);
  e_s0::idealss(1) = false;
  e_s8::mxinv(1) = 4;
  karvo_breaker1(1, b, 1e-9, 1e4, 0.0, 0, 0);
  EXPECT_EQ(branches::geqon(b, 1), 0.0);
  EXPECT_TRUE(e_s0::idealss(1));
  EXPECT_EQ(e_s8::mxinv(1), 2);
  // ON not below OFF: warned, nothing changes.
  karvo_breaker1(1, b, 1e5, 1e4, 0.0, 0, 0);
  EXPECT_NE(console().find("OFF resistance of switch must be larger than ON resistance, Proceeding with original values."),
            std::string::npos);
  EXPECT_EQ(branches::geqon(b, 1), 0.0);
  EXPECT_EQ(branches::geqof(b, 1), 1e-4);
  // The configured form reports it as two lines.
  claim_rtcf(0);
  storage::nstorf = 1;
  rt_config::nrtcf = 1;
  e1pbrkr1_cfg(0.01, 1e4, 0.0);
  rt_config::nrtcf = 1;
  e1pbrkr1_exe(1, b, 1e5, 1e4, 0, 0);
  EXPECT_NE(console().find("OFF resistance of switch must be larger than ON res.\n"), std::string::npos);
  EXPECT_NE(console().find("Proceeding with original values.\n"), std::string::npos);
}

TEST_F(Breakers, ConfigurationRefusesOnNotBelowOff) {
  network(2, 1e-4);
  EXPECT_THROW(e1pbrkr1_cfg(10.0, 10.0, 0.0), AbnormalStop);
  EXPECT_NE(console().find("Open resistance must be greater than closed resistance"), std::string::npos);
  EXPECT_NE(console().find("BREAKER1"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Three-phase faults

struct SixBreakers {
  integer ab, bc, ca, ag, bg, cg;
};

// Phase nodes 1, 2, 3 (at ground through 1 ohm each) and the six fault
// breakers between them and to ground.
SixBreakers fault_branches() {
  for (integer n = 1; n <= 3; ++n) add_branch(1, Branch{.from = n, .to = 0, .r = 1.0});
  SixBreakers f{};
  f.ab = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
  f.bc = add_branch(1, Branch{.from = 2, .to = 3, .sw = true});
  f.ca = add_branch(1, Branch{.from = 3, .to = 1, .sw = true});
  f.ag = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  f.bg = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  f.cg = add_branch(1, Branch{.from = 3, .to = 0, .sw = true});
  return f;
}

TEST_F(Breakers, FaultTypesCloseTheirBreakers) {
  // Closed while applied: A-g, B-g, C-g, A-B, B-C, C-A.
  struct Row {
    integer type, apply;
    std::vector<bool> closed;
  };
  const std::vector<Row> rows = {
      {1, 1, {1, 0, 0, 0, 0, 0}},  {2, 1, {0, 1, 0, 0, 0, 0}},  {3, 1, {0, 0, 1, 0, 0, 0}},
      {4, 1, {1, 1, 0, 0, 0, 0}},  {5, 1, {1, 0, 1, 0, 0, 0}},  {6, 1, {0, 1, 1, 0, 0, 0}},
      {7, 1, {1, 1, 1, 0, 0, 0}},  {8, 1, {0, 0, 0, 1, 0, 0}},  {9, 1, {0, 0, 0, 0, 0, 1}},
      {10, 1, {0, 0, 0, 0, 1, 0}}, {11, 1, {0, 0, 0, 1, 1, 1}}, {0, 1, {0, 0, 0, 0, 0, 0}},
      {12, 1, {0, 0, 0, 0, 0, 0}}, {7, 2, {0, 0, 0, 0, 0, 0}},  {7, 0, {0, 0, 0, 0, 0, 0}},
  };
  for (int form = 0; form < 3; ++form) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "form " << form << " type " << r.type << " apply " << r.apply);
      fresh_state();
      network(3, 1e-4, 12);
      const SixBreakers f = fault_branches();
      e_s1::timezero = true;
      if (form == 0) {
        karvo_3phfault(1, f.ab, f.bc, f.ca, f.ag, f.bg, f.cg, 0.01, 1e6, 0, r.apply, r.type);
      } else if (form == 1) {
        karvo_3phfault1(1, f.ab, f.bc, f.ca, f.ag, f.bg, f.cg, 0, r.apply, r.type, 0.0, 0.01, 1e6);
      } else {
        e3phflt1_cfg(1e6, 0.0);
        rt_config::nrtcf = 1;
        e3phflt1_exe(1, f.ab, f.bc, f.ca, f.ag, f.bg, f.cg, 0, r.apply, r.type, 0.01);
      }
      const integer order[] = {f.ag, f.bg, f.cg, f.ab, f.bc, f.ca};
      for (int k = 0; k < 6; ++k) EXPECT_EQ(!branches::openbr(order[k], 1), r.closed[k]) << k;
    }
  }
}

TEST_F(Breakers, ConfiguredFaultTakesOnePercentOfOffWhenOnIsLarger) {
  for (const auto& [ron, roff, want] : {std::tuple{5.0, 100.0, 1.0}, std::tuple{5.0, 1000.0, 5.0}}) {
    fresh_state();
    network(3, 1e-4, 12);
    const SixBreakers f = fault_branches();
    e_s1::timezero = true;
    e3phflt1_cfg(roff, 0.0);
    EXPECT_EQ(rt_config::nrtcf, 3);
    rt_config::nrtcf = 1;
    e3phflt1_exe(1, f.ab, f.bc, f.ca, f.ag, f.bg, f.cg, 0, 1, 1, ron);
    EXPECT_EQ(rt_config::nrtcf, 3);
    EXPECT_DOUBLE_EQ(branches::geqon(f.ag, 1), 1.0 / want);
    EXPECT_DOUBLE_EQ(branches::geqof(f.ag, 1), 1.0 / roff);
  }
}

// A three-phase-to-ground fault behind a grounded source and R-L: the
// steady fault current of each phase is E / |R + jwL|; released, each
// phase opens at its own current zero.
TEST_F(Breakers, ThreePhaseGroundFaultCurrentAndRelease) {
  const double dt = 1.0 / (60.0 * 400), e = 10.0, rs = 0.5, r = 1.5, l = 5e-3, ron = 1e-3, roff = 1e6;
  network(6, dt, 12);
  // Sources at nodes 1-3, R-L to nodes 4-6, the fault at nodes 4-6.
  integer src[3];
  for (integer p = 0; p < 3; ++p) {
    src[p] = add_branch(1, Branch{.from = 0, .to = p + 1, .r = rs});
    branches::source(src[p], 1) = true;
    add_branch(1, Branch{.from = p + 1, .to = p + 4, .r = r, .l = l});
  }
  const integer ab = add_branch(1, Branch{.from = 4, .to = 5, .sw = true});
  const integer bc = add_branch(1, Branch{.from = 5, .to = 6, .sw = true});
  const integer ca = add_branch(1, Branch{.from = 6, .to = 4, .sw = true});
  const integer g[3] = {add_branch(1, Branch{.from = 4, .to = 0, .sw = true}),
                        add_branch(1, Branch{.from = 5, .to = 0, .sw = true}),
                        add_branch(1, Branch{.from = 6, .to = 0, .sw = true})};
  const std::complex<double> z(rs + r + ron, kW60 * l);
  const double peak = e / std::abs(z);
  const double phase[3] = {0.3, 0.3 - 2 * kPi / 3, 0.3 + 2 * kPi / 3};
  auto steady = [&](int p, double t) { return peak * std::sin(kW60 * t + phase[p] - std::arg(z)); };
  const integer settle = 4000;  // 30 time constants
  const integer release = settle + 800 + 37;
  const integer last = release + 400;
  std::vector<double> amp(3, 0.0);
  integer opened[3] = {-1, -1, -1};
  run(
      last,
      [&] {
        karvo_3phvsrc(1, src[0], src[1], src[2], 0.0, 1, e, kW60, 0.3);
        const integer apply = ctrl::iii < release ? 1 : 0;
        karvo_3phfault(1, ab, bc, ca, g[0], g[1], g[2], ron, roff, 0, apply, 7);
      },
      [&](integer s) {
        for (int p = 0; p < 3; ++p) {
          if (s > settle && s <= settle + 800) amp[p] = std::max(amp[p], std::abs(branches::cbr(g[p], 1)));
          if (opened[p] < 0 && branches::openbr(g[p], 1)) opened[p] = s;
        }
      });
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(amp[p] / peak, 1.0, 2e-3);
    EXPECT_TRUE(branches::openbr(ab, 1) && branches::openbr(bc, 1) && branches::openbr(ca, 1));
    ASSERT_GT(opened[p], 0);
    // The phase's first zero after the release (the analytic one, within
    // the trapezoidal phase error) lies in the interval of the step that
    // opened it.
    const double t_release = (release - 1) * dt;
    const double psi = kW60 * t_release + phase[p] - std::arg(z);
    const double tz = t_release + (std::ceil(psi / kPi) * kPi - psi) / kW60;
    EXPECT_GT(tz, (opened[p] - 1.01) * dt);
    EXPECT_LE(tz, (opened[p] + 0.01) * dt);
    EXPECT_GT(std::abs(steady(p, tz - 1e-12)), 0.0);
  }
  // The phases open at different instants.
  EXPECT_NE(opened[0], opened[1]);
  EXPECT_NE(opened[1], opened[2]);
}

// ---------------------------------------------------------------------------
// Timed breaker and fault signals, at a binary-exact step

struct TimedCase {
  const char* name;
  double t1, t2;
  integer mode;
  std::function<int(double)> want;  // breaker signal at time t
};

TEST_F(Breakers, TimedSignals) {
  const double dt = 1.0 / 1024;
  const std::vector<TimedCase> cases = {
      {"FixedOnThenOff", 0.125, 0.25, 0, [](double t) { return t >= 0.125 && t < 0.25; }},
      {"FixedOffThenOn", 0.25, 0.125, 0, [](double t) { return t < 0.125 || t >= 0.25; }},
      {"CyclicOnLater", 0.0625, 0.1875, 1, [](double t) { return std::fmod(t, 0.1875) >= 0.0625; }},
      {"CyclicOnFirst", 0.1875, 0.0625, 1, [](double t) { return std::fmod(t, 0.1875) < 0.0625; }},
      // The fault signal is the breaker's inverted: a fault from 0.25 s on
      // (to the end of the run) is written (10, 0.25).
      {"FaultFromAQuarterSecondOn", 10.0, 0.25, 0, [](double t) { return t < 0.25; }},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state();
    no_network(dt);
    integer brk = -1, brk1 = -1, flt = -1;
    integer nexc = 0;
    run(
        1024,
        [&] {
          karvo_tbreak(c.t1, c.t2, c.mode, brk);
          tbreak1(c.t1, c.t2, c.mode, brk1);
          karvo_tfault(c.t1, c.t2, c.mode, flt);
          nexc = e_s2::nexc;
        },
        [&](integer s) {
          const int want = c.want(s * dt);
          ASSERT_EQ(brk, want) << s;
          ASSERT_EQ(brk1, want) << s;
          ASSERT_EQ(flt, 1 - want) << s;
          ASSERT_EQ(nexc, 3);
        });
  }
}

TEST_F(Breakers, TimedSignalsWithEqualTimesStop) {
  no_network(1e-3);
  integer out = 7;
  e_s1::timezero = true;
  EXPECT_THROW(karvo_tbreak(0.1, 0.1, 0, out), AbnormalStop);
  EXPECT_NE(console().find("ERROR: Breaker on/off times are the same"), std::string::npos);
  EXPECT_NE(console().find("TBREAK"), std::string::npos);
  karvo_resetdsd();
  karvo_tfault(0.1, 0.1, 1, out);
  EXPECT_EQ(out, 0);
  e_s1::timezero = false;
  karvo_resetdsd();
  EXPECT_THROW(karvo_tfault(0.1, 0.1, 1, out), AbnormalStop);
  EXPECT_NE(console().find("ERROR: Fault duration is zero"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Pre-insertion contact sequencing

TEST_F(Breakers, PreinsertClosingDelaysFromTheCommandsFall) {
  const double dt = 1e-3;
  no_network(dt);
  integer first = -1, second = -1;
  integer step_first = -1, step_second = -1, fall = -1;
  run(
      300,
      [&] {
        const integer command = e_s1::time < 0.1 ? 1 : 0;
        if (command == 0 && fall < 0) fall = ctrl::iii;
        preinsert1(command, 0.065, 0.055, 1.0, first, second);
        EXPECT_EQ(storage::nstori, 3);
        EXPECT_EQ(storage::nstorf, 3);
      },
      [&](integer s) {
        if (s == 0) {
          EXPECT_EQ(first, 0);
          EXPECT_EQ(second, 0);
        }
        if (first == 1 && step_first < 0) step_first = s;
        if (second == 1 && step_second < 0) step_second = s;
      });
  const double t_fall = fall * dt;
  // The first calls at or after the fall plus each delay.
  EXPECT_EQ(step_second, static_cast<integer>(std::ceil((t_fall + 0.055) / dt - 1e-9)));
  EXPECT_EQ(step_first, static_cast<integer>(std::ceil((t_fall + 0.065) / dt - 1e-9)));
  EXPECT_NEAR(step_second * dt, 0.155, dt);
  EXPECT_NEAR(step_first * dt, 0.165, dt);
}

TEST_F(Breakers, PreinsertOpeningWaitsForAStrictSignChange) {
  no_network(1e-3);
  // Closed from the start (command 0), then an opening command.
  struct Call {
    integer command;
    double current;
    integer first, second;
  };
  const std::vector<Call> calls = {
      {0, 1.0, 1, 1},  {1, 0.5, 0, 1}, {1, 0.0, 0, 1},  {1, 0.3, 0, 1},
      {1, -0.2, 0, 0}, {1, 0.4, 0, 0},
  };
  integer first = -1, second = -1;
  std::size_t k = 0;
  run(
      static_cast<integer>(calls.size()) - 1,
      [&] { preinsert1(calls[k].command, 0.0, 0.0, calls[k].current, first, second); },
      [&](integer s) {
        EXPECT_EQ(first, calls[k].first) << s;
        EXPECT_EQ(second, calls[k].second) << s;
        ++k;
      });
}

// The change time is taken only when the command falls from 1: a command
// going from 2 to 0 closes the contacts at once when the delays have
// passed since the earlier fall from 1.
TEST_F(Breakers, PreinsertFallFromTwoKeepsTheOldChangeTime) {
  const double dt = 1e-3;
  no_network(dt);
  integer first = -1, second = -1;
  std::vector<integer> firsts;
  run(
      200,
      [&] {
        const integer s = ctrl::iii;
        const integer command = s < 10 ? 1 : (s < 100 ? 0 : (s < 150 ? 2 : 0));
        preinsert1(command, 0.02, 0.01, 0.0, first, second);
      },
      [&](integer) { firsts.push_back(first); });
  EXPECT_EQ(firsts[29], 0);
  EXPECT_EQ(firsts[30], 1);
  EXPECT_EQ(firsts[120], 0);
  EXPECT_EQ(firsts[150], 1);  // at once: 0.02 s has passed since the fall at 0.01 s
}

TEST_F(Breakers, PreinsertWithModeOpensAfterTheOpeningDelay) {
  const double dt = 1e-3;
  no_network(dt);
  integer f[3] = {-1, -1, -1}, s2[3] = {-1, -1, -1};
  integer f1 = -1, s1 = -1;
  std::vector<integer> seconds, seconds3;
  run(
      100,
      [&] {
        const integer command = ctrl::iii < 20 ? 0 : 1;
        preinsert11(command, 1, 0.0, 0.0, 0.0305, 1.0, f1, s1);
        preinsert33(command, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0305, 1.0, 1.0, 1.0, f[0], f[1], f[2], s2[0],
                    s2[1], s2[2]);
        EXPECT_EQ(storage::nstori, 1 + 2 + 4);
        EXPECT_EQ(storage::nstorf, 1 + 2 + 4);
      },
      [&](integer) {
        seconds.push_back(s1);
        seconds3.push_back(s2[0] + s2[1] + s2[2]);
        EXPECT_EQ(f1, ctrl::iii < 20 ? 1 : 0);
      });
  // The command rises at 0.020 s; the second contact opens at the first
  // call at or after 0.0505 s.
  EXPECT_EQ(seconds[50], 1);
  EXPECT_EQ(seconds[51], 0);
  EXPECT_EQ(seconds3[50], 3);
  EXPECT_EQ(seconds3[51], 0);
}

TEST_F(Breakers, PreinsertThreePhasesCountEachPhase) {
  no_network(1e-3);
  integer f[3], s[3];
  const double currents[][3] = {{1, 1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}};
  const integer want_s[][3] = {{1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}};
  integer k = 0;
  run(
      4,
      [&] {
        const integer command = k == 0 ? 0 : 1;
        preinsert3(command, 0, 0, 0, 0, 0, 0, currents[k][0], currents[k][1], currents[k][2], f[0], f[1], f[2],
                   s[0], s[1], s[2]);
      },
      [&](integer) {
        for (int p = 0; p < 3; ++p) EXPECT_EQ(s[p], want_s[k][p]) << k << " " << p;
        ++k;
      });
}

TEST_F(Breakers, CheckPirAndDiscontinuedSwint5) {
  no_network(1e-3);
  EXPECT_NO_THROW(check_pir(0.01, 1e6, 100.0, "PREINS"));
  EXPECT_THROW(check_pir(0.01, 1e6, 0.01, "PREINS"), AbnormalStop);
  EXPECT_THROW(check_pir(0.01, 1e6, 1e6, "PREINS"), AbnormalStop);
  EXPECT_NE(console().find("Pre-insertion resistance must be between ON and OFF resistances"), std::string::npos);
  EXPECT_NE(console().find("PREINS"), std::string::npos);
  EXPECT_THROW(swint5(), AbnormalStop);
  EXPECT_NE(console().find("has been discontinued and cannot be supported"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Spark gap

// AC source 0-1, gap 1-2, resistor 2-0: the gap flashes over when |v|
// exceeds its level (at w t = pi/6 and 7 pi/6) and extinguishes at the
// current zeros (w t = pi, 2 pi).
TEST_F(Breakers, SparkGapFlashesAtTheLevelAndExtinguishesAtTheZero) {
  const double dt = 2e-6, e = 10.0, r = 5.0, ron = 1e-3, roff = 1e7;
  network(2, dt);
  const integer src = source_branch(1);
  const integer gap = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
  add_branch(1, Branch{.from = 2, .to = 0, .r = r});
  options::rmchatter(1) = false;
  std::vector<double> changes;
  bool was_open = true;
  integer entry = 0;
  run(
      static_cast<integer>(1.0 / 60 / dt) + 100,
      [&] {
        entry = storage::nstori;
        karvo_1pvsrc(1, src, 0.0, 1, e, kW60, 0.0);
        e_sparkgap(1, gap, ron, roff, -0.5 * e);
        EXPECT_EQ(harmimp::branch_r(gap, 1), roff);
      },
      [&](integer) {
        if (branches::openbr(gap, 1) != was_open) {
          was_open = !was_open;
          changes.push_back(source_instant(entry) - dt);
        }
      });
  ASSERT_EQ(changes.size(), 4u);
  const double want[] = {kPi / 6, kPi, 7 * kPi / 6, 2 * kPi};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(changes[k], want[k] / kW60, 1e-9) << k;
}

TEST_F(Breakers, SparkGapWithoutInterpolation) {
  network(2, 1e-4);
  const integer gap = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
  options::interpss(1) = false;
  e_s1::timezero = true;
  e_sparkgap(1, gap, 0.01, 1e6, 2.0);
  EXPECT_TRUE(branches::openbr(gap, 1));
  e_s1::timezero = false;
  // Below the level: stays open; above: closes at this call.
  e_s0::vdc(1, 1) = 1.5;
  storage::nstorf = 1;
  e_sparkgap(1, gap, 0.01, 1e6, 2.0);
  EXPECT_TRUE(branches::openbr(gap, 1));
  e_s0::vdc(1, 1) = -2.5;
  storage::nstorf = 1;
  e_sparkgap(1, gap, 0.01, 1e6, 2.0);
  EXPECT_FALSE(branches::openbr(gap, 1));
  // Closed with a current of exactly 0: opens.
  branches::cbr(gap, 1) = 0.0;
  storage::nstorf = 1;
  e_sparkgap(1, gap, 0.01, 1e6, 2.0);
  EXPECT_TRUE(branches::openbr(gap, 1));
}

// ---------------------------------------------------------------------------
// Breaker power

TEST_F(Breakers, BreakerPowerClaimsTwelveAndAddsTheSecondSet) {
  network(6, 1e-4, 12);
  integer a[3], b[3];
  for (integer p = 0; p < 3; ++p) {
    a[p] = add_branch(1, Branch{.from = 0, .to = p + 1, .r = 1.0});
    b[p] = add_branch(1, Branch{.from = 0, .to = p + 4, .r = 1.0});
    e_s0::vdc(p + 1, 1) = e_s0::vdc(p + 4, 1) = std::sin(0.4 + 2.0 * p);
    branches::cbr(a[p], 1) = branches::cbr(b[p], 1) = std::sin(0.1 + 2.0 * p);
  }
  double p1 = 0, q1 = 0, p2 = 0, q2 = 0;
  integer work = 0;
  e_s1::timezero = true;
  karvo_resetdsd();
  brk_power(1, a[0], a[1], a[2], 0, b[1], b[2], work, 0.0, p1, q1);
  EXPECT_EQ(work, 1);
  EXPECT_EQ(e_s2::nexc, 12);
  EXPECT_EQ(storage::nstori, 2);
  karvo_resetdsd();
  brk_power(1, a[0], a[1], a[2], b[0], b[1], b[2], work, 0.0, p2, q2);
  EXPECT_EQ(e_s2::nexc, 12);
  EXPECT_EQ(storage::nstori, 2);
  // The same voltages and currents in the second set: twice the power.
  EXPECT_NE(p1, 0.0);
  EXPECT_DOUBLE_EQ(p2, 2 * p1);
  EXPECT_DOUBLE_EQ(q2, 2 * q1);
  // From-nodes at ground: the meters take the to-nodes.
  EXPECT_EQ(storage::stori(1), 1);
}

}  // namespace
}  // namespace karvo::nettest
