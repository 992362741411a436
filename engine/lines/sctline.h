// The line sizing pre-scan's own state: the maxima and the phase-domain
// totals it carries from one line section to the next. They start at 0 and
// grow over the whole case, the pre-scan running once per case.
#pragma once

#include <cstdint>

#include "engine/base/types.h"

namespace karvo {

namespace sctline_state {
inline integer ncmax = 0;       // conductors of any line
inline integer ncphmax = 0;     // conductors or delay groups of a phase-domain line
inline integer ncmfdmax = 0;    // conductors of an FDTD line
inline integer npolemax = 0;    // poles of one mode-domain fit
inline integer npolephmax = 0;  // poles of one phase-domain column or group
inline std::int64_t tell1 = 0;  // phase-domain propagation pole terms
inline std::int64_t tell2 = 0;  // phase-domain characteristic-admittance terms
inline std::int64_t tell3 = 0;  // phase-domain propagation states
inline std::int64_t tell4 = 0;  // phase-domain propagation terms
inline std::int64_t offs1 = 0;  // phase-domain ring-buffer slots
void reset_state();
}  // namespace sctline_state

// The buffer length in steps of a travel time of u steps: the whole steps
// (the nearest whole number with NOINT), at least 1, and 1 for a line of
// infinite length.
integer travel_steps(real u, bool noint, bool inflength);

}  // namespace karvo
