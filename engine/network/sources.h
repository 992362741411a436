// Branch sources of the network solution at the instant being solved: the
// series EMF and the current source of a branch, taken at the present or the
// previous step or interpolated between them.
#pragma once

#include "engine/storage/types.h"

namespace karvo {

// The series source EMF (kV) of branch br of subsystem ss for the present
// solution.
real karvo_gete(const integer& br, const integer& ss, const integer& from_previous, const integer& ac_source,
                const integer& interpolate, const integer& reevaluate, const integer& by_change, const real& fraction);

// The current source (kA) of branch br of subsystem ss for the present
// solution.
real karvo_geti(const integer& br, const integer& ss, const integer& from_previous, const integer& interpolate,
                const integer& by_change, const real& fraction);

}  // namespace karvo
