// The branches of each subsystem by kind, for the step's sweeps: the kind
// of every branch (its inductive and capacitive parts, and whether a
// source, an ideal branch or a model makes it a general one), the
// stretches of neighbours that the sweeps take four at a time (of one kind,
// or of kinds mixed) and the rest of each kind in groups of four wherever
// they lie in the data, so that a case written section by section gets the
// four-at-a-time forms as one written kind by kind does; and, for the
// history's node sums, the branches at each node in branch order (every
// node's additions in the order of the data, four nodes at a time).
//
// The record is formed again when the branches' flags differ from those it
// was formed from (compared, eight branches at a time, at every use: a
// model may set its branch's source flag on any step) and at the first use
// after every factorization (invalidate), not every step. The checked build
// forms it afresh at every use and stops when it differs.
#pragma once

#include "engine/base/types.h"

namespace karvo {
namespace branch_runs {

// The record of subsystem ss is formed again at its next use.
void invalidate(integer ss);
// Drops every record.
void reset_state();

}  // namespace branch_runs
}  // namespace karvo
