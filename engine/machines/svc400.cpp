// The static var compensator: the model shared by both forms, the classic
// form svc400 and the configuration/execution pair svc1_cfg / svc1_exe.
#include "engine/machines/svc400.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/controls/continuous.h"
#include "engine/controls/delays_timers.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/machines/pm_machine.h"
#include "engine/machines/sub100.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {
// The routine name of the compensator's stops.
constexpr std::string_view kName = "SVC";
}  // namespace

namespace svc {

namespace {

constexpr real kPi = 3.141592653589793;
constexpr real kTwoPi = 6.283185307179586;
constexpr real kThird = 2.0943951023931953;  // 2 pi / 3

// Own location o of a block whose location 1 is at p.
struct Own {
  real* p;
  // Locations count from 1, as elsewhere in the storage block, so o(14) is p[13]. The call
  // operator is const yet returns a writable reference, because constness covers the pointer and
  // not what it points to.
  real& operator()(integer o) const { return p[o - 1]; }
};

// The 24 state variables with i9 (1-based members).
struct State {
  // Element 0 of the arrays is unused so that the indices match the equations. The zero
  // initialisers matter: State{} is stored as the initial state at time zero.
  real i[10] = {};
  real vs[7] = {};
  real it[7] = {};
  real uc[5] = {};
};

// Own locations of the states: i1..i6, vS1..3, iT1..3, UC1..2; i7..i9,
// vS4..6, iT4..6, UC3..4.
void load_state(const Own& o, State& x) {
  // The states sit in two separate ranges, 14-27 and 44-54, with the pulses and valve resistances
  // in front of each. Both forms read the primary currents straight from 14-16 after the model has
  // run, so this map is shared with them.
  for (integer k = 1; k <= 6; ++k) x.i[k] = o(13 + k);
  for (integer k = 1; k <= 3; ++k) {
    x.vs[k] = o(19 + k);
    x.it[k] = o(22 + k);
    x.i[6 + k] = o(43 + k);
    x.vs[3 + k] = o(46 + k);
    x.it[3 + k] = o(49 + k);
  }
  x.uc[1] = o(26);
  x.uc[2] = o(27);
  x.uc[3] = o(53);
  x.uc[4] = o(54);
}

void store_state(const Own& o, const State& x) {
  // Mirror of load_state; a location changed in one must change in the other. The model stores
  // states only when a pass is committed, so an abandoned pass can simply load them again.
  for (integer k = 1; k <= 6; ++k) o(13 + k) = x.i[k];
  for (integer k = 1; k <= 3; ++k) {
    o(19 + k) = x.vs[k];
    o(22 + k) = x.it[k];
    o(43 + k) = x.i[6 + k];
    o(46 + k) = x.vs[3 + k];
    o(49 + k) = x.it[3 + k];
  }
  o(26) = x.uc[1];
  o(27) = x.uc[2];
  o(53) = x.uc[3];
  o(54) = x.uc[4];
}

// Valve v = 1..12 (forward valves of TCR branches 1-6, then the reverse
// valves): own location of its pulse and of its resistance.
constexpr integer kPulseLoc[13] = {0, 1, 2, 3, 31, 32, 33, 4, 5, 6, 34, 35, 36};
// Entry 0 is unused. The second six valves are the reverse partners of the first six, so valve v
// and v + 6 belong to branch v: branch 4 has its pulses at 31 and 34 and its resistances at 38 and
// 41.
constexpr integer kResLoc[13] = {0, 8, 9, 10, 38, 39, 40, 11, 12, 13, 41, 42, 43};

// Counts and directions are kept as reals in the block; rounding to the nearest integer recovers
// them where truncation would turn 2.9999999 into 2.
integer nearest(real x) { return static_cast<integer>(std::lround(x)); }

// The rates of the capacitor state voltages (state equations 4 and 5).
void cap_rates(const Tcr& t, const State& x, real* w) {
  // Evaluates the same two equations as the last loop of dervs, but on the states before the step,
  // because the branch currents are needed for the stage switching before anything is integrated.
  // w[1] and w[2] belong to the first group, w[3] and w[4] to the second.
  for (integer q = 1; q <= 2; ++q) {
    real s = 0.0;
    for (integer j = 1; j <= 3; ++j) s += t.kcs[q][j] * (x.i[3 + j] + x.it[j]);
    w[q] = s + t.kcc[q][1] * x.uc[1] + t.kcc[q][2] * x.uc[2];
    real y = t.kcsy[q][1] * x.i[7] + t.kcsy[q][2] * x.i[8];
    for (integer j = 1; j <= 3; ++j) y += t.kcly[q][j] * x.it[3 + j];
    w[2 + q] = y + t.kccy[q][1] * x.uc[3] + t.kccy[q][2] * x.uc[4];
  }
}

// Valve currents: the reactor current less the snubber current.
void valve_currents(const Tcr& t, real cs, const State& x, real* iv) {
  // The bracket is the rate of the snubber voltage, so cs times it is the snubber current. With rs
  // = 0 the expression reduces to vs / reff, the current through the valve resistance alone; its
  // sign is what thyrx tests, even for a valve that is off.
  for (integer k = 1; k <= 6; ++k) iv[k] = x.it[k] - cs * (t.kvcsl[k] * x.it[k] + t.kvcscs[k] * x.vs[k]);
}

// kNormal integrates a whole sub-step, kFine one of niter equal parts of it, and kRemainder
// whatever is left after the fine part in which a valve was seen to turn off.
enum class Refine { kNormal, kFine, kRemainder };

// What a pass may change before it is abandoned, so that its repetition
// starts from exactly the same state.
struct PassStart {
  // The state variables are not kept here since the block holds them unchanged until a commit.
  // Anything else that steps 3 to 6 alter and a repetition reads back must be listed, or the
  // repeated pass would start from half-applied switching.
  Swc swc;
  Tcr tcr;
  real valve[13] = {};
  integer direction = 0, count = 0, req = 0, tally = 0;
  bool request_taken = false, decay_due = false;
};

}  // namespace

void reduce(const real* lraw, real* lti, real* r9) {
  // The ninth current is minus the sum of the seventh and eighth, and the voltages of windings 7
  // and 8 are taken against winding 9. Both conditions applied to the 9 x 9 matrix leave an 8 x 8
  // one that is still symmetric.
  auto l = [&](integer i, integer j) { return lraw[9 * (i - 1) + (j - 1)]; };
  for (integer i = 1; i <= 8; ++i)
    for (integer j = 1; j <= 8; ++j) {
      // The column correction accounts for the eliminated current, the row correction for the
      // voltage difference, and the last term restores what both removed twice. For uncoupled
      // windings of inductance L, entry (7,7) becomes 2L and entry (7,8) becomes L.
      real v = l(i, j);
      if (j >= 7) v -= l(i, 9);
      if (i >= 7) v -= l(9, j);
      if (i >= 7 && j >= 7) v += l(9, 9);
      lti[8 * (i - 1) + (j - 1)] = v;
    }
  // Row 9 of the matrix under the same current condition. Multiplied by the eight current
  // derivatives it gives the voltage of winding 9, which the reduction removed and which run_model
  // needs again when it commits a pass.
  for (integer j = 1; j <= 6; ++j) r9[j - 1] = l(9, j);
  r9[6] = l(9, 7) - l(9, 9);
  r9[7] = l(9, 8) - l(9, 9);
}

bool transformer_coefficients(const real* lti, real lt, Tcr& tcr) {
  // matinv works on matrices stored by columns: LTI is symmetric, and the
  // inverse is transposed back on the way out.
  real a[64];
  real ainv[64];
  real work[64];
  integer l[8];
  integer m[8];
  for (integer k = 0; k < 64; ++k) a[k] = lti[k];
  // On failure the function leaves before writing to tcr; both callers turn the false result into
  // a stop of the run.
  if (matinv(a, ainv, 8, 64, work, l, m) != kMatrixInverted) return false;
  for (integer i = 1; i <= 8; ++i)
    for (integer j = 1; j <= 8; ++j) tcr.ltinv[i][j] = ainv[(j - 1) * 8 + (i - 1)];
  // KSC (8 x 4) by columns, then KPSC = LTINV KSC.
  real ksc[32] = {};
  // Expresses the winding voltages by the four capacitor voltages. Rows 4-6 are uc1, uc2 and -(uc1
  // + uc2), as the three voltages round the first group add up to zero. Rows 7 and 8, taken
  // against winding 9, are -(uc3 + uc4) and -uc4.
  auto kscat = [&](integer i, integer j) -> real& { return ksc[(j - 1) * 8 + (i - 1)]; };
  kscat(4, 1) = 1.0;
  kscat(5, 2) = 1.0;
  kscat(6, 1) = -1.0;
  kscat(6, 2) = -1.0;
  kscat(7, 3) = -1.0;
  kscat(7, 4) = -1.0;
  kscat(8, 4) = -1.0;
  real kpsc[32];
  mymatmul(ainv, ksc, 8, 8, 4, kpsc, 1.0);
  for (integer i = 1; i <= 8; ++i)
    for (integer j = 1; j <= 4; ++j) tcr.kpsc[i][j] = kpsc[(j - 1) * 8 + (i - 1)];
  // Reactor voltage over inductance for the three branches of a group; the third row follows from
  // the voltages adding up to zero. dervs uses the same entries for both groups, so the two must
  // have equal reactors.
  tcr.klc[1][1] = 1.0 / lt;
  tcr.klc[1][2] = 0.0;
  tcr.klc[2][1] = 0.0;
  tcr.klc[2][2] = 1.0 / lt;
  tcr.klc[3][1] = -1.0 / lt;
  tcr.klc[3][2] = -1.0 / lt;
  return true;
}

void tcr_coefficients(Tcr& t, integer k, real reff, real rs, real cs, real lt) {
  // The valve resistance reff lies parallel to the series snubber rs, cs. Solving that node gives
  // a snubber current of a (it - vs / reff), with a the share of the branch current taken by the
  // snubber: rs = reff gives a = 0.5. The remaining coefficients follow from it, so reff, cs and
  // lt must not be zero.
  const real a = 1.0 / (rs / reff + 1.0);
  t.kvcsl[k] = a / cs;
  t.kvcscs[k] = -t.kvcsl[k] / reff;
  t.kll[k] = -a * rs / lt;
  t.klcs[k] = -a / lt;
}

void capacitor_coefficients(Tcr& t, const Swc& s, real rd) {
  const real c1 = s.capc[1], c2 = s.capc[2], c3 = s.capc[3], c4 = s.capc[4], c5 = s.capc[5], c6 = s.capc[6];
  // The common divisor comes from solving the three node equations of a capacitor triangle for two
  // independent voltages. For three equal capacitances C it is 1 / (3 C C), so kcs[1][1] becomes
  // -2 / (3C), kcs[2][1] becomes 1 / (3C), and kcc[1][1] becomes -1 / (rd C) with no cross term
  // kcc[1][2].
  const real d = 1.0 / (c1 * c3 + c3 * c2 + c2 * c1);
  const real e = 1.0 / (c4 * c6 + c6 * c5 + c5 * c4);
  t.kcs[1][1] = -(c3 + c2) * d;
  t.kcs[2][1] = c3 * d;
  t.kcs[1][2] = c3 * d;
  t.kcs[2][2] = -(c3 + c1) * d;
  t.kcs[1][3] = c2 * d;
  t.kcs[2][3] = c1 * d;
  t.kcc[1][1] = -((c3 + 2.0 * c2) / rd) * d;
  t.kcc[2][1] = ((c3 - c1) / rd) * d;
  t.kcc[1][2] = ((c3 - c2) / rd) * d;
  t.kcc[2][2] = -((c3 + 2.0 * c1) / rd) * d;
  // The second group is fed by the seventh and eighth currents only, the ninth having been
  // eliminated. Its winding coefficients therefore have another pattern than the first group's,
  // while the reactor and discharge terms keep the same one.
  t.kcsy[1][1] = c5 * e;
  t.kcsy[2][1] = c4 * e;
  t.kcsy[1][2] = -c6 * e;
  t.kcsy[2][2] = (c4 + c6) * e;
  t.kcly[1][1] = -(c5 + c6) * e;
  t.kcly[2][1] = c6 * e;
  t.kcly[1][2] = c6 * e;
  t.kcly[2][2] = -(c4 + c6) * e;
  t.kcly[1][3] = c5 * e;
  t.kcly[2][3] = c4 * e;
  t.kccy[1][1] = -((c6 + 2.0 * c5) / rd) * e;
  t.kccy[2][1] = ((c6 - c4) / rd) * e;
  t.kccy[1][2] = ((c6 - c5) / rd) * e;
  t.kccy[2][2] = -((c6 + 2.0 * c4) / rd) * e;
}

void dervs(const Tcr& t, const real* i, const real* vs, const real* it, const real* uc, real* di, real* dvs,
           real* dit, real* duc) {
  // The predicted terminal voltages drive rows 1-3 of the reduced inductance equations and the
  // capacitor voltages the others. They lie in t.epred and stay fixed over the whole call, so the
  // sub-steps refine the inner circuit but not the network voltage.
  for (integer m = 1; m <= 8; ++m) {
    real s = 0.0;
    for (integer j = 1; j <= 3; ++j) s += t.ltinv[m][j] * t.epred[j];
    for (integer j = 1; j <= 4; ++j) s += t.kpsc[m][j] * uc[j];
    di[m] = s;
  }
  for (integer k = 1; k <= 6; ++k) dvs[k] = t.kvcsl[k] * it[k] + t.kvcscs[k] * vs[k];
  // The branch voltages over lt, in branch order 1-6. The first three come from uc1 and uc2, the
  // last three from uc3 and uc4; each then loses the voltage across its valve and snubber through
  // kll and klcs.
  const real c[7] = {0.0,
                     t.klc[1][1] * uc[1],
                     t.klc[2][2] * uc[2],
                     t.klc[3][1] * uc[1] + t.klc[3][2] * uc[2],
                     t.klc[1][1] * uc[3],
                     t.klc[2][2] * uc[4],
                     t.klc[3][1] * uc[3] + t.klc[3][2] * uc[4]};
  for (integer k = 1; k <= 6; ++k) dit[k] = c[k] + t.kll[k] * it[k] + t.klcs[k] * vs[k];
  for (integer q = 1; q <= 2; ++q) {
    real s = 0.0;
    for (integer j = 1; j <= 3; ++j) s += t.kcs[q][j] * (i[3 + j] + it[j]);
    duc[q] = s + t.kcc[q][1] * uc[1] + t.kcc[q][2] * uc[2];
    real y = t.kcsy[q][1] * i[7] + t.kcsy[q][2] * i[8];
    for (integer j = 1; j <= 3; ++j) y += t.kcly[q][j] * it[3 + j];
    duc[2 + q] = y + t.kccy[q][1] * uc[3] + t.kccy[q][2] * uc[4];
  }
}

void thyrx(const real& i, const real& p, real& r, const real& ron, const real& roff, integer& change) {
  // The resistance itself is the memory of the valve state, recognised within 1e-6. A conducting
  // valve ignores its pulse and blocks only once its current is negative; a zero current leaves it
  // on.
  if (std::abs(r - ron) <= 1e-6) {
    if (i < 0.0) {
      r = roff;
      change = -1;
    } else {
      change = 0;
    }
  } else if (std::abs(r - roff) <= 1e-6) {
    // Turning on needs the pulse and a positive current together. While the valve is off this is
    // the small current through roff, so its sign shows whether the valve is forward biased. A
    // resistance matching neither value leaves both r and change untouched.
    if (p > 0.5 && i > 0.0) {
      r = ron;
      change = 1;
    } else {
      change = 0;
    }
  }
}

real pll2(real* own, const real& va, const real& vb, const real& vc, real& sin_theta, real& cos_theta,
          const real& kp, const real& ki, const real& vbase, const real& f0) {
  const Own o{own};
  // Advances the angle by the full time step, not by a sub-step, so it may run only once per call;
  // run_model ensures this with fire_due. The sine and cosine handed back belong to the angle
  // before the advance, the return value to the one after.
  const real dt = e_s1::delt;
  const real theta0 = o(29);
  sin_theta = std::sin(theta0);
  cos_theta = std::cos(theta0);
  const real valpha = (va - (vb + vc) * 0.5) * 0.816496580927726 / vbase;
  const real vbeta = (vb - vc) * 0.707106781186548 / vbase;
  // For balanced voltages with va = V sin(phi) this comes to 1.2247 V / vbase times sin(phi -
  // theta): zero when theta follows phase a, positive when the voltage leads, which then speeds
  // the angle up.
  const real err = sin_theta * vbeta + cos_theta * valpha;
  o(30) += dt * err;
  const real w0 = kTwoPi * f0;
  // The speed stays within 20 percent of nominal: for f0 = 60 between about 301.6 and 452.4 rad/s.
  // Being positive it lets the angle only grow, so wrapping at the upper end is sufficient.
  const real w = limit(0.8 * w0, 1.2 * w0, kp * err + ki * o(30) + w0);
  real theta = theta0 + dt * w;
  // Taking off one turn is enough as long as the time step is shorter than a period.
  if (theta >= kTwoPi) theta -= kTwoPi;
  o(29) = theta;
  return theta;
}

void firctl(real* own, const real& alpha, const real& kp, const real& ki, const integer& enable, const real& ea,
            const real& eb, const real& ec) {
  const Own o{own};
  real s = 0.0;
  real c = 0.0;
  // Voltage base 100 and nominal frequency 60 are fixed here, whichever rating the calling form
  // was given. The two gains are the only loop settings that reach pll2 from outside.
  const real theta = pll2(own, ea, eb, ec, s, c, kp, ki, 100.0, 60.0);
  // One correction by a full turn suffices: the largest shifts, 150 and 120 degrees together,
  // bring an angle from 0 down to about -4.71, which becomes 1.57.
  auto window = [](real r) {
    if (r < 0.0) return r + kTwoPi;
    if (r > kTwoPi) return r - kTwoPi;
    return r;
  };
  for (integer g = 0; g < 2; ++g) {
    // The second group lags by 150 degrees, to match the winding that feeds it. Within a group
    // r[1] to r[3] are the three forward valves and r[4] to r[6] the reverse valves half a turn
    // later.
    const real t = g == 0 ? theta : theta - 2.6179938779914953;
    real r[7];
    r[1] = window(t);
    r[2] = window(t - kThird);
    r[3] = window(t + kThird);
    for (integer n = 1; n <= 3; ++n) r[3 + n] = window(r[n] - kPi);
    const integer base = g == 0 ? 0 : 30;
    // A pulse lasts from alpha to pi radians of its own angle. With alpha = 2.0 and theta = 2.5,
    // r[1] = 2.5 sets location 1, while r[2] = 0.41 is still too early and r[3] = 4.59 is too
    // late. A group fills locations base + 1 to base + 6, as kPulseLoc expects.
    for (integer n = 1; n <= 6; ++n) o(base + n) = (enable >= 1 && alpha < r[n] && r[n] < kPi) ? 1.0 : 0.0;
  }
}

real branch_voltage(const Swc& s, integer k) {
  // Branches 1-3 lie directly across their windings. Branches 4-6 lie between two of them: branch
  // 4 is vw[5] - vw[4], branch 5 vw[6] - vw[5] and branch 6 vw[4] - vw[6], so these three add up
  // to zero.
  if (k <= 3) return s.vw[k];
  const integer m = ((k - 3) % 3) + 4;
  return s.vw[m] - s.vw[k];
}

void capsw(Swc& s, integer k, integer target, real cst, real coff, integer dir, integer& changed) {
  changed = 0;
  const real v = branch_voltage(s, k);
  // Stages 1 to n are in service and n + 1 is the next to be closed. dv is the voltage across its
  // open switch: the branch voltage less the voltage trapped on the stage. With no switching in
  // progress it is just recorded for the sign test of a later pass.
  const integer n = s.nstage[k];
  real dv = 0.0;
  if (n < s.ncap) {
    dv = v - s.vtrap[k][n + 1];
    if (dir == 0) {
      s.dvprev[k] = dv;
      return;
    }
  }
  // Nothing to switch without a switching in progress.
  if (dir == 0 || n == target) return;
  if (dir > 0) {
    if (n >= s.ncap) return;
    // A stage closes only when the voltage across its switch has changed sign since the recorded
    // value, which keeps the inrush small. A product of zero counts as no crossing, so the zero
    // history set at time zero cannot close a stage.
    if (s.dvprev[k] * dv >= 0.0) {
      s.dvprev[k] = dv;
      return;
    }
  } else {
    if (n <= 0) return;
    // A stage is taken out only at a zero or a sign change of the branch's capacitor current,
    // where a thyristor switch would stop conducting.
    if (s.icprev[k] * s.icap[k] > 0.0) return;
  }
  // Works with charges, as these are what is conserved when capacitances change. The switched
  // branch is corrected by what the stage brings or takes along; when the last stage leaves, the
  // charge coff * v remains.
  for (integer j = 1; j <= 6; ++j) s.qcap[j] = s.capc[j] * branch_voltage(s, j);
  if (dir > 0) {
    s.qcap[k] += cst * s.vtrap[k][n + 1];
  } else if (n >= 2) {
    s.qcap[k] -= cst * v;
  } else {
    s.qcap[k] -= (cst - coff) * v;
  }
  s.capc[k] = (n + dir) * cst;
  if (std::abs(s.capc[k]) < 1e-6) {
    // The branch takes Coff, which the charge sharing below divides by: a
    // compensator whose branches are never left without stages may have
    // none, one that switches its last stage out may not.
    if (!(coff > 0.0)) {
      say({std::string_view("SVC capacitor branch"), k, std::string_view("switched to the capacitance without stages:")});
      say({std::string_view("The capacitance without stages (Coff) must be greater than zero")});
      karvo_quit(kName, 0);
    }
    // With no stage left the product above is zero, and the branch continues on the small residual
    // capacitance so that 1 / capc stays finite.
    s.capc[k] = coff;
  }
  changed = 1;
  // The three voltages of a group must add up to zero, which a changed capacitance breaks. The
  // same charge circulates through all three branches until they do: charges 3, 0, 0 on equal
  // capacitances become 2, -1, -1. A group that already balances keeps its charges.
  for (integer g = 0; g < 2; ++g) {
    const integer p0 = 3 * g + 1;
    const real inv[3] = {1.0 / s.capc[p0], 1.0 / s.capc[p0 + 1], 1.0 / s.capc[p0 + 2]};
    const real sum = inv[0] + inv[1] + inv[2];
    for (integer a = 0; a < 3; ++a) {
      const integer b = (a + 1) % 3;
      const integer c = (a + 2) % 3;
      s.qred[p0 + a] = (s.qcap[p0 + a] * (inv[b] + inv[c]) - s.qcap[p0 + b] * inv[b] - s.qcap[p0 + c] * inv[c]) / sum;
    }
  }
  s.uc[1] = s.qred[1] / s.capc[1];
  s.uc[2] = s.qred[2] / s.capc[2];
  s.uc[3] = s.qred[4] / s.capc[4];
  s.uc[4] = s.qred[5] / s.capc[5];
  // The stage leaving service keeps the branch voltage of this instant as its trapped voltage. The
  // number of stages changes last because the lines above still index with the old n.
  if (dir < 0) s.vtrap[k][n] = v;
  s.nstage[k] = n + dir;
}

real stsvc2(const real& e, const real& j, const real& k, const real& v, const real& is, const real& f,
            const real& m, real& y) {
  // Holds the previous rate and flux of one phase. The callers call this once for each phase, and
  // each call claims its own pair, so the number and order of the calls must be the same in every
  // time step.
  const Loc<real> s = claim_stor(2);
  const real xprev = s(1);
  const real yprev = s(2);
  // The factor 1.225, the square root of 3/2, turns e / v into per unit of the peak phase voltage,
  // so rated sinusoidal voltage gives a flux of amplitude 1. The term yprev / m lets an offset in
  // the flux decay with time constant m.
  const real x = kTwoPi * f * 1.225 * e / v - yprev / m;
  y = yprev + e_s1::delt * (xprev + x) * 0.5;
  // Inside the band from -k to k no current flows; beyond it the current rises linearly and
  // opposes the flux. With k = 1.2, j = 0.2 and y = 1.3 the result is -0.1 * (5 - 0.001) =
  // -0.4999, then scaled by is.
  real u = 0.0;
  if (y > k) u = -(y - k) * (1.0 / j - 0.001);
  if (y < -k) u = -(y + k) * (1.0 / j - 0.001);
  s(1) = x;
  s(2) = y;
  return is * u;
}

void nameplate(real s, real v1, real v2, real x1, real x2, real x3, real f, real x12, real x13, real x23,
               real* lraw) {
  const real w = 6.283185307179586 * f;
  // Per-phase quantities: windings 1 and 2 see the phase voltage, the third the full line voltage
  // v2, as in a delta.
  const real sph = s * 0.333333333333333;
  const real vp = v1 * 0.577350269189626;
  const real vy = v2 * 0.577350269189626;
  const real vd = v2;
  const real ip = sph / vp, iy = sph / vy, id = sph / vd;
  const real zp = vp / ip, zy = vy / iy;
  // The magnetising currents x1 to x3 are percentages of the rated winding current, hence the
  // 0.01. At 1 percent the self reactance is 100 times the rated impedance.
  const real l1 = vp / (w * 0.01 * x1 * ip);
  const real l2 = vy / (w * 0.01 * x2 * iy);
  const real l3 = vd / (w * 0.01 * x3 * id);
  // The mutual inductance lies just below full coupling, by half the leakage reactance relative to
  // the self reactance. With x1 = 1 and x12 = 0.1 the factor is 1 - 0.1 / 200 = 0.9995, so small
  // rounding in these numbers changes the leakage noticeably.
  const real m12 = std::sqrt(l1 * l2) * (1.0 - x12 * zp / (2.0 * w * l1));
  const real m13 = std::sqrt(l1 * l3) * (1.0 - x13 * zp / (2.0 * w * l1));
  const real m23 = std::sqrt(l2 * l3) * (1.0 - x23 * zy / (2.0 * w * l2));
  for (integer k = 0; k < 81; ++k) lraw[k] = 0.0;
  auto l = [&](integer a, integer b) -> real& { return lraw[9 * (a - 1) + (b - 1)]; };
  // Rows 4-6 take the third winding and rows 7-9 the second, the order that reduce relies on.
  // There is no coupling between phases, and both triangles are written because reduce reads both.
  for (integer p = 1; p <= 3; ++p) {
    l(p, p) = l1;
    l(p + 3, p + 3) = l3;
    l(p + 6, p + 6) = l2;
    l(p + 3, p) = l(p, p + 3) = m13;
    l(p + 6, p) = l(p, p + 6) = m12;
    l(p + 6, p + 3) = l(p + 3, p + 6) = m23;
  }
}

void run_model(real* own, const Layout& lay, const Model& m, Swc& swc, Tcr& tcr, const real& alpha,
               integer& request, const integer& enable, integer& direction, integer& count,
               const integer& firing_source, CallRecord* record) {
  const Own o{own};
  const real dt = e_s1::delt;
  const bool tz = e_s1::timezero;
  swc.ncap = m.ncap;
  // Direction and count are outputs for the caller, but their memory is the block: what the caller
  // passes in is overwritten here.
  direction = nearest(o(lay.direction));
  count = nearest(o(lay.count));
  real valve[13];
  // Time zero overrides whatever load_work has just read: currents and voltages at zero, valves
  // blocking, and the initial stages already in service without waiting for a crossing.
  if (tz) {
    for (integer k = 1; k <= 6; ++k) {
      for (integer n = 1; n <= 10; ++n) swc.vtrap[k][n] = 0.0;
      swc.capc[k] = m.nc0 > 0 ? m.nc0 * m.cst : m.coff;
      swc.nstage[k] = m.nc0;
      swc.icprev[k] = 0.0;
      swc.dvprev[k] = 0.0;
    }
    for (integer k = 1; k <= 6; ++k) swc.vw[k] = 0.0;
    for (integer q = 1; q <= 4; ++q) swc.uc[q] = 0.0;
    count = m.nc0;
    direction = 0;
    for (integer v = 1; v <= 12; ++v) o(kResLoc[v]) = m.roff;
    store_state(o, State{});
  }
  for (integer v = 1; v <= 12; ++v) valve[v] = o(kResLoc[v]);

  const integer nsub = m.nsub;
  const integer niter = m.niter;
  integer tally = 0;
  // The request is consumed by the first pass and then cleared, so one call can start at most one
  // stage change however many sub-steps it runs.
  integer req = request;
  bool request_taken = false;
  bool fire_due = true;
  bool decay_due = true;
  PassStart start;

  for (integer isub = 1; isub <= nsub; ++isub) {
    // phi is the fraction of the time step that the coming pass covers. The committed fractions of
    // a sub-step add up to 1 / nsub.
    real phi = 1.0 / nsub;
    integer it = 1;
    Refine refine = Refine::kNormal;
    for (;;) {
      // 1. The states and the currents of the capacitor branches and valves.
      State x0;
      load_state(o, x0);
      swc.uc[1] = x0.uc[1];
      swc.uc[2] = x0.uc[2];
      swc.uc[3] = x0.uc[3];
      swc.uc[4] = x0.uc[4];
      real w[5];
      cap_rates(tcr, x0, w);
      const real* c = swc.capc;
      // The third capacitor current follows from the other two rates, since the voltages add up to
      // zero. These currents use the capacitances before any switching and are compared in capsw
      // with icprev.
      swc.icap[3] = -c[3] * (w[1] + w[2]);
      swc.icap[1] = c[1] * w[1];
      swc.icap[2] = c[2] * w[2];
      swc.icap[6] = -c[6] * (w[3] + w[4]);
      swc.icap[4] = c[4] * w[3];
      swc.icap[5] = c[5] * w[4];
      real iv[7];
      valve_currents(tcr, m.cs, x0, iv);

      // 2. Firing.
      if (firing_source == 0) {
        if (fire_due) {
          firctl(own, alpha, m.kp, m.ki, enable, tcr.epred[1], tcr.epred[2], tcr.epred[3]);
          fire_due = false;
        }
      } else if (enable < 1) {
        for (integer n = 1; n <= 6; ++n) {
          o(n) = 0.0;
          o(30 + n) = 0.0;
        }
      }

      // The snapshot is taken after firing, which must not be repeated, and before the valves and
      // stages change. With niter = 1 a fine step would equal the normal one, so no refinement is
      // attempted.
      const bool can_refine = refine == Refine::kNormal && niter >= 2;
      if (can_refine) {
        start.swc = swc;
        start.tcr = tcr;
        for (integer v = 1; v <= 12; ++v) start.valve[v] = valve[v];
        start.direction = direction;
        start.count = count;
        start.req = req;
        start.tally = tally;
        start.request_taken = request_taken;
        start.decay_due = decay_due;
      }

      // 3. Valves.
      o(7) = 0.0;
      for (integer v = 1; v <= 12; ++v) {
        const integer k = v <= 6 ? v : v - 6;
        // The reverse valve carries the same branch current with opposite sign, so both can be
        // judged by the same rule in thyrx.
        const real i = v <= 6 ? iv[k] : -iv[k];
        integer change = 0;
        thyrx(i, o(kPulseLoc[v]), valve[v], m.ron, m.roff, change);
        if (change != 0) o(7) = 1.0;
        o(kResLoc[v]) = valve[v];
      }
      // 4. TCR coefficients.
      if (tz || o(7) > 0.5) {
        // Of two antiparallel valves the lower resistance is the path the current takes, so one
        // conducting valve sets the branch to ron. The coefficients depend on nothing else that
        // changes, hence no update without a valve change.
        for (integer k = 1; k <= 6; ++k) {
          tcr_coefficients(tcr, k, std::min(valve[k], valve[k + 6]), m.rs, m.cs, m.lt);
          o(lay.kvcsl + k - 1) = tcr.kvcsl[k];
          o(lay.kvcscs + k - 1) = tcr.kvcscs[k];
          o(lay.kll + k - 1) = tcr.kll[k];
          o(lay.klcs + k - 1) = tcr.klcs[k];
        }
      }

      // 5. Stage switching: the request is taken once per call.
      integer rq = req;
      // While a change is under way new requests are dropped, not queued. A larger request counts
      // as one stage, so 3 becomes 1, and one beyond 0 or ncap becomes 0.
      if (direction != 0) rq = 0;
      if (rq > 0) rq = 1;
      if (rq < 0) rq = -1;
      if ((rq == 1 && count == m.ncap) || (rq == -1 && count == 0)) rq = 0;
      if (rq != 0 && direction == 0) {
        // The count moves at once, while the six branches follow individually at their own
        // crossings. Until all of them have reached it, direction stays nonzero and blocks further
        // requests.
        count += rq;
        direction = rq;
      }
      // Reports back what was accepted, from the first pass only; later passes see a cleared
      // request and would overwrite it with 0.
      if (!request_taken) {
        request = rq;
        request_taken = true;
      }
      req = 0;
      integer switched = 0;
      for (integer k = 1; k <= 6; ++k) {
        integer changed = 0;
        capsw(swc, k, count, m.cst, m.coff, direction, changed);
        switched += changed;
      }
      if (rq != 0 || direction != 0) {
        bool done = true;
        for (integer k = 1; k <= 6; ++k) done = done && swc.nstage[k] == count;
        if (done) direction = 0;
        tally = switched;
      }
      for (integer k = 1; k <= 6; ++k) {
        o(lay.dvprev + k - 1) = swc.dvprev[k];
        // The current goes to the block but not to swc.icprev, so during this call capsw keeps
        // comparing with the value left by the preceding call.
        o(lay.icprev + k - 1) = swc.icap[k];
        o(lay.nstage + k - 1) = swc.nstage[k];
      }
      // Trapped voltages: the stages out of service decay once per call,
      // those in service follow the branch voltage.
      for (integer k = 1; k <= 6; ++k) {
        const integer n = swc.nstage[k];
        if (n < m.ncap && decay_due) {
          // One explicit step of the discharge through rd over the whole time step, which is why
          // decay_due allows it once per call. With dt = 50 microseconds and cst * rd = 0.1 s the
          // factor is 0.9995.
          const real factor = 1.0 - dt / (m.cst * m.rd);
          for (integer q = n + 1; q <= m.ncap; ++q) swc.vtrap[k][q] *= factor;
        }
        const real v = branch_voltage(swc, k);
        for (integer q = 1; q <= n; ++q) swc.vtrap[k][q] = v;
        for (integer q = 1; q <= 10; ++q) o(lay.vtrap + 10 * (k - 1) + q - 1) = swc.vtrap[k][q];
      }
      o(lay.count) = count;
      o(lay.direction) = direction;
      // 6. Capacitor coefficients.
      if (tz || tally != 0) {
        capacitor_coefficients(tcr, swc, m.rd);
        for (integer k = 1; k <= 6; ++k) o(lay.capc + k - 1) = swc.capc[k];
        for (integer i = 1; i <= 2; ++i) {
          for (integer j = 1; j <= 3; ++j) {
            o(lay.kcs + 3 * (i - 1) + j - 1) = tcr.kcs[i][j];
            o(lay.kcly + 3 * (i - 1) + j - 1) = tcr.kcly[i][j];
          }
          for (integer j = 1; j <= 2; ++j) {
            o(lay.kcc + 2 * (i - 1) + j - 1) = tcr.kcc[i][j];
            o(lay.kcsy + 2 * (i - 1) + j - 1) = tcr.kcsy[i][j];
            o(lay.kccy + 2 * (i - 1) + j - 1) = tcr.kccy[i][j];
          }
        }
      }

      // 7. Integration over h from the states of the pass (the
      // capacitor voltages as the switching left them).
      const real h = dt * phi;
      State a = x0;
      for (integer q = 1; q <= 4; ++q) a.uc[q] = swc.uc[q];
      const State x00 = a;
      real di[9];
      real dvs[7];
      real dit[7];
      real duc[5];
      // Each round restarts from x00 with the derivatives at the latest estimate. The first is an
      // explicit Euler step, the next two move towards the implicit solution: for x' = -x, x = 1
      // and h = 0.1 they give 0.9, 0.91 and 0.909, against 0.90909 for the exact implicit step.
      for (integer r = 0; r < 3; ++r) {
        dervs(tcr, a.i, a.vs, a.it, a.uc, di, dvs, dit, duc);
        State b = x00;
        for (integer q = 1; q <= 8; ++q) b.i[q] = x00.i[q] + h * di[q];
        for (integer k = 1; k <= 6; ++k) {
          b.vs[k] = x00.vs[k] + h * dvs[k];
          b.it[k] = x00.it[k] + h * dit[k];
        }
        for (integer q = 1; q <= 4; ++q) b.uc[q] = x00.uc[q] + h * duc[q];
        a = b;
      }
      a.i[9] = -(a.i[7] + a.i[8]);

      // 8. Would a valve turn off at the new states?
      valve_currents(tcr, m.cs, a, iv);
      bool off = false;
      for (integer v = 1; v <= 12 && !off; ++v) {
        const integer k = v <= 6 ? v : v - 6;
        // Tests on a copy of the resistance, so looking ahead switches nothing. The valve really
        // turns off in step 3 of the following pass, which finds the negative current in the
        // stored states.
        real r = valve[v];
        integer change = 0;
        thyrx(v <= 6 ? iv[k] : -iv[k], o(kPulseLoc[v]), r, m.ron, m.roff, change);
        off = change == -1;
      }

      // 9. Refinement.
      if (refine == Refine::kRemainder) {
        refine = Refine::kNormal;
      } else if (off && refine == Refine::kFine) {
        refine = Refine::kRemainder;
        // The fine steps done so far are subtracted from the sub-step. With nsub = 2 and niter = 5
        // a fine step is 0.1; a turn-off seen in the second one leaves 3 / 10 = 0.3, and 0.1 + 0.1
        // + 0.3 gives the required 0.5. After the last fine step nothing remains.
        phi = static_cast<real>(niter - it) / (static_cast<real>(nsub) * niter);
        if (it == niter) refine = Refine::kNormal;
      } else if (off && can_refine) {
        // The normal step would carry a valve past its current zero, so it is discarded and
        // repeated in fine steps. The continue skips the commit and leaves it at 1, as no time has
        // been covered yet.
        refine = Refine::kFine;
        phi = 1.0 / (static_cast<real>(nsub) * niter);
        swc = start.swc;
        tcr = start.tcr;
        for (integer v = 1; v <= 12; ++v) valve[v] = start.valve[v];
        direction = start.direction;
        count = start.count;
        req = start.req;
        tally = start.tally;
        request_taken = start.request_taken;
        decay_due = start.decay_due;
        if (record != nullptr) record->passes += 1;
        continue;
      }

      // 10. Commit.
      swc.uc[1] = a.uc[1];
      swc.uc[2] = a.uc[2];
      swc.uc[3] = a.uc[3];
      swc.uc[4] = a.uc[4];
      swc.vw[1] = a.uc[1];
      swc.vw[2] = a.uc[2];
      // The winding voltages are rebuilt from the independent capacitor voltages for the next
      // pass, where branch_voltage reads them.
      swc.vw[3] = -(a.uc[1] + a.uc[2]);
      real v6 = 0.0;
      // Voltage of winding 9 from the reduced row 9 and the derivatives of the last round.
      // Windings 7 and 8 then follow by the same differences that transformer_coefficients entered
      // in its matrix.
      for (integer j = 1; j <= 8; ++j) v6 += m.r9[j - 1] * di[j];
      swc.vw[6] = v6;
      swc.vw[4] = v6 - a.uc[3] - a.uc[4];
      swc.vw[5] = v6 - a.uc[4];
      for (integer k = 1; k <= 6; ++k) o(lay.vw + k - 1) = swc.vw[k];
      store_state(o, a);
      decay_due = false;
      if (record != nullptr) {
        // Abandoned passes add to passes but not to fraction, which therefore grows by 1 in a
        // complete call. The small tolerance keeps rounding from counting a regular sub-step as
        // refined.
        record->fraction += h / dt;
        record->passes += 1;
        if (h < dt / nsub * (1.0 - 1e-12)) record->refined += 1;
      }

      // 11. End of the sub-step?
      if (refine == Refine::kNormal || it == niter) break;
      it += 1;
    }
  }
}

}  // namespace svc

namespace {

using svc::Layout;
using svc::Model;
using svc::Own;
using svc::Swc;
using svc::Tcr;

// Loads the working state that both forms keep in the own block.
void load_work(const Own& o, const Layout& lay, Swc& swc, Tcr& tcr) {
  // Must run before run_model, which updates only the coefficients whose cause has changed and
  // takes the others from here. The capacitor voltages are absent because run_model loads them
  // with the states.
  for (integer k = 1; k <= 6; ++k) {
    swc.nstage[k] = svc::nearest(o(lay.nstage + k - 1));
    swc.capc[k] = o(lay.capc + k - 1);
    swc.icprev[k] = o(lay.icprev + k - 1);
    swc.dvprev[k] = o(lay.dvprev + k - 1);
    swc.vw[k] = o(lay.vw + k - 1);
    for (integer n = 1; n <= 10; ++n) swc.vtrap[k][n] = o(lay.vtrap + 10 * (k - 1) + n - 1);
    tcr.kvcsl[k] = o(lay.kvcsl + k - 1);
    tcr.kvcscs[k] = o(lay.kvcscs + k - 1);
    tcr.kll[k] = o(lay.kll + k - 1);
    tcr.klcs[k] = o(lay.klcs + k - 1);
  }
  for (integer i = 1; i <= 2; ++i) {
    for (integer j = 1; j <= 3; ++j) {
      tcr.kcs[i][j] = o(lay.kcs + 3 * (i - 1) + j - 1);
      tcr.kcly[i][j] = o(lay.kcly + 3 * (i - 1) + j - 1);
    }
    for (integer j = 1; j <= 2; ++j) {
      tcr.kcc[i][j] = o(lay.kcc + 2 * (i - 1) + j - 1);
      tcr.kcsy[i][j] = o(lay.kcsy + 2 * (i - 1) + j - 1);
      tcr.kccy[i][j] = o(lay.kccy + 2 * (i - 1) + j - 1);
    }
  }
}

// The constant matrices kept as LTINV (8 x 8), KLC (3 x 2) and KPSC
// (8 x 4), row by row from p.
void load_constants(const real* ltinv, const real* klc, const real* kpsc, Tcr& tcr) {
  // The storage is by rows while the working arrays count from 1. store_constants writes the same
  // arrangement, and the two must stay in step.
  for (integer i = 1; i <= 8; ++i) {
    for (integer j = 1; j <= 8; ++j) tcr.ltinv[i][j] = ltinv[8 * (i - 1) + j - 1];
    for (integer j = 1; j <= 4; ++j) tcr.kpsc[i][j] = kpsc[4 * (i - 1) + j - 1];
  }
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 2; ++j) tcr.klc[i][j] = klc[2 * (i - 1) + j - 1];
}
void store_constants(const Tcr& tcr, real* ltinv, real* klc, real* kpsc) {
  for (integer i = 1; i <= 8; ++i) {
    for (integer j = 1; j <= 8; ++j) ltinv[8 * (i - 1) + j - 1] = tcr.ltinv[i][j];
    for (integer j = 1; j <= 4; ++j) kpsc[4 * (i - 1) + j - 1] = tcr.kpsc[i][j];
  }
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 2; ++j) klc[2 * (i - 1) + j - 1] = tcr.klc[i][j];
}

// The harmonic impedance record of the compensator (type 6): the
// primary-to-delta leakage inductance per unit multiplier and, for a shunt
// conductance of at least 1e-10 S, its resistance.
void harm_svc_record(integer ss, integer n1, integer n2, integer n3, const real* lraw, real n, real gsh) {
  using namespace harmimp;
  // A zero record number means there is nothing to fill in, and the routine then does nothing.
  const integer r = harm_new_record(6, ss);
  if (r == 0) return;
  harm_node(r, 1) = n1;
  harm_node(r, 2) = n2;
  harm_node(r, 3) = n3;
  const real l11 = lraw[0];
  // Elements (4,1) and (4,4) of the raw matrix. With nameplate data the expression below reduces
  // to x13 * zp / w, the leakage inductance between these windings, here divided by the number of
  // parallel units.
  const real l41 = lraw[27];
  const real l44 = lraw[30];
  harm_var(r, 1) = 2.0 * l11 * (1.0 - l41 / std::sqrt(l11 * l44)) / n;
  if (gsh >= 1e-10) harm_var(r, 2) = 1.0 / (gsh * n);
}

// Refusals of the classic form: the compensator is named on standard
// output, then the run stops.
[[noreturn]] void refuse_classic(integer ss, integer na, integer nb, integer nc, std::string_view text) {
  say({std::string_view("SVC in subsystem"), ss, std::string_view("at nodes"), na, nb, nc});
  say({text});
  karvo_quit(kName, 0);
}
// Refusals of the configuration routine go through the warning routine.
[[noreturn]] void refuse_cfg(std::string_view text) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
  karvo_quit(kName, 0);
}

// One data line of the classic form, positioned by the line reader and
// read in free format; a missing or unreadable line stops the run naming
// the last data line read.
template <class... T>
void data_line(integer number, T&... values) {
  constexpr ClassicDataForm form{"SVC", kName, "Error while reading SVC data", true};
  // The fold reads the values in argument order from one line, so the argument list of a call is
  // the layout of that data line.
  classic_data_line(form, number, [&](ListReader& r) { (r >> ... >> values); });
}

void warning_box(std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) say({l});
}

// The set-up of the classic form at time zero, into its own block.
// Returns the initial stage count.
integer svc400_setup(const Own& o, integer ss, integer na, integer nb, integer nc, integer nsub, integer niter,
                     real s, real v, real f, real j, real gsh, real m, real n) {
  auto refuse = [&](std::string_view text) { refuse_classic(ss, na, nb, nc, text); };
  real lraw[81] = {};
  for (integer i = 1; i <= 9; ++i) {
    // Line i carries the i values of the lower triangle up to the diagonal, which are mirrored so
    // that the matrix is symmetric by construction.
    real row[9] = {};
    switch (i) {
      case 1: data_line(1, row[0]); break;
      case 2: data_line(2, row[0], row[1]); break;
      case 3: data_line(3, row[0], row[1], row[2]); break;
      case 4: data_line(4, row[0], row[1], row[2], row[3]); break;
      case 5: data_line(5, row[0], row[1], row[2], row[3], row[4]); break;
      case 6: data_line(6, row[0], row[1], row[2], row[3], row[4], row[5]); break;
      case 7: data_line(7, row[0], row[1], row[2], row[3], row[4], row[5], row[6]); break;
      case 8: data_line(8, row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]); break;
      default: data_line(9, row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8]); break;
    }
    for (integer c = 1; c <= i; ++c) {
      lraw[9 * (i - 1) + c - 1] = row[c - 1];
      lraw[9 * (c - 1) + i - 1] = row[c - 1];
    }
  }
  // The step of 10 walks along the diagonal of the 9 x 9 matrix. Writing the test as a negated
  // comparison also refuses a value that is not a number, as in the checks further down.
  for (integer i = 1; i <= 9; ++i)
    if (!(lraw[10 * (i - 1)] > 0.0)) refuse("The self inductances of the transformer must be greater than zero");
  if (!(n > 0.0)) refuse("The unit multiplier must be greater than zero");
  harm_svc_record(ss, na, nb, nc, lraw, n, gsh);
  real lti[64];
  real r9[8];
  svc::reduce(lraw, lti, r9);

  real lt = 0, rs = 0, cs = 0, ron = 0, roff = 0;
  data_line(10, lt, rs, cs, ron, roff);
  cs *= 1e-6;
  real cst = 0, rd = 0, coff = 0;
  integer ncap = 0, nc0 = 0;
  data_line(11, cst, rd, ncap, nc0, coff);
  // vtrap has room for 10 stages per branch. This limit comes first so that the initial count is
  // then compared with the reduced number.
  if (ncap > 10) {
    ncap = 10;
    warning_box({"***************************************************",
                 "* WARNING   WARNING   WARNING   WARNING   WARNING *",
                 "* ------------------------------------------------*",
                 "* The maximum number of capacitor stages entered  *",
                 "* in the eleventh line of SVC data in DATAFILE    *",
                 "* cannot be greater then 10. Thus, NCAP=10 is set.*",
                 "***************************************************"});
  }
  if (ncap < nc0) {
    nc0 = ncap;
    warning_box({"***************************************************",
                 "* WARNING   WARNING   WARNING   WARNING   WARNING *",
                 "* ------------------------------------------------*",
                 "* The initial number of capacitor stages entered  *",
                 "* in the eleventh line of SVC data in DATAFILE    *",
                 "* can not be greater then the number of capacitor *",
                 "* stages NCAP, thus NC0=NCAP is set.              *",
                 "***************************************************"});
  }
  // Both capacitances are still in microfarads here. A positive value below 5 percent of a stage
  // is raised: with 100 per stage, 2 becomes 5. Zero is left alone and is accepted further down if
  // the branches start with stages.
  if (coff > 0.0 && coff <= 0.05 * cst) coff = 0.05 * cst;
  cst *= 1e-6;
  coff *= 1e-6;

  // Values the model divides by or counts with.
  if (ncap < 0 || nc0 < 0) refuse("The numbers of capacitor stages must not be negative");
  if (nsub < 1) refuse("The number of sub-steps must be at least 1");
  if (niter < 1) refuse("The number of refinement passes must be at least 1");
  if (!(lt > 0.0)) refuse("The reactor inductance must be greater than zero");
  if (!(rs >= 0.0)) refuse("The snubber resistance must not be negative");
  if (!(cs > 0.0)) refuse("The snubber capacitance must be greater than zero");
  if (!(ron > 0.0) || !(roff > 0.0)) refuse("The valve resistances must be greater than zero");
  if (!(cst > 0.0)) refuse("The stage capacitance must be greater than zero");
  // Coff is divided by only where a branch holds no stage: refused here
  // when the branches start without stages, and where a branch switches
  // its last stage out; a negative capacitance never holds.
  if (!(coff >= 0.0) || (nc0 == 0 && !(coff > 0.0)))
    refuse("The capacitance without stages (Coff) must be greater than zero");
  if (!(rd > 0.0)) refuse("The discharge resistance must be greater than zero");
  if (!(s > 0.0) || !(v > 0.0) || !(f > 0.0)) refuse("The rated power, voltage and frequency must be greater than zero");
  if (!(j > 0.0)) refuse("The saturation slope reactance must be greater than zero");
  if (!(m > 0.0)) refuse("The flux decay time constant must be greater than zero");

  const real params[8] = {lt, rs, cs, ron, roff, cst, coff, rd};
  // From the next call on the model reads its data from these locations; the data lines themselves
  // are read only at time zero.
  for (integer k = 0; k < 8; ++k) o(svc::classic::kParams + k) = params[k];
  o(svc::classic::kCstRd) = cst * rd;
  o(svc::classic::kNcap) = ncap;
  e_s0::enabccin(na, ss) = true;
  e_s0::enabccin(nb, ss) = true;
  e_s0::enabccin(nc, ss) = true;
  o(svc::classic::kIs) = s / v * 1.732;
  Tcr tcr;
  if (!svc::transformer_coefficients(lti, lt, tcr)) refuse("The reduced inductance matrix is singular");
  store_constants(tcr, &o(svc::kClassic.ltinv), &o(svc::kClassic.klc), &o(svc::kClassic.kpsc));
  // Conductance dt / (2L) of an inductance whose reactance is 0.1 of the rated impedance v * v /
  // s. svc1_cfg forms the same quantity as dt * 5 * w / zb.
  o(svc::classic::kGc) = 0.5 * e_s1::delt / (0.1 * v * v / 2.0 / 3.14 / f / s);
  for (integer k = 0; k < 8; ++k) o(svc::kClassic.r9 + k) = r9[k];
  // Handed back rather than stored, since run_model uses the initial count only at time zero.
  return nc0;
}

}  // namespace

void svc400(const integer& ss, const integer& na, const integer& nb, const integer& nc, const real& alpha,
            integer& request, const integer& enable, integer& direction, integer& count,
            const integer& firing_source, const real& kp, const real& ki, const integer& nsub,
            const integer& niter, const real& s, const real& v, const real& f, const real& j, const real& k,
            const real& gsh, const real& m, const real& n) {
  using namespace svc::classic;
  const Layout& lay = svc::kClassic;
  if (e_s1::timezero) {
    karvo_testssn(kName, ss);
    karvo_testnn(kName, na, ss);
    karvo_testnn(kName, nb, ss);
    karvo_testnn(kName, nc, ss);
  }
  Tcr tcr;
  Swc swc;
  // The node voltages of the last solution serve twice: edph2 forms the predicted voltages for
  // this step from them, and the R-C branches below need them as they were.
  const real v_last[4] = {0.0, e_s0::vdc(na, ss), e_s0::vdc(nb, ss), e_s0::vdc(nc, ss)};
  edph2(v_last[1], v_last[2], v_last[3], tcr.epred[1], tcr.epred[2], tcr.epred[3], 60.0);
  const Loc<real> block = claim_stor(lay.own);
  const Own o{&block(1)};
  // Has to precede the model record, whose values are read from the block this call fills.
  const integer nc0 = e_s1::timezero ? svc400_setup(o, ss, na, nb, nc, nsub, niter, s, v, f, j, gsh, m, n) : 0;

  const Model model{.lt = o(kParams),
                    .rs = o(kParams + 1),
                    .cs = o(kParams + 2),
                    .ron = o(kParams + 3),
                    .roff = o(kParams + 4),
                    .cst = o(kParams + 5),
                    .coff = o(kParams + 6),
                    .rd = o(kParams + 7),
                    .ncap = svc::nearest(o(kNcap)),
                    .nc0 = nc0,
                    .nsub = nsub,
                    .niter = niter,
                    .kp = kp,
                    .ki = ki,
                    .r9 = &o(lay.r9)};
  load_work(o, lay, swc, tcr);
  load_constants(&o(lay.ltinv), &o(lay.klc), &o(lay.kpsc), tcr);
  svc::run_model(o.p, lay, model, swc, tcr, alpha, request, enable, direction, count, firing_source,
                 svc::call_trace);

  const real is = o(kIs);
  const real gc = o(kGc);
  real y = 0.0;
  real sat[4];
  // These calls claim storage after the own block and before the R-C block. Changing that order
  // would shift the locations behind it and mix up the histories between steps.
  for (integer p = 1; p <= 3; ++p) sat[p] = svc::stsvc2(tcr.epred[p], j, k, v, is, f, m, y);

  const Loc<real> rc = claim_stor(6);
  if (e_s1::timezero) {
    const real zb = v * v / s;
    // A resistance of 7 zb in series with a capacitor giving a time constant of 10 dt. In
    // trapezoidal form the capacitor adds 1/20 of the resistance, so the conductance is 20 / (21 *
    // 7 * zb) and the history factor (1 - 0.05) / (1 + 0.05) = 19/21.
    const real g = 20.0 / (zb * 7.0 * 21.0);
    rc(1) = g;
    rc(2) = 2.0 * g / 21.0;
    rc(3) = 19.0 / 21.0;
  }
  const integer nodes[4] = {0, na, nb, nc};
  const real i[4] = {0.0, o(14), o(15), o(16)};
  // The R-C branches advance their trapezoidal history by the voltage of
  // the last solution, which is what the branch saw: the history carried
  // into this step is that of a series R-C branch in the network.
  for (integer p = 1; p <= 3; ++p) {
    real& h = rc(3 + p);
    // The history has to advance before it is injected below, as the injection belongs to the
    // coming solution.
    h = rc(3) * h - rc(2) * v_last[p];
    const real e = tcr.epred[p];
    // Adds to the node sums, which other elements share. The conductance gc is balanced by the
    // injection gc * e, so its net effect vanishes when the predicted voltage equals the solved
    // one. Disabled, the compensator leaves out its own currents but keeps this pair and the R-C
    // branch.
    e_s0::ggin(nodes[p], ss) += rc(1) + (gsh + gc) * n;
    e_s0::ccin(nodes[p], ss) += (enable >= 1 ? n * (sat[p] - i[p] + gc * e) : n * gc * e) - h;
  }
}

void svc1_cfg(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const integer& r1,
              const integer& r2, const integer& r3, const real& s, const real& v1, const real& v2, const real& x1,
              const real& x2, const real& x3, const real& f, const real& x12, const real& x13, const real& x23,
              const real& ql, const real& qc, const real& qoff, const real& rs, const real& cs, const real& ron,
              const real& roff, const real& rd, integer& ncap, integer& nc0, const real& kp, const real& ki,
              const integer& nsub, const integer& niter, const real& j, const real& k, const real& gsh,
              const real& m, const real& n) {
  using namespace svc::configured;
  const Loc<real> cf = claim_rtcf(kRtcf);
  const Loc<integer> ci = claim_rtci(kRtci);
  // The offsets count from 0 and the claimed block from 1, hence the added 1, also in the integer
  // accesses below.
  auto rf = [&](integer offset) -> real& { return cf(offset + 1); };
  const real dt = e_s1::delt;

  // Values the nameplate formulas and the model divide by or count with.
  if (!(s > 0.0) || !(v1 > 0.0) || !(v2 > 0.0) || !(f > 0.0))
    refuse_cfg("The rated power, voltages and frequency must be greater than zero");
  if (!(x1 > 0.0) || !(x2 > 0.0) || !(x3 > 0.0)) refuse_cfg("The magnetising currents must be greater than zero");
  if (!(ql > 0.0) || !(qc > 0.0) || !(qoff > 0.0)) refuse_cfg("The reactor and capacitor ratings must be greater than zero");
  if (ncap < 1) refuse_cfg("The number of capacitor stages must be at least 1");
  if (nc0 < 0) refuse_cfg("The initial number of capacitor stages must not be negative");
  if (nsub < 1) refuse_cfg("The number of sub-steps must be at least 1");
  if (niter < 1) refuse_cfg("The number of refinement passes must be at least 1");
  if (!(cs > 0.0)) refuse_cfg("The snubber capacitance must be greater than zero");
  if (!(rs >= 0.0)) refuse_cfg("The snubber resistance must not be negative");
  if (!(ron > 0.0)) refuse_cfg("The on resistance must be greater than zero");
  if (!(rd > 0.0)) refuse_cfg("The discharge resistance must be greater than zero");
  if (!(j > 0.0)) refuse_cfg("The saturation slope reactance must be greater than zero");
  if (!(m > 0.0)) refuse_cfg("The flux decay time constant must be greater than zero");
  if (!(n > 0.0)) refuse_cfg("The unit multiplier must be greater than zero");

  const real w = 6.283185307179586 * f;
  const real zb = v1 * v1 / s;
  // The ratings apply at the primary side, so the transformer's share x12 / s is taken off to
  // leave the reactor alone; the 6 stands for two groups of three branches. With s = 100, ql =
  // 100, x12 = 0.1, v2 = 10 and f = 60 this is 0.009 * 600 / 377 = 0.0143. A rating too large for
  // the transformer makes it negative and is refused below.
  const real lt = (1.0 / ql - x12 / s) * 6.0 * v2 * v2 / w;
  // Here the transformer term is added, because a capacitor's reactance has the opposite sign. The
  // 6e-6 gives microfarads, converted to farads after the lower limit on coff.
  real cst = 1.0 / (ncap * v2 * v2 * 6e-6 * w) / (x12 / s + 1.0 / qc);
  real coff = 1.0 / (ncap * v2 * v2 * 6e-6 * w) / (x12 / s + 1.0 / qoff);
  if (coff > 0.0 && coff <= 0.05 * cst) coff = 0.05 * cst;
  cst *= 1e-6;
  coff *= 1e-6;
  if (!(lt > 0.0)) refuse_cfg("The reactor inductance must be greater than zero: check QL against X12");
  if (!(cst > 0.0)) refuse_cfg("The stage capacitance must be greater than zero: check QC against X12");
  if (!(coff > 0.0)) refuse_cfg("The capacitance without stages must be greater than zero: check Qoff against X12");
  // thyrx tells the two states apart by resistance, and run_model takes the smaller one as the
  // conducting path, so the order matters.
  if (ron >= roff) refuse_cfg("On resistance must be less than Off resistance");

  real lraw[81];
  svc::nameplate(s, v1, v2, x1, x2, x3, f, x12, x13, x23, lraw);
  real lti[64];
  real r9[8];
  svc::reduce(lraw, lti, r9);
  Tcr tcr;
  if (!svc::transformer_coefficients(lti, lt, tcr)) refuse_cfg("The reduced inductance matrix is singular");

  const real is = s / v1 * 1.732050807568877;
  const real rrc = 7.0 * zb;
  // The same branch that svc400 keeps in its own storage, here handed to the network: 7 zb in
  // series with a capacitance in microfarads that gives a time constant of 10 dt.
  rcbranch(ss, r1, rrc, dt * 10000000.0 / rrc);
  rcbranch(ss, r2, rrc, dt * 10000000.0 / rrc);
  rcbranch(ss, r3, rrc, dt * 10000000.0 / rrc);
  const real gc = dt * 5.0 * w / zb;
  const integer bk[3] = {b1, b2, b3};
  for (integer b : bk) {
    karvo_testbrn(kName, b, ss);
    using namespace branches;
    defrdbr(b, ss) = true;
    resistor(b, ss) = true;
    // Holds the fixed conductance that svc400 adds to its nodes. It is entered in all four
    // conductance fields, so the branch has the same value whichever of them is used.
    const real g = n * (gsh + gc);
    geq(b, ss) = g;
    geqd(b, ss) = g;
    geqon(b, ss) = g;
    geqof(b, ss) = g;
  }

  rf(kLt) = lt;
  rf(kRs) = rs;
  rf(kCs) = cs * 1e-6;
  rf(kRon) = ron;
  rf(kRoff) = roff;
  rf(kCst) = cst;
  rf(kCoff) = coff;
  rf(kRd) = rd;
  store_constants(tcr, &rf(kLtinv), &rf(kKlc), &rf(kKpsc));
  for (integer q = 0; q < 8; ++q) rf(kR9 + q) = r9[q];
  // The limit matches the 10 trapped voltages kept per branch. Both counts are references, so the
  // caller sees the corrected values.
  if (ncap > 10) {
    ncap = 10;
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "The max. number of capacitor stages is reset to 10");
  }
  if (ncap < nc0) {
    nc0 = ncap;
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "The initial number of capacitor stages entered reset to the maximum");
  }
  ci(kNcap + 1) = ncap;
  ci(kNc0 + 1) = nc0;
  ci(kNsub + 1) = nsub;
  ci(kNiter + 1) = niter;
  rf(kIs) = is;
  rf(kN) = n;
  rf(kGsh) = gsh;
  rf(kGc) = gc;
  rf(kKp) = kp;
  rf(kKi) = ki;
  rf(kK) = k;
  rf(kM) = m;
  rf(kJ) = j;
  rf(kV1) = v1;
  rf(kF) = f;

  // The sum of the two end numbers gives the connected node when the other end is numbered 0.
  harm_svc_record(ss, branches::ief(b1, ss) + branches::iet(b1, ss), branches::ief(b2, ss) + branches::iet(b2, ss),
                  branches::ief(b3, ss) + branches::iet(b3, ss), lraw, n, gsh);
  for (integer b : bk) harm_branch_record(b, ss);
}

void svc1_exe(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& alpha,
              integer& request, const integer& enable, integer& direction, integer& count,
              const integer& firing_source) {
  using namespace svc::configured;
  const Layout& lay = svc::kConfigured;
  // Claims the same sizes as svc1_cfg, whose values must be in place before the first execution.
  // Access is read-only here; whatever changes with time is kept in the own block.
  const Loc<real> cf = claim_rtcf(kRtcf);
  const Loc<integer> ci = claim_rtci(kRtci);
  auto rf = [&](integer offset) -> const real& { return cf(offset + 1); };
  if (e_s1::timezero) {
    karvo_testbrn(kName, b1, ss);
    karvo_testbrn(kName, b2, ss);
    karvo_testbrn(kName, b3, ss);
  }
  const Model model{.lt = rf(kLt),
                    .rs = rf(kRs),
                    .cs = rf(kCs),
                    .ron = rf(kRon),
                    .roff = rf(kRoff),
                    .cst = rf(kCst),
                    .coff = rf(kCoff),
                    .rd = rf(kRd),
                    .ncap = ci(kNcap + 1),
                    .nc0 = ci(kNc0 + 1),
                    .nsub = ci(kNsub + 1),
                    .niter = ci(kNiter + 1),
                    .kp = rf(kKp),
                    .ki = rf(kKi),
                    .r9 = &rf(kR9)};
  const integer bk[4] = {0, b1, b2, b3};
  Tcr tcr;
  Swc swc;
  const real f = rf(kF);
  // The branch voltages enter with reversed sign, which fixes the polarity of everything driven by
  // epred and of the injection at the end.
  edph2(-vbranch(ss, b1), -vbranch(ss, b2), -vbranch(ss, b3), tcr.epred[1], tcr.epred[2], tcr.epred[3], f);
  const Loc<real> block = claim_stor(lay.own);
  const Own o{&block(1)};
  load_work(o, lay, swc, tcr);
  load_constants(&rf(kLtinv), &rf(kKlc), &rf(kKpsc), tcr);
  svc::run_model(o.p, lay, model, swc, tcr, alpha, request, enable, direction, count, firing_source,
                 svc::call_trace);

  const real n = rf(kN);
  const real gc = rf(kGc);
  real y = 0.0;
  for (integer p = 1; p <= 3; ++p) {
    const real sat = svc::stsvc2(tcr.epred[p], rf(kJ), rf(kK), rf(kV1), rf(kIs), f, rf(kM), y);
    const real e = tcr.epred[p];
    // Assigned rather than added, as these branches belong to the compensator alone. Unlike in
    // svc400 there is no R-C history term, because those branches are part of the network.
    // Locations 14 to 16 hold the primary currents just stored by run_model.
    branches::ccbr(bk[p], ss) = enable >= 1 ? n * (sat - o(13 + p) + gc * e) : n * gc * e;
  }
}

}  // namespace karvo
