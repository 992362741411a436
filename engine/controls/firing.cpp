// Firing, zero-crossing and logic helpers.
#include "engine/controls/firing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/controls/continuous.h"
#include "engine/controls/crossing_kernels.h"
#include "engine/base/format.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

// The two notice lines of a replaced entry point.
void obsolete_notice(std::string_view name, std::string_view replacement) {
  write_free(kvoio::iout, {std::string_view("Obsolete Function: "), name});
  write_free(kvoio::iout, {std::string_view("  Use Subroutine "), replacement, std::string_view(" instead.")});
}

// Integrating timer: range of the value and its switching level.
constexpr real kTimerLow = -8.0;
constexpr real kTimerHigh = 11.0;
constexpr real kTimerOn = 8.0;
// With up at 1 the value climbs from -8 to 8 in t1 seconds, since 16 units pass at 16 / t1 per
// second. From the top at 11, with down at 1, it falls only 3 units before the output drops, which
// takes 3/16 of t2.
constexpr real kTimerRate = 16.0;
// Rate of a timer whose time constant is zero: any non-zero multiplier
// swings the value across its whole range in one step.
constexpr real kImmediateRate = 1e30;

// The step command on its claimed lock-out location.
integer step_command(Loc<integer>& lockout, integer up, integer down, integer count_limit, integer count, real t) {
  // Read before mono3 refreshes it, so a command is blocked by the lock-out left from the previous
  // step and not by its own trigger.
  const integer busy = lockout(1);
  integer out = 0;
  integer trigger = 0;
  if (busy == 0) {
    if (up > 0 && count < count_limit) {
      out = 1;
      trigger = 1;
    }
    // Tested after up, so with both requests present and 0 < count < count_limit the result is -1.
    if (down > 0 && count > 0) {
      out = -1;
      trigger = 1;
    }
  }
  // Runs on locked steps too: the trigger is then 0, which lets mono3 see its level fall and rise
  // again with the next command.
  lockout(1) = mono3(trigger, t);
  return out;
}

}  // namespace

void karvo_zcd(const real& x, real* out) {
  const real v = x;
  Loc<real> s = claim_stor(1);
  kernels::zero_crossing(s(1), v, out);
}

integer karvo_izcd1(const real& x) {
  real z[2];
  karvo_zcd(x, z);
  return nint(z[0]);
}

integer izcd1(const real& x, real& t) {
  real z[2];
  karvo_zcd(x, z);
  t = z[1];
  obsolete_notice("IZCD1", "KARVO_ZCD");
  return nint(z[0]);
}

void karvo_sonon(const real& a, const real& b, const real& width, const integer& enable, real* out) {
  const real d = a - b, w = width;
  const integer en = enable;
  Loc<real> z = claim_stor(1);
  Loc<real> f = claim_storf(2);
  real c[2];
  kernels::zero_crossing(z(1), d, c);
  kernels::fire_pulse(c[0], c[1], en, w, f(1), f(2), out);
}

real sonon3(const real& a, const real& width, const integer& enable, real& t) {
  real out[2];
  karvo_sonon(a, 0.0, width, enable, out);
  t = out[1];
  obsolete_notice("SONON3", "KARVO_SONON");
  return out[0];
}

void karvo_binon(const real& a, const real& b, const real& c, const real& d, const integer& enable, real* out) {
  const real on = a - b, off = c - d;
  const integer en = enable;
  Loc<real> z = claim_stor(2);
  Loc<real> f = claim_storf(1);
  real c1[2], c2[2];
  // Both detectors run whatever the enable flag is, so their stored differences stay those of the
  // previous step.
  kernels::zero_crossing(z(1), on, c1);
  kernels::zero_crossing(z(2), off, c2);
  kernels::fire_switch(c1[0], c1[1], c2[0], c2[1], en, f(1), out);
}

real binon3(const real& a, const real& c, const integer& enable, real& t) {
  real out[2];
  karvo_binon(a, 0.0, c, 0.0, enable, out);
  t = out[1];
  obsolete_notice("BINON3", "KARVO_BINON");
  return out[0];
}

integer mono2(const integer& trigger, const real& t) {
  const integer trig = trigger;
  const real width = t;
  Loc<real> s = claim_stor(2);
  const real time = e_s1::time;
  integer out = nint(s(1));
  real fall = s(2);
  // A trigger that stays on moves the fall time forward at every step, so the width counts from
  // the last step with the trigger on.
  if (flag_positive(trig)) {
    out = 1;
    fall = time + width;
  }
  // Tested after the trigger, so it has the last word when the new fall time already counts as
  // reached.
  if (kernels::reached(fall)) out = 0;
  s(1) = out;
  s(2) = fall;
  return out;
}

integer mono3(const integer& trigger, const real& t) {
  real z[2];
  // The shift by 0.5 turns levels 0 and 1 into -0.5 and 0.5, which gives the detector a sign
  // change to find. A trigger that stays at 1 starts no further pulse.
  karvo_zcd(static_cast<real>(trigger) - 0.5, z);
  const integer rose = nint(z[0]) > 0 ? 1 : 0;
  return mono2(rose, t);
}

void latck2(const integer& j, const integer& k, const integer& s, const integer& r, const integer& clock,
            integer& q, integer& q_bar) {
  // All inputs are copied before q and q_bar are written, so a caller may feed an output back as
  // an input.
  const integer vj = j, vk = k, vs = s, vr = r, vc = clock;
  Loc<real> state = claim_stor(1);
  const integer stored = nint(state(1));
  integer next = stored;
  real z[2];
  karvo_zcd(static_cast<real>(vc) - 0.5, z);
  // On a rising clock, J and K both positive leave the state as it was; the latch does not toggle.
  if (nint(z[0]) > 0) {
    if (vj > 0 && vk <= 0) next = 1;
    else if (vj <= 0 && vk > 0) next = 0;
  }
  // Set and reset need no clock edge and override what J and K chose in the same step.
  if (vs > 0 && vr <= 0) next = 1;
  if (vr > 0 && vs <= 0) next = 0;
  // Set and reset both positive (or both negative) discard the step's
  // change; the sign test keeps the product from overflowing.
  if ((vs > 0 && vr > 0) || (vs < 0 && vr < 0)) next = stored;
  state(1) = next;
  q = next;
  q_bar = 1 - next;
}

integer itimr1(const integer& input, const real& t) {
  const integer in = input;
  const real delay = t;
  Loc<real> s = claim_stor(1);
  if (e_s1::timezero) s(1) = delay;
  // Any step without the input reloads the full delay, so interrupted on-times do not add up.
  if (!flag_positive(in)) {
    s(1) = delay;
    return 0;
  }
  s(1) -= e_s1::delt;
  // With a delay of three steps the remainder goes 2, 1, 0 steps, and the third consecutive step
  // with the input on returns 1. The tolerance absorbs rounding from the repeated subtraction.
  return s(1) <= kernels::kInstantTolerance * e_s1::delt ? 1 : 0;
}

integer and2or(const integer& a, const integer& b, const integer& c, const integer& d) {
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const std::int64_t q = static_cast<std::int64_t>(c) * d;
  // With 0/1 inputs this is (a and b) or (c and d). Two negative factors also give a positive
  // product, which reads as true.
  const std::int64_t m = std::max(p, q);
  return static_cast<integer>(std::clamp<std::int64_t>(m, std::numeric_limits<integer>::min(),
                                                       std::numeric_limits<integer>::max()));
}

// Negative inputs match nothing, so two negative values give 0.
integer xnor(const integer& a, const integer& b) { return ((a == 0 && b == 0) || (a > 0 && b > 0)) ? 1 : 0; }

real delax(const real& t, const integer& n, const real& x) {
  const real total = t, v = x;
  // At least one sample; the claim (n + 2) is kept within the integer range
  // (a count that large ends at the storage limit anyway).
  const integer samples = std::clamp<integer>(n, 1, std::numeric_limits<integer>::max() - 2);
  Loc<real> s = claim_stor(samples + 2);
  const real period = total / samples;
  const integer oldest = samples + 2;
  if (e_s1::timezero) {
    s(1) = period;
    // Filling the whole line with the first input makes the output start there instead of at zero.
    for (integer k = 2; k <= oldest; ++k) s(k) = v;
  }
  // Read before the shift, so a sample moved into the oldest place appears at the output one step
  // later.
  const real result = s(oldest);
  const real time = e_s1::time;
  if (kernels::reached(s(1))) {
    s(1) = time + period;
    // Runs from the oldest place down, so each value is copied before it is overwritten. With n =
    // 3 a sample enters place 2 and reaches place 5 after three more shifts, that is three
    // periods.
    for (integer k = oldest; k >= 3; --k) s(k) = s(k - 1);
    s(2) = v;
  }
  return result;
}

real grp2(const real& x, const real& t, const real& lower, const real& upper) {
  const real v = x, tc = t, lo = lower, hi = upper;
  Loc<real> s = claim_stor(2);
  const real half = 0.5 * e_s1::delt;
  const real den = tc + half;
  // A time constant of exactly minus half a step leaves no lag: the output
  // follows the input.
  real y = std::abs(den) < kZeroTimeConstant ? v : ((tc - half) * s(1) + (v + s(2)) * half) / den;
  if (y >= hi) y = hi;
  // The lower limit is applied last and wins if the limits are crossed.
  if (lo >= y) y = lo;
  // The limited value is what the next step starts from, so the lag does not wind up beyond its
  // limits.
  s(1) = y;
  s(2) = v;
  return y;
}

void t2m3(const integer& input1, const integer& input2, const real& t1, const real& t2, const integer& option,
          integer& out) {
  const integer in1 = input1, in2 = input2, opt = option;
  const real on = t1, off = t2;
  Loc<integer> state = claim_stori(1);
  Loc<real> left = claim_storf(1);
  const real delt = e_s1::delt;
  if (e_s1::timezero) {
    // An option other than 0 or 1 leaves the stored state as it is.
    if (opt == 0) state(1) = 0;
    if (opt == 1) state(1) = 2;
  }
  integer level_out = 0;
  switch (state(1)) {
    case 0:
      if (flag_positive(in1)) {
        // Counting starts on the next step, and input1 is not looked at again until the timer is
        // back in state 0.
        left(1) = on;
        state(1) = 1;
      }
      break;
    case 1:
      left(1) -= delt;
      // Half a step of margin picks the nearest step: a delay of three steps ends on the third
      // step after loading, despite rounding.
      if (0.5 * delt > left(1)) {
        state(1) = 2;
        level_out = 1;
      }
      break;
    case 2:
      level_out = 1;
      if (flag_positive(in2)) {
        left(1) = off;
        state(1) = 3;
      }
      break;
    case 3:
      level_out = 1;
      left(1) -= delt;
      if (0.5 * delt > left(1)) {
        state(1) = 0;
        level_out = 0;
      }
      break;
    // A state outside 0..3 is kept, and the output is 0.
    default:
      break;
  }
  out = level_out;
}

integer itimr3(const integer& up, const integer& down, const real& t1, const real& t2, const integer& option) {
  const integer mu = up, md = down, opt = option;
  const real a = t1, b = t2;
  Loc<real> s = claim_stor(3);
  // The rates are formed only at time zero; later changes of t1 or t2 have no effect on the run.
  if (e_s1::timezero) {
    s(1) = std::abs(a) < kZeroTimeConstant ? kImmediateRate : kTimerRate / a;
    s(2) = std::abs(b) < kZeroTimeConstant ? kImmediateRate : kTimerRate / b;
    s(3) = opt > 0 ? kTimerHigh : kTimerLow;
  }
  // The inputs act as multipliers, so up = 2 doubles the climb, and up and down together cancel
  // when the two rates are equal.
  s(3) = limit(kTimerLow, kTimerHigh, s(3) + e_s1::delt * (mu * s(1) - md * s(2)));
  return s(3) >= kTimerOn ? 1 : 0;
}

void phd3(const real& a, const real& b, real& out) {
  const real la = a > 0.0 ? 1.0 : 0.0;
  const real lb = b > 0.0 ? 1.0 : 0.0;
  Loc<real> sign = claim_stor(1);
  const real x = std::min(1.0, (1.0 - la) * lb + (1.0 - lb) * la);
  real za[2], zx[2];
  karvo_zcd(la - 0.5, za);
  karvo_zcd(x - 0.5, zx);
  // The sign is decided only when the levels start to differ: if A changed in that step it leads,
  // otherwise B does. It is then held until the next such start.
  if (nint(zx[0]) > 0) sign(1) = nint(za[0]) != 0 ? 1.0 : -1.0;
  out = sign(1) * x;
}

real thdn(const integer& n, const integer& percent, const real* h, real* r) {
  const integer count = n;
  // This early return leaves r untouched.
  if (count < 1 || std::abs(h[0]) < 1e-20) return 0.0;
  const real inverse = 1.0 / h[0];
  r[0] = 1.0;
  real sum = 0.0;
  for (integer i = 1; i < count; ++i) {
    // Each magnitude is read before its ratio is written, and h[0] was used earlier, so r may be
    // the same array as h. For h = 10, 3, 4 the ratios 0.3 and 0.4 give 0.5, or 50 in percent.
    r[i] = h[i] * inverse;
    sum += r[i] * r[i];
  }
  real result = std::sqrt(sum);
  if (percent > 0) {
    result *= 100.0;
    for (integer i = 0; i < count; ++i) r[i] *= 100.0;
  }
  return result;
}

integer icpsw4(const integer& up, const integer& down, const integer& limit, const integer& count,
               const real& lockout) {
  const integer u = up, d = down, lim = limit, c = count;
  const real t = lockout;
  Loc<integer> busy = claim_stori(1);
  return step_command(busy, u, d, lim, c, t);
}

void cpsw_cfg(const integer& limit) {
  Loc<integer> k = claim_rtci(CpswLayout::cfg.rtci);
  k(CpswLayout::kLimit) = limit;
}

void cpsw_exe(const integer& up, const integer& down, const integer& count, integer& out, const real& lockout) {
  const integer u = up, d = down, c = count;
  const real t = lockout;
  Loc<integer> busy = claim_stori(CpswLayout::exe.stori);
  // The limit is the one cpsw_cfg stored, read at the same kLimit position, so a new limit takes
  // effect only through cpsw_cfg.
  const Loc<integer> k = claim_rtci(CpswLayout::exe.rtci);
  out = step_command(busy, u, d, k(CpswLayout::kLimit), c, t);
}

}  // namespace karvo
