#include "engine/base/utilities.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "engine/run/reset.h"
#include "tests/support/capture_stderr.h"

namespace karvo {
namespace {

class Utilities : public ::testing::Test {
 protected:
  void SetUp() override { reset_process_state(); }
  void TearDown() override { reset_process_state(); }

  static void fix_clock(LocalTime t) {
    sysclock::local_time = [t] { return t; };
  }
};

constexpr LocalTime kNoon{2014, 6, 30, 17, 57, 28, 123};

TEST_F(Utilities, DateAndTimeComeFromTheClock) {
  fix_clock(kNoon);
  integer y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  datetim(y, mo, d, h, mi, s);
  EXPECT_EQ((std::array{y, mo, d, h, mi, s}), (std::array<integer, 6>{2014, 6, 30, 17, 57, 28}));

  // The system clock gives a plausible local time.
  reset_process_state();
  datetim(y, mo, d, h, mi, s);
  EXPECT_GE(y, 2000);
  EXPECT_TRUE(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h <= 23 && mi >= 0 && mi <= 59);

  integer ch = 7, cm = 7, cs = 7, cms = 7;
  cputime(ch, cm, cs, cms);
  EXPECT_EQ((std::array{ch, cm, cs, cms}), (std::array<integer, 4>{0, 0, 0, 0}));
}

TEST_F(Utilities, BuildText) {
  EXPECT_EQ(build_text("Jun 30 2014", "17:57:28"), "Build# 20140630");
  EXPECT_EQ(build_text("Jan  1 2024", "00:00:01"), "Build# 20240101");  // the compiler's single-digit day
  EXPECT_EQ(build_text("Feb 30 2023", "12:00:00"), "Build# 20230302");  // normalised as a calendar date
  {
    CaptureStderr err;
    EXPECT_EQ(build_text("Foo 12 2020", "12:00:00"), "Build# 20200112");
    EXPECT_EQ(build_text("June 12 2020", "12:00:00"), "Build# 20200112");  // all three letters, nothing more
    EXPECT_EQ(err.text(), "WARNING: wrong time stamp 'Foo 12 2020' in code!\n"
                          "WARNING: wrong time stamp 'June 12 2020' in code!\n");
  }

  const std::string own = build_text(__DATE__, __TIME__);
  ASSERT_EQ(own.size(), 15U);
  FStr<32> vername;
  getbuildverstr(vername, 32);
  EXPECT_EQ(vername.view(), own + std::string(17, ' '));
}

// The build text never goes beyond the caller's field, whatever the length.
TEST_F(Utilities, BuildTextStaysInItsField) {
  std::array<char, 20> field{};
  field.fill('x');
  const std::string own = build_text(__DATE__, __TIME__);

  getbuildverstr(std::span<char>(field.data(), 8), 100);  // length beyond the field: cut at 8
  EXPECT_EQ(std::string(field.data(), 20), own.substr(0, 8) + std::string(12, 'x'));

  field.fill('x');
  getbuildverstr(std::span<char>(field.data(), 18), 18);
  EXPECT_EQ(std::string(field.data(), 20), own + "   xx");

  field.fill('x');
  getbuildverstr(std::span<char>(field.data(), 18), 0);  // the text and its zero, the rest untouched
  EXPECT_EQ(std::string(field.data(), 20), own + std::string(1, '\0') + "xxxx");

  field.fill('x');
  getbuildverstr(std::span<char>(field.data(), 10), -3);
  EXPECT_EQ(std::string(field.data(), 20), own.substr(0, 10) + std::string(10, 'x'));
}

TEST_F(Utilities, TextRoutines) {
  EXPECT_EQ(getdl("          "), 0);
  EXPECT_EQ(getdl("abc       "), 3);
  EXPECT_EQ(getdl(" a b  "), 4);
  EXPECT_EQ(getdl(""), 0);

  std::string t(80, ' ');
  EXPECT_FALSE(notblank(t));
  t[71] = 'x';  // position 72
  EXPECT_TRUE(notblank(t));
  t[71] = ' ';
  t[72] = 'x';  // position 73 is not looked at
  EXPECT_FALSE(notblank(t));
  EXPECT_FALSE(notblank("   "));  // a shorter text: nothing read beyond it
  EXPECT_TRUE(notblank("  z"));

  EXPECT_EQ(initstr72().view(), std::string(72, ' '));
}

TEST_F(Utilities, RoundToEightSignificantDigits) {
  const struct {
    real in, out;
  } cases[] = {
      {9.87654321, 9.876543},           // log10 rounds up: seven digits
      {1.23456789, 1.2345679},          // eight digits
      {-0.000123456789, -0.00012345679},
      {123456789.0, 123456790.0},
      {2.5e-7, 2.5e-7},
      {1e-31, 1e-31},  // below 1e-30: unchanged
      {-1e-31, -1e-31},
      {0.0, 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(dclean(c.in), c.out) << c.in;
  EXPECT_EQ(dclean(std::numeric_limits<real>::infinity()), std::numeric_limits<real>::infinity());
  EXPECT_TRUE(std::isnan(dclean(std::numeric_limits<real>::quiet_NaN())));
}

TEST_F(Utilities, NearestInteger) {
  EXPECT_EQ(nint(2.5), 3);
  EXPECT_EQ(nint(-2.5), -3);
  EXPECT_EQ(nint(2.49), 2);
  EXPECT_EQ(nint(-0.4), 0);
  EXPECT_EQ(nint(1e12), std::numeric_limits<integer>::max());
  EXPECT_EQ(nint(-1e12), std::numeric_limits<integer>::min());
  EXPECT_EQ(nint(std::numeric_limits<real>::quiet_NaN()), 0);
  // Next to the ends of the range, and beyond them.
  const struct {
    real x;
    integer n;
  } edges[] = {{2147483646.4, 2147483646},      {2147483646.6, 2147483647},
               {-2147483647.4, -2147483647},    {-2147483647.6, std::numeric_limits<integer>::min()},
               {1e300 * 1e300, 2147483647},     {-1e300 * 1e300, std::numeric_limits<integer>::min()}};
  for (const auto& e : edges) EXPECT_EQ(nint(e.x), e.n) << e.x;
}

// The minimal-standard generator: the published check values.
TEST_F(Utilities, MinimalStandardGenerator) {
  integer seed = 1;
  EXPECT_EQ(ran1(seed), 16807.0 / 2147483647.0);
  EXPECT_EQ(seed, 16807);
  EXPECT_EQ(ran1(seed), 282475249.0 / 2147483647.0);
  seed = 1;
  for (int k = 0; k < 10000; ++k) ran1(seed);
  EXPECT_EQ(seed, 1043618065);  // the 10000th seed from 1

  // Seeds the generator would lock on (at 1.0) are taken as 1.
  for (integer bad : {0, 2147483647, -2147483647}) {
    seed = bad;
    EXPECT_EQ(ran1(seed), 16807.0 / 2147483647.0) << bad;
  }
  // A negative seed comes back into range.
  seed = -5;
  const real u = ran1(seed);
  EXPECT_TRUE(u > 0.0 && u < 1.0);
  EXPECT_GT(seed, 0);
}

TEST_F(Utilities, SeedFromTheClockIsOdd) {
  integer seed = 0;
  fix_clock(kNoon);  // 123 + 70*6 + 840*30 + 26040*17 + 598920*57 + 35336280*28
  setseed(seed);
  EXPECT_EQ(seed, 1024022703);
  fix_clock({2014, 6, 30, 17, 57, 28, 124});  // an even sum is lowered by one
  setseed(seed);
  EXPECT_EQ(seed, 1024022703);
  fix_clock({2099, 12, 31, 23, 59, 59, 999});  // the largest reading stays below the modulus
  setseed(seed);
  EXPECT_EQ(seed, 2120803599);
}

// Draws from gasdev with a fresh spare and the given limit.
std::array<real, 50> draws(real n) {
  mrun_random::reset_state();
  integer seed = 12345;
  std::array<real, 50> v{};
  for (real& x : v) x = gasdev(seed, n);
  return v;
}

TEST_F(Utilities, GaussianLimitIsClamped) {
  EXPECT_EQ(draws(0.0), draws(1.0));
  EXPECT_EQ(draws(-3.0), draws(1.0));
  EXPECT_EQ(draws(std::numeric_limits<real>::quiet_NaN()), draws(1.0));
  EXPECT_EQ(draws(20.0), draws(10.0));
  EXPECT_NE(draws(2.0), draws(1.0));
}

// The deviates come in pairs: the second of a pair is the stored spare and
// draws nothing from the generator.
TEST_F(Utilities, GaussianSpareIsShared) {
  integer seed = 99;
  gasdev(seed, 10.0);
  ASSERT_TRUE(mrun_random::iset);
  const integer after_first = seed;
  integer other = 7;  // another caller takes the same spare
  const real spare = mrun_random::gset;
  EXPECT_EQ(gasdev(other, 10.0), spare / 10.0);
  EXPECT_EQ(other, 7);
  EXPECT_FALSE(mrun_random::iset);
  EXPECT_EQ(seed, after_first);
}

// Against the normal distribution: truncated at 10 deviations the values
// times 10 have mean 0 and variance 1; truncated at 1 they stay within 1 and
// about 60 % of a normal variate's mass inside that band fills it evenly on
// both sides.
TEST_F(Utilities, GaussianDistribution) {
  integer seed = 4711;
  const int n = 40000;
  real sum = 0.0, sum2 = 0.0;
  for (int k = 0; k < n; ++k) {
    const real x = 10.0 * gasdev(seed, 10.0);
    sum += x;
    sum2 += x * x;
  }
  const real mean = sum / n;
  EXPECT_NEAR(mean, 0.0, 0.03);
  EXPECT_NEAR(sum2 / n - mean * mean, 1.0, 0.04);

  real lo = 1.0, hi = -1.0, inner = 0.0;
  for (int k = 0; k < n; ++k) {
    const real x = gasdev(seed, 1.0);
    ASSERT_LE(std::fabs(x), 1.0);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    if (std::fabs(x) <= 0.5) inner += 1.0;
  }
  EXPECT_LT(lo, -0.99);
  EXPECT_GT(hi, 0.99);
  // P(|z| <= 0.5) / P(|z| <= 1) = 0.38292 / 0.68269 for a normal variate.
  EXPECT_NEAR(inner / n, 0.38292 / 0.68269, 0.015);
}

TEST_F(Utilities, RandomParameterValues) {
  fix_clock(kNoon);
  real v = 0.0;
  for (int k = 0; k < 2000; ++k) {
    random_mrun(1, 10.0, 20.0, 3.0, v);
    ASSERT_TRUE(v >= 10.0 && v <= 20.0) << v;
    random_mrun(0, -1.0, 1.0, 0.0, v);
    ASSERT_TRUE(v > -1.0 && v < 1.0) << v;
  }
  v = 42.0;
  random_mrun(2, 10.0, 20.0, 3.0, v);
  EXPECT_EQ(v, 42.0);

  // Seeded once from the clock: the same clock gives the same sequence in a
  // fresh process, the sequence continues from call to call.
  auto first_values = [](LocalTime t) {
    reset_process_state();
    fix_clock(t);
    std::array<real, 3> r{};
    for (real& x : r) random_mrun(0, 0.0, 1.0, 1.0, x);
    return r;
  };
  const auto a = first_values(kNoon);
  EXPECT_EQ(a, first_values(kNoon));
  EXPECT_NE(a, first_values({2014, 6, 30, 17, 57, 29, 123}));
  EXPECT_NE(a[0], a[1]);
  integer s = 1024022703;  // the clock's seed for kNoon
  EXPECT_EQ(a[0], ran1(s));
}

}  // namespace
}  // namespace karvo
