// SEAM: the saturable core model is not built yet. A set declared with a
// UMEC core stops when its winding matrix is asked for, so the per-step
// core injection is never reached; it leaves fininjs at zero.
#include <string>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/transformers/umec.h"

namespace karvo {

void admf(const integer& set, FArray<real, 2>&) {
  unit(kvoio::iout).write_record(" DSMINT: The saturable core (UMEC) of transformer set " + std::to_string(set) +
                                 " is not supported yet by this version of KARVO");
  karvo_quit("DSMINT", 1);
}

void injcal(const integer&, const integer&) {}

}  // namespace karvo
