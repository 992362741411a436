/*
 * Dirties the global engine state on purpose and checks that reset_process_state brings it back to
 * its start values. The test resets once for a known base, allocates tables and writes values that
 * differ from the start values into several modules, then resets again and reads them back. The
 * state belongs to the whole process, so without the reset it would carry over from one test to
 * the next.
 */
#include "engine/run/reset.h"

#include <gtest/gtest.h>

#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {
namespace {

TEST(ProcessState, ResetReleasesEveryTableAndRestoresStartValues) {
  reset_process_state();
  ndde::e_ndim(1) = 4;
  ndde::e_ndim(2) = 2;
  integer status = -1;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  e_s0::allocate_ssdim_array(ndde::nd2, status);
  e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  ASSERT_EQ(status, 0);
  allocate_pf(1, 1, 1, 1, 1);
  a_harmimp1_1(3);
  a_harmimp3();
  e_s2::nexc = 12;
  storage::nstorf = 9;
  storage::this_ = 4;
  nebisv3::ncall_no = 7;
  nebisv3::ss_ref_style = "NEW";
  rt_config::nrtcc = 3;
  rt_config::umecsatdata(20) = 1.0;
  harmimp::harm_num = 2;
  harmimp::harm_var(2, 5) = 1.0;
  e_s7::tstepmin = 3.0;
  e_s7ph::npnt1(2) = 5;
  int2::nmat = 2;
  ndde::use_subsysdim = 1;

  reset_process_state();

  for_each_nd_table([](const TableState& t) { EXPECT_FALSE(t.allocated) << t.name; });
  EXPECT_FALSE(e_s0::ssdim.allocated());
  EXPECT_FALSE(e_s0::gm.allocated());
  EXPECT_FALSE(pf_display::pfbranch.allocated());
  EXPECT_FALSE(harmimp1::nlookup.allocated());
  EXPECT_FALSE(harmimp3::li.allocated());
  EXPECT_EQ(ndde::nd1, 0);
  EXPECT_EQ(ndde::e_ndim(1), 0);
  EXPECT_EQ(ndde::use_subsysdim, 0);
  EXPECT_EQ(e_s2::nexc, 0);
  // These indices and counters start at 1, while nexc and nmat start at 0, so a reset that merely
  // zeroed the modules would fail here.
  EXPECT_EQ(storage::nstorf, 1);
  EXPECT_EQ(storage::this_, 1);
  EXPECT_EQ(nebisv3::ncall_no, 1);
  EXPECT_TRUE(nebisv3::ss_ref_style.is_blank());
  EXPECT_EQ(rt_config::nrtcc, 1);
  EXPECT_EQ(rt_config::umecsatdata(20), 0.0);
  EXPECT_EQ(harmimp::harm_num, 0);
  EXPECT_EQ(harmimp::harm_var(2, 5), 0.0);
  EXPECT_EQ(e_s7::tstepmin, 1e99);
  EXPECT_EQ(e_s7ph::npnt1(2), 0);
  EXPECT_EQ(int2::nmat, 0);
}

}  // namespace
}  // namespace karvo
