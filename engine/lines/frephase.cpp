// Frequency-dependent lines and cables in the phase domain ("FRE-PHASE"):
// the characteristic admittance Yc as one pole fit per column (its poles,
// a residue column per pole, a constant matrix) and the propagation matrix
// H split into delay groups, each with a delay, its poles and a residue per
// element and pole. Poles of very large magnitude are folded into the
// constant parts; every other pole becomes a recursive convolution whose
// weights for the time step are computed here, and every delay a ring
// buffer length with an interpolation fraction.
//
// The constants follow the keyword record directly, one value per record.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/input/listread.h"
#include "engine/lines/fits.h"
#include "engine/lines/line_setup.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

constexpr real kPoleLimit = kFitPoleLimit;
constexpr real kSmallestPole = kFitSmallestPole;

struct Reader {
  const LineBlock& blk;
  integer line;

  void heading() const {
    FStr<200> r;
    line_read_text(blk, r);
  }
  integer count(std::string_view what) const {
    integer v = 0;
    ListReader r(fnames::iunit);
    r >> v;
    if (!r.ok()) line_read_failure(blk, r.status());
    if (v < 0) line_constants_error(blk, label() + ": a negative count of " + std::string(what));
    return v;
  }
  real value() const {
    real v = 0.0;
    ListReader r(fnames::iunit);
    r >> v;
    if (!r.ok()) line_read_failure(blk, r.status());
    if (!std::isfinite(v)) line_constants_error(blk, label() + ": a value that is not a finite number");
    return v;
  }
  complex pair() const {
    const real re = value();
    const real im = value();
    return {re, im};
  }
  // A pole as read, stored negated as a decay rate; refused at (near) zero
  // magnitude, where the convolution weights divide by it.
  complex pole() const {
    const complex q = -pair();
    if (!(std::abs(q) >= kSmallestPole)) line_constants_error(blk, label() + ": a pole of zero magnitude");
    return q;
  }
  std::string label() const { return "DSLINT: Phase-domain line # " + std::to_string(line); }
};

// The running blocks of the phase-domain lines before line L: ring slots
// (n (maxtauj + 1) per line) and propagation states (n nh per group).
void blocks_before(integer line, std::int64_t& ring, std::int64_t& states) {
  ring = 0;
  states = 0;
  for (integer l = 1; l < line; ++l) {
    const integer n = e_s7ph::modeph(l);
    ring += std::int64_t{n} * (e_s7ph::maxtauj(l) + 1);
    for (integer g = 1; g <= e_s7ph::ng(l); ++g) states += std::int64_t{n} * e_s7ph::nh(g, l);
  }
}

}  // namespace

void frephase_conductors(LineBlock& blk, integer lineph, integer n) {
  const Reader rd{blk, lineph};
  line_read_options(blk);
  rd.heading();
  rd.heading();
  const integer count = rd.count("conductors");
  if (count != n) {
    line_conductor_count_report(blk);
    line_data_error(blk);
  }
}

void frephase(LineBlock& blk, integer lineph, integer n) {
  using namespace e_s7ph;
  using e_tlint::hsera;
  using e_tlint::lambyc;
  using e_tlint::muyc;
  using e_tlint::tau;
  using e_tlint::ycsera;
  using e_tlint::yckladd;
  using e_tlint::ycserd;
  const integer L = lineph;
  const Reader rd{blk, L};
  const real dt = e_s1::delt;

  inflengthph(L) = blk.inflength;
  line_claim(blk, 0, n, ndde::nd43, "MAXMODES-PH", "conductors in one phase-domain line");
  rd.heading();

  // Characteristic admittance: per column its poles with their residue
  // columns, then the constant matrix.
  for (integer j = 1; j <= n; ++j) {
    const integer np = rd.count("poles");
    line_claim(blk, 0, np, ndde::nd49, "MAXPOLES-PH", "poles in one column of the characteristic admittance");
    nyc(j, L) = np;
    for (integer i = 1; i <= np; ++i) {
      ycsera(j, i) = rd.pole();
      for (integer k = 1; k <= n; ++k) yckladd(k, j, i) = rd.pair();
    }
  }
  for (integer j = 1; j <= n; ++j)
    for (integer k = 1; k <= n; ++k) ycserd(k, j) = rd.value();

  // Fold the poles at infinity into the constant matrix; the kept poles
  // move up in their order with their residues.
  std::int64_t yc_entries = 0;
  for (integer j = 1; j <= n; ++j) {
    integer kept = 0;
    for (integer i = 1; i <= nyc(j, L); ++i) {
      const complex q = ycsera(j, i);
      if (std::abs(q) >= kPoleLimit) {
        for (integer k = 1; k <= n; ++k) ycserd(k, j) += (yckladd(k, j, i) / q).real();
        continue;
      }
      ++kept;
      ycsera(j, kept) = q;
      for (integer k = 1; k <= n; ++k) yckladd(k, j, kept) = yckladd(k, j, i);
    }
    nyc(j, L) = kept;
    yc_entries += std::int64_t{n} * kept;
  }
  line_claim(blk, npnt2, yc_entries, ndde::nd47, "YCSERC-PH", "characteristic-admittance terms");

  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= nyc(j, L); ++i) {
      const ConvolutionWeights w = convolution_weights(ycsera(j, i), dt);
      alfayc(i, j, L) = w.alpha;
      lambyc(j, i) = w.lambda;
      muyc(j, i) = w.mu;
    }
  // The line's conductance: the constant part and each pole's weight of the
  // newest sample.
  for (integer j = 1; j <= n; ++j)
    for (integer k = 1; k <= n; ++k) {
      complex s = 0.0;
      for (integer i = 1; i <= nyc(j, L); ++i) s += yckladd(k, j, i) * lambyc(j, i);
      gyc(k, j, L) = ycserd(k, j) + s.real();
      e_s7::dm(k, j) = gyc(k, j, L);
    }
  for (integer j = 1; j <= n; ++j)
    for (integer k = 1; k <= n; ++k)
      for (integer i = 1; i <= nyc(j, L); ++i)
        ycserc(++npnt2) = yckladd(k, j, i) * (alfayc(i, j, L) * lambyc(j, i) + muyc(j, i));

  // Propagation: the delay groups, their poles, their residues.
  rd.heading();
  rd.heading();
  const integer groups = rd.count("delay groups");
  line_claim(blk, 0, groups, ndde::nd43, "MAXMODES-PH", "delay groups in one phase-domain line");
  ng(L) = groups;
  rd.heading();
  for (integer g = 1; g <= groups; ++g) tau(g) = rd.value();
  rd.heading();
  std::int64_t h_entries = 0;
  std::int64_t h_states = 0;
  for (integer g = 1; g <= groups; ++g) {
    const integer np = rd.count("poles");
    line_claim(blk, 0, np, ndde::nd49, "MAXPOLES-PH", "poles in one delay group");
    nh(g, L) = np;
    integer kept = 0;
    for (integer i = 1; i <= np; ++i) {
      hsera(g, i) = rd.pole();
      if (std::abs(hsera(g, i)) < kPoleLimit) ++kept;
    }
    h_entries += std::int64_t{n} * n * kept;
    h_states += std::int64_t{n} * kept;
  }
  rd.heading();
  line_claim(blk, npnt4, std::int64_t{groups} * n * n, ndde::nd45, "PROP-PH", "propagation terms");
  line_claim(blk, npnt1(1), h_entries, ndde::nd46, "HSERC-PH", "propagation pole terms");

  npnt1(2) = npnt1(1);
  integer gp = npnt4;
  for (integer g = 1; g <= groups; ++g)
    for (integer j = 1; j <= n; ++j)
      for (integer k = 1; k <= n; ++k) {
        gh(++gp) = 0.0;
        for (integer i = 1; i <= nh(g, L); ++i) {
          const complex r = rd.pair();
          const complex q = hsera(g, i);
          if (std::abs(q) < kPoleLimit)
            hserc(++npnt1(1)) = r;
          else
            gh(gp) += (r / q).real();
        }
      }
  for (integer g = 1; g <= groups; ++g) {
    integer kept = 0;
    for (integer i = 1; i <= nh(g, L); ++i)
      if (std::abs(hsera(g, i)) < kPoleLimit) hsera(g, ++kept) = hsera(g, i);
    nh(g, L) = kept;
  }

  // Delays to whole steps and a fraction.
  integer longest = 0;
  for (integer g = 1; g <= groups; ++g) {
    real u = tau(g) / dt;
    if (u < 1.0) {
      line_short_travel(blk, u * dt * 1e6, true);
      u = 1.0;
    }
    if (blk.inflength) u = 1.0;
    if (u >= static_cast<real>(std::numeric_limits<integer>::max() / 2)) {
      line_constants_error(blk, rd.label() + ": the delay of group " + std::to_string(g) +
                                    " is too long for the time step");
    }
    integer whole = 0;
    real fraction = 0.0;
    if (blk.noint) {
      whole = static_cast<integer>(std::round(u));
    } else {
      whole = static_cast<integer>(u);
      fraction = u - whole;
    }
    if (whole < 1) {
      whole = 1;
      fraction = 0.0;
    }
    tauj(L, g) = whole;
    epsarr(L, g) = fraction;
    longest = std::max(longest, whole);
  }
  std::int64_t ring = 0;
  std::int64_t states = 0;
  blocks_before(L, ring, states);
  line_claim(blk, ring, std::int64_t{n} * (longest + 1), ndde::nd44, "TRAVWAVES-PH", "ring-buffer slots");
  line_claim(blk, states, h_states, ndde::nd48, "XHK-PH", "propagation states");
  ppek(L) = 0;
  maxtauj(L) = longest;
  for (integer g = 1; g <= groups; ++g) pek2(g, L) = 2;

  for (integer g = 1; g <= groups; ++g)
    for (integer j = 1; j <= n; ++j)
      for (integer k = 1; k <= n; ++k) {
        ++npnt4;
        for (integer i = 1; i <= nh(g, L); ++i) {
          const ConvolutionWeights w = convolution_weights(hsera(g, i), dt);
          alfah(i, g, L) = w.alpha;
          complex& h = hserc(++npnt1(2));
          gh(npnt4) += (h * w.lambda).real();
          h *= w.alpha * w.lambda + w.mu;
        }
      }
}

}  // namespace karvo
