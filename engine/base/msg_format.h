// The message formatter: catalogue messages and free texts with their
// placeholder values, forwarded to the front end as message 5 when the
// message's code passes the front-end message filter, or printed on
// standard output when no front-end link exists. A data error (table 2,
// number 0 or 10 and above) then ends the run: it throws
// AbnormalStop{2000 + number} to the abnormal-stop point.
//
// Placeholders: "[" [position digit 1-9] type-letter [size] [conversion] "]",
// the content read up to 31 characters; "[[" is a literal "[". Type letters:
// I integer ("%d"), R real ("%g"), S text ("%s"; size n > 0: a fixed-length
// text of n characters whose trailing blanks are dropped). A conversion is
// a printf conversion such as "%02d", used only when it suits the type:
// flags, a width and a precision of at most three digits each, and for I
// one of d i o u x X, for R one of f F e E g G a A (with an optional l), for
// S s with no flag but "-". Any other conversion prints
// "<Format code not support '...'>" like an unknown type letter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// One value that a placeholder takes. The argument carries its own type
// and width; the placeholder's size does not re-read its memory. An
// argument of another kind than its placeholder's letter is printed as
// "<Invalid arg for '...'>" and sent converted (numbers between integer and
// real; 0 or an empty text across numbers and texts).
class MsgArg {
 public:
  MsgArg(const integer& v) : v_(v) {}         // NOLINT: arguments convert implicitly
  MsgArg(const std::int16_t& v) : v_(v) {}    // NOLINT
  MsgArg(const real& v) : v_(v) {}            // NOLINT
  MsgArg(const float& v) : v_(v) {}           // NOLINT
  MsgArg(std::string_view v) : v_(v) {}       // NOLINT
  MsgArg(const char* v) : v_(std::string_view(v != nullptr ? v : "")) {}  // NOLINT
  MsgArg(const std::string& v) : v_(std::string_view(v)) {}              // NOLINT
  template <std::size_t N>
  MsgArg(const FStr<N>& v) : v_(v.view()) {}  // NOLINT

  bool is_integer() const { return v_.index() <= 1; }
  bool is_real() const { return v_.index() == 2 || v_.index() == 3; }
  bool is_text() const { return v_.index() == 4; }
  integer as_integer() const;    // integers as they are, reals truncated (saturated), texts 0
  real as_real() const;          // numbers as reals, texts 0
  std::string_view text() const; // texts; numbers give an empty text

 private:
  std::variant<integer, std::int16_t, real, float, std::string_view> v_;
};

// The front-end message filter: the codes sent to the front end.
bool front_end_message(integer code);

// Formats and delivers one message. args[cursor..] are the caller's further
// arguments; cursor is advanced past those taken. text: the free text for
// number 0, or null for the catalogue's text (through catKARVO).
void OutMsg(integer table, integer number, std::span<const MsgArg> args, std::size_t& cursor,
            const char* text);

// OutMsg with the data-error handling: a data error prints its header (and
// for 30..39 the invalid-line lines), the message, and throws
// AbnormalStop{2000 + number}.
void OutputMessage(integer table, integer number, const char* text, std::span<const MsgArg> args,
                   std::size_t& cursor);

// The entry points for engine code. When number is 0 the first argument is
// the free text; the others are the values of the placeholders, in order.
// The three names behave identically (outxmsgi4 for integer values,
// outxmsgr1 for a real, outxmsg for texts).
//   outxmsg(2, 0, {"RUN ABORTED"});
//   outxmsgr1(1, 2, {versin::version});
//   outxmsgi4(5, 83, {month, day, year});
void outxmsg(const integer& table, const integer& number, std::initializer_list<MsgArg> args = {});
void outxmsgi4(const integer& table, const integer& number, std::initializer_list<MsgArg> args = {});
void outxmsgr1(const integer& table, const integer& number, std::initializer_list<MsgArg> args = {});

}  // namespace karvo
