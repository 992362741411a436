/*
 * Tests the subsystem matrices gm, rdc, filled and temfil in their two storage modes. Mode 0 holds
 * them as three-dimensional tables with nd1 rows and columns per subsystem, mode 1 as one record
 * per subsystem with its own size. Callers get views through the assign functions and need not
 * know the mode. The order is fixed: ssdim is allocated and filled first, then the matrices are
 * allocated from it. The mode in force at that allocation holds until the release, whatever
 * use_subsysdim says later.
 */
#include "engine/storage/matrices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"

namespace karvo {
namespace {

using e_s0::SsRecord;

// The matrices, limits and mode are process-wide, so each test starts and ends with a reset.
class Matrices : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
  }
  void TearDown() override { reset_process_state(); }

  // nd1 = nodes, nd2 = subsystems, ssdim = sizes; allocates in the given mode.
  integer allocate(integer mode, integer nodes, const std::vector<integer>& sizes) {
    // The limits are set directly, without put_nd, so a test gets exactly the node and subsystem
    // counts it names.
    ndde::use_subsysdim = mode;
    ndde::nd1 = nodes;
    ndde::nd2 = static_cast<integer>(sizes.size());
    integer status = -1;
    // This expects ssdim not to be live. A test that calls the helper a second time must run
    // deallocate_ss first.
    e_s0::allocate_ssdim_array(ndde::nd2, status);
    EXPECT_EQ(status, 0);
    for (std::size_t k = 0; k < sizes.size(); ++k) e_s0::ssdim(static_cast<integer>(k + 1)) = sizes[k];
    e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
    return status;
  }

  std::istringstream in_;
  std::ostringstream out_;
  // Gives a record pointer a non-null start, so that a null afterwards proves that assign_ss_ptr
  // wrote it.
  SsRecord dummy_;
};

// The digits spell the position, so a mixed-up index shows in the value: subsystem 2, row 3,
// column 4 gives 234, and with row and column swapped 243. This is unique while the indices stay
// below 10.
real pattern(integer ss, integer row, integer col) { return 100.0 * ss + 10.0 * row + col; }

// The parameter is the value given to use_subsysdim.
class MatrixModes : public Matrices, public ::testing::WithParamInterface<integer> {};

TEST_P(MatrixModes, ViewsReachTheStoredElements) {
  const integer mode = GetParam();
  // Sizes equal to the node count give 4 by 4 matrices in both modes, so the same expectations
  // serve both.
  ASSERT_EQ(allocate(mode, 4, {4, 4, 4}), 0);
  for (integer k = 1; k <= 3; ++k) {
    ASSERT_EQ(e_s0::ss_matrix_size(k), 4);
    FView<real, 2> g;
    e_s0::assign_gm_ptr(k, g);
    ASSERT_EQ(g.extent(1), 4);
    ASSERT_EQ(g.extent(2), 4);
    for (integer c = 1; c <= 4; ++c)
      for (integer r = 1; r <= 4; ++r) g(r, c) = pattern(k, r, c);
  }
  // Every (row, column, subsystem) holds its own value, in the stored table.
  for (integer k = 1; k <= 3; ++k) {
    SsRecord* rec = nullptr;
    e_s0::assign_ss_ptr(k, rec);
    EXPECT_EQ(rec != nullptr, mode == 1);
    for (integer c = 1; c <= 4; ++c)
      for (integer r = 1; r <= 4; ++r) {
        // Reads the storage itself, not a second view, so an error shared by writing and reading
        // through views cannot hide.
        const real stored = mode == 1 ? rec->gm(r, c) : e_s0::gm(r, c, k);
        EXPECT_EQ(stored, pattern(k, r, c)) << k << " " << r << " " << c;
      }
  }
  // The other three matrices are separate tables of the same shape.
  FView<real, 2> f;
  e_s0::assign_rdc_ptr(2, f);
  f(1, 3) = -5.0;
  FView<logical, 2> fl;
  FView<logical, 2> tf;
  e_s0::assign_filled_ptr(2, fl);
  e_s0::assign_temfil_ptr(2, tf);
  fl(1, 3) = true;
  tf(3, 1) = true;
  FView<real, 2> g;
  e_s0::assign_gm_ptr(2, g);
  // The write of -5 to rdc at the same place must leave gm at 213.
  EXPECT_EQ(g(1, 3), pattern(2, 1, 3));
  if (mode == 0) {
    EXPECT_EQ(e_s0::rdc(1, 3, 2), -5.0);
    EXPECT_TRUE(e_s0::filled(1, 3, 2));
    EXPECT_TRUE(e_s0::temfil(3, 1, 2));
  } else {
    EXPECT_EQ(e_s0::ss(2).rdc(1, 3), -5.0);
    EXPECT_TRUE(e_s0::ss(2).filled(1, 3));
    EXPECT_TRUE(e_s0::ss(2).temfil(3, 1));
  }
}

TEST_P(MatrixModes, EveryCallLeavesEmptyMatricesAndADiagonalPattern) {
  const integer mode = GetParam();
  ASSERT_EQ(allocate(mode, 3, {3, 3}), 0);
  // The expected state after an allocation: gm and rdc zero, temfil all false, and filled true on
  // the diagonal only. It is run after the first allocation and again after one that finds the
  // tables in use.
  auto check = [](const char* when) {
    SCOPED_TRACE(when);
    for (integer k = 1; k <= 2; ++k) {
      FView<real, 2> g, r;
      FView<logical, 2> f, t;
      e_s0::assign_gm_ptr(k, g);
      e_s0::assign_rdc_ptr(k, r);
      e_s0::assign_filled_ptr(k, f);
      e_s0::assign_temfil_ptr(k, t);
      for (integer c = 1; c <= 3; ++c)
        for (integer i = 1; i <= 3; ++i) {
          EXPECT_EQ(g(i, c), 0.0);
          EXPECT_EQ(r(i, c), 0.0);
          EXPECT_EQ(f(i, c), i == c);
          EXPECT_FALSE(t(i, c));
        }
      // The factor tables are known to be clear until a writer says it
      // wrote them.
      EXPECT_TRUE(e_s0::factors_clear(k));
    }
  };
  check("first call");
  // Numbers outside 1 to 2 are no subsystems and must not be reported as clear.
  EXPECT_FALSE(e_s0::factors_clear(0));
  EXPECT_FALSE(e_s0::factors_clear(3));
  // What was read from the matrices under one generation holds until a
  // fill of every subsystem or the next clear; a triangularization's own
  // writes keep it.
  const std::uint64_t cleared = e_s0::matrices_generation();
  // A subsystem number withdraws the clear mark of that subsystem alone and keeps the generation.
  // Zero, used below, stands for all subsystems and also moves the generation on, so values
  // remembered from the matrices no longer count as current.
  e_s0::mark_factors_written(2);
  EXPECT_TRUE(e_s0::factors_clear(1));
  EXPECT_FALSE(e_s0::factors_clear(2));
  EXPECT_EQ(e_s0::matrices_generation(), cleared);
  e_s0::mark_factors_written(0);
  EXPECT_FALSE(e_s0::factors_clear(1));
  const std::uint64_t filled = e_s0::matrices_generation();
  EXPECT_NE(filled, cleared);
  // Stamp everything, then allocate again: the same tables, cleared.
  for (integer k = 1; k <= 2; ++k) {
    FView<real, 2> g, r;
    FView<logical, 2> f, t;
    e_s0::assign_gm_ptr(k, g);
    e_s0::assign_rdc_ptr(k, r);
    e_s0::assign_filled_ptr(k, f);
    e_s0::assign_temfil_ptr(k, t);
    g.fill(7.0);
    r.fill(8.0);
    f.fill(true);
    t.fill(true);
  }
  FView<real, 2> before;
  e_s0::assign_gm_ptr(1, before);
  integer status = -1;
  e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  EXPECT_EQ(status, 0);
  FView<real, 2> after;
  e_s0::assign_gm_ptr(1, after);
  // The second allocation clears the storage in place, so a view taken earlier still points at the
  // matrix.
  EXPECT_EQ(before.data(), after.data());
  // The generation must differ from both earlier ones; a return to an old number would make values
  // remembered under it look current.
  EXPECT_NE(e_s0::matrices_generation(), filled);
  EXPECT_NE(e_s0::matrices_generation(), cleared);
  check("second call");
  e_s0::deallocate_ss_matrices(status);
  EXPECT_FALSE(e_s0::factors_clear(1));
}

INSTANTIATE_TEST_SUITE_P(BothModes, MatrixModes, ::testing::Values(0, 1));

TEST_F(Matrices, PerSubsystemSizes) {
  // With 8 nodes and sizes 0 and 3, the extents can only come from ssdim. A size of 0 is accepted
  // and gives an empty matrix.
  ASSERT_EQ(allocate(1, 8, {0, 3}), 0);
  FView<real, 2> g;
  e_s0::assign_gm_ptr(1, g);
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(e_s0::ss_matrix_size(1), 0);
  e_s0::assign_gm_ptr(2, g);
  EXPECT_EQ(g.extent(1), 3);
  EXPECT_EQ(g.extent(2), 3);
  EXPECT_EQ(e_s0::ss_matrix_size(2), 3);

  // Not a subsystem: no rows, an empty view, no record.
  for (integer i : {0, 3, -1}) {
    EXPECT_EQ(e_s0::ss_matrix_size(i), 0);
    e_s0::assign_gm_ptr(i, g);
    EXPECT_TRUE(g.empty());
    SsRecord* rec = &dummy_;
    e_s0::assign_ss_ptr(i, rec);
    EXPECT_EQ(rec, nullptr);
  }

  // The sizes and the mode of the first allocation bind later calls.
  e_s0::ssdim(2) = 6;
  ndde::use_subsysdim = 0;
  integer status = -1;
  e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  EXPECT_EQ(status, 0);
  // The size stays 3 although ssdim now says 6: the size comes from the stored matrices, not from
  // the current entry in ssdim.
  EXPECT_EQ(e_s0::ss_matrix_size(2), 3);
  EXPECT_FALSE(e_s0::gm.allocated());

  // use_subsysdim is 0 by now, yet the records must be released, so the release too has to go by
  // the mode of the allocation.
  e_s0::deallocate_ss(status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(e_s0::ss.allocated());
  EXPECT_FALSE(e_s0::ssdim.allocated());
  EXPECT_EQ(e_s0::ss_matrix_size(2), 0);
}

TEST_F(Matrices, ThreeDimensionalSizes) {
  ASSERT_EQ(allocate(0, 5, {0, 2}), 0);
  EXPECT_EQ(e_s0::ss_matrix_size(1), 5);  // nd1 whatever "SUBSYSDIM:" says
  EXPECT_EQ(e_s0::ss_matrix_size(3), 0);
  SsRecord* rec = &dummy_;
  e_s0::assign_ss_ptr(1, rec);
  // Records exist only in mode 1, so the pointer is null even for a valid subsystem.
  EXPECT_EQ(rec, nullptr);
  FView<logical, 2> f;
  e_s0::assign_filled_ptr(3, f);
  EXPECT_TRUE(f.empty());
  ndde::use_subsysdim = 1;  // the mode of the allocation still holds
  e_s0::assign_filled_ptr(2, f);
  // Five rows, from nd1, although the size given for this subsystem was 2.
  EXPECT_EQ(f.extent(1), 5);
  EXPECT_FALSE(e_s0::ss.allocated());
}

TEST_F(Matrices, ReleaseStatuses) {
  integer status = -1;
  ndde::use_subsysdim = 0;
  e_s0::deallocate_ss_matrices(status);
  EXPECT_NE(status, 0);  // four tables that were not allocated
  ndde::use_subsysdim = 1;
  // With nothing allocated, this release reports success in mode 1, unlike the mode 0 release of
  // the four tables above.
  e_s0::deallocate_ss(status);
  EXPECT_EQ(status, 0);

  ASSERT_EQ(allocate(0, 2, {2}), 0);
  e_s0::deallocate_ss(status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(e_s0::gm.allocated());
  EXPECT_FALSE(e_s0::temfil.allocated());
  FView<real, 2> g;
  e_s0::assign_gm_ptr(1, g);
  // After the release a view request gives an empty view and not one onto freed storage.
  EXPECT_TRUE(g.empty());
}

TEST_F(Matrices, FailedAllocationsAreReportedAndLeaveNoHalfMatrices) {
  // Three-dimensional: the size in bytes cannot be represented.
  ASSERT_NE(allocate(0, 1 << 20, std::vector<integer>(1 << 10, 0)), 0);
  EXPECT_EQ(out_.str(), " ERROR(ndalloc): Could not allocate table rdc: its size in bytes cannot be represented\n");
  EXPECT_FALSE(e_s0::rdc.allocated());
  EXPECT_FALSE(e_s0::gm.allocated());
  // The size is 0 although nd1 is still 2^20, so loops bounded by it do not touch matrices that
  // were never allocated.
  EXPECT_EQ(e_s0::ss_matrix_size(1), 0);

  // A live ssdim is not allocated again.
  out_.str("");
  integer status = 0;
  e_s0::allocate_ssdim_array(ndde::nd2, status);
  EXPECT_EQ(status, kAllocLive);
  EXPECT_EQ(out_.str(), " ERROR(ndalloc): Could not allocate table ssdim: it is already allocated\n");
  // Releases ssdim as well, which the helper needs before it can allocate it again.
  e_s0::deallocate_ss(status);

  // Per-subsystem: a bad size stops the records there.
  out_.str("");
  ASSERT_NE(allocate(1, 4, {2, -1, 2}), 0);
  EXPECT_EQ(out_.str(), " ERROR(ndalloc): Could not allocate table ss%rdc: an extent is negative\n");
  // The record before the bad size stays usable. The third is never reached and has size 0,
  // although its own size of 2 is valid.
  EXPECT_EQ(e_s0::ss_matrix_size(1), 2);
  EXPECT_EQ(e_s0::ss_matrix_size(2), 0);
  EXPECT_EQ(e_s0::ss_matrix_size(3), 0);
  FView<logical, 2> f;
  e_s0::assign_filled_ptr(1, f);
  // The diagonal pattern is already in place in the record that succeeded.
  EXPECT_TRUE(f(2, 2));
  e_s0::assign_filled_ptr(3, f);
  EXPECT_TRUE(f.empty());
  e_s0::deallocate_ss(status);

  // More subsystems than sizes.
  out_.str("");
  ndde::use_subsysdim = 1;
  FArray<integer, 1> sizes("sizes");
  ASSERT_EQ(sizes.allocate(2), kAllocOk);
  // Three subsystems would need a third entry that the two-entry table does not have. The count is
  // compared before the records get storage, so ss stays unallocated.
  e_s0::allocate_ss_matrices(3, sizes, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out_.str(), " ERROR(ndalloc): Could not allocate table ss: 3 subsystems but 2 sizes\n");
  EXPECT_FALSE(e_s0::ss.allocated());
}

}  // namespace
}  // namespace karvo
