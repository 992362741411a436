// The contract of the generated page routines: what a page instance takes
// from the case tables on entry in each of its four forms.
#include "engine/run/page.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/link/exchange.h"
#include "engine/link/frontend.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "tests/support/fake_frontend.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

// Like a page with two local nodes, three branches, two integer and three
// real saved locals, two output channels and one control value.
constexpr PageClaims kPage{.nodes = 2, .branches = 3, .stoi = 2, .stof = 3, .pgb = 2, .cx = 1};

class Page : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
    using ndde::e_ndim;
    e_ndim(1) = 10;   // nodes of a subsystem
    e_ndim(2) = 1;    // subsystems
    e_ndim(15) = 10;  // branches
    e_ndim(13) = 4;   // output channels
    e_ndim(16) = 5;   // control values
    e_ndim(17) = 2;   // control index lists
    e_ndim(21) = 10;  // node map: station 2, two instances of 4
    e_ndim(22) = 3;   // page instances
    e_ndim(24) = 4;
    e_ndim(25) = 6;
    integer status = 0;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
    int2::nmat = 1;
    // Station: subsystem 0, no nodes; two instances of the page in
    // subsystem 1 with their global nodes.
    const integer map[] = {0, 0, 1, 0, 7, 9, 1, 0, 2, 3};
    for (integer k = 1; k <= 10; ++k) nebisv3::node(k) = map[k - 1];
    nebisv3::cxmap(1) = 3;
    nebisv3::cxmap(2) = 5;
    nebisv3::cx(3) = 0.75;
    nebisv3::cx(5) = -2.0;
  }
  void TearDown() override { reset_process_state(); }

  struct Seen {
    integer ss, call, node_base, branch_base, stoi, stof, pgb, cx;
    integer node1, node2;
  };
  // The station and the two page instances in one form; what each instance
  // of the page took.
  void pass(PageForm form, Seen seen[2]) {
    PageInstance station(form, {});
    EXPECT_EQ(station.call_no, 1);
    EXPECT_EQ(station.ss, 0);
    for (int k = 0; k < 2; ++k) {
      PageInstance pg(form, kPage);
      seen[k] = {pg.ss, pg.call_no, pg.node_base, pg.branch_base, pg.stoi_base, pg.stof_base, pg.pgb_base,
                 pg.cx_base, pg.node(1), pg.node(2)};
      if (form == PageForm::kDsdyn) {
        EXPECT_EQ(pg.cx(1), k == 0 ? 0.75 : -2.0);
      }
      pg.leave();
    }
    station.leave();
  }

  std::istringstream in_;
  std::ostringstream out_;
};

TEST_F(Page, EveryFormTakesTheSameNumbersAndDsoutFindsDsdynsStorage) {
  Seen dyn[2], out[2], begin_dyn[2], begin_out[2];
  karvo_resetdsd();
  pass(PageForm::kDsdyn, dyn);
  EXPECT_EQ(nebisv3::ntxfr, 3);
  EXPECT_EQ(nebisv3::nstoi, 4);
  EXPECT_EQ(nebisv3::nstof, 6);
  EXPECT_EQ(nebisv3::npgb, 4);
  EXPECT_EQ(nebisv3::ncx, 2);
  EXPECT_EQ(nebisv3::nnode, 10);
  EXPECT_EQ(nebisv3::nbrch(1), 6);
  EXPECT_EQ(nebisv3::ncall_no, 4);
  // The page-instance table holds the storage bases at each entry.
  EXPECT_EQ(nebisv3::txfr(3, 2), 2);
  EXPECT_EQ(nebisv3::txfr(3, 3), 3);

  // The main page after the station: call number 2, node base 4, its
  // subsystem in node-map entry 3.
  EXPECT_EQ(dyn[0].call, 2);
  EXPECT_EQ(dyn[0].node_base, 4);
  EXPECT_EQ(dyn[0].ss, 1);
  EXPECT_EQ(dyn[0].node1, 7);
  EXPECT_EQ(dyn[0].node2, 9);
  EXPECT_EQ(dyn[1].call, 3);
  EXPECT_EQ(dyn[1].node_base, 8);
  EXPECT_EQ(dyn[1].node1, 2);
  EXPECT_EQ(dyn[1].branch_base, 3);
  EXPECT_EQ(dyn[1].stoi, 2);
  EXPECT_EQ(dyn[1].stof, 3);
  EXPECT_EQ(dyn[1].pgb, 2);
  EXPECT_EQ(dyn[1].cx, 1);

  karvo_resetdso();
  pass(PageForm::kDsout, out);
  EXPECT_EQ(nebisv3::ncx, 2);  // DSOUT takes no control values
  EXPECT_EQ(nebisv3::nstoi, 4);
  karvo_resetdsd();
  pass(PageForm::kDsdynBegin, begin_dyn);
  karvo_resetdso();
  pass(PageForm::kDsoutBegin, begin_out);
  EXPECT_EQ(nebisv3::ntxfr, 0);
  EXPECT_EQ(nebisv3::nstoi, 0);
  EXPECT_EQ(nebisv3::npgb, 0);
  for (int k = 0; k < 2; ++k) {
    for (const Seen* s : {&out[k], &begin_dyn[k], &begin_out[k]}) {
      EXPECT_EQ(s->ss, dyn[k].ss);
      EXPECT_EQ(s->call, dyn[k].call);
      EXPECT_EQ(s->node_base, dyn[k].node_base);
      EXPECT_EQ(s->branch_base, dyn[k].branch_base);
      EXPECT_EQ(s->node1, dyn[k].node1);
    }
    EXPECT_EQ(out[k].stoi, dyn[k].stoi);
    EXPECT_EQ(out[k].stof, dyn[k].stof);
    EXPECT_EQ(out[k].pgb, dyn[k].pgb);
  }
}

TEST_F(Page, SavedLocalsAndChannelsLiveInTheTables) {
  karvo_resetdsd();
  PageInstance station(PageForm::kDsdyn, {});
  PageInstance a(PageForm::kDsdyn, kPage);
  PageInstance b(PageForm::kDsdyn, kPage);
  b.stof(1) = 4.5;
  b.stoi(2) = 8;
  b.pgb(2) = 1.25;
  EXPECT_EQ(nebisv3::stof(4), 4.5);
  EXPECT_EQ(nebisv3::stoi(4), 8);
  EXPECT_EQ(e_s4::pgb(4), 1.25);
  EXPECT_EQ(b.branch(1), 4);
}

TEST_F(Page, ClaimsBeyondTheirLimitsEndTheSimulation) {
  karvo_resetdsd();
  PageInstance station(PageForm::kDsdyn, {});
  PageInstance a(PageForm::kDsdyn, kPage);
  PageInstance b(PageForm::kDsdyn, kPage);
  EXPECT_THROW(PageInstance(PageForm::kDsdyn, kPage), AbnormalStop);  // a fourth instance
  EXPECT_NE(out_.str().find("dimension exceeded"), std::string::npos);
}

TEST_F(Page, BadNumbersFromTheMapFileAreRefused) {
  // A page with branches in an instance without a subsystem.
  nebisv3::node(3) = 0;
  karvo_resetdsd();
  PageInstance station(PageForm::kDsdyn, {});
  EXPECT_THROW(PageInstance(PageForm::kDsdyn, kPage), AbnormalStop);
  // A control index outside the control values.
  nebisv3::node(3) = 1;
  nebisv3::cxmap(1) = 6;
  karvo_resetdsd();
  PageInstance s2(PageForm::kDsdyn, {});
  PageInstance pg(PageForm::kDsdyn, kPage);
  EXPECT_THROW(pg.cx(1), AbnormalStop);
  EXPECT_THROW(pg.node(3), AbnormalStop);
}

TEST_F(Page, AtTimeZeroThePageDataFileIsPositionedForEachPass) {
  TempDir dir;
  ScopedCwd cwd(dir.dir());
  dir.file("P.dta", "VOLTAGES:\n 1 2.0\nDATADSD:\n dsd line\nDATADSO:\n dso line\nENDPAGE:\n");
  e_s1::timezero = true;
  for (PageForm form : {PageForm::kDsdyn, PageForm::kDsout}) {
    if (form == PageForm::kDsdyn) {
      karvo_resetdsd();
    } else {
      karvo_resetdso();
    }
    PageInstance station(form, {});
    PageInstance pg(form, kPage, "P.dta");
    EXPECT_EQ(fnames::iunit, 50);
    std::string line;
    ASSERT_TRUE(unit(50).read_record(line));
    EXPECT_EQ(line, form == PageForm::kDsdyn ? " dsd line" : " dso line");
    pg.leave();
    EXPECT_EQ(fnames::iunit, 49);
  }
  // After time zero nothing is opened.
  e_s1::timezero = false;
  karvo_resetdsd();
  PageInstance station(PageForm::kDsdyn, {});
  PageInstance pg(PageForm::kDsdyn, kPage, "missing.dta");
  EXPECT_EQ(fnames::iunit, 49);
  pg.leave();
  EXPECT_EQ(fnames::iunit, 49);
}

TEST(Display, CallsSendOnlyWhileTheFrontEndIsConnected) {
  reset_process_state();
  FakeFrontEnd fe;
  Exchange link;
  ASSERT_TRUE(link.Connect("127.0.0.1", fe.port()));
  ASSERT_TRUE(fe.accept());
  exNEBIS = &link;
  nebisv3::guisoc = 0;
  nebis_agi2(2, 77, 1, "BOpen1");
  nebis_agrg2(2, 77, 1.5, "P");
  nebis_agr(5, 2.5, "X");
  nebisv3::guisoc = 1;
  nebis_agi2(2, 77, 2, "BOpen1");
  nebis_agrg2(3, 78, 123456.0, "Q ");
  nebis_agr(5, 2.5, "X");
  using T = FeType;
  // The first message the front end sees is the first one sent while
  // connected.
  ASSERT_TRUE(fe.run({FakeFrontEnd::Expect{{T::I, T::I, T::I, T::I, T::S}, FeMessage{12, 2, 77, 2, std::string("BOpen1")}},
                      FakeFrontEnd::Expect{{T::I, T::I, T::I, T::S, T::S},
                                           FeMessage{13, 3, 78, std::string("1.235e+05"), std::string("Q ")}},
                      FakeFrontEnd::Expect{{T::I, T::I, T::I, T::R, T::S}, FeMessage{11, -1, 5, 2.5, std::string("X")}}}))
      << fe.error();
  exNEBIS = nullptr;
  reset_process_state();
}

}  // namespace
}  // namespace karvo
