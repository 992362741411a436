// Network cases run standalone as child processes: run A from the data
// files to its finish time with a snapshot at step N, run B from that
// snapshot to the same finish time. At every output step common to both,
// every line of B's output files is A's, byte for byte (restart_runs.h). Run B
// starts with every table that the reader neither restores nor derives and
// the per-run reset does not clear filled with NaN, so a channel of B that
// stays a number also shows that no such table is read before it is
// rebuilt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/snapshot/restart_runs.h"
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
  const char* map = nullptr;  // map file, when not <name>.map

  std::string map_file() const { return map != nullptr ? std::string(map) : std::string(name) + ".map"; }
};

std::ostream& operator<<(std::ostream& o, const RestartCase& c) {
  return o << c.name << (c.interpolate ? " interpolated" : "");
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
    const std::string map = c.map_file();
    const std::string text = with_interpolation(dir_.read(map), c.interpolate);
    std::ofstream(std::filesystem::path(dir_.dir()) / map) << text;
  }
  TempDir dir_;
};

TEST_P(NetworkRestart, TheRestartedRunContinuesTheRun) {
  const RestartCase& c = GetParam();
  const std::string exe = case_executable(c.name);
  const ChildResult a =
      run_restart_case(exe, dir_.dir(), data_start_answers(c.map_file(), 1, c.snap_at));
  ASSERT_TRUE(dir_.exists("snap.snp")) << a.out;
  const ChildResult b = run_restart_case(exe, dir_.dir(), snapshot_start_answers("snap", c.run_for), true);
  ASSERT_TRUE(dir_.exists("rest_01.out")) << b.out;
  expect_continues(dir_.dir(), "full", "rest", c.what);
}

// Snapshot instants during switching, conduction and firing as well as
// in steady operation: every one continues exactly.
const RestartCase kCases[] = {
    {"tline", "0.0016", "0.0034", 50e-6, false, "travelling waves in flight on a Bergeron line"},
    {"tline", "0.0016", "0.0034", 50e-6, true, "travelling waves in flight on a Bergeron line"},
    {"xfmr", "0.0015", "0.0035", 50e-6, false, "a coupled pair charging"},
    {"xfmr", "0.0015", "0.0035", 50e-6, true, "a coupled pair charging"},
    // The auto-transformer's held run-time constants come back with the
    // snapshot: the continued run keeps them in place in every step.
    {"nameplate", "0.0015", "0.0035", 50e-6, false, "nameplate transformers charging, one held block"},
    {"surge", "0.03", "0.05", 20e-6, false, "the breaker opening and the arrester conducting"},
    {"surge", "0.03", "0.05", 20e-6, true, "the breaker opening and the arrester conducting"},
    {"thyristor", "0.0201", "0.0299", 8.3333333333333333e-6, false, "thyristor firings and commutations"},
    {"thyristor", "0.0201", "0.0299", 8.3333333333333333e-6, true, "thyristor firings and commutations"},
    {"acgrid", "0.1", "0.1", 50e-6, false, "a three-phase source with filters"},
    {"acgrid", "0.1", "0.1", 50e-6, true, "a three-phase source with filters"},
    {"pm_classic", "0.3", "0.3", 4.1666666666666666e-5, false, "two permanent-magnet machines"},
    {"pm_classic", "0.3", "0.3", 4.1666666666666666e-5, true, "two permanent-magnet machines"},
    {"indmac", "0.3", "0.3", 8.3333333333333333e-5, false, "two induction machines, one in each form"},
    {"indmac", "0.3", "0.3", 8.3333333333333333e-5, true, "two induction machines, one in each form"},
    {"svc", "0.25", "0.25", 5.2083333333333333e-5, false, "two static var compensators firing"},
    {"svc", "0.25", "0.25", 5.2083333333333333e-5, true, "two static var compensators firing"},
    {"umec", "0.0025", "0.0025", 50e-6, false, "a saturable core energised while its saturation ramps in"},
    {"umec", "0.0025", "0.0025", 50e-6, true, "a saturable core energised while its saturation ramps in"},
    {"umecbrk", "0.0555", "0.02", 50e-6, false, "a saturable core deep in saturation, its second winding open",
     "open.map"},
    {"umecbrk", "0.0555", "0.02", 50e-6, true, "a saturable core deep in saturation, its second winding open",
     "open.map"},
    {"fdtd", "0.0016", "0.0034", 50e-6, false, "travelling waves in flight on a lossy FDTD line"},
    {"fdtd", "0.0016", "0.0034", 50e-6, true, "travelling waves in flight on a lossy FDTD line"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NetworkRestart, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace karvo
