// Classic signal blocks: transport delays, a sample-and-hold, a delayed
// timer, a signal generator, a two-breakpoint ramp, a reference angle, the
// drivers that write sinusoidal series EMFs into the branch table, and a
// one-step phase advance of a three-phase set.
//
// Each block sets itself up while timezero is true and then runs every
// step, keeping its state in positional storage. Claims per call, in this
// order (n: samples of a delay, the nearest integer of T/delt cut to the
// maximum N and at least 1):
//   delay:  n + 2 stor   (time of the next sample; absolute stor index of
//                         the sample read and replaced next; n samples)
//   delayi: n + 3 stor   (time left to the next sample; absolute stor index
//                         of the oldest sample; n + 1 samples)
//   sampl2: 2 stor       timer3: 3 stor       sgen11: 11 stor
//   ramp2st: none        e_omegaref: 2 storf  esys1: 1 stor
//   ebr3p2, ebr1p2: 1 stor, then 2 storf (their e_omegaref)
//   edph2: 2 stor
// The stored sample positions are absolute indices into stor: an
// instance's base is the same in every step, so the index stays valid.
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

namespace signal_claims {
inline constexpr ClaimCounts sampl2{.stor = 2};
inline constexpr ClaimCounts timer3{.stor = 3};
inline constexpr ClaimCounts sgen11{.stor = 11};
inline constexpr ClaimCounts e_omegaref{.storf = 2};
inline constexpr ClaimCounts esys1{.stor = 1};
inline constexpr ClaimCounts ebr3p2{.stor = 1, .storf = 2};  // and ebr1p2
inline constexpr ClaimCounts edph2{.stor = 2};
}  // namespace signal_claims

// The 1-based location inside a ring of samples first .. last that the
// stored index names (an absolute index less base); a stored value outside
// the ring (a damaged restore, or storage of another layout) starts again
// at the first location. Every ring block bounds its stored position with
// it on every call.
integer ring_location(real stored, integer base, integer first, integer last);

// Number of samples of delay and delayi for delay time t and maximum n_max
// at the present time step (at least 1).
integer delay_samples(const real& t, const integer& n_max);

// X delayed by T, sampled every T/n (held between samples when N cuts n).
real delay(const real& t, const integer& n_max, const real& x);
// X delayed by T, interpolated linearly between the samples.
real delayi(const real& t, const integer& n_max, const real& x);
// X sampled every P (rounded to whole steps, at least one) and held.
real sampl2(const real& p, const real& x);
// V2 from `delay` after A <= B first holds, for at least `duration` and as
// long as A <= B holds; V1 otherwise.
real timer3(const real& delay, const real& duration, const real& a, const real& b, const real& v1,
            const real& v2);
// Type 1 sine, 2 three-level square wave, 3 or more the comb of harmonics
// s .. N of f; amplitude A; starts at t0, ramps up over Nr periods, then Nf
// periods at full amplitude; 0 outside.
real sgen11(const integer& type, const real& a, const real& f, const integer& start_harmonic,
            const integer& ramp_periods, const integer& full_periods, const real& t0);
// Y1 at and below X1, Y2 at and above X2, linear between.
real ramp2st(const real& x, const real& x1, const real& y1, const real& x2, const real& y2);
// The angle w t, kept within 0 .. 2 pi.
real e_omegaref(const real& omega);
// Three-phase EMFs V sin(w t + phi) into ebr; ss < 0 gives line-to-line
// output, a negative branch number reverses that phase, w < 0 runs the
// magnitude up from 0 over three cycles.
void esys1(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& v,
           const real& omega, const real& phi);
// Three-phase EMFs with a linear run-up of the magnitude over Tr.
void ebr3p2(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& v,
            const real& omega, const real& phi, const real& tr);
// One EMF with a linear run-up over Tr; dc != 0 gives a constant EMF.
void ebr1p2(const integer& ss, const integer& b, const real& v, const real& omega, const real& phi,
            const real& tr, const integer& dc);
// The set xa, xb, xc advanced by one time step at frequency f (fixed at
// time zero).
void edph2(const real& xa, const real& xb, const real& xc, real& ya, real& yb, real& yc, const real& f);

}  // namespace karvo
