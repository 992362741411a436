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
  // in both forms.
  for (const char* fmt : {"(G23.14,10(1X,G23.14))", "(G12.5)", "(E15.6E3,2X,'|',G10.3E2)", "(G9.1)", "(G9.3,E9.3)"}) {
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

TEST(RowFormat, RefusesItemsItCannotWrite) {
  EXPECT_THROW(RowFormat("(I5)"), std::invalid_argument);
  EXPECT_THROW(RowFormat("('x',(2X))"), std::invalid_argument);  // no value taken on a new record
  EXPECT_THROW(RowFormat("(G23.14"), std::invalid_argument);
}

}  // namespace
}  // namespace karvo
