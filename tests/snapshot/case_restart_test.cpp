// Restarts of the bundled case and of a case with one line of each model
// and a saturable core, run standalone as child processes; the restarted
// runs write the uninterrupted run's lines byte for byte (restart_runs.h). Every run B starts with the tables that the reader
// neither restores nor derives and the per-run reset does not clear filled
// with NaN.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/snapshot/restart_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

std::string interpolated(bool on) { return on ? "interpolated" : "not_interpolated"; }

// The bundled case (a three-phase fault at the junction of two series
// capacitor banks from 2.0 s to 2.2 s, the arresters of bank 1 conducting
// and its protection tripping the bypass) run to 2.3 s with incremental
// snapshots every 0.35 s: snap_05.snp at 1.75 s, before the fault, and
// snap_06.snp at 2.1 s, when the trip of bank 1 has latched and its bypass
// has closed. Channels 34-39 are the bypass commands (1 in service, 0
// tripped); 37-39 those of bank 1.
class BundledCaseRestart : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr double kDt = 50e-6;

  void SetUp() override {
    const std::filesystem::path from = std::filesystem::path(KARVO_BINARY_DIR) / "case";
    std::filesystem::create_directories(run_dir());
    for (const char* f : {"Station.dta", "Main.dta", "Gates_caps_6.dta", "MOV_N3.dta"})
      std::filesystem::copy_file(from / f, std::filesystem::path(run_dir()) / f);
    // The arresters' V-I file, where the page names it ("../datafile").
    std::filesystem::copy_file(from.parent_path() / "datafile", std::filesystem::path(dir_.dir()) / "datafile");
    std::ifstream in(from / "karvo.map");
    std::stringstream s;
    s << in.rdbuf();
    std::string map = with_interpolation(s.str(), GetParam());
    const std::string finish = "FINISH_TIME = 2.5";
    const std::size_t at = map.find(finish);
    ASSERT_NE(at, std::string::npos);
    map.replace(at, finish.size(), "FINISH_TIME = 2.3");
    std::ofstream(std::filesystem::path(run_dir()) / "karvo.map") << map;
  }
  std::string run_dir() const { return dir_.dir() + "/run"; }
  ChildResult run(const std::string& answers, bool nan_fill) {
    return run_restart_case(KARVO_BINARY_DIR "/case/karvo", run_dir(), answers, nan_fill);
  }
  TempDir dir_;
};

TEST_P(BundledCaseRestart, RestartsBeforeTheFaultAndAfterTheTripContinueTheRun) {
  const ChildResult a = run(data_start_answers("karvo.map", -2, "0.35"), false);
  ASSERT_TRUE(std::filesystem::exists(run_dir() + "/snap_06.snp")) << a.out;
  const ChannelRows full = read_channels(run_dir(), "full", kDt);
  ASSERT_EQ(full.rbegin()->first, 46000);
  ASSERT_EQ(full.begin()->second.size(), 40u);

  // Before the fault: run B goes through the fault, the arresters'
  // conduction, the trip and the bypass closing.
  run(snapshot_start_answers("snap_05", "0.55", "before"), true);
  const ChannelRows before = read_channels(run_dir(), "before", kDt);
  expect_continues(run_dir(), "full", "before", "snapped before the fault", 5000);
  bool tripped = false;
  for (int c = 37; c <= 39; ++c) tripped = tripped || before.rbegin()->second[c] == 0.0;
  EXPECT_TRUE(tripped) << "the continued run trips bank 1";

  // After the trip: the latch holds through the rest of run B.
  std::vector<int> latched;
  for (int c = 37; c <= 39; ++c)
    if (full.at(42000)[c] == 0.0) latched.push_back(c);
  ASSERT_FALSE(latched.empty()) << "a trip of bank 1 has latched by 2.1 s";
  run(snapshot_start_answers("snap_06", "0.2", "after"), true);
  const ChannelRows after = read_channels(run_dir(), "after", kDt);
  expect_continues(run_dir(), "full", "after", "snapped after the trip", 1900);
  for (const auto& [step, row] : after)
    for (int c : latched) ASSERT_EQ(row[c], 0.0) << "channel " << c << " at step " << step;
}

INSTANTIATE_TEST_SUITE_P(Interpolation, BundledCaseRestart, ::testing::Bool(),
                         [](const auto& info) { return interpolated(info.param); });

// The case linecore: one line of each model (Bergeron, mode-domain,
// phase-domain and FDTD) from subsystem 1 to subsystem 2, and a saturable
// core on the sending end, energised by a step of 1 kV behind 40 ohm.
// Snapped at 3 ms, while the core's flux builds on its linear part (it
// saturates at about 3.7 ms) and waves are in flight on every line.
class LineCoreRestart : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr double kDt = 50e-6;

  void SetUp() override {
    const std::filesystem::path from = std::filesystem::path(case_executable("linecore")).parent_path();
    for (const char* f : {"Station.dta", "Main.dta", "fd.tlo", "ph.tlo", "fdtd.tlo"})
      std::filesystem::copy_file(from / f, std::filesystem::path(dir_.dir()) / f);
    std::ifstream in(from / "linecore.map");
    std::stringstream s;
    s << in.rdbuf();
    dir_.file("linecore.map", with_interpolation(s.str(), GetParam()));
  }
  TempDir dir_;
};

TEST_P(LineCoreRestart, EveryLineModelAndACoreDuringItsEnergisationContinue) {
  const std::string exe = case_executable("linecore");
  const ChildResult a = run_restart_case(exe, dir_.dir(), data_start_answers("linecore.map", 1, "0.003"));
  ASSERT_TRUE(dir_.exists("snap.snp")) << a.out;
  const std::string snap = dir_.read("snap.snp");
  for (const char* section : {"!*** TRANSFORMER DATA", "!*** TRANSMISSION LINE DATA",
                              "!*** PHASE DOMAIN TRANSMISSION LINE DATA", "!*** MFDTD TRANSMISSION LINE DATA"})
    EXPECT_NE(snap.find(section), std::string::npos) << section;
  run_restart_case(exe, dir_.dir(), snapshot_start_answers("snap", "0.007"), true);
  const ChannelRows full = read_channels(dir_.dir(), "full", kDt);
  // The continued run goes through the saturation: the winding current
  // grows more than fivefold within a millisecond after the snapshot.
  ASSERT_TRUE(full.count(60) && full.count(90));
  EXPECT_GT(full.at(90)[3], 5.0 * full.at(60)[3]);
  expect_continues(dir_.dir(), "full", "rest", "four line models and a saturable core", 140);
}

INSTANTIATE_TEST_SUITE_P(Interpolation, LineCoreRestart, ::testing::Bool(),
                         [](const auto& info) { return interpolated(info.param); });

}  // namespace
}  // namespace karvo
