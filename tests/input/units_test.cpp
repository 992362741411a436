#include "engine/base/units.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

TEST(Unit, WritesRecordsAndConsoleGoesToBoundStream) {
  TempDir dir;
  Unit u;
  ASSERT_TRUE(u.open(dir.path("o.out"), Unit::Access::kWrite));
  ASSERT_TRUE(u.write_record(" a  "));
  ASSERT_TRUE(u.write_record("b"));
  u.close();
  EXPECT_EQ(dir.read("o.out"), " a  \nb\n");

  std::istringstream in("answer\n");
  std::ostringstream out;
  bind_console(in, out);
  ASSERT_TRUE(unit(6).write_record("hello"));
  std::string line;
  ASSERT_TRUE(unit(5).read_record(line));
  EXPECT_EQ(line, "answer");
  ASSERT_TRUE(unit(5).backspace());
  ASSERT_TRUE(unit(5).read_record(line));
  EXPECT_EQ(line, "answer");
  EXPECT_EQ(out.str(), "hello\n");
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
