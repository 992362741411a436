// Both forms of the permanent-magnet machine in a whole case, run
// standalone as child processes: one machine on a three-phase source, one
// on its own terminal resistors, their output channels against the
// machine's steady-state phasor equations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt3 = 1.7320508075688772;

// The fundamental of column c over the last n rows: v = Re(A) sin + Im(A) cos.
std::complex<double> fundamental(const std::vector<std::vector<double>>& rows, std::size_t c, std::size_t n,
                                 double w) {
  double a = 0, b = 0;
  for (std::size_t k = rows.size() - n; k < rows.size(); ++k) {
    a += rows[k][c] * std::sin(w * rows[k][0]);
    b += rows[k][c] * std::cos(w * rows[k][0]);
  }
  return {2 * a / n, 2 * b / n};
}

double mean(const std::vector<std::vector<double>>& rows, std::size_t c, std::size_t n) {
  double s = 0;
  for (std::size_t k = rows.size() - n; k < rows.size(); ++k) s += rows[k][c];
  return s / n;
}

class PmCase : public ::testing::TestWithParam<const char*> {};

TEST_P(PmCase, MachinesOnASourceAndOnALoadReachTheirPhasorSteadyState) {
  const std::string name = GetParam();
  TempDir dir;
  copy_case_files(name, {name + ".map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone(name, dir.dir(), name + ".map", "pm");
  ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("pm_01.out"));
  ASSERT_EQ(rows.size(), 24001u);
  for (const auto& row : rows) ASSERT_EQ(row.size(), 7u);

  // The machine in per unit of 13.8 kV and 50 MVA, at rated speed.
  const double v = 13.8, s = 50.0, ib = s / (kSqrt3 * v), vb = v / kSqrt3, zb = vb / ib, w0 = 2 * kPi * 60;
  const double xd = 1.0, xq = 0.7, ra = 0.04, psi = kSqrt2;
  const std::size_t period = 400;

  // Machine A on the source 1.1 sqrt 2 sin(wt + delta) per unit behind
  // 0.01 ohm: vd = Ra id - Xq iq, vq = Ra iq + Xd id + psi, with
  // vd = -es sin(delta), vq = es cos(delta); phase a iq sin - id cos.
  {
    const double es = 1.1 * kSqrt2, delta = -0.3, r = ra + 0.01 / zb;
    const double vd = -es * std::sin(delta), vq = es * std::cos(delta) - psi;
    const double det = r * r + xd * xq;
    const double id = (r * vd + xq * vq) / det, iq = (r * vq - xd * vd) / det;
    const std::complex<double> got = fundamental(rows, 1, period, w0) / ib;
    EXPECT_LT(std::abs(got - std::complex<double>(iq, -id)) / std::hypot(id, iq), 0.05);
    const double te = 0.5 * (iq * (psi + xd * id) - id * xq * iq);
    EXPECT_NEAR(mean(rows, 2, period) / te, 1.0, 0.05);
  }
  // Machine B on 10 per unit: (Ra + RL) id = Xq iq, (Ra + RL) iq + Xd id =
  // -psi; its terminal voltage is RL i, in positive sequence.
  {
    const double rl = 10.0, r = ra + rl;
    const double iq = -psi * r / (r * r + xd * xq), id = xq * iq / r;
    const double peak = rl * std::hypot(id, iq) * vb;
    const std::complex<double> va = fundamental(rows, 3, period, w0), vbb = fundamental(rows, 4, period, w0),
                               vc = fundamental(rows, 5, period, w0);
    EXPECT_NEAR(std::abs(va) / peak, 1.0, 5e-3);
    EXPECT_NEAR(std::arg(vbb / va), -2 * kPi / 3, 1e-6);
    EXPECT_NEAR(std::arg(vc / va), 2 * kPi / 3, 1e-6);
    // Generating: the torque is the load's power plus the copper loss.
    const double i2 = id * id + iq * iq;
    EXPECT_NEAR(mean(rows, 6, period) / (-0.5 * r * i2), 1.0, 1e-2);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, PmCase, ::testing::Values("pm_classic", "pm_pair"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace karvo
