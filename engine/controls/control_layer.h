// The shared layer of the control library: what every control block uses.
//
// - Nearest integer of a real (halves away from zero) for logic levels and
//   step counts kept in real storage: karvo::nint. NaN reads 0 and values
//   beyond the 32-bit range (infinities included) read the range's end, so
//   no block ever casts an out-of-range real to an integer.
// - The three flag rules of integer arguments. Each block uses the one its
//   own description names:
//     flag_equals_one   acts only when the flag is exactly 1;
//     flag_nonzero      acts whenever the flag is not 0;
//     flag_positive     takes a positive value as true (the integer logic
//                       helpers).
// - Logic levels of reals: level() is the nearest integer, level_on() is
//   true for any non-zero level.
// - The event-time signal: two reals, the value and the time from the event
//   to the end of the present step (0 when nothing changed), so that an
//   event at time - t carries t and a larger event time is an earlier
//   instant. read_event() copies a signal into a local before any output is
//   written, since a caller may pass the same array as input and output;
//   write_event() writes both elements; write_event_interp() writes the
//   event time only when the block's interpolation switch is exactly 1 and
//   writes 0 otherwise.
// - When an instant counts as reached, by its kind (timed events, samples,
//   the instants of the measuring blocks), and a block's warning and
//   refusal of an argument.
// - Claims: a block claims its storage through the claim functions of
//   positional.h, first its own locations in the order of its storage
//   table, and a callee's locations at the point of the call, so that every
//   path of every call advances every pointer by the same count.
//   ClaimCounts records a block's counts per storage kind.
// - A cfg/exe pair shares one constexpr layout: a struct named after the
//   pair (for example XflipLayout for e_xflip1_cfg / e_xflip1_exe) holding
//   its ClaimCounts per routine as `static constexpr ClaimCounts cfg` and
//   `exe`, and the 1-based position of every item inside each claim as
//   `static constexpr integer` constants named after the item. The cfg
//   routine writes its run-time configuration storage through those
//   positions and the exe routine reads it back through the same ones, in
//   the same order, every step.
#pragma once

#include <string_view>

#include "engine/base/utilities.h"
#include "engine/base/types.h"

namespace karvo {

// A time constant below this magnitude counts as zero.
inline constexpr real kZeroTimeConstant = 1e-20;

// ---------------------------------------------------------------------------
// When an instant counts as reached at a step's time t. The instants are
// running sums and the step times products of the step number, which
// differ in their last bits; a slack (a fraction of the step) keeps an
// instant that should fall on a step from landing a rounding error after
// it and being taken a step late. By the kind of instant:

// a timed event: the end of a monostable's pulse, a generated impulse;
inline constexpr real kTimedEventSlack = 1e-4;
// a sample of a transport delay, a configured delay or a sampled meter;
inline constexpr real kSampleSlack = 1e-6;
// the sample instants and updates of the measuring blocks (the on-line FFT,
// the peak and frequency meters) are compared exactly, t >= instant.
inline bool measuring_instant_reached(real t, real instant) { return t >= instant; }

// ---------------------------------------------------------------------------
// Reports of a block.

// A warning with the component identity, level 1.
void warn(std::string_view text);
// A refused argument: the warning, then the abnormal stop naming the
// routine (mode 0).
[[noreturn]] void refuse(std::string_view text, std::string_view routine);

// ---------------------------------------------------------------------------
// Flag rules of integer arguments.

inline bool flag_equals_one(const integer& f) { return f == 1; }
inline bool flag_nonzero(const integer& f) { return f != 0; }
inline bool flag_positive(const integer& f) { return f > 0; }

// ---------------------------------------------------------------------------
// Logic levels carried in reals.

// The level of a real (its nearest integer, halves away from zero).
inline integer level(const real& v) { return nint(v); }
// A level is on when its nearest integer is not 0.
inline bool level_on(const real& v) { return nint(v) != 0; }

// ---------------------------------------------------------------------------
// Event-time signal.

struct EventSignal {
  real value = 0.0;
  real time = 0.0;  // time from the event to the end of the present step
};

// A copy of the signal at s (two reals), taken before any output is written.
inline EventSignal read_event(const real* s) { return EventSignal{s[0], s[1]}; }

// Writes value and event time to out (two reals).
inline void write_event(real* out, real value, real event_time) {
  out[0] = value;
  out[1] = event_time;
}
inline void write_event(real* out, const EventSignal& e) { write_event(out, e.value, e.time); }

// Writes value and, when the interpolation switch is exactly 1, the event
// time; otherwise the event time written is 0.
inline void write_event_interp(real* out, real value, real event_time, const integer& interpolation) {
  out[0] = value;
  out[1] = flag_equals_one(interpolation) ? event_time : 0.0;
}

// ---------------------------------------------------------------------------
// Claim counts of a block per storage kind (component storage, then
// run-time configuration storage).

struct ClaimCounts {
  integer stor = 0;
  integer storl = 0;
  integer stori = 0;
  integer storf = 0;
  integer storc = 0;
  integer rtcl = 0;
  integer rtci = 0;
  integer rtcf = 0;
  integer rtcc = 0;
};

}  // namespace karvo
