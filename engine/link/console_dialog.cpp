/*
 * Asks the start questions of a run on the console and stores the answers in the shared run state.
 * Each pass of questions() sets the defaults and then asks step by step, the first answer choosing
 * between a data file and a snapshot start. A step repeats its question until the answer is
 * acceptable, or returns kRestart, which passes up to dialog() and begins a new pass. The count of
 * bad answers, misses::imis, is shared by the steps, and series_defaults does not clear it for a
 * new pass.
 */
#include "engine/link/console_dialog.h"

#include <fstream>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/listread.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

// The name fields of the dialog hold 34 characters.
constexpr std::size_t kNameField = 34;

void message(integer number, real r1 = 0.0, std::string_view text = "") {
  outmsg(number, 0, 0, 0, r1, 0.0, text);
}

void say(std::string_view text) { write_free(kvoio::iout, {text}); }

// The console input ended before the dialog was complete: nothing further
// can be answered, so the dialog ends here rather than asking again.
[[noreturn]] void end_of_input() {
  say("ERROR: The console input ended before the dialog was complete.");
  karvo_quit("DIALOG", 0);
}

// End of input has no value here, because end_of_input does not return.
enum class Read { kOk, kBad };

// The read result is not looked at, so callers test at_end() first.
std::string next_line() {
  std::string line;
  unit(kvoio::iin).read_record(line);
  return line;
}

// Looks ahead by reading a record and stepping back over it, so the next read gets the same line.
// An empty line is still a record and does not count as the end.
bool at_end() {
  std::string line;
  if (!unit(kvoio::iin).read_record(line)) return true;
  unit(kvoio::iin).backspace();
  return false;
}

// An integer answer: the first six characters, blanks counting as nothing.
Read read_integer(integer& v) {
  if (at_end()) end_of_input();
  const std::string line = next_line();
  v = 0;
  return fread_text(line, "(  I6 )", {v}) == ReadStatus::kOk ? Read::kOk : Read::kBad;
}

// A name answer: its first 34 characters. A longer name is refused: cut to
// its field it could name another file.
Read read_name(FStr<34>& name) {
  if (at_end()) end_of_input();
  const std::string line = next_line();
  // Trailing blanks do not count: 34 characters followed by blanks still fit.
  if (trim_trailing(line).size() > kNameField) {
    write_free(kvoio::iout, {std::string_view("File name longer than 34 characters: "), std::string_view(line)});
    return Read::kBad;
  }
  return fread_text(line, "( A34 )", {name}) == ReadStatus::kOk ? Read::kOk : Read::kBad;
}

// A time answer in free format (it may stand on a later line).
Read read_time(real& t) {
  if (at_end()) end_of_input();
  ListReader r(kvoio::iin);
  r >> t;
  // Free-format input passes over blank lines, so the end can still be met here after at_end() has
  // seen a record.
  if (r.status() == ReadStatus::kEndOfFile) end_of_input();
  return r.ok() ? Read::kOk : Read::kBad;
}

// After a bad answer: true when the dialog starts over (the third bad
// answer); the fourth has ended the simulation inside errhan.
bool refused() {
  errhan();
  if (misses::imis == 3) {
    message(108);
    return true;
  }
  return false;
}


enum class Step { kNext, kRestart };

// Each question: asks until answered (kNext) or until the dialog starts
// over (kRestart).
Step start_kind() {
  for (;;) {
    message(301);
    integer v = 0;
    if (read_integer(v) == Read::kOk) {
      // Any readable number other than 1 means a data file start; only an unreadable answer is
      // refused.
      assorc::input = v == 1 ? "SNAP" : "DATA";
      return Step::kNext;
    }
    if (refused()) return Step::kRestart;
  }
}

Step snapshots() {
  integer kind = 0;
  for (;;) {
    message(302);
    if (read_integer(kind) == Read::kOk) break;
    if (refused()) return Step::kRestart;
  }
  // Leaves the snapshot defaults of series_defaults in force, with snpfil at 0.
  if (kind == 0) return Step::kNext;
  for (;;) {
    outppp::snpfil = 1;
    message(303);
    real t = snpdat::snpinc;
    if (read_time(t) != Read::kOk) {
      if (refused()) return Step::kRestart;
      continue;
    }
    snpdat::snpinc = t;
    if (t > 0.0) {
      snpdat::tsnap = t;
    } else {
      say("Warning: Invalid snap time.");
      say("Snap will be taken at the end of the run");
      // A negative snapshot time stands for the end of the run; the run
      // driver puts it there once the run's last step is known.
      snpdat::tsnap = -1.0;
    }
    // Only kinds -1 and -2 keep the answered time as snpinc as well. With an answer of 0.2, kind
    // -1 gives tsnap 0.2 and snpinc 0.2, while kind 1 gives tsnap 0.2 and snpinc 1000000.0.
    if (kind == -1) {
      snpdat::newsnp = 0;
    } else if (kind == -2) {
      snpdat::newsnp = 1;
    } else {
      snpdat::snpinc = 1000000.0;
    }
    message(304);
    if (read_name(fnames::snam) == Read::kOk && fnames::snam.at(1) != ' ') return Step::kNext;
    // A refused name leads back to the time question, since both answers share this loop.
    if (refused()) return Step::kRestart;
  }
}

Step map_file() {
  for (;;) {
    ctrl::zerot = 0.0;
    message(305);
    say("(case_name.map)");
    if (read_name(fnames::inam) != Read::kOk) {
      if (refused()) return Step::kRestart;
      continue;
    }
    // Keeps the name as typed for message 103, because karvo_checkmapname may change the extension
    // in inam.
    fnames::inam1 = fnames::inam;
    fnames::dumlin.put(1, fnames::inam.view());
    karvo_checkmapname();
    std::ifstream probe(file_path(fnames::inam.view()));
    if (probe.is_open()) {
      probe.close();
      fnames::mapname = fnames::inam;
      return Step::kNext;
    }
    // A file that cannot be opened counts as a bad answer too, but does not pass through errhan,
    // so the limits of three and four are applied here.
    misses::imis += 1;
    message(103, 0.0, fnames::inam1.view());
    if (misses::imis == 3) {
      message(108);
      return Step::kRestart;
    }
    if (misses::imis > 3) message(402);  // ends the simulation
  }
}

Step relabel() {
  for (;;) {
    message(306);
    integer v = 0;
    if (read_integer(v) == Read::kOk && (v == 0 || v == 1)) {
      ctrl::zerot = v;
      return Step::kNext;
    }
    if (refused()) return Step::kRestart;
  }
}

Step runs() {
  for (;;) {
    // The answer is read straight into nrun, so a refused value such as 20000 is put back to 1
    // before the question is repeated.
    ctrl::nrun = 1;
    message(310);
    if (read_integer(ctrl::nrun) == Read::kOk && ctrl::nrun >= 1 && ctrl::nrun <= 10000) {
      if (ctrl::nrun > 1) ctrl::multirun = 1;
      return Step::kNext;
    }
    if (refused()) return Step::kRestart;
  }
}

Step output_file() {
  for (;;) {
    message(307);
    integer v = 0;
    if (read_integer(v) == Read::kOk && (v == 0 || v == 1)) {
      outppp::outfil = v;
      if (v == 0) return Step::kNext;
      message(308);
      // A refused name repeats the question about the output file as well, and that answer may
      // then be 0.
      if (read_name(fnames::onam) == Read::kOk) return Step::kNext;
    }
    if (refused()) return Step::kRestart;
  }
}

Step screen_plot() {
  for (;;) {
    // Depends on the run count, so runs() has to come before this step.
    if (ctrl::nrun > 1) message(316);
    message(309);
    integer v = 0;
    if (read_integer(v) == Read::kOk && (v == 0 || v == 1)) {
      outppp::pplot = v;
      return Step::kNext;
    }
    if (refused()) return Step::kRestart;
  }
}

Step snapshot_file(real& start) {
  for (;;) {
    message(317);
    if (read_name(fnames::inam) == Read::kOk && fnames::inam.at(1) != ' ') break;
    if (refused()) return Step::kRestart;
  }
  integer status = 0;
  check_snap(status, start);
  return Step::kNext;
}

Step run_length(real start) {
  for (;;) {
    message(318, start);
    say("How long do you want to run the case?");
    // A run must last at least one time step: with delt at 0.00005, an answer of 0.00001 is
    // refused. The dialog never sets delt, so it must hold its value by now.
    if (read_time(e_s1::fintim) == Read::kOk && e_s1::fintim >= e_s1::delt) return Step::kNext;
    if (refused()) return Step::kRestart;
  }
}

Step questions() {
  // Comes first in each pass, so that answers from an abandoned pass do not linger in the fields
  // it sets.
  series_defaults();
  if (start_kind() == Step::kRestart) return Step::kRestart;
  if (snapshots() == Step::kRestart) return Step::kRestart;
  const bool data = assorc::input == "DATA";
  if ((data ? map_file() : relabel()) == Step::kRestart) return Step::kRestart;
  if (runs() == Step::kRestart) return Step::kRestart;
  if (output_file() == Step::kRestart) return Step::kRestart;
  if (screen_plot() == Step::kRestart) return Step::kRestart;
  // A data start asks for no run length, so fintim keeps its default of 0.5 here.
  if (data) return Step::kNext;
  real start = 0.0;
  if (snapshot_file(start) == Step::kRestart) return Step::kRestart;
  return run_length(start);
}

}  // namespace

void dialog() {
  while (questions() == Step::kRestart) {
  }
}

// Works in place on the shared name inam, which map_file fills just before the call. The first
// match is replaced and ends the search: in "case1.dat" it is found at position 6 and the name
// becomes "case1.map". The comparison is case-sensitive.
void karvo_checkmapname() {
  FStr<34>& name = fnames::inam;
  // The last start is 31, since a four-character extension there ends at 34, the end of the field.
  for (int p = 1; p <= 31; ++p) {
    const std::string_view ext = name.sub(p, p + 3);
    if (ext != ".dat" && ext != ".dta") continue;
    write_free(kvoio::iout, {std::string_view("Warning: "), name.sub(1, p + 3), std::string_view(" has been interpreted as")});
    name.put(p, ".map");
    write_free(kvoio::iout, {std::string_view("     >>> "), name.sub(1, p + 3), std::string_view(" <<<")});
    return;
  }
}

// Steps that return early rely on these values: runs() sets multirun only for more than one run,
// and snapshots() writes nothing when the answer is 0. A setting that a step may leave untouched
// therefore needs its default here.
void series_defaults() {
  assorc::input = "DATA";
  fnames::inam = "datafile";
  ctrl::zerot = 0.0;
  e_s1::fintim = 0.5;
  outppp::jplt = 10;
  outppp::outfil = 0;
  fnames::onam = "out";
  outppp::pplot = 0;
  outppp::snpfil = 0;
  snpdat::tsnap = 1000000.0;
  fnames::snam = "snap";
  snpdat::snpinc = 1000000.0;
  snpdat::newsnp = 0;
  ctrl::multirun = 0;
  ctrl::mrunctrl = 0;
  ctrl::nrun = 1;
  fnames::mnam = "mrun";
  ctrl::mruntype = 0;
}

}  // namespace karvo
