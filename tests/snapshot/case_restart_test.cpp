// Restarts of the bundled case and of a case with one line of each model
// and a saturable core, run standalone as child processes; the restarted
// runs write the uninterrupted run's lines byte for byte (restart_runs.h). Every run B starts with the tables that the reader
// neither restores nor derives and the per-run reset does not clear filled
// with NaN.
#include <gtest/gtest.h>

#include <cstdlib>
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

// The files of linecore in a temporary directory, INTERPOLATE as given.
class LineCoreRestartBase : public ::testing::Test {
 protected:
  void SetUp() override { copy_case(true); }
  void copy_case(bool interpolate) {
    const std::filesystem::path from = std::filesystem::path(case_executable("linecore")).parent_path();
    for (const char* f : {"Station.dta", "Main.dta", "fd.tlo", "ph.tlo", "fdtd.tlo"})
      std::filesystem::copy_file(from / f, std::filesystem::path(dir_.dir()) / f);
    std::ifstream in(from / "linecore.map");
    std::stringstream s;
    s << in.rdbuf();
    dir_.file("linecore.map", with_interpolation(s.str(), interpolate));
  }
  TempDir dir_;
};

// The case linecore: one line of each model (Bergeron, mode-domain,
// phase-domain and FDTD) from subsystem 1 to subsystem 2, and a saturable
// core on the sending end, energised by a step of 1 kV behind 40 ohm.
// Snapped at 3 ms, while the core's flux builds on its linear part (it
// saturates at about 3.7 ms) and waves are in flight on every line.
class LineCoreRestart : public LineCoreRestartBase, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr double kDt = 50e-6;
  void SetUp() override { copy_case(GetParam()); }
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

// A damaged snapshot of linecore (every kind of line, a saturable core,
// two page instances in the node map) is refused with a message naming
// what is wrong, and never run: the run ends with a failure status and
// writes no output file.
class DamagedSnapshot : public LineCoreRestartBase {};

// The snapshot text with the line `offset` lines after the first line
// holding `marker` replaced (offset 0: the marker's own line).
std::string edited(const std::string& text, const std::string& marker, int offset, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find(marker) == std::string::npos) ++at;
  const std::size_t k = at + static_cast<std::size_t>(offset);
  EXPECT_LT(k, lines.size()) << marker;
  if (k < lines.size()) lines[k] = line;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST_F(DamagedSnapshot, IsRefusedWithItsMessageAndNeverRun) {
  const std::string exe = case_executable("linecore");
  run_restart_case(exe, dir_.dir(), data_start_answers("linecore.map", 1, "0.003"));
  const std::string good = dir_.read("snap.snp");
  ASSERT_FALSE(good.empty());
  const std::string kModels = " KARVO: Snapshot data out of range in section: LINE MODELS\n";
  const std::string kTrafo = " KARVO: Snapshot data out of range in section: TRANSFORMER DATA\n";
  const std::string kLine = " KARVO: Snapshot data out of range in section: TRANSMISSION LINE DATA\n";
  const std::string kNoStep = " KARVO: The snapshot file holds no step number (SNAP_IIISNP)\n";
  // The node map: station (no nodes) at entries 1-2, the main page (three
  // nodes, per-node subsystems) at 3-7; the model table: Bergeron line 1,
  // mode-domain line 2 (its conductor at offset 1), the phase-domain and
  // the FDTD line.
  // The rows of the model table stand 9 to 6 lines before the closing
  // separator (then the four rows of the conductor matrices and the
  // harmonic count).
  const std::string kEnd = "!=======================================================\n !";
  const auto model_row = [&](int row, const std::string& line) {
    const std::size_t end = good.rfind(kEnd);
    std::size_t at = end;
    for (int k = 0; k < 11 - row; ++k) at = good.rfind('\n', at - 1);
    const std::size_t next = good.find('\n', at + 1);
    return good.substr(0, at + 1) + line + good.substr(next);
  };
  const std::string kNodes = "         0           0           0           0           1           1           2           0 ";
  const struct {
    const char* what;
    std::string file;
    std::string says;
    bool bounded = false;  // run with a memory bound of 100 MB
  } cases[] = {
      {"a node number past the integer's digits of any table",
       edited(good, kNodes, 0, "         0           0           0           0   999999999           1           2           0 "),
       " Invalid node number:    999999999\n Errors occurred in MAP section of snap file\n"},
      {"a negative node number", edited(good, kNodes, 0, "         0           0           0           0          -1           1           2           0 "),
       " Invalid node number:           -1\n Errors occurred in MAP section of snap file\n"},
      {"an FDTD conductor offset at the integer range", model_row(4, "          3           1  2147483647 "),
       kModels + " Conductor offset of a line-model slot:   2147483647\n"},
      {"a line-model kind of no line model", model_row(1, "          7           1           0 "),
       kModels + " Line-model kind:            7\n"},
      {"a line named by two slots", model_row(2, "          1           1           1 "),
       kModels + " Line named by two line-model slots:            1\n"},
      {"a Bergeron line in a frequency-dependent slot", model_row(1, "          1           1           0 "),
       kModels + " Line-model kind of a line of the other model:            1\n"},
      {"a line model of no kind", edited(good, "!*** Basic info:", 6, "          0           2 "),
       kLine + " Model of a line (0 Bergeron, 1 frequency-dependent):            2\n"},
      {"a saturation switch of no meaning", edited(good, "          1           0           5           3           1 ", 0, "          2           0           5           3           1 "),
       kTrafo + " Saturation switch of a core:            2\n"},
      {"a saturation flag of no segment",
       edited(good, "          1           0           5           3           1 ", 1,
              "          5           1           0           0           0           0           0           0           0           0           0           0           0           0           0 "),
       kTrafo + " Saturation flag of a core branch:            5\n"},
      {"no step number", edited(good, " SNAP_IIISNP    =", 0, " SCREEN_PMAX    =  2.0000000000000000E+000"), kNoStep},
      {"a blank step number", edited(good, " SNAP_IIISNP    =", 0, "  SNAP_IIISNP    = "), kNoStep},
      {"a step number one step after the time", edited(good, " SNAP_IIISNP    =", 0, "  SNAP_IIISNP    =           61"),
       " KARVO: The snapshot's step number and time disagree:\n SNAP_IIISNP = 61 is the time  3.050000000000000E-003  s; "
       "the snapshot was taken at  3.000000000000000E-003  s\n"},
      {"a subsystem map far beyond the memory bound", edited(good, " SUBSYSPAGE            =", 0, " SUBSYSPAGE            =  2147483647               2"),
       " Dimension too large for SUBSYSPAGE: the tables would need ", true},
      {"a subsystem map longer than the file holds", edited(good, " SUBSYSPAGE            =", 0, " SUBSYSPAGE            =  1000000               2"),
       " Error while reading map info from line:\n", true},
  };
  for (const auto& c : cases) {
    dir_.file("damaged.snp", c.file);
    std::filesystem::remove(dir_.path("rest_01.out"));
    if (c.bounded) ::setenv("KARVO_MAX_TABLE_BYTES", "100000000", 1);
    const ChildResult r = run_child(exe, {"-startup:alone"}, dir_.dir(), snapshot_start_answers("damaged", "0.007"));
    ::unsetenv("KARVO_MAX_TABLE_BYTES");
    EXPECT_TRUE(r.exited) << c.what << "\n" << r.out;
    EXPECT_NE(r.exit_code, 0) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("ERROR: Abnormal termination of KARVO by "), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_FALSE(dir_.exists("rest_01.out")) << c.what;
  }
  // The undamaged file runs.
  run_restart_case(exe, dir_.dir(), snapshot_start_answers("snap", "0.007"));
  EXPECT_TRUE(dir_.exists("rest_01.out"));
}

// A title with an apostrophe comes back whole: the snapshot doubles it,
// and the restarted run's output files carry the title of the run.
TEST_F(DamagedSnapshot, ATitleWithAnApostropheComesBackWhole) {
  std::string map = dir_.read("linecore.map");
  const std::string title = "TITLE = 'Four line models and a saturable core'";
  ASSERT_NE(map.find(title), std::string::npos);
  map.replace(map.find(title), title.size(), "TITLE = 'Bob''s R-L-C'");
  dir_.file("linecore.map", map);
  const std::string exe = case_executable("linecore");
  run_restart_case(exe, dir_.dir(), data_start_answers("linecore.map", 1, "0.003"));
  EXPECT_NE(dir_.read("snap.snp").find(" TITLE          = 'Bob''s R-L-C"), std::string::npos);
  run_restart_case(exe, dir_.dir(), snapshot_start_answers("snap", "0.002"));
  EXPECT_EQ(dir_.read("rest_01.out").substr(0, 12), "Bob's R-L-C ");
  expect_continues(dir_.dir(), "full", "rest", "a title with an apostrophe", 40);
}

}  // namespace
}  // namespace karvo
