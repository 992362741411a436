// Page MOV_N3: the protection logic of the arresters of page Gates_caps_6.
// For each phase of each arrester set it compares the arrester's absorbed
// energy and the magnitude of its current with their limits, delays each
// comparison by an ON-delay (0.45 ms for the energy, 0.7 ms for the
// current), latches a trip for the rest of the run and turns the latched
// trips into the bypass commands: 1 (open) while nothing has tripped and
// the inhibit input is 0, else 0 (close).
//
// Real page storage: 1-6 and 7-15 copies of the two input arguments; 16,
// 24, 28 and 42, 44, 45 energies and currents of set 1 (A, B, C); 17, 25, 29
// the current magnitudes; 20, 32, 36 and 43, 46, 47 energies and currents
// of set 2; 21, 33, 38 their magnitudes; 37, 39 the energy and current
// limits; 48 the inhibit input; 18, 26, 30 / 19, 27, 31 the energy /
// current comparisons of set 1, 22, 34, 40 / 23, 35, 41 those of set 2.
// Integer: 8, 16, 20 / 9, 17, 21 the delayed energy / current trips of set
// 1, 11, 23, 27 / 12, 24, 28 those of set 2; 44, 46, 47 and 45, 48, 49 either
// trip; 7, 15, 19 and 13, 25, 29 the latched trips, kept for the next step
// in 10, 18, 22 and 14, 26, 31; 30 the rounded inhibit input; 32, 34, 35 and
// 33, 36, 37 the commands; 38-40 and 41-43 copies of the output arguments;
// 1-6 reserved.
#include <cmath>

#include "case/pages.h"
#include "engine/controls/event_logic.h"
#include "engine/run/page.h"

namespace karvo {

namespace {

constexpr PageClaims kMovN3{.stoi = 49, .stof = 48};

constexpr real kEnergyDelay = 0.00045;  // s
constexpr real kCurrentDelay = 0.0007;  // s

// Level 1.0 while a > b, else 0.0.
real compare(real a, real b) {
  real out[2];
  karvo_x2comp(0, 0, a, b, 1.0, 0.0, 0.0, out);
  return out[0];
}

// The comparison held on for delay: the ON-delay's level, rounded.
integer delayed(real level, real delay) {
  const real in[2] = {static_cast<real>(pages::round_command(level)), 0.0};
  real out[2];
  karvo_xondlay(0, delay, in, out);
  return pages::round_command(out[0]);
}

}  // namespace

void mov_n3dyn(const real* energies_2, integer* commands_1, integer* commands_2, const real* energies_1) {
  PageInstance pg(PageForm::kDsdyn, kMovN3, "MOV_N3.dta");
  auto r = [&](integer j) -> real& { return pg.stof(j); };
  auto n = [&](integer j) -> integer& { return pg.stoi(j); };

  // The inputs: set 1 with the limits and the inhibit input, then set 2.
  const integer from_1[9] = {16, 42, 24, 44, 28, 45, 37, 39, 48};
  for (integer k = 0; k < 9; ++k) r(from_1[k]) = energies_1[k];
  n(30) = pages::round_command(r(48));
  const integer from_2[6] = {20, 43, 32, 46, 36, 47};
  for (integer k = 0; k < 6; ++k) r(from_2[k]) = energies_2[k];

  // Comparators before their ON-delays, phase by phase, in the order in
  // which the blocks claim their storage.
  r(18) = compare(r(16), r(37));
  n(8) = delayed(r(18), kEnergyDelay);
  r(17) = std::abs(r(42));
  r(22) = compare(r(20), r(37));
  r(19) = compare(r(17), r(39));
  n(11) = delayed(r(22), kEnergyDelay);
  n(9) = delayed(r(19), kCurrentDelay);
  r(21) = std::abs(r(43));
  r(23) = compare(r(21), r(39));
  n(12) = delayed(r(23), kCurrentDelay);

  r(26) = compare(r(24), r(37));
  n(16) = delayed(r(26), kEnergyDelay);
  r(25) = std::abs(r(44));
  r(34) = compare(r(32), r(37));
  r(27) = compare(r(25), r(39));
  n(23) = delayed(r(34), kEnergyDelay);
  n(17) = delayed(r(27), kCurrentDelay);
  r(33) = std::abs(r(46));
  r(35) = compare(r(33), r(39));
  n(24) = delayed(r(35), kCurrentDelay);

  r(30) = compare(r(28), r(37));
  n(20) = delayed(r(30), kEnergyDelay);
  r(29) = std::abs(r(45));
  r(31) = compare(r(29), r(39));
  n(21) = delayed(r(31), kCurrentDelay);
  r(40) = compare(r(36), r(37));
  n(27) = delayed(r(40), kEnergyDelay);
  r(38) = std::abs(r(47));
  r(41) = compare(r(38), r(39));
  n(28) = delayed(r(41), kCurrentDelay);

  // Per set and phase: either trip, the latch and the command.
  struct Phase {
    integer energy, current, either, latched, kept, command;
  };
  constexpr Phase kSet1[3] = {{8, 9, 44, 7, 10, 32}, {16, 17, 46, 15, 18, 34}, {20, 21, 47, 19, 22, 35}};
  constexpr Phase kSet2[3] = {{11, 12, 45, 13, 14, 33}, {23, 24, 48, 25, 26, 36}, {27, 28, 49, 29, 31, 37}};
  auto settle = [&](const Phase& p) {
    n(p.either) = (n(p.energy) != 0 || n(p.current) != 0) ? 1 : 0;
    n(p.latched) = (n(p.kept) != 0 || n(p.either) != 0) ? 1 : 0;
    n(p.kept) = n(p.latched);
    n(p.command) = (n(p.latched) == 0 && n(30) == 0) ? 1 : 0;
  };
  for (const Phase& p : kSet1) settle(p);
  for (const Phase& p : kSet2) settle(p);
  for (integer k = 0; k < 3; ++k) {
    commands_1[k] = n(kSet1[k].command);
    commands_2[k] = n(kSet2[k].command);
  }

  // Copies of the arguments.
  for (integer k = 0; k < 6; ++k) r(1 + k) = energies_2[k];
  for (integer k = 0; k < 9; ++k) r(7 + k) = energies_1[k];
  for (integer k = 0; k < 3; ++k) {
    n(38 + k) = commands_1[k];
    n(41 + k) = commands_2[k];
  }

  pg.leave();
}

void mov_n3out() {
  PageInstance pg(PageForm::kDsout, kMovN3, "MOV_N3.dta");
  pg.leave();
}

void mov_n3dyn_begin() { PageInstance pg(PageForm::kDsdynBegin, kMovN3); }

void mov_n3out_begin() { PageInstance pg(PageForm::kDsoutBegin, kMovN3); }

}  // namespace karvo
