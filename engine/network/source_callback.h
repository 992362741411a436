// The voltage sources that the network solution calls back: an AC source
// marks its storage entry, stori(entry), with vsrc_layout::kAcMarker, and the
// solution re-evaluates it through karvo_vsrc_dyn at the end of every
// interval it solves, also from switching instants inside a step. The
// sources (engine/components/vsrc.cpp) write the marker and define the
// callback.
#pragma once

#include "engine/base/types.h"

namespace karvo {

namespace vsrc_layout {
inline constexpr integer kAcMarker = 101;  // stori(entry) of an AC source
}  // namespace vsrc_layout

// Re-evaluates the voltage source whose storage entry is storage::this_
// and writes its branch's ebr: an AC source for the end of the present
// solve interval, int1::solution_time + e_s1::delt. Called by the network
// solution with source extrapolation on, and by the source itself.
void karvo_vsrc_dyn();

}  // namespace karvo
