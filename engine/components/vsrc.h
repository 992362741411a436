// Voltage sources in the branch form: each writes the series EMF ebr of
// one branch of the branch data (a branch with the letter "E").
//
// The single-phase source keeps a storage entry of 6 stori, 8 storf and 1
// storl locations and records the entry in thisbr of its branch. An AC
// source marks the entry with 101, by which the network solution knows to
// call it back (karvo_vsrc_dyn) at the end of every interval it solves,
// also from switching instants inside a step; a DC source marks it with 0
// and is never called back. The phase of an AC source is integrated from
// one evaluation to the next, so that it can be evaluated at any instant
// in any order.
#pragma once

#include "engine/base/types.h"
#include "engine/network/source_callback.h"

namespace karvo {

// Layout of the single-phase source's storage entry: offsets from the
// entry in stori and from its real block in storf.
namespace vsrc_layout {
inline constexpr integer kStori = 6;
inline constexpr integer kStorf = 8;
inline constexpr integer kStorl = 1;
// kAcMarker, the mark of an AC source in stori(entry): see source_callback.h.
// stori(entry + k)
inline constexpr integer kMarker = 0, kStorlPos = 1, kStorfPos = 2, kStorcPos = 3, kSubsystem = 4, kBranch = 5;
// storf(f + k)
inline constexpr integer kRamp = 1, kRampInverse = 2, kMagnitude = 3, kOmega = 4, kPhase = 5, kLastInstant = 6,
                         kAngle = 7;
}  // namespace vsrc_layout

// Single-phase AC or DC voltage source on branch br of subsystem ss,
// called once every step (time zero included). ramp: the magnitude rises
// linearly from 0 while the step's time is below it (s); ac: non-zero for
// AC; magnitude: kV, the peak for AC; omega: rad/s; phase: rad.
void karvo_1pvsrc(const integer& ss, const integer& br, const real& ramp, const integer& ac, const real& magnitude,
                  const real& omega, const real& phase);

// Three single-phase sources on the branches of phases A, B and C, phase B
// lagging and phase C leading A by 120 degrees.
void karvo_3phvsrc(const integer& ss, const integer& br_a, const integer& br_b, const integer& br_c,
                   const real& ramp, const integer& ac, const real& magnitude, const real& omega,
                   const real& phase);

// karvo_vsrc_dyn, the re-evaluation the network solution calls back, is
// declared with the solution (source_callback.h).

// Configuration routine: the EMF behind a source impedance from the
// terminal conditions. kind: 1 AC, other DC; derive: non-zero derives the
// EMF through the impedance from the terminal voltage v (kV, RMS phase
// value for AC), its phase (degrees), and the power p (MW) and q (Mvar)
// delivered at the terminal; 0 takes the terminal voltage as the EMF.
// ztype 1..5: the impedance form (1 R; 2 R in series with Rp parallel to
// L; 3 series R-L-C; 4 L; 5 C), from r (ohm), l (H) and third (Rp in ohm
// for type 2, C in microfarad for types 3 and 5). Writes four rtcf
// locations: EMF magnitude (kV, peak for AC), angular frequency (rad/s, 0
// for DC), EMF phase (rad) and extra unchanged.
void e_1pvsrc_cfg(const integer& kind, const integer& derive, const integer& ztype, const real& v,
                  const real& frequency, const real& phase, const real& r, const real& l, const real& third,
                  const real& p, const real& q, const real& extra);

// Three-phase form: line-to-line voltage (kV RMS), three-phase powers and
// multipliers of the voltage and the powers; always an AC source whose EMF
// is derived from the terminal conditions.
void e_3pvsrc_cfg(const integer& ztype, const real& v_line, const real& frequency, const real& phase,
                  const real& r, const real& l, const real& third, const real& p3, const real& q3,
                  const real& v_multiplier, const real& p_multiplier, const real& extra);

}  // namespace karvo
