// The run-time protocol with the front end, in-process: the poll and its
// step credit, the monitor list and peeks, control values and push
// buttons, transmitter values, the step and progress reports and the end
// of a run.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/link/frontend.h"
#include "engine/link/link_api.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "tests/link/frontend_fixture.h"
#include "tests/support/capture_stderr.h"

namespace karvo {
namespace {

// A packed quantity code.
integer code(integer type, integer index) { return (type << 24) | index; }
integer code(integer type, integer number, integer ss) { return (type << 24) | (ss << 16) | number; }

class Poll : public FrontEndTest {
 protected:
  // One poll with the credit given; returns the result.
  integer poll(integer& credit) {
    integer result = -1;
    getmsgv3(credit, result);
    return result;
  }
};

TEST_F(Poll, ServesEveryPendingMessageAndReturnsWhenCreditIsThere) {
  ctrl::mmm = 2;
  ctrl::nrun = 5;
  const integer watched = code(6, 1);
  send({{1, 3}, {2, watched}, {2, watched}, {3, code(6, 9)}, {5, 2e-3}, {23}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 0);
  EXPECT_EQ(credit, 3);
  EXPECT_EQ(expect({T::I, T::I}), (FeMessage{7, watched}));
  EXPECT_EQ(expect({T::I, T::I}), (FeMessage{7, watched}));
  // A code not in the list: the list is unchanged, and still acknowledged.
  EXPECT_EQ(expect({T::I, T::I}), (FeMessage{8, code(6, 9)}));
  ASSERT_EQ(monitor_list::count, 2);
  EXPECT_EQ(sock2::rtpr, 2e-3);
  EXPECT_EQ(e_s1::print, 2e-3);
  // The last run: the series ends with this one.
  EXPECT_EQ(ctrl::nrun, 2);
  EXPECT_EQ(ctrl::lastrun, 1);
}

TEST_F(Poll, StopAndEndOfRunReplyEndThePollAtOnce) {
  send({{0}, {22, 1}, {1, 4}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 1);
  EXPECT_EQ(poll(credit), 2);
  integer flag = 0;
  exgeti(0, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(credit, 0);  // message 1 was not reached
}

// A credit message granting nothing answers with the step and time after
// its pause; the credit stays at 0, so the poll waits on.
TEST_F(Poll, ACreditOfNothingReportsTheStepAndKeepsWaiting) {
  ctrl::iii = 17;
  e_s1::time = 0.85;
  send({{1, -3}, {1, 0}, {22, 0}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 2);
  EXPECT_EQ(credit, 0);
  EXPECT_EQ(expect({T::I, T::I, T::R}), (FeMessage{4, 17, 0.85}));
  EXPECT_EQ(expect({T::I, T::I, T::R}), (FeMessage{4, 17, 0.85}));
}

TEST_F(Poll, CreditNeverOverflows) {
  send({{1, std::numeric_limits<integer>::max()}});
  integer credit = 5;
  EXPECT_EQ(poll(credit), 0);
  EXPECT_EQ(credit, std::numeric_limits<integer>::max());
}

TEST_F(Poll, AClosedLinkStopsAWaitButNotAPoll) {
  CaptureStderr err;
  fe.close();
  integer credit = 4;
  EXPECT_EQ(poll(credit), 0);  // only polling: nothing seen
  credit = 0;
  EXPECT_EQ(poll(credit), 1);
  EXPECT_NE(err.text().find("Unexpected closure of transport mechanism."), std::string::npos);
}

TEST_F(Poll, AnUnknownCodeIsReportedAndPassedOver) {
  send({{99, 1, 2.5}, {22, 0}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 2);
  EXPECT_EQ(console(), " Unimplemented message #          99\n");
}

TEST_F(Poll, TransmitterValuesGoToTheirEntries) {
  allocate({{37, 3}});
  send({{21, 1, 5.0, 3, 2.5, 0}, {22, 0}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 2);
  EXPECT_EQ(radiolinks::tx(1), 5.0);
  EXPECT_EQ(radiolinks::tx(2), 0.0);
  EXPECT_EQ(radiolinks::tx(3), 2.5);
}

TEST_F(Poll, ASliderValueIsTakenAndAcknowledged) {
  allocate({{16, 3}});
  send({{4, 2, 0.75}, {22, 0}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 2);
  EXPECT_EQ(nebisv3::cx(2), 0.75);
  EXPECT_EQ(expect({T::I, T::I}), (FeMessage{9, 2}));
}

// A push button holds its value for one step: the release before the next
// step restores what the control held before the first press.
TEST_F(Poll, PushButtonsHoldForOneStep) {
  allocate({{16, 2}});
  nebisv3::cx(1) = 0.0;
  nebisv3::cx(2) = 7.0;
  send({{7, 1, 1.0}, {7, 1, 2.0}, {7, 2, 3.0}, {22, 0}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 2);
  EXPECT_EQ(nebisv3::cx(1), 2.0);
  EXPECT_EQ(nebisv3::cx(2), 3.0);
  reset_button();
  EXPECT_EQ(nebisv3::cx(1), 0.0);
  EXPECT_EQ(nebisv3::cx(2), 7.0);
  EXPECT_EQ(push_button::count, 0);

  // The 101st press before a release is dropped.
  std::vector<FeMessage> presses;
  for (int k = 1; k <= 101; ++k) presses.push_back({7, 1, double(k)});
  presses.push_back({22, 0});
  send(presses);
  EXPECT_EQ(poll(credit), 2);
  EXPECT_EQ(nebisv3::cx(1), 100.0);
  reset_button();
  EXPECT_EQ(nebisv3::cx(1), 0.0);
}

// Indices outside their tables end the simulation after a warning; under
// the front end it is told of the stop and that no run follows.
struct BadIndex {
  const char* name;
  FeMessage message;
  std::string warning;
  std::string routine;
};

void PrintTo(const BadIndex& b, std::ostream* os) { *os << b.name; }

class PollBadIndex : public Poll, public ::testing::WithParamInterface<BadIndex> {};

TEST_P(PollBadIndex, WarnsAndEndsTheSimulation) {
  allocate({{16, 2}, {37, 2}});
  const BadIndex& b = GetParam();
  send({b.message});
  integer credit = 0;
  try {
    poll(credit);
    FAIL() << "the poll returned";
  } catch (const AbnormalStop& stop) {
    EXPECT_EQ(stop.status, 2000);
  }
  EXPECT_EQ(expect({T::I, T::I, T::I, T::I, T::S}), (FeMessage{14, 0, 0, 1, b.warning}));
  EXPECT_EQ(expect({T::I}), (FeMessage{10}));
  EXPECT_EQ(expect({T::I, T::I, T::I}), (FeMessage{0, 0, 0}));
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by " + b.routine), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Indices, PollBadIndex,
    ::testing::Values(BadIndex{"SliderZero", {4, 0, 1.0}, "Invalid address of Slider/Switch/Dial", "SET_VAR"},
                      BadIndex{"SliderBeyond", {4, 3, 1.0}, "Invalid address of Slider/Switch/Dial", "SET_VAR"},
                      BadIndex{"ButtonZero", {7, 0, 1.0}, "Invalid address of Push Button", "SET_BUTTON"},
                      BadIndex{"TxBeyond", {21, 1, 1.0, 3, 1.0, 0}, "Invalid element of TX array", "GET_TXARRAY"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ monitors

class Monitors : public Poll {
 protected:
  void SetUp() override {
    Poll::SetUp();
    allocate({{1, 8}, {2, 2}, {15, 3}, {11, 2}, {12, 2}, {13, 2}, {23, 2}, {24, 2}, {25, 2}});
    e_s0::vdc(7, 1) = 1.5;
    e_s0::vdc(8, 2) = 2.5;
    branches::cbr(2, 1) = 0.25;
    branches::cbr(3, 2) = -0.5;
    nebisv3::stol(2) = true;
    nebisv3::stoi(1) = 42;
    nebisv3::stof(2) = 3.25;
    e_s4::pgb(1) = 6.5;
    e_s4::var(2) = 7.5;
    e_s4::con(1) = 8.5;
    ctrl::iii = 12;
    e_s1::delt = 1e-3;
  }
};

struct Peek {
  const char* name;
  integer code, count;
  std::vector<FeType> types;  // of the values
  FeMessage values;
};

void PrintTo(const Peek& p, std::ostream* os) { *os << p.name; }

class Peeks : public Monitors, public ::testing::WithParamInterface<Peek> {};

TEST_P(Peeks, AnswerWithTheValuesOfConsecutiveIndices) {
  const Peek& p = GetParam();
  send({{6, p.code, p.count}, {22, 0}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 2);
  std::vector<FeType> types = {T::I, T::I, T::I};
  types.insert(types.end(), p.types.begin(), p.types.end());
  const auto m = fe.recv(types);
  ASSERT_TRUE(m) << fe.error();
  // The count asked for comes back: the values follow it, or none for a
  // negative count and for a type without values.
  FeMessage want = {6, p.code, p.count};
  want.insert(want.end(), p.values.begin(), p.values.end());
  EXPECT_EQ(*m, want);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Peeks,
    ::testing::Values(
        // Node 7 of subsystem 1, then node 8 of subsystem 2.
        Peek{"NodeVoltages", code(9, 7, 1), 2, {T::R, T::R}, {1.5, 2.5}},
        Peek{"BranchCurrents", code(10, 2, 1), 2, {T::R, T::R}, {0.25, -0.5}},
        Peek{"ReversedCurrents", code(11, 2, 1), 2, {T::R, T::R}, {-0.25, 0.5}},
        Peek{"ComplexStorageSendsNothing", code(4, 1), 5, {}, {}},
        Peek{"LogicalStorage", code(1, 1), 2, {T::I, T::I}, {0, 1}},
        Peek{"IntegerStorage", code(2, 1), 1, {T::I}, {42}},
        Peek{"RealStorage", code(3, 2), 1, {T::R}, {3.25}},
        Peek{"RealStorageAgain", code(5, 2), 1, {T::R}, {3.25}},
        Peek{"Channels", code(6, 1), 1, {T::R}, {6.5}},
        Peek{"Vars", code(7, 2), 1, {T::R}, {7.5}},
        Peek{"Cons", code(8, 1), 1, {T::R}, {8.5}},
        Peek{"TimeRepeated", code(0, 0), 2, {T::R, T::R}, {12 * 1e-3, 12 * 1e-3}},
        Peek{"NoSuchType", code(12, 1), 2, {T::R, T::R}, {0.0, 0.0}},
        Peek{"NegativeCount", code(6, 1), -4, {}, {}},
        Peek{"ComplexStorageAnyCount", code(4, 1), std::numeric_limits<integer>::max(), {}, {}},
        // Outside their tables: 0, never a read beyond them.
        Peek{"ChannelBeyondTheTable", code(6, 2), 2, {T::R, T::R}, {0.0, 0.0}},
        Peek{"Ground", code(9, 0, 1), 1, {T::R}, {0.0}},
        Peek{"NodeBeyondTheTable", code(9, 8, 1), 2, {T::R, T::R}, {0.0, 0.0}},
        Peek{"SubsystemBeyondTheTable", code(10, 1, 200), 1, {T::R}, {0.0}},
        Peek{"StorageBeyondTheTable", code(2, 0xffffff), 1, {T::I}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A count beyond what one message can carry is answered with as many
// values as fit, and the count says how many follow; building the answer
// takes time in proportion to its length.
TEST_F(Monitors, AHugePeekIsCappedToOneMessage) {
  send({{6, code(6, 1), std::numeric_limits<integer>::max()}, {22, 0}});
  integer credit = 0;
  integer result = -1;
  // The answer does not fit in the transport's buffers: it is read while
  // the poll sends it.
  std::thread engine([&] { result = poll(credit); });
  const auto m = fe.recv_raw();
  engine.join();
  EXPECT_EQ(result, 2);
  ASSERT_TRUE(m) << fe.error();
  const std::int64_t values = (std::int64_t{max_message_length} - 16) / 8;
  ASSERT_EQ(static_cast<std::int64_t>(m->size()), 12 + 8 * values);
  const std::vector<FeType> types{T::I, T::I, T::I, T::R};
  const auto head = fe.decode(std::span<const std::uint8_t>(m->data(), 20), types);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, (FeMessage{6, code(6, 1), static_cast<integer>(values), 6.5}));
}

TEST_F(Monitors, TheMonitorListSendsItsValuesInListOrder) {
  // A code listed twice is sent twice; a snapshot start counts the time
  // from the snapshot's step.
  ctrl::zerot = 1.0;
  snpdat::iiisnp = 10;
  send({{2, code(9, 7, 1)}, {2, code(0, 0)}, {2, code(4, 1)}, {2, code(9, 7, 1)}, {22, 0}});
  integer credit = 0;
  EXPECT_EQ(poll(credit), 2);
  for (int k = 0; k < 4; ++k) expect({T::I, T::I});
  outnbv3();
  EXPECT_EQ(expect({T::I, T::R, T::R, T::R}), (FeMessage{1, 1.5, 2 * 1e-3, 1.5}));
  // The first of two equal entries goes.
  monitor(3, code(9, 7, 1));
  expect({T::I, T::I});
  outnbv3();
  EXPECT_EQ(expect({T::I, T::R, T::R}), (FeMessage{1, 2 * 1e-3, 1.5}));
}

TEST_F(Monitors, AFullListTakesNoMoreCodes) {
  monitor(3, 5);  // an empty list: no answer
  for (integer k = 1; k <= monitor_list::kMax; ++k) {
    monitor(2, code(6, 1));
    ASSERT_EQ(expect({T::I, T::I}), (FeMessage{7, code(6, 1)}));
  }
  monitor(2, code(9, 7, 1));  // the 2049th: no answer, list unchanged
  outnbv3();
  const auto values = fe.recv_raw();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 4u + 8u * monitor_list::kMax);
  EXPECT_EQ(fe.code_of(*values), 1);
}

// --------------------------------------------------------- step reports

TEST_F(FrontEndTest, ProgressFollowsEveryHundredthOfTheRun) {
  // 200 steps after the first, each one an output step: progress at step
  // 0, whose threshold goes to 2 and at once to 4, then every second step.
  ctrl::ndelt = 200;
  e_s1::delt = 1e-4;
  std::vector<std::pair<integer, integer>> progress;  // step, percent
  for (integer iii = 0; iii <= 12; ++iii) {
    ctrl::iii = iii;
    e_s1::time = iii * e_s1::delt;
    e_s1::firststep = iii == 0;
    nbstep();
    ASSERT_EQ(expect({T::I, T::I, T::R}), (FeMessage{4, iii, e_s1::time}));
    if (iii == 0 || (iii >= 4 && iii % 2 == 0)) {
      const auto m = expect({T::I, T::I});
      progress.emplace_back(iii, std::get<std::int32_t>(m.at(1)));
    }
  }
  const std::vector<std::pair<integer, integer>> want = {{0, 0}, {4, 2}, {6, 3}, {8, 4}, {10, 5}, {12, 6}};
  EXPECT_EQ(progress, want);
}

// The report of an output step: step, progress and monitored values in
// their order, all in one send.
TEST_F(FrontEndTest, AStepReportGoesOutWhole) {
  ctrl::ndelt = 20;
  ctrl::iii = 0;
  e_s1::time = 0.0;
  e_s1::firststep = true;
  report_step();
  EXPECT_EQ(expect({T::I, T::I, T::R}), (FeMessage{4, 0, 0.0}));
  EXPECT_EQ(expect({T::I, T::I}), (FeMessage{3, 0}));
  EXPECT_EQ(expect({T::I}), (FeMessage{1}));
}

TEST_F(FrontEndTest, AShortRunReportsProgressWithEveryStep) {
  ctrl::ndelt = 20;
  for (integer iii = 0; iii <= 20; iii += 5) {
    ctrl::iii = iii;
    e_s1::firststep = iii == 0;
    nbstep();
    expect({T::I, T::I, T::R});
    EXPECT_EQ(expect({T::I, T::I}), (FeMessage{3, iii * 5}));
  }
}

TEST_F(FrontEndTest, TheEndOfARunCarriesTheTransmitterValues) {
  allocate({{37, 2}});
  radiolinks::tx(1) = 1.5;
  radiolinks::tx(2) = -2.0;
  ctrl::lastrun = 0;
  send_endofrunmsgs();
  EXPECT_EQ(expect({T::I, T::I, T::I, T::R, T::R}), (FeMessage{0, 1, 2, 1.5, -2.0}));
  ctrl::lastrun = 1;
  send_endofrunmsgs();
  EXPECT_EQ(expect({T::I, T::I, T::I, T::R, T::R}), (FeMessage{0, 0, 2, 1.5, -2.0}));
}

TEST_F(Poll, LoadFlowValuesGoOutOnRequest) {
  send({{8}, {22, 0}});
  integer credit = 0;
  // Without display buses and points nothing is sent.
  EXPECT_EQ(poll(credit), 2);
  allocate_pf(2, 1, 1, 1, 1);
  pf_display::pfdata(1) = 1.5;
  pf_display::pfdata(2) = 2.5;
  pf_display::pfpqdata(1, 1) = 3.0;
  pf_display::pfpqdata(1, 2) = 4.0;
  pf_display::pfpqdata(1, 3) = 5.0;
  send({{8}, {22, 0}});
  EXPECT_EQ(poll(credit), 2);
  EXPECT_EQ(expect({T::I, T::R, T::R}), (FeMessage{15, 1.5, 2.5}));
  EXPECT_EQ(expect({T::I, T::R, T::R, T::R}), (FeMessage{16, 3.0, 4.0, 5.0}));
}

}  // namespace
}  // namespace karvo
