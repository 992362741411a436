// The controls-only case run standalone as a child process: a snapshot
// taken in the middle of a run and a run started from it agree with the
// uninterrupted run at every common output step; a series of runs reads
// the snapshot on every run; incremental snapshots and snapshots of a
// continued run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

// Output rows by time: the time, then the six channels.
std::map<long, std::vector<double>> rows_of(const std::string& text) {
  std::map<long, std::vector<double>> rows;
  std::istringstream s(text);
  std::string line;
  std::getline(s, line);  // the title
  while (std::getline(s, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    for (double v; l >> v;) row.push_back(v);
    if (!row.empty()) rows[std::lround(row[0] / 50e-6)] = row;
  }
  return rows;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class ControlsSnapshotCase : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path from = std::filesystem::path(case_executable("ctlsnap")).parent_path();
    for (const char* f : {"ctlsnap.map", "Station.dta", "Main.dta"})
      std::filesystem::copy_file(from / f, std::filesystem::path(dir_.dir()) / f);
  }
  ChildResult run(const std::string& answers) {
    ChildResult r = run_child(case_executable("ctlsnap"), {"-startup:alone"}, dir_.dir(), answers);
    EXPECT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
    return r;
  }
  // A data start of 0.04 s with a single snapshot at 0.02 s named snap.
  ChildResult full_run() { return run("0\n1\n0.02\nsnap\nctlsnap.map\n1\n1\nfull\n0\n"); }
  // A snapshot start from snap.snp for another 0.02 s: runs, snapshot
  // answers (kind first) and output name.
  ChildResult restart(int runs, const std::string& snapshots, const std::string& output) {
    return run("1\n" + snapshots + "0\n" + std::to_string(runs) + "\n1\n" + output + "\n0\nsnap\n0.02\n");
  }
  TempDir dir_;
};

TEST_F(ControlsSnapshotCase, TheRestartedRunAgreesWithTheUninterruptedRun) {
  const ChildResult a = full_run();
  EXPECT_NE(a.out.find("Snapshot: Time:  0.20000000E-01  File: snap.snp"), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("           Snapshot: snap.snp"), std::string::npos);
  const ChildResult b = restart(1, "0\n", "rest");
  EXPECT_EQ(count(b.out, "Reading data for snap file: snap"), 1) << b.out;

  const auto full = rows_of(dir_.read("full_01.out"));
  const auto rest = rows_of(dir_.read("rest_01.out"));
  // The first output step of the restart is one print step after 0.02 s.
  ASSERT_EQ(rest.size(), 80u);
  EXPECT_EQ(rest.begin()->first, 405);
  EXPECT_EQ(rest.rbegin()->first, 800);
  for (const auto& [step, row] : rest) {
    ASSERT_TRUE(full.count(step)) << step;
    const std::vector<double>& want = full.at(step);
    ASSERT_EQ(row.size(), 7u);
    // The files hold 14 significant digits; the snapshot's 16 leave the
    // restored state within rounding of the uninterrupted one.
    for (std::size_t k = 0; k < row.size(); ++k)
      EXPECT_NEAR(row[k], want[k], 1e-12 * (1.0 + std::abs(want[k]))) << "step " << step << " channel " << k;
  }
  EXPECT_EQ(dir_.read("rest.inf"), dir_.read("full.inf"));
}

TEST_F(ControlsSnapshotCase, EveryRunOfASeriesStartsFromTheSnapshot) {
  full_run();
  const ChildResult b = restart(3, "0\n", "series");
  // The line is printed while the first-run flag is set: runs 1 and 2.
  EXPECT_EQ(count(b.out, "Reading data for snap file: snap"), 2) << b.out;
  EXPECT_EQ(count(b.out, "This run is 100% complete."), 3) << b.out;
  const auto full = rows_of(dir_.read("full_01.out"));
  const auto last = rows_of(dir_.read("series_01.out"));
  ASSERT_FALSE(last.empty());
  EXPECT_NEAR(last.rbegin()->second[2], full.at(800)[2], 1e-12);
}

TEST_F(ControlsSnapshotCase, SnapshotsOfAContinuedRunCountFromItsStart) {
  full_run();
  // A single snapshot 0.01 s into the continued run, which starts at 0.02 s.
  const ChildResult b = restart(1, "1\n0.01\nlater\n", "rest");
  EXPECT_NE(b.out.find("Snapshot: Time:  0.30000000E-01  File: later.snp"), std::string::npos) << b.out;
  const std::string later = dir_.read("later.snp");
  EXPECT_NE(later.find(" SNAP_IIISNP    =          600\n"), std::string::npos) << later;
  EXPECT_NE(later.find(" MAP_UPDATE:\n ctlsnap.map"), std::string::npos);
}

TEST_F(ControlsSnapshotCase, IncrementalSnapshotsAreNumbered) {
  const ChildResult a = run("0\n-2\n0.004\nstep\nctlsnap.map\n1\n0\n0\n");
  // Every 4 ms over 40 ms: ten files, the last at the finish time.
  for (int n = 1; n <= 10; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "step_%02d.snp", n);
    EXPECT_TRUE(dir_.exists(name)) << name;
    EXPECT_NE(a.out.find(std::string("           Snapshot: ") + name), std::string::npos) << a.out;
  }
  EXPECT_FALSE(dir_.exists("step_11.snp"));
  EXPECT_NE(dir_.read("step_10.snp").find(" SNAP_IIISNP    =          800\n"), std::string::npos);
}

}  // namespace
}  // namespace karvo
