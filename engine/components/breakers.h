// Breakers, faults, timed breaker and fault signals, the contact
// sequencing of breakers with pre-insertion resistors, the spark gap and
// the three-phase power through a breaker.
//
// A breaker, fault or spark gap drives a switch branch of the branch data
// ("S" or "D") through the switch primitives and switching requests of the
// network solution: it never writes the conductance matrix. The models run
// in DSDYN before the network solution of the step and read the branch
// current of the previous solution. A closed breaker told to open posts a
// request to open when its current falls to the chop level (code -13, or
// 13 for a negative current); the network solution carries it out at the
// interpolated instant, or, with switching interpolation off, the breaker
// opens at its first call after the current has passed the level.
#pragma once

#include <string_view>

#include "engine/base/types.h"

namespace karvo {

// Storage of the models that keep state of their own.
namespace brk_layout {
inline constexpr integer kTimerStor = 1;           // karvo_tbreak, tbreak1, karvo_tfault: cycle base
inline constexpr integer kPreinsert1Stori = 2;     // previous command, count of the second contact
inline constexpr integer kPreinsert1Storf = 2;     // change time, previous current
inline constexpr integer kPreinsert3Stori = 4;     // previous command, counts of phases A, B, C
inline constexpr integer kPreinsert3Storf = 4;     // change time, previous currents of A, B, C
inline constexpr integer kSparkgapStorf = 1;       // previous current
inline constexpr integer kBrkPowerStori = 1;       // end flag
inline constexpr integer kBrkPowerStor = 12;       // four meter calls of 3 locations
inline constexpr integer kBreaker1Rtcf = 1;        // chop level
inline constexpr integer kFault1Rtcf = 2;          // OFF resistance, chop level
}  // namespace brk_layout

// Single-pole breaker on switch branch |br| of subsystem ss. ron, roff:
// ohm. force non-zero opens at once instead of at the current zero; close
// 1 closes an open breaker, any non-zero value keeps a closed one closed,
// 0 opens it.
void karvo_breaker(const integer& ss, const integer& br, const real& ron, const real& roff, const integer& force,
                   const integer& close);
// As karvo_breaker, opening when |current| has fallen to |chop| (kA).
void karvo_breaker1(const integer& ss, const integer& br, const real& ron, const real& roff, const real& chop,
                    const integer& force, const integer& close);
// Configured form of karvo_breaker1: the configuration routine keeps |chop|.
void e1pbrkr1_cfg(const real& ron, const real& roff, const real& chop);
void e1pbrkr1_exe(const integer& ss, const integer& br, const real& ron, const real& roff, const integer& force,
                  const integer& close);

// Three-phase fault of six breakers: A-B, B-C, C-A and A, B, C to ground.
// The fault is on while apply equals 1; type 1 .. 11 selects the breakers
// it closes (1-7 to ground: A, B, C, AB, AC, BC, ABC; 8-11 between phases:
// AB, AC, BC, ABC).
void karvo_3phfault(const integer& ss, const integer& br_ab, const integer& br_bc, const integer& br_ca,
                    const integer& br_ag, const integer& br_bg, const integer& br_cg, const real& ron,
                    const real& roff, const integer& force, const integer& apply, const integer& type);
void karvo_3phfault1(const integer& ss, const integer& br_ab, const integer& br_bc, const integer& br_ca,
                     const integer& br_ag, const integer& br_bg, const integer& br_cg, const integer& force,
                     const integer& apply, const integer& type, const real& chop, const real& ron,
                     const real& roff);
void e3phflt1_cfg(const real& roff, const real& chop);
// ron above the OFF resistance is replaced by 0.01 x the OFF resistance.
void e3phflt1_exe(const integer& ss, const integer& br_ab, const integer& br_bc, const integer& br_ca,
                  const integer& br_ag, const integer& br_bg, const integer& br_cg, const integer& force,
                  const integer& apply, const integer& type, const real& ron);

// Timed breaker signal: 1 while closed. mode 1 cyclic (the pattern repeats
// with the period of the later time), any other value fixed.
void karvo_tbreak(const real& t1, const real& t2, const integer& mode, integer& out);
void tbreak1(const real& t1, const real& t2, const integer& mode, integer& out);
// Timed fault signal: 1 minus the breaker signal of the same arguments.
void karvo_tfault(const real& t1, const real& t2, const integer& mode, integer& out);

// Contact sequencing of a breaker with a pre-insertion resistor: command 0
// closes the second (resistor) contact after delay2 and the first (main)
// after delay1 from the command's fall from 1 to 0; a non-zero command
// opens the first contact at once and the second at the next strict sign
// change of its current (preinsert11/33 with a non-zero mode: after the
// opening delay instead).
void preinsert1(const integer& command, const real& delay1, const real& delay2, const real& current,
                integer& first, integer& second);
void preinsert11(const integer& command, const integer& mode, const real& delay1, const real& delay2,
                 const real& open_delay, const real& current, integer& first, integer& second);
void preinsert3(const integer& command, const real& d1a, const real& d1b, const real& d1c, const real& d2a,
                const real& d2b, const real& d2c, const real& ia, const real& ib, const real& ic, integer& fa,
                integer& fb, integer& fc, integer& sa, integer& sb, integer& sc);
void preinsert33(const integer& command, const integer& mode, const real& d1a, const real& d1b, const real& d1c,
                 const real& d2a, const real& d2b, const real& d2c, const real& open_delay, const real& ia,
                 const real& ib, const real& ic, integer& fa, integer& fb, integer& fc, integer& sa, integer& sb,
                 integer& sc);
// Stops the simulation when rpir is not strictly between ron and roff.
void check_pir(const real& ron, const real& roff, const real& rpir, std::string_view name);

// Spark gap on switch branch |br|: flashes over when |branch voltage|
// exceeds |level| (kV) and extinguishes at the next current zero.
void e_sparkgap(const integer& ss, const integer& br, const real& ron, const real& roff, const real& level);

// Active (MW) and reactive (Mvar) power through the three branches of a
// breaker, plus a second set of three branches when all of theirs are
// non-zero; t: smoothing time constant (s). work is set to 1.
void brk_power(const integer& ss, const integer& br_a, const integer& br_b, const integer& br_c,
               const integer& br2_a, const integer& br2_b, const integer& br2_c, integer& work, const real& t,
               real& p, real& q);

// Discontinued component: stops the simulation.
[[noreturn]] void swint5();

}  // namespace karvo
