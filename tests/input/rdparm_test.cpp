/*
 * Drives the reading of the PARAMETERS: section through whole case maps and checks what it leaves
 * behind. A test hands its key lines to a fixture method, which wraps them in a small map and runs
 * the case input; the test then compares the run settings, held in namespace variables, and
 * searches the console text. Those variables outlive a read, so tests that read several
 * independent cases call fresh() between them, while the tests of later runs let the state carry
 * over. The final test also writes the settings out as a listing and reads that back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "engine/base/run_state.h"
#include "engine/input/readdata.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "tests/input/case_input_fixture.h"

namespace karvo {
namespace {

class ParametersTest : public CaseInputTest {
 protected:
  // A case of two subsystems whose "PARAMETERS:" section holds the lines.
  bool read_parameters(const std::string& lines, integer run = 1) {
    // The lines must end in a newline, or ENDCASE: would run on from the last key. SUBSYS = 2
    // gives the per-subsystem tables the entries 1 and 2 that the tests look at.
    map("DIMENSIONS:\n NODES = 2\n SUBSYS = 2\nPARAMETERS:\n" + lines + "ENDCASE:\n");
    return read_case(run);
  }
  // Run 2 of a series whose run 1 read a plain case: no pre-scan, and the
  // time settings start undefined.
  bool read_parameters_later(const std::string& lines) {
    if (!read_parameters(" TIME_STEP = 1e-4\n")) return false;
    // Drops what run 1 wrote, so that a message found afterwards comes from run 2.
    clear_console();
    return read_parameters(lines, 2);
  }
  // Puts the process back to the start of a first run between two cases of one test. The reset
  // comes first, so that the console binding, the map name and the first-run flag set after it
  // hold for the next read.
  void fresh() {
    reset_process_state();
    bind_console(in_, out_);
    clear_console();
    fnames::inam = "case.map";
    ctrl::firstrun = 1;
  }
};

TEST_F(ParametersTest, KeyHelpers) {
  EXPECT_EQ(karvo_rhs72str(" TIME_STEP = 5e-5"), " 5e-5");
  // The text is cut at the first equals sign; a later one belongs to the value.
  EXPECT_EQ(karvo_rhs72str("A=B=C"), "B=C");
  EXPECT_EQ(karvo_rhs72str(" TIME_STEP 5e-5"), "");
  // Only 72 columns count. Here the sign itself stands in column 72, which leaves no room for a
  // value; in the next check it stands in column 71 and the x in column 72 is still taken.
  EXPECT_EQ(karvo_rhs72str(std::string(71, ' ') + "="), "");
  EXPECT_EQ(karvo_rhs72str(std::string(70, ' ') + "=x"), "x");
}

struct KeyCase {
  const char* lines;
  std::function<void()> check;
  const char* said;  // a console line the key writes, or ""
};

TEST_F(ParametersTest, EveryKeySetsItsRunSetting) {
  // Option keys apply to the whole case, so the value has to arrive in the entry of each of the
  // two subsystems. The table is taken by reference, and auto lets one helper serve integer,
  // logical and real tables.
  const auto both = [](auto& table, auto value) {
    EXPECT_EQ(table(1), value);
    EXPECT_EQ(table(2), value);
  };
  // Values follow Fortran list-directed reading: an unquoted title ends at the blank, and a slash
  // or a lone comma leaves the variable as it was, so TIME_STEP stays 2e-5 in the last case.
  // Option words are case sensitive: "no" is reported as unknown and interpolation stays on.
  // SHORT_CIRCUIT is stored as its reciprocal, 1e-3 becoming 1000. An unknown USE_SUBSYSDIM word
  // after YES puts the setting back to 0 rather than keeping it.
  const KeyCase cases[] = {
      {" TITLE = 'Two words'\n", [] { EXPECT_EQ(assorc::title, "Two words"); }, ""},
      {" TITLE = Two words\n", [] { EXPECT_EQ(assorc::title, "Two"); }, ""},
      {" TITLE =\n", [] { EXPECT_EQ(assorc::title, "***Blank_Title***"); }, ""},
      {" TITLE\n", [] { EXPECT_EQ(assorc::title, "***Blank_Title***"); }, ""},
      {" TITLE = /\n", [] { EXPECT_EQ(assorc::title, "**Untitled**"); }, ""},
      {" VERSION = 4.5\n", [] { EXPECT_EQ(assorc::title, "**Untitled**"); }, ""},
      {" TIME_STEP=2e-5\n", [] { EXPECT_DOUBLE_EQ(e_s1::delt, 2e-5); }, ""},
      {" TIME_STEP = 1D-4\n PRINT_STEP = 1e-3\n FINISH_TIME = 0.5\n",
       [] {
         // The Fortran exponent letter D is accepted, so 1D-4 reads as 1e-4.
         EXPECT_DOUBLE_EQ(e_s1::delt, 1e-4);
         EXPECT_DOUBLE_EQ(e_s1::print, 1e-3);
         EXPECT_DOUBLE_EQ(e_s1::fintim, 0.5);
       },
       ""},
      {" TIME_STEP = 1e-4\n PRINT_STEP = -1\n FINISH_TIME = 1\n",
       [] { EXPECT_DOUBLE_EQ(e_s1::print, 1e-4); }, " Warning: -ve print-step. Has been set to DELT"},
      {" TIME_STEP = 1e-4\n PRINT_STEP = 0\n FINISH_TIME = 1\n", [] { EXPECT_DOUBLE_EQ(e_s1::print, 1e-4); },
       ""},
      {" START_TIME = -1\n", [] {}, " WARNING!: Negative start time"},
      {" SNAP_TIME = 0.25\n", [] { EXPECT_DOUBLE_EQ(e_s1::time, 0.25); }, ""},
      {" SNAP_IIISNP = 7\n", [] { EXPECT_EQ(snpdat::iiisnp, 7); }, ""},
      {" SCREEN_PMAX = 5\n SCREEN_PMIN = -7\n",
       [] {
         EXPECT_DOUBLE_EQ(outppp::pmax, 5.0);
         EXPECT_DOUBLE_EQ(outppp::pmin, -7.0);
       },
       ""},
      {" SOLUTION = TRAPEZOIDAL\n", [&] { both(options::rootmatch, 0); },
       " Solution Method: Trapezoidal Integration\n"},
      {" SOLUTION = GEAR2\n", [&] { both(options::rootmatch, 0); },
       " Unrecognized Solution Method, Defaulting to Trapezoidal[           0 :           0 ]\n"
       " ################## WARNING ##################\n"
       " Unrecognized Solution Method: GEAR2                         \n"
       " Defaulting to trapezoidal integration method.\n"
       " #############################################\n"},
      {" CHATTER_LEVEL = 0.5\n", [&] { both(int2::glvl, 0.5); }, ""},
      {" CHATTER_LEVEL = -1\n", [&] { both(int2::glvl, 0.001); }, ""},
      {" SHORT_CIRCUIT = 1e-3\n", [&] { both(ideal::gonmax, 1000.0); }, ""},
      {" SHORT_CIRCUIT = 1e-8\n", [&] { both(ideal::gonmax, 1e8); }, ""},
      {" INTERPOLATE = NO\n", [&] { both(options::interpss, false); }, " Disabling network interpolation.\n"},
      {" INTERPOLATE = 'NO'\n", [&] { both(options::interpss, false); }, ""},
      {" INTERPOLATE = no\n", [&] { both(options::interpss, true); },
       " Unknown option for INTERPOLATE: no      "},
      {" INTERPOLATE = YES\n", [&] { both(options::interpss, true); }, ""},
      {" REMOVE_CHATTER = NO\n", [&] { both(options::rmchatter, false); }, " Disabling chatter removal.\n"},
      {" DETECT_CHATTER = NO\n", [&] { both(options::dtchatter, false); }, " Disabling chatter detection.\n"},
      {" EXTRAPOLATE = NO\n", [&] { both(options::xterpsrc, false); }, " Disabling source extrapolation.\n"},
      {" EXTRAPOLATE = /\n", [&] { both(options::xterpsrc, true); }, " Unknown option for EXTRAPOLATE: /   "},
      {" PRINT_DIMENSIONS = YES\n", [] { EXPECT_EQ(options::prndim, 1); }, ""},
      {" PRINT_PARAMETERS = YES\n", [] { EXPECT_EQ(options::prnparm, 1); }, "\n PARAMETERS:\n  TITLE          = '"},
      {" ECHO_DATA = YES\n IGNORE_ME = 1\n", [] { EXPECT_EQ(options::echo, 1); }, "  IGNORE_ME = 1   "},
      {" USE_SUBSYSDIM = YES\n", [] { EXPECT_EQ(ndde::use_subsysdim, 1); }, ""},
      {" USE_SUBSYSDIM = YES\n USE_SUBSYSDIM = MAYBE\n", [] { EXPECT_EQ(ndde::use_subsysdim, 0); },
       " Unknown option for USE_SUBSYSDIM: MAYBE "},
      {" PRINT_DIMENSIONS =\n", [] { EXPECT_EQ(options::prndim, 0); }, " Unknown option for PRINT_DIMENSIONS:  "},
      {" TIME-STEP = 1e-6\n", [] { EXPECT_DOUBLE_EQ(e_s1::delt, 5e-5); },
       " RDPARM: Unresolved parameter in Map/Snap file[           0 :           0 ]\n"
       " WARNING: RDPARM: Unresolved parameter: TIME-STEP   "},
      {" TIME_STEP = 2e-5\n TIME_STEP = /\n TIME_STEP = ,\n", [] { EXPECT_DOUBLE_EQ(e_s1::delt, 2e-5); }, ""},
  };
  for (const KeyCase& c : cases) {
    // Without this, a setting left by the case before could satisfy the check or upset it.
    fresh();
    ASSERT_TRUE(read_parameters(c.lines)) << c.lines << console();
    c.check();
    EXPECT_TRUE(said(c.said)) << c.lines << console();
    // The checks inside the lambdas don't know which case they serve, so the key lines are added
    // here. The loop ends at the first failing case, because HasFailure() stays true for the rest
    // of the test.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "for " << c.lines;
      return;
    }
  }
}

TEST_F(ParametersTest, WithoutOptionKeysEveryOptionIsOn) {
  ASSERT_TRUE(read_parameters(" TIME_STEP = 1e-4\n FINISH_TIME = 1\n PRINT_STEP = 1e-3\n"));
  for (integer k = 1; k <= 2; ++k) {
    EXPECT_TRUE(options::interpss(k));
    EXPECT_TRUE(options::xterpsrc(k));
    EXPECT_TRUE(options::rmchatter(k));
    EXPECT_TRUE(options::dtchatter(k));
    EXPECT_EQ(options::rootmatch(k), 0);
    EXPECT_DOUBLE_EQ(int2::glvl(k), 0.001);
    EXPECT_DOUBLE_EQ(ideal::gonmax(k), 1e8);
  }
  // All three time keys are given above, so the warnings about defaulted or adjusted times have no
  // cause to appear.
  EXPECT_EQ(console().find("WARNING"), std::string::npos) << console();
}

// With no time keys the settings are filled in as a chain: the time step takes its default of
// 5e-5, the print step is raised to the time step, and the finish time is raised to the print
// step. The messages must come in that order.
TEST_F(ParametersTest, TheEndOfTheSectionCompletesTheTimeSettings) {
  ASSERT_TRUE(read_parameters(" TITLE = 'no times'\n"));
  EXPECT_DOUBLE_EQ(e_s1::delt, 5e-5);
  EXPECT_DOUBLE_EQ(e_s1::print, 5e-5);
  EXPECT_DOUBLE_EQ(e_s1::fintim, 5e-5);
  const std::string c = console();
  const std::size_t a = c.find(" WARNING: Using default time step of 50 usec.\n");
  const std::size_t b = c.find(" Print time has been adjusted to DELT[");
  const std::size_t d = c.find(" WARNING: Print time has been adjusted to ");
  const std::size_t e = c.find(" Finish time has been adjusted to PrintTime[");
  const std::size_t f = c.find(" WARNING: Finish time has been adjusted to ");
  // A message that isn't found gives npos, the largest value, so nothing can compare greater than
  // it and the chain breaks. Only the last position needs its own test against npos.
  EXPECT_TRUE(a < b && b < d && d < e && e < f && f != std::string::npos) << c;

  // A print step of 0 before the time step takes the undefined time step and
  // is raised at the end; a finish time shorter than the print step follows
  // it. (On the first run of a data start the pre-scan has taken the time
  // step already.)
  fresh();
  ASSERT_TRUE(read_parameters_later(" PRINT_STEP = 0\n TIME_STEP = 1e-4\n FINISH_TIME = 1e-5\n"));
  EXPECT_DOUBLE_EQ(e_s1::print, 1e-4);
  // The finish time of 1e-5 is measured against the print step after its raise to 1e-4, not
  // against the 0 that was read.
  EXPECT_DOUBLE_EQ(e_s1::fintim, 1e-4);
  EXPECT_TRUE(said(" Print time has been adjusted to DELT["));
  EXPECT_TRUE(said(" Finish time has been adjusted to PrintTime["));
}

TEST_F(ParametersTest, BadValuesStopQuotingTheLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  // The cases cover numbers outside the range of a key, text that doesn't read as the type of the
  // key, such as 1.5 for the integer SNAP_IIISNP, and a quote that is never closed, for which the
  // read runs on to the end of the file.
  const Case cases[] = {
      {" TIME_STEP = 0", " ERROR: Undefined, Zero or Negative time-step"},
      {" FINISH_TIME = -1", " ERROR: Undefined, Zero or Negative finish time"},
      {" SNAP_TIME = -1", " ERROR!: Negative snap time"},
      {" SNAP_IIISNP = -1", " ERROR: Negative snap time"},
      {" SNAP_IIISNP = 1.5", " Error while reading data from line:"},
      {" PRINT_STEP = fast", " Error while reading data from line:"},
      {" VERSION = four", " Error while reading data from line:"},
      {" TITLE = 'unterminated", " Unexpected End_Of_File"},
  };
  for (const Case& c : cases) {
    fresh();
    // The newline is added here because the bare line is what the stop message has to quote. A
    // failed run 1 would also return false, so the message checks below are what tie the stop to
    // this line.
    EXPECT_FALSE(read_parameters_later(std::string(c.line) + "\n")) << c.line;
    EXPECT_TRUE(said(std::string(c.message) + "\n")) << c.line << console();
    expect_stop_quoting(c.line, "RDPARM");
    EXPECT_TRUE(said(" Data file name: case.map")) << console();
  }
}

TEST_F(ParametersTest, TheSectionMustFollowDimensions) {
  // A valid PARAMETERS: section follows directly after IGNORE:, so the test also shows that the
  // reader stops at the wrong section instead of searching ahead.
  map("DIMENSIONS:\n NODES = 1\n SUBSYS = 1\nIGNORE:\nPARAMETERS:\n TIME_STEP = 1e-4\nENDCASE:\n");
  EXPECT_FALSE(read_case());
  EXPECT_TRUE(said(" Expecting section PARAMETERS: in map/snap file.\n"
                   " Instead found section: " +
                   pad("IGNORE:", 72) + "\n"))
      << console();
  expect_stop_quoting("IGNORE:", "RDPARM");
  EXPECT_TRUE(said(" Map/snap file name: case.map")) << console();
}

// Tells apart two rules for repeating a note. The flag is set in runs 1 and 2, and the
// interpolation note appears twice; the chatter detection note appears once, so it can't depend on
// the flag alone.
TEST_F(ParametersTest, NotesOfASeriesOfRuns) {
  const std::string lines = " DETECT_CHATTER = NO\n INTERPOLATE = NO\n";
  // Run 2 reads its parameters with the first-run flag still set.
  const int firstrun[] = {1, 1, 0};
  for (integer run = 1; run <= 3; ++run) {
    ctrl::firstrun = firstrun[run - 1];
    ASSERT_TRUE(read_parameters(lines, run)) << console();
  }
  const std::string c = console();
  auto count = [&](const std::string& s) {
    int n = 0;
    for (std::size_t p = c.find(s); p != std::string::npos; p = c.find(s, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Disabling chatter detection."), 1);
  EXPECT_EQ(count("Disabling network interpolation."), 2);
}

TEST_F(ParametersTest, TheListingReadsBackAsTheSameSettings) {
  ASSERT_TRUE(read_parameters(
      " TITLE = 'Listed case'\n TIME_STEP = 2e-5\n PRINT_STEP = 3e-4\n FINISH_TIME = 1\n SNAP_TIME = 0.125\n"
      " SCREEN_PMAX = 3.5\n SCREEN_PMIN = -1.25\n CHATTER_LEVEL = 0.02\n SHORT_CIRCUIT = 1e-4\n"
      " DETECT_CHATTER = NO\n EXTRAPOLATE = NO\n USE_SUBSYSDIM = YES\n"));
  // The listing takes SNAP_IIISNP from this counter, and reading it back stores the 12 in
  // snpdat::iiisnp.
  ctrl::iii = 12;
  fnames::filename = "listing.txt";
  fnames::iunit = 49;
  karvo_openfile1(0);
  karvo_writeparm(fnames::iunit);
  // The file is closed before the stream below opens it, so that the whole listing can be read.
  karvo_closefile();
  std::ifstream f("listing.txt");
  const std::string listing(std::istreambuf_iterator<char>(f), {});
  // The 86 characters are 34 up to the opening quote, 50 for the padded title, and 2 for the
  // closing quote and newline.
  EXPECT_EQ(listing.substr(0, 86), "\n PARAMETERS:\n  TITLE          = '" + pad("Listed case", 50) + "'\n");
  EXPECT_NE(listing.find("\n  SNAP_IIISNP    =           12\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\n TIME_STEP      =  0.2000000000000000E-004\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\n  USE_SUBSYSDIM   = 'YES'\n END:\n\n"), std::string::npos) << listing;

  // Clears the settings that produced the listing; otherwise the checks below could pass on values
  // that were never read back.
  fresh();
  // The listing brings its own PARAMETERS: heading, so none is added here.
  map("DIMENSIONS:\n NODES = 2\n SUBSYS = 2\n" + listing + "ENDCASE:\n");
  ASSERT_TRUE(read_case()) << console();
  EXPECT_EQ(assorc::title, "Listed case");
  EXPECT_DOUBLE_EQ(e_s1::delt, 2e-5);
  EXPECT_DOUBLE_EQ(e_s1::print, 3e-4);
  EXPECT_DOUBLE_EQ(e_s1::time, 0.125);
  EXPECT_EQ(snpdat::iiisnp, 12);
  EXPECT_DOUBLE_EQ(outppp::pmax, 3.5);
  EXPECT_DOUBLE_EQ(outppp::pmin, -1.25);
  EXPECT_DOUBLE_EQ(int2::glvl(2), 0.02);
  // The stored 1e4 is the reciprocal of the 1e-4 given, so the listing has to turn it back for the
  // second read to arrive at the same value.
  EXPECT_DOUBLE_EQ(ideal::gonmax(2), 1e4);
  EXPECT_FALSE(options::dtchatter(2));
  EXPECT_FALSE(options::xterpsrc(2));
  EXPECT_TRUE(options::interpss(2));
  EXPECT_TRUE(options::rmchatter(2));
  EXPECT_EQ(ndde::use_subsysdim, 1);
  // The listing ends with "END:", an unknown section to the case input.
  EXPECT_TRUE(said(" READDATA: Unknown data file section: END:"));
  // Every key name that the listing writes must be one the reader knows.
  EXPECT_FALSE(said("Unresolved")) << console();
}

}  // namespace
}  // namespace karvo
