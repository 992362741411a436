// The main page of a case with one FDTD line: output channel 1 is
// the voltage of local node 1 (the sending end, subsystem 1), channel 2 that
// of local node 2 (the receiving end, subsystem 2), both in kV.
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 2, .pgb = 2};
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = e_s0::vdc(pg.node(1), 1);
  pg.pgb(2) = e_s0::vdc(pg.node(2), 2);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
