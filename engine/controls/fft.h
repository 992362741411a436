// On-line frequency scanner and its companions.
//
// - ftn180 samples a signal M = 2N + 2 times per period of its fundamental
//   f0, each sample interpolated linearly to its exact instant, optionally
//   after a sixth-order Butterworth anti-aliasing filter (pfft49), and after
//   every sample takes the FFT (ftcaln) of the last M samples in slot order.
//   It outputs harmonics 1..N (magnitude, phase) and DC, corrected for the
//   anti-aliasing filter (zftn) when that is on, and holds them between
//   samples. Slot 1 holds the samples at whole periods, so the phases refer
//   to the instants m/f0.
// - ftseqn turns the phasors of three phases into sequence components.
// - ftrac2 tracks the frequency from the advance of the fundamental's phase
//   between enabled calls (one per period).
//
// Phase forms (ftn180, ftseqn): 0 radians, 1 degrees, 2 radians referred to
// a sine (+pi/2, wrapped into (-pi, pi]), 3 degrees referred to a sine.
//
// Claims per call:
//   ftn180  1 storf, 49 stor (pfft49's, passed over when the filter is off),
//           then 2M + 2 stor
//   pfft49  49 stor        ftrac2  2 stor
//   ftcaln, zftn, ftseqn   none
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

namespace fft_claims {
inline constexpr integer kFilterStor = 49;
// The claim of ftn180 for N harmonics (M = 2N + 2 points).
constexpr ClaimCounts ftn180(integer n) { return ClaimCounts{.stor = kFilterStor + 2 * (2 * n + 2) + 2, .storf = 1}; }
inline constexpr ClaimCounts pfft49{.stor = kFilterStor};
inline constexpr ClaimCounts ftrac2{.stor = 2};
}  // namespace fft_claims

// Number of points M = 2N + 2 when it is one the transform takes (16, 32,
// 64, 128, 256 or 512), else 0.
integer fft_points(integer n);

// The on-line frequency scanner. mag_form 0 gives RMS values (peak x
// 0.707106781186548), any other peak values; filter 1 uses the
// anti-aliasing filter; slot is the slot (1..M) of the sample taken in this
// step, 0 when none; mag and phase hold N values each.
void ftn180(const integer& mag_form, const integer& phase_form, const integer& n, const integer& filter,
            const integer& unused, const real& f0, const real& x, integer& slot, real* mag, real* phase, real& dc);

// Sixth-order low-pass 1 / (c0 + c1 (s/w) + ... + c6 (s/w)^6), w = 2 pi fc,
// by the trapezoidal rule; designed at time zero and when redesign is not 0.
// c holds c0..c6.
real pfft49(const real& x, const real& fc, const real* c, const integer& redesign);

// Radix-2 FFT of the M = 2N + 2 samples x: peak magnitudes and cosine
// phases (radians) of harmonics 1..N, and the DC component. M must be one
// of the allowed counts.
void ftcaln(const real* x, const integer& n, real* mag, real* phase, real& dc);

// Undoes the anti-aliasing filter's gain and phase lag at harmonics 1..N.
void zftn(const integer& n, real* mag, real* phase);
// The correction tables, j = 1..255 (gain G(j) and phase lag L(j) of the
// normalised filter at the frequency j/216), as zftn uses them.
real zftn_gain(integer j);
real zftn_lag(integer j);

// Sequence components of n harmonics of phases a, b, c, in place: on entry
// magnitudes and phases (radians) of a, b, c; on exit those of the
// positive, negative and zero sequences, phases in phase_form.
void ftseqn(const integer& n, const integer& phase_form, real* ma, real* mb, real* mc, real* pa, real* pb,
            real* pc);

// Frequency tracker: enable acts when it is 1; units 0 or 2 radians, any
// other value degrees; f_init taken at time zero; f the estimate (Hz).
void ftrac2(const integer& enable, const integer& units, const real& phase, const real& f_init, real& f);

}  // namespace karvo
