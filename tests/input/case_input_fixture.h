// Fixture of the case input tests: a temporary working directory with the
// case's files, the console bound to a string, and helpers that run the
// readers the way the run driver does.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/readdata.h"
#include "engine/run/reset.h"
#include "tests/support/temp_dir.h"

namespace karvo {

class CaseInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
    fnames::inam = "case.map";
    assorc::input = "DATA";
    ctrl::mmm = 1;
    ctrl::firstrun = 1;
  }
  void TearDown() override { reset_process_state(); }

  void map(const std::string& text) { dir_.file("case.map", text); }

  // One run of a data start, as the run driver calls it; false when it
  // ended by abnormal termination.
  bool read_case(integer run = 1) {
    ctrl::mmm = run;
    fnames::iunit = 49;
    try {
      karvo_readdata();
      return true;
    } catch (const AbnormalStop&) {
      return false;
    }
  }

  // The "DIMENSIONS:" reader alone, on the map file (data start) or on a
  // file of that name read as a snapshot; false on abnormal termination.
  bool read_dimensions(const std::string& input = "DATA", integer run = 1) {
    assorc::input = input;
    ctrl::mmm = run;
    fnames::iunit = 49;
    fnames::tnam = fnames::inam;
    fnames::filename = fnames::inam.view();
    fnames::section = "MAINPAGE:";
    try {
      karvo_openfile();
      karvo_rddim();
      return true;
    } catch (const AbnormalStop&) {
      return false;
    }
  }

  std::string console() const { return out_.str(); }
  void clear_console() { out_.str(""); }
  std::vector<std::string> console_lines() const {
    std::vector<std::string> lines;
    std::istringstream s(out_.str());
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
  }
  bool said(const std::string& text) const { return console().find(text) != std::string::npos; }
  // The abnormal-termination report quotes the line and names the routine.
  void expect_stop_quoting(const std::string& line, const std::string& routine) const {
    const std::string c = console();
    EXPECT_NE(c.find(" Following is the last read data line:\n " + line), std::string::npos) << c;
    EXPECT_NE(c.find("ERROR: Abnormal termination of KARVO by " + routine), std::string::npos) << c;
  }
  static std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

  TempDir dir_;
  ScopedCwd cwd_{dir_.dir()};
  std::istringstream in_;
  std::ostringstream out_;
};

}  // namespace karvo
