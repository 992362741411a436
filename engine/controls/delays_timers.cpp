/*
 * Computes delayed, sampled, timed and generated signals one step at a time, and writes sinusoidal
 * EMFs into the branch table. A block with state claims its storage before any return, works from
 * what the previous step left there and stores the new state for the next one. Because claims
 * advance shared pointers, the blocks must be called in the same order in every step. Both delays
 * run on the same ring helpers, and the ramped drivers take their angle from e_omegaref.
 */
#include "engine/controls/delays_timers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/base/circle.h"
#include "engine/base/outmsg.h"
#include "engine/base/run_state.h"
#include "engine/base/utilities.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

constexpr real kThird = 2.094395102393195;  // 2 pi / 3
constexpr real kSqrt3 = 1.732050807568877;


integer next_in_ring(integer k, integer first, integer last) { return k >= last ? first : k + 1; }

// A transport delay's locations at time zero: s(1) the sample interval,
// s(2) the stored absolute index of the ring's first sample, samples 3 ..
// last all holding the input.
void start_ring(const Loc<real>& s, real interval, integer base, integer last, real x) {
  s(1) = interval;
  s(2) = static_cast<real>(base + 3);
  for (integer k = 3; k <= last; ++k) s(k) = x;
}

// -1 for a negative polarity argument, else +1.
real polarity(integer b) { return b < 0 ? -1.0 : 1.0; }

integer magnitude(integer v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }

}  // namespace

integer ring_location(real stored, integer base, integer first, integer last) {
  // In 64 bits: a stored value at the integer range's end less the base
  // would overflow.
  const std::int64_t k = std::int64_t{nint(stored)} - base;
  // With base 100 and ring 3 .. 7, a stored 105 gives 5, while a stored 0 gives -100 and falls
  // back to 3.
  return k >= first && k <= last ? static_cast<integer>(k) : first;
}

integer delay_samples(const real& t, const integer& n_max) {
  // With delt 0.001, t 0.01 and n_max 5, the nearest integer 10 is cut to 5 and callers sample
  // every 0.002. The clamp comes after the cut, so an n_max of zero or less still yields 1.
  integer n = nint(t / e_s1::delt);
  if (n > n_max) n = n_max;
  // Kept clear of the integer range's end so that the claim n + 3 is a
  // number (which the claim then refuses against the storage limit).
  return std::clamp<integer>(n, 1, std::numeric_limits<integer>::max() - 3);
}

// The slot read is the one overwritten next, so a value comes out n sampling instants after it
// went in.
real delay(const real& t, const integer& n_max, const real& x) {
  const integer n = delay_samples(t, n_max);
  // Taken before the claim, which moves the pointer; the position kept in s(2) is relative to this
  // value.
  const integer base = e_s2::nexc;
  const Loc<real> s = claim_stor(n + 2);
  const integer last = n + 2;
  const real interval = t / n;
  if (e_s1::timezero) start_ring(s, interval, base, last, x);
  const integer k = ring_location(s(2), base, 3, last);
  const real y = s(k);
  if (e_s1::time + kSampleSlack * e_s1::delt >= s(1)) {
    s(1) += interval;
    s(k) = x;
    s(2) = static_cast<real>(base + next_in_ring(k, 3, last));
  }
  return y;
}

// Keeps one sample more than delay, because the output lies between the two oldest, s(k) and
// s(k1). The time left weights them: with g 0.002 and l 0.0005, y is a quarter of s(k) and three
// quarters of s(k1).
real delayi(const real& t, const integer& n_max, const real& x) {
  const integer n = delay_samples(t, n_max);
  const integer base = e_s2::nexc;
  const Loc<real> s = claim_stor(n + 3);
  const integer last = n + 3;
  const real g = t / n;
  if (e_s1::timezero) start_ring(s, g, base, last, x);
  real l = s(1);
  const integer k = ring_location(s(2), base, 3, last);
  const integer k1 = next_in_ring(k, 3, last);
  // A delay time of zero (or below) has no interval to interpolate over:
  // the input passes through (the samples go on being taken).
  const real y = g > 0.0 ? (l * s(k) + s(k1) * (g - l)) / g : x;
  if (l <= kSampleSlack * e_s1::delt) {
    s(k) = x;
    s(2) = static_cast<real>(base + k1);
    l += g;
  }
  s(1) = l - e_s1::delt;
  return y;
}

// The count starts at half a step, which rounds P to whole steps: for P of 2.6 steps it runs 0.5,
// 1.5, 2.5, 3.5 and samples on the third step, for P of 2.4 on the second.
real sampl2(const real& p, const real& x) {
  const Loc<real> s = claim_stor(signal_claims::sampl2.stor);
  if (e_s1::timezero) {
    s(1) = e_s1::delt / 2.0;
    s(2) = x;
  } else {
    s(1) += e_s1::delt;
  }
  if (s(1) > p) {
    s(1) = e_s1::delt / 2.0;
    s(2) = x;
  }
  return s(2);
}

// s(1) is the start of the V2 interval, s(2) its earliest end and s(3) the armed flag. Once armed,
// a and b are not looked at until s(2) is reached, so a condition that lapses during the delay
// still gives the whole interval.
real timer3(const real& delay_time, const real& duration, const real& a, const real& b, const real& v1,
            const real& v2) {
  const Loc<real> s = claim_stor(signal_claims::timer3.stor);
  // Arming re-enters the tests once; the second pass always returns, since
  // the armed flag is then set.
  for (int pass = 0; pass < 2; ++pass) {
    const real time = e_s1::time;
    if (time < s(1)) return v1;
    if (time < s(2)) {
      s(2) = s(1) + duration;
      return v2;
    }
    if (b < a) {
      s(3) = 0.0;
      return v1;
    }
    if (s(3) > 0.5) {
      s(2) = s(1) + duration;
      return v2;
    }
    // Going round again after this lets a zero delay return V2 in the same step.
    s(1) = time + delay_time;
    s(2) = s(1) + duration;
    s(3) = 1.0;
  }
  // Not reached with ordered reals; a NaN level lands here armed.
  s(2) = s(1) + duration;
  return v2;
}

// The comb uses the closed form of a sine sum: sin x + .. + sin nx = sin((n+1)x/2) sin(nx/2) /
// sin(x/2). Its phases therefore advance by half angles, and a start harmonic above 1 subtracts
// the same sum up to the harmonic before it.
real sgen11(const integer& type, const real& a, const real& f, const integer& start_harmonic,
            const integer& ramp_periods, const integer& full_periods, const real& t0) {
  const Loc<real> s = claim_stor(signal_claims::sgen11.stor);
  const integer n = type;
  const integer t = start_harmonic < 1 ? 1 : start_harmonic;
  const real ft = f * t;
  if (e_s1::timezero) {
    bool bad = !(f > 0.0) || t0 < 0.0;
    if (!bad && n >= 3) {
      outmsg(244, n, 0, 0, f, 0.0, "");
      bad = n < start_harmonic;
    } else if (!bad && n != 1 && n != 2) {
      bad = true;
    }
    if (bad) {
      outmsg(248, 0, 0, 0, 0.0, 0.0, "");
      // An end time of zero keeps later steps silent through the window test below, without
      // repeating the argument check.
      s(7) = 0.0;
      return 0.0;
    }
    s(7) = t0 + (ramp_periods + static_cast<real>(full_periods)) / ft;
    if (n == 1) outmsg(242, 0, 0, 0, f, a, "");
    if (n == 2) outmsg(243, 0, 0, 0, f, a, "");
    if (n >= 3) {
      outmsg(245, 0, 0, 0, ft, 0.0, "");
      const real each = start_harmonic > 1 ? a / (0.7285 * (n + 1.0 - t)) : a / (0.7285 * n);
      outmsg(246, 0, 0, 0, each, 0.0, "");
    }
    outmsg(247, full_periods, 0, 0, 1.0 / ft, t0 + ramp_periods / ft, "");
    if (n <= 2) {
      s(1) = kTwoPi * f * e_s1::delt;
      // One step behind zero, because advance() adds the step before use and the first value must
      // have phase 0.
      s(2) = -s(1);
    } else {
      const real w = f * kTwoPi * e_s1::delt * 0.5;
      s(1) = (n + 1.0) * w;
      s(2) = n * w;
      s(3) = w;
      s(4) = -s(1);
      s(5) = -s(2);
      s(6) = -s(3);
      if (start_harmonic > 1) {
        s(8) = (t - 1.0) * w;
        s(9) = t * w;
        s(10) = -s(8);
        s(11) = -s(9);
      }
    }
  }
  const real time = e_s1::time;
  if (t0 > time || time > s(7)) return 0.0;
  const real r = ramp_periods < 1 ? 1.0 : std::min(1.0, (time - t0) * ft / ramp_periods);
  auto advance = [&](integer phase, integer step) {
    real v = s(phase) + s(step);
    if (v > kTwoPi) v -= kTwoPi;
    s(phase) = v;
    return v;
  };
  if (n <= 2) {
    const real sn = std::sin(advance(2, 1));
    if (n == 1) return a * r * sn;
    const real sigma = sn > 0.7071 ? 1.0 : (sn < -0.7071 ? -1.0 : 0.0);
    return a * r * sigma;
  }
  const real alpha = advance(4, 1);
  const real beta = advance(5, 2);
  const real xx = advance(6, 3);
  real gamma = 0.0;
  real eta = 0.0;
  if (start_harmonic > 1) {
    gamma = advance(10, 8);
    eta = advance(11, 9);
  }
  // The offset keeps the divisor off zero at the first step, where the phase and the numerator are
  // both 0.
  const real delta = std::sin(xx + 1e-6);
  if (std::abs(delta) < 1e-20) return 0.0;
  if (start_harmonic < 2) return a * r * std::sin(alpha) * std::sin(beta) / (0.7285 * n * delta);
  return a * r * (std::sin(alpha) * std::sin(beta) - std::sin(gamma) * std::sin(eta)) /
         (0.7285 * (n + 1.0 - t) * delta);
}

real ramp2st(const real& x, const real& x1, const real& y1, const real& x2, const real& y2) {
  if (x <= x1) return y1;
  if (x >= x2) return y2;
  if (std::abs(x2 - x1) > 1e-20) return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
  return y2;
}

// Adds omega times the elapsed time to the stored angle, so a change of omega causes no jump. One
// turn at most is removed per call, which holds the range while a step advances less than a turn.
real e_omegaref(const real& omega) {
  const Loc<real> s = claim_storf(signal_claims::e_omegaref.storf);
  real angle = 0.0;
  if (!e_s1::timezero) {
    angle = s(2) + omega * (e_s1::time - s(1));
    s(1) = e_s1::time;
  }
  if (angle > kTwoPi) {
    angle -= kTwoPi;
  } else if (angle < 0.0) {
    angle += kTwoPi;
  }
  s(2) = angle;
  return angle;
}

void esys1(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& v,
           const real& omega, const real& phi) {
  const Loc<real> s = claim_stor(signal_claims::esys1.stor);
  const integer sub = magnitude(ss);
  const integer br1 = magnitude(b1);
  const integer br2 = magnitude(b2);
  const integer br3 = magnitude(b3);
  const real w = std::abs(omega);
  // The numbers are checked at the first step of every run, so that a
  // snapshot start checks them too.
  if (e_s1::timezero || e_s1::firststep) {
    karvo_testbrn("ESYS1", br1, sub);
    karvo_testbrn("ESYS1", br2, sub);
    karvo_testbrn("ESYS1", br3, sub);
  }
  if (e_s1::timezero) s(1) = -w * e_s1::delt;
  real angle = s(1) + w * e_s1::delt;
  if (angle > kTwoPi) angle -= kTwoPi;
  s(1) = angle;
  real m = v;
  // 18.84955592 is 6 pi, three cycles in radians, and 0.053051648 is its inverse, so the factor on
  // v reaches 1 just as the ramp ends.
  if (omega < 0.0 && e_s1::time < 18.84955592 / w) m = v * e_s1::time * w * 0.053051648;
  real theta = angle + phi;
  if (ss < 0) {
    // Line-to-line output is sqrt(3) times larger and leads by 30 degrees (pi / 6).
    m *= kSqrt3;
    theta = phi + angle + 0.523598776;
  }
  branches::ebr(br1, sub) = polarity(b1) * m * std::sin(theta);
  branches::ebr(br2, sub) = polarity(b2) * m * std::sin(theta - kThird);
  branches::ebr(br3, sub) = polarity(b3) * m * std::sin(theta + kThird);
}

namespace {

// The magnitude of the ramped drivers: V, run up linearly from 0 at time
// zero to V at Tr.
real ramped(const Loc<real>& s, real v, real tr) {
  // A tr of one step or less needs no slope, since the ramp is over by the step after time zero;
  // skipping it also avoids dividing by zero.
  if (e_s1::timezero && tr > e_s1::delt) s(1) = 1.0 / tr;
  return tr > e_s1::time ? v * e_s1::time * s(1) : v;
}

}  // namespace

void ebr3p2(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& v,
            const real& omega, const real& phi, const real& tr) {
  const Loc<real> s = claim_stor(signal_claims::ebr3p2.stor);
  if (e_s1::timezero || e_s1::firststep) {
    karvo_testbrn("EBR3P2", b1, ss);
    karvo_testbrn("EBR3P2", b2, ss);
    karvo_testbrn("EBR3P2", b3, ss);
  }
  const real m = ramped(s, v, tr);
  const real theta = e_omegaref(omega) + phi;
  branches::ebr(b1, ss) = m * std::sin(theta);
  branches::ebr(b2, ss) = m * std::sin(theta - kThird);
  branches::ebr(b3, ss) = m * std::sin(theta + kThird);
}

void ebr1p2(const integer& ss, const integer& b, const real& v, const real& omega, const real& phi,
            const real& tr, const integer& dc) {
  const Loc<real> s = claim_stor(signal_claims::ebr3p2.stor);
  if (e_s1::timezero || e_s1::firststep) karvo_testbrn("EBR1P2", b, ss);
  const real m = ramped(s, v, tr);
  // Called for a constant EMF as well, so that the storf claim is the same whatever dc is.
  const real theta = e_omegaref(omega) + phi;
  branches::ebr(b, ss) = flag_nonzero(dc) ? m : m * std::sin(theta);
}

void edph2(const real& xa, const real& xb, const real& xc, real& ya, real& yb, real& yc, const real& f) {
  const Loc<real> s = claim_stor(signal_claims::edph2.stor);
  if (e_s1::timezero) {
    const real d = f * kTwoPi * e_s1::delt;
    s(1) = 1.0 - d * d;
    // 0.577350269189626 is 1 / sqrt(3). In a balanced set c - b is sqrt(3) times the quadrature of
    // a, so the product used below is that quadrature scaled by the angle step d.
    s(2) = d * 0.577350269189626;
  }
  // The inputs are read before any output is written: a caller may pass
  // the same variables as input and output.
  const real a = xa;
  const real b = xb;
  const real c = xc;
  ya = s(1) * a + s(2) * (c - b);
  yb = s(1) * b + s(2) * (a - c);
  yc = s(1) * c + s(2) * (b - a);
}

}  // namespace karvo
