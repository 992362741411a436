/*
 * Turns a signal into harmonic magnitudes, phases and DC while the simulation runs, and derives
 * sequence components and a frequency estimate from such phases. ftn180 drives the work once per
 * step: it filters the input when asked, and in a step that reaches the next sample instant it
 * puts an interpolated sample into a ring, then runs ftcaln, zftn and the unit conversion in that
 * order on results kept in its storage. Storage is claimed in a fixed order, so a block must claim
 * the same places on every step. The twiddle and correction tables are built once and only read
 * afterwards.
 */
#include "engine/controls/fft.h"

#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/controls/delays_timers.h"
#include "engine/storage/model_support.h"
#include "engine/storage/positional.h"
#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr real kHalfPi = 1.570796326794896;
constexpr real kDeg = 57.29577951308232;
constexpr real kRms = 0.707106781186548;
// Sizes the twiddle table and the work arrays of ftcaln; fft_points keeps to it, since n = 255
// gives 2 * 255 + 2 = 512.
constexpr integer kMaxPoints = 512;

// Denominator of the normalised sixth-order Butterworth filter, ascending.
constexpr std::array<real, 7> kButterworth6{1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641,
                                            7.464101615137755, 3.863703305156273, 1.0};

// Twiddle factors e^(-j 2 pi k / 512), k = 0..255; a transform of M points
// takes every (512/M)-th.
const std::array<complex, kMaxPoints / 2> kTwiddle = [] {
  std::array<complex, kMaxPoints / 2> w{};
  for (integer k = 0; k < kMaxPoints / 2; ++k) {
    const real a = kTwoPi * k / kMaxPoints;
    w[static_cast<std::size_t>(k)] = complex(std::cos(a), -std::sin(a));
  }
  return w;
}();

// A value rounded to 15 significant digits.
real round15(real v) {
  char buf[40];
  // One digit before the point and 14 after it make the 15; reading the text back gives the
  // nearest real.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  real out = v;
  std::from_chars(buf, r.ptr, out);
  return out;
}

// Correction tables of zftn, index j = 1..255 at [j - 1].
struct ZftnTables {
  std::array<real, 255> gain{};
  std::array<real, 255> lag{};
};

const ZftnTables kZftn = [] {
  ZftnTables t;
  for (integer j = 1; j <= 255; ++j) {
    const real w = j / 216.0;
    t.gain[static_cast<std::size_t>(j - 1)] = round15(std::sqrt(1.0 + std::pow(w, 12)));
    // Each pole p lies in the left half-plane, so q = -p and i w + q lie in
    // the right one and every term is continuous in w. The term arg(i w +
    // q) - arg(q) is taken as the argument of (i w + q) / q = 1 + i w conj(q)
    // (|q| = 1), which keeps its accuracy at small w.
    real lag = 0.0;
    for (integer k = 1; k <= 6; ++k) {
      // Runs from -75 to 75 degrees in steps of 30, so cos(a) is positive and each term of the lag
      // is too.
      const real a = kPi * (0.5 + (2.0 * k - 1.0) / 12.0) - kPi;  // argument of q
      lag += std::atan2(w * std::cos(a), 1.0 + w * std::sin(a));
    }
    t.lag[static_cast<std::size_t>(j - 1)] = round15(lag);
  }
  return t;
}();

// Expects radians within (-pi, pi]: the quarter turn then overshoots by less than one turn and a
// single subtraction is enough. In form 3, 135 degrees becomes 225 and wraps to -135. Form 1 needs
// no wrap.
real to_phase_form(integer form, real ph) {
  switch (form) {
    case 1:
      return ph * kDeg;
    case 2: {
      real p = ph + kHalfPi;
      if (p > kPi) p -= kTwoPi;
      return p;
    }
    case 3: {
      real p = ph * kDeg + 90.0;
      if (p > 180.0) p -= 360.0;
      return p;
    }
    default:
      return ph;
  }
}

void fft_stop(std::string_view line2, std::string_view line3 = {}, std::string_view line4 = {}) {
  write_free(kvoio::iout, {std::string_view("ERROR: ON LINE FFT")});
  for (std::string_view l : {line2, line3, line4})
    if (!l.empty()) write_free(kvoio::iout, {l});
  karvo_quit("ON_LINE_FFT", 0);
}

}  // namespace

integer fft_points(integer n) {
  if (n < 7 || n > 255) return 0;
  // A power of two shares no bit with its predecessor: n = 15 gives 32 and passes, n = 10 gives 22
  // and returns 0.
  const integer m = 2 * n + 2;
  return (m & (m - 1)) == 0 ? m : 0;
}

real zftn_gain(integer j) { return kZftn.gain[static_cast<std::size_t>(j - 1)]; }
real zftn_lag(integer j) { return kZftn.lag[static_cast<std::size_t>(j - 1)]; }

// ---------------------------------------------------------------------------

real pfft49(const real& x, const real& fc, const real* c, const integer& redesign) {
  // Places 1..36 hold the transition matrix Q^-1 P by columns, 37..42 the input vector, 43..48 the
  // state and 49 the previous input. A redesign rewrites only the first 42, so the filter carries
  // on from its present state.
  const Loc<real> s = claim_stor(fft_claims::kFilterStor);
  const real w = kTwoPi * fc;
  const real c6 = c[6];
  if (e_s1::timezero || redesign != 0) {
    const real hw = 0.5 * e_s1::delt * w;
    // P = I + h w A and Q = I - h w A for the companion matrix A of the
    // normalised denominator, by columns.
    std::array<real, 36> p{};
    std::array<real, 36> q{};
    for (integer i = 1; i <= 6; ++i) {
      p[static_cast<std::size_t>((i - 1) * 6 + i - 1)] = 1.0;
      q[static_cast<std::size_t>((i - 1) * 6 + i - 1)] = 1.0;
    }
    for (integer i = 1; i <= 5; ++i) {
      p[static_cast<std::size_t>(i * 6 + i - 1)] += hw;  // A(i, i+1) = 1
      q[static_cast<std::size_t>(i * 6 + i - 1)] -= hw;
    }
    for (integer j = 1; j <= 6; ++j) {
      const real a = -c[j - 1] / c6;  // A(6, j)
      p[static_cast<std::size_t>((j - 1) * 6 + 5)] += hw * a;
      q[static_cast<std::size_t>((j - 1) * 6 + 5)] -= hw * a;
    }
    std::array<real, 36> qi{};
    std::array<real, 36> work{};
    std::array<integer, 6> l{};
    std::array<integer, 6> m{};
    matinv(q.data(), qi.data(), 6, 36, work.data(), l.data(), m.data());
    for (integer i = 1; i <= 6; ++i) {
      for (integer j = 1; j <= 6; ++j) {
        real v = 0.0;
        for (integer k = 1; k <= 6; ++k)
          v += qi[static_cast<std::size_t>((k - 1) * 6 + i - 1)] * p[static_cast<std::size_t>((j - 1) * 6 + k - 1)];
        s((j - 1) * 6 + i) = v;
      }
      s(36 + i) = qi[static_cast<std::size_t>(5 * 6 + i - 1)];  // Q^-1 e6
    }
  }
  const real u = 0.5 * (x + s(49)) * e_s1::delt * w / c6;
  // Each row needs the whole old state, so the new one is gathered here before any of it is
  // overwritten.
  std::array<real, 6> z{};
  for (integer i = 1; i <= 6; ++i) {
    real v = s(36 + i) * u;
    for (integer j = 1; j <= 6; ++j) v += s((j - 1) * 6 + i) * s(42 + j);
    z[static_cast<std::size_t>(i - 1)] = v;
  }
  for (integer i = 1; i <= 6; ++i) s(42 + i) = z[static_cast<std::size_t>(i - 1)];
  s(49) = x;
  return s(43);
}

// ---------------------------------------------------------------------------

void ftcaln(const real* x, const integer& n, real* mag, real* phase, real& dc) {
  const integer m = 2 * n + 2;
  integer bits = 0;
  while ((1 << bits) < m) ++bits;
  // Iterative decimation in time on split real and imaginary parts: a
  // bit-reversed load, then log2 M stages of butterflies.
  std::array<real, kMaxPoints> re;
  std::array<real, kMaxPoints> im;
  for (integer i = 0; i < m; ++i) {
    // r is i with its bits in reverse order: for M = 16, sample 1 loads into place 8 and sample 3
    // into place 12.
    integer r = 0;
    for (integer b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    re[static_cast<std::size_t>(r)] = x[i];
    im[static_cast<std::size_t>(r)] = 0.0;
  }
  for (integer len = 2; len <= m; len <<= 1) {
    const integer half = len / 2;
    const integer stride = kMaxPoints / len;
    for (integer start = 0; start < m; start += len) {
      for (integer k = 0; k < half; ++k) {
        const complex w = kTwiddle[static_cast<std::size_t>(k * stride)];
        const std::size_t p = static_cast<std::size_t>(start + k);
        const std::size_t q = p + static_cast<std::size_t>(half);
        const real tr = w.real() * re[q] - w.imag() * im[q];
        const real ti = w.real() * im[q] + w.imag() * re[q];
        re[q] = re[p] - tr;
        im[q] = im[p] - ti;
        re[p] += tr;
        im[p] += ti;
      }
    }
  }
  const real inv_m = 1.0 / m;
  for (integer h = 1; h <= n; ++h) {
    const std::size_t a = static_cast<std::size_t>(m - h);
    const std::size_t b = static_cast<std::size_t>(h);
    // X(M-h) + conj(X(h))
    const real sr = re[a] + re[b];
    const real si = im[a] - im[b];
    // For real samples the two terms are equal, so the sum is twice one bin, and dividing by M
    // gives the peak value.
    mag[h - 1] = std::sqrt(sr * sr + si * si) * inv_m;
    const real am = std::sqrt(re[a] * re[a] + im[a] * im[a]);
    // Bin M-h is the conjugate of bin h, so negating its imaginary part gives the phase of
    // harmonic h. A vanishing bin reports 0 instead of the angle of rounding noise.
    phase[h - 1] = am < 1e-20 ? 0.0 : std::atan2(-im[a], re[a]);
  }
  const real a0 = std::sqrt(re[0] * re[0] + im[0] * im[0]);
  const std::size_t mid = static_cast<std::size_t>(m / 2);
  const real dr = re[0] + re[mid];
  const real di = im[0] - im[mid];
  // im[0] is zero for real samples, so re[0] / a0 is +1 or -1 and restores the sign that the root
  // drops.
  dc = a0 < 1e-20 ? 0.0 : std::sqrt(dr * dr + di * di) * inv_m * re[0] / a0;
}

void zftn(const integer& n, real* mag, real* phase) {
  // Maps harmonic h to its table index. With n = 7 the step is 32, so h = 7 reads j = 224, or
  // 224/216 = 1.037 of the corner; ftn180's corner of 6.75 f0 gives the same 7/6.75. The factor
  // 0.84375 there is 216/256, so the two must change together.
  const integer step = 256 / (n + 1);
  for (integer h = 1; h <= n; ++h) {
    const integer j = h * step;
    mag[h - 1] *= zftn_gain(j);
    real p = phase[h - 1] + zftn_lag(j);
    // The tabulated lags stay between 0 and 2 pi, so one turn is the most that has to come off.
    if (p > kPi) p -= kTwoPi;
    phase[h - 1] = p;
  }
}

// ---------------------------------------------------------------------------

void ftn180(const integer& mag_form, const integer& phase_form, const integer& n, const integer& filter,
            const integer& /*unused*/, const real& f0, const real& x, integer& slot, real* mag, real* phase, real& dc) {
  // The point count fixes the claim and the transform: it is checked before
  // anything is claimed or written.
  const integer m = fft_points(n);
  if (m == 0) fft_stop("Number of harmonics must give 16, 32, 64, 128, 256 or 512 points per period.");
  if (e_s1::timezero && !(f0 > 0.0 && std::isfinite(f0)))
    fft_stop("Fundamental frequency must be greater than zero.");

  const Loc<real> sf = claim_storf(1);
  real u = x;
  if (flag_equals_one(filter)) {
    const real fc = (n + 1) * 0.84375 * f0;
    // sf(1) keeps the corner of the last design, not of the last step, so a slow drift adds up
    // until it passes 0.5 and triggers a redesign.
    const bool changed = e_s1::firststep || std::abs(fc - sf(1)) > 0.5;
    if (e_s1::timezero || changed) sf(1) = fc;
    u = pfft49(x, fc, kButterworth6.data(), changed ? 1 : 0);
  } else {
    // Takes the places pfft49 would have claimed, so the ring below stays where it is whichever
    // way the switch stands.
    claim_stor(fft_claims::kFilterStor);
  }
  // Place 1 is the next sample instant, 2 the last slot, 3 the previous input; then come M ring
  // slots, N magnitudes, N phases and DC. For N = 7 these are 4..19, 20..26, 27..33 and 34.
  const Loc<real> s = claim_stor(2 * m + 2);
  if (e_s1::timezero) {
    s(1) = 1.0 / (m * f0);
    // The first sample, one Mth of a period in, therefore goes to slot 2, and at constant f0 the
    // Mth one, at a full period, to slot 1.
    s(2) = 1.0;
  }
  if (e_s1::time >= s(1)) {
    // The last slot as stored, bounded to the ring: a damaged restore
    // starts the ring again as a run does, instead of writing into the
    // storage of another block.
    const integer k = ring_location(s(2), 0, 1, m) % m + 1;
    // Fraction of the step at which the sample was due: with a 50 us step and an instant 20 us
    // before the present time, r = 0.6.
    const real r = (s(1) - e_s1::time + e_s1::delt) / e_s1::delt;
    s(3 + k) = s(3) + r * (u - s(3));
    if (!(f0 > 0.0 && std::isfinite(f0))) fft_stop("Fundamental frequency must be greater than zero.");
    const real dt = 1.0 / (m * f0);
    // One sample at most is taken per step, so a shorter interval would let the due instants fall
    // ever further behind the time.
    if (dt < e_s1::delt)
      fft_stop("Sampling rate is too high for calculation time step.", "Reduce time step in Project Settings or Reduce",
               "Number of Harmonics in On-Line Frequency Scanner.");
    ftcaln(&s(4), n, &s(m + 4), &s(m + n + 4), s(2 * m + 2));
    // Must precede the conversion below, because zftn adds and wraps in radians.
    if (flag_equals_one(filter)) zftn(n, &s(m + 4), &s(m + n + 4));
    for (integer h = 1; h <= n; ++h) {
      if (mag_form == 0) s(m + 3 + h) *= kRms;
      s(m + n + 3 + h) = to_phase_form(phase_form, s(m + n + 3 + h));
    }
    // Advances from the due instant rather than from the present time, so the delay to the end of
    // the step does not build up.
    s(1) += dt;
    s(2) = k;
    slot = k;
  } else {
    slot = 0;
  }
  for (integer h = 1; h <= n; ++h) {
    mag[h - 1] = s(m + 3 + h);
    phase[h - 1] = s(m + n + 3 + h);
  }
  dc = s(2 * m + 2);
  // Stored last, since the interpolation above needs the input of the previous step.
  s(3) = u;
}

// ---------------------------------------------------------------------------

void ftseqn(const integer& n, const integer& phase_form, real* ma, real* mb, real* mc, real* pa, real* pb,
            real* pc) {
  const complex a(-0.5, 0.8660254037844385);
  const complex a2 = a * a;
  constexpr real kThird = 0.333333333333333;
  for (integer i = 0; i < n; ++i) {
    // All three phasors are read before anything is written back, which is what allows the work in
    // place. A balanced set 1 at 0, -120 and 120 degrees gives s1 = 3, hence magnitude 1, while s2
    // and s0 cancel.
    const complex va = std::polar(ma[i], pa[i]);
    const complex vb = std::polar(mb[i], pb[i]);
    const complex vc = std::polar(mc[i], pc[i]);
    const complex s1 = va + a * vb + a2 * vc;
    const complex s2 = va + a2 * vb + a * vc;
    const complex s0 = va + vb + vc;
    const auto ph = [&](const complex& v) {
      // A vanishing sum counts as 0 radians before conversion, so forms 2 and 3 show it as pi/2 or
      // 90.
      return to_phase_form(phase_form, std::abs(v) < 1e-20 ? 0.0 : std::atan2(v.imag(), v.real()));
    };
    ma[i] = std::abs(s1) * kThird;
    mb[i] = std::abs(s2) * kThird;
    mc[i] = std::abs(s0) * kThird;
    pa[i] = ph(s1);
    pb[i] = ph(s2);
    pc[i] = ph(s0);
  }
}

void ftrac2(const integer& enable, const integer& units, const real& phase, const real& f_init, real& f) {
  const Loc<real> s = claim_stor(fft_claims::ftrac2.stor);
  if (e_s1::timezero) s(1) = f_init;
  if (flag_equals_one(enable)) {
    // Matches the phase forms of ftn180, where 0 and 2 are in radians, so the same selector can
    // serve both.
    const bool radians = units == 0 || units == 2;
    const real half = radians ? kPi : 180.0;
    const real e = radians ? 0.159154943091895 : 0.002777777777778;
    const real est = s(1);
    // No update before two periods of the estimate (none while it is not
    // positive).
    if (est > 0.0 && measuring_instant_reached(e_s1::time, 2.0 / est)) {
      // The shorter way round is taken: from 179 to -179 degrees d is -358, which becomes 2.
      real d = phase - s(2);
      if (d > half)
        d -= 2.0 * half;
      else if (d < -half)
        d += 2.0 * half;
      // e turns the advance into a fraction of a turn: at 50 Hz, 3.6 degrees gives 50 * 1.01 =
      // 50.5.
      s(1) = est * (1.0 + e * d);
    }
    // Kept even while updates are held back, so the first correction spans just one enabled call.
    s(2) = phase;
  }
  f = s(1);
}

}  // namespace karvo
