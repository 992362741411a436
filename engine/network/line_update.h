// Per-step update of the transmission lines and cables around the network
// solution.
#pragma once

namespace karvo {

// Before the first subsystem is solved, when any line or cable exists: the
// history injections ccli of every line end node for the present step (and
// on the first step of a run their copy in int4::cclid).
void dsldyn();

// After all subsystems are solved: the lines' terminal currents from the
// accepted node voltages.
void dslout();

}  // namespace karvo
