// The main page of a thyristor fired at an angle: an ideal 60 Hz source
// of 10 kV peak, sin(wt - 0.3), a thyristor (ON 1 mohm, OFF 1 Mohm, no
// forward drop) and a 50 ohm load. The firing angle is control value 1,
// in degrees after the source's positive zero crossing; the gate is on
// for ten degrees from it in every period, and in the step where it rises
// its offset dates the firing instant inside the step.
//
// Local nodes: 1 the anode (source terminal), 2 the cathode. Branches: 1
// the source, 2 the thyristor, 3 the load. Output channels: 1 the load
// voltage (kV), 2 the source voltage (kV), 3 the thyristor's state after
// the step (1 closed), 4 and 5 the instants of its last turn-on and
// turn-off (s), 6 the gate. Integer page storage 1 keeps the thyristor's
// storage entry for DSOUT, 2 the gate.
#include <cmath>

#include "engine/base/run_state.h"
#include "engine/components/vsrc.h"
#include "engine/network/peswitch.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.nodes = 2, .branches = 3, .stoi = 2, .pgb = 6, .cx = 1};
constexpr real kOmega = 376.99111843077515;  // 60 Hz
constexpr real kPhase = -0.3;
constexpr real kTwoPi = 6.283185307179586;
constexpr real kGateWidth = 10.0 * 0.017453292519943;
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  karvo_1pvsrc(pg.ss, pg.branch(1), 0.0, 1, 10.0, kOmega, kPhase);

  // The angle since the firing angle, and the gate.
  const real alpha = pg.cx(1) * 0.017453292519943;
  const real since = std::fmod(std::fmod(kOmega * e_s1::time + kPhase - alpha, kTwoPi) + 2 * kTwoPi, kTwoPi);
  const integer gate = since < kGateWidth ? 1 : 0;
  const real offset = gate == 1 && since / kOmega < e_s1::delt ? since / kOmega : 0.0;

  pg.stoi(1) = storage::nstori;
  pg.stoi(2) = gate;
  integer type = kThyristor;
  karvo_peswitch2(pg.ss, pg.branch(2), 0.001, 1e6, gate, offset, type, 0, 100.0, 100.0, 0.0, 0.0);
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = karvo_vvdc(pg.ss, pg.node(2), 0);
  pg.pgb(2) = karvo_vvdc(pg.ss, pg.node(1), 0);
  pg.pgb(3) = e_btoi(!branches::openbr(pg.branch(2), pg.ss));
  const integer block = storage::stori(pg.stoi(1) + peswitch_layout::kStorPos);
  pg.pgb(4) = e_s2::stor(block + peswitch_layout::kLastOn);
  pg.pgb(5) = e_s2::stor(block + peswitch_layout::kLastOff);
  pg.pgb(6) = pg.stoi(2);
  pg.leave();
}

void maindyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMain); }

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
