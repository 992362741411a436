// Current sources in the branch form, the source-impedance calculator and
// the storage helpers of component entries.
//
// A current source writes the current source ccbr of one branch that the
// branch data makes a model-defined switch branch (letter "D"), so that
// the conductance the source sets (0, or the parallel conductance of the
// controlled source) enters the triangularization as the branch's geq.
// The source current flows from the branch's from-node to its to-node
// through the source, i.e. into the to-node. The sources check their
// branch where they take it (at time zero and in the configuration
// routine) and stop on a branch the subsystem does not have.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// AC or DC current source with a magnitude ramp. The configuration routine
// writes 5 rtcf (magnitude in kA, peak for AC; ramp time or 0; ramp slope
// in kA/s or the magnitude; angular frequency or 0; phase in rad or pi/2)
// and 1 rtci (the AC flag); the execution routine reads them back every
// step and keeps the running angle in one storf location.
void current_source1_cfg(const integer& ac, const real& magnitude, const real& frequency, const real& phase,
                         const real& ramp);
void current_source1_exe(const integer& br, const integer& ss);

// Controlled current source with a parallel conductance g (S): the
// configuration makes the branch model-defined with conductance 0; every
// step the execution routine writes the current (kA) and, when g changed,
// the conductance, lowering the triangularization start row.
void current_source2_cfg(const integer& br, const integer& ss);
void current_source2_exe(const integer& br, const integer& ss, const real& g, const real& current);

// Series R-L and, when parallel is 1, the parallel R-L of a source
// impedance. form 1: magnitudes (ohm) and angles (degrees) in a1..a4;
// other: R and X (ohm). frequency in Hz; results in ohm and H.
void source3r1_cfg(const integer& form, const integer& parallel, const real& a1, const real& a2, const real& a3,
                   const real& a4, const real& frequency, real& r, real& l, real& rp, real& lp);

// Storage helpers of component entries. this_istorx reads the header of
// the entry storage::this_ (its storc, storl and storf positions) and sets
// nstori just behind the four header words, returning it in i. next_istorx
// advances the four component storage pointers by the given counts (each
// claim checked against its limit) and sets storage::this_ to the new
// nstori.
void this_istorx(integer& c, integer& l, integer& i, integer& f);
void next_istorx(const integer& nc, const integer& nf, const integer& ni, const integer& nl);

}  // namespace karvo
