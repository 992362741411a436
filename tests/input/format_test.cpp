/*
 * Pins down, character for character, the text that fformat, free_format and fwrite produce, and
 * the values and status that fread, fread_text, parse_integer and parse_real give back. Most cases
 * need no set-up: an item list and values go in, a vector of lines comes out, and blanks count in
 * the comparison. The two tests that work on units touch process-wide state, so they reset it at
 * their start and end. The last tests join both directions: they write a real, parse the text and
 * compare the result with the original.
 */
#include "engine/base/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

using Lines = std::vector<std::string>;

// Writes values that must fit on a single line and returns that line. The count is checked with
// EXPECT because ASSERT needs a function returning void; the test therefore goes on after a wrong
// count, and the empty check keeps l[0] from being read when there is no line.
std::string one(std::string_view fmt, std::initializer_list<FValue> v) {
  const Lines l = fformat(fmt, v);
  EXPECT_EQ(l.size(), 1U) << fmt;
  return l.empty() ? std::string() : l[0];
}

// One item list, one value and the whole field expected, with its leading and trailing blanks.
struct ItemCase {
  const char* fmt;
  FValue value;
  const char* out;
};

// Every item's exact field, including rounding, asterisks and exponent forms.
TEST(FormatItems, WriteExactFields) {
  // A field that is too narrow first gives up the zero before the point (0.5 in F3.2 is ".50") and
  // then turns into asterisks. A three-digit exponent under a plain E item drops the letter, as in
  // "-0.10000-119". G chooses its form after rounding: with 14 digits 99999999999999.6 becomes
  // 1E14 and takes the exponent form, while 0.09999999999999999 becomes 0.1 and stays fixed, with
  // four blanks where the exponent would stand.
  const ItemCase cases[] = {
      {"(I5)", 123, "  123"},
      {"(I5)", -12, "  -12"},
      {"(I5)", 123456, "*****"},
      {"(I3)", -100, "***"},
      {"(I2.2)", 7, "07"},
      {"(I2.2)", 5, "05"},
      {"(I6.4)", -7, " -0007"},
      {"(I11)", std::numeric_limits<integer>::min(), "-2147483648"},
      {"(F8.3)", 3.14159, "   3.142"},
      {"(F5.2)", 0.5, " 0.50"},
      {"(F4.2)", 0.5, "0.50"},
      {"(F3.2)", 0.5, ".50"},
      {"(F4.2)", -0.5, "-.50"},
      {"(F2.2)", 0.5, "**"},
      {"(F6.2)", 1234.5, "******"},
      {"(F5.0)", 2.5, "   3."},     // an exact half rounds away from zero
      {"(F6.3)", 0.0625, " 0.063"},  // likewise
      {"(F5.1)", 0.15, "  0.1"},     // 0.15 is stored just below 0.15
      {"(F6.2)", 7, "  7.00"},       // an integer given to a real item
      {"(E12.5)", 1234.5678, " 0.12346E+04"},
      {"(E10.4)", 1234.5678, "0.1235E+04"},
      {"(E9.4)", 1234.5678, ".1235E+04"},
      {"(E8.4)", 1234.5678, "********"},
      {"(E12.4E3)", 1234.5678, " 0.1235E+004"},
      {"(E10.3E1)", 1e-20, "**********"},
      {"(E12.5)", 0.0, " 0.00000E+00"},
      {"(E12.5)", 9.999996, " 0.10000E+02"},
      {"(E12.5)", -1e-120, "-0.10000-119"},
      {"(G23.14)", 1.5, "    1.5000000000000    "},
      {"(G23.14)", 0.15, "   0.15000000000000    "},
      {"(G23.14)", 123.456, "    123.45600000000    "},
      {"(G23.14)", 0.0, "    0.0000000000000    "},
      {"(G23.14)", 0.00001, "   0.10000000000000E-04"},
      {"(G23.14)", -1.5, "   -1.5000000000000    "},
      {"(G23.14)", 1e100, "   0.10000000000000+101"},
      {"(G23.14)", 1e-100, "   0.10000000000000E-99"},
      {"(G23.14)", 99999999999999.6, "   0.10000000000000E+15"},
      {"(G23.14)", 0.09999999999999999, "   0.10000000000000    "},
      {"(G23.14)", 0.0999999999999, "   0.99999999999900E-01"},
      {"(G24.16E3)", 1.5, "  1.500000000000000     "},
      {"(G24.16E3)", 1e-5, " 0.1000000000000000E-004"},
      {"(G24.16E3)", -1e-5, "-0.1000000000000000E-004"},
      {"(G24.16E3)", 1e300, " 0.1000000000000000E+301"},
      {"(ES24.16E3)", 1.5, " 1.5000000000000000E+000"},
      {"(ES24.16E3)", -1.0 / 3.0, "-3.3333333333333331E-001"},  // 17 digits fill the field
      {"(ES24.16E3)", 0.0, " 0.0000000000000000E+000"},
      {"(ES24.16E3)", 9.99999999999999999e99, " 1.0000000000000000E+100"},
      {"(ES10.3)", 9.9996, " 1.000E+01"},  // rounds up into the next decade
      {"(ES10.3)", -1e-120, "-1.000-120"},
      {"(G10.3)", 9.996, "  10.0    "},
      {"(G10.3)", 0.0999, " 0.999E-01"},  // below 0.1 - 0.5E-4: exponent form
      {"(G10.3)", 0.09996, " 0.100    "},  // rounds up to 0.1: fixed form
      {"(G10.3)", 999.4, "  999.    "},
      {"(G10.3)", 999.6, " 0.100E+04"},  // rounds to 1000 = 10^d: exponent form
      {"(G10.3)", 123.0, "  123.    "},
      {"(G15.8)", std::numeric_limits<real>::infinity(), "       Infinity"},
      {"(F3.1)", std::nan(""), "NaN"},
      {"(L3)", true, "  T"},
      {"(L1)", false, "F"},
      {"(A)", std::string_view("abc "), "abc "},
      {"(A5)", std::string_view("abc"), "  abc"},
      {"(A2)", std::string_view("abc"), "ab"},
  };
  // EXPECT lets the remaining cases run after a wrong field. Several cases share one list, so the
  // two texts in the failure message tell them apart, not the list alone.
  for (const ItemCase& c : cases) EXPECT_EQ(one(c.fmt, {c.value}), c.out) << c.fmt;
}

// Blanks in the list count only inside quoted text, and a doubled quote stands for one quote.
TEST(FormatLists, PositioningTextsAndRecords) {
  EXPECT_EQ(one("(I2,3X,I2)", {1, 2}), " 1    2");
  EXPECT_EQ(one("('It''s',I3,\" \"\"q\"\"\")", {5}), "It's  5 \"q\"");
  EXPECT_EQ(one("(  I 3 , 1 X , a )", {4, std::string_view("z")}), "  4 z");
  // A name, a count in columns 25 to 32 and a second in columns 41 to 48.
  const std::string l = one("(A,T25,I8,T38,'   ',I8)", {std::string_view("NODES"), 12, 100});
  // T25 puts the first I8 in columns 25 to 32. T38 and three blanks fill columns 33 to 40, so the
  // second I8 starts at column 41, which is index 40 in substr.
  EXPECT_EQ(l, "NODES" + std::string(19, ' ') + "      12" + std::string(8, ' ') + "     100");
  EXPECT_EQ(l.substr(24, 8), "      12");
  EXPECT_EQ(l.substr(40, 8), "     100");
  // T2 moves back and X replaces just the b; the c behind it stays, so moving left does not cut
  // the line.
  EXPECT_EQ(one("(A,T2,A)", {std::string_view("abc"), std::string_view("X")}), "aXc");
  EXPECT_EQ(fformat("(I3/I3)", {1, 2}), (Lines{"  1", "  2"}));
  EXPECT_EQ(fformat("(/,I3)", {1}), (Lines{"", "  1"}));
  // 2/ ends two records: the one that holds 1 and then an empty one.
  EXPECT_EQ(fformat("(I1,2/I1)", {1, 2}), (Lines{"1", "", "2"}));
  // A complex value uses up two real items, the real part first.
  EXPECT_EQ(fformat("(2F6.2)", {complex(1.5, -2.25)}), (Lines{"  1.50 -2.25"}));
}

// Once the values are used up, texts and slashes are still written until a data item finds no
// value. With the single value 1, ' x' appears but ' y' does not, because the second I3 stands
// before it.
TEST(FormatLists, ValuesRunningOutEndTheLineBeforeTheNextDataItem) {
  EXPECT_EQ(fformat("(I3,' x',I3,' y')", {1}), (Lines{"  1 x"}));
  EXPECT_EQ(fformat("('abc',I3)", {}), (Lines{"abc"}));
  EXPECT_EQ(fformat("(I3)", {}), (Lines{""}));
  EXPECT_EQ(fformat("('a',/,'b')", {}), (Lines{"a", "b"}));
}

// When values are left at the end of the list, a new line begins and the list resumes at its last
// top-level group, repeat count included. For (I1,2(I2),'|') the first pass writes 1, 2, 3 and the
// bar, the next starts at 2(I2) and writes 4, 5 and the bar, and the third stops after 6, before
// its bar. The list 2(I1,2(I2)) has room for all six values, so it needs no second line.
TEST(FormatLists, ReversionToTheLastTopLevelGroup) {
  EXPECT_EQ(fformat("(I3,I3)", {1, 2, 3, 4, 5}), (Lines{"  1  2", "  3  4", "  5"}));
  EXPECT_EQ(fformat("(I2,2(I3))", {1, 2, 3, 4, 5, 6}), (Lines{" 1  2  3", "  4  5", "  6"}));
  EXPECT_EQ(fformat("(I1,2(I2),'|')", {1, 2, 3, 4, 5, 6}), (Lines{"1 2 3|", " 4 5|", " 6"}));
  EXPECT_EQ(fformat("(2(I1,2(I2)))", {1, 2, 3, 4, 5, 6}), (Lines{"1 2 34 5 6"}));
  EXPECT_EQ(fformat("(I1,(I2),(I3))", {1, 2, 3, 4}), (Lines{"1 2  3", "  4"}));
}

// The reference field for one value, used to check slices of longer lines.
std::string g23(double x) { return one("(G23.14)", {x}); }

TEST(FormatLists, ChannelLinesOfTenValues) {
  const char* fmt = "(G23.14,10(1X,G23.14))";
  // The 1X before the data item that finds no value is still written.
  EXPECT_EQ(fformat(fmt, {0.5}), (Lines{g23(0.5) + " "}));

  // One leading value and 25 more: the first line takes 1 + 10, and the list then resumes at
  // 10(1X,G23.14), so the next lines take 10 and 5. The widths are 263, 240 and 121 columns; the
  // last column of the third line is the 1X written before the sixth item finds nothing.
  std::vector<FValue> v{0.001};
  for (int k = 1; k <= 25; ++k) v.emplace_back(static_cast<real>(k));
  const Lines l = fformat(fmt, v);
  // ASSERT, because the checks below index three lines.
  ASSERT_EQ(l.size(), 3U);
  EXPECT_EQ(l[0].size(), 23U + 10U * 24U);
  EXPECT_EQ(l[1].size(), 10U * 24U);
  EXPECT_EQ(l[2].size(), 5U * 24U + 1U);
  EXPECT_EQ(l[0].substr(0, 23), g23(0.001));
  EXPECT_EQ(l[0].substr(23, 24), " " + g23(1.0));
  EXPECT_EQ(l[1].substr(0, 24), " " + g23(11.0));
  EXPECT_EQ(l[2].substr(96, 24), " " + g23(25.0));
}

// Each value takes 25 columns, the field and its 1X, so the eighth starts at index 7 * 25 = 175.
// The ninth value opens a second line, which also ends with the blank of its 1X.
TEST(FormatLists, EightRealsPerLine) {
  std::vector<FValue> v;
  for (int k = 1; k <= 9; ++k) v.emplace_back(k * 0.5);
  const Lines l = fformat("(  8 ( G24.16E3 , 1X ) )", v);
  ASSERT_EQ(l.size(), 2U);
  EXPECT_EQ(l[0].size(), 8U * 25U);
  EXPECT_EQ(l[0].substr(0, 25), " 0.5000000000000000      ");
  EXPECT_EQ(l[0].substr(175, 25), "  4.000000000000000      ");
  EXPECT_EQ(l[1], "  4.500000000000000      ");
}

// Conversion goes one way: an integer is accepted by F6.2 above, but a real is refused by I5. A
// list without a data item could never use up a value, and starting it again would not end, so it
// has to throw too.
TEST(FormatLists, MalformedListsAndWrongValuesAreProgrammingErrors) {
  EXPECT_THROW(fformat("I5", {1}), std::invalid_argument);
  EXPECT_THROW(fformat("(I5", {1}), std::invalid_argument);
  EXPECT_THROW(fformat("(Q5)", {1}), std::invalid_argument);
  EXPECT_THROW(fformat("(F5)", {1.0}), std::invalid_argument);
  EXPECT_THROW(fformat("(I5)", {1.0}), std::invalid_argument);
  EXPECT_THROW(fformat("(A)", {1}), std::invalid_argument);
  EXPECT_THROW(fformat("('x')", {1}), std::invalid_argument);
}

// An integer takes 12 columns, and adjacent texts join without a gap. Reals carry 15 digits in
// fixed form, followed by five blanks in place of the exponent, and 16 digits in exponent form;
// 123456789012345 is still fixed while 1E15 is not. An empty list still gives the leading blank.
TEST(FreeFormat, WritingRule) {
  EXPECT_EQ(free_format({std::string_view("abc"), 5}), " abc           5");
  EXPECT_EQ(free_format({5, 6}), "           5           6");
  EXPECT_EQ(free_format({"a", "b", true, 'x' == 'x'}), " ab T T");
  EXPECT_EQ(free_format({3, std::string_view(":"), 4}), "           3 :           4");
  EXPECT_EQ(free_format({1.5}), "   1.50000000000000     ");
  EXPECT_EQ(free_format({0.0}), "   0.00000000000000     ");
  EXPECT_EQ(free_format({0.1}), "  0.100000000000000     ");
  EXPECT_EQ(free_format({1e-5}), "  1.000000000000000E-005");
  EXPECT_EQ(free_format({-2.5e300}), " -2.500000000000000E+300");
  EXPECT_EQ(free_format({1e15}), "  1.000000000000000E+015");
  EXPECT_EQ(free_format({123456789012345.0}), "   123456789012345.     ");
  EXPECT_EQ(free_format({complex(1.0, -2.0)}),
            " (  1.00000000000000     , -2.00000000000000     )");
  EXPECT_EQ(free_format({}), " ");
}

// Unit 6 writes to the stream bound as console output, and each record ends with a line feed,
// including both records of a list with a slash.
TEST(FreeFormat, WritesOnAUnit) {
  reset_process_state();
  std::istringstream in;
  std::ostringstream out;
  bind_console(in, out);
  EXPECT_TRUE(write_free(6, {std::string_view("Time ="), 0.25}));
  EXPECT_TRUE(fwrite(6, "(I3/I3)", {1, 2}));
  EXPECT_EQ(out.str(), " Time =  0.250000000000000     \n  1\n  2\n");
  reset_process_state();
}

TEST(FormatRead, WholeLinesFlagsAndAnswers) {
  TempDir dir;
  // Six records, taken one per read in this order, so adding or moving a read shifts what the
  // later ones see.
  const std::string path =
      dir.file("r.txt", std::string(80, 'x') + "\nshort\n1010 1\n  42\nabc\n\n");
  reset_process_state();
  ASSERT_TRUE(unit(60).open(path, Unit::Access::kRead));
  FStr<72> line("old");
  // The eight characters past column 72 are dropped with their record; the next read starts at
  // "short".
  EXPECT_EQ(fread(60, "(A72)", {line}), ReadStatus::kOk);
  EXPECT_EQ(line.str(), std::string(72, 'x'));
  FStr<200> longer("old");
  EXPECT_EQ(fread(60, "(A)", {longer}), ReadStatus::kOk);
  EXPECT_EQ(longer, "short");
  std::array<integer, 255> flags{};
  flags.fill(9);
  // The record has six characters, yet 255 fields are filled: those past its end read as blank,
  // hence 0. Filling the array with 9 beforehand shows that the zeros were really stored.
  EXPECT_EQ(fread(60, "(255I1)", {std::span<integer>(flags)}), ReadStatus::kOk);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 1);
  EXPECT_EQ(flags[4], 0);  // a blank field is 0
  EXPECT_EQ(flags[5], 1);
  EXPECT_EQ(flags[254], 0);
  integer n = 7;
  EXPECT_EQ(fread(60, "(  I6 )", {n}), ReadStatus::kOk);
  EXPECT_EQ(n, 42);
  // The failed read of "abc" still uses up its record, so the next read gets the empty line, which
  // counts as 0 and not as the end of the file.
  EXPECT_EQ(fread(60, "(  I6 )", {n}), ReadStatus::kError);
  EXPECT_EQ(fread(60, "(  I6 )", {n}), ReadStatus::kOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(fread(60, "(A72)", {line}), ReadStatus::kEndOfFile);
  reset_process_state();
}

// The same item rules, read from a text instead of a unit.
TEST(FormatRead, InternalReads) {
  FStr<34> name;
  EXPECT_EQ(fread_text("case1.map", "( A34 )", {name}), ReadStatus::kOk);
  EXPECT_EQ(name, "case1.map");
  FStr<3> cut;
  EXPECT_EQ(fread_text("abcdef", "(A6)", {cut}), ReadStatus::kOk);
  EXPECT_EQ(cut, "def");  // the rightmost characters of a wider field
  std::string whole;
  EXPECT_EQ(fread_text(" all of it ", "(A)", {whole}), ReadStatus::kOk);
  EXPECT_EQ(whole, " all of it ");
  integer a = 0;
  integer b = 0;
  // The slash asks for a second record, which a single text does not have. The value read before
  // it is kept.
  EXPECT_EQ(fread_text("  1  2", "(I3/I3)", {a, b}), ReadStatus::kEndOfData);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(fread_text("99999999999", "(I11)", {a}), ReadStatus::kError);
  real x = 0.0;
  // A point in the text overrides the decimals of the item, so this is 150. Without a point, F6.2
  // takes the last two digits as decimals and 1234 becomes 12.34.
  EXPECT_EQ(fread_text("  1.5E2", "(F7.0)", {x}), ReadStatus::kOk);
  EXPECT_EQ(x, 150.0);
  EXPECT_EQ(fread_text("  1234", "(F6.2)", {x}), ReadStatus::kOk);
  EXPECT_DOUBLE_EQ(x, 12.34);
}

// The whole text has to be a number within range. Too small a real is accepted as 0, too large a
// one is refused, and D serves as an exponent letter like E.
TEST(ParseNumbers, IntegersAndReals) {
  integer i = 0;
  EXPECT_TRUE(parse_integer("-2147483648", i));
  EXPECT_EQ(i, std::numeric_limits<integer>::min());
  EXPECT_TRUE(parse_integer("+2147483647", i));
  EXPECT_FALSE(parse_integer("2147483648", i));
  EXPECT_FALSE(parse_integer("1.0", i));
  EXPECT_FALSE(parse_integer("-", i));
  real r = 0.0;
  EXPECT_TRUE(parse_real("1.5D+03", r));
  EXPECT_EQ(r, 1500.0);
  EXPECT_TRUE(parse_real("-.5e-1", r));
  EXPECT_EQ(r, -0.05);
  EXPECT_TRUE(parse_real("7", r));
  EXPECT_EQ(r, 7.0);
  EXPECT_TRUE(parse_real("5.", r));
  EXPECT_EQ(r, 5.0);
  EXPECT_TRUE(parse_real("1e-400", r));
  EXPECT_EQ(r, 0.0);
  EXPECT_FALSE(parse_real("1e400", r));
  EXPECT_FALSE(parse_real("1.2.3", r));
  EXPECT_FALSE(parse_real("e5", r));
  EXPECT_FALSE(parse_real("1e", r));
  EXPECT_FALSE(parse_real("nan", r));
  EXPECT_FALSE(parse_real("abc", r));
}

// Free-format reals read back to the same value.
TEST(FreeFormat, RealsReadBackExactlyEnough) {
  for (double x : {1.0 / 3.0, 2.0 / 3.0 * 1e-7, 6.02214076e23, -9.87654321e-300, 123.456}) {
    const std::string s = free_format({x});
    real back = 0.0;
    // The fixed form ends in blanks, so both ends are trimmed before parsing.
    const std::size_t b = s.find_first_not_of(' ');
    const std::size_t e = s.find_last_not_of(' ');
    ASSERT_TRUE(parse_real(s.substr(b, e - b + 1), back)) << s;
    // With 15 or 16 digits written, equality cannot be asked of every double, so the tolerance is
    // relative to x.
    EXPECT_NEAR(back, x, std::fabs(x) * 1e-15) << s;
  }
}

// ES24.16E3 gives 17 significant digits, enough for every double (also
// subnormal ones and the extremes) to read back to the same bits.
TEST(FormatItems, ScientificFieldsReadBackToTheSameDouble) {
  const double values[] = {1.0 / 3.0, 0.1, 5e-5 * 3, -2.0 / 3.0 * 1e-7, 6.02214076e23, 4.9e-324,
                           std::numeric_limits<real>::max(), -std::numeric_limits<real>::min(), 0.30000000000000004};
  for (double x : values) {
    const std::string s = one("(ES24.16E3)", {x});
    // A sign, 17 digits, the point and a five-character exponent make exactly 24 columns, so the
    // negative values fill the field.
    ASSERT_EQ(s.size(), 24u) << s;
    real back = 0.0;
    ASSERT_TRUE(parse_real(s.substr(s.find_first_not_of(' ')), back)) << s;
    EXPECT_EQ(back, x) << s;
  }
  // Sixteen digits do not hold every double.
  const std::string g = one("(G24.16E3)", {0.30000000000000004});
  // Cut to 16 digits, the value is written as 0.3000000000000000, which reads back as 0.3, a
  // different double.
  real back = 0.0;
  ASSERT_TRUE(parse_real(g.substr(g.find_first_not_of(' '), g.find_last_not_of(' ') - g.find_first_not_of(' ') + 1), back));
  EXPECT_NE(back, 0.30000000000000004);
}

}  // namespace
}  // namespace karvo
