#include "engine/storage/reset.h"

#include "engine/input/units.h"
#include "engine/link/link_api.h"
#include "engine/storage/modules.h"
#include "engine/storage/run_state.h"

namespace karvo {

void reset_process_state() {
  // Every module's reset_state(), tables first, then the scalar modules.
  nebisv3::reset_state();
  e_s1::reset_state();
  ctrl::reset_state();
  run_loop::reset_state();
  assorc::reset_state();
  fnames::reset_state();
  kvoio::reset_state();
  versin::reset_state();
  e_warn::reset_state();
  misses::reset_state();
  exlinks::reset_state();
  reset_units();
}

}  // namespace karvo
