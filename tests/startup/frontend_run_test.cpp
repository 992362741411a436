// Whole series under a front end: the panel case run as a child process,
// driven by the test front end through the start-up dialog, the step
// credit, the monitored values, control values and push buttons, and the
// end of each run and of the series.
//
// The case: a 100 uF capacitor charged to 10 kV discharging into 10 ohm
// (time constant 1 ms), time step 50 us, 20 steps after the first, every
// step an output step. Output channel 1 shows the slider (control value 1,
// 0.5 from the map file), channel 2 the push button (control value 2, 0),
// channel 3 the capacitor voltage and channel 4 the resistor current.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/startup/frontend_session.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6, kTau = 10.0 * 100e-6, kR = 10.0;
constexpr int kSteps = 21;  // steps 0 to 20

class PanelRun : public FrontEndSession {
 protected:
  void SetUp() override { use_case("panel"); }

  // The start of the series after the dialog: version, start date and
  // start time as catalogue messages.
  void expect_start_report() {
    EngineMsg version = next();
    ASSERT_EQ(version.code, 5);
    EXPECT_EQ(version.i(), 1);
    EXPECT_EQ(version.i(), 2);
    EXPECT_EQ(version.r(), 4.5);
    EXPECT_TRUE(version.done());
    for (int number : {83, 84}) {
      EngineMsg m = next();
      ASSERT_EQ(m.code, 5);
      EXPECT_EQ(m.i(), 5);
      EXPECT_EQ(m.i(), number);
      EXPECT_EQ(m.left(), 12u);
    }
  }
};

const std::int32_t kSlider = quantity(6, 1);
const std::int32_t kButton = quantity(6, 2);
const std::int32_t kVolts = quantity(9, 1, 1);
const std::int32_t kAmps = quantity(10, 2, 1);
const std::int32_t kTime = quantity(0, 0);

TEST_F(PanelRun, TheSettingsOfTheDialogShapeTheSeries) {
  start({{10, std::string("panel.map")}, {13, std::string("result")}, {16, 2, std::string("series")}});
  expect_start_report();
  for (int run = 1; run <= 2; ++run) {
    EXPECT_EQ(run_start(), (std::vector<std::int32_t>{4, 20, 2, run}));
    send({1, 1000});
    const auto s = steps(kSteps, 0);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kSteps));
    EXPECT_EQ(s.back().iii, 20);
    EXPECT_EQ(s.back().percent, 100);
    EXPECT_EQ(run_end(0), run == 1 ? 1 : 0);
    send({22, 0});
  }
  // The end report: stop time and CPU time.
  for (int number : {85, 86}) {
    EngineMsg m = next();
    ASSERT_EQ(m.code, 5);
    EXPECT_EQ(m.i(), 5);
    EXPECT_EQ(m.i(), number);
  }
  const ChildResult r = finish();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(ends_with(r.out, status_line(0))) << r.out;
  // Output channel files of the last run under the name from the dialog.
  EXPECT_TRUE(dir.exists("result.inf"));
  const std::string values = dir.read("result_01.out");
  EXPECT_EQ(values.substr(0, 15), "Front-end panel");
  EXPECT_EQ(std::count(values.begin(), values.end(), '\n'), 1 + kSteps);
}

// The engine takes exactly the steps it has been granted: when the credit
// is used up it waits, serving the front end's messages, before the next
// step. A peek at the simulation time then tells the step about to be
// taken.
TEST_F(PanelRun, TheCreditPacesTheRunStepByStep) {
  start({{10, std::string("panel.map")}});
  run_start();
  send({2, kVolts});
  send({2, kAmps});
  EXPECT_EQ(expect(7).i(), kVolts);
  EXPECT_EQ(expect(7).i(), kAmps);
  std::vector<StepReport> all;
  auto peek_time = [this] {
    send({6, kTime, 1});
    EngineMsg m = expect(6);
    EXPECT_EQ(m.i(), kTime);
    EXPECT_EQ(m.i(), 1);
    const double t = m.r();
    EXPECT_TRUE(m.done());
    return t;
  };
  EXPECT_EQ(peek_time(), 0.0);  // no step before any credit
  send({1, 3});
  for (const auto& s : steps(3, 2)) all.push_back(s);
  EXPECT_DOUBLE_EQ(peek_time(), 3 * kDt);
  send({1, 1});
  send({1, 1});
  for (const auto& s : steps(2, 2)) all.push_back(s);
  EXPECT_DOUBLE_EQ(peek_time(), 5 * kDt);
  send({1, 1000});
  for (const auto& s : steps(kSteps - 5, 2)) all.push_back(s);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSteps));
  for (int k = 0; k < kSteps; ++k) {
    EXPECT_EQ(all[k].iii, k);
    EXPECT_DOUBLE_EQ(all[k].time, k * kDt);
    EXPECT_EQ(all[k].percent, 5 * k);  // every step of a short run
  }
  // The monitored values follow the discharge: the resistor carries v / R
  // and the voltage falls by exp(-dt / RC) per step (the trapezoidal rule's
  // error per step is of the order (dt / RC)^3 / 12).
  for (int k = 1; k < kSteps; ++k) {
    const double v = all[k].values[0];
    EXPECT_NEAR(all[k].values[1], v / kR, 1e-12 * v) << "step " << k;
    if (k > 1) {
      EXPECT_NEAR(v / all[k - 1].values[0], std::exp(-kDt / kTau), 1e-5) << "step " << k;
    }
  }
  EXPECT_GT(all[1].values[0], 8.0);
  EXPECT_EQ(run_end(2), 0);
  send({22, 0});
  EXPECT_EQ(finish().exit_code, 0);
}

// A slider's value reaches the case's code from the step after the poll
// on; a push button's value holds for that one step only.
TEST_F(PanelRun, ControlValuesAndPushButtonsReachTheCase) {
  start({{10, std::string("panel.map")}});
  run_start();
  send({2, kSlider});
  send({2, kButton});
  expect(7);
  expect(7);
  send({1, 3});
  auto before = steps(3, 2);
  send({4, 1, 2.5});
  send({7, 2, 1.0});
  send({1, 2});
  EXPECT_EQ(expect(9).i(), 1);
  auto after = steps(2, 2);
  send({1, 1000});
  auto rest = steps(kSteps - 5, 2);
  ASSERT_EQ(before.size() + after.size() + rest.size(), static_cast<std::size_t>(kSteps));
  for (const auto& s : before) EXPECT_EQ(s.values, (std::vector<double>{0.5, 0.0})) << "step " << s.iii;
  EXPECT_EQ(after[0].values, (std::vector<double>{2.5, 1.0}));
  EXPECT_EQ(after[1].values, (std::vector<double>{2.5, 0.0}));
  for (const auto& s : rest) EXPECT_EQ(s.values, (std::vector<double>{2.5, 0.0})) << "step " << s.iii;
  EXPECT_EQ(run_end(2), 0);
  send({22, 0});
  EXPECT_EQ(finish().exit_code, 0);
}

// A print step of four time steps from the front end: the reports come on
// the output steps 0, 4, ..., 20 only, each with its time and progress.
TEST_F(PanelRun, ProgressAndMonitoredValuesComeOnTheOutputSteps) {
  start({{10, std::string("panel.map")}});
  run_start();
  send({2, kTime});
  expect(7);
  send({5, 4 * kDt});
  send({1, 1000});
  const auto s = steps(6, 1);
  ASSERT_EQ(s.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(s[k].iii, 4 * k);
    EXPECT_DOUBLE_EQ(s[k].time, 4 * k * kDt);
    EXPECT_EQ(s[k].percent, 20 * k);
    EXPECT_DOUBLE_EQ(s[k].values.at(0), 4 * k * kDt);
  }
  EXPECT_EQ(run_end(1), 0);
  send({22, 0});
  EXPECT_EQ(finish().exit_code, 0);
}

// A stop from the front end ends the run at once and the series with it:
// no end-of-run message, no further run.
TEST_F(PanelRun, AnAbortEndsAllRuns) {
  start({{10, std::string("panel.map")}, {16, 3, std::string("m")}});
  EXPECT_EQ(run_start(), (std::vector<std::int32_t>{4, 20, 3, 1}));
  send({1, 5});
  steps(5, 0);
  send({0});
  const ChildResult r = finish();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("WARNING: NEBIS aborted KARVO on run"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("KARVO did not close Multiple-run output file(s)."), std::string::npos);
  EXPECT_TRUE(ends_with(r.out, status_line(0)));
}

// An open-ended series starts with two runs; the front end's reply at the
// end of the second adds a third. The monitor list lives on from run to
// run.
TEST_F(PanelRun, TheFrontEndExtendsAnOpenEndedSeries) {
  start({{10, std::string("panel.map")}, {16, 0, std::string("open")}});
  const std::vector<std::vector<std::int32_t>> starts = {{4, 20, 2, 1}, {4, 20, 2, 2}, {4, 20, 3, 3}};
  const std::vector<std::int32_t> more = {1, 0, 0};
  const std::vector<std::int32_t> reply = {0, 1, 0};
  std::vector<StepReport> first_run;
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(run_start(), starts[run]) << "run " << run + 1;
    if (run == 0) {
      send({2, kVolts});
      expect(7);
    }
    send({1, 1000});
    const auto s = steps(kSteps, 1);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kSteps));
    // Every run starts again from the map file's charged capacitor.
    if (run == 0) first_run = s;
    for (int k = 0; k < kSteps; ++k) EXPECT_EQ(s[k].values, first_run[k].values) << "run " << run + 1;
    EXPECT_EQ(run_end(1), more[run]) << "run " << run + 1;
    send({22, reply[run]});
  }
  const ChildResult r = finish();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(ends_with(r.out, status_line(0)));
}

// The load-flow display values of a single-phase bus at the capacitor's
// node and of a measuring point on the resistor, sent on request and at the
// end of the run: the active value, a lag of the positive power v i, lies
// between 0 and its largest value.
TEST_F(PanelRun, LoadFlowValuesOfTheStationData) {
  start({{10, std::string("panel.map")}, {17, 1, 1, 1, 0, 0}, {18, 1, 1, 1}, {20, 1, 1, 2, 0, 0}});
  run_start();
  send({2, kVolts});
  expect(7);
  send({1, 3});
  steps(3, 1);
  send({8});
  EngineMsg bus = expect(15);
  EXPECT_GT(bus.r(), 0.0);
  EXPECT_TRUE(bus.done());
  EngineMsg point = expect(16);
  EXPECT_EQ(point.left(), 24u);
  send({1, 1000});
  const auto s = steps(kSteps - 3, 1);
  bus = expect(15);
  const double v = bus.r();
  point = expect(16);
  const double amps = point.r(), active = point.r(), reactive = point.r();
  EXPECT_TRUE(point.done());
  const double v0 = s.front().values[0];
  EXPECT_GT(v, 0.0);
  EXPECT_LT(v, v0);
  EXPECT_GT(amps, 0.0);
  EXPECT_LT(amps, v0 / kR);
  EXPECT_GT(active, 0.0);
  EXPECT_LT(active, v0 * v0 / kR);
  EXPECT_GE(reactive, 0.0);
  EXPECT_EQ(run_end(1), 0);
  send({22, 0});
  EXPECT_EQ(finish().exit_code, 0);
}

// Abnormal terminations under the front end: the warning, message 10 and
// the end-of-run message announcing no further run, the exit handshake, and
// the status 2000 (exit code 255, which is all 8 bits can carry of it).
struct Abnormal {
  const char* name;
  FeMessage trigger;  // sent at the poll before step 3
  std::string warning;
  std::string routine;
};

void PrintTo(const Abnormal& a, std::ostream* os) { *os << a.name; }

class PanelAbnormal : public PanelRun, public ::testing::WithParamInterface<Abnormal> {};

TEST_P(PanelAbnormal, EndsWithTheHandshakeAndStatus2000) {
  const Abnormal& a = GetParam();
  start({{10, std::string("panel.map")}});
  run_start();
  send({1, 3});
  steps(3, 0);
  send(a.trigger);
  send({1, 1});
  EngineMsg warning = next_protocol();
  if (warning.code == 9) warning = next_protocol();  // the slider's acknowledgement
  ASSERT_EQ(warning.code, 14);
  warning.i();
  warning.i();
  const std::int32_t lines = warning.i();
  EXPECT_EQ(warning.s(), a.warning);
  for (int k = 1; k < lines; ++k) warning.s();
  EXPECT_TRUE(warning.done());
  EXPECT_TRUE(expect(10).done());
  EngineMsg end = expect(0);
  EXPECT_EQ(end.i(), 0);
  EXPECT_EQ(end.i(), 0);
  EXPECT_TRUE(end.done());
  const ChildResult r = finish();
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KARVO by " + a.routine), std::string::npos) << r.out;
  EXPECT_TRUE(ends_with(r.out, status_line(2000))) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, PanelAbnormal,
    ::testing::Values(Abnormal{"CaseCodeStops", {4, 1, -1.0}, "ERROR: KARVO is Terminated by a User-Written Routine",
                               "KARVO_STOP"},
                      Abnormal{"SliderIndexZero", {4, 0, 1.0}, "Invalid address of Slider/Switch/Dial", "SET_VAR"},
                      Abnormal{"PushButtonBeyond", {7, 3, 1.0}, "Invalid address of Push Button", "SET_BUTTON"}),
    [](const auto& info) { return std::string(info.param.name); });

// A front end that closes the link while the engine waits for credit stops
// the series; the engine ends normally, its last messages and the
// handshake finding the link closed.
TEST_F(PanelRun, AFrontEndThatClosesWhileTheEngineWaitsStopsTheSeries) {
  start({{10, std::string("panel.map")}, {16, 2, std::string("m")}});
  run_start();
  send({1, 2});
  steps(2, 0);
  fe.close();
  const ChildResult r = child.wait();
  ASSERT_TRUE(r.exited) << r.timed_out;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("WARNING: NEBIS aborted KARVO on run"), std::string::npos);
  EXPECT_NE(r.err.find("Unexpected closure of transport mechanism."), std::string::npos) << r.err;
  EXPECT_TRUE(ends_with(r.out, status_line(0)));
}

// A link that closes before the dialog is complete starts no run.
TEST_F(PanelRun, ALinkClosedDuringTheDialogStartsNoRun) {
  ASSERT_TRUE(child.start(case_executable("panel"), {"-v4", "127.0.0.1", std::to_string(fe.port())}, dir.dir()));
  ASSERT_TRUE(fe.accept()) << fe.error();
  ASSERT_TRUE(fe.send_key());
  send({10, std::string("panel.map")});
  fe.close();
  const ChildResult r = child.wait();
  ASSERT_TRUE(r.exited) << r.timed_out;
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("ERROR: The link to the front end closed before the start-up dialog was complete."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("KARVO for NEBIS"), std::string::npos);  // no start banner: no run
  EXPECT_TRUE(ends_with(r.out, status_line(2000)));
}

}  // namespace
}  // namespace karvo
