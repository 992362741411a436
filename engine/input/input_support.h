// Services shared by the case input readers.
#pragma once

#include <initializer_list>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/fstr.h"

namespace karvo::input_support {

// How the line reader classifies a line: a keyword line (a section keyword,
// an end mark, "INCLUDE" or "MAP:"), a comment line or a data line.
enum class LineKind { kKeyword, kComment, kData };
LineKind classify(const FStr<72>& line);

// True when the line reader's last call stopped before a data line (rather
// than after a keyword line); valid right after rdcmnt.
bool at_data_line();

// True when free-format reading finds a value in the text (not only
// separators, empty values or a "/").
bool value_present(const FStr<72>& text);

// Opens the data file named on a "MAP:" line (fnames::filename) on the file
// stack. A file that is open on the stack already (a data file naming
// itself, directly or through other files) would be read without end: it is
// refused with a data error naming the routine.
void open_data_file(std::string_view routine);

}  // namespace karvo::input_support
