// Call-back of the single-phase AC voltage source by the network solution.
#pragma once

namespace karvo {

// Re-evaluates the AC voltage source whose storage entry is storage::this_
// and writes its branch's ebr for the end of the present solve interval,
// int1::solution_time + e_s1::delt. Called by the network solution with
// source extrapolation on.
void karvo_vsrc_dyn();

}  // namespace karvo
