/*
 * Checks how read_dimensions turns the DIMENSIONS: section of a map file into the used sizes in
 * ndde::e_ndim, the limits in ndde::nd and the allocated tables, and how the report of those sizes
 * is written and read back. When PARAMETERS: comes next on a data start, the same call also scans
 * the case ahead for the time step and visits the data files. Failures show as a false result
 * together with console text that names the routine. All of this works on global state, so tests
 * that read several maps reset it, bind the console and set the map name again, except where a
 * later run has to meet the limits of an earlier one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "engine/base/run_state.h"
#include "engine/input/readdata.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/input/case_input_fixture.h"

namespace karvo {
namespace {

using DimensionsTest = CaseInputTest;

// Appended to the dimension lines so that the scan which follows them finds a positive time step
// and an end of the case.
const char* kParameters = "PARAMETERS:\n TIME_STEP = 5e-5\nENDCASE:\n";

struct KeyCase {
  const char* line;
  int n;
  integer data_start;  // stored on a data start
  integer snap_start;  // stored on a snapshot start
};

// Keys, their dimension numbers and the head-room of a data start.
const KeyCase kKeyCases[] = {
    {" NODES = 10", 1, 10, 10},       {" SUBSYS = 2", 2, 2, 2},         {" STOR = 500", 10, 10500, 500},
    {" STORF = 0", 29, 1000, 0},      {" RTCC = 7", 64, 1007, 7},       {" STXFRI = 3", 52, 103, 3},
    {" STORL = 1", 27, 1001, 1},      {" STXFRC=4", 60, 104, 4},        {" TLINES-PH = 6", 41, 6, 6},
    {" TLINES = 7", 6, 7, 7},         {" TLINES-TOTAL = 8", 58, 8, 8},  {" TX = 9", 37, 9, 9},
    {" TXRX = 11", 38, 11, 11},       {" CX = 12", 16, 12, 12},         {" CXMAP = 13", 17, 13, 13},
    {" MAXMODES-MFDTD = 14", 55, 14, 14}, {" UMEC = 3", 9, 3, 3},       {"#PGBS = 15 more text", 13, 15, 15},
    {" RTCL = 2", 61, 1002, 2},       {" VARS = 16 / 99", 11, 16, 16},
};

TEST_F(DimensionsTest, KeysStoreTheirDimensionWithHeadRoomOnADataStart) {
  std::string text = "DIMENSIONS:\n";
  for (const KeyCase& k : kKeyCases) text += std::string(k.line) + "\n";
  map(text + kParameters);
  // The same map is read for both kinds of start. A data start adds head-room to some sizes: STOR
  // = 500 is stored as 10500, STORF = 0 as 1000 and STXFRI = 3 as 103, while a snapshot start
  // keeps the written numbers. Keys such as NODES are stored unchanged in both.
  for (const char* input : {"DATA", "SNAP"}) {
    reset_process_state();
    bind_console(in_, out_);
    fnames::inam = "case.map";
    ASSERT_TRUE(read_dimensions(input)) << console();
    for (const KeyCase& k : kKeyCases)
      EXPECT_EQ(ndde::e_ndim(k.n), input[0] == 'D' ? k.data_start : k.snap_start) << input << ": " << k.line;
    EXPECT_EQ(ndde::e_ndim(19), 46);  // from the nodes: 10 * 9 / 2 + 1
    // The values of SUBSYS and PGBS also reach the variables that the rest of the engine uses.
    EXPECT_EQ(int2::nmat, 2);
    EXPECT_EQ(outppp::jplt, 15);
    EXPECT_EQ(fnames::section, "PARAMETERS:");
  }
}

TEST_F(DimensionsTest, NodesAndSparsityOverrideEachOtherInTheirOrder) {
  struct Case {
    const char* lines;
    integer nodes, sparsity;
  };
  // NODES sets the sparsity to n(n - 1)/2 + 1, so 0 and 1 nodes both give 1, and 4 nodes give 4 *
  // 3 / 2 + 1 = 7. A SPARSITY line further down replaces that value, here with 2.
  const Case cases[] = {
      {" NODES = 0\n", 0, 1},
      {" NODES = 1\n", 1, 1},
      {" SPARSITY = 7\n NODES = 4\n", 4, 7},
      {" NODES = 4\n SPARSITY = 2\n", 4, 2},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    fnames::inam = "case.map";
    map(std::string("DIMENSIONS:\n") + c.lines + kParameters);
    ASSERT_TRUE(read_dimensions("SNAP")) << c.lines << console();
    EXPECT_EQ(ndde::e_ndim(1), c.nodes) << c.lines;
    EXPECT_EQ(ndde::e_ndim(19), c.sparsity) << c.lines;
  }
}

TEST_F(DimensionsTest, CommentsUnknownKeysAndIgnoredKeys) {
  // A "C" in column 1 makes a comment line, so "CONS = 4" is passed over and the indented "CONS =
  // 5" counts. Keys are matched in upper case: "nodes" is unknown and leaves the number of nodes
  // at 0.
  map("c a comment\n"
      "DIMENSIONS:\n"
      "CONS = 4\n"
      "  CONS = 5\n"
      " HARM_N = 3\n"
      " nodes = 9\n"
      " FOO = 2\n"
      "! NODES = 8\n" +
      std::string(kParameters));
  ASSERT_TRUE(read_dimensions()) << console();
  EXPECT_EQ(ndde::e_ndim(12), 5);
  EXPECT_EQ(ndde::e_ndim(1), 0);
  // One warning and three lines for each unknown key.
  const std::string c = console();
  EXPECT_NE(c.find(" Unknown Dimension in map/snap file[           0 :           0 ]\n"
                   " WARNING: Unknown dimension: " + pad("nodes", 72) + "\n"
                   " or in-line data in map file: " + pad("case.map", 34) + "\n"
                   " Continuing reading map file\n"),
            std::string::npos)
      << c;
  EXPECT_TRUE(said(" WARNING: Unknown dimension: FOO "));
}

TEST_F(DimensionsTest, AnEmptySectionGivesTheSmallestLimits) {
  map(std::string("DIMENSIONS:\n") + kParameters);
  ASSERT_TRUE(read_dimensions()) << console();
  for (int n = 1; n <= 70; ++n) {
    // Dimension 9 is left out because it becomes 5 when its key is absent, as checked below.
    if (n == 9) continue;
    EXPECT_EQ(ndde::e_ndim(n), 0) << n;
  }
  EXPECT_EQ(ndde::e_ndim(9), 5);
  // The limits have floors of their own, so a case without nodes still gets room for one.
  EXPECT_EQ(ndde::nd1, 1);
  EXPECT_EQ(ndde::nd9, 10);
  EXPECT_EQ(ndde::nd13, 10);
  EXPECT_TRUE(e_s0::ssdim.allocated());
  EXPECT_TRUE(e_s0::vdc.allocated());
}

TEST_F(DimensionsTest, BadValuesStopQuotingTheLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  // A value that is missing, or cut off by a slash or comma, counts as empty, while text that is
  // no 32-bit integer is a read error. The sign is checked before the key is known to be valid, so
  // "FOO = -3" gives the message for negative values. STOR = 2147480000 fits by itself, but the
  // 10000 of head-room takes it to 2147490000, past 2147483647.
  const Case cases[] = {
      {" NODES", " Empty dimension for NODES   "},
      {" NODES =   ", " Empty dimension for NODES   "},
      {" NODES = / 4", " Empty dimension for NODES   "},
      {" NODES = , 4", " Empty dimension for NODES   "},
      {" NODES = 1.5", " Error while reading map filecase.map"},
      {" NODES = ten", " Error while reading map filecase.map"},
      {" NODES = 99999999999", " Error while reading map filecase.map"},
      {" NODES = -1", " Negative dimesion           -1  for NODES   "},
      {" HARM_N = -2", " Negative dimesion           -2  for HARM_N   "},
      {" FOO = -3", " Negative dimesion           -3  for FOO   "},
      // 65537 nodes need 65537 * 65536 / 2 + 1 sparsity entries: beyond 32 bits.
      {" NODES = 65537", " Dimension too large for NODES   "},
      {" STOR = 2147480000", " Dimension too large for STOR   "},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    // Emptied for each case, so that a message from the case before cannot satisfy the checks.
    clear_console();
    fnames::inam = "case.map";
    map(std::string("DIMENSIONS:\n") + c.line + "\n" + kParameters);
    EXPECT_FALSE(read_dimensions()) << c.line;
    EXPECT_TRUE(said(c.message)) << c.line << "\n" << console();
    expect_stop_quoting(c.line, "RDDIM");
    EXPECT_TRUE(said(" Map/snap file name: case.map")) << c.line;
  }
}

// Dimensions from a small map file may not make the engine take more
// memory than the bound: the run stops before anything is allocated,
// naming the key whose tables need the most.
TEST_F(DimensionsTest, TablesBeyondTheMemoryBoundStopBeforeAllocation) {
  struct Case {
    const char* lines;
    const char* key;
    std::int64_t at_least;  // bytes of the key's own tables
  };
  // Each case lies well above the limit of 100000000 bytes set below. The node case alone needs 4
  // * 60000 * 59999 / 2, about 7.2e9 bytes, which is more than 32 bits hold and the reason for the
  // 64-bit constants. The branch tables count once per subsystem, hence the factor 2 in the last
  // case.
  const Case cases[] = {
      {" NNODES = 300000000\n", "NNODES", std::int64_t{4} * 300000000},
      {" TRAFOS = 100000000\n", "TRAFOS", std::int64_t{8} * 100000000},
      {" NODES = 60000\n SUBSYS = 1\n", "NODES", std::int64_t{4} * 60000 * 59999 / 2},
      {" SUBSYS = 2\n BRANCHES = 90000000\n", "BRANCHES", std::int64_t{8} * 2 * 90000000},
  };
  // Holds the memory bound in the environment for the length of the test. The destructor removes
  // it even when an ASSERT leaves the test early, so later tests do not run under it.
  struct Limit {
    Limit() { ::setenv("KARVO_MAX_TABLE_BYTES", "100000000", 1); }
    ~Limit() { ::unsetenv("KARVO_MAX_TABLE_BYTES"); }
  } limit;
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    clear_console();
    fnames::inam = "case.map";
    map(std::string("DIMENSIONS:\n") + c.lines + kParameters);
    EXPECT_FALSE(read_dimensions()) << c.lines;
    const std::string head = std::string(" Dimension too large for ") + c.key + ": the tables would need ";
    const std::string out = console();
    const std::size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    // The number follows the message head directly, and stoll stops at the blank before "bytes".
    const std::int64_t bytes = std::stoll(out.substr(at + head.size()));
    EXPECT_GE(bytes, c.at_least) << out;
    EXPECT_NE(out.find(" bytes (limit 100000000)\n", at), std::string::npos) << out;
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by RDDIM")) << out;
    bool any = false;
    // Goes over the dimensioned tables and notes whether one of them is allocated, which shows
    // that the stop came before the first allocation.
    for_each_nd_table([&](const TableState& t) { any = any || t.allocated; });
    EXPECT_FALSE(any) << c.key;
  }
  // Within the bound the tables are allocated.
  reset_process_state();
  // The bound is still in force here, as limit lives to the end of the test, so this run passes
  // because its tables are small enough.
  bind_console(in_, out_);
  fnames::inam = "case.map";
  map(std::string("DIMENSIONS:\n NNODES = 1000\n") + kParameters);
  EXPECT_TRUE(read_dimensions()) << console();
}

TEST_F(DimensionsTest, TheFirstSectionMustBeDimensions) {
  // The second text does contain DIMENSIONS:, but a data line stands before it, and that is
  // refused as well.
  for (const char* text : {"PARAMETERS:\n", " NODES = 1\nDIMENSIONS:\n"}) {
    reset_process_state();
    bind_console(in_, out_);
    clear_console();
    fnames::inam = "case.map";
    map(text);
    EXPECT_FALSE(read_dimensions()) << text;
    EXPECT_TRUE(said(" First section in map/snap file must be DIMENSIONS:\n")) << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by RDDIM")) << console();
  }
}

TEST_F(DimensionsTest, TransformersWithoutWindingsWarn) {
  map("DIMENSIONS:\n TRAFOS = 2\n WINDINGS = 1\n" + std::string(kParameters));
  // The mismatch of 2 transformers with 1 winding is a warning: the read still succeeds.
  ASSERT_TRUE(read_dimensions());
  EXPECT_TRUE(said(" WARNING: Detected inconsistency between the number of transformers[           0 :           0 ]\n"
                   " and the maximum number of windings per transformer.\n"
                   " The likely cause is an incorrect usage of the script directives\n"
                   " #TRANSFORMERS and #WINDINGS in custom models.\n"))
      << console();

  reset_process_state();
  bind_console(in_, out_);
  clear_console();
  fnames::inam = "case.map";
  // The count of windings is left out here too, but without transformers there is nothing to be
  // inconsistent with.
  map("DIMENSIONS:\n TRAFOS = 0\n" + std::string(kParameters));
  ASSERT_TRUE(read_dimensions());
  EXPECT_FALSE(said("inconsistency"));
}

TEST_F(DimensionsTest, ALaterRunNeedingMoreThanTheLimitsStops) {
  map("DIMENSIONS:\n NODES = 3\n BRANCHES = 4\n UMEC = 2\n" + std::string(kParameters));
  // The first run fixes the limits. The reads below pass run number 2 without a reset in between,
  // because they have to be compared with those limits and not set new ones.
  ASSERT_TRUE(read_dimensions("DATA", 1)) << console();
  // The same needs, and more of the unchecked ones, pass on a later run.
  map("DIMENSIONS:\n NODES = 3\n BRANCHES = 4\n UMEC = 90\n SPARSITY = 500\n TLINES-TOTAL = 4\n" +
      std::string(kParameters));
  ASSERT_TRUE(read_dimensions("DATA", 2)) << console();

  map("DIMENSIONS:\n BRANCHES = 9\n NODES = 5\n TXRX = 2\n" + std::string(kParameters));
  clear_console();
  EXPECT_FALSE(read_dimensions("DATA", 2));
  // The shortages are collected before the stop and come in the order of the dimension numbers,
  // not of the map file, where BRANCHES stands before NODES. TXRX was absent from the first run
  // and still has 1 available, the floor of its limit.
  EXPECT_TRUE(said(" ERROR: Insufficient # of nodes (ND1):\n"
                   " Required:    5;   Available:    3\n"
                   " ERROR: Insufficient # of branches (ND15):\n"
                   " Required:    9;   Available:    4\n"
                   " ERROR: Insufficient wireless\n"
                   "        transmitters and receivers (ND38):\n"
                   " Required:    2;   Available:    1\n"
                   " ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
                   " NDCHECK: Report this problem. \n"))
      << console();
  EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by NDCHECK"));
}

TEST_F(DimensionsTest, AllocationFailureStops) {
  // A table still allocated from elsewhere makes the allocation fail.
  ASSERT_EQ(e_s0::vdc.allocate(1, 1), 0);
  map(std::string("DIMENSIONS:\n NODES = 2\n") + kParameters);
  EXPECT_FALSE(read_dimensions());
  EXPECT_TRUE(said(" Problems in dynamic allocation from data file\n")) << console();
  EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by RDDIM")) << console();
}

// The rows of the report in their order, with their dimension numbers.
const std::pair<const char*, int> kReportRows[] = {
    {"! ELECTRICAL SYSTEM DIMENSIONS", 0}, {"NODES", 1}, {"SUBSYS", 2}, {"WINDINGS", 3}, {"TRAFOS", 4},
    {"SUBSYSPAGE", 7}, {"UMEC", 9}, {"BRANCHES", 15}, {"SPARSITY", 19},
    {"! CONTROL/SIGNALS DIMENSIONS", 0}, {"STOR", 10}, {"VARS", 11}, {"CONS", 12}, {"PGBS", 13}, {"CX", 16},
    {"CXMAP", 17}, {"NNODES", 21}, {"NPAGES", 22}, {"STOL", 23}, {"STOI", 24}, {"STOF", 25}, {"STOC", 26},
    {"STORL", 27}, {"STORI", 28}, {"STORF", 29}, {"STORC", 30}, {"TX", 37}, {"TXRX", 38}, {"RTCL", 61},
    {"RTCI", 62}, {"RTCF", 63}, {"RTCC", 64}, {"STXFRL", 51}, {"STXFRI", 52}, {"STXFRF", 59}, {"STXFRC", 60},
    {"! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS", 0}, {"MAXMODES", 5}, {"TLINES", 6}, {"MAXPOLES", 8},
    {"TRAVWAVES", 31}, {"TRANSFORMS", 32}, {"TRANSPOLES", 33}, {"ATTPOLES", 34}, {"SURGEPOLES", 35},
    {"NUMMODES", 36},
    {"! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS", 0}, {"TLINES-PH", 41}, {"NUMMODES-PH", 42}, {"MAXMODES-PH", 43},
    {"TRAVWAVES-PH", 44}, {"PROP-PH", 45}, {"HSERC-PH", 46}, {"YCSERC-PH", 47}, {"XHK-PH", 48},
    {"MAXPOLES-PH", 49},
    {"! MFDTD TLINE DIMENSIONS", 0}, {"TLINES-MFDTD", 53}, {"NUMMODES-MFDTD", 54}, {"MAXMODES-MFDTD", 55},
    {"MAXPOLES-MFDTD", 56}, {"MAXINC-MFDTD", 57}, {"TLINES-TOTAL", 58},
};

// Writes the report to a file and returns its whole text. The name and unit are set in fnames
// before the open call, which takes no name itself, and the file is closed before it is read back
// so that its last lines are included.
std::string write_report() {
  fnames::filename = "report.snp";
  fnames::iunit = 49;
  karvo_openfile1(0);
  karvo_writedim(fnames::iunit);
  karvo_closefile();
  std::ifstream f("report.snp");
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Sets a number flush right in a field of w characters, as the report does. The number must fit:
// with more characters than w the unsigned subtraction would wrap around to a huge count of
// blanks.
std::string right(integer v, int w) {
  const std::string s = std::to_string(v);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

TEST_F(DimensionsTest, TheReportHasItsExactLines) {
  for (int n = 1; n <= 70; ++n) {
    // The values differ from row to row, so a report line that used the wrong dimension number
    // would not match.
    ndde::e_ndim(n) = 100 + n;
    ndde::nd(n) = 1000 * n;
  }
  ndde::e_ndim(1) = -5;
  ndde::nd(2) = 123456789;  // too wide for its field
  std::string expected = "\n DIMENSIONS:                Used       Available\n";
  for (const auto& [key, n] : kReportRows) {
    // Rows with number 0 are headings and have no values.
    if (n == 0) {
      expected += std::string(" ") + key + "\n";
      continue;
    }
    const std::string avail = n == 2 ? "********" : right(ndde::nd(n), 8);
    // The key with its leading blank fills 23 columns. For NODES that gives " NODES" padded to 23,
    // an equals sign, -5 in a field of 8, eight blanks and 1000 in a field of 8.
    expected += pad(std::string(" ") + key, 23) + "=" + right(ndde::e_ndim(n), 8) + std::string(8, ' ') + avail + "\n";
  }
  expected += "  \n";
  EXPECT_EQ(write_report(), expected);
}

TEST_F(DimensionsTest, TheReportReadsBackAsTheUsedSizes) {
  // Distinct sizes, small where tables of several dimensions multiply them.
  for (int n = 1; n <= 70; ++n) {
    // Numbers 41 to 57 are given the sizes 1 to 17; the others keep their own number as size.
    ndde::e_ndim(n) = n >= 41 && n <= 57 ? n - 40 : n;
    ndde::nd(n) = 1000;
  }
  const std::string report = write_report();
  // The sizes are copied before the reset, since the array they are compared with is the one that
  // is read again.
  FixedArray<integer, 70> written;
  for (int n = 1; n <= 70; ++n) written(n) = ndde::e_ndim(n);
  reset_process_state();
  bind_console(in_, out_);
  dir_.file("case.snp", report + kParameters);
  fnames::inam = "case.snp";
  // A snapshot start is used because it stores the written sizes without head-room; a data start
  // would raise STOR and others above the copy.
  ASSERT_TRUE(read_dimensions("SNAP")) << console();
  for (const auto& [key, n] : kReportRows)
    if (n != 0) {
      EXPECT_EQ(ndde::e_ndim(n), written(n)) << key;
    }
}

// The case pre-scan of the first run of a data start.
class PrescanTest : public CaseInputTest {
 protected:
  // Echoed lines of the pre-scan: how often the line was read.
  int reads_of(const std::string& line) const {
    // Counts the console lines that equal the echoed form exactly, a blank and then the line
    // padded to 72 characters. It has something to count only while options::echo is on.
    int n = 0;
    for (const std::string& l : console_lines())
      if (l == " " + pad(line, 72)) ++n;
    return n;
  }
};

TEST_F(PrescanTest, TakesTheTimeStepAndVisitsEveryDataFileOnce) {
  map("DIMENSIONS:\n NODES = 2\n SUBSYS = 1\n"
      "PARAMETERS:\n"
      "! comment before the time step\n"
      " TITLE = 'x'\n"
      " TIME_STEP = 2e-5\n"
      "MAP: 'a.dta'\n"
      " 1 2\n"
      "MAP: 'b.dta'\n"
      " 3 4\n"
      " 5 6\n"
      "GLOBAL_TLINES:\n"
      "ENDCASE:\n");
  // a.dta ends with a line section that holds lines, b.dta with one that
  // holds none; both are followed by ENDPAGE.
  dir_.file("a.dta", "! in a\nIGNORE:\nTLINES:\n 1 0 1 1 60 60 1 1e-8 0\n 1 2 0.1 400 0 0 1\nENDPAGE\n");
  dir_.file("b.dta", "! in b\nBRANCHES:\n 1 2 3\nINCLUDE 'c.dta'\n after include\nTLINES:\nENDPAGE\n");
  dir_.file("c.dta", "! in c\n x\nENDPAGE\n");
  // With echo on, the lines that are read appear on the console, which lets reads_of detect a file
  // that is visited twice or not at all.
  options::echo = 1;
  // Preset to a value that is not a valid step, so 2e-5 can only come from the map file.
  e_s1::delt = -1.0;
  ASSERT_TRUE(read_dimensions()) << console();
  EXPECT_DOUBLE_EQ(e_s1::delt, 2e-5);
  EXPECT_EQ(reads_of("! in a"), 1);
  EXPECT_EQ(reads_of("! in b"), 1);
  // c.dta is not named by a "MAP:" line; it is reached through the INCLUDE line in b.dta.
  EXPECT_EQ(reads_of("! in c"), 1);
  EXPECT_EQ(reads_of(" 3 4"), 1);
  // The reopened map file is left after its "PARAMETERS:" keyword line.
  EXPECT_EQ(fnames::iunit, 50);
  EXPECT_EQ(fnames::section, "PARAMETERS:");
  EXPECT_EQ(fnames::filename, "case.map");
  options::echo = 0;
  // Reading on shows the position in the reopened map: rdcmnt passes over the comment line and
  // delivers the TITLE line, the first line of data after the keyword.
  rdcmnt();
  EXPECT_EQ(fnames::dumlin, " TITLE = 'x'");
}

TEST_F(PrescanTest, ATimeStepThatIsNotPositiveStops) {
  // Apart from zero and a negative number these are values that supply no number at all. They have
  // to be refused too instead of leaving an earlier step in force, and delt is set to -1.0 for
  // each case below.
  for (const char* value : {"0", "-1e-6", "abc", "", "/"}) {
    reset_process_state();
    bind_console(in_, out_);
    clear_console();
    fnames::inam = "case.map";
    e_s1::delt = -1.0;
    const std::string line = std::string(" TIME_STEP = ") + value;
    // No never.dta is created: the stop at the time step has to come before the data file is
    // opened.
    map("DIMENSIONS:\nPARAMETERS:\n" + line + "\nMAP: 'never.dta'\nENDCASE:\n");
    EXPECT_FALSE(read_dimensions()) << value;
    EXPECT_TRUE(said(" ERROR: Undefined, Zero or Negative time-step\n")) << console();
    expect_stop_quoting(line, "RDDIM");
    EXPECT_EQ(fnames::iunit, 50) << "nothing after the line was read";
  }
}

TEST_F(PrescanTest, DataFileErrorsStopInsteadOfLooping) {
  struct Case {
    // The contents of a.dta, which the map file of each case names; routine is the name expected
    // in the termination line.
    const char* data;
    const char* message;
    const char* routine;
  };
  // The end of the data file is noticed in different places: inside TLINES: the stop is reported
  // by OUTMSG, after IGNORE: by RDCMNT.
  const Case cases[] = {
      // A data file that names itself would be opened without end.
      {"MAP: 'a.dta'\n 1\nENDPAGE\n", " ERROR: MAP: line names a data file that is being read already: a.dta", "RDDIM"},
      // A data file without its ENDPAGE reaches its end.
      {"TLINES:\n 1 0 1 1 60 60 1 1e-8 0\n", " **** END OF FILE REACHED! ****", "OUTMSG"},
      {"IGNORE:\n", " End_Of_File while reading data file", "RDCMNT"},
      // An ENDCASE in a data file.
      {"IGNORE:\nENDCASE\n", " Missplaced ENDCASE: keyword in data file\n Probably this should have been an ENDPAGE:",
       "ENDCASE"},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    clear_console();
    fnames::inam = "case.map";
    map("DIMENSIONS:\nPARAMETERS:\nMAP: 'a.dta'\n 1 2\nENDCASE:\n");
    dir_.file("a.dta", c.data);
    EXPECT_FALSE(read_dimensions()) << c.data;
    EXPECT_TRUE(said(c.message)) << c.data << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by " + std::string(c.routine))) << console();
  }
}

TEST_F(PrescanTest, WithoutParametersNextThePrescanIsLeftToTheParameterReader) {
  // The time step of 0 would stop the scan if it ran. The read succeeds because IGNORE:, not
  // PARAMETERS:, follows the dimensions, and the tables are allocated all the same.
  map("DIMENSIONS:\n NODES = 1\nIGNORE:\nPARAMETERS:\n TIME_STEP = 0\nENDCASE:\n");
  ASSERT_TRUE(read_dimensions()) << console();
  EXPECT_EQ(fnames::section, "IGNORE:");
  EXPECT_TRUE(e_s0::vdc.allocated());
}

}  // namespace
}  // namespace karvo
