// The main page of a small case: a capacitor, charged by its initial node
// voltage, discharging into an R-L branch. Node 1 of the page is the
// capacitor's node; branch 1 is the capacitor, branch 2 the R-L branch, both
// to ground. Output channel 1 is the capacitor voltage (kV), channel 2 the
// current of the R-L branch from node 1 to ground (kA).
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 1, .branches = 2, .pgb = 2};
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = e_s0::vdc(pg.node(1), pg.ss);
  pg.pgb(2) = branches::cbr(pg.branch(2), pg.ss);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
