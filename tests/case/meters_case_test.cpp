// The three-phase meters case run standalone as a child process: the
// smoothed power and voltage meters of its output channels against the
// phasor solution of a source behind a resistance feeding an R-L load.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

// The circuit per phase (kV peak, ohm, H, rad/s): E behind Rs, the feeder
// Rf, the load R + jwL.
constexpr double kE = 10.0, kRs = 0.5, kRf = 1.0, kR = 10.0, kL = 0.05;
constexpr double kW = 314.15926535897932;

TEST(MetersCase, PowerAndVoltageMetersAgreeWithThePhasorSolution) {
  TempDir dir;
  copy_case_files("meters", {"meters.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("meters", dir.dir(), "meters.map", "meters.out");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("meters_01.out"));
  ASSERT_GT(rows.size(), 300u);

  // Peak phasors: I = E / (Rs + Rf + R + jwL); the terminal voltage
  // V = E - Rs I; three phases of peak values give 1.5 V conj(I).
  const std::complex<double> i = kE / std::complex<double>(kRs + kRf + kR, kW * kL);
  const std::complex<double> v = kE - kRs * i;
  const std::complex<double> s_feeder = 1.5 * v * std::conj(i);
  const std::complex<double> s_load = 1.5 * std::norm(i) * std::complex<double>(kR, kW * kL);
  const double v_line = std::sqrt(1.5) * std::abs(v);  // line-to-line RMS

  // Settled: the load's transient (L / R = 5 ms) and the smoothing (0.02 s)
  // have died out well before the last 0.1 s.
  for (const auto& row : rows) {
    if (row[0] < 0.3) continue;
    ASSERT_EQ(row.size(), 6u);
    EXPECT_NEAR(row[1], s_feeder.real(), 0.005 * s_feeder.real()) << row[0];
    EXPECT_NEAR(row[2], s_feeder.imag(), 0.005 * s_feeder.imag()) << row[0];
    EXPECT_NEAR(row[3], v_line, 0.005 * v_line) << row[0];
    // The reversed first branch: the to ends and minus the power.
    EXPECT_NEAR(row[4], -s_load.real(), 0.005 * s_load.real()) << row[0];
    EXPECT_NEAR(row[5], -s_load.imag(), 0.005 * s_load.imag()) << row[0];
  }
  const auto& last = rows.back();
  RecordProperty("p_error", std::to_string(last[1] / s_feeder.real() - 1));
  RecordProperty("q_error", std::to_string(last[2] / s_feeder.imag() - 1));
  RecordProperty("v_error", std::to_string(last[3] / v_line - 1));
}

}  // namespace
}  // namespace karvo
