// The coupled-pair case run standalone as a child process: a step of 1 kV
// behind 40 ohm into the first winding of a lossless pair whose second
// winding is open. The open winding shows M / L1 times the driven one at
// every instant, and the driven one decays with the time constant L1 / Rs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6;

TEST(XfmrCase, OpenWindingFollowsTheDrivenOneThroughTheMutualInductance) {
  TempDir dir;
  copy_case_files("xfmr", {"xfmr.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("xfmr", dir.dir(), "xfmr.map", "xfmr");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("xfmr_01.out"));
  ASSERT_EQ(rows.size(), 101u);
  const double tau = 0.1 / 40.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 3u);
    EXPECT_NEAR(rows[k][0], k * kDt, 1e-15);
    EXPECT_NEAR(rows[k][2], 1.8 * rows[k][1], 1e-9) << k;
    // The first point is the half step of the chatter removal, which
    // starts the decay half a step early; after it the driven winding
    // follows the R-L circuit's exponential.
    if (k >= 1) {
      EXPECT_NEAR(rows[k][1], std::exp(-(rows[k][0] + kDt / 2) / tau), 5e-4) << k;
    }
  }
  EXPECT_LT(rows.back()[1], 0.2);
}

}  // namespace
}  // namespace karvo
