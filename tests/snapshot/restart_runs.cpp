#include "tests/snapshot/restart_runs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace karvo {

std::string with_interpolation(std::string map, bool on) {
  const std::size_t at = map.find("PARAMETERS:\n");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no PARAMETERS: section";
    return map;
  }
  map.insert(at + 12, std::string(" INTERPOLATE = '") + (on ? "YES" : "NO") + "'\n");
  return map;
}

std::string data_start_answers(const std::string& map, int kind, const std::string& at, const std::string& out) {
  return "0\n" + std::to_string(kind) + "\n" + at + "\nsnap\n" + map + "\n1\n1\n" + out + "\n0\n";
}

std::string snapshot_start_answers(const std::string& snp, const std::string& run_for, const std::string& out) {
  return "1\n0\n0\n1\n1\n" + out + "\n0\n" + snp + "\n" + run_for + "\n";
}

namespace {

// Sets an environment variable for the children started while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, bool on) : name_(name), on_(on) {
    if (on_) ::setenv(name_, "1", 1);
  }
  ~ScopedEnv() {
    if (on_) ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool on_;
};

}  // namespace

ChildResult run_restart_case(const std::string& exe, const std::string& dir, const std::string& answers,
                             bool nan_fill, std::chrono::milliseconds deadline) {
  const ScopedEnv env("KARVO_SNAPSHOT_NAN_FILL", nan_fill);
  ChildResult r = run_child(exe, {"-startup:alone"}, dir, answers, deadline);
  EXPECT_TRUE(r.exited) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("Corrupt"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Abnormal termination"), std::string::npos) << r.out;
  return r;
}

ChannelRows read_channels(const std::string& dir, const std::string& out, double dt) {
  ChannelRows rows;
  for (int f = 1;; ++f) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, f < 100 ? "_%02d.out" : "_%03d.out", f);
    std::ifstream in(std::filesystem::path(dir) / (out + suffix));
    if (!in) break;
    std::string line;
    std::getline(in, line);  // the title
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::vector<double> v;
      for (double x; l >> x;) v.push_back(x);
      if (v.empty()) continue;
      std::vector<double>& row = rows[std::lround(v[0] / dt)];
      if (row.empty()) {
        row = v;
      } else {
        row.insert(row.end(), v.begin() + 1, v.end());
      }
    }
  }
  return rows;
}

void expect_continues(const ChannelRows& full, const ChannelRows& rest, const std::string& what,
                      std::size_t min_rows, double tolerance) {
  ASSERT_GE(rest.size(), min_rows) << what;
  ASSERT_FALSE(full.empty()) << what;
  const std::size_t channels = full.begin()->second.size();
  std::vector<double> lo(channels, 1e300), hi(channels, -1e300);
  for (const auto& [step, row] : full)
    for (std::size_t k = 1; k < row.size() && k < channels; ++k) {
      lo[k] = std::min(lo[k], row[k]);
      hi[k] = std::max(hi[k], row[k]);
    }
  std::size_t common = 0;
  double worst = 0.0;
  for (const auto& [step, row] : rest) {
    for (std::size_t k = 1; k < row.size(); ++k)
      ASSERT_FALSE(std::isnan(row[k])) << what << ": channel " << k << " of the restart is NaN at step " << step;
    if (!full.count(step)) continue;
    ++common;
    const std::vector<double>& want = full.at(step);
    ASSERT_EQ(row.size(), want.size()) << what << ": step " << step;
    for (std::size_t k = 1; k < row.size(); ++k) {
      const double range = hi[k] - lo[k];
      EXPECT_NEAR(row[k], want[k], tolerance * range + 1e-13) << what << ": step " << step << " channel " << k;
      if (range > 0) worst = std::max(worst, std::abs(row[k] - want[k]) / range);
    }
  }
  EXPECT_GE(common + 1, rest.size()) << what;
  // The largest difference found, in the test's XML report.
  std::string key = "largest_difference_of_range: " + what;
  for (char& ch : key)
    if (ch == ' ') ch = '_';
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", worst);
  ::testing::Test::RecordProperty(key, text);
}

}  // namespace karvo
