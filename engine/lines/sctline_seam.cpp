// The line sizing pre-scan until the line models are in: it passes over the
// lines of the section, counting nothing, and leaves the file where the
// case pre-scan expects it.
#include <string>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/line_input.h"
#include "engine/input/linereader.h"

namespace karvo {

namespace {

bool line_section() { return fnames::section == "TLINES:" || fnames::section == "GLOBAL_TLINES:"; }

}  // namespace

void sctline() {
  rdcmnt();
  if (!line_section()) return;
  while (true) {
    FStr<72> line;
    const ReadStatus s = fread(fnames::iunit, "(A72)", {line});
    if (s != ReadStatus::kOk) {
      write_free(kvoio::iout, {std::string_view(s == ReadStatus::kError ? "SCTLINE: Error while reading data"
                                                                          : "SCTLINE: Unexpected End_Of_File")});
      karvo_quit("SCTLINE", 1);
    }
    rdcmnt();
    if (line_section()) continue;
    // The keyword that ended the section is read again by the caller,
    // unless a data line is already pending or an included file was opened.
    if (!(fnames::section == "ENDPAGE:") && !(fnames::section == "INCLUDE:")) unit(fnames::iunit).backspace();
    return;
  }
}

}  // namespace karvo
