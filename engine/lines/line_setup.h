// Common steps of the line-constants readers of every line model: the
// messages that name the line, the travel-time rule and the checked growth
// of the running totals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/fstr.h"
#include "engine/base/types.h"
#include "engine/base/format.h"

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

// The running totals of one section: copies that the lines advance and the
// section end writes back.
struct LineTotals {
  integer line = 0;
  integer lineph = 0;
  integer linemfd = 0;
  std::int64_t nlmodeu = 0;
  std::int64_t ntermtu = 0;
  std::int64_t ntwbufu = 0;
  std::int64_t npolzu = 0;
  std::int64_t npolau = 0;
  std::int64_t npoltu = 0;
  std::int64_t nlmodeuph = 0;
  std::int64_t nlmodeumfd = 0;
};

// Reading helpers shared by the model readers. line_position puts the file
// on the next record of the block (comment lines passed over); a keyword or
// an end mark there makes the block unreadable. line_read_text reads the
// next record whole.
void line_position(const LineBlock& blk);
void line_read_text(const LineBlock& blk, FStr<200>& r);
// Numbered message 4 (end of file) or 37 after a failed read.
[[noreturn]] void line_read_failure(const LineBlock& blk, ReadStatus s);
// Option records (NOINT, INFLENGTH), any number of them.
void line_read_options(LineBlock& blk);
// The report of a conductor count that differs from the circuit's.
void line_conductor_count_report(const LineBlock& blk);
// The conductor count n of a line's first record: from a constants file it
// must equal the circuit's (record2_n); from the data line it sets the
// line's mode count and its subsystems k_ss and m_ss (relative to
// subsystem_base), and claims n conductor positions from position0.
void line_conductors(const LineBlock& blk, integer line, integer n, integer record2_n, integer subsystem_base,
                     integer k_ss, integer m_ss, integer position0);
// A fatal numbered message quoting the last data line.
[[noreturn]] void line_fatal(integer number, integer i1 = 0, integer i2 = 0, integer i3 = 0);
// A data error of a line's constants: the line name line, `text`, then
// numbered message 37.
[[noreturn]] void line_constants_error(const LineBlock& blk, std::string_view text);
// The short-travel-time warnings for one travel time of `us` microseconds
// (and their summary after the last one the pre-scan counted); `phase`
// selects the texts of the phase-domain reader.
void line_short_travel(const LineBlock& blk, real us, bool phase);

// Bergeron and mode-domain lines: D = Ti diag(a0y) Ti^T of the n modes at
// conductor positions position0 + 1 ... and the Ti block after term0, into
// e_s7::dm.
void modal_conductance(integer n, integer position0, std::int64_t term0);

// The constants of a mode-domain ("FRE-DEP") line from its first record on
// (the model keyword record, read again), up to its conductance in e_s7::dm.
void fredep(LineBlock& blk, LineTotals& t, integer line, integer record2_n, integer subsystem_base, integer node_base,
            integer position0, std::int64_t term0);

// The constants of a phase-domain ("FRE-PHASE") line after its keyword
// record, up to its conductance in e_s7::dm (and e_s7ph::gyc).
void frephase(LineBlock& blk, integer lineph, integer n);

}  // namespace karvo
