#include "engine/base/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "engine/base/run_state.h"
#include "engine/base/units.h"

namespace karvo {

namespace {

// ---------------------------------------------------------------------------
// Parsed format lists

struct Item {
  enum class Kind { kI, kF, kE, kG, kL, kA, kX, kT, kTL, kSlash, kText, kGroup };
  Kind kind = Kind::kText;
  int repeat = 1;
  int w = 0;          // field width (A: 0 when not given)
  int d = 0;          // decimals / significant digits; I: minimum digits m
  int e = 0;          // exponent digits (0: not given)
  bool has_m = false;  // Iw.m
  bool has_w = false;  // Aw
  bool scientific = false;  // ESw.d: one non-zero digit before the point
  std::string text;    // quoted text
  std::vector<Item> items;  // group
};

bool is_data(Item::Kind k) {
  using K = Item::Kind;
  return k == K::kI || k == K::kF || k == K::kE || k == K::kG || k == K::kL || k == K::kA;
}

struct FormatList {
  std::vector<Item> items;
  std::size_t reversion = std::string::npos;  // index of the last top-level group
  bool has_data = false;
};

[[noreturn]] void bad_format(std::string_view fmt, std::string_view why) {
  throw std::invalid_argument("format list " + std::string(fmt) + ": " + std::string(why));
}

class Parser {
 public:
  explicit Parser(std::string_view fmt) : fmt_(fmt) {
    // Blanks are insignificant outside quoted texts.
    char quote = 0;
    for (char c : fmt) {
      if (quote != 0) {
        s_ += c;
        if (c == quote) quote = 0;  // a doubled quote closes and reopens
      } else if (c == '\'' || c == '"') {
        quote = c;
        s_ += c;
      } else if (c != ' ' && c != '\t') {
        s_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
    if (quote != 0) bad_format(fmt_, "unterminated quoted text");
  }

  FormatList parse() {
    FormatList list;
    if (s_.empty() || s_[0] != '(') bad_format(fmt_, "no opening parenthesis");
    i_ = 1;
    list.items = parse_items();
    if (i_ != s_.size()) bad_format(fmt_, "text after the closing parenthesis");
    for (std::size_t k = 0; k < list.items.size(); ++k)
      if (list.items[k].kind == Item::Kind::kGroup) list.reversion = k;
    list.has_data = any_data(list.items);
    return list;
  }

 private:
  static bool any_data(const std::vector<Item>& items) {
    for (const Item& it : items) {
      if (is_data(it.kind)) return true;
      if (it.kind == Item::Kind::kGroup && any_data(it.items)) return true;
    }
    return false;
  }

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  bool digit() const { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }

  int number() {
    if (!digit()) bad_format(fmt_, "number expected");
    long v = 0;
    while (digit()) {
      v = v * 10 + (s_[i_++] - '0');
      if (v > 100000) bad_format(fmt_, "number too large");
    }
    return static_cast<int>(v);
  }

  std::vector<Item> parse_items() {
    // Called after '('; consumes up to and including the matching ')'.
    std::vector<Item> items;
    while (true) {
      if (at_end()) bad_format(fmt_, "missing closing parenthesis");
      const char c = peek();
      if (c == ')') {
        ++i_;
        return items;
      }
      if (c == ',') {
        ++i_;
        continue;
      }
      Item it;
      if (c == '\'' || c == '"') {
        it.kind = Item::Kind::kText;
        ++i_;
        while (true) {
          if (at_end()) bad_format(fmt_, "unterminated quoted text");
          const char q = s_[i_++];
          if (q == c) {
            if (peek() == c) {
              it.text += c;
              ++i_;
              continue;
            }
            break;
          }
          it.text += q;
        }
        items.push_back(std::move(it));
        continue;
      }
      bool counted = false;
      int r = 1;
      if (digit()) {
        r = number();
        counted = true;
        if (r == 0) bad_format(fmt_, "zero repeat count");
      }
      const char k = peek();
      ++i_;
      switch (k) {
        case '(':
          it.kind = Item::Kind::kGroup;
          it.repeat = r;
          it.items = parse_items();
          break;
        case '/':
          it.kind = Item::Kind::kSlash;
          it.repeat = r;
          break;
        case 'X':
          it.kind = Item::Kind::kX;
          it.w = r;
          break;
        case 'T':
          if (counted) bad_format(fmt_, "repeat count before T");
          if (peek() == 'L') {
            ++i_;
            it.kind = Item::Kind::kTL;
            it.w = number();
          } else if (peek() == 'R') {
            ++i_;
            it.kind = Item::Kind::kX;
            it.w = number();
          } else {
            it.kind = Item::Kind::kT;
            it.w = number();
            if (it.w < 1) bad_format(fmt_, "T0");
          }
          break;
        case 'I':
          it.kind = Item::Kind::kI;
          it.repeat = r;
          it.w = number();
          if (peek() == '.') {
            ++i_;
            it.d = number();
            it.has_m = true;
          }
          break;
        case 'F':
          it.kind = Item::Kind::kF;
          it.repeat = r;
          it.w = number();
          if (peek() != '.') bad_format(fmt_, "F needs decimals");
          ++i_;
          it.d = number();
          break;
        case 'E':
        case 'G':
          it.kind = k == 'E' ? Item::Kind::kE : Item::Kind::kG;
          it.repeat = r;
          if (k == 'E' && peek() == 'S') {
            ++i_;
            it.scientific = true;
          }
          it.w = number();
          if (peek() != '.') bad_format(fmt_, "E or G needs digits");
          ++i_;
          it.d = number();
          if (it.d < 1) bad_format(fmt_, "E or G needs at least one digit");
          if (peek() == 'E') {
            ++i_;
            it.e = number();
            if (it.e < 1) bad_format(fmt_, "zero exponent digits");
          }
          if (it.w < 1) bad_format(fmt_, "zero width");
          break;
        case 'L':
          it.kind = Item::Kind::kL;
          it.repeat = r;
          it.w = number();
          break;
        case 'A':
          it.kind = Item::Kind::kA;
          it.repeat = r;
          if (digit()) {
            it.w = number();
            it.has_w = true;
          }
          break;
        default:
          bad_format(fmt_, std::string("unknown item '") + k + "'");
      }
      items.push_back(std::move(it));
    }
  }

  std::string_view fmt_;
  std::string s_;
  std::size_t i_ = 0;
};

const FormatList& parsed(std::string_view fmt) {
  // Every format list is a literal of the program: parse each once. The
  // cache is a memo of pure results, not engine state.
  static std::unordered_map<std::string, std::unique_ptr<const FormatList>> cache;
  auto it = cache.find(std::string(fmt));
  if (it != cache.end()) return *it->second;
  auto list = std::make_unique<const FormatList>(Parser(fmt).parse());
  const FormatList& ref = *list;
  cache.emplace(std::string(fmt), std::move(list));
  return ref;
}

// ---------------------------------------------------------------------------
// Decimal digits of reals, rounded half away from zero

// A non-negative value 0.digits x 10^exp10; no digits for zero.
struct Decimal {
  std::string digits;  // first digit non-zero
  int exp10 = 0;
};

// The exact decimal expansion of a finite non-negative double.
Decimal exact_decimal(double ax) {
  Decimal r;
  if (ax == 0.0) return r;
  int e2 = 0;
  const double f = std::frexp(ax, &e2);
  std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  int e = e2 - 53;
  while ((m & 1U) == 0) {
    m >>= 1U;
    ++e;
  }
  // ax = m x 2^e with m odd: its expansion has exactly -e decimals.
  const int decimals = e < 0 ? -e : 0;
  std::array<char, 1600> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), ax, std::chars_format::fixed, decimals);
  const std::string_view s(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t dot = s.find('.');
  const std::string_view ip = s.substr(0, dot);
  const std::string_view fp = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (ip != "0") {
    r.exp10 = static_cast<int>(ip.size());
    r.digits.assign(ip);
    r.digits.append(fp);
  } else {
    const std::size_t z = fp.find_first_not_of('0');
    r.exp10 = -static_cast<int>(z);
    r.digits.assign(fp.substr(z));
  }
  r.digits.erase(r.digits.find_last_not_of('0') + 1);
  return r;
}

// Keeps the first `keep` digits (keep may be <= 0), rounding half away from
// zero on the digit that follows.
Decimal round_at(const Decimal& x, int keep) {
  Decimal r;
  if (x.digits.empty() || keep < 0) return r;
  const std::size_t n = x.digits.size();
  const std::size_t k = static_cast<std::size_t>(keep);
  r.exp10 = x.exp10;
  r.digits = x.digits.substr(0, std::min(n, k));
  const bool up = k < n && x.digits[k] >= '5';
  if (up) {
    std::size_t i = r.digits.size();
    while (i > 0 && r.digits[i - 1] == '9') {
      r.digits[i - 1] = '0';
      --i;
    }
    if (i == 0) {
      r.digits.insert(r.digits.begin(), '1');
      ++r.exp10;
    } else {
      ++r.digits[i - 1];
    }
  }
  r.digits.erase(r.digits.find_last_not_of('0') + 1);
  if (r.digits.empty()) r.exp10 = 0;
  return r;
}

Decimal round_significant(const Decimal& x, int p) { return round_at(x, p); }
Decimal round_decimals(const Decimal& x, int d) { return round_at(x, x.exp10 + d); }

// Digit i (0-based from the first significant one) of x, '0' outside.
char digit_at(const Decimal& x, long i) {
  if (i < 0 || i >= static_cast<long>(x.digits.size())) return '0';
  return x.digits[static_cast<std::size_t>(i)];
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

std::string right(std::string_view body, int w) {
  if (static_cast<int>(body.size()) > w) return stars(w);
  std::string s(static_cast<std::size_t>(w) - body.size(), ' ');
  s.append(body);
  return s;
}

// Infinity and NaN, right-aligned.
std::string non_finite(double x, int w) {
  if (std::isnan(x)) return right("NaN", w);
  const bool neg = x < 0;
  if (w >= (neg ? 9 : 8)) return right(neg ? "-Infinity" : "Infinity", w);
  return right(neg ? "-Inf" : "Inf", w);
}

std::string int_body(std::int64_t v, int m, bool has_m) {
  const bool neg = v < 0;
  const std::uint64_t a = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  std::array<char, 24> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a);
  std::string digits(buf.data(), res.ptr);
  if (has_m) {
    if (m == 0 && a == 0) digits.clear();
    if (static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  }
  return neg ? "-" + digits : digits;
}

std::string format_i(integer v, int w, int m, bool has_m) {
  const std::string body = int_body(v, m, has_m);
  if (w == 0) return body;
  return right(body, w);
}

// Fixed form of x rounded to d decimals, right-aligned in w (0: minimal).
std::string format_f(double x, int w, int d) {
  if (!std::isfinite(x)) return non_finite(x, w == 0 ? 9 : w);
  const Decimal r = round_decimals(exact_decimal(std::fabs(x)), d);
  std::string ip;
  if (r.exp10 > 0)
    for (int i = 0; i < r.exp10; ++i) ip += digit_at(r, i);
  std::string fp;
  for (int i = 0; i < d; ++i) fp += digit_at(r, r.exp10 + i);
  const std::string sign = x < 0 ? "-" : "";
  std::string body = sign + (ip.empty() ? "0" : ip) + "." + fp;
  if (w == 0) return body;
  if (static_cast<int>(body.size()) > w && ip.empty() && d > 0) body = sign + "." + fp;
  return right(body, w);
}

// Exponent form: "0." and d digits (lead: one digit, the point and d
// digits), then the exponent with e digits (e == 0: "E" and two digits, or a
// sign and three digits without the letter beyond 99).
std::string format_e(double x, int w, int d, int e, bool lead) {
  if (!std::isfinite(x)) return non_finite(x, w);
  const Decimal exact = exact_decimal(std::fabs(x));
  const int sig = lead ? d + 1 : d;
  const Decimal r = round_significant(exact, sig);
  int ex = 0;
  if (!r.digits.empty()) ex = lead ? r.exp10 - 1 : r.exp10;
  std::string mant;
  for (int i = 0; i < sig; ++i) mant += digit_at(r, i);
  std::string exp_text;
  const int aex = std::abs(ex);
  const char esign = ex < 0 ? '-' : '+';
  std::array<char, 16> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), aex);
  std::string ed(buf.data(), res.ptr);
  if (e > 0) {
    if (static_cast<int>(ed.size()) > e) return stars(w);
    exp_text = std::string("E") + esign + std::string(static_cast<std::size_t>(e) - ed.size(), '0') + ed;
  } else if (aex <= 99) {
    exp_text = std::string("E") + esign + std::string(2 - ed.size(), '0') + ed;
  } else if (aex <= 999) {
    exp_text = std::string(1, esign) + ed;
  } else {
    return stars(w);
  }
  const std::string sign = x < 0 ? "-" : "";
  if (lead) return right(sign + mant.substr(0, 1) + "." + mant.substr(1) + exp_text, w);
  std::string body = sign + "0." + mant + exp_text;
  if (static_cast<int>(body.size()) > w) body = sign + "." + mant + exp_text;
  return right(body, w);
}

// G: fixed form when x is zero or rounds to d significant digits within
// [0.1, 10^d), written F(w-n).(d-k) and n blanks; otherwise the exponent
// form. lead: the exponent form has one digit before the point and d after.
std::string format_g(double x, int w, int d, int e, bool lead) {
  if (!std::isfinite(x)) return non_finite(x, w);
  const int n = e > 0 ? e + 2 : 4;
  if (x == 0.0) return format_f(x, std::max(w - n, 1), d - 1) + std::string(static_cast<std::size_t>(n), ' ');
  const Decimal r = round_significant(exact_decimal(std::fabs(x)), d);
  if (r.exp10 >= 0 && r.exp10 <= d) {
    const int k = r.exp10;
    return format_f(x, std::max(w - n, 1), d - k) + std::string(static_cast<std::size_t>(n), ' ');
  }
  return format_e(x, w, d, e, lead);
}

std::string format_l(bool v, int w) { return right(v ? "T" : "F", std::max(w, 1)); }

// ---------------------------------------------------------------------------
// Writing

// A value of the statement with complex values split into their parts.
struct Out {
  enum class Kind { kInteger, kReal, kText, kLogical } kind = Kind::kInteger;
  integer i = 0;
  real r = 0.0;
  std::string_view s;
  bool l = false;
};

std::vector<Out> flatten(std::span<const FValue> values) {
  std::vector<Out> out;
  out.reserve(values.size());
  auto add = [&out](Out::Kind k) -> Out& {
    out.emplace_back();
    out.back().kind = k;
    return out.back();
  };
  for (const FValue& v : values) {
    if (const auto* p = std::get_if<integer>(&v)) {
      add(Out::Kind::kInteger).i = *p;
    } else if (const auto* q = std::get_if<real>(&v)) {
      add(Out::Kind::kReal).r = *q;
    } else if (const auto* s = std::get_if<std::string_view>(&v)) {
      add(Out::Kind::kText).s = *s;
    } else if (const auto* l = std::get_if<logical>(&v)) {
      add(Out::Kind::kLogical).l = *l;
    } else {
      const complex c = std::get<complex>(v);
      add(Out::Kind::kReal).r = c.real();
      add(Out::Kind::kReal).r = c.imag();
    }
  }
  return out;
}

class Writer {
 public:
  Writer(std::string_view fmt, const FormatList& list, std::vector<Out> values)
      : fmt_(fmt), list_(list), values_(std::move(values)) {}

  std::vector<std::string> run() {
    if (walk(list_.items, 0)) {
      while (next_ < values_.size()) {
        if (!list_.has_data) bad_format(fmt_, "values left over and no data item");
        const std::size_t before = next_;
        end_record();
        const std::size_t from = list_.reversion == std::string::npos ? 0 : list_.reversion;
        if (!walk(list_.items, from)) break;
        if (next_ == before) bad_format(fmt_, "reversion group takes no value");
      }
    }
    end_record();
    return std::move(records_);
  }

 private:
  // False when the values ran out at a data item.
  bool walk(const std::vector<Item>& items, std::size_t from) {
    for (std::size_t k = from; k < items.size(); ++k) {
      const Item& it = items[k];
      using K = Item::Kind;
      switch (it.kind) {
        case K::kGroup:
          for (int r = 0; r < it.repeat; ++r)
            if (!walk(it.items, 0)) return false;
          break;
        case K::kSlash:
          for (int r = 0; r < it.repeat; ++r) end_record();
          break;
        case K::kText:
          put(it.text);
          break;
        case K::kX:
          move_to(pos_ + static_cast<std::size_t>(it.w));
          break;
        case K::kT:
          move_to(static_cast<std::size_t>(it.w - 1));
          break;
        case K::kTL:
          pos_ = pos_ > static_cast<std::size_t>(it.w) ? pos_ - static_cast<std::size_t>(it.w) : 0;
          break;
        default:
          for (int r = 0; r < it.repeat; ++r) {
            if (next_ >= values_.size()) return false;
            put(edit(it, values_[next_++]));
          }
      }
    }
    return true;
  }

  std::string edit(const Item& it, const Out& v) {
    using K = Item::Kind;
    switch (it.kind) {
      case K::kI:
        if (v.kind != Out::Kind::kInteger) bad_format(fmt_, "I item given a value that is no integer");
        return format_i(v.i, it.w, it.d, it.has_m);
      case K::kF:
      case K::kE:
      case K::kG: {
        double x = 0.0;
        if (v.kind == Out::Kind::kReal)
          x = v.r;
        else if (v.kind == Out::Kind::kInteger)
          x = v.i;
        else
          bad_format(fmt_, "F, E or G item given a value that is no number");
        if (it.kind == K::kF) return format_f(x, it.w, it.d);
        if (it.kind == K::kE) return format_e(x, it.w, it.d, it.e, it.scientific);
        return format_g(x, it.w, it.d, it.e, false);
      }
      case K::kL:
        if (v.kind != Out::Kind::kLogical) bad_format(fmt_, "L item given a value that is no logical");
        return format_l(v.l, it.w);
      case K::kA: {
        if (v.kind != Out::Kind::kText) bad_format(fmt_, "A item given a value that is no text");
        if (!it.has_w) return std::string(v.s);
        const std::size_t w = static_cast<std::size_t>(it.w);
        if (v.s.size() >= w) return std::string(v.s.substr(0, w));
        return std::string(w - v.s.size(), ' ') + std::string(v.s);
      }
      default:
        return {};
    }
  }

  void pad() {
    if (line_.size() < pos_) line_.resize(pos_, ' ');
  }
  void move_to(std::size_t p) {
    pos_ = p;
    pad();
  }
  void put(std::string_view s) {
    pad();
    const std::size_t over = std::min(s.size(), line_.size() - pos_);
    line_.replace(pos_, over, s.substr(0, over));
    line_.append(s.substr(over));
    pos_ += s.size();
  }
  void end_record() {
    records_.push_back(std::move(line_));
    line_.clear();
    pos_ = 0;
  }

  std::string_view fmt_;
  const FormatList& list_;
  std::vector<Out> values_;
  std::size_t next_ = 0;
  std::string line_;
  std::size_t pos_ = 0;
  std::vector<std::string> records_;
};

// ---------------------------------------------------------------------------
// Reading with a format list

struct Slot {
  FTarget::Kind kind;
  void* p;
  std::size_t n;  // text length
};

std::vector<Slot> slots(std::span<const FTarget> targets) {
  std::vector<Slot> out;
  for (const FTarget& t : targets) {
    switch (t.kind()) {
      case FTarget::Kind::kIntegers:
        for (std::size_t k = 0; k < t.size(); ++k)
          out.push_back({FTarget::Kind::kInteger, static_cast<integer*>(t.ptr()) + k, 1});
        break;
      case FTarget::Kind::kReals:
        for (std::size_t k = 0; k < t.size(); ++k)
          out.push_back({FTarget::Kind::kReal, static_cast<real*>(t.ptr()) + k, 1});
        break;
      default:
        out.push_back({t.kind(), t.ptr(), t.size()});
    }
  }
  return out;
}

std::string without_blanks(std::string_view s) {
  std::string t;
  for (char c : s)
    if (c != ' ' && c != '\t') t += c;
  return t;
}

class Reader {
 public:
  // unit == 0: an internal read of `text`.
  Reader(std::string_view fmt, const FormatList& list, std::vector<Slot> targets, integer unit,
         std::string_view text)
      : fmt_(fmt), list_(list), slots_(std::move(targets)), unit_(unit), text_(text) {}

  ReadStatus run() {
    if (!next_record()) return status_;
    if (walk(list_.items, 0)) {
      while (next_ < slots_.size()) {
        if (!list_.has_data) bad_format(fmt_, "items left over and no data item");
        const std::size_t before = next_;
        if (!next_record()) return status_;
        const std::size_t from = list_.reversion == std::string::npos ? 0 : list_.reversion;
        if (!walk(list_.items, from)) break;
        if (next_ == before) bad_format(fmt_, "reversion group takes no value");
      }
    }
    return status_;
  }

 private:
  bool next_record() {
    pos_ = 0;
    if (unit_ == 0) {
      if (records_read_ > 0) {
        status_ = ReadStatus::kEndOfData;
        return false;
      }
      line_.assign(text_);
    } else if (!unit(unit_).read_record(line_)) {
      status_ = ReadStatus::kEndOfFile;
      return false;
    }
    ++records_read_;
    return true;
  }

  // The next w characters, padded with blanks beyond the record's end.
  std::string field(std::size_t w) {
    std::string f;
    if (pos_ < line_.size()) f.assign(line_, pos_, w);
    f.resize(w, ' ');
    pos_ += w;
    return f;
  }

  // False when reading stops (items done, or an error or end).
  bool walk(const std::vector<Item>& items, std::size_t from) {
    for (std::size_t k = from; k < items.size(); ++k) {
      const Item& it = items[k];
      using K = Item::Kind;
      switch (it.kind) {
        case K::kGroup:
          for (int r = 0; r < it.repeat; ++r)
            if (!walk(it.items, 0)) return false;
          break;
        case K::kSlash:
          for (int r = 0; r < it.repeat; ++r)
            if (!next_record()) return false;
          break;
        case K::kText:
          bad_format(fmt_, "quoted text in a list used for reading");
        case K::kX:
          pos_ += static_cast<std::size_t>(it.w);
          break;
        case K::kT:
          pos_ = static_cast<std::size_t>(it.w - 1);
          break;
        case K::kTL:
          pos_ = pos_ > static_cast<std::size_t>(it.w) ? pos_ - static_cast<std::size_t>(it.w) : 0;
          break;
        default:
          for (int r = 0; r < it.repeat; ++r) {
            if (next_ >= slots_.size()) return false;
            if (!edit(it, slots_[next_++])) return false;
          }
      }
    }
    return true;
  }

  bool fail() {
    status_ = ReadStatus::kError;
    return false;
  }

  bool edit(const Item& it, const Slot& s) {
    using K = Item::Kind;
    using T = FTarget::Kind;
    switch (it.kind) {
      case K::kI: {
        if (s.kind != T::kInteger) bad_format(fmt_, "I item for a target that is no integer");
        const std::string f = without_blanks(field(static_cast<std::size_t>(it.w)));
        integer v = 0;
        if (!f.empty() && !parse_integer(f, v)) return fail();
        *static_cast<integer*>(s.p) = v;
        return true;
      }
      case K::kF:
      case K::kE:
      case K::kG: {
        if (s.kind != T::kReal) bad_format(fmt_, "F, E or G item for a target that is no real");
        const std::string f = without_blanks(field(static_cast<std::size_t>(it.w)));
        real v = 0.0;
        if (!f.empty()) {
          if (!parse_real(f, v)) return fail();
          // Without a decimal point the last d digits are decimals.
          if (f.find('.') == std::string::npos) {
            const std::size_t ep = f.find_first_of("EeDd");
            if (ep == std::string::npos || ep > 0) v /= std::pow(10.0, it.d);
          }
        }
        *static_cast<real*>(s.p) = v;
        return true;
      }
      case K::kL: {
        if (s.kind != T::kLogical) bad_format(fmt_, "L item for a target that is no logical");
        std::string f = without_blanks(field(static_cast<std::size_t>(it.w)));
        if (!f.empty() && f[0] == '.') f.erase(0, 1);
        if (f.empty()) return fail();
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
        if (c != 'T' && c != 'F') return fail();
        *static_cast<logical*>(s.p) = c == 'T';
        return true;
      }
      case K::kA: {
        if (s.kind == T::kString) {
          auto* str = static_cast<std::string*>(s.p);
          if (it.has_w) {
            *str = field(static_cast<std::size_t>(it.w));
          } else {
            *str = pos_ < line_.size() ? line_.substr(pos_) : std::string();
            pos_ = std::max(pos_, line_.size());
          }
          return true;
        }
        if (s.kind != T::kText) bad_format(fmt_, "A item for a target that is no text");
        char* dst = static_cast<char*>(s.p);
        const std::size_t len = s.n;
        const std::size_t w = it.has_w ? static_cast<std::size_t>(it.w) : len;
        const std::string f = field(w);
        if (len <= w) {
          // The rightmost len characters of the field.
          std::memcpy(dst, f.data() + (w - len), len);
        } else {
          std::memcpy(dst, f.data(), w);
          std::memset(dst + w, ' ', len - w);
        }
        return true;
      }
      default:
        return true;
    }
  }

  std::string_view fmt_;
  const FormatList& list_;
  std::vector<Slot> slots_;
  integer unit_;
  std::string_view text_;
  std::string line_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;
  int records_read_ = 0;
  ReadStatus status_ = ReadStatus::kOk;
};

// The free-format form of one value.
std::string free_value(const FValue& v) {
  if (const auto* p = std::get_if<integer>(&v)) return format_i(*p, 11, 0, false);
  if (const auto* q = std::get_if<real>(&v)) return format_g(*q, 23, 15, 3, true);
  if (const auto* l = std::get_if<logical>(&v)) return *l ? "T" : "F";
  if (const auto* s = std::get_if<std::string_view>(&v)) return std::string(*s);
  const complex c = std::get<complex>(v);
  return "(" + format_g(c.real(), 23, 15, 3, true) + "," + format_g(c.imag(), 23, 15, 3, true) + ")";
}

}  // namespace

std::vector<std::string> fformat(std::string_view fmt, std::span<const FValue> values) {
  return Writer(fmt, parsed(fmt), flatten(values)).run();
}

// ---------------------------------------------------------------------------
// Rows of real values

namespace {

constexpr int kRowDigits = 40;  // significant digits a row item may ask for

// The first p significant digits of the finite non-zero |x|, rounded half
// away from zero, as 0.digits x 10^exp10: the same digits as
// round_significant(exact_decimal(|x|), p), padded with zeros to p.
int row_digits_exact(double ax, int p, char* digits);

// The exponent of to_chars' scientific form from q (its sign) to end.
inline int exponent_of(const char* q, const char* end) {
  const bool negative = *q == '-';
  int ex = 0;
  for (++q; q < end; ++q) ex = ex * 10 + (*q - '0');
  return negative ? -ex : ex;
}

// Up by one unit of the last of the p digits, carrying; true when 9.99...
// became 10.0... (the exponent goes up by one).
inline bool round_up(char* digits, int p) {
  int i = p - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i >= 0) {
    ++digits[i];
    return false;
  }
  digits[0] = '1';
  return true;
}

int row_digits(double ax, int p, char* digits) {
  // Up to 15 digits, from the shortest digits S that give ax back (one
  // conversion): S lies within half a unit in the last place of ax, while a
  // unit of the p-th digit is at least 10^(16-p) / 2^53 ... 10 times that
  // many such halves. With S of p digits or fewer, S is ax's rounding to p
  // digits. With more, the digits of S beyond the p-th tell the side of the
  // midpoint between the p-digit neighbours unless they lie within that
  // half unit in the last place of it (|tail - 1/2| <= 10^p / 2^53 in units
  // of the p-th digit); then, as for more digits, the exact path decides.
  // (Subnormal values have fewer significant bits: always the exact path.)
  static constexpr double kMargin[16] = {1.2e-16, 1.2e-15, 1.2e-14, 1.2e-13, 1.2e-12, 1.2e-11, 1.2e-10, 1.2e-9,
                                         1.2e-8,  1.2e-7,  1.2e-6,  1.2e-5,  1.2e-4,  1.2e-3,  1.2e-2,  1.2e-1};
  if (p <= 15 && ax >= std::numeric_limits<double>::min()) {
    std::array<char, 40> s;
    const auto res = std::to_chars(s.data(), s.data() + s.size(), ax, std::chars_format::scientific);
    const char* e = s.data() + 1;
    if (*e == '.') {
      while (*e != 'e') ++e;
    }
    // The n significant digits: s[0] and, after the point, s[2] .. e[-1].
    const int n = e == s.data() + 1 ? 1 : static_cast<int>(e - s.data()) - 1;
    int ex = exponent_of(e + 1, res.ptr);
    digits[0] = s[0];
    auto digit = [&](int i) { return s[static_cast<std::size_t>(i + 1)]; };  // digit i >= 1 of S
    if (n <= p) {
      for (int i = 1; i < n; ++i) digits[i] = digit(i);
      std::memset(digits + n, '0', static_cast<std::size_t>(p - n));
      return ex + 1;
    }
    double tail = 0.0;  // digits p + 1 .. n of S as a fraction of the p-th digit's unit
    for (int i = n - 1; i >= p; --i) tail = (tail + (digit(i) - '0')) * 0.1;
    if (std::abs(tail - 0.5) > kMargin[p]) {
      for (int i = 1; i < p; ++i) digits[i] = digit(i);
      if (tail > 0.5 && round_up(digits, p)) ++ex;
      return ex + 1;
    }
  }
  return row_digits_exact(ax, p, digits);
}

int row_digits_exact(double ax, int p, char* digits) {
  // The correct rounding M to p + 1 digits, "d.ddd...e+xx" (digit p + 1 at
  // index p + 1). Unless its last digit is 5, rounding M to p digits is the
  // rounding of ax to p digits: below 5, ax lies below the midpoint of the
  // two p-digit neighbours, above 5 above it (M is within half a unit of
  // its last digit). With a last digit 5, M is that midpoint: the double t
  // nearest to it tells the side (ax above t lies above M, below t below
  // it); only when ax is t itself, a tie (rounded half away from zero,
  // unlike the correct rounding) or close to one, is the exact decimal
  // value rounded.
  std::array<char, 80> more;
  const auto res = std::to_chars(more.data(), more.data() + more.size(), ax, std::chars_format::scientific, p);
  char last = more[static_cast<std::size_t>(p + 1)];
  if (last == '5') {
    double t = 0.0;
    std::from_chars(more.data(), res.ptr, t, std::chars_format::scientific);
    if (t == ax) {
      const Decimal r = round_significant(exact_decimal(ax), p);
      for (int i = 0; i < p; ++i) digits[i] = digit_at(r, i);
      return r.exp10;
    }
    last = ax > t ? '9' : '0';
  }
  digits[0] = more[0];
  std::memcpy(digits + 1, more.data() + 2, static_cast<std::size_t>(p - 1));
  // The exponent: past the last digit and the 'e', a sign and 2 or 3 digits.
  int ex = exponent_of(more.data() + p + 3, res.ptr);
  if (last > '5' && round_up(digits, p)) ++ex;  // 9.99... rounds to 10.0...
  return ex + 1;
}

// ---------------------------------------------------------------------------
// Exact digits by integer arithmetic: ax = f x 2^e with f the 53-bit
// significand; the p leading digits are N = ax x 10^s truncated, with s =
// p - 1 - floor(log10 ax), and the bits of ax x 10^s below its integer part
// decide the rounding exactly: half a unit or more is the bit below the
// unit (a tie rounds away from zero). With 10^s = 5^s x 2^s, f x 5^s fits
// 128 bits for 0 <= s <= 31; for s < 0 the integer f x 2^e (e <= 74) is
// divided by 10^-s.

__extension__ typedef unsigned __int128 u128;

// The digit text is held in the bytes of integers, the first digit lowest.
static_assert(std::endian::native == std::endian::little, "digit bytes are laid out little-endian");

// 5^k for k = 0 .. 38.
constexpr std::array<u128, 39> kPow5 = [] {
  std::array<u128, 39> t{};
  t[0] = 1;
  for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * 5;
  return t;
}();

// 10^k for k = 0 .. 16.
constexpr std::array<std::uint64_t, 17> kPow10 = [] {
  std::array<std::uint64_t, 17> t{};
  t[0] = 1;
  for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * 10;
  return t;
}();

// 10^k as the nearest double or near it, for k = kLowPower .. kLowPower +
// 99: where ax stands against the decade boundaries. (Off by one where ax
// lies between 10^k and its double; the digits' range check mends that.)
constexpr int kLowPower = -40;
constexpr std::array<double, 100> kPow10Double = [] {
  std::array<double, 100> t{};
  double up = 1.0;
  for (int k = 0; k - kLowPower < 100; ++k, up *= 10.0) t[static_cast<std::size_t>(k - kLowPower)] = up;
  double down = 1.0;
  for (int k = -1; k >= kLowPower; --k) {
    down *= 10.0;
    t[static_cast<std::size_t>(k - kLowPower)] = 1.0 / down;
  }
  return t;
}();

// The most digits the integer conversion gives: the digits' text is 16
// bytes.
constexpr int kIntegerDigits = 16;

// ax x 10^s for ax = f x 2^e: its integer part q and whether the rest is
// half a unit or more (up). False when the operands leave 128 bits or q
// leaves 64.
[[gnu::noinline]] bool scaled_wide(std::uint64_t f, int e, int s, std::uint64_t& q, bool& up) {
  if (s >= 0) {
    if (s > 31) return false;
    const u128 m = static_cast<u128>(f) * kPow5[static_cast<std::size_t>(s)];
    const int k = -(e + s);  // ax x 10^s = m x 2^-k
    if (k <= 0) {
      const int l = -k;
      if (l >= 64 || (m >> (64 - l)) != 0) return false;
      q = static_cast<std::uint64_t>(m) << l;
      up = false;
      return true;
    }
    if (k >= 128) return false;
    const u128 half_units = m >> (k - 1);  // the integer part and the bit below its unit
    if ((half_units >> 65) != 0) return false;
    q = static_cast<std::uint64_t>(half_units >> 1);
    up = (half_units & 1) != 0;
    return true;
  }
  const int t = -s;
  if (t > 38 || e > 74 || e < -64) return false;
  const u128 num = static_cast<u128>(f) << (e > 0 ? e : 0);
  const u128 den = (kPow5[static_cast<std::size_t>(t)] << t) << (e < 0 ? -e : 0);
  const u128 hi = num / den;
  if ((hi >> 64) != 0) return false;
  const u128 rest = num - hi * den;
  q = static_cast<std::uint64_t>(hi);
  up = rest >= den - rest;
  return true;
}

// The same for the common shapes in 64-bit steps: 5^s within 64 bits (s
// <= 27) and the integer part and the bit below its unit, m >> (k - 1),
// within the low 64 bits shifted; the others go to scaled_wide().
inline bool scaled(std::uint64_t f, int e, int s, std::uint64_t& q, bool& up) {
  if (s >= 0 && s <= 27) {
    const u128 m = static_cast<u128>(f) * static_cast<std::uint64_t>(kPow5[static_cast<std::size_t>(s)]);
    const int r = -(e + s) - 1;  // ax x 10^s = m x 2^-(r + 1)
    const std::uint64_t lo = static_cast<std::uint64_t>(m);
    const std::uint64_t hi = static_cast<std::uint64_t>(m >> 64);
    if (r >= 0 && r < 64 && (hi >> r) == 0) {
      const std::uint64_t half_units = (lo >> r) | ((hi << 1) << (63 - r));
      q = half_units >> 1;
      up = (half_units & 1) != 0;
      return true;
    }
  }
  return scaled_wide(f, e, s, q, up);
}

// The first p (1 .. 16) significant digits of the normal finite positive
// ax, rounded half away from zero, as the integer n (10^(p-1) <= n < 10^p)
// with ax ~ 0.n x 10^exp10. False when ax lies beyond what the integer
// forms hold (subnormal, below about 10^-17 or above about 10^38 for 14
// digits): the caller takes the general path.
[[gnu::always_inline]] inline bool integer_digits(double ax, int p, std::uint64_t& n, int& exp10) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &ax, sizeof bits);
  const int be = static_cast<int>(bits >> 52);
  if (be == 0 || p > kIntegerDigits) return false;
  const std::uint64_t f = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = be - 1075;
  // floor(log10 2^(be - 1023)) is floor(log10 ax) or one below it.
  int k10 = ((be - 1023) * 315653) >> 20;
  const int above = k10 + 1 - kLowPower;
  if (above < 0 || above >= static_cast<int>(kPow10Double.size())) return false;
  k10 += ax >= kPow10Double[static_cast<std::size_t>(above)] ? 1 : 0;
  std::uint64_t q = 0;
  bool up = false;
  const std::uint64_t top = kPow10[static_cast<std::size_t>(p)];
  const std::uint64_t bottom = kPow10[static_cast<std::size_t>(p - 1)];
  if (!scaled(f, e, p - 1 - k10, q, up)) return false;
  if (q >= top || q < bottom) {  // ax next to a power of ten that is no double
    k10 += q >= top ? 1 : -1;
    if (!scaled(f, e, p - 1 - k10, q, up) || q >= top || q < bottom) return false;
  }
  q += up ? 1 : 0;
  if (q == top) {  // 9.99... rounds to 10.0...
    q = bottom;
    ++k10;
  }
  n = q;
  exp10 = k10 + 1;
  return true;
}

// The eight digits of n < 10^8 as text in the bytes of an integer, first
// digit lowest. The halves, quarters and digits are split in parallel
// lanes, each lane's value v becoming v % m in its low half and v / m in
// its high half (v + (v / m) x (2^half - m)): the last digit lands lowest,
// and a byte swap turns them round.
inline std::uint64_t eight_digits(std::uint64_t n) {
  std::uint64_t v = n + ((n * 109951163) >> 40) * ((std::uint64_t{1} << 32) - 10000);  // n / 10^4
  v += (((v * 10486) >> 20) & 0x0000007F0000007FULL) * ((1 << 16) - 100);              // each lane / 100
  v += (((v * 103) >> 10) & 0x000F000F000F000FULL) * ((1 << 8) - 10);                 // each lane / 10
  return __builtin_bswap64(v) + 0x3030303030303030ULL;
}

// The digits of a row value, stored in pieces: store(at, from, count)
// writes digits from .. from + count - 1 (from 0) at `at`, and may write
// up to 16 bytes from `at` on; what follows in the row is written after.
// Packed: up to 16 digits held in the bytes of an integer.
struct PackedDigits {
  u128 text;  // the digits from the lowest byte up, zero bytes above them
  void store(char* at, int from, int /*count*/) const {
    const u128 rest = from < 16 ? text >> (8 * from) : 0;
    std::memcpy(at, &rest, sizeof rest);
  }
};

// The p digits of 10^(p-1) <= n < 10^p, p <= 16.
inline PackedDigits packed(std::uint64_t n, int p) {
  const std::uint64_t hi = n / 100000000;
  const u128 all = static_cast<u128>(eight_digits(hi)) | static_cast<u128>(eight_digits(n - hi * 100000000)) << 64;
  return {all >> (8 * (16 - p))};
}

// Digits held as text.
struct TextDigits {
  const char* digits;
  void store(char* at, int from, int count) const {
    std::memcpy(at, digits + from, static_cast<std::size_t>(count));
  }
};

constexpr char kZeros[kRowDigits + 1] = "0000000000000000000000000000000000000000";

// Blanks over [o, o + n), in strides of 16 that may run up to 16
// characters past it (the row's room covers them; what follows is written
// over them).
inline void blank(char* o, int n) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::memcpy(o, kBlanks, 16);
  for (int i = 16; i < n; i += 16) std::memcpy(o + i, kBlanks, 16);
}

// Lays out an E or G item of width w and d digits (exponent digits e, 0:
// not given) at o for a finite value: its sign, whether it is zero, its
// exponent exp10 (|x| ~ 0.digits x 10^exp10) and its d digits. Writes from
// left to right, each piece over what the one before may have run past
// its end; returns the end of the item.
template <class Digits>
[[gnu::always_inline]] inline char* lay_out(char kind, int w, int d, int e, bool neg, bool zero, int exp10, const Digits& digits, char* o) {
  if (kind == 'G' && (zero || (exp10 >= 0 && exp10 <= d))) {
    // Fixed form, F(w - blanks).(d - exp10), then the blanks: the digits
    // as ip.(d - ip), "0." and d digits below 1, "0." and d - 1 zeros for
    // a zero. Where that is too wide, the zero before the point goes.
    const int blanks = e > 0 ? e + 2 : 4;
    const int fw = std::max(w - blanks, 1);
    const bool below_one = zero || exp10 == 0;
    const int frac = zero ? d - 1 : d - exp10;
    bool lead = below_one;
    int n = (neg ? 1 : 0) + (below_one ? 1 : exp10) + 1 + frac;
    if (n > fw && lead && frac > 0) {
      lead = false;
      --n;
    }
    if (n > fw) {
      std::memset(o, '*', static_cast<std::size_t>(fw));
    } else {
      blank(o, fw - n);
      char* at = o + (fw - n);
      // The sign and the zero before the point are written in any case
      // and kept only when there are (the next writes cover them).
      *at = '-';
      at += neg ? 1 : 0;
      *at = '0';
      at += lead ? 1 : 0;
      // The exp10 digits before the point (none below 1 and for a zero,
      // exp10 being 0), the point, the frac digits after it.
      digits.store(at, 0, exp10);
      at[exp10] = '.';
      digits.store(at + exp10 + 1, exp10, frac);
    }
    blank(o + fw, blanks);
    return o + fw + blanks;
  }
  // Exponent form: "0.", d digits and the exponent.
  const int aex = std::abs(exp10);
  const int edn = aex < 10 ? 1 : (aex < 100 ? 2 : 3);  // |exp10| <= 324
  const int width = e > 0 ? e : (aex <= 99 ? 2 : (aex <= 999 ? 3 : 0));
  const bool letter = e > 0 || aex <= 99;
  int n = (neg ? 1 : 0) + 2 + d + (letter ? 1 : 0) + 1 + width;
  bool lead = true;
  if (n > w) {
    lead = false;
    --n;
  }
  if (width == 0 || edn > width || n > w) {
    std::memset(o, '*', static_cast<std::size_t>(w));
    return o + w;
  }
  blank(o, w - n);
  char* at = o + (w - n);
  *at = '-';
  at += neg ? 1 : 0;
  *at = '0';
  at += lead ? 1 : 0;
  *at++ = '.';
  digits.store(at, 0, d);
  at += d;
  if (letter) *at++ = 'E';
  *at++ = exp10 < 0 ? '-' : '+';
  for (int i = width - 1, v = aex; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
  return o + w;
}

}  // namespace

RowFormat::RowFormat(std::string_view fmt) {
  const FormatList& list = parsed(fmt);
  auto add = [&](auto&& self, const std::vector<Item>& items) -> void {
    for (const Item& it : items) {
      switch (it.kind) {
        case Item::Kind::kGroup:
          for (int r = 0; r < it.repeat; ++r) self(self, it.items);
          break;
        case Item::Kind::kX:
          ops_.push_back({'X', it.w, 0, 0, {}});
          break;
        case Item::Kind::kText:
          ops_.push_back({'T', 0, 0, 0, it.text});
          break;
        case Item::Kind::kE:
        case Item::Kind::kG:
          if (it.scientific) bad_format(fmt, "item not supported in a row");
          if (it.d > kRowDigits || it.e > kRowDigits) bad_format(fmt, "too many digits for a row");
          if (it.d < 1) bad_format(fmt, "no digits for a row");
          for (int r = 0; r < it.repeat; ++r) {
            Op op{it.kind == Item::Kind::kE ? 'E' : 'G', it.w, it.d, it.e, {}};
            op.common = op.kind == 'G' && op.w == 23 && op.d == 14 && op.e == 0;
            // Blanks just before the item are written with it, unless the
            // list starts again at the item and not at the blanks.
            if (!ops_.empty() && ops_.back().kind == 'X' && ops_.size() != reversion_) {
              op.lead = ops_.back().w;
              ops_.back() = op;
            } else {
              ops_.push_back(op);
            }
          }
          break;
        default:
          bad_format(fmt, "item not supported in a row");
      }
    }
  };
  for (std::size_t k = 0; k < list.items.size(); ++k) {
    if (k == list.reversion) reversion_ = ops_.size();
    add(add, std::vector<Item>(1, list.items[k]));
  }
  bool data = false;
  for (std::size_t k = reversion_; k < ops_.size(); ++k) data = data || ops_[k].kind == 'E' || ops_[k].kind == 'G';
  if (!data) bad_format(fmt, "no data item to start again at");
  out_.resize(512);  // the buffer's size is its room: format() writes into it
}

namespace {

// Writes an E or G item of width w, d digits and e exponent digits for x
// at o; returns the end of the item.
[[gnu::always_inline]] inline char* put_item(char kind, int w, int d, int e, real x, char* o) {
  if (!std::isfinite(x)) {
    const bool neg = x < 0;
    const std::string_view t =
        std::isnan(x) ? "NaN" : (w >= (neg ? 9 : 8) ? (neg ? "-Infinity" : "Infinity") : (neg ? "-Inf" : "Inf"));
    const int n = static_cast<int>(t.size());
    if (n > w) {
      std::memset(o, '*', static_cast<std::size_t>(w));
    } else {
      blank(o, w - n);
      std::memcpy(o + (w - n), t.data(), t.size());
    }
    return o + w;
  }
  if (x == 0.0) {
    if (d <= kIntegerDigits) return lay_out(kind, w, d, e, false, true, 0, PackedDigits{~u128{0} / 255 * '0'}, o);
    return lay_out(kind, w, d, e, false, true, 0, TextDigits{kZeros}, o);
  }
  const double ax = std::fabs(x);
  std::uint64_t n = 0;
  int exp10 = 0;
  if (integer_digits(ax, d, n, exp10)) return lay_out(kind, w, d, e, x < 0, false, exp10, packed(n, d), o);
  char digits[kRowDigits];
  exp10 = row_digits(ax, d, digits);
  return lay_out(kind, w, d, e, x < 0, false, exp10, TextDigits{digits}, o);
}

}  // namespace

char* RowFormat::put(const Op& op, real x, char* o) { return put_item(op.kind, op.w, op.d, op.e, x, o); }

std::string_view RowFormat::format(std::span<const real> values) {
  // Each item writes at most its width and a few more characters (a fixed
  // form's blanks, a width below the shortest form), and its blanks may run
  // up to 16 characters further (written over by what follows): room for
  // the next item is made before it, so the buffer grows only for longer
  // rows than any before.
  std::size_t at = 0;
  auto room = [&](std::size_t n) {
    if (out_.size() < at + n) out_.resize(std::max(2 * out_.size(), at + n + 64));
    return out_.data() + at;
  };
  std::size_t next = 0;
  std::size_t k = 0;
  while (true) {
    if (k == ops_.size()) {
      if (next >= values.size()) break;
      *room(1) = '\n';
      ++at;
      k = reversion_;
      continue;
    }
    const Op& op = ops_[k++];
    if (op.kind == 'X') {
      blank(room(static_cast<std::size_t>(op.w) + 16), op.w);
      at += static_cast<std::size_t>(op.w);
    } else if (op.kind == 'T') {
      std::memcpy(room(op.text.size()), op.text.data(), op.text.size());
      at += op.text.size();
    } else {
      char* o = room(static_cast<std::size_t>(op.lead + op.w + op.e) + 64);
      blank(o, op.lead);
      if (next >= values.size()) {  // the blanks before the item stay
        at += static_cast<std::size_t>(op.lead);
        break;
      }
      const real x = values[next++];
      // The first item of a row (the time of the output channel files, the
      // same in every file of a step) keeps its last text for the same
      // value.
      std::uint64_t bits = 0;
      std::memcpy(&bits, &x, sizeof bits);
      const bool first = k == 1;
      if (first && first_size_ > 0 && bits == first_bits_) {
        std::memcpy(o, first_text_.data(), first_text_.size());
        at += first_size_;
        continue;
      }
      // The item of the output channel files is written with its shape
      // known where it is compiled.
      char* const end = op.common ? put_item('G', 23, 14, 0, x, o + op.lead) : put(op, x, o + op.lead);
      const std::size_t size = static_cast<std::size_t>(end - o);
      if (first) {
        first_size_ = size <= first_text_.size() ? size : 0;
        first_bits_ = bits;
        if (first_size_ > 0) std::memcpy(first_text_.data(), o, first_text_.size());
      }
      at += size;
    }
  }
  *room(1) = '\n';
  ++at;
  return std::string_view(out_.data(), at);
}

bool RowFormat::write(integer unit_number, std::span<const real> values) {
  return unit(unit_number).write_records(format(values));
}

bool fwrite(integer unit_number, std::string_view fmt, std::span<const FValue> values) {
  Unit& u = unit(unit_number);
  bool ok = true;
  for (const std::string& line : fformat(fmt, values)) ok = u.write_record(line) && ok;
  return ok;
}

std::string free_format(std::span<const FValue> values) {
  std::string line(" ");
  bool first = true;
  bool after_text = false;
  for (const FValue& v : values) {
    const bool text = std::holds_alternative<std::string_view>(v);
    if (!first && !(text && after_text)) line += ' ';
    line += free_value(v);
    first = false;
    after_text = text;
  }
  return line;
}

bool write_free(integer unit_number, std::span<const FValue> values) {
  return unit(unit_number).write_record(free_format(values));
}

bool say(std::initializer_list<FValue> values) {
  return write_free(kvoio::iout, std::span<const FValue>(values.begin(), values.size()));
}

ReadStatus fread(integer unit_number, std::string_view fmt, std::span<const FTarget> targets) {
  return Reader(fmt, parsed(fmt), slots(targets), unit_number, {}).run();
}

ReadStatus fread_text(std::string_view text, std::string_view fmt, std::span<const FTarget> targets) {
  return Reader(fmt, parsed(fmt), slots(targets), 0, text).run();
}

bool parse_integer(std::string_view s, integer& v) {
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  std::int64_t a = 0;
  for (char c : s) {
    a = a * 10 + (c - '0');
    if (a > std::int64_t{2147483648}) return false;
  }
  if (neg) a = -a;
  if (a > std::numeric_limits<integer>::max() || a < std::numeric_limits<integer>::min()) return false;
  v = static_cast<integer>(a);
  return true;
}

namespace {

// True when digits (significant digits, the first non-zero) times
// 10^(exponent - digits + 1) is the largest real rounded to as many
// significant digits: the value lies within half a unit in its last place
// of the largest real.
bool writes_largest_real(const std::string& digits, long exponent) {
  if (digits.empty() || digits.size() > 400) return false;
  char buf[512];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::numeric_limits<real>::max(), std::chars_format::scientific,
                                 static_cast<int>(digits.size()) - 1);
  if (res.ec != std::errc()) return false;
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return false;
  std::string rounded;
  for (char c : text.substr(0, e))
    if (c != '.') rounded += c;
  long rounded_exponent = 0;
  const std::string_view exp_text = text.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                  rounded_exponent);
  return rounded == digits && rounded_exponent == exponent;
}

}  // namespace

bool parse_real(std::string_view s, real& v) {
  std::string t;
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int mant_digits = 0;
  int int_digits = 0;  // significant digits before the point
  bool point = false;
  bool leading = true;  // no non-zero digit yet
  int lead_frac_zeros = 0;
  std::string significant;  // the written digits from the first non-zero one
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      ++mant_digits;
      if (c != '0') leading = false;
      if (!leading) significant += c;
      if (!point && !leading) ++int_digits;
      if (point && leading) ++lead_frac_zeros;
      t += c;
    } else if (c == '.' && !point) {
      point = true;
      t += c;
    } else {
      break;
    }
  }
  if (mant_digits == 0) return false;
  long exp = 0;
  if (i < s.size()) {
    const char c = s[i];
    if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return false;
    ++i;
    t += 'e';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
    if (i >= s.size()) return false;
    const bool eneg = !t.empty() && t.back() == '-';
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      t += s[i];
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
    }
    if (eneg) exp = -exp;
  }
  double x = 0.0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), x);
  if (res.ptr != t.data() + t.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the largest real is an error; below the smallest it is zero.
    const long magnitude = exp + (int_digits > 0 ? int_digits : -lead_frac_zeros);
    if (magnitude > 0) {
      // The largest real as written with a few digits lies above it (its
      // 16-digit form 1.797693134862316E+308 does): a value within half a
      // unit in its last written place of the largest real is that real.
      if (!writes_largest_real(significant, magnitude - 1)) return false;
      x = std::numeric_limits<real>::max();
    } else {
      x = 0.0;
    }
  } else if (res.ec != std::errc()) {
    return false;
  }
  if (std::isinf(x)) return false;
  v = neg ? -x : x;
  return true;
}

}  // namespace karvo
