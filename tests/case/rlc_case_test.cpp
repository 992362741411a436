// The example case run standalone as a child process from a scripted
// console dialog: its output channel files against the closed-form
// discharge of the R-L-C circuit, their names and layout, multiple runs and
// the screen plot.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

// The circuit of the case: C charged to V0 discharging into R and L in
// series (kV, kA, ohm, H, F; the time step and print step in s).
constexpr double kV0 = 10.0, kR = 2.0, kL = 0.01, kC = 100e-6;
constexpr double kDt = 10e-6, kPrint = 100e-6, kFinish = 0.02;

// The exact discharge: capacitor voltage and inductor current, time t after
// the initial state.
double volts(double t) {
  const double a = kR / (2 * kL), w0 = 1 / std::sqrt(kL * kC), wd = std::sqrt(w0 * w0 - a * a);
  return kV0 * std::exp(-a * t) * (std::cos(wd * t) + a / wd * std::sin(wd * t));
}
double amps(double t) {
  const double a = kR / (2 * kL), w0 = 1 / std::sqrt(kL * kC), wd = std::sqrt(w0 * w0 - a * a);
  return kV0 / (wd * kL) * std::exp(-a * t) * std::sin(wd * t);
}
// The scale of the trapezoidal rule's error on this oscillator with time
// step dt: the amplitude times (w0 dt)^2 (the rule's phase error is
// (w0 dt)^2 / 12 per radian; its start from the data's state adds an error
// of the same order).
double trapezoidal_error(double amplitude, double dt = kDt) {
  const double w0 = 1 / std::sqrt(kL * kC);
  return amplitude * (w0 * dt) * (w0 * dt);
}
constexpr double kAmps = 1.0;  // V0 sqrt(C / L), the current's scale

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class RlcCase : public ::testing::Test {
 protected:
  void SetUp() override {
    copy_case_files("rlc", {"rlc.map", "Station.dta", "Main.dta"}, dir_.dir());
  }
  ChildResult run(const std::string& answers, const std::vector<std::string>& args = {"-startup:alone"}) {
    ChildResult r = run_child(case_executable("rlc"), args, dir_.dir(), answers);
    EXPECT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
    return r;
  }
  TempDir dir_;
};

TEST_F(RlcCase, OutputChannelFilesFollowTheDischarge) {
  const ChildResult r = run("0\n0\nrlc.map\n1\n1\nrlc.out\n0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(files_in(dir_.dir()),
            (std::set<std::string>{"rlc.map", "Station.dta", "Main.dta", "rlc.inf", "rlc_01.out"}));
  EXPECT_EQ(lines_of(dir_.read("rlc.inf")),
            (std::vector<std::string>{"Voltage of the capacitor (kV)", "Inductor current (kA)"}));

  const auto lines = lines_of(dir_.read("rlc_01.out"));
  const auto n = static_cast<std::size_t>(std::lround(kFinish / kPrint)) + 1;
  ASSERT_EQ(lines.size(), n + 1);
  EXPECT_EQ(lines[0], "R-L-C discharge" + std::string(57, ' '));
  // Each row: the time and two values, each in 23 characters after one
  // blank, and the blank before the place of a third.
  for (std::size_t k = 1; k < lines.size(); ++k) ASSERT_EQ(lines[k].size(), 23u * 3 + 2 + 1) << lines[k];

  const auto rows = output_rows(dir_.read("rlc_01.out"));
  double peak_error_v = 0, peak_error_i = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 3u);
    const double t = rows[k][0];
    EXPECT_NEAR(t, k * kPrint, 1e-15);
    // Step 0 solves the interval from -dt to 0: the initial state of the
    // data is the state one time step before the first row.
    const double since_start = t + kDt;
    EXPECT_NEAR(rows[k][1], volts(since_start), trapezoidal_error(kV0)) << t;
    EXPECT_NEAR(rows[k][2], amps(since_start), trapezoidal_error(kAmps)) << t;
    peak_error_v = std::max(peak_error_v, std::abs(rows[k][1] - volts(since_start)));
    peak_error_i = std::max(peak_error_i, std::abs(rows[k][2] - amps(since_start)));
  }
  // The circuit rings down through about three periods.
  EXPECT_LT(rows.back()[1], 0.2 * kV0);
  RecordProperty("peak_error_kV", std::to_string(peak_error_v));
  RecordProperty("peak_error_kA", std::to_string(peak_error_i));

  // The console: the start banner, the percent lines and the end report.
  EXPECT_NE(r.out.find(" * KARVO for NEBIS: Build# "), std::string::npos);
  EXPECT_NE(r.out.find(" => This run is 100% complete."), std::string::npos);
  EXPECT_NE(r.out.find("        Output file: rlc_01.out"), std::string::npos);
}

// Halving the time step divides the error by about four, as a second-order
// rule must.
TEST_F(RlcCase, TheErrorIsOfSecondOrderInTheTimeStep) {
  auto worst = [this](double dt, const char* step) {
    std::string map = dir_.read("rlc.map");
    const std::size_t p = map.find("TIME_STEP = ");
    map.replace(p, map.find('\n', p) - p, std::string("TIME_STEP = ") + step);
    dir_.file("rlc.map", map);
    const ChildResult r = run("0\n0\nrlc.map\n1\n1\nrlc\n0\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    double e = 0;
    for (const auto& row : output_rows(dir_.read("rlc_01.out"))) {
      e = std::max(e, std::abs(row.at(1) - volts(row.at(0) + dt)) / kV0);
      e = std::max(e, std::abs(row.at(2) - amps(row.at(0) + dt)) / kAmps);
    }
    return e;
  };
  const double coarse = worst(kDt, "10E-6");
  const double fine = worst(kDt / 2, "5E-6");
  EXPECT_GT(coarse, 0.0);
  EXPECT_GT(coarse / fine, 3.5);
  EXPECT_LT(coarse / fine, 4.5);
}

TEST_F(RlcCase, AMultipleRunWithSelectedChannelsNumbersEveryRunsFiles) {
  // The non-last runs write the inductor current only.
  std::string map = dir_.read("rlc.map");
  map.replace(map.find("PGBList:"), 0, "MPGBS:\n 1 2\n");
  dir_.file("rlc.map", map);
  const ChildResult r = run("0\n0\nrlc.map\n3\n1\nrlc\n0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::set<std::string> want{"rlc.map", "Station.dta", "Main.dta"};
  for (const char* run : {"00001", "00002", "00003"}) {
    want.insert(std::string("rlc_r") + run + ".inf");
    want.insert(std::string("rlc_r") + run + "_01.out");
  }
  EXPECT_EQ(files_in(dir_.dir()), want);
  // A non-last run's description: the first 15 characters of its column's
  // own name, then the selected channel's from the 16th.
  EXPECT_EQ(lines_of(dir_.read("rlc_r00002.inf")), (std::vector<std::string>{"Voltage of the t (kA)"}));
  EXPECT_EQ(lines_of(dir_.read("rlc_r00003.inf")).size(), 2u);
  const auto first = output_rows(dir_.read("rlc_r00001_01.out"));
  const auto last = output_rows(dir_.read("rlc_r00003_01.out"));
  ASSERT_EQ(first.size(), last.size());
  // Every run starts again from the data: the same current in each.
  for (std::size_t k = 0; k < first.size(); ++k) {
    ASSERT_EQ(first[k].size(), 2u);
    EXPECT_EQ(first[k][1], last[k][2]) << k;
  }
  for (const char* line : {"=> KARVO Run #     1 of     3 Started...", "=> Completed run #     3 of     3",
                           "Multiple run output: mrun"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(RlcCase, TheLastRunDrawsTheScreenPlot) {
  const ChildResult r = run("0\n0\nrlc.map\n1\n0\n1\n", {"-v4", "-startup:alone"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string frame = std::string(11, ' ') + "I" + std::string(51, '-') + "I\n";
  EXPECT_NE(r.out.find(frame), std::string::npos);
  // Without output channel files: none are written.
  EXPECT_FALSE(dir_.exists("rlc.inf"));
  int rows = 0;
  for (const std::string& l : lines_of(r.out))
    if (l.size() == 64 && l[11] == 'I' && l[63] == 'I' && l.find('-') == std::string::npos) ++rows;
  EXPECT_EQ(rows, 201);
  const std::string tail = case_executable("rlc") + " exiting.  Status code = 0\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(RlcCase, AnAbnormalTerminationEndsWithStatus2000) {
  // Too few node-map entries for the page tree.
  std::string map = dir_.read("rlc.map");
  map.replace(map.find("NNODES = 5"), 10, "NNODES = 4");
  dir_.file("rlc.map", map);
  const ChildResult r = run("0\n0\nrlc.map\n1\n1\nrlc\n0\n", {"-v4", "-startup:alone"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KARVO by "), std::string::npos) << r.out;
  const std::string tail = case_executable("rlc") + " exiting.  Status code = 2000\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

}  // namespace
}  // namespace karvo
