// The check of a subsystem's accepted solution: a solution that diverged
// (node voltages or branch currents that are no longer finite, or that lie
// beyond what the output channel files can hold) stops the run with the
// abnormal stop, instead of letting it run on and end as if it had
// succeeded.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// The largest magnitude an output channel file holds: a channel value of
// this magnitude or more is written clamped to it.
inline constexpr real kLargestChannelValue = 9.9999999999999e98;

// Stops the run (karvo_quit, routine "INTSOLVI") when a node voltage
// vdc(1 .. mbus(ss), ss) of subsystem ss, or in a subsystem with ideal
// branches a branch current cbr(1 .. insb(ss), ss), is not finite or
// reaches kLargestChannelValue in magnitude; the report names the
// subsystem, the first such node (else branch), its value and the time.
// Reads the tables only, so a run that passes the check is not changed by
// it.
void check_solution(integer ss);

}  // namespace karvo
