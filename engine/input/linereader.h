// The file stack and the line reader.
//
// Files are opened on consecutive unit numbers above the base 49: opening
// raises fnames::iunit by one and opens fnames::filename there, closing
// closes unit fnames::iunit and lowers it by one. fnames::iunit is the one
// record of the stack.
//
// The line reader rdcmnt positions the current file on its next data line,
// which the caller then reads itself; on a keyword it sets fnames::section
// and returns. Every line it reads is kept in fnames::dumlin.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// Opens the existing file fnames::filename for reading on unit
// fnames::iunit + 1 and makes it current; a failure is warned and ends the
// simulation.
void karvo_openfile();
// As karvo_openfile, without the failure: false, with the file stack as it
// was, when the file cannot be opened for reading.
bool karvo_tryopenfile();
// As karvo_openfile; mode 1: the file must exist (reading); mode 2: the file
// must not exist (a new file); any other mode: the file is opened for
// writing when it exists (its contents replaced) and created otherwise.
void karvo_openfile1(const integer& mode);
// Closes unit fnames::iunit and lowers fnames::iunit by one.
void karvo_closefile();

// A filter on every open of the file stack: given the file name as the
// engine uses it (file_path), it returns false for a file that must not be
// opened, which then fails to open like a missing file. A test harness that
// feeds the readers untrusted input sets it to keep every name within its
// own directory; an ordinary run never sets one (nullptr: every name opens).
using OpenFilter = bool (*)(const std::string& path);
void set_open_filter(OpenFilter filter);

// Reads lines of the current file until a data line (stepped back over, so
// that the caller's next read takes it) or a keyword (fnames::section).
void rdcmnt();
// Skips data lines up to the next keyword.
void karvo_nextkey();
// Positions the current file after the section keyword held in
// fnames::section, skipping other sections; ends the simulation when the
// file ends first.
void karvo_gotosection();
// Skips comment lines of the given unit and steps back before its first
// data line (no keywords are recognised).
void karvo_skipcmnt(const integer& unit_number);

// Word rules: a word begins at the first character that is none of blank,
// apostrophe, double quote and "#", and ends before the next blank, "=",
// apostrophe or double quote, or at column 72.
FStr<72> karvo_firstwrd(std::string_view line);
FStr<72> karvo_secondwrd(std::string_view line);
// True when a line that is no keyword line is a comment line: "C" or "c"
// in column 1, a first word beginning with "!" or "/", or no word at all.
bool karvo_commentline(const FStr<72>& line, const FStr<72>& word);
// True when the word begins with "{" or "}" or holds a colon.
logical karvo_sectname(std::string_view word);
// The file name of an "INCLUDE" line (blank when the line names none).
FStr<72> karvo_inclname(std::string_view line);
// The text between the first pair of quotes of the line; name unchanged
// (and a message written) when there is none.
void karvo_getfname(std::string_view line, FStr<72>& name);

// True when the file at path (the same file, by device and inode) is open
// on the file stack already.
bool open_on_stack(const std::string& path);

}  // namespace karvo
