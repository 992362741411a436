// The saturable transformer energised through a breaker, run standalone
// twice: closed at a zero of the source voltage and closed at its peak.
// The source is v = Vp sin(w t) behind 5 ohm; the core's steady flux peak
// Vp / (N w) lies at 0.85 T, below the knee. Closing at the zero starts the
// flux from 0 at its negative extreme, so it swings towards twice the
// steady peak, deep into saturation, and the winding draws magnetising
// current peaks of one polarity whose offset decays through the resistance.
// Closing at the peak starts the flux on its steady wave: only the linear
// magnetising current flows, with both polarities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6;
constexpr double kOmega = 376.99111843077515;
constexpr double kPeriod = 1.0 / 60.0;
constexpr double kVp = 0.64;  // kV
constexpr double kTurns = 100.0;
constexpr double kR = 5.0;  // ohm
// The steady flux peak (Wb): v in kV, so 1000 v / N per turn.
constexpr double kSteadyFlux = 1000.0 * kVp / (kTurns * kOmega);

// The linear magnetising current peak (kA): limb, limb and yoke permeances
// 2e-4, 2e-4 and 8e-4 H in series, behind the source resistance.
double linear_current_peak() {
  const double l = kTurns * kTurns / (1.0 / 2e-4 + 1.0 / 2e-4 + 1.0 / 8e-4);
  return kVp / std::hypot(kR, kOmega * l);
}

// One run: the rows (time, winding voltage, winding current, breaker
// signal) and the winding flux as the trapezoidal integral of 1000 v / N.
struct CaseRun {
  std::vector<std::vector<double>> rows;
  std::vector<double> flux;
};

CaseRun run_variant(const std::string& variant) {
  TempDir dir;
  copy_case_files("umecbrk", {variant + ".map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("umecbrk", dir.dir(), variant + ".map", variant);
  EXPECT_TRUE(r.exited) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  CaseRun run;
  run.rows = output_rows(dir.read(variant + "_01.out"));
  run.flux.assign(run.rows.size(), 0.0);
  for (std::size_t k = 1; k < run.rows.size(); ++k)
    run.flux[k] = run.flux[k - 1] + 1000.0 * kDt * (run.rows[k][1] + run.rows[k - 1][1]) / (2.0 * kTurns);
  return run;
}

// The extremes of the current and the flux over cycle c after closing.
struct Cycle {
  double i_max = -1e30, i_min = 1e30, flux_max = -1e30, flux_min = 1e30;
};

Cycle cycle_after(const CaseRun& run, double t_close, int c) {
  Cycle y;
  const double t0 = t_close + c * kPeriod;
  for (std::size_t k = 0; k < run.rows.size(); ++k) {
    const double t = run.rows[k][0];
    if (t < t0 || t >= t0 + kPeriod) continue;
    y.i_max = std::max(y.i_max, run.rows[k][2]);
    y.i_min = std::min(y.i_min, run.rows[k][2]);
    y.flux_max = std::max(y.flux_max, run.flux[k]);
    y.flux_min = std::min(y.flux_min, run.flux[k]);
  }
  return y;
}

// Open until the closing time: no voltage across the winding and no
// current; the breaker signal steps once from 0 to 1, at the first step at
// or after the closing time.
void expect_open_until(const CaseRun& run, double t_close) {
  ASSERT_EQ(run.rows.size(), 6001u);
  std::size_t first_closed = run.rows.size();
  for (std::size_t k = 0; k < run.rows.size(); ++k) {
    const auto& row = run.rows[k];
    ASSERT_EQ(row.size(), 4u);
    if (first_closed == run.rows.size() && row[3] != 0.0) first_closed = k;
    EXPECT_EQ(row[3], k < first_closed ? 0.0 : 1.0) << row[0];
    if (k < first_closed) {
      EXPECT_LT(std::abs(row[2]), 1e-5) << row[0];
      EXPECT_LT(std::abs(row[1]), 1e-3) << row[0];
    }
  }
  ASSERT_LT(first_closed, run.rows.size());
  EXPECT_GE(run.rows[first_closed][0], t_close - kDt / 2);
  EXPECT_LT(run.rows[first_closed][0], t_close + kDt);
}

TEST(UmecBreakerCase, ClosingAtAVoltageZeroDrawsOneSidedInrushThatDecays) {
  const double t_close = 0.05;  // 3 cycles: a rising zero of the source
  const CaseRun run = run_variant("zero");
  expect_open_until(run, t_close);
  const double im = linear_current_peak();

  // The first cycle: the flux swings from 0 towards twice the steady peak.
  const Cycle first = cycle_after(run, t_close, 0);
  EXPECT_GT(first.flux_max, 1.8 * kSteadyFlux);
  EXPECT_LT(first.flux_max, 2.05 * kSteadyFlux);
  EXPECT_GT(first.i_max, 5.0 * im);

  // Peaks of one polarity, shrinking cycle by cycle together with the flux
  // offset as the resistance damps it.
  Cycle previous = first;
  for (int c = 1; c < 15; ++c) {
    const Cycle y = cycle_after(run, t_close, c);
    if (c < 5) {
      EXPECT_LT(-y.i_min, 0.5 * y.i_max) << c;
    }
    EXPECT_LT(y.i_max, previous.i_max) << c;
    EXPECT_LT(y.flux_max + y.flux_min, previous.flux_max + previous.flux_min) << c;
    previous = y;
  }
  EXPECT_LT(previous.i_max, 0.25 * first.i_max);
}

TEST(UmecBreakerCase, ClosingAtAVoltagePeakDrawsOnlyTheSteadyMagnetisingCurrent) {
  const double t_close = 0.05 + kPeriod / 4;  // the positive peak after 3 cycles
  const CaseRun run = run_variant("peak");
  expect_open_until(run, t_close);
  const double im = linear_current_peak();

  for (int c = 0; c < 15; ++c) {
    const Cycle y = cycle_after(run, t_close, c);
    // The flux on its steady wave, centred on zero (within the one-step
    // offset of the closing instant).
    EXPECT_NEAR((y.flux_max - y.flux_min) / 2, kSteadyFlux, 0.01 * kSteadyFlux) << c;
    EXPECT_LT(std::abs(y.flux_max + y.flux_min) / 2, 0.05 * kSteadyFlux) << c;
    // The linear magnetising current, both polarities alike.
    EXPECT_NEAR(y.i_max, im, 0.05 * im) << c;
    EXPECT_NEAR(-y.i_min, im, 0.05 * im) << c;
  }
}

}  // namespace
}  // namespace karvo
