// Voltage and current sources driving small networks, against the physics
// of the circuits (phasor solution, closed-form transients), and their
// storage, ramps, re-evaluation at interpolated instants and
// configuration routines.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/components/isrc.h"
#include "engine/components/vsrc.h"
#include "engine/network/network.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kW60 = 2 * kPi * 60.0;

// Amplitude and phase of the fundamental (angular frequency w) of samples
// v(k) taken at times t(k) over a whole number of periods with a whole
// number of samples per period: v = A sin(w t + phi).
struct Phasor {
  double amplitude;
  double phase;
};
Phasor fundamental(const std::vector<double>& t, const std::vector<double>& v, double w) {
  double a = 0;
  double b = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    a += v[k] * std::sin(w * t[k]);
    b += v[k] * std::cos(w * t[k]);
  }
  a *= 2.0 / v.size();
  b *= 2.0 / v.size();
  return {std::hypot(a, b), std::atan2(b, a)};
}

// The angle difference wrapped into (-pi, pi].
double angle_diff(double a, double b) { return std::remainder(a - b, 2 * kPi); }

class Sources : public NetworkTest {
 protected:
  // A network of the given nodes with room for sources and switches.
  void network(integer nodes, real delt) {
    ASSERT_TRUE(allocate(Dims{.nodes = nodes, .branches = 8, .storl = 8, .stori = 32, .storf = 32, .rtcf = 32}, delt));
    set_nodes(1, nodes);
  }
  // A fresh engine state, the console still bound to this test's string.
  void fresh_state() {
    reset_process_state();
    bind_console(in_, out_);
  }
  // Makes branch br carry a series EMF, as the letter "E" of the branch
  // data does.
  static void emf_branch(integer br) { branches::source(br, 1) = true; }
};

// ---------------------------------------------------------------------------
// AC voltage source behind R-L: the steady state is the phasor solution

struct RlCase {
  const char* name;
  bool ideal_source;  // the source branch has no impedance of its own
  bool extrapolate;   // source extrapolation (the call-back) on
};

class AcSourceBehindRl : public Sources, public ::testing::WithParamInterface<RlCase> {};

TEST_P(AcSourceBehindRl, SteadyStateCurrentIsThePhasorSolution) {
  const RlCase& c = GetParam();
  const double dt = 1.0 / (60.0 * 400);  // 400 steps a period
  network(1, dt);
  const double rs = c.ideal_source ? 0.0 : 1.0;
  const double r = 2.0, l = 0.01, vp = 10.0, phase = 0.4;
  const integer src = add_branch(1, c.ideal_source ? Branch{.from = 0, .to = 1, .ideal = true}
                                                   : Branch{.from = 0, .to = 1, .r = rs});
  emf_branch(src);
  const integer load = add_branch(1, Branch{.from = 1, .to = 0, .r = r, .l = l});
  options::xterpsrc(1) = c.extrapolate;

  // Thirty time constants L / R, then two periods.
  const integer settle = 12000;
  const integer last = settle + 800;
  std::vector<double> t;
  std::vector<double> i;
  run(last, [&] { karvo_1pvsrc(1, src, 0.0, 1, vp, kW60, phase); },
      [&](integer k) {
        if (k > settle) {
          t.push_back(e_s1::time);
          i.push_back(branches::cbr(load, 1));
        }
      });

  const std::complex<double> z(rs + r, kW60 * l);
  const double want_amplitude = vp / std::abs(z);
  const double want_phase = phase - std::arg(z);
  const Phasor got = fundamental(t, i, kW60);
  EXPECT_NEAR(got.amplitude / want_amplitude, 1.0, 1e-3);
  EXPECT_NEAR(angle_diff(got.phase, want_phase), 0.0, 1e-3);
  // And the EMF itself follows the sine of the step's time.
  EXPECT_NEAR(branches::ebr(src, 1), vp * std::sin(kW60 * e_s1::time + phase), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Forms, AcSourceBehindRl,
                         ::testing::Values(RlCase{"SeriesR", false, true}, RlCase{"SeriesRNoCallBack", false, false},
                                           RlCase{"Ideal", true, true}, RlCase{"IdealNoCallBack", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A breaker closing at an instant inside a step onto a resistor: the
// network solves from the instant with the source re-evaluated for the
// full step taken from there, and the current is the EMF over the
// resistance at every step after the closing.
TEST_F(Sources, SourceIsReEvaluatedFromAnInterpolatedSwitchingInstant) {
  for (bool extrapolate : {true, false}) {
    SCOPED_TRACE(extrapolate ? "call-back" : "interpolated EMF");
    fresh_state();
    const double dt = 50e-6;
    network(2, dt);
    const double r = 5.0, vp = 10.0, phase = 1.1, ron = 1e-3;
    const integer src = add_branch(1, Branch{.from = 0, .to = 1, .ideal = true});
    emf_branch(src);
    const integer brk = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
    const integer load = add_branch(1, Branch{.from = 2, .to = 0, .r = r});
    options::xterpsrc(1) = extrapolate;
    // Without the half step of chatter removal the step goes from the
    // instant straight to one full step beyond it.
    options::rmchatter(1) = false;
    const integer close_step = 101;
    const double t_close = (close_step - 1 + 0.37) * dt;
    integer entry = 0;
    double last_instant = 0;
    run(
        300,
        [&] {
          if (e_s1::timezero) karvo_initswbr(1, brk, ron, 1e9, 0.0, 0.0, "BREAKER");
          entry = storage::nstori;
          karvo_1pvsrc(1, src, 0.0, 1, vp, kW60, phase);
          if (ctrl::iii == close_step) {
            int1::iorv(brk, 1) = 8;
            branches::swlevl(brk, 1) = t_close;
          }
        },
        [&](integer k) {
          const double exact = vp * std::sin(kW60 * e_s1::time + phase) / (r + ron);
          if (k < close_step) {
            EXPECT_LT(std::abs(branches::cbr(load, 1)), 1e-6) << k;
          } else if (k == close_step) {
            last_instant = storage::storf(storage::stori(entry + 2) + 6);
            // Interpolated back from the full step taken from the instant.
            EXPECT_NEAR(branches::cbr(load, 1), exact, vp / r * std::pow(kW60 * dt, 2)) << k;
          } else {
            EXPECT_NEAR(branches::cbr(load, 1), exact, 1e-9) << k;
          }
        });
    EXPECT_FALSE(branches::openbr(brk, 1));
    // With the call-back the source was last evaluated, in the closing
    // step, for the end of the full step taken from the instant.
    if (extrapolate) {
      EXPECT_NEAR(last_instant, t_close + dt, 1e-12);
    }
  }
}

// ---------------------------------------------------------------------------
// Voltage source: storage, ramps and the evaluation instants

TEST_F(Sources, VoltageSourceEntryAndClaims) {
  network(1, 50e-6);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0});
  emf_branch(src);
  add_branch(1, Branch{.from = 1, .to = 0, .r = 1.0});
  storage::nstori = 3;
  storage::nstorf = 5;
  storage::nstorl = 2;
  storage::nstorc = 4;
  e_s1::timezero = true;
  karvo_1pvsrc(1, src, 0.02, 1, 5.0, 377.0, 0.25);
  EXPECT_EQ(storage::nstori, 3 + 6);
  EXPECT_EQ(storage::nstorf, 5 + 8);
  EXPECT_EQ(storage::nstorl, 2 + 1);
  EXPECT_EQ(storage::nstorc, 4);
  EXPECT_EQ(e_s2::nexc, 0);
  EXPECT_EQ(storage::this_, 3);
  EXPECT_EQ(branches::thisbr(src, 1), 3);
  const std::vector<integer> header{101, 2, 5, 4, 1, src};
  for (integer k = 0; k < 6; ++k) EXPECT_EQ(storage::stori(3 + k), header[k]) << k;
  EXPECT_DOUBLE_EQ(storage::storf(5 + 1), 0.02);
  EXPECT_DOUBLE_EQ(storage::storf(5 + 2), 50.0);
  EXPECT_DOUBLE_EQ(storage::storf(5 + 3), 5.0);
  EXPECT_DOUBLE_EQ(storage::storf(5 + 4), 377.0);
  EXPECT_DOUBLE_EQ(storage::storf(5 + 5), 0.25);
  EXPECT_TRUE(storage::storl(2));

  // A DC source is marked 0: the network solution never calls it back.
  storage::nstori = 20;
  karvo_1pvsrc(1, src, 0.0, 0, 7.0, 377.0, 0.25);
  EXPECT_EQ(storage::stori(20), 0);
  EXPECT_DOUBLE_EQ(branches::ebr(src, 1), 7.0);
}

struct RampCase {
  const char* name;
  double ramp;
  integer ac;
  std::vector<double> want;  // EMF at steps 0, 1, 2, 3 (time step 1 ms)
};

class VoltageRamp : public Sources, public ::testing::WithParamInterface<RampCase> {};

TEST_P(VoltageRamp, MagnitudeRisesFromZero) {
  const RampCase& c = GetParam();
  network(1, 1e-3);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0});
  emf_branch(src);
  add_branch(1, Branch{.from = 1, .to = 0, .r = 1.0});
  // AC at a quarter period per step with phase pi/2: the sine is 1, 0, -1, 0.
  const double w = kPi / 2 / 1e-3;
  run(3, [&] { karvo_1pvsrc(1, src, c.ramp, c.ac, 8.0, w, kPi / 2); },
      [&](integer k) { EXPECT_NEAR(branches::ebr(src, 1), c.want[k], 1e-9) << k; });
}

INSTANTIATE_TEST_SUITE_P(
    Ramps, VoltageRamp,
    ::testing::Values(RampCase{"NoRamp", 0.0, 0, {8, 8, 8, 8}}, RampCase{"NegativeRamp", -1.0, 0, {8, 8, 8, 8}},
                      RampCase{"Ramp4ms", 4e-3, 0, {0, 2, 4, 6}},
                      // Above 0 but not above the time step: 0 at time zero, then full.
                      RampCase{"RampOneStep", 1e-3, 0, {0, 8, 8, 8}},
                      RampCase{"AcRamp4ms", 4e-3, 1, {0, 0, -4, 0}}, RampCase{"AcNoRamp", 0.0, 1, {8, 0, -8, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sources, AcSourceEvaluatesAtAnyInstantInAnyOrder) {
  network(1, 1e-3);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0});
  emf_branch(src);
  const double w = 1000.0, phase = 0.3, vp = 2.0;
  e_s1::timezero = true;
  e_s1::time = 0.0;
  int1::solution_time = -1e-3;
  karvo_1pvsrc(1, src, 0.0, 1, vp, w, phase);
  EXPECT_DOUBLE_EQ(branches::ebr(src, 1), vp * std::sin(phase));
  const integer e = branches::thisbr(src, 1);
  const integer f = storage::stori(e + 2);

  // Step 1 from DSDYN, then the call-back for the same interval: no change.
  e_s1::timezero = false;
  e_s1::time = 1e-3;
  int1::solution_time = 0.0;
  storage::nstori = storage::nstorf = storage::nstorl = 1;
  karvo_1pvsrc(1, src, 0.0, 1, vp, w, phase);
  const double at_step = branches::ebr(src, 1);
  EXPECT_NEAR(at_step, vp * std::sin(w * 1e-3 + phase), 1e-12);
  storage::this_ = e;
  karvo_vsrc_dyn();
  EXPECT_EQ(branches::ebr(src, 1), at_step);
  EXPECT_DOUBLE_EQ(storage::storf(f + 6), 1e-3);

  // A solve from an instant inside the step reaches beyond it; a later
  // call for an earlier instant steps the phase back, wrapped into 0..2pi.
  for (double t : {1.6e-3, 0.9e-3, 8.0e-3, 0.1e-3, 2.5e-3}) {
    int1::solution_time = t - 1e-3;
    karvo_vsrc_dyn();
    EXPECT_NEAR(branches::ebr(src, 1), vp * std::sin(w * t + phase), 1e-12) << t;
    EXPECT_DOUBLE_EQ(storage::storf(f + 6), t);
    EXPECT_GE(storage::storf(f + 7), 0.0);
    EXPECT_LE(storage::storf(f + 7), 2 * kPi);
  }
}

TEST_F(Sources, ThreePhaseSourceSpacesItsPhases) {
  network(3, 50e-6);
  integer br[3];
  for (integer k = 0; k < 3; ++k) {
    br[k] = add_branch(1, Branch{.from = 0, .to = k + 1, .r = 1.0});
    emf_branch(br[k]);
    add_branch(1, Branch{.from = k + 1, .to = 0, .r = 10.0});
  }
  run(50, [&] { karvo_3phvsrc(1, br[0], br[1], br[2], 0.0, 1, 10.0, kW60, 0.2); }, {});
  const double t = e_s1::time;
  EXPECT_NEAR(branches::ebr(br[0], 1), 10 * std::sin(kW60 * t + 0.2), 1e-9);
  EXPECT_NEAR(branches::ebr(br[1], 1), 10 * std::sin(kW60 * t + 0.2 - 2 * kPi / 3), 1e-9);
  EXPECT_NEAR(branches::ebr(br[2], 1), 10 * std::sin(kW60 * t + 0.2 + 2 * kPi / 3), 1e-9);
  // Three entries in the order A, B, C.
  EXPECT_EQ(branches::thisbr(br[0], 1), 1);
  EXPECT_EQ(branches::thisbr(br[1], 1), 7);
  EXPECT_EQ(branches::thisbr(br[2], 1), 13);
  EXPECT_EQ(storage::nstori, 19);
}

TEST_F(Sources, BadBranchStopsTheVoltageSources) {
  network(1, 50e-6);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0});
  e_s1::timezero = true;
  EXPECT_THROW(karvo_1pvsrc(1, 5, 0.0, 1, 1.0, kW60, 0.0), AbnormalStop);
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by 1PVSRC"), std::string::npos) << console();
  EXPECT_THROW(karvo_3phvsrc(1, 1, 1, 0, 0.0, 1, 1.0, kW60, 0.0), AbnormalStop);
  EXPECT_NE(console().find("Zero Branch Number"), std::string::npos);
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by 3PVSRC"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Current sources

TEST_F(Sources, DcCurrentSourceChargesRcTowardsIR) {
  const double dt = 50e-6;
  network(1, dt);
  const double i0 = 0.2, r = 100.0, c = 100.0;  // kA, ohm, microfarad
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .sw = true});
  add_branch(1, Branch{.from = 1, .to = 0, .r = r});
  // The initial state one step before time zero: the capacitor uncharged
  // and carrying the whole source current.
  add_branch(1, Branch{.from = 1, .to = 0, .c = c, .i0 = i0});
  karvo_resetdsd();
  current_source1_cfg(0, i0, 60.0, 30.0, 0.0);
  EXPECT_EQ(rt_config::nrtcf, 6);
  EXPECT_EQ(rt_config::nrtci, 2);
  const double tau = r * c * 1e-6;
  run(2000, [&] { current_source1_exe(src, 1); },
      [&](integer) {
        // Step 0 solves the interval from -dt to 0 with the full current.
        const double t = e_s1::time + dt;
        const double exact = i0 * r * (1 - std::exp(-t / tau));
        EXPECT_NEAR(e_s0::vdc(1, 1), exact, i0 * r * (dt / tau) * (dt / tau)) << t;
      });
  EXPECT_NEAR(e_s0::vdc(1, 1), i0 * r, 1e-3 * i0 * r);
  EXPECT_TRUE(branches::defrdbr(src, 1));
  EXPECT_EQ(branches::geq(src, 1), 0.0);
  EXPECT_EQ(storage::nstorf, 2);
  // One harmonic impedance record of a branch element.
  EXPECT_EQ(harmimp::harm_num, 1);
  EXPECT_EQ(harmimp::harm_type(1), 9);
  EXPECT_EQ(harmimp::harm_ss(1), 1);
  EXPECT_EQ(harmimp::harm_node(1, 1), src);
  EXPECT_EQ(harmimp::harm_node(1, 2), 0);
}

TEST_F(Sources, AcCurrentSourceStartsAtItsPhaseAndRamps) {
  const double dt = 1e-4;
  network(1, dt);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .sw = true});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 10.0});
  karvo_resetdsd();
  const double mag = 1.5, phase_deg = 40.0, ramp = 5e-3;
  current_source1_cfg(1, mag, 60.0, phase_deg, ramp);
  run(200, [&] { current_source1_exe(src, 1); },
      [&](integer k) {
        const double t = e_s1::time;
        const double envelope = t < ramp ? mag / ramp * t : mag;
        const double want = envelope * std::sin(kW60 * t + phase_deg * kPi / 180);
        EXPECT_NEAR(branches::ccbr(src, 1), want, 1e-9) << k;
        // Into node 1 through 10 ohm.
        EXPECT_NEAR(e_s0::vdc(1, 1), 10.0 * want, 1e-6) << k;
      });
}

TEST_F(Sources, ControlledCurrentSourceWithParallelConductance) {
  network(1, 50e-6);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .sw = true});
  add_branch(1, Branch{.from = 1, .to = 0, .r = 10.0});
  current_source2_cfg(src, 1);
  EXPECT_TRUE(branches::defrdbr(src, 1));
  EXPECT_EQ(harmimp::harm_num, 1);
  double g = 0.1;
  run(20, [&] {
    if (ctrl::iii == 10) g = 0.4;
    current_source2_exe(src, 1, g, 1.0);
  },
      [&](integer k) {
        // The source's conductance is a load from node 1 to ground.
        EXPECT_NEAR(e_s0::vdc(1, 1), 1.0 / (g + 0.1), 1e-9) << k;
      });
  // An unchanged conductance leaves the start row alone; a change lowers it.
  e_s8::mxinv(1) = 2;
  current_source2_exe(src, 1, 0.4, 1.0);
  EXPECT_EQ(e_s8::mxinv(1), 2);
  current_source2_exe(src, 1, 0.4 + 1e-9, 1.0);
  EXPECT_EQ(e_s8::mxinv(1), 1);
}

// A branch number the subsystem does not have stops the current sources
// when they take their branch, instead of driving a branch that nothing
// solves.
TEST_F(Sources, BadBranchStopsTheCurrentSources) {
  struct Case {
    const char* routine;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"CURRENT_SRC1",
       [] {
         current_source1_cfg(0, 1.0, 60.0, 0.0, 0.0);
         karvo_resetdsd();
         current_source1_exe(3, 1);
       }},
      {"CURRENT_SRC2", [] { current_source2_cfg(3, 1); }},
      {"CURRENT_SRC2", [] { current_source2_exe(0, 1, 0.1, 1.0); }},
  };
  for (const Case& c : cases) {
    fresh_state();
    network(1, 50e-6);
    add_branch(1, Branch{.from = 0, .to = 1, .sw = true});
    add_branch(1, Branch{.from = 1, .to = 0, .r = 10.0});
    karvo_resetdsd();
    e_s1::timezero = true;
    EXPECT_THROW(c.call(), AbnormalStop) << c.routine;
    EXPECT_NE(console().find(std::string("ERROR: Abnormal termination of KARVO by ") + c.routine), std::string::npos)
        << console();
    EXPECT_FALSE(branches::defrdbr(3, 1));
  }
}

TEST_F(Sources, HarmonicRecordsStopAtAFullTable) {
  network(1, 50e-6);
  harmimp::harm_num = harmimp::kMaxRecords - 1;
  harm_branch_record(3, 1);
  EXPECT_EQ(harmimp::harm_num, harmimp::kMaxRecords);
  harm_branch_record(4, 1);
  EXPECT_EQ(harmimp::harm_num, harmimp::kMaxRecords);
  EXPECT_EQ(harmimp::harm_node(harmimp::kMaxRecords, 1), 3);
}

// ---------------------------------------------------------------------------
// Configuration routines

struct EmfCase {
  const char* name;
  integer ztype;
  double r, l, third;  // ohm, H, ohm or microfarad
  std::complex<double> z;  // the impedance at 50 Hz the type stands for
};

class DerivedEmf : public Sources, public ::testing::WithParamInterface<EmfCase> {};

// The derived EMF is the terminal voltage plus the impedance times the
// terminal current conj(S / V).
TEST_P(DerivedEmf, IsTheTerminalVoltagePlusTheImpedanceDrop) {
  const EmfCase& c = GetParam();
  network(1, 50e-6);
  const double v = 100.0, theta = 25.0, p = 30.0, q = -12.0;
  karvo_resetdsd();
  e_1pvsrc_cfg(1, 1, c.ztype, v, 50.0, theta, c.r, c.l, c.third, p, q, 7.5);
  const std::complex<double> vt = std::polar(v, theta * kPi / 180);
  const std::complex<double> e = vt + c.z * std::conj(std::complex<double>(p, q) / vt);
  EXPECT_NEAR(rt_config::rtcf(1), std::sqrt(2.0) * std::abs(e), 1e-9 * std::abs(e));
  EXPECT_NEAR(rt_config::rtcf(2), 2 * kPi * 50.0, 1e-12);
  EXPECT_NEAR(rt_config::rtcf(3), std::arg(e), 1e-9);
  EXPECT_EQ(rt_config::rtcf(4), 7.5);
  EXPECT_EQ(rt_config::nrtcf, 5);
}

constexpr double kW50 = 2 * kPi * 50.0;
INSTANTIATE_TEST_SUITE_P(
    Impedances, DerivedEmf,
    ::testing::Values(
        EmfCase{"R", 1, 2.0, 0.05, 40.0, {2.0, 0.0}},
        EmfCase{"RWithParallelRL", 2, 2.0, 0.05, 40.0,
                std::complex<double>(2.0, 0.0) + 1.0 / (1.0 / 40.0 + 1.0 / std::complex<double>(0.0, kW50 * 0.05))},
        EmfCase{"SeriesRLC", 3, 2.0, 0.05, 300.0, {2.0, kW50 * 0.05 - 1e6 / (kW50 * 300.0)}},
        EmfCase{"SeriesRLNoC", 3, 2.0, 0.05, 0.0, {2.0, kW50 * 0.05}},
        EmfCase{"L", 4, 2.0, 0.05, 300.0, {0.0, kW50 * 0.05}},
        EmfCase{"C", 5, 2.0, 0.05, 300.0, {0.0, -1e6 / (kW50 * 300.0)}},
        // Type 5 without a capacitance, and an unknown type: no impedance.
        EmfCase{"CZero", 5, 2.0, 0.05, 0.0, {0.0, 0.0}}, EmfCase{"Unknown", 7, 2.0, 0.05, 0.0, {0.0, 0.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sources, EmfFromTheTerminalVoltageAndDcForms) {
  network(1, 50e-6);
  karvo_resetdsd();
  // Not derived: the terminal voltage as peak value with its phase.
  e_1pvsrc_cfg(1, 0, 1, 100.0, 60.0, 30.0, 2.0, 0.0, 0.0, 50.0, 10.0, 0.0);
  EXPECT_NEAR(rt_config::rtcf(1), 100.0 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(rt_config::rtcf(2), kW60, 1e-9);
  EXPECT_NEAR(rt_config::rtcf(3), kPi / 6, 1e-9);
  // DC, derived through R: E = V + R P / V; types 3 to 5 give no impedance.
  e_1pvsrc_cfg(2, 1, 1, 50.0, 60.0, 30.0, 2.0, 0.0, 0.0, 100.0, 10.0, 0.0);
  EXPECT_NEAR(rt_config::rtcf(5), 54.0, 1e-12);
  EXPECT_EQ(rt_config::rtcf(6), 0.0);
  EXPECT_EQ(rt_config::rtcf(7), 0.0);
  e_1pvsrc_cfg(2, 1, 4, 50.0, 60.0, 30.0, 2.0, 0.1, 0.0, 100.0, 10.0, 0.0);
  EXPECT_NEAR(rt_config::rtcf(9), 50.0, 1e-12);
  // The three-phase form: phase voltage and a third of the powers.
  e_3pvsrc_cfg(1, 173.20508075688772, 60.0, 0.0, 2.0, 0.0, 0.0, 90.0, 0.0, 1.0, 1.0, 3.0);
  const std::complex<double> e = 100.0 + 2.0 * std::conj(std::complex<double>(30.0, 0.0) / 100.0);
  EXPECT_NEAR(rt_config::rtcf(13), std::sqrt(2.0) * std::abs(e), 1e-6);
  EXPECT_EQ(rt_config::rtcf(16), 3.0);
  EXPECT_EQ(rt_config::nrtcf, 17);
}

TEST_F(Sources, NegativeAcVoltageIsOnlyWarnedAbout) {
  network(1, 50e-6);
  karvo_resetdsd();
  e_warn::comp_id1 = 2;
  e_warn::comp_id2 = 77;
  e_1pvsrc_cfg(1, 0, 1, -10.0, 60.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(console(), free_line({std::string_view("Negative manitude specified for an AC source"),
                                  std::string_view("["), 2, std::string_view(":"), 77, std::string_view("]")}) +
                           "\n");
  EXPECT_NEAR(rt_config::rtcf(1), -10.0 * std::sqrt(2.0), 1e-12);
}

TEST_F(Sources, ZeroTerminalVoltageWithPowerIsADataError) {
  network(1, 50e-6);
  karvo_resetdsd();
  // Without power the EMF is the terminal voltage.
  e_1pvsrc_cfg(1, 1, 1, 0.0, 60.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(rt_config::rtcf(1), 0.0);
  EXPECT_THROW(e_1pvsrc_cfg(1, 1, 1, 0.0, 60.0, 0.0, 1.0, 0.0, 0.0, 5.0, 0.0, 0.0), AbnormalStop);
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by E_1PVSRC_CFG"), std::string::npos);
  EXPECT_THROW(e_1pvsrc_cfg(2, 1, 1, 0.0, 60.0, 0.0, 1.0, 0.0, 0.0, 5.0, 0.0, 0.0), AbnormalStop);
  // A capacitance at zero frequency.
  EXPECT_THROW(e_1pvsrc_cfg(1, 1, 5, 10.0, 0.0, 0.0, 1.0, 0.0, 10.0, 5.0, 0.0, 0.0), AbnormalStop);
  EXPECT_EQ(rt_config::nrtcf, 5);
}

struct ImpedanceCase {
  const char* name;
  integer form, parallel;
  double a1, a2, a3, a4;
  double r, l, rp, lp;  // at 50 Hz
};

class SourceImpedance : public Sources, public ::testing::WithParamInterface<ImpedanceCase> {};

TEST_P(SourceImpedance, SeriesAndParallelParts) {
  const ImpedanceCase& c = GetParam();
  real r = -1, l = -1, rp = -1, lp = -1;
  source3r1_cfg(c.form, c.parallel, c.a1, c.a2, c.a3, c.a4, 50.0, r, l, rp, lp);
  EXPECT_NEAR(r, c.r, 1e-12);
  EXPECT_NEAR(l, c.l, 1e-12);
  EXPECT_NEAR(rp, c.rp, 1e-9 * std::max(1.0, c.rp));
  EXPECT_NEAR(lp, c.lp, 1e-9 * std::max(1.0, c.lp));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SourceImpedance,
    ::testing::Values(
        ImpedanceCase{"Polar", 1, 0, 10.0, 60.0, 0, 0, 5.0, 10.0 * std::sin(kPi / 3) / kW50, 0, 0},
        ImpedanceCase{"PolarResistive", 1, 0, 10.0, -5.0, 0, 0, 10.0, 0, 0, 0},
        ImpedanceCase{"PolarInductive", 1, 0, 10.0, 95.0, 0, 0, 0, 10.0 / kW50, 0, 0},
        ImpedanceCase{"PolarParallel", 1, 1, 10.0, 60.0, 20.0, 30.0, 5.0, 10.0 * std::sin(kPi / 3) / kW50,
                      20.0 / std::cos(kPi / 6), 20.0 / std::sin(kPi / 6) / kW50},
        ImpedanceCase{"PolarParallelAngleZero", 1, 1, 10.0, 60.0, 20.0, 0.0, 5.0, 10.0 * std::sin(kPi / 3) / kW50,
                      20.0, 0.0},
        ImpedanceCase{"PolarParallel90", 1, 1, 10.0, 60.0, 20.0, 90.0, 5.0, 10.0 * std::sin(kPi / 3) / kW50, 0.0,
                      20.0 / kW50},
        ImpedanceCase{"RX", 2, 0, 3.0, 4.0, 0, 0, 3.0, 4.0 / kW50, 0, 0},
        ImpedanceCase{"RXParallel", 2, 1, 3.0, 4.0, 2.0, 5.0, 3.0, 4.0 / kW50, 2.0 + 25.0 / 2.0,
                      (4.0 + 25.0) / (5.0 * kW50)},
        ImpedanceCase{"RXParallelXZero", 2, 1, 3.0, 4.0, 2.0, 0.0, 3.0, 4.0 / kW50, 2.0, 1e10},
        ImpedanceCase{"RXParallelRZero", 2, 1, 3.0, 4.0, 0.0, 5.0, 3.0, 4.0 / kW50, 1e10, 25.0 / (5.0 * kW50)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sources, VanishingSourceImpedanceOrFrequencyStops) {
  real r, l, rp, lp;
  EXPECT_THROW(source3r1_cfg(1, 0, 0.0, 80.0, 0, 0, 50.0, r, l, rp, lp), AbnormalStop);
  EXPECT_THROW(source3r1_cfg(2, 0, 0.0, 0.0, 0, 0, 50.0, r, l, rp, lp), AbnormalStop);
  EXPECT_NO_THROW(source3r1_cfg(2, 0, 0.0, 1.0, 0, 0, 50.0, r, l, rp, lp));
  EXPECT_THROW(source3r1_cfg(2, 0, 1.0, 1.0, 0, 0, 0.0, r, l, rp, lp), AbnormalStop);
  const std::string text = console();
  EXPECT_NE(text.find("Positive sequence impedance too small"), std::string::npos) << text;
  EXPECT_NE(text.find("Frequency too small"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR: Abnormal termination of KARVO by SOURCE3R"), std::string::npos) << text;
}

TEST_F(Sources, StorageHelpers) {
  network(1, 50e-6);
  storage::this_ = 4;
  storage::stori(5) = 11;  // storl position
  storage::stori(6) = 12;  // storf position
  storage::stori(7) = 13;  // storc position
  integer c = 0, l = 0, i = 0, f = 0;
  this_istorx(c, l, i, f);
  EXPECT_EQ(c, 13);
  EXPECT_EQ(l, 11);
  EXPECT_EQ(f, 12);
  EXPECT_EQ(i, 8);
  EXPECT_EQ(storage::nstori, 8);

  storage::nstori = storage::nstorf = storage::nstorl = storage::nstorc = 1;
  next_istorx(0, 3, 5, 2);
  EXPECT_EQ(storage::nstorc, 1);
  EXPECT_EQ(storage::nstorf, 4);
  EXPECT_EQ(storage::nstori, 6);
  EXPECT_EQ(storage::nstorl, 3);
  EXPECT_EQ(storage::this_, 6);
  // A claim beyond the limit ends the simulation.
  EXPECT_THROW(next_istorx(0, 0, 100, 0), AbnormalStop);
  EXPECT_NE(console().find("KARVO: STORI array dimension exceeded"), std::string::npos);
}

}  // namespace
}  // namespace karvo::nettest
