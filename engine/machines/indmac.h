// The three-phase induction machine: a stator winding and two to four rotor
// windings (winding 2 can be brought out to three rotor terminals), with
// magnetising and stator-leakage saturation and either an imposed speed or
// a mechanical equation, in two forms that integrate the same flux-linkage
// model in the rotor's d/q frame:
//
// inducmc, the classic node form, reads six data lines at time zero,
// stamps damping branches (20 Zb in series with a capacitor of companion
// resistance Zb) into the conductance matrix and injects its currents at
// its stator, neutral and rotor nodes. It keeps 140 stor and 11 storf
// locations.
//
// inducmc1_cfg / inducmc1_exe, the branch form: the configuration routine
// keeps the data and derived constants (1 rtci, 67 rtcf); the execution
// routine (77 stor) drives three stator branches and up to three rotor
// branches as current sources and defines terminal R-C branches.
//
// The numerical routines work on 5 x 5 matrices of which the leading n x n
// block is used (n = 3 .. 5 windings).
#pragma once

#include "engine/base/types.h"

namespace karvo {

// A 5 x 5 real matrix, (row, column) from 1.
struct Mat5 {
  real a[25] = {};
  real& operator()(integer row, integer col) { return a[(row - 1) * 5 + (col - 1)]; }
  real operator()(integer row, integer col) const { return a[(row - 1) * 5 + (col - 1)]; }
};

// Component storage of the classic form: locations 1 .. 140 of its stor
// block (stor(nexc + L) at the call), and its storf offsets.
namespace inducmc_layout {
inline constexpr integer kStor = 140;
inline constexpr integer kStorf = 11;
inline constexpr integer kR = 1, kX = 6, kS = 18, kV = 19, kW0 = 20;
// The state block, laid out as the execution routine's locations 1 .. 60.
inline constexpr integer kState = 21;
inline constexpr integer kTe = 81, kM = 82, kD = 83, kDw = 84, kGs = 85, kCurveM = 86, kFm = 106, kVdqz = 107,
                         kCurveL = 110, kFl = 130, kN = 131, kVab = 132, kGr = 134, kGn = 135, kTm = 136,
                         kWcopy = 137;
inline constexpr integer kLinvK0 = 55;
// storf offsets from nstorf.
inline constexpr integer kGf = 0, kBf = 1, kA = 2, kH = 3, kGfr = 6, kBfr = 7, kHr = 8;
}  // namespace inducmc_layout

// The pair: rtci / rtcf offsets from the pointers, and the execution
// routine's stor locations.
namespace inducmc1_layout {
inline constexpr integer kRtci = 1;
inline constexpr integer kRtcf = 67;
inline constexpr integer kStor = 77;
inline constexpr integer kR = 0, kX = 5, kS = 17, kInvVb = 18, kW0 = 19, kM = 20, kD = 21, kGs = 22,
                         kCurveM = 23, kCurveL = 43, kN = 63, kGr = 64, kRrc = 65, kKrc = 66;
inline constexpr integer kState = 1;
inline constexpr integer kTe = 61, kDw = 62, kFm = 63, kVdqz = 64, kFl = 67, kVab = 68, kTm = 70, kWcopy = 71;
inline constexpr integer kLinvK0 = 35;
}  // namespace inducmc1_layout

// Offsets inside the state block shared by both forms (location 1 of the
// block is offset 0).
namespace indmac_state {
inline constexpr integer kPsid = 0, kPsiq = 5, kPsi0 = 10, kId = 11, kIq = 16, kI0 = 21, kW = 22, kTheta = 23,
                         kEd = 24, kEq = 29, kE0 = 34, kLinv = 35;
}  // namespace indmac_state

// Inductance matrix L of the reactances X (12, per unit) divided by w0.
void frmlmat_nv(const real* x, const real& w0, Mat5& l, const integer& n);
// B = inverse of A by Gauss-Jordan elimination; a matrix without a usable
// pivot ends the simulation ("Unable to find the inverse of the matrix").
void inverse_nv(const Mat5& a, Mat5& b, const integer& n);
// direction >= 1 copies m row by row into stor(nexc + k0 + 1 ..), <= 0
// copies it back; nexc is not moved.
void stormat_nv(Mat5& m, const integer& k0, const integer& direction, const integer& n);
// Saturation factor at current i from the classic form's curve (curve 1
// the magnetising curve at stor(nexc + 86), any other the stator-leakage
// curve at stor(nexc + 110)) or from the pair's curve at rtcf(nrtcf + k0);
// the curve is checked while timezero is set.
void satur_nv(const real& i, real& factor, const integer& curve);
void satur_nvrt(const real& i, real& factor, const integer& k0);
// One Heun step of psid, psiq (n windings) and psi0: R (5), Xls the stator
// leakage, Linv the inverse inductance matrix, ed, eq, e0 the derivatives
// at the start of the step, w the speed, v (3) the stator vd, vq, vz at the
// end of the step, va, vb the rotor-terminal voltages of winding 2.
void euler_nv(const real* r, const real& xls, const Mat5& linv, real* psid, real* psiq, real& psi0, const real* ed,
              const real* eq, const real& e0, const real& w, const real* v, const real& w0, const real& va,
              const real& vb, const integer& n);

// Classic form: stator nodes na, nb, nc, neutral nn, rotor nodes ra, rb, rc
// of subsystem ss (0 = ground or not used); mode 0 integrates the speed
// from the load torque, any other value takes the speed argument;
// nextra = n - 2.
void inducmc(const integer& ss, const integer& na, const integer& nb, const integer& nc, const integer& nn,
             const integer& ra, const integer& rb, const integer& rc, const real& speed, const integer& mode,
             const real& torque, const integer& nextra);

// Configuration of the pair: S (MVA), V (kV line to line), w0 (rad/s), M,
// D, N, Rrc (per unit), Krc (time steps), R (5), X (12), the stator-leakage
// curve xl, yl and the magnetising curve xm, ym (10 points each).
void inducmc1_cfg(const integer& nextra, const real& s, const real& v, const real& w0, const real& m,
                  const real& d, const real& n, const real& rrc, const real& krc, const real* r, const real* x,
                  const real* xl, const real* yl, const real* xm, const real* ym);
// Execution of the pair on the stator branches bs1..bs3, stator R-C
// branches bc1..bc3, rotor branches br1..br3 and rotor R-C branches
// brc1..brc3 (rotor branches 0 = not used).
void inducmc1_exe(const integer& ss, const integer& bs1, const integer& bs2, const integer& bs3,
                  const integer& bc1, const integer& bc2, const integer& bc3, const integer& br1,
                  const integer& br2, const integer& br3, const integer& brc1, const integer& brc2,
                  const integer& brc3, const real& speed, const integer& mode, const real& torque);

}  // namespace karvo
