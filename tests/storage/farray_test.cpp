#include "engine/base/farray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/base/fstr.h"

namespace karvo {
namespace {

TEST(FArray, OneBasedColumnOrderAndZeroFilled) {
  FArray<real, 3> t("t");
  ASSERT_EQ(t.allocate(4, 3, 2), kAllocOk);
  EXPECT_EQ(t.size(), 24);
  for (std::int64_t k = 0; k < t.size(); ++k) EXPECT_EQ(t.data()[k], 0.0);
  t(1, 1, 1) = 1.0;
  t(2, 1, 1) = 2.0;  // first index fastest: the neighbour of (1,1,1)
  t(1, 2, 1) = 3.0;  // one column further: 4 places on
  t(4, 3, 2) = 9.0;  // the last element
  EXPECT_EQ(t.data()[0], 1.0);
  EXPECT_EQ(t.data()[1], 2.0);
  EXPECT_EQ(t.data()[4], 3.0);
  EXPECT_EQ(t.data()[23], 9.0);
  EXPECT_EQ(t.extent(1), 4);
  EXPECT_EQ(t.extent(3), 2);
}

TEST(FArray, AllocationStatuses) {
  FArray<integer, 2> t("t");
  EXPECT_FALSE(t.allocated());
  EXPECT_EQ(t.release(), kNotAllocated);
  ASSERT_EQ(t.allocate(2, 2), kAllocOk);
  EXPECT_EQ(t.allocate(3, 3), kAllocLive);  // a live table is never allocated again
  EXPECT_EQ(t.extent(1), 2);
  EXPECT_EQ(t.release(), kAllocOk);
  EXPECT_EQ(t.release(), kNotAllocated);
  EXPECT_EQ(t.allocate(-1, 2), kAllocBadExtent);
  EXPECT_FALSE(t.allocated());
  ASSERT_EQ(t.allocate(0, 5), kAllocOk);  // an empty table is allocated
  EXPECT_TRUE(t.allocated());
  EXPECT_EQ(t.size(), 0);
}

TEST(FArray, OverflowingSizeIsRefusedNotWrapped) {
  FArray<real, 4> t("big");
  const integer m = std::numeric_limits<integer>::max();
  EXPECT_EQ(t.allocate(m, m, m, m), kAllocOverflow);
  EXPECT_FALSE(t.allocated());
  // 2^32 entries of 8 bytes would wrap a 32-bit product to 0.
  EXPECT_EQ(table_bytes<2>({std::int64_t{1} << 16, std::int64_t{1} << 16}, 8), std::int64_t{1} << 35);
  EXPECT_EQ(table_bytes<2>({std::int64_t{1} << 40, std::int64_t{1} << 40}, 8), -1);
}

TEST(FArray, TextTablesStartBlank) {
  FArray<FStr<8>, 1> names("names");
  ASSERT_EQ(names.allocate(3), kAllocOk);
  EXPECT_EQ(names(3), "");
  EXPECT_EQ(names(3).view(), "        ");
}

TEST(FArray, ViewSharesStorage) {
  FArray<real, 3> gm("gm");
  ASSERT_EQ(gm.allocate(3, 3, 2), kAllocOk);
  FView<real, 2> v(gm.data() + 9, "gm", 3, 3);  // subsystem 2
  v(1, 3) = 5.0;
  EXPECT_EQ(gm(1, 3, 2), 5.0);
}

// clear() zeroes every entry of a table, also of one large enough that its
// whole pages are given back to the system and only the partial pages at
// its ends are written; the table then takes values again anywhere.
TEST(FArray, ClearZeroesSmallAndLargeTables) {
  for (const std::int64_t n : {std::int64_t{1000}, std::int64_t{3} << 20}) {
    FArray<real, 1> t("t");
    ASSERT_EQ(t.allocate(n + 3), kAllocOk);
    for (std::int64_t k = 1; k <= n + 3; k += 511) t(k) = 1.5;
    t(1) = t(2) = t(n + 2) = t(n + 3) = -2.0;
    t.clear();
    std::int64_t nonzero = 0;
    for (std::int64_t k = 1; k <= n + 3; ++k) nonzero += t(k) != 0.0;
    EXPECT_EQ(nonzero, 0) << n;
    t(n / 2) = 4.0;
    EXPECT_EQ(t(n / 2), 4.0);
    FArray<logical, 2> f("f");
    ASSERT_EQ(f.allocate(n / 100 + 1, 101), kAllocOk);
    f.fill(true);
    f.clear();
    std::int64_t set = 0;
    for (logical v : f.span()) set += v;
    EXPECT_EQ(set, 0) << n;
  }
  FArray<real, 2> empty("empty");  // no storage behind it
  ASSERT_EQ(empty.allocate(0, 4), kAllocOk);
  empty.clear();
  EXPECT_EQ(empty.size(), 0);
}

// The written pages of a large table: every page that holds a non-zero
// byte counts as written, whatever the system tells of the others; where
// it tells (a page map), the pages never written and those handed back by
// clear() do not.
TEST(FArray, WrittenPagesCoverEveryNonZeroByte) {
  constexpr std::int64_t kBytes = std::int64_t{8} << 20;
  FArray<logical, 1> t("t");
  ASSERT_EQ(t.allocate(kBytes), kAllocOk);
  const std::int64_t set[] = {1, 5000, 4096 * 37 + 1, kBytes / 2, kBytes};
  for (std::int64_t k : set) t(k) = true;
  WrittenPages pages;
  find_written_pages(t.data(), static_cast<std::size_t>(kBytes), pages);
  for (std::int64_t k : set) EXPECT_TRUE(pages.may_be_written(&t(k))) << k;
  if (pages.known) {
    EXPECT_FALSE(pages.may_be_written(&t(kBytes / 4)));
    t.clear();
    find_written_pages(t.data(), static_cast<std::size_t>(kBytes), pages);
    EXPECT_FALSE(pages.may_be_written(&t(kBytes / 2)));
  }
}

TEST(FixedArray, OneBased) {
  FixedArray<integer, 10, 6> a("a");
  EXPECT_EQ(a.size(), 60);
  a(10, 6) = 7;
  a(2, 1) = 3;
  EXPECT_EQ(a.data()[59], 7);
  EXPECT_EQ(a.data()[1], 3);
  EXPECT_EQ(a(1, 1), 0);
}

#ifdef KARVO_CHECKED_TABLES
TEST(FArrayDeathTest, CheckedIndexNamesTheTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FArray<real, 2> vdc("vdc");
  ASSERT_EQ(vdc.allocate(5, 3), kAllocOk);
  EXPECT_DEATH(vdc(6, 1) = 1.0, "vdc");
  EXPECT_DEATH(vdc(1, 0) = 1.0, "dimension 2 of table vdc");
  FArray<real, 1> none("none");
  EXPECT_DEATH(none(1) = 1.0, "none is used while it is not allocated");
}
#endif

}  // namespace
}  // namespace karvo
