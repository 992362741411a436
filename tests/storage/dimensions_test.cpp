/*
 * Exercises the derivation of table limits from required dimensions and the allocation, resizing
 * and release of the tables sized by them. A test writes required dimensions through e_ndim, and
 * put_nd or allocate_nd turns them into the nd limits that give the tables their extents.
 * Station-data tables, channel tables and harmonic work tables have their own calls, tested
 * separately. Limits and tables are process-wide state, so the fixture resets them around each
 * test and captures the console text, against which the error messages are compared.
 */
#include "engine/storage/dimensions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"

namespace karvo {
namespace {

class Dimensions : public ::testing::Test {
 protected:
  // A table left live by one test would make the next allocate_nd refuse. Some tests here end with
  // tables still allocated and count on these resets. The teardown reset runs while the console
  // streams, members of the fixture, still exist.
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
  }
  void TearDown() override { reset_process_state(); }

  // Returns names rather than a count, so that a release test can ask for an empty list whatever
  // the number of tables.
  std::vector<const char*> allocated_tables() {
    std::vector<const char*> names;
    for_each_nd_table([&](const TableState& t) {
      if (t.allocated) names.push_back(t.name);
    });
    return names;
  }

  std::istringstream in_;
  std::ostringstream out_;
};

TEST_F(Dimensions, LimitsFollowTheRequiredDimensions) {
  constexpr integer kBig = std::numeric_limits<integer>::max();
  struct Case {
    integer n, e, limit;
  };
  // Most numbers take the required dimension with a floor of 1, so -3 gives 1. Number 9 has a
  // floor of 10. Number 13 goes to the next multiple of ten strictly above the request: 19 gives
  // 20, but 20 gives 30. At the largest integer, 2147483647, no higher multiple fits, and the
  // limit is 2147483640.
  const Case cases[] = {
      {1, 0, 1},   {1, 7, 7},    {2, -3, 1},   {58, 4, 4},   {9, 0, 10},   {9, 5, 10},
      {9, 12, 12}, {13, 0, 10},  {13, 1, 10},  {13, 9, 10},  {13, 10, 20}, {13, 19, 20},
      {13, 20, 30}, {13, kBig, kBig / 10 * 10},
      // Dimension numbers without a key size nothing, whatever the table holds.
      {14, 5, 1},  {18, 5, 1},   {20, 5, 1},   {39, 5, 1},   {40, 5, 1},   {69, 5, 1},
      {70, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("N = " + std::to_string(c.n) + ", e = " + std::to_string(c.e));
    // Starting each case from reset dimensions keeps the request of the case before from
    // influencing this one.
    ndde::reset_state();
    ndde::e_ndim(c.n) = c.e;
    put_nd();
    EXPECT_EQ(ndde::nd(c.n), c.limit);
  }
  // The named limit and the numbered one are the same object, so a write through either is seen
  // through the other.
  EXPECT_EQ(&ndde::nd13, &ndde::nd(13));
  EXPECT_EQ(&ndde::nd70, &ndde::nd(70));
}

TEST_F(Dimensions, StationDataLimitsAreLeftToTheStationData) {
  for (integer n : {50, 65, 66, 67, 68}) {
    ndde::e_ndim(n) = 9;
    // Zero serves as a marker here: a derived limit is at least 1, so a zero that is still there
    // after put_nd shows that the entry was passed over.
    ndde::nd(n) = 0;
  }
  put_nd();
  for (integer n : {50, 65, 66, 67, 68}) EXPECT_EQ(ndde::nd(n), 0) << n;
  // Shows that put_nd did run and set the ordinary limits.
  EXPECT_EQ(ndde::nd1, 1);
}

TEST_F(Dimensions, AllocationAndReleaseOfEveryTable) {
  ndde::e_ndim(1) = 5;
  ndde::e_ndim(2) = 3;
  ndde::e_ndim(3) = 4;
  ndde::e_ndim(15) = 7;
  ndde::e_ndim(55) = 3;
  ndde::e_ndim(57) = 6;
  // The starting value -1 is no success code, so a call that forgot to set the status would fail
  // the check.
  integer status = -1;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(out_.str(), "");
  std::size_t count = 0;
  for_each_nd_table([&](const TableState& t) {
    ++count;
    EXPECT_TRUE(t.allocated) << t.name;
    EXPECT_GT(t.size, 0) << t.name;  // every limit is at least 1
  });
  EXPECT_GT(count, 300u);

  // The tables are usable over their whole extent with the limits.
  e_s0::vdc(ndde::nd1, ndde::nd2) = 1.5;
  e_tldyn::psiihmfd(ndde::nd55, ndde::nd57, ndde::nd56, ndde::nd53) = complex(1.0, 2.0);
  // The first extent is twice the limit: with a required dimension of 4 this writes element (8,
  // 4).
  rt_config::tfdata(2 * ndde::nd3, ndde::nd3) = 3.0;

  deallocate_nd();
  EXPECT_TRUE(allocated_tables().empty());
  deallocate_nd();  // a second release does nothing
  EXPECT_TRUE(allocated_tables().empty());
  // The limits and the required dimensions keep their values.
  EXPECT_EQ(ndde::nd1, 5);
  EXPECT_EQ(ndde::e_ndim(15), 7);
}

TEST_F(Dimensions, AllocatingLiveTablesIsRefused) {
  ndde::e_ndim(1) = 5;
  integer status = -1;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  e_s0::vdc(5, 1) = 2.0;

  // The new request must not reach nd1 when the allocation is refused. Otherwise the limit would
  // say 50 while the live vdc still had 5 rows, and loops running to the limit would leave the
  // table.
  ndde::e_ndim(1) = 50;
  allocate_nd(status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out_.str(), " ERROR(ndalloc): Could not allocate table ccin: it is already allocated\n");
  // Neither the limits nor the tables changed.
  EXPECT_EQ(ndde::nd1, 5);
  EXPECT_EQ(e_s0::vdc.extent(1), 5);
  EXPECT_EQ(e_s0::vdc(5, 1), 2.0);

  out_.str("");
  EXPECT_NE(a_storage(), 0);
  EXPECT_EQ(out_.str(), " ERROR(ndalloc): Could not allocate table storl: it is already allocated\n");

  // One table allocated by itself blocks the whole allocation too.
  deallocate_nd();
  // mxinv comes late in the allocation order, after aimfd, yet vdc must get no storage either. A
  // live table therefore has to be noticed before the others are allocated.
  ASSERT_EQ(e_s8::mxinv.allocate(1), kAllocOk);
  out_.str("");
  allocate_nd(status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out_.str(), " ERROR(ndalloc): Could not allocate table mxinv: it is already allocated\n");
  EXPECT_FALSE(e_s0::vdc.allocated());
}

TEST_F(Dimensions, OversizedTableIsRefusedAndNamed) {
  // nd55 x nd55 x nd56 x nd53 complex values cannot be represented in bytes.
  ndde::e_ndim(55) = std::numeric_limits<integer>::max();
  integer status = 0;
  allocate_nd(status);
  // With 2147483647 for nd55, its square alone is about 2^62, and the size of a complex value
  // takes the product past 2^63.
  EXPECT_EQ(status, kAllocOverflow);
  EXPECT_EQ(out_.str(),
            " ERROR(ndalloc): Could not allocate table aimfd: its size in bytes cannot be represented\n");
  EXPECT_FALSE(e_s7mfd::aimfd.allocated());
  EXPECT_TRUE(e_s7mfd::alphamfd.allocated());  // the tables before it
  EXPECT_FALSE(e_s8::mxinv.allocated());       // nothing after it
  EXPECT_FALSE(rt_config::rtcl.allocated());
  // A failed allocation does not undo itself: the tables ahead of the failing one stay live until
  // this release.
  deallocate_nd();
  EXPECT_TRUE(allocated_tables().empty());
}

TEST_F(Dimensions, LineEndNodeListsTakeTheLargerConductorLimit) {
  struct Case {
    integer nd5, nd43, entries;
  };
  // Each length is the larger of the two limits: 3 and 7 give 7, 9 and 2 give 9. With both
  // requests at 0 the limits' floor of 1 leaves one entry.
  for (const Case c : {Case{3, 7, 7}, Case{9, 2, 9}, Case{0, 0, 1}}) {
    ndde::reset_state();
    ndde::e_ndim(5) = c.nd5;
    ndde::e_ndim(43) = c.nd43;
    integer status = -1;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(e_tlint::knodet.size(), c.entries);
    EXPECT_EQ(e_tlint::mnodet.size(), c.entries);
    // Needed before the next case, since allocate_nd refuses while tables are live.
    deallocate_nd();
  }
}

TEST_F(Dimensions, LoadFlowDisplayTables) {
  // Zero counts still give tables with room for one item. The limits become 1 while the required
  // dimensions keep the 0 that was asked for.
  allocate_pf(0, 0, 0, 0, 0);
  for (integer n : {50, 65, 66, 67, 68}) {
    EXPECT_EQ(ndde::nd(n), 1) << n;
    EXPECT_EQ(ndde::e_ndim(n), 0) << n;
  }
  EXPECT_EQ(pf_display::pfbranch.size(), 3);
  // One by 3 by 1 by 2 integers.
  EXPECT_EQ(pf_display::pftwindings.size(), 6);

  // The limits of the station data survive the derivation of the others.
  integer status = -1;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ndde::nd50, 1);

  // A second station-data message replaces the tables with the new counts.
  allocate_pf(4, 2, 5, 3, 6);
  // The counts land in argument order: 4 is nbus and the rows of pfnodes, 5 is dimension 66 and
  // the third extent of pfbranch, 3 the third extent of pftwindings, and 6 is nc, dimension 68 and
  // the third extent of pfconductors.
  EXPECT_EQ(pf_display::nbus, 4);
  EXPECT_EQ(pf_display::nc, 6);
  EXPECT_EQ(ndde::e_ndim(66), 5);
  EXPECT_EQ(pf_display::pfnodes.extent(1), 4);
  EXPECT_EQ(pf_display::pfbranch.extent(3), 5);
  EXPECT_EQ(pf_display::pftwindings.extent(3), 3);
  EXPECT_EQ(pf_display::pfconductors.extent(3), 6);
  pf_display::pfconductors(2, 3, 6, 2) = 7;

  deallocate_pf();
  deallocate_pf();
  EXPECT_FALSE(pf_display::pfdata.allocated());
  EXPECT_FALSE(pf_display::pfconductors.allocated());
  EXPECT_EQ(ndde::nd68, 6);  // counts and limits stay
}

TEST_F(Dimensions, LoadFlowDisplayAllocationFailureStops) {
  // Beyond the memory bound (2^20 x 3 x (2^31 - 1) x 2 integers): nothing is
  // allocated.
  EXPECT_THROW(allocate_pf(0, 1 << 20, 1, std::numeric_limits<integer>::max(), 1), AbnormalStop);
  // rfind with start position 0 can match only at the beginning, so this tests the prefix. The
  // byte count that follows in the message is left open.
  EXPECT_EQ(out_.str().rfind(" Dimension too large for NTWDG: the tables would need ",
                             0),
            0u)
      << out_.str();
  EXPECT_NE(out_.str().find("ERROR: Abnormal termination of KARVO by NDALLOC"), std::string::npos);
  EXPECT_FALSE(pf_display::pfdata.allocated());

  // With no bound the size that cannot be represented fails the allocation.
  out_.str("");
  ::setenv("KARVO_MAX_TABLE_BYTES", "9223372036854775807", 1);
  // The same counts now get past the bound, and the failure comes from the allocation of a single
  // table, which the message names.
  EXPECT_THROW(allocate_pf(0, 1 << 20, 1, std::numeric_limits<integer>::max(), 1), AbnormalStop);
  ::unsetenv("KARVO_MAX_TABLE_BYTES");
  EXPECT_EQ(out_.str().rfind(" ERROR(ndalloc): Could not allocate table pftwindings: its size in bytes cannot be "
                             "represented\n",
                             0),
            0u)
      << out_.str();
}

TEST_F(Dimensions, ChannelTablesAreResizedTogether) {
  ndde::e_ndim(13) = 15;
  integer status = -1;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  // The request of 15 is rounded up to 20. reallocate_pgb below takes its argument as it stands:
  // 10 stays 10, where the derivation would make it 20.
  ASSERT_EQ(ndde::nd13, 20);
  for (integer k = 1; k <= 20; ++k) {
    outppp::mpgbi(k) = k;
    e_s4::pgb(k) = 1.0;
    outppp::pgbname(k) = "CH";
  }

  // Growing keeps the 20 old entries and leaves the new ones zero or blank. Shrinking further down
  // keeps the entries that still fit.
  reallocate_pgb(30);
  EXPECT_EQ(ndde::nd13, 30);
  EXPECT_EQ(e_s4::pgb.size(), 30);
  EXPECT_EQ(outppp::pgbname.size(), 30);
  EXPECT_EQ(outppp::mpgbi.size(), 30);
  for (integer k = 1; k <= 20; ++k) EXPECT_EQ(outppp::mpgbi(k), k);
  EXPECT_EQ(outppp::mpgbi(30), 0);
  EXPECT_EQ(e_s4::pgb(30), 0.0);
  EXPECT_TRUE(outppp::pgbname(30).is_blank());
  e_s4::pgb(ndde::nd13) = 2.0;  // a channel at the limit is inside the table

  reallocate_pgb(10);
  EXPECT_EQ(ndde::nd13, 10);
  EXPECT_EQ(e_s4::pgb.size(), 10);
  EXPECT_EQ(outppp::mpgbi.size(), 10);
  EXPECT_EQ(outppp::mpgbi(10), 10);

  deallocate_nd();
  EXPECT_TRUE(allocated_tables().empty());
}

TEST_F(Dimensions, OutOfMemoryReportReleasesEverything) {
  integer status = -1;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  out_of_memory("E_S7");
  EXPECT_EQ(out_.str(),
            " ERROR(ndalloc): Ran out of memory while allocating common block /E_S7/\n"
            " Quit some applications or increase swap space\n"
            " *********************************************\n");
  EXPECT_TRUE(allocated_tables().empty());
  out_.str("");
  // The error path may be entered before anything was allocated, so the release inside it must
  // cope with tables that are not live.
  out_of_memory("X");  // nothing allocated: harmless
  EXPECT_TRUE(allocated_tables().empty());

  out_.str("");
  chk_nexc();
  EXPECT_EQ(out_.str(), " WARNING: CHK_NEXC is not implemented\n");
}

TEST_F(Dimensions, HarmonicWorkTables) {
  integer status = -1;
  allocate_nd(status);  // all limits 1
  ASSERT_EQ(status, 0);
  // The argument is the length of nlookup, and zero is a valid length: the table is then allocated
  // but empty.
  a_harmimp1_1(0);
  a_harmimp1_2();
  a_harmimp2();
  a_harmimp3();
  EXPECT_EQ(harmimp1::mbus1.size(), 2);
  EXPECT_EQ(harmimp1::nlookup.size(), 0);
  EXPECT_EQ(harmimp1::lmat.size(), 1);
  EXPECT_EQ(harmimp3::yvec.size(), 1);
  EXPECT_TRUE(harmimp2::yl.allocated());
  EXPECT_EQ(harmimp2::yl.size(), 0);

  EXPECT_THROW(a_harmimp1_2(), AbnormalStop);  // still allocated
  EXPECT_EQ(out_.str().rfind(" ERROR(ndalloc): Could not allocate table lmat: it is already allocated\n", 0), 0u);
  EXPECT_NE(out_.str().find("ERROR: Abnormal termination of KARVO by NDALLOC"), std::string::npos);

  // Only the first group is released and allocated again, because the other groups are still live.
  // A negative length counts as 0, so -4 gives an empty nlookup instead of a bad-extent failure.
  d_harmimp1_1();
  a_harmimp1_1(-4);
  EXPECT_EQ(harmimp1::nlookup.size(), 0);
  d_harmimp1_1();
  a_harmimp1_1(5);
  EXPECT_EQ(harmimp1::nlookup.size(), 5);

  // The second pass releases tables that are already gone, which must not stop the program.
  for (int k = 0; k < 2; ++k) {
    d_harmimp1_1();
    d_harmimp1_2();
    d_harmimp2();
    d_harmimp3();
  }
  EXPECT_FALSE(harmimp1::mbus1.allocated());
  EXPECT_FALSE(harmimp1::lmat.allocated());
  EXPECT_FALSE(harmimp2::yl.allocated());
  EXPECT_FALSE(harmimp3::tftmp2.allocated());
}

}  // namespace
}  // namespace karvo
