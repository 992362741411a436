// The main page of two classic permanent-magnet machines (13.8 kV, 50 MVA,
// 60 Hz; Xd 1.0, Xq 0.7, Xmd 0.85, Xmq 0.55, Xkd 0.95, Xkq 0.65, X0 0.15,
// Ra 0.04, Rkd 0.05, Rkq 0.06 per unit; magnet flux sqrt 2) turning at
// rated speed. Machine A stands on a three-phase 60 Hz source of 1.1 times
// its EMF, sin(wt - 0.3), behind 0.01 ohm; machine B feeds its own
// terminal resistors of 10 per unit. Their six data lines each stand in
// the page's "DATADSD:" section, A's first.
//
// Local nodes: 1-3 the terminals a, b, c of machine A, 4-6 those of B.
// Branches: 1-3 the source, 4-6 A's terminal branches (open: Rrc 0), 7-9
// B's terminal resistors. Output channels: 1 the source's phase-a current
// into machine A (kA), 2 A's torque (per unit), 3-5 B's terminal voltages
// (kV), 6 B's torque. Real page storage 1 and 2 carry the torques from
// DSDYN to DSOUT.
#include "engine/components/vsrc.h"
#include "engine/machines/pm_machine.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 6, .branches = 9, .stof = 2, .pgb = 6};
constexpr real kOmega = 376.99111843077515;  // 60 Hz
constexpr real kSource = 12.394418098482884;  // kV peak
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  karvo_3phvsrc(pg.ss, pg.branch(1), pg.branch(2), pg.branch(3), 0.0, 1, kSource, kOmega, -0.3);
  const integer a[3] = {pg.node(1), pg.node(2), pg.node(3)};
  const integer b[3] = {pg.node(4), pg.node(5), pg.node(6)};
  pmmachine(pg.ss, a, pg.branch(4), pg.branch(5), pg.branch(6), 1.0, pg.stof(1));
  pmmachine(pg.ss, b, pg.branch(7), pg.branch(8), pg.branch(9), 1.0, pg.stof(2));
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = branches::cbr(pg.branch(1), pg.ss);
  pg.pgb(2) = pg.stof(1);
  for (integer k = 1; k <= 3; ++k) pg.pgb(2 + k) = e_s0::vdc(pg.node(3 + k), pg.ss);
  pg.pgb(6) = pg.stof(2);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
