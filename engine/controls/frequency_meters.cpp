#include "engine/controls/frequency_meters.h"

#include <algorithm>
#include <cmath>

#include "engine/base/circle.h"
#include "engine/controls/continuous.h"
#include "engine/controls/meter_access.h"
#include "engine/controls/meters.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr real kSixtyDegrees = 1.047197551196598;
constexpr real kHalfPi = 1.570796326794896;
constexpr real kSqrt3 = 1.732050807568877;
constexpr real kInvSqrt3 = 0.577350269189626;
constexpr real kRadToDeg = 57.29577951308232;
// Below this magnitude a base voltage, angular frequency or time constant
// of the frequency meter is taken as zero.
constexpr real kTooSmall = 1e-6;

// The update interval of the smoothed values: the step, at least 1 ms.
real update_interval() { return e_s1::delt > 0.001 ? e_s1::delt : 0.001; }

// The six sector flags of va, vb, vc (index 1 .. 6; 0 unused).
struct Sectors {
  integer f[7];
};
Sectors sectors(real va, real vb, real vc) {
  return Sectors{{0, va > 0.0, vc <= 0.0, vb > 0.0, va <= 0.0, vc > 0.0, vb <= 0.0}};
}

real spread(real a, real b, real c) { return std::max({a, b, c}) - std::min({a, b, c}); }

// The unbalance warning: |va + vb + vc| / vr above 0.05.
void unbalance_warning(real va, real vb, real vc, real vr, real inv_vr) {
  const real u = std::abs(va + vb + vc) * inv_vr;
  if (u > 0.05) outmsg(263, 0, 0, 0, vr, u, "");
}

// Sign as the restart of the correlation meters reads it: -1 when the sign
// bit is set (negative zero included), else +1.
real signbit_sign(real x) { return std::signbit(x) ? -1.0 : 1.0; }

// The correlation meter of the fundamental on its ten locations: the input;
// time of the last restart; sign of the reference; the sums A, B and A',
// B'; the amplitude estimate; the lagged output; the lagged input.
real fundamental_rms(const Loc<real>& s, real x, real t_out, real f, real t_in) {
  if (e_s1::timezero) {
    for (integer k = 1; k <= 10; ++k) s(k) = 0.0;
    s(3) = 1.0;
  }
  if (!(f > 0.0)) {
    // Without a frequency there is no reference: the output is 0.
    s(1) = x;
    s(9) = 0.0;
    return 0.0;
  }
  const real delt = e_s1::delt;
  const real time = e_s1::time;
  const real ti = std::max(t_in, delt);
  const real xf = s(10) + (x - s(10)) * delt / ti;
  real restart = s(2);
  real sigma = s(3);
  real a = s(4), b = s(5), a2 = s(6), b2 = s(7);
  if (signbit_sign(xf) != signbit_sign(s(10)) && restart + 0.4166666666666667 / f < time) {
    restart = time;
    sigma = -sigma;
    a = a2;
    b = b2;
    a2 = 0.0;
    b2 = 0.0;
  }
  const real r = sigma * std::sin((time - restart) * f * kTwoPi);
  a = 0.995 * (a + x * r);
  b = 0.995 * (b + r * r);
  a2 = 0.995 * (a2 + x * r);
  b2 = 0.995 * (b2 + r * r);
  real estimate = s(8);
  if (b >= 0.001) estimate = 0.707106781186548 * a / b;
  const real to = std::max(t_out, delt);
  real y = s(9) + (estimate - s(9)) * delt / to;
  if (time < 0.08333333333333333 / f) y = 0.0;
  s(1) = x;
  s(2) = restart;
  s(3) = sigma;
  s(4) = a;
  s(5) = b;
  s(6) = a2;
  s(7) = b2;
  s(8) = estimate;
  s(9) = y;
  s(10) = xf;
  return std::abs(y);
}

// One passage detector of d1ph10: g the magnitude, band the band limit,
// previous the magnitude of the previous step, rising, passage and done
// its flags and passage time.
void passage(real g, real band, real& previous, real& rising, real& when, real& done) {
  if (g <= band) {
    if (rising > 0.5) {
      if (g < previous) rising = 0.0;
    } else if (g > previous) {
      rising = 1.0;
      when = e_s1::time;
      done = 0.0;
    }
  } else {
    rising = 0.0;
  }
  previous = g;
}

// The reference angle advanced by one step and kept at or below 2 pi.
real wrap(real theta) { return theta > kTwoPi ? theta - kTwoPi : theta; }

// The filtered phase of the products y and x.
real filtered_phase(integer deg, real t, real y, real x) {
  const real yf = realpole(0, 1, 0, 1.0, t, y, 0.0, 0.0, 0.0);
  const real xf = realpole(0, 1, 0, 1.0, t, x, 0.0, 0.0, 0.0);
  real out = std::abs(yf) > 1e-10 && std::abs(xf) > 1e-10 ? std::atan2(yf, xf) : 0.0;
  if (deg == 1) out *= kRadToDeg;
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frequency meters.

void fwav22(const real& va, const real& vb, const real& vc, const real& vr, const real& wo, const real& ts,
            real& f, real& w, real& dev, real& v) {
  // 1-6 the flags of the previous step; 7 the awaited flag (its whole part
  // counts); 8 time of the last awaited edge; 9 time of the next update;
  // 10 measured angular frequency; 11 gain J/TS; 12 slow estimate; 13 gain
  // WO J / 3; 14 output; 15-20 the last six intervals; 21 voltage gain
  // WO J / 4; 22 voltage.
  const Loc<real> s = claim_stor(22);
  const Sectors flags = sectors(va, vb, vc);
  if (e_s1::timezero) {
    if (std::abs(ts) <= kTooSmall || std::abs(wo) <= kTooSmall || std::abs(vr) <= kTooSmall)
      outmsg(422, 0, 0, 0, 0.0, 0.0, "");
    const real j = update_interval();
    for (integer k = 1; k <= 6; ++k) s(k) = flags.f[k];
    s(7) = 2.1;
    s(8) = -1.042 / wo;
    s(9) = 0.1;
    s(10) = wo;
    s(11) = j / ts;
    s(12) = wo;
    s(13) = wo * j * 0.333333333333333;
    s(14) = wo;
    for (integer k = 15; k <= 20; ++k) s(k) = kSixtyDegrees / wo;
    s(21) = wo * j * 0.25;
    s(22) = kSqrt3 * rms3ph(va, vb, vc);
  }
  const real awaited = s(7);
  integer k = awaited >= 1.0 && awaited < 7.0 ? static_cast<integer>(awaited) : 0;
  if (k < 1 || k > 6) {
    // Only a damaged restore gets here; the count starts again.
    s(7) = 1.1;
    k = 1;
  }
  if (flags.f[k] - s(k) >= 0.5) {
    const real delta = e_s1::time - s(8);
    s(8) = e_s1::time;
    s(7) += 1.0;
    if (s(7) > 6.5) s(7) = 1.1;
    const real n = kSixtyDegrees / s(10);
    const real r = (delta - n) / n;
    if (r >= -0.9 && r <= 1.9) {
      s(14 + k) = delta;
      real sum = 0.0;
      for (integer m = 15; m <= 20; ++m) sum += s(m);
      s(10) = kTwoPi / sum;
    }
  }
  for (integer m = 1; m <= 6; ++m) s(m) = flags.f[m];
  if (measuring_instant_reached(e_s1::time, s(9))) {
    s(9) = e_s1::time + 0.001;
    unbalance_warning(va, vb, vc, vr, 1.0 / vr);
    const real e = spread(va, vb, vc) * 0.7407;
    s(22) += (e - s(22)) * s(21);
    const real m = std::min(s(22), e);
    if (1.25 * m < vr) {
      for (integer q = 15; q <= 20; ++q) s(q) = kSixtyDegrees / s(14);
    } else {
      s(12) += s(11) * (s(10) - s(12));
      s(14) += (s(10) - s(14)) * s(13);
    }
  }
  dev = ts * (s(12) - wo);
  w = s(14);
  f = s(14) * 0.159154943091895;
  v = s(22);
}

void e_fwav1_cfg(const real& vr, const real& f, const real& ts) {
  using L = Fwav1Layout;
  const real j = update_interval();
  const real w0 = f * kTwoPi;
  if (std::abs(ts) <= kTooSmall || std::abs(w0) <= kTooSmall || std::abs(vr) <= kTooSmall) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Exteremely small values in Time constant, voltage or Frequency");
    karvo_quit("FWAV22", 0);
  }
  const Loc<real> c = claim_rtcf(L::cfg.rtcf);
  c(L::kVr) = vr;
  c(L::kW0) = w0;
  c(L::kTs) = ts;
  c(L::kJ) = j;
  c(L::kJOverTs) = j / ts;
  c(L::kJW0) = j * w0;
  c(L::kInvVr) = 1.0 / vr;
}

void e_fwav1_exe(const real* v, real& w_out, real& dev, real& vpu) {
  using L = Fwav1Layout;
  const Loc<real> c = claim_rtcf(L::exe.rtcf);
  const real vr = c(L::kVr), w0 = c(L::kW0), ts = c(L::kTs), jts = c(L::kJOverTs), jw0 = c(L::kJW0),
             inv_vr = c(L::kInvVr);
  const Loc<integer> i = claim_stori(L::exe.stori);
  const Loc<real> s = claim_storf(L::exe.storf);
  const real va = v[0], vb = v[1], vc = v[2];
  const Sectors flags = sectors(va, vb, vc);
  if (e_s1::timezero) {
    i(L::kAwaited) = 2;
    for (integer k = 1; k <= 6; ++k) i(L::kFlags + k - 1) = flags.f[k];
    s(L::kEdgeTime) = -1.042 / w0;
    s(L::kNextUpdate) = 0.1;
    s(L::kMeasured) = w0;
    s(L::kSlow) = w0;
    s(L::kOutput) = w0;
    for (integer k = 0; k < 6; ++k) s(L::kIntervals + k) = kSixtyDegrees / w0;
    s(L::kVoltage) = kSqrt3 * rms3ph(va, vb, vc);
  }
  // The phase values of the previous step, then this step's.
  const real previous[3] = {s(L::kPrevious), s(L::kPrevious + 1), s(L::kPrevious + 2)};
  s(L::kPrevious) = va;
  s(L::kPrevious + 1) = vb;
  s(L::kPrevious + 2) = vc;
  integer old_flags[7] = {0, 0, 0, 0, 0, 0, 0};
  for (integer k = 1; k <= 6; ++k) {
    old_flags[k] = i(L::kFlags + k - 1);
    i(L::kFlags + k - 1) = flags.f[k];
  }
  const real w = s(L::kOutput);
  const real volts = s(L::kVoltage);
  integer k = i(L::kAwaited);
  if (k < 1 || k > 6) k = 1;  // only a damaged restore gets here
  if (flags.f[k] - old_flags[k] == 1) {
    // The phase whose sign change raised flag k: a for 1 and 4, c for 2 and
    // 5, b for 3 and 6; the crossing is dated inside the step.
    static constexpr int kPhaseOf[7] = {0, 0, 2, 1, 0, 2, 1};
    const real now = v[kPhaseOf[k]];
    const real before = previous[kPhaseOf[k]];
    const real phi = std::abs(now - before) <= 1e-20 ? 0.5 : now / (now - before);
    const real edge = e_s1::time - e_s1::delt * phi;
    const real delta = edge - s(L::kEdgeTime);
    s(L::kEdgeTime) = edge;
    k = k == 6 ? 1 : k + 1;
    i(L::kAwaited) = k;
    const real n = kSixtyDegrees / s(L::kMeasured);
    const real r = (delta - n) / n;
    if (r >= -0.9 && r <= 1.9) {
      s(L::kOutput + k) = delta;
      real sum = 0.0;
      for (integer m = 0; m < 6; ++m) sum += s(L::kIntervals + m);
      s(L::kMeasured) = kTwoPi / sum;
    }
  } else {
    i(L::kAwaited) = k;
  }
  if (measuring_instant_reached(e_s1::time, s(L::kNextUpdate))) {
    s(L::kNextUpdate) = e_s1::time + 0.001;
    unbalance_warning(va, vb, vc, vr, inv_vr);
    const real e = spread(va, vb, vc) * 0.7404804896930607;
    const real vnew = volts + (e - volts) * jw0 * 0.25;
    s(L::kVoltage) = vnew;
    const real m = std::min(vnew, e);
    if (100.0 * m < vr) {
      for (integer q = 0; q < 6; ++q) s(L::kIntervals + q) = kSixtyDegrees / w;
    } else {
      s(L::kSlow) += jts * (s(L::kMeasured) - s(L::kSlow));
      s(L::kOutput) = w + (s(L::kMeasured) - w) * jw0 * 0.333333333333333;
    }
  }
  w_out = s(L::kOutput);
  dev = ts * (s(L::kSlow) - w0);
  vpu = s(L::kVoltage) * inv_vr;
}

// ---------------------------------------------------------------------------
// Fundamental RMS by correlation.

real vrms10(const integer& ss, const integer& n1, const integer& n2, const real& t_out, const real& f,
            const real& t_in) {
  const real v1 = meter::node_or_ground_voltage("VRMS10", n1, ss);
  const real v2 = meter::node_or_ground_voltage("VRMS10", n2, ss);
  // With node 1 at ground the voltage of node 2 is taken with its sign.
  const real x = n1 == 0 ? v2 : v1 - v2;
  return fundamental_rms(claim_stor(10), x, t_out, f, t_in);
}

real arms10(const real& x, const real& t_out, const real& f, const real& t_in) {
  return fundamental_rms(claim_stor(10), x, t_out, f, t_in);
}

real crms10(const integer& ss, const integer& p, const integer& q, const real& t_out, const real& f,
            const real& t_in) {
  meter::check_subsystem("CRMS10", ss);
  if (e_s1::timezero) {
    if (p != 0) meter::check_node("CRMS10", p, ss);
    if (q != 0) meter::check_node("CRMS10", q, ss);
  }
  const real x = cdc(p, q, ss);
  return fundamental_rms(claim_stor(10), x, t_out, f, t_in);
}

real crms11(const integer& ss, const integer& br, const real& t_out, const real& f, const real& t_in) {
  meter::check_branch("CRMS11", br, ss);
  const real x = branches::cbr(br, ss);
  const real y = fundamental_rms(claim_stor(10), x, t_out, f, t_in);
  claim_stor(1)(1) = x;
  return y;
}

// ---------------------------------------------------------------------------
// Phase meters.

real d1ph10(const real& x, const real& phase, const real& w, const real& a) {
  // 1 |x| of the previous step; 2 the reference magnitude of the previous
  // step; 3 the band limit 0.2 A; 4-6 the reference's rising flag, passage
  // time and done flag; 7-9 the same of the input; 10 the output.
  const Loc<real> s = claim_stor(10);
  if (e_s1::timezero) {
    s(1) = a;
    s(2) = a;
    s(3) = 0.2 * a;
    s(4) = 1.0;
    s(5) = 0.0;
    s(6) = 1.0;
    s(7) = 1.0;
    s(8) = 0.0;
    s(9) = 1.0;
    s(10) = 0.0;
  }
  const real g = std::abs(a * std::sin(phase * 0.017453292519943 + e_s1::time * w));
  passage(g, s(3), s(2), s(4), s(5), s(6));
  passage(std::abs(x), s(3), s(1), s(7), s(8), s(9));
  if (s(6) + s(9) <= 0.5) {
    s(10) = w * (s(5) - s(8));
    s(6) = 1.0;
    s(9) = 1.0;
  }
  return s(10);
}

void mphase3ps(const integer& deg, const integer& align, const real& va, const real& vb, const real& vc,
               const real& t, const real& f, real& out) {
  const Loc<real> s = claim_storf(1);
  real theta = s(1) + kTwoPi * f * e_s1::delt;
  if (e_s1::timezero) theta = align == 1 ? -kHalfPi : 0.0;
  theta = wrap(theta);
  s(1) = theta;
  const real ra = std::cos(theta), rb = std::cos(theta - 2.094395102393195), rc = -ra - rb;
  const real qa = std::cos(theta + kHalfPi), qb = std::cos(theta - 0.523598775598299), qc = -qa - qb;
  const real ua = (vc - vb) * kInvSqrt3, ub = (va - vc) * kInvSqrt3, uc = -ua - ub;
  const real y = va * qa + vb * qb + vc * qc - (ua * ra + ub * rb + uc * rc);
  const real x = va * ra + vb * rb + vc * rc + ua * qa + ub * qb + uc * qc;
  out = filtered_phase(deg, t, y, x);
}

void mphase1ps(const integer& deg, const integer& align, const real& x, const real& t, const real& f, real& out) {
  // 1 1 / (delt F 2 pi); 2 the reference angle; 3 the previous input.
  const Loc<real> s = claim_storf(3);
  const bool usable = f > 0.0;
  real theta = s(2) + kTwoPi * f * e_s1::delt;
  if (e_s1::timezero) {
    theta = -(f * e_s1::delt * 0.5 * kTwoPi);
    if (align == 1) theta -= kHalfPi;
    s(1) = 0.0;
  }
  // The factor is formed once, when F is first usable; without it the
  // quadrature part is 0 and so is the output.
  if (usable && s(1) == 0.0) s(1) = 1.0 / (e_s1::delt * f * kTwoPi);
  theta = wrap(theta);
  const real m = (x + s(3)) * 0.5;
  const real d = (x - s(3)) * s(1);
  const real c = std::cos(theta), sn = -std::sin(theta);
  const real y = m * sn - d * c;
  const real xx = d * sn + m * c;
  const real phase = filtered_phase(deg, t, y, xx);
  out = usable ? phase : 0.0;
  s(2) = theta;
  s(3) = x;
}

}  // namespace karvo
