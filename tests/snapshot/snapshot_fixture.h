// Fixture of the snapshot tests: a temporary working directory, the console
// bound to a string, and the state of a small controls-only case (no
// network subsystem) set up in the engine's tables, with every storage kind,
// map table and channel in use.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/run/reset.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/support/temp_dir.h"

namespace karvo {

// The state of the case after step 400: every count is small and every
// table holds distinct values.
inline void controls_case_state() {
  using ndde::e_ndim;
  const std::pair<int, integer> counts[] = {
      {9, 5},  {10, 2}, {13, 3}, {16, 2}, {17, 2}, {21, 4}, {22, 2}, {23, 2}, {24, 1}, {25, 2}, {26, 1},
      {27, 1}, {28, 2}, {29, 2}, {30, 1}, {61, 1}, {62, 1}, {63, 2}, {64, 1}, {51, 1}, {52, 1}, {59, 1},
      {60, 1}, {7, 1},  {37, 1}, {38, 1}};
  for (const auto& [n, v] : counts) e_ndim(n) = v;
  integer status = 0;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  e_s0::allocate_ssdim_array(ndde::nd2, status);
  ASSERT_EQ(status, 0);
  int2::nmat = 0;
  versin::version = 4.5;
  e_s1::time = 0.02;
  e_s1::delt = 5e-5;
  e_s1::print = 2.5e-4;
  ctrl::iii = 400;
  outppp::pmax = 2.0;
  outppp::pmin = -2.0;
  assorc::title = "Controls only";
  fnames::mapname = "case.map";
  fnames::snam = "snap";
  fnames::rtsnam = "runtime.snp";

  nebisv3::stol(1) = true;
  nebisv3::stol(2) = false;
  nebisv3::stoi(1) = 401;
  nebisv3::stof(1) = 4.5;
  nebisv3::stof(2) = 5e-5;
  nebisv3::stoc(1) = complex(-5e-5, 0.25);
  e_s2::stor(1) = 0.0;
  e_s2::stor(2) = -1.25;
  storage::storl(1) = true;
  storage::stori(1) = -7;
  storage::stori(2) = 12;
  storage::storf(1) = 2.0;
  storage::storf(2) = -2.0;
  storage::storc(1) = complex(4.5, -5e-5);
  rt_config::rtcl(1) = false;
  rt_config::rtci(1) = 3;
  rt_config::rtcf(1) = 0.25;
  rt_config::rtcf(2) = 5e-5;
  rt_config::rtcc(1) = complex(0.0, 2.0);
  storage::stxfrl(1) = true;
  storage::stxfri(1) = 401;
  storage::stxfrf(1) = -5e-5;
  storage::stxfrc(1) = complex(2.0, 0.0);
  e_s4::pgb(1) = 4.5;
  e_s4::pgb(2) = -1.25;
  e_s4::pgb(3) = 0.0;
  const integer node[] = {0, 0, 0, 0};
  for (integer k = 1; k <= 4; ++k) nebisv3::node(k) = node[k - 1];
  nebisv3::subs(1) = 1;
  radiolinks::tx(1) = 0.25;
  radiolinks::txrx(1) = 1;
  nebisv3::cx(1) = 0.25;
  nebisv3::cx(2) = -2.0;
  nebisv3::cxmap(1) = 1;
  nebisv3::cxmap(2) = 2;
  outppp::jplt = 3;
  outppp::mplt = 2;
  outppp::mpgbi(1) = 3;
  outppp::mpgbi(2) = 1;
  outppp::pgbname(1) = "Input u";
  outppp::pgbname(2) = "C-pole output";
  outppp::pgbname(3) = "";
}


class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { reset_process_state(); }

  void fresh() {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    fnames::iunit = 49;
    ctrl::mmm = 1;
    ctrl::nrun = 1;
    ctrl::firstrun = 1;
    fnames::rtsnam = "runtime.snp";
  }

  void case_state() { controls_case_state(); }

  // Writes a snapshot; false when it ended by abnormal termination.
  bool write() {
    try {
      karvo_writesnap();
      return true;
    } catch (const AbnormalStop&) {
      return false;
    }
  }

  // One run of a snapshot start from the file that fnames::inam names.
  bool read(integer run = 1) {
    ctrl::mmm = run;
    fnames::iunit = 49;
    assorc::input = "SNAP";
    try {
      karvo_readsnap();
      return true;
    } catch (const AbnormalStop&) {
      return false;
    }
  }

  std::string console() const { return out_.str(); }
  bool said(const std::string& text) const { return console().find(text) != std::string::npos; }
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
  }

  TempDir dir_;
  ScopedCwd cwd_{dir_.dir()};
  std::istringstream in_;
  std::ostringstream out_;
};

}  // namespace karvo
