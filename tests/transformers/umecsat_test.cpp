// The saturation enable ramp of a UMEC core in its classic and configured
// forms, and the branch-flux output.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/transformers/umecsat.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

// Each test drives the ramp routines step by step through process-wide state: steps() sets the
// clock and counters, the body calls the routine, and the observer reads umec::ramp and
// umec::injcur back. Since that state outlives a test object, it is reset both before and after
// every test.
class UmecRampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
    nettest::Dims d;
    d.nodes = 2;
    d.stor = 64;
    d.more = {{3, 2}, {4, 2}};
    ASSERT_TRUE(nettest::allocate(d, 1e-3));
    e_s5::jset = 1;
  }
  void TearDown() override { reset_process_state(); }

  // Calls `body` once per step of 1 ms from time zero to `end`, with the
  // storage pointers reset as each pass does, and `observe` after it.
  void steps(real end, const std::function<void()>& body, const std::function<void(real)>& observe) {
    // Time is computed as k times 1 ms rather than summed, so rounding does not build up. The
    // 1e-12 slack keeps the end point in: an end of 0.3 gives 301 calls, k = 0 to 300.
    for (integer k = 0; k * 1e-3 <= end + 1e-12; ++k) {
      e_s1::time = k * 1e-3;
      e_s1::timezero = k == 0;
      karvo_resetdsd();
      rt_config::nrtcf = 1;
      body();
      observe(e_s1::time);
    }
  }
  // The weight of a ramp of half a cycle of f Hz that starts at t0.
  static real rising(real t, real t0, real f) { return t < t0 ? 0.0 : std::min(1.0, 2.0 * f * (t - t0)); }

  std::istringstream in_;
  std::ostringstream out_;
};

TEST_F(UmecRampTest, ClassicRampRisesAndFallsOverHalfACycle) {
  integer enable = 0;
  steps(
      0.3,
      [&] {
        // On from 0.1 s up to but not including 0.2 s; the slack stops rounding in k * 1e-3 from
        // moving either edge by a step.
        enable = e_s1::time >= 0.1 - 1e-12 && e_s1::time < 0.2 - 1e-12 ? 1 : 0;
        umecsat5(enable, 1, 50.0);
        EXPECT_EQ(e_s2::nexc, 5);
      },
      [&](real t) {
        // At 50 Hz the slope is 100 per second, so the weight is 0.5 at 0.105 s and 1 from 0.11 s.
        // The fall mirrors it: 0.5 at 0.205 s, 0 from 0.21 s.
        real want = rising(t, 0.1, 50.0);
        if (t >= 0.2 - 1e-12) want = std::max(0.0, 1.0 - 100.0 * (t - 0.2));
        EXPECT_NEAR(umec::ramp(1), want, 1e-9) << t;
        // The injection flag follows the ramp, not the enable, so it stays 1 during the fall
        // although enable is already 0.
        EXPECT_EQ(umec::injcur(1), umec::ramp(1) >= 1e-10 ? 1 : 0) << t;
      });
  EXPECT_TRUE(out_.str().empty()) << out_.str();
}

TEST_F(UmecRampTest, ClassicRampIsFullAtTimeZeroAndFallsBackTo50Hz) {
  real at_zero = -1.0, later = -1.0;
  steps(
      0.02, [&] { umecsat5(1, 1, 0.0); },
      [&](real t) {
        if (t == 0.0) at_zero = umec::ramp(1);
        if (t > 0.015) later = umec::ramp(1);
      });
  EXPECT_EQ(at_zero, 1.0);
  EXPECT_EQ(later, 1.0);
  EXPECT_NE(out_.str().find("Warning: Trafo"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("frequency is 0 or negative"), std::string::npos);
  // The assumed 50 Hz gives a slope of 2 * 50 = 100 per second and a ramp length of 1 / 100 = 0.01
  // s.
  EXPECT_EQ(e_s2::stor(4), 100.0);
  EXPECT_EQ(e_s2::stor(5), 0.01);
  // Switched off, it falls over the 10 ms of the assumed 50 Hz.
  e_s1::timezero = false;
  // The fall counts from the first call with enable 0, at 0.05 s; k = 11 and 12 check that it
  // stops at zero.
  for (integer k = 0; k <= 12; ++k) {
    e_s1::time = 0.05 + k * 1e-3;
    karvo_resetdsd();
    umecsat5(0, 1, 0.0);
    EXPECT_NEAR(umec::ramp(1), std::max(0.0, 1.0 - 100.0 * k * 1e-3), 1e-9) << k;
  }
  EXPECT_EQ(umec::injcur(1), 0);
}

TEST_F(UmecRampTest, ConfiguredRampStartsFromZeroAndFallsBackTo60Hz) {
  struct Case {
    real f;
    real half;  // length of the ramp
    bool warned;
  };
  for (const Case& c : {Case{50.0, 0.01, false}, Case{-1.0, 1.0 / 120.0, true}}) {
    out_.str("");
    // Both cases share one fixture, so integer storage and captured output are cleared between
    // them.
    storage::stori.fill(0);
    steps(
        0.02,
        [&] {
          if (e_s1::timezero) {
            umecsat1_cfg(c.f);
            // Configuration runs only at time zero; putting the counter back to 1 lets the run
            // call start where it does in later steps.
            rt_config::nrtcf = 1;
          }
          umecsat1_exe(1, 1);
          EXPECT_EQ(rt_config::nrtcf, 3);
          EXPECT_EQ(storage::nstori, 2);
          EXPECT_EQ(storage::nstorf, 3);
        },
        [&](real t) { EXPECT_NEAR(umec::ramp(1), std::min(1.0, t / c.half), 1e-9) << c.f << " " << t; });
    EXPECT_EQ(umec::injcur(1), 1);
    EXPECT_EQ(out_.str().find("Frequency is 0 or negative, assuming 60Hz") != std::string::npos, c.warned)
        << out_.str();
  }
}

TEST_F(UmecRampTest, SwitchOffDuringARisingRampFallsFromFull) {
  integer enable = 1;
  steps(
      0.03,
      [&] {
        enable = e_s1::time < 0.005 - 1e-12 ? 1 : 0;
        umecsat5(enable, 1, 50.0);
      },
      [&](real t) {
        if (t >= 0.005 - 1e-12) {
          // The expected fall starts at 1 in the switch-off step itself, passes 0.5 at 10 ms and
          // reaches 0 at 15 ms.
          EXPECT_NEAR(umec::ramp(1), std::max(0.0, 1.0 - 100.0 * (t - 0.005)), 1e-9) << t;
        }
      });
}

TEST_F(UmecRampTest, BranchFluxesGoToStorageAndTheClaimIsAlways19) {
  umec::bn(1) = 5;
  // All 23 fluxes are filled though the core has five branches, so copying too many would
  // overwrite the -7 marker in stor(9).
  for (integer b = 1; b <= 23; ++b) umec::dphi(b, 1) = 0.1 * b;
  e_s2::nexc = 3;
  e_s2::stor(4 + 5) = -7.0;  // beyond the core's five branches
  fplot19(1);
  // The pointer moves by 19 whatever the branch count: 3 + 19 = 22.
  EXPECT_EQ(e_s2::nexc, 22);
  for (integer b = 1; b <= 5; ++b) EXPECT_EQ(e_s2::stor(3 + b), 0.1 * b) << b;
  EXPECT_EQ(e_s2::stor(9), -7.0);
}

TEST_F(UmecRampTest, ASetOutsideTheCaseStops) {
  karvo_resetdsd();
  EXPECT_THROW(umecsat5(1, 2, 50.0), AbnormalStop);
  EXPECT_NE(out_.str().find("transformer set 2 is not a set of this case"), std::string::npos) << out_.str();
}

}  // namespace
}  // namespace karvo
