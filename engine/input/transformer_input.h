// Case input of coupled windings and transformers.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Reads the "TRANSFORMERS:" section from the current file, translating the
// winding end nodes with the page base. Returns with the keyword that ended
// the section current.
void dsmint(const integer& page_base);

}  // namespace karvo
