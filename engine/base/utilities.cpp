/*
 * Reads the local clock, forms the build text, and supplies rounding and random numbers. The time
 * readers go through sysclock::local_time, so replacing that function changes datetim and setseed
 * together. Random values start in ran1, which advances the caller's seed; gasdev turns pairs of
 * them into Gaussian deviates, and random_mrun scales either kind to a range. gasdev keeps one
 * spare deviate for the whole process, so a sequence repeats only when both the seed and the spare
 * start out the same; mrun_random::reset_state() clears both.
 */
#include "engine/base/utilities.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>

namespace karvo {

namespace {

constexpr integer kModulus = 2147483647;  // 2^31 - 1
constexpr integer kMultiplier = 16807;
// The modulus splits as 16807 * 127773 + 2836 = 2147483647. The remainder is smaller than the
// quotient, which keeps both products in ran1 within 32 bits.
constexpr integer kQ = 127773;  // kModulus / kMultiplier
constexpr integer kR = 2836;    // kModulus % kMultiplier

// Parses the next word (a run of non-blanks) of s, leaving s after it.
std::string_view next_word(std::string_view& s) {
  // Skipping leading blanks lets a one-digit day padded with a second blank, as in "Jun  3 2014",
  // still be read as the second word.
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) {
    s = {};
    return {};
  }
  s.remove_prefix(b);
  const std::size_t e = std::min(s.find(' '), s.size());
  const std::string_view w = s.substr(0, e);
  s.remove_prefix(e);
  return w;
}

// Leading decimal integer of a text (0 when there is none).
int leading_int(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

}  // namespace

LocalTime sysclock::system_local_time() {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  LocalTime lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  // The remainder takes the sign of the count, so a clock set before the epoch could give -1; it
  // becomes 999.
  lt.millisecond = static_cast<integer>(ms < 0 ? ms + 1000 : ms);
  return lt;
}

void sysclock::reset_state() { local_time = system_local_time; }

void mrun_random::reset_state() {
  gset = 0.0;
  iset = false;
  seed = 0;
  seeded = false;
}

void datetim(integer& year, integer& month, integer& day, integer& hour, integer& minute, integer& second) {
  const LocalTime t = sysclock::local_time();
  year = t.year;
  month = t.month;
  day = t.day;
  hour = t.hour;
  minute = t.minute;
  second = t.second;
}

void cputime(integer& hours, integer& minutes, integer& seconds, integer& milliseconds) {
  hours = 0;
  minutes = 0;
  seconds = 0;
  milliseconds = 0;
}

std::string build_text(std::string_view date, std::string_view time) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string_view rest = date;
  const std::string_view mon = next_word(rest);
  const int day = leading_int(next_word(rest));
  const int year = leading_int(next_word(rest));
  int month = 0;
  const auto it = std::find(kMonths.begin(), kMonths.end(), mon);
  if (it != kMonths.end()) {
    month = static_cast<int>(it - kMonths.begin());
  } else {
    std::cerr << "WARNING: wrong time stamp '" << date << "' in code!\n";
  }
  int hms[3] = {0, 0, 0};
  // Fields that are missing stay 0: "17:57" gives 17, 57 and 0.
  for (int k = 0; k < 3; ++k) {
    const std::size_t colon = time.find(':');
    hms[k] = leading_int(time.substr(0, colon));
    time = colon == std::string_view::npos ? std::string_view{} : time.substr(colon + 1);
  }

  // Normalised as a local calendar time and read back.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hms[0];
  tm.tm_min = hms[1];
  tm.tm_sec = hms[2];
  tm.tm_isdst = -1;
  // mktime works on a copy, so a failed conversion leaves the given fields to be printed. A day
  // past the month's end rolls over: Feb 30 2014 becomes Mar 2.
  std::tm norm = tm;
  if (std::mktime(&norm) == static_cast<std::time_t>(-1)) norm = tm;

  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "Build# %4d%02d%02d", norm.tm_year + 1900, norm.tm_mon + 1,
                norm.tm_mday);
  return std::string(buf.data());
}

void getbuildverstr(std::span<char> text, const integer& length) {
  std::string b = build_text(__DATE__, __TIME__);
  if (length <= 0) {
    b.push_back('\0');
    std::copy_n(b.begin(), std::min(b.size(), text.size()), text.begin());
    return;
  }
  const std::size_t n = std::min(static_cast<std::size_t>(length), text.size());
  const std::size_t k = std::min(b.size(), n);
  std::copy_n(b.begin(), k, text.begin());
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(k), text.begin() + static_cast<std::ptrdiff_t>(n), ' ');
}

integer getdl(std::string_view text) { return static_cast<integer>(trim_trailing(text).size()); }

logical notblank(std::string_view text) {
  const std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 72));
  return head.find_first_not_of(' ') != std::string_view::npos;
}

FStr<72> initstr72() { return FStr<72>(); }

real dclean(const real& x) {
  const real a = std::fabs(x);
  if (a < 1e-30 || !std::isfinite(x)) return x;
  // The magnitude is scaled to an integer, rounded and scaled back. For 123.456789012, k = 2 and e
  // = -5, so q = 12345678.9012 and the result is 123.45679. For 500.12345678, k rounds up to 3 and
  // only seven digits remain: 500.1235.
  const integer k = nint(std::log10(a));
  // d = 10^(k-7); dividing by an exact power of ten instead of multiplying
  // by an inexact negative one gives the nearest real to the rounded value.
  const integer e = k - 7;
  const real p = std::pow(10.0, std::abs(e));
  const real q = e >= 0 ? a / p : a * p;
  const real m = std::trunc(q + 0.5);  // q > 0: halves away from zero
  const real v = e >= 0 ? m * p : m / p;
  return std::copysign(v, x);
}

real ran1(integer& seed) {
  if (seed % kModulus == 0) seed = 1;
  // For seed 127773 this gives 0 - 2836, and adding the modulus gives 2147480811, which is 16807 *
  // 127773.
  seed = kMultiplier * (seed % kQ) - kR * (seed / kQ);
  if (seed <= 0) seed += kModulus;
  return static_cast<real>(seed) / static_cast<real>(kModulus);
}

void setseed(integer& seed) {
  const LocalTime t = sysclock::local_time();
  // Each weight is the span of the smaller fields. With seconds up to 59 the sum is at most
  // 2120803599, below the modulus, so the cast keeps its value.
  std::int64_t s = std::int64_t{t.millisecond} + 70 * std::int64_t{t.month} + 840 * std::int64_t{t.day} +
                   26040 * std::int64_t{t.hour} + 598920 * std::int64_t{t.minute} +
                   35336280 * std::int64_t{t.second};
  if (s % 2 == 0) s -= 1;
  seed = static_cast<integer>(s);
}

real gasdev(integer& seed, const real& n) {
  real lim = n;
  if (!(lim >= 1.0)) lim = 1.0;  // NaN too
  if (lim > 10.0) lim = 10.0;
  real value = 0.0;
  do {
    // A stored spare is used first and leaves the seed as it is, even when another caller's seed
    // produced it.
    if (mrun_random::iset) {
      value = mrun_random::gset;
      mrun_random::iset = false;
    } else {
      real w1 = 0.0;
      real w2 = 0.0;
      real s = 0.0;
      do {
        w1 = 2.0 * ran1(seed) - 1.0;
        w2 = 2.0 * ran1(seed) - 1.0;
        s = w1 * w1 + w2 * w2;
      } while (s >= 1.0 || s <= 0.0);
      // The loop above keeps s strictly between 0 and 1, so the logarithm is negative and the root
      // is real.
      const real f = std::sqrt(-2.0 * std::log(s) / s);
      mrun_random::gset = w1 * f;
      mrun_random::iset = true;
      value = w2 * f;
    }
  } while (std::fabs(value) > lim);
  // Deviates beyond the limit were drawn again, not clamped, so they do not pile up at -1 and 1.
  // With n = 3 a deviate of 1.5 gives 0.5.
  return value / lim;
}

void random_mrun(const integer& kind, const real& low, const real& high, const real& n, real& value) {
  if (!mrun_random::seeded) {
    setseed(mrun_random::seed);
    mrun_random::seeded = true;
  }
  real u = 0.0;
  if (kind == 0) {
    u = ran1(mrun_random::seed);
  } else if (kind == 1) {
    // Maps [-1, 1] to [0, 1]; a deviate of 0 gives the middle of the range.
    u = (gasdev(mrun_random::seed, n) + 1.0) / 2.0;
  } else {
    return;
  }
  value = low + u * (high - low);
}

}  // namespace karvo
