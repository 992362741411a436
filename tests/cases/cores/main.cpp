// The main page of a case with five coupled-winding sets configured at run
// time (1 MVA, 60 Hz, leakage 0.1 per unit):
//   set 1: a single-phase saturable core of three windings, 1/0.5/0.25 kV,
//          1 % magnetising current, its saturation ramped in by the
//          configured enable pair and its branch fluxes copied to storage;
//   set 2: a single-phase saturable core of four windings, 1/0.5/0.25/2 kV;
//   set 3: a three-phase five-limb saturable core, 1/0.5 kV per phase;
//   set 4: a three-winding auto-transformer, 2/1 kV with a 0.5 kV tertiary;
//   set 5: a coupled PI section of two circuits, self 0.1 H and mutual
//          0.03 H in the first, 0.2 H and 0.05 H in the second, 0.02 H
//          between them, no resistance.
// The B-H curve of the saturable cores: 1 % at 1.0 per unit, 2 % at 1.2,
// 20 % at 1.4 (magnetising current against voltage).
// Output channels: 1-3 the voltages of set 1, 4 its first winding's current
// including the core's compensating current, 5 its yoke flux; 6-9 the
// voltages of set 2; 10-15 those of set 3; 16-18 the tertiary, HV and LV
// voltages of set 4; 19-24 the voltages of set 5 and 25 its first winding's
// current.
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"
#include "engine/transformers/tfconfig.h"
#include "engine/transformers/umecsat.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 22, .branches = 5, .pgb = 25};

void stage_curve() {
  const real x[] = {1.0, 2.0, 20.0}, y[] = {1.0, 1.2, 1.4};
  for (integer p = 1; p <= 10; ++p) {
    rt_config::umecsatdata(p) = p <= 3 ? x[p - 1] : 0.0;
    rt_config::umecsatdata(10 + p) = p <= 3 ? y[p - 1] : 0.0;
  }
}
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  umecsat1_exe(1, 1);
  const integer fluxes = e_s2::nexc;
  fplot19(1);
  pg.pgb(5) = e_s2::stor(fluxes + 7);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  const integer voltages[] = {1, 2, 3, 0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  for (integer k = 1; k <= 24; ++k)
    if (voltages[k - 1] > 0) pg.pgb(k) = e_s0::vdc(pg.node(voltages[k - 1]), 1);
  pg.pgb(4) = e_s0::cdctro(1, 1);
  pg.pgb(25) = e_s0::cdctro(1, 5);
  pg.leave();
}

void maindyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, kMain);
  stage_curve();
  umec3w_cfg(1, 1.0, 60.0, 0.1, 1.0, 0.5, 0.25, 1.0, 1.0, 1.0);
  stage_curve();
  umec4w_cfg(2, 1.0, 60.0, 0.1, 1.0, 0.5, 0.25, 2.0, 1.0, 1.0, 1.0);
  stage_curve();
  umec6w5l_cfg(3, 2, 1.0, 60.0, 0.1, 1.0, 0.5, 1.0, 1.0, 1.0, 1.0, 1.0);
  e_tf3wa_cfg(4, 0, 1.0, 60.0, 0.1, 0.1, 0.1, 0.0, 2.0, 1.0, 0.5, 1.0);
  coupled_pi6_tf_cfg(5, 2, 0.0, 0.1, 0.0, 0.03, 0.0, 0.2, 0.0, 0.05, 0.0, 0.02);
  umecsat1_cfg(60.0);
}

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
