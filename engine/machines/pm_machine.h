// The permanent-magnet synchronous machine in its two forms, the fixed R or
// R-C terminal branch and the compensated interface branch.
//
// Both forms integrate the same d/q model with one damper winding on each
// axis, state x = (id, iq, i0, ikd, ikq) in per unit (currents into the
// machine), by the trapezoidal rule: (I - h/2 A) x_new = (I + h/2 A) x_old
// + h B u, h = w0 dt, with the input u the average of this and the previous
// step's (vd, vq - w psi, v0). Because the speed w may change in every
// step, the 5 x 5 matrix I - h/2 A is inverted on every call. The
// transformation angle is the rotor angle less pi/2, so that the cosine
// component of the terminal voltages is vq and the sine component vd.
//
// pmmachine, the classic form, reads six data lines at time zero and
// stands at each terminal as a conductance G = 1/Rint to ground whose
// current at the predicted voltage is given back by a node injection. It
// keeps 30 storf locations. The pair pmmac1_cfg / pmmac1_exe takes its
// data as arguments, keeps 37 rtcf constants (what does not depend on the
// speed, the speed-dependent entries of h/2 A stored without w) and 10
// storf locations, and feeds its currents through three compensated
// interface branches.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Run-time configuration layout of the pair: rtcf offsets from nrtcf.
namespace pmmac1_layout {
inline constexpr integer kRtcf = 37;
inline constexpr integer kStorf = 10;
inline constexpr integer kInvVb = 0, kIb = 1, kW0 = 2, kXd = 3, kXq = 4, kXmd = 5, kXmq = 6, kPsi = 7, kRint = 8,
                         kRrc = 9, kCrc = 10, kA = 11, kB = 28;
// storf offsets of the execution routine.
inline constexpr integer kTheta = 0, kInput = 1, kState = 4;
}  // namespace pmmac1_layout

// Component storage of the classic form: storf offsets from nstorf.
namespace pmmachine_layout {
inline constexpr integer kStorf = 30;
inline constexpr integer kVb = 0, kIb = 1, kW0 = 2, kXd = 4, kXq = 5, kXmd = 6, kXmq = 7, kXkd = 8, kXkq = 9,
                         kX0 = 10, kRa = 11, kRkd = 12, kRkq = 13, kPsi = 14, kDd = 15, kDq = 16, kTheta = 17,
                         kInput = 18, kState = 21, kG = 26;
}  // namespace pmmachine_layout

// Classic form on the nodes of phases a, b, c of subsystem ss (0 = ground),
// with the terminal R-C branches brc1..brc3; speed in per unit, torque out
// in per unit (positive when the machine draws electrical power).
void pmmachine(const integer& ss, const integer* nodes, const integer& brc1, const integer& brc2,
               const integer& brc3, const real& speed, real& torque);

// Configuration of the pair: V rated line-to-line voltage (kV), S rated
// power (MVA), f base frequency (Hz), reactances and resistances in per
// unit, psi the magnet flux (per unit of the RMS rated voltage), Rint the
// interface branch resistance (ohm), Rrc the R-C branch resistance (per
// unit), Krc the R-C time constant in time steps.
void pmmac1_cfg(const real& v, const real& s, const real& f, const real& xd, const real& xq, const real& xkd,
                const real& xkq, const real& xl, const real& ra, const real& rkd, const real& rkq,
                const real& psi, const real& rint, const real& rrc, const real& krc);
// Execution of the pair through the interface branches bri1..bri3 and the
// R-C branches brc1..brc3 of subsystem ss.
void pmmac1_exe(const integer& ss, const integer& bri1, const integer& bri2, const integer& bri3,
                const integer& brc1, const integer& brc2, const integer& brc3, const real& speed, real& torque);

// Fixed resistor (C below 1e-12 microfarad) or series R-C branch (R in ohm,
// C in microfarad), defined only while e_s1::timezero is set; R not above 0
// leaves a model-defined branch of conductance 0.
void rcbranch(const integer& ss, const integer& br, const real& r, const real& c);

// Compensated interface branch: a resistor of R ohm (conductance 0 for R
// not above 0) whose own current at the last solved voltage is taken out
// of its current source every step, so that it passes only what its owner
// writes into ccbr.
void intfc_brnch1_cfg(const integer& ss, const integer& br, const real& r);
void intfc_brnch1_exe(const integer& ss, const integer& br);

}  // namespace karvo
