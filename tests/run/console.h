// Fixture for tests of console reports: a fresh engine state with unit 6
// bound to a string, split into lines on demand.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/base/units.h"
#include "engine/run/reset.h"

namespace karvo {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
  }
  void TearDown() override { reset_process_state(); }

  // Everything written on unit 6 so far, as lines; clears it.
  std::vector<std::string> take_lines() {
    std::vector<std::string> lines;
    std::istringstream s(out_.str());
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    out_.str("");
    return lines;
  }
  std::string take() {
    std::string t = out_.str();
    out_.str("");
    return t;
  }

  std::istringstream in_;
  std::ostringstream out_;
};

using Lines = std::vector<std::string>;

}  // namespace karvo
