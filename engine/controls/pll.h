// Phase-locked loops and converter control blocks.
//
// Loops: the three phase voltages give alpha and beta (scaled by
// 1/voltage base); projected on the loop's angle theta they give y and x.
// tvekt3 drives its PI from y, the others from the angle error atan2(y, x)
// less an offset; while the time is at most the alignment end the angle is
// set straight onto the measured one. The frequency is clamped: 0.8..1.2 f0
// (tvekt3, tveka3), 0.5..1.5 f0 (tvekn3), the user's boundaries
// (tveka1_exe). A voltage base of at most 1e-20 counts as 1/base = 1.
//
// Helpers: tvpuln (six firing reference angles 60 degrees apart), samp5
// (sample and hold at interpolated instants), aplin (piecewise-linear
// table). Converter blocks: gama18 and gamme6 (extinction angles), vdvocr
// and vdvoci (voltage-dependent order limits), e_svcallo and the pair
// e_svcaloct1_cfg/_exe (susceptance allocation of a static var
// compensator).
//
// Claims per call:
//   tvekt3, tvekn3, tveka3   3 stor
//   tveka1_cfg 2 rtcf; tveka1_exe 2 rtcf (read), 2 storf
//   samp5  5 stor
//   gama18 6 stori, 6 storf, 12 stor (six crossing detectors, six passed over)
//   gamme6 2 storf, 4 stori, 2 stor (two crossing detectors)
//   vdvoci 3 stor
//   e_svcaloct1_cfg 3 rtcf; e_svcaloct1_exe 3 rtcf (read)
//   tvpuln, aplin, vdvocr, e_svcallo  none
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

namespace pll_claims {
inline constexpr ClaimCounts tvekt3{.stor = 3};  // and tvekn3, tveka3
inline constexpr ClaimCounts samp5{.stor = 5};
inline constexpr ClaimCounts gama18{.stor = 12, .stori = 6, .storf = 6};
inline constexpr ClaimCounts gamme6{.stor = 2, .stori = 4, .storf = 2};
inline constexpr ClaimCounts vdvoci{.stor = 3};
}  // namespace pll_claims

// Run-time configuration of tveka1_cfg / tveka1_exe.
struct Tveka1Layout {
  static constexpr ClaimCounts cfg{.rtcf = 2};
  static constexpr ClaimCounts exe{.storf = 2, .rtcf = 2};
  static constexpr integer kInverseBase = 1;  // rtcf
  static constexpr integer kOmega0 = 2;       // rtcf
  static constexpr integer kAngle = 1;        // storf: angle for the next call
  static constexpr integer kIntegral = 2;     // storf
};

// Run-time configuration of e_svcaloct1_cfg / e_svcaloct1_exe.
struct Svcaloct1Layout {
  static constexpr ClaimCounts cfg{.rtcf = 3};
  static constexpr ClaimCounts exe{.rtcf = 3};
  static constexpr integer kBt = 1;
  static constexpr integer kBl = 2;
  static constexpr integer kStage = 3;
};

void tvekt3(const real& va, const real& vb, const real& vc, const real& kp, const real& ki, const real& vbase,
            const real& f0, real& freq, real& angle, real& error);
void tvekn3(const real& va, const real& vb, const real& vc, const real& kp, const real& ki, const real& vbase,
            const real& f0, const real& offset, const real& t_align, real& angle, real& error, real& freq);
void tveka3(const real& va, const real& vb, const real& vc, const real& kp, const real& ki, const real& vbase,
            const real& f0, const real& offset, const real& t_align, real& angle, real& error, real& freq);
void tveka1_cfg(const real& vbase, const real& f0);
void tveka1_exe(const real& va, const real& vb, const real& vc, const real& kp, const real& ki, const real& offset,
                const real& t_align, const real& upper, const real& lower, real& angle, real& error, real& freq);

// angles[0] is the input (radians); with degrees not 0 the six angles are
// in degrees.
void tvpuln(const integer& degrees, real* angles);
// Sample and hold; clock 0 samples at multiples of 1/freq, any other value
// on a positive pulse whose event time lies in [0, delt).
real samp5(const real& x, const real& freq, const integer& pulse, const real& event_time, const integer& clock);
// y(x) on the polyline through (xs[i], ys[i]), i = 0..n-1 (ascending xs),
// extrapolated along the end segments. One point gives its y, none 0.
real aplin(const integer& n, const real* xs, const real* ys, const real& x);

// Extinction angles (degrees) of a six-valve bridge.
void gama18(const real* v, const real* durations, const real& offset, const real& freq, real& selected, real& mean,
            real& minimum);
// Extinction angle of one valve from a falling crossing of a to a rising
// one of b (or the reverse, negative).
void gamme6(const real& a, const real& b, real& angle, const integer& enable, const real& freq, integer& fresh);

void vdvocr(const real& p, const real& vd, const real& imax, const real& vh, const real& il, const real& vl, real& vo,
            real& i);
void vdvoci(const real& p, const real& x, const real& vd, const real& a4, const real& a5, const real& a6,
            const real& imax, const real& vh, const real& il, const real& vl, real& vo, real& i);

real e_svcallo(const real& b_order, const real& n, const real& b, const real& bt, const real& bl);
void e_svcaloct1_cfg(const integer& stages, const real& xt, const real& u, const real& ql, const real& qc);
void e_svcaloct1_exe(const real& b_order, const real& n, real& allocated, real& bl);

}  // namespace karvo
