// The three-phase AC sources against circuit physics: the R-R//L fit, the
// sequence impedances under faults, the EMF from terminal data, the ramp,
// the regulation and its bumpless transfer; the forms against each other;
// their storage claims and data errors.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/acsource.h"
#include "engine/base/abnormal_stop.h"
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
using actest::SixBranches;

constexpr double kW60 = 2 * kPi * 60.0;
constexpr double kDeg = kPi / 180.0;

// Arguments of the configuration routine, with a 230 kV, 100 MVA source
// of 10 ohm at 80 degrees (R-R//L, RN 3) as the default.
struct Cfg {
  // A zmag and zang pair describes the impedance when form is 1; with form 0 the elements rs, rp
  // and lp are given directly. Likewise z0mag and z0ang give way to r0 and l0. Setting emf_spec to
  // 1 turns v, angle, p and q into terminal data from which the EMF is computed.
  integer kind = 1, ztype = 4, form = 1, zero = 0, emf_spec = 0;
  // The angle is in degrees here, whereas Exe::angle is in radians. Handing a configured angle to
  // the execution routine therefore needs the converted value, which the EMF test reads back from
  // rtcf.
  real fbase = 60, f = 60, angle = 0, v = 230, p = 0, q = 0, sbase = 100, vbase = 230, vmeas = 230;
  real zmag = 10, zang = 80, rn = 3, rs = 0, rp = 0, lp = 0, z0mag = 0, z0ang = 0, r0 = 0, l0 = 0;
};

// Needs an allocated network whose six source branches exist, and a preceding begin(), since the
// routine claims rtcl and rtcf entries by position.
void configure(const Cfg& c, integer ss, const SixBranches& b) {
  esys651_cfg(c.kind, c.ztype, c.form, c.zero, c.emf_spec, ss, b.a, b.b, b.c, b.ab, b.bc, b.ca, c.fbase, c.f,
              c.angle, c.v, c.p, c.q, c.sbase, c.vbase, c.vmeas, c.zmag, c.zang, c.rn, c.rs, c.rp, c.lp, c.z0mag,
              c.z0ang, c.r0, c.l0);
}

// Arguments of the execution routines and their outputs.
struct Exe {
  // Mode 0 holds the EMF magnitude, mode 2 regulates the terminal voltage, and mode 3 brings in
  // the angle integrator with its time constant tai.
  integer mode = 0;
  real f = 60, emf = 230, ramp = 0, ga = 1, gb = 1, gc = 1, angle = 0, vref = 1, tvm = 0.02, tvi = 0.05, pref = 0,
       tpm = 0.01, tai = 0.05;
  // The measured nodes default to the terminals of subsystem 1. A source placed in another
  // subsystem has to set ss_meas, or its measurement would come from the wrong network.
  integer ss_meas = 1, ma = 1, mb = 2, mc = 3;
  real p = 0, q = 0, emf_pu = 0, angle_deg = 0;
  // Phase currents are returned by the node form alone, so these stay 0 after execute() and
  // execute_b().
  real ia = 0, ib = 0, ic = 0;
};

void execute(Exe& e, integer ss, const SixBranches& b) {
  esys651_exe(ss, b.a, b.b, b.c, b.ab, b.bc, b.ca, e.ss_meas, e.ma, e.mb, e.mc, e.mode, e.f, e.emf, e.ramp, e.ga,
              e.gb, e.gc, e.angle, e.vref, e.tvm, e.tvi, e.pref, e.tpm, e.tai, e.p, e.q, e.emf_pu, e.angle_deg);
}

// The five impedance values of the classic forms and their other data.
struct Classic {
  // With z1 positive the five values are magnitude and degrees of Z+, RN, then magnitude and
  // degrees of Z0. The direct-data error cases use a negative z1 instead, and the remaining values
  // are then elements rather than magnitudes and angles.
  real z1 = 10, z2 = 80, z3 = 3, z4 = 0, z5 = 0;
  real fbase = 60, vbase = 230, sbase = 100, vmeas = 230;
  integer zero = 0;
};

void execute_b(Exe& e, const Classic& c, integer ss, const SixBranches& b) {
  esys65_b(ss, b.a, b.b, b.c, b.ab, b.bc, b.ca, e.ss_meas, e.ma, e.mb, e.mc, c.z1, c.z2, c.z3, c.z4, c.z5, c.fbase,
           e.f, e.mode, e.emf, e.ramp, e.ga, e.gb, e.gc, e.angle, c.vbase, c.sbase, e.vref, c.vmeas, e.tvm, e.tvi,
           e.pref, e.tpm, e.tai, c.zero, e.p, e.q, e.emf_pu, e.angle_deg);
}

void execute_n(Exe& e, const Classic& c, integer ss, integer na, integer nb, integer nc, integer nn) {
  esys65(ss, na, nb, nc, nn, e.ss_meas, e.ma, e.mb, e.mc, c.z1, c.z2, c.z3, c.z4, c.z5, c.fbase, e.f, e.mode, e.emf,
         e.ramp, e.ga, e.gb, e.gc, e.angle, c.vbase, c.sbase, e.vref, c.vmeas, e.tvm, e.tvi, e.pref, e.tpm, e.tai,
         c.zero, e.p, e.q, e.emf_pu, e.angle_deg, e.ia, e.ib, e.ic);
}

// Impedance of Rs + Rp // jwLp.
cplx rrl(double rs, double rp, double lp, double w) {
  // With both rp and lp zero the parallel part becomes 0/0, so a purely resistive source must not
  // be evaluated through this function.
  const cplx zl(0, w * lp);
  return rs + rp * zl / (rp + zl);
}

// Fixture on top of NetworkTest. The usual order in a test is network(), branches, begin(),
// configure(), then run() with an execute call in its first hook; a test that builds a second
// network puts fresh_state() before it.
class AcSource : public NetworkTest {
 protected:
  // Capacities cover the largest test: three source forms in one run take 3 x 65 = 195 of the 400
  // stor entries, and one configuration takes 16 rtcf and 2 rtcl entries.
  void network(integer nodes, real delt, integer subsystems = 1) {
    ASSERT_TRUE(allocate(Dims{.nodes = nodes,
                              .subsystems = subsystems,
                              .branches = 16,
                              .stor = 400,
                              .rtcl = 8,
                              .rtcf = 64},
                         delt));
    for (integer ss = 1; ss <= subsystems; ++ss) set_nodes(ss, nodes);
  }
  // The configuration pass.
  static void begin() {
    // Called after the branches are added and before configure(), so that the configuration claims
    // its entries from the first position and runs as part of time zero.
    karvo_resetdsd();
    e_s1::timezero = true;
  }
  void fresh_state() {
    // Engine state is global to the process, so a second network in one test would otherwise
    // inherit the claims of the first. The console is bound after the reset so that console()
    // shows the output of the new case.
    reset_process_state();
    bind_console(in_, out_);
  }
  // The elements the configuration left in the harmonic record.
  static void elements(integer rec, double& rs, double& rp, double& lp) {
    // Variables 1 to 3 of a record are Rs, Rp and Lp, copied out so that the values survive a
    // later fresh_state().
    rs = harmimp::harm_var(rec, 1);
    rp = harmimp::harm_var(rec, 2);
    lp = harmimp::harm_var(rec, 3);
  }
};

// ---------------------------------------------------------------------------
// The R-R//L fit from |Z+|, its angle and RN

TEST_F(AcSource, TypeFourFitGivesTheImpedanceAndItsAngleAtTwoFrequencies) {
  network(3, 50e-6);
  const SixBranches b = actest::source_branches(1);
  begin();
  Cfg c;
  c.zmag = 82.981;
  c.zang = 88.93;
  c.rn = 2;
  configure(c, 1, b);
  double rs, rp, lp;
  elements(1, rs, rp, lp);
  EXPECT_EQ(harmimp::harm_type(1), 4);
  EXPECT_EQ(harmimp::harm_ss(1), 1);
  // The source branches are the first ones added to the empty network, so they carry numbers 1 to
  // 6 in the order A, B, C, A-B, B-C, C-A.
  for (integer k = 1; k <= 6; ++k) EXPECT_EQ(harmimp::harm_node(1, k), k);
  EXPECT_EQ(harmimp::harm_var(1, 4), 0.0);
  EXPECT_NEAR(rs, 1.033, 0.001);
  EXPECT_NEAR(rp / 13328, 1.0, 1e-3);
  EXPECT_NEAR(lp, 0.2201, 1e-4);
  // With RN 2 the angle must agree at 60 and 120 Hz. X is about 82.98 ohm and X^2/Rp about 0.517,
  // so R = 1.033 + 0.517 = 1.55 and R/X = 0.0187. At 120 Hz X doubles and X^2/Rp quadruples: R =
  // 1.033 + 2.066 = 3.10 over 165.96, again 0.0187.
  const cplx z60 = rrl(rs, rp, lp, kW60);
  EXPECT_NEAR(std::abs(z60), 82.981, 1e-6);
  EXPECT_NEAR(std::arg(z60) / kDeg, 88.93, 1e-6);
  EXPECT_NEAR(std::arg(rrl(rs, rp, lp, 2 * kW60)) / kDeg, 88.93, 1e-6);
  // A lower RN is taken as 2.
  fresh_state();
  network(3, 50e-6);
  const SixBranches b2 = actest::source_branches(1);
  begin();
  c.rn = 1.2;
  configure(c, 1, b2);
  // Compares with the Rs of the first network, still held in the local variable: equality shows
  // that 1.2 led to the same fit as 2.
  EXPECT_NEAR(harmimp::harm_var(1, 1), rs, 1e-12);
  // The phase branches carry the companion conductance of the elements.
  const double dt = 50e-6;
  // Under the trapezoidal rule Lp acts as a resistance 2 Lp/dt, here about 8804 ohm. In parallel
  // with Rp (13328) this is about 5302 ohm; adding Rs and inverting gives g, close to 1.886e-4.
  const double g = (dt * rp + 2 * lp) / (dt * rp * rs + 2 * lp * rs + 2 * lp * rp);
  EXPECT_NEAR(branches::geq(b2.a, 1), g, 1e-15);
  EXPECT_TRUE(branches::defrdbr(b2.c, 1));
  EXPECT_NEAR(harmimp::branch_r(b2.b, 1), 1 / g, 1e-9);
}

// ---------------------------------------------------------------------------
// rrl3 against the same R-R//L built from branches

TEST_F(AcSource, Rrl3MatchesTheBranchCircuitStepForStep) {
  // 200 steps per period; the 2400 steps of the run cover 12 periods, including the start-up
  // transient.
  const double dt = 1.0 / (60 * 200);
  network(2, dt, 2);
  const double rs = 1.5, rp = 40.0, lp = 0.05, rload = 7.0, lload = 0.02, ep = 100.0;
  // Subsystem 1: the R-R//L as the model-defined branch of rrl3.
  const integer src = actest::d_branch(1, 0, 1);
  const integer load1 = add_branch(1, Branch{.from = 1, .to = 0, .r = rload, .l = lload});
  add_branch(1, Branch{.from = 2, .to = 0, .r = 1.0});  // node 2 of the subsystem is not used
  // Subsystem 2: Rs with the EMF, then Rp and Lp in parallel.
  const integer emf = add_branch(2, Branch{.from = 0, .to = 1, .r = rs, .e = 1e-30});
  add_branch(2, Branch{.from = 1, .to = 2, .r = rp});
  add_branch(2, Branch{.from = 1, .to = 2, .l = lp});
  const integer load2 = add_branch(2, Branch{.from = 2, .to = 0, .r = rload, .l = lload});
  // For the voltage u across Rp//Lp the trapezoidal rule gives u(n) = a1 (i(n) - i(n-1)) + a2
  // u(n-1). Here dt rp = 0.00333 and 2 lp = 0.1, so a1 = 4/0.10333 = 38.71 ohm and a2 =
  // 0.09667/0.10333 = 0.9355.
  const double a1 = 2 * lp * rp / (dt * rp + 2 * lp);
  const double a2 = (2 * lp - dt * rp) / (dt * rp + 2 * lp);
  // Equals 1/(rs + a1) = 1/40.21 = 0.02487. It has to be the conductance the network is solved
  // with, or the injection from rrl3 would not fit the branch.
  const double g = (dt * rp + 2 * lp) / (dt * rp * rs + 2 * lp * rs + 2 * lp * rp);
  branches::geq(src, 1) = g;
  // Without the half steps of chatter removal after the first
  // factorisation, both are the plain trapezoidal rule from the start.
  options::rmchatter(1) = options::rmchatter(2) = false;
  double worst = 0;
  double peak = 0;
  run(2400,
      [&] {
        // The phase of 0.3 makes the EMF jump at time zero, so the comparison also covers a
        // decaying transient and not just the steady state.
        const double e = ep * std::sin(kW60 * e_s1::time + 0.3);
        branches::ebr(emf, 2) = e;
        real c = 0;
        branches::ccbr(src, 1) = rrl3(a1, a2, rs, g, e_s0::vdc(1, 1), e, c);
      },
      [&](integer) {
        worst = std::max(worst, std::abs(branches::cbr(load1, 1) - branches::cbr(load2, 2)));
        peak = std::max(peak, std::abs(branches::cbr(load2, 2)));
      });
  // Guards the comparison below: two circuits without current would agree perfectly and prove
  // nothing.
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(worst, 1e-9 * peak) << console();
}

// ---------------------------------------------------------------------------
// Sequence impedances under faults at the terminals

struct FaultCase {
  const char* name;
  bool three_phase;
};

class AcSourceFault : public AcSource, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AcSourceFault, FaultCurrentIsTheSequenceNetworkSolution) {
  const double dt = 1.0 / (60 * 200);
  network(3, dt);
  const SixBranches b = actest::source_branches(1);
  // Small against the 10 ohm source, so the fault is close to solid, yet still a branch whose
  // current can be read.
  const double rf = 1e-4;
  const integer fa = add_branch(1, Branch{.from = 1, .to = 0, .r = rf});
  if (GetParam().three_phase) {
    add_branch(1, Branch{.from = 2, .to = 0, .r = rf});
    add_branch(1, Branch{.from = 3, .to = 0, .r = rf});
  }
  begin();
  Cfg c;
  c.zero = 1;
  c.z0mag = 20;
  c.z0ang = 75;
  configure(c, 1, b);
  // Record type 3 goes with a zero sequence; without one the configuration writes type 4.
  EXPECT_EQ(harmimp::harm_type(1), 3);
  Exe x;
  x.angle = 0.4;
  std::vector<double> t, i;
  // 12000 steps are 60 periods, which let the decaying offset of the fault current die out. The
  // 600 sampled steps are 3 whole periods, as phasor() requires.
  const integer settle = 12000, last = settle + 600;
  run(last, [&] { execute(x, 1, b); },
      [&](integer k) {
        if (k > settle) {
          t.push_back(e_s1::time);
          i.push_back(branches::cbr(fa, 1));
        }
      });
  // 230 kV is line to line RMS; the phase peak is 230 x sqrt(2/3) = 187.8 kV.
  const double e = 230 * std::sqrt(2.0 / 3.0);
  const cplx ea = std::polar(e, 0.4);
  const cplx z1 = std::polar(10.0, 80 * kDeg);
  const cplx z0 = std::polar(20.0, 75 * kDeg);
  // For a fault on one phase the three sequence networks are in series and Z2 equals Z1, hence 3
  // Ea/(2 Z1 + Z0). With 187.8 kV the three-phase fault gives 18.78 kA; the single-phase one
  // 563.4/39.96 = 14.10 kA.
  const cplx want = GetParam().three_phase ? ea / z1 : 3.0 * ea / (2.0 * z1 + z0);
  EXPECT_LT(rel(phasor(t, i, kW60), want), 2e-3) << phasor(t, i, kW60) << " " << want;
}

// The name generator must return letters and digits alone, which the test framework demands of
// parameter names, so FaultCase names have no spaces.
INSTANTIATE_TEST_SUITE_P(Faults, AcSourceFault,
                         ::testing::Values(FaultCase{"ThreePhase", true}, FaultCase{"SinglePhaseToGround", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The EMF behind the impedance from terminal voltage, P and Q

TEST_F(AcSource, EmfFromTerminalDataDeliversThePowerAtTheVoltage) {
  const double dt = 1.0 / (60 * 200);
  network(3, dt);
  const SixBranches b = actest::source_branches(1);
  const double v = 230, p = 150, q = 60, phi = 10;
  // The Y load that takes P + jQ at V: Z = V^2 / conj(S).
  const cplx zl = v * v / std::conj(cplx(p, q));
  // With kV and MVA the load impedance comes out in ohms: 230^2/(150 - j60) = 304.0 + j121.6,
  // which is an inductance of 0.3226 H at 60 Hz.
  for (integer n = 1; n <= 3; ++n) add_branch(1, Branch{.from = n, .to = 0, .r = zl.real(), .l = zl.imag() / kW60});
  begin();
  Cfg c;
  c.emf_spec = 1;
  c.v = v;
  c.angle = phi;
  c.p = p;
  c.q = q;
  configure(c, 1, b);
  Exe x;
  // The configuration leaves its EMF in the claimed rtcf block, which starts at entry 1: offset 12
  // is the magnitude in kV, 13 the angle in radians, 14 the frequency. Execution takes them as
  // ordinary inputs.
  x.emf = rt_config::rtcf(1 + 12);
  x.angle = rt_config::rtcf(1 + 13);
  EXPECT_EQ(rt_config::rtcf(1 + 14), 60.0);
  // The EMF is the terminal voltage plus the drop Z I.
  const cplx vt = std::polar(v, phi * kDeg);
  // Line to line voltage and three-phase power can be used directly, because the factors sqrt 3 of
  // voltage and current cancel. The drop is 7.02 kV at 68.2 degrees, so the EMF becomes about
  // 233.8 kV at 11.46 degrees.
  const cplx want_e = vt + std::polar(10.0, 80 * kDeg) * std::conj(cplx(p, q) / vt);
  EXPECT_NEAR(x.emf, std::abs(want_e), 1e-9 * v);
  EXPECT_NEAR(x.angle, std::arg(want_e), 1e-9);
  std::vector<double> t, va;
  const integer settle = 6000, last = settle + 600;
  run(last, [&] { execute(x, 1, b); },
      [&](integer k) {
        if (k > settle) {
          t.push_back(e_s1::time);
          va.push_back(e_s0::vdc(1, 1));
        }
      });
  EXPECT_LT(rel(phasor(t, va, kW60), std::polar(v * std::sqrt(2.0 / 3.0), phi * kDeg)), 2e-3);
  // P and Q are reported per unit of sbase, so 150 MW reads 1.5 and 60 Mvar reads 0.6. The
  // reactive tolerance is scaled by the active power as well, giving both the same absolute band
  // of 0.003.
  EXPECT_NEAR(x.p, p / 100, 2e-3 * p / 100);
  EXPECT_NEAR(x.q, q / 100, 2e-3 * p / 100);
  EXPECT_NEAR(x.emf_pu, std::abs(want_e) / 230, 1e-12);
}

// ---------------------------------------------------------------------------
// Ramp, constant EMFs, regulation and bumpless transfer

TEST_F(AcSource, MagnitudeRampsFromZeroAndFrequencyZeroGivesConstantEmfs) {
  // 600 steps of 50 microseconds are 30 ms, three time constants of the ramp.
  const double dt = 50e-6, tau = 0.01;
  network(3, dt);
  const SixBranches b = actest::source_branches(1);
  begin();
  Cfg c;
  // Type 1 with form 0 is a plain resistance. It has no history term, so the terminal voltage can
  // be checked from the first step on.
  c.ztype = 1;
  c.form = 0;
  c.rs = 2.0;
  configure(c, 1, b);
  Exe x;
  x.f = 0;
  // At zero frequency the phases stay at sin 90, sin(-30) and sin 210 degrees, that is 1, -1/2 and
  // -1/2. Multiplied by the phase factors 1, 0.8 and 1.2 these are the values expected below.
  x.angle = kPi / 2;
  x.ramp = tau;
  x.ga = 1.0;
  x.gb = 0.8;
  x.gc = 1.2;
  const double peak = 230 * std::sqrt(2.0 / 3.0);
  run(600, [&] { execute(x, 1, b); },
      [&](integer n) {
        // Open-circuited, the terminals show the EMFs.
        const double xn = peak * (1 - std::exp(-n * dt / tau));
        // After 200 steps, one time constant, phase A must show 187.8 x (1 - 1/e) = 118.7 kV. Step
        // 0 must show 0.
        ASSERT_NEAR(e_s0::vdc(1, 1), xn, 1e-9 * peak) << n;
        ASSERT_NEAR(e_s0::vdc(2, 1), -0.8 * xn / 2, 1e-9 * peak) << n;
        ASSERT_NEAR(e_s0::vdc(3, 1), -1.2 * xn / 2, 1e-9 * peak) << n;
      });
}

TEST_F(AcSource, VoltageRegulationReachesItsReferenceAndModeChangesDoNotJump) {
  const double dt = 1.0 / (60 * 100);
  network(3, dt);
  const SixBranches b = actest::source_branches(1);
  for (integer n = 1; n <= 3; ++n) add_branch(1, Branch{.from = n, .to = 0, .r = 500.0});
  begin();
  Cfg c;
  configure(c, 1, b);
  Exe x;
  x.vref = 1.05;
  std::vector<double> mag;
  // The source holds its EMF for 0.1 s, regulates for 1 s, which is 20 times tvi, and then holds
  // again. The last 600 steps are 6 whole periods for the phasor.
  const integer to_regulation = 600, to_fixed = 6600, last = 7200;
  double vm_end = 0;
  std::vector<double> t, va;
  run(last,
      [&] {
        // Mode is set before the execute call of the same step, so the entry of mag at
        // to_regulation is the first regulated one.
        x.mode = ctrl::iii >= to_regulation && ctrl::iii < to_fixed ? 2 : 0;
        // Back in mode 0 the latched magnitude ignores the input.
        if (ctrl::iii >= to_fixed) x.emf = 200;
        execute(x, 1, b);
        mag.push_back(x.emf_pu);
      },
      [&](integer k) {
        if (k == to_fixed - 1) {
          // The measured voltage, as the regulation sees it.
          vm_end = e_s2::stor(41);
        }
        if (k > last - 600) {
          t.push_back(e_s1::time);
          va.push_back(e_s0::vdc(1, 1));
        }
      });
  EXPECT_NEAR(mag[to_regulation - 1], 1.0, 1e-12);
  // On entering regulation the integrator must continue from the magnitude held so far, not from 0
  // or from vref.
  EXPECT_NEAR(mag[to_regulation], mag[to_regulation - 1], 1e-12);
  // Reading the new input would give 200/230 = 0.87 here, so equality with the last regulated
  // value shows that the magnitude is latched on leaving regulation.
  EXPECT_NEAR(mag[to_fixed], mag[to_fixed - 1], 1e-15);
  EXPECT_NEAR(mag.back(), mag[to_fixed - 1], 1e-15);
  // The integrator has taken the measured line voltage to 1.05 pu.
  EXPECT_NEAR(vm_end / 230, 1.05, 5e-3);
  // The source impedance drops some voltage even into 500 ohm: the divider passes about 0.9964, so
  // 1.05 at the terminals needs an EMF near 1.054 per unit.
  EXPECT_GT(mag[to_fixed - 1], 1.05);
  // The EMF applied keeps the regulated magnitude.
  const double emf_peak = mag.back() * 230 * std::sqrt(2.0 / 3.0);
  const cplx z = std::polar(10.0, 80 * kDeg);
  // Expected terminal magnitude from the voltage divider between the 10 ohm source impedance and
  // the 500 ohm load.
  EXPECT_LT(std::abs(std::abs(phasor(t, va, kW60)) - emf_peak * std::abs(500.0 / (500.0 + z))) / emf_peak, 2e-3);
}

// Without measured nodes the measured voltage is 0: the regulated magnitude
// builds up from 0 at time zero and integrates up to its limit.
TEST_F(AcSource, RegulationWithoutMeasuredNodesRunsToTheLimit) {
  const double dt = 1.0 / (60 * 100);
  network(3, dt);
  const SixBranches b = actest::source_branches(1);
  for (integer n = 1; n <= 3; ++n) add_branch(1, Branch{.from = n, .to = 0, .r = 500.0});
  begin();
  configure(Cfg{}, 1, b);
  Exe x;
  x.mode = 2;
  // A zero first node is what tells the source that nothing is measured.
  x.ma = 0;
  std::vector<double> mag;
  run(3000, [&] {
        execute(x, 1, b);
        mag.push_back(x.emf_pu);
      }, {});
  // At time zero the integrator starts from 0 and takes its first half step.
  EXPECT_NEAR(mag[0], 2 * 0.5 * dt / x.tvi * x.vref, 1e-15);
  // The measured voltage stays 0, so the error never changes sign and the magnitude may not fall.
  // The half step adds 1/300, a full step 1/150, so 3 is reached after about 450 of the 3000
  // steps.
  for (std::size_t k = 1; k < mag.size(); ++k) ASSERT_GE(mag[k], mag[k - 1]);
  // Compared exactly, because a limited value is the limit itself and not an approach to it.
  EXPECT_EQ(mag.back(), 3 * x.vref);
}

// ---------------------------------------------------------------------------
// The three forms on one network

TEST_F(AcSource, ConfiguredBranchAndNodeFormsGiveTheSameNodeVoltages) {
  const double dt = 1.0 / (60 * 200);
  // One subsystem per form: the configured form in 1, the classic branch form in 2, the node form
  // in 3. The node form needs no source branches, so subsystem 3 gets loads alone.
  network(3, dt, 3);
  const SixBranches b1 = actest::source_branches(1);
  const SixBranches b2 = actest::source_branches(2);
  // Unbalanced loads, so that the zero sequence carries current.
  const double rl[3] = {20.0, 35.0, 50.0};
  for (integer ss = 1; ss <= 3; ++ss)
    for (integer n = 1; n <= 3; ++n) add_branch(ss, Branch{.from = n, .to = 0, .r = rl[n - 1], .l = 0.03});
  begin();
  Cfg c;
  c.zero = 1;
  c.z0mag = 20;
  c.z0ang = 75;
  configure(c, 1, b1);
  // The defaults of Classic and Cfg describe the same positive sequence of 10 ohm at 80 degrees
  // with RN 3, so just the zero sequence has to be copied over.
  Classic k;
  k.z4 = 20;
  k.z5 = 75;
  k.zero = 1;
  Exe x1, x2, x3;
  for (Exe* x : {&x1, &x2, &x3}) x->angle = 0.2;
  // Without these two lines the sources in subsystems 2 and 3 would measure subsystem 1, and the
  // power comparison would not test their own measurement.
  x2.ss_meas = 2;
  x3.ss_meas = 3;
  double worst = 0, peak = 0, worst_p = 0;
  run(1200,
      [&] {
        execute(x1, 1, b1);
        execute_b(x2, k, 2, b2);
        execute_n(x3, k, 3, 1, 2, 3, 0);
      },
      [&](integer n) {
        // At time zero the node form's nodes carry the small marking
        // injection alone (its EMFs are still 0).
        if (n == 0) {
          for (integer node = 1; node <= 3; ++node) ASSERT_EQ(e_s0::ccin(node, 3), 1e-7);
        }
        for (integer node = 1; node <= 3; ++node) {
          const double v1 = e_s0::vdc(node, 1);
          worst = std::max({worst, std::abs(v1 - e_s0::vdc(node, 2)), std::abs(v1 - e_s0::vdc(node, 3))});
          peak = std::max(peak, std::abs(v1));
        }
        // Power is compared from the fourth period on, when the smoothed measurements have left
        // their start-up behind.
        if (n > 600) worst_p = std::max({worst_p, std::abs(x1.p - x2.p), std::abs(x1.p - x3.p)});
      });
  EXPECT_GT(peak, 100.0);
  EXPECT_LT(worst, 1e-6 * peak);
  EXPECT_GT(x1.p, 1.0);
  EXPECT_LT(worst_p, 1e-6 * x1.p);
  // The node form's stamps: G + 3 Gm to ground, -Gm between the phases.
  FView<real, 2> gm;
  e_s0::assign_gm_ptr(3, gm);
  EXPECT_NEAR(gm(1, 2), branches::geq(b1.ab, 1), 1e-15);
  // The zero-sequence conductance is G + 3 Gm and the positive-sequence one is G, so Gm = (G0 -
  // G)/3. A negative entry here means that G0 is the larger one with this data.
  EXPECT_LT(gm(1, 2), 0.0);
  // Branch 2 of subsystem 3 is the load at node 2, since the loads were the first branches added
  // there. Taking it off the node's diagonal entry leaves the source's own share.
  EXPECT_NEAR(ideal::gms(2, 3) - branches::geq(2, 3), branches::geq(b1.b, 1), 1e-12);
}

TEST_F(AcSource, NodeFormWithOnlyANeutralActsNegated) {
  const double dt = 1.0 / (60 * 200);
  network(1, dt, 2);
  for (integer ss = 1; ss <= 2; ++ss) add_branch(ss, Branch{.from = 1, .to = 0, .r = 30.0, .l = 0.05});
  begin();
  Classic k;
  Exe normal, swapped;
  // Measurement is switched off for both sources, so neither depends on nodes that this one-node
  // network lacks.
  normal.ma = normal.mb = normal.mc = 0;
  swapped.ma = swapped.mb = swapped.mc = 0;
  normal.angle = swapped.angle = 0.3;
  run(600,
      [&] {
        execute_n(normal, k, 1, 1, 0, 0, 0);
        // All three phases are grounded and the neutral sits on node 1, the mirror image of the
        // call above.
        execute_n(swapped, k, 2, 0, 0, 0, 1);
      },
      [&](integer) {
        // (Apart from the small injection each adds at time zero.)
        ASSERT_NEAR(e_s0::vdc(1, 2), -e_s0::vdc(1, 1), 1e-4);
        // Inside, the swapped source runs with the negated EMF, so its
        // current and magnitude are the negated ones; the five outputs
        // are then negated once more.
        ASSERT_NEAR(swapped.ia, normal.ia, 1e-6);
        ASSERT_NEAR(swapped.emf_pu, normal.emf_pu, 1e-15);
        // The EMF is negated without touching the angle, so the final negation of the outputs
        // shows up here once; for the magnitude the two negations cancel.
        ASSERT_NEAR(swapped.angle_deg, -normal.angle_deg, 1e-12);
        ASSERT_NEAR(swapped.p, -normal.p, 1e-6);
        ASSERT_NEAR(swapped.q, -normal.q, 1e-6);
      });
  // Both checks make sure that the source really carried load, as zero currents and powers would
  // satisfy the sign comparisons too.
  EXPECT_GT(std::abs(normal.ia), 1.0);
  EXPECT_GT(normal.p, 0.0);
}

// ---------------------------------------------------------------------------
// Storage claims

struct ClaimCase {
  integer mode;
  bool zero;
};

// Storage is positional: a component finds its state by the order of claims in a step. A form that
// claimed fewer entries in some mode would shift the state of whatever follows it, hence the fixed
// count is checked across modes.
TEST_F(AcSource, EveryFormClaimsItsStorageInEveryModeWithAndWithoutZeroSequence) {
  const std::vector<ClaimCase> cases = {{0, false}, {1, false}, {2, false}, {3, false}, {7, false},
                                        {0, true},  {1, true},  {2, true},  {3, true},  {7, true}};
  for (const ClaimCase& cc : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << cc.mode << (cc.zero ? " zero" : ""));
    fresh_state();
    network(3, 50e-6, 3);
    const SixBranches b1 = actest::source_branches(1);
    const SixBranches b2 = actest::source_branches(2);
    for (integer ss = 1; ss <= 3; ++ss)
      for (integer n = 1; n <= 3; ++n) add_branch(ss, Branch{.from = n, .to = 0, .r = 50.0});
    begin();
    Cfg c;
    c.zero = cc.zero;
    c.z0mag = 20;
    c.z0ang = 75;
    configure(c, 1, b1);
    // One configuration claims 16 rtcf and 2 rtcl entries whether or not a zero sequence is asked
    // for.
    ASSERT_EQ(rt_config::nrtcf, 16);
    ASSERT_EQ(rt_config::nrtcl, 2);
    EXPECT_EQ(rt_config::rtcl(1), cc.zero);
    Classic k;
    k.z4 = 20;
    k.z5 = 75;
    k.zero = cc.zero ? 1 : 0;
    Exe x;
    run(20,
        [&] {
          // Modes change during the run: the claim never does.
          x.mode = ctrl::iii < 10 ? cc.mode : 0;
          integer n0 = e_s2::nexc;
          execute(x, 1, b1);
          ASSERT_EQ(e_s2::nexc, n0 + 65);
          // Execution must end at the same position as configuration did, otherwise the next
          // configured component would read foreign entries.
          ASSERT_EQ(rt_config::nrtcf, 16);
          ASSERT_EQ(rt_config::nrtcl, 2);
          n0 = e_s2::nexc;
          execute_b(x, k, 2, b2);
          ASSERT_EQ(e_s2::nexc, n0 + 65);
          n0 = e_s2::nexc;
          execute_n(x, k, 3, 1, 2, 3, 0);
          ASSERT_EQ(e_s2::nexc, n0 + 65);
          // The classic forms compute their constants themselves, so the count is still the one
          // left by the configured form.
          ASSERT_EQ(rt_config::nrtcf, 16);
        },
        {});
  }
}

// ---------------------------------------------------------------------------
// Data errors

struct ErrorCase {
  const char* name;
  // Receives the branches of a network built fresh for the case and must end in an abnormal stop.
  std::function<void(const SixBranches&)> call;
  const char* text;
};

TEST_F(AcSource, BadDataStopsWithItsMessage) {
  auto cfg_with = [](std::function<void(Cfg&)> edit) {
    // The edit is captured by value because the returned function runs long after cfg_with has
    // returned; a reference would dangle. The two helpers below do the same.
    return [edit](const SixBranches& b) {
      Cfg c;
      edit(c);
      configure(c, 1, b);
    };
  };
  auto classic_b = [](std::function<void(Classic&)> edit) {
    return [edit](const SixBranches& b) {
      Classic k;
      edit(k);
      Exe x;
      execute_b(x, k, 1, b);
    };
  };
  auto classic_n = [](std::function<void(Classic&)> edit) {
    return [edit](const SixBranches&) {
      Classic k;
      edit(k);
      Exe x;
      execute_n(x, k, 1, 1, 2, 3, 0);
    };
  };
  // The base impedance is 230^2/100 = 529 ohm. The configured limit of .000001 percent is thus
  // 5.29e-6 ohm, above the 1e-7 used here, and the classic limit of .001 percent is 5.29e-3 ohm,
  // above 1e-4.
  const std::vector<ErrorCase> cases = {
      {"tiny Z+", cfg_with([](Cfg& c) { c.zmag = 1e-7; }), "Impedance[+] is < .000001% of Base Impedance"},
      {"angle above 89.99", cfg_with([](Cfg& c) { c.zang = 89.991; }), "Invalid +ve Sequence Impedance Phase"},
      {"tiny Z0", cfg_with([](Cfg& c) { c.zero = 1; c.z0mag = 1e-7; c.z0ang = 80; }),
       "Impedance[0] is < .000001% of Base Impedance"},
      {"zero angle above 90", cfg_with([](Cfg& c) { c.zero = 1; c.z0mag = 10; c.z0ang = 90.5; }),
       "Invalid Zero Sequence Impedance Phase"},
      {"direct tiny R0", cfg_with([](Cfg& c) { c.form = 0; c.rs = 1; c.zero = 1; c.r0 = 1e-4; c.l0 = 0.1; }),
       "Invalid Zero Sequence Impedance"},
      {"direct tiny Z+", cfg_with([](Cfg& c) { c.form = 0; c.rs = 1e-7; }),
       "Impedance[+] is < .000001% of Base Impedance"},
      {"type 4 at 0 degrees", cfg_with([](Cfg& c) { c.zang = 0; }),
       "Positive sequence impedance angle must be above 0"},
      {"terminal voltage 0", cfg_with([](Cfg& c) { c.emf_spec = 1; c.v = 0; c.p = 10; }),
       "Terminal voltage cannot be zero"},
      {"base voltage 0", cfg_with([](Cfg& c) { c.form = 0; c.rs = 1; c.vbase = 0; }), "Base voltage cannot be zero"},
      {"base frequency 0", cfg_with([](Cfg& c) { c.fbase = 0; }), "Base frequency cannot be zero"},
      {"branch the subsystem lacks",
       [](const SixBranches& b) {
         // The arguments are spelled out to pass 9 as phase C: the network has six branches at
         // this point, so number 9 does not exist.
         Cfg c;
         esys651_cfg(c.kind, c.ztype, c.form, c.zero, c.emf_spec, 1, b.a, b.b, 9, b.ab, b.bc, b.ca, c.fbase, c.f,
                     c.angle, c.v, c.p, c.q, c.sbase, c.vbase, c.vmeas, c.zmag, c.zang, c.rn, c.rs, c.rp, c.lp,
                     c.z0mag, c.z0ang, c.r0, c.l0);
       },
       "Current Branch# ("},
      {"impedance type 0", cfg_with([](Cfg& c) { c.ztype = 0; }), "Impedance type 0 is none of 1 (R)"},
      {"impedance type 5, direct data", cfg_with([](Cfg& c) { c.form = 0; c.ztype = 5; c.rs = 1; }),
       "Impedance type 5 is none of 1 (R)"},
      // A phase written "0 1 R 10.0" in place of "0 1 D" would run as a
      // plain resistor; so would an inter-phase branch.
      {"phase branch not model-defined",
       [](const SixBranches& b) {
         // Just one branch is replaced, and the new one follows the six source branches. That is
         // why the expected message names branch 7.
         SixBranches r = b;
         r.b = add_branch(1, Branch{.from = 0, .to = 2, .r = 10.0});
         configure(Cfg{}, 1, r);
       },
       "Branch#    7 is not a model-defined branch: its type must be D."},
      {"inter-phase branch not model-defined, classic branch form",
       [](const SixBranches& b) {
         SixBranches r = b;
         r.ca = add_branch(1, Branch{.from = 3, .to = 1, .r = 10.0});
         Exe x;
         execute_b(x, Classic{}, 1, r);
       },
       "Branch#    7 is not a model-defined branch: its type must be D."},
      {"angle integrator time constant 0",
       [](const SixBranches& b) {
         Cfg c;
         configure(c, 1, b);
         // The second reset takes the storage positions back to the start, so that the execution
         // reads the entries which the configuration has just written.
         karvo_resetdsd();
         Exe x;
         x.mode = 3;
         x.tai = 0;
         execute(x, 1, b);
       },
       "Angle integrator time constant cannot be zero"},
      {"integrator time constant 0",
       [](const SixBranches& b) {
         Cfg c;
         configure(c, 1, b);
         karvo_resetdsd();
         Exe x;
         // Mode 1 already uses the voltage integrator, so the zero tvi is caught there, as tai is
         // in mode 3.
         x.mode = 1;
         x.tvi = 0;
         execute(x, 1, b);
       },
       "Voltage integrator time constant cannot be zero"},
      {"classic RN below 2", classic_b([](Classic& k) { k.z3 = 1.999; }),
       "THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 !"},
      {"classic tiny Z+", classic_n([](Classic& k) { k.z1 = 1e-4; }), "IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !"},
      {"classic branch angle", classic_b([](Classic& k) { k.z2 = 89.991; }), "Invalid +ve Sequence Impedance Entered!"},
      {"classic node angle 0", classic_n([](Classic& k) { k.z2 = 0; }),
       "Positive sequence impedance angle must be above 0"},
      {"classic node angle 90", classic_n([](Classic& k) { k.z2 = 90; }),
       "Positive sequence impedance angle must be below 90"},
      {"classic zero angle 0", classic_n([](Classic& k) { k.zero = 1; k.z4 = 20; k.z5 = 0; }),
       "Zero sequence impedance angle must be above 0"},
      {"classic direct Z0", classic_b([](Classic& k) { k.z1 = -50; k.z2 = 1; k.z3 = 0.1; k.z4 = 1e-4; k.z5 = 0.1;
                                                       k.zero = 1; }),
       "Mag. must be > 0.01% of base impedance!"},
      {"classic direct Z0, node form",
       classic_n([](Classic& k) { k.z1 = -50; k.z2 = 1; k.z3 = 0.1; k.z4 = 1e-4; k.z5 = 0.1; k.zero = 1; }),
       "IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state();
    network(3, 50e-6);
    const SixBranches b = actest::source_branches(1);
    begin();
    // The stop arrives as an exception, so the loop can go on; fresh_state() at its top clears
    // what the aborted call left behind.
    EXPECT_THROW(c.call(b), AbnormalStop);
    EXPECT_NE(console().find(c.text), std::string::npos) << console();
    // The classic forms and the configured one report under the same routine name, whichever of
    // them raised the error.
    EXPECT_NE(console().find("Abnormal termination of KARVO by ESYS65"), std::string::npos) << console();
  }
}

TEST_F(AcSource, ClassicChecksAdmitTheirLimits) {
  struct Case {
    const char* name;
    bool node_form;
    real angle, rn;
  };
  // These are the accepted neighbours of rejected values: RN 1.999 and 89.991 degrees fail in the
  // branch form. The node form takes 89.991 and rejects 90.
  for (const Case& c : {Case{"RN exactly 2", false, 80, 2.0}, Case{"angle 89.99", false, 89.99, 3},
                        Case{"node form has no upper angle check", true, 89.991, 3}}) {
    SCOPED_TRACE(c.name);
    fresh_state();
    network(3, 50e-6);
    const SixBranches b = actest::source_branches(1);
    begin();
    Classic k;
    k.z2 = c.angle;
    k.z3 = c.rn;
    Exe x;
    if (c.node_form)
      EXPECT_NO_THROW(execute_n(x, k, 1, 1, 2, 3, 0));
    else
      EXPECT_NO_THROW(execute_b(x, k, 1, b));
    // The source is the first to claim stor, so its layout offset can be used as the index
    // directly. A positive conductance shows that the constants were computed, not merely that no
    // stop occurred.
    EXPECT_GT(e_s2::stor(acsrc_layout::kG), 0.0);
  }
}

// The zero sequence equal to the positive one needs no mutual coupling;
// a missing phase drops the zero sequence.
TEST_F(AcSource, ZeroSequenceCouplingEdgeCases) {
  network(3, 50e-6);
  SixBranches b = actest::source_branches(1);
  begin();
  Cfg c;
  c.ztype = 1;
  c.zero = 1;
  c.form = 0;
  c.rs = 5;
  // R0 // L0 with L0 huge: G0 = 1/R0 = G.
  c.r0 = 5;
  c.l0 = 1e12;
  configure(c, 1, b);
  EXPECT_TRUE(rt_config::rtcl(1));
  // Offset 3 of the rtcf block is the mutual term, which vanishes when both sequences have the
  // conductance 1/5 = 0.2.
  EXPECT_EQ(rt_config::rtcf(1 + 3), 0.0);
  EXPECT_EQ(branches::geq(b.ab, 1), 0.0);
  // An inter-phase conductance of 0 has no finite reciprocal, so the record carries 1e6 ohm in its
  // place.
  EXPECT_EQ(harmimp::branch_r(b.bc, 1), 1e6);
  EXPECT_NEAR(branches::geq(b.a, 1), 0.2, 1e-12);

  fresh_state();
  network(3, 50e-6);
  b = actest::source_branches(1);
  begin();
  c.l0 = 0.1;
  SixBranches missing = b;
  missing.c = 0;
  // A marker value: if the configuration wrote to the inter-phase branch although the zero
  // sequence is dropped, 0.25 would be gone.
  branches::geq(b.ca, 1) = 0.25;
  configure(c, 1, missing);
  // The request flag c.zero is still 1 here, so the false entry and record type 4 show that the
  // missing phase overrode it.
  EXPECT_FALSE(rt_config::rtcl(1));
  EXPECT_EQ(harmimp::harm_type(1), 4);
  EXPECT_EQ(branches::geq(b.ca, 1), 0.25);
  // Phase C exists in the network but was passed as 0, so its conductance must stay untouched.
  EXPECT_EQ(branches::geq(b.c, 1), 0.0);
}

}  // namespace
}  // namespace karvo::nettest
