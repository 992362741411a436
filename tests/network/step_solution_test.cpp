// The step solution against the physics of small circuits: trapezoidal
// companion models solved step after step must follow the closed-form
// solutions of the trapezoidal rule and of the circuits.
//
// Time origin: step 0 solves the interval from -delt to 0, so the initial
// state that the branch reader sets (from "VOLTAGES:" and the initial
// branch currents) is the state one step before the first solution point.
// A source present from step 0 on is therefore on from -delt.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/components/vsrc.h"
#include "engine/network/network.h"
#include "engine/network/wide.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

class StepSolution : public NetworkTest {};

// A DC source E behind Rs, from ground into node 1, feeding R-L from node 1
// to ground. Returns the R-L branch current after every step.
std::vector<real> rl_energization(real dt, integer steps, bool remove_chatter, real e, real rs, real r, real l) {
  reset_process_state();
  EXPECT_TRUE(allocate(Dims{.nodes = 1}, dt));
  options::rmchatter(1) = remove_chatter;
  set_nodes(1, 1);
  add_branch(1, Branch{.from = 0, .to = 1, .r = rs, .e = e});
  const integer rl = add_branch(1, Branch{.from = 1, .to = 0, .r = r, .l = l});
  std::vector<real> i;
  run(steps, {}, [&](integer) { i.push_back(branches::cbr(rl, 1)); });
  return i;
}

TEST_F(StepSolution, RLBranchFollowsTheTrapezoidalRecursion) {
  const real e = 10.0, rs = 1.0, r = 4.0, l = 0.1, dt = 100e-6;
  const std::vector<real> i = rl_energization(dt, 400, false, e, rs, r, l);
  // First point: the inductor's initial voltage is 0, so i0 = E / (Rs + R +
  // 2L/dt); then i(k+1) = rho i(k) + (1 - rho) I with a = (Rs + R) dt / 2L.
  const real a = (rs + r) * dt / (2.0 * l);
  const real rho = (1.0 - a) / (1.0 + a);
  const real final_current = e / (rs + r);
  EXPECT_NEAR(i[0], e / (rs + r + 2.0 * l / dt), 1e-14);
  for (std::size_t k = 0; k + 1 < i.size(); ++k)
    ASSERT_NEAR(i[k + 1], rho * i[k] + (1.0 - rho) * final_current, 1e-12) << k;
}

TEST_F(StepSolution, RLBranchIsSecondOrderAccurate) {
  // Error against i(t) = E/R (1 - exp(-t R / L)) at common instants over
  // five time constants, default options. The initial inductor voltage is
  // 0, the voltage before the source came on; the trapezoidal rule averages
  // it with the first solution's, which places the switch-on in the middle
  // of the first interval, at -delt / 2.
  const real e = 10.0, rs = 1.0, r = 4.0, l = 0.1;
  const real tau = l / (rs + r);
  auto max_error = [&](real dt) {
    const integer steps = static_cast<integer>(std::lround(5.0 * tau / dt));
    const std::vector<real> i = rl_energization(dt, steps, true, e, rs, r, l);
    const integer stride = static_cast<integer>(std::lround(1e-3 / dt));  // every ms
    real worst = 0.0;
    for (integer k = stride - 1; k <= steps; k += stride) {
      const real t = (k + 0.5) * dt;
      worst = std::max(worst, std::abs(i[k] - e / (rs + r) * (1.0 - std::exp(-t / tau))));
    }
    return worst;
  };
  const real coarse = max_error(200e-6);
  const real fine = max_error(100e-6);
  EXPECT_LT(coarse, 1e-3);
  EXPECT_GT(coarse / fine, 3.5) << coarse << " " << fine;
  EXPECT_LT(coarse / fine, 4.5) << coarse << " " << fine;
}

// A capacitor charged to V0 through "VOLTAGES:" discharging through R, the
// initial branch currents given as the steady discharge current.
std::vector<real> rc_discharge(real dt, integer steps, bool interpolate, real v0, real r, real c_uf) {
  reset_process_state();
  EXPECT_TRUE(allocate(Dims{.nodes = 1}, dt));
  options::interpss(1) = interpolate;
  set_nodes(1, 1);
  set_voltage(1, 1, v0);
  add_branch(1, Branch{.from = 1, .to = 0, .c = c_uf, .i0 = -v0 / r});
  add_branch(1, Branch{.from = 1, .to = 0, .r = r, .i0 = v0 / r});
  std::vector<real> v;
  run(steps, {}, [&](integer) { v.push_back(e_s0::vdc(1, 1)); });
  return v;
}

TEST_F(StepSolution, ChargedCapacitorKeepsItsChargeWithAndWithoutInterpolation) {
  const real v0 = 5.0, r = 100.0, c = 10.0, dt = 10e-6;  // RC = 1 ms
  const real rc = r * c * 1e-6;
  const std::vector<real> with = rc_discharge(dt, 500, true, v0, r, c);
  const std::vector<real> without = rc_discharge(dt, 500, false, v0, r, c);
  EXPECT_EQ(with, without);
  for (std::size_t k = 0; k < with.size(); ++k) {
    const real t = (static_cast<real>(k) + 1.0) * dt;
    ASSERT_NEAR(with[k], v0 * std::exp(-t / rc), 0.5 * (dt / rc) * (dt / rc) * v0) << k;
  }
}

TEST_F(StepSolution, UndampedTankOscillatesAtItsFrequencyWithoutGainingEnergy) {
  const real l = 10e-3, c_uf = 10.0, dt = 10e-6, v0 = 2.0;
  const real c = c_uf * 1e-6;
  ASSERT_TRUE(allocate(Dims{.nodes = 1}, dt));
  set_nodes(1, 1);
  set_voltage(1, 1, v0);
  add_branch(1, Branch{.from = 1, .to = 0, .c = c_uf});
  const integer lb = add_branch(1, Branch{.from = 1, .to = 0, .l = l});
  const real f = 1.0 / (2.0 * M_PI * std::sqrt(l * c));
  const integer steps = static_cast<integer>(std::lround(20.0 / f / dt));
  std::vector<real> v;
  std::vector<real> energy;
  run(steps, {}, [&](integer) {
    const real u = e_s0::vdc(1, 1);
    const real i = branches::cbr(lb, 1);
    v.push_back(u);
    energy.push_back(0.5 * c * u * u + 0.5 * l * i * i);
  });
  // Upward zero crossings, linearly interpolated.
  std::vector<real> crossings;
  for (std::size_t k = 0; k + 1 < v.size(); ++k)
    if (v[k] < 0.0 && v[k + 1] >= 0.0) crossings.push_back(k + v[k] / (v[k] - v[k + 1]));
  ASSERT_GE(crossings.size(), 18u);
  const real period = (crossings.back() - crossings.front()) / (crossings.size() - 1) * dt;
  EXPECT_NEAR(1.0 / period, f, 2e-4 * f);
  const real initial = 0.5 * c * v0 * v0;
  for (std::size_t k = 0; k < energy.size(); ++k) ASSERT_LE(energy[k], initial * (1.0 + 1e-12)) << k;
  for (std::size_t k = 2; k < energy.size(); ++k) ASSERT_NEAR(energy[k], energy[2], 1e-10 * initial) << k;
  EXPECT_GT(energy[2], 0.999 * initial);
}

TEST_F(StepSolution, SubsystemsAreSolvedIndependently) {
  const real dt = 20e-6;
  const integer steps = 200;
  auto build_rc = [](integer ss) {
    set_nodes(ss, 2);
    set_voltage(ss, 2, 3.0);
    add_branch(ss, Branch{.from = 2, .to = 0, .c = 5.0});
    add_branch(ss, Branch{.from = 2, .to = 1, .r = 40.0});
    add_branch(ss, Branch{.from = 1, .to = 0, .r = 10.0});
  };
  auto build_rl = [](integer ss) {
    set_nodes(ss, 1);
    add_branch(ss, Branch{.from = 0, .to = 1, .r = 1.0, .e = 4.0});
    add_branch(ss, Branch{.from = 1, .to = 0, .r = 2.0, .l = 0.01});
  };
  auto trace = [&](integer subsystems, const std::function<void()>& build, integer watched) {
    reset_process_state();
    EXPECT_TRUE(allocate(Dims{.nodes = 2, .subsystems = subsystems}, dt));
    build();
    std::vector<real> out;
    run(steps, {}, [&](integer) {
      out.push_back(e_s0::vdc(1, watched));
      out.push_back(branches::cbr(2, watched));
    });
    return out;
  };
  const std::vector<real> rc_alone = trace(1, [&] { build_rc(1); }, 1);
  const std::vector<real> rl_alone = trace(1, [&] { build_rl(1); }, 1);
  const std::vector<real> rc_both = trace(2, [&] { build_rc(1), build_rl(2); }, 1);
  const std::vector<real> rl_both = trace(2, [&] { build_rc(1), build_rl(2); }, 2);
  EXPECT_EQ(rc_both, rc_alone);
  EXPECT_EQ(rl_both, rl_alone);
}

TEST_F(StepSolution, StepWithoutSwitchingIsOneSolveAcceptedWhole) {
  ASSERT_TRUE(allocate(Dims{.nodes = 1}, 10e-6));
  options::rmchatter(1) = false;
  set_nodes(1, 1);
  set_voltage(1, 1, 1.0);
  add_branch(1, Branch{.from = 1, .to = 0, .c = 1.0});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 5.0});
  run(20, {}, [&](integer iii) {
    EXPECT_EQ(e_s0::vdc(1, 1), spcial::vdcnew(1)) << iii;
    EXPECT_EQ(int1::solution_time, e_s1::time) << iii;
    EXPECT_EQ(int2::ntriang(1), 1) << iii;
    EXPECT_EQ(e_s8::mxinv(1), 2) << iii;
  });
}

TEST_F(StepSolution, NodeInjectionsAndGroundConductanceChanges) {
  // A node-form model feeding 1 kA into node 1 with a ground conductance of
  // 0.5 S, raised to 1.5 S at step 5; node 2 is marked as an injection node
  // without carrying anything at time zero. Node 1 also has 2 ohm to ground.
  ASSERT_TRUE(allocate(Dims{.nodes = 3}, 50e-6));
  set_nodes(1, 3);
  set_voltage(1, 1, 1.0);  // the steady state from the start
  add_branch(1, Branch{.from = 1, .to = 0, .r = 2.0});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 1.0});
  add_branch(1, Branch{.from = 3, .to = 0, .r = 1.0});
  e_s0::enabccin(2, 1) = true;
  auto model = [] {
    e_s0::ccin(1, 1) += 1.0;
    e_s0::ggin(1, 1) += ctrl::iii < 5 ? 0.5 : 1.5;
    if (ctrl::iii >= 3) e_s0::ccin(2, 1) += 2.0;
  };
  integer factorizations = 0;
  run(8, model, [&](integer iii) {
    EXPECT_EQ(int2::nmb(1), 2);
    EXPECT_NEAR(e_s0::vdc(1, 1), iii < 5 ? 1.0 : 0.5, 1e-12) << iii;
    EXPECT_NEAR(e_s0::vdc(2, 1), iii < 3 ? 0.0 : 2.0, 1e-12) << iii;
    EXPECT_EQ(int2::ntriang(1) - factorizations, iii == 0 || iii == 5 ? 1 : 0) << iii;
    factorizations = int2::ntriang(1);
  });
  EXPECT_EQ(int2::ll(1, 1), 1);
  EXPECT_EQ(int2::ll(2, 1), 2);
}

// An AC voltage source under source extrapolation keeps the EMF of every
// accepted point as its previous-point value; without extrapolation the
// end of the solution takes the present EMF.
class AcSourcePreviousPoint : public StepSolution, public ::testing::WithParamInterface<bool> {};

TEST_P(AcSourcePreviousPoint, IsKeptByTheAcceptances) {
  const bool extrapolate = GetParam();
  ASSERT_TRUE(allocate(Dims{.nodes = 1}, 50e-6));
  options::xterpsrc(1) = extrapolate;
  set_nodes(1, 1);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 1.0});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 1.0});
  // An AC source of zero frequency at its peak: a constant EMF of 10 kV,
  // re-evaluated by the call-back like every AC source.
  run_step(0, 5, [&] { karvo_1pvsrc(1, src, 0.0, 1, 10.0, 0.0, 1.5707963267948966); });
  ASSERT_EQ(storage::stori(branches::thisbr(src, 1)), 101);
  // Step 0 ends with the chatter half step: accepted at 0.5 of the step,
  // then at 0.5 of the full step from there.
  const real expected = extrapolate ? 1.0 + 0.5 * 9.0 + 0.5 * (10.0 - 5.5) : 10.0;
  EXPECT_DOUBLE_EQ(branches::ebrd(src, 1), expected);
}

INSTANTIATE_TEST_SUITE_P(Extrapolation, AcSourcePreviousPoint, ::testing::Bool());

TEST_F(StepSolution, ArresterEnergyIntegratesPowerOverAcceptedIntervals) {
  const real dt = 50e-6;
  ASSERT_TRUE(allocate(Dims{.nodes = 1, .stori = 8, .stor = 16}, dt));
  set_nodes(1, 1);
  set_voltage(1, 1, 20.0);  // the steady state from the start
  add_branch(1, Branch{.from = 0, .to = 1, .r = 10.0, .e = 30.0, .i0 = 1.0});
  const integer arr = add_branch(1, Branch{.from = 1, .to = 0, .r = 20.0, .i0 = 1.0});
  int1::iorv(arr, 1) = 5;
  branches::thisbr(arr, 1) = 2;
  storage::stori(3) = 4;     // the block starts after stor(4)
  e_s2::stor(5) = 12.0;      // energy at stor(12), last current and voltage at 10 and 11
  e_s2::stor(7) = 1.0;       // in service
  const integer steps = 40;
  run(steps, {}, {});
  const real v = 20.0, i = 1.0;  // kV, kA
  // The first acceptance of step 0 (its half step) only starts the record.
  EXPECT_NEAR(e_s2::stor(12), (steps + 0.5) * dt * 1000.0 * v * i, 1e-9);
  EXPECT_DOUBLE_EQ(e_s2::stor(6), e_s1::time);
  EXPECT_NEAR(e_s2::stor(10), i, 1e-12);
  EXPECT_NEAR(e_s2::stor(11), v, 1e-12);
}

// The message of a solution that can no longer be written: the subsystem
// and time, the node (or branch) and its value, then the abnormal stop.
std::string divergence_report(integer ss, real time, std::string_view item, integer number,
                              std::string_view quantity, real value, std::string_view unit) {
  return free_line({std::string_view("ERROR: The network solution of subsystem "), ss,
                    std::string_view(" diverged at time "), time, std::string_view(" s:")}) +
         "\n" + free_line({item, number, std::string_view(" has the "), quantity, value, unit}) + "\n";
}

// A capacitor of C to ground with a negative resistance -R across it: C
// dv/dt = v / R, so the voltage grows as exp(t / RC) and the trapezoidal
// rule multiplies it by (1 + h) / (1 - h), h = dt / 2RC, every step. The
// run stops at the first step whose voltage is beyond what an output
// channel file holds, and not before.
TEST_F(StepSolution, GrowingSolutionStopsAtTheFirstStepBeyondTheOutputRange) {
  const real dt = 50e-6, r = 1.0, c = 100.0, v0 = 1.0;  // ohm, microfarad, kV
  ASSERT_TRUE(allocate(Dims{.nodes = 1}, dt));
  set_nodes(1, 1);
  set_voltage(1, 1, v0);
  add_branch(1, Branch{.from = 1, .to = 0, .c = c});
  add_branch(1, Branch{.from = 1, .to = 0, .r = -r});
  const real h = dt / (2.0 * r * c * 1e-6);
  const real growth = (1.0 + h) / (1.0 - h);
  // Step k ends at k dt, k + 1 steps after the initial state.
  const integer expected = static_cast<integer>(std::ceil(std::log(9.9999999999999e98 / v0) / std::log(growth))) - 1;
  integer last = -1;
  real v_last = 0.0;
  EXPECT_THROW(run(5 * expected, {}, [&](integer iii) {
                 last = iii;
                 v_last = e_s0::vdc(1, 1);
               }),
               AbnormalStop);
  ASSERT_NEAR(last, expected - 1, 1) << "the stop came at a step the growth does not give";
  EXPECT_LT(std::abs(v_last), 9.9999999999999e98);
  EXPECT_GT(std::abs(v_last) * growth, 9.9999999999999e98 / 1.001);
  const real v = e_s0::vdc(1, 1);
  EXPECT_GE(std::abs(v), 9.9999999999999e98);
  const std::string out = console();
  EXPECT_NE(out.find(divergence_report(1, (last + 1) * dt, "Node ", 1, "voltage", v, " kV")), std::string::npos)
      << out;
  EXPECT_NE(out.find("ERROR: Abnormal termination of KARVO by INTSOLVI"), std::string::npos) << out;
}

// A node-form model feeds a current into one node of nine, each with 1
// ohm to ground but node 5 with an ideal branch: a value that is not
// finite, or a voltage or a branch current beyond the largest value the
// output files hold, stops the run at that step; the largest value they
// hold does not.
// The check takes the values four at a time with their rest one by one,
// in its wide and its plain form.
struct Unwritable {
  const char* name;
  integer node;
  real injection;    // kA
  const char* item;  // "Node " or "Branch ", or nullptr when the run goes on
  integer number;
  real value;
};

void PrintTo(const Unwritable& u, std::ostream* os) { *os << u.name; }

class UnwritableSolution : public StepSolution, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableSolution, StopsTheRunNamingTheFirstValueAtFault) {
  const Unwritable& u = GetParam();
  const integer at_step = 3;
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "plain form" : "wide form");
    reset_process_state();
    out_.str("");
    bind_console(in_, out_);
    narrow_ops_only = narrow;
    ASSERT_TRUE(allocate(Dims{.nodes = 9, .branches = 9}, 50e-6));
    set_nodes(1, 9);
    for (integer k = 1; k <= 9; ++k) {
      add_branch(1, k == 5 ? Branch{.from = k, .to = 0, .ideal = true} : Branch{.from = k, .to = 0, .r = 1.0});
      e_s0::enabccin(k, 1) = true;
    }
    auto model = [&] {
      if (ctrl::iii == at_step) e_s0::ccin(u.node, 1) += u.injection;
    };
    integer last = -1;
    auto observe = [&](integer iii) { last = iii; };
    if (u.item == nullptr) {
      EXPECT_NO_THROW(run(2 * at_step, model, observe));
      EXPECT_EQ(last, 2 * at_step);
      EXPECT_EQ(console().find("ERROR"), std::string::npos) << console();
    } else {
      EXPECT_THROW(run(2 * at_step, model, observe), AbnormalStop);
      EXPECT_EQ(last, at_step - 1);
      const bool node = std::string_view(u.item) == "Node ";
      const std::string out = console();
      EXPECT_NE(out.find(divergence_report(1, at_step * 50e-6, u.item, u.number, node ? "voltage" : "current",
                                           u.value, node ? " kV" : " kA")),
                std::string::npos)
          << out;
    }
    narrow_ops_only = false;
  }
}

constexpr real kNaN = std::numeric_limits<real>::quiet_NaN();
constexpr real kInf = std::numeric_limits<real>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, UnwritableSolution,
    ::testing::Values(Unwritable{"NaN", 6, kNaN, "Node ", 6, kNaN},
                      Unwritable{"Infinite", 9, -kInf, "Node ", 9, -kInf},
                      Unwritable{"BeyondTheRange", 1, 1e100, "Node ", 1, 1e100},
                      Unwritable{"NegativeBeyondTheRange", 3, -1e99, "Node ", 3, -1e99},
                      Unwritable{"LargestWritable", 7, 9.9e98, nullptr, 0, 0.0},
                      // Node 5 stays at 0 kV; the ideal branch takes the current.
                      Unwritable{"BranchCurrentOnly", 5, 1e100, "Branch ", 5, 1e100}),
    [](const auto& info) { return std::string(info.param.name); });

// The step solution does the work around the branch pass of the step's
// last acceptance (the chatter counts, the acceptance of the new currents,
// finishup's previous-point copies) in the acceptance itself. A step
// taken that way must leave every table as the separate routines leave it,
// to the bit: the same network is run twice to the same step, whose
// solution is once intsolvi and once incalcvi and finishup called one after
// the other, and once more with the chatter counts checked against chatdt.
struct LastAcceptanceState {
  std::vector<std::uint64_t> bits;
  std::vector<integer> counters;
  bool stabck = false;
};

class LastAcceptance : public NetworkTest {
 protected:
  // A source behind R into a ladder of R-L, C and R-L-C branches,
  // energized from rest so that values alternate.
  void build() {
    ASSERT_TRUE(allocate(Dims{.nodes = 4, .branches = 16}, 50e-6));
    set_nodes(1, 4);
    add_branch(1, Branch{.from = 0, .to = 1, .r = 0.5, .e = 50.0});
    add_branch(1, Branch{.from = 1, .to = 2, .r = 0.2, .l = 2e-3});
    add_branch(1, Branch{.from = 2, .to = 0, .c = 5.0});
    add_branch(1, Branch{.from = 2, .to = 3, .r = 1.0, .l = 1e-3, .c = 20.0});
    add_branch(1, Branch{.from = 3, .to = 0, .c = 2.0});
    add_branch(1, Branch{.from = 3, .to = 4, .r = 3.0});
    add_branch(1, Branch{.from = 4, .to = 0, .r = 40.0, .l = 5e-3});
    add_branch(1, Branch{.from = 4, .to = 0, .c = 0.5});
    // Runs of neighbours of one kind (the acceptance takes them in pairs).
    add_branch(1, Branch{.from = 1, .to = 3, .r = 2.0, .l = 4e-3});
    add_branch(1, Branch{.from = 2, .to = 4, .r = 0.7, .l = 1e-3});
    add_branch(1, Branch{.from = 4, .to = 1, .r = 1.5, .l = 3e-3});
    add_branch(1, Branch{.from = 1, .to = 0, .c = 3.0});
    add_branch(1, Branch{.from = 3, .to = 0, .c = 1.5});
  }

  // Steps 0 .. k - 1 through intsolvi, then step k's solution up to its
  // acceptance by the routines themselves (nothing switches, no half step).
  void up_to_acceptance(integer k) {
    for (integer iii = 0; iii < k; ++iii) run_step(iii, 1000);
    ctrl::iii = k;
    e_s1::time = k * e_s1::delt;
    e_s1::timezero = false;
    e_s1::firststep = false;
    karvo_resetdsd();
    e_s1::onstep = true;
    temp1::stabck(1) = false;
    int1::solution_time = (k - 1) * e_s1::delt;
    itriang(1);
    history(1);
    buildca(1, 0.0, 0, 0, 0);
    slvnew(1, 0.0, 0, 0, 0);
    int1::solution_time = e_s1::time;
  }

  LastAcceptanceState state() const {
    LastAcceptanceState st;
    const integer n = e_s0::mbus(1);
    const integer nb = int2::insb(1);
    auto put = [&](const real* p, integer count) {
      for (integer i = 0; i < count; ++i) st.bits.push_back(std::bit_cast<std::uint64_t>(p[i]));
    };
    put(&e_s0::vdc(1, 1), n);
    put(&e_s0::ccgm(1, 1), n);
    put(&int4::cclid(1, 1), n);
    for (auto* t : {&branches::cbr, &branches::ccbr, &branches::ccbrd, &branches::ebrd, &branches::geqd,
                    &branches::ccl, &branches::ccc, &branches::v12l, &branches::v20l})
      put(&(*t)(1, 1), nb);
    put(&spcial::cbrnew(1), nb);
    for (integer b = 1; b <= nb; ++b) st.bits.push_back(branches::geqchange(b) ? 1 : 0);
    for (integer i = 1; i <= n; ++i) st.counters.push_back(clvi::icntv(i, 1));
    for (integer b = 1; b <= nb; ++b) st.counters.push_back(clvi::icntbr(b, 1));
    st.stabck = temp1::stabck(1);
    return st;
  }

  // Counters at +-5 in the direction that makes the present solve their
  // sixth alternation, for the nodes and branches listed.
  void near_chatter(const std::vector<integer>& nodes, const std::vector<integer>& brs) {
    for (integer i : nodes) clvi::icntv(i, 1) = spcial::vdcnew(i) >= e_s0::vdc(i, 1) ? -5 : 5;
    for (integer b : brs) {
      // The new current of the branch as the pass forms it.
      const integer f = branches::ief(b, 1);
      const integer t = branches::iet(b, 1);
      const real u = (f == 0 ? 0.0 : spcial::vdcnew(f)) - (t == 0 ? 0.0 : spcial::vdcnew(t)) + 0.0 +
                     (branches::source(b, 1) ? branches::ebr(b, 1) : 0.0);
      const real c = branches::geq(b, 1) * u + branches::ccbr(b, 1);
      clvi::icntbr(b, 1) = c >= branches::cbr(b, 1) ? -5 : 5;
    }
  }
};

TEST_F(LastAcceptance, FusedStepEqualsIncalcviThenFinishup) {
  for (const bool chatter : {false, true}) {
    for (const integer k : {1, 2, 7, 40}) {
      reset_process_state();
      build();
      options::dtchatter(1) = chatter;
      for (integer iii = 0; iii <= k; ++iii) run_step(iii, 1000);
      const LastAcceptanceState fused = state();

      reset_process_state();
      out_.str("");
      build();
      options::dtchatter(1) = chatter;
      up_to_acceptance(k);
      incalcvi(1, 0.0, 1.0, 1, 0, 0, 0);
      finishup(1);
      const LastAcceptanceState separate = state();
      EXPECT_EQ(fused.bits, separate.bits) << "chatter " << chatter << ", step " << k;
      EXPECT_EQ(fused.counters, separate.counters) << "chatter " << chatter << ", step " << k;
      out_.str("");
    }
  }
}

// Which counters a found chatter restarts depends on the order the items
// are counted in: a node found first restarts every branch, a branch found
// restarts the branches after it only.
TEST_F(LastAcceptance, ChatterCountsEqualChatdtAfterTheAcceptance) {
  struct Case {
    std::vector<integer> nodes;
    std::vector<integer> brs;
  };
  const std::vector<Case> cases = {{{}, {}}, {{}, {4}}, {{}, {2, 6}}, {{3}, {5}}, {{1, 4}, {}}};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    reset_process_state();
    out_.str("");
    build();
    up_to_acceptance(9);
    near_chatter(cases[c].nodes, cases[c].brs);
    incalcvi(1, 0.0, 1.0, 1, 0, 0, 0);
    const LastAcceptanceState fused = state();

    // The same acceptance without counting, and the counts made afterwards
    // by chatdt over the values before and after it.
    reset_process_state();
    out_.str("");
    build();
    up_to_acceptance(9);
    near_chatter(cases[c].nodes, cases[c].brs);
    const integer n = e_s0::mbus(1);
    const integer nb = int2::insb(1);
    std::vector<real> v_old(n + 1), i_old(nb + 1), v_new(n + 1), i_new(nb + 1);
    for (integer i = 1; i <= n; ++i) v_old[i] = e_s0::vdc(i, 1);
    for (integer b = 1; b <= nb; ++b) i_old[b] = branches::cbr(b, 1);
    options::dtchatter(1) = false;
    incalcvi(1, 0.0, 1.0, 0, 0, 0, 0);
    options::dtchatter(1) = true;
    for (integer i = 1; i <= n; ++i) v_new[i] = e_s0::vdc(i, 1);
    for (integer b = 1; b <= nb; ++b) i_new[b] = branches::cbr(b, 1);
    for (integer i = 1; i <= n; ++i) e_s0::vdc(i, 1) = v_old[i];
    chatdt(1, 1);
    for (integer i = 1; i <= n; ++i) e_s0::vdc(i, 1) = v_new[i];
    for (integer b = 1; b <= nb; ++b) {
      branches::cbr(b, 1) = i_old[b];
      spcial::cbrnew(b) = i_new[b];
    }
    chatdt(1, 2);
    for (integer b = 1; b <= nb; ++b) branches::cbr(b, 1) = i_new[b];
    const LastAcceptanceState separate = state();
    EXPECT_EQ(fused.bits, separate.bits) << "case " << c;
    EXPECT_EQ(fused.counters, separate.counters) << "case " << c;
    EXPECT_EQ(fused.stabck, separate.stabck) << "case " << c;
    EXPECT_EQ(fused.stabck, !cases[c].nodes.empty() || !cases[c].brs.empty()) << "case " << c;
  }
}

}  // namespace
}  // namespace karvo::nettest
