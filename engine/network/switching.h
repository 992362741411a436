// State that the search for switching instants hands to the step solution
// beside its two fractions.
#pragma once

#include "engine/base/types.h"

namespace karvo {
namespace swreq {

// Set by interpol when a timed request that falls on the end of the present
// step belongs to the group of the earliest switching: the step solution
// then carries the group out at the step's end instead of treating the end
// of the step as a point where nothing switches (the request would
// otherwise never act, since in the next step its time no longer lies after
// the solution instant).
inline logical at_step_end = false;

void reset_state();

}  // namespace swreq
}  // namespace karvo
