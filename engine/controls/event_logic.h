// Event-time logic blocks: blocks that carry with each logic value the
// instant inside the step at which it changed, so that firing and switching
// downstream can act at that instant.
//
// An event-time signal is two reals: the value and the time from the event
// to the end of the present step (0 when nothing changed). A level is the
// value's nearest integer; any non-zero level is on. A block with an
// interpolation switch writes event times only when the switch is 1.
//
// Storage per call (in this order; callees at the point of their call):
//   karvo_xzcd      1 storf: the input of this call
//   karvo_x2comp    1 storf: A - B (karvo_xzcd)
//   karvo_xlgate    10 stori: output level; levels of inputs 1..9
//   karvo_xhbuff    1 stori: output level; 2 storf: X - upper, X - lower
//   karvo_xflip     4 stori: state Q; clock, A and B levels of this call
//   e_xflip1_cfg    4 rtci: clock type; flip-flop type; interpolation; initial
//   e_xflip1_exe    4 rtci (read); 4 stori as karvo_xflip
//   karvo_xshift    4 stori per stage, first stage first
//   karvo_xondlay   1 stori: state (0 off, 1 timing, 2 on); 1 storf: due instant
//   karvo_xttrans   1 stori: state (0 off, 1 on-delay, 2 on, 3 off-delay);
//                   2 storf: time left of the running delay; edge event time
//   karvo_xmstab    4 storf: level; pulse end (1000000 while none);
//                   reserved; input - 0.5 (karvo_xzcd)
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

// Zero crossing of x since the previous call: (direction +1/-1/0, time from
// the crossing to the end of the step). Nothing is found at time zero.
void karvo_xzcd(const real& x, real* out);

// Comparator of A and B. mode 1: the output changes only at crossings of
// A - B (HELD is the level the output had); other modes: HIGH when A > B,
// else LOW.
void karvo_x2comp(const integer& interpolation, const integer& mode, const real& a, const real& b, const real& high,
                  const real& held, const real& low, real* out);

// Logic gate of n inputs (type 0 AND, 1 OR, 2 exclusive OR). inputs holds
// the levels of inputs 1..n in elements 1..n and their event times in
// elements 10..9+n. n is taken within 1..9.
void karvo_xlgate(const integer& type, const integer& n, const real* inputs, real* out);

// Hysteresis buffer: on (1 - inv) at or above the upper threshold, off
// (inv) at or below the lower one, holding between them.
void karvo_xhbuff(const integer& inv, const integer& interpolation, const real& x, const real& upper,
                  const real& lower, real* out);

// Clocked flip-flop. Clock type 0 falling edge, 1 rising edge, 2 level high;
// flip-flop type 0..3 (next state from the A and B levels before the clock).
void karvo_xflip(const integer& initial, const integer& clock_type, const integer& type,
                 const integer& interpolation, const real* a, const real* b, const real* clock, real* q);

// The flip-flop as a configured pair sharing XflipLayout.
struct XflipLayout {
  static constexpr ClaimCounts cfg{.rtci = 4};
  static constexpr ClaimCounts exe{.stori = 4, .rtci = 4};
  // rtci positions
  static constexpr integer kClockType = 1;
  static constexpr integer kType = 2;
  static constexpr integer kInterpolation = 3;
  static constexpr integer kInitial = 4;
};
void e_xflip1_cfg(const integer& clock_type, const integer& type, const integer& interpolation,
                  const integer& initial);
void e_xflip1_exe(const real* a, const real* b, const real* clock, real* q);

// Shift register of n stages (type-2 flip-flops); bits holds the initial
// states, bit 0 for stage 1 (bits beyond 31 read 0). The output is the last
// stage's; n below 1 passes the data input through.
void karvo_xshift(const integer& n, const integer& clock_type, const integer& interpolation, const integer& bits,
                  const real* clock, const real* data, real* out);

// On-delay: the output follows the input on once it has been on for delay.
void karvo_xondlay(const integer& interpolation, const real& delay, const real* input, real* out);

// Transition delay: each input edge shows at the output after its delay
// (on-delay for rising, off-delay for falling edges).
void karvo_xttrans(const integer& initial, const real& on_delay, const real& off_delay, const real* input,
                   real* out);

// Monostable: a pulse of width started by the input rising through 0.5.
// type 1 times the pulse from the input's event instant and dates its end.
void karvo_xmstab(const integer& type, const real& width, const real* input, real* out);

}  // namespace karvo
