/*
 * Implements small signal blocks: a counter, piecewise-linear characteristics, a triangle wave,
 * sampled delays and a comparison. For the configured blocks, a _cfg function checks the
 * parameters and stores them with derived slopes, flags or sample counts, and the matching _exe
 * function reads them back through the same layout at each step. Blocks with memory, namely the
 * counter, the triangle wave and the delays, also claim state that is set at time zero. Both
 * delays share one configuration routine and one stepping routine, differing in the rounding nudge
 * and the initial fill.
 */
#include "engine/controls/signal_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/utilities.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

// ---------------------------------------------------------------------------
// Counter

void counter1_cfg(const integer& lower, const integer& upper, const integer& wrap) {
  using L = CounterLayout;
  const Loc<integer> c = claim_rtci(L::cfg.rtci);
  if (lower >= upper) refuse("Lower value must be less than upper value.", "COUNTER");
  c(L::kLower) = lower;
  c(L::kUpper) = upper;
  c(L::kWrap) = wrap;
}

void counter1_exe(const integer& direction, const integer& reset, const integer& initial, integer& count) {
  using L = CounterLayout;
  const Loc<integer> c = claim_rtci(L::exe.rtci);
  const Loc<integer> s = claim_stori(L::exe.stori);
  const std::int64_t lower = c(L::kLower);
  const std::int64_t upper = c(L::kUpper);
  const bool wrap = flag_nonzero(c(L::kWrap));
  // The initial count is taken as it stands, and a direction given in the same call already moves
  // it: initial 2 with direction 1 reports 3 if the upper value allows it.
  if (e_s1::timezero) s(L::kCount) = initial;
  // Counted in 64 bits: a count at the end of the integer range steps past
  // it before it is wrapped or held.
  std::int64_t n = s(L::kCount);
  if (direction > 0) {
    n += 1;
    // Counting up tests only the upper value and counting down only the lower one. With limits 0
    // and 3, a step up from 3 gives 0 when wrapping and 3 when holding.
    if (n > upper) n = wrap ? lower : upper;
  } else if (direction < 0) {
    n -= 1;
    if (n < lower) n = wrap ? upper : lower;
  }
  // Reset comes last and so overrides the step just counted. The max keeps the upper bound of
  // std::clamp from falling below the lower one, which the function requires.
  if (flag_nonzero(reset)) n = std::clamp<std::int64_t>(initial, lower, std::max(lower, upper));
  s(L::kCount) = static_cast<integer>(n);
  count = s(L::kCount);
}

// ---------------------------------------------------------------------------
// Ramp

void ramp1_cfg(const real& x1, const real& x2, const real& y1, const real& y2) {
  using L = RampLayout;
  const Loc<real> c = claim_rtcf(L::cfg.rtcf);
  // Equal abscissas are refused too, since the slope divides by x2 - x1; equal outputs only draw a
  // warning and give a flat ramp.
  if (x1 >= x2) refuse("Start of ramp should be less than saturating input", "RAMP");
  if (std::abs(y1 - y2) < 1e-20) warn("Outputs at the begining and at the end of ramp are the same.");
  c(L::kX1) = x1;
  c(L::kX2) = x2;
  c(L::kY1) = y1;
  c(L::kY2) = y2;
  c(L::kSlope) = (y2 - y1) / (x2 - x1);
}

void ramp1_exe(const real& x, real& y) {
  using L = RampLayout;
  const Loc<real> c = claim_rtcf(L::exe.rtcf);
  if (x <= c(L::kX1)) {
    y = c(L::kY1);
  } else if (x <= c(L::kX2)) {
    // With x1 = 1, x2 = 3, y1 = 0 and y2 = 10 the slope is 5, so x = 2 gives 5.
    y = c(L::kY1) + c(L::kSlope) * (x - c(L::kX1));
  } else {
    y = c(L::kY2);
  }
}

// ---------------------------------------------------------------------------
// Surge

void surge1_cfg(const real& x1, const real& x2, const real& x3, const real& x4, const real& height) {
  using L = SurgeLayout;
  const Loc<logical> l = claim_rtcl(L::cfg.rtcl);
  const Loc<real> c = claim_rtcf(L::cfg.rtcf);
  // Every fault is warned before the one stop.
  bool bad = false;
  auto check = [&](bool fault, std::string_view text) {
    if (!fault) return;
    warn(text);
    bad = true;
  };
  check(x2 < x1, "X1 Cannot be greater than X2");
  check(x3 < x2, "X2 Cannot be greater than X3");
  check(x4 < x3, "X3 Cannot be greater than X4");
  // Four equal points pass the three checks above, as those allow equality; this one rejects them.
  check(x1 >= x4, "X1 must be less than X4");
  if (bad) karvo_quit("SURGE", 0);
  const bool rise = x1 < x2;
  const bool fall = x3 < x4;
  const real a = rise ? height / (x2 - x1) : 0.0;
  // The divisor is x3 - x4, so for a positive height the falling slope is negative. Points 1, 2,
  // 4, 6 with height 10 give b = -5 and b0 = 30, hence 5 at x = 5.
  const real b = fall ? height / (x3 - x4) : 0.0;
  l(L::kRise) = rise;
  l(L::kFall) = fall;
  l(L::kTop) = x3 > x2;
  c(L::kA) = a;
  c(L::kB) = b;
  c(L::kA0) = -a * x1;
  c(L::kB0) = -b * x4;
  c(L::kX1) = x1;
  c(L::kX2) = x2;
  c(L::kX3) = x3;
  c(L::kX4) = x4;
  c(L::kHeight) = height;
}

void surge1_exe(const real& x, real& y) {
  using L = SurgeLayout;
  const Loc<logical> l = claim_rtcl(L::exe.rtcl);
  const Loc<real> c = claim_rtcf(L::exe.rtcf);
  if (x <= c(L::kX1)) {
    // The tests run from left to right and each relies on the earlier ones having failed. The
    // flags skip segments of zero width, whose slopes were stored as 0; with x1 = x2 the output
    // jumps from 0 straight to the height.
    y = 0.0;
  } else if (l(L::kRise) && x <= c(L::kX2)) {
    y = c(L::kA) * x + c(L::kA0);
  } else if (l(L::kTop) && x <= c(L::kX3)) {
    y = c(L::kHeight);
  } else if (l(L::kFall) && x <= c(L::kX4)) {
    y = c(L::kB) * x + c(L::kB0);
  } else {
    y = 0.0;
  }
}

// ---------------------------------------------------------------------------
// Triangle wave

void sawtooth1_cfg(const real& maximum, const real& minimum) {
  using L = SawtoothLayout;
  const Loc<real> c = claim_rtcf(L::cfg.rtcf);
  if (minimum >= maximum) refuse("Maximum must be greater than minimum", "SAWTOOTH");
  c(L::kMax) = maximum;
  c(L::kMin) = minimum;
}

void sawtooth1_exe(const real& f, real& y) {
  using L = SawtoothLayout;
  const Loc<real> c = claim_rtcf(L::exe.rtcf);
  const Loc<real> s = claim_storf(L::exe.storf);
  const Loc<integer> d = claim_stori(L::exe.stori);
  const real hi = c(L::kMax);
  const real lo = c(L::kMin);
  // One period covers the span twice, up and down, hence the factor 2. With limits -1 and 1, f =
  // 50 and a step of 0.0001, the output moves by 0.02 per call.
  real v = s(L::kOutput) + d(L::kDirection) * (hi - lo) * 2.0 * f * e_s1::delt;
  integer direction = d(L::kDirection);
  if (v > hi) {
    // The overshoot is folded back rather than cut off, which preserves the period: 1.01 against a
    // maximum of 1 becomes 0.99. The folded value stays within the limits while f times the step
    // is at most 0.5.
    v = 2.0 * hi - v;
    direction = -1;
  }
  if (v < lo) {
    v = 2.0 * lo - v;
    direction = 1;
  }
  // Placed after the update so that the midpoint and the rising direction replace whatever was
  // computed from the initial storage.
  if (e_s1::timezero) {
    v = (hi + lo) / 2.0;
    direction = 1;
  }
  s(L::kOutput) = v;
  d(L::kDirection) = direction;
  y = v;
}

// ---------------------------------------------------------------------------
// Configured delays

integer configured_delay_samples(const real& t, const integer& n_max, bool interpolate, real nudge) {
  // The nudge lifts a quotient that rounding left just below a whole number, such as
  // 2.9999999999999996, so that truncation gives 3 and not 2.
  const real q = t / e_s1::delt + (interpolate ? nudge : 0.0);
  // Compared as reals first: a quotient beyond the integer range (or NaN)
  // takes the maximum.
  // The count stays clear of the integer range's end, so that the claim of
  // n + 2 locations is a number (which the claim checks against its limit).
  const integer top = std::clamp<integer>(n_max, 0, std::numeric_limits<integer>::max() - 2);
  if (!(q < static_cast<real>(top))) return top;
  // Truncation keeps the interval t / n at one step or longer when interpolating: a delay of 2.5
  // steps gives 2 samples 1.25 steps apart. Without interpolation the delay is rounded to whole
  // steps.
  const integer n = interpolate ? static_cast<integer>(std::trunc(std::max(q, 0.0))) : nint(q);
  return std::clamp<integer>(n, 0, top);
}

namespace {

// The checks and the stored sample interval, count and switch shared by
// both configured delays.
void configure_delay(const Loc<logical>& l, const Loc<integer>& c, const Loc<real>& f, const integer& interpolate,
                     const integer& n_max, const real& t, real nudge) {
  using L = DelayLayout;
  // A maximum of 0 samples gives n = 0 and ts = 0: the delay passes its
  // input through. A negative count names no sample at all.
  if (n_max < 0) refuse("Maximum number of samples cannot be negative.", "DELAY");
  if (t < 0.0) refuse("Delay time cannot be negative.", "DELAY");
  const bool on = flag_nonzero(interpolate);
  const integer n = configured_delay_samples(t, n_max, on, nudge);
  // When the maximum caps n, the interval stretches to still cover t: 100 steps with at most 10
  // samples gives intervals of 10 steps.
  f(L::kInterval) = n > 0 ? t / n : 0.0;
  c(L::kSamples) = n;
  l(L::kInterpolate) = on;
}

// One step of a configured delay on its component storage. initial: the
// value filling the samples at time zero (delay2), or nullptr to leave
// them at their zero start (delay1).
void run_delay(real ts, integer n, bool interpolate, const real* initial, const real& x, real& y) {
  using L = DelayLayout;
  const integer m = L::samples(std::max<integer>(n, 0), interpolate);
  // Read before the claim, so that s(k) corresponds to the absolute index base + k - 1 used for
  // the stored position.
  const integer base = storage::nstorf;
  const Loc<real> s = claim_storf(1 + m);
  const Loc<integer> p = claim_stori(1);
  const integer first = L::kClock + 1;
  const integer last = L::kClock + m;
  if (e_s1::timezero) {
    s(L::kClock) = ts;
    p(L::kPosition) = base + first - 1;
    if (initial != nullptr)
      for (integer k = first; k <= last; ++k) s(k) = *initial;
  }
  // The stored position is the absolute storf index of the sample read
  // and replaced next; one outside the instance's samples starts again at
  // the first.
  integer k = p(L::kPosition) - base + 1;
  if (k < first || k > last) k = first;
  const integer k1 = k >= last ? first : k + 1;
  real c = s(L::kClock);
  // An interval under half a step, including 0, passes the input through, which also avoids
  // dividing by ts below.
  const bool through = ts < e_s1::delt / 2.0;
  bool due = false;
  real out = 0.0;
  if (interpolate) {
    // Here the clock is the time left to the next sample. At c = ts the output is the oldest
    // sample s(k), and as c runs down to 0 it moves linearly to the next one, s(k1).
    out = through ? x : (c * s(k) + s(k1) * (ts - c)) / ts;
    due = c <= kSampleSlack * e_s1::delt;
  } else {
    out = through ? x : s(k);
    // Without interpolation the clock holds the absolute time of the next sample, so it is
    // compared with the run time and not counted down.
    due = c <= e_s1::time + kSampleSlack * e_s1::delt;
  }
  if (due) {
    // The output was formed above because this overwrites the oldest sample; the position then
    // moves on around the ring.
    s(k) = x;
    k = k1;
    c += ts;
  }
  if (interpolate) c -= e_s1::delt;
  s(L::kClock) = c;
  p(L::kPosition) = base + k - 1;
  y = out;
}

}  // namespace

void delay1_cfg(const integer& interpolate, const integer& n_max, const real& t) {
  using L = DelayLayout;
  const Loc<real> f = claim_rtcf(L::cfg1.rtcf);
  const Loc<integer> c = claim_rtci(L::cfg1.rtci);
  const Loc<logical> l = claim_rtcl(L::cfg1.rtcl);
  // A nudge of 0 leaves the quotient as computed, whereas delay2_cfg passes 2e-15; the two can
  // therefore choose different sample counts for the same interpolated delay.
  configure_delay(l, c, f, interpolate, n_max, t, 0.0);
}

void delay1_exe(const real& x, real& y) {
  using L = DelayLayout;
  const Loc<real> f = claim_rtcf(L::cfg1.rtcf);
  const Loc<integer> c = claim_rtci(L::cfg1.rtci);
  const Loc<logical> l = claim_rtcl(L::cfg1.rtcl);
  run_delay(f(L::kInterval), c(L::kSamples), l(L::kInterpolate), nullptr, x, y);
}

void delay2_cfg(const integer& interpolate, const integer& n_max, const integer& initial_mode, const real& t,
                const real& initial) {
  using L = DelayLayout;
  const Loc<real> f = claim_rtcf(L::cfg2.rtcf);
  const Loc<integer> c = claim_rtci(L::cfg2.rtci);
  const Loc<logical> l = claim_rtcl(L::cfg2.rtcl);
  configure_delay(l, c, f, interpolate, n_max, t, 2e-15);
  f(L::kInitial) = initial;
  c(L::kMode) = initial_mode;
}

void delay2_exe(const real& x, real& y) {
  using L = DelayLayout;
  const Loc<real> f = claim_rtcf(L::cfg2.rtcf);
  const Loc<integer> c = claim_rtci(L::cfg2.rtci);
  const Loc<logical> l = claim_rtcl(L::cfg2.rtcl);
  // The fill is formed in every call but used only at time zero, so mode 0 starts the delay filled
  // with the first input.
  const real fill = c(L::kMode) == 0 ? x : f(L::kInitial);
  run_delay(f(L::kInterval), c(L::kSamples), l(L::kInterpolate), &fill, x, y);
}

// ---------------------------------------------------------------------------
// Transfer characteristic

void txferfnc1_cfg(const real& x1, const real& y1, const real& x2, const real& y2, const real& slope_below,
                   const real& slope_above) {
  using L = TxferLayout;
  const Loc<real> c = claim_rtcf(L::cfg.rtcf);
  if (x2 < x1) refuse("Upper threshold cannot be less than lower threshold.", "TXFER_FUNC");
  c(L::kX1) = x1;
  c(L::kY1) = y1;
  c(L::kX2) = x2;
  c(L::kY2) = y2;
  c(L::kSlopeBelow) = slope_below;
  c(L::kSlopeAbove) = slope_above;
  // With equal thresholds the middle segment is never reached for an ordinary number, and the
  // stored 0 only avoids a division by zero.
  c(L::kSlopeMiddle) = x1 < x2 ? (y2 - y1) / (x2 - x1) : 0.0;
}

void txferfnc1_exe(const real& x, real& y) {
  using L = TxferLayout;
  const Loc<real> c = claim_rtcf(L::exe.rtcf);
  if (x <= c(L::kX1)) {
    // Each outer segment starts from its own threshold point. With (0,0), (2,10), slope_below 1
    // and slope_above 0.5, x = -3 gives -3, x = 1 gives 5 and x = 4 gives 11.
    y = c(L::kY1) - c(L::kSlopeBelow) * (c(L::kX1) - x);
  } else if (x >= c(L::kX2)) {
    y = c(L::kY2) + c(L::kSlopeAbove) * (x - c(L::kX2));
  } else {
    y = c(L::kY1) + c(L::kSlopeMiddle) * (x - c(L::kX1));
  }
}

void check_inequility(const integer& code, const real& a, const real& b, logical& result) {
  switch (code) {
    case 1:
      result = a < b;
      break;
    case 2:
      result = a <= b;
      break;
    case 3:
      result = a > b;
      break;
    case 4:
      result = a >= b;
      break;
    default:
      // Unknown codes give false and no message, so a wrong code looks the same as a comparison
      // that does not hold.
      result = false;
  }
}

}  // namespace karvo
