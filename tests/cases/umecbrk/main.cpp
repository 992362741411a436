// The main page of a saturable single-phase transformer energised through
// a breaker: a 60 Hz source v = Vp sin(w t), Vp control value 2 (kV),
// behind 5 ohm (branch 1) and a breaker (branch 2, ON 1 milliohm, OFF 1
// megohm) closed by a timed breaker signal from the closing time, control
// value 1 (s), on. The breaker feeds the first winding of a UMEC core whose
// steady flux peak at Vp = 0.64 kV is 0.85 T, below its 1.0 T knee;
// saturation is enabled from the first step (60 Hz ramp). The second
// winding is open, or loaded by 50 ohm through the load switch (branch 3,
// OFF 1e30 ohm, which leaves the winding open to the last bit) when control
// value 3 is 1. Local nodes: 1 the source terminal, 2 the first winding, 3
// the second winding.
//
// Output channels: 1 the first winding's voltage (kV), 2 its current
// including the core's compensating current (kA), 3 the breaker's close
// signal, 4 the second winding's voltage (kV). Integer page storage 1
// carries the signal from DSDYN to DSOUT.
#include "engine/components/breakers.h"
#include "engine/components/vsrc.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"
#include "engine/transformers/umecsat.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 3, .branches = 3, .stoi = 1, .pgb = 4, .cx = 3};
constexpr real kLoad = 50.0;  // ohm
constexpr real kOmega = 376.99111843077515;  // 60 Hz
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  karvo_1pvsrc(pg.ss, pg.branch(1), 0.0, 1, pg.cx(2), kOmega, 0.0);
  karvo_tbreak(pg.cx(1), 1e3, 0, pg.stoi(1));
  karvo_breaker(pg.ss, pg.branch(2), 1e-3, 1e6, 0, pg.stoi(1));
  karvo_breaker(pg.ss, pg.branch(3), kLoad, 1e30, 0, pg.cx(3) > 0.5 ? 1 : 0);
  umecsat5(1, 1, 60.0);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = e_s0::vdc(pg.node(2), 1);
  pg.pgb(2) = e_s0::cdctro(1, 1);
  pg.pgb(3) = pg.stoi(1);
  pg.pgb(4) = e_s0::vdc(pg.node(3), 1);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
