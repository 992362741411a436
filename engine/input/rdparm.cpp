// The "PARAMETERS:" section and its listing.
#include <cmath>
#include <string>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/input_support.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/readdata.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using Line = FStr<72>;
using input_support::at_data_line;

// Callers rely on this not returning: the range checks in parameter_line fall straight through to
// the assignment that follows them.
[[noreturn]] void stop(std::string_view message, const integer& mode) {
  say({message});
  karvo_quit("RDPARM", mode);
}

// To be called only with a status other than kOk, since everything except kError is reported as an
// unexpected end of file.
[[noreturn]] void read_failed(ReadStatus s) {
  stop(s == ReadStatus::kError ? "Error while reading data from line:" : "Unexpected End_Of_File", 1);
}

// The value of a number key; false when the value text leaves it unread
// (only separators, empty values or a "/").
template <class T>
bool number(const Line& rhs, T& value) {
  // Tested before the read so that an empty value is not taken for a number. With "TIME_STEP = /"
  // the caller's x would still be 0.0 and would end the run as a zero time step; returning false
  // leaves delt as it was.
  if (!input_support::value_present(rhs)) return false;
  ListReader r(rhs);
  r >> value;
  if (!r.ok()) read_failed(r.status());
  return true;
}

// Every subsystem in use.
template <class F>
void all_subsystems(F f) {
  // Reaches the subsystems counted in nmat at the time of the call, so nmat must be set before the
  // section is read; with nmat at 0 a per-subsystem key changes nothing.
  for (integer k = 1; k <= int2::nmat; ++k) f(k);
}

// A YES/NO key that switches a per-subsystem option off with "NO".
void option_off(const Line& key, const Line& word, FArray<logical, 1>& option, const char* note, bool noted) {
  // "YES" leaves the option untouched rather than setting it, so it does not undo an earlier "NO".
  // A word that is neither, a blank one included, is reported and also changes nothing.
  if (word == "YES") return;
  if (word == "NO") {
    all_subsystems([&](integer k) { option(k) = false; });
    if (noted) say({note});
    return;
  }
  say({std::string("Unknown option for ") + std::string(key.trim()) + ": ", word.view()});
}

// A YES/NO key that switches a report on with "YES".
void switch_on(const Line& key, const Line& word, integer& flag) {
  // "NO" keeps the flag as it stands; a key that must be able to switch off has to clear its flag
  // before the call.
  if (word == "YES") {
    flag = 1;
  } else if (!(word == "NO")) {
    say({std::string("Unknown option for ") + std::string(key.trim()) + ": ", word.view()});
  }
}

// Splits one line into its key and the text after "=", then stores the setting. Number keys parse
// the whole right-hand side, option keys compare its first word. A number key with a blank or
// empty value returns early and keeps the earlier or preset setting.
void parameter_line(const Line& line) {
  const Line key = karvo_firstwrd(line.view());
  const Line rhs = karvo_rhs72str(line.view());
  const bool blank = rhs.is_blank();
  const Line word = karvo_firstwrd(rhs.view());
  real x = 0.0;

  if (key == "TITLE") {
    if (blank) {
      assorc::title = "***Blank_Title***";
      return;
    }
    // The read works on a copy that starts as the current title, and the copy is stored only after
    // the status has been checked.
    FStr<72> title = assorc::title;
    ListReader r(rhs);
    r >> title;
    if (!r.ok()) read_failed(r.status());
    assorc::title = title;
  } else if (key == "VERSION") {
    // The number is read only so that a malformed one ends the run; its value is dropped.
    if (!blank) number(rhs, x);
  } else if (key == "TIME_STEP") {
    if (blank || !number(rhs, x)) return;
    if (x <= 0.0) stop("ERROR: Undefined, Zero or Negative time-step", 1);
    e_s1::delt = x;
  } else if (key == "PRINT_STEP") {
    if (blank || !number(rhs, x)) return;
    if (x < 0.0) {
      karvo_warn(0, 0, 1, "Warning: -ve print-step. Has been set to DELT");
      // Uses delt as it stands at this line. Where that is still the preset -1.0 because TIME_STEP
      // comes later, the closing checks in karvo_rdparm raise print to the final time step.
      x = e_s1::delt;
    } else if (x == 0.0) {
      x = e_s1::delt;
    }
    e_s1::print = x;
  } else if (key == "FINISH_TIME") {
    if (blank || !number(rhs, x)) return;
    if (x <= 0.0) stop("ERROR: Undefined, Zero or Negative finish time", 1);
    e_s1::fintim = x;
  } else if (key == "START_TIME") {
    if (blank || !number(rhs, x)) return;
    if (x < 0.0) karvo_warn(0, 0, 1, "WARNING!: Negative start time");
  } else if (key == "SNAP_TIME") {
    if (blank || !number(rhs, x)) return;
    if (x < 0.0) stop("ERROR!: Negative snap time", 1);
    e_s1::time = x;
  } else if (key == "SNAP_IIISNP") {
    integer step = 0;
    if (blank || !number(rhs, step)) return;
    if (step < 0) stop("ERROR: Negative snap time", 1);
    snpdat::iiisnp = step;
  } else if (key == "SCREEN_PMAX") {
    if (blank || !number(rhs, x)) return;
    outppp::pmax = x;
  } else if (key == "SCREEN_PMIN") {
    if (blank || !number(rhs, x)) return;
    outppp::pmin = x;
  } else if (key == "SOLUTION") {
    // The method is reported on the first run only, but the setting below is made on every run,
    // whatever word was given.
    if (ctrl::firstrun != 0) {
      if (word == "TRAPEZOIDAL") {
        say({"Solution Method: Trapezoidal Integration"});
      } else {
        karvo_warn(0, 0, 1, "Unrecognized Solution Method, Defaulting to Trapezoidal");
        say({"################## WARNING ##################"});
        say({"Unrecognized Solution Method: ", word.sub(1, 30)});
        say({"Defaulting to trapezoidal integration method."});
        say({std::string(45, '#')});
      }
    }
    // Every branch uses trapezoidal companion models.
    all_subsystems([](integer k) { options::rootmatch(k) = 0; });
  } else if (key == "CHATTER_LEVEL") {
    if (blank || !number(rhs, x)) return;
    // Zero and negative levels are replaced by a small positive one instead of being refused.
    if (x <= 0.0) x = 0.001;
    all_subsystems([&](integer k) { int2::glvl(k) = x; });
  } else if (key == "SHORT_CIRCUIT") {
    if (blank || !number(rhs, x)) return;
    // The value is stored as its reciprocal: 0.0005 gives a gonmax of 2000. Values of 1e-8 or less
    // are ignored and gonmax is kept, which rules out a division by zero and keeps the result
    // below about 1e8.
    if (x > 1e-8) all_subsystems([&](integer k) { ideal::gonmax(k) = 1.0 / x; });
  } else if (key == "INTERPOLATE") {
    option_off(key, word, options::interpss, "Disabling network interpolation.", ctrl::firstrun != 0);
  } else if (key == "REMOVE_CHATTER") {
    option_off(key, word, options::rmchatter, "Disabling chatter removal.", ctrl::firstrun != 0);
  } else if (key == "DETECT_CHATTER") {
    option_off(key, word, options::dtchatter, "Disabling chatter detection.", ctrl::mmm == 1);
  } else if (key == "PRINT_DIMENSIONS") {
    switch_on(key, word, options::prndim);
  } else if (key == "USE_SUBSYSDIM") {
    // Cleared first because switch_on does nothing on "NO"; without this a flag left at 1 would
    // survive "USE_SUBSYSDIM = NO".
    ndde::use_subsysdim = 0;
    switch_on(key, word, ndde::use_subsysdim);
  } else if (key == "PRINT_PARAMETERS") {
    switch_on(key, word, options::prnparm);
  } else if (key == "ECHO_DATA") {
    switch_on(key, word, options::echo);
  } else if (key == "EXTRAPOLATE") {
    option_off(key, word, options::xterpsrc, "Disabling source extrapolation.", ctrl::mmm == 1);
  } else {
    // An unknown key is not fatal: the line is reported and skipped.
    karvo_warn(0, 0, 1, "RDPARM: Unresolved parameter in Map/Snap file");
    say({"WARNING: RDPARM: Unresolved parameter: ", key.view()});
    say({"in data file: ", fnames::filename.sub(1, 34)});
    say({"... continuing reading data"});
  }
}

}  // namespace

// Only the first "=" divides the line, so a title such as 'a=b' keeps its own. Blanks after the
// "=" stay in the result.
FStr<72> karvo_rhs72str(std::string_view line) {
  const Line l(line);
  const std::size_t eq = l.view().find('=');
  if (eq == std::string_view::npos || eq + 1 >= l.view().size()) return Line();
  return Line(l.view().substr(eq + 1));
}

void karvo_rdparm() {
  if (!(fnames::section == "PARAMETERS:")) {
    say({"Expecting section PARAMETERS: in map/snap file."});
    say({"Instead found section: ", fnames::section.view()});
    karvo_quit("RDPARM", 2);
  }
  while (true) {
    // rdcmnt moves on to the next line of interest and updates the current section, so the section
    // has to be tested again before a line is taken as a parameter.
    rdcmnt();
    if (!(fnames::section == "PARAMETERS:")) break;
    if (!at_data_line()) continue;  // the keyword line repeated
    Line line;
    const ReadStatus s = fread(fnames::iunit, "(A72)", {line});
    if (s != ReadStatus::kOk) read_failed(s);
    parameter_line(line);
  }

  // The listing precedes the adjustments below and therefore shows the time settings as read, such
  // as a time step of -1.0 when none was given.
  if (options::prnparm == 1) karvo_writeparm(kvoio::iout);
  // The three checks must run in this order, as each result is the lower bound of the next: delt >
  // 0, print >= delt, fintim >= print. With all three at their preset -1.0, each ends up as
  // 5.0e-5.
  if (e_s1::delt <= 0.0) {
    say({"WARNING: Using default time step of 50 usec."});
    e_s1::delt = 5.0e-5;
  }
  if (e_s1::print < e_s1::delt) {
    e_s1::print = e_s1::delt;
    karvo_warn(0, 0, 1, "Print time has been adjusted to DELT");
    say({"WARNING: Print time has been adjusted to ", e_s1::delt});
  }
  if (e_s1::print > e_s1::fintim) {
    e_s1::fintim = e_s1::print;
    karvo_warn(0, 0, 1, "Finish time has been adjusted to PrintTime");
    say({"WARNING: Finish time has been adjusted to ", e_s1::print});
  }
}

// FINISH_TIME and the report switches are not written, so reading the section back leaves them as
// they were.
void karvo_writeparm(const integer& unit_number, std::string_view real_form) {
  Unit& u = unit(unit_number);
  const auto yes_no = [](bool on) { return std::string_view(on ? "'YES'" : "'NO'"); };
  // An apostrophe inside the title is doubled, as the free-format reader
  // reads it back.
  std::string title = "'";
  // Titles are cut to 50 characters. With 18 for the key text and 2 for the enclosing apostrophes
  // that makes 70, within the 72 columns karvo_rdparm reads, when no apostrophe is doubled.
  for (const char c : assorc::title.sub(1, 50)) title += c == '\'' ? std::string("''") : std::string(1, c);
  title += "'";
  bool ok = u.write_record("");
  // The write stands to the left of "&& ok" so that it is carried out even after an earlier
  // failure; ok only remembers that one occurred.
  ok = write_free(unit_number, {std::string_view("PARAMETERS:")}) && ok;
  ok = write_free(unit_number, {std::string_view(" TITLE          = "), std::string_view(title)}) && ok;
  ok = fwrite(unit_number, real_form, {std::string_view(" VERSION        = "), versin::version}) && ok;
  ok = fwrite(unit_number, real_form, {std::string_view(" TIME_STEP      = "), e_s1::delt}) && ok;
  ok = fwrite(unit_number, real_form, {std::string_view(" PRINT_STEP     = "), e_s1::print}) && ok;
  ok = fwrite(unit_number, real_form, {std::string_view(" SNAP_TIME      = "), e_s1::time}) && ok;
  // With rtsnap at 1 the step before the current one is written: iii = 1001 gives 1000.
  const integer step = snpdat::rtsnap == 1 ? ctrl::iii - 1 : ctrl::iii;
  ok = fwrite(unit_number, "(A19,I12)", {std::string_view(" SNAP_IIISNP    = "), step}) && ok;
  ok = fwrite(unit_number, real_form, {std::string_view(" SCREEN_PMAX    = "), outppp::pmax}) && ok;
  ok = fwrite(unit_number, real_form, {std::string_view(" SCREEN_PMIN    = "), outppp::pmin}) && ok;
  // parameter_line gives every subsystem the same value, so entry 1 stands for all of them.
  // Without a subsystem there is no entry to list.
  if (int2::nmat >= 1) {
    ok = fwrite(unit_number, real_form, {std::string_view(" CHATTER_LEVEL  = "), int2::glvl(1)}) && ok;
    // Turns gonmax back into the value SHORT_CIRCUIT takes, 2000 into 0.0005; a gonmax of 1e-10 or
    // less is written as 1e-5 instead of being divided by.
    const real r = ideal::gonmax(1) > 1e-10 ? 1.0 / ideal::gonmax(1) : 1e-5;
    ok = fwrite(unit_number, real_form, {std::string_view(" SHORT_CIRCUIT  = "), r}) && ok;
    ok = write_free(unit_number, {std::string_view(" SOLUTION       = "), std::string_view("'TRAPEZOIDAL'")}) && ok;
    ok = write_free(unit_number, {std::string_view(" DETECT_CHATTER = "), yes_no(options::dtchatter(1))}) && ok;
    ok = write_free(unit_number, {std::string_view(" REMOVE_CHATTER = "), yes_no(options::rmchatter(1))}) && ok;
    ok = write_free(unit_number, {std::string_view(" INTERPOLATE    = "), yes_no(options::interpss(1))}) && ok;
    ok = write_free(unit_number, {std::string_view(" EXTRAPOLATE    = "), yes_no(options::xterpsrc(1))}) && ok;
  }
  ok = write_free(unit_number, {std::string_view(" USE_SUBSYSDIM   = "), yes_no(ndde::use_subsysdim == 1)}) && ok;
  ok = write_free(unit_number, {std::string_view("END:")}) && ok;
  ok = u.write_record("") && ok;
  // Failures are acted on once, after all records have been attempted.
  if (!ok) {
    say({"Error occurred while writing parameters to file"});
    karvo_quit("WRITEPARM", 0);
  }
}

}  // namespace karvo
