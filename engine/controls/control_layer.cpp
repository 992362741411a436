/*
 * Gives control blocks one way to report a bad argument: warn and carry on, or warn and stop.
 */
#include "engine/controls/control_layer.h"

#include "engine/base/report.h"
#include "engine/base/run_state.h"

namespace karvo {

void warn(std::string_view text) { karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text); }

void refuse(std::string_view text, std::string_view routine) {
  warn(text);
  karvo_quit(routine, 0);
}

}  // namespace karvo
