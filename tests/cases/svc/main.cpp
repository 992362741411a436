// The main page of two static var compensators (100 MVA, 230 kV primary,
// 13.8 kV secondaries, leakages 0.05, 0.05 and 0.1 per unit, magnetising
// currents 1 percent, reactor 100 MVA, capacitors 100 MVA in 4 stages,
// Coff of 1 MVA), each on its own three-phase 60 Hz source of rated
// voltage behind 0.01 ohm. The classic one (nodes 1-3, its data lines in
// the page's "DATADSD:" section) fires at 90 degrees with no stages in
// service; the configured one (nodes 4-6) blocks its valves with all four
// stages in service.
//
// Branches: 1-3 source A, 4-6 source B, 7-9 the configured compensator's
// terminal current branches, 10-12 its R-C branches. Output channels: 1 and
// 2 the phase-a currents of sources A and B into their compensators (kA),
// 3 and 4 the phase-a voltages of nodes 1 and 4 (kV).
#include "engine/components/vsrc.h"
#include "engine/machines/svc400.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 6, .branches = 12, .stoi = 6, .pgb = 4};
constexpr real kOmega = 376.99111843077515;   // 60 Hz
constexpr real kSource = 187.79421432183067;  // kV peak: 230 kV line to line
constexpr real kPi = 3.141592653589793;
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  karvo_3phvsrc(pg.ss, pg.branch(1), pg.branch(2), pg.branch(3), 0.0, 1, kSource, kOmega, 0.0);
  karvo_3phvsrc(pg.ss, pg.branch(4), pg.branch(5), pg.branch(6), 0.0, 1, kSource, kOmega, 0.0);
  // Request, direction and count of each compensator in integer page
  // storage 1-3 and 4-6.
  svc400(pg.ss, pg.node(1), pg.node(2), pg.node(3), kPi / 2, pg.stoi(1), 1, pg.stoi(2), pg.stoi(3), 0, 60.0,
         1500.0, 2, 3, 100.0, 230.0, 60.0, 0.3, 1.5, 0.0, 0.2, 1.0);
  svc1_exe(pg.ss, pg.branch(7), pg.branch(8), pg.branch(9), kPi, pg.stoi(4), 1, pg.stoi(5), pg.stoi(6), 0);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = branches::cbr(pg.branch(1), pg.ss);
  pg.pgb(2) = branches::cbr(pg.branch(4), pg.ss);
  pg.pgb(3) = e_s0::vdc(pg.node(1), pg.ss);
  pg.pgb(4) = e_s0::vdc(pg.node(4), pg.ss);
  pg.leave();
}

void maindyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, kMain);
  component_id(pg.call_no, 1);
  integer ncap = 4;
  integer nc0 = 4;
  svc1_cfg(pg.ss, pg.branch(7), pg.branch(8), pg.branch(9), pg.branch(10), pg.branch(11), pg.branch(12), 100.0,
           230.0, 13.8, 1.0, 1.0, 1.0, 60.0, 0.05, 0.05, 0.1, 100.0, 100.0, 1.0, 200.0, 1.0, 0.01, 1.0e6, 1.0e5,
           ncap, nc0, 60.0, 1500.0, 2, 3, 0.3, 1.5, 0.0, 0.2, 1.0);
}

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
