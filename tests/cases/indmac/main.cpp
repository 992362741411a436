// The main page of two induction machines, one in each form, held at
// 0.97 per unit speed on the same stiff three-phase 60 Hz source of rated
// voltage (4.16 kV, 10 MVA; R 0.01, 0.02, 0.02; Xm 3.0, X1 0.08, X2 0.08,
// a third rotor winding of leakage 1000: a single cage; no saturation).
// Machine A is the classic form, its six data lines in the page's
// "DATADSD:" section, its neutral on ground; machine B the configured form
// on its stator branches, without rotor branches.
//
// Local nodes: 1-3 the stator terminals a, b, c. Branches: 1-3 the source
// behind 1 milliohm, 4-6 B's stator branches, 7-9 its stator R-C branches
// (open: Rrc 0). Output channels: 1 the source's phase-a current (kA), 2
// A's torque, 3 B's torque (per unit). Real page storage 1 and 2 carry the
// torques from DSDYN to DSOUT.
#include "engine/components/vsrc.h"
#include "engine/machines/indmac.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 3, .branches = 9, .stof = 2, .pgb = 3};
constexpr real kOmega = 376.99111843077515;   // 60 Hz
constexpr real kSource = 3.3966062776502448;  // kV peak: 4.16 sqrt(2/3)
constexpr real kR[5] = {0.01, 0.02, 0.02, 0.0, 0.0};
constexpr real kX[12] = {3.0, 0.08, 0.08, 1000.0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr real kCurveX[10] = {0.0, 100.0, -1.0, 0, 0, 0, 0, 0, 0, 0};
constexpr real kCurveY[10] = {0.0, 100.0, 0, 0, 0, 0, 0, 0, 0, 0};
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  karvo_3phvsrc(pg.ss, pg.branch(1), pg.branch(2), pg.branch(3), 0.0, 1, kSource, kOmega, 0.0);
  const integer a = e_s2::nexc;
  inducmc(pg.ss, pg.node(1), pg.node(2), pg.node(3), 0, 0, 0, 0, 0.97, 1, 0.0, 1);
  pg.stof(1) = e_s2::stor(a + inducmc_layout::kTe);
  const integer b = e_s2::nexc;
  inducmc1_exe(pg.ss, pg.branch(4), pg.branch(5), pg.branch(6), pg.branch(7), pg.branch(8), pg.branch(9), 0, 0, 0,
               0, 0, 0, 0.97, 1, 0.0);
  pg.stof(2) = e_s2::stor(b + inducmc1_layout::kTe);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = branches::cbr(pg.branch(1), pg.ss);
  pg.pgb(2) = pg.stof(1);
  pg.pgb(3) = pg.stof(2);
  pg.leave();
}

void maindyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, kMain);
  component_id(pg.call_no, 1);
  inducmc1_cfg(1, 10.0, 4.16, kOmega, 0.5, 0.0, 1.0, 0.0, 0.0, kR, kX, kCurveX, kCurveY, kCurveX, kCurveY);
}

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
