// Frequency, fundamental-wave and phase meters: meters that follow the
// fundamental of the network, synchronised to zero crossings of the
// measured signals or to an internal reference rotating at a given
// frequency. Called once per step per instance (e_fwav1_cfg once in the
// configuration pass, after component_id).
//
// - fwav22: frequency and voltage of a three-phase bus from the instants at
//   which the sector flags rise (one every 60 degrees in a positive-sequence
//   set), with a plausibility window on each interval, the mean of the last
//   six, smoothing updated every 1 ms from 0.1 s, a hold while the voltage
//   is low, and the unbalance warning (message 263). e_fwav1_cfg and
//   e_fwav1_exe are its configured form, with crossing instants
//   interpolated inside the step and a per-unit voltage.
// - vrms10, arms10, crms10, crms11: RMS of the fundamental by correlation
//   with a reference sine restarted at the zero crossings of the lagged
//   input.
// - d1ph10: phase difference between a signal and a reference sine from the
//   instants just after their zero passages.
// - mphase3ps, mphase1ps: phase of a three-phase set or of one signal
//   against a reference rotating at frequency F, filtered by realpole.
//
// Sector flags of va, vb, vc, in this order: va > 0, vc <= 0, vb > 0,
// va <= 0, vc > 0, vb <= 0.
//
// Claims per call:
//   fwav22: 22 stor
//   e_fwav1_cfg: 7 rtcf; e_fwav1_exe: 7 stori, 15 storf, 7 rtcf (read)
//   vrms10, arms10, crms10: 10 stor; crms11: 11 stor
//   d1ph10: 10 stor
//   mphase3ps: 11 storf, 4 stori (the angle, then two realpole)
//   mphase1ps: 13 storf, 4 stori (1 / (w delt), the angle, the previous
//     input, then two realpole)
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

namespace frequency_claims {
inline constexpr ClaimCounts fwav22{.stor = 22};
inline constexpr ClaimCounts rms10{.stor = 10};  // vrms10, arms10, crms10
inline constexpr ClaimCounts crms11{.stor = 11};
inline constexpr ClaimCounts d1ph10{.stor = 10};
inline constexpr ClaimCounts mphase3ps{.stori = 4, .storf = 11};
inline constexpr ClaimCounts mphase1ps{.stori = 4, .storf = 13};
}  // namespace frequency_claims

// The configured frequency meter: what e_fwav1_cfg writes and e_fwav1_exe
// reads back, and the places of e_fwav1_exe's state.
struct Fwav1Layout {
  static constexpr ClaimCounts cfg{.rtcf = 7};
  static constexpr ClaimCounts exe{.stori = 7, .storf = 15, .rtcf = 7};
  // rtcf positions
  static constexpr integer kVr = 1, kW0 = 2, kTs = 3, kJ = 4, kJOverTs = 5, kJW0 = 6, kInvVr = 7;
  // stori positions: the awaited sector flag (1 .. 6), then the six flags
  static constexpr integer kAwaited = 1, kFlags = 2;
  // storf positions
  static constexpr integer kEdgeTime = 1, kNextUpdate = 2, kMeasured = 3, kSlow = 4, kOutput = 5, kIntervals = 6,
                           kVoltage = 12, kPrevious = 13;
};

// Frequency (Hz), angular frequency (rad/s), ts (slow estimate - wo) and
// voltage (kV) of the phase voltages va, vb, vc of a bus of base vr (kV)
// and rated angular frequency wo (rad/s), smoothed with ts (s).
void fwav22(const real& va, const real& vb, const real& vc, const real& vr, const real& wo, const real& ts,
            real& f, real& w, real& dev, real& v);
// Base voltage vr (kV), rated frequency f (Hz), time constant ts (s).
void e_fwav1_cfg(const real& vr, const real& f, const real& ts);
// v: va, vb, vc. Angular frequency (rad/s), ts (slow estimate - w0) and
// the voltage in per unit of vr.
void e_fwav1_exe(const real* v, real& w, real& dev, real& vpu);

// RMS of the fundamental of frequency f (Hz) of the voltage of node n1
// against node n2 (0 is ground), with output and input time constants.
real vrms10(const integer& ss, const integer& n1, const integer& n2, const real& t_out, const real& f,
            const real& t_in);
// The same of the signal x.
real arms10(const real& x, const real& t_out, const real& f, const real& t_in);
// The same of the current from node q towards node p (cdc).
real crms10(const integer& ss, const integer& p, const integer& q, const real& t_out, const real& f,
            const real& t_in);
// The same of the current of branch br.
real crms11(const integer& ss, const integer& br, const real& t_out, const real& f, const real& t_in);
// Phase difference (rad) by which x leads the reference a sin(w t + phase
// in degrees).
real d1ph10(const real& x, const real& phase, const real& w, const real& a);
// Phase of the set va, vb, vc against the reference cos(theta) (sin(theta)
// with align 1) rotating at f (Hz); in degrees with deg 1.
void mphase3ps(const integer& deg, const integer& align, const real& va, const real& vb, const real& vc,
               const real& t, const real& f, real& out);
// Phase of x against the same reference.
void mphase1ps(const integer& deg, const integer& align, const real& x, const real& t, const real& f, real& out);

}  // namespace karvo
