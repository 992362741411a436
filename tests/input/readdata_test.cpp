#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/base/format.h"
#include "engine/base/run_state.h"
#include "engine/input/readdata.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/input/case_input_fixture.h"

namespace karvo {
namespace {

using ReadDataTest = CaseInputTest;

const std::string kHead =
    "DIMENSIONS:\n NODES = 3\n SUBSYS = 1\n VARS = 2\n PGBS = 2\n"
    "PARAMETERS:\n TIME_STEP = 5e-5\n FINISH_TIME = 0.1\n PRINT_STEP = 1e-4\n";

TEST_F(ReadDataTest, PresetsAndTheOrderOfTheFirstSections) {
  map(kHead + "ENDCASE:\n");
  assorc::title = "old";
  nebisv3::nnode = 5;
  nebisv3::nvar = 6;
  e_warn::comp_id1 = 3;
  ASSERT_TRUE(read_case()) << console();
  EXPECT_EQ(assorc::title, "**Untitled**");
  EXPECT_EQ(fnames::tnam, "case.map");
  EXPECT_EQ(nebisv3::ss_ref_style, "   ");
  EXPECT_DOUBLE_EQ(outppp::pmin, -2.0);
  EXPECT_DOUBLE_EQ(outppp::pmax, 2.0);
  EXPECT_EQ(nebisv3::nnode, 0);
  EXPECT_EQ(nebisv3::nvar, 0);
  EXPECT_EQ(e_warn::comp_id1, 0);
  EXPECT_DOUBLE_EQ(e_s1::fintim, 0.1);
  EXPECT_EQ(int2::nmat, 1);
  EXPECT_EQ(fnames::iunit, 49);  // the file stack is empty again
}

TEST_F(ReadDataTest, SkippedSectionsAndUnknownSections) {
  // An "INCLUDE" line opens its file where a section reader meets it; one
  // inside a skipped section opens nothing (the pre-scan of the first run
  // opens it, so it exists).
  map(kHead +
      "INCLUDE 'inc.dta'\n"
      "IGNORE:\n anything 'x\nDATADSD:\n 1 2 3\nDATADSO:\n 4\n"
      "BAR:\n data of bar\n INCLUDE 'skipped.dta'\n"
      "ENDCASE:\n");
  dir_.file("inc.dta", " data before the first keyword\nIGNORE:\n y\nENDPAGE\n");
  dir_.file("skipped.dta", "ENDPAGE\n");
  ASSERT_TRUE(read_case()) << console();
  dir_.file("skipped.dta", "");
  clear_console();
  ASSERT_TRUE(read_case(2)) << console();
  EXPECT_TRUE(said(" READDATA: Unknown data file section: " + pad("INCLUDE:", 72) + "\n")) << console();
  EXPECT_TRUE(said(" READDATA: Unknown data file section: " + pad("BAR:", 72) + "\n")) << console();
  EXPECT_FALSE(said("IGNORE:")) << console();
  EXPECT_FALSE(said("DATADSD:")) << console();
  EXPECT_EQ(fnames::iunit, 49);
}

// Without PGBS a "PGBList:" section holds no names: a name line in it is
// one too many and stops the run (it was read again and again).
TEST_F(ReadDataTest, ChannelNamesWithoutPgbsStop) {
  map("DIMENSIONS:\n NODES = 3\n SUBSYS = 1\nPARAMETERS:\nPGBList:\nname\nENDCASE:\n");
  EXPECT_FALSE(read_case());
  EXPECT_TRUE(said(" PGBList: more channel names than PGBS = 0: name\n")) << console();
}

// The subsystem matrices come on top of the tables of the run: beyond the
// memory bound the run stops before they are allocated.
TEST_F(ReadDataTest, SubsystemMatricesBeyondTheMemoryBoundStop) {
  struct Limit {
    Limit() { ::setenv("KARVO_MAX_TABLE_BYTES", "100000000", 1); }
    ~Limit() { ::unsetenv("KARVO_MAX_TABLE_BYTES"); }
  } limit;
  struct Case {
    const char* parameters;
    const char* key;
  };
  // 3000 x 3000 entries of two reals and two logicals: 162 MB.
  for (const Case& c : {Case{"", "NODES"}, Case{" USE_SUBSYSDIM = YES\n", "SUBSYSDIM:"}}) {
    clear_console();
    map(std::string("DIMENSIONS:\n NODES = 3000\n SUBSYS = 1\nPARAMETERS:\n TIME_STEP = 5e-5\n") + c.parameters +
        "SUBSYSDIM:\n1 3000\nENDCASE:\n");
    EXPECT_FALSE(read_case()) << c.key;
    const std::string head = std::string(" Dimension too large for ") + c.key + ": the tables would need ";
    const std::size_t at = console().find(head);
    ASSERT_NE(at, std::string::npos) << console();
    EXPECT_GE(std::stoll(console().substr(at + head.size())), std::int64_t{18} * 3000 * 3000) << console();
    EXPECT_FALSE(e_s0::gm.allocated());
    EXPECT_FALSE(e_s0::ss.allocated());
    SetUp();  // a fresh engine for the next case
  }
}

TEST_F(ReadDataTest, EndOfCaseChecks) {
  struct Case {
    std::string map;
    const char* inc;
    const char* message;
  };
  const Case cases[] = {
      {"DIMENSIONS:\n NODES = 3\nPARAMETERS:\nENDCASE:\n", "",
       " If you have electrical nodes you must have\n at least one subsystem.\n"},
      {kHead + "INCLUDE 'inc.dta'\nENDCASE:\n", "IGNORE:\nENDCASE:\n",
       " Missplaced ENDCASE: keyword in data file\n Probably this should have been an ENDPAGE:\n"},
  };
  for (const Case& c : cases) {
    clear_console();
    map(c.map);
    dir_.file("inc.dta", c.inc);
    EXPECT_FALSE(read_case()) << c.map;
    EXPECT_TRUE(said(c.message)) << console();
    EXPECT_TRUE(said(" Data file name: ")) << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by ENDCASE")) << console();
    reset_process_state();
    bind_console(in_, out_);
    fnames::inam = "case.map";
  }
  // A case without nodes needs no subsystem.
  map("DIMENSIONS:\nPARAMETERS:\nENDCASE:\n");
  EXPECT_TRUE(read_case()) << console();
}

TEST_F(ReadDataTest, ADataLineAfterAnEndpageStops) {
  map(kHead + "INCLUDE 'inc.dta'\n stray data line\nENDCASE:\n");
  dir_.file("inc.dta", "IGNORE:\n y\nENDPAGE\n");
  EXPECT_FALSE(read_case());
  EXPECT_TRUE(said(" READDATA: Data line after ENDPAGE: outside of any section\n")) << console();
  expect_stop_quoting(" stray data line", "ENDPAGE");
}

// Line sections go to the line reader (a block that is no line stops there),
// a transformer set cut short by the next keyword stops in the transformer
// reader.
TEST_F(ReadDataTest, LineAndTransformerSectionsReachTheirReaders) {
  struct Case {
    const char* section;
    const char* message;
    const char* routine;
  };
  const Case cases[] = {
      {"TLINES:\n line 1\n line 2\n", "      CHECK DISTRIBUTED TRANSMISSION LINE DATA.", "OUTMSG"},
      {"GLOBAL_TLINES:\n line 1\n", "      CHECK DISTRIBUTED TRANSMISSION LINE DATA.", "OUTMSG"},
      {"TRANSFORMERS:\n 1 2\n", " Abrupt end of data in trafo section ", "DSMINT"},
  };
  for (const Case& c : cases) {
    clear_console();
    map(kHead + c.section + "ENDCASE:\n");
    EXPECT_FALSE(read_case()) << c.section;
    EXPECT_TRUE(said(c.message)) << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by " + std::string(c.routine))) << console();
    reset_process_state();
    bind_console(in_, out_);
    fnames::inam = "case.map";
  }
}

TEST_F(ReadDataTest, TwoRunsReadTheSameFilesAlike) {
  map(kHead + "IGNORE:\n x\nENDCASE:\n");
  ASSERT_TRUE(read_case(1)) << console();
  const std::string first = console();
  clear_console();
  ASSERT_TRUE(read_case(2)) << console();
  EXPECT_EQ(console(), first);
  EXPECT_EQ(fnames::iunit, 49);
}

TEST_F(ReadDataTest, TheResetBeforeARunKeepsOnlyTheVariables) {
  map(kHead + " INTERPOLATE = NO\n ECHO_DATA = NO\nENDCASE:\n");
  ASSERT_TRUE(read_case(1)) << console();
  EXPECT_EQ(outppp::pgbname(1), FStr<200>("PGB"));
  EXPECT_FALSE(options::interpss(1));

  // What a run leaves behind.
  e_s4::var(1) = 5.0;
  e_s4::con(1) = 6.0;
  e_s4::pgb(2) = 3.0;
  e_s2::stor(1) = 2.0;
  storage::storc(1) = {1.0, 1.0};
  storage::stxfrl(1) = true;
  e_s0::vdc(1, 1) = 7.0;
  e_s0::enabccin(1, 1) = true;
  e_s0::mbus(1) = 3;
  int2::insb(1) = 4;
  branches::nsw(1) = 1;
  branches::geq(1, 1) = 0.5;
  nebisv3::node(1) = 9;
  nebisv3::cx(1) = 1.5;
  e_s7::line = 2;
  e_s7ph::npnt1(2) = 4;
  int2::glvl(1) = 9.0;
  ideal::gonmax(1) = 1.0;
  options::rootmatch(1) = 1;
  options::prndim = 1;
  outppp::mplt = 2;
  outppp::pgbname(2) = "channel";

  map(kHead + "ENDCASE:\n");
  ASSERT_TRUE(read_case(2)) << console();
  EXPECT_DOUBLE_EQ(e_s4::var(1), 5.0);
  EXPECT_DOUBLE_EQ(e_s4::con(1), 6.0);
  EXPECT_DOUBLE_EQ(e_s4::pgb(2), 0.0);
  EXPECT_DOUBLE_EQ(e_s2::stor(1), 0.0);
  EXPECT_EQ(storage::storc(1), complex(0.0, 0.0));
  EXPECT_FALSE(storage::stxfrl(1));
  EXPECT_DOUBLE_EQ(e_s0::vdc(1, 1), 0.0);
  EXPECT_FALSE(e_s0::enabccin(1, 1));
  EXPECT_EQ(e_s0::mbus(1), 0);
  EXPECT_EQ(int2::insb(1), 0);
  EXPECT_EQ(branches::nsw(1), 0);
  EXPECT_DOUBLE_EQ(branches::geq(1, 1), 0.5);  // the branch reader clears a branch when it reads it
  EXPECT_EQ(nebisv3::node(1), 0);
  EXPECT_DOUBLE_EQ(nebisv3::cx(1), 0.0);
  EXPECT_EQ(e_s7::line, 0);
  EXPECT_EQ(e_s7ph::npnt1(2), 0);
  EXPECT_DOUBLE_EQ(int2::glvl(1), 0.001);
  EXPECT_DOUBLE_EQ(ideal::gonmax(1), 1e8);
  EXPECT_EQ(options::rootmatch(1), 0);
  EXPECT_TRUE(options::interpss(1));
  EXPECT_TRUE(options::xterpsrc(1));
  EXPECT_TRUE(options::rmchatter(1));
  EXPECT_TRUE(options::dtchatter(1));
  EXPECT_EQ(options::prndim, 0);
  EXPECT_EQ(outppp::mplt, 0);
  EXPECT_EQ(outppp::pgbname(2), FStr<200>("PGB"));

  // Before the first run of a series the variables start from 0 too.
  e_s4::var(1) = 5.0;
  karvo_initialz();
  EXPECT_DOUBLE_EQ(e_s4::var(1), 5.0);
  ctrl::mmm = 1;
  karvo_initialz();
  EXPECT_DOUBLE_EQ(e_s4::var(1), 0.0);
}

}  // namespace
}  // namespace karvo

namespace karvo {
namespace {

// A small case read from end to end: two instances of one page, sections
// in the map file after a page instance, and sections that the driver
// passes over.
class ReadCaseEndToEndTest : public CaseInputTest {
 protected:
  void SetUp() override {
    CaseInputTest::SetUp();
    map("DIMENSIONS:\n NODES = 4\n SUBSYS = 1\n BRANCHES = 4\n NNODES = 20\n SUBSYSPAGE = 2\n"
        "PARAMETERS:\n TIME_STEP = 5e-5\n FINISH_TIME = 0.01\n PRINT_STEP = 1e-4\n"
        "SUBSYSDIM:\n1 4\n"
        "MAP: 'page.dta'\n"
        "1 2 1 2\n"
        "MAP: 'page.dta'\n"
        "1 2 3 4\n"
        "VOLTAGES:\n"
        "1 7.0\n"
        "ENDCASE:\n");
    dir_.file("page.dta",
              "! a page of two nodes\n"
              "IGNORE:\n 1 2 R 99 /\n"
              "DATADSD:\n 1 2 L 1 /\n"
              "DATADSO:\n 'text'\n"
              "VOLTAGES:\n 1 5.0\n"
              "BRANCHES:\n 1 2 R 10 /\n"
              "FOO:\n 2 0 R 1 /\n"
              "ENDPAGE\n");
  }
  void expect_case() {
    EXPECT_EQ(fnames::iunit, 49);
    EXPECT_EQ(int2::insb(1), 2);
    EXPECT_EQ(branches::ief(1, 1), 1);
    EXPECT_EQ(branches::iet(1, 1), 2);
    EXPECT_EQ(branches::ief(2, 1), 3);
    EXPECT_EQ(branches::iet(2, 1), 4);
    EXPECT_DOUBLE_EQ(branches::geq(2, 1), 0.1);
    EXPECT_DOUBLE_EQ(e_s0::vdc(1, 1), 5.0);
    // The map file's section after the second instance takes its node map.
    EXPECT_DOUBLE_EQ(e_s0::vdc(3, 1), 7.0);
    EXPECT_DOUBLE_EQ(e_s0::vdc(2, 1), 0.0);
    const std::string skipped = " READDATA: Unknown data file section: " + pad("FOO:", 72) + "\n";
    const std::string c = console();
    const std::size_t first = c.find(skipped);
    EXPECT_NE(first, std::string::npos) << c;
    EXPECT_NE(c.find(skipped, first + 1), std::string::npos) << "once per page instance\n" << c;
  }
};

TEST_F(ReadCaseEndToEndTest, PageInstancesAndTheirSectionsOnTwoRuns) {
  ASSERT_TRUE(read_case(1)) << console();
  expect_case();
  clear_console();
  ctrl::firstrun = 1;
  ASSERT_TRUE(read_case(2)) << console();
  expect_case();
}

TEST_F(ReadCaseEndToEndTest, ADataFileThatBeginsWithADataLineStops) {
  // Its first line is taken as the node map of a further page instance,
  // whose data file is the same file again.
  dir_.file("page.dta", " 1 2 1 2\nBRANCHES:\n 1 2 R 10 /\nENDPAGE\n");
  EXPECT_FALSE(read_case());
  EXPECT_TRUE(said(" ERROR: MAP: line names a data file that is being read already: page.dta\n")) << console();
  EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by READDATA")) << console();
}

TEST_F(ReadCaseEndToEndTest, APageNodeWithoutSubsystemMatricesStops) {
  // Without "SUBSYSDIM:" no subsystem has matrices; a node entered into a
  // subsystem would leave the network solution nothing to stamp it into.
  map("DIMENSIONS:\n NODES = 4\n SUBSYS = 1\n NNODES = 20\n"
      "PARAMETERS:\n TIME_STEP = 5e-5\n FINISH_TIME = 0.01\n PRINT_STEP = 1e-4\n"
      "MAP: 'page.dta'\n"
      "1 2 1 2\n"
      "ENDCASE:\n");
  dir_.file("page.dta", "VOLTAGES:\n 1 5.0\nENDPAGE\n");
  EXPECT_FALSE(read_case());
  EXPECT_EQ(e_s0::mbus(1), 0);
  EXPECT_TRUE(said(free_format({"Node ", 1, " of subsystem ", 1,
                                 " has no matrices: no SUBSYSDIM: section came before it"}) +
                   "\n"))
      << console();
  expect_stop_quoting(pad(" 1 5.0", 72), "KARVO_NODE");
}

TEST_F(ReadCaseEndToEndTest, AnEndcaseInAPageStops) {
  dir_.file("page.dta", "BRANCHES:\n 1 2 R 10 /\nENDCASE\n");
  EXPECT_FALSE(read_case());
  EXPECT_TRUE(said(" Missplaced ENDCASE: keyword in data file\n Probably this should have been an ENDPAGE:\n"))
      << console();
}

}  // namespace
}  // namespace karvo
