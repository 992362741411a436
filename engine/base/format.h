// Fixed-format text: format lists held as literals, such as
// "(G23.14,10(1X,G23.14))", and the free-format writing rule.
//
// Callers pass the literal verbatim; each literal is parsed once and cached.
// Numbers are written and read locale-independently.
//
// Items: Iw, Iw.m, Fw.d, Ew.d, Ew.dEe, ESw.d, ESw.dEe (one digit before the
// point and d after it: d + 1 significant digits), Gw.d, Gw.dEe, Lw, A,
// Aw, nX, Tn (and TRn, TLn), "/", quoted texts (a doubled quote stands for one), repeat
// counts and nested groups. When the values run out, output ends before the
// next data item; when the list ends and values remain, the line ends and
// the list starts again at its last top-level group (with its repeat
// count), or at its beginning when it has none. A value that does not fit
// its field fills it with asterisks. A malformed list, a value of the wrong
// kind for its item, or values left over by a list without data items are
// programming errors and throw std::invalid_argument.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// One value written by a format list or a free-format write. Texts are
// borrowed for the duration of the call. A complex value takes two real
// items of a format list (real part, imaginary part). An integer given to
// an F, E or G item is written as a real.
using FValue = std::variant<integer, real, std::string_view, logical, complex>;

// Formats values with a format list into lines (an internal write).
std::vector<std::string> fformat(std::string_view fmt, std::span<const FValue> values);
inline std::vector<std::string> fformat(std::string_view fmt, std::initializer_list<FValue> values) {
  return fformat(fmt, std::span<const FValue>(values.begin(), values.size()));
}

// Writes values with a format list on a unit, one record per line; false on
// a write error.
bool fwrite(integer unit, std::string_view fmt, std::span<const FValue> values);
inline bool fwrite(integer unit, std::string_view fmt, std::initializer_list<FValue> values) {
  return fwrite(unit, fmt, std::span<const FValue>(values.begin(), values.size()));
}

// A format list of real E and G items, blanks (nX), quoted texts and
// groups, for rows written many times (the output channel files). The list
// is parsed once; format() writes the rows into one buffer that the writer
// keeps and reuses, with no allocation per value (each value's digits come
// from one conversion and are placed in the row once), and gives exactly
// the text fwrite gives with the same list and values; write() sends a
// row's records to the unit in one write. Any other item is a
// programming error (std::invalid_argument).
class RowFormat {
 public:
  explicit RowFormat(std::string_view fmt);

  // The records for the values, each ended by a line feed.
  std::string_view format(std::span<const real> values);
  // Writes the records on a unit; false on a write error.
  bool write(integer unit, std::span<const real> values);

 private:
  struct Op {
    char kind;  // 'E', 'G', 'X' (w blanks), 'T' (text)
    int w = 0;
    int d = 0;
    int e = 0;
    std::string text;
    int lead = 0;         // E, G: the blanks of an nX just before the item
    bool common = false;  // G23.14, the item of the output channel files
  };
  // Writes the item for x at o; returns the end of what it wrote.
  char* put(const Op& op, real x, char* o);

  std::vector<Op> ops_;
  std::size_t reversion_ = 0;  // where the list starts again for further values
  std::string out_;
  // The text of the first item for the value with bits first_bits_ (none
  // while first_size_ is 0).
  std::array<char, 48> first_text_{};
  std::size_t first_size_ = 0;
  std::uint64_t first_bits_ = 0;
};

// Free-format line: one leading blank; a text directly after a text is
// joined to it, every other value after the first is preceded by one blank;
// integers in 11 characters, reals as G23.15E3 (the exponent form with one
// digit before the point and 15 after it), logicals "T" or "F", complex
// values "(re,im)" with each part written as a real, texts unquoted.
std::string free_format(std::span<const FValue> values);
inline std::string free_format(std::initializer_list<FValue> values) {
  return free_format(std::span<const FValue>(values.begin(), values.size()));
}
// Writes one free-format line on a unit; false on a write error.
bool write_free(integer unit, std::span<const FValue> values);
inline bool write_free(integer unit, std::initializer_list<FValue> values) {
  return write_free(unit, std::span<const FValue>(values.begin(), values.size()));
}

// Outcome of a read: the values were read; a value did not fit its item
// (letters where a number is wanted, an integer beyond 32 bits); a stored
// line ended before the list was satisfied; the file ended.
enum class ReadStatus { kOk, kError, kEndOfData, kEndOfFile };

// One item to be read with a format list: an integer, real or logical, a
// fixed-length text (cut or blank-padded to its length), a variable-length
// text (an A item without width gives it the rest of the line), or a row of
// numbers (one item per element). Targets refer to the caller's variables.
class FTarget {
 public:
  enum class Kind { kInteger, kReal, kLogical, kText, kString, kIntegers, kReals };

  FTarget(integer& v) : kind_(Kind::kInteger), p_(&v) {}  // NOLINT: implicit by design
  FTarget(real& v) : kind_(Kind::kReal), p_(&v) {}        // NOLINT
  FTarget(logical& v) : kind_(Kind::kLogical), p_(&v) {}  // NOLINT
  FTarget(std::string& v) : kind_(Kind::kString), p_(&v) {}  // NOLINT
  template <std::size_t N>
  FTarget(FStr<N>& v) : kind_(Kind::kText), p_(v.data()), n_(N) {}  // NOLINT
  FTarget(std::span<integer> v) : kind_(Kind::kIntegers), p_(v.data()), n_(v.size()) {}  // NOLINT
  FTarget(std::span<real> v) : kind_(Kind::kReals), p_(v.data()), n_(v.size()) {}        // NOLINT
  // A text of n characters at p.
  static FTarget text(char* p, std::size_t n) { return FTarget(Kind::kText, p, n); }

  Kind kind() const { return kind_; }
  void* ptr() const { return p_; }
  std::size_t size() const { return n_; }

 private:
  FTarget(Kind k, void* p, std::size_t n) : kind_(k), p_(p), n_(n) {}
  Kind kind_;
  void* p_;
  std::size_t n_ = 1;
};

// Reads the next record(s) of a unit with a format list; the rest of the
// last record read is passed over, and a record shorter than the list is
// padded with blanks. kEndOfFile when the unit has no further record. The
// items read before an error keep their new values.
ReadStatus fread(integer unit, std::string_view fmt, std::span<const FTarget> targets);
inline ReadStatus fread(integer unit, std::string_view fmt, std::initializer_list<FTarget> targets) {
  return fread(unit, fmt, std::span<const FTarget>(targets.begin(), targets.size()));
}
// Reads a text held in memory with a format list (an internal read: the
// text is one record; asking for a further record is the end of data).
ReadStatus fread_text(std::string_view text, std::string_view fmt, std::span<const FTarget> targets);
inline ReadStatus fread_text(std::string_view text, std::string_view fmt,
                             std::initializer_list<FTarget> targets) {
  return fread_text(text, fmt, std::span<const FTarget>(targets.begin(), targets.size()));
}

// Parses a number as the readers of data lines take it, locale-independently:
// an optional sign and decimal digits, within 32 bits.
bool parse_integer(std::string_view s, integer& v);
// An optional sign, digits with at most one decimal point, an optional
// exponent (E or D in either case, an optional sign and digits); false when
// the text is no real or its magnitude exceeds the largest real.
bool parse_real(std::string_view s, real& v);

// Writes one free-format line on the output unit (kvoio::iout).
bool say(std::initializer_list<FValue> values);

}  // namespace karvo
