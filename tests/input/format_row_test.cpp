#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/base/format.h"

namespace karvo {
namespace {

// The text the general writer gives for the same list and values.
std::string general(std::string_view fmt, const std::vector<real>& values) {
  std::vector<FValue> v(values.begin(), values.end());
  std::string text;
  for (const std::string& line : fformat(fmt, v)) text += line + "\n";
  return text;
}

// The row writer must give byte for byte the general writer's text: on
// decimal ties (rounded half away from zero), at the edges between the
// fixed and exponent forms of G, for three-digit exponents, non-finite
// values and a spread of random bit patterns.
TEST(RowFormat, MatchesTheGeneralWriter) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<real> values = {0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.09999999999999999, 0.099999999999999995,
                              123456789012345.0, 12345678901234.5, 1234567890123.25, 99999999999999.5,
                              99999999999999.4, 1e14, 1e15, 9.99999999999995, 9.999999999999949,
                              0.25, 2.5e-7, 1e-99, -1e-99, 9.9999999999999e98, -9.9999999999999e98,
                              1e100, 1e-100, 5e-324, 1.7976931348623157e308, inf, -inf,
                              std::nan(""), 3.0000000000000004, 1.0 / 3.0, -2.0 / 3.0,
                              // rounded up with a carry through every digit
                              9.999999999999996, -99.99999999999997, 0.0009999999999999996, 999999.96,
                              9.96, 0.996, 99999.6, -0.5, -0.0625};
  std::mt19937_64 gen(7);
  for (int k = 0; k < 4000; ++k) {
    std::uint64_t bits = gen();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (k % 2 == 0) x = std::ldexp(static_cast<double>(gen() >> 11), -static_cast<int>(gen() % 120));
    values.push_back(x);
  }
  // Near the midpoints between 14-digit neighbours (a 5 as 15th digit),
  // where the digits past the 14th decide the rounding, and next to them.
  for (int k = 0; k < 600; ++k) {
    const std::string text = std::to_string(1 + gen() % 9) + "." + std::to_string(10000000000000ull + gen() % 90000000000000ull).substr(1) +
                             "5e" + std::to_string(static_cast<int>(gen() % 40) - 20);
    const double m = std::strtod(text.c_str(), nullptr);
    values.insert(values.end(), {m, std::nextafter(m, 0.0), std::nextafter(m, 1e300)});
  }
  // (G9.3,E9.3): a negative value below 1 loses the zero before its point
  // in both forms. Blanks before an item, inside and outside the group the
  // list starts again at, stay where they are when the values run out or
  // the list starts again.
  for (const char* fmt : {"(G23.14,10(1X,G23.14))", "(G12.5)", "(E15.6E3,2X,'|',G10.3E2)", "(G9.1)", "(G9.3,E9.3)",
                          "(3X,(G12.5))", "(G12.5,2X,(1X,E12.4,4X))", "(1X,G12.5,2(2X,3X,E12.4))"}) {
    RowFormat row(fmt);
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::vector<real> one = {values[k]};
      ASSERT_EQ(std::string(row.format(one)), general(fmt, one)) << fmt << " " << values[k];
    }
    // Rows of many values: the list starts again at its last group.
    for (std::size_t n : {std::size_t{2}, std::size_t{11}, std::size_t{12}, std::size_t{25}}) {
      const std::vector<real> many(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(std::string(row.format(many)), general(fmt, many)) << fmt << " " << n;
    }
  }
}

// Values where the conversion to digits changes its way or rounds on a
// knife edge: powers of ten and their neighbours (the decade estimate),
// decimal ties that are exact doubles (dyadic fractions, integers ending
// in 5, at 14, 15 and 16 digits: rounded away from zero), nines that round
// up into the next decade, the magnitudes where the integer arithmetic
// gives way to the general path (near 1e-17 and 1e-18, 1e22, 2^74, 1e38
// and 1e39), subnormals, the extremes, and random significands over the
// magnitudes of the output channel files.
std::vector<real> edge_values() {
  std::vector<real> v = {-0.0, 0.5, 0.25, 0.125, 0.375, 2.5, 25.0, 12345678901234.5, 123456789012345.5,
                         1234567890123456.5, 123456789012345.0, 1234567890123455.0, 99999999999999.5,
                         999999999999999.5, 9.99999999999995, 0.999999999999995, 9.999999999999995e-7,
                         9.9999999999999e98, -9.9999999999999e98, 4.9e-324, 2.2250738585072014e-308,
                         2.2250738585072009e-308, 1.7976931348623157e308, 9007199254740993.0, 9007199254740992.0,
                         18889465931478580854784.0, 37778931862957161709568.0};
  auto around = [&v](double x) {
    v.insert(v.end(), {x, std::nextafter(x, 0.0), std::nextafter(x, 1e308),
                       std::nextafter(std::nextafter(x, 0.0), 0.0), std::nextafter(std::nextafter(x, 1e308), 1e308)});
  };
  for (int k = -30; k <= 45; ++k) around(std::pow(10.0, k));
  for (int k = 1; k <= 70; ++k) v.push_back(std::ldexp(1.0, -k));  // 5^k x 10^-k: a tie at k - 1 digits
  for (int k = 1; k <= 70; ++k) v.push_back(std::ldexp(3.0, -k));
  for (int k = 60; k <= 80; ++k) around(std::ldexp(1.0, k));
  for (double x : {1e-9, 1e-17, 1e-18, 1e14, 1e15, 1e16, 1e22, 1e23, 1e38, 1e39}) around(x * 1.2345678901234567);
  std::mt19937_64 gen(11);
  for (int k = 0; k < 300; ++k) {
    // n5 x 10^j for a random n of 13 .. 15 digits: a tie at the digits of n
    const std::uint64_t n = 1000000000000ull + gen() % 999000000000000ull;
    const double tie = static_cast<double>(n * 10 + 5);
    if (static_cast<std::uint64_t>(tie) == n * 10 + 5) v.push_back(tie);
  }
  for (int k = 0; k < 1500; ++k) {
    const double m = 1.0 + static_cast<double>(gen() >> 11) * 0x1p-53;
    v.push_back(m * std::pow(10.0, static_cast<int>(gen() % 64) - 24) * (k % 3 == 0 ? -1.0 : 1.0));
  }
  return v;
}

// Every item shape the row writer takes against the general writer on the
// edge values: the E form shows the d digits and the exponent of each
// conversion for d = 1 .. 18 (the integer arithmetic goes to 16 digits,
// the general path beyond), and the G forms switch between their fixed
// and exponent forms there.
TEST(RowFormat, DigitsMatchTheGeneralWriterAtEveryPrecision) {
  std::vector<std::string> fmts = {"(G23.14)", "(G24.15)", "(G25.16)", "(G26.17)", "(G8.3)", "(E60.40)",
                                   "(G60.40)", "(E48.20E4)"};
  for (int d = 1; d <= 18; ++d) fmts.push_back("(E" + std::to_string(d + 8) + "." + std::to_string(d) + ")");
  const std::vector<real> values = edge_values();
  for (const std::string& fmt : fmts) {
    RowFormat row(fmt);
    for (const real x : values) {
      const std::vector<real> one = {x};
      ASSERT_EQ(std::string(row.format(one)), general(fmt, one)) << fmt << " " << x;
    }
  }
  // Whole rows of the output channel files, eleven values at a time: each
  // item's blanks and digits that run past its end are written over by
  // the next. Each row is followed by rows that start with the same value
  // (the time, as in each file of a step) and go on with others, shorter
  // and longer.
  const std::string fmt = "(G23.14,10(1X,G23.14))";
  RowFormat row(fmt);
  for (std::size_t k = 0; k + 14 <= values.size(); k += 11) {
    const auto from = values.begin() + static_cast<std::ptrdiff_t>(k);
    const std::vector<real> eleven(from, from + 11);
    ASSERT_EQ(std::string(row.format(eleven)), general(fmt, eleven)) << k;
    std::vector<real> same_start(from + 2, from + 14);
    same_start[0] = eleven[0];
    ASSERT_EQ(std::string(row.format(same_start)), general(fmt, same_start)) << k;
    const std::vector<real> short_row = {eleven[0], eleven[1]};
    ASSERT_EQ(std::string(row.format(short_row)), general(fmt, short_row)) << k;
  }
}

TEST(RowFormat, RefusesItemsItCannotWrite) {
  EXPECT_THROW(RowFormat("(I5)"), std::invalid_argument);
  EXPECT_THROW(RowFormat("('x',(2X))"), std::invalid_argument);  // no value taken on a new record
  EXPECT_THROW(RowFormat("(G23.14"), std::invalid_argument);
}

}  // namespace
}  // namespace karvo
