// Small shared routines: local date and time (through a clock that tests can
// replace), CPU time, the build text, routines on fixed-length texts, the
// rounding of reals to eight significant digits, the minimal-standard random
// generator and the random parameter values of multiple runs.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// One reading of the local clock.
struct LocalTime {
  integer year = 0;    // four digits
  integer month = 0;   // 1-12
  integer day = 0;     // 1-31
  integer hour = 0;    // 0-23
  integer minute = 0;  // 0-59
  integer second = 0;  // 0-59
  integer millisecond = 0;  // 0-999
};

// The clock every reader of the local time goes through. Tests replace
// local_time with a fixed or scripted clock; reset_state() puts the system
// clock back.
namespace sysclock {
LocalTime system_local_time();
inline std::function<LocalTime()> local_time = system_local_time;
void reset_state();
}  // namespace sysclock

// State kept between calls of the random routines for the whole process:
// the spare deviate of the polar method (shared by every caller of gasdev)
// and the generator state of random_mrun.
namespace mrun_random {
inline real gset = 0.0;        // the spare Gaussian deviate
inline logical iset = false;   // a spare deviate is stored
inline integer seed = 0;       // random_mrun's generator state
inline logical seeded = false; // seed has been taken from the clock
void reset_state();
}  // namespace mrun_random

// Nearest integer of a real, halves away from zero (x + 0.5 for positive x,
// x - 0.5 otherwise, then truncation). Values beyond the integer range give
// the range's end, NaN gives 0. Inline: components and pages round on
// every step.
inline integer nint(real x) {
  if (std::isnan(x)) return 0;
  const real y = x > 0.0 ? x + 0.5 : x - 0.5;
  // trunc(y) reaches an end of the range exactly when y does; within it the
  // conversion truncates.
  if (y >= static_cast<real>(std::numeric_limits<integer>::max())) return std::numeric_limits<integer>::max();
  if (y <= static_cast<real>(std::numeric_limits<integer>::min())) return std::numeric_limits<integer>::min();
  return static_cast<integer>(y);
}

// Local year, month, day, hour, minute and second of now.
void datetim(integer& year, integer& month, integer& day, integer& hour, integer& minute, integer& second);

// CPU time as hours, minutes, seconds and milliseconds: always 0, 0, 0, 0.
void cputime(integer& hours, integer& minutes, integer& seconds, integer& milliseconds);

// The build text "Build# yyyymmdd" formed from a date text such as
// "Jun 30 2014" and a time text such as "17:57:28". A month that is none of
// "Jan" ... "Dec" is taken as January, with a warning on standard error.
std::string build_text(std::string_view date, std::string_view time);

// The build text of this build, copied into text[0 .. length-1] and padded
// with blanks; a length of 0 or less copies the text with its terminating
// zero. Nothing is written beyond the field: a length above its size, or a
// text longer than it, is cut at its end.
void getbuildverstr(std::span<char> text, const integer& length);
template <std::size_t N>
void getbuildverstr(FStr<N>& text, const integer& length) {
  getbuildverstr(std::span<char>(text.data(), N), length);
}

// Length of a text without its trailing blanks; 0 when it is all blank.
integer getdl(std::string_view text);

// True when any of the first 72 characters of the text is not a blank;
// characters beyond a shorter text count as blanks.
logical notblank(std::string_view text);

// A text of 72 blanks.
FStr<72> initstr72();

// The value rounded to eight significant digits (seven when the decimal
// logarithm of its magnitude rounds up); magnitudes below 1e-30 and values
// that are not finite are returned unchanged.
real dclean(const real& x);

// Minimal-standard generator (multiplier 16807, modulus 2147483647, Schrage's
// method): advances the caller's seed and returns it over the modulus, a
// uniform real in (0, 1). A seed that is a multiple of the modulus (0 or
// +-2147483647), which would lock the generator at 1.0, is taken as 1.
real ran1(integer& seed);

// An odd seed (below the modulus) taken from the local clock with its
// milliseconds.
void setseed(integer& seed);

// A Gaussian deviate truncated at n standard deviations and divided by n,
// in [-1, 1]; n is clamped to 1 ... 10.
real gasdev(integer& seed, const real& n);

// A random parameter value between low and high: kind 0 uniform, kind 1
// Gaussian truncated at n standard deviations; any other kind leaves value
// unchanged. The generator is seeded from the clock on the first call.
void random_mrun(const integer& kind, const real& low, const real& high, const real& n, real& value);

}  // namespace karvo
