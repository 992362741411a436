// The main page of a breaker and an arrester on an R-L load: a 60 Hz
// source of 10 kV peak behind 1 ohm (branch 1), a breaker (branch 2, ON
// 1 milliohm, OFF 1 megohm) closed by a timed breaker signal up to 50 ms,
// an R-L load of 2 ohm and 1 mH (branch 3) and a classic metal-oxide
// arrester across the load (branch 4) whose characteristic stands in the
// page's "DATADSD:" section. Local nodes: 1 the source terminal, 2 the
// load bus.
//
// Output channels: 1 the load current (kA), 2 the arrester current (kA),
// 3 its voltage (kV), 4 its energy (kJ), 5 the breaker's close signal.
// Integer page storage 1 carries the signal from DSDYN to DSOUT.
#include "engine/components/arrester.h"
#include "engine/components/breakers.h"
#include "engine/components/vsrc.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 2, .branches = 4, .stoi = 1, .pgb = 5};
constexpr real kOmega = 376.99111843077515;  // 60 Hz
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  karvo_1pvsrc(pg.ss, pg.branch(1), 0.0, 1, 10.0, kOmega, 0.0);
  karvo_tbreak(0.0, 0.05, 0, pg.stoi(1));
  karvo_breaker(pg.ss, pg.branch(2), 1e-3, 1e6, 0, pg.stoi(1));
  vzno50(pg.ss, pg.branch(4), 1.0, 1.0, 1);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = branches::cbr(pg.branch(3), pg.ss);
  pg.pgb(2) = branches::cbr(pg.branch(4), pg.ss);
  pg.pgb(3) = vbranch(pg.ss, pg.branch(4));
  pg.pgb(4) = e_vzno50(pg.ss, pg.branch(4));
  pg.pgb(5) = pg.stoi(1);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
