// Continuous control blocks: first-order real poles, washouts, lead-lags,
// integrators, PI controllers, a derivative, a second-order complex pole,
// rate limiters and the clamp `limit`.
//
// Every block is called once per step for each instance and keeps its state
// in positional storage; it claims exactly the locations listed below on
// every call, whichever path it takes. Arguments are inputs unless named
// out; where only the product of two arguments is used (gain and input of
// realp2, ldlag2, deriv1, cmpxp5) either may carry the gain.
//
// Three families:
// - Classic blocks in stor (realp2, difpl2, ldlag2, intgl3, pi3, deriv1,
//   cmpxp5, ramp3): set up while timezero is true so that the output starts
//   at the steady state of the input, then run every step. The first-order
//   ones take the exact exponential step of an input held over the step when
//   |T| <= 5 delt and the trapezoidal rule above; |T| < 1e-20 counts as 0.
// - Enable-and-reset blocks in stor (vrealp8, vdifpl8, vldlag8, vintgl8,
//   vpi9): reset and enable act only when they equal 1. While not enabled
//   the output is held and the skipped steps are counted; the next enabled
//   call advances the block over all the elapsed steps at once. The decay
//   factors are cached for the time constant and step count they were
//   computed for.
// - Enable-reset-limit blocks in storf and stori (realpole, diffpole,
//   ldlgpole): as the previous family, reset, enable and the limit switch
//   acting when not 0, with an optional limit on the internal state.
//
// Claims per call (stor count, then storf/stori):
//   realp2, difpl2, ldlag2: 2 stor      intgl3, pi3, ramp3: 3 stor
//   deriv1: 1 stor                      cmpxp5: 5 stor
//   rate_limiter: 1 storf               limit: none
//   vrealp8, vdifpl8, vldlag8, vintgl8: 8 stor         vpi9: 9 stor
//   realpole, diffpole: 5 storf, 2 stori    ldlgpole: 6 storf, 2 stori
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

// The clamp of the control library: upper when x > upper, otherwise lower
// when x < lower, otherwise x. With crossed limits a value above the upper
// limit gives the upper limit and any other value the lower one.
inline real limit(const real& lower, const real& upper, const real& x) {
  if (x > upper) return upper;
  if (x < lower) return lower;
  return x;
}

// Claims per call, for the tests and for callers that account for them.
namespace continuous_claims {
inline constexpr ClaimCounts realp2{.stor = 2};
inline constexpr ClaimCounts difpl2{.stor = 2};
inline constexpr ClaimCounts ldlag2{.stor = 2};
inline constexpr ClaimCounts intgl3{.stor = 3};
inline constexpr ClaimCounts pi3{.stor = 3};
inline constexpr ClaimCounts deriv1{.stor = 1};
inline constexpr ClaimCounts cmpxp5{.stor = 5};
inline constexpr ClaimCounts ramp3{.stor = 3};
inline constexpr ClaimCounts rate_limiter{.storf = 1};
inline constexpr ClaimCounts venable8{.stor = 8};  // vrealp8, vdifpl8, vldlag8, vintgl8
inline constexpr ClaimCounts vpi9{.stor = 9};
inline constexpr ClaimCounts realpole{.stori = 2, .storf = 5};  // and diffpole
inline constexpr ClaimCounts ldlgpole{.stori = 2, .storf = 6};
}  // namespace continuous_claims

// G / (1 + sT).
real realp2(const real& g, const real& t, const real& x);
// sT / (1 + sT); the output starts at 0.
real difpl2(const real& t, const real& x);
// G (1 + sT1) / (1 + sT2).
real ldlag2(const real& t1, const real& t2, const real& g, const real& x);
// Limited integral of x / T from the initial value r (the lower limit wins
// when the limits cross).
real intgl3(const real& r, const real& lower, const real& upper, const real& t, const real& x);
// limit(lower, upper, kp x + integral of x / T from r).
real pi3(const real& kp, const real& t, const real& lower, const real& upper, const real& r, const real& x);
// Rate of change of a b (0 at time zero).
real deriv1(const real& a, const real& b);
// Second-order lag G W^2 / (s^2 + 2 D W s + W^2), W = |omega|, by the
// two-step backward-differentiation rule; k selects the output: 2 x1
// (band-pass), 3 r (high-pass), 4 x1 + x2, 5 x2 + r (band-stop), 6 x1 + r,
// 7 x2 - x1, 8 x2 - r, 9 x1 - r, any other x2 (low-pass). A damping above 1
// is taken as a quality factor (0.5 / |zeta|).
real cmpxp5(const integer& k, const real& g, const real& zeta, const real& omega, const real& x);
// x limited in its rate of change; the rates (per second, with their signs)
// are fixed at time zero.
real ramp3(const real& up, const real& down, const real& x);
// y = x limited in its rate of change by |up| and |down| per second, read
// every call.
void rate_limiter(const real& up, const real& down, const real& x, real& y);

// Enable-and-reset family; reset and enable act when they equal 1.
real vrealp8(const real& g, const real& t, const real& x, const real& r, const integer& reset,
             const integer& enable);
real vdifpl8(const real& g, const real& t, const real& x, const real& r, const integer& reset,
             const integer& enable);
real vldlag8(const real& t1, const real& t2, const real& g, const real& x, const real& r, const integer& reset,
             const integer& enable);
real vintgl8(const real& r, const real& lower, const real& upper, const real& t, const real& x,
             const integer& reset, const integer& enable);
real vpi9(const real& kp, const real& t, const real& lower, const real& upper, const real& r, const real& x,
          const integer& reset, const integer& enable);

// Enable-reset-limit family; reset, enable and the limit switch act when
// not 0. The limit switch keeps the state within the limits scaled by 1/G.
real realpole(const integer& reset, const integer& enable, const integer& limited, const real& g, const real& t,
              const real& x, const real& r, const real& lower, const real& upper);
real diffpole(const integer& reset, const integer& enable, const integer& limited, const real& g, const real& t,
              const real& x, const real& r, const real& lower, const real& upper);
real ldlgpole(const integer& reset, const integer& enable, const integer& limited, const real& t1, const real& t2,
              const real& g, const real& x, const real& r, const real& lower, const real& upper);

}  // namespace karvo
