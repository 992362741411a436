// Records the seed inputs of the "snapshot" and "frontend" fuzz targets.
// Not a test: it is disabled and run by hand when the seeds are to be made
// again, with the corpus folder to write into in KARVO_FUZZ_SEED_DIR:
//
//   KARVO_FUZZ_SEED_DIR=tests/fuzz/corpus build/debug/tests/test_snapshot
//     --gtest_also_run_disabled_tests --gtest_filter='*RecordSeeds*'
//
// (one command line).
//
// Snapshot seeds: the snapshots that the restart tests write (the test
// cases run standalone up to their snapshot) together with the case's map
// file, and the snapshots of the controls case and the synthetic network
// case of the snapshot unit tests. The target steps the case linecore
// after a read: its seed is the one whose steps run.
// Front-end seeds: the traffic of the test front end (its own framing) for
// a start-up dialog, a run-time session, the link API takes and the
// refused keys and lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/snapshot/snapshot_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_frontend.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;

std::string seed_dir(const char* target) {
  const char* d = std::getenv("KARVO_FUZZ_SEED_DIR");
  if (d == nullptr) return "";
  const fs::path p = fs::path(d) / target;
  fs::create_directories(p);
  return p.string();
}

void put(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(fs::path(dir) / name, std::ios::binary) << bytes;
}

// The snapshot and its map file in the target's layout: the map file is
// named "case.map" in the snapshot.
std::string snapshot_input(std::string snap, const std::string& map_name, const std::string& map) {
  const std::string from = "MAP_UPDATE:\n " + map_name;
  const std::size_t at = snap.find(from);
  if (at != std::string::npos) snap.replace(at, from.size(), "MAP_UPDATE:\n case.map");
  return snap + "\n%%FILE%%\n" + map;
}

class RecordSeeds : public SnapshotTest {};

TEST_F(RecordSeeds, DISABLED_Snapshot) {
  const std::string out = seed_dir("snapshot");
  ASSERT_FALSE(out.empty()) << "KARVO_FUZZ_SEED_DIR is not set";
  // The controls case of the unit tests, with the map file of its tests.
  case_state();
  ASSERT_TRUE(write()) << console();
  put(out, "controls_case",
      snapshot_input(dir_.read("snap.snp"), "case.map",
                     "DIMENSIONS:\n NODES = 0\n SUBSYS = 0\n NNODES = 4\n STOL = 2\n STOI = 1\n STOF = 2\n"
                     " STOC = 1\n STOR = 99\n PGBS = 4\nPARAMETERS:\n TIME_STEP = 5e-5\n PRINT_STEP = 1e-6\n"
                     " PRINT_DIMENSIONS = YES\nMPGBS:\n 2 1 2\nPGBList:\nOne\n!Two\nTHREE:\n four\nENDCASE:\n"));
  // The synthetic network case of the network-section tests (every
  // section: subsystems, coupled pair, both line kinds, harmonic records),
  // without a map file.
  // Its subsystem of 300 nodes is cut to the 9 nodes the lines use, so
  // that the seed stays small.
  fresh();
  network_state();
  e_s0::mbus(2) = 9;
  e_s8::mxinv(2) = 10;
  ASSERT_TRUE(write()) << console();
  put(out, "network_sections", dir_.read("snap.snp"));
  // Test cases run up to their snapshot, as the restart tests run them.
  const struct {
    const char* name;
    const char* snap_at;
  } cases[] = {{"ctlsnap", "0.02"}, {"xfmr", "0.0015"}, {"tline", "0.0016"}, {"surge", "0.03"}, {"linecore", "0.003"}};
  for (const auto& c : cases) {
    TempDir run;
    const fs::path from = fs::path(case_executable(c.name)).parent_path();
    for (const auto& e : fs::directory_iterator(from)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".dta" || ext == ".map" || ext == ".tlo") fs::copy_file(e.path(), fs::path(run.dir()) / e.path().filename());
    }
    const std::string map = std::string(c.name) + ".map";
    const ChildResult r = run_child(case_executable(c.name), {"-startup:alone"}, run.dir(),
                                    std::string("0\n1\n") + c.snap_at + "\nsnap\n" + map + "\n1\n1\nfull\n0\n");
    ASSERT_TRUE(run.exists("snap.snp")) << r.out;
    put(out, c.name, snapshot_input(run.read("snap.snp"), map, run.read(map)));
  }
}

// The target's input: mode, script, then the stream.
std::string frontend_input(int mode, const std::vector<std::uint8_t>& script, const std::vector<std::uint8_t>& stream) {
  std::string s;
  s += static_cast<char>(mode);
  s += static_cast<char>(script.size());
  s.append(script.begin(), script.end());
  s.append(stream.begin(), stream.end());
  return s;
}

// The 12 bytes of the key: the integer in the given byte order (or a
// refused form), then the real in the order that goes with it.
std::vector<std::uint8_t> key(KeyForm form) {
  std::uint32_t k = static_cast<std::uint32_t>(fe_int_key);
  switch (form) {
    case KeyForm::native:
      break;
    case KeyForm::reversed:
      k = __builtin_bswap32(k);
      break;
    case KeyForm::halves_exchanged:
      k = (k >> 16) | (k << 16);
      break;
    case KeyForm::bytes_in_halves:
      k = ((k >> 8) & 0x00ff00ffu) | ((k << 8) & 0xff00ff00u);
      break;
    case KeyForm::bad:
      k = 0x11223344u;
      break;
  }
  std::uint64_t d = 0;
  std::memcpy(&d, &fe_dbl_key, 8);
  if (form == KeyForm::reversed) d = __builtin_bswap64(d);
  std::vector<std::uint8_t> b(12);
  std::memcpy(b.data(), &k, 4);
  std::memcpy(b.data() + 4, &d, 8);
  return b;
}

std::vector<std::uint8_t> stream(KeyForm form, const std::vector<FeMessage>& messages) {
  FakeFrontEnd fe(false);
  fe.set_reversed(form == KeyForm::reversed);
  std::vector<std::uint8_t> bytes = key(form);
  for (const FeMessage& m : messages) {
    const auto f = fe.frame(m);
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  return bytes;
}

// A packed quantity code: type in bits 24-30, index (and subsystem) below.
std::int32_t code(int type, int index, int ss = 0) { return (type << 24) | (ss << 16) | index; }

TEST(RecordSeedsLink, DISABLED_FrontEnd) {
  const std::string out = seed_dir("frontend");
  ASSERT_FALSE(out.empty()) << "KARVO_FUZZ_SEED_DIR is not set";
  using S = std::string;
  const std::vector<FeMessage> startup = {
      {10, S("case")},
      {13, S("out")},
      {15, S("snap"), 0.01, 2},
      {16, 3, S("mrun")},
      {24, 1},
      {17, 2, 1, 2, 1, 1},
      {18, 1, 3, 1, 2, 3},
      {18, 2, 1, 4},
      {20, 1, 2, 7, 8, 1, 1, 2, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0},
      {14},
      {12},
      {19},
  };
  const std::vector<FeMessage> session = {
      {1, 0},   {2, code(6, 1)}, {2, code(9, 7, 1)}, {3, code(6, 1)}, {6, code(6, 1), 3}, {6, code(4, 1), 5},
      {5, 1e-3}, {8},          {4, 1, 0.5},        {7, 2, 1.0},     {21, 1, 5.0, 2, 2.5, 0}, {1, -3},
      {1, 10},  {23},          {15},               {99, 1},         {22, 1},
  };
  std::vector<FeMessage> dialog_then_session = startup;
  dialog_then_session.insert(dialog_then_session.end(), session.begin(), session.end());
  put(out, "dialog_session", frontend_input(0, {}, stream(KeyForm::native, dialog_then_session)));
  put(out, "dialog_snapshot_start_reversed",
      frontend_input(0, {}, stream(KeyForm::reversed, {{11, S("snap"), 1, 0.05}, {19}})));
  put(out, "dialog_link_closes", frontend_input(0, {}, stream(KeyForm::native, {{10, S("case")}})));
  put(out, "poll_session", frontend_input(1, {}, stream(KeyForm::native, session)));
  put(out, "poll_reversed", frontend_input(1, {}, stream(KeyForm::reversed, {{1, 2}, {4, 2, -1.5}, {0}})));
  put(out, "poll_bad_index", frontend_input(1, {}, stream(KeyForm::native, {{4, 0, 1.0}})));
  // The takes: integer, real, string of 8, string of 0, a polling receive.
  const std::vector<std::uint8_t> script = {0, 1, 2 | (8 << 2), 2, 3, 0, 2 | (20 << 2)};
  const std::vector<FeMessage> taken = {{7, 2.5, S("name"), S("")}, {1}, {S("x"), S("long text"), 3}};
  put(out, "takes", frontend_input(2, script, stream(KeyForm::native, taken)));
  put(out, "takes_reversed", frontend_input(2, {0, 1, 0, 7}, stream(KeyForm::reversed, {{-1, 1e300, 5}, {}})));
  for (const auto& [name, form] : {std::pair{"key_halves", KeyForm::halves_exchanged},
                                   std::pair{"key_bytes_in_halves", KeyForm::bytes_in_halves},
                                   std::pair{"key_bad", KeyForm::bad}})
    put(out, name, frontend_input(2, {0}, stream(form, {{1}})));
  // Length words the link refuses: below 4 and above the longest message.
  FakeFrontEnd fe(false);
  for (const auto& [name, length] : {std::pair{"length_short", 3}, std::pair{"length_long", 64 * 1024 * 1024 + 1}}) {
    std::vector<std::uint8_t> s = key(KeyForm::native);
    const auto w = fe.length_word(length);
    s.insert(s.end(), w.begin(), w.end());
    put(out, name, frontend_input(1, {}, s));
  }
}

}  // namespace
}  // namespace karvo
