// Snapshot file names: the name read and the names written (single,
// incremental with recycling, runtime), and the list of the files written.
#include <gtest/gtest.h>

#include <string>

#include "tests/snapshot/snapshot_fixture.h"

namespace karvo {
namespace {

// The helpers drive karvo_snapfile through the engine's global tables and close the unit after
// each call, so a test can ask for many names in a row. The snapshot counters are not reset
// between calls, and the tests rely on that.
class SnapFileTest : public SnapshotTest {
 protected:
  // The file that mode 1 opens for the input name (created first).
  std::string read_name(const std::string& inam, const std::string& expected) {
    dir_.file(expected, "x\n");
    fnames::inam = inam;
    integer mode = 1;
    karvo_snapfile(mode);
    const std::string name(fnames::filename.trim());
    karvo_closefile();
    return name;
  }
  // The name mode 3 gives the next snapshot; its temporary file is dropped.
  std::string write_name() {
    integer mode = 3;
    karvo_snapfile(mode);
    const std::string name(fnames::filename.trim());
    // fnames::filename already holds the final name while the open unit writes to the .tmp one.
    EXPECT_EQ(unit(fnames::iunit).path(), name + ".tmp");
    karvo_closefile();
    std::remove((name + ".tmp").c_str());
    return name;
  }
  // The console text accumulates over a test, so this is a running total; callers compare it
  // before and after a step.
  int count(const std::string& text) const {
    int n = 0;
    const std::string c = console();
    for (std::size_t p = c.find(text); p != std::string::npos; p = c.find(text, p + 1)) ++n;
    return n;
  }
};

// The expected names show ".snp" laid over four characters from the first dot or blank, with what
// follows kept: "case.data" becomes "case.snpa". The 30-letter name is overlaid from its 29th
// character, giving 32 in all, and "input_snap" stays as it is.
TEST_F(SnapFileTest, TheNameToRead) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  const struct {
    std::string inam, file;
  } cases[] = {
      {"case.map", "case.snp"},
      {"case", "case.snp"},
      {"case.data", "case.snpa"},
      {"my snap.snp", "my.snpp.snp"},
      {thirty, thirty.substr(0, 28) + ".snp"},
      {"input_snap", "input_snap"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_name(c.inam, c.file), c.file) << c.inam;
}

TEST_F(SnapFileTest, IncrementalNamesAreRecycledAfterTen) {
  snpdat::newsnp = 1;
  fnames::snam = "snap.snp";
  for (int n = 1; n <= 21; ++n) {
    char expected[32];
    // The number wraps while the counter runs on: the 10th name is snap_10, the 11th and 21st are
    // snap_01.
    std::snprintf(expected, sizeof expected, "snap_%02d.snp", (n - 1) % 10 + 1);
    // The two lines come before the 11th and the 21st.
    const int lines_before = count("Maximum # of incremental snapshot files reached.");
    EXPECT_EQ(write_name(), expected);
    EXPECT_EQ(count("Maximum # of incremental snapshot files reached.") - lines_before, n == 11 || n == 21 ? 1 : 0)
        << n;
  }
  EXPECT_EQ(count("Snapshot file names will be recycled."), 2);
  EXPECT_EQ(snpdat::icntsp, 21);
  EXPECT_EQ(snpdat::nmaxsnp, 10);

  // A runtime snapshot counts on its own.
  snpdat::rtsnap = 1;
  EXPECT_EQ(write_name(), "runtime_01.snp");
  snpdat::rtsnap = 0;
  EXPECT_EQ(snpdat::icntsp, 21);
  // The 22nd scheduled snapshot: (22 - 1) % 10 + 1 = 2, so the runtime one in between did not
  // shift the sequence.
  EXPECT_EQ(write_name(), "snap_02.snp");
}

TEST_F(SnapFileTest, SingleAndRuntimeNames) {
  fnames::snam = "snap";
  EXPECT_EQ(write_name(), "snap.snp");
  EXPECT_EQ(write_name(), "snap.snp");
  snpdat::rtsnap = 1;
  EXPECT_EQ(write_name(), "runtime.snp");
  // The counter rises with each single snapshot although the name stays the same.
  EXPECT_EQ(snpdat::icntsp, 2);
  EXPECT_EQ(snpdat::icntsprt, 1);
}

// 29 letters and the 7 characters of "_01.snp" would make 36. The unit number and the counter must
// be unchanged after the refusal.
TEST_F(SnapFileTest, AnIncrementalNameThatWouldNotFitIsRefused) {
  snpdat::newsnp = 1;
  fnames::snam = std::string(29, 'a');
  integer mode = 3;
  EXPECT_THROW(karvo_snapfile(mode), AbnormalStop);
  EXPECT_TRUE(said("ERROR: Snapshot file name too long for numbered snapshots: " + std::string(29, 'a')));
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_EQ(snpdat::icntsp, 0);
}

TEST_F(SnapFileTest, TheList) {
  integer mode = 0;
  fnames::snam = "snap.snp";
  karvo_snapfile(mode);
  // With no snapshot counted, the list prints nothing.
  EXPECT_EQ(console(), "");

  snpdat::newsnp = 1;
  snpdat::icntsp = 13;
  snpdat::icntsprt = 1;
  karvo_snapfile(mode);
  std::string expected;
  // Of 13 snapshots, the 11th to 13th took over names 01 to 03, so the oldest one left is 04 and
  // the list runs from there to the newest.
  for (int n : {4, 5, 6, 7, 8, 9, 10, 1, 2, 3}) {
    char line[64];
    std::snprintf(line, sizeof line, "\n           Snapshot: snap_%02d.snp         \n", n);
    expected += line;
  }
  expected += "\n Manual snapshot(s): Taken\n";
  EXPECT_EQ(console(), expected);

  out_.str("");
  snpdat::newsnp = 0;
  // Two single snapshots share one file, which is listed once. icntsprt is still 1 from above, and
  // now the manual snapshot is listed by name.
  snpdat::icntsp = 2;
  karvo_snapfile(mode);
  EXPECT_EQ(console(), "\n           Snapshot: snap.snp            \n\n    Manual snapshot: runtime.snp         \n");
}

}  // namespace
}  // namespace karvo
