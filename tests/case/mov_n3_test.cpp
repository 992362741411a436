// The arrester protection logic of the bundled case (page MOV_N3) run in
// process step by step: its inputs reach it through the arguments, as the
// capacitor-bank page passes them from its page storage, and its trips
// live in its own page storage.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "case/pages.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6;

class MovN3 : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
    using ndde::e_ndim;
    e_ndim(2) = 1;
    e_ndim(21) = 2;  // the node map of the one instance
    e_ndim(22) = 1;
    e_ndim(24) = 49;
    e_ndim(25) = 48;
    e_ndim(28) = 40;  // the comparators' and ON-delays' component storage
    e_ndim(29) = 40;
    integer status = 0;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
    int2::nmat = 1;
    e_s1::delt = kDt;
  }
  void TearDown() override { reset_process_state(); }

  // One DSDYN pass at step k (not a time-zero step, which would open the
  // page's data file): set 1's energies and currents (A, B, C), set
  // 2's, the inhibit input; the commands of both sets.
  void step(int k, const double (&set1)[6], const double (&set2)[6], double inhibit, integer (&c1)[3],
            integer (&c2)[3]) {
    e_s1::time = k * kDt;
    e_s1::firststep = k == 0;
    karvo_resetdsd();
    const real a1[6] = {set2[0], set2[1], set2[2], set2[3], set2[4], set2[5]};
    const real a4[9] = {set1[0], set1[1], set1[2], set1[3], set1[4], set1[5], 57950.0, 15.9, inhibit};
    try {
      mov_n3dyn(a1, c1, c2, a4);
    } catch (...) {
      ADD_FAILURE() << "stopped at step " << k << ":\n" << out_.str();
      throw;
    }
  }

  std::istringstream in_;
  std::ostringstream out_;
};

TEST_F(MovN3, TripsLatchAfterTheirDelaysOnly) {
  // What one input (set, position in its six values) carries at step k;
  // the step at which the set's command of that phase falls to 0 (-1:
  // never).
  struct Case {
    const char* what;
    int set, position;
    std::function<double(int)> value;
    int trip;
  };
  const Case cases[] = {
      {"energy at the limit", 1, 0, [](int) { return 57950.0; }, -1},
      // 0.45 ms is 9 steps from the step where the comparison turns true.
      {"energy above the limit", 1, 0, [](int k) { return k >= 5 ? 57950.5 : 100.0; }, 14},
      {"energy later lower again", 1, 2, [](int k) { return k >= 5 && k < 20 ? 60000.0 : 100.0; }, 14},
      // 0.7 ms is 14 steps; two excursions of 13 steps with a step between.
      {"short current excursions", 1, 1, [](int k) { return (k % 14) < 13 ? 16.0 : 10.0; }, -1},
      {"negative current", 1, 3, [](int k) { return k >= 3 ? -16.0 : 0.0; }, 17},
      {"current of set 2, phase C", 2, 5, [](int k) { return k >= 2 ? 20.0 : 0.0; }, 16},
      {"energy of set 2, phase B", 2, 2, [](int) { return 60000.0; }, 9},
  };
  for (const Case& c : cases) {
    SetUp();
    const int phase = c.position / 2;
    for (int k = 0; k < 40; ++k) {
      double set1[6] = {}, set2[6] = {};
      (c.set == 1 ? set1 : set2)[c.position] = c.value(k);
      integer c1[3] = {-1, -1, -1}, c2[3] = {-1, -1, -1};
      step(k, set1, set2, 0.0, c1, c2);
      for (int p = 0; p < 3; ++p) {
        const bool tripped = c.trip >= 0 && k >= c.trip && p == phase;
        ASSERT_EQ((c.set == 1 ? c1 : c2)[p], tripped ? 0 : 1) << c.what << ", step " << k << ", phase " << p;
        ASSERT_EQ((c.set == 1 ? c2 : c1)[p], 1) << c.what << ", step " << k << ", the other set";
      }
    }
  }
}

TEST_F(MovN3, TheInhibitInputClosesEveryBypassAndTheArgumentsAreKept) {
  const double set1[6] = {1, 2, 3, 4, 5, 6}, set2[6] = {7, 8, 9, 10, 11, 12};
  integer c1[3], c2[3];
  step(0, set1, set2, 1.0, c1, c2);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(c1[p], 0);
    EXPECT_EQ(c2[p], 0);
  }
  // Real 1-6 and 7-15 hold the two input arguments, integer 38-43 the
  // commands; integer 1-6 stay untouched.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(nebisv3::stof(1 + k), set2[k]);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(nebisv3::stof(7 + k), set1[k]);
  EXPECT_EQ(nebisv3::stof(13), 57950.0);
  EXPECT_EQ(nebisv3::stof(15), 1.0);
  for (int k = 38; k <= 43; ++k) EXPECT_EQ(nebisv3::stoi(k), 0);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(nebisv3::stoi(k), 0);
  EXPECT_EQ(nebisv3::stoi(30), 1);
}

}  // namespace
}  // namespace karvo
