// Loads and filter branches: configuration routines that turn nameplate
// data of passive components into series R-L-C branches.
//
// e_branch_cfg sets one branch of the branch data to a series R-L-C
// element: its trapezoidal companion conductance and history weights, and
// the conductance matrix corrected by the change of conductance (before
// the matrix is completed at time zero). The three-phase loads compute the
// element per phase and set three branches; a load with unrealistic data
// is disabled (conductance 0) with a warning. The filter routines only
// compute element values (R ohm, L H, C microfarad) and stop on
// unrealistic data.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Branch br of subsystem ss as a series element of the parts flagged
// non-zero: R (ohm), L (H), C (microfarad).
void e_branch_cfg(const integer& br, const integer& ss, const integer& has_r, const integer& has_l,
                  const integer& has_c, const real& r, const real& l, const real& c);

// Three-phase loads on branches b1, b2, b3 of subsystem ss: P (MW) or Q
// (MVAr), V (kV), f (Hz). delta: non-zero multiplies R and L by 3 and
// divides C by 3.
void resload_cfg(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const integer& delta,
                 const real& p, const real& v);
void indload_cfg(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const integer& delta,
                 const real& q, const real& v, const real& f);
void capload_cfg(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const integer& delta,
                 const real& q, const real& v, const real& f);

// Single-tuned and band-pass filters: quality factor, fundamental
// frequency f0 (Hz) at which the filter gives Q (MVAr) at V (kV), tuned
// frequency fr (Hz); out R, L, C.
void tunedfilter1_cfg(const real& qf, const real& f0, const real& fr, const real& q, const real& v, real& r, real& l,
                      real& c);
void bandpassfilter1_cfg(const real& qf, const real& f0, const real& fr, const real& q, const real& v, real& r,
                         real& l, real& c);
// C-type filter with tuning ratio n: out R, L, the capacitance in series
// with L (tuned with it at f0) and the main capacitance.
void ctypefilter1_cfg(const real& qf, const real& f0, const real& n, const real& q, const real& v, real& r, real& l,
                      real& c_series, real& c_main);

}  // namespace karvo
