/*
 * Helpers that pages call while running breaker groups: command rounding, the shared chop level
 * and change-only display updates.
 */
#include "case/pages.h"

#include "engine/base/run_state.h"
#include "engine/base/utilities.h"
#include "engine/link/frontend.h"

namespace karvo::pages {

void show_breaker_group(integer call_no, integer id, const Loc<integer>& shown, const integer (&value)[3]) {
  for (integer k = 0; k < 3; ++k) {
    if (e_s1::firststep || value[k] != shown(k + 1)) nebis_agi2(call_no, id, value[k], kOpenNames[k]);
    shown(k + 1) = value[k];
  }
}

// Each call claims a location, so call it once per group, in the configuration pass's order.
real group_chop() { return claim_rtcf(1)(1); }

integer round_command(real x) { return nint(x); }

}  // namespace karvo::pages
