/*
 * Runs the line reader over small files in a temporary directory and checks where it stops, which
 * section it reports and which unit it reads. The state is global: karvo_openfile puts the file
 * named in fnames::filename on the next unit, and karvo_closefile drops back to the unit below.
 * rdcmnt passes over comments, follows INCLUDE lines and leaves a file at its ENDPAGE; it then
 * sets fnames::section for a keyword, or leaves a data line to be read from fnames::iunit. A test
 * therefore opens a file first and reads each data line before it asks for the next. Failures
 * arrive as AbnormalStop, with their reason on the bound console.
 */
#include "engine/input/linereader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "engine/base/abnormal_stop.h"
#include "engine/base/format.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/listread.h"
#include "engine/run/reset.h"
#include "engine/storage/modules.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

// A line with the first and second word expected from it. A word that is not there is a single
// blank, not an empty text.
struct WordCase {
  std::string line;
  std::string first;
  std::string second;
};

TEST(WordRules, FirstAndSecondWords) {
  // An equals sign set off by blanks is a word of its own, but one attached to the first word just
  // ends it, so " NODES=12" gives 12. Tabs and commas belong to words. Only 72 columns are looked
  // at: after 70 x's and a blank the y stands in column 72 and is found, after 71 it stands in
  // column 73 and is not.
  const WordCase cases[] = {
      {"NODES = 12", "NODES", "="},
      {" NODES=12", "NODES", "12"},
      {" MAP: 'page1.dta'", "MAP:", "page1.dta"},
      {"MAP:'page1.dta'", "MAP:", "page1.dta"},
      {"MAP:page1.dta", "MAP:page1.dta", " "},
      {"MAP: \"a b.dta\"", "MAP:", "a"},
      {"", " ", " "},
      {"#NODES 3", "NODES", "3"},
      {"##'\"x", "x", " "},
      {"\tTAB", "\tTAB", " "},
      {"a,b c", "a,b", "c"},
      {"KEY   '' ", "KEY", " "},
      {"a#b", "a#b", " "},
      {std::string(71, ' ') + "'", "'", " "},
      {std::string(71, ' ') + "q", "q", " "},
      {std::string(70, 'x') + " y", std::string(70, 'x'), "y"},
      {std::string(71, 'x') + " y", std::string(71, 'x'), " "},
      {std::string(69, 'x') + " y", std::string(69, 'x'), "y"},
      {std::string(72, 'x') + "beyond", std::string(72, 'x'), " "},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(karvo_firstwrd(c.line), std::string_view(c.first)) << '"' << c.line << '"';
    EXPECT_EQ(karvo_secondwrd(c.line), std::string_view(c.second)) << '"' << c.line << '"';
  }
}

// A colon makes a section name even in the middle of a word, as in "a:b", while a brace has to
// come first: "}x" is one, "x{" is not. ENDPAGE has no colon and is refused here, although rdcmnt
// reports that line as "ENDPAGE:".
TEST(WordRules, SectionKeywords) {
  for (const char* w : {"BRANCHES:", "PGBList:", "GLOBAL_TLINES:", "{", "}", "}x", "a:b", "CX:"})
    EXPECT_TRUE(karvo_sectname(w)) << w;
  for (const char* w : {"NODES", "x{", " ", "ENDPAGE"}) EXPECT_FALSE(karvo_sectname(w)) << w;
}

// Gives each test an empty directory as working directory, a fresh process state and a console it
// can inspect.
class LineReaderTest : public ::testing::Test {
 protected:
  // The console is bound after the reset, the order that the tests with several rounds repeat.
  // Echo is switched off by hand here and in TearDown, so that a test that turns it on cannot fill
  // the console text of the next.
  void SetUp() override {
    reset_process_state();
    options::echo = 0;
    bind_console(in_, out_);
  }
  void TearDown() override {
    options::echo = 0;
    reset_process_state();
  }
  // Opens a file of the fixture on the file stack.
  void open(const char* name) {
    // karvo_openfile takes no argument: the name has to be in fnames::filename before the call.
    fnames::filename = name;
    karvo_openfile();
  }
  // The data line that rdcmnt left current, read as the section readers do.
  std::string data_line() {
    // Uses up the record, cuts it at 72 columns and trims the blanks at its end, not those at its
    // start. It skips nothing, so without an rdcmnt before it a comment line would come back as
    // data.
    FStr<72> l;
    EXPECT_EQ(fread(fnames::iunit, "(A72)", {l}), ReadStatus::kOk);
    return std::string(l.trim());
  }
  std::string console() const { return out_.str(); }

  // cwd_ is built from dir_, and members are constructed in the order of declaration, so dir_ has
  // to stay first.
  TempDir dir_;
  ScopedCwd cwd_{dir_.dir()};
  std::istringstream in_;
  std::ostringstream out_;
};

TEST_F(LineReaderTest, WalksATreeOfFilesWithCommentsAndKeywords) {
  // Comments here are a C or c in column 1, an exclamation mark, a slash after blanks and an empty
  // line. Each stands between lines that must be found, so a comment taken for data shows up in
  // the next check.
  dir_.file("case.map",
            "c a comment\n"
            "DIMENSIONS:\n"
            " NODES = 5\n"
            "C  CONS 1\n"
            " CONS 1\n"
            "! note\n"
            "   / slash note\n"
            "\n"
            "#NODES 3\n"
            "endpage\n"
            "INCLUDE 'inc.dta'\n"
            " after include\n"
            "MAP: 'page.dta'\n"
            " 1 2 3\n"
            "MAP: page.dta\n"
            " 4 5 6\n"
            "ENDCASE\n");
  dir_.file("inc.dta", "C included comment\n included data\nENDPAGE\n");
  dir_.file("page.dta", "VOLTAGES:\n 1 0.5\nENDPAGE:\n");
  open("case.map");
  EXPECT_EQ(fnames::iunit, 50);

  rdcmnt();
  EXPECT_EQ(fnames::section, "DIMENSIONS:");
  EXPECT_EQ(fnames::dumlin, "DIMENSIONS:");
  rdcmnt();
  // A data line leaves the section name as it was.
  EXPECT_EQ(fnames::section, "DIMENSIONS:");
  EXPECT_EQ(data_line(), " NODES = 5");
  rdcmnt();  // "CONS" in column 1 is a comment; indented it is data
  EXPECT_EQ(data_line(), " CONS 1");
  rdcmnt();  // "#" marks no comment
  EXPECT_EQ(fnames::dumlin, "#NODES 3");
  EXPECT_EQ(karvo_firstwrd(data_line()), "NODES");
  rdcmnt();  // lower case is no end mark
  EXPECT_EQ(data_line(), "endpage");

  // For INCLUDE the reader opens the file itself, so the unit is already 51 when it returns, and
  // the section gets a colon that the line does not have.
  rdcmnt();
  EXPECT_EQ(fnames::section, "INCLUDE:");
  EXPECT_EQ(fnames::filename, "inc.dta");
  EXPECT_EQ(fnames::iunit, 51);
  rdcmnt();
  EXPECT_EQ(data_line(), " included data");
  rdcmnt();  // the included file's ENDPAGE closes it; reading goes on below
  EXPECT_EQ(fnames::iunit, 50);
  // The section now comes from the end mark, although the current line is data of the file below.
  // A caller inside the included file's section must expect this change.
  EXPECT_EQ(fnames::section, "ENDPAGE:");
  EXPECT_EQ(data_line(), " after include");

  // For MAP: the reader only puts the name in fnames::filename and stays on unit 50; opening the
  // page is up to the caller.
  rdcmnt();
  EXPECT_EQ(fnames::section, "MAP:");
  EXPECT_EQ(fnames::filename, "page.dta");
  integer a = 0, b = 0, c = 0;
  ListReader(fnames::iunit) >> a >> b >> c;
  EXPECT_EQ(c, 3);
  // The numbers below the MAP: line have to be read before this call, because opening the page
  // moves fnames::iunit to the page's own unit.
  karvo_openfile();
  rdcmnt();
  EXPECT_EQ(fnames::section, "VOLTAGES:");
  rdcmnt();
  EXPECT_EQ(data_line(), " 1 0.5");
  // After the page's ENDPAGE the next line below is a "MAP:" line: the
  // caller sees that section, not "ENDPAGE:".
  rdcmnt();
  EXPECT_EQ(fnames::iunit, 50);
  EXPECT_EQ(fnames::section, "MAP:");
  ListReader(fnames::iunit) >> a >> b >> c;
  EXPECT_EQ(a, 4);
  rdcmnt();
  EXPECT_EQ(fnames::section, "ENDCASE:");
  // ENDCASE, unlike ENDPAGE, leaves its file open, so it is closed here. Unit 49 means that the
  // stack is empty.
  karvo_closefile();
  EXPECT_EQ(fnames::iunit, 49);
}

TEST_F(LineReaderTest, EchoesEveryLineOnce) {
  dir_.file("e.dta", "! c\nBRANCHES:\n 1 2 R 1.0\nENDFILE\n");
  options::echo = 1;
  open("e.dta");
  rdcmnt();
  rdcmnt();
  EXPECT_EQ(data_line(), " 1 2 R 1.0");
  rdcmnt();
  EXPECT_EQ(fnames::section, "ENDFILE:");
  EXPECT_EQ(fnames::iunit, 50);  // ENDFILE leaves the file open
  // The echoed form of a line: one blank, the line filled up to 72 columns and a line feed.
  auto echoed = [&](std::string s) {
    s.resize(72, ' ');
    return " " + s + "\n";
  };
  // The data line passes through both rdcmnt and data_line but appears once.
  EXPECT_EQ(console(), echoed("! c") + echoed("BRANCHES:") + echoed(" 1 2 R 1.0") + echoed("ENDFILE"));
}

TEST_F(LineReaderTest, NextKeyPassesOverIncludesAndGotoSectionFindsItsSection) {
  dir_.file("p.dta",
            "BRANCHES:\n 1 2 R 1.0\nINCLUDE 'missing.dta'\n 3 4 R 2.0\nTLINES:\n"
            "DATADSD:\n dsd line\nDATADSO:\n dso line\nENDPAGE\n");
  open("p.dta");
  rdcmnt();
  // The search for the next keyword passes over data and INCLUDE lines alike. The named file does
  // not exist, so an attempt to open it would stop the run.
  karvo_nextkey();
  EXPECT_EQ(fnames::section, "TLINES:");
  EXPECT_EQ(fnames::iunit, 50);  // nothing was opened

  // The wanted name goes in through fnames::section. DATADSD: comes first and differs in its last
  // letter only, so the whole name has to be compared. Afterwards the data line is next and can be
  // read without rdcmnt.
  fnames::section = "DATADSO:";
  karvo_gotosection();
  EXPECT_EQ(fnames::section, "DATADSO:");
  EXPECT_EQ(data_line(), " dso line");
}

TEST_F(LineReaderTest, GotoSectionStopsWhenTheSearchedFileEnds) {
  // The file below holds further keywords; the search must not go on there.
  dir_.file("case.map", "MAP: 'p.dta'\n 1 0\nMAP: 'q.dta'\n 1 0\nDATAX:\nENDCASE\n");
  dir_.file("p.dta", "DATADSD:\n x\nENDPAGE\n");
  open("case.map");
  rdcmnt();
  EXPECT_EQ(data_line(), " 1 0");
  // p.dta goes on unit 51 while case.map waits on unit 50, with a DATAX: still ahead in it that
  // the search must not reach.
  open("p.dta");
  fnames::section = "DATAX:";
  EXPECT_THROW(karvo_gotosection(), AbnormalStop);
  EXPECT_NE(console().find(" ERROR: Could not find section: DATAX:"), std::string::npos);
  EXPECT_NE(console().find("by GOTOSECTION"), std::string::npos);
  // The search has left p.dta at its ENDPAGE, so the unit is that of case.map again.
  EXPECT_EQ(fnames::iunit, 50);
}

// Works on any unit it is given, here 70, outside the file stack. Its rule is narrower than that
// of rdcmnt: a C in column 1 is data. At the end of the file it prints a message and returns
// instead of stopping the run.
TEST_F(LineReaderTest, SkipCmntStepsBackBeforeTheFirstDataLine) {
  dir_.file("s.dta", "! note\n   \nC is data here\nrest\n");
  ASSERT_TRUE(unit(70).open(dir_.path("s.dta"), Unit::Access::kRead));
  karvo_skipcmnt(70);
  FStr<72> l;
  ASSERT_EQ(fread(70, "(A72)", {l}), ReadStatus::kOk);
  EXPECT_EQ(l, "C is data here");
  ASSERT_EQ(fread(70, "(A72)", {l}), ReadStatus::kOk);
  karvo_skipcmnt(70);
  EXPECT_EQ(console(), " SKIPCMNT: Unexpected End_Of_File\n");
}

TEST_F(LineReaderTest, IncludeFailures) {
  struct Case {
    std::string contents;
    const char* message;
    const char* routine;
  };
  // These two files include each other, so the loop shows only at the third INCLUDE line: top.dta
  // opens self.dta, that opens other.dta, and that names self.dta again. Four calls of rdcmnt are
  // enough to get there.
  dir_.file("self.dta", "INCLUDE 'other.dta'\n");
  dir_.file("other.dta", "INCLUDE self.dta\n");
  const Case cases[] = {
      {"INCLUDE 'nothere.dta'\n", " KARVO: Error while opening file for read: nothere.dta", "OPENFILE"},
      {"INCLUDE\n", " RDCMNT: INCLUDE line names no file", "RDCMNT"},
      {"INCLUDE 'open\n", " RDCMNT: INCLUDE line names no file", "RDCMNT"},
      {"INCLUDE 'top.dta'\n", " RDCMNT: File includes itself (directly or through other files): top.dta",
       "RDCMNT"},
      {"INCLUDE 'self.dta'\n", " RDCMNT: File includes itself (directly or through other files): self.dta",
       "RDCMNT"},
      {"INCLUDE " + std::string(64, 'n') + "tail\n", " RDCMNT: File name longer than 72 characters: ",
       "RDCMNT"},
  };
  for (const Case& c : cases) {
    // The stop of the round before leaves its unit number behind, so each round starts from a
    // reset state, a cleared text and a newly bound console.
    reset_process_state();
    out_.str("");
    bind_console(in_, out_);
    dir_.file("top.dta", c.contents);
    open("top.dta");
    EXPECT_THROW(
        {
          for (int k = 0; k < 4; ++k) rdcmnt();
        },
        AbnormalStop)
        << c.contents;
    EXPECT_NE(console().find(c.message), std::string::npos) << console();
    EXPECT_NE(console().find(std::string("by ") + c.routine), std::string::npos) << console();
  }
}

// Both failures throw the same type, so the console text has to tell them apart: the end of a file
// gives the file's name, a failed read gives the unit number and the likely names.
TEST_F(LineReaderTest, EndOfFileAndFailedReadAreToldApart) {
  dir_.file("short.dta", "VOLTAGES:\n");
  open("short.dta");
  rdcmnt();
  EXPECT_THROW(rdcmnt(), AbnormalStop);
  EXPECT_NE(console().find(" End_Of_File while reading data file short.dta"), std::string::npos) << console();

  // Nothing open on a unit of the stack: a failed read, not an end of file.
  out_.str("");
  fnames::iunit = 52;
  EXPECT_THROW(rdcmnt(), AbnormalStop);
  EXPECT_NE(console().find(" Error Reading Unit#           52"), std::string::npos) << console();
  EXPECT_NE(console().find(" Likely file names are: "), std::string::npos);
}

// A record longer than 1 MiB stops the read with a data error naming the
// file and the line, before more of it is held: with a line feed, as the
// last record without one, a file that never ends (a link to /dev/zero),
// and the console input. A record at the bound is still read.
TEST_F(LineReaderTest, RecordsLongerThanTheBoundStopWithTheFileAndTheLine) {
  constexpr std::size_t kBound = 1 << 20;
  const std::string at_bound(kBound, 'x');
  // The carriage return belongs to the line end: it is neither counted nor returned, so this
  // record is exactly at the bound.
  dir_.file("fits.dta", " 1\n" + at_bound + "\r\nVOLTAGES:\n");
  open("fits.dta");
  rdcmnt();
  EXPECT_EQ(data_line(), " 1");
  std::string record;
  // Read directly from the unit, because data_line would keep just 72 columns of it.
  ASSERT_TRUE(unit(fnames::iunit).read_record(record));
  EXPECT_EQ(record, at_bound);
  rdcmnt();
  EXPECT_EQ(fnames::section, "VOLTAGES:");

  struct Case {
    const char* file;
    std::string contents;  // empty: a link to /dev/zero
    const char* message;
  };
  // The third line of long.dta is one character over the bound through its leading blank. The
  // comment line counts in the line number.
  const Case cases[] = {
      {"long.dta", "! comment\n 1 2 /\n " + at_bound + "\nENDPAGE\n",
       " KARVO: Line 3 of file long.dta is longer than 1048576 characters"},
      {"last.dta", "VOLTAGES:\n" + at_bound + "yz", " KARVO: Line 2 of file last.dta is longer than 1048576 characters"},
      {"zero.dta", "", " KARVO: Line 1 of file zero.dta is longer than 1048576 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    reset_process_state();
    out_.str("");
    bind_console(in_, out_);
    if (c.contents.empty()) {
      std::filesystem::create_symlink("/dev/zero", dir_.path(c.file));
    } else {
      dir_.file(c.file, c.contents);
    }
    open(c.file);
    EXPECT_THROW(
        {
          for (int k = 0; k < 4; ++k) {
            rdcmnt();
            // Reaching the end mark means that the long line was accepted; leaving the loop then
            // makes EXPECT_THROW report the missing stop.
            if (fnames::section == "ENDPAGE:") break;
            data_line();
          }
        },
        AbnormalStop);
    EXPECT_NE(console().find(c.message), std::string::npos) << console().substr(0, 500);
    EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by READ"), std::string::npos);
  }

  out_.str("");
  // Console input is read from unit 5, not from the stack, and the message names it as such
  // instead of giving a file name.
  std::istringstream typed(std::string(kBound + 2, 'a') + "\n");
  bind_console(typed, out_);
  EXPECT_THROW(unit(5).read_record(record), AbnormalStop);
  EXPECT_NE(console().find(" KARVO: Line 1 of the console input is longer than 1048576 characters"),
            std::string::npos)
      << console().substr(0, 500);
}

// A map file that ends with "ENDPAGE:" where it needs "ENDCASE:": the line
// reader goes on below the bottom of the stack, where the input has ended.
TEST_F(LineReaderTest, ReadingBelowTheBottomOfTheStackIsAnEndOfFile) {
  // ENDPAGE: closes case.map and drops the unit to 49, where reading goes on and finds the end.
  // The message still names case.map, because closing a file does not change fnames::filename.
  dir_.file("case.map", "PARAMETERS:\nENDPAGE:\n");
  open("case.map");
  rdcmnt();
  EXPECT_EQ(fnames::section, "PARAMETERS:");
  EXPECT_THROW(rdcmnt(), AbnormalStop);
  EXPECT_EQ(fnames::iunit, 49);
  EXPECT_NE(console().find(" End_Of_File while reading data file case.map"), std::string::npos) << console();
  EXPECT_EQ(console().find("Error Reading Unit#"), std::string::npos) << console();
}

// The name is what stands between the first two quotes, whichever kind each is, so 'mixed" works
// and '' gives an empty name. With fewer than two quotes the name keeps its old value and a
// message is printed, 01 for no quote and 02 for a single one.
TEST_F(LineReaderTest, GetFname) {
  FStr<72> name("unchanged");
  karvo_getfname("MAP: 'abc.dta'", name);
  EXPECT_EQ(name, "abc.dta");
  karvo_getfname(" x 'mixed\" y", name);
  EXPECT_EQ(name, "mixed");
  karvo_getfname("''", name);
  EXPECT_EQ(name, "");
  name = "kept";
  karvo_getfname("no quotes", name);
  karvo_getfname("one ' quote", name);
  EXPECT_EQ(name, "kept");
  // The quoted line is filled up to 72 columns: 9 + 63 and 11 + 61.
  EXPECT_EQ(console(),
            " GET_FNAME 01: Cannot extract filename from no quotes" + std::string(63, ' ') + "\n" +
                " GET_FNAME 02: Cannot extract filename from one ' quote" + std::string(61, ' ') + "\n");
}

// Quotes keep blanks and slashes in the name. Without them a slash ends it, so "../x.dta" gives
// only ".." and a path has to be quoted.
TEST(InclName, QuotedAndUnquotedNames) {
  EXPECT_EQ(karvo_inclname("INCLUDE 'sub dir/a b.dta'"), "sub dir/a b.dta");
  EXPECT_EQ(karvo_inclname("  INCLUDE \"x.dta\" trailing"), "x.dta");
  EXPECT_EQ(karvo_inclname("INCLUDE common.dta"), "common.dta");
  EXPECT_EQ(karvo_inclname("INCLUDE ../x.dta"), "..");
  EXPECT_EQ(karvo_inclname("INCLUDE"), "");
}

// The same fixture under a suite name of its own, for the tests of opening and closing.
class FileStackTest : public LineReaderTest {};

// Each open raises the unit by one, and a close frees the top unit before the one below is current
// again.
TEST_F(FileStackTest, UnitsFollowTheStack) {
  for (const char* n : {"a", "b", "c", "d"}) dir_.file(n, "x\n");
  open("a");
  open("b");
  open("c");
  EXPECT_EQ(fnames::iunit, 52);
  open("d");
  EXPECT_EQ(fnames::iunit, 53);
  EXPECT_TRUE(unit(53).is_open());
  karvo_closefile();
  EXPECT_EQ(fnames::iunit, 52);
  EXPECT_FALSE(unit(53).is_open());
  EXPECT_EQ(fnames::filename, "d");  // not restored by the close
}

TEST_F(FileStackTest, OpenModes) {
  dir_.file("old.out", "old contents that are longer\n");
  fnames::filename = "old.out";
  // The old contents are longer than the new record, so a file overwritten in place would leave a
  // rest behind it.
  karvo_openfile1(0);  // an existing file is replaced
  unit(fnames::iunit).write_record("new");
  karvo_closefile();
  EXPECT_EQ(dir_.read("old.out"), "new\n");

  fnames::filename = "fresh.snp";
  karvo_openfile1(2);
  EXPECT_EQ(fnames::iunit, 50);
  karvo_closefile();
  EXPECT_TRUE(dir_.exists("fresh.snp"));

  // The blanks at the end of the name are dropped too.
  fnames::filename = "sub\\dir.dta   ";  // "\" is a path separator
  dir_.file("sub/dir.dta", " v\n");
  karvo_openfile1(1);
  EXPECT_EQ(data_line(), " v");
  karvo_closefile();
}

TEST_F(FileStackTest, OpenFailuresWarnAndStop) {
  struct Case {
    const char* name;
    integer mode;  // -1: karvo_openfile
    const char* warning;
    const char* routine;
  };
  // Mode 2 refuses a file that already exists, which is why exists.snp is created here. A
  // directory cannot be opened for reading either.
  dir_.file("exists.snp", "");
  std::filesystem::create_directory(dir_.path("adir"));
  const Case cases[] = {
      {"missing.dta", -1, "KARVO: Error while opening file for read: missing.dta", "OPENFILE"},
      {"adir", -1, "KARVO: Error while opening file for read: adir", "OPENFILE"},
      {"missing.dta", 1, "KARVO: Error while opening file for read: missing.dta", "OPENFILE1"},
      {"exists.snp", 2, "KARVO: Error while opening file for write: exists.snp", "OPENFILE1"},
      {"no/such/dir/x.out", 0, "KARVO: Error while opening file: no/such/dir/x.out", "OPENFILE1"},
      {"no/such/dir/x.snp", 3, "KARVO: Error while opening file: no/such/dir/x.snp", "OPENFILE1"},
  };
  for (const Case& c : cases) {
    reset_process_state();
    out_.str("");
    bind_console(in_, out_);
    e_warn::comp_id1 = 7;
    e_warn::comp_id2 = 3;
    fnames::filename = c.name;
    if (c.mode < 0) {
      EXPECT_THROW(karvo_openfile(), AbnormalStop);
    } else {
      EXPECT_THROW(karvo_openfile1(c.mode), AbnormalStop);
    }
    EXPECT_EQ(fnames::iunit, 50);  // raised also when the open fails
    // The warning line: the text with the 72-character name, then the
    // component identity.
    const std::string text = c.warning;
    // Splits the expected text into message and name, so that the name can be filled up to 72
    // columns. The search runs from the end because "KARVO: " already holds a colon and a blank.
    const std::size_t cut = text.rfind(": ") + 2;
    const std::string line =
        " " + text.substr(0, cut) + FStr<72>(text.substr(cut)).str() + "[           7 :           3 ]";
    EXPECT_NE(console().find(line + "\n"), std::string::npos) << console();
    EXPECT_NE(console().find(std::string("ERROR: Abnormal termination of KARVO by ") + c.routine),
              std::string::npos);
    EXPECT_EQ(console().find("Line/Cable"), std::string::npos);
  }
}

TEST_F(FileStackTest, MissingLineConstantsFileGetsAdvice) {
  // Only the last extension is taken off in the advice, so the point in cable.1 stays.
  fnames::filename = "lines/cable.1.tlo";
  EXPECT_THROW(karvo_openfile1(1), AbnormalStop);
  const std::string expected =
      " KARVO: Line/Cable Constants has not been\n"
      "        solved for Line/Cable:lines/cable.1\n"
      " From NEBIS:\n"
      "   - Edit the Transmission Line or Cable.\n"
      "   - Edit the sub-page.\n"
      "   - Confirm Line Model Selection and Data.\n"
      "   - Use the right button menu:\n"
      "      - Create Input File\n"
      "      - Solve Constants\n"
      "      - Check for and Correct Errors.\n";
  // The surrounding text fixes the place of the advice: directly after the warning line and before
  // the termination report.
  EXPECT_NE(console().find("]\n" + expected + " ====="), std::string::npos) << console();

  // Other extensions get no advice; the extension is case-sensitive.
  for (const char* n : {"line.TLO", "line.dta", ".tlo"}) {
    reset_process_state();
    out_.str("");
    bind_console(in_, out_);
    fnames::filename = n;
    EXPECT_THROW(karvo_openfile1(1), AbnormalStop);
    EXPECT_EQ(console().find("Line/Cable"), std::string::npos) << n;
  }
  reset_process_state();
  out_.str("");
  bind_console(in_, out_);
  // The extension .clo gets the same advice as .tlo.
  fnames::filename = "x.clo";
  EXPECT_THROW(karvo_openfile1(1), AbnormalStop);
  EXPECT_NE(console().find("solved for Line/Cable:x\n"), std::string::npos);
}

}  // namespace
}  // namespace karvo
