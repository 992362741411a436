// The saturable (UMEC) core of a coupled-winding set: the winding matrix the
// core gives at time zero and its compensating currents in every step.
#pragma once

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {

// Fills the leading N x N block of hs (N = e_s5::msiz(set)) with the core's
// winding matrix in inverse-inductance form.
void admf(const integer& set, FArray<real, 2>& hs);

// Refreshes umec::fininjs(., set) from the winding voltages and currents
// gathered in temp2::av and temp2::ac.
void injcal(const integer& ss, const integer& set);

}  // namespace karvo
