// The nameplate case run standalone as a child process: a 100 MVA,
// 230/115 kV transformer with 0.1 per-unit leakage and 1 % magnetising
// current, configured by its page's begin routine over the matrices the
// data file declares. Its second winding is open, so it shows M / L1 of
// the first at every instant: half the voltage (the turns ratio) less the
// leakage share X m / 2 of the magnetising branch.
//
// Beside it a 230/138 kV auto-transformer of the same rating, leakage and
// magnetising current, whose page calls only its configuration routine:
// the run goes on over every step. With its LV terminal open the series
// winding (Vs = VH - VL) and the common winding (VL) carry one current, so
// the LV terminal divides the HV voltage as the inductances do:
// (Lc + M) / (Ls + Lc + 2M), with Ls, Lc in the ratio Vs^2 : VL^2 and
// M = sqrt(Ls Lc) (1 - Xs m / 2), Xs = X VH^2 / Vs^2 the leakage on the
// series winding's base. Without leakage this is VL / VH.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

TEST(NameplateCase, OpenWindingsShowTheTurnsRatiosLessTheLeakageShares) {
  TempDir dir;
  copy_case_files("nameplate", {"nameplate.map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("nameplate", dir.dir(), "nameplate.map", "nameplate");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto rows = output_rows(dir.read("nameplate_01.out"));
  // Only the full lines of the time and the four channels.
  std::erase_if(rows, [](const std::vector<double>& row) { return row.size() != 5; });
  ASSERT_EQ(rows.size(), 101u);
  const double ratio = 0.5 * (1.0 - 0.1 * 0.01 / 2.0);
  const double vh = 230.0, vl = 138.0, vs = vh - vl;
  const double k = 1.0 - 0.1 * vh * vh / (vs * vs) * 0.01 / 2.0;
  const double auto_ratio = (vl * vl + vs * vl * k) / (vs * vs + vl * vl + 2.0 * vs * vl * k);
  EXPECT_NEAR(auto_ratio, vl / vh, 2e-3);  // the leakage share is small
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NEAR(rows[i][2], ratio * rows[i][1], 1e-9) << i;
    EXPECT_NEAR(rows[i][4], auto_ratio * rows[i][3], 1e-9) << i;
  }
  // The magnetising inductance of 140 H keeps the current small: the
  // winding holds nearly the whole kilovolt; so do the auto-transformer's
  // windings in series.
  EXPECT_GT(rows.back()[1], 0.99);
  EXPECT_GT(rows.back()[3], 0.99);
}

}  // namespace
}  // namespace karvo
