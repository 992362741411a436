// The main page of a case with one nameplate transformer (100 MVA, 230/115
// kV, leakage 0.1, magnetising current 1 %, no copper loss) and one
// nameplate auto-transformer (100 MVA, 230/138 kV, the same leakage and
// magnetising current), both configured by its begin routine; channels 1 to
// 4 are the voltages of local nodes 1 to 4. The auto-transformer's page has
// no execution call: the engine keeps its run-time constants in place.
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"
#include "engine/transformers/tfconfig.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 4, .pgb = 4};
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = e_s0::vdc(pg.node(1), 1);
  pg.pgb(2) = e_s0::vdc(pg.node(2), 1);
  pg.pgb(3) = e_s0::vdc(pg.node(3), 1);
  pg.pgb(4) = e_s0::vdc(pg.node(4), 1);
  pg.leave();
}

void maindyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, kMain);
  e_tf2w_cfg(1, 0, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0);
  e_tf2wa_cfg(2, 0, 100.0, 60.0, 0.1, 0.0, 230.0, 138.0, 1.0);
}

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
