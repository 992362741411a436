// The main page of a small case for runs under the front end: a capacitor,
// charged by its initial node voltage, discharging into a resistor, and two
// controls of the front end's panel. Node 1 of the page is the capacitor's
// node; branch 1 is the capacitor, branch 2 the resistor, both to ground.
// Control value 1 is a slider, control value 2 a push button; DSDYN reads
// both into page storage, DSOUT shows them as output channels 1 and 2, with
// the capacitor voltage (kV) as channel 3 and the resistor current from
// node 1 to ground (kA) as channel 4. A slider below 0 stops the
// simulation from the case's code (an abnormal termination).
#include "engine/base/report.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 1, .branches = 2, .stof = 2, .pgb = 4, .cx = 2};
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  pg.stof(1) = pg.cx(1);
  pg.stof(2) = pg.cx(2);
  if (pg.stof(1) < 0.0) karvo_stop();
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = pg.stof(1);
  pg.pgb(2) = pg.stof(2);
  pg.pgb(3) = e_s0::vdc(pg.node(1), pg.ss);
  pg.pgb(4) = branches::cbr(pg.branch(2), pg.ss);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
