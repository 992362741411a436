/*
 * Converts the sequence data of a line into the elements of a pi section. pi3_section_cfg checks
 * its data, brings both sequences to per-length R, L and C through pi3_values and combines them
 * into self, mutual and ground values. pi_2cctmut_cfg derives the coupling between two circuits
 * from one set of zero-sequence data or from estimation factors. In both, the checks through
 * refuse_if come before the arithmetic that divides by the checked values, and results leave
 * through reference arguments.
 */
#include "engine/lines/pi_section.h"

#include <cmath>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

// Every division by three of the sequence transformation.
constexpr real kThird = 0.333333333333333;
// Microfarad for one end of the section from farad for the whole of it.
constexpr real kHalfMicro = 5e5;

void refuse_if(bool bad, std::string_view text) {
  if (!bad) return;
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
  karvo_quit("PI_SECTION", 0);
}

struct Rlc {
  real r = 0.0;
  real l = 0.0;
  real c = 0.0;
};

// Per-length R, L, C of the data of pi3_section_cfg's form.
Rlc pi3_values(integer form, real zb, real w, real length, real a, real b, real c) {
  // Form 0 takes per-unit impedances, form 1 ohms with the shunt reactance in megohms, and form 3
  // per-unit values with a susceptance as third datum. In form 2 the callers' later factor length
  // cancels the one here: b = 1 and c = 300 give a section L of 0.3 H, so b is a travel time in
  // milliseconds for the whole length.
  switch (form) {
    case 0:
      return {a * zb, b * zb / w, 1.0 / (w * c * zb)};
    case 1:
      return {a, b / w, 1e-6 / (w * c)};
    case 2:
      return {a, b * c / (length * 1000.0), b / c / (length * 1000.0)};
    default:
      return {a * zb, b * zb / w, c / (zb * w)};
  }
}

}  // namespace

void pi3_section_cfg(const integer& form, const integer& self_mode, const integer& zero_mode, const real& base_kv,
                     const real& base_mva, const real& frequency, const real& length, const real& p1, const real& p2,
                     const real& p3, const real& z1, const real& z2, const real& z3, real& r_self, real& l_self,
                     real& c_phase, real& r_mutual, real& l_mutual, real& c_ground, integer& has_r_mutual,
                     integer& has_l_mutual, integer& has_c_ground, integer& has_c_phase) {
  const bool travel = form == 2;
  refuse_if(form < 0 || form > 3, "Input form must be 0, 1, 2 or 3");
  refuse_if(frequency < 1e-6, "Frequency too small");
  refuse_if(length < 1e-6, "Length too small");
  if (form == 0 || form == 3) {
    refuse_if(base_kv < 1e-6, "Voltage too small");
    refuse_if(base_mva < 1e-6, "MVA too small");
  }
  refuse_if(p2 < 1e-32, travel ? "+ve Seq. Travel Time too small" : "+ve Seq. Inductance too small");
  // Form 3 multiplies by its third datum instead of dividing by it, so a zero is acceptable there.
  if (form != 3)
    refuse_if(p3 < 1e-32, travel ? "+ve Seq. Surge Impedance too small" : "+ve Seq. Capacitive Reactance too small");
  if (zero_mode == 0) {
    refuse_if(z2 < 1e-32, travel ? "0 Seq. Travel Time too small" : "0 Seq. Inductance too small");
    if (form != 3)
      refuse_if(z3 < 1e-32, travel ? "0 Seq. Surge Impedance too small" : "0 Seq. Capacitive Reactance too small");
  } else {
    refuse_if(z2 < 1e-32 || z3 < 1e-32, "Unrealistic 0 Seq. Estimation Parameters");
  }

  const real w = kTwoPi * frequency;
  // Kilovolts squared over MVA is ohms directly: 230 kV and 100 MVA give 529.
  const real zb = form == 0 || form == 3 ? base_kv * base_kv / base_mva : 0.0;
  Rlc pos = pi3_values(form, zb, w, length, p1, p2, p3);
  if (form == 3 && pos.c < 0.0) pos.c = 0.0;
  // In the estimate, z2 scales the travel time and z3 the surge impedance: the product L * C grows
  // by z2 squared and the ratio L / C by z3 squared.
  const Rlc zero = zero_mode == 0 ? pi3_values(form, zb, w, length, z1, z2, z3)
                                  : Rlc{z1 * pos.r, z2 * z3 * pos.l, z2 * pos.c / z3};

  real rm = (zero.r - pos.r) * kThird * length;
  real lm = (zero.l - pos.l) * kThird * length;
  c_ground = zero.c * kHalfMicro * length;
  // With per-length C of 12e-9 (+) and 6e-9 (0) and length 100, c_ground is 0.3 and c_phase 0.1
  // microfarad per end. Ground plus three times phase returns the positive-sequence 0.6.
  c_phase = -((zero.c - pos.c) * kThird * length * kHalfMicro);
  if (rm < 0.0) karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Resistance[0] less than Resistance[+]");

  // The two modes differ by exactly the mutual term. For R[+] = 1 and R[0] = 4 over unit length,
  // mode 0 gives 1, the other gives 2, and the mutual resistance is 1.
  if (self_mode == 0) {
    r_self = length * pos.r;
    l_self = length * pos.l;
  } else {
    r_self = length * kThird * (2.0 * pos.r + zero.r);
    l_self = length * kThird * (2.0 * pos.l + zero.l);
  }

  // The flags ignore the sign, so a negative mutual value keeps its branch. A negligible mutual R
  // or L is also set to zero, while the capacitances are returned as computed.
  has_r_mutual = std::abs(rm) > 1e-20 ? 1 : 0;
  if (has_r_mutual == 0) rm = 0.0;
  has_l_mutual = std::abs(lm) > 1e-20 ? 1 : 0;
  if (has_l_mutual == 0) lm = 0.0;
  r_mutual = rm;
  l_mutual = lm;
  has_c_ground = std::abs(c_ground) > 1e-20 ? 1 : 0;
  has_c_phase = std::abs(c_phase) > 1e-20 ? 1 : 0;
}

void pi_2cctmut_cfg(const integer& form, const integer& estimate, const real& length, const real& base_kv,
                    const real& base_mva, const real& frequency, const real& q1, const real& q2, const real& q3,
                    const real& rb, const real& lb, const real& cx, real& r_mutual, real& l_mutual, real& c_mutual,
                    integer& has_c_mutual) {
  if (estimate != 0) {
    // base_kv and base_mva carry the first circuit's R and L here; the
    // inputs are section values, so no length enters.
    refuse_if(q1 < 1e-20 || q2 < 1e-20 || q3 < 1e-20, "Unrealistic 0 Seq Estimation Parameters");
    // q1 scales the resistance alone. q2 and q3 enter as product for L and quotient for C, the
    // same pattern as the zero-sequence estimate of pi3_section_cfg.
    r_mutual = (base_kv + 2.0 * rb) * kThird * q1;
    l_mutual = (base_mva + 2.0 * lb) * kThird * q2 * q3;
    c_mutual = cx * kThird * q2 / q3;
  } else {
    refuse_if(form < 0 || form > 3, "Input form must be 0, 1, 2 or 3");
    refuse_if(frequency < 1e-6, "Frequency too small");
    refuse_if(length < 1e-6, "Length too small");
    if (form == 0 || form == 1) {
      refuse_if(base_kv < 1e-6, "Voltage too small");
      refuse_if(base_mva < 1e-6, "MVA too small");
    }
    // The data are taken as given, a negative third datum as in form 0 (it
    // gives a negative mutual capacitance, returned without its flag); only
    // a zero one, by which forms 1 to 3 divide, is refused.
    if (form != 0)
      refuse_if(std::abs(q3) < 1e-32,
                form == 3 ? "0 Seq. Surge Impedance too small" : "0 Seq. Capacitive Reactance too small");
    const real w = kTwoPi * frequency;
    // The form numbers differ from those of pi3_section_cfg: forms 0, 1, 2 and 3 here use the
    // formulas of forms 3, 0, 1 and 2 there. That is why the base impedance belongs to forms 0 and
    // 1 here.
    const real zb = form <= 1 ? base_kv * base_kv / base_mva : 0.0;
    Rlc v;
    switch (form) {
      case 0:
        v = {q1 * zb, q2 * zb / w, q3 / (zb * w)};
        break;
      case 1:
        v = {q1 * zb, q2 * zb / w, 1.0 / (q3 * zb * w)};
        break;
      case 2:
        v = {q1, q2 / w, 1e-6 / (q3 * w)};
        break;
      default:
        v = {q1, q2 * q3 / (length * 1000.0), q2 / (q3 * 1000.0 * length)};
        break;
    }
    r_mutual = v.r * kThird * length;
    l_mutual = v.l * kThird * length;
    c_mutual = v.c * kThird * length * kHalfMicro;
  }
  has_c_mutual = c_mutual >= 1e-20 ? 1 : 0;
}

}  // namespace karvo
