// Page Gates_caps_6: two series capacitor banks of the 500 kV line. Each
// bank has a three-phase set of metal-oxide arresters, a plain bypass
// breaker commanded by a control value and a bypass breaker with a
// pre-insertion contact, commanded by the protection logic of page MOV_N3
// from the energies and currents of the bank's arresters (1 open, 0 close
// for good once an arrester is overstressed).
//
// Bank 1: arresters on branches 28-30, plain bypass 16-18 (control value
// 2), pre-insertion bypass with main contacts 19-21 and pre-insertion
// contacts 22-24 between local nodes 7-9 and 16-18. Bank 2: arresters
// 25-27, plain bypass 7-9 (control value 1), pre-insertion bypass with
// main contacts 10-12 and pre-insertion contacts 13-15 between local nodes
// 10-12 and 22-24.
//
// Real page storage: 1, 2 the energy limit (kJ) and current limit (kA); 3-14
// copies of the arrester values; 15-20 the voltages across the banks;
// 21-26 the currents of branches 4-6 and 1-3; 27 the bypass current of bank
// 1, phase A; 28, 29 the control values; 30-35 and 37-45 the arguments of
// the protection logic; 36 its inhibit input; 46-48 and 52-54 the arrester
// currents (sign reversed) and 49-51 and 55-57 their energies, sets 1 and
// 2; 58-62 the bypass currents. Integer: 1, 2 the rounded control values;
// 3-5 and 8, 7, 6 the bypass commands of banks 1 and 2 (phases A, B, C);
// 9-11 and 12-14 the commands as the protection logic returns them.
#include <array>

#include "case/pages.h"
#include "engine/base/run_state.h"
#include "engine/components/arrester.h"
#include "engine/components/breakers.h"
#include "engine/link/frontend.h"
#include "engine/run/page.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

constexpr PageClaims kGates{.nodes = 24, .branches = 48, .stoi = 14, .stof = 62, .pgb = 31, .cx = 2};

constexpr integer kArresters1Id = 1122839782;
constexpr integer kArresters2Id = 1576727448;
constexpr integer kPirBypass1Id = 1534138076;
constexpr integer kPlainBypass1Id = 715527521;
constexpr integer kPlainBypass2Id = 658587069;
constexpr integer kPirBypass2Id = 1334269602;

constexpr real kEnergyLimit = 57950.0;  // kJ
constexpr real kCurrentLimit = 15.9;    // kA

// The arresters' V-I characteristic in per unit of 83.95 kV and of 1 kA:
// 11 points, the rest 0 (the points end at the first that is not
// positive).
constexpr std::array<real, 100> vi_table(const std::array<real, 11>& points) {
  std::array<real, 100> t{};
  for (std::size_t k = 0; k < points.size(); ++k) t[k] = points[k];
  return t;
}
constexpr std::array<real, 100> kViCurrents =
    vi_table({1.0e-6, 0.01, 0.1, 0.5, 1.0, 2.0, 3.0, 4.0, 6.0, 10.0, 60.0});
constexpr std::array<real, 100> kViVoltages =
    vi_table({1.0, 1.185, 1.23, 1.27, 1.29, 1.31, 1.32, 1.33, 1.345, 1.36, 1.428});

void configure_arresters(const PageInstance& pg, integer first_branch) {
  for (integer i = 0; i < 3; ++i)
    arresterzno_cfg(pg.ss, pg.branch(first_branch + i), 1, 83.95, 1.0, kViCurrents.data(), kViVoltages.data(),
                    "../datafile");
}

// A bypass breaker with a pre-insertion contact between local nodes a+i
// and b+i: main contacts from branch main, pre-insertion contacts from
// branch pir; commands[i] the command of phase i (1 open, 0 close).
void pir_bypass(const PageInstance& pg, integer id, integer a, integer b, integer main, integer pir,
                const integer (&commands)[3]) {
  const integer ss = pg.ss;
  real vc[3];
  for (integer i = 0; i < 3; ++i) vc[i] = karvo_vvdc(ss, pg.node(a + i), pg.node(b + i));
  const Loc<integer> shown = claim_stori(3);
  integer first[3] = {0, 0, 0};
  integer second[3] = {0, 0, 0};
  for (integer i = 0; i < 3; ++i) preinsert11(commands[i], 0, 0.027, 0.027, 0.005, vc[i], first[i], second[i]);
  const real chop = pages::group_chop();
  for (integer i = 0; i < 3; ++i) {
    karvo_breaker1(ss, pg.branch(main + i), 0.001, 2.0e6, chop, 0, first[i]);
    karvo_breaker1(ss, pg.branch(pir + i), 0.1, 2.0e6, chop, 0, second[i]);
  }
  integer open[3];
  for (integer i = 0; i < 3; ++i)
    open[i] = e_btoi(branches::openbr(pg.branch(main + i), ss)) + e_btoi(branches::openbr(pg.branch(pir + i), ss));
  pages::show_breaker_group(pg.call_no, id, shown, open);
}

// A plain bypass breaker on branches first .. first+2, closed while the
// open command (a rounded control value) is 0.
void plain_bypass(const PageInstance& pg, integer id, integer first, real ron, integer open_command) {
  const integer ss = pg.ss;
  const Loc<integer> shown = claim_stori(3);
  const integer close = pages::round_command(1.0 - open_command);
  const real chop = pages::group_chop();
  for (integer i = 0; i < 3; ++i) karvo_breaker1(ss, pg.branch(first + i), ron, 1.0e6, chop, 0, close);
  integer open[3];
  for (integer i = 0; i < 3; ++i) open[i] = 2 * e_btoi(branches::openbr(pg.branch(first + i), ss));
  pages::show_breaker_group(pg.call_no, id, shown, open);
}

}  // namespace

void gates_caps_6dyn() {
  PageInstance pg(PageForm::kDsdyn, kGates, "Gates_caps_6.dta");
  const integer ss = pg.ss;

  component_id(pg.call_no, kArresters1Id);
  for (integer i = 0; i < 3; ++i) arresterzno_exe(ss, pg.branch(28 + i), 1);
  component_id(pg.call_no, kArresters2Id);
  for (integer i = 0; i < 3; ++i) arresterzno_exe(ss, pg.branch(25 + i), 1);

  pg.stof(28) = pg.cx(1);
  pg.stoi(1) = pages::round_command(pg.stof(28));
  pg.stof(29) = pg.cx(2);
  pg.stoi(2) = pages::round_command(pg.stof(29));
  pg.stof(1) = kEnergyLimit;
  pg.stof(2) = kCurrentLimit;
  pg.stof(36) = 0.0;
  for (integer i = 0; i < 3; ++i) {
    pg.stof(3 + i) = pg.stof(52 + i);
    pg.stof(6 + 2 * i) = pg.stof(49 + i);
    pg.stof(7 + 2 * i) = pg.stof(46 + i);
    pg.stof(12 + i) = pg.stof(55 + i);
    // The protection logic's inputs: energy and current of each phase.
    pg.stof(30 + 2 * i) = pg.stof(55 + i);
    pg.stof(31 + 2 * i) = pg.stof(52 + i);
    pg.stof(37 + 2 * i) = pg.stof(49 + i);
    pg.stof(38 + 2 * i) = pg.stof(46 + i);
  }
  pg.stof(43) = kEnergyLimit;
  pg.stof(44) = kCurrentLimit;
  pg.stof(45) = 0.0;

  for (integer i = 0; i < 3; ++i) {
    pg.pgb(1 + i) = pg.stof(49 + i);
    pg.pgb(4 + i) = pg.stof(55 + i);
    pg.pgb(19 + i) = pg.stof(46 + i);
    pg.pgb(22 + i) = pg.stof(52 + i);
  }

  mov_n3dyn(&pg.stof(30), &pg.stoi(12), &pg.stoi(9), &pg.stof(37));
  for (integer i = 0; i < 3; ++i) {
    pg.stoi(3 + i) = pg.stoi(12 + i);
    pg.stoi(8 - i) = pg.stoi(9 + i);
  }

  pir_bypass(pg, kPirBypass1Id, 7, 16, 19, 22, {pg.stoi(3), pg.stoi(4), pg.stoi(5)});

  pg.pgb(25) = pg.stof(27);
  for (integer i = 0; i < 3; ++i) {
    pg.pgb(26 + i) = pg.stoi(6 + i);
    pg.pgb(29 + i) = pg.stoi(5 - i);
  }

  plain_bypass(pg, kPlainBypass1Id, 16, 0.001, pg.stoi(2));
  plain_bypass(pg, kPlainBypass2Id, 7, 0.1, pg.stoi(1));
  pir_bypass(pg, kPirBypass2Id, 10, 22, 10, 13, {pg.stoi(8), pg.stoi(7), pg.stoi(6)});

  pg.leave();
}

void gates_caps_6out() {
  PageInstance pg(PageForm::kDsout, kGates, "Gates_caps_6.dta");
  const integer ss = pg.ss;
  auto cbr = [&](integer k) { return branches::cbr(pg.branch(k), ss); };

  for (integer i = 0; i < 3; ++i) {
    pg.stof(46 + i) = -cbr(28 + i);
    pg.stof(49 + i) = e_vzno50(ss, pg.branch(28 + i));
  }
  for (integer i = 0; i < 3; ++i) {
    pg.stof(52 + i) = -cbr(25 + i);
    pg.stof(55 + i) = e_vzno50(ss, pg.branch(25 + i));
  }
  for (integer i = 0; i < 3; ++i) {
    pg.stof(21 + i) = cbr(4 + i);
    pg.stof(15 + i) = karvo_vvdc(ss, pg.node(13 + i), pg.node(16 + i));
    pg.stof(24 + i) = cbr(1 + i);
    pg.stof(18 + i) = karvo_vvdc(ss, pg.node(19 + i), pg.node(22 + i));
  }
  pg.stof(1) = kEnergyLimit;
  pg.stof(2) = kCurrentLimit;
  pg.stof(36) = 0.0;
  for (integer k = 0; k < 12; ++k) pg.pgb(7 + k) = pg.stof(15 + k);

  mov_n3out();

  pg.stof(27) = cbr(19) + cbr(22);
  pg.stof(61) = cbr(20) + cbr(23);
  pg.stof(62) = cbr(21) + cbr(24);

  // The powers through the four bypass breakers are computed and not used.
  integer work = 0;
  real p = 0.0;
  real q = 0.0;
  const integer b = pg.branch_base;
  brk_power(ss, b + 19, b + 20, b + 21, b + 22, b + 23, b + 24, work, 0.02, p, q);
  brk_power(ss, b + 16, b + 17, b + 18, 0, 0, 0, work, 0.02, p, q);
  brk_power(ss, b + 7, b + 8, b + 9, 0, 0, 0, work, 0.02, p, q);
  for (integer i = 0; i < 3; ++i) pg.stof(58 + i) = cbr(10 + i) + cbr(13 + i);
  brk_power(ss, b + 10, b + 11, b + 12, b + 13, b + 14, b + 15, work, 0.02, p, q);

  pg.leave();
}

void gates_caps_6dyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, kGates);
  component_id(pg.call_no, kArresters1Id);
  configure_arresters(pg, 28);
  component_id(pg.call_no, kArresters2Id);
  configure_arresters(pg, 25);
  mov_n3dyn_begin();
  component_id(pg.call_no, kPirBypass1Id);
  claim_rtcf(1)(1) = 0.0;
  check_pir(0.001, 1.0e6, 0.1, "BREAKER3");
  component_id(pg.call_no, kPlainBypass1Id);
  claim_rtcf(1)(1) = 0.0;
  component_id(pg.call_no, kPlainBypass2Id);
  claim_rtcf(1)(1) = 0.0;
  component_id(pg.call_no, kPirBypass2Id);
  claim_rtcf(1)(1) = 0.0;
  check_pir(0.001, 1.0e6, 0.1, "BREAKER3");
}

void gates_caps_6out_begin() {
  PageInstance pg(PageForm::kDsoutBegin, kGates);
  mov_n3out_begin();
}

}  // namespace karvo
