// The saturation enable ramp of a UMEC core and the output of its branch
// fluxes: component routines called by the case code once per step.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Ramps the set's saturation in (enable = 1) or out (any other value) over
// half a cycle of f Hz, the core blending its linear and saturated forms; 50 Hz when f is below 0.01. Keeps its
// state in five locations of stor.
void umecsat5(const integer& enable, const integer& set, const real& f);

// The same ramp as a configured pair: the configuration routine keeps the
// slope and length (60 Hz when f is below 0.01), the execution routine its
// last input and the start and end of its ramp.
void umecsat1_cfg(const real& f);
void umecsat1_exe(const integer& enable, const integer& set);

// Copies the set's branch fluxes into the next 19 locations of stor.
void fplot19(const integer& set);

}  // namespace karvo
