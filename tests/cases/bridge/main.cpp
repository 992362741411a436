// The main page of a diode bridge rectifier: a 60 Hz source of 10 kV peak
// behind 0.01 ohm feeds a single-phase bridge of four diodes (ON 1 mohm,
// OFF 1 Mohm, no forward drop), loaded with 100 ohm in parallel with
// 100 uF. Local nodes: 1 the source terminal A, 2 the positive rail P, 3
// the negative rail N. Branches: 1 the source, 2-5 the diodes D1 (A-P), D2
// (ground-P), D3 (N-A), D4 (N-ground), 6 the load resistor.
//
// Output channels: 1 the DC voltage P - N (kV), 2 the source terminal
// voltage (kV), 3-6 the diodes' states after the step (1 closed), 7 and 8
// the instants of D1's last turn-on and turn-off (s), 9 the load resistor's
// current (kA). The page keeps the storage entries of the diodes in its
// integer page storage 1-4 for DSOUT.
#include "engine/components/vsrc.h"
#include "engine/network/peswitch.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 3, .branches = 7, .stoi = 4, .pgb = 9};
constexpr real kOmega = 376.99111843077515;  // 60 Hz
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  karvo_1pvsrc(pg.ss, pg.branch(1), 0.0, 1, 10.0, kOmega, 0.0);
  for (integer k = 1; k <= 4; ++k) {
    pg.stoi(k) = storage::nstori;
    integer type = kDiode;
    karvo_peswitch2(pg.ss, pg.branch(1 + k), 0.001, 1e6, 0, 0.0, type, 0, 100.0, 100.0, 0.0, 0.0);
  }
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = karvo_vvdc(pg.ss, pg.node(2), pg.node(3));
  pg.pgb(2) = karvo_vvdc(pg.ss, pg.node(1), 0);
  for (integer k = 1; k <= 4; ++k) pg.pgb(2 + k) = e_btoi(!branches::openbr(pg.branch(1 + k), pg.ss));
  const integer d1 = storage::stori(pg.stoi(1) + peswitch_layout::kStorPos);
  pg.pgb(7) = e_s2::stor(d1 + peswitch_layout::kLastOn);
  pg.pgb(8) = e_s2::stor(d1 + peswitch_layout::kLastOff);
  pg.pgb(9) = branches::cbr(pg.branch(6), pg.ss);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
