// Snapshots: the whole simulation state at one instant, written to a
// snapshot file and read back as the start of a later run.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Reads the snapshot file named at start-up into all engine tables (a run
// whose input kind is "SNAP").
void karvo_readsnap();
// Writes the state of the present step into a snapshot file.
void karvo_writesnap();
// mode 0: lists the snapshot files written in the run; reading mode: opens
// the snapshot file that fnames::inam names on the file stack.
void karvo_snapfile(integer& mode);
// Checks the first line of the snapshot file that fnames::inam names; sets
// e_s1::time and e_s1::delt from it and returns with status 1 and the
// snapshot's time, or ends the simulation.
void check_snap(integer& status, real& time);

}  // namespace karvo
