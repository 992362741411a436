#include "engine/input/linereader.h"

#include <sys/stat.h>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/listread.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using Line = FStr<72>;

// fnames::iunit while no file is open on the stack.
constexpr integer kStackBase = 49;

// A directory opens like a file but reads nothing: it is refused.
bool readable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The filter on the file stack's opens (none in an ordinary run). Not run
// state: it belongs to the process that feeds the engine, not to a case.
OpenFilter open_filter = nullptr;

// Opens fnames::filename on the next unit; false when it cannot be opened.
bool push(Unit::Access access) {
  fnames::iunit += 1;
  const std::string path = file_path(fnames::filename.view());
  if (open_filter != nullptr && !open_filter(path)) return false;
  if (access == Unit::Access::kRead && !readable_file(path)) return false;
  return unit(fnames::iunit).open(path, access);
}

void open_failed(std::string_view text, std::string_view routine) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, std::string(text) + fnames::filename.str());
  karvo_quit(routine, 0);
}

// The advice for a line-constants file (".tlo" or ".clo") that is missing:
// the constants have not been solved yet. pos is the 1-based column of the
// extension's ".", 0 when the name has no such extension.
int constants_extension(const Line& name) {
  for (int i = 69; i >= 2; --i) {
    if (name.at(i) != '.') continue;
    const std::string_view ext = name.sub(i + 1, i + 3);
    if (ext == "tlo" || ext == "clo") return i;
  }
  return 0;
}

void constants_advice(const Line& name, int dot) {
  say({"KARVO: Line/Cable Constants has not been"});
  say({"       solved for Line/Cable:", name.sub(1, dot - 1)});
  say({"From NEBIS:"});
  say({"  - Edit the Transmission Line or Cable."});
  say({"  - Edit the sub-page."});
  say({"  - Confirm Line Model Selection and Data."});
  say({"  - Use the right button menu:"});
  say({"     - Create Input File"});
  say({"     - Solve Constants"});
  say({"     - Check for and Correct Errors."});
}

bool skipped(char c) { return c == ' ' || c == '\'' || c == '"' || c == '#'; }
bool ends_word(char c) { return c == ' ' || c == '=' || c == '\'' || c == '"'; }

// The word searched from column `from`; `end` is the column of its last
// character (72 when the rest holds only skipped characters, whose word is
// then the character in column 72).
Line word_from(const Line& line, int from, int& end) {
  int i = from;
  while (i <= 72 && skipped(line.at(i))) ++i;
  if (i > 72) {
    end = 72;
    return Line(std::string(1, line.at(72)));
  }
  int j = i;
  while (j < 72 && !ends_word(line.at(j + 1))) ++j;
  end = j;
  return Line(line.sub(i, j));
}

// A record whose file name may go on beyond column 72: column 72 and the
// column after it both hold characters. Such a name would be cut to name
// another file.
bool name_cut(const std::string& record) {
  return record.size() > 72 && record[71] != ' ' && record[72] != ' ';
}


[[noreturn]] void data_error(std::string_view text, std::string_view detail) {
  say({text, detail});
  karvo_quit("RDCMNT", 1);
}

// The line reader. floor > 0: return as soon as the file on that unit is
// closed by its "ENDPAGE" line, with fnames::section "ENDPAGE:", instead of
// going on in the file below.
void read_lines(integer floor) {
  while (true) {
    std::string record;
    Unit& u = unit(fnames::iunit);
    if (!u.read_record(record)) {
      // Below the bottom of the file stack (the map file itself was closed
      // by an "ENDPAGE") the input has ended: an end of file.
      const bool below_bottom = fnames::iunit < kStackBase + 1;
      if (u.read_failed() && !below_bottom) {
        say({"Error Reading Unit# ", fnames::iunit});
        say({"Likely file names are: ", fnames::filename.view(), fnames::tnam.view()});
      } else {
        say({"End_Of_File while reading data file ", fnames::filename.view()});
      }
      karvo_quit("RDCMNT", 1);
    }
    const Line line(record);
    if (options::echo != 0) say({line.view()});
    fnames::dumlin = line;
    const Line w = karvo_firstwrd(line.view());

    if (w == "ENDPAGE" || w == "ENDPAGE:") {
      fnames::section = "ENDPAGE:";
      karvo_closefile();
      if (floor > 0 && fnames::iunit < floor) return;
      continue;
    }
    if (w == "ENDCASE" || w == "ENDCASE:") {
      fnames::section = "ENDCASE:";
      return;
    }
    if (w == "ENDFILE" || w == "ENDFILE:") {
      fnames::section = "ENDFILE:";
      return;
    }
    if (w == "INCLUDE") {
      if (fnames::section == "NEXTKEY:") continue;
      const Line name = karvo_inclname(line.view());
      if (name.is_blank()) data_error("RDCMNT: INCLUDE line names no file", "");
      if (name_cut(record)) data_error("RDCMNT: File name longer than 72 characters: ", record);
      fnames::section = "INCLUDE:";
      fnames::filename = name;
      if (open_on_stack(file_path(name.view())))
        data_error("RDCMNT: File includes itself (directly or through other files): ", name.trim());
      karvo_openfile();
      return;
    }
    if (w == "MAP:") {
      if (name_cut(record)) data_error("RDCMNT: File name longer than 72 characters: ", record);
      fnames::section = "MAP:";
      fnames::filename = karvo_secondwrd(line.view());
      return;
    }
    if (karvo_sectname(w.view())) {
      fnames::section = w;
      return;
    }
    if (karvo_commentline(line, w)) continue;
    // A data line: the caller reads it again.
    unit(fnames::iunit).backspace();
    return;
  }
}

void skip_to_next_key(integer floor) {
  fnames::section = "NEXTKEY:";
  while (true) {
    read_lines(floor);
    if (!(fnames::section == "NEXTKEY:")) return;
    Line line;
    const ReadStatus s = fread(fnames::iunit, "(A72)", {line});
    if (s == ReadStatus::kError) {
      say({"NEXTKEY: Error while reading data"});
      return;
    }
    if (s != ReadStatus::kOk) {
      say({"NEXTKEY: Unexpected End_Of_File"});
      return;
    }
  }
}

}  // namespace

void set_open_filter(OpenFilter filter) { open_filter = filter; }

bool open_on_stack(const std::string& path) {
  struct stat a {};
  if (::stat(path.c_str(), &a) != 0) return false;
  for (integer k = 50; k <= fnames::iunit; ++k) {
    Unit& u = unit(k);
    if (!u.is_open() || u.is_console()) continue;
    struct stat b {};
    if (::stat(u.path().c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  }
  return false;
}

void karvo_openfile() {
  if (!push(Unit::Access::kRead)) open_failed("KARVO: Error while opening file for read: ", "OPENFILE");
}

bool karvo_tryopenfile() {
  if (push(Unit::Access::kRead)) return true;
  fnames::iunit -= 1;
  return false;
}

void karvo_openfile1(const integer& mode) {
  if (mode == 1) {
    if (push(Unit::Access::kRead)) return;
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
               "KARVO: Error while opening file for read: " + fnames::filename.str());
    const int dot = constants_extension(fnames::filename);
    if (dot > 0) constants_advice(fnames::filename, dot);
    karvo_quit("OPENFILE1", 0);
  }
  if (mode == 2) {
    // A new file: one that exists already is refused.
    const bool taken = exists(file_path(fnames::filename.view()));
    if (taken) fnames::iunit += 1;
    if (taken || !push(Unit::Access::kWrite))
      open_failed("KARVO: Error while opening file for write: ", "OPENFILE1");
    return;
  }
  if (!push(Unit::Access::kWrite)) open_failed("KARVO: Error while opening file: ", "OPENFILE1");
}

void karvo_closefile() {
  unit(fnames::iunit).close();
  fnames::iunit -= 1;
}

void rdcmnt() { read_lines(0); }

void karvo_nextkey() { skip_to_next_key(0); }

void karvo_gotosection() {
  const Line wanted = fnames::section;
  // The search ends with the file being searched: stop as soon as its
  // "ENDPAGE" closes it, rather than going on in the file below.
  const integer searched = fnames::iunit;
  fnames::section = "";
  read_lines(searched);
  while (true) {
    if (fnames::section == "ENDPAGE:" || fnames::iunit < searched) {
      say({"ERROR: Could not find section: ", wanted.view()});
      karvo_quit("GOTOSECTION", 1);
    }
    if (fnames::section == wanted) return;
    skip_to_next_key(searched);
  }
}

void karvo_skipcmnt(const integer& unit_number) {
  while (true) {
    Line line;
    const ReadStatus s = fread(unit_number, "(A72)", {line});
    if (s == ReadStatus::kError) {
      say({"SKIPCMNT: Error while reading data"});
      return;
    }
    if (s != ReadStatus::kOk) {
      say({"SKIPCMNT: Unexpected End_Of_File"});
      return;
    }
    const Line w = karvo_firstwrd(line.view());
    if (w.at(1) == '!' || w.at(1) == ' ') continue;
    unit(unit_number).backspace();
    return;
  }
}

FStr<72> karvo_firstwrd(std::string_view line) {
  int end = 0;
  return word_from(Line(line), 1, end);
}

FStr<72> karvo_secondwrd(std::string_view line) {
  const Line l(line);
  int end = 0;
  word_from(l, 1, end);
  if (end >= 71) return Line();
  return word_from(l, end + 2, end);
}

logical karvo_sectname(std::string_view word) {
  const Line w(word);
  if (w.at(1) == '{' || w.at(1) == '}') return true;
  return w.view().find(':') != std::string_view::npos;
}

FStr<72> karvo_inclname(std::string_view line) {
  const Line l(line);
  const std::size_t e = l.view().find('E');
  Line name;
  if (e == std::string_view::npos) return name;
  ListReader r(l.view().substr(e + 1));
  r >> name;
  if (!r.ok()) return Line();
  return name;
}

void karvo_getfname(std::string_view line, FStr<72>& name) {
  const Line l(line);
  int open = 0;
  for (int i = 1; i <= 71 && open == 0; ++i)
    if (l.at(i) == '\'' || l.at(i) == '"') open = i;
  if (open == 0) {
    say({"GET_FNAME 01: Cannot extract filename from ", l.view()});
    return;
  }
  int close = 0;
  for (int i = open + 1; i <= 71 && close == 0; ++i)
    if (l.at(i) == '\'' || l.at(i) == '"') close = i;
  if (close == 0) {
    say({"GET_FNAME 02: Cannot extract filename from ", l.view()});
    return;
  }
  name = l.sub(open + 1, close - 1);
}

bool karvo_commentline(const FStr<72>& line, const FStr<72>& word) {
  return line.at(1) == 'C' || line.at(1) == 'c' || word.at(1) == '!' || word.at(1) == '/' || word.is_blank();
}

}  // namespace karvo
