// The main page of a controls-only case (no network subsystem), made to
// exercise every part of a snapshot: page storage of all four kinds,
// component storage in stor, storl, stori, storf and storc, run-time
// configuration storage, transfer storage from DSDYN to DSOUT, a control
// value and six output channels.
//
// The input is u = A sin(2 pi 50 t) with A the control value 1. DSDYN
// passes it through a real pole (realp2, 2 ms), an enabled real pole with
// storage in storf and stori (realpole, 5 ms) and a pulse generator
// configured in the configuration pass (e_xsgen1, 120 Hz); it keeps the
// trapezoidal integral of u and a step count in page storage, a complex
// low-pass of (u, y1) in storc, the sign of u in stol and (y1, y2) in stoc,
// and hands y1 and the step count to DSOUT through transfer storage.
// Channels: 1 u, 2 y1 (from transfer storage), 3 y2, 4 the pulse train,
// 5 the integral of u, 6 the magnitude of the complex low-pass.
#include <cmath>
#include <complex>

#include "engine/base/run_state.h"
#include "engine/controls/continuous.h"
#include "engine/controls/generators.h"
#include "engine/run/case_interface.h"
#include "engine/run/page.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {
constexpr PageClaims kMain{.stol = 1, .stoi = 1, .stof = 2, .stoc = 1, .pgb = 6, .cx = 1};
constexpr real kPi = 3.141592653589793;
}  // namespace

void maindyn() {
  PageInstance pg(PageForm::kDsdyn, kMain, "Main.dta");
  const real u = pg.cx(1) * std::sin(2.0 * kPi * 50.0 * e_s1::time);
  const real y1 = realp2(1.0, 0.002, u);
  const real y2 = realpole(0, 1, 0, 1.0, 0.005, u, 0.0, -1.0, 1.0);
  real pulse[2] = {0.0, 0.0};
  e_xsgen1_exe(2, 120.0, pulse);
  Loc<complex> z = claim_storc(1);
  z(1) = 0.9 * z(1) + 0.1 * complex(u, y1);

  // Page storage: the integral of u (with the previous u), the step count,
  // the sign of u and the pair (y1, y2).
  if (!e_s1::timezero) pg.stof(1) += 0.5 * e_s1::delt * (u + pg.stof(2));
  pg.stof(2) = u;
  pg.stoi(1) += 1;
  pg.stol(1) = u > 0.0;
  pg.stoc(1) = complex(y1, y2);

  claim_stxfrf(1)(1) = y1;
  claim_stxfri(1)(1) = pg.stoi(1);
  pg.pgb(3) = y2;
  pg.pgb(4) = pulse[0];
  pg.pgb(6) = std::abs(z(1));
  pg.leave();
}

void mainout() {
  PageInstance pg(PageForm::kDsout, kMain, "Main.dta");
  pg.pgb(1) = pg.stof(2);
  pg.pgb(2) = claim_stxfrf(1)(1);
  (void)claim_stxfri(1);
  pg.pgb(5) = pg.stof(1);
  pg.leave();
}

void maindyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, kMain);
  e_xsgen1_cfg(2, 90.0, 30.0, 1.0, -1.0);
}

void mainout_begin() { PageInstance pg(PageForm::kDsoutBegin, kMain); }

}  // namespace karvo
