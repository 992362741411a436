// Fixture of the case-reader tests: a temporary directory as the working
// directory, the console bound to a string, and the engine tables allocated
// for small dimensions with the defaults that the reset before a run sets.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/format.h"
#include "engine/base/fstr.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/support/temp_dir.h"

namespace karvo {

struct CaseDims {
  integer nodes = 8;       // NODES, nd1
  integer subsystems = 2;  // SUBSYS, nd2
  integer subspage = 8;    // SUBSYSPAGE, nd7
  integer pgbs = 3;        // PGBS (nd13 = 10)
  integer branches = 12;   // BRANCHES, nd15
  integer cx = 5;          // CX, nd16
  integer cxmap = 6;       // CXMAP, nd17
  integer nnodes = 30;     // NNODES, nd21
  integer sto = 4;         // STOL .. STOC, nd23 .. nd26
  integer tx = 3;          // TX, nd37
  integer txrx = 4;        // TXRX, nd38
};

class CaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
    cwd_ = std::make_unique<ScopedCwd>(dir_.dir());
  }
  void TearDown() override {
    cwd_.reset();
    reset_process_state();
  }

  // Allocates the tables and presets what the dimension reader, the reset
  // and the parameter reader leave for the section readers.
  void allocate(const CaseDims& d = CaseDims{}, integer per_subsystem = 0) {
    using ndde::e_ndim;
    e_ndim(1) = d.nodes;
    e_ndim(2) = d.subsystems;
    e_ndim(7) = d.subspage;
    e_ndim(13) = d.pgbs;
    e_ndim(15) = d.branches;
    e_ndim(16) = d.cx;
    e_ndim(17) = d.cxmap;
    e_ndim(21) = d.nnodes;
    for (int n = 23; n <= 26; ++n) e_ndim(n) = d.sto;
    e_ndim(37) = d.tx;
    e_ndim(38) = d.txrx;
    integer status = 0;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
    e_s0::allocate_ssdim_array(ndde::nd2, status);
    ASSERT_EQ(status, 0);
    ndde::use_subsysdim = per_subsystem;
    int2::nmat = e_ndim(2);
    outppp::jplt = e_ndim(13);
    fnames::tnam = "case.map";
    e_s1::delt = 50e-6;
    for (integer s = 1; s <= ndde::nd2; ++s) {
      ideal::gonmax(s) = 1e8;
      int2::glvl(s) = 0.001;
    }
    for (integer k = 1; k <= ndde::nd13; ++k) outppp::pgbname(k) = "PGB";
  }

  // The subsystem matrices, as the driver has them allocated after
  // "SUBSYSDIM:".
  void matrices() {
    integer status = 0;
    e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
    ASSERT_EQ(status, 0);
  }

  // Writes a file of the fixture.
  void file(const std::string& name, const std::string& contents) { dir_.file(name, contents); }

  // Writes a file and opens it on the file stack.
  void open(const std::string& name, const std::string& contents) {
    file(name, contents);
    fnames::filename = name;
    karvo_openfile();
  }

  // Opens the file and lets the line reader make its first keyword current.
  void start(const std::string& name, const std::string& contents) {
    open(name, contents);
    rdcmnt();
  }

  std::string out() const { return out_.str(); }

  // One console line as the free-format rule writes it.
  static std::string line(std::initializer_list<FValue> values) { return free_format(values); }

  // True when the console output holds this exact line.
  bool has_line(const std::string& l) const {
    std::istringstream s(out_.str());
    std::string x;
    while (std::getline(s, x))
      if (x == l) return true;
    return false;
  }

  // The call must end the simulation with these lines on the console and
  // the routine named in the report.
  template <class F>
  void expect_stop(F f, const std::vector<std::string>& lines, const std::string& routine) {
    EXPECT_THROW(f(), AbnormalStop);
    for (const std::string& l : lines) EXPECT_TRUE(has_line(l)) << "missing line [" << l << "] in\n" << out();
    EXPECT_TRUE(has_line(" ERROR: Abnormal termination of KARVO by " + FStr<12>(routine).str())) << out();
  }

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  std::istringstream in_;
  std::ostringstream out_;
};

}  // namespace karvo
