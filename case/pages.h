// The user pages of the bundled case and the helpers the pages share.
#pragma once

#include <string_view>

#include "engine/base/types.h"
#include "engine/run/page.h"
#include "engine/storage/positional.h"

namespace karvo {

// Gates_caps_6: two series capacitor banks with their arresters and bypass
// breakers.
void gates_caps_6dyn();
void gates_caps_6out();
void gates_caps_6dyn_begin();
void gates_caps_6out_begin();

// MOV_N3: the arrester protection logic. energies_2: energy and current of
// phases A, B, C of arrester set 2 in turn (6); commands_1, commands_2:
// the bypass commands of the two sets (3 each, 1 open); energies_1: the
// same six values of set 1, then the energy limit, the current limit and
// the inhibit input (9).
void mov_n3dyn(const real* energies_2, integer* commands_1, integer* commands_2, const real* energies_1);
void mov_n3out();
void mov_n3dyn_begin();
void mov_n3out_begin();

namespace pages {

// The names of the phases' switch-state displays.
inline constexpr std::string_view kOpenNames[3] = {"BOpen1", "BOpen2", "BOpen3"};

// The switch-state display of a three-phase breaker group, after its
// breakers have run: shown holds the three values last sent (claimed
// before the group's breakers); each phase's value is sent on the first
// step of a run or when it differs from the one last sent.
void show_breaker_group(integer call_no, integer id, const Loc<integer>& shown, const integer (&value)[3]);

// The chop level that all breakers of a group share: one run-time
// configuration location, filled by the configuration pass.
real group_chop();

// Nearest integer, halves away from zero.
integer round_command(real x);

}  // namespace pages
}  // namespace karvo
