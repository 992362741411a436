// The nameplate case run standalone as a child process: a 100 MVA,
// 230/115 kV transformer with 0.1 per-unit leakage and 1 % magnetising
// current, configured by its page's begin routine over the matrices the
// data file declares. Its second winding is open, so it shows M / L1 of
// the first at every instant: half the voltage (the turns ratio) less the
// leakage share X m / 2 of the magnetising branch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

TEST(NameplateCase, OpenWindingShowsTheTurnsRatioLessTheLeakageShare) {
  TempDir dir;
  copy_case_files("nameplate", {"nameplate.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("nameplate", dir.dir(), "nameplate.map", "nameplate");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto rows = output_rows(dir.read("nameplate_01.out"));
  // Only the full lines of the time and both channels.
  std::erase_if(rows, [](const std::vector<double>& row) { return row.size() != 3; });
  ASSERT_EQ(rows.size(), 101u);
  const double ratio = 0.5 * (1.0 - 0.1 * 0.01 / 2.0);
  for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_NEAR(rows[k][2], ratio * rows[k][1], 1e-9) << k;
  // The magnetising inductance of 140 H keeps the current small: the
  // winding holds nearly the whole kilovolt.
  EXPECT_GT(rows.back()[1], 0.99);
}

}  // namespace
}  // namespace karvo
