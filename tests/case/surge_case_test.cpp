// The breaker and arrester case run standalone: the classic arrester reads
// its characteristic from the page's data file and follows it at every
// output point, its energy is the integral of v i, and the breaker told
// to open interrupts the load current at its next zero.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

// The characteristic of Main.dta: current on the segment holding |v|.
double arrester_current(double v) {
  const double pi[] = {0.0, 0.001, 0.01, 0.1, 1.0, 10.0};
  const double pv[] = {0.0, 4.0, 5.0, 5.5, 6.0, 7.0};
  int k = 5;
  for (int j = 1; j <= 5; ++j)
    if (std::abs(v) < pv[j]) {
      k = j;
      break;
    }
  const double g = (pi[k] - pi[k - 1]) / (pv[k] - pv[k - 1]);
  const double e = ((pv[k] + pv[k - 1]) - (pi[k] + pi[k - 1]) / g) / 2;
  return g * (std::abs(v) - e) * (v >= 0 ? 1 : -1);
}

TEST(SurgeCase, ArresterFollowsItsCharacteristicAndTheBreakerOpensAtTheZero) {
  TempDir dir;
  copy_case_files("surge", {"surge.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("surge", dir.dir(), "surge.map", "surge");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("surge_01.out"));
  ASSERT_EQ(rows.size(), 4001u);
  ASSERT_EQ(rows.back().size(), 6u);
  const double dt = 20e-6;

  double peak = 0, energy = 0;
  std::size_t zero = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& row = rows[k];
    const double t = row[0], i_load = row[1], i = row[2], v = row[3];
    EXPECT_NEAR(i, arrester_current(v), 1e-9 + 1e-9 * std::abs(i)) << t;
    peak = std::max(peak, std::abs(i));
    EXPECT_EQ(row[5], t < 0.05 - dt / 2 ? 1.0 : 0.0) << t;
    if (k > 0) {
      energy += 1000 * dt * (v * i + rows[k - 1][3] * rows[k - 1][2]) / 2;
      EXPECT_GE(row[4], rows[k - 1][4]) << t;
      if (zero == 0 && t > 0.05 && i_load * rows[k - 1][1] <= 0) zero = k;
    }
  }
  EXPECT_GT(peak, 0.5);  // the arrester conducts on its upper segments
  // The energy against the integral of v i over the output points.
  EXPECT_NEAR(rows.back()[4] / energy, 1.0, 1e-2);
  ASSERT_GT(zero, 0u);
  // Open from the zero on: the load and the arrester carry nothing, and
  // the arrester's energy no longer grows.
  for (std::size_t k = zero + 1; k < rows.size(); ++k) {
    EXPECT_LT(std::abs(rows[k][1]), 1e-3) << rows[k][0];
    EXPECT_NEAR(rows[k][4], rows[zero][4], 1e-6 * rows[zero][4]) << rows[k][0];
  }
  // Before the command the load current had its full size.
  double before = 0;
  for (std::size_t k = 0; k < zero; ++k) before = std::max(before, std::abs(rows[k][1]));
  EXPECT_GT(before, 2.0);
}

}  // namespace
}  // namespace karvo
