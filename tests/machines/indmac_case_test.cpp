// Both forms of the induction machine in a whole case, run standalone as a
// child process: the two machines at a slip of 0.03 on one stiff source,
// their torques against the equivalent circuit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

TEST(IndmacCase, BothFormsRunAtTheEquivalentCircuitsTorque) {
  const std::string name = "indmac";
  TempDir dir;
  copy_case_files(name, {name + ".map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone(name, dir.dir(), name + ".map", "im");
  ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("im_01.out"));
  ASSERT_EQ(rows.size(), 7201u);
  for (const auto& row : rows) ASSERT_EQ(row.size(), 4u);

  // The circuit at s = 0.03, V = 1 per unit: R1 with the source's 1
  // milliohm (Zb = 4.16^2 / 10 ohm), X1 + (jXm // (R2/s + jX2)).
  const double zb = 4.16 * 4.16 / 10.0, s = 0.03;
  const std::complex<double> j(0, 1);
  const std::complex<double> zs = 0.01 + 0.001 / zb + j * 0.08, zr = 0.02 / s + j * 0.08;
  const std::complex<double> zm = j * 3.0;
  const std::complex<double> i1 = 1.0 / (zs + zm * zr / (zm + zr));
  const std::complex<double> i2 = i1 * zm / (zm + zr);
  const double te = std::norm(i2) * 0.02 / s;
  double a = 0, b = 0;
  const std::size_t n = 200;  // the last cycle
  for (std::size_t k = rows.size() - n; k < rows.size(); ++k) {
    a += rows[k][2];
    b += rows[k][3];
  }
  EXPECT_NEAR(a / n / te, 1.0, 0.01);
  EXPECT_NEAR(b / n / te, 1.0, 0.01);
}

}  // namespace
}  // namespace karvo
