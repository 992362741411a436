// Event-time generators, firing pulses against a carrier and the
// interpolated integrator and PI controller.
//
// Storage per call (in this order; callees at the point of their call):
//   karvo_xigen     2 storf: impulse height, next instant; 1 stori: impulses given
//   e_xigen1_cfg    4 rtcf: height; next instant; first instant; period
//   e_xigen1_exe    1 stori: impulses given; 4 rtcf (read, the next instant rewritten)
//   karvo_xsgen     6 storf: position in the period; period; on time; rising
//                   slope; falling slope; frequency of the last set-up;
//                   1 storl: pulse high
//   e_xsgen1_cfg    4 rtcf: phase (degrees, in (0, 360]); duty (%); maximum; minimum
//   e_xsgen1_exe    6 storf, 1 storl as karvo_xsgen; 4 rtcf (read)
//   karvo_blp       4 storf: previous B; previous A; A of the call before;
//                   A - B (karvo_xzcd)
//   karvo_itfp      6 storf: pulse level; pulse end; the 4 of karvo_blp
//   karvo_igfp      9 storf: switch level; karvo_blp for the turn-on pair;
//                   karvo_blp for the turn-off pair
//   karvo_xint      3 storf: input of this call; output; time constant
//   karvo_xpi       3 storf: those of karvo_xint
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

// Impulses of one step from the first instant on, every period. area 1:
// the impulse has the given area (height area / delt).
void karvo_xigen(const integer& area, const integer& interpolation, const real& first, const real& height,
                 const real& period, real* out);
struct XigenLayout {
  static constexpr ClaimCounts cfg{.rtcf = 4};
  static constexpr ClaimCounts exe{.stori = 1, .rtcf = 4};
  // rtcf positions
  static constexpr integer kHeight = 1;
  static constexpr integer kNext = 2;
  static constexpr integer kFirst = 3;
  static constexpr integer kPeriod = 4;
};
void e_xigen1_cfg(const integer& area, const real& first, const real& height, const real& frequency);
void e_xigen1_exe(real* out);

// Triangle (type 1) or pulse train (type 2) of the given frequency (Hz),
// phase (degrees) and duty cycle (%), between minimum and maximum.
void karvo_xsgen(const integer& type, const integer& interpolation, const real& phase, const real& frequency,
                 const real& duty, const real& maximum, const real& minimum, real* out);
struct XsgenLayout {
  static constexpr ClaimCounts cfg{.rtcf = 4};
  static constexpr ClaimCounts exe{.storl = 1, .storf = 6, .rtcf = 4};
  // rtcf positions
  static constexpr integer kPhase = 1;
  static constexpr integer kDuty = 2;
  static constexpr integer kMaximum = 3;
  static constexpr integer kMinimum = 4;
};
void e_xsgen1_cfg(const integer& type, const real& phase, const real& duty, const real& maximum,
                  const real& minimum);
void e_xsgen1_exe(const integer& type, const real& frequency, real* out);

// Crossing of A and B where A is a carrier that turns at the ends u (upper)
// and l (lower) of its range.
void karvo_blp(const real& a, const real& b, const real& u, const real& l, real* out);
// ON pulse of width seconds when A rises through B (karvo_blp).
void karvo_itfp(const integer& enable, const real& width, const real& u, const real& l, const real& a,
                const real& b, real* out);
// ON/OFF switch: on when A rises through B, off when C rises through D.
void karvo_igfp(const integer& enable, const real& u, const real& l, const real& a, const real& b, const real& c,
                const real& d, real* out);

// Integrator of the input over T that integrates exactly up to and from
// the event instants inside the step, with an optional reset.
real karvo_xint(const integer& interpolation, const integer& reset_mode, const integer& reset_switch,
                const real& initial, const real& t, const real& r, const real& lower, const real& upper,
                const real* reset, const real* input);
// PI controller on karvo_xint: Kp times the input plus its integral over T.
real karvo_xpi(const integer& interpolation, const real& kp, const real& t, const real& lower, const real& upper,
               const real& initial, const real* input);

}  // namespace karvo
