// The start-up dialog with the front end, in-process: the settings each
// start-up message makes, the load-flow display tables of the station
// data, and the ends of the dialog.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/link/frontend.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "tests/link/frontend_fixture.h"
#include "tests/support/capture_stderr.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

using S = std::string;

class StartupDialog : public FrontEndTest {
 protected:
  TempDir dir_;
  ScopedCwd cwd_{dir_.dir()};
};

TEST_F(StartupDialog, MessageNineteenAloneGivesTheDefaultsOfASeries) {
  // Values that the defaults must replace.
  ctrl::nrun = 7;
  fnames::onam = "old";
  e_s1::fintim = 9.0;
  send({{19}});
  dialogv3();
  EXPECT_EQ(assorc::input, "DATA");
  EXPECT_EQ(fnames::inam, "datafile");
  EXPECT_EQ(ctrl::zerot, 0.0);
  EXPECT_EQ(e_s1::fintim, 0.5);
  EXPECT_EQ(outppp::jplt, 10);
  EXPECT_EQ(outppp::outfil, 0);
  EXPECT_EQ(fnames::onam, "out");
  EXPECT_EQ(outppp::pplot, 0);
  EXPECT_EQ(outppp::snpfil, 0);
  EXPECT_EQ(snpdat::tsnap, 1000000.0);
  EXPECT_EQ(fnames::snam, "snap.snp");
  EXPECT_EQ(fnames::rtsnam, "runtime.snp");
  EXPECT_EQ(snpdat::snpinc, 1000000.0);
  EXPECT_EQ(snpdat::newsnp, 0);
  EXPECT_EQ(ctrl::multirun, 0);
  EXPECT_EQ(ctrl::mrunctrl, 0);
  EXPECT_EQ(ctrl::nrun, 1);
  EXPECT_EQ(fnames::mnam, "mrun");
  EXPECT_EQ(ctrl::mruntype, 0);
  // Without station data the display tables stay unallocated.
  EXPECT_FALSE(pf_display::pfdata.allocated());
  // The start file that cannot be read is reported by a catalogue message
  // that the front end does not take: nothing on the console.
  EXPECT_EQ(console(), "");
}

struct Settings {
  const char* name;
  std::vector<FeMessage> messages;  // before message 19
  std::function<void()> check;
};

void PrintTo(const Settings& s, std::ostream* os) { *os << s.name; }

class StartupSettings : public StartupDialog, public ::testing::WithParamInterface<Settings> {};

TEST_P(StartupSettings, EachMessageMakesItsSettings) {
  e_s1::delt = 0.0;  // before the first run
  std::vector<FeMessage> messages = GetParam().messages;
  messages.push_back({19});
  send(messages);
  dialogv3();
  GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(
    Messages, StartupSettings,
    ::testing::Values(
        Settings{"DataStart",
                 {{10, S("case.map")}},
                 [] {
                   EXPECT_EQ(fnames::inam, "case.map");
                   EXPECT_EQ(fnames::mapname, "case.map");
                   EXPECT_EQ(assorc::input, "DATA");
                 }},
        // The finish time of an earlier snapshot start is the one message 15
        // sees; the data start after it keeps that finish time.
        Settings{"SingleSnapshotBeyondTheRun",
                 {{11, S("old.snp"), 1, 0.2}, {15, S("one.snp"), -1.0, 0}, {10, S("case.map")}},
                 [] {
                   EXPECT_EQ(assorc::input, "DATA");
                   EXPECT_EQ(ctrl::zerot, 0.0);
                   EXPECT_EQ(e_s1::fintim, 0.2);
                   EXPECT_EQ(fnames::snam, "one.snp");
                   EXPECT_EQ(outppp::snpfil, 1);
                   EXPECT_EQ(snpdat::tsnap, 0.2 + 1e12);
                   EXPECT_EQ(snpdat::snpinc, 0.2 + 1e12);
                   EXPECT_EQ(snpdat::newsnp, 0);
                 }},
        Settings{"NumberedSnapshotsEveryInterval",
                 {{15, S("every.snp"), 0.05, 2}},
                 [] {
                   EXPECT_EQ(snpdat::tsnap, 0.05);
                   EXPECT_EQ(snpdat::snpinc, 0.05);
                   EXPECT_EQ(snpdat::newsnp, 1);
                 }},
        Settings{"SnapshotAtTheFirstStep",
                 {{15, S("first.snp"), 0.0, 1}},
                 [] {
                   EXPECT_EQ(snpdat::tsnap, 0.0);  // the time step, 0 before the first run
                   EXPECT_EQ(snpdat::snpinc, 0.0);
                   EXPECT_EQ(snpdat::newsnp, 0);
                 }},
        Settings{"SnapshotsOffAgain",
                 {{15, S("x.snp"), 0.05, 2}, {14}},
                 [] {
                   EXPECT_EQ(outppp::snpfil, 0);
                   EXPECT_EQ(snpdat::tsnap, 1000000.0);
                   EXPECT_EQ(snpdat::snpinc, 1000000.0);
                   EXPECT_EQ(snpdat::newsnp, 0);
                 }},
        Settings{"OutputFilesOnThenOff",
                 {{13, S("result")}, {12}},
                 [] {
                   EXPECT_EQ(fnames::onam, "result");
                   EXPECT_EQ(outppp::outfil, 0);
                 }},
        Settings{"OutputFilesOn", {{13, S("result")}}, [] { EXPECT_EQ(outppp::outfil, 1); }},
        Settings{"OpenEndedSeries",
                 {{16, 0, S("series")}},
                 [] {
                   EXPECT_EQ(ctrl::multirun, 1);
                   EXPECT_EQ(ctrl::mrunctrl, 1);
                   EXPECT_EQ(ctrl::nrun, 2);
                   EXPECT_EQ(fnames::mnam, "series");
                 }},
        Settings{"FiveRuns",
                 {{16, 5, S("five")}, {24, 3}},
                 [] {
                   EXPECT_EQ(ctrl::multirun, 1);
                   EXPECT_EQ(ctrl::mrunctrl, 0);
                   EXPECT_EQ(ctrl::nrun, 5);
                   EXPECT_EQ(ctrl::mruntype, 3);
                 }},
        Settings{"OneRunNamesOnly",
                 {{16, 1, S("one")}},
                 [] {
                   EXPECT_EQ(ctrl::multirun, 0);
                   EXPECT_EQ(ctrl::nrun, 1);
                   EXPECT_EQ(fnames::mnam, "one");
                 }},
        // Another code is ignored with its values; the next message is read
        // as usual.
        Settings{"OtherCodesIgnored",
                 {{21, 99, 1.5, S("x")}, {13, S("kept")}},
                 [] { EXPECT_EQ(fnames::onam, "kept"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A snapshot start: the settings are made, then the snapshot file is
// checked, which ends the simulation for as long as snapshots cannot be
// read.
TEST_F(StartupDialog, SnapshotStartTakesItsRunLengthAndRelabelFlag) {
  send({{11, S("start.snp"), 1, 0.2}, {19}});
  EXPECT_THROW(dialogv3(), AbnormalStop);
  EXPECT_EQ(assorc::input, "SNAP");
  EXPECT_EQ(fnames::inam, "start.snp");
  EXPECT_EQ(e_s1::fintim, 0.2);
  EXPECT_EQ(ctrl::zerot, 1.0);
}

TEST_F(StartupDialog, StationDataFillsTheDisplayTables) {
  send({
      {17, 2, 1, 2, 1, 1},  // 2 buses, 1 point, at most 2 branches, 1 winding, 1 conductor
      {18, 1, 2, 5, 6},     // two nodes: the third slot stays empty
      {18, 2, 4, 1, 2, 3, 4},  // four nodes: the fourth replaces the first
      {18, 3, 1, 9},           // a third bus: dropped
      // A point at bus 2, whose four phases are read; phase 4 is dropped,
      // as are list entries beyond their dimensions.
      {20, 2,
       3, 7, 8, 9, 1, 3, 1, 1, 4, 2,  // phase 1: branches 7 8 (9 dropped), winding (3,1), conductor (4,2)
       1, 5, 0, 2, 6, 1, 6, 2,        // phase 2: branch 5, conductor (6,1) ((6,2) dropped)
       0, 0, 0,                       // phase 3: nothing
       1, 11, 1, 12, 1, 1, 13, 1},    // phase 4: dropped
      {20, 1, 1, 21, 0, 0, 1, 22, 0, 0},  // a second point: beyond nwb, dropped
      {19},
  });
  dialogv3();
  namespace pf = pf_display;
  EXPECT_EQ(pf::nbus, 2);
  EXPECT_EQ(pf::nwb, 1);
  EXPECT_EQ(pf::nb, 2);
  EXPECT_EQ(ndde::e_ndim(50), 2);
  EXPECT_EQ(ndde::nd50, 2);
  EXPECT_EQ(ndde::nd66, 2);
  EXPECT_EQ(pf::pfsubs(1, 1), 1);
  EXPECT_EQ(pf::pfsubs(1, 2), 2);
  EXPECT_EQ(pf::pfnodes(1, 1), 5);
  EXPECT_EQ(pf::pfnodes(1, 2), 6);
  EXPECT_EQ(pf::pfnodes(1, 3), 0);
  EXPECT_EQ(pf::pfsubs(2, 1), 2);
  EXPECT_EQ(pf::pfsubs(2, 2), 4);
  EXPECT_EQ(pf::pfnodes(2, 1), 4);
  EXPECT_EQ(pf::pfnodes(2, 2), 2);
  EXPECT_EQ(pf::pfnodes(2, 3), 3);
  EXPECT_EQ(pf::pfbus(1), 2);
  EXPECT_EQ(pf::pfbranch(1, 1, 1), 7);
  EXPECT_EQ(pf::pfbranch(1, 1, 2), 8);
  EXPECT_EQ(pf::pftwindings(1, 1, 1, 1), 3);
  EXPECT_EQ(pf::pftwindings(1, 1, 1, 2), 1);
  EXPECT_EQ(pf::pfconductors(1, 1, 1, 1), 4);
  EXPECT_EQ(pf::pfconductors(1, 1, 1, 2), 2);
  EXPECT_EQ(pf::pfbranch(1, 2, 1), 5);
  EXPECT_EQ(pf::pfbranch(1, 2, 2), 0);
  EXPECT_EQ(pf::pftwindings(1, 2, 1, 1), 0);
  EXPECT_EQ(pf::pfconductors(1, 2, 1, 1), 6);
  EXPECT_EQ(pf::pfconductors(1, 2, 1, 2), 1);
  EXPECT_EQ(pf::pfbranch(1, 3, 1), 0);
  EXPECT_EQ(pf::pfdata(1), 0.0);
  EXPECT_EQ(pf::pfpqdata(1, 3), 0.0);
}

TEST_F(StartupDialog, StationDataWithoutEntriesSizesEveryTableToOne) {
  send({{17, 0, 0, 0, 0, 0}, {19}});
  dialogv3();
  EXPECT_EQ(pf_display::nbus, 0);
  EXPECT_EQ(pf_display::pfdata.size(), 1);
  EXPECT_EQ(pf_display::pfbranch.size(), 3);
  EXPECT_EQ(pf_display::pftwindings.size(), 6);
}

// Station data whose tables would exceed the memory bound end the
// simulation before anything is allocated (a 38-byte message asked for
// 4.8 GB), naming the count that needs the most.
TEST_F(StartupDialog, StationDataBeyondTheMemoryBoundStops) {
  struct Limit {
    Limit() { ::setenv("KARVO_MAX_TABLE_BYTES", "100000000", 1); }
    ~Limit() { ::unsetenv("KARVO_MAX_TABLE_BYTES"); }
  } limit;
  send({{17, 20000, 20000, 20000, 20000, 20000}, {19}});
  EXPECT_THROW(dialogv3(), AbnormalStop);
  const std::string out = console();
  const std::string head = " Dimension too large for NWB: the tables would need ";
  const std::size_t at = out.find(head);
  ASSERT_NE(at, std::string::npos) << out;
  // Branches of the points alone: 20000 x 3 x 20000 integers.
  EXPECT_GE(std::stoll(out.substr(at + head.size())), std::int64_t{4} * 20000 * 3 * 20000) << out;
  EXPECT_NE(out.find(" bytes (limit 100000000)\n", at), std::string::npos) << out;
  EXPECT_FALSE(pf_display::pfbranch.allocated());
  EXPECT_FALSE(pf_display::pfdata.allocated());
}

// A count beyond the values of its message ends the list at the message's
// end (the link reports the read past it) instead of reading on.
TEST_F(StartupDialog, ACountBeyondItsMessageStopsAtTheMessageEnd) {
  CaptureStderr err;
  send({{17, 1, 1, 1, 0, 0}, {18, 1, 2000000000, 5, 6}, {20, 1, 2000000000, 3}, {13, S("after")}, {19}});
  dialogv3();
  EXPECT_EQ(pf_display::pfsubs(1, 2), 2000000000);
  EXPECT_EQ(pf_display::pfnodes(1, 1), 5);
  EXPECT_EQ(pf_display::pfnodes(1, 2), 6);
  EXPECT_EQ(pf_display::pfbranch(1, 1, 1), 3);
  EXPECT_EQ(fnames::onam, "after");
  EXPECT_NE(err.text().find("Read past the end of the incoming message."), std::string::npos);
}

// A file name longer than its field would, cut, name another file: the
// start is refused and the front end told of the abnormal termination.
TEST_F(StartupDialog, AFileNameLongerThanItsFieldIsRefused) {
  const std::string name = std::string(31, 'a') + ".map";  // 35 characters
  send({{10, name}});
  try {
    dialogv3();
    FAIL() << "the dialog went on";
  } catch (const AbnormalStop& stop) {
    EXPECT_EQ(stop.status, 2000);
  }
  EXPECT_NE(console().find("ERROR: A file name from the front end is longer than 34 characters:"), std::string::npos);
  EXPECT_NE(console().find(name), std::string::npos);
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by DIALOGV3"), std::string::npos);
  expect({T::I});
  expect({T::I, T::I, T::I});
  // 34 characters, and trailing blanks, still fit.
  send({{10, std::string(30, 'b') + ".map   "}, {19}});
  dialogv3();
  EXPECT_EQ(fnames::inam, std::string(30, 'b') + ".map");
}

TEST_F(StartupDialog, ALinkThatClosesBeforeMessageNineteenStartsNoRun) {
  CaptureStderr err;
  send({{13, S("half")}});
  fe.close();
  EXPECT_THROW(dialogv3(), AbnormalStop);
  EXPECT_NE(console().find("ERROR: The link to the front end closed before the start-up dialog was complete."),
            std::string::npos);
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by DIALOGV3"), std::string::npos);
  // The front end is gone: the engine no longer counts it as connected.
  EXPECT_EQ(nebisv3::guisoc, 0);
}

}  // namespace
}  // namespace karvo
