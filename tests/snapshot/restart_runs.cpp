/*
 * Builds the console answers that start a case from data or from a snapshot, runs the case as a
 * child process, and reads its output files back. The answer strings go to run_restart_case, which
 * feeds them to the child and checks that it ended normally. Afterwards read_channels gives the
 * numbers by step, while expect_continues compares two runs as text. Both walk the numbered files
 * from _01 up and stop at the first number that is absent, so a gap hides the files after it.
 */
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
  // 12 is the length of "PARAMETERS:\n" with its newline, so the new line becomes the first of the
  // section.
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
  // Only the pointer is kept, so name must outlive the object; a string literal does.
  ScopedEnv(const char* name, bool on) : name_(name), on_(on) {
    if (on_) ::setenv(name_, "1", 1);
  }
  ~ScopedEnv() {
    if (on_) ::unsetenv(name_);
  }
  // A copy would unset the variable in its destructor while the first object still needs it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool on_;
};

}  // namespace

ChildResult run_restart_case(const std::string& exe, const std::string& dir, const std::string& answers,
                             bool nan_fill, std::chrono::milliseconds deadline) {
  // Must be set before run_child, since the child takes its environment when it starts; it stays
  // set until the function returns.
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
      // Rounding absorbs the division error: time 0.02 with dt 5e-5 gives key 400 even if the
      // quotient falls just below it.
      std::vector<double>& row = rows[std::lround(v[0] / dt)];
      if (row.empty()) {
        row = v;
      } else {
        // Later files repeat the time in their first column, so it is dropped and only their
        // channels are appended.
        row.insert(row.end(), v.begin() + 1, v.end());
      }
    }
  }
  return rows;
}

namespace {

// The lines of one output channel file, or none when it does not exist.
std::vector<std::string> file_lines(const std::string& dir, const std::string& out, int f) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, f < 100 ? "_%02d.out" : "_%03d.out", f);
  std::ifstream in(std::filesystem::path(dir) / (out + suffix));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The time field of a row: its first word.
std::string time_field(const std::string& row) {
  const std::size_t b = row.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  // For a row of one word find returns npos, and substr cuts the oversized count at the end of the
  // string.
  return row.substr(b, row.find(' ', b) - b);
}

}  // namespace

void expect_continues(const std::string& dir, const std::string& full, const std::string& rest,
                      const std::string& what, std::size_t min_rows) {
  int files = 0;
  for (int f = 1;; ++f) {
    const std::vector<std::string> want = file_lines(dir, full, f);
    const std::vector<std::string> got = file_lines(dir, rest, f);
    // An empty file reads like an absent one; the loop ends only when both runs have nothing under
    // this number.
    if (want.empty() && got.empty()) break;
    ++files;
    ASSERT_FALSE(want.empty()) << what << ": file " << f << " only in the restart";
    ASSERT_FALSE(got.empty()) << what << ": file " << f << " missing in the restart";
    EXPECT_EQ(got[0], want[0]) << what << ": the title of file " << f;
    std::map<std::string, const std::string*> rows;
    // Keyed by the time as text, so no rounding enters the match. The pointers stay valid because
    // want is not changed afterwards.
    for (std::size_t k = 1; k < want.size(); ++k) rows[time_field(want[k])] = &want[k];
    // The extra 1 is the title line.
    ASSERT_GE(got.size(), min_rows + 1) << what << ": file " << f;
    std::size_t unmatched = 0;
    for (std::size_t k = 1; k < got.size(); ++k) {
      ASSERT_EQ(got[k].find("NaN"), std::string::npos) << what << ": " << got[k];
      const auto it = rows.find(time_field(got[k]));
      if (it == rows.end()) {
        ++unmatched;
        // Passes only for the last line, where k + 1 equals the line count.
        EXPECT_EQ(k + 1, got.size()) << what << ": a row of the restart at a time the run never wrote: " << got[k];
        continue;
      }
      ASSERT_EQ(got[k], *it->second) << what << ": file " << f << ", row " << k;
    }
    EXPECT_LE(unmatched, 1u) << what;
  }
  // Without this, two runs that wrote nothing would compare as equal.
  EXPECT_GE(files, 1) << what << ": no output files";
}

}  // namespace karvo
