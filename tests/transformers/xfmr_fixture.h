// Fixture of the coupled-winding tests: a temporary working directory, the
// console bound to a string, the engine tables allocated with winding
// dimensions, "TRANSFORMERS:" sections read from small data files, and the
// subsystem matrices and the network solution of the network builder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/transformer_input.h"
#include "engine/network/network.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/network/network_builder.h"
#include "tests/support/temp_dir.h"

namespace karvo {

// A small dense matrix, row-major, for the expected values.
using Mat = std::vector<std::vector<real>>;

inline Mat zeros(std::size_t n) { return Mat(n, std::vector<real>(n, 0.0)); }
inline Mat identity(std::size_t n) {
  Mat a = zeros(n);
  for (std::size_t i = 0; i < n; ++i) a[i][i] = 1.0;
  return a;
}
inline Mat mul(const Mat& a, const Mat& b) {
  Mat c = zeros(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j)
      for (std::size_t l = 0; l < a.size(); ++l) c[i][j] += a[i][l] * b[l][j];
  return c;
}
inline Mat add(const Mat& a, const Mat& b, real f = 1.0) {
  Mat c = a;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j) c[i][j] += f * b[i][j];
  return c;
}
inline Mat scale(const Mat& a, real f) { return add(zeros(a.size()), a, f); }
// Inverse by Gauss elimination with partial pivoting.
inline Mat inverse(Mat a) {
  const std::size_t n = a.size();
  Mat b = identity(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::abs(a[i][k]) > std::abs(a[p][k])) p = i;
    std::swap(a[k], a[p]);
    std::swap(b[k], b[p]);
    const real d = a[k][k];
    for (std::size_t j = 0; j < n; ++j) {
      a[k][j] /= d;
      b[k][j] /= d;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const real f = a[i][k];
      for (std::size_t j = 0; j < n; ++j) {
        a[i][j] -= f * a[k][j];
        b[i][j] -= f * b[k][j];
      }
    }
  }
  return b;
}

class TransformerTest : public ::testing::Test {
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

  // Tables for `subsystems` subsystems of `nodes` nodes each (all in use),
  // `windings` windings per set (nd3) and `sets` sets (nd4); chatter
  // removal off so that every step is one plain solution.
  void allocate(integer subsystems, integer nodes, real dt, integer windings = 4, integer sets = 4,
                integer branches = 8) {
    nettest::Dims d;
    d.nodes = nodes;
    d.subsystems = subsystems;
    d.branches = branches;
    d.more = {{3, windings}, {4, sets}, {7, 4}, {21, 16}};
    ASSERT_TRUE(nettest::allocate(d, dt));
    for (integer ss = 1; ss <= subsystems; ++ss) {
      nettest::set_nodes(ss, nodes);
      options::rmchatter(ss) = false;
      temp1::stabck(ss) = false;
    }
  }

  // Maps global node i to subsystem ss_of[i - 1], as a "MAP:" line of the
  // new style does.
  void map_subsystems(const std::vector<integer>& ss_of) {
    fnames::tnam = "case.map";
    nebisv3::ss_ref_style = "NEW";
    for (std::size_t i = 0; i < ss_of.size(); ++i) nebisv3::testss(static_cast<integer>(i) + 1) = ss_of[i];
  }

  // Reads `body` as a "TRANSFORMERS:" section of a data file that goes on
  // with `tail`; false when the reader ended by abnormal termination. The
  // file stack is left empty.
  bool read(const std::string& body, const std::string& tail = "ENDFILE:\n") {
    dir_.file("xfmr.dta", "TRANSFORMERS:\n" + body + tail);
    fnames::iunit = 49;
    fnames::filename = "xfmr.dta";
    bool ok = true;
    try {
      karvo_openfile();
      rdcmnt();
      dsmint(0);
    } catch (const AbnormalStop&) {
      ok = false;
    }
    while (fnames::iunit > 49) karvo_closefile();
    return ok;
  }

  // The conductance matrix of subsystem ss.
  static real gm(integer ss, integer i, integer j) {
    FView<real, 2> g;
    e_s0::assign_gm_ptr(ss, g);
    return g(i, j);
  }
  static bool filled(integer ss, integer i, integer j) {
    FView<logical, 2> f;
    e_s0::assign_filled_ptr(ss, f);
    return f(i, j);
  }

  // The leading n x n block of a set's table.
  static Mat block(const FArray<real, 3>& t, integer set, integer n) {
    Mat a = zeros(static_cast<std::size_t>(n));
    for (integer i = 1; i <= n; ++i)
      for (integer j = 1; j <= n; ++j) a[i - 1][j - 1] = t(i, j, set);
    return a;
  }

  std::string console() const { return out_.str(); }
  bool said(const std::string& text) const { return console().find(text) != std::string::npos; }

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  std::istringstream in_;
  std::ostringstream out_;
};

inline void expect_near(const Mat& got, const Mat& want, real tol, const std::string& what) {
  for (std::size_t i = 0; i < want.size(); ++i)
    for (std::size_t j = 0; j < want.size(); ++j)
      EXPECT_NEAR(got[i][j], want[i][j], tol * (1.0 + std::abs(want[i][j]))) << what << " (" << i + 1 << ","
                                                                               << j + 1 << ")";
}

}  // namespace karvo
