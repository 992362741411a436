// The reader of the line sections until the line models are in: a case
// that holds such a section stops with a clear message.
#include <string>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/line_input.h"

namespace karvo {

void dslint(const integer&, const integer&) {
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  unit(kvoio::iout).write_record(" DSLINT: The section " + std::string(fnames::section.trim()) +
                                 " is not supported yet by this version of KARVO");
  karvo_quit("DSLINT", 1);
}

}  // namespace karvo
