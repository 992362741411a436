// The main page of a case with one saturable single-phase transformer:
// saturation is enabled from the first step (60 Hz ramp); output channel 1
// is the voltage of local node 1 (kV), channel 2 the current of the first
// winding including the core's compensating current (kA).
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"
#include "engine/transformers/umecsat.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 2, .pgb = 2};
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  umecsat5(1, 1, 60.0);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = e_s0::vdc(pg.node(1), 1);
  pg.pgb(2) = e_s0::cdctro(1, 1);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
