// The three-phase case run standalone: a configured source feeding
// resistive and inductive loads and high-pass filters set up by their
// configuration routines, against the phasor solution of the circuit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kW = 2 * kPi * 60;

// Phasor A e^(j phi) of column col for v = A sin(w t + phi), over the
// rows from first on (whole periods).
cplx phasor(const std::vector<std::vector<double>>& rows, std::size_t first, std::size_t col) {
  double a = 0, b = 0;
  for (std::size_t k = first; k < rows.size(); ++k) {
    a += rows[k][col] * std::sin(kW * rows[k][0]);
    b += rows[k][col] * std::cos(kW * rows[k][0]);
  }
  return cplx(a, b) * (2.0 / static_cast<double>(rows.size() - first));
}

TEST(AcGridCase, TheSourceDeliversThePhasorSolutionIntoItsLoads) {
  TempDir dir;
  copy_case_files("acgrid", {"acgrid.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("acgrid", dir.dir(), "acgrid.map", "acgrid");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("acgrid_01.out"));
  ASSERT_EQ(rows.size(), 6001u);
  ASSERT_EQ(rows.back().size(), 7u);

  // Per phase: the loads and the filter in parallel behind 10 ohm at 80
  // degrees, from an EMF of 235 kV line-to-line.
  const double v = 230, vph = 132.79;
  const double r_load = v * v / 60, l_load = v * v / (kW * 30);
  const double cf = 3.333333 / (vph * vph * kW), wc = 2 * kPi * 300, lf = 1 / (wc * wc * cf), rf = wc * lf * 2;
  const cplx zlf(0, kW * lf);
  const cplx y = 1 / r_load + 1.0 / cplx(0, kW * l_load) + 1.0 / (1.0 / cplx(0, kW * cf) + rf * zlf / (rf + zlf));
  const cplx zs = std::polar(10.0, 80 * kPi / 180);
  const cplx e = std::polar(235 * std::sqrt(2.0 / 3.0), 0.0);
  const cplx va = e / (1.0 + zs * y);
  // The last two periods, well after the 20 ms ramp.
  const std::size_t first = rows.size() - 2 * 333 - 1;
  const cplx got_a = phasor(rows, first + 1, 1);
  EXPECT_LT(std::abs(got_a - va) / std::abs(va), 2e-3) << got_a << " " << va;
  const cplx got_b = phasor(rows, first + 1, 2);
  EXPECT_LT(std::abs(got_b - va * std::polar(1.0, -2 * kPi / 3)) / std::abs(va), 2e-3);
  // The three-phase power into the admittance, per unit of 100 MVA.
  const cplx s = 1.5 * std::norm(va) * std::conj(y);
  // The inductive load's DC offset from the start decays slowly through
  // the source's small series resistance; its product with the AC terms
  // leaves the powers a ripple at the fundamental, whose mean over whole
  // periods is 0.
  double p = 0, q = 0;
  for (std::size_t k = first + 1; k < rows.size(); ++k) {
    p += rows[k][3];
    q += rows[k][4];
  }
  p /= static_cast<double>(rows.size() - first - 1);
  q /= static_cast<double>(rows.size() - first - 1);
  EXPECT_NEAR(p, s.real() / 100, 2e-3 * std::abs(s) / 100);
  EXPECT_NEAR(q, s.imag() / 100, 2e-3 * std::abs(s) / 100);
  const auto& last = rows.back();
  EXPECT_NEAR(last[5], 235.0 / 230.0, 1e-12);
  EXPECT_NEAR(last[6], 0.0, 1e-12);
}

}  // namespace
}  // namespace karvo
