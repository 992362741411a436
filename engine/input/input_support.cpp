/*
 * Helpers for the case input readers, built on the line reader's word rules and on ListReader:
 * they sort a line by kind, test a text for a value and open a data file that is not on the stack
 * yet.
 */
#include "engine/input/input_support.h"

#include <span>
#include <string>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"

namespace karvo::input_support {

LineKind classify(const FStr<72>& line) {
  const FStr<72> w = karvo_firstwrd(line.view());
  for (const char* mark : {"ENDPAGE", "ENDPAGE:", "ENDCASE", "ENDCASE:", "ENDFILE", "ENDFILE:", "INCLUDE", "MAP:"})
    if (w == mark) return LineKind::kKeyword;
  // Keywords are tested before comments: "CABLE:" in column 1 starts with "C" and would otherwise
  // pass for a comment line.
  if (karvo_sectname(w.view())) return LineKind::kKeyword;
  if (karvo_commentline(line, w)) return LineKind::kComment;
  return LineKind::kData;
}

bool at_data_line() { return classify(fnames::dumlin) == LineKind::kData; }

bool value_present(const FStr<72>& text) {
  FStr<72> token;
  ListReader r(text);
  r >> token;
  // For "," or "/" the read succeeds but leaves token blank, so both conditions are needed.
  return r.ok() && !token.is_blank();
}

void open_data_file(std::string_view routine) {
  if (open_on_stack(file_path(fnames::filename.view()))) {
    say({"ERROR: MAP: line names a data file that is being read already: ", fnames::filename.trim()});
    karvo_quit(routine, 1);
  }
  karvo_openfile();
}

}  // namespace karvo::input_support
