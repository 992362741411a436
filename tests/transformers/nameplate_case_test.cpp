// The nameplate case run standalone as a child process: a 100 MVA,
// 230/115 kV transformer with 0.1 per-unit leakage and 1 % magnetising
// current, configured by its page's begin routine over the matrices the
// data file declares. Its second winding is open, so it shows M / L1 of
// the first at every instant: half the voltage (the turns ratio) less the
// leakage share X m / 2 of the magnetising branch.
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

TEST(NameplateCase, OpenWindingShowsTheTurnsRatioLessTheLeakageShare) {
  TempDir dir;
  const std::filesystem::path from = std::filesystem::path(case_executable("nameplate")).parent_path();
  for (const char* f : {"nameplate.map", "Station.dta", "Main.dta"})
    std::filesystem::copy_file(from / f, std::filesystem::path(dir.dir()) / f);
  const ChildResult r = run_child(case_executable("nameplate"), {"-startup:alone"}, dir.dir(),
                                  "0\n0\nnameplate.map\n1\n1\nnameplate\n0\n");
  ASSERT_TRUE(r.exited) << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::istringstream s(dir.read("nameplate_01.out"));
  std::string line;
  std::getline(s, line);  // the title
  std::vector<std::vector<double>> rows;
  while (std::getline(s, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    for (double v; l >> v;) row.push_back(v);
    if (row.size() == 3) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 101u);
  const double ratio = 0.5 * (1.0 - 0.1 * 0.01 / 2.0);
  for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_NEAR(rows[k][2], ratio * rows[k][1], 1e-9) << k;
  // The magnetising inductance of 140 H keeps the current small: the
  // winding holds nearly the whole kilovolt.
  EXPECT_GT(rows.back()[1], 0.99);
}

}  // namespace
}  // namespace karvo
