// The line case run standalone as a child process: a step into an
// open-ended lossless line whose two ends are separate subsystems. The
// output channels follow the travelling wave: the divider's half at the
// sending end, the doubled wave at the open end one travel time later and
// its return to the matched source after two.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6;
constexpr int kTravelSteps = 20;  // 1 ms

TEST(TlineCase, WaveArrivesAtTheOpenEndAfterTheTravelTimeAndReturns) {
  TempDir dir;
  copy_case_files("tline", {"tline.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("tline", dir.dir(), "tline.map", "tline");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("tline_01.out"));
  ASSERT_EQ(rows.size(), 101u);
  // The first point of a run is the chatter-removal half step of the
  // network solution, whatever its value v0: the line carries it as part of
  // the wave, doubled at the open end one travel time later and back at the
  // matched source after two.
  const double v0 = rows[0][1];
  EXPECT_GT(v0, 0.0);
  EXPECT_LE(v0, 0.5);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 3u);
    EXPECT_NEAR(rows[k][0], k * kDt, 1e-15);
    const std::size_t t = kTravelSteps;
    const double vk = k == 0 ? v0 : k < 2 * t ? 0.5 : k == 2 * t ? 0.5 + v0 : 1.0;
    const double vm = k < t ? 0.0 : k == t ? 2.0 * v0 : 1.0;
    EXPECT_NEAR(rows[k][1], vk, 1e-9) << k;
    EXPECT_NEAR(rows[k][2], vm, 1e-9) << k;
  }
}

}  // namespace
}  // namespace karvo
