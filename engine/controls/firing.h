// Firing, zero-crossing and logic helpers of the control library.
//
// Integer logic inputs are true when positive unless a routine says
// otherwise. Storage per call (in this order; callees at their call):
//   karvo_zcd, karvo_izcd1, izcd1   1 stor: the input of this call
//   karvo_sonon, sonon3   1 stor: A - B (karvo_zcd); 2 storf: pulse state, pulse end
//   karvo_binon, binon3   2 stor: A - B, C - D (karvo_zcd); 1 storf: switch state
//   mono2                 2 stor: output, fall time
//   mono3                 3 stor: trigger - 0.5 (karvo_zcd); those of mono2
//   latck2                2 stor: state Q; clock - 0.5 (karvo_zcd)
//   itimr1                1 stor: remaining delay
//   delax                 N+2 stor: next sample time; N+1 samples, newest first
//   grp2                  2 stor: output; input
//   t2m3                  1 stori: state; 1 storf: remaining delay
//   itimr3                3 stor: up rate; down rate; integrator value
//   phd3                  3 stor: sign; A level - 0.5, exclusive-or - 0.5 (karvo_zcd)
//   icpsw4                1 stori: lock-out; 3 stor (mono3)
//   cpsw_cfg              1 rtci: count limit
//   cpsw_exe              1 stori, 3 stor as icpsw4; 1 rtci (read)
//   and2or, xnor, thdn    none
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

// Zero crossing of x since the previous call: (direction +1/-1/0, time from
// the crossing to the end of the step). Nothing is found at time zero.
void karvo_zcd(const real& x, real* out);
// Forwarders of karvo_zcd: the direction as an integer (izcd1 also gives
// the time, and prints its notice lines at every call).
integer karvo_izcd1(const real& x);
integer izcd1(const real& x, real& t);

// ON pulse of width seconds, started by A rising through B (enable not 0).
void karvo_sonon(const real& a, const real& b, const real& width, const integer& enable, real* out);
real sonon3(const real& a, const real& width, const integer& enable, real& t);
// ON/OFF switch: on when A rises through B, off when C rises through D
// (the turn-off wins in a step with both).
void karvo_binon(const real& a, const real& b, const real& c, const real& d, const integer& enable, real* out);
real binon3(const real& a, const real& c, const integer& enable, real& t);

// Monostables: mono2 is on from a step with the trigger on until t after
// the last trigger; mono3 is triggered by the level rising through 0.5.
integer mono2(const integer& trigger, const real& t);
integer mono3(const integer& trigger, const real& t);

// Clocked latch with set and reset.
void latck2(const integer& j, const integer& k, const integer& s, const integer& r, const integer& clock,
            integer& q, integer& q_bar);

// On-delay timer.
integer itimr1(const integer& input, const real& t);
// The larger of a*b and c*d (computed without overflow, then held in the
// integer range).
integer and2or(const integer& a, const integer& b, const integer& c, const integer& d);
// 1 when both are 0 or both positive, else 0.
integer xnor(const integer& a, const integer& b);
// Sample-and-delay line: the sample taken n samples of t/n ago (n below 1
// counts as 1).
real delax(const real& t, const integer& n, const real& x);
// Limited first-order lag 1/(1 + sT), trapezoidal.
real grp2(const real& x, const real& t, const real& lower, const real& upper);
// On and off delay timer.
void t2m3(const integer& input1, const integer& input2, const real& t1, const real& t2, const integer& option,
          integer& out);
// Integrating timer.
integer itimr3(const integer& up, const integer& down, const real& t1, const real& t2, const integer& option);
// Phase detector of A against B: +1 while A leads, -1 while B leads, 0
// while both agree in sign.
void phd3(const real& a, const real& b, real& out);
// Total harmonic distortion of n magnitudes h (fundamental first); r gets
// the ratios to the fundamental. n below 1 gives 0.
real thdn(const integer& n, const integer& percent, const real* h, real* r);

// Up/down step command with a count limit and a lock-out time.
integer icpsw4(const integer& up, const integer& down, const integer& limit, const integer& count,
               const real& lockout);
struct CpswLayout {
  static constexpr ClaimCounts cfg{.rtci = 1};
  static constexpr ClaimCounts exe{.stor = 3, .stori = 1, .rtci = 1};
  static constexpr integer kLimit = 1;  // rtci position
};
void cpsw_cfg(const integer& limit);
void cpsw_exe(const integer& up, const integer& down, const integer& count, integer& out, const real& lockout);

}  // namespace karvo
