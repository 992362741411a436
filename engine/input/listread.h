// Free-format reading: one ListReader per read statement.
//
//   ListReader r(fnames::iunit);      // from the current file
//   r >> nodes >> delt >> name;
//   if (!r.ok()) ... r.status() is kError, kEndOfData or kEndOfFile
//
//   ListReader s(fnames::dumlin);     // from a stored line
//
// Values are separated by a comma, blanks or tabs, or a line end; a comma
// with blanks around it is one separator. An empty value (a comma right
// after a comma, or a comma first on a line) leaves its item unchanged. A
// "/" ends the list: the items not yet read keep their contents, and the
// rest of the line is passed over. "r*v" stands for r copies of v, "r*" for
// r empty values. Integers take an optional sign and decimal digits within
// 32 bits; reals also a decimal point and an exponent (E or D in either
// case); complex values are "(re, im)"; logicals an optional "." and T or F
// in either case, the characters up to the next separator ignored; texts
// are quoted (apostrophes or double quotes, a doubled quote standing for
// one) or end before the next blank, tab, comma or "/", and are cut or
// blank-padded to their item.
//
// From a unit: the reader takes the unit's next line when it is made; a
// line that ends before the list is satisfied goes on in the next line
// (lines without values are passed over, a quoted text or a complex value
// may go on over a line end); the rest of the last line read is passed
// over, so that the next read starts on a new line. From a stored line:
// its end before the list is satisfied, with no "/" met, is the end of
// data. After a failure the reader takes nothing more, and the items read
// before it keep their new values.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/farray.h"
#include "engine/base/format.h"
#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

class ListReader {
 public:
  // Reads from the unit with this number, starting with its next line.
  explicit ListReader(integer unit_number);
  // Reads from a copy of a stored line.
  explicit ListReader(std::string_view line);
  template <std::size_t N>
  explicit ListReader(const FStr<N>& line) : ListReader(line.view()) {}
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  ListReader& operator>>(integer& v);
  ListReader& operator>>(real& v);
  ListReader& operator>>(logical& v);
  ListReader& operator>>(complex& v);
  template <std::size_t N>
  ListReader& operator>>(FStr<N>& v) {
    read_text(v.data(), N);
    return *this;
  }
  // A text of any length, taken whole.
  ListReader& operator>>(std::string& v);
  // One value per element.
  template <class T>
  ListReader& operator>>(std::span<T> v) {
    for (T& x : v) *this >> x;
    return *this;
  }
  template <class T>
  ListReader& operator>>(const FView<T, 1>& v) {
    return *this >> v.span();
  }
  // A text of n characters at p.
  ListReader& text(char* p, std::size_t n) {
    read_text(p, n);
    return *this;
  }

  ReadStatus status() const { return status_; }
  bool ok() const { return status_ == ReadStatus::kOk; }
  // A "/" ended the list.
  bool slash() const { return slash_; }

 private:
  enum class Want { kPlain, kText, kComplex };
  struct Token {
    enum class Kind { kNull, kValue } kind = Kind::kNull;
    bool quoted = false;
    bool is_complex = false;
    std::string a;  // the value, or the real part
    std::string b;  // the imaginary part
  };

  // The next token for an item; false when the item is left as it is
  // (a "/" met, or a failure recorded in status_).
  bool next(Want want, Token& t);
  bool value(Want want, Token& t);
  bool quoted_text(Token& t);
  bool complex_value(Token& t);
  bool plain(Token& t, bool in_complex);
  void separator();
  // Skips blanks and tabs, over line ends when reading a unit.
  bool skip_blanks_and_lines();
  bool next_line();
  bool fail(ReadStatus s);
  void read_text(char* p, std::size_t n);

  integer unit_ = 0;  // 0: a stored line
  std::string line_;
  std::size_t pos_ = 0;
  ReadStatus status_ = ReadStatus::kOk;
  bool slash_ = false;
  int repeat_left_ = 0;
  Token repeat_;
};

}  // namespace karvo
