// The reader of the transformer section until the transformer models are
// in: a case that holds the section stops with a clear message.
#include <string>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/transformer_input.h"

namespace karvo {

void dsmint(const integer&) {
  unit(kvoio::iout).write_record(" DSMINT: The section " + std::string(fnames::section.trim()) +
                                 " is not supported yet by this version of KARVO");
  karvo_quit("DSMINT", 1);
}

}  // namespace karvo
