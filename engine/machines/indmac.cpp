// The induction machine (classic form and cfg/exe pair) and its numerical
// routines: inductance matrix, inverse, matrix storage, saturation factors
// and the Heun step of the flux linkages.
#include "engine/machines/indmac.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/machines/pm_machine.h"
#include "engine/machines/sub100.h"
#include "engine/storage/matrices.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

constexpr std::string_view kName = "INDUCMC     ";  // padded to 12 characters
constexpr real kPhaseBase = 0.577350269189626;  // 1 / sqrt(3)
constexpr real kSqrt3 = 1.732050807568877;
constexpr real kThird = 0.333333333333333;
constexpr real kHalfSqrt2 = 0.707106781186548;
constexpr real kThreeCycles = 18.84955592153876;  // 6 pi: three cycles of w0 times w0
constexpr real kTiny = 1e-20;
constexpr real kRefresh = 1e-6;
constexpr real kDiverged = 1e10;

// Mutual leakage entry of X (1-based) of the rotor pair (p, q), 2 <= p < q.
integer mutual_entry(integer p, integer q) {
  static constexpr integer kEntry[6][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 7, 8, 9},
                                           {0, 0, 0, 0, 10, 11}, {0, 0, 0, 0, 0, 12}, {0, 0, 0, 0, 0, 0}};
  return kEntry[p][q];
}

// Leakage of winding k (k >= 2): its own plus the mutual leakages of every
// rotor pair that contains it.
real winding_leakage(const real* x, integer k, integer n) {
  real leak = x[k];  // X(k + 1)
  for (integer j = 2; j <= n; ++j) {
    if (j == k) continue;
    leak += x[mutual_entry(std::min(j, k), std::max(j, k)) - 1];
  }
  return leak;
}

// X'' = X(2) + 1 / (1/X(1) + sum over the rotor windings of 1 / leakage).
// A branch of zero reactance in the parallel shorts it: X'' = X(2).
real subtransient(const real* x, integer n) {
  if (x[0] == 0.0) return x[1];
  real sum = 1.0 / x[0];
  for (integer k = 2; k <= n; ++k) {
    const real leak = winding_leakage(x, k, n);
    if (leak == 0.0) return x[1];
    sum += 1.0 / leak;
  }
  return sum == 0.0 ? std::numeric_limits<real>::infinity() : x[1] + 1.0 / sum;
}

// A saturation curve read pair by pair from a block: point m (1-based) at
// x(m), y(m).
struct Curve {
  real x[11];
  real y[11];
  integer points = 0;
};

template <class At>
Curve read_curve(At at) {
  Curve c;
  for (integer m = 1; m <= 10; ++m) {
    const real x = at(2 * m - 1);
    if (x < -kTiny) break;
    c.x[m] = x;
    c.y[m] = at(2 * m);
    c.points = m;
  }
  return c;
}

bool curve_rejected(const Curve& c) {
  if (c.points < 1) return true;
  if (std::abs(c.x[1]) > kTiny || std::abs(c.y[1]) > kTiny) return true;
  for (integer m = 2; m <= c.points; ++m)
    if (!(c.x[m] - c.x[m - 1] >= kTiny) || !(c.y[m] - c.y[m - 1] >= kTiny)) return true;
  return false;
}

// The ordinate at i over the first segment's straight line through the
// origin; 1 in the first segment and for curves of fewer than 3 points.
real curve_factor(const Curve& c, real i) {
  const integer p = c.points;
  if (p < 3 || i <= c.x[2]) return 1.0;
  auto slope = [&](integer k) { return (c.y[k + 1] - c.y[k]) / (c.x[k + 1] - c.x[k]); };
  const real base = i * slope(1);
  for (integer k = 2; k <= p - 1; ++k)
    if (i <= c.x[k + 1]) return ((i - c.x[k]) * slope(k) + c.y[k]) / base;
  return ((i - c.x[p - 1]) * slope(p - 1) + c.y[p - 1]) / base;
}

[[noreturn]] void reject_curve_classic() {
  say({std::string_view("ERROR in saturation data")});
  say({std::string_view("First point need to be 0,0 and Second point")});
  say({std::string_view("should be in the unsaturated region")});
  say({std::string_view("Points should be entered in ascending order.")});
  karvo_quit(kName, 0);
}
[[noreturn]] void reject_curve_pair() {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "ERROR in saturation data");
  karvo_quit(kName, 0);
}

// Claims, when a model's call ends on whichever path (a stop included), the
// block it took at the pointer with next_stor or next_rtcf; the block was
// checked against the limit then, so the claim cannot fail.
struct ClaimAtEnd {
  Loc<real> (*claim)(integer);
  integer n;
  ~ClaimAtEnd() { claim(n); }
};

// Forms and inverts the inductance matrix of X and keeps the inverse at
// offset k0 of the block at the storage pointer.
void refresh_inverse(const real* x, real w0, integer k0, integer n) {
  Mat5 l;
  Mat5 b;
  frmlmat_nv(x, w0, l, n);
  inverse_nv(l, b, n);
  stormat_nv(b, k0, 1, n);
}

// The data that the step of both forms reads.
struct Data {
  const real* r;  // R(1..5)
  const real* x;  // X(1..12), unsaturated
  real w0, m, d;
  integer n;
  integer linv;  // offset of the kept inverse in the block at the storage pointer
};

// Where the quantities outside the shared state block lie.
struct Slots {
  real* te;
  real* dw;
  real* fm;
  real* vdqz;
  real* fl;
  real* vab;
  real* tm;
  real* wcopy;
};

// The first half of the step: speed, angle, stator and rotor voltages in the
// rotor frame, the derivatives and the Heun step. v: the per-unit stator
// phase voltages; vr: the per-unit rotor terminal voltages. Returns false
// when a rotor derivative diverged (the caller reports it and stops).
bool advance(const Data& dat, real* st, const Slots& sl, const real* v, const real* vr, real speed,
             integer mode, real torque, real& w_prev) {
  using namespace indmac_state;
  const real dt = e_s1::delt;
  const integer n = dat.n;
  w_prev = st[kW];
  real w;
  if (mode == 0) {
    const real dw = ((*sl.te - torque) - dat.d * w_prev) / dat.m;
    w = w_prev + dt * (*sl.dw + dw) * 0.5;
    *sl.dw = dw;
  } else {
    w = speed;
  }
  st[kW] = w;

  const real step_angle = (w + w_prev) * dat.w0 * dt * 0.5;
  real theta = st[kTheta] + step_angle;
  if (theta >= kTwoPi) {
    theta -= kTwoPi;
  } else if (theta <= -kTwoPi) {
    theta += kTwoPi;
  }
  st[kTheta] = theta;

  real vabc[3] = {v[0], v[1], v[2]};
  real vdqz[3];
  trns_nv(vabc, vdqz, theta, 1);
  for (int k = 0; k < 3; ++k) sl.vdqz[k] = vdqz[k];

  const real mean = (vr[0] + vr[1] + vr[2]) * kThird;
  const real r1 = vr[0] - mean, r2 = vr[1] - mean, r3 = vr[2] - mean;
  const real va = (2.0 * r1 - r2 - r3) * kThird;
  const real vb = (r3 - r2) * kPhaseBase;
  sl.vab[0] = va;
  sl.vab[1] = vb;

  real* psid = st + kPsid;
  real* psiq = st + kPsiq;
  const real* id = st + kId;
  const real* iq = st + kIq;
  real* ed = st + kEd;
  real* eq = st + kEq;
  for (integer k = 0; k < n; ++k) {
    ed[k] = -dat.r[k] * id[k];
    eq[k] = -dat.r[k] * iq[k];
  }
  ed[0] += vdqz[0] - dat.w0 * w_prev * psiq[0];
  eq[0] += vdqz[1] + dat.w0 * w_prev * psid[0];
  ed[1] += va;
  eq[1] += vb;
  st[kE0] = vdqz[2] - dat.r[0] * st[kI0];

  for (integer k = 1; k < n; ++k)
    if (!(std::abs(ed[k]) <= kDiverged)) return false;

  const real theta_end = theta + dt * dat.w0 * (w + w_prev) * 0.5;
  real vend[3];
  trns_nv(vabc, vend, theta_end, 1);
  Mat5 linv;
  stormat_nv(linv, dat.linv, 0, n);
  euler_nv(dat.r, dat.x[1], linv, psid, psiq, st[kPsi0], ed, eq, st[kE0], w, vend, dat.w0, va, vb, n);
  return true;
}

// Start-up ramp: 0 at time zero, 1 after three cycles of w0.
real ramp(real w0) {
  const real span = kThreeCycles / w0;
  return e_s1::time < span ? e_s1::time / span : 1.0;
}

// Magnetising and stator-leakage inputs of the saturation curves from the
// currents of the last step.
void saturation_inputs(const real* st, integer n, real r, real& im, real& is) {
  using namespace indmac_state;
  real sd = 0.0;
  real sq = 0.0;
  for (integer k = 0; k < n; ++k) {
    sd += st[kId + k];
    sq += st[kIq + k];
  }
  im = std::sqrt(sd * sd + sq * sq) * kHalfSqrt2 * r;
  is = (std::sqrt(st[kId] * st[kId] + st[kIq] * st[kIq]) * kHalfSqrt2 + st[kI0]) * r;
}

// The second half: the inverse refreshed when a factor moved (the factors
// multiply the unsaturated data, so they never compound), the winding
// currents, and the stator phase currents (per unit) at theta.
void currents(const Data& dat, real* st, const Slots& sl, real fm, real fl, real* iabc) {
  using namespace indmac_state;
  const integer n = dat.n;
  if (std::abs(fm - *sl.fm) > kRefresh || std::abs(fl - *sl.fl) > kRefresh) {
    *sl.fm = fm;
    *sl.fl = fl;
    real x[12];
    for (int k = 0; k < 12; ++k) x[k] = dat.x[k];
    x[0] *= fm;
    x[1] *= fl;
    refresh_inverse(x, dat.w0, dat.linv, n);
  }
  Mat5 linv;
  stormat_nv(linv, dat.linv, 0, n);
  for (integer i = 0; i < n; ++i) {
    real d = 0.0;
    real q = 0.0;
    for (integer j = 0; j < n; ++j) {
      d += linv(i + 1, j + 1) * st[kPsid + j];
      q += linv(i + 1, j + 1) * st[kPsiq + j];
    }
    st[kId + i] = d;
    st[kIq + i] = q;
  }
  // The zero sequence sees the unsaturated stator leakage, as in the Heun
  // step.
  st[kI0] = dat.w0 * st[kPsi0] / dat.x[1];
  real dqz[3] = {st[kId], st[kIq], st[kI0]};
  trns_nv(iabc, dqz, st[kTheta], -1);
}

// Rotor-terminal currents of winding 2 in kA.
void rotor_currents(const real* st, real nib, real* ir) {
  using namespace indmac_state;
  const real id2 = st[kId + 1];
  const real iq2 = st[kIq + 1];
  ir[0] = id2 * nib;
  ir[1] = (-kSqrt3 * iq2 - id2) * nib * 0.5;
  ir[2] = (kSqrt3 * iq2 - id2) * nib * 0.5;
}

// The end of the step: the air-gap torque and the mechanical torque.
void torques(const Data& dat, const real* st, const Slots& sl, real w_prev, integer mode, real torque) {
  using namespace indmac_state;
  const real te = (st[kId] * st[kPsiq] - st[kIq] * st[kPsid]) * dat.w0 * 0.5;
  *sl.te = te;
  const real w = st[kW];
  *sl.tm = mode == 1 ? te - dat.m * (w - w_prev) / e_s1::delt - dat.d * w : torque;
  *sl.wcopy = w;
}

// Appends a harmonic impedance record; a full table takes no further ones.
void harm_record(integer type, integer ss, integer n1, integer n2, real v1, real v2 = 0.0, real v3 = 0.0) {
  using namespace harmimp;
  const integer r = harm_new_record(type, ss);
  if (r == 0) return;
  harm_node(r, 1) = n1;
  harm_node(r, 2) = n2;
  harm_var(r, 1) = v1;
  harm_var(r, 2) = v2;
  harm_var(r, 3) = v3;
}

// Data checks: the classic form reports on standard output, the
// configuration routine through the warning routine.
[[noreturn]] void refuse_classic(std::string_view text) {
  say({text});
  karvo_quit(kName, 0);
}
[[noreturn]] void refuse_cfg(std::string_view text) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
  karvo_quit(kName, 0);
}

// The values that the model divides by; returns the first refusal or an
// empty text. The inertia is divided by only where the speed is
// integrated: see bad_inertia.
std::string_view bad_data(integer nextra, real s, real w0, real nturns, const real* x) {
  if (nextra < 1 || nextra > 3) return "Number of extra rotor windings must be 1, 2 or 3";
  if (!(s > 0.0)) return "Rated power must be greater than zero";
  if (!(w0 > 0.0)) return "Base frequency must be greater than zero";
  if (!(nturns > 0.0)) return "Turns ratio must be greater than zero";
  if (!(x[2] > 0.0)) return "Rotor leakage reactance must be greater than zero";
  if (!(x[1] > 0.0)) return "Stator leakage reactance must be greater than zero";
  const real xs = subtransient(x, nextra + 2);
  if (!(xs > 0.0) || !std::isfinite(xs)) return "Subtransient reactance must be greater than zero";
  return {};
}

// The speed is integrated from the torques in mode 0, which divides by the
// inertia; with the speed imposed (any other mode) the inertia only
// multiplies, and 0 is valid there. The mode may change from step to step,
// so the check is made on every step.
std::string_view bad_inertia(integer mode, real m) {
  if (mode == 0 && !(m > 0.0)) return "Inertia constant must be greater than zero";
  return {};
}

// One data line of the classic form, read in free format after the line
// reader has positioned the file on it; a section keyword in its place or
// a line that cannot be read stops the simulation.
void data_line(integer number, const std::function<void(ListReader&)>& read) {
  constexpr ClassicDataForm form{"Induction machine", kName, "Error while reading induction machine data", false};
  classic_data_line(form, number, read);
}

// Stamps a conductance between i and j (0 = ground) and marks the pattern.
void stamp(integer ss, integer i, integer j, real g) {
  FView<real, 2> gm;
  FView<logical, 2> filled;
  e_s0::assign_gm_ptr(ss, gm);
  e_s0::assign_filled_ptr(ss, filled);
  if (i == 0 || j == 0) {
    const integer p = i + j;
    gm(p, p) += g;
    filled(p, p) = true;
  } else {
    gm(i, j) += g;
    gm(j, i) += g;
    filled(i, j) = true;
    filled(j, i) = true;
  }
}

}  // namespace

// Numerical routines.

void frmlmat_nv(const real* x, const real& w0, Mat5& l, const integer& n) {
  const real b = 1.0 / w0;
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) l(i, j) = x[0] * b;
  for (integer k = 1; k <= n; ++k) l(k, k) += x[k] * b;
  for (integer p = 2; p <= n; ++p)
    for (integer q = p + 1; q <= n; ++q) {
      const real m = x[mutual_entry(p, q) - 1] * b;
      l(p, q) += m;
      l(q, p) += m;
      l(p, p) += m;
      l(q, q) += m;
    }
}

void inverse_nv(const Mat5& a, Mat5& b, const integer& n) {
  // [A | I], n rows of 2n columns.
  real t[5][10] = {};
  for (integer i = 0; i < n; ++i) {
    for (integer j = 0; j < n; ++j) t[i][j] = a(i + 1, j + 1);
    t[i][n + i] = 1.0;
  }
  auto fail = [] {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Unable to find the inverse of the matrix");
    karvo_quit(kName, 0);
  };
  const integer cols = 2 * n;
  for (integer i = 0; i < n; ++i) {
    if (!(std::abs(t[i][i]) > kTiny)) {
      if (i == n - 1) fail();
      integer j = i + 1;
      while (j < n && !(t[j][i] > kTiny)) ++j;  // a negative entry is not taken
      if (j == n) fail();
      for (integer k = i; k < cols; ++k) std::swap(t[i][k], t[j][k]);
    }
    const real pivot = t[i][i];
    for (integer k = i + 1; k < cols; ++k)
      if (std::abs(t[i][k]) > kTiny) t[i][k] /= pivot;
    for (integer j = 0; j < n; ++j) {
      if (j == i) continue;
      const real f = t[j][i];
      for (integer k = i + 1; k < cols; ++k) t[j][k] -= f * t[i][k];
    }
  }
  for (integer i = 0; i < n; ++i)
    for (integer j = 0; j < n; ++j) b(i + 1, j + 1) = t[i][n + j];
}

void stormat_nv(Mat5& m, const integer& k0, const integer& direction, const integer& n) {
  integer loc = e_s2::nexc + k0;
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) {
      real& at = e_s2::stor(++loc);
      if (direction >= 1) {
        at = m(i, j);
      } else {
        m(i, j) = at;
      }
    }
}

void satur_nv(const real& i, real& factor, const integer& curve) {
  const integer first = curve == 1 ? inducmc_layout::kCurveM : inducmc_layout::kCurveL;
  const Curve c = read_curve([&](integer k) { return e_s2::stor(e_s2::nexc + first + k - 1); });
  if (e_s1::timezero && curve_rejected(c)) reject_curve_classic();
  factor = curve_factor(c, i);
}

void satur_nvrt(const real& i, real& factor, const integer& k0) {
  const Curve c = read_curve([&](integer k) { return rt_config::rtcf(rt_config::nrtcf + k0 + k - 1); });
  if (e_s1::timezero && curve_rejected(c)) reject_curve_pair();
  factor = curve_factor(c, i);
}

void euler_nv(const real* r, const real& xls, const Mat5& linv, real* psid, real* psiq, real& psi0, const real* ed,
              const real* eq, const real& e0, const real& w, const real* v, const real& w0, const real& va,
              const real& vb, const integer& n) {
  const real dt = e_s1::delt;
  real pd[5];
  real pq[5];
  for (integer k = 0; k < n; ++k) {
    pd[k] = psid[k] + dt * ed[k];
    pq[k] = psiq[k] + dt * eq[k];
  }
  const real p0 = psi0 + dt * e0;
  real edp[5];
  real eqp[5];
  for (integer i = 0; i < n; ++i) {
    real id = 0.0;
    real iq = 0.0;
    for (integer j = 0; j < n; ++j) {
      id += linv(i + 1, j + 1) * pd[j];
      iq += linv(i + 1, j + 1) * pq[j];
    }
    edp[i] = -r[i] * id;
    eqp[i] = -r[i] * iq;
  }
  const real i0 = w0 * p0 / xls;
  edp[0] += v[0] - w0 * w * pq[0];
  eqp[0] += v[1] + w0 * w * pd[0];
  edp[1] += va;
  eqp[1] += vb;
  const real e0p = v[2] - r[0] * i0;
  for (integer k = 0; k < n; ++k) {
    psid[k] += dt * (ed[k] + edp[k]) * 0.5;
    psiq[k] += dt * (eq[k] + eqp[k]) * 0.5;
  }
  psi0 += dt * (e0 + e0p) * 0.5;
}

// Classic form.

void inducmc(const integer& ss, const integer& na, const integer& nb, const integer& nc, const integer& nn,
             const integer& ra, const integer& rb, const integer& rc, const real& speed, const integer& mode,
             const real& torque, const integer& nextra) {
  using namespace inducmc_layout;
  // The block is claimed when the call ends: the inverse and the curves in
  // it are addressed from the storage pointer.
  Loc<real> blk = next_stor(kStor);
  const ClaimAtEnd claim_blk{claim_stor, kStor};
  Loc<real> f = claim_storf(kStorf);
  auto at = [&](integer location) -> real& { return blk(location); };
  auto ff = [&](integer offset) -> real& { return f(offset + 1); };
  const integer stator[3] = {na, nb, nc};
  const integer rotor[3] = {ra, rb, rc};

  if (e_s1::timezero) {
    karvo_testssn(kName, ss);
    for (integer p : {na, nb, nc, nn, ra, rb, rc})
      if (p != 0) karvo_testnn(kName, p, ss);
    data_line(1, [&](ListReader& r) {
      for (integer k = 0; k < 5; ++k) r >> at(kR + k);
    });
    data_line(2, [&](ListReader& r) {
      for (integer k = 0; k < 12; ++k) r >> at(kX + k);
    });
    data_line(3, [&](ListReader& r) { r >> at(kS) >> at(kV) >> at(kW0); });
    data_line(4, [&](ListReader& r) { r >> at(kM) >> at(kD) >> at(kN); });
    data_line(5, [&](ListReader& r) {
      for (integer k = 0; k < 20; ++k) r >> at(kCurveM + k);
    });
    data_line(6, [&](ListReader& r) {
      for (integer k = 0; k < 20; ++k) r >> at(kCurveL + k);
    });
    if (!(at(kV) > 0.0)) refuse_classic("Rated voltage must be greater than zero");
    const std::string_view bad = bad_data(nextra, at(kS), at(kW0), at(kN), &at(kX));
    if (!bad.empty()) refuse_classic(bad);
    const integer n = nextra + 2;
    const real* x = &at(kX);
    const real w0 = at(kW0);

    for (integer k = kState; k <= kState + indmac_state::kE0; ++k) at(k) = 0.0;
    refresh_inverse(x, w0, kLinvK0, n);
    if (mode == 1) at(kState + indmac_state::kW) = speed;
    for (integer k : {kTe, kDw, kFm, kVdqz, kVdqz + 1, kVdqz + 2, kFl, kVab, kVab + 1, kGn}) at(k) = 0.0;

    const real vb = at(kV) * kPhaseBase;
    const real zb = 3.0 * vb * vb / at(kS);
    const real zr = zb / (at(kN) * at(kN));
    const real xs = subtransient(x, n);
    at(kGs) = w0 * e_s1::delt / (2.0 * zb * xs);
    ff(kGf) = 0.05 * 20.0 / (21.0 * zb);
    ff(kBf) = 2.0 * ff(kGf) / 21.0;
    ff(kA) = 19.0 / 21.0;
    ff(kGfr) = 0.05 * 20.0 / (21.0 * zr);
    ff(kBfr) = 2.0 * ff(kGfr) / 21.0;
    for (integer k = 0; k < 3; ++k) {
      ff(kH + k) = 0.0;
      ff(kHr + k) = 0.0;
    }

    for (integer p : stator)
      if (p != 0) harm_record(1, ss, p, 0, zb * xs / w0);
    at(kGr) = w0 * e_s1::delt / (2.0 * zr * x[2]);
    for (integer q : rotor)
      if (q != 0) harm_record(1, ss, q, 0, x[2] * zr / w0);  // on the rotor base, as Gr
    at(kGn) = 1.0 / zb;
    if (nn != 0) harm_record(0, ss, nn, 0, zb);

    for (integer p : {na, nb, nc, ra, rb, rc, nn})
      if (p != 0) e_s0::enabccin(p, ss) = true;
    for (integer p : stator)
      if (p != 0) stamp(ss, p, nn, ff(kGf));
    for (integer q : rotor)
      if (q != 0) stamp(ss, q, 0, ff(kGfr));
  }

  const integer n = nextra + 2;
  const Data dat{&at(kR), &at(kX), at(kW0), at(kM), at(kD), n, kLinvK0};
  real* st = &at(kState);
  const Slots sl{&at(kTe), &at(kDw), &at(kFm), &at(kVdqz), &at(kFl), &at(kVab), &at(kTm), &at(kWcopy)};
  const real vb = at(kV) * kPhaseBase;
  const real nturns = at(kN);
  auto volt = [&](integer p) { return p != 0 ? e_s0::vdc(p, ss) : 0.0; };

  const real vn = volt(nn);
  real v[3];
  real vr[3];
  for (integer k = 0; k < 3; ++k) {
    v[k] = (volt(stator[k]) - vn) / vb;
    vr[k] = volt(rotor[k]) * nturns / vb;
  }
  if (const std::string_view bad = bad_inertia(mode, dat.m); !bad.empty()) refuse_classic(bad);
  real w_prev = 0.0;
  if (!advance(dat, st, sl, v, vr, speed, mode, torque, w_prev)) {
    say({std::string_view("Integration Error:")});
    say({std::string_view("The values of winding parameters are:   R - too large, L - too small.")});
    karvo_quit(kName, 0);
  }
  const real r = ramp(dat.w0);
  real im = 0.0;
  real is = 0.0;
  saturation_inputs(st, n, r, im, is);
  real fm = 1.0;
  real fl = 1.0;
  satur_nv(im, fm, 1);
  satur_nv(is, fl, 2);
  real iabc[3];
  currents(dat, st, sl, fm, fl, iabc);

  // Network coupling: each conductance placed in ggin is given back at the
  // last solved voltage; the damping branches' histories follow the last
  // solved voltages across them.
  const real ib = at(kS) / (3.0 * vb);
  const real gs = at(kGs);
  for (integer k = 0; k < 3; ++k) {
    const integer p = stator[k];
    if (p == 0) continue;
    real& h = ff(kH + k);
    e_s0::ggin(p, ss) += gs;
    h = ff(kA) * h - ff(kBf) * (e_s0::vdc(p, ss) - vn);
    e_s0::ccin(p, ss) += -ib * r * iabc[k] + gs * e_s0::vdc(p, ss) - h;
  }
  if (nn != 0) {
    e_s0::ggin(nn, ss) += at(kGn);
    e_s0::ccin(nn, ss) +=
        ff(kH) + ff(kH + 1) + ff(kH + 2) + 3.0 * st[indmac_state::kI0] * ib * r + vn * at(kGn);
  }
  real ir[3];
  rotor_currents(st, nturns * ib, ir);
  const real gr = at(kGr);
  real d[3] = {};
  for (integer k = 0; k < 3; ++k) {
    const integer q = rotor[k];
    if (q == 0) continue;
    real& h = ff(kHr + k);
    e_s0::ggin(q, ss) += gr;
    h = ff(kA) * h - ff(kBfr) * e_s0::vdc(q, ss);
    d[k] = gr * e_s0::vdc(q, ss) - ir[k] - h;
  }
  const real mean = (d[0] + d[1] + d[2]) / 3.0;
  for (integer k = 0; k < 3; ++k)
    if (rotor[k] != 0) e_s0::ccin(rotor[k], ss) += d[k] - mean;

  torques(dat, st, sl, w_prev, mode, torque);
}

// Configuration and execution pair.

void inducmc1_cfg(const integer& nextra, const real& s, const real& v, const real& w0, const real& m,
                  const real& d, const real& n, const real& rrc, const real& krc, const real* r, const real* x,
                  const real* xl, const real* yl, const real* xm, const real* ym) {
  using namespace inducmc1_layout;
  Loc<integer> ki = claim_rtci(kRtci);
  Loc<real> k = claim_rtcf(kRtcf);
  auto at = [&](integer offset) -> real& { return k(offset + 1); };
  ki(1) = nextra + 2;
  for (integer j = 0; j < 5; ++j) at(kR + j) = r[j];
  for (integer j = 0; j < 12; ++j) at(kX + j) = x[j];
  at(kS) = s;
  if (!(v >= 0.001)) refuse_cfg("Unrealistic rated voltage");
  const std::string_view bad = bad_data(nextra, s, w0, n, x);
  if (!bad.empty()) refuse_cfg(bad);
  at(kInvVb) = kSqrt3 / v;
  at(kW0) = w0;
  at(kM) = m;
  at(kD) = d;
  const real zb = v * v / s;
  at(kGs) = w0 * e_s1::delt / (2.0 * zb * subtransient(x, nextra + 2));
  for (integer j = 1; j <= 10; ++j) {
    at(21 + 2 * j) = xm[j - 1];
    at(22 + 2 * j) = ym[j - 1];
    at(41 + 2 * j) = xl[j - 1];
    at(42 + 2 * j) = yl[j - 1];
  }
  at(kN) = n;
  const real zr = zb / (n * n);
  at(kGr) = w0 * e_s1::delt / (2.0 * zr * x[2]);
  at(kRrc) = rrc;
  at(kKrc) = krc;
}

void inducmc1_exe(const integer& ss, const integer& bs1, const integer& bs2, const integer& bs3,
                  const integer& bc1, const integer& bc2, const integer& bc3, const integer& br1,
                  const integer& br2, const integer& br3, const integer& brc1, const integer& brc2,
                  const integer& brc3, const real& speed, const integer& mode, const real& torque) {
  using namespace inducmc1_layout;
  const Loc<integer> ki = claim_rtci(kRtci);
  // The configured data and the block are claimed when the call ends: the
  // curves and the inverse in them are addressed from the pointers.
  const Loc<real> k = next_rtcf(kRtcf);
  Loc<real> blk = next_stor(kStor);
  const ClaimAtEnd claim_k{claim_rtcf, kRtcf};
  const ClaimAtEnd claim_blk{claim_stor, kStor};
  auto cf = [&](integer offset) { return k(offset + 1); };
  auto at = [&](integer location) -> real& { return blk(location); };
  const integer bs[3] = {bs1, bs2, bs3};
  const integer br[3] = {br1, br2, br3};
  const integer n = ki(1);
  const real inv_vb = cf(kInvVb);
  const real w0 = cf(kW0);
  const real s = cf(kS);
  const real zb = 1.0 / (inv_vb * inv_vb) * 3.0 / s;  // V^2 / S
  const real nturns = cf(kN);
  const real* x = &k(kX + 1);
  real* st = &at(kState);

  if (e_s1::timezero) {
    for (integer b : {bs1, bs2, bs3, bc1, bc2, bc3}) karvo_testbrn(kName, b, ss);
    for (integer b : {br1, br2, br3, brc1, brc2, brc3})
      if (b != 0) karvo_testbrn(kName, b, ss);
    if (mode == 1) st[indmac_state::kW] = speed;
    refresh_inverse(x, w0, kLinvK0, n);

    const real gs = cf(kGs);
    const real gr = cf(kGr);
    const real zr = zb / (nturns * nturns);  // the rotor base
    for (integer b : bs) {
      harm_branch_record(b, ss);
      harm_record(12, ss, branches::ief(b, ss), branches::iet(b, ss), cf(kR) * zb, e_s1::delt / (2.0 * gs), -1.0);
    }
    for (integer b : br)
      if (b != 0) {
        harm_branch_record(b, ss);
        harm_record(12, ss, branches::ief(b, ss), branches::iet(b, ss), cf(kR + 1) * zr, x[2] * zr / w0, -1.0);
      }
    for (integer b : bs) {
      branches::defrdbr(b, ss) = true;
      branches::geq(b, ss) = gs;
    }
    const real rs = cf(kRrc) * zb;
    const real cs = rs > 0.0 ? e_s1::delt * cf(kKrc) * 1000000.0 / rs : 0.0;
    for (integer b : {bc1, bc2, bc3}) rcbranch(ss, b, rs, cs);
    for (integer b : br)
      if (b != 0) {
        branches::defrdbr(b, ss) = true;
        branches::geq(b, ss) = gr;
      }
    const real rr = cf(kRrc) * zr;
    const real crr = rr > 0.0 ? e_s1::delt * cf(kKrc) * 1000000.0 / rr : 0.0;
    const integer brc[3] = {brc1, brc2, brc3};
    for (integer j = 0; j < 3; ++j)
      if (brc[j] != 0) rcbranch(ss, brc[j], br[j] != 0 ? rr : -1.0, crr);
  }

  const Data dat{&k(kR + 1), x, w0, cf(kM), cf(kD), n, kLinvK0};
  const Slots sl{&at(kTe), &at(kDw), &at(kFm), &at(kVdqz), &at(kFl), &at(kVab), &at(kTm), &at(kWcopy)};
  real v[3];
  real vr[3];
  for (integer j = 0; j < 3; ++j) {
    v[j] = vbranch(ss, bs[j]) * inv_vb;
    vr[j] = br[j] > 0 ? vbranch(ss, br[j]) * nturns * inv_vb : 0.0;
  }
  if (const std::string_view bad = bad_inertia(mode, dat.m); !bad.empty()) refuse_cfg(bad);
  real w_prev = 0.0;
  if (!advance(dat, st, sl, v, vr, speed, mode, torque, w_prev)) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Integration Error");
    karvo_quit(kName, 0);
  }
  const real r = ramp(w0);
  real im = 0.0;
  real is = 0.0;
  saturation_inputs(st, n, r, im, is);
  real fm = 1.0;
  real fl = 1.0;
  satur_nvrt(im, fm, kCurveM);
  satur_nvrt(is, fl, kCurveL);
  real iabc[3];
  currents(dat, st, sl, fm, fl, iabc);

  const real ib = inv_vb * kThird * s;  // S / (3 Vb)
  const real gs = cf(kGs);
  for (integer j = 0; j < 3; ++j) branches::ccbr(bs[j], ss) = ib * r * iabc[j] - gs * vbranch(ss, bs[j]);
  real ir[3];
  rotor_currents(st, nturns * ib, ir);
  const real gr = cf(kGr);
  real d[3] = {};
  for (integer j = 0; j < 3; ++j)
    if (br[j] > 0) d[j] = gr * vbranch(ss, br[j]) - ir[j];
  const real mean = (d[0] + d[1] + d[2]) / 3.0;
  for (integer j = 0; j < 3; ++j)
    if (br[j] > 0) branches::ccbr(br[j], ss) = mean - d[j];

  torques(dat, st, sl, w_prev, mode, torque);
}

}  // namespace karvo
