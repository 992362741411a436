// Coupled PI sections: the branch values of a short line represented by
// coupled series R-L branches between its ends and shunt capacitances at
// each end, from the user's sequence data. Called by the generated case
// code in its configuration pass; the warnings carry the component identity
// e_warn::comp_id1, comp_id2. Every failed check warns and ends the
// simulation (routine "PI_SECTION").
//
// Units of the results: ohm and henry for the whole section, microfarad for
// one end of the PI (half the section's capacitance).
#pragma once

#include "engine/base/types.h"

namespace karvo {

// One three-phase circuit. form: 0 R, X, Xc in per unit; 1 R, X in ohm and
// Xc in megaohm; 2 R in ohm, travel time (ms) and surge impedance (ohm);
// 3 R, X, susceptance B in per unit (all per unit length). self_mode 0 gives
// the positive-sequence self values, otherwise (2 x positive + zero) / 3.
// zero_mode 0: z1 .. z3 are zero-sequence data in the same form; otherwise
// the estimation factors kR, kT, kZ (R0 = kR R+, L0 = kT kZ L+,
// C0 = kT C+ / kZ). The flags are 1 where the value is present (magnitude
// above 1e-20); an absent mutual resistance or inductance is returned as 0.
void pi3_section_cfg(const integer& form, const integer& self_mode, const integer& zero_mode, const real& base_kv,
                     const real& base_mva, const real& frequency, const real& length, const real& p1, const real& p2,
                     const real& p3, const real& z1, const real& z2, const real& z3, real& r_self, real& l_self,
                     real& c_phase, real& r_mutual, real& l_mutual, real& c_ground, integer& has_r_mutual,
                     integer& has_l_mutual, integer& has_c_ground, integer& has_c_phase);

// The zero-sequence coupling of two three-phase circuits. With estimate 0
// the mutual data q1 .. q3 per unit length in the form: 0 R, X, B in per
// unit; 1 R, X, Xc in per unit; 2 R, X in ohm and Xc in megaohm; 3 R in
// ohm, travel time (ms), surge impedance (ohm). Otherwise the section values
// ra, la of one circuit (in place of base_kv, base_mva), rb, lb, cx (uF) of
// the other and the factors kR, kT, kZ (in place of q1 .. q3). has_c_mutual
// is 1 when the mutual capacitance is at least 1e-20.
void pi_2cctmut_cfg(const integer& form, const integer& estimate, const real& length, const real& base_kv,
                    const real& base_mva, const real& frequency, const real& q1, const real& q2, const real& q3,
                    const real& rb, const real& lb, const real& cx, real& r_mutual, real& l_mutual, real& c_mutual,
                    integer& has_c_mutual);

}  // namespace karvo
