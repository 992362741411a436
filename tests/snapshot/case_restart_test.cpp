// Restarts of the bundled case and of a case with one line of each model,
// run standalone as child processes (comparison and tolerance:
// restart_runs.h). Every run B starts with the tables that the reader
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
//
// Tolerance: the case's branches span ten orders of magnitude (contacts of
// 0.005 ohm beside open contacts of 1e6 ohm and the arresters' leakage of
// 8e7 ohm), so the digit that the snapshot cannot hold of a history current
// shows as up to about 2.5e-12 of a channel's range, from the first step of
// the restart on and without growing (written with 17 digits the restart is
// identical bit for bit). The comparison allows 1e-11 of the range.
class BundledCaseRestart : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr double kDt = 50e-6;
  static constexpr double kTolerance = 1e-11;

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
  expect_continues(full, before, "snapped before the fault", 5000, kTolerance);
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
  expect_continues(full, after, "snapped after the trip", 1900, kTolerance);
  for (const auto& [step, row] : after)
    for (int c : latched) ASSERT_EQ(row[c], 0.0) << "channel " << c << " at step " << step;
}

INSTANTIATE_TEST_SUITE_P(Interpolation, BundledCaseRestart, ::testing::Bool(),
                         [](const auto& info) { return interpolated(info.param); });

// One line of each model, all joining the two subsystems of the tline
// case's page (a 1 kV step behind 400 ohm at the sending end, the far ends
// open): an inline Bergeron line of 1 ms, a mode-domain frequency-dependent
// line of 0.7 ms and a phase-domain line of 1.2 ms from line-constants
// files. Snapped at 1.6 ms, with waves in flight on all of them.
class LineModelsRestart : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr double kDt = 50e-6;

  static std::string block(const std::string& file) {
    return "NEBIS Line Constants\n 1 0\n 1 1\n 2 2\nTLINE-INPUT-DATA  " + file + "\nTLINE-OUTPUT-DATA " + file +
           ".tlo\n";
  }
  void SetUp() override {
    const std::filesystem::path from = std::filesystem::path(case_executable("tline")).parent_path();
    std::filesystem::copy_file(from / "Station.dta", std::filesystem::path(dir_.dir()) / "Station.dta");
    dir_.file("lines.map",
              with_interpolation(
                  "DIMENSIONS:\n NODES = 1\n SUBSYS = 2\n BRANCHES = 1\n PGBS = 2\n NNODES = 6\n NPAGES = 2\n"
                  " SUBSYSPAGE = 2\nPARAMETERS:\n TITLE = 'Three line models'\n TIME_STEP = 50E-6\n"
                  " PRINT_STEP = 50E-6\n FINISH_TIME = 0.01\nSUBSYSDIM:\n 2 1 1\nSUBS:\n 2 1 2\n"
                  "PGBList:\nSending end\nReceiving end\n"
                  "MAP: 'Station.dta'\n 0 0\nMAP: 'Main.dta'\n 0 2 1 1\n 0 2 1 2\nENDCASE:\n",
                  GetParam()));
    dir_.file("Main.dta", "BRANCHES:\n 0 1 RE 400.0 1.0 /\nTLINES:\n 1 0 1 2 60.0 60.0 1.0 1E-8 0.0\n"
                          " 1 2 1.0 400.0 0.0 0.0 1.0\n" +
                              block("fd") + block("ph") + "DATADSD:\nDATADSO:\nENDPAGE:\n");
    dir_.file("fd.tlo", "FRE-DEP 1 0 0 0\n 0 0 0.7\n 0 350 0\n 0 1 0\n 0 1 0\n");
    dir_.file("ph.tlo",
              "FRE-PHASE\nYc characteristic admittance\nfitted\n 1\nYc columns\n 0\n 0.0025\n"
              "Propagation\nfitted\n 1\nDelays\n 0.0012\nPoles\n 1\n -1e16\n 0\nResidues\n 1e16\n 0\n");
  }
  TempDir dir_;
};

TEST_P(LineModelsRestart, WavesInFlightOnEveryModelContinue) {
  const std::string exe = case_executable("tline");
  const ChildResult a = run_restart_case(exe, dir_.dir(), data_start_answers("lines.map", 1, "0.0016"));
  ASSERT_TRUE(dir_.exists("snap.snp")) << a.out;
  const std::string snap = dir_.read("snap.snp");
  EXPECT_NE(snap.find("!*** TRANSMISSION LINE DATA"), std::string::npos);
  EXPECT_NE(snap.find("!*** PHASE DOMAIN TRANSMISSION LINE DATA"), std::string::npos);
  run_restart_case(exe, dir_.dir(), snapshot_start_answers("snap", "0.0084"), true);
  const ChannelRows full = read_channels(dir_.dir(), "full", kDt);
  const ChannelRows rest = read_channels(dir_.dir(), "rest", kDt);
  // The receiving end moves after the snapshot: the waves were in flight.
  ASSERT_TRUE(full.count(32) && full.count(60));
  EXPECT_GT(std::abs(full.at(60)[2] - full.at(32)[2]), 0.05);
  expect_continues(full, rest, "three line models", 160);
}

INSTANTIATE_TEST_SUITE_P(Interpolation, LineModelsRestart, ::testing::Bool(),
                         [](const auto& info) { return interpolated(info.param); });

}  // namespace
}  // namespace karvo
