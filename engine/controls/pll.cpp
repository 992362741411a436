/*
 * Tracks the phase and frequency of a three-phase voltage set and evaluates several converter
 * control formulas. Most of the loop work sits in one shared error-and-integral step; the entry
 * points around it differ in guards, frequency limits and whether the angle is reported before or
 * after its advance. State between calls lives in storage claimed by position, so a block has to
 * make the same claims in the same order on every call. The _cfg functions fill places that their
 * _exe partners read later.
 */
#include "engine/controls/pll.h"

#include <algorithm>
#include <cmath>

#include "engine/base/circle.h"
#include "engine/controls/continuous.h"
#include "engine/controls/firing.h"
#include "engine/storage/positional.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr real kDeg = 57.29577951308232;
constexpr real kToHz = 0.159154943091895;

// Negative bases also get the factor 1, so the scaling never flips the sign of the voltages.
real inverse_base(real vbase) { return vbase <= 1e-20 ? 1.0 : 1.0 / vbase; }

// alpha and beta of the angle-error loops.
void alpha_beta(real k, real va, real vb, real vc, real& a, real& b) {
  // The two rows scale balanced voltages equally: for amplitude V, 1.5 * 0.8165 and 1.732 * 0.7071
  // both give a vector of length 1.2247 k V.
  a = k * (va - 0.5 * (vb + vc)) * 1.414213562373095 * 0.577350269189626;
  b = k * (vb - vc) * 0.707106781186548;
}

// Steps 2 to 10 of the angle-error loops: returns the clamped angular
// frequency and leaves theta after the alignment; s1 the stored angle, s2
// the integral of the error.
real angle_loop(real k, real va, real vb, real vc, real kp, real ki, real w0, real offset, real t_align, real guard_y,
                real guard_x, real wlo, real whi, real& theta, real& integral, real& error) {
  real a = 0.0, b = 0.0;
  alpha_beta(k, va, vb, vc, a, b);
  const real c = std::cos(theta), s = std::sin(theta);
  // At lock va follows sin(theta), which makes y zero and x positive. With theta = 0, k = 1 and
  // voltages 0, -0.866, 0.866, a is 0 and b is -1.2247, so y = 0, x = 1.2247 and the phase is 0.
  const real y = a * c + b * s;
  const real x = a * s - b * c;
  // Both components must lie inside their guards before the phase is taken as 0; otherwise
  // rounding residue of a vanished voltage would yield an arbitrary angle.
  const real phi = std::abs(y) < guard_y && std::abs(x) < guard_x ? 0.0 : std::atan2(y, x);
  const real d = phi - offset;
  // Alignment adds the whole error to theta in one jump and corrects the result by one turn. The
  // error and the integral below still use the d found before the jump.
  if (e_s1::time <= t_align) {
    theta += d;
    if (theta <= 0.0) theta += kTwoPi;
    if (theta >= kTwoPi) theta -= kTwoPi;
  }
  error = d * kDeg;
  integral += d * e_s1::delt;
  return limit(wlo, whi, w0 + ki * integral + kp * d);
}

// theta is worked on as a local copy and stored only after the advance, while angle_loop updates
// the integral directly in s(2). The reported angle is therefore the one already moved on by this
// step.
void classic_angle_loop(const real& va, const real& vb, const real& vc, const real& kp, const real& ki,
                        const real& vbase, const real& f0, const real& offset, const real& t_align, real guard_y,
                        real lo, real hi, real& angle, real& error, real& freq) {
  const Loc<real> s = claim_stor(3);
  if (e_s1::timezero) s(3) = inverse_base(vbase);
  const real w0 = kTwoPi * f0;
  real theta = s(1);
  const real w = angle_loop(s(3), va, vb, vc, kp, ki, w0, offset, t_align, guard_y, 1e-6, lo * w0, hi * w0, theta,
                            s(2), error);
  theta += e_s1::delt * w;
  // One subtraction is enough while a step advances the angle by less than a turn; 50 Hz with a 50
  // microsecond step advances it by about 0.0157 rad.
  if (theta >= kTwoPi) theta -= kTwoPi;
  s(1) = theta;
  angle = theta;
  freq = w * kToHz;
}

// The allocation formula with its two divisors checked.
real allocate(real b_order, real n, real b, real bt, real bl) {
  if (bt == 0.0) refuse("Zero transformer susceptance in the susceptance allocation", "SVCALLOC");
  // With b_order = 0.5, n = 2, b = 0.2, bt = -10 and bl = -1, den is 1 - (-0.2 / -10) = 0.98, the
  // numerator is 0.5 - 1.04 * 0.4 = 0.084, and the result is about 0.0857.
  const real den = 1.0 - (2.0 * n * b + bl) / bt;
  if (den == 0.0) refuse("Zero divisor 1 - (2 n b + Bl) / Bt in the susceptance allocation", "SVCALLOC");
  return (b_order - (1.0 - n * b / bt) * n * b) / den;
}

}  // namespace

// ---------------------------------------------------------------------------
// Phase-locked loops.

void tvekt3(const real& va, const real& vb, const real& vc, const real& kp, const real& ki, const real& vbase,
            const real& f0, real& freq, real& angle, real& error) {
  const Loc<real> s = claim_stor(3);
  const real w0 = kTwoPi * f0;
  if (e_s1::timezero) {
    // Starting one nominal step behind zero makes the first reported angle 0 when the error is
    // zero, because the advance below comes before the output.
    s(1) = -w0 * e_s1::delt;
    s(3) = inverse_base(vbase);
  }
  const real k = s(3);
  const real a = k * (va - 0.5 * (vb + vc)) * 0.816496580927726;
  const real b = k * (vb - vc) * 0.707106781186547;
  real theta = s(1);
  const real e = a * std::cos(theta) + b * std::sin(theta);
  const real ae = std::abs(e);
  // Only the reported error goes through asin; the loop itself uses e. The divisor is never
  // smaller than |e|, which keeps the argument within -1..1, and the 1e-10 test avoids 0 / 0
  // without voltage.
  error = ae < 1e-10 ? 0.0 : std::asin(e / std::max(ae, a * a + b * b)) * kDeg;
  s(2) += e * e_s1::delt;
  const real w = limit(0.8 * w0, 1.2 * w0, w0 + ki * s(2) + kp * e);
  theta += e_s1::delt * w;
  if (theta >= kTwoPi) theta -= kTwoPi;
  s(1) = theta;
  angle = theta;
  freq = w * kToHz;
}

void tvekn3(const real& va, const real& vb, const real& vc, const real& kp, const real& ki, const real& vbase,
            const real& f0, const real& offset, const real& t_align, real& angle, real& error, real& freq) {
  classic_angle_loop(va, vb, vc, kp, ki, vbase, f0, offset, t_align, 1.0, 0.5, 1.5, angle, error, freq);
}

void tveka3(const real& va, const real& vb, const real& vc, const real& kp, const real& ki, const real& vbase,
            const real& f0, const real& offset, const real& t_align, real& angle, real& error, real& freq) {
  classic_angle_loop(va, vb, vc, kp, ki, vbase, f0, offset, t_align, 1e-6, 0.8, 1.2, angle, error, freq);
}

// vbase and f0 take effect only here: tveka1_exe reads the stored results, so a changed base or
// frequency needs another configuration call.
void tveka1_cfg(const real& vbase, const real& f0) {
  const Loc<real> r = claim_rtcf(Tveka1Layout::cfg.rtcf);
  r(Tveka1Layout::kInverseBase) = inverse_base(vbase);
  r(Tveka1Layout::kOmega0) = kTwoPi * f0;
}

void tveka1_exe(const real& va, const real& vb, const real& vc, const real& kp, const real& ki, const real& offset,
                const real& t_align, const real& upper, const real& lower, real& angle, real& error, real& freq) {
  using L = Tveka1Layout;
  const Loc<real> r = claim_rtcf(L::exe.rtcf);
  const Loc<real> s = claim_storf(L::exe.storf);
  // The boundaries are checked on local copies in each call, so an unusable input is warned about
  // and replaced every time; an upper value of 0.9 becomes 1.2.
  real hi = upper, lo = lower;
  if (hi <= 1.0) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Upper tracking boundary must be greater than 1.0");
    hi = 1.2;
  }
  if (lo >= 1.0 || lo <= 0.0) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Lower tracking boundary must be positive, but smaller than 1.0");
    lo = 0.8;
  }
  const real w0 = r(L::kOmega0);
  real theta = s(L::kAngle);
  const real w = angle_loop(r(L::kInverseBase), va, vb, vc, kp, ki, w0, offset, t_align, 1e-32, 1e-32, lo * w0,
                            hi * w0, theta, s(L::kIntegral), error);
  // The angle stored below is not wrapped after its advance, so the wrap happens here on the next
  // call. Sine and cosine in angle_loop are unaffected by the extra turn. Unlike the classic
  // loops, the output is the angle before the advance.
  if (theta >= kTwoPi) theta -= kTwoPi;
  angle = theta;
  s(L::kAngle) = theta + e_s1::delt * w;
  freq = w * kToHz;
}

// ---------------------------------------------------------------------------
// Helpers.

void tvpuln(const integer& degrees, real* angles) {
  if (degrees != 0) {
    // The input element is converted in place, so the caller has to supply it in radians again
    // before each call. An input of 30 degrees gives 30, 330, 270, 210, 150, 90.
    angles[0] *= kDeg;
    for (integer i = 1; i < 6; ++i) {
      angles[i] = angles[i - 1] - 60.0;
      if (angles[i] < 0.0) angles[i] += 360.0;
    }
  } else {
    for (integer i = 1; i < 6; ++i) {
      angles[i] = angles[i - 1] - 1.047197551196598;
      if (angles[i] < 0.0) angles[i] += kTwoPi;
    }
  }
}

real samp5(const real& x, const real& freq, const integer& pulse, const real& event_time, const integer& clock) {
  const Loc<real> s = claim_stor(5);  // last instant, previous input, held, period, its frequency
  const real dt = e_s1::delt;
  if (e_s1::timezero) {
    s(2) = x;
    s(3) = x;
  }
  if (clock == 0) {
    bool changed = false;
    if (e_s1::timezero || std::abs(freq - s(5)) > 1e-6) {
      // A period of at least one step lets no more than one instant fall due per step at a steady
      // frequency.
      s(4) = freq < 1e-10 ? 1e10 : std::max(1.0 / freq, dt);
      s(5) = freq;
      changed = true;
    }
    const real ts = s(1) + s(4);
    if (ts <= e_s1::time) {
      // The sample is interpolated back to the due instant: with dt = 0.3, ts = 1.0 and time 1.2,
      // two thirds of the way from x to the previous input. After a frequency change ts may lie
      // more than a step back, so x is taken directly.
      s(3) = changed ? x : x + (s(2) - x) * (e_s1::time - ts) / dt;
      s(1) = ts;
    }
  } else if (pulse > 0 && event_time >= 0.0 && event_time < dt) {
    // event_time counts back from the present step: 0 gives x, and values near dt approach the
    // previous input.
    s(3) = x + (s(2) - x) * event_time / dt;
  }
  s(2) = x;
  return s(3);
}

real aplin(const integer& n, const real* xs, const real* ys, const real& x) {
  if (n <= 0) return 0.0;
  if (n == 1) return ys[0];
  // The search stops at the last segment, so an x outside the table reuses an end segment. Points
  // (0,0), (1,10), (3,20) give 15 at x = 2 and 25 at x = 4.
  integer i = 1;  // 0-based upper end of the segment
  while (i < n - 1 && xs[i] < x) ++i;
  const bool beyond = xs[i] < x;  // above the last point
  const real d = xs[i] - xs[i - 1];
  // Two points at the same abscissa have no slope; the lower-index value applies, except above the
  // table's end.
  if (d < 1e-20) return beyond ? ys[i] : ys[i - 1];
  return ys[i - 1] + (ys[i] - ys[i - 1]) / d * (x - xs[i - 1]);
}

// ---------------------------------------------------------------------------
// Converter control blocks.

void gama18(const real* v, const real* durations, const real& offset, const real& freq, real& selected, real& mean,
            real& minimum) {
  const Loc<integer> latch = claim_stori(6);
  const Loc<real> mark = claim_storf(6);
  real g[6];
  integer c[6];
  for (integer i = 0; i < 6; ++i) {
    g[i] = durations[i] * 360.0 * freq;
    real z[2];
    karvo_zcd(v[i] - offset, z);
    c[i] = nint(z[0]) == 1 ? 1 : 0;
  }
  // Claims six further places without using them, which keeps the claims of whatever follows at
  // their expected positions.
  claim_stor(6);
  // Each crossing is reported one call late.
  for (integer i = 0; i < 6; ++i) {
    // A crossing that arrives while the latch is still set matches neither branch: the earlier one
    // is reported now and the new one stays latched for the next call.
    if (c[i] == 1 && latch(i + 1) == 0) {
      c[i] = 0;
      latch(i + 1) = 1;
    } else if (c[i] == 0 && latch(i + 1) == 1) {
      c[i] = 1;
      latch(i + 1) = 0;
    }
  }
  integer crossed = 0;
  for (integer i = 0; i < 6; ++i) crossed += c[i];
  if (!e_s1::timezero) {
    for (integer i = 0; i < 6; ++i) {
      // Masked when another valve crossed in this call.
      const bool masked = crossed - c[i] > 0;
      // A valve crossing alone becomes the only marked one, since its crossing clears the other
      // five. Valves crossing together keep their own marks as they were.
      if (c[i] == 1 && !masked) mark(i + 1) = 1.0;
      if (c[i] == 0 && masked) mark(i + 1) = 0.0;
    }
  }
  real sel = 0.0, sum = 0.0, mn = g[0];
  for (integer i = 0; i < 6; ++i) {
    sel += mark(i + 1) * g[i];
    sum += g[i];
    mn = std::min(mn, g[i]);
  }
  selected = sel;
  mean = sum * 0.5 * 0.333333333333333;
  minimum = mn;
}

void gamme6(const real& a, const real& b, real& angle, const integer& enable, const real& freq, integer& fresh) {
  const Loc<real> f = claim_storf(2);    // start time, angle
  const Loc<integer> k = claim_stori(4);  // timing, first order, second order, armed
  fresh = 0;
  if (e_s1::timezero) {
    f(1) = f(2) = 0.0;
    for (integer i = 1; i <= 4; ++i) k(i) = 0;
  }
  real z[2];
  // Both detectors run in every call, armed or not, so their stored inputs stay current and their
  // claims stay in place.
  karvo_zcd(a, z);
  const integer fell = -nint(z[0]);
  karvo_zcd(b, z);
  const integer rose = nint(z[0]);
  if (enable >= 1) k(4) = 1;
  if (k(4) != 0) {
    // Crossings of a and b in the same step start no measurement, since their order is unknown.
    if (fell == 1 && k(1) == 0 && rose != 1) {
      k(1) = 1;
      f(1) = e_s1::time;
      k(2) = 1;
    } else if (fell != 1 && k(1) == 0 && rose == 1) {
      k(1) = 1;
      f(1) = e_s1::time;
      k(3) = 1;
    }
    if (k(2) != 0 && k(1) != 0 && rose == 1) {
      // At 50 Hz, 1 ms between the crossings gives 50 * 360 * 0.001 = 18 degrees. Completion
      // disarms the block until a later call with enable at 1 or more.
      f(2) = freq * 360.0 * (e_s1::time - f(1));
      fresh = 1;
      k(1) = k(2) = k(4) = 0;
    } else if (k(3) != 0 && k(1) != 0 && fell == 1) {
      f(2) = -(freq * 360.0) * (e_s1::time - f(1));
      fresh = 1;
      k(1) = k(3) = k(4) = 0;
    }
  }
  angle = f(2);
}

namespace {

// Limits shared by both forms, all by magnitude.
struct VdvoInputs {
  real p, vd, vdc, imax, vh, il, vl, m;
};

VdvoInputs vdvo_inputs(real p, real vd, real imax, real vh, real il, real vl) {
  VdvoInputs v{};
  v.p = std::abs(p);
  v.vd = std::abs(vd);
  v.vdc = std::max(v.vd, 0.001);
  v.imax = std::abs(imax);
  v.vh = std::clamp(std::abs(vh), 0.01, 1.0);
  v.vl = std::abs(vl);
  // Keeps vl between 0.009 and vh, so the band between them never has a negative width; the lowest
  // vh, 0.01, still leaves 0.9 * 0.01 = 0.009.
  if (v.vl > v.vh) v.vl = 0.9 * v.vh;
  if (v.vl < 0.009) v.vl = 0.009;
  v.il = std::min(std::abs(il), v.imax);
  // The margin shrinks near 1 so that vh + m does not pass 1: vh = 0.96 gives m = 0.02.
  v.m = 1.0 - v.vh < 0.1 ? (1.0 - v.vh) * 0.5 : 0.1;
  return v;
}

}  // namespace

void vdvocr(const real& p, const real& vd, const real& imax, const real& vh, const real& il, const real& vl, real& vo,
            real& i) {
  const VdvoInputs v = vdvo_inputs(p, vd, imax, vh, il, vl);
  real cur = v.p / (v.vd + 0.001);
  // The order matters, as each later assignment overrides the earlier ones; the last makes the
  // output proportional to vdc at low voltage.
  real out = std::max(v.vh + v.m, v.vdc);
  if (v.vdc < v.vh) out = v.vdc + v.m;
  if (v.vdc < v.vl + v.m) out = (v.m / (v.vl + 0.001) + 1.0) * v.vdc;
  if (v.vdc > v.vl) {
    if (v.vdc < v.vh) {
      // Between vl and vh the current follows a line from il at vl to about p / vh at vh. With p =
      // 1, vh = 0.8, vl = 0.4, il = 0.3 and vdc = 0.6, nn is about 0.422 and the limit about 0.77.
      const real nn = (v.vh - v.vl) / (v.p / (v.vh + 0.001) - v.il + 1e-5);
      cur = std::min(cur, (v.vdc - (v.vl - nn * v.il)) / (nn + 0.001));
    }
  } else {
    cur = std::min(cur, v.il);
  }
  vo = out;
  i = std::min(cur, v.imax);
}

void vdvoci(const real& p, const real& x, const real& vd, const real& a4, const real& a5, const real& a6,
            const real& imax, const real& vh, const real& il, const real& vl, real& vo, real& i) {
  const Loc<real> s = claim_stor(3);  // line latch, slope, intercept
  const VdvoInputs v = vdvo_inputs(p, vd, imax, vh, il, vl);
  const real xx = x <= 0.01 ? 0.01 : x;
  const real c1 = std::cos(a4), c2 = std::cos(a5), c3 = std::cos(a6);
  real d = c1 * c1 - (c2 * c2 - c3 * c3) * v.p / (xx + 0.001);
  // A negative discriminant is taken as 0 so that the square root below stays real.
  if (d <= 0.0) d = 0.0;
  real sum = c2 + c3;
  if (sum <= 0.01) sum = 0.01;
  real out = (c1 + std::sqrt(d)) * v.vdc / (sum + 0.001);
  real cur = v.p / (out + 0.001);
  if (v.vdc < v.vh) {
    out = std::min(v.vdc + v.m, v.vh);
    if (v.vdc < v.vl + v.m) out = (v.m / (v.vl + 0.001) + 1.0) * v.vdc;
  }
  if (v.vdc > v.vl) {
    if (v.vdc < v.vh) {
      // Slope and intercept are frozen on entering the band, so later changes of x do not move the
      // line. The latch is released only once vdc reaches vh; dropping to vl or below keeps it.
      if (s(1) < 0.5) {
        s(2) = (v.vh - v.vl) / (xx / (v.vh + 0.001) - v.il + 1e-5);
        s(3) = v.vl - s(2) * v.il;
        s(1) = 1.0;
      }
      cur = std::min(cur, (v.vdc - s(3)) / (s(2) + 0.001));
    } else {
      s(1) = 0.0;
    }
  } else {
    cur = std::min(cur, v.il);
  }
  vo = out;
  i = std::min(cur, v.imax);
}

real e_svcallo(const real& b_order, const real& n, const real& b, const real& bt, const real& bl) {
  return allocate(b_order, n, b, bt, bl);
}

void e_svcaloct1_cfg(const integer& stages, const real& xt, const real& u, const real& ql, const real& qc) {
  using L = Svcaloct1Layout;
  const Loc<real> r = claim_rtcf(L::cfg.rtcf);
  bool fault = false;
  const auto check = [&](bool bad, std::string_view text) {
    if (!bad) return;
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
    fault = true;
  };
  check(stages <= 0, "Unrealistic number of capacitor stages");
  check(xt <= 1e-20, "Unrealistic transformer leakage reactance");
  check(std::abs(ql) <= 1e-20, "Unrealistic inductive reactive power");
  check(std::abs(qc) <= 1e-20 || stages == 0, "Unrealistic capacitive reactive power");
  // Evaluated only after the other checks pass, because it divides by ql. It keeps the divisor of
  // kBl away from zero.
  if (!fault)
    check(std::abs(u / std::abs(ql) - xt) <= 1e-20,
          "Inductive reactive power gives a reactance equal to the transformer leakage reactance");
  if (fault) karvo_quit("SVCALLOC", 0);
  r(L::kBt) = -1.0 / xt;
  // xt is in series with both branches, so it is subtracted on the inductive side and added on the
  // capacitive one. With u = 1, xt = 0.1, |ql| = 0.5, |qc| = 1 and 2 stages, kBl is -1 / 1.9 and
  // kStage is 1 / 2.2.
  r(L::kBl) = -1.0 / (u / std::abs(ql) - xt);
  r(L::kStage) = 1.0 / ((u / std::abs(qc) + xt) * stages);
}

void e_svcaloct1_exe(const real& b_order, const real& n, real& allocated, real& bl) {
  using L = Svcaloct1Layout;
  const Loc<real> r = claim_rtcf(L::exe.rtcf);
  bl = r(L::kBl);
  allocated = allocate(b_order, n, r(L::kStage), r(L::kBt), r(L::kBl));
}

}  // namespace karvo
