// The permanent-magnet machine (classic form and cfg/exe pair), the fixed
// R or R-C branch and the compensated interface branch.
#include "engine/machines/pm_machine.h"

#include <cmath>
#include <string>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/base/format.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/machines/sub100.h"
#include "engine/base/report.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr std::string_view kName = "PM_MACHINE";
constexpr real kHalfPi = 1.570796326794896;
constexpr real kPhaseBase = 0.577350269189626;  // 1 / sqrt(3)
constexpr real kSqrt3 = 1.732050807568877;
constexpr real kSqrt2 = 1.414213562373095;

// The structurally non-zero entries of A (row, column), in the order in
// which the pair stores them; the speed-dependent ones (row and column
// adding up to a multiple of 3, outside row and column 3) are kept without
// the factor w.
constexpr integer kArow[17] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr integer kAcol[17] = {1, 2, 4, 5, 1, 2, 4, 5, 3, 1, 2, 4, 5, 1, 2, 4, 5};
constexpr bool kAspeed[17] = {false, true,  false, true,  true,  false, true, false, false,
                              false, true, false, true, true, false, true, false};
// The non-zero entries of B.
constexpr integer kBrow[9] = {1, 1, 2, 2, 3, 4, 4, 5, 5};
constexpr integer kBcol[9] = {1, 4, 2, 5, 3, 1, 4, 2, 5};

// Position of (row, column) in a 5 x 5 matrix stored by columns.
constexpr integer at5(integer row, integer col) { return (col - 1) * 5 + (row - 1); }

// The machine's reactances and resistances in per unit.
struct Machine {
  real xd, xq, xmd, xmq, xkd, xkq, x0, ra, rkd, rkq, dd, dq;
};

// The entries of h/2 A (speed-dependent ones without w) and of h B.
void coefficients(const Machine& m, real h, real* a, real* b) {
  const real g = 0.5 * h;
  const real av[17] = {-m.ra * m.xkd * m.dd, m.xq * m.xkd * m.dd,  m.rkd * m.xmd * m.dd,  m.xmq * m.xkd * m.dd,
                       -m.xd * m.xkq * m.dq, -m.ra * m.xkq * m.dq, -m.xmd * m.xkq * m.dq, m.rkq * m.xmq * m.dq,
                       -m.ra / m.x0,         m.ra * m.xmd * m.dd,  -m.xq * m.xmd * m.dd,  -m.rkd * m.xd * m.dd,
                       -m.xmq * m.xmd * m.dd, m.xd * m.xmq * m.dq, m.ra * m.xmq * m.dq,   m.xmd * m.xmq * m.dq,
                       -m.rkq * m.xq * m.dq};
  const real bv[9] = {m.xkd * m.dd, -m.xmd * m.dd, m.xkq * m.dq, -m.xmq * m.dq, 1.0 / m.x0,
                      -m.xmd * m.dd, m.xd * m.dd,  -m.xmq * m.dq, m.xq * m.dq};
  for (int k = 0; k < 17; ++k) a[k] = g * av[k];
  for (int k = 0; k < 9; ++k) b[k] = h * bv[k];
}

// An angle raised above 2 pi or below 0 is brought back once.
real wrapped(real a) {
  if (a > kTwoPi) return a - kTwoPi;
  if (a < 0.0) return a + kTwoPi;
  return a;
}

// One step of the electrical state shared by both forms. v: terminal
// voltages of phases a, b, c (per unit); st: the angle, the previous input
// (3) and the state (5); turn: the factor of the voltage prediction
// v' = v + turn (vc - vb) (and its rotations). Returns the predicted
// voltages in vp and the angle of the dq0 transformation; false when
// I - h/2 A is singular (the input and the state are then left as they
// were, and the caller stops the run).
bool advance(const real* a, const real* b, real h, real w, real psi, const real* v, real turn, real* st, real* vp,
             real& angle) {
  const real hw = h * w;
  vp[0] = v[0] + turn * (v[2] - v[1]);
  vp[1] = v[1] + turn * (v[0] - v[2]);
  vp[2] = v[2] + turn * (v[1] - v[0]);

  real& theta = st[0];
  theta = wrapped(theta + hw);
  angle = wrapped(theta - kHalfPi);

  // The forward transformation trdqo: the cosine component is vq, the sine
  // component vd.
  real qdz[3];
  trdqo(vp[0], vp[1], vp[2], qdz[0], qdz[1], qdz[2], angle, 1);
  const real s[3] = {qdz[1], qdz[0] - w * psi, qdz[2]};
  real u[5] = {0.5 * (st[1] + s[0]), 0.5 * (st[2] + s[1]), 0.5 * (st[3] + s[2]), 0.0, 0.0};

  real m1[25] = {};
  real m2[25] = {};
  for (int k = 0; k < 17; ++k) m1[at5(kArow[k], kAcol[k])] = kAspeed[k] ? a[k] * w : a[k];
  for (int k = 0; k < 9; ++k) m2[at5(kBrow[k], kBcol[k])] = b[k];
  real p[25];
  real q[25];
  for (int k = 0; k < 25; ++k) {
    p[k] = -m1[k];
    q[k] = m1[k];
  }
  for (integer d = 1; d <= 5; ++d) {
    p[at5(d, d)] += 1.0;
    q[at5(d, d)] += 1.0;
  }
  real pinv[25];
  real work[25];
  integer l[5];
  integer m[5];
  if (matinv(p, pinv, 5, 25, work, l, m) != kMatrixInverted) return false;
  real pq[25];
  real pm[25];
  mymatmul(pinv, q, 5, 5, 5, pq, 1.0);
  mymatmul(pinv, m2, 5, 5, 5, pm, 1.0);

  st[1] = s[0];
  st[2] = s[1];
  st[3] = s[2];
  real* x = st + 4;
  real xn[5];
  for (integer i = 1; i <= 5; ++i) {
    real sum = 0.0;
    for (integer j = 1; j <= 5; ++j) sum += pq[at5(i, j)] * x[j - 1] + pm[at5(i, j)] * u[j - 1];
    xn[i - 1] = sum;
  }
  for (int k = 0; k < 5; ++k) x[k] = xn[k];
  return true;
}

// Electrical torque in per unit: (psi_d iq - psi_q id) / 2.
real torque_of(const Machine& m, real psi, const real* x) {
  const real id = x[0], iq = x[1], ikd = x[3], ikq = x[4];
  return 0.5 * (iq * (psi + m.xmd * ikd + m.xd * id) - id * (m.xmq * ikq + m.xq * iq));
}

// Appends the harmonic impedance record of a machine terminal (type 1); a
// full table takes no further records.
void harm_terminal_record(integer ss, integer n1, integer n2, real value) {
  using namespace harmimp;
  const integer r = harm_new_record(1, ss);
  if (r == 0) return;
  harm_node(r, 1) = n1;
  harm_node(r, 2) = n2;
  harm_var(r, 1) = value;
}

// The data checks of the classic form report on standard output, those of
// the configuration routine through the warning routine.
[[noreturn]] void refuse_classic(std::string_view text) {
  say({text});
  karvo_quit(kName, 0);
}
[[noreturn]] void refuse_cfg(std::string_view text) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
  karvo_quit(kName, 0);
}

// I - h/2 A could not be inverted: the machine is named and the run stops.
[[noreturn]] void singular_classic(integer ss, const integer* nodes) {
  say({std::string_view("PM machine in subsystem"), ss, std::string_view("at nodes"), nodes[0], nodes[1],
       nodes[2]});
  say({std::string_view("Singular state matrix: check the machine data and the time step")});
  karvo_quit(kName, 0);
}
[[noreturn]] void singular_pair(integer ss, const integer* bri) {
  say({std::string_view("PM machine"), e_warn::comp_id1, e_warn::comp_id2, std::string_view("in subsystem"), ss,
       std::string_view("on branches"), bri[0], bri[1], bri[2]});
  say({std::string_view("Singular state matrix: check the machine data and the time step")});
  karvo_quit(kName, 0);
}

// One data line of the classic form: the line reader positions the file
// on it and the values are read in free format. A section keyword in
// place of the line, or a line that cannot be read, stops the simulation.
template <class... T>
void data_line(integer number, T&... values) {
  constexpr ClassicDataForm form{"PM machine", kName, "Error while reading PM machine data", false};
  classic_data_line(form, number, [&](ListReader& r) { (r >> ... >> values); });
}

// Resistance (ohm) and capacitance (microfarad) of the terminal R-C
// branches from Rrc in per unit and the time constant in steps; a branch
// without resistance needs no capacitance.
void rc_values(real v, real ib, real rrc, real krc, real& r_ohm, real& c_uf) {
  r_ohm = v * rrc * kPhaseBase / ib;
  c_uf = r_ohm > 0.0 ? e_s1::delt * krc * 1000000.0 / r_ohm : 0.0;
}

}  // namespace

// Classic form.

void pmmachine(const integer& ss, const integer* nodes, const integer& brc1, const integer& brc2,
               const integer& brc3, const real& speed, real& torque) {
  using namespace pmmachine_layout;
  Loc<real> st = claim_storf(kStorf);
  auto at = [&](integer offset) -> real& { return st(offset + 1); };

  if (e_s1::timezero) {
    karvo_testssn(kName, ss);
    for (integer k = 0; k < 3; ++k)
      if (nodes[k] != 0) karvo_testnn(kName, nodes[k], ss);
    for (integer br : {brc1, brc2, brc3}) karvo_testbrn(kName, br, ss);

    real v = 0, ib = 0, w0 = 0, xd = 0, xq = 0, xmd = 0, xmq = 0, xkd = 0, xkq = 0, x0 = 0, ra = 0, rkd = 0,
         rkq = 0, psi = 0, rint = 0, rrc = 0, krc = 0;
    data_line(1, v, ib, w0);
    data_line(2, xd, xq, xmd, xmq, xkd, xkq, x0);
    data_line(3, ra, rkd, rkq);
    data_line(4, psi);
    data_line(5, rint);
    data_line(6, rrc, krc);

    // Values that the model divides by.
    if (!(v > 0.0)) refuse_classic("Rated voltage must be greater than zero");
    if (!(ib > 0.0)) refuse_classic("Base current must be greater than zero");
    if (!(w0 > 0.0)) refuse_classic("Base frequency must be greater than zero");
    if (!(x0 > 0.0)) refuse_classic("Zero sequence reactance must be greater than zero");
    if (!(rint > 0.0)) refuse_classic("Terminal resistance must be greater than zero");

    at(kVb) = v * kPhaseBase;
    at(kIb) = ib;
    at(kW0) = w0;
    const real values[11] = {xd, xq, xmd, xmq, xkd, xkq, x0, ra, rkd, rkq, psi};
    for (integer k = 0; k < 11; ++k) at(kXd + k) = values[k];
    const real det_d = xkd * xd - xmd * xmd;
    if (!(det_d > 1e-10)) refuse_classic("Unrealistic D axis data");
    at(kDd) = 1.0 / det_d;
    const real det_q = xkq * xq - xmq * xmq;
    if (!(det_q > 1e-10)) refuse_classic("Unrealistic Q axis data");
    at(kDq) = 1.0 / det_q;
    for (integer k = kTheta; k < kG; ++k) at(k) = 0.0;
    at(kG) = 1.0 / rint;

    for (integer k = 0; k < 3; ++k)
      if (nodes[k] != 0) e_s0::enabccin(nodes[k], ss) = true;
    real r_ohm = 0.0;
    real c_uf = 0.0;
    rc_values(v, ib, rrc, krc, r_ohm, c_uf);
    rcbranch(ss, brc1, r_ohm, c_uf);
    rcbranch(ss, brc2, r_ohm, c_uf);
    rcbranch(ss, brc3, r_ohm, c_uf);
    for (integer k = 0; k < 3; ++k)
      if (nodes[k] != 0) harm_terminal_record(ss, nodes[k], 0, v * xd / (w0 * ib));
  }

  const real vb = at(kVb);
  const real ib = at(kIb);
  const real h = at(kW0) * e_s1::delt;
  const Machine m{at(kXd),  at(kXq),  at(kXmd), at(kXmq), at(kXkd), at(kXkq),
                  at(kX0),  at(kRa),  at(kRkd), at(kRkq), at(kDd),  at(kDq)};
  const real psi = at(kPsi);
  const real g = at(kG);
  const real w = speed;

  real v[3];
  for (integer k = 0; k < 3; ++k) v[k] = nodes[k] != 0 ? e_s0::vdc(nodes[k], ss) / vb : 0.0;
  real a[17];
  real b[9];
  coefficients(m, h, a, b);
  real vp[3];
  real angle = 0.0;
  real* state = &at(kTheta);
  // The voltage at the end of the step, one step of angle h w on: for a
  // balanced set vc - vb is sqrt 3 times the voltage turned back by a
  // quarter period.
  if (!advance(a, b, h, w, psi, v, h * w / kSqrt3, state, vp, angle)) singular_classic(ss, nodes);

  // Back to the phases by trdqo, at the same angle.
  const real* x = state + 4;
  real qdz[3] = {x[1], x[0], x[2]};
  real i[3];
  trdqo(i[0], i[1], i[2], qdz[0], qdz[1], qdz[2], angle, -1);
  for (integer k = 0; k < 3; ++k) {
    const integer n = nodes[k];
    if (n == 0) continue;
    e_s0::ccin(n, ss) += -ib * i[k] + g * vb * vp[k];
    e_s0::ggin(n, ss) += g;
  }
  torque = torque_of(m, psi, x);
}

// Configuration and execution pair.

void pmmac1_cfg(const real& v, const real& s, const real& f, const real& xd, const real& xq, const real& xkd,
                const real& xkq, const real& xl, const real& ra, const real& rkd, const real& rkq,
                const real& psi, const real& rint, const real& rrc, const real& krc) {
  using namespace pmmac1_layout;
  Loc<real> k = claim_rtcf(kRtcf);
  auto at = [&](integer offset) -> real& { return k(offset + 1); };

  const real xmd = xd - xl;
  const real xmq = xq - xl;
  if (!(xmd > 0.0)) refuse_cfg("Xd must be greater than leakage reactance");
  if (!(xmq > 0.0)) refuse_cfg("Xq must be greater than leakage reactance");
  // Values that the model divides by.
  if (!(v > 0.0)) refuse_cfg("Rated voltage must be greater than zero");
  if (!(s > 0.0)) refuse_cfg("Rated power must be greater than zero");
  if (!(f > 0.0)) refuse_cfg("Base frequency must be greater than zero");
  if (!(xl > 0.0)) refuse_cfg("Leakage reactance must be greater than zero");
  if (!(rint > 0.0)) refuse_cfg("Interface resistance must be greater than zero");

  const real ib = s / (v * kSqrt3);
  const real w0 = kTwoPi * f;
  const real vb = v * kPhaseBase;
  const real h = w0 * e_s1::delt;
  at(kInvVb) = 1.0 / vb;
  at(kIb) = ib;
  at(kW0) = w0;
  at(kXd) = xd;
  at(kXq) = xq;
  at(kXmd) = xmd;
  at(kXmq) = xmq;
  at(kPsi) = kSqrt2 * psi;
  const real det_d = xkd * xd - xmd * xmd;
  if (!(det_d > 1e-10)) refuse_cfg("Unrealistic D axis data");
  const real det_q = xkq * xq - xmq * xmq;
  if (!(det_q > 1e-10)) refuse_cfg("Unrealistic Q axis data");
  at(kRint) = rint;
  real r_ohm = 0.0;
  real c_uf = 0.0;
  rc_values(v, ib, rrc, krc, r_ohm, c_uf);
  at(kRrc) = r_ohm;
  at(kCrc) = c_uf;
  const Machine m{xd, xq, xmd, xmq, xkd, xkq, xl, ra, rkd, rkq, 1.0 / det_d, 1.0 / det_q};
  coefficients(m, h, &at(kA), &at(kB));
}

void pmmac1_exe(const integer& ss, const integer& bri1, const integer& bri2, const integer& bri3,
                const integer& brc1, const integer& brc2, const integer& brc3, const real& speed, real& torque) {
  using namespace pmmac1_layout;
  const Loc<real> k = claim_rtcf(kRtcf);
  Loc<real> st = claim_storf(kStorf);
  auto at = [&](integer offset) -> real { return k(offset + 1); };
  const integer bri[3] = {bri1, bri2, bri3};
  const real inv_vb = at(kInvVb);
  const real ib = at(kIb);
  const real w0 = at(kW0);

  if (e_s1::timezero) {
    for (integer br : {bri1, bri2, bri3, brc1, brc2, brc3}) karvo_testbrn(kName, br, ss);
    for (integer br : bri) intfc_brnch1_cfg(ss, br, at(kRint));
    rcbranch(ss, brc1, at(kRrc), at(kCrc));
    rcbranch(ss, brc2, at(kRrc), at(kCrc));
    rcbranch(ss, brc3, at(kRrc), at(kCrc));
    for (integer br : bri)
      harm_terminal_record(ss, branches::ief(br, ss), branches::iet(br, ss),
                           at(kXd) * kSqrt3 / (inv_vb * ib * w0));
  }

  const real h = w0 * e_s1::delt;
  const real w = speed;
  const real psi = at(kPsi);
  real v[3];
  for (integer p = 0; p < 3; ++p) v[p] = vbranch(ss, bri[p]) * inv_vb;
  real vp[3];
  real angle = 0.0;
  real* state = &st(kTheta + 1);
  // The interface branches give the current back at the last solved
  // voltage, which the prediction by h w (vc - vb) suits better than the
  // classic form's one-step turn.
  if (!advance(&k(kA + 1), &k(kB + 1), h, w, psi, v, h * w, state, vp, angle)) singular_pair(ss, bri);

  // Back to the phases by trns_nv, at the same angle.
  const real* x = state + 4;
  real xyz[3] = {x[1], x[0], x[2]};
  real abc[3];
  trns_nv(abc, xyz, angle, -1);
  for (integer p = 0; p < 3; ++p) {
    branches::ccbr(bri[p], ss) = ib * abc[p];
    intfc_brnch1_exe(ss, bri[p]);
  }
  // Only the entries the torque uses: the d and q reactances and psi.
  const Machine m{at(kXd), at(kXq), at(kXmd), at(kXmq), 0, 0, 0, 0, 0, 0, 0, 0};
  torque = torque_of(m, psi, x);
}

// Terminal branches.

void rcbranch(const integer& ss, const integer& br, const real& r, const real& c) {
  if (!e_s1::timezero) return;
  karvo_testbrn("RCBRANCH", br, ss);
  using namespace branches;
  if (!(r > 0.0)) {
    defrdbr(br, ss) = true;
    geq(br, ss) = 0.0;
  } else {
    const bool capacitor = c >= 1e-12;
    const real x = capacitor ? e_s1::delt * 500000.0 / c : 0.0;
    const real g = 1.0 / (r + x);
    if (capacitor) {
      g2c(br, ss) = 1.0 / x;
      rcg(br, ss) = g * x;
      rsl(br, ss) = r * g * x;
      capacitr(br, ss) = true;
      harmimp::branch_c(br, ss) = c * 1e-6;
    } else {
      capacitr(br, ss) = false;
    }
    geq(br, ss) = g;
    geqd(br, ss) = g;
    geqon(br, ss) = g;
    geqof(br, ss) = g;
    resistor(br, ss) = true;
    inductor(br, ss) = false;
    harmimp::branch_r(br, ss) = r;
  }
  harm_branch_record(br, ss);
}

void intfc_brnch1_cfg(const integer& ss, const integer& br, const real& r) {
  karvo_testbrn("INTFC_BRNCH1", br, ss);
  using namespace branches;
  geq(br, ss) = r > 0.0 ? 1.0 / r : 0.0;
  resistor(br, ss) = true;
  // The interface branch is seen by the harmonic impedance scan as 1 ohm.
  harmimp::branch_r(br, ss) = 1.0;
  defrdbr(br, ss) = true;
  harm_branch_record(br, ss);
}

void intfc_brnch1_exe(const integer& ss, const integer& br) {
  branches::ccbr(br, ss) -= vbranch(ss, br) * branches::geq(br, ss);
}

}  // namespace karvo
