// The time-step loop of one run, driven in-process with the empty test
// case, whose page routines record what the driver hands them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/base/utilities.h"
#include "engine/run/karvo.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/support/nocase/nocase.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

struct Step {
  integer iii;
  real time;
  real solution_time;
  bool timezero, firststep, laststep, onstep;
};

class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    nocase::reset();
    bind_console(in_, out_);
    ndde::e_ndim(13) = 2;
    integer status = 0;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
    outppp::jplt = 2;
    assorc::input = "DATA";
    assorc::title = "steps";
    fnames::onam = "steps";
    outppp::outfil = 1;
    ctrl::nrun = 1;
    e_s1::delt = 1e-3;
    e_s1::print = 5e-3;
    e_s1::fintim = 20e-3;
    nocase::on_dsdyn = [this] {
      steps_.push_back({ctrl::iii, e_s1::time, int1::solution_time, e_s1::timezero, e_s1::firststep,
                        e_s1::laststep, e_s1::onstep});
      calls_ += "D";
    };
    nocase::on_dsout = [this] {
      e_s4::pgb(1) = ctrl::iii;
      e_s4::pgb(2) = e_s1::time;
      if (e_s1::firststep) files_open_in_first_dsout_ = fnames::iunitout != 0;
      calls_ += "O";
    };
    nocase::on_dsdyn_begin = [this] { calls_ += e_s1::timezero ? "b" : "?"; };
    nocase::on_dsout_begin = [this] { calls_ += e_s1::timezero ? "e" : "?"; };
  }
  void TearDown() override {
    nocase::reset();
    reset_process_state();
  }

  // One run: its number, the per-run initialisation and the step loop.
  void run(integer mmm) {
    ctrl::mmm = mmm;
    fnames::iunit = 49;
    steps_.clear();
    calls_.clear();
    karvo_initcom();
    integer abort = -1;
    karvo_runloop(false, abort);
    EXPECT_EQ(abort, 0);
  }
  // The step numbers of the rows of the first value file.
  std::vector<integer> rows(const std::string& name = "steps_01.out") {
    std::vector<integer> found;
    std::istringstream s(dir_.read(name));
    std::string line;
    std::getline(s, line);  // title
    while (std::getline(s, line)) {
      real t = 0, step = 0;
      std::istringstream(line) >> t >> step;
      EXPECT_NEAR(t, step * e_s1::delt, 1e-15);
      found.push_back(static_cast<integer>(step));
    }
    return found;
  }
  std::vector<integer> numbers() const {
    std::vector<integer> n;
    for (const Step& s : steps_) n.push_back(s.iii);
    return n;
  }

  TempDir dir_;
  ScopedCwd cwd_{dir_.dir()};
  std::istringstream in_;
  std::ostringstream out_;
  std::vector<Step> steps_;
  std::string calls_;
  bool files_open_in_first_dsout_ = false;
};

std::vector<integer> range(integer from, integer to, integer by = 1) {
  std::vector<integer> v;
  for (integer k = from; k <= to; k += by) v.push_back(k);
  return v;
}

TEST_F(RunLoop, StepsFromZeroToTheFinishTimeWithOutputEveryPrintStep) {
  run(1);
  EXPECT_EQ(ctrl::ndelt, 20);
  EXPECT_EQ(run_loop::lasttsn, 20);
  ASSERT_EQ(numbers(), range(0, 20));
  for (const Step& s : steps_) {
    EXPECT_EQ(s.time, s.iii * 1e-3);
    EXPECT_EQ(s.solution_time, (s.iii - 1) * 1e-3);
    EXPECT_EQ(s.timezero, s.iii == 0);
    EXPECT_EQ(s.firststep, s.iii == 0);
    EXPECT_EQ(s.laststep, s.iii == 20);
    EXPECT_TRUE(s.onstep);
  }
  // The configuration pass (DSDYN side, then DSOUT side) at time zero before
  // the first step; then DSDYN and DSOUT in every step.
  std::string want = "be";
  for (int k = 0; k <= 20; ++k) want += "DO";
  EXPECT_EQ(calls_, want);
  EXPECT_TRUE(files_open_in_first_dsout_);
  EXPECT_EQ(rows(), range(0, 20, 5));
  // The percent line on the output steps at or after each tenth.
  EXPECT_NE(out_.str().find(" => This run is  25% complete.\n => This run is  50% complete.\n"), std::string::npos);
}

TEST_F(RunLoop, StepCountsRoundToTheNearestStep) {
  // 0.0206 / 0.001 rounds to 21, 0.00449 / 0.001 to 4.
  e_s1::fintim = 20.6e-3;
  e_s1::print = 4.49e-3;
  run(1);
  EXPECT_EQ(numbers().back(), 21);
  EXPECT_EQ(rows(), range(0, 21, 4));
}

TEST_F(RunLoop, APrintStepBelowTheTimeStepIsRaisedToIt) {
  e_s1::print = 0.2e-3;
  e_s1::fintim = 3e-3;
  run(1);
  EXPECT_EQ(e_s1::print, 1e-3);
  EXPECT_EQ(rows(), range(0, 3));
}

TEST_F(RunLoop, AChangedPrintStepTakesEffectFromTheNextStep) {
  // Changed during output step 5 (as the front end may at its poll): the
  // count of steps since that output step carries on.
  auto record = nocase::on_dsdyn;
  nocase::on_dsdyn = [record] {
    record();
    if (ctrl::iii == 5) e_s1::print = 3e-3;
  };
  run(1);
  EXPECT_EQ(rows(), (std::vector<integer>{0, 5, 8, 11, 14, 17, 20}));
  // Half a time step or less: every step is an output step.
  nocase::on_dsdyn = [record] {
    record();
    if (ctrl::iii == 5) e_s1::print = 0.4e-3;
  };
  e_s1::print = 5e-3;
  run(1);
  EXPECT_EQ(rows(), (std::vector<integer>{0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(RunLoop, AStopRequestEndsTheRunAfterTheNextStep) {
  ctrl::nrun = 2;
  e_s1::fintim = 100e-3;
  auto record = nocase::on_dsdyn;
  nocase::on_dsdyn = [record] {
    record();
    if (ctrl::mmm == 1 && ctrl::iii == 10) karvo_stoprun();
  };
  run(1);
  EXPECT_EQ(numbers(), range(0, 11));
  EXPECT_TRUE(steps_.back().laststep);
  EXPECT_FALSE(steps_[10].laststep);
  // The next run of the series starts normally.
  run(2);
  EXPECT_EQ(numbers(), range(0, 100));
  EXPECT_EQ(ctrl::nrun, 2);

  // The series version also ends the series.
  nocase::on_dsdyn = [record] {
    record();
    if (ctrl::iii == 10) karvo_stopsimulation(1);
  };
  ctrl::nrun = 3;
  run(1);
  EXPECT_EQ(numbers(), range(0, 11));
  EXPECT_EQ(ctrl::nrun, 1);
}

TEST_F(RunLoop, TheSnapshotIsTakenAtTheStepNearestItsTime) {
  // The snapshot records the step it was taken after.
  struct Case {
    real tsnap;
    integer step;
  } cases[] = {{5.49e-3, 5}, {5.5e-3, 5}, {4.51e-3, 5}, {5.5002e-3, 6}, {4.4998e-3, 4}};
  fnames::snam = "snap";
  integer status = 0;
  e_s0::allocate_ssdim_array(ndde::nd2, status);
  ASSERT_EQ(status, 0);
  for (const Case& c : cases) {
    outppp::snpfil = 1;
    snpdat::tsnap = c.tsnap;
    snpdat::snpinc = 1.0;
    out_.str("");
    try {
      run(1);
    } catch (const AbnormalStop&) {
      ADD_FAILURE() << out_.str();
      return;
    }
    const std::string snap = dir_.read("snap.snp");
    char line[64];
    std::snprintf(line, sizeof line, "\n  SNAP_IIISNP    = %12d\n", c.step);
    EXPECT_NE(snap.find(line), std::string::npos) << c.tsnap << "\n" << out_.str();
    EXPECT_EQ(snpdat::icntsp, 1) << c.tsnap;
    std::remove("snap.snp");
  }
  // Only the last run takes snapshots.
  ctrl::nrun = 2;
  snpdat::tsnap = 5e-3;
  run(1);
  EXPECT_EQ(numbers().back(), 20);
  EXPECT_FALSE(dir_.exists("snap.snp"));
}

TEST_F(RunLoop, AnUnwritableSnapshotFolderStopsTheRunBeforeItsFirstStep) {
  // The snapshot falls due at 8 ms of a 20 ms run; a folder that does not
  // exist cannot take its temporary file. The run stops before step 0 with
  // the message the writer gives, for single and numbered snapshots.
  integer status = 0;
  e_s0::allocate_ssdim_array(ndde::nd2, status);
  ASSERT_EQ(status, 0);
  struct Case {
    integer incremental;
    const char* message;
  };
  for (const Case c : {Case{0, " KARVO: Error while opening file: nowhere/snap.snp.tmp"},
                       Case{1, " KARVO: Error while opening file: nowhere/snap_01.snp.tmp"}}) {
    SCOPED_TRACE(c.incremental);
    out_.str("");
    fnames::snam = "nowhere/snap";
    snpdat::newsnp = c.incremental;
    outppp::snpfil = 1;
    snpdat::tsnap = 8e-3;
    snpdat::snpinc = 1.0;
    EXPECT_THROW(run(1), AbnormalStop);
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps ran";
    EXPECT_NE(out_.str().find(c.message), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("ERROR: Abnormal termination of KARVO by OPENFILE1"), std::string::npos);
  }

  // A writable folder: the check leaves no file behind, counts nothing, and
  // the snapshot is written when it falls due. A snapshot time outside the
  // run is never taken and its folder not checked.
  snpdat::newsnp = 0;
  for (const real tsnap : {8e-3, 30e-3}) {
    SCOPED_TRACE(tsnap);
    std::remove("snap.snp");
    fnames::snam = tsnap < 20e-3 ? "snap" : "nowhere/snap";
    snpdat::tsnap = tsnap;
    run(1);
    EXPECT_EQ(numbers().back(), 20);
    EXPECT_FALSE(dir_.exists("snap.snp.tmp"));
    EXPECT_EQ(dir_.exists("snap.snp"), tsnap < 20e-3);
    EXPECT_EQ(snpdat::icntsp, tsnap < 20e-3 ? 1 : 0);
  }
}

TEST_F(RunLoop, ARunWithoutStepsAfterItsFirst) {
  e_s1::fintim = 0.2e-3;  // rounds to no step after step 0
  e_s1::print = 1e-3;
  run(1);
  ASSERT_EQ(numbers(), (std::vector<integer>{0}));
  EXPECT_TRUE(steps_[0].laststep);
  EXPECT_EQ(rows(), (std::vector<integer>{0}));
  EXPECT_NE(out_.str().find(" => This run is 100% complete."), std::string::npos);
}

TEST_F(RunLoop, ARunWhoseStepsCannotBeCountedStops) {
  // Step numbers are 32-bit: a finish time of 1e7 s at a time step of 1 ms
  // (1e10 steps) would cut the step count, a snapshot step at the top of
  // the range would overflow the first step number.
  struct Case {
    real fintim;
    integer iiisnp;
  };
  for (const Case& c : {Case{1e7, 0}, Case{20e-3, 2147483647}}) {
    SCOPED_TRACE(c.iiisnp);
    out_.str("");
    e_s1::fintim = c.fintim;
    snpdat::iiisnp = c.iiisnp;
    ctrl::mmm = 1;
    EXPECT_THROW(karvo_initcom(), AbnormalStop);
    EXPECT_NE(out_.str().find(" ERROR: The run has more time steps than a step number can count"), std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find("ERROR: Abnormal termination of KARVO by INITCOM"), std::string::npos);
  }
}

TEST_F(RunLoop, TooManyNumberedSnapshotsAreWarnedOnTheFirstRun) {
  // 20 steps of 1 ms: the integer part of 0.02 s over the interval counts
  // the snapshots; the warning comes when it exceeds 10.
  snpdat::newsnp = 1;
  for (const real count : {10.5, 12.0}) {
    SCOPED_TRACE(count);
    out_.str("");
    snpdat::snpinc = 20e-3 / count;
    ctrl::mmm = 1;
    karvo_initcom();
    EXPECT_EQ(out_.str().find("Warning: Too many snapshots") != std::string::npos, count >= 11.0) << out_.str();
  }
}

TEST_F(RunLoop, OnlyTheLastRunWritesWithoutSelectedChannels) {
  ctrl::nrun = 3;
  for (integer r = 1; r <= 3; ++r) run(r);
  EXPECT_TRUE(dir_.exists("steps_01.out"));
  EXPECT_FALSE(dir_.exists("steps_r00001_01.out"));
  EXPECT_EQ(rows(), range(0, 20, 5));
}

TEST_F(RunLoop, SelectedChannelsMakeEveryRunWriteItsOwnFiles) {
  ctrl::nrun = 3;
  outppp::mplt = 1;
  outppp::mpgbi(1) = 2;
  for (integer r = 1; r <= 3; ++r) run(r);
  for (const char* name : {"steps_r00001.inf", "steps_r00002.inf", "steps_r00003.inf"})
    EXPECT_TRUE(dir_.exists(name)) << name;
  EXPECT_EQ(rows("steps_r00003_01.out"), range(0, 20, 5));
  // The non-last runs carry the selected channel only: the time, twice.
  std::istringstream s(dir_.read("steps_r00002_01.out"));
  std::string line;
  std::getline(s, line);
  std::getline(s, line);
  std::getline(s, line);
  real t = 0, v = 0, extra = -1;
  std::istringstream(line) >> t >> v >> extra;
  EXPECT_EQ(t, 5e-3);
  EXPECT_EQ(v, 5e-3);
  EXPECT_EQ(extra, -1);
}

TEST(RunServices, ChkstepCountsStepsSinceTheLastOutput) {
  reset_process_state();
  e_s1::delt = 1.0;
  real previous = 5.0;
  integer counter = 4, per = 5;  // so that the first step is an output step
  std::vector<integer> out;
  for (int k = 0; k < 11; ++k) out.push_back(karvo_chkstep(5.0, previous, counter, per));
  EXPECT_EQ(out, (std::vector<integer>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(karvo_chkstep(2.0, previous, counter, per), 0);
  EXPECT_EQ(per, 2);
  EXPECT_EQ(previous, 2.0);
  EXPECT_EQ(karvo_chkstep(2.0, previous, counter, per), 1);
  EXPECT_EQ(aflush(7), 7);
  reset_process_state();
}

TEST(RunServices, DisplaysRefreshByStepCountClockAndLastStep) {
  reset_process_state();
  LocalTime clock{2024, 1, 1, 10, 0, 0, 0};
  sysclock::local_time = [&clock] { return clock; };
  auto refreshes = [](integer ndelt, integer steps) {
    std::vector<integer> on;
    ctrl::ndelt = ndelt;
    for (integer k = 0; k < steps; ++k) {
      ctrl::iii = k;
      e_s1::firststep = k == 0;
      e_s1::laststep = false;
      if (g_updat(2.0) != 0) on.push_back(k);
    }
    return on;
  };
  // Up to ten steps every step refreshes; above, every ndelt / 5 steps.
  EXPECT_EQ(refreshes(10, 5), (std::vector<integer>{0, 1, 2, 3, 4}));
  EXPECT_EQ(refreshes(11, 7), (std::vector<integer>{0, 2, 4, 6}));
  // More than two seconds on the clock refreshes, and so does a step into
  // the next minute (hhmmss.sss jumps by more than 2) and past midnight.
  ctrl::ndelt = 100;  // interval 20
  ctrl::iii = 1;
  e_s1::firststep = false;
  clock.second = 1;
  EXPECT_EQ(g_updat(2.0), 0);
  clock.second = 2;
  clock.millisecond = 1;
  EXPECT_EQ(g_updat(2.0), 1);
  clock.second = 59;
  EXPECT_EQ(g_updat(2.0), 1);
  clock.minute = 1;
  clock.second = 0;
  EXPECT_EQ(g_updat(2.0), 1);
  clock.hour = 0;
  EXPECT_EQ(g_updat(2.0), 1);
  EXPECT_EQ(g_updat(2.0), 0);
  e_s1::laststep = true;
  EXPECT_EQ(g_updat(2.0), 1);
  reset_process_state();
}

}  // namespace
}  // namespace karvo
