// The reader of the transformer section until the transformer models are
// in: a case that holds the section stops with a clear message.
#include <string>

#include "engine/input/units.h"
#include "engine/run/report.h"
#include "engine/storage/run_state.h"
#include "engine/transformers/transformer_input.h"

namespace karvo {

void dsmint(const integer&) {
  unit(kvoio::iout).write_record(" DSMINT: The section " + std::string(fnames::section.trim()) +
                                 " is not supported yet by this version of KARVO");
  karvo_quit("DSMINT", 1);
}

}  // namespace karvo
