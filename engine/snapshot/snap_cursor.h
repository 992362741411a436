// Reading a snapshot's records in the order they were written.
//
// The line reader passes over blank and comment lines and consumes one
// keyword line; the value records of a snapshot are read directly instead,
// so that an empty list (an empty line) or a channel description that looks
// like a comment or a keyword is taken as the record it is. The cursor
// records how the last line reader call left the file: a keyword line
// consumed (to be matched with the label expected next), the blank and
// comment lines before a data line passed over (the empty lists and
// comment labels among them count as read), or nothing pending.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/fstr.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/input_support.h"
#include "engine/input/listread.h"
#include "engine/snapshot/snapshot.h"

namespace karvo {

class SnapCursor {
 public:
  enum State : integer { kDirect = 0, kLabelTaken = 1, kSkippedToData = 2 };

  // Reads from the unit; a failure prints the read-error message (or the
  // end-of-file one) and ends by abnormal termination of the routine, mode 1.
  SnapCursor(integer unit_number, std::string_view read_error, std::string_view routine)
      : unit_(unit_number), read_error_(read_error), routine_(routine) {}

  // Takes the state that the line reader's last call left.
  void after_line_reader() { snpio::cursor = input_support::at_data_line() ? kSkippedToData : kLabelTaken; }

  // The label line beginning with text (after leading blanks and after the
  // blank lines before it); a keyword
  // label is one that the line reader would consume. Returns the line (blank
  // when the line reader passed over it).
  FStr<72> label(std::string_view text, bool keyword) {
    if (snpio::cursor == kSkippedToData) {
      if (keyword) fail(true);
      return FStr<72>();
    }
    // Blank lines that close a section stand before its next label.
    if (snpio::cursor == kDirect) {
      std::string line = record();
      while (line.find_first_not_of(' ') == std::string::npos) line = record();
      fnames::dumlin = line;
    }
    snpio::cursor = kDirect;
    const std::string_view line = fnames::dumlin.view();
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || line.substr(start, text.size()) != text) fail(true);
    return fnames::dumlin;
  }

  // The empty line of an empty list.
  void empty() {
    if (snpio::cursor == kSkippedToData) return;
    if (snpio::cursor == kLabelTaken) fail(true);
    const std::string line = record();
    fnames::dumlin = line;
    if (line.find_first_not_of(" ") != std::string::npos) fail(true);
  }

  // One group of values read in free format by f(reader), from a new line.
  template <class F>
  void group(F f) {
    if (snpio::cursor == kLabelTaken) fail(true);
    snpio::cursor = kDirect;
    // The group's first line becomes the last data line of the messages.
    fnames::dumlin = record();
    unit(unit_).backspace();
    ListReader r(unit_);
    f(r);
    if (!r.ok()) fail(r.status() != ReadStatus::kEndOfFile);
  }

  // The next record, whole.
  std::string record() {
    std::string line;
    if (!unit(unit_).read_record(line)) fail(unit(unit_).read_failed());
    return line;
  }

  // A failed read: a read error (or a record that is not the one expected),
  // else the end of the file.
  [[noreturn]] void fail(bool error) {
    say({error ? read_error_ : std::string_view("Unexpected End_Of_File")});
    karvo_quit(routine_, 1);
  }

 private:
  integer unit_;
  std::string_view read_error_;
  std::string_view routine_;
};

}  // namespace karvo
