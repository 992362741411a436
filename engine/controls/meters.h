// Power, RMS and peak meters: routines that the generated case code calls
// once per step for each meter instance, in DSDYN or DSOUT. They read the
// accepted node voltages (kV) and branch currents (kA, positive from ief to
// iet) of one network subsystem, or signals that the caller passes, keep
// their state in positional storage and return the measured quantity
// (powers in MW and Mvar, angles in radians).
//
// Node, branch and subsystem numbers are checked at time zero under the
// meter's routine name and bounded on every call (meter_access.h).
//
// Claims per call (stor unless named):
//   vm3ph2: 2 (realp2; its second location is the output)
//   p3ph3, q3ph3: 3 (realp2; the unsmoothed power of the step, signed)
//   p3ph2, q3ph2: 2 (realp2)
//   rms3: 3 (the output; two locations not written)
//   rms3ph, phas3p: none
//   v1max4: 4 (|x| of the step; the held peak; the time before which no
//     new peak is taken; the captured flag)
//   vmea35: 35 (three phase pre-filters, claimed but skipped when the option
//     is 1.75 or more; band-stops at w0, 2 w0, 6 w0; the low-pass: cmpxp5
//     blocks of 5 each)
//   pqvi1ph: 13 stor (rms3 of v: V in its first; rms3 of i: I in its first;
//     phd3; realp2 of the phase: the phase in its second; realp2 of v i: P
//     in its second) and 2 storf (P; Q)
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

namespace meter_claims {
inline constexpr ClaimCounts vm3ph2{.stor = 2};
inline constexpr ClaimCounts p3ph3{.stor = 3};  // and q3ph3
inline constexpr ClaimCounts p3ph2{.stor = 2};  // and q3ph2
inline constexpr ClaimCounts rms3{.stor = 3};
inline constexpr ClaimCounts v1max4{.stor = 4};
inline constexpr ClaimCounts vmea35{.stor = 35};
inline constexpr ClaimCounts pqvi1ph{.stor = 13, .storf = 2};
}  // namespace meter_claims

// Positions inside the claims of pqvi1ph, for the callers that read its
// results: V, I, the phase (rad) and P in stor (from the first location of
// the claim), P and Q in storf.
namespace pqvi1ph_layout {
inline constexpr integer kVoltage = 1, kCurrent = 4, kPhase = 11, kPowerStor = 13;
inline constexpr integer kPower = 1, kReactive = 2;  // storf
}  // namespace pqvi1ph_layout

// Three-phase voltage magnitude from the spread max - min of three node
// voltages, smoothed by realp2(0.7407, t, spread): close to the RMS
// line-to-line voltage of a balanced set.
real vm3ph2(const integer& ss, const integer& n1, const integer& n2, const integer& n3, const real& t);

// Real and reactive power through three branches of subsystem ss, smoothed
// with time constant t. The voltages are taken at the from ends (ief) when
// end is 0, at the to ends (iet) otherwise; a negative first branch number
// swaps the end and the sign of the power. Only magnitudes name branches.
real p3ph3(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& t,
           const integer& end);
real q3ph3(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& t,
           const integer& end);

// Real and reactive power into nodes a, b, c (non-ground), with the current
// of each from the branch between the far node and the node (cdc), or from
// ground into the node for all three when any far node is 0.
real p3ph2(const integer& ss, const integer& a, const integer& b, const integer& c, const integer& ma,
           const integer& mb, const integer& mc, const real& t);
real q3ph2(const integer& ss, const integer& a, const integer& b, const integer& c, const integer& ma,
           const integer& mb, const integer& mc, const real& t);

// RMS of x by a first-order mean-square filter of time constant t (at least
// one time step); never negative.
real rms3(const real& x, const real& t);
// RMS of three instantaneous values.
real rms3ph(const real& a, const real& b, const real& c);
// Angle (rad, in (-pi, pi]) by which the voltage set leads the current
// set; vrms and irms get the RMS of each set. 0 when either RMS is at or
// below 1e-4.
real phas3p(const real& va, const real& vb, const real& vc, const real& ia, const real& ib, const real& ic,
            real& vrms, real& irms);
// Held peak of |x|, starting at y0; a new peak is captured at the first step
// on which |x| no longer rises, and nothing is registered for three steps
// after a capture.
real v1max4(const real& x, const real& y0);
// Per-unit voltage magnitude of a three-phase bus of base vbase (kV,
// line-to-line RMS) from the largest phase or line voltage, with notch
// filters at w0, 2 w0 and 6 w0 and a low-pass at 2 w0; below the option
// 1.75 each phase voltage first passes a notch at 628.318 rad/s.
void vmea35(const integer& n1, const integer& n2, const integer& n3, const integer& ss, const real& option,
            const real& vbase, const real& w0, real& out);
// Single-phase real and reactive power, RMS voltage and current and phase
// of node node (0 ground) and branch br (negative reverses the current),
// with time constant t. Results in storage (pqvi1ph_layout).
void pqvi1ph(const integer& ss, const integer& node, const integer& br, const real& t);

}  // namespace karvo
