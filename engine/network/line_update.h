// Per-step update of the transmission lines and cables around the network
// solution.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Before the first subsystem is solved, when any line or cable exists: the
// history injections ccli of every line end node for the present step (and
// on the first step of a run their copy in int4::cclid).
void dsldyn();

// After all subsystems are solved: the lines' terminal currents from the
// accepted node voltages.
void dslout();

// The number of transformation-fit poles (e_s7::npolet) of the n x n terms
// at base + 1 ... that precede term (r, s), the terms taken column by column
// (s the column), plus base; all n x n terms when (r, s) is outside the
// matrix.
integer gettrnp(integer& n, integer& base, integer& r, integer& s);

}  // namespace karvo
