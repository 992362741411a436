/*
 * Turns free-format text into typed values, one item per extraction. Each operator asks next() for
 * a token, which comes from a pending repeat or is cut from line_ at pos_, and then converts the
 * token's text itself. When the line runs out, next_line() fetches another from the unit, or ends
 * the data for a stored line. A failure in status_ or a "/" in slash_ stays set, so later
 * extractions leave their items alone and callers can check once after a whole chain.
 */
#include "engine/input/listread.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/base/units.h"

namespace karvo {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
// Characters that end an unquoted value.
bool ends_value(char c) { return blank(c) || c == ',' || c == '/'; }

}  // namespace

ListReader::ListReader(integer unit_number) : unit_(unit_number) {
  // Running out of input here is only recorded; the first extraction then finds the status set and
  // returns without touching its item.
  if (!unit(unit_).read_record(line_)) status_ = ReadStatus::kEndOfFile;
}

ListReader::ListReader(std::string_view line) : line_(line) {}

bool ListReader::fail(ReadStatus s) {
  status_ = s;
  repeat_left_ = 0;
  return false;
}

bool ListReader::next_line() {
  if (unit_ == 0) return fail(ReadStatus::kEndOfData);
  if (!unit(unit_).read_record(line_)) return fail(ReadStatus::kEndOfFile);
  pos_ = 0;
  return true;
}

// On true, pos_ is on a character that is neither blank nor tab, so callers may index line_
// without a bounds check.
bool ListReader::skip_blanks_and_lines() {
  while (true) {
    while (pos_ < line_.size() && blank(line_[pos_])) ++pos_;
    if (pos_ < line_.size()) return true;
    if (!next_line()) return false;
  }
}

void ListReader::separator() {
  // After a value: blanks, and at most one comma, on the same line.
  while (pos_ < line_.size() && blank(line_[pos_])) ++pos_;
  // Taking only one comma keeps empty values visible: in "1,,2" the first comma goes with the 1,
  // and next() meets the second and returns a null token.
  if (pos_ < line_.size() && line_[pos_] == ',') ++pos_;
}

bool ListReader::next(Want want, Token& t) {
  if (status_ != ReadStatus::kOk || slash_) return false;
  // Pending copies come before any new text: "3*5" returns 5 at once and leaves repeat_left_ at 2
  // for the next two items.
  if (repeat_left_ > 0) {
    --repeat_left_;
    t = repeat_;
    return true;
  }
  if (!skip_blanks_and_lines()) return false;
  const char c = line_[pos_];
  if (c == ',') {
    ++pos_;
    t = Token{};
    return true;
  }
  if (c == '/') {
    // The "/" is not stepped over; the flag alone makes later calls return false, with status_
    // still kOk.
    slash_ = true;
    return false;
  }
  // A repeat count: digits directly followed by "*".
  std::size_t q = pos_;
  while (q < line_.size() && std::isdigit(static_cast<unsigned char>(line_[q])) != 0) ++q;
  // The scan moves q, not pos_, so digits without a "*", as in "12.5", are still read whole as a
  // value.
  if (q > pos_ && q < line_.size() && line_[q] == '*') {
    integer r = 0;
    // A count that does not parse as an integer, or is zero as in "0*5", is an error rather than
    // an empty repeat.
    if (!parse_integer(std::string_view(line_).substr(pos_, q - pos_), r) || r < 1)
      return fail(ReadStatus::kError);
    pos_ = q + 1;
    Token v;
    // With nothing after the "*", v stays a null token, so "2*," leaves two items unchanged.
    if (pos_ < line_.size() && !ends_value(line_[pos_])) {
      if (!value(want, v)) return false;
    }
    separator();
    // The token is kept as text, so each item converts it by its own type: "2*5" can fill an
    // integer and then a real.
    repeat_ = v;
    repeat_left_ = r - 1;
    t = v;
    return true;
  }
  if (!value(want, t)) return false;
  separator();
  return true;
}

bool ListReader::value(Want want, Token& t) {
  t = Token{};
  t.kind = Token::Kind::kValue;
  const char c = line_[pos_];
  if (want == Want::kComplex) {
    if (c != '(') return fail(ReadStatus::kError);
    return complex_value(t);
  }
  if (c == '\'' || c == '"') return quoted_text(t);
  return plain(t, false);
}

bool ListReader::quoted_text(Token& t) {
  const char quote = line_[pos_++];
  t.quoted = true;
  while (true) {
    if (pos_ >= line_.size()) {
      // The text goes on in the next line; the line end adds nothing.
      if (!next_line()) return false;
      continue;
    }
    const char c = line_[pos_++];
    if (c == quote) {
      // A doubled quote counts only within one line: 'it''s' gives it's, but a quote in the last
      // position closes the text.
      if (pos_ < line_.size() && line_[pos_] == quote) {
        t.a += quote;
        ++pos_;
        continue;
      }
      return true;
    }
    t.a += c;
  }
}

bool ListReader::plain(Token& t, bool in_complex) {
  const std::size_t b = pos_;
  while (pos_ < line_.size() && !ends_value(line_[pos_]) && !(in_complex && line_[pos_] == ')')) ++pos_;
  t.a.assign(line_, b, pos_ - b);
  return true;
}

bool ListReader::complex_value(Token& t) {
  t.is_complex = true;
  ++pos_;  // "("
  Token part;
  // Blanks and line ends may stand around either part; plain() stops at ")" here, so "(1,2)" gives
  // a = "1" and b = "2".
  if (!skip_blanks_and_lines() || !plain(part, true)) return false;
  t.a = part.a;
  if (!skip_blanks_and_lines()) return false;
  if (line_[pos_] != ',') return fail(ReadStatus::kError);
  ++pos_;
  if (!skip_blanks_and_lines() || !plain(part, true)) return false;
  t.b = part.a;
  if (!skip_blanks_and_lines()) return false;
  if (line_[pos_] != ')') return fail(ReadStatus::kError);
  ++pos_;
  return true;
}

ListReader& ListReader::operator>>(integer& v) {
  Token t;
  if (!next(Want::kPlain, t) || t.kind == Token::Kind::kNull) return *this;
  // Conversion goes into a local, so a value that fails to parse leaves v as it was.
  integer x = 0;
  if (t.quoted || t.is_complex || !parse_integer(t.a, x)) {
    fail(ReadStatus::kError);
    return *this;
  }
  v = x;
  return *this;
}

ListReader& ListReader::operator>>(real& v) {
  Token t;
  if (!next(Want::kPlain, t) || t.kind == Token::Kind::kNull) return *this;
  real x = 0.0;
  if (t.quoted || t.is_complex || !parse_real(t.a, x)) {
    fail(ReadStatus::kError);
    return *this;
  }
  v = x;
  return *this;
}

ListReader& ListReader::operator>>(logical& v) {
  Token t;
  if (!next(Want::kPlain, t) || t.kind == Token::Kind::kNull) return *this;
  std::string_view s(t.a);
  if (!s.empty() && s[0] == '.') s.remove_prefix(1);
  // An empty text or a lone "." yields '\0', which fails the T/F test below; ".true." drops its
  // dot and gives T.
  const char c = s.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (t.quoted || t.is_complex || (c != 'T' && c != 'F')) {
    fail(ReadStatus::kError);
    return *this;
  }
  v = c == 'T';
  return *this;
}

ListReader& ListReader::operator>>(complex& v) {
  Token t;
  if (!next(Want::kComplex, t) || t.kind == Token::Kind::kNull) return *this;
  real re = 0.0;
  real im = 0.0;
  if (!t.is_complex || !parse_real(t.a, re) || !parse_real(t.b, im)) {
    fail(ReadStatus::kError);
    return *this;
  }
  v = complex(re, im);
  return *this;
}

ListReader& ListReader::operator>>(std::string& v) {
  Token t;
  if (!next(Want::kText, t) || t.kind == Token::Kind::kNull) return *this;
  if (t.is_complex) {
    fail(ReadStatus::kError);
    return *this;
  }
  v = t.a;
  return *this;
}

void ListReader::read_text(char* p, std::size_t n) {
  Token t;
  if (!next(Want::kText, t) || t.kind == Token::Kind::kNull) return;
  if (t.is_complex) {
    fail(ReadStatus::kError);
    return;
  }
  // "abc" read into five characters copies three and pads two blanks; a longer text is cut to n.
  const std::size_t k = std::min(n, t.a.size());
  std::memcpy(p, t.a.data(), k);
  std::memset(p + k, ' ', n - k);
}

}  // namespace karvo
