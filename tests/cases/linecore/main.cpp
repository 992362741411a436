// The main page of a case with four lines and a saturable core: saturation
// is enabled from the first step (60 Hz ramp); output channel 1 is the
// voltage of local node 1 (the sending end, subsystem 1), channel 2 that of
// local node 2 (the receiving end, subsystem 2), both in kV, channel 3 the
// current of the core's first winding including its compensating current
// (kA).
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"
#include "engine/transformers/umecsat.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 3, .pgb = 3};
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  umecsat5(1, 1, 60.0);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = e_s0::vdc(pg.node(1), 1);
  pg.pgb(2) = e_s0::vdc(pg.node(2), 2);
  pg.pgb(3) = e_s0::cdctro(1, 1);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
