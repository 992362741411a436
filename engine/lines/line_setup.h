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

// True while the line reader is in a line section ("TLINES:" or
// "GLOBAL_TLINES:").
bool in_line_section();

// The model of a line's model keyword record: 0 Bergeron, 1 mode domain
// ("FRE-DEP"), 2 phase domain ("FRE-PHASE"), 3 FDTD ("MFDTD").
integer line_model_of(const FStr<200>& keyword);
// Phase-domain and FDTD lines are read from a constants file only: met
// inline, a message naming the model, then numbered message 37.
[[noreturn]] void line_model_needs_file(integer model);

// What stands where the next record of a line block is due, the line
// reader having passed over comment lines: a data line (the file is on
// it), the end of the file, an end mark or another keyword.
enum class NextRecord { kData, kEndOfFile, kEndMark, kKeyword };
NextRecord line_next_record();

// Option records: any number of "NOINT" and "INFLENGTH" records, each
// reached by `position` and read whole by `text`; the first other record is
// stepped back over, to be read again as the next record of the layout.
// True (and the flag set) when the record is an option record.
bool line_option(const FStr<200>& r, bool& noint, bool& inflength);
// Steps the current file back over the record just read.
void line_step_back();
template <class Position, class Text>
void line_option_records(Position position, Text text, bool& noint, bool& inflength) {
  while (true) {
    position();
    FStr<200> r;
    text(r);
    if (!line_option(r, noint, inflength)) {
      line_step_back();
      return;
    }
  }
}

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
// must equal the circuit's (record2_n), and the circuit's nodes
// (e_tlint::knodet, mnodet) become the line's; from the data line it sets
// the line's mode count and its subsystems k_ss and m_ss (relative to
// subsystem_base). Either way n conductor positions are then claimed from
// position0: the counts are compared before any table space is claimed.
void line_conductors(const LineBlock& blk, integer line, integer n, integer record2_n, integer subsystem_base,
                     integer k_ss, integer m_ss, integer position0);
// The node of a conductor at one end, mapped with the node-map base and
// checked against the node count of the end's subsystem (numbered message
// 38, naming the line).
integer line_end_node(const LineBlock& blk, integer base, integer local, integer ss);
// A conductor connected to ground or to an invalid node: the "DSLINT:
// ERROR!" lines (file_records: their file-form wording) and numbered
// message 39 with the line's number.
[[noreturn]] void line_grounded_end(const LineBlock& blk, bool file_records, integer line_number);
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

// The records of a phase-domain ("FRE-PHASE") line after its keyword
// record up to its conductor count, which must equal the circuit's n (the
// conductor-count report otherwise). Read before any table space is
// claimed for the line.
void frephase_conductors(LineBlock& blk, integer lineph, integer n);
// The rest of its constants, up to its conductance in e_s7::dm (and
// e_s7ph::gyc).
void frephase(LineBlock& blk, integer lineph, integer n);

}  // namespace karvo
