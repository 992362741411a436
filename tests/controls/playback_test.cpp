// File playback and X-Y tables on small fixture files in a temporary
// directory: interpolation in time and in x, the three end modes, the
// searches, the error texts, the file life-cycle on the file stack, and a
// snapshot start that plays on from where the run was saved.
#include "engine/controls/playback.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "tests/support/control_rig.h"
#include "tests/support/temp_dir.h"

namespace karvo::ctlrig {
namespace {

// Plays small fixture files through the components inside a simulated run and compares each step's
// output with values worked out independently in the test. A test first makes a Files object,
// because relative names are resolved from its working directory, and then hands a call to a rig
// that makes it once per step. Runs that should succeed go through play or a rig of their own,
// while runs that should fail go through run_to_stop, which returns the console text for the
// message checks. Both helpers also check the depth of the shared file stack, so a component that
// leaves its file open fails even when its numbers are right. The BlockCase tests instead hand the
// call to shared checks of storage claims, resuming and independent instances.
constexpr real kDelt = 50e-6;
constexpr integer kBase = 49;  // the file stack's base unit

// A temporary directory with a working directory "work" inside it: the
// components look for their files one directory above, in dir().
class Files {
 public:
  Files() {
    // The directory has to exist before the process can change into it, so cwd_ is created here in
    // the body and not in an initializer.
    std::filesystem::create_directory(dir_.path("work"));
    cwd_ = std::make_unique<ScopedCwd>(dir_.path("work"));
  }
  void write(const std::string& name, const std::string& text) const { dir_.file(name, text); }
  std::string path(const std::string& name) const { return dir_.path(name); }

 private:
  // Declared before cwd_, so it is destroyed after it: the ScopedCwd goes first, while the
  // directory it refers to still exists.
  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
};

using Row = std::array<real, 10>;

// The outputs of one fileread instance over steps 0 .. n-1 (last step n-1).
std::vector<Row> play(integer n, const std::function<void(real*)>& call, real delt = kDelt) {
  std::vector<Row> y;
  ControlRig rig({}, delt);
  // fileread closes its file at the last step, so the rig must be told which step that is; without
  // this the stack check after the run would find the file still open.
  rig.set_last_step(n - 1);
  rig.dsdyn = [&] {
    // The row starts at zero and fileread fills just the requested values, so a column beyond the
    // count reads 0 unless the call writes too far.
    Row r{};
    call(r.data());
    y.push_back(r);
  };
  rig.run_from_start(n);
  EXPECT_EQ(fnames::iunit, kBase) << "the file stack is back at its base after the last step";
  return y;
}

// Runs until the abnormal termination; returns the console.
std::string run_to_stop(integer n, const std::function<void()>& call) {
  ControlRig rig;
  rig.dsdyn = call;
  // Started outside the try block: a stop raised here would escape and fail the test, so a caught
  // stop is known to come from a step.
  rig.start();
  bool stopped = false;
  try {
    rig.run(n);
  } catch (const AbnormalStop&) {
    stopped = true;
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(fnames::iunit, kBase) << "the component's file is closed before the stop";
  return rig.console();
}

// Piecewise-linear interpolation of values v at 0, h, 2h, ...
real linear(const std::vector<real>& v, real h, real t) {
  const real p = t / h;
  // The cast needs t at or above zero. With v = {1, 2, 4}, h = 1 ms and t = 1.5 ms, p is 1.5, i is
  // 1 and w is 0.5, which gives 0.5 * 2 + 0.5 * 4 = 3.
  const std::size_t i = static_cast<std::size_t>(std::floor(p));
  // At or past the last point the last value is held, which also keeps v[i + 1] inside the vector;
  // v must not be empty.
  if (i + 1 >= v.size()) return v.back();
  const real w = p - static_cast<real>(i);
  return (1.0 - w) * v[i] + w * v[i + 1];
}

// ---------------------------------------------------------------------------
// fileread

TEST(Fileread, RowsAtAFixedRateGiveExactLinearRampsAndRowOneAtTimeZero) {
  Files f;
  // The header holds numbers of its own, so a reader that took it for data would give a wrong
  // first row.
  f.write("ramp.txt", "a header line, skipped 1 2 3\n0 100\n10 90\n30 70\n-5 75\n");
  // The arguments after the name are the path flag, the values per row, the sampling flag (1 for a
  // fixed rate, 0 for a time column), the end mode, the rate in Hz and the outputs. At 1000 Hz a
  // row lasts 20 steps, and the 60 steps end at 2.95 ms, just before the fourth row, so the end
  // mode plays no part.
  const std::vector<Row> y = play(60, [](real* o) { fileread("ramp.txt", 0, 2, 1, 0, 1000.0, o); });
  EXPECT_EQ(y[0][0], 0.0);
  EXPECT_EQ(y[0][1], 100.0);
  const std::vector<real> c1 = {0, 10, 30, -5};
  const std::vector<real> c2 = {100, 90, 70, 75};
  for (integer k = 0; k < 60; ++k) {
    const real t = k * kDelt;
    EXPECT_NEAR(y[static_cast<std::size_t>(k)][0], linear(c1, 1e-3, t), 1e-9) << k;
    EXPECT_NEAR(y[static_cast<std::size_t>(k)][1], linear(c2, 1e-3, t), 1e-9) << k;
    EXPECT_EQ(y[static_cast<std::size_t>(k)][2], 0.0);
  }
}

TEST(Fileread, ATimeColumnGivesTheIntervalsAndIsReproduced) {
  Files f;
  f.write("times.txt", "t x\n0 1\n0.5 2\n1.5 0\n");
  // A power of two makes the step times exact in binary: the rows at 0.5 and 1.5 s fall on steps
  // 32 and 96, and the run goes on to about 2.33 s to cover the held end.
  const real delt = 1.0 / 64.0;
  const std::vector<Row> y = play(150, [](real* o) { fileread("times.txt", 0, 2, 0, 0, 0.0, o); }, delt);
  for (integer k = 0; k < 150; ++k) {
    const real t = k * delt;
    const Row& r = y[static_cast<std::size_t>(k)];
    // The time column is itself the first output, so it follows the run time and then stays at the
    // last row's 1.5.
    EXPECT_NEAR(r[0], std::min(t, 1.5), 1e-12) << k;
    // The slopes come from the rows: from 1 to 2 in half a second is +2 per second, from 2 to 0 in
    // one second is -2. At t = 1 this gives 2 - 2 * 0.5 = 1.
    const real want = t <= 0.5 ? 1.0 + 2.0 * t : (t <= 1.5 ? 2.0 - 2.0 * (t - 0.5) : 0.0);
    EXPECT_NEAR(r[1], want, 1e-12) << k;
  }
}

TEST(Fileread, TheThreeEndModes) {
  Files f;
  f.write("end.txt", "header\n1\n2\n4\n");
  const std::vector<real> v = {1, 2, 4};
  for (integer mode : {0, 1, 2}) {
    const std::vector<Row> y = play(200, [&](real* o) { fileread("end.txt", 0, 1, 1, mode, 1000.0, o); });
    for (integer k = 0; k < 200; ++k) {
      const real t = k * kDelt;
      real want = linear(v, 1e-3, t);
      // Up to the last row at 2 ms the three modes agree; they differ after it.
      if (t > 2e-3) {
        if (mode == 0) want = 4.0;
        // Looping adds an interval from the last row back to the first, so three rows have a
        // period of 3 ms, not 2. At 2.5 ms the value is halfway from 4 to 1, which is 2.5. The
        // appended 1 equals the first value, so it does not matter on which side of the wrap
        // rounding puts fmod.
        if (mode == 1) want = linear({1, 2, 4, 1}, 1e-3, std::fmod(t, 3e-3));
        // Mode 2 carries on along the last segment, 2 per millisecond here, so the value at 3 ms
        // is 6.
        if (mode == 2) want = 4.0 + 2.0 * (t - 2e-3) / 1e-3;
      }
      EXPECT_NEAR(y[static_cast<std::size_t>(k)][0], want, 1e-9) << "mode " << mode << " step " << k;
    }
  }
}

TEST(Fileread, ASingleRowIsHeldWhateverTheEndMode) {
  Files f;
  f.write("one.txt", "header\n3.5 -1\n");
  // With one row there is no second point to interpolate, loop or extrapolate with, so all six
  // combinations of end mode and sampling must give the row itself, exactly.
  for (integer end : {0, 1, 2}) {
    for (integer sampling : {0, 1}) {
      const std::vector<Row> y = play(30, [&](real* o) { fileread("one.txt", 0, 2, sampling, end, 2e4, o); });
      for (const Row& r : y) {
        EXPECT_EQ(r[0], 3.5);
        EXPECT_EQ(r[1], -1.0);
      }
    }
  }
}

TEST(Fileread, ThePathFlagTakesTheNameAsItStands) {
  Files f;
  f.write("abs.txt", "h\n5\n6\n");
  const std::string name = f.path("abs.txt");
  // The name field holds 72 characters and a longer name ends the run, so a deep temporary
  // directory is reported here and not as a playback failure.
  ASSERT_LE(name.size(), 72U);
  // The carriage return at the end must be dropped from the name, or the file would not be found.
  const std::vector<Row> y = play(3, [&](real* o) { fileread(name + "\r", 1, 1, 1, 0, 1000.0, o); });
  EXPECT_EQ(y[0][0], 5.0);
  // Two steps are 0.1 ms, a tenth of the row interval, so the value is 5 + 0.1 * 1.
  EXPECT_NEAR(y[2][0], 5.1, 1e-12);
}

TEST(Fileread, BackslashesInTheNameAreTakenAsSlashes) {
  Files f;
  std::filesystem::create_directory(f.path("sub"));
  f.write("sub/b.txt", "h\n-2\n-3\n");
  // The name ends at the first blank, so the words after it are ignored.
  const std::vector<Row> y = play(2, [](real* o) { fileread("sub\\b.txt  trailing words", 0, 1, 1, 0, 1000.0, o); });
  EXPECT_EQ(y[0][0], -2.0);
  EXPECT_NEAR(y[1][0], -2.05, 1e-12);
}

TEST(Fileread, UnusableFilesEndTheRunWithTheReadingErrorAndTheName) {
  Files f;
  // The five files fail in different ways: no data rows, a time that repeats, a time that falls
  // back, a word in place of a number, and a last row with a value missing.
  f.write("hdr.txt", "header only\n");
  f.write("flat.txt", "h\n0 1\n0 2\n");
  f.write("back.txt", "h\n0 1\n1e-4 2\n5e-5 3\n");
  f.write("bad.txt", "h\n0 1\n1e-4 x\n");
  f.write("short.txt", "h\n0 1\n1e-4\n");
  struct Case {
    const char* file;
    integer sampling;
  };
  for (const Case c : {Case{"hdr.txt", 1}, Case{"flat.txt", 0}, Case{"back.txt", 0}, Case{"bad.txt", 1},
                       Case{"short.txt", 1}}) {
    const std::string out = run_to_stop(10, [&] {
      real o[11];
      fileread(c.file, 0, 2, c.sampling, 1, 2e4, o);
    });
    // The path flag is 0, so the message carries the name with the "../" prefix. Passing it
    // through a 72-character field gives the expected text the form the component's own field has.
    const FStr<72> name(std::string("../") + c.file);
    EXPECT_NE(out.find("ERROR: Reading data from the file: " + name.str()), std::string::npos) << c.file << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KARVO by FILEREAD"), std::string::npos) << c.file;
  }
}

TEST(Fileread, ALoopThatCannotCatchUpWithTimeEndsWithinAFewPassesOverTheFile) {
  // Rows a picosecond apart at a fixed rate, and a time column of 2,000
  // rows rising by 6e-42 s: one step would pass through the file tens of
  // millions of times. The call stops after a few passes (the 2,000-row
  // file once took a minute of rewinds in this one call).
  Files f;
  f.write("fast.txt", "h\n1 5\n2 6\n");
  std::string rows = "t x\n";
  // Row i has the time i * 1e-42 and the value i mod 7, so row 9 reads "9e-42 2".
  for (int i = 0; i < 2000; ++i) rows += std::to_string(i) + "e-42 " + std::to_string(i % 7) + "\n";
  f.write("tiny.txt", rows);
  struct Case {
    const char* file;
    integer sampling;
    real freq;
  };
  for (const Case c : {Case{"fast.txt", 1, 1e12}, Case{"tiny.txt", 0, 0.0}}) {
    integer calls = 0;
    const std::string out = run_to_stop(3, [&] {
      real o[2];
      ++calls;
      fileread(c.file, 0, 2, c.sampling, 1, c.freq, o);
    });
    EXPECT_NE(out.find("ERROR: Reading data from the file: ../" + std::string(c.file)), std::string::npos) << out;
    // The call at time zero gives the first row without moving through the file, so the second
    // call is the first that has to catch up.
    EXPECT_EQ(calls, 2) << c.file << ": the first call after time zero stops";
  }
}

TEST(Fileread, ALoopFasterThanTheStepPassesThroughTheFileSeveralTimesPerCall) {
  // Rows 10 us apart looped with steps of 50 us: each step moves on five
  // intervals, over one or two ends of the file; the output is the
  // periodic ramp 1, 2, 4, back to 1 of period 30 us.
  Files f;
  f.write("loop.txt", "header\n1\n2\n4\n");
  const std::vector<Row> y = play(40, [](real* o) { fileread("loop.txt", 0, 1, 1, 1, 1e5, o); });
  for (integer k = 0; k < 40; ++k) {
    const real t = k * kDelt;
    // At step 1 the time is 50 us, and the remainder after one period of 30 us is 20 us, so the
    // third value, 4, is expected. Counting five intervals on from the first row gives the same:
    // 2, 4, 1, 2, 4.
    const real want = linear({1, 2, 4, 1}, 1e-5, std::fmod(t, 3e-5));
    EXPECT_NEAR(y[static_cast<std::size_t>(k)][0], want, 1e-6) << k;
  }
}

TEST(Playback, AMissingFileEndsTheRunWithTheOpenFailureAndLeavesTheStackAtItsBase) {
  Files f;
  // With path flag 0 the name in the message has the directory prefix; the xytable_f call below
  // uses flag 1 and its name appears unchanged.
  const std::string a = run_to_stop(2, [] {
    real o[1];
    fileread("absent.txt", 0, 1, 1, 0, 1000.0, o);
  });
  EXPECT_NE(a.find("KARVO: Error while opening file for read: ../absent.txt"), std::string::npos) << a;
  const std::string b = run_to_stop(2, [] {
    real o[10];
    xytable_f("absent.txt", 1, 1, 0, 0.0, o);
  });
  EXPECT_NE(b.find("KARVO: Error while opening file for read: absent.txt"), std::string::npos) << b;
  const std::string c = run_to_stop(2, [] {
    real o[1];
    // Eighty characters without a blank form one name, which is refused for its length, so the
    // message differs from that of a file that cannot be opened.
    fileread(std::string(80, 'n'), 1, 1, 1, 0, 1000.0, o);
  });
  EXPECT_NE(c.find("ERROR: File name longer than 72 characters: "), std::string::npos) << c;
  // Words after the name may run beyond the field.
  f.write("w.txt", "h\n4\n5\n");
  // The argument is 96 characters long but its first word only five, so the length limit applies
  // to the name and not to the whole text.
  const std::vector<Row> y = play(1, [](real* o) { fileread("w.txt " + std::string(90, 'c'), 0, 1, 1, 0, 1.0, o); });
  EXPECT_EQ(y[0][0], 4.0);
}

TEST(Fileread, BadArgumentsAreRefusedAtTheFirstStep) {
  Files f;
  f.write("ok.txt", "h\n1 2\n3 4\n");
  struct Case {
    integer m;
    real fs;
    const char* text;
  };
  for (const Case c : {Case{12, 1000.0, "ERROR: Number of values per row must be 1 to 11"},
                       Case{0, 1000.0, "ERROR: Number of values per row must be 1 to 11"},
                       Case{2, 1e-6, "ERROR: Sampling Frequency too small"},
                       Case{2, INFINITY, "ERROR: Sampling Frequency too small"}}) {
    const std::string out = run_to_stop(2, [&] {
      // Room for twelve values, so the array is large enough even for the largest count that is
      // refused. An infinite rate must give the same text as one that is too small.
      real o[12];
      fileread("ok.txt", 0, c.m, 1, 0, c.fs, o);
    });
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_NE(out.find("by FILEREAD"), std::string::npos);
  }
}

TEST(Fileread, TheFileIsClosedAtTimeZeroAndHeldOpenFromTheSecondCall) {
  Files f;
  f.write("a.txt", "h\n1\n2\n3\n");
  ControlRig rig;
  std::vector<integer> depth;
  rig.dsdyn = [&] {
    real o[1];
    fileread("a.txt", 0, 1, 1, 1, 1000.0, o);
    depth.push_back(fnames::iunit);
  };
  rig.set_last_step(4);
  rig.run_from_start(5);
  // The first call opens the file, reads it and closes it again. The second opens it once more and
  // keeps it, one unit above the base, until the call at the last step closes it.
  EXPECT_EQ(depth, (std::vector<integer>{kBase, kBase + 1, kBase + 1, kBase + 1, kBase}));
}

TEST(Fileread, ASnapshotStartPlaysTheSameValuesAsTheUninterruptedRun) {
  Files f;
  // At 50 us per step the intervals last 2, 4 and 1 steps. The file is used up after 7 of the 60
  // steps, so the end mode decides most of the run.
  f.write("snap.txt", "h\n0 1\n1e-4 3\n3e-4 2\n3.5e-4 7\n");
  for (integer end : {0, 1, 2}) {
    BlockCase c{.name = "fileread end " + std::to_string(end),
                .claims = playback_claims::fileread,
                .call = [=](integer, Trace& t) {
                  // A first step that is not at time zero means a start from a snapshot. The
                  // source is set before fileread is called so that it is in place when the
                  // component runs.
                  if (e_s1::firststep) assorc::input = e_s1::timezero ? "DATA" : "SNAP";
                  real o[2];
                  fileread("snap.txt", 0, 2, 0, end, 0.0, o);
                  t.push_back(o[0]);
                  t.push_back(o[1]);
                },
                .steps = 60,
                .limits = {.storf = 80}};
    expect_claims(c);
    expect_resume_identical(c);
    expect_instances_independent(c);
    // Snapshots taken inside the file, and at time zero while the file
    // stands closed.
    for (integer steps : {10, 2}) {
      c.steps = steps;
      expect_resume_identical(c);
    }
  }
}

// ---------------------------------------------------------------------------
// xytable_f

constexpr const char* kTable =
    "! a table of two columns\n"
    "/ another comment\n"
    "\n"
    "1.0  10  -1\n"
    "2.0  20  -2\n"
    "\n"
    "4.0  40  -4\n"
    "5.0, 45, -5\n";

// One lookup and the two column values expected from it: nearest 0 interpolates, 1 takes the
// closest row. Used for the file table and for the table in memory.
struct XyCase {
  real x;
  integer nearest;
  real y1, y2;
};

TEST(XytableF, LinearAndNearestLookupsWithLimitsAndJumpsBothWays) {
  Files f;
  f.write("xy.txt", kTable);
  // Inputs jump forwards and back so that the search moves on, rewinds and
  // reads again.
  const std::vector<XyCase> cases = {
      {0.0, 0, 10, -1},  {1.5, 0, 15, -1.5}, {3.0, 0, 30, -3},  {4.5, 0, 42.5, -4.5}, {9.0, 0, 45, -5},
      {1.2, 0, 12, -1.2}, {5.0, 0, 45, -5},  {3.0, 1, 40, -4},  {2.9, 1, 20, -2},     {1.5, 1, 20, -2},
      {4.0, 0, 40, -4},  {-3.0, 1, 10, -1}, {2.0, 0, 20, -2},  {4.99, 0, 44.95, -4.99}, {1.0, 0, 10, -1},
  };
  ControlRig rig;
  std::size_t k = 0;
  // As with fileread, the file is closed at the last step, which the stack check after the run
  // relies on.
  rig.set_last_step(static_cast<integer>(cases.size()) - 1);
  rig.dsdyn = [&] {
    const XyCase& c = cases[k++];
    real o[10];
    // Filled with a value that is not expected anywhere, so the zeros checked below must have been
    // written by the call: xytable_f sets all ten outputs, also those beyond the column count.
    for (real& v : o) v = 99.0;
    xytable_f("xy.txt", 0, 2, c.nearest, c.x, o);
    EXPECT_NEAR(o[0], c.y1, 1e-12) << "x " << c.x << " nearest " << c.nearest;
    EXPECT_NEAR(o[1], c.y2, 1e-12) << "x " << c.x;
    for (integer j = 2; j < 10; ++j) EXPECT_EQ(o[j], 0.0);
  };
  rig.run_from_start(static_cast<integer>(cases.size()));
  EXPECT_EQ(fnames::iunit, kBase);
}

TEST(XytableF, BadFilesEndTheRunWithTheirTexts) {
  Files f;
  // The input used below is 1.5, between the first two rows, yet the repeated x in the third row
  // must still end the run: the check reaches past the interval in use.
  f.write("repeat.txt", "! x repeats\n1 1\n2 2\n2 3\n");
  f.write("one.txt", "! one row\n1 1\n");
  f.write("empty.txt", "! nothing\n\n");
  f.write("word.txt", "1 1\nx 2\n");
  // Comment lines are accepted ahead of the data, as in kTable, but one between data rows is a
  // reading error.
  f.write("inner.txt", "1 1\n! inside\n2 2\n");
  struct Case {
    const char* file;
    const char* text;
  };
  for (const Case c : {Case{"repeat.txt", "ERROR: Data in the file should be in ascending order: "},
                       Case{"one.txt", "ERROR: Not enough data in the file: "},
                       Case{"empty.txt", "ERROR: Not enough data in the file: "},
                       Case{"word.txt", "ERROR: Reading data from the file: "},
                       Case{"inner.txt", "ERROR: Reading data from the file: "}}) {
    const std::string out = run_to_stop(3, [&] {
      real o[10];
      xytable_f(c.file, 0, 1, 0, 1.5, o);
    });
    const FStr<72> name(std::string("../") + c.file);
    EXPECT_NE(out.find(c.text + name.str()), std::string::npos) << c.file << out;
    EXPECT_NE(out.find("by XYTABLE"), std::string::npos) << c.file;
  }
  const std::string out = run_to_stop(3, [&] {
    real o[11];
    // This file also has a repeated x, but the text expected is the one for the column count, so
    // the count is checked before the data.
    xytable_f("repeat.txt", 0, 11, 0, 1.5, o);
  });
  EXPECT_NE(out.find("ERROR: Number of output columns must be 1 to 10"), std::string::npos) << out;
}

TEST(XytableF, ASnapshotStartLooksUpAsTheUninterruptedRun) {
  Files f;
  f.write("xy.txt", kTable);
  BlockCase c{.name = "xytable_f",
              .claims = playback_claims::xytable_f(2),
              .call = [](integer k, Trace& t) {
                real o[10];
                // The input climbs from 0.5 to 6.42 in 17 steps and then drops back, so the search
                // passes both ends of the table and has to rewind during the run. Every third step
                // looks up the nearest row.
                xytable_f("xy.txt", 0, 2, k % 3 == 0, 0.5 + 0.37 * (k % 17), o);
                t.insert(t.end(), o, o + 10);
              },
              .steps = 40};
  expect_claims(c);
  expect_resume_identical(c);
  expect_instances_independent(c);
}

// ---------------------------------------------------------------------------
// xytable_t

RigLimits table_limits() {
  RigLimits l;
  l.rtcf = 128;
  return l;
}

std::array<real, 110> block_of(const std::vector<real>& x, const std::vector<std::vector<real>>& cols) {
  std::array<real, 110> b{};
  b.fill(-777.0);  // locations beyond n and m are not copied
  for (std::size_t i = 0; i < x.size(); ++i) b[i] = x[i];
  // The block is eleven groups of ten: x first, then one group per column. The third value of the
  // second column lands at 10 * 2 + 2 = 22. A vector longer than ten would run into the next
  // group.
  for (std::size_t c = 0; c < cols.size(); ++c)
    for (std::size_t i = 0; i < cols[c].size(); ++i) b[10 * (c + 1) + i] = cols[c][i];
  return b;
}

TEST(XytableT, PointsOneTwoFourLookUpLinearlyAndToTheNearest) {
  const std::array<real, 110> b = block_of({1, 2, 4}, {{10, 20, 40}, {-1, -2, -4}});
  const std::vector<XyCase> cases = {{3.0, 0, 30, -3}, {0.0, 0, 10, -1}, {5.0, 0, 40, -4}, {3.0, 1, 40, -4},
                                     {2.9, 1, 20, -2}, {1.5, 0, 15, -1.5}, {2.0, 0, 20, -2}, {4.0, 1, 40, -4}};
  ControlRig rig(table_limits());
  // The table is handed over at configuration; the calls in the steps pass the sizes and the input
  // but no table.
  rig.configure = [&] { xytable_t_cfg(3, 2, b.data()); };
  std::size_t k = 0;
  rig.dsdyn = [&] {
    const XyCase& c = cases[k++];
    real o[10];
    for (real& v : o) v = 99.0;
    xytable_t_exe(3, 2, c.nearest, c.x, o);
    // Compared exactly, since the interpolated inputs lie at midpoints, whose weights of one half
    // are exact in binary.
    EXPECT_EQ(o[0], c.y1) << c.x;
    EXPECT_EQ(o[1], c.y2) << c.x;
    for (integer j = 2; j < 10; ++j) EXPECT_EQ(o[j], 0.0);
  };
  rig.run_from_start(static_cast<integer>(cases.size()));
}

TEST(XytableT, TheConfigurationRefusesTablesOutsideTheBlock) {
  struct Case {
    integer n, m;
    std::vector<real> x;
    const char* text;
  };
  // Eleven points would also break the order, as the fourth x is the -777 filler, but the text
  // expected is the one for the count.
  for (const Case& c : {Case{3, 1, {1, 3, 3}, "ERROR: Data in the table should be in ascending order"},
                        Case{3, 1, {1, 0, 3}, "ERROR: Data in the table should be in ascending order"},
                        Case{11, 1, {1, 2, 3}, "ERROR: Number of points in the table must be 2 to 10"},
                        Case{1, 1, {1, 2, 3}, "ERROR: Number of points in the table must be 2 to 10"},
                        Case{3, 0, {1, 2, 3}, "ERROR: Number of columns in the table must be 1 to 10"},
                        Case{3, 11, {1, 2, 3}, "ERROR: Number of columns in the table must be 1 to 10"}}) {
    const std::array<real, 110> b = block_of(c.x, {{1, 2, 3}});
    ControlRig rig(table_limits());
    rig.configure = [&] { xytable_t_cfg(c.n, c.m, b.data()); };
    // The stop must come from start, which runs the configuration, before any step is taken.
    EXPECT_THROW(rig.start(), AbnormalStop) << c.text;
    EXPECT_NE(rig.console().find(c.text), std::string::npos) << rig.console();
    EXPECT_NE(rig.console().find("by XY_TABLE_T"), std::string::npos);
  }
}

TEST(XytableT, ClaimsAndResume) {
  // Static, so the configuration lambda can use it without a capture and it still exists whenever
  // the checks call that lambda.
  static const std::array<real, 110> b = block_of({0, 1, 3, 7}, {{0, 1, 9, 49}, {5, 4, 3, 2}, {1, 1, 1, 1}});
  BlockCase c{.name = "xytable_t",
              .claims = XyTableLayout::exe,
              .call = [](integer k, Trace& t) {
                real o[10];
                // The input starts at -1, below the first x, and passes the last x, 7, from k = 27
                // on; odd steps take the nearest point.
                xytable_t_exe(4, 3, k % 2, 0.3 * k - 1.0, o);
                t.insert(t.end(), o, o + 10);
              },
              .configure = [] { xytable_t_cfg(4, 3, b.data()); },
              .configure_claims = XyTableLayout::cfg,
              .limits = {.rtcf = 220}};
  expect_invariants(c);
}

}  // namespace
}  // namespace karvo::ctlrig
