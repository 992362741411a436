/*
 * Checks fixed-length text that is blank-padded or cut to its length, compared without regard to
 * trailing blanks, and addressed by one-based positions with both ends included.
 */
#include "engine/base/fstr.h"

#include <gtest/gtest.h>

#include <string>

namespace karvo {
namespace {

TEST(FStr, PadsCutsAndComparesBlankPadded) {
  FStr<6> a("MAP:");
  EXPECT_EQ(a.view(), "MAP:  ");
  FStr<3> b("ABCDEF");
  EXPECT_EQ(b.view(), "ABC");
  EXPECT_TRUE(a == "MAP:");
  EXPECT_TRUE(a == "MAP:      ");
  // Only blanks are ignored in a comparison; the colon at position 4 still counts.
  EXPECT_FALSE(a == "MAP");
  EXPECT_FALSE(a == "MAP:X");
  FStr<10> c("MAP:");
  EXPECT_TRUE(a == c);
  EXPECT_EQ(a.trim(), "MAP:");
  EXPECT_EQ(a.len_trim(), 4);
  EXPECT_EQ(FStr<4>().len_trim(), 0);
  EXPECT_TRUE(FStr<4>().is_blank());
  EXPECT_TRUE(a == std::string("MAP:"));
}

TEST(FStr, OneBasedSubstringsAndPut) {
  FStr<8> s("ABCDEFGH");
  EXPECT_EQ(s.sub(2, 4), "BCD");
  EXPECT_EQ(s.sub(7, 20), "GH");  // clamped to the text
  // An end before the start gives an empty text.
  EXPECT_EQ(s.sub(5, 4), "");
  EXPECT_EQ(s.at(1), 'A');
  s.put(7, "xyz");  // cut at the end, never written past it
  EXPECT_EQ(s.view(), "ABCDEFxy");
}

TEST(FStr, BlankPaddedEqualityHelper) {
  EXPECT_TRUE(blank_padded_equal("", "   "));
  EXPECT_TRUE(blank_padded_equal("A  ", "A"));
  EXPECT_FALSE(blank_padded_equal("A B", "A"));
  // Leading blanks stay.
  EXPECT_EQ(trim_trailing("  x  "), "  x");
}

}  // namespace
}  // namespace karvo
