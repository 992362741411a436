// The main page of a three-phase source feeding an R-L load: the source
// EMFs (10 kV peak, 50 Hz) on branches 1-3 behind 0.5 ohm, the feeder of
// 1 ohm per phase on branches 4-6 (node k to node k + 3), the load of
// 10 ohm and 50 mH per phase on branches 7-9. DSOUT measures, smoothed with
// 0.02 s: channel 1 the real power into the feeder at the source ends
// (MW), 2 its reactive power (Mvar), 3 the voltage magnitude of the source
// terminals (kV), 4 and 5 the real and reactive power measured at the
// load ends with the first branch number negated (minus the power
// delivered to the load).
#include "engine/components/vsrc.h"
#include "engine/controls/meters.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 6, .branches = 9, .pgb = 5};
constexpr real kOmega = 314.15926535897932;  // 50 Hz
constexpr real kSmoothing = 0.02;
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  karvo_3phvsrc(pg.ss, pg.branch(1), pg.branch(2), pg.branch(3), 0.0, 1, 10.0, kOmega, 0.0);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  const integer a = pg.branch(4), b = pg.branch(5), c = pg.branch(6);
  pg.pgb(1) = p3ph3(pg.ss, a, b, c, kSmoothing, 0);
  pg.pgb(2) = q3ph3(pg.ss, a, b, c, kSmoothing, 0);
  pg.pgb(3) = vm3ph2(pg.ss, pg.node(1), pg.node(2), pg.node(3), kSmoothing);
  pg.pgb(4) = p3ph3(pg.ss, -a, b, c, kSmoothing, 0);
  pg.pgb(5) = q3ph3(pg.ss, -a, b, c, kSmoothing, 0);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
