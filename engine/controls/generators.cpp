// Event-time generators, firing pulses against a carrier and the
// interpolated integrator and PI controller.
#include "engine/controls/generators.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/controls/continuous.h"
#include "engine/controls/crossing_kernels.h"
#include "engine/controls/event_logic.h"
#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr real kLongestPeriod = 1e12;
constexpr real kLowestFrequency = 1e-6;
constexpr real kSameFrequency = 1e-20;
constexpr real kDegree = 0.017453292519943;
constexpr real kRadian = 57.29577951308232;
// Below these the carrier's turn cannot be dated (A flat over the last two
// calls) or the two slopes do not meet: no crossing is reported.
constexpr real kFlatCarrier = 1e-12;
constexpr real kParallelSlopes = 1e-12;  // difference of the moves over one step

// How a signal generator reports a frequency it cannot use.
enum class Notes { kConsole, kWarning };

// Storage of a signal generator.
struct SgenStore {
  Loc<real> f;     // position, period, on time, rising slope, falling slope, frequency of the set-up
  Loc<logical> l;  // pulse high
};

// One step of the triangle / pulse-train generator. dated: a pulse train
// carries its event times.
void signal_generator(const SgenStore& s, integer type, bool dated, real phase, real f, real duty, real maximum,
                      real minimum, Notes notes, real* out) {
  Loc<real> st = s.f;
  const real delt = e_s1::delt;
  const real last = st(6);
  if (e_s1::timezero || std::abs(f - last) > kSameFrequency) {
    real used = f;
    if (f > kLowestFrequency) {
      used = f;
    } else if (f < -kLowestFrequency) {
      used = std::abs(f);
      if (notes == Notes::kConsole) {
        write_free(kvoio::iout, {std::string_view("SIGNAL GENERATOR - Frequency is negative.")});
        write_free(kvoio::iout, {std::string_view("Absolute value is assumed.")});
      } else {
        warn("Frequency is negative, Absolute value is assumed");
      }
    } else {
      used = kLowestFrequency;
      if (notes == Notes::kConsole) {
        write_free(kvoio::iout, {std::string_view("SIGNAL GENERATOR - Frequency is too small")});
        write_free(kvoio::iout, {std::string_view("1.0E-6 is assumed.")});
      } else {
        warn("Frequency is too small, 1.0E-6 is assumed");
      }
    }
    // A change of sign alone changes nothing.
    const bool sign_only = (f > kLowestFrequency && last < 0.0 && std::abs(f + last) < kSameFrequency) ||
                           (f < -kLowestFrequency && std::abs(f + last) < kSameFrequency);
    if (!sign_only) {
      s.l(1) = false;
      const real p = 1.0 / used;
      const real d = limit(0.0, 100.0, duty);
      const real on = p * d / 100.0;
      st(2) = p;
      st(3) = on;
      st(4) = on > delt / 2 ? (maximum - minimum) / on : 0.0;
      st(5) = p - on > delt / 2 ? (maximum - minimum) / (p - on) : 0.0;
      if (e_s1::timezero) st(1) = phase * p / 360.0;
      st(6) = f;
    }
  }
  const real p = st(2);
  const real on = st(3);
  real pos = st(1);
  real t = 0.0;
  if (pos >= p) {
    // A period shorter than the step passes more than once per call: the
    // position is taken modulo the period, so that it stays inside it at
    // any frequency (within one period this is the plain subtraction).
    pos = std::fmod(pos, p);
    if (type == 2 && dated) t = pos;
  }
  real value = 0.0;
  if (type == 2) {
    const bool high = on > pos;
    value = high ? maximum : minimum;
    if (dated) {
      if (s.l(1) && !high) t = pos - on;
      s.l(1) = high;
    }
  } else {
    // A triangle, also for types other than 1 and 2.
    value = on >= pos ? minimum + pos * st(4) : maximum - (pos - on) * st(5);
  }
  st(1) = pos + delt;
  write_event(out, value, t);
}

// The carrier crossing on its claimed locations (the zero-crossing
// location is claimed by the karvo_xzcd call inside).
void carrier_crossing(const Loc<real>& s, real a, real b, real u, real l, real* out) {
  real z[2];
  karvo_xzcd(a - b, z);
  const real b1 = s(1);
  const real a1 = s(2);
  const real a2 = s(3);
  s(1) = b;
  s(3) = a1;
  s(2) = a;
  real direction = z[0];
  real t = z[1];
  if (!e_s1::timezero) {
    const real delt = e_s1::delt;
    const real d = 2.0 * a1 - a2;  // A extrapolated from its last two values
    bool above = d > u;
    bool below = d < l;
    if (above && b1 < a1 && std::abs((u - l) - (d - a)) < 0.1) {
      // A jumped from one end of its range to the other.
      above = false;
      below = false;
    }
    if (above || below) {
      direction = 0.0;
      t = 0.0;
      const real e = above ? u : l;
      const real fall = a1 - a2;
      if (((below && b <= a) || (above && a <= b)) && std::abs(fall) >= kFlatCarrier) {
        // Time from the instant A reached its end to the end of the step,
        // and A's slope from there.
        const real h = delt + (a1 - e) * delt / fall;
        real k = 0.0;
        if (above) k = (u - a) / h;
        if (below) k = (l - a) / h;
        const real den = (b1 - b) - k * delt;  // approach of A and B over one step
        if (std::isfinite(k) && std::abs(den) >= kParallelSlopes) {
          direction = 1.0;
          t = std::clamp((a - b) * delt / den, 0.0, delt);
        }
      }
    }
  }
  write_event(out, direction, t);
}

}  // namespace

void karvo_xigen(const integer& area, const integer& interpolation, const real& first, const real& height,
                 const real& period, real* out) {
  const integer ar = area, interp = interpolation;
  const real t0 = first, h = height, per = period;
  Loc<real> f = claim_storf(2);
  Loc<integer> count = claim_stori(1);
  const real delt = e_s1::delt;
  const real time = e_s1::time;
  if (e_s1::timezero) {
    count(1) = 0;
    f(1) = flag_equals_one(ar) ? h / delt : h;
    f(2) = t0;
  }
  real value = 0.0;
  real t = 0.0;
  if (kernels::reached(f(2))) {
    value = f(1);
    t = std::max(0.0, time - f(2));
    count(1) += 1;
    f(2) = t0 + per * count(1);
  }
  write_event_interp(out, value, t, interp);
}

void e_xigen1_cfg(const integer& area, const real& first, const real& height, const real& frequency) {
  using L = XigenLayout;
  Loc<real> k = claim_rtcf(L::cfg.rtcf);
  if (frequency <= 0.0) refuse("Frequency must be greater than zero", "IMPULSE");
  if (first < 0.0) refuse("Time of first impulse cannot be negative", "IMPULSE");
  if (height <= 0.0) refuse("Height of impulse must be greater than zero", "IMPULSE");
  k(L::kHeight) = flag_equals_one(area) ? height / e_s1::delt : height;
  k(L::kNext) = first;
  k(L::kFirst) = first;
  k(L::kPeriod) = frequency > 1e-12 ? 1.0 / frequency : kLongestPeriod;
}

void e_xigen1_exe(real* out) {
  using L = XigenLayout;
  Loc<integer> count = claim_stori(L::exe.stori);
  Loc<real> k = claim_rtcf(L::exe.rtcf);
  const real time = e_s1::time;
  real value = 0.0;
  real t = 0.0;
  if (time > k(L::kNext) - kTimedEventSlack * e_s1::delt) {
    value = k(L::kHeight);
    t = time - k(L::kNext);
    count(1) += 1;
    k(L::kNext) = k(L::kFirst) + k(L::kPeriod) * count(1);
  }
  write_event(out, value, t);
}

void karvo_xsgen(const integer& type, const integer& interpolation, const real& phase, const real& frequency,
                 const real& duty, const real& maximum, const real& minimum, real* out) {
  const integer ty = type, interp = interpolation;
  const real ph = phase, f = frequency, du = duty, mx = maximum, mn = minimum;
  const SgenStore s{claim_storf(6), claim_storl(1)};
  signal_generator(s, ty, flag_equals_one(interp), ph, f, du, mx, mn, Notes::kConsole, out);
}

void e_xsgen1_cfg(const integer& type, const real& phase, const real& duty, const real& maximum,
                  const real& minimum) {
  using L = XsgenLayout;
  Loc<real> k = claim_rtcf(L::cfg.rtcf);
  real angle = std::atan2(std::sin(phase * kDegree), std::cos(phase * kDegree)) * kRadian;
  if (angle <= 0.0) angle += 360.0;
  if (minimum >= maximum) refuse("Maximum must be greater than Minimim", "E_XSGEN");
  if (type == 2 && (duty <= 1e-20 || duty >= 100.0)) refuse("Duty cycle cannot be 0 or 100 for a pulse", "E_XSGEN");
  k(L::kPhase) = angle;
  k(L::kDuty) = limit(0.0, 100.0, duty);
  k(L::kMaximum) = maximum;
  k(L::kMinimum) = minimum;
}

void e_xsgen1_exe(const integer& type, const real& frequency, real* out) {
  using L = XsgenLayout;
  const integer ty = type;
  const real f = frequency;
  const Loc<real> k = claim_rtcf(L::exe.rtcf);
  const SgenStore s{claim_storf(L::exe.storf), claim_storl(L::exe.storl)};
  signal_generator(s, ty, true, k(L::kPhase), f, k(L::kDuty), k(L::kMaximum), k(L::kMinimum), Notes::kWarning, out);
}

void karvo_blp(const real& a, const real& b, const real& u, const real& l, real* out) {
  const real va = a, vb = b, vu = u, vl = l;
  Loc<real> s = claim_storf(3);
  carrier_crossing(s, va, vb, vu, vl, out);
}

void karvo_itfp(const integer& enable, const real& width, const real& u, const real& l, const real& a,
                const real& b, real* out) {
  const integer en = enable;
  const real w = width, vu = u, vl = l, va = a, vb = b;
  Loc<real> f = claim_storf(2);
  real c[2];
  karvo_blp(va, vb, vu, vl, c);
  kernels::fire_pulse(c[0], c[1], en, w, f(1), f(2), out);
}

void karvo_igfp(const integer& enable, const real& u, const real& l, const real& a, const real& b, const real& c,
                const real& d, real* out) {
  const integer en = enable;
  const real vu = u, vl = l, va = a, vb = b, vc = c, vd = d;
  Loc<real> f = claim_storf(1);
  real on[2], off[2];
  karvo_blp(va, vb, vu, vl, on);
  karvo_blp(vc, vd, vu, vl, off);
  kernels::fire_switch(on[0], on[1], off[0], off[1], en, f(1), out);
}

real karvo_xint(const integer& interpolation, const integer& reset_mode, const integer& reset_switch,
                const real& initial, const real& t, const real& r, const real& lower, const real& upper,
                const real* reset, const real* input) {
  const EventSignal in = read_event(input);
  const EventSignal rs = read_event(reset);
  const bool interp = flag_equals_one(interpolation);
  const integer mode = reset_mode, rsw = reset_switch;
  const real y_init = initial, rv = r, lo = lower, hi = upper;
  const real b = std::abs(t) < kZeroTimeConstant ? 1.0 : t;
  Loc<real> s = claim_storf(3);
  const real delt = e_s1::delt;
  if (e_s1::timezero) {
    s(1) = in.value;
    s(3) = b;
  }
  const real u = in.value;
  const real tu = in.time;
  const real w = s(1);
  // The time constant of the previous call; a location never written (a
  // block first called after time zero) counts as this call's.
  const real g = std::abs(s(3)) < kZeroTimeConstant ? b : s(3);
  real m = 0.5 * delt;
  real l = 0.5 * delt;
  if (interp) {
    m = tu;
    l = delt - m;
  }
  real y = e_s1::timezero ? y_init : s(2) + u * m / b + w * l / g;
  if (flag_equals_one(rsw) && level_on(rs.value)) {
    const real tr = rs.time;
    if (mode != 1)
      y = rv;
    else if (interp)
      y = tu > tr ? rv + u * tr / b : rv + (w * (tr - tu) + u * tu) / b;
    else
      y = rv + tr * (u + (u - (u - w) * tr / delt)) / (2.0 * b);
  }
  if (y > hi) y = hi;
  if (y < lo) y = lo;
  s(1) = u;
  s(2) = y;
  s(3) = b;
  return y;
}

real karvo_xpi(const integer& interpolation, const real& kp, const real& t, const real& lower, const real& upper,
               const real& initial, const real* input) {
  const real u = input[0];
  const real p = kp * u;
  const real no_reset[2] = {0.0, 0.0};
  const integer no = 0;
  const real zero = 0.0;
  const real integral = karvo_xint(interpolation, no, no, initial, t, zero, lower, upper, no_reset, input);
  return limit(lower, upper, p + integral);
}

}  // namespace karvo
