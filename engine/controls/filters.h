// Filter design and transfer functions.
//
// - filn15: Butterworth or Chebyshev filter, low-pass, high-pass, band-pass
//   or band-stop, order 1..10 (even for the band classes), designed by
//   chlpfn; filn15_pre turns band edges into centre frequency and quality
//   factor.
// - tfnn35: Num(s/WC) / Den(s/WC), order 1..10.
// - tfdn10: the state-space engine of both: companion form from the
//   Markov parameters, trapezoidal discretisation, one step per call. In
//   input mode 1 it is the bilinear transform of the transfer function.
//
// Both blocks design on the first step of every run (also after a snapshot
// start, keeping the restored state) and whenever a compared parameter
// moves by more than 1e-6; between designs a step costs one N x N
// matrix-vector product.
//
// Polynomials are 11 reals in ascending powers of s. Claims per call:
//   filn15  25 stor, then tfdn10's storf
//   tfnn35  56 stor, then tfdn10's storf
//   tfdn10  N x N + 2N + 2 storf
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

inline constexpr integer kMaxFilterOrder = 10;
inline constexpr integer kPolySize = 11;

namespace filter_claims {
constexpr ClaimCounts tfdn10(integer n) { return ClaimCounts{.storf = n * n + 2 * n + 2}; }
constexpr ClaimCounts filn15(integer n) { return ClaimCounts{.stor = 25, .storf = n * n + 2 * n + 2}; }
constexpr ClaimCounts tfnn35(integer n) { return ClaimCounts{.stor = 56, .storf = n * n + 2 * n + 2}; }
}  // namespace filter_claims

// Centre frequency sqrt(lower x upper) and quality factor centre / (upper -
// lower) of a band.
void filn15_pre(const real& lower, const real& upper, real& centre, real& q);

// kind 1 Butterworth, 2 Chebyshev (ripple r in dB); cls 1 low-pass, 2
// high-pass, 3 band-pass, 4 band-stop; f in Hz (cut-off, or centre with
// quality factor q); mode: input mode of tfdn10.
void filn15(const integer& n, const real& f, const real& q, const real& r, const integer& kind, const integer& cls,
            const integer& mode, const real& x, real& y);

// Num(s/WC) / Den(s/WC) of order n; init is the state at time zero.
void tfnn35(const integer& n, const real* num, const real* den, const real* init, const integer& mode,
            const real& wc, const real& x, real& y);

// State-space engine: designs from num and den (altered in place: reversed
// and normalised) when redesign is 1; mode 1 takes the mean of the present
// and the previous input.
void tfdn10(const integer& n, real* num, real* den, const real* init, const integer& mode, const integer& redesign,
            const real& x, real& y);

// Denominator and numerator (11 places each) of the filter with angular
// frequency w.
void chlpfn(const integer& n, const real& r, const real& w, const real& q, const integer& kind, const integer& cls,
            real* den, real* num);

// Real parts of the coefficients of (s - p1)...(s - pm), ascending.
void polycn(const complex* p, const integer& m, real* out);
// Real parts of the coefficients of the product of m quadratic factors
// first(i) s^2 + second(i) s + third(i), ascending.
void polyqn(const complex* first, const complex* second, const complex* third, const integer& m, real* out);
// Mode 1: coefficient k of both polynomials divided by w^k (k = 1..m);
// mode 2: multiplied by w^k, then coefficients 0..m reversed.
void cscaln(const integer& m, const real& w, const integer& mode, real* p1, real* p2);
// Inverse of the n x n matrix a with leading dimension lda.
void swminn(const real* a, const integer& n, const integer& lda, real* ainv);

}  // namespace karvo
