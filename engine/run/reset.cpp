/*
 * Puts the engine's process-wide state back to its start values by calling the reset_state() of
 * one module after another and the unit reset at the end. The state lives in the modules'
 * namespaces, not in an object, so the function takes no argument and returns nothing, and its
 * effect shows at the next use of a module. A module that has no call in the list keeps what the
 * last run left in it, so a new module with state needs its own line.
 */
#include "engine/run/reset.h"

#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/base/utilities.h"
#include "engine/link/frontend.h"
#include "engine/lines/line_walk.h"
#include "engine/lines/sctline.h"
#include "engine/link/link_api.h"
#include "engine/network/branch_runs.h"
#include "engine/network/factor_lists.h"
#include "engine/network/switching.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

void reset_process_state() {
  // Every module's reset_state(), the modules with tables first, then the
  // dimension table and the scalar modules.
  e_s0::reset_state();
  e_s2::reset_state();
  e_s4::reset_state();
  outppp::reset_state();
  e_s5::reset_state();
  e_s5tap::reset_state();
  e_s7::reset_state();
  e_s7ph::reset_state();
  e_s7mfd::reset_state();
  e_tlint::reset_state();
  e_tldyn::reset_state();
  e_s7walk::reset_state();
  sctline_state::reset_state();
  e_s8::reset_state();
  sparse::reset_state();
  int1::reset_state();
  int2::reset_state();
  int4::reset_state();
  options::reset_state();
  clvi::reset_state();
  ideal::reset_state();
  spcial::reset_state();
  umec::reset_state();
  branches::reset_state();
  harmimp::reset_state();
  nebisv3::reset_state();
  storage::reset_state();
  temp1::reset_state();
  temp2::reset_state();
  temp3::reset_state();
  radiolinks::reset_state();
  rt_config::reset_state();
  pf_display::reset_state();
  factor_lists::reset_state();
  branch_runs::reset_state();
  swreq::reset_state();
  harmimp1::reset_state();
  harmimp2::reset_state();
  harmimp3::reset_state();
  ndde::reset_state();
  ptrchk::reset_state();
  snpio::reset_state();
  e_s1::reset_state();
  ctrl::reset_state();
  run_loop::reset_state();
  snpdat::reset_state();
  outchan::reset_state();
  push_button::reset_state();
  monitor_list::reset_state();
  step_report::reset_state();
  pf_received::reset_state();
  sock2::reset_state();
  assorc::reset_state();
  fnames::reset_state();
  kvoio::reset_state();
  versin::reset_state();
  e_warn::reset_state();
  misses::reset_state();
  sysclock::reset_state();
  mrun_random::reset_state();
  exlinks::reset_state();
  // The units have a reset function of their own instead of a module's reset_state(). It runs
  // last, when the modules above already hold their start values.
  reset_units();
}

}  // namespace karvo
