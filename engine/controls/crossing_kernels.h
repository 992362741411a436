// Kernels shared by the edge detectors and the firing blocks of the control
// library. Each works on storage locations the caller has claimed, so that
// the blocks that keep their state in stor and those that keep it in storf
// run the same rule.
//
// - zero_crossing: the crossing of a signal through zero between the value
//   stored at the previous call and the present one, dated by linear
//   interpolation as the time from the crossing to the end of the step.
// - fire_pulse: the ON pulse of a firing block, started by a rising
//   crossing and lasting its width (at least the step in which it starts).
// - fire_switch: the ON/OFF switch of a firing block, turned on by one
//   rising crossing and off by another; the turn-off wins in a step that
//   holds both.
#pragma once

#include <cmath>

#include "engine/controls/control_layer.h"
#include "engine/base/run_state.h"
#include "engine/base/types.h"

namespace karvo::kernels {

// Differences of the two samples at or below this magnitude date a
// crossing at the middle of the step.
inline constexpr real kFlatCrossing = 1e-30;
// Event times of firing at or below this fraction of the step are raised to
// it, so that a firing exactly at the end of the step still carries an
// event time.
inline constexpr real kFiringFloor = 1e-5;
// A pulse ends this fraction of a step after its nominal end.
inline constexpr real kPulseEndMargin = 1e-6;

// Instants that a block compares with the step's time are taken as reached
// within this fraction of a step: time is a step count times delt, and an
// instant formed as a sum (a start plus a delay that is a whole number of
// steps) may round either way of it.
inline constexpr real kInstantTolerance = 1e-4;

// True when the present step's time is at or after the instant.
inline bool reached(const real instant) { return e_s1::time >= instant - kInstantTolerance * e_s1::delt; }

// x against the stored previous value `previous` (replaced by x): direction
// +1 when it rose to zero or above from below, -1 when it fell to zero or
// below from above, else 0; and the time from the crossing to the end of
// the step. While timezero is set nothing is found (x is still stored).
inline void zero_crossing(real& previous, const real x, real* out) {
  const real p = previous;
  previous = x;
  real direction = 0.0;
  real t = 0.0;
  if (!e_s1::timezero) {
    if (p < 0.0 && x >= 0.0)
      direction = 1.0;
    else if (p > 0.0 && x <= 0.0)
      direction = -1.0;
    if (direction != 0.0) {
      const real d = x - p;
      const real delt = e_s1::delt;
      t = std::abs(d) > kFlatCrossing ? x / d * delt : 0.5 * delt;
      // x / d lies in [0, 1] for any finite crossing; an infinite sample
      // gives no fraction, and is dated at the middle of the step.
      if (!(t >= 0.0 && t <= delt)) t = 0.5 * delt;
    }
  }
  out[0] = direction;
  out[1] = t;
}

// ON pulse from a crossing (direction, event time): a rising crossing of an
// enabled block starts a pulse (state 1) that ends once time passes
// width after its start; the output carries the event time only in the
// step in which the pulse starts.
inline void fire_pulse(const real direction, real t, const integer& enable, const real& width, real& state,
                       real& end, real* out) {
  integer s = nint(direction);
  const real delt = e_s1::delt;
  if (s == 1 && t <= kFiringFloor * delt) t = kFiringFloor * delt;
  if (enable == 0) {
    s = 0;
    t = 0.0;
  }
  if (s < 0 || e_s1::timezero) {
    s = 0;
    t = 0.0;
  }
  if (s == 1) {
    state = 1.0;
    end = width + e_s1::time + kPulseEndMargin * delt;
  }
  if (e_s1::time > end) state = 0.0;
  out[0] = state;
  out[1] = t;
}

// ON/OFF switch from a turn-on crossing (s1, t1) and a turn-off crossing
// (s2, t2).
inline void fire_switch(const real s1_in, real t1, const real s2_in, real t2, const integer& enable, real& state,
                        real* out) {
  integer s1 = nint(s1_in);
  integer s2 = nint(s2_in);
  const real floor = kFiringFloor * e_s1::delt;
  if (t1 <= floor) t1 = floor;
  if (t2 <= floor) t2 = floor;
  if (enable == 0) {
    s1 = 0;
    s2 = 0;
    t1 = 0.0;
    t2 = 0.0;
    state = 0.0;
  }
  real t = 0.0;
  if (s2 == 1) {
    state = 0.0;
    t = t2;
  } else if (s1 == 1) {
    state = 1.0;
    t = t1;
  }
  out[0] = state;
  out[1] = t;
}

}  // namespace karvo::kernels
