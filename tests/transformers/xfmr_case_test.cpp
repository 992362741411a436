// The coupled-pair case run standalone as a child process: a step of 1 kV
// behind 40 ohm into the first winding of a lossless pair whose second
// winding is open. The open winding shows M / L1 times the driven one at
// every instant, and the driven one decays with the time constant L1 / Rs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6;

TEST(XfmrCase, OpenWindingFollowsTheDrivenOneThroughTheMutualInductance) {
  TempDir dir;
  const std::filesystem::path from = std::filesystem::path(case_executable("xfmr")).parent_path();
  for (const char* f : {"xfmr.map", "Station.dta", "Main.dta"})
    std::filesystem::copy_file(from / f, std::filesystem::path(dir.dir()) / f);
  const ChildResult r =
      run_child(case_executable("xfmr"), {"-startup:alone"}, dir.dir(), "0\n0\nxfmr.map\n1\n1\nxfmr\n0\n");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::istringstream s(dir.read("xfmr_01.out"));
  std::string line;
  std::getline(s, line);  // the title
  std::vector<std::vector<double>> rows;
  while (std::getline(s, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    for (double v; l >> v;) row.push_back(v);
    rows.push_back(row);
  }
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
