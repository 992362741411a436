// The control-library test rig itself: limits, the run driver's pointer
// checks, the console sinks and save/resume.
#include "tests/support/control_rig.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/abnormal_stop.h"
#include "engine/base/report.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo::ctlrig {
namespace {

TEST(ControlRig, AClaimBeyondTheLimitEndsTheRunNamingTheKind) {
  ControlRig rig(RigLimits{.storf = 3});
  rig.dsdyn = [] { claim_storf(4); };
  rig.start();
  EXPECT_THROW(rig.step(), AbnormalStop);
  EXPECT_TRUE(has_line(rig.lines(), "KARVO: STORF array dimension exceeded"));
}

TEST(ControlRig, AClaimThatDependsOnThePathIsCaughtByThePointerCheck) {
  ControlRig rig;
  // Steps 0 to 2 claim two locations and step 3 claims three. Blocks claim by position, so a count
  // that changes between steps would shift the storage of whatever claims after it.
  rig.dsdyn = [] { claim_stor(ctrl::iii < 3 ? 2 : 3); };
  rig.start();
  rig.run(3);
  EXPECT_THROW(rig.step(), AbnormalStop);
  EXPECT_TRUE(has_line(rig.lines(), "ERROR: Storage Pointers have become Corrupt!"));
}

TEST(ControlRig, StepsSetTheFlagsAndTimeOfTheRunLoop) {
  ControlRig rig({}, 1e-3);
  std::vector<integer> zero;
  std::vector<real> times;
  integer configured = 0;
  // A call outside time zero would add 100, so the total of 1 shows one call, made with the flag
  // set.
  rig.configure = [&] { configured += e_s1::timezero ? 1 : 100; };
  rig.dsdyn = [&] {
    zero.push_back(e_s1::timezero ? 1 : 0);
    times.push_back(e_s1::time);
  };
  rig.run_from_start(3);
  EXPECT_EQ(configured, 1);
  EXPECT_EQ(zero, (std::vector<integer>{1, 0, 0}));
  EXPECT_EQ(times, (std::vector<real>{0.0, 1e-3, 2e-3}));
}

TEST(ControlRig, TheStubNetworkRunsBetweenThePasses) {
  ControlRig rig;
  std::vector<real> seen;
  rig.dsdyn = [&] { seen.push_back(e_s0::vdc(1, 1)); };
  // Step 0 writes 1 and step 1 writes 11. The first pass therefore sees what the network left in
  // the step before, and dsout sees the value of its own step: 0, 1, then 1, 11.
  rig.network = [] { e_s0::vdc(1, 1) = 10.0 * ctrl::iii + 1.0; };
  rig.dsout = [&] { seen.push_back(e_s0::vdc(1, 1)); };
  rig.run_from_start(2);
  EXPECT_EQ(seen, (std::vector<real>{0.0, 1.0, 1.0, 11.0}));
}

TEST(ControlRig, WarningsAreParsedFromTheConsole) {
  ControlRig rig;
  karvo_warn(7, 42, 1, "Frequency must be greater than zero");
  const std::vector<Warning> w = rig.warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].text, "Frequency must be greater than zero");
  EXPECT_EQ(w[0].id1, 7);
  EXPECT_EQ(w[0].id2, 42);
}

// A counter in storage survives a save and resume, and the resumed run
// goes on without the time-zero set-up.
TEST(ControlRig, ResumeRestoresStorageAndStartsWithoutTimeZero) {
  Saved s;
  {
    ControlRig rig;
    rig.dsdyn = [] {
      Loc<real> x = claim_stor(1);
      Loc<integer> n = claim_stori(1);
      // Five steps take x from 100 to 105 and n from the zero start to 5.
      if (e_s1::timezero) x(1) = 100.0;
      x(1) += 1.0;
      n(1) += 1;
    };
    rig.run_from_start(5);
    s = rig.save();
  }
  ControlRig rig;
  real value = 0.0;
  integer count = 0;
  // Starts true, so the check for false also shows that the step has run.
  bool zero = true;
  rig.dsdyn = [&] {
    Loc<real> x = claim_stor(1);
    Loc<integer> n = claim_stori(1);
    zero = e_s1::timezero;
    if (e_s1::timezero) x(1) = 100.0;
    x(1) += 1.0;
    n(1) += 1;
    value = x(1);
    count = n(1);
  };
  rig.resume(s);
  EXPECT_EQ(ctrl::iii, 5);
  rig.step();
  EXPECT_FALSE(zero);
  // The sixth step adds one to the restored 105 and 5. Had the time-zero branch run again, x would
  // be 101.
  EXPECT_EQ(value, 106.0);
  EXPECT_EQ(count, 6);
}

// The invariant helpers find the faults they are meant to find.
TEST(ControlRigInvariants, AHiddenStateOutsideStorageBreaksResume) {
  real hidden = 0.0;  // state kept outside positional storage
  BlockCase c{.name = "hidden", .claims = {.stor = 1}, .call = [&](integer, Trace& t) {
                claim_stor(1);
                hidden += 1.0;
                t.push_back(hidden);
              }};
  // EXPECT_NONFATAL_FAILURE passes only when the helper reports exactly one non-fatal failure
  // whose text holds "value". The counter is captured by reference and is not part of the saved
  // storage, so a resumed run does not repeat the same trace.
  EXPECT_NONFATAL_FAILURE(expect_resume_identical(c), "value");
}

TEST(ControlRigInvariants, AMiscountedClaimIsReported) {
  BlockCase c{.name = "miscounted", .claims = {.storf = 2}, .call = [](integer, Trace&) { claim_storf(3); }};
  EXPECT_NONFATAL_FAILURE(expect_claims(c), "expected");
}

TEST(ControlRigInvariants, ABlockReachingPastItsClaimIsFound) {
  // Reads its neighbour's location through the table instead of its claim.
  BlockCase c{.name = "reaching", .claims = {.stor = 1}, .call = [](integer, Trace& t) {
                // Read before the claim, nexc is the offset of this instance: at 0 its own
                // location is 1 and it reads 2, otherwise it reads 1, which belongs to the
                // instance at offset 0.
                const integer base = e_s2::nexc;
                claim_stor(1)(1) += 1.0;
                t.push_back(e_s2::stor(base == 0 ? 2 : 1));
              }};
  EXPECT_NONFATAL_FAILURE(expect_instances_independent(c), "value");
}

TEST(ControlRigInvariants, ABlockRelyingOnTheZeroStartRepeats) {
  BlockCase c{.name = "counter", .claims = {.stor = 1, .rtci = 1},
              .call = [](integer, Trace& t) {
                // Nothing sets x at time zero, so the block needs storage that starts at zero:
                // with the 3 written by configure, the trace runs 3, 6, 9.
                Loc<real> x = claim_stor(1);
                Loc<integer> k = claim_rtci(1);
                x(1) += k(1);
                t.push_back(x(1));
              },
              .configure = [] { claim_rtci(1)(1) = 3; },
              .configure_claims = {.rtci = 1}};
  expect_invariants(c);
}

}  // namespace
}  // namespace karvo::ctlrig
