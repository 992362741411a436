#include "engine/controls/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/storage/model_support.h"
#include "engine/storage/positional.h"
#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

// A compared parameter that moves by more than this calls for a new design.
constexpr real kChange = 1e-6;
// Largest Chebyshev ripple with a defined design (10 log10 2 dB).
constexpr real kMaxRipple = 3.0103;

using Poly = std::array<real, kPolySize>;

// The order stop of the state-space engine, taken before any array is
// touched.
void check_order(integer n) {
  if (n >= 1 && n <= kMaxFilterOrder) return;
  fwrite(kvoio::iout, "(/,1X,'TRANSFER FUNCTION:')", {});
  if (n > kMaxFilterOrder) {
    fwrite(kvoio::iout, "(1X,'ARRAY OVERFLOW: ORDER OF DENOMINATOR')", {});
    fwrite(kvoio::iout, "(1X,'CANNOT BE GREATER THAN ',I3,'.')", {kMaxFilterOrder});
    fwrite(kvoio::iout, "(1X,'TRY FACTORING THE TRANSFER FUNCTION AND')", {});
    fwrite(kvoio::iout, "(1X,'USE TWO OR MORE CASCADED BLOCKS.')", {});
  } else {
    fwrite(kvoio::iout, "(1X,'ORDER OF DENOMINATOR MUST BE AT LEAST ',I3,'.')", {integer{1}});
  }
  refuse("TFDN10 Error: Check Non-Standard Messages", "TFDN10");
}

// Divides both polynomials by the leading denominator coefficient (H(s)
// unchanged) when it is not 0. The engine refuses a leading coefficient
// below 1e-20 as a missing highest power; in powers of s a sound high-order
// design has one far below that (1/W^10 for a tenth-order low-pass at W), so
// the designs reach it with a leading 1.
void normalise_leading(integer n, Poly& num, Poly& den) {
  const real lead = den[static_cast<std::size_t>(n)];
  if (lead == 0.0) return;
  for (integer i = 0; i <= n; ++i) {
    num[static_cast<std::size_t>(i)] /= lead;
    den[static_cast<std::size_t>(i)] /= lead;
  }
}

// Compares a parameter with its stored value; a move above kChange is
// stored and marks the block as changed.
void compare(real& stored, real v, bool& changed) {
  if (std::abs(v - stored) > kChange) {
    stored = v;
    changed = true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void filn15_pre(const real& lower, const real& upper, real& centre, real& q) {
  if (lower >= upper) refuse("Upper Freq. must be greater than Lower Freq.", "FILN15");
  if (lower <= 0.0) refuse("Lower Freq. must be greater than zero.", "FILN15");
  centre = std::sqrt(lower * upper);
  q = centre / (upper - lower);
}

void filn15(const integer& n, const real& f, const real& q, const real& r, const integer& kind, const integer& cls,
            const integer& mode, const real& x, real& y) {
  check_order(n);
  const Loc<real> s = claim_stor(25);
  bool changed = e_s1::firststep;
  if (e_s1::timezero) {
    s(1) = f;
    s(2) = r;
    s(3) = q;
  } else {
    compare(s(1), f, changed);
    compare(s(2), r, changed);
    compare(s(3), q, changed);
  }
  if (!changed) {
    tfdn10(n, &s(15), &s(4), nullptr, mode, 0, x, y);
    return;
  }
  // Parameters without a defined design are refused before it.
  if (!(f > 0.0)) refuse("Filter frequency must be greater than zero.", "FILN15");
  if (kind == 2 && !(r > 0.0 && r <= kMaxRipple))
    refuse("Chebyshev ripple must be above 0 and at most 3.0103 dB.", "FILN15");
  if ((cls == 3 || cls == 4) && !(q > 0.0)) refuse("Quality factor must be greater than zero.", "FILN15");
  Poly den{};
  Poly num{};
  chlpfn(n, r, kTwoPi * f, q, kind, cls, den.data(), num.data());
  for (integer i = 1; i <= kPolySize; ++i) {
    s(3 + i) = den[static_cast<std::size_t>(i - 1)];
    s(14 + i) = num[static_cast<std::size_t>(i - 1)];
  }
  normalise_leading(n, num, den);
  const std::array<real, kMaxFilterOrder> zero{};
  tfdn10(n, num.data(), den.data(), zero.data(), mode, 1, x, y);
}

void tfnn35(const integer& n, const real* num, const real* den, const real* init, const integer& mode,
            const real& wc, const real& x, real& y) {
  check_order(n);
  const Loc<real> s = claim_stor(56);
  bool changed = e_s1::firststep;
  if (e_s1::timezero) {
    for (integer k = 1; k <= n + 1; ++k) {
      s(k) = num[k - 1];
      s(11 + k) = den[k - 1];
    }
    s(23) = wc;
  } else {
    for (integer k = 1; k <= n + 1; ++k) {
      compare(s(k), num[k - 1], changed);
      compare(s(11 + k), den[k - 1], changed);
    }
    compare(s(23), wc, changed);
  }
  if (!changed) {
    tfdn10(n, &s(24), &s(35), init, mode, 0, x, y);
    return;
  }
  if (!(std::abs(wc) >= 1e-20)) refuse("Characteristic frequency must not be zero.", "TFNN35");
  for (integer k = 1; k <= kPolySize; ++k) {
    s(23 + k) = num[k - 1];
    s(34 + k) = den[k - 1];
  }
  cscaln(n, wc, 1, &s(24), &s(35));
  Poly nu{};
  Poly de{};
  for (integer k = 1; k <= kPolySize; ++k) {
    nu[static_cast<std::size_t>(k - 1)] = s(23 + k);
    de[static_cast<std::size_t>(k - 1)] = s(34 + k);
  }
  // A zero leading coefficient is looked for where it means something: in
  // the caller's coefficients of s/WC (a zero of them is left for the
  // engine's report).
  if (std::abs(den[n]) >= 1e-20) normalise_leading(n, nu, de);
  tfdn10(n, nu.data(), de.data(), init, mode, 1, x, y);
}

// ---------------------------------------------------------------------------

void tfdn10(const integer& n, real* num, real* den, const real* init, const integer& mode, const integer& redesign,
            const real& x, real& y) {
  check_order(n);
  const Loc<real> f = claim_storf(n * n + 2 * n + 2);
  const integer ib = n * n;          // input vector ib+1 .. ib+n
  const integer is = n * n + n;      // state is+1 .. is+n
  const integer id = n * n + 2 * n + 1;  // direct term
  const integer ip = id + 1;             // previous input
  if (flag_equals_one(redesign)) {
    if (e_s1::timezero)
      for (integer i = 1; i <= n; ++i) f(is + i) = init[i - 1];
    for (integer i = 0, j = n; i < j; ++i, --j) {
      std::swap(num[i], num[j]);
      std::swap(den[i], den[j]);
    }
    if (std::abs(den[0]) < 1e-20) {
      for (std::string_view l : {"Ill conditioned coeffficient matrix in", "non-linear transfer function block.",
                                 "Denominator should be of higher order than",
                                 "than the order of Numerator. Do you have zero", "coefficients in the Denominator?"})
        write_free(kvoio::iout, {l});
      refuse("TFDN10 Error: Check Non-Standard Messages", "TFDN10");
    }
    const real lead = den[0];
    for (integer i = 0; i <= n; ++i) {
      num[i] /= lead;
      den[i] /= lead;
    }
    den[0] = 1.0;
    // Markov parameters of the descending arrays.
    std::array<real, kPolySize> c{};
    for (integer j = 1; j <= n + 1; ++j) {
      real v = num[j - 1];
      for (integer k = 2; k <= j; ++k) v -= den[k - 1] * c[static_cast<std::size_t>(j - k)];
      c[static_cast<std::size_t>(j - 1)] = v;
    }
    // (I - hA)^-1 (I + hA) and delt (I - hA)^-1 beta, A the companion
    // matrix: A(i, i+1) = 1, A(n, i) = -coefficient of s^(i-1). The
    // coefficients of a high order in s span many decades (W^10 for a
    // tenth-order filter at W), which makes I - hA numerically singular.
    // With S = diag(Ws^(i-1)), A = Ws S B S^-1 where B is the companion
    // matrix of the polynomial in s/Ws, so I -+ hA = S (I -+ h Ws B) S^-1;
    // Ws, a power of two near the size of the roots, makes B's entries of
    // order 1 and the scaling by S exact.
    // The largest |a_k|^(1/(n-k)) bounds the size of the roots.
    real ws = 0.0;
    for (integer k = 0; k < n; ++k) {
      const real a = std::abs(den[n - k]);  // coefficient of s^k
      if (a > 0.0) ws = std::max(ws, std::pow(a, 1.0 / (n - k)));
    }
    if (!(ws > 0.0 && std::isfinite(ws))) ws = 1.0;
    int e2 = 0;
    std::frexp(ws, &e2);
    ws = std::ldexp(1.0, e2);
    std::array<real, kMaxFilterOrder + 1> sc{};  // sc[i] = Ws^(i-1)
    sc[1] = 1.0;
    for (integer i = 2; i <= n; ++i) sc[static_cast<std::size_t>(i)] = sc[static_cast<std::size_t>(i - 1)] * ws;
    const real h = 0.5 * e_s1::delt * ws;
    constexpr integer ld = kMaxFilterOrder;
    std::array<real, ld * ld> mi{};
    std::array<real, ld * ld> mp{};
    const auto at = [](integer i, integer j) { return static_cast<std::size_t>((j - 1) * ld + i - 1); };
    for (integer i = 1; i <= n; ++i) {
      mi[at(i, i)] = 1.0;
      mp[at(i, i)] = 1.0;
    }
    for (integer i = 1; i < n; ++i) {
      mi[at(i, i + 1)] -= h;
      mp[at(i, i + 1)] += h;
    }
    for (integer i = 1; i <= n; ++i) {
      // B(n, i) = A(n, i) Ws^(i-1) / Ws^n
      const real b = -den[n - i + 1] * sc[static_cast<std::size_t>(i)] / (sc[static_cast<std::size_t>(n)] * ws);
      mi[at(n, i)] -= h * b;
      mp[at(n, i)] += h * b;
    }
    std::array<real, ld * ld> inv{};
    swminn(mi.data(), n, ld, inv.data());
    for (integer i = 1; i <= n; ++i) {
      const real si = sc[static_cast<std::size_t>(i)];
      for (integer j = 1; j <= n; ++j) {
        real v = 0.0;
        for (integer k = 1; k <= n; ++k) v += inv[at(i, k)] * mp[at(k, j)];
        f((j - 1) * n + i) = si * v / sc[static_cast<std::size_t>(j)];
      }
      real g = 0.0;
      for (integer k = 1; k <= n; ++k) g += inv[at(i, k)] * c[static_cast<std::size_t>(k)] / sc[static_cast<std::size_t>(k)];
      f(ib + i) = e_s1::delt * si * g;
    }
    f(id) = c[0];
  }
  real u = x;
  if (mode == 1) {
    u = 0.5 * (x + f(ip));
    f(ip) = x;
  }
  std::array<real, kMaxFilterOrder> z{};
  const real* phi = &f(1);
  for (integer j = 0; j < n; ++j) {
    const real sj = f(is + 1 + j);
    const real* col = phi + static_cast<std::size_t>(j) * static_cast<std::size_t>(n);
    for (integer i = 0; i < n; ++i) z[static_cast<std::size_t>(i)] += col[i] * sj;
  }
  for (integer i = 1; i <= n; ++i) f(is + i) = z[static_cast<std::size_t>(i - 1)] + f(ib + i) * u;
  y = f(is + 1) + f(id) * x;
}

// ---------------------------------------------------------------------------

void chlpfn(const integer& n, const real& r, const real& w, const real& q, const integer& kind, const integer& cls,
            real* den, real* num) {
  for (integer i = 0; i < kPolySize; ++i) den[i] = num[i] = 0.0;
  const bool band = cls == 3 || cls == 4;
  if (band && n % 2 != 0) {
    fwrite(kvoio::iout, "(/,1X,'WARNING: BANDPASS OR BANDSTOP FILTER ORDER')", {});
    fwrite(kvoio::iout, "(1X,'MUST BE AN EVEN NUMBER; CHANGE ORDER FROM ',I2)", {n});
    fwrite(kvoio::iout, "(/' **** EXECUTION TERMINATING  ****'/)", {});
    karvo_quit("OUTMSG", 0);
  }
  if (cls < 1 || cls > 4) return;
  const integer m = band ? n / 2 : n;
  const bool cheb = kind == 2;
  const real g = cheb && m % 2 == 0 ? std::pow(10.0, -0.05 * r) : 1.0;
  real a = 1.0, b = 1.0, c = 1.0;
  if (cheb) {
    const real e = 1.0 / std::sqrt(std::pow(10.0, 0.1 * r) - 1.0);
    const real v = std::pow(e + std::sqrt(e * e + 1.0), 1.0 / m);
    a = (v - 1.0 / v) / 2.0;
    b = (v + 1.0 / v) / 2.0;
    // e is at least 1 within the accepted ripples; rounding at the bound
    // must not make the root imaginary.
    c = std::cosh(std::log(e + std::sqrt(std::max(0.0, e * e - 1.0))) / m);
    if (cls == 1) c = 1.0 / c;
  }
  std::array<complex, kPolySize> p{};
  complex prod = 1.0;
  for (integer i = 1; i <= m; ++i) {
    const real th = ((i - 0.5) / m + 0.5) * kPi;
    p[static_cast<std::size_t>(i - 1)] = complex(a * std::cos(th), b * std::sin(th));
    prod *= -p[static_cast<std::size_t>(i - 1)];
  }
  const real k = g * prod.real();
  if (cls == 1 || cls == 2) {
    polycn(p.data(), m, den);
    num[0] = k;
    cscaln(m, w * c, cls, den, num);
    return;
  }
  std::array<complex, kPolySize> f1{}, f2{}, f3{};
  for (integer i = 0; i < m; ++i) {
    const complex pi = p[static_cast<std::size_t>(i)];
    if (cls == 3) {
      f1[static_cast<std::size_t>(i)] = c * q / w;
      f2[static_cast<std::size_t>(i)] = -pi;
      f3[static_cast<std::size_t>(i)] = c * q * w;
    } else {
      f1[static_cast<std::size_t>(i)] = -pi;
      f2[static_cast<std::size_t>(i)] = c * w / q;
      f3[static_cast<std::size_t>(i)] = -pi * w * w;
    }
  }
  polyqn(f1.data(), f2.data(), f3.data(), m, den);
  if (cls == 3) {
    num[m] = k;
  } else {
    std::array<complex, kPolySize> one{}, zero{}, w2{};
    one.fill(1.0);
    w2.fill(w * w);
    polyqn(one.data(), zero.data(), w2.data(), m, num);
    for (integer i = 0; i < kPolySize; ++i) num[i] *= k;
  }
}

void polycn(const complex* p, const integer& m, real* out) {
  std::array<complex, kPolySize + 1> t{};  // t[k] is place k (1-based)
  t[static_cast<std::size_t>(m + 1)] = 1.0;
  t[static_cast<std::size_t>(m)] = -p[0];
  for (integer j = 2; j <= m; ++j)
    for (integer k = m + 1 - j; k <= m; ++k)
      t[static_cast<std::size_t>(k)] -= p[j - 1] * t[static_cast<std::size_t>(k + 1)];
  for (integer i = 1; i <= kPolySize; ++i) out[i - 1] = t[static_cast<std::size_t>(i)].real();
}

void polyqn(const complex* first, const complex* second, const complex* third, const integer& m, real* out) {
  std::array<complex, kPolySize + 2> t{};  // 1-based places
  t[1] = third[0];
  t[2] = second[0];
  t[3] = first[0];
  for (integer j = 2; j <= m; ++j) {
    std::array<complex, kPolySize + 2> u{};
    for (integer k = 1; k <= 2 * j - 1; ++k) {
      const complex v = t[static_cast<std::size_t>(k)];
      u[static_cast<std::size_t>(k)] += v * third[j - 1];
      u[static_cast<std::size_t>(k + 1)] += v * second[j - 1];
      u[static_cast<std::size_t>(k + 2)] += v * first[j - 1];
    }
    t = u;
  }
  for (integer i = 1; i <= kPolySize; ++i) out[i - 1] = t[static_cast<std::size_t>(i)].real();
}

void cscaln(const integer& m, const real& w, const integer& mode, real* p1, real* p2) {
  if (mode == 1) {
    real wk = 1.0;
    for (integer k = 1; k <= m; ++k) {
      wk *= w;
      p1[k] /= wk;
      p2[k] /= wk;
    }
  } else if (mode == 2) {
    real wk = 1.0;
    for (integer k = 1; k <= m; ++k) {
      wk *= w;
      p1[k] *= wk;
      p2[k] *= wk;
    }
    for (integer i = 0, j = m; i < j; ++i, --j) {
      std::swap(p1[i], p1[j]);
      std::swap(p2[i], p2[j]);
    }
  }
}

void swminn(const real* a, const integer& n, const integer& lda, real* ainv) {
  if (n < 1 || n > kMaxFilterOrder || lda < n) return;  // no work array for it
  std::array<real, kMaxFilterOrder * kMaxFilterOrder> w{};
  std::array<integer, kMaxFilterOrder> l{};
  std::array<integer, kMaxFilterOrder> m{};
  for (integer j = 0; j < n; ++j)
    for (integer i = 0; i < n; ++i)
      w[static_cast<std::size_t>(j * n + i)] = a[j * lda + i];
  real d = 0.0;
  minv(w.data(), 0, n, d, l.data(), m.data());
  for (integer j = 0; j < n; ++j)
    for (integer i = 0; i < n; ++i)
      ainv[j * lda + i] = w[static_cast<std::size_t>(j * n + i)];
}

}  // namespace karvo
