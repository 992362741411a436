// Three-phase AC sources: the configured pair, the classic branch and node
// forms, and the pole, integrator and R-R//L history routines they share.
#include "engine/components/acsource.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/utilities.h"
#include "engine/storage/matrices.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr real kDegree = 0.017453292519943;
constexpr real kToDegrees = 57.29577951308232;
constexpr real kThird = 2.094395102393195;       // 120 degrees
constexpr real kOneThird = 0.333333333333333;
constexpr real kPeakPhase = 0.816496580927726;   // sqrt(2/3): line-to-line RMS to phase peak
// The spread between the highest and lowest of three balanced phase voltages averages 3 sqrt(2) /
// pi = 1.3505 times the line-to-line RMS value; this factor undoes that.
constexpr real kRmsOfSpread = 0.740480489693061;  // pi / (3 sqrt 2)
constexpr real kInvSqrt3 = 0.577350269189626;

constexpr std::string_view kBranchName = "ESYS65_B    ";
constexpr std::string_view kNodeName = "ESYS65      ";

// Angle in degrees of a rectangular pair, 0 when both parts are within
// 1e-20 of zero.
real angle_of(real x, real y) {
  // Without the threshold, round-off residues would give an arbitrary angle: the pair (-1e-25, 0)
  // would read as 180 degrees.
  return (std::abs(x) <= 1e-20 && std::abs(y) <= 1e-20) ? 0.0 : std::atan2(y, x) * kToDegrees;
}

// A fatal data error of the source: the warning with the component's
// identity, then the abnormal termination under the routine's name.
[[noreturn]] void data_error(std::string_view name, std::string_view text) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
  karvo_quit(name, 0);
}

// The branches of the branch form: each one given (a positive number) must
// be a model-defined branch of the subsystem.
void check_branches(std::string_view name, integer ss, const integer (&br)[6]) {
  karvo_testssn(name, ss);
  for (integer b : br) {
    if (b <= 0) continue;
    karvo_testbrn(name, b, ss);
    karvo_testdefrd(name, b, ss);
  }
}

// The elements of one source: positive sequence Rs + Rp // Lp, zero
// sequence R0 // L0.
struct Elements {
  real rs = 0, rp = 0, lp = 0, r0 = 0, l0 = 0;
};

// Trapezoidal companion constants of the elements with time step dt.
struct Companion {
  // g and g0 are the positive and zero sequence conductances, and gm is the coupling between
  // phases. a1 and a2 weigh the previous current and voltage of the parallel part in rrl3; a10 and
  // a20 do the same for the zero sequence.
  real g = 0, y = 0, g0 = 0, gm = 0, a1 = 0, a2 = 0, rs = 0, a10 = 0, a20 = 0;
};

// The trapezoidal rule turns Rp // Lp into a resistance a1 = 2 Lp Rp / (dt Rp + 2 Lp) with a
// history term, and g is 1 / (Rs + a1). With dt = 50e-6, Rs = 1, Rp = 100 and Lp = 0.1, a1 is
// 97.56, a2 is 0.951 and g is 0.01015. Callers ask for the zero sequence only when R0 and L0 are
// at least 1e-6, since both are divisors here.
Companion companion_of(const Elements& x, bool zero) {
  const real dt = e_s1::delt;
  Companion c;
  c.rs = x.rs;
  // a1 and a2 stay 0 in this case, so the history current in rrl3 reduces to g times the EMF. The
  // cap of 1e6 avoids dividing by a tiny Rs.
  if (x.lp < 1e-6 || x.rp < 1e-6) {
    // The parallel part is dropped: Rs alone, a near short when it is tiny.
    c.g = x.rs < 1e-6 ? 1e6 : 1.0 / x.rs;
  } else {
    const real den = dt * x.rp + 2.0 * x.lp;
    c.g = den / (dt * x.rp * x.rs + 2.0 * x.lp * x.rs + 2.0 * x.lp * x.rp);
    c.a1 = 2.0 * x.lp * x.rp / den;
    c.a2 = (2.0 * x.lp - dt * x.rp) / den;
  }
  if (zero) {
    c.g0 = dt / (2.0 * x.l0) + 1.0 / x.r0;
    // d is the zero sequence resistance less the positive sequence one. Three conductances g
    // meeting at a point tied to the neutral through d / 3 reduce to a mutual term gm, with g + 3
    // gm = g0. For 1/g = 10 and 1/g0 = 40, d = 30, y = 0.4 and gm = -0.025, and g + 3 gm = 0.025.
    // When d is near 0 the sequences are equal and the phases stay uncoupled.
    const real d = 1.0 / c.g0 - 1.0 / c.g;
    if (std::abs(d) > 1e-10) {
      c.y = 3.0 * (c.g + 1.0 / d);
      c.gm = -c.g * c.g / c.y;
    }
    const real den0 = dt * x.r0 + 2.0 * x.l0;
    c.a10 = 2.0 * x.l0 * x.r0 / den0;
    c.a20 = (2.0 * x.l0 - dt * x.r0) / den0;
  }
  return c;
}

// The phase nodes and the neutral of the branch forms: the phase node of a
// branch is its to-node, or its from-node when the to-node is ground; the
// neutral is the other end of the phase-A branch. An absent phase (branch
// number not above 0) has node 0.
struct Terminals {
  integer phase[3] = {0, 0, 0};
  integer neutral = 0;
};

Terminals branch_terminals(integer ss, const integer (&br)[3]) {
  Terminals t;
  for (int k = 0; k < 3; ++k) {
    if (br[k] <= 0) continue;
    const integer to = branches::iet(br[k], ss);
    t.phase[k] = to != 0 ? to : branches::ief(br[k], ss);
  }
  // Phase A alone decides the neutral. A branch from node 7 to node 4 gives phase node 4 and
  // neutral 7; one from node 7 to ground gives phase node 7 and neutral 0. With phase A absent,
  // the other phases are measured against ground.
  if (br[0] > 0 && branches::iet(br[0], ss) != 0) t.neutral = branches::ief(br[0], ss);
  return t;
}

bool all_phases(const Terminals& t) { return t.phase[0] > 0 && t.phase[1] > 0 && t.phase[2] > 0; }

// The branch tables of the six branches and the harmonic impedance record
// (type 3 with zero sequence, else 4).
void set_branches(integer ss, const integer (&br)[6], const Companion& c, bool zero, const Elements& x) {
  // The coupled source is spread over six branches: g + 3 gm from each phase to the neutral, and
  // -gm between each pair of phases. A phase node then sees g + 3 gm - 2 gm = g + gm in all, the
  // diagonal term of the coupled matrix.
  const real gp = zero ? c.g + 3.0 * c.gm : c.g;
  for (int k = 0; k < 3; ++k) {
    if (br[k] <= 0) continue;
    branches::defrdbr(br[k], ss) = true;
    branches::geq(br[k], ss) = gp;
    harmimp::branch_r(br[k], ss) = 1.0 / gp;
  }
  if (zero) {
    for (int k = 3; k < 6; ++k) {
      if (br[k] <= 0) continue;
      branches::geq(br[k], ss) = -c.gm;
      branches::defrdbr(br[k], ss) = true;
      // With almost no coupling the branch counts as 1e6 ohms, which avoids dividing by a
      // conductance near 0.
      harmimp::branch_r(br[k], ss) = std::abs(c.gm) > 1e-6 ? 1.0 / branches::geq(br[k], ss) : 1e6;
    }
  }
  using namespace harmimp;
  const integer r = harm_new_record(zero ? 3 : 4, ss);
  // The branch tables are already set by now, so a record number of 0 skips only the harmonic
  // values.
  if (r == 0) return;
  for (integer k = 0; k < 6; ++k) harm_node(r, k + 1) = br[k];
  // The record takes the physical elements and not the companion values, which change with the
  // time step.
  harm_var(r, 1) = x.rs;
  harm_var(r, 2) = x.rp;
  harm_var(r, 3) = x.lp;
  harm_var(r, 4) = zero ? x.r0 : 0.0;
  harm_var(r, 5) = zero ? x.l0 : 0.0;
}

// The root of the R-R//L fit: the parallel reactance beyond X that gives
// the impedance |Z| at the angle at the base frequency and the same angle
// at RN times it.
real rrl_root(real x, real tan_angle, real rn) {
  // Solves a d^2 + b d + c = 0. For RN above 1 a and c have opposite signs, so the square root is
  // real and exactly one root is positive. RN = 1 would make a zero, so the configured form raises
  // RN to at least 2 before calling.
  const real a = std::sqrt(x) * rn * (1.0 - rn);
  const real b = tan_angle * x * (1.0 - rn * rn);
  const real c = x * std::sqrt(x) * (rn - 1.0);
  const real s = std::sqrt(b * b - 4.0 * a * c);
  const real d = (-s - b) / (2.0 * a);
  return d > 0.0 ? d : (s - b) / (2.0 * a);
}

// Type-4 elements from X = |Z| sin(angle), the root D and the angle.
void rrl_elements(real x, real d, real tan_angle, real rn, real w, Elements& e) {
  // Any d gives a parallel part with reactance x at the base frequency; rs then sets the angle at
  // RN times it, and the root d makes the base angle agree. For x = 1, 45 degrees and RN = 2, d is
  // 0.281, the parallel reactance 1.079, rp 3.842 and rs 0.719.
  const real xl = d * d + x;
  e.lp = xl / w;
  e.rp = xl * std::sqrt(x / (xl - x));
  const real k = rn * xl / e.rp;
  const real m = rn * xl / (tan_angle * e.rp);
  e.rs = e.rp * (m - k * k) / (k * k + 1.0);
}

// Base quantities every form divides by.
void check_bases(std::string_view name, real base_voltage, real base_vmeas, real base_power) {
  if (std::abs(base_voltage) <= 1e-20) data_error(name, "Base voltage cannot be zero");
  if (std::abs(base_vmeas) <= 1e-20) data_error(name, "Base voltage of measured nodes cannot be zero");
  if (std::abs(base_power) <= 1e-20) data_error(name, "Base power cannot be zero");
}

// What one step of a source reads: its constants, its connection and its
// inputs.
struct StepConstants {
  real g, g0, a1, a2, rs, a10, a20, inv_vbase, inv_vmeas, inv_sbase;
  bool zero;
};

// The branch forms put their conductances in the branch tables and their history currents in ccbr.
// The node form stamps the conductance matrix itself and injects into the nodes through ccin.
enum class Form { kBranch, kNode };

struct Connection {
  Form form;
  std::string_view name;
  integer ss;
  Terminals t;
  // Null for the node form, so it may be read only under Form::kBranch. The array belongs to the
  // caller and must outlive the step.
  const integer* br;  // the six branches of the branch forms
  integer ss_meas;
  // When one of these is not a positive node number, the measured voltage input is 0.
  integer meas[3];
};

struct StepInputs {
  integer mode;
  real frequency, emf, ramp_t, g[3], angle, vref, t_vmeas, t_vint, pref, t_pmeas, t_aint;
};

struct StepOutputs {
  // emf is per unit of the base voltage and angle is in degrees, whereas the source's storage
  // keeps the angle in radians.
  real p = 0, q = 0, emf = 0, angle = 0;
  real i[3] = {0, 0, 0};
};

real node_voltage(integer node, integer ss) { return node > 0 ? e_s0::vdc(node, ss) : 0.0; }

// Time-zero presets of every form: the phase accumulator one step back, the
// integrator gains, the magnitude and the angle.
void preset(const Loc<real>& s, const StepInputs& in, real inv_vbase) {
  using namespace acsrc_layout;
  const real dt = e_s1::delt;
  // source_step advances the accumulator before using it, so the time-zero solution falls on phase
  // 0.
  s(kAccumulator) = -(in.frequency * dt * kTwoPi);
  // innew3 sets its gain only when it is called at time zero. Presetting it here lets an
  // integrator that first runs after a later mode change work with the right gain: dt = 50e-6 and
  // T = 0.05 give 5e-4.
  s(kVoltageIntegrator + 2) = in.t_vint >= 1e-8 ? 0.5 * dt / in.t_vint : 0.0;
  s(kAngleIntegrator + 2) = in.t_aint >= 1e-8 ? 0.5 * dt / in.t_aint : 0.0;
  s(kMagnitude) = in.emf * inv_vbase;
  s(kAngle) = in.angle;
}

// One step of a source, from the latches to the storage of the regulated
// magnitude and angle. nexc is at the call's base n0 on entry and n0 + 65
// on return.
void source_step(const Loc<real>& s, integer n0, const StepConstants& k, const Connection& cn, const StepInputs& in,
                 StepOutputs& out) {
  using namespace acsrc_layout;
  const real dt = e_s1::delt;
  const integer mode = in.mode;
  // Unknown modes regulate nothing, as mode 0.
  const integer act = (mode >= 1 && mode <= 3) ? mode : 0;
  // Mode 1 regulates voltage and angle, mode 2 voltage alone and mode 3 angle alone.
  const bool regulates_v = act == 1 || act == 2;
  const bool regulates_a = act == 1 || act == 3;
  if (e_s1::timezero) {
    // The integrators start with a gain of 0.5 dt / T.
    if (regulates_v && std::abs(in.t_vint) <= 1e-20)
      data_error(cn.name, "Voltage integrator time constant cannot be zero");
    if (regulates_a && std::abs(in.t_aint) <= 1e-20)
      data_error(cn.name, "Angle integrator time constant cannot be zero");
  }
  // The blocks below claim storage from location 21 on in a fixed order: ramp 2, phase histories
  // 9, zero sequence 8, three filters of 4 each, two integrators of 3 each, and 8 at the end,
  // which makes 65. A path that skips a block must still advance nexc by its size, or later blocks
  // would pick up each other's history.
  e_s2::nexc = n0 + 20;
  const Terminals& t = cn.t;
  const integer ss = cn.ss;

  // The latches are set by a regulating mode and not cleared here, so after regulation ends the
  // source keeps its last regulated magnitude and angle instead of jumping back to the inputs.
  // With a phase missing they are not set, and the inputs go on driving the EMF.
  if (all_phases(t)) {
    if (mode == 1 || mode == 2) s(kVoltageLatch) = 1.0;
    if (mode == 1 || mode == 3) s(kAngleLatch) = 1.0;
  }
  if (s(kVoltageLatch) < 0.5) s(kMagnitude) = in.emf * k.inv_vbase;
  if (s(kAngleLatch) < 0.5) s(kAngle) = in.angle;
  out.emf = s(kMagnitude);
  // Turns the per-unit magnitude into a phase peak: 1.0 on a base of 230 gives 187.8.
  real x = s(kMagnitude) * kPeakPhase / k.inv_vbase;
  const real psi = s(kAngle);

  real th = s(kAccumulator) + dt * (in.frequency * kTwoPi);
  // Wrapping keeps the sine's argument small over long runs. One subtraction is enough while a
  // step advances by less than a full turn.
  if (th > kTwoPi) th -= kTwoPi;
  s(kAccumulator) = th;

  // Magnitude ramp; bypassed while regulating, its output tracking x.
  if (act == 0 || e_s1::timezero) {
    x = rpnew2(1.0, in.ramp_t, x);
  } else {
    // Keeping the filter's output at the regulated value means a return to mode 0 starts ramping
    // from there, not from an old value.
    s(kRampOut) = x;
    e_s2::nexc += 2;
  }
  if (e_s1::timezero) {
    // The filter call at time zero is still needed to set its step factor. Clearing the output
    // afterwards makes the EMF ramp up from 0 in mode 0.
    x = 0.0;
    s(kRampOut) = 0.0;
  }

  // EMFs and terminal voltages, without their zero sequence when the
  // zero sequence is modelled on its own.
  constexpr real kShift[3] = {0.0, -kThird, kThird};
  real e[3];
  real u[3];
  const real vn = node_voltage(t.neutral, ss);
  for (int p = 0; p < 3; ++p) {
    const bool present = t.phase[p] > 0;
    e[p] = present ? x * in.g[p] * std::sin(th + psi + kShift[p]) : 0.0;
    u[p] = present ? e_s0::vdc(t.phase[p], ss) - vn : 0.0;
  }
  // Dividing by three supposes three phases. These means are used only with the zero sequence
  // flag, which is set only when all three phase nodes exist.
  const real e0 = (e[0] + e[1] + e[2]) * kOneThird;
  const real u0 = (u[0] + u[1] + u[2]) * kOneThird;
  if (k.zero) {
    for (int p = 0; p < 3; ++p) {
      e[p] -= e0;
      u[p] -= u0;
    }
  }

  // Companion histories.
  real h[3];
  real c[3];
  // Returns the history current of each phase and sets c[p] to the current that flowed in the
  // previous solution.
  for (int p = 0; p < 3; ++p) h[p] = rrl3(k.a1, k.a2, k.rs, k.g, u[p], e[p], c[p]);
  real h0 = 0.0;
  real c0 = 0.0;
  if (k.zero) {
    // The zero sequence circuit R0 // L0 goes through the same routine with a series resistance of
    // 0.
    h0 = rrl3(k.a10, k.a20, 0.0, k.g0, u0, e0, c0);
    e_s2::nexc += 5;
  } else {
    e_s2::nexc += 8;
  }

  // Currents into the network, and the terminal currents of the previous
  // solution.
  real i[3];
  real i0 = 0.0;
  if (cn.form == Form::kBranch) {
    const integer* br = cn.br;
    for (int p = 0; p < 3; ++p)
      if (br[p] > 0) branches::ccbr(br[p], ss) = h[p] + h0;
    auto cur = [&](integer b) { return b > 0 ? branches::cbr(b, ss) : 0.0; };
    // The currents between phases cancel in the sum of the three, so the mean below comes from the
    // phase branches alone.
    i[0] = cur(br[0]) - cur(br[3]) + cur(br[5]);
    i[1] = cur(br[1]) + cur(br[3]) - cur(br[4]);
    i[2] = cur(br[2]) + cur(br[4]) - cur(br[5]);
    if (k.zero) {
      i0 = (i[0] + i[1] + i[2]) * kOneThird;
      for (real& v : i) v -= i0;
    }
  } else {
    for (int p = 0; p < 3; ++p)
      if (t.phase[p] > 0) e_s0::ccin(t.phase[p], ss) += h[p] + h0;
    // The neutral takes back what the phases inject, so the source adds no net current to the
    // network. ccin is added to, not assigned, because other components may inject into the same
    // nodes.
    if (t.neutral > 0) e_s0::ccin(t.neutral, ss) += -h[0] - h[1] - h[2] - 3.0 * h0;
    for (int p = 0; p < 3; ++p) i[p] = c[p] + c0;
  }
  // For the branch form this puts back the mean taken out above. For the node form i0 is 0 and c0
  // is already included.
  for (int p = 0; p < 3; ++p) out.i[p] = i[p] + i0;

  // Measured voltage, active and reactive power.
  real dv = 0.0;
  if (cn.meas[0] > 0 && cn.meas[1] > 0 && cn.meas[2] > 0) {
    const real va = e_s0::vdc(cn.meas[0], cn.ss_meas);
    const real vb = e_s0::vdc(cn.meas[1], cn.ss_meas);
    const real vc = e_s0::vdc(cn.meas[2], cn.ss_meas);
    // The spread of the three voltages needs no neutral, and a zero sequence common to all three
    // cancels in it.
    dv = std::max({va, vb, vc}) - std::min({va, vb, vc});
  }
  const real vm = rpnew2(kRmsOfSpread, in.t_vmeas, dv) * k.inv_vmeas;
  e_s2::nexc += 2;
  const real* it = out.i;
  // When the zero sequence is modelled, the three voltages add up to 0, so the zero sequence
  // current contributes nothing to P.
  const real p = u[0] * it[0] + u[1] * it[1] + u[2] * it[2];
  out.p = rpnew2(1.0, in.t_pmeas, p) * k.inv_sbase;
  e_s2::nexc += 2;
  // For a balanced set, the voltage from B to C lags phase A by 90 degrees and is sqrt(3) times as
  // large, so this sum gives Q without a derivative. The differences add up to 0, which removes
  // the zero sequence current here too.
  const real q = (it[0] * (u[1] - u[2]) + it[1] * (u[2] - u[0]) + it[2] * (u[0] - u[1])) * kInvSqrt3;
  out.q = rpnew2(1.0, in.t_pmeas, q) * k.inv_sbase;
  e_s2::nexc += 2;

  // Bumpless transfer: on leaving a mode, the integrators that start
  // running are preset so that their next output is the present value.
  const integer prev = nint(s(kPreviousMode));
  // In mode 1 both integrators were already running, so leaving it needs no preset. From mode 0
  // both are preset, from mode 2 only the angle's and from mode 3 only the voltage's.
  if (prev != 1 && mode != prev) {
    const real ev = in.vref - vm;
    const real ep = in.pref - out.p;
    if (prev != 2) {
      // innew3 adds this half step to the one for the present error. With an error of 0.02 and a
      // gain of 5e-4 it holds -1e-5, the new half step is 1e-5, and the output equals the stored
      // magnitude.
      s(kVoltageIntegrator) = -ev * s(kVoltageIntegrator + 2);
      s(kVoltageIntegrator + 1) = s(kMagnitude);
    }
    if (prev != 3) {
      s(kAngleIntegrator) = -ep * s(kAngleIntegrator + 2);
      s(kAngleIntegrator + 1) = s(kAngle);
    }
  }

  real angle = s(kAngle);
  if (regulates_v) {
    // The start value 0 counts only at time zero; later the integrator continues from its stored
    // state. The error must be formed after the filters above have run.
    out.emf = innew3(0.0, -3.0 * in.vref, 3.0 * in.vref, in.t_vint, in.vref - vm);
  } else {
    out.emf = s(kMagnitude);
    e_s2::nexc += 3;
  }
  if (regulates_a) {
    angle = innew3(0.0, -kPi, kPi, in.t_aint, in.pref - out.p);
  } else {
    e_s2::nexc += 3;
  }
  // This step's EMFs are already formed, so the regulated magnitude and angle take effect at the
  // next step.
  s(kMagnitude) = out.emf;
  s(kAngle) = angle;
  out.angle = angle * kToDegrees;
  s(kPreviousMode) = static_cast<real>(mode);
  e_s2::nexc += 8;
}

// Claims the 65 locations of a source (checking the limit once) and
// returns them; nexc is left at the base of the claim.
Loc<real> claim_source(integer& n0) {
  n0 = e_s2::nexc;
  Loc<real> s = claim_stor(acsrc_layout::kStor);
  e_s2::nexc = n0;
  return s;
}

// The five impedance values of the classic forms to elements, with their
// checks; the zero-sequence flag argument as given (1 asks for it).
Elements classic_elements(std::string_view name, Form form, const integer (&nodes)[3], integer ss,
                          const real (&z)[5], real w, real zb, bool zero_asked) {
  Elements e;
  const real subsystem = static_cast<real>(ss);
  // The sign of the first value selects the meaning of all five. Positive: |Z|, its angle, RN,
  // |Z0| and its angle. Otherwise: -Rp, Rs, Lp, R0 and L0, so -100 means an Rp of 100.
  if (z[0] > 0.0) {
    const real zmag = z[0];
    const real deg = z[1];
    const real rn = z[2];
    if (zmag < 1e-5 * zb) outmsg(408, nodes[0], nodes[1], nodes[2], subsystem, zb, "");
    if (form == Form::kBranch && (deg > 89.99 || deg < 0.0)) {
      say({"Invalid +ve Sequence Impedance Entered!"});
      say({"0 < Phase Angle < 89.9 deg!"});
      say({"Aborting....."});
      karvo_quit(name, 0);
    }
    if (zero_asked && z[3] < 1e-5 * zb) outmsg(409, nodes[0], nodes[1], nodes[2], subsystem, zb, "");
    if (rn < 2.0) outmsg(410, nodes[0], nodes[1], nodes[2], subsystem, zb, "");
    // X = 0 leaves the fit undefined; an angle of 0 or below, or of 90 or
    // above, has no R-R//L.
    if (deg < 1e-20) data_error(name, "Positive sequence impedance angle must be above 0");
    if (deg >= 90.0) data_error(name, "Positive sequence impedance angle must be below 90");
    if (w <= 1e-20) data_error(name, "Base frequency cannot be zero");
    const real a = deg * kDegree;
    const real x = zmag * std::sin(a);
    const real d = rrl_root(x, std::tan(a), rn);
    rrl_elements(x, d, std::tan(a), rn, w, e);
    const real a0 = z[4] * kDegree;
    if (zero_asked && z[4] < 1e-20) data_error(name, "Zero sequence impedance angle must be above 0");
    // A parallel R0 // L0 of magnitude |Z0| at an angle has R0 = |Z0| / cos and w L0 = |Z0| / sin:
    // 10 ohms at 60 degrees give 20 and 11.55 ohms. The test on the sine matters when no zero
    // sequence is asked for and the angle may be 0.
    e.r0 = z[3] / std::cos(a0);
    e.l0 = std::abs(std::sin(a0)) > 1e-20 ? z[3] / (w * std::sin(a0)) : 0.0;
  } else {
    e.rp = -z[0];
    e.rs = z[1];
    e.lp = z[2];
    e.r0 = z[3];
    e.l0 = z[4];
    if (zero_asked && (e.r0 < 1e-5 * zb || w * e.l0 < 1e-5 * zb)) {
      if (form == Form::kNode) outmsg(409, nodes[0], nodes[1], nodes[2], subsystem, zb, "");  // fatal
      say({"Invalid Zero Sequence Impedance Entered!"});
      say({"0<Phase Angle< 90 deg and "});
      say({"Mag. must be > 0.01% of base impedance!"});
      say({"Aborting....."});
      karvo_quit(name, 0);
    }
  }
  return e;
}

// Time zero of the classic forms: constants into locations 7 to 20.
void classic_constants(const Loc<real>& s, const Companion& c, bool zero, real base_voltage,
                                real base_vmeas, real base_power) {
  using namespace acsrc_layout;
  s(kG) = c.g;
  s(kY) = c.y;
  s(kG0) = c.g0;
  s(kGm) = c.gm;
  s(kA1) = c.a1;
  s(kA2) = c.a2;
  s(kRs) = c.rs;
  s(kA10) = c.a10;
  s(kA20) = c.a20;
  // The storage holds reals, so the flag is kept as 1.0 or 0.0 and read back through nint.
  s(kZeroFlag) = zero ? 1.0 : 0.0;
  s(kInvVbase) = 1.0 / base_voltage;
  s(kInvVmeas) = 1.0 / base_vmeas;
  s(kInvSbase) = 1.0 / base_power;
}

StepConstants stored_constants(const Loc<real>& s) {
  using namespace acsrc_layout;
  return StepConstants{s(kG),    s(kG0),       s(kA1),       s(kA2),       s(kRs),
                       s(kA10),  s(kA20),      s(kInvVbase), s(kInvVmeas), s(kInvSbase),
                       nint(s(kZeroFlag)) == 1};
}

// The classic forms' time zero up to the elements and their companion.
struct ClassicSetup {
  Elements e;
  Companion c;
  bool zero = false;
};

ClassicSetup classic_setup(std::string_view name, Form form, const integer (&nodes)[3], integer ss,
                           const real (&z)[5], real base_frequency, real base_voltage, real base_power,
                           real base_vmeas, integer zero_arg) {
  ClassicSetup r;
  const real w = kTwoPi * base_frequency;
  // The bases are checked only after the elements, so a zero base power must not divide here. A
  // base voltage of 230 and a base power of 100 give 529 ohms.
  const real zb = base_power >= 1e-10 ? base_voltage * base_voltage / base_power : 1e10;
  const bool zero_asked = zero_arg == 1;
  r.e = classic_elements(name, form, nodes, ss, z, w, zb, zero_asked);
  check_bases(name, base_voltage, base_vmeas, base_power);
  // A zero sequence that is asked for is dropped without a message when its elements are too small
  // or a phase node is missing. This has to be settled before companion_of, which divides by R0
  // and L0.
  r.zero = zero_asked && r.e.r0 >= 1e-6 && r.e.l0 >= 1e-6 && nodes[0] >= 1 && nodes[1] >= 1 && nodes[2] >= 1;
  r.c = companion_of(r.e, r.zero);
  return r;
}

}  // namespace

// A first-order lag that moves the output by the fraction 1 - exp(-dt / T) of its distance to gain
// * x. For dt = 50e-6 and T = 0.01 the fraction is 0.00499; a T near 0 makes it 1, so the output
// follows the input. It starts settled at gain * x. The fraction is formed only at time zero, so
// later changes of T have no effect.
real rpnew2(const real& gain, const real& t, const real& x) {
  Loc<real> s = claim_stor(2);
  if (e_s1::timezero) {
    s(1) = std::abs(t) < 1e-20 ? 1.0 : 1.0 - std::exp(-e_s1::delt / t);
    s(2) = gain * x;
  }
  const real y = s(2) + (gain * x - s(2)) * s(1);
  s(2) = y;
  return y;
}

// A trapezoidal integrator: each step adds half a step of the present input and half a step of the
// previous one, kept in s(1). The limited output is what is stored, so the integrator does not
// wind up beyond its limits. T must not be 0 at time zero; source_step checks this for the modes
// that start out regulating.
real innew3(const real& y0, const real& lower, const real& upper, const real& t, const real& x) {
  Loc<real> s = claim_stor(3);
  if (e_s1::timezero) {
    s(2) = y0;
    s(3) = 0.5 * e_s1::delt / t;
    s(1) = x * s(3);
  }
  const real a = x * s(3);
  real y = s(2) + a + s(1);
  s(1) = a;
  if (y > upper) y = upper;
  if (y < lower) y = lower;
  s(2) = y;
  return y;
}

real rrl3(const real& a1, const real& a2, const real& rs, const real& g, const real& u, const real& e, real& c) {
  Loc<real> s = claim_stor(3);
  // The current of the last solution follows from the old history and the voltage just solved, so
  // it must be taken before s(1) is overwritten.
  c = s(1) - g * u;
  // The last bracket is minus the previous voltage across the parallel part, which is why it uses
  // the EMF stored one call earlier.
  const real h = g * (e + a1 * c + a2 * (u - s(2) + rs * c));
  s(1) = h;
  s(2) = e;
  return h;
}

// Works out the constants that esys651_exe reads back at each step. Both claim the same number of
// reals and logicals, so their claims must stay matched in size and order. Errors in the data end
// the run before anything is stored.
void esys651_cfg(const integer& kind, const integer& ztype, const integer& form, const integer& zero,
                 const integer& emf_spec, const integer& ss, const integer& br_a, const integer& br_b,
                 const integer& br_c, const integer& br_ab, const integer& br_bc, const integer& br_ca,
                 const real& base_frequency, const real& frequency, const real& angle, const real& voltage,
                 const real& p, const real& q, const real& base_power, const real& base_voltage,
                 const real& base_vmeas, const real& zmag, const real& zangle, const real& rn, const real& rs,
                 const real& rp, const real& lp, const real& z0mag, const real& z0angle, const real& r0,
                 const real& l0) {
  const std::string_view name = kBranchName;
  const integer br[6] = {br_a, br_b, br_c, br_ab, br_bc, br_ca};
  check_branches(name, ss, br);
  if (ztype < 1 || ztype > 4)
    data_error(name, "Impedance type " + std::to_string(ztype) + " is none of 1 (R), 2 (L), 3 (R//L), 4 (R-R//L)");

  const real w = kTwoPi * base_frequency;
  bool zero_flag = zero != 0;
  const Terminals t = branch_terminals(ss, {br_a, br_b, br_c});
  const real zb = base_power >= 1e-10 ? base_voltage * base_voltage / base_power : 1e10;

  if (form == 1) {
    if (zmag < 1e-8 * zb) data_error(name, "Impedance[+] is < .000001% of Base Impedance");
    if ((ztype == 3 || ztype == 4) && (zangle > 89.99 || zangle < 0.0))
      data_error(name, "Invalid +ve Sequence Impedance Phase");
    if (zero_flag && z0mag < 1e-8 * zb) data_error(name, "Impedance[0] is < .000001% of Base Impedance");
    if (zero_flag && (z0angle > 90.0 || z0angle < 0.0)) data_error(name, "Invalid Zero Sequence Impedance Phase");
  } else {
    // A short is accepted in either part alone; the data fail only when Rs is tiny and the
    // parallel part, through Rp or Lp, is tiny too.
    if ((rp < 1e-8 * zb || w * lp < 1e-8 * zb) && rs < 1e-8 * zb)
      data_error(name, "Impedance[+] is < .000001% of Base Impedance");
    if (zero_flag && (r0 < 1e-5 * zb || w * l0 < 1e-5 * zb)) data_error(name, "Invalid Zero Sequence Impedance");
  }
  // Divisions the magnitude form would make by zero.
  if (form == 1) {
    if ((ztype == 3 || ztype == 4) && zangle < 1e-20)
      data_error(name, "Positive sequence impedance angle must be above 0");
    if ((ztype >= 2 || zero_flag) && w <= 1e-20) data_error(name, "Base frequency cannot be zero");
  }
  check_bases(name, base_voltage, base_vmeas, base_power);

  // Types 1 and 2 fix the angle themselves and ignore the one given.
  const real deg = ztype == 1 ? 0.0 : ztype == 2 ? 90.0 : zangle;
  const real a = deg * kDegree;
  const real x = zmag * std::sin(a);

  Elements e;
  if (zero_flag) {
    if (form == 1) {
      const real a0 = z0angle * kDegree;
      // At 90 degrees the resistor should draw nothing and the cosine would be 0, so a factor of
      // 1e6 is used: 10 ohms give an R0 of 1e7. The next line does the same for the inductor at 0
      // degrees.
      e.r0 = z0mag * (90.0 - z0angle < 1e-20 ? 1e6 : 1.0 / std::cos(a0));
      e.l0 = z0mag * (z0angle < 1e-20 ? 1e6 : 1.0 / std::sin(a0)) / w;
    } else {
      e.r0 = r0;
      e.l0 = l0;
    }
  }
  const real rn2 = rn < 2.0 ? 2.0 : rn;
  if (form == 1) {
    switch (ztype) {
      case 1:
        e.rs = zmag;
        e.rp = zmag;
        // A zero Lp makes companion_of drop the parallel part, so only Rs acts and Rp has no
        // effect on the companion constants.
        e.lp = 0.0;
        break;
      case 2:
        e.rs = 0.0;
        // kDegree is rounded, so this cosine is tiny but not 0. Rp comes out over 1e13 times |Z|,
        // which leaves Lp practically alone.
        e.rp = zmag / std::cos(90.0 * kDegree);
        e.lp = zmag / w;
        break;
      case 3:
        e.rs = 0.0;
        e.rp = zmag / std::cos(a);
        e.lp = zmag / (w * std::sin(a));
        break;
      case 4:
        rrl_elements(x, rrl_root(x, std::tan(a), rn2), std::tan(a), rn2, w, e);
        break;
      default:
        break;
    }
    if (ztype >= 1 && ztype <= 4) {
      if (deg < 1e-20) e.lp = 0.0;
      if (deg > 90.0) e.rp = 1e10;
    }
  } else {
    switch (ztype) {
      case 1:
        // Elements that a type does not name keep their initial 0, and the values given for them
        // are ignored.
        e.rs = rs;
        break;
      case 2:
        e.rp = 1e10;
        e.lp = lp;
        break;
      case 3:
        e.rp = rp;
        e.lp = lp;
        break;
      case 4:
        e.rs = rs;
        e.rp = rp;
        e.lp = lp;
        break;
      default:
        break;
    }
  }

  // The stored EMF, from the given magnitude and angle or from the terminal conditions.
  real emf_mag = voltage;
  real emf_ang = kind == 2 ? 1.570796326794896 : angle * kDegree;
  if (emf_spec == 1) {
    if (kind == 2) {
      // Adds the drop of the current p / voltage over Rs alone: 100 with p = 50 and Rs = 2 gives
      // 101.
      emf_mag = voltage > 1e-20 ? voltage + p * e.rs / voltage : 0.0;
      emf_ang = 1.570796326794896;
    } else {
      if (std::abs(voltage) <= 1e-20) data_error(name, "Terminal voltage cannot be zero");
      real zp_mag = 0.0;
      if (e.rp >= 1e-20 && e.lp >= 1e-20) {
        const real ir = 1.0 / e.rp;
        const real il = 1.0 / (w * e.lp);
        // Combines Rp and the reactance of Lp through their admittances; if either is missing the
        // magnitude stays 0 and only Rs remains.
        zp_mag = 1.0 / std::sqrt(ir * ir + il * il);
      }
      real zp_ang;
      if (e.lp < 1e-20)
        zp_ang = 0.0;
      else if (e.rp < 1e-20)
        zp_ang = 90.0;
      else
        zp_ang = std::atan2(1.0 / (w * e.lp), 1.0 / e.rp) * kToDegrees;
      const real zr = e.rs + zp_mag * std::cos(zp_ang * kDegree);
      const real zi = zp_mag * std::sin(zp_ang * kDegree);
      const real z_abs = std::hypot(zr, zi);
      const real z_ang = angle_of(zr, zi);
      real s_abs = std::hypot(p, q);
      // Kind 3 gives P and Q per unit of the base power. Their angle is the same either way.
      if (kind == 3) s_abs *= base_power;
      const real s_ang = angle_of(p, q);
      const real drop = s_abs * z_abs / voltage;
      // The EMF is the terminal voltage plus Z times the current, whose angle is the voltage's
      // less that of P + jQ; d is the negated angle of that drop. For a voltage of 1 at 0 degrees,
      // P = 1, Q = 0 and Z = j0.1, d is -90 degrees, er = 1 and ei = 0.1, so the EMF is 1.005 at
      // 5.71 degrees.
      const real d = (s_ang - z_ang - angle) * kDegree;
      const real phi = angle * kDegree;
      const real er = voltage * std::cos(phi) + drop * std::cos(d);
      const real ei = voltage * std::sin(phi) - drop * std::sin(d);
      emf_mag = std::hypot(er, ei);
      emf_ang = angle_of(er, ei) * kDegree;
    }
  }

  for (integer n : t.phase)
    if (n > 0) karvo_testnn(name, n, ss);

  // Must come before companion_of and set_branches, which both rely on usable R0 and L0 when the
  // flag is set.
  if (e.r0 < 1e-6 || e.l0 < 1e-6 || !all_phases(t)) zero_flag = false;
  const Companion c = companion_of(e, zero_flag);

  using namespace acsrc_rtc;
  Loc<real> k = claim_rtcf(kReals);
  Loc<logical> l = claim_rtcl(kLogicals);
  // The acsrc_rtc offsets count from 0 while the claimed block counts from 1.
  k(1 + kG) = c.g;
  k(1 + kY) = c.y;
  k(1 + kG0) = c.g0;
  k(1 + kGm) = c.gm;
  k(1 + kA1) = c.a1;
  k(1 + kA2) = c.a2;
  k(1 + kRs) = c.rs;
  k(1 + kA10) = c.a10;
  k(1 + kA20) = c.a20;
  k(1 + kInvVbase) = 1.0 / base_voltage;
  k(1 + kInvVmeas) = 1.0 / base_vmeas;
  k(1 + kInvSbase) = 1.0 / base_power;
  set_branches(ss, br, c, zero_flag, e);
  k(1 + kEmf) = emf_mag;
  k(1 + kEmfAngle) = emf_ang;
  k(1 + kFrequency) = frequency;
  l(1) = zero_flag;
}

void esys651_exe(const integer& ss, const integer& br_a, const integer& br_b, const integer& br_c,
                 const integer& br_ab, const integer& br_bc, const integer& br_ca, const integer& ss_meas,
                 const integer& m_a, const integer& m_b, const integer& m_c, const integer& mode,
                 const real& frequency, const real& emf, const real& ramp_t, const real& g_a, const real& g_b,
                 const real& g_c, const real& emf_angle, const real& vref, const real& t_vmeas,
                 const real& t_vint, const real& pref, const real& t_pmeas, const real& t_aint, real& p_out,
                 real& q_out, real& emf_out, real& angle_out) {
  using namespace acsrc_rtc;
  integer n0 = 0;
  const Loc<real> s = claim_source(n0);
  const Loc<real> k = claim_rtcf(kReals);
  const Loc<logical> l = claim_rtcl(kLogicals);
  const integer br[6] = {br_a, br_b, br_c, br_ab, br_bc, br_ca};
  const Connection cn{Form::kBranch, kBranchName, ss, branch_terminals(ss, {br_a, br_b, br_c}), br, ss_meas,
                      {m_a, m_b, m_c}};
  // The order must follow the fields of StepConstants, since the values are matched by position.
  const StepConstants kc{k(1 + kG),   k(1 + kG0),       k(1 + kA1),       k(1 + kA2),       k(1 + kRs),
                         k(1 + kA10), k(1 + kA20),      k(1 + kInvVbase), k(1 + kInvVmeas), k(1 + kInvSbase),
                         l(1)};
  const StepInputs in{mode, frequency, emf, ramp_t, {g_a, g_b, g_c}, emf_angle, vref, t_vmeas, t_vint, pref, t_pmeas,
                      t_aint};
  // Has to run before source_step, which advances the accumulator and reads the stored magnitude
  // and angle.
  if (e_s1::timezero) preset(s, in, kc.inv_vbase);
  StepOutputs out;
  source_step(s, n0, kc, cn, in, out);
  p_out = out.p;
  q_out = out.q;
  emf_out = out.emf;
  angle_out = out.angle;
}

void esys65_b(const integer& ss, const integer& br_a, const integer& br_b, const integer& br_c,
              const integer& br_ab, const integer& br_bc, const integer& br_ca, const integer& ss_meas,
              const integer& m_a, const integer& m_b, const integer& m_c, const real& z1, const real& z2,
              const real& z3, const real& z4, const real& z5, const real& base_frequency, const real& frequency,
              const integer& mode, const real& emf, const real& ramp_t, const real& g_a, const real& g_b,
              const real& g_c, const real& emf_angle, const real& base_voltage, const real& base_power,
              const real& vref, const real& base_vmeas, const real& t_vmeas, const real& t_vint, const real& pref,
              const real& t_pmeas, const real& t_aint, const integer& zero, real& p_out, real& q_out,
              real& emf_out, real& angle_out) {
  integer n0 = 0;
  const Loc<real> s = claim_source(n0);
  const integer br[6] = {br_a, br_b, br_c, br_ab, br_bc, br_ca};
  const StepInputs in{mode, frequency, emf, ramp_t, {g_a, g_b, g_c}, emf_angle, vref, t_vmeas, t_vint, pref, t_pmeas,
                      t_aint};
  if (e_s1::timezero) {
    // The branch numbers are checked before branch_terminals uses them to index the branch tables.
    check_branches(kBranchName, ss, br);
  }
  const Terminals t = branch_terminals(ss, {br_a, br_b, br_c});
  if (e_s1::timezero) {
    for (integer n : t.phase)
      if (n > 0) karvo_testnn(kBranchName, n, ss);
    const ClassicSetup cs = classic_setup(kBranchName, Form::kBranch, t.phase, ss, {z1, z2, z3, z4, z5},
                                          base_frequency, base_voltage, base_power, base_vmeas, zero);
    // Stored before preset reads kInvVbase from the same place; later steps take all their
    // constants from here and skip the impedance calculation.
    classic_constants(s, cs.c, cs.zero, base_voltage, base_vmeas, base_power);
    set_branches(ss, br, cs.c, cs.zero, cs.e);
    preset(s, in, s(acsrc_layout::kInvVbase));
  }
  const Connection cn{Form::kBranch, kBranchName, ss, t, br, ss_meas, {m_a, m_b, m_c}};
  StepOutputs out;
  source_step(s, n0, stored_constants(s), cn, in, out);
  p_out = out.p;
  q_out = out.q;
  emf_out = out.emf;
  angle_out = out.angle;
}

void esys65(const integer& ss, const integer& n_a, const integer& n_b, const integer& n_c, const integer& n_n,
            const integer& ss_meas, const integer& m_a, const integer& m_b, const integer& m_c, const real& z1,
            const real& z2, const real& z3, const real& z4, const real& z5, const real& base_frequency,
            const real& frequency, const integer& mode, const real& emf, const real& ramp_t, const real& g_a,
            const real& g_b, const real& g_c, const real& emf_angle, const real& base_voltage,
            const real& base_power, const real& vref, const real& base_vmeas, const real& t_vmeas,
            const real& t_vint, const real& pref, const real& t_pmeas, const real& t_aint, const integer& zero,
            real& p_out, real& q_out, real& emf_out, real& angle_out, real& i_a, real& i_b, real& i_c) {
  integer n0 = 0;
  const Loc<real> s = claim_source(n0);
  // With no phase nodes but a neutral, the neutral takes phase A's place
  // and the source acts negated.
  const bool exchanged = n_a + n_b + n_c == 0 && n_n != 0;
  Terminals t;
  if (exchanged) {
    t.phase[0] = n_n;
    t.phase[1] = n_b;
    t.phase[2] = n_c;
    t.neutral = n_a;
  } else {
    t.phase[0] = n_a;
    t.phase[1] = n_b;
    t.phase[2] = n_c;
    t.neutral = n_n;
  }
  const real sign = exchanged ? -1.0 : 1.0;
  const StepInputs in{mode, frequency, sign * emf, ramp_t, {g_a, g_b, g_c}, emf_angle, vref, t_vmeas, t_vint, pref,
                      t_pmeas, t_aint};
  if (e_s1::timezero) {
    karvo_testssn(kNodeName, ss);
    for (integer n : t.phase)
      if (n > 0) karvo_testnn(kNodeName, n, ss);
    if (t.neutral > 0) karvo_testnn(kNodeName, t.neutral, ss);
    const ClassicSetup cs = classic_setup(kNodeName, Form::kNode, t.phase, ss, {z1, z2, z3, z4, z5},
                                          base_frequency, base_voltage, base_power, base_vmeas, zero);
    classic_constants(s, cs.c, cs.zero, base_voltage, base_vmeas, base_power);

    // Stamps: G (and 3 Gm) from each phase node to the neutral or ground,
    // -Gm between the phase nodes.
    FView<real, 2> gm;
    FView<logical, 2> filled;
    e_s0::assign_gm_ptr(ss, gm);
    e_s0::assign_filled_ptr(ss, filled);
    // A conductance between two nodes goes into both mirrored off-diagonal entries with its own
    // sign, and one to ground goes onto the diagonal. Entries are added to, so parallel elements
    // on the same nodes add up.
    auto stamp = [&](integer i, integer j, real g) {
      if (j > 0) {
        gm(i, j) += g;
        gm(j, i) = gm(i, j);
        filled(i, j) = true;
        filled(j, i) = true;
      } else {
        gm(i, i) += g;
      }
    };
    for (integer p : t.phase)
      if (p > 0) stamp(p, t.neutral, cs.c.g);
    // Gives the same six conductances as set_branches: g + 3 gm to the neutral and -gm between
    // phases. The zero flag implies three phase nodes, so no node needs testing here.
    if (cs.zero) {
      stamp(t.phase[0], t.phase[1], -cs.c.gm);
      stamp(t.phase[0], t.phase[2], -cs.c.gm);
      stamp(t.phase[1], t.phase[2], -cs.c.gm);
      for (integer p : t.phase) stamp(p, t.neutral, 3.0 * cs.c.gm);
    }
    preset(s, in, s(acsrc_layout::kInvVbase));
    // A small injection makes the nodes injection nodes of the subsystem.
    for (integer p : t.phase)
      if (p > 0) e_s0::ccin(p, ss) += 1e-7;
    if (t.neutral > 0) e_s0::ccin(t.neutral, ss) += 1e-7;
  }
  const Connection cn{Form::kNode, kNodeName, ss, t, nullptr, ss_meas, {m_a, m_b, m_c}};
  StepOutputs out;
  source_step(s, n0, stored_constants(s), cn, in, out);
  // Undoes the negation of the exchanged connection, so the caller sees the power and EMF of the
  // source as it was specified.
  p_out = sign * out.p;
  q_out = sign * out.q;
  emf_out = sign * out.emf;
  angle_out = sign * out.angle;
  i_a = sign * out.i[0];
  // These are not negated: in the exchanged case phases B and C are absent and carry no current.
  i_b = out.i[1];
  i_c = out.i[2];
}

}  // namespace karvo
