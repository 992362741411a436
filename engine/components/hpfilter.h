// The damped second-order high-pass filter: a capacitor C in series with a
// resistor R parallel to an inductor L, between two nodes of a subsystem,
// as one trapezoidal companion conductance G and a history current.
//
// - hp15, the node form: G is stamped into the conductance matrix at time
//   zero (or added to ggin every step when one end is ground) and the
//   history is injected into ccin; 15 stor locations.
// - hp15_b, the branch form: G is the geq of a model-defined branch and the
//   history is injected into ccin at the branch's nodes; 10 storf
//   locations.
// - e_hpf1_cfg / e_hpf1_exe: the configured branch form, the history in the
//   branch's current source ccbr; 9 rtcf and 1 storf locations.
//
// The filter is sized from R, L and C, or from its reactive power Q
// (MVAr) at the base frequency f0, its voltage V (kV), its cut-off
// frequency fc and its quality factor: C = Q / (V^2 w0), L = 1 / (wc^2 C),
// R = wc L Qf. Every form appends one harmonic impedance record (type 5).
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Node form between node1 and node2 of subsystem ss (0 = ground). a4 > 0:
// sizing from ratings, a4 = f0, a5 = fc, a6 = Qf, a7 = Q, a8 = V; a4 <= 0:
// direct sizing, R = -a4 (ohm), L = a5 (H), C = a6 (microfarad). current:
// the filter current from node2 to node1 at the last solution (kA).
void hp15(const integer& ss, const integer& node1, const integer& node2, const real& a4, const real& a5,
          const real& a6, const real& a7, const real& a8, real& current);

// Branch form on branch br (a negative number takes branch -br with the
// opposite orientation); R (ohm), L (H), C (microfarad).
void hp15_b(const integer& ss, const integer& br, const real& r, const real& l, const real& c);

// Configuration: mode 0 direct (a2 = R ohm, a3 = L H, a4 = C microfarad);
// mode 1 from ratings (a2 = Qf, a3 = f0, a4 = fc, a5 = Q MVAr, a6 = phase
// voltage kV). Any value at or below 1e-20 and any other mode stop.
void e_hpf1_cfg(const integer& mode, const real& a2, const real& a3, const real& a4, const real& a5,
                const real& a6);
void e_hpf1_exe(const integer& ss, const integer& br);

}  // namespace karvo
