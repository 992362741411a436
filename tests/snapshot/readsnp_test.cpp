// The snapshot reader: the version check, the restored tables and storage
// pointers, a damaged file, and the map update from the current map file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/snapshot/snapshot_fixture.h"

namespace karvo {
namespace {

class ReadSnapTest : public SnapshotTest {
 protected:
  // The case's snapshot written as snap.snp, then a fresh process state
  // that starts from it.
  std::string snapshot() {
    case_state();
    EXPECT_TRUE(write()) << console();
    const std::string text = dir_.read("snap.snp");
    fresh();
    fnames::inam = "snap";
    return text;
  }
  // The map file of the case as it is now: its dimensions as in the
  // snapshot, with the lines given added.
  void map_file(const std::string& dimensions, const std::string& rest) {
    dir_.file("case.map", "DIMENSIONS:\n NODES = 0\n SUBSYS = 0\n NNODES = 4\n STOL = 2\n STOI = 1\n STOF = 2\n"
                          " STOC = 1\n STOR = 99\n" +
                              dimensions + "PARAMETERS:\n TIME_STEP = 5e-5\n" + rest + "ENDCASE:\n");
  }
  bool check(integer& status, real& time) {
    try {
      check_snap(status, time);
      return true;
    } catch (const AbnormalStop&) {
      return false;
    }
  }
  void expect_stop(const std::string& message, const std::string& routine) const {
    EXPECT_TRUE(said(" " + message)) << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by " + routine)) << console();
  }
};

TEST_F(ReadSnapTest, TheVersionCheck) {
  const std::string rest = "0.25 5e-5\n";
  const struct {
    std::string version_line;
    bool ok;
    std::vector<std::string> lines;
  } cases[] = {
      {" 4.5000005 " + rest, true, {}},
      {" 4.501 " + rest, false,
       {"", " **** INCOMPATIBLE SNAP-SHOT FILE longername ! ****",
        "      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KARVO!",
        "      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION"}},
      {" ****** 4.5\n", false,
       {" ERROR: KARVO: Incompatible snap-shot file", " Seems like a NEBIS V2 snap-shot file"}},
      {" 3.2 0 0\n", false, {" ERROR: KARVO: Incompatible snap-shot file", " Seems like a NEBIS V3 snap-shot file"}},
      {" 4.5 x 5e-5\n", false, {" KARVO: Error while reading snap file:"}},
      {" 4.5 0.25\n", false, {" KARVO: Unexpected End_Of_File"}},
  };
  for (const auto& c : cases) {
    fresh();
    dir_.file("longernameofthesnapshot.snp", "! KARVO SNAP-SHOT - Version, Time, Delt\n" + c.version_line);
    fnames::inam = "longernameofthesnapshot";
    outppp::snpfil = 1;
    snpdat::tsnap = 0.01;
    integer status = 0;
    real time = 0.0;
    EXPECT_EQ(check(status, time), c.ok) << c.version_line;
    std::string expected;
    for (const std::string& l : c.lines) expected += l + "\n";
    EXPECT_TRUE(said(expected)) << c.version_line << console();
    EXPECT_EQ(fnames::iunit, 49) << c.version_line;
    if (c.ok) {
      EXPECT_EQ(status, 1);
      EXPECT_DOUBLE_EQ(time, 0.25);
      EXPECT_DOUBLE_EQ(e_s1::time, 0.25);
      EXPECT_DOUBLE_EQ(e_s1::delt, 5e-5);
      // Snapshot times of the continued run count from its start.
      EXPECT_DOUBLE_EQ(snpdat::tsnap, 0.26);
    } else {
      EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by SNAP_OK")) << console();
    }
  }
}

TEST_F(ReadSnapTest, EveryTableAndPointerIsRestored) {
  const std::string text = snapshot();
  ASSERT_TRUE(read()) << console();
  EXPECT_TRUE(said(" Reading data for snap file: snap"));
  // No map file: the snapshot's settings stay.
  EXPECT_TRUE(said(" Specified Mapfile not found: case.map                          \n"
                   " Continuing with original parameters.\n"))
      << console();
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_EQ(snpdat::iiisnp, 400);
  EXPECT_DOUBLE_EQ(e_s1::time, 0.02);
  EXPECT_EQ(assorc::title, "Controls only");
  EXPECT_TRUE(nebisv3::stol(1));
  EXPECT_EQ(nebisv3::stoi(1), 401);
  EXPECT_EQ(nebisv3::stof(1), 4.5);
  EXPECT_EQ(nebisv3::stoc(1), complex(-5e-5, 0.25));
  EXPECT_EQ(e_s2::stor(2), -1.25);
  EXPECT_EQ(storage::stori(1), -7);
  EXPECT_EQ(storage::storc(1), complex(4.5, -5e-5));
  EXPECT_EQ(rt_config::rtcf(2), 5e-5);
  EXPECT_EQ(storage::stxfrc(1), complex(2.0, 0.0));
  EXPECT_EQ(e_s4::pgb(2), -1.25);
  EXPECT_EQ(nebisv3::cx(2), -2.0);
  EXPECT_EQ(outppp::mplt, 2);
  EXPECT_EQ(outppp::mpgbi(1), 3);
  EXPECT_EQ(outppp::pgbname(2), "C-pole output");
  EXPECT_EQ(outppp::jplt2, 3);
  // The pointers a step of the case reaches at its end.
  const std::pair<integer, integer> pointers[] = {
      {e_s2::nexc, 2},       {storage::nstorl, 2},   {storage::nstori, 3},   {storage::nstorf, 3},
      {storage::nstorc, 2},  {rt_config::nrtcl, 2},  {rt_config::nrtci, 2},  {rt_config::nrtcf, 3},
      {rt_config::nrtcc, 2}, {storage::nstxfrl, 2},  {storage::nstxfri, 2},  {storage::nstxfrf, 2},
      {storage::nstxfrc, 2}, {nebisv3::nstol, 2},    {nebisv3::nstoi, 1},    {nebisv3::nstof, 2},
      {nebisv3::nstoc, 1},   {nebisv3::ntxfr, 2},    {nebisv3::nnode, 4},    {nebisv3::ncx, 2},
      {nebisv3::nsubs, 0}};
  for (std::size_t k = 0; k < std::size(pointers); ++k) EXPECT_EQ(pointers[k].first, pointers[k].second) << k;

  // Written again before any step: the same text.
  ctrl::iii = 400;
  fnames::snam = "again";
  ASSERT_TRUE(write()) << console();
  EXPECT_EQ(dir_.read("again.snp"), text);
}

TEST_F(ReadSnapTest, ALaterRunOfTheSeriesReadsTheFileAgain) {
  snapshot();
  ctrl::nrun = 2;
  ASSERT_TRUE(read(1)) << console();
  // The first run's steps change the state; the second run starts again
  // from the snapshot, within the first run's tables.
  nebisv3::stof(1) = 99.0;
  storage::stori(2) = 0;
  outppp::pgbname(1) = "changed";
  e_s2::nexc = 17;
  ctrl::firstrun = 0;
  ASSERT_TRUE(read(2)) << console();
  EXPECT_EQ(nebisv3::stof(1), 4.5);
  EXPECT_EQ(storage::stori(2), 12);
  EXPECT_EQ(outppp::pgbname(1), "Input u");
  EXPECT_EQ(e_s2::nexc, 2);
  EXPECT_EQ(fnames::iunit, 49);
}

TEST_F(ReadSnapTest, ADamagedFileNamesItsSection) {
  const std::string text = snapshot();
  const auto cut_at = [&](const std::string& mark) { return text.substr(0, text.find(mark)); };
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    std::string file;
    const char* message;
    const char* routine;
  } cases[] = {
      {cut_at(" !STORF:"), "Unexpected End_Of_File", "READSTORS"},
      {replace("        -7 ", "        x7 "), "Error while reading data from line:", "READSTORS"},
      {replace(" !STORI:", " !STORJ:"), "Error while reading data from line:", "READSTORS"},
      {cut_at("C-pole output"), "Unexpected End_Of_File", "READMAP"},
      {replace(" ! MPGBS: ", " ! MPGBX: "), "Error while reading map info from line:", "READMAP"},
      // A description count that is not the channel count of the storage
      // section.
      {replace(" ! PGBNAME:            3", " ! PGBNAME:            2"), "Error while reading map info from line:",
       "READMAP"},
      {replace(" ! MPGBS:            2\n          2", " ! MPGBS:            2\n         99"),
       "Error while reading map info from line:", "READMAP"},
      {replace("\n          2           3           1 \n", "\n          2          11           1 \n"),
       "Error while reading map info from line:", "READMAP"},
      {cut_at(" MAP_UPDATE:"), "End_Of_File while reading data file snap.snp", "RDCMNT"},
      {replace(" MAP_UPDATE:", " MAP_UPDATES:"), "Unexpected End_Of_File", "UPDATE_MAP"},
  };
  for (const auto& c : cases) {
    fresh();
    fnames::inam = "snap";
    dir_.file("snap.snp", c.file);
    EXPECT_FALSE(read()) << c.routine;
    expect_stop(c.message, c.routine);
  }
}

// A held run-time configuration block is written with the storage only
// when the case holds any, comes back with it, and must lie inside the
// restored storage (two rtcf here).
TEST_F(ReadSnapTest, HeldRunTimeConfigurationBlocksComeBackInsideTheStorage) {
  case_state();
  rt_config::rtcf_held(1) = 2;
  ASSERT_TRUE(write()) << console();
  const std::string text = dir_.read("snap.snp");
  const std::size_t label = text.find("!RTCFHELD:");
  ASSERT_NE(label, std::string::npos) << text;
  fresh();
  fnames::inam = "snap";
  ASSERT_TRUE(read()) << console();
  EXPECT_EQ(rt_config::rtcf_held(1), 2);
  EXPECT_EQ(rt_config::rtcf_held(2), 0);
  EXPECT_EQ(outppp::pgbname(2), "C-pole output");  // the map section after it is read as before
  const std::size_t values = text.find('\n', label) + 1;
  const std::size_t end = text.find('\n', values);
  for (const char* bad : {" 3 0", " 0 2", " -1 0"}) {
    fresh();
    fnames::inam = "snap";
    dir_.file("snap.snp", text.substr(0, values) + bad + text.substr(end));
    EXPECT_FALSE(read()) << bad;
    expect_stop("Error while reading data from line:", "READSTORS");
  }
}

TEST_F(ReadSnapTest, TheMapUpdateTakesChannelsPrintStepAndReport) {
  snapshot();
  map_file(" PGBS = 3\n TLINES = 7\n",
           " PRINT_STEP = 1e-5\n PRINT_DIMENSIONS = YES\nMAP: 'Main.dta'\n 0 0\nPGBList:\n"
           "C as in comment\n! bang\nMAP: not a keyword\n");
  ASSERT_TRUE(read()) << console();
  EXPECT_DOUBLE_EQ(e_s1::print, 5e-5);
  EXPECT_EQ(options::prndim, 1);
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_EQ(ndde::nd13, 10);
  EXPECT_EQ(e_s4::pgb(2), -1.25);  // no re-size: the restored values stay
  EXPECT_EQ(outppp::pgbname(1), "C as in comment");
  EXPECT_EQ(outppp::pgbname(2), "! bang");
  EXPECT_EQ(outppp::pgbname(3), "MAP: not a keyword");
  EXPECT_EQ(outppp::mplt, 2);  // no "MPGBS:": the snapshot's list stays

  // The descriptions survive the next snapshot.
  ctrl::iii = 400;
  fnames::snam = "again";
  ASSERT_TRUE(write()) << console();
  fresh();
  fnames::inam = "again";
  ASSERT_TRUE(read()) << console();
  EXPECT_EQ(outppp::pgbname(1), "C as in comment");
  EXPECT_EQ(outppp::pgbname(3), "MAP: not a keyword");
}

// A map file that the file stack cannot open (here a directory of that
// name) is one not found: the run goes on with the snapshot's settings.
TEST_F(ReadSnapTest, AMapFileThatCannotBeOpenedIsNotFound) {
  snapshot();
  std::filesystem::create_directory(dir_.path("case.map"));
  ASSERT_TRUE(read()) << console();
  EXPECT_TRUE(said(" Specified Mapfile not found: case.map")) << console();
  EXPECT_TRUE(said(" Continuing with original parameters.\n")) << console();
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_EQ(outppp::pgbname(2), "C-pole output");
}

TEST_F(ReadSnapTest, TheChannelCountOfTheMapFile) {
  const struct {
    integer pgbs;
    integer table;
  } cases[] = {{12, 20}, {7, 10}, {0, 10}};
  for (const auto& c : cases) {
    snapshot();
    std::string names;
    for (integer k = 1; k <= c.pgbs; ++k) names += "Channel " + std::to_string(k) + "\n";
    map_file(" PGBS = " + std::to_string(c.pgbs) + "\n", "MPGBS:\n 1 " + std::to_string(c.pgbs > 0 ? c.pgbs : 1) +
                                                             "\nPGBList:\n" + names);
    ASSERT_TRUE(read()) << console();
    EXPECT_EQ(outppp::jplt, c.pgbs);
    EXPECT_EQ(ndde::e_ndim(13), c.pgbs);
    EXPECT_EQ(ndde::nd13, c.table);
    EXPECT_EQ(e_s4::pgb.extent(1), c.table);
    EXPECT_EQ(outppp::pgbname.extent(1), c.table);
    EXPECT_EQ(outppp::mpgbi.extent(1), c.table);
    if (c.pgbs > 0) {
      EXPECT_EQ(e_s4::pgb(1), 0.0);
      EXPECT_EQ(outppp::pgbname(c.pgbs), "Channel " + std::to_string(c.pgbs));
      EXPECT_EQ(outppp::mplt, 1);
      EXPECT_EQ(outppp::mpgbi(1), c.pgbs);
    } else {
      EXPECT_EQ(outppp::mplt, 2);  // no channels: no channel section read
    }
    fresh();
  }
}

// A channel count that the channel tables cannot hold within the memory
// bound (or whose table size would pass the integer range) stops the map
// update before anything is re-sized.
TEST_F(ReadSnapTest, AChannelCountBeyondTheMemoryBoundStops) {
  struct Limit {
    Limit() { ::setenv("KARVO_MAX_TABLE_BYTES", "100000000", 1); }
    ~Limit() { ::unsetenv("KARVO_MAX_TABLE_BYTES"); }
  } limit;
  // 1000000 channels: a value, a 200-character description and a list
  // entry each, 212 MB.
  for (const char* count : {"1000000", "2147483647"}) {
    snapshot();
    map_file(std::string(" PGBS = ") + count + "\n", "PGBList:\n");
    EXPECT_FALSE(read()) << count;
    EXPECT_TRUE(said(" Dimension too large for PGBS: the tables would need ")) << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by UPDATE_MAP")) << console();
    EXPECT_EQ(ndde::nd13, 10) << count;  // not re-sized
    fresh();
  }
}

TEST_F(ReadSnapTest, ACountOffByOneIsAnIncompatibleSnapshot) {
  const struct {
    const char* key;
    integer value;
  } cases[] = {{"NODES", 1}, {"SUBSYS", 1}, {"BRANCHES", 1}, {"NNODES", 5},
               {"STOL", 3},  {"STOI", 2},   {"STOF", 1},     {"STOC", 2}};
  for (const auto& c : cases) {
    snapshot();
    // The key's line last, so that it overrides the one before.
    map_file(std::string(" ") + c.key + " = " + std::to_string(c.value) + "\n", "");
    EXPECT_FALSE(read()) << c.key;
    EXPECT_TRUE(said(" Snapshot file is incompatible.[           0 :           0 ]\n"
                     " This may be due to modifications done to the project or the definition\n"
                     " of a component in the project after the Snapshot file created.\n"))
        << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by UPDATE_MAP"));
    fresh();
  }
  // Other keys may differ, but must carry an integer.
  snapshot();
  map_file(" TLINES = x\n", "");
  EXPECT_FALSE(read());
  expect_stop("Error while reading data from line:", "UPDATE_MAP");
}

// A case may use the one location that every table has beyond a count
// it declares as 0: its snapshot records the count used, and the unchanged
// case restarts; a count that changed is still refused.
TEST_F(ReadSnapTest, PageStorageUsedBeyondItsDeclaredCountRestarts) {
  for (const integer declared : {0, 2}) {
    case_state();
    ndde::e_ndim(24) = 0;  // STOI declared 0, one location used
    nebisv3::nstoi = 1;
    ASSERT_TRUE(write()) << console();
    EXPECT_NE(dir_.read("snap.snp").find(" STOI                  =       1"), std::string::npos);
    fresh();
    fnames::inam = "snap";
    map_file(" STOI = " + std::to_string(declared) + "\n", "PGBList:\nu\ny\nz\n");
    EXPECT_EQ(read(), declared == 0) << declared << console();
    if (declared == 0) {
      EXPECT_EQ(nebisv3::stoi(1), 401);
      EXPECT_EQ(nebisv3::nstoi, 1);
    } else {
      EXPECT_TRUE(said(" Snapshot file is incompatible.")) << console();
    }
    fresh();
  }
}

// The subsystem matrices of a snapshot's dimensions are bounded as a data
// start's: beyond the memory bound the start stops before they are
// allocated.
TEST_F(ReadSnapTest, SubsystemMatricesBeyondTheMemoryBoundStop) {
  struct Limit {
    Limit() { ::setenv("KARVO_MAX_TABLE_BYTES", "100000000", 1); }
    ~Limit() { ::unsetenv("KARVO_MAX_TABLE_BYTES"); }
  } limit;
  std::string text = snapshot();
  // 3000 nodes in one subsystem: 3000 x 3000 entries of two reals and two
  // logicals, 162 MB, where the tables of the run take less than the bound.
  // The lines last in their section override the snapshot's own.
  text.insert(text.find(" PARAMETERS:"), " NODES = 3000\n SUBSYS = 1\n");
  const std::size_t counts = text.find('\n', text.find("SUBSYSDIM:")) + 1;
  text.replace(counts, text.find('\n', counts) - counts, " 1 3000");
  dir_.file("snap.snp", text);
  EXPECT_FALSE(read());
  EXPECT_TRUE(said(" Dimension too large for NODES: the tables would need ")) << console();
  EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by READSNP")) << console();
  EXPECT_FALSE(e_s0::gm.allocated());
  EXPECT_FALSE(e_s0::ss.allocated());
}

}  // namespace
}  // namespace karvo
