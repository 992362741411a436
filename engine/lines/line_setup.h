// Common steps of the line-constants readers of every line model: the
// messages that name the line, the travel-time rule and the checked growth
// of the running totals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/types.h"

namespace karvo {

// The line block being read.
struct LineBlock {
  bool file_form = false;
  std::string message_name;  // "'name'" in the file form, empty inline
  bool noint = false;
  bool inflength = false;
};

// "Line/Cable Name: " and the message name (file form only).
void line_name_line(const LineBlock& blk);
// "Line Name: " and the message name (file form only).
void line_name_short(const LineBlock& blk);

// The line name line, then numbered message 37 (unreadable record) quoting
// the last data line; never returns.
[[noreturn]] void line_data_error(const LineBlock& blk);

// Travel time tau (ms) of conductor position pos (the mode's number within
// the line mode_number) to its buffer length e_s7::nt and fraction
// e_s7::fnt, with the short-travel-time warnings and their summary; the
// buffer total `slots` grows by nt and is checked against nd31.
void line_travel_time(const LineBlock& blk, real tau_ms, integer pos, integer mode_number, std::int64_t& slots);

// Stops (fatal, naming the line) when a running total would pass its
// dimension limit: `used` entries are in use, `more` are wanted, `limit`
// entries exist under the dimension key `key` of what `what` names.
void line_claim(const LineBlock& blk, std::int64_t used, std::int64_t more, integer limit, std::string_view key,
                std::string_view what);

}  // namespace karvo
