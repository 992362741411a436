// The saturable-core case run standalone as a child process: a step of
// 1 kV behind 40 ohm into the first winding of a single-phase UMEC core.
// Until the limb flux reaches the knee the winding current follows the
// R-L circuit of the linear magnetising inductance; beyond it the current
// rises far above that and the winding voltage collapses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

TEST(UmecCase, TheCoreDrawsItsLinearMagnetisingCurrentUntilItSaturates) {
  TempDir dir;
  copy_case_files("umec", {"umec.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("umec", dir.dir(), "umec.map", "umec");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto rows = output_rows(dir.read("umec_01.out"));
  // Only the full lines of the time and both channels.
  std::erase_if(rows, [](const std::vector<double>& row) { return row.size() != 3; });
  ASSERT_EQ(rows.size(), 101u);
  // Limb, limb and yoke permeances in series (the leakages are negligible):
  // 2e-4, 2e-4 and 8e-4 H, with 100 turns.
  const double l = 100.0 * 100.0 / (1.0 / 2e-4 + 1.0 / 2e-4 + 1.0 / 8e-4);
  const double tau = l / 40.0;
  auto linear = [tau](double t) { return (1.0 / 40.0) * (1.0 - std::exp(-t / tau)); };
  const std::vector<double>& early = rows[30];  // 1.5 ms, flux density about 0.75 T
  EXPECT_NEAR(early[2], linear(early[0]), 0.02 * linear(early[0]));
  const std::vector<double>& late = rows[90];  // 4.5 ms, beyond the curve's last point
  EXPECT_GT(late[2], 3.0 * linear(late[0]));
  EXPECT_LT(late[1], 0.5);
}

}  // namespace
}  // namespace karvo
