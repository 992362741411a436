// The console dialog of standalone mode, answered from a string.
#include "engine/link/console_dialog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "engine/storage/modules.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

// Feeds scripted answers to dialog() through a string bound as the console, then checks the
// process-wide settings the dialog made and the text it printed. The working directory is a
// temporary one, so the map and snapshot files a test creates are found by their bare names.
// answer() runs one dialog and turns its abnormal stop into false; count() and out() then look at
// the output of that run alone. answer() does not reset the settings or the count of misses, so a
// test that runs a second dialog calls reset_process_state() first.
class Dialog : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  // The settings outlive the fixture object, so they are also reset here for whatever test runs
  // next in the process.
  void TearDown() override { reset_process_state(); }

  // Runs the dialog on the answers; false when it ended the simulation.
  bool answer(const std::string& answers) {
    in_.str(answers);
    // str() replaces the text but keeps the stream's state; after a dialog that read to the end of
    // its answers, the next one would fail on its first read without this.
    in_.clear();
    out_.str("");
    bind_console(in_, out_);
    try {
      dialog();
      return true;
    } catch (const AbnormalStop& stop) {
      EXPECT_EQ(stop.status, 2000);
      return false;
    }
  }
  std::string out() const { return out_.str(); }
  int count(const std::string& text) const {
    int n = 0;
    const std::string s = out_.str();
    for (std::size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
    return n;
  }

  TempDir dir_;
  // Declared after dir_ because it is built from it; members are destroyed in reverse order, so
  // this one goes before the directory does.
  ScopedCwd cwd_{dir_.dir()};
  std::istringstream in_;
  std::ostringstream out_;
};

TEST_F(Dialog, AnEmptyAnswerReadsZero) {
  dir_.file("case.map", "");
  // Start kind and snapshot question left empty: data start, no snapshot.
  ASSERT_TRUE(answer("\n\ncase.map\n2\n1\nresult\n1\n"));
  EXPECT_EQ(assorc::input, "DATA");
  EXPECT_EQ(outppp::snpfil, 0);
  EXPECT_EQ(fnames::inam, "case.map");
  EXPECT_EQ(fnames::mapname, "case.map");
  EXPECT_EQ(fnames::inam1, "case.map");
  EXPECT_EQ(ctrl::nrun, 2);
  EXPECT_EQ(ctrl::multirun, 1);
  EXPECT_EQ(outppp::outfil, 1);
  EXPECT_EQ(fnames::onam, "result");
  EXPECT_EQ(outppp::pplot, 1);
  // Not asked: their defaults.
  EXPECT_EQ(outppp::jplt, 10);
  EXPECT_EQ(fnames::mnam, "mrun");
  EXPECT_EQ(e_s1::fintim, 0.5);
  EXPECT_EQ(misses::imis, 0);
  // The screen-plot question of a multiple run says that only the last run
  // plots.
  EXPECT_EQ(count("ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT."), 1);
  EXPECT_EQ(count("ENTER MAP FILE NAME:"), 1);
  EXPECT_EQ(count(" (case_name.map)\n"), 1);
}

TEST_F(Dialog, AnyOtherStartKindThanOneIsData) {
  dir_.file("case.map", "");
  // The answers are start kind 2, no snapshot, the map name, one run, no output file and no screen
  // plot. An output name is asked for only after a 1, so none is given here.
  ASSERT_TRUE(answer("2\n0\ncase.map\n1\n0\n0\n"));
  EXPECT_EQ(assorc::input, "DATA");
  EXPECT_EQ(outppp::outfil, 0);
  EXPECT_EQ(count("ONLY THE LAST RUN"), 0);
}

TEST_F(Dialog, DataFileExtensionsBecomeTheMapExtension) {
  // Only the first lower-case .dat or .dta is replaced, where it stands: case.dat2 becomes
  // case.map2 and x.dta.dat becomes x.map.dat, while case.DAT is kept.
  struct Case {
    const char* typed;
    const char* opened;
    bool warned;
  } cases[] = {
      {"case.dat", "case.map", true},
      {"case.dta", "case.map", true},
      {"case.dat2", "case.map2", true},
      {"case.DAT", "case.DAT", false},
      {"x.dta.dat", "x.map.dat", true},
  };
  for (const Case& c : cases) {
    reset_process_state();
    dir_.file(c.opened, "");
    ASSERT_TRUE(answer(std::string("0\n0\n") + c.typed + "\n1\n0\n0\n")) << c.typed;
    EXPECT_EQ(fnames::inam, c.opened);
    EXPECT_EQ(fnames::inam1, c.typed);
    EXPECT_EQ(fnames::dumlin.sub(1, 34), FStr<34>(c.typed).view());
    const std::string typed(c.typed);
    const std::size_t ext = typed.find(".d");
    // The message quotes the name only up to the end of the replaced extension: for x.dta.dat ext
    // is 1, so the texts hold x.dta and x.map.
    const std::string warning = " Warning: " + typed.substr(0, ext + 4) + " has been interpreted as\n";
    const std::string changed = "      >>> " + std::string(c.opened).substr(0, ext + 4) + " <<<\n";
    EXPECT_EQ(count(warning), c.warned ? 1 : 0) << out();
    EXPECT_EQ(count(changed), c.warned ? 1 : 0) << out();
  }
}

TEST_F(Dialog, AMissingMapFileThreeTimesStartsOverAndTheFourthMissEnds) {
  dir_.file("good.map", "");
  // Three missing files: the third starts the dialog over with its
  // defaults; after that any bad answer is the fourth.
  ASSERT_TRUE(answer("0\n0\nnone1.map\nnone2.map\nnone3.map\n"
                     "0\n0\ngood.map\n1\n0\n0\n"));
  EXPECT_EQ(count("**** INPUT FILE none1.map  DOES NOT EXIST! ****"), 1) << out();
  EXPECT_EQ(count("INPUT FILE"), 3);
  EXPECT_EQ(count("**** THIS IS YOUR LAST CHANCE! ****"), 1);
  EXPECT_EQ(count("IS CASE STARTING FROM DATA INPUT OR SNAPSHOT?"), 2);
  // Starting over restores the defaults but not the count of misses, which is why one more bad
  // answer is the last.
  EXPECT_EQ(misses::imis, 3);
  EXPECT_EQ(fnames::mapname, "good.map");

  reset_process_state();
  // Here the map file is found after the restart, and the run count of 0 is the fourth miss.
  EXPECT_FALSE(answer("0\n0\nnone1.map\nnone2.map\nnone3.map\n0\n0\ngood.map\n0\n"));
  EXPECT_EQ(count("**** NON-VALID RESPONSE ****"), 1);
  EXPECT_EQ(count("**** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****"), 1);
  EXPECT_EQ(count("**** EXECUTION TERMINATING  ****"), 1);
}

TEST_F(Dialog, RunCountsFromOneToTenThousand) {
  dir_.file("case.map", "");
  ASSERT_TRUE(answer("0\n0\ncase.map\n10000\n0\n0\n"));
  EXPECT_EQ(ctrl::nrun, 10000);
  EXPECT_EQ(ctrl::multirun, 1);

  reset_process_state();
  ASSERT_TRUE(answer("0\n0\ncase.map\n20000\n0\n1\n0\n0\n"));
  EXPECT_EQ(ctrl::nrun, 1);
  EXPECT_EQ(ctrl::multirun, 0);
  EXPECT_EQ(misses::imis, 2);  // 20000 and 0 refused
  EXPECT_EQ(count("**** PLEASE TRY AGAIN ****"), 2);
  // The question is printed once at first and once more after each refusal.
  EXPECT_EQ(count("ENTER NUMBER OF RUNS REQUIRED:"), 3);

  reset_process_state();
  // Text that is not a number is refused like a count out of range: abc and 10001 make the two
  // misses.
  ASSERT_TRUE(answer("0\n0\ncase.map\nabc\n10001\n1\n0\n0\n"));
  EXPECT_EQ(misses::imis, 2);
}

TEST_F(Dialog, SnapshotAnswers) {
  dir_.file("case.map", "");
  struct Case {
    const char* answers;
    integer newsnp;
    real tsnap;
    // The interval between snapshots. A single snap gets 1000000, far beyond the default finish
    // time of 0.5, so no second one falls due; -1 and -2 repeat the time typed, and only -2 sets
    // newsnp.
    real snpinc;
  } cases[] = {
      {"0\n7\n0.25\nsnapfile\ncase.map\n1\n0\n0\n", 0, 0.25, 1000000.0},  // any other number: a single snap
      {"0\n-1\n0.1\nsnapfile\ncase.map\n1\n0\n0\n", 0, 0.1, 0.1},
      {"0\n-2\n0.1\nsnapfile\ncase.map\n1\n0\n0\n", 1, 0.1, 0.1},
      // A time on a later line is read too.
      {"0\n1\n\n0.5\nsnapfile\ncase.map\n1\n0\n0\n", 0, 0.5, 1000000.0},
  };
  for (const Case& c : cases) {
    reset_process_state();
    ASSERT_TRUE(answer(c.answers)) << c.answers;
    EXPECT_EQ(outppp::snpfil, 1);
    EXPECT_EQ(snpdat::newsnp, c.newsnp);
    EXPECT_EQ(snpdat::tsnap, c.tsnap);
    EXPECT_EQ(snpdat::snpinc, c.snpinc);
    EXPECT_EQ(fnames::snam, "snapfile");
  }

  // No positive time: the snapshot is taken at the end of the run. A blank
  // snapshot name is refused and the time asked again.
  reset_process_state();
  // Time 0 gives the first warning, the blank name is the one miss, and -3 at the repeated time
  // question gives the second warning. A time that is not positive is not itself a miss.
  ASSERT_TRUE(answer("0\n1\n0\n\n-3\nsnapfile\ncase.map\n1\n0\n0\n"));
  EXPECT_EQ(count(" Warning: Invalid snap time.\n Snap will be taken at the end of the run\n"), 2);
  EXPECT_LT(snpdat::tsnap, 0.0);
  EXPECT_EQ(misses::imis, 1);
  EXPECT_EQ(count("ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:"), 2);
}

TEST_F(Dialog, ANameLongerThanItsFieldIsRefused) {
  const std::string longer(35, 'n');
  dir_.file(longer.substr(0, 34), "");  // the file the cut name would open
  dir_.file("case.map", "");
  // A refused output name asks the output question again from its start.
  ASSERT_TRUE(answer("0\n0\n" + longer + "\ncase.map\n1\n1\n" + longer + "\n1\nout\n0\n"));
  EXPECT_EQ(count("File name longer than 34 characters: " + longer), 2) << out();
  EXPECT_EQ(misses::imis, 2);
  EXPECT_EQ(fnames::mapname, "case.map");
  EXPECT_EQ(fnames::onam, "out");
  // Blanks after the name do not count.
  reset_process_state();
  // The line is 48 characters long, but only the 8 of the name are measured against the field.
  ASSERT_TRUE(answer("0\n0\ncase.map" + std::string(40, ' ') + "\n1\n0\n0\n"));
  EXPECT_EQ(misses::imis, 0);
}

TEST_F(Dialog, TheEndOfTheInputEndsTheDialog) {
  dir_.file("case.map", "");
  // Each entry stops at a different question: start kind, snapshot, snapshot time, snapshot name
  // and screen plot.
  const char* partial[] = {"", "0\n", "0\n1\n", "0\n1\n0.1\n", "0\n0\ncase.map\n1\n0\n"};
  for (const char* answers : partial) {
    reset_process_state();
    EXPECT_FALSE(answer(answers)) << answers;
    EXPECT_EQ(count("ERROR: The console input ended before the dialog was complete."), 1) << answers;
  }
}

TEST_F(Dialog, ASnapshotStartChecksTheSnapshotAndAsksHowLongToRun) {
  dir_.file("snapfile.snp", "! KARVO SNAP-SHOT - Version, Time, Delt\n   4.5   0.25   5e-5\n");
  // The snapshot is named without its .snp extension, and no map file is asked for.
  ASSERT_TRUE(answer("1\n0\n0\n1\n0\n0\nsnapfile\n0.1\n")) << out();
  EXPECT_EQ(assorc::input, "SNAP");
  EXPECT_EQ(count("DO YOU WANT TO RE-LABEL THE OUTPUT OF TIME TO START AT 0.0,"), 1);
  EXPECT_EQ(count("ENTER FILENAME TO PICK UP SNAPSHOT:"), 1);
  EXPECT_EQ(count("THIS CASE WILL START AT T ="), 1) << out();
  EXPECT_DOUBLE_EQ(e_s1::time, 0.25);
  EXPECT_DOUBLE_EQ(e_s1::delt, 5e-5);
  // The finish time holds the run length as typed; the snapshot's 0.25 is not added to it.
  EXPECT_DOUBLE_EQ(e_s1::fintim, 0.1);
}

}  // namespace
}  // namespace karvo
