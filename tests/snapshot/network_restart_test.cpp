// Network cases run standalone as child processes: run A from the data
// files to its finish time with a snapshot at step N, run B from that
// snapshot to the same finish time. At every output step common to both,
// every channel of B agrees with A.
//
// Tolerance: the snapshot writes 16 significant digits of every double,
// which needs 17 to round-trip, so the restored state differs from the
// uninterrupted one by up to about 5e-16 of each value; the cases are
// stable, so that difference stays of that order through the continued
// run. 1e-12 of each channel's range (plus 1e-13 absolute for a channel
// that stays near zero) covers it with room, and is far below any change
// a lost or misread table would make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

struct RestartCase {
  const char* name;      // folder under tests/cases
  const char* snap_at;   // snapshot time (s)
  const char* run_for;   // run length of the snapshot start (s)
  double dt;             // time step (s), to key the output rows
  bool interpolate;      // INTERPOLATE of the map file
  const char* what;      // what the continued run goes through
};

std::ostream& operator<<(std::ostream& o, const RestartCase& c) {
  return o << c.name << (c.interpolate ? " interpolated" : "");
}

std::map<long, std::vector<double>> rows_of(const std::string& text, double dt) {
  std::map<long, std::vector<double>> rows;
  std::istringstream s(text);
  std::string line;
  std::getline(s, line);  // the title
  while (std::getline(s, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    for (double v; l >> v;) row.push_back(v);
    if (!row.empty()) rows[std::lround(row[0] / dt)] = row;
  }
  return rows;
}

class NetworkRestart : public ::testing::TestWithParam<RestartCase> {
 protected:
  void SetUp() override {
    const RestartCase& c = GetParam();
    const std::filesystem::path from = std::filesystem::path(case_executable(c.name)).parent_path();
    for (const auto& e : std::filesystem::directory_iterator(from)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".dta" && ext != ".map" && ext != ".tlo") continue;
      std::filesystem::copy_file(e.path(), std::filesystem::path(dir_.dir()) / e.path().filename());
    }
    // The interpolation setting goes into the map file's parameters.
    const std::string map = std::string(c.name) + ".map";
    std::string text = dir_.read(map);
    const std::size_t at = text.find("PARAMETERS:\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 12, std::string(" INTERPOLATE = '") + (c.interpolate ? "YES" : "NO") + "'\n");
    std::ofstream(std::filesystem::path(dir_.dir()) / map) << text;
  }
  ChildResult run(const std::string& answers) {
    ChildResult r = run_child(case_executable(GetParam().name), {"-startup:alone"}, dir_.dir(), answers);
    EXPECT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r;
  }
  TempDir dir_;
};

TEST_P(NetworkRestart, TheRestartedRunContinuesTheRun) {
  const RestartCase& c = GetParam();
  const std::string map = std::string(c.name) + ".map";
  const ChildResult a = run(std::string("0\n1\n") + c.snap_at + "\nsnap\n" + map + "\n1\n1\nfull\n0\n");
  ASSERT_TRUE(dir_.exists("snap.snp")) << a.out;
  const ChildResult b = run(std::string("1\n0\n0\n1\n1\nrest\n0\nsnap\n") + c.run_for + "\n");
  ASSERT_TRUE(dir_.exists("rest_01.out")) << b.out;

  const auto full = rows_of(dir_.read("full_01.out"), c.dt);
  const auto rest = rows_of(dir_.read("rest_01.out"), c.dt);
  ASSERT_GT(rest.size(), 10u) << b.out;
  ASSERT_FALSE(full.empty());
  const std::size_t channels = full.begin()->second.size();
  std::vector<double> lo(channels, 1e300), hi(channels, -1e300);
  for (const auto& [step, row] : full)
    for (std::size_t k = 1; k < row.size() && k < channels; ++k) {
      lo[k] = std::min(lo[k], row[k]);
      hi[k] = std::max(hi[k], row[k]);
    }
  std::size_t common = 0;
  for (const auto& [step, row] : rest) {
    if (!full.count(step)) continue;
    ++common;
    const std::vector<double>& want = full.at(step);
    ASSERT_EQ(row.size(), want.size());
    for (std::size_t k = 1; k < row.size(); ++k) {
      ASSERT_FALSE(std::isnan(row[k])) << "step " << step << " channel " << k;
      EXPECT_NEAR(row[k], want[k], 1e-12 * (hi[k] - lo[k]) + 1e-13)
          << c.what << ": step " << step << " channel " << k;
    }
  }
  EXPECT_GE(common, rest.size() - 1);
}

// Snapshot instants where no switching is under way.
const RestartCase kCases[] = {
    {"tline", "0.0016", "0.0034", 50e-6, false, "travelling waves in flight on a Bergeron line"},
    {"tline", "0.0016", "0.0034", 50e-6, true, "travelling waves in flight on a Bergeron line"},
    {"xfmr", "0.0015", "0.0035", 50e-6, false, "a coupled pair charging"},
    {"xfmr", "0.0015", "0.0035", 50e-6, true, "a coupled pair charging"},
    {"surge", "0.03", "0.05", 20e-6, false, "the breaker opening and the arrester conducting"},
    {"surge", "0.03", "0.05", 20e-6, true, "the breaker opening and the arrester conducting"},
    {"thyristor", "0.0201", "0.0299", 8.3333333333333333e-6, true, "thyristor firings and commutations"},
    {"acgrid", "0.1", "0.1", 50e-6, false, "a three-phase source with filters"},
    {"pm_classic", "0.3", "0.3", 4.1666666666666666e-5, false, "two permanent-magnet machines"},
    {"umec", "0.0025", "0.0025", 50e-6, false, "a saturable core energised while its saturation ramps in"},
    {"umec", "0.0025", "0.0025", 50e-6, true, "a saturable core energised while its saturation ramps in"},
    {"fdtd", "0.0016", "0.0034", 50e-6, false, "travelling waves in flight on a lossy FDTD line"},
    {"fdtd", "0.0016", "0.0034", 50e-6, true, "travelling waves in flight on a lossy FDTD line"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NetworkRestart, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace karvo
