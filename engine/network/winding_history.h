// History currents of the coupled windings, formed at the start of every
// history formation of a network subsystem.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Copies ccgm into ccgmd and clears ccgm for nodes 1 .. mbus(ss), then adds
// the winding history currents of the subsystem's coupled-winding sets.
void dsmdyn(const integer& ss);

}  // namespace karvo
