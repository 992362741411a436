// The main page of a three-phase case: a configured 230 kV, 60 Hz source
// (10 ohm at 80 degrees, R-R//L with RN 3, zero sequence 20 ohm at 75
// degrees, base 100 MVA) with an EMF of 235 kV at 0 rad, ramped in with
// 20 ms, feeding a 60 MW resistive load, a 30 MVAr inductive load and a
// high-pass filter in each phase (3.333 MVAr at 132.79 kV, 60 Hz, cut-off
// 300 Hz, quality factor 2). Local nodes 1-3 are the phases A, B, C; the
// branches are those of Main.dta.
//
// Output channels: 1, 2 the voltages of phases A and B (kV); 3, 4 the
// source's filtered active and reactive power (pu of 100 MVA); 5 its EMF
// magnitude (pu of 230 kV) and 6 its EMF angle (degrees). The source's
// outputs pass from DSDYN to DSOUT in the page's real storage 1-4.
#include "engine/components/acsource.h"
#include "engine/components/hpfilter.h"
#include "engine/components/loads.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 3, .branches = 15, .stof = 4, .pgb = 6};
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  const integer ss = pg.ss;
  esys651_exe(ss, pg.branch(1), pg.branch(2), pg.branch(3), pg.branch(4), pg.branch(5), pg.branch(6), ss,
              pg.node(1), pg.node(2), pg.node(3), 0, 60.0, 235.0, 0.02, 1.0, 1.0, 1.0, 0.0, 1.0, 0.02, 0.05, 0.0,
              0.01, 0.05, pg.stof(1), pg.stof(2), pg.stof(3), pg.stof(4));
  for (integer k = 13; k <= 15; ++k) e_hpf1_exe(ss, pg.branch(k));
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = karvo_vvdc(pg.ss, pg.node(1), 0);
  pg.pgb(2) = karvo_vvdc(pg.ss, pg.node(2), 0);
  for (integer k = 1; k <= 4; ++k) pg.pgb(2 + k) = pg.stof(k);
  pg.leave();
}

void maindyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, kMain);
  const integer ss = pg.ss;
  component_id(pg.call_no, 101);
  esys651_cfg(1, 4, 1, 1, 0, ss, pg.branch(1), pg.branch(2), pg.branch(3), pg.branch(4), pg.branch(5),
              pg.branch(6), 60.0, 60.0, 0.0, 235.0, 0.0, 0.0, 100.0, 230.0, 230.0, 10.0, 80.0, 3.0, 0.0, 0.0, 0.0,
              20.0, 75.0, 0.0, 0.0);
  component_id(pg.call_no, 102);
  resload_cfg(ss, pg.branch(7), pg.branch(8), pg.branch(9), 0, 60.0, 230.0);
  component_id(pg.call_no, 103);
  indload_cfg(ss, pg.branch(10), pg.branch(11), pg.branch(12), 0, 30.0, 230.0, 60.0);
  component_id(pg.call_no, 104);
  for (integer k = 13; k <= 15; ++k) e_hpf1_cfg(1, 2.0, 60.0, 300.0, 3.333333, 132.79);
}

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
