// Configured signal blocks: an up/down counter, a saturating ramp, a
// trapezoidal surge, a triangle-wave generator, two transport delays and a
// three-segment transfer characteristic, each a cfg/exe pair, and the
// comparison check_inequility.
//
// The configuration routine runs once in the configuration pass of a data
// start: it checks its parameters (a bad one is warned with the component
// identity and ends the run) and writes run-time configuration storage;
// the execution routine reads the same locations every step. Each pair
// shares one layout below: its claim counts per routine and the 1-based
// position of every item inside each claim.
#pragma once

#include "engine/controls/control_layer.h"
#include "engine/base/types.h"

namespace karvo {

struct CounterLayout {
  static constexpr ClaimCounts cfg{.rtci = 3};
  static constexpr ClaimCounts exe{.stori = 1, .rtci = 3};
  static constexpr integer kLower = 1, kUpper = 2, kWrap = 3;  // rtci
  static constexpr integer kCount = 1;                         // stori
};

struct RampLayout {
  static constexpr ClaimCounts cfg{.rtcf = 5};
  static constexpr ClaimCounts exe{.rtcf = 5};
  static constexpr integer kX1 = 1, kX2 = 2, kY1 = 3, kY2 = 4, kSlope = 5;  // rtcf
};

struct SurgeLayout {
  static constexpr ClaimCounts cfg{.rtcl = 3, .rtcf = 9};
  static constexpr ClaimCounts exe{.rtcl = 3, .rtcf = 9};
  static constexpr integer kRise = 1, kFall = 2, kTop = 3;  // rtcl
  static constexpr integer kA = 1, kB = 2, kA0 = 3, kB0 = 4, kX1 = 5, kX2 = 6, kX3 = 7, kX4 = 8,
                           kHeight = 9;  // rtcf
};

struct SawtoothLayout {
  static constexpr ClaimCounts cfg{.rtcf = 2};
  static constexpr ClaimCounts exe{.stori = 1, .storf = 1, .rtcf = 2};
  static constexpr integer kMax = 1, kMin = 2;  // rtcf
  static constexpr integer kOutput = 1;         // storf
  static constexpr integer kDirection = 1;      // stori
};

// delay1 and delay2: the exe claim of storf follows the sample count n
// stored by the cfg routine.
struct DelayLayout {
  static constexpr ClaimCounts cfg1{.rtcl = 1, .rtci = 1, .rtcf = 1};
  static constexpr ClaimCounts cfg2{.rtcl = 1, .rtci = 2, .rtcf = 2};
  static constexpr integer kInterval = 1, kInitial = 2;  // rtcf
  static constexpr integer kSamples = 1, kMode = 2;      // rtci
  static constexpr integer kInterpolate = 1;             // rtcl
  static constexpr integer kClock = 1;                   // storf; the samples follow
  static constexpr integer kPosition = 1;                // stori
  // Samples kept for n and the interpolation switch.
  static constexpr integer samples(integer n, bool interpolate) { return interpolate || n == 0 ? n + 1 : n; }
  static constexpr ClaimCounts exe1(integer n, bool interpolate) {
    return ClaimCounts{.stori = 1, .storf = 1 + samples(n, interpolate), .rtcl = 1, .rtci = 1, .rtcf = 1};
  }
  static constexpr ClaimCounts exe2(integer n, bool interpolate) {
    return ClaimCounts{.stori = 1, .storf = 1 + samples(n, interpolate), .rtcl = 1, .rtci = 2, .rtcf = 2};
  }
};

struct TxferLayout {
  static constexpr ClaimCounts cfg{.rtcf = 7};
  static constexpr ClaimCounts exe{.rtcf = 7};
  static constexpr integer kX1 = 1, kY1 = 2, kX2 = 3, kY2 = 4, kSlopeBelow = 5, kSlopeAbove = 6,
                           kSlopeMiddle = 7;  // rtcf
};

void counter1_cfg(const integer& lower, const integer& upper, const integer& wrap);
void counter1_exe(const integer& direction, const integer& reset, const integer& initial, integer& count);

void ramp1_cfg(const real& x1, const real& x2, const real& y1, const real& y2);
void ramp1_exe(const real& x, real& y);

void surge1_cfg(const real& x1, const real& x2, const real& x3, const real& x4, const real& height);
void surge1_exe(const real& x, real& y);

void sawtooth1_cfg(const real& maximum, const real& minimum);
void sawtooth1_exe(const real& f, real& y);

// Number of samples of the configured delays for delay time t (at least
// 0, at most n_max): the integer part of t/delt when interpolating (plus
// `nudge` to absorb a quotient just below a whole number), else its
// nearest integer.
integer configured_delay_samples(const real& t, const integer& n_max, bool interpolate, real nudge);

void delay1_cfg(const integer& interpolate, const integer& n_max, const real& t);
void delay1_exe(const real& x, real& y);
void delay2_cfg(const integer& interpolate, const integer& n_max, const integer& initial_mode, const real& t,
                const real& initial);
void delay2_exe(const real& x, real& y);

void txferfnc1_cfg(const real& x1, const real& y1, const real& x2, const real& y2, const real& slope_below,
                   const real& slope_above);
void txferfnc1_exe(const real& x, real& y);

// code 1: A < B; 2: A <= B; 3: A > B; 4: A >= B; any other: false.
void check_inequility(const integer& code, const real& a, const real& b, logical& result);

}  // namespace karvo
