/*
 * Exercises the record-based file unit and the path conversion on small temporary files. The
 * reading tests write a text, open it through a Unit and compare the records that come back: line
 * ends are stripped, one step back is possible after a read, and a read that returns false is
 * either the end of the file or a failure, told apart by read_failed. The console units 5 and 6
 * are checked through string streams bound in their place.
 */
#include "engine/base/units.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

TEST(Unit, ReadsRecordsStripsCarriageReturnAndBacksUpOne) {
  TempDir dir;
  const std::string path = dir.file("a.dta", "line one\r\nline two\nlast");
  Unit u;
  ASSERT_TRUE(u.open(path, Unit::Access::kRead));
  std::string line;
  ASSERT_TRUE(u.read_record(line));
  EXPECT_EQ(line, "line one");
  ASSERT_TRUE(u.read_record(line));
  EXPECT_EQ(line, "line two");
  ASSERT_TRUE(u.backspace());
  ASSERT_TRUE(u.read_record(line));
  EXPECT_EQ(line, "line two");
  ASSERT_TRUE(u.read_record(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(u.read_record(line));
}

// Records crossing the unit's read blocks: every record comes back whole,
// stepping back over a record at a block edge rereads it, and a rewind
// starts again at the first record.
TEST(Unit, ReadsRecordsAcrossBlocksStepsBackAndRewinds) {
  TempDir dir;
  std::string text;
  std::vector<std::string> lines;
  for (int k = 0; k < 6000; ++k) {
    // The tail of 0 to 36 letters varies the record length, so that line ends of both kinds fall
    // at changing offsets from the block edges.
    lines.push_back("record " + std::to_string(k) + std::string(static_cast<std::size_t>(k % 37), 'x'));
    text += lines.back() + (k % 3 == 0 ? "\r\n" : "\n");
  }
  lines.push_back(std::string(200000, 'L'));  // longer than a block
  text += lines.back();                       // and no line feed at the end
  const std::string path = dir.file("big.dta", text);
  Unit u;
  ASSERT_TRUE(u.open(path, Unit::Access::kRead));
  std::string line;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    ASSERT_TRUE(u.read_record(line)) << k;
    ASSERT_EQ(line, lines[k]) << k;
    // The last record is included because it has no line feed: stepping back must also work at the
    // end of the file.
    if (k % 97 == 0 || k + 1 == lines.size()) {
      ASSERT_TRUE(u.backspace());
      EXPECT_FALSE(u.backspace());  // one record only
      ASSERT_TRUE(u.read_record(line));
      ASSERT_EQ(line, lines[k]) << k;
    }
  }
  // Records reread after a step back count once, so the total is 6001.
  EXPECT_EQ(u.records_read(), static_cast<std::int64_t>(lines.size()));
  EXPECT_FALSE(u.read_record(line));
  EXPECT_FALSE(u.read_failed());
  ASSERT_TRUE(u.rewind());
  EXPECT_EQ(u.records_read(), 0);
  ASSERT_TRUE(u.read_record(line));
  EXPECT_EQ(line, lines[0]);
}

TEST(Unit, EmptyLinesAndAFailedReadAreToldApart) {
  TempDir dir;
  Unit u;
  ASSERT_TRUE(u.open(dir.file("e.dta", "\n\nx\n"), Unit::Access::kRead));
  // The old contents show that an empty record clears the string.
  std::string line = "junk";
  ASSERT_TRUE(u.read_record(line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(u.read_record(line));
  ASSERT_TRUE(u.read_record(line));
  EXPECT_EQ(line, "x");
  EXPECT_FALSE(u.read_record(line));
  EXPECT_FALSE(u.read_failed());
  // A folder opens but cannot be read: a failed read, not an end of file.
  ASSERT_TRUE(u.open(dir.path(""), Unit::Access::kRead));
  EXPECT_FALSE(u.read_record(line));
  EXPECT_TRUE(u.read_failed());
}

TEST(Unit, WritesRecordsAndConsoleGoesToBoundStream) {
  TempDir dir;
  Unit u;
  ASSERT_TRUE(u.open(dir.path("o.out"), Unit::Access::kWrite));
  ASSERT_TRUE(u.write_record(" a  "));
  ASSERT_TRUE(u.write_record("b"));
  // Closing comes before reading the file back, so that nothing is still waiting in a buffer.
  u.close();
  EXPECT_EQ(dir.read("o.out"), " a  \nb\n");

  std::istringstream in("answer\n");
  std::ostringstream out;
  bind_console(in, out);
  ASSERT_TRUE(unit(6).write_record("hello"));
  std::string line;
  ASSERT_TRUE(unit(5).read_record(line));
  EXPECT_EQ(line, "answer");
  // The console input can step back one record as well, although it comes from a stream and not
  // from a file.
  ASSERT_TRUE(unit(5).backspace());
  ASSERT_TRUE(unit(5).read_record(line));
  EXPECT_EQ(line, "answer");
  EXPECT_EQ(out.str(), "hello\n");
  // The bound streams are locals of this test, so the units are reset before they go out of scope.
  reset_units();
}

TEST(Unit, MissingFileStaysClosed) {
  Unit u;
  EXPECT_FALSE(u.open("/nonexistent/dir/x.map", Unit::Access::kRead));
  EXPECT_FALSE(u.is_open());
}

TEST(FilePath, DropsTrailingBlanksAndTurnsBackslashes) {
  EXPECT_EQ(file_path("dir\\case.map   "), "dir/case.map");
  EXPECT_EQ(file_path("   "), "");
  EXPECT_EQ(file_path("Case.MAP"), "Case.MAP");
}

}  // namespace
}  // namespace karvo
