// Output channel files, the screen plot and the percent-complete line.
#include "engine/link/outputfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
    fnames::iunit = 49;
    assorc::title = "Test case";
    fnames::onam = "case1.out";
    ctrl::mmm = 1;
    ctrl::nrun = 1;
    ctrl::lastrun = 1;
    e_s1::delt = 0.001;
  }
  void TearDown() override { reset_process_state(); }

  void channels(integer n) {
    reallocate_pgb(n);
    outppp::jplt = n;
    for (integer k = 1; k <= n; ++k) outppp::pgbname(k) = "channel " + std::to_string(k);
  }
  // One run of output steps 0, 1, ...: every channel k holds k + step.
  void run(integer steps) {
    karvo_outputfile(1);
    for (integer s = 0; s < steps; ++s) {
      ctrl::iii = s;
      for (integer k = 1; k <= outppp::jplt; ++k) e_s4::pgb(k) = k + s;
      karvo_outputfile(3);
    }
    karvo_outputfile(2);
  }

  TempDir dir_;
  ScopedCwd cwd_{dir_.dir()};
  std::istringstream in_;
  std::ostringstream out_;
};

TEST_F(OutputFiles, NamesComeFromTheOutputNameUpToItsFirstBlankOrPeriod) {
  struct Case {
    const char* onam;
    integer m;
    integer f;
    const char* name;
  } cases[] = {
      {"case1.out", 1, 0, "case1.inf"},
      {"case1.out", 3, 2, "case1_02.out"},
      {"a.b", 1, 1, "a_01.out"},
      {"run 2", 1, 1, "run_01.out"},
      {" lead", 1, 1, "_01.out"},
      {" lead", 1, 0, ".inf"},
      {"abcdefghijklmnopqrstuvwxyz", 1, 1, "abcdefghijklmnopqrst_01.out"},
      {"abcdefghijklmnopqrstuvwxyz", 100, 100, "abcdefghijklmnopqrs_100.out"},
      {"abcdefghijklmnopqrstuvwxyz", 100, 7, "abcdefghijklmnopqrs_07.out"},
  };
  for (const Case& c : cases) {
    fnames::onam = c.onam;
    EXPECT_EQ(karvo_outputname(c.f, c.m), c.name) << c.onam;
  }
  // A series whose non-last runs write selected channels numbers every run.
  fnames::onam = "case1.out";
  ctrl::nrun = 3;
  ctrl::mmm = 2;
  outppp::mplt = 25;
  EXPECT_EQ(karvo_outputname(0, 3), "case1_r00002.inf");
  EXPECT_EQ(karvo_outputname(3, 3), "case1_r00002_03.out");
  outppp::mplt = 0;
  EXPECT_EQ(karvo_outputname(1, 1), "case1_01.out");
}

TEST_F(OutputFiles, TenChannelsPerValueFileAfterTheTitle) {
  channels(11);
  run(2);
  EXPECT_EQ(fnames::iunitout, 49);
  const std::string title = std::string("Test case") + std::string(63, ' ');
  const auto one = lines_of(dir_.read("case1_01.out"));
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0], title);
  // G23.14: zero and values in 0.1 .. 1e14 in fixed form with 14 digits,
  // followed by four blanks; ten values after the time.
  EXPECT_EQ(one[1].size(), 23u * 11 + 10);
  EXPECT_EQ(one[1].substr(0, 23), "    0.0000000000000    ");
  EXPECT_EQ(one[1].substr(23, 24), "     1.0000000000000    ");
  EXPECT_EQ(one[2].substr(0, 23), "   0.10000000000000E-02");
  const auto two = lines_of(dir_.read("case1_02.out"));
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0], title);
  // A row that ends before its tenth value keeps the blank of the next
  // value's 1X.
  EXPECT_EQ(two[1], "    0.0000000000000         11.000000000000     ");
  EXPECT_EQ(two[2], "   0.10000000000000E-02     12.000000000000     ");
  const auto inf = lines_of(dir_.read("case1.inf"));
  ASSERT_EQ(inf.size(), 11u);
  EXPECT_EQ(inf[0], "channel 1");
  EXPECT_EQ(inf[10], "channel 11");
  EXPECT_FALSE(dir_.exists("case1_03.out"));
}

TEST_F(OutputFiles, ValuesAreClampedInPlace) {
  channels(3);
  karvo_outputfile(1);
  e_s4::pgb(1) = 2e-100;
  e_s4::pgb(2) = 5e99;
  e_s4::pgb(3) = -5e99;
  karvo_outputfile(3);
  karvo_outputfile(2);
  EXPECT_EQ(e_s4::pgb(1), 0.0);
  EXPECT_EQ(e_s4::pgb(2), 9.9999999999999e98);
  EXPECT_EQ(e_s4::pgb(3), -9.9999999999999e98);
  const auto rows = lines_of(dir_.read("case1_01.out"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].substr(23), " " "    0.0000000000000    " " " "   0.99999999999999E+99" " "
                                "  -0.99999999999999E+99" " ");
}

TEST_F(OutputFiles, NonLastRunsWriteTheSelectedChannels) {
  channels(4);
  ctrl::nrun = 3;
  ctrl::mmm = 1;
  ctrl::lastrun = 0;
  outppp::mplt = 2;
  outppp::mpgbi(1) = 4;
  outppp::mpgbi(2) = 2;
  outppp::pgbname(1) = "first channel  of the list";
  outppp::pgbname(4) = "fourth channel keeps its tail";
  run(1);
  // Characters 1-15 of the column's own name, then the selected channel's
  // from character 16 on.
  EXPECT_EQ(lines_of(dir_.read("case1_r00001.inf")),
            (std::vector<std::string>{"first channel  keeps its tail", "channel 2"}));
  const auto rows = lines_of(dir_.read("case1_r00001_01.out"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], "    0.0000000000000         4.0000000000000         2.0000000000000     ");
  // The last run carries every channel, under the same numbered names.
  ctrl::mmm = 3;
  ctrl::lastrun = 1;
  fnames::iunitout = 0;
  fnames::iunit = 49;
  run(1);
  EXPECT_EQ(lines_of(dir_.read("case1_r00003.inf")).size(), 4u);
}

TEST_F(OutputFiles, NoChannelsWriteNothing) {
  channels(1);
  outppp::jplt = 0;
  for (integer mode : {1, 3, 2, 0}) karvo_outputfile(mode);
  EXPECT_FALSE(dir_.exists("case1.inf"));
  EXPECT_EQ(fnames::iunitout, 0);
  EXPECT_EQ(out_.str(), "");
}

// Files on a full disk (links to /dev/full): the names and the few rows of
// a short run wait in the files' buffers, and their write fails only as
// the files are closed. That is reported as every failed write.
TEST_F(OutputFiles, AWriteThatFailsAsTheFileIsClosedEndsTheSimulation) {
  struct Case {
    const char* file;
    const char* message;
  };
  for (const Case c : {Case{"case1.inf", " **** PROBLEM WRITING TO OUTPUT FILE : case1.inf"},
                       Case{"case1_02.out", " Error occurred while writing output file\n"}}) {
    SCOPED_TRACE(c.file);
    reset_process_state();
    SetUp();
    std::filesystem::remove(dir_.path(c.file));
    std::filesystem::create_symlink("/dev/full", dir_.path(c.file));
    channels(11);
    EXPECT_THROW(run(2), AbnormalStop);
    EXPECT_NE(out_.str().find(c.message), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("Abnormal termination of KARVO by "), std::string::npos) << out_.str();
    std::filesystem::remove(dir_.path(c.file));
  }
}

TEST_F(OutputFiles, ASecondOpenEndsTheSimulation) {
  channels(1);
  karvo_outputfile(1);
  EXPECT_THROW(karvo_outputfile(1), AbnormalStop);
  EXPECT_NE(out_.str().find(" ERROR: Multiple attempt to open output files!\n"), std::string::npos);
  EXPECT_NE(out_.str().find("Abnormal termination of KARVO by OUTPUTFILE"), std::string::npos);
}

TEST_F(OutputFiles, ASelectedChannelOutsideTheCaseIsRefused) {
  channels(2);
  ctrl::lastrun = 0;
  ctrl::nrun = 2;
  outppp::mplt = 1;
  outppp::mpgbi(1) = 3;
  EXPECT_THROW(karvo_outputfile(1), AbnormalStop);
  EXPECT_FALSE(dir_.exists("case1_r00001.inf"));
}

TEST_F(OutputFiles, ListAndUnknownMode) {
  channels(11);
  karvo_outputfile(0);
  EXPECT_EQ(out_.str(), "        Output file: case1_01.out                      \n"
                        "        Output file: case1_02.out                      \n");
  out_.str("");
  karvo_outputfile(7);
  EXPECT_EQ(out_.str(), " OUTPUTFILE:Unknown output file mode![           0 :           0 ]\n");
}

TEST_F(OutputFiles, ScreenPlotPutsEachChannelInItsColumn) {
  channels(3);
  outppp::pmin = -2.0;
  outppp::pmax = 2.0;
  e_s4::pgb(1) = 0.0;   // the middle: column 26
  e_s4::pgb(2) = 2.0;   // the right end: column 51
  e_s4::pgb(3) = -9.0;  // beyond the left end: column 1
  e_s1::time = 0.25;
  karvo_screenplot();
  const auto head = lines_of(out_.str());
  ASSERT_EQ(head.size(), 5u);
  EXPECT_EQ(head[0], assorc::title.str());
  EXPECT_EQ(head[1], "");
  EXPECT_EQ(head[2], std::string(10, ' ') + " -2.00    " + std::string(39, ' ') + "  2.00    ");
  EXPECT_EQ(head[3], std::string(11, ' ') + "I" + std::string(51, '-') + "I");
  std::string cols(51, ' ');
  cols[0] = '3';
  cols[25] = '1';
  cols[50] = '2';
  EXPECT_EQ(head[4], "   0.250000I" + cols + "I");
  // The head comes once in the process.
  out_.str("");
  karvo_screenplot();
  EXPECT_EQ(lines_of(out_.str()).size(), 1u);
}

TEST_F(OutputFiles, ScreenPlotWithoutScaleStaysInItsField) {
  channels(2);
  outppp::pmin = outppp::pmax = 1.0;
  e_s4::pgb(1) = 5.0;
  e_s4::pgb(2) = std::numeric_limits<real>::quiet_NaN();
  karvo_screenplot();
  const auto lines = lines_of(out_.str());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().size(), 11u + 53u);
  EXPECT_EQ(lines.back()[12], '2');
  EXPECT_EQ(lines.back()[62], '1');
}

TEST_F(OutputFiles, PercentLineAtEachTenthReached) {
  struct Case {
    integer ndelt;
    std::vector<integer> steps;  // output steps
    std::vector<std::string> printed;
  } cases[] = {
      {20, {0, 1, 2, 3, 4, 5}, {" 10", " 20"}},  // due at 2, 4, ...
      {100, {0, 30, 35}, {" 30", " 35"}},        // a long print step skips tenths
      {4, {0, 1, 2}, {"  0", " 25", " 50"}},     // nint(0.4) = 0: every output step
      {0, {0}, {"100"}},                         // no steps after the first
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    ctrl::mmm = 1;
    ctrl::ndelt = c.ndelt;
    for (integer s : c.steps) {
      ctrl::iii = s;
      karvo_percentcomplete(0);
      karvo_percentcomplete(1);  // the front end's runs print nothing
    }
    std::vector<std::string> want;
    for (const std::string& p : c.printed) want.push_back(" => This run is " + p + "% complete.");
    EXPECT_EQ(lines_of(out_.str()), want) << c.ndelt;
  }
}

}  // namespace
}  // namespace karvo
