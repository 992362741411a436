#include "engine/storage/positional.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "engine/base/abnormal_stop.h"
#include "engine/base/format.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {
namespace {

class PositionalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
  }
  void TearDown() override { reset_process_state(); }
  // Every limit L, the tables allocated from the limits.
  void allocate(integer limit) {
    for (int k = 1; k <= 70; ++k) ndde::e_ndim(k) = limit;
    integer status = -1;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
    out_.str("");
  }
  std::string console() const { return out_.str(); }

  std::istringstream in_;
  std::ostringstream out_;
};

// One storage kind: its claim (returning the table index of the first
// claimed location and the count) and its pointer.
struct KindCase {
  const char* name;
  int dimension;  // the limit is nd<dimension>
  std::function<std::pair<std::int64_t, std::int64_t>(integer)> claim;
  std::function<integer&()> pointer;
  bool component;
};

template <class T>
std::pair<std::int64_t, std::int64_t> at(const Loc<T>& v, FArray<T, 1>& table) {
  return {v.data() - table.data() + 1, v.size()};
}

#define KIND(NAME, DIM, FN, TABLE, PTR, COMPONENT) \
  KindCase { NAME, DIM, [](integer n) { return at(FN(n), TABLE); }, []() -> integer& { return PTR; }, COMPONENT }

TEST_F(PositionalTest, ClaimsUpToTheLimitAndStopBeyondIt) {
  const KindCase kinds[] = {
      KIND("STOR", 10, claim_stor, e_s2::stor, e_s2::nexc, true),
      KIND("STORL", 27, claim_storl, storage::storl, storage::nstorl, true),
      KIND("STORI", 28, claim_stori, storage::stori, storage::nstori, true),
      KIND("STORF", 29, claim_storf, storage::storf, storage::nstorf, true),
      KIND("STORC", 30, claim_storc, storage::storc, storage::nstorc, true),
      KIND("RTCL", 61, claim_rtcl, rt_config::rtcl, rt_config::nrtcl, false),
      KIND("RTCI", 62, claim_rtci, rt_config::rtci, rt_config::nrtci, false),
      KIND("RTCF", 63, claim_rtcf, rt_config::rtcf, rt_config::nrtcf, false),
      KIND("RTCC", 64, claim_rtcc, rt_config::rtcc, rt_config::nrtcc, false),
      KIND("STXFRL", 51, claim_stxfrl, storage::stxfrl, storage::nstxfrl, false),
      KIND("STXFRI", 52, claim_stxfri, storage::stxfri, storage::nstxfri, false),
      KIND("STXFRF", 59, claim_stxfrf, storage::stxfrf, storage::nstxfrf, false),
      KIND("STXFRC", 60, claim_stxfrc, storage::stxfrc, storage::nstxfrc, false),
      KIND("STOL", 23, claim_stol, nebisv3::stol, nebisv3::nstol, false),
      KIND("STOI", 24, claim_stoi, nebisv3::stoi, nebisv3::nstoi, false),
      KIND("STOF", 25, claim_stof, nebisv3::stof, nebisv3::nstof, false),
      KIND("STOC", 26, claim_stoc, nebisv3::stoc, nebisv3::nstoc, false),
      KIND("NODE", 21, claim_node, nebisv3::node, nebisv3::nnode, false),
      KIND("PGB", 13, claim_pgb, e_s4::pgb, nebisv3::npgb, false),
      KIND("CXMAP", 17, claim_cxmap, nebisv3::cxmap, nebisv3::ncx, false),
  };
  for (const KindCase& k : kinds) {
    reset_process_state();
    bind_console(in_, out_);
    allocate(4);
    karvo_resetdsd();
    const integer limit = ndde::nd(k.dimension);  // 4, or 10 for the output channels
    const integer start = k.pointer();
    EXPECT_TRUE(start == 0 || start == 1) << k.name;
    EXPECT_EQ(k.claim(limit - 1), (std::pair<std::int64_t, std::int64_t>{1, limit - 1})) << k.name;
    EXPECT_EQ(k.pointer(), start + limit - 1) << k.name;
    EXPECT_EQ(k.claim(0).second, 0) << k.name;
    EXPECT_EQ(k.claim(1), (std::pair<std::int64_t, std::int64_t>{limit, 1})) << k.name;  // the last location
    EXPECT_THROW(k.claim(1), AbnormalStop) << k.name;
    EXPECT_EQ(k.pointer(), start + limit) << k.name;  // nothing was claimed
    const std::string expected = std::string(" KARVO: ") + k.name + " array dimension exceeded\n" +
                                 free_format({"Required Dimension:", limit + 1}) + "\n";
    EXPECT_EQ(console().rfind(expected, 0), 0U) << console();
    EXPECT_EQ(console().find("The storage is set by NEBIS") != std::string::npos, k.component) << k.name;
    EXPECT_NE(console().find(std::string("by CLAIM_") + k.name), std::string::npos) << console();
  }
}

TEST_F(PositionalTest, ClaimedLocationsAreTheTablesLocations) {
  allocate(10);
  karvo_resetdsd();
  claim_stor(2);
  const Loc<real> a = claim_stor(3);  // count pointer: stor(3..5)
  a(1) = 1.5;
  a(3) = 2.5;
  EXPECT_EQ(e_s2::stor(3), 1.5);
  EXPECT_EQ(e_s2::stor(5), 2.5);
  claim_storf(4);
  const Loc<real> f = claim_storf(1);  // next free: storf(5)
  f(1) = 7.0;
  EXPECT_EQ(storage::storf(5), 7.0);
  EXPECT_EQ(storage::nstorf, 6);
  EXPECT_THROW(claim_storf(-1), AbnormalStop);
}

// A block taken at the pointer is the block the next claim gives, checked
// against the limit as a claim is, and the pointer stays until the claim.
TEST_F(PositionalTest, NextBlockIsTheNextClaimWithThePointerLeftInPlace) {
  allocate(10);
  karvo_resetdsd();
  claim_stor(2);
  claim_rtcf(3);
  const Loc<real> s = next_stor(4);
  const Loc<real> r = next_rtcf(5);
  EXPECT_EQ(e_s2::nexc, 2);
  EXPECT_EQ(rt_config::nrtcf, 4);
  EXPECT_EQ(s.data(), claim_stor(4).data());
  EXPECT_EQ(r.data(), claim_rtcf(5).data());
  EXPECT_EQ(e_s2::nexc, 6);
  EXPECT_EQ(rt_config::nrtcf, 9);
  EXPECT_THROW(next_stor(5), AbnormalStop);
  EXPECT_EQ(e_s2::nexc, 6);
  EXPECT_NE(console().find("KARVO: STOR array dimension exceeded"), std::string::npos) << console();
}

TEST_F(PositionalTest, PageInstanceRowsBranchBasesAndCallNumbers) {
  ndde::e_ndim(2) = 1;
  ndde::e_ndim(15) = 4;
  ndde::e_ndim(22) = 2;
  integer status = -1;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  int2::nmat = 1;
  karvo_resetdsd();
  EXPECT_EQ(claim_txfr(), 1);
  EXPECT_EQ(claim_txfr(), 2);
  EXPECT_THROW(claim_txfr(), AbnormalStop);
  EXPECT_EQ(claim_nbrch(1, 3), 0);
  EXPECT_EQ(claim_nbrch(1, 1), 3);
  EXPECT_THROW(claim_nbrch(1, 1), AbnormalStop);
  EXPECT_EQ(claim_call_no(), 1);
  EXPECT_EQ(claim_call_no(), 2);
  karvo_resetdso();
  EXPECT_EQ(nebisv3::nbrch(1), 0);
  EXPECT_EQ(claim_call_no(), 1);
}

TEST_F(PositionalTest, ResetsBeforeEachPass) {
  ndde::e_ndim(1) = 3;
  ndde::e_ndim(2) = 1;
  integer status = -1;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  int2::nmat = 1;
  int2::nmb(1) = 1;
  int2::ll(1, 1) = 2;
  e_s0::ccin(1, 1) = 5.0;
  e_s0::ccin(2, 1) = 6.0;
  e_s0::ggin(2, 1) = 7.0;
  for (integer* p : {&e_s2::nexc, &storage::nstorl, &storage::nstori, &storage::nstorf, &storage::nstorc,
                     &rt_config::nrtcl, &rt_config::nrtci, &rt_config::nrtcf, &rt_config::nrtcc,
                     &storage::nstxfrl, &storage::nstxfri, &storage::nstxfrf, &storage::nstxfrc,
                     &nebisv3::nstol, &nebisv3::nstoi, &nebisv3::nstof, &nebisv3::nstoc, &nebisv3::nvar,
                     &nebisv3::npgb, &nebisv3::nnode, &nebisv3::nsubs, &nebisv3::ntxfr, &nebisv3::nxfmr,
                     &radiolinks::ntxrx, &nebisv3::ncx, &nebisv3::ncall_no, &storage::this_, &nebisv3::nbrch(1)})
    *p = 9;

  karvo_resetdso();
  // DSOUT keeps component, run-time configuration and page storage and the
  // control index pointer.
  for (integer v : {e_s2::nexc, storage::nstorf, rt_config::nrtcf, nebisv3::nstol, nebisv3::ncx, nebisv3::nvar,
                    storage::this_})
    EXPECT_EQ(v, 9);
  for (integer v : {nebisv3::npgb, nebisv3::ntxfr, nebisv3::nnode, nebisv3::nsubs, nebisv3::nxfmr,
                    radiolinks::ntxrx, nebisv3::nbrch(1)})
    EXPECT_EQ(v, 0);
  for (integer v : {storage::nstxfrl, storage::nstxfri, storage::nstxfrf, storage::nstxfrc, nebisv3::ncall_no})
    EXPECT_EQ(v, 1);
  EXPECT_EQ(e_s0::ccin(2, 1), 6.0);

  karvo_resetdsd();
  for (integer v : {e_s2::nexc, nebisv3::nstol, nebisv3::nstoi, nebisv3::nstof, nebisv3::nstoc, nebisv3::nvar,
                    nebisv3::ncx})
    EXPECT_EQ(v, 0);
  for (integer v : {storage::nstorl, storage::nstori, storage::nstorf, storage::nstorc, rt_config::nrtcl,
                    rt_config::nrtci, rt_config::nrtcf, rt_config::nrtcc, storage::this_})
    EXPECT_EQ(v, 1);
  // Injections are cleared at the injection nodes only.
  EXPECT_EQ(e_s0::ccin(2, 1), 0.0);
  EXPECT_EQ(e_s0::ggin(2, 1), 0.0);
  EXPECT_EQ(e_s0::ccin(1, 1), 5.0);
}

// One step of a case whose classic model claims `n` locations of stor.
void step(integer n) {
  karvo_resetdsd();
  claim_stor(n);
  claim_storf(2);
  karvo_resetdso();
  karvo_chknexc();
}

TEST_F(PositionalTest, NexcCheckCatchesAComponentClaimingDifferentlyOnALaterStep) {
  allocate(10);
  step(3);  // the reference
  step(3);
  e_s1::time = 0.5;
  EXPECT_THROW(step(2), AbnormalStop);
  const std::string expected =
      " ***************************************************\n"
      " ERROR: Storage Pointers have become Corrupt!\n"
      " This usually occurs when user-written subroutines\n"
      " incorrectly increment NEXCx or NSTORx pointers\n"
      " when using IF/ELSE/ENDIF logic.\n"
      " It also occurs when using invalid snapshot files!\n"
      "\n"
      " User Pointer values:\n"
      " Values At:    TIME=0           0.500000     Sec.\n"
      "  NEXC    =         3             2\n"
      "  NSTORC  =         1             1\n"
      "  NSTORF  =         3             3\n"
      "  NSTORI  =         1             1\n"
      "  NSTORL  =         1             1\n"
      " NEBIS Pointer values:\n"
      "  NSTOL   =         0             0\n"
      "  NSTOI   =         0             0\n"
      "  NSTOF   =         0             0\n"
      "  NSTOC   =         0             0\n"
      "  NVAR    =         0             0\n"
      "  NNODE   =         0             0\n"
      "  NSUBS   =         0             0\n"
      "  NTXFR   =         0             0\n"
      " Check user-written models to ensure these pointers\n"
      " are incremented by the same amount each time step.\n"
      "\n";
  EXPECT_EQ(console().substr(0, expected.size()), expected);
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by CHKNEXC"), std::string::npos);
}

// A snapshot start: the restored pointers stand before the first step; a
// step of the case claims 3 of stor and 2 of storf, and its page tree 4 of
// stof and 7 node-map entries. The snapshot's page-tree counts are those of
// its "DIMENSIONS:" (the map file's), which may exceed what a step uses;
// its component counts are what a step claims.
TEST_F(PositionalTest, ASnapshotStartChecksComponentsAgainstTheRestoredPointersAndPagesAgainstItsFirstStep) {
  struct Case {
    const char* what;
    integer nexc, nstof, nnode;  // restored
    int runs;                    // runs of the series
    int bad_step;                // a step (1-based over the series) whose page tree claims 5 of stof; 0 none
    bool stops;
  };
  const Case cases[] = {
      {"restored counts as a step uses them", 3, 4, 7, 1, 0, false},
      {"declared page counts above what a step uses", 3, 8, 10, 1, 0, false},
      {"the same over a series of three runs", 3, 8, 10, 3, 0, false},
      {"a component count that is not what a step claims", 2, 4, 7, 1, 0, true},
      {"a page tree that claims differently on a later step", 3, 8, 10, 1, 3, true},
      {"... also on a later run of the series", 3, 8, 10, 2, 5, true},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    allocate(20);
    bool stopped = false;
    int n = 0;
    try {
      for (int run = 1; run <= c.runs; ++run) {
        karvo_resetdsd();
        e_s2::nexc = c.nexc;
        storage::nstorf = 3;
        nebisv3::nstof = c.nstof;
        nebisv3::nnode = c.nnode;
        karvo_chknexc_restored();
        for (int k = 0; k < 3; ++k) {
          ++n;
          karvo_resetdsd();
          claim_stor(3);
          claim_storf(2);
          claim_stof(n == c.bad_step ? 5 : 4);
          claim_node(7);
          karvo_resetdso();
          karvo_chknexc();
        }
      }
    } catch (const AbnormalStop&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, c.stops) << c.what << "\n" << console();
    if (c.stops) {
      EXPECT_NE(console().find("ERROR: Storage Pointers have become Corrupt!"), std::string::npos) << c.what;
    }
  }
}

TEST_F(PositionalTest, RunTimeConfigurationCheck) {
  allocate(10);
  // The configuration pass writes three reals; the execution routine reads two.
  karvo_resetdsd();
  claim_rtcf(3);
  karvo_resetdso();
  karvo_chknrtc();
  karvo_resetdsd();
  claim_rtcf(2);
  karvo_resetdso();
  EXPECT_THROW(karvo_chknrtc(), AbnormalStop);
  EXPECT_NE(console().find(" incorrectly increment NRTCx pointers\n"), std::string::npos);
  EXPECT_NE(console().find("\n  NRTCF  =          4             3\n"), std::string::npos) << console();
  EXPECT_NE(console().find("by CHKNRTC"), std::string::npos);
  EXPECT_EQ(console().find("NEBIS Pointer values:"), std::string::npos);
}

// A block held by a configuration routine is claimed again at its place in
// every later pass: the claims after it find the locations they had in the
// configuration pass, in the DSDYN pass or past the switch to DSOUT, and a
// held block at the end is passed before the check.
TEST_F(PositionalTest, HeldRunTimeConfigurationBlocksKeepTheirPlaceInEveryPass) {
  allocate(20);
  auto configure = [] {
    karvo_resetdsd();
    claim_rtcf(3);
    claim_rtcf_held(2);
    const Loc<real> b = claim_rtcf(1);
    b(1) = 42.0;
    karvo_resetdso();
    claim_rtcf_held(1);  // the first claim of DSOUT
    claim_rtcf(2);
    claim_rtcf_held(4);  // the last of the pass
  };
  configure();
  EXPECT_EQ(rt_config::nrtcf, 14);
  karvo_chknrtc();
  for (integer step = 0; step < 3; ++step) {
    karvo_resetdsd();
    claim_rtcf(3);
    // A model that reads its block at the pointer before claiming it (an
    // induction machine) finds the same block as the claim.
    EXPECT_EQ(next_rtcf(1)(1), 42.0) << step;
    const Loc<real> b = claim_rtcf(1);
    EXPECT_EQ(b(1), 42.0) << step;
    EXPECT_EQ(b.data() - rt_config::rtcf.data() + 1, 6) << step;
    karvo_resetdso();
    EXPECT_EQ(claim_rtcf(2).data() - rt_config::rtcf.data() + 1, 8) << step;
    karvo_pass_held_rtcf();
    EXPECT_NO_THROW(karvo_chknrtc()) << console();
  }
  // Each configuration pass of a run holds its blocks anew.
  rt_config::rtcf_held.fill(0);
  configure();
  EXPECT_EQ(rt_config::nrtcf, 14);
}

TEST_F(PositionalTest, TransferCheckAfterBothPasses) {
  allocate(10);
  // DSDYN writes five real transfer values, DSOUT reads them back.
  for (int s = 0; s < 2; ++s) {
    karvo_resetdsd();
    claim_stxfrf(5);
    karvo_chktxfrs();
    karvo_resetdso();
    claim_stxfrf(5);
    karvo_chktxfrs();
  }
  // A DSOUT that reads four.
  karvo_resetdsd();
  claim_stxfrf(5);
  karvo_chktxfrs();
  karvo_resetdso();
  claim_stxfrf(4);
  EXPECT_THROW(karvo_chktxfrs(), AbnormalStop);
  EXPECT_NE(console().find("\n  NSTXFRL  =        1             1\n"
                           "  NSTXFRI  =        1             1\n"
                           "  NSTXFRF  =        6             5\n"
                           "  NSTXFRC  =        1             1\n"),
            std::string::npos)
      << console();
  EXPECT_NE(console().find("by CHKTXFRS"), std::string::npos);
}

TEST_F(PositionalTest, FirstStepRecordsTheStorageUsed) {
  allocate(10);
  int2::nmat = 2;
  e_s0::mbus(1) = 3;
  e_s0::mbus(2) = 7;
  e_s5::jset = 1;
  e_s5::msiz(1) = 2;
  karvo_resetdsd();
  claim_stor(5);
  claim_storl(1);
  claim_stori(2);
  claim_storf(3);
  claim_storc(4);
  claim_rtcf(2);
  claim_stxfrc(1);
  karvo_chkstor();
  using ndde::e_ndim;
  EXPECT_EQ(e_ndim(1), 7);
  EXPECT_EQ(e_ndim(2), 2);
  EXPECT_EQ(e_ndim(3), 2);
  EXPECT_EQ(e_ndim(4), 1);
  EXPECT_EQ(e_ndim(10), 5);
  EXPECT_EQ(e_ndim(27), 1);
  EXPECT_EQ(e_ndim(28), 2);
  EXPECT_EQ(e_ndim(29), 3);
  EXPECT_EQ(e_ndim(30), 4);
  EXPECT_EQ(e_ndim(60), 1);
  EXPECT_EQ(e_ndim(59), 0);
  EXPECT_EQ(e_ndim(63), 2);
  EXPECT_EQ(console(), "");

  // Use above a limit (set behind the claims' back) is reported and stops.
  e_s2::nexc = 11;
  storage::nstorc = 13;
  EXPECT_THROW(karvo_chkstor(), AbnormalStop);
  EXPECT_EQ(console().rfind(" KARVO: STOR array dimension exceeded\n"
                            " Required Dimension:          11\n"
                            " KARVO: STORC array dimension exceeded\n"
                            " Required Dimension:          12\n"
                            " The storage is set by NEBIS by adding up\n"
                            " the storage requirements as specified by\n"
                            " the #STORAGE: syntax in each component.\n",
                            0),
            0U)
      << console();
  EXPECT_NE(console().find("by CHKSTOR"), std::string::npos);
}

TEST_F(PositionalTest, ACaseWithoutComponentsKeepsTheResetValues) {
  allocate(1);
  for (int s = 0; s < 3; ++s) {
    karvo_resetdsd();
    karvo_chktxfrs();
    karvo_resetdso();
    karvo_chktxfrs();
    karvo_chkstor();
    karvo_chknexc();
    karvo_chknrtc();
  }
  EXPECT_EQ(ptrchk::nexc_ref(1), 0);
  EXPECT_EQ(ptrchk::nexc_ref(2), 1);
  EXPECT_EQ(console(), "");
}

}  // namespace
}  // namespace karvo
