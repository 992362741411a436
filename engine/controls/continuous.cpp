#include "engine/controls/continuous.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

using std::abs;
using std::exp;

// Above this magnitude (in steps) a classic first-order block uses the
// trapezoidal rule, at or below it the exact exponential step.
constexpr real kExponentialSteps = 5.0;
// A cached factor is recomputed when the time constant has moved by this.
constexpr real kCacheTolerance = 1e-10;

bool zero_tc(real t) { return abs(t) < kZeroTimeConstant; }

// The elapsed steps n = k + 1 after k skipped ones, in 64 bits.
std::int64_t elapsed(integer k) { return static_cast<std::int64_t>(k) + 1; }

// The skipped-step count after one more skipped step, kept in range.
integer one_more(integer k) { return k < std::numeric_limits<integer>::max() ? k + 1 : k; }

// ---------------------------------------------------------------------------
// Integrator of intgl3 and pi3 on its three locations: the half-step
// increment of the last call, the output, delt/2.
real integrate3(const Loc<real>& s, real r, real lower, real upper, real t, real x) {
  const real b = zero_tc(t) ? 1.0 : t;
  if (e_s1::timezero) {
    s(3) = e_s1::delt / 2.0;
    s(1) = x * s(3) / b;
  }
  const real c = x * s(3) / b;
  real y = e_s1::timezero ? r : s(2) + c + s(1);
  s(1) = c;
  if (y > upper) y = upper;
  if (y < lower) y = lower;
  s(2) = y;
  return y;
}

// ---------------------------------------------------------------------------
// Enable-and-reset family on its eight locations: previous input; output;
// time constant of the cache; cached factor; cached rate; skipped steps;
// elapsed steps of the cache; reserved.

enum class VKind { kLag, kWashout, kLeadLag, kIntegral };

struct VArgs {
  real g = 0.0;   // gain
  real t1 = 0.0;  // lead time constant (lead-lag)
  real t = 0.0;   // lag time constant
  real x = 0.0;
  real r = 0.0;
  real lower = 0.0;  // limits (integral)
  real upper = 0.0;
  bool reset = false;
  bool enable = false;
};

real venable8(const Loc<real>& s, VKind kind, const VArgs& a) {
  const integer k = nint(s(6));
  if (!a.enable) {
    if (a.reset) {
      s(1) = a.x;
      s(2) = a.r;
    }
    s(6) = static_cast<real>(one_more(k));
    return s(2);
  }
  const std::int64_t n = elapsed(k);
  const real span = static_cast<real>(n) * e_s1::delt;
  if (abs(a.t - s(3)) >= kCacheTolerance || static_cast<std::int64_t>(nint(s(7))) != n) {
    real f = 0.0;
    real rate = 0.0;
    switch (kind) {
      case VKind::kLag:
        f = zero_tc(a.t) ? 0.0 : exp(-span / a.t);
        break;
      case VKind::kWashout:
      case VKind::kLeadLag:
        rate = e_s1::delt > abs(a.t) ? 1.0 / e_s1::delt : 1.0 / a.t;
        f = exp(-rate * span);
        break;
      case VKind::kIntegral:
        f = zero_tc(a.t) ? 0.0 : span / (2.0 * a.t);
        break;
    }
    s(3) = a.t;
    s(4) = f;
    s(5) = rate;
    s(7) = static_cast<real>(n);
  }
  const real f = s(4);
  const real rate = s(5);
  const real y0 = a.reset ? a.r : s(2);
  const real x0 = s(1);
  real y = 0.0;
  switch (kind) {
    case VKind::kLag:
      y = y0 * f + a.g * (1.0 - f) * a.x;
      break;
    case VKind::kWashout:
      y = y0 * f + f * a.g * rate * (a.x - x0);
      break;
    case VKind::kLeadLag:
      y = y0 * f + f * a.g * a.t1 * rate * (a.x - x0) + a.g * (1.0 - f) * a.x;
      break;
    case VKind::kIntegral:
      y = y0 + (a.x + x0) * f;
      if (y > a.upper) y = a.upper;
      if (y < a.lower) y = a.lower;
      break;
  }
  if (kind == VKind::kLeadLag && a.reset)
    s(1) = abs(a.g) >= 1e-10 ? a.r / a.g : 0.0;
  else
    s(1) = a.x;
  s(2) = y;
  s(6) = 0.0;
  return y;
}

// ---------------------------------------------------------------------------
// Enable-reset-limit family. storf: previous input; state s (output / G);
// time constant of the cache; cached factor(s); output. stori: skipped
// steps; elapsed steps of the cache.

enum class PKind { kLag, kWashout, kLeadLag };

struct PArgs {
  bool reset = false;
  bool enable = false;
  bool limited = false;
  real t1 = 0.0;
  real t = 0.0;
  real g = 0.0;
  real x = 0.0;
  real r = 0.0;
  real lower = 0.0;
  real upper = 0.0;
};

real pole(const Loc<real>& f, const Loc<integer>& c, PKind kind, const PArgs& a) {
  const integer out = kind == PKind::kLeadLag ? 6 : 5;
  const real m = abs(a.g) > 1e-38 ? 1.0 / a.g : 0.0;
  const integer k = c(1);
  if (!a.enable) {
    if (a.reset) {
      const real s = m * (a.limited ? limit(a.lower, a.upper, a.r) : a.r);
      f(2) = s;
      f(out) = a.g * s;
    } else if (e_s1::timezero) {
      if (kind == PKind::kWashout) {
        f(out) = a.limited ? a.g * m * limit(a.lower, a.upper, 0.0) : 0.0;
      } else {
        const real gx = a.g * a.x;
        const real s = m * (a.limited ? limit(a.lower, a.upper, gx) : gx);
        f(2) = s;
        f(out) = a.g * s;
      }
    }
    c(1) = one_more(k);
    return f(out);
  }
  const std::int64_t n = elapsed(k);
  const real span = static_cast<real>(n) * e_s1::delt;
  if (abs(a.t - f(3)) >= kCacheTolerance || static_cast<std::int64_t>(c(2)) != n) {
    if (kind == PKind::kLeadLag) {
      if (zero_tc(a.t)) {
        f(4) = 0.0;
        f(5) = 1.0 / span;
      } else {
        f(4) = exp(-span / a.t);
        f(5) = f(4) / a.t;
      }
    } else {
      f(4) = zero_tc(a.t) ? 0.0 : exp(-span / a.t);
    }
    f(3) = a.t;
    c(2) = n <= std::numeric_limits<integer>::max() ? static_cast<integer>(n) : 0;
  }
  real s = 0.0;
  if (a.reset) {
    s = m * a.r;
  } else if (e_s1::timezero) {
    s = kind == PKind::kWashout ? 0.0 : m * a.x * a.g;
  } else {
    const real s0 = f(2);
    const real x0 = f(1);
    const real u = f(4);
    switch (kind) {
      case PKind::kLag:
        s = s0 * u + (1.0 - u) * a.x;
        break;
      case PKind::kWashout:
        s = s0 * u + u * (a.x - x0);
        break;
      case PKind::kLeadLag:
        s = s0 * u + (1.0 - u) * a.x + a.t1 * f(5) * (a.x - x0);
        break;
    }
  }
  if (a.limited) s = limit(m * a.lower, m * a.upper, s);
  f(1) = a.x;
  f(2) = s;
  f(out) = a.g * s;
  c(1) = 0;
  return a.g * s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Classic blocks.

real realp2(const real& gain, const real& tc, const real& input) {
  const real g = gain * input;
  const real t = tc;
  const Loc<real> s = claim_stor(2);
  if (e_s1::timezero) {
    s(1) = 0.0;
    s(2) = g;
  }
  const real y0 = s(2);
  const real e0 = s(1);
  real y = 0.0;
  if (abs(t) <= kExponentialSteps * e_s1::delt) {
    const real h = zero_tc(t) ? 1.0 : 1.0 - exp(-e_s1::delt / t);
    y = y0 + (g - y0) * h;
  } else {
    const real d = e_s1::delt / (2.0 * t);
    y = (y0 + (g + e0) * d) / (d + 1.0);
  }
  s(1) = g - y;
  s(2) = y;
  return y;
}

real difpl2(const real& tc, const real& input) {
  const real t = tc;
  const real x = input;
  const Loc<real> s = claim_stor(2);
  if (e_s1::timezero) {
    s(1) = x;
    s(2) = 0.0;
  }
  const real e0 = s(1);
  const real y0 = s(2);
  real e = 0.0;
  if (abs(t) <= kExponentialSteps * e_s1::delt) {
    const real f = zero_tc(t) ? 1.0 : 1.0 - exp(-e_s1::delt / t);
    e = e0 + (x - e0) * f;
  } else {
    const real b = e_s1::delt / (2.0 * t);
    e = (e0 + (x + y0) * b) / (b + 1.0);
  }
  const real y = x - e;
  s(1) = e;
  s(2) = y;
  return y;
}

real ldlag2(const real& lead, const real& lag, const real& gain, const real& input) {
  const real t1 = lead;
  const real t2 = lag;
  const real g = gain * input;
  const Loc<real> s = claim_stor(2);
  if (e_s1::timezero) {
    s(1) = 0.0;
    s(2) = zero_tc(t2) ? g : g * (1.0 - t1 / t2);
  }
  const real u0 = s(1);
  const real s0 = s(2);
  if (abs(t2) > kExponentialSteps * e_s1::delt) {
    // Trapezoidal, explicit in the state: this call's update shows in the
    // next step's output.
    const real p = g * t1 / t2;
    const real u = (g - p - s0) / t2;
    s(1) = u;
    s(2) = s0 + (e_s1::delt / 2.0) * (u0 + u);
    return p + s0;
  }
  if (zero_tc(t2)) {
    s(1) = g;
    s(2) = g;
    return g + t1 * (g - s0) / e_s1::delt;
  }
  const real v = g * (1.0 - t1 / t2);
  const real st = s0 + (v - s0) * (1.0 - exp(-e_s1::delt / t2));
  s(2) = st;
  s(1) = (v - st) / t2;
  return st + g * t1 / t2;
}

real intgl3(const real& r, const real& lower, const real& upper, const real& t, const real& x) {
  const real r_ = r, lo = lower, up = upper, t_ = t, x_ = x;
  return integrate3(claim_stor(3), r_, lo, up, t_, x_);
}

real pi3(const real& kp, const real& t, const real& lower, const real& upper, const real& r, const real& x) {
  const real kp_ = kp, t_ = t, lo = lower, up = upper, r_ = r, x_ = x;
  // The integrator's three locations are this block's claim.
  const Loc<real> s = claim_stor(3);
  if (e_s1::timezero) s.fill(0.0);
  return limit(lo, up, kp_ * x_ + integrate3(s, r_, lo, up, t_, x_));
}

real deriv1(const real& a, const real& b) {
  const real p = a * b;
  const Loc<real> s = claim_stor(1);
  if (e_s1::timezero) s(1) = p;
  const real d = (p - s(1)) / e_s1::delt;
  s(1) = p;
  return d;
}

real cmpxp5(const integer& selector, const real& gain, const real& zeta, const real& omega, const real& input) {
  const integer k = selector;
  const real gx = gain * input;
  const real w = abs(omega);
  const real z = zeta;
  // x1 one step back; x1; x2; x2 one step back; damping term D.
  const Loc<real> s = claim_stor(5);
  if (e_s1::timezero) {
    s(1) = 0.0;
    s(2) = 0.0;
    s(3) = gx;
    // The back value of x2 starts at x2 too, so that a steady input stays
    // at its steady state: a zero back value would kick the first update
    // of x2 by a third of G X.
    s(4) = gx;
    s(5) = (abs(z) > 1.0 ? 0.5 / abs(z) : z) + w * e_s1::delt;
  }
  const real x1b = s(1);
  const real x1 = s(2);
  const real x2 = s(3);
  const real x2b = s(4);
  const real d = s(5);
  const real r = gx - 2.0 * d * x1 - x2;
  real y = 0.0;
  switch (k) {
    case 2: y = x1; break;
    case 3: y = r; break;
    case 4: y = x1 + x2; break;
    case 5: y = x2 + r; break;
    case 6: y = x1 + r; break;
    case 7: y = x2 - x1; break;
    case 8: y = x2 - r; break;
    case 9: y = x1 - r; break;
    default: y = x2; break;
  }
  s(2) = 1.333333 * x1 - 0.3333333 * x1b + 0.6666667 * e_s1::delt * w * r;
  s(3) = 1.333333 * x2 - 0.333333 * x2b + 0.6666667 * e_s1::delt * w * x1;
  s(1) = x1;
  s(4) = x2;
  return y;
}

real ramp3(const real& up, const real& down, const real& input) {
  const real x = input;
  const Loc<real> s = claim_stor(3);
  if (e_s1::timezero) {
    s(1) = up * e_s1::delt;
    s(2) = down * e_s1::delt;
    s(3) = x;
  }
  const real y0 = s(3);
  const real d = x - y0;
  real y = x;
  if (d < 0.0 && abs(d) > s(2))
    y = y0 - s(2);
  else if (d >= 0.0 && d > s(1))
    y = y0 + s(1);
  s(3) = y;
  return y;
}

void rate_limiter(const real& up, const real& down, const real& input, real& output) {
  const real rise = abs(up) * e_s1::delt;
  const real fall = abs(down) * e_s1::delt;
  const real x = input;
  const Loc<real> s = claim_storf(1);
  const real y0 = e_s1::timezero ? x : s(1);
  const real d = x - y0;
  real y = x;
  if (d < 0.0 && fall < abs(d))
    y = y0 - fall;
  else if (d >= 0.0 && d > rise)
    y = y0 + rise;
  s(1) = y;
  output = y;
}

// ---------------------------------------------------------------------------
// Enable-and-reset family.

namespace {

// A member of the family on its eight stor locations, the flags taken as
// on when they equal one.
real venable_block(VKind kind, VArgs a, const integer& reset, const integer& enable) {
  a.reset = flag_equals_one(reset);
  a.enable = flag_equals_one(enable);
  return venable8(claim_stor(8), kind, a);
}

}  // namespace

real vrealp8(const real& g, const real& t, const real& x, const real& r, const integer& reset,
             const integer& enable) {
  return venable_block(VKind::kLag, {.g = g, .t = t, .x = x, .r = r}, reset, enable);
}

real vdifpl8(const real& g, const real& t, const real& x, const real& r, const integer& reset,
             const integer& enable) {
  return venable_block(VKind::kWashout, {.g = g, .t = t, .x = x, .r = r}, reset, enable);
}

real vldlag8(const real& t1, const real& t2, const real& g, const real& x, const real& r, const integer& reset,
             const integer& enable) {
  return venable_block(VKind::kLeadLag, {.g = g, .t1 = t1, .t = t2, .x = x, .r = r}, reset, enable);
}

real vintgl8(const real& r, const real& lower, const real& upper, const real& t, const real& x,
             const integer& reset, const integer& enable) {
  return venable_block(VKind::kIntegral, {.t = t, .x = x, .r = r, .lower = lower, .upper = upper}, reset, enable);
}

real vpi9(const real& kp, const real& t, const real& lower, const real& upper, const real& r, const real& x,
          const integer& reset, const integer& enable) {
  const bool on = flag_equals_one(enable);
  const real kx = kp * x;
  const VArgs a{.t = t, .x = x, .lower = lower, .upper = upper, .reset = flag_equals_one(reset), .enable = on};
  // The integrator's eight locations, then the proportional part.
  const Loc<real> s = claim_stor(9);
  if (on) s(9) = kx;
  const real p = s(9);
  VArgs ai = a;
  ai.r = r - p;
  const Loc<real> integ(s.data(), s.name(), 8);
  return limit(a.lower, a.upper, p + venable8(integ, VKind::kIntegral, ai));
}

// ---------------------------------------------------------------------------
// Enable-reset-limit family.

namespace {

// A member of the family on its storf locations (five, the lead-lag six)
// and two stori locations, the flags taken as on when nonzero; t1 is read
// by the lead-lag alone.
real pole_block(PKind kind, const integer& reset, const integer& enable, const integer& limited, const real& t1,
                const real& t, const real& g, const real& x, const real& r, const real& lower, const real& upper) {
  const PArgs a{.reset = flag_nonzero(reset),
                .enable = flag_nonzero(enable),
                .limited = flag_nonzero(limited),
                .t1 = t1,
                .t = t,
                .g = g,
                .x = x,
                .r = r,
                .lower = lower,
                .upper = upper};
  const Loc<real> f = claim_storf(kind == PKind::kLeadLag ? 6 : 5);
  const Loc<integer> c = claim_stori(2);
  return pole(f, c, kind, a);
}

}  // namespace

real realpole(const integer& reset, const integer& enable, const integer& limited, const real& g, const real& t,
              const real& x, const real& r, const real& lower, const real& upper) {
  return pole_block(PKind::kLag, reset, enable, limited, 0.0, t, g, x, r, lower, upper);
}

real diffpole(const integer& reset, const integer& enable, const integer& limited, const real& g, const real& t,
              const real& x, const real& r, const real& lower, const real& upper) {
  return pole_block(PKind::kWashout, reset, enable, limited, 0.0, t, g, x, r, lower, upper);
}

real ldlgpole(const integer& reset, const integer& enable, const integer& limited, const real& t1, const real& t2,
              const real& g, const real& x, const real& r, const real& lower, const real& upper) {
  return pole_block(PKind::kLeadLag, reset, enable, limited, t1, t2, g, x, r, lower, upper);
}

}  // namespace karvo
