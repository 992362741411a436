// Frequency-dependent lines in the mode domain ("FRE-DEP"): per mode a
// travel time, a fit of the characteristic impedance and a fit of the
// propagation function, and a fit per entry of the modal transformation
// matrix of which only the constant term is used. Each pole of a fit
// becomes a recursive convolution whose weights for the time step are
// computed here.
//
// A fit in the file form is c0 + sum r/(s + q), with its poles and residues
// in record groups of six (real parts, then imaginary parts); in the inline
// form it is k prod(1 + s/z) / prod(1 + s/q) with real zeros and poles, turned
// into partial fractions by frac.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/line_input.h"
#include "engine/input/nodemap.h"
#include "engine/lines/fits.h"
#include "engine/lines/line_setup.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

constexpr real kPoleLimit = kFitPoleLimit;
constexpr real kSmallestPole = kFitSmallestPole;

enum class FitKind { kImpedance, kPropagation, kTransform };

// One fit as read: its kept poles (decay rates q) and residues r, np of
// them, in e_tlint::pc and e_tlint::rc, and its constant term.
struct Fit {
  integer np = 0;
  real c0 = 0.0;
};

void check(const LineBlock& blk, const ListReader& r) {
  if (!r.ok()) line_read_failure(blk, r.status());
}

std::string line_label(integer line) { return "DSLINT: Line # " + std::to_string(line); }

// Warning 276: a fit with more than nd8 poles (or zeros) keeps nd8 of them.
void too_many(const LineBlock& blk, integer line) {
  if (blk.file_form) say({"Line/Cable Name :", std::string_view(blk.message_name)});
  outmsg(276, ndde::nd8, line, 0, 0.0, 0.0, getdum(0).view());
}

// Reads `count` values in direct records of up to six values each; value
// i (1-based) goes to store(i, v) when i <= keep, the others are read and
// dropped so that the reading stays in step.
template <class Store>
void read_groups(const LineBlock& blk, integer count, integer keep, Store store) {
  for (integer first = 1; first <= count; first += 6) {
    const integer in_record = std::min<integer>(6, count - first + 1);
    real v[6] = {};
    ListReader r(fnames::iunit);
    for (integer i = 0; i < in_record; ++i) r >> v[i];
    check(blk, r);
    for (integer i = 0; i < in_record; ++i)
      if (first + i <= keep) store(first + i, v[i]);
  }
}

Fit read_file_fit(const LineBlock& blk, integer line) {
  using e_tlint::pc;
  using e_tlint::rc;
  Fit f;
  integer np = 0;
  real unused = 0.0;
  line_position(blk);
  {
    ListReader r(fnames::iunit);
    r >> np >> f.c0 >> unused;
    check(blk, r);
  }
  if (np < 1) np = 0;
  integer keep = np;
  if (np > ndde::nd8) {
    too_many(blk, line);
    keep = ndde::nd8;
  }
  // Poles: real parts then imaginary parts, group by group; stored negated
  // as decay rates.
  for (integer first = 1; first <= np; first += 6) {
    const integer last = std::min<integer>(np, first + 5);
    read_groups(blk, last - first + 1, keep - first + 1,
                [&](integer i, real v) { pc(first + i - 1) = complex(-v, 0.0); });
    read_groups(blk, last - first + 1, keep - first + 1,
                [&](integer i, real v) { pc(first + i - 1) -= complex(0.0, v); });
  }
  for (integer first = 1; first <= np; first += 6) {
    const integer last = std::min<integer>(np, first + 5);
    read_groups(blk, last - first + 1, keep - first + 1,
                [&](integer i, real v) { rc(first + i - 1) = complex(v, 0.0); });
    read_groups(blk, last - first + 1, keep - first + 1,
                [&](integer i, real v) { rc(first + i - 1) += complex(0.0, v); });
  }
  f.np = keep;
  for (integer i = 1; i <= keep; ++i)
    if (!(std::abs(pc(i)) >= kSmallestPole) || !std::isfinite(std::abs(pc(i))) || !std::isfinite(std::abs(rc(i))))
      line_constants_error(blk, line_label(line) + ": a pole of zero magnitude or an invalid pole or residue");
  return f;
}

Fit read_inline_fit(const LineBlock& blk, integer line, FitKind kind) {
  using e_s7::p;
  using e_s7::z;
  Fit f;
  integer nz = 0;
  integer np = 0;
  real k = 0.0;
  line_position(blk);
  {
    ListReader r(fnames::iunit);
    r >> nz >> np >> k;
    check(blk, r);
  }
  if (nz < 1) nz = 0;
  if (np < 1) np = 0;
  // Both counts are bounded by the scratch tables before anything is read.
  // Only a pole count beyond them loses data (and is warned): the zeros
  // used are never more than the poles.
  if (np > ndde::nd8) too_many(blk, line);
  const integer keep_z = std::min(nz, ndde::nd8);
  const integer keep_p = std::min(np, ndde::nd8);
  read_groups(blk, nz, keep_z, [&](integer i, real v) { z(i) = v; });
  read_groups(blk, np, keep_p, [&](integer i, real v) { p(i) = v; });
  nz = keep_z;
  np = keep_p;

  // The cut at infinity: a pole there ends the fit before it, a zero there
  // after its pole. Only the zeros the file gave are examined.
  nz = std::min(nz, np);
  bool cut = false;
  for (integer i = 1; i <= np; ++i) {
    if (p(i) >= kPoleLimit) {
      np = i - 1;
      cut = true;
      break;
    }
    if (i <= nz && z(i) >= kPoleLimit) {
      np = i;
      cut = true;
      break;
    }
  }
  if (cut) nz = kind == FitKind::kPropagation ? std::min(nz, np - 1) : std::min(nz, np);
  if (nz < 1) nz = 0;
  if (np < 1) np = 0;

  for (integer i = 1; i <= np; ++i) {
    if (!(std::abs(p(i)) >= kSmallestPole) || !std::isfinite(p(i)))
      line_constants_error(blk, line_label(line) + ": a pole of zero magnitude or an invalid pole");
    for (integer j = i + 1; j <= np; ++j)
      if (p(j) == p(i)) line_constants_error(blk, line_label(line) + ": two equal poles in one fit");
  }
  for (integer i = 1; i <= nz; ++i)
    if (z(i) == 0.0 || !std::isfinite(z(i))) line_constants_error(blk, line_label(line) + ": a zero at s = 0");
  real gain = k;
  frac(nz, np, gain, f.c0, 1);
  for (integer i = 1; i <= np; ++i) {
    e_tlint::pc(i) = complex(p(i), 0.0);
    e_tlint::rc(i) = complex(e_s7::a(i), 0.0);
  }
  f.np = np;
  if (!std::isfinite(f.c0)) line_constants_error(blk, line_label(line) + ": the fit has no finite expansion");
  for (integer i = 1; i <= np; ++i)
    if (!std::isfinite(e_s7::a(i))) line_constants_error(blk, line_label(line) + ": the fit has no finite expansion");
  return f;
}

}  // namespace

ConvolutionWeights convolution_weights(complex q, real dt) {
  ConvolutionWeights w;
  const complex x = q * dt;
  w.alpha = std::exp(-x);
  if (std::abs(x) < 1e-3) {
    // The closed forms cancel to nothing for a slow pole: their series.
    w.lambda = dt * (0.5 + x * (-1.0 / 6.0 + x * (1.0 / 24.0 + x * (-1.0 / 120.0 + x / 720.0))));
    w.mu = dt * (0.5 + x * (-1.0 / 3.0 + x * (1.0 / 8.0 + x * (-1.0 / 30.0 + x / 144.0))));
    w.integral = dt * (1.0 + x * (-0.5 + x * (1.0 / 6.0 + x * (-1.0 / 24.0 + x / 120.0))));
  } else {
    const complex f = (1.0 - w.alpha) / x;
    w.lambda = (1.0 - f) / q;
    w.mu = (f - w.alpha) / q;
    w.integral = (1.0 - w.alpha) / q;
  }
  return w;
}

bool frac(const integer& nz, const integer& np, real& k, real& c0, const integer& flag) {
  using e_s7::a;
  using e_s7::p;
  using e_s7::z;
  for (integer i = 1; i <= np; ++i)
    for (integer j = i + 1; j <= np; ++j)
      if (p(i) == p(j)) {
        for (integer m = 1; m <= np; ++m) a(m) = 0.0;
        c0 = 0.0;
        return false;
      }
  if (flag == 1)
    for (integer i = 1; i <= np; ++i) k = i > nz ? k * p(i) : k * p(i) / z(i);
  for (integer i = 1; i <= np; ++i) {
    real r = k;
    for (integer j = 1; j <= np; ++j) {
      if (j <= nz) {
        r *= z(j) - p(i);
        if (j != i) r /= p(j) - p(i);
      } else if (j != i) {
        r /= p(j) - p(i);
      }
    }
    a(i) = r;
  }
  if (nz < np) {
    c0 = 0.0;
  } else {
    real c = k;
    for (integer i = 1; i <= nz; ++i) c *= z(i) / p(i);
    for (integer j = nz + 1; j <= np; ++j) c /= p(j);
    for (integer i = 1; i <= np; ++i) c -= a(i) / p(i);
    c0 = c;
  }
  return true;
}

void fredep(LineBlock& blk, LineTotals& t, integer line, integer record2_n, integer subsystem_base, integer node_base,
            integer position0, std::int64_t term0) {
  using namespace e_s7;
  integer n = 0;
  {
    unit(fnames::iunit).backspace();
    ListReader r(fnames::iunit);
    FStr<8> keyword;
    integer unused = 0;
    integer k_ss = 0;
    integer m_ss = 0;
    r >> keyword >> n;
    if (blk.file_form)
      r >> unused >> unused >> unused;
    else
      r >> unused >> k_ss >> m_ss;
    check(blk, r);
    line_conductors(blk, line, n, record2_n, subsystem_base, k_ss, m_ss, position0);
  }
  line_read_options(blk);
  inflength(line) = blk.inflength;
  const integer k_ss = kss(line);
  const integer m_ss = mss(line);
  const real dt = e_s1::delt;

  line_claim(blk, term0, std::int64_t{n} * n, ndde::nd32, "TRANSFORMS", "transformation terms");
  for (integer g = 1; g <= n; ++g) {
    const integer e = position0 + g;
    const std::int64_t row = term0 + std::int64_t{g - 1} * n;
    fk(e, 1) = fk(e, 2) = 0.0;
    fm(e, 1) = fm(e, 2) = 0.0;
    for (integer j = 1; j <= n; ++j) {
      ti(row + j) = 0.0;
      npolet(row + j) = 0;
    }
    line_position(blk);
    integer local_k = 0;
    integer local_m = 0;
    real tau = 0.0;
    {
      ListReader r(fnames::iunit);
      r >> local_k >> local_m >> tau;
      check(blk, r);
    }
    if (!blk.file_form) {
      const integer nk = line_end_node(blk, node_base, local_k, k_ss);
      const integer nm = line_end_node(blk, node_base, local_m, m_ss);
      if (nk < 1 || nm < 1) line_grounded_end(blk, false, line);
      knode(e) = nk;
      mnode(e) = nm;
    }
    line_travel_time(blk, tau, e, g, t.ntwbufu);

    for (integer which = 0; which < n + 2; ++which) {
      const FitKind kind = which == 0 ? FitKind::kImpedance : which == 1 ? FitKind::kPropagation : FitKind::kTransform;
      const Fit f = blk.file_form ? read_file_fit(blk, line) : read_inline_fit(blk, line, kind);
      const auto& pc = e_tlint::pc;
      const auto& rc = e_tlint::rc;
      if (kind == FitKind::kImpedance) {
        line_claim(blk, t.npolzu, f.np, ndde::nd35, "SURGEPOLES", "characteristic-impedance poles");
        npolez(e) = f.np;
        // The impedance the fit presents over one step: the constant term
        // plus each pole's kernel integrated over the step.
        real sum = f.c0;
        for (integer i = 1; i <= f.np; ++i) {
          const std::int64_t q = ++t.npolzu;
          const ConvolutionWeights w = convolution_weights(pc(i), dt);
          zreq(q) = w.integral * rc(i);
          // A pole without residue contributes nothing.
          zgc(q) = zreq(q) == complex(0.0, 0.0) ? complex(0.0, 0.0) : w.alpha / zreq(q);
          sum += zreq(q).real();
        }
        if (!(sum != 0.0) || !std::isfinite(sum))
          line_constants_error(blk, line_label(line) + ", mode " + std::to_string(g) +
                                        ": the characteristic-impedance fit gives no conductance (its step impedance is 0)");
        a0y(e) = 1.0 / sum;
      } else if (kind == FitKind::kPropagation) {
        line_claim(blk, t.npolau, f.np, ndde::nd34, "ATTPOLES", "propagation poles");
        npolea(e) = f.np;
        a0a(e) = f.c0;
        for (integer i = 1; i <= f.np; ++i) {
          const std::int64_t q = ++t.npolau;
          const ConvolutionWeights w = convolution_weights(pc(i), dt);
          alphaa(q) = w.alpha;
          lamdaa(q) = w.lambda * rc(i);
          mua(q) = w.mu * rc(i);
        }
      } else {
        const integer j = which - 1;
        ti(row + j) = f.c0;
        npolet(row + j) = f.np;
      }
    }
  }
  t.ntermtu = term0 + std::int64_t{n} * n;
  modal_conductance(n, position0, term0);
}

}  // namespace karvo
