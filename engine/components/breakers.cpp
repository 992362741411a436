// Breakers, faults, timed signals, pre-insertion contact sequencing, the
// spark gap and the power through a breaker.
#include "engine/components/breakers.h"

#include <cmath>
#include <cstdlib>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/controls/meters.h"
#include "engine/network/network.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

// Decides when switch branches open and close, and either switches them through the primitives or
// posts a request that the network solution carries out. The breaker entries pick a Form and end
// in breaker(), which a fault calls six times with commands decoded from its type. The timed
// signals and the pre-insertion sequencing compute integer commands and touch no branch. State
// lives in the per-branch arrays and in claimed storage, so a model has to claim the same amount
// on each call, and a configuration routine has to run before its exe partner reads the stored
// values.
constexpr std::string_view kBreakerName = "BREAKER";
constexpr std::string_view kSparkName = "SPARKGAP";

enum class Form {
  kClassic,     // karvo_breaker: no chop level, no level written, safety line
  kChop,        // karvo_breaker1: chop level, new resistances warned
  kConfigured,  // e1pbrkr1_exe: as kChop, new resistances reported as lines
};

// New resistances on the first step of a run that does not start at time
// zero (a snapshot start) take effect for the state not in force.
void new_resistances(integer ss, integer b, real ron, real roff, Form form) {
  karvo_testbrn(kBreakerName, b, ss);
  karvo_testswa(kBreakerName, b, ss);
  // Equal values are refused as well. The early return leaves both stored conductances as they
  // were, so a bad pair does not stop the run.
  if (ron >= roff) {
    if (form == Form::kConfigured) {
      say({"OFF resistance of switch must be larger than ON res."});
      say({"Proceeding with original values."});
    } else {
      karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
                 "OFF resistance of switch must be larger than ON resistance, Proceeding with original values.");
    }
    return;
  }
  // This runs on the first step only, so just one of the two values is taken: a breaker that
  // starts open gets the new ron for its later closing, and one that starts closed gets the new
  // roff for its later opening.
  if (branches::openbr(b, ss)) {
    // A resistance below the reciprocal of the subsystem's largest ON conductance counts as ideal.
    // With gonmax at 1e6, a ron of 1e-7 is below 1e-6 and stores a conductance of 0, which also
    // avoids dividing by a ron of 0.
    if (std::abs(ron) < 1.0 / ideal::gonmax(ss)) {
      // An ideal ON state: the subsystem is treated as having ideal
      // branches from now on, as the switch set-up does.
      branches::geqon(b, ss) = 0.0;
      e_s0::idealss(ss) = true;
      setmxinv(ss, branches::ief(b, ss), branches::iet(b, ss));
    } else {
      branches::geqon(b, ss) = 1.0 / ron;
    }
  } else {
    branches::geqof(b, ss) = 1.0 / roff;
  }
}

// One step of one breaker. The present state is read first, then the command: an open breaker can
// only close, while a closed one either opens now, waits for its current to reach the chop level,
// or stays closed. The sign of br is dropped, and the classic form works with a level of 0
// whatever chop is.
void breaker(integer ss, integer br, real ron, real roff, real chop, integer force, integer close, Form form) {
  const integer b = std::abs(br);
  const real level = form == Form::kClassic ? 0.0 : std::abs(chop);
  if (e_s1::timezero) {
    karvo_initswbr(ss, b, ron, roff, 0.0, 0.0, kBreakerName);
  } else if (e_s1::firststep && form != Form::kClassic) {
    new_resistances(ss, b, ron, roff, form);
  }
  int1::xstor(b, ss) = 1.5;
  // A reference into the branch data, so each assignment below changes what the network solution
  // sees. The value left by the previous call tells whether an opening request is still pending.
  integer& code = int1::iorv(b, ss);
  if (branches::openbr(b, ss)) {
    code = 6;
    if (close == 1) karvo_turnon(ss, b, 6, 0.0);
  } else {
    const real i = branches::cbr(b, ss);
    // Tests a request left by an earlier call, before the new command is looked at. With a level
    // of 0.1, a current of 0.5 posts -13; if the next call finds 0.08 and the code still -13, the
    // current has passed the level and the breaker is opened here.
    if ((code == 13 && i >= -level) || (code == -13 && i <= level)) {
      // The current has passed the level of the pending request without
      // the network solution opening the breaker.
      if (form == Form::kClassic && options::interpss(ss))
        say({std::string_view("BREAKER:Safety turnoff at nodes:"), branches::ief(b, ss), branches::iet(b, ss),
             std::string_view("ss:"), ss});
      karvo_turnoff(ss, b, 6, level);
    } else if (close != 0) {
      // Overwriting the code withdraws an opening request that is still pending, so a breaker told
      // to close again before its current reaches the level stays closed.
      code = 6;
    } else if (force != 0) {
      karvo_turnoff(ss, b, 6, level);
    } else if (i > level) {
      // The sign of the code records the side from which the current approaches: -13 waits for a
      // positive current to fall to +level, 13 for a negative one to rise to -level. The level
      // written has to carry the same sign as the current.
      code = -13;
      if (form != Form::kClassic) branches::swlevl(b, ss) = level;
    } else if (i < -level) {
      code = 13;
      if (form != Form::kClassic) branches::swlevl(b, ss) = -level;
    } else if (form != Form::kClassic) {
      // The current is already within the chop level and no request was pending, so there is
      // nothing to wait for. The classic form has no such branch: with a current of exactly 0 and
      // no request pending it leaves the code unchanged.
      karvo_turnoff(ss, b, 6, level);
    }
  }
  real& r = harmimp::branch_r(b, ss);
  // The state is read again because the calls above may have switched the breaker in this same
  // step. The floor of 1e-12 keeps a zero or negative ron out of the stored branch resistance.
  if (branches::openbr(b, ss)) {
    r = roff;
  } else {
    r = ron <= 1e-12 ? 1e-12 : ron;
  }
}

// The close commands of the six breakers of a fault: A, B, C to ground,
// then A-B, B-C, C-A.
struct FaultCommands {
  integer ag = 0, bg = 0, cg = 0, ab = 0, bc = 0, ca = 0;
};

// Turns the fault type into close commands by first marking the phases involved, then using them
// to ground or in pairs. Type 5 marks A and C and gives ag and cg; type 9 marks the same phases
// but gives ca alone. An apply other than 1, or a type outside 1 to 11, leaves all six at 0, which
// tells the breakers to open.
FaultCommands fault_commands(integer apply, integer type) {
  FaultCommands c;
  if (apply != 1) return c;
  bool a = false, b = false, cc = false;
  switch (type) {
    case 1: a = true; break;
    case 2: b = true; break;
    case 3: cc = true; break;
    case 4: case 8: a = b = true; break;
    case 5: case 9: a = cc = true; break;
    case 6: case 10: b = cc = true; break;
    case 7: case 11: a = b = cc = true; break;
    default: return c;
  }
  if (type <= 7) {
    c.ag = a;
    c.bg = b;
    c.cg = cc;
  } else {
    c.ab = a && b;
    c.bc = b && cc;
    c.ca = cc && a;
  }
  return c;
}

// All six breakers are driven on every call, not just those of the selected type, so changing the
// type while the fault is on also opens the breakers that no longer belong to it.
void fault(integer ss, const integer (&br)[6], real ron, real roff, real chop, integer force, integer apply,
           integer type, Form form) {
  const FaultCommands c = fault_commands(apply, type);
  // br: A-B, B-C, C-A, A, B, C to ground; driven to ground first.
  breaker(ss, br[3], ron, roff, chop, force, c.ag, form);
  breaker(ss, br[4], ron, roff, chop, force, c.bg, form);
  breaker(ss, br[5], ron, roff, chop, force, c.cg, form);
  breaker(ss, br[0], ron, roff, chop, force, c.ab, form);
  breaker(ss, br[1], ron, roff, chop, force, c.bc, form);
  breaker(ss, br[2], ron, roff, chop, force, c.ca, form);
}

// The timed breaker signal with its cycle base.
integer timed_signal(real t1, real t2, integer mode, real& base) {
  const real t = e_s1::time;
  integer out = 0;
  if (mode == 1) {
    // t1 is the closing time and t2 the opening time, counted from base. With t1 = 0.1 and t2 =
    // 0.3 the signal is 1 from 0.1 to 0.3; base then becomes 0.3 and the next closed span runs
    // from 0.4 to 0.6. The base moves by at most one period per call.
    if (t1 < t2) {
      out = t >= base + t1 ? 1 : 0;
      if (t >= base + t2) {
        out = 0;
        base += t2;
      }
    } else {
      // Here the cycle starts closed. With t1 = 0.5 and t2 = 0.2 the signal is 1 up to 0.2 and 0
      // up to 0.5. At 0.5 the first test still gives 0 against the old base, so out is set to 1 by
      // hand as the base advances.
      out = t < base + t2 ? 1 : 0;
      if (t >= base + t1) {
        out = 1;
        base += t1;
      }
    }
  } else if (t1 < t2) {
    out = (t >= t1 && t < t2) ? 1 : 0;
  } else {
    // A closing time after the opening time means closed at the start: t1 = 0.5 and t2 = 0.2 give
    // 0 from 0.2 up to 0.5 and 1 otherwise.
    out = (t < t2 || t >= t1) ? 1 : 0;
  }
  return out;
}

void tbreak(real t1, real t2, integer mode, integer& out) {
  Loc<real> s = claim_stor(brk_layout::kTimerStor);
  if (t1 == t2) {
    say({"ERROR: Breaker on/off times are the same"});
    karvo_quit("TBREAK", 0);
  }
  out = timed_signal(t1, t2, mode, s(1));
}

// One phase of the contact sequencing: the count of the second contact,
// the previous current and the outputs. mode: 0 (preinsert1, or a zero
// mode) counts strict sign changes of the current; non-zero counts once
// the opening delay has passed since the change time.
void opening_phase(bool was_open, integer mode, real open_delay, real change, real current, real& prev_current,
                   integer& count, integer& first, integer& second) {
  first = 0;
  if (was_open) {
    if (mode == 0) {
      // Both samples must be non-zero and of opposite sign: 2 followed by -1 counts, while a
      // sample of exactly 0 matches neither side.
      if ((current > 0.0 && prev_current < 0.0) || (current < 0.0 && prev_current > 0.0)) count += 1;
    } else if (e_s1::time >= change + open_delay) {
      count += 1;
    }
    // A non-zero command at time zero means the breaker starts open, so the count is preset and
    // the second contact is open from the first step.
    if (e_s1::timezero) count = 1;
  } else {
    // First step of an opening command. The count of the last opening is cleared and no currents
    // are compared, since prev_current was not updated while the command was 0. A delay of 0 opens
    // the second contact in this very step.
    count = 0;
    if (mode != 0 && e_s1::time >= change + open_delay) count += 1;
  }
  prev_current = current;
  second = count == 0 ? 1 : 0;
}

// nph phases of the sequencing. stori: previous command, counts; storf:
// change time, previous currents. keep_change: record the change time of
// an opening command (the forms with a mode).
void sequence(integer nph, integer command, integer mode, bool with_mode, const real* d1, const real* d2,
              real open_delay, const real* current, integer* const* first, integer* const* second) {
  Loc<integer> si = claim_stori(nph + 1);
  Loc<real> sf = claim_storf(nph + 1);
  if (e_s1::timezero) {
    si(1) = command;
    // A change time far in the past makes all ordinary delays count as elapsed, so a breaker whose
    // command is 0 at time zero starts with both contacts closed.
    sf(1) = -1e10;
  }
  const integer previous = si(1);
  if (command != 0) {
    const bool was_open = previous != 0;
    if (!was_open && with_mode) sf(1) = e_s1::time;
    for (integer k = 0; k < nph; ++k)
      opening_phase(was_open, with_mode ? mode : 0, open_delay, sf(1), current[k], sf(k + 2), si(k + 2),
                    *first[k], *second[k]);
  } else {
    // The delays restart only when the previous command was exactly 1. For a fall at 1.0 with d1 =
    // 0.05 and d2 = 0.01, the second contact closes at 1.01 and the first at 1.05.
    if (previous == 1) sf(1) = e_s1::time;
    for (integer k = 0; k < nph; ++k) {
      *first[k] = e_s1::time >= sf(1) + d1[k] ? 1 : 0;
      *second[k] = e_s1::time >= sf(1) + d2[k] ? 1 : 0;
    }
  }
  si(1) = command;
}

}  // namespace

void karvo_breaker(const integer& ss, const integer& br, const real& ron, const real& roff, const integer& force,
                   const integer& close) {
  breaker(ss, br, ron, roff, 0.0, force, close, Form::kClassic);
}

void karvo_breaker1(const integer& ss, const integer& br, const real& ron, const real& roff, const real& chop,
                    const integer& force, const integer& close) {
  breaker(ss, br, ron, roff, chop, force, close, Form::kChop);
}

void e1pbrkr1_cfg(const real& ron, const real& roff, const real& chop) {
  Loc<real> k = claim_rtcf(brk_layout::kBreaker1Rtcf);
  if (ron >= roff) {
    say({"Open resistance must be greater than closed resistance"});
    karvo_quit("BREAKER1", 0);
  }
  // Only the chop level is kept from configuration; the resistances are checked here but passed in
  // again on every exe call.
  k(1) = std::abs(chop);
}

void e1pbrkr1_exe(const integer& ss, const integer& br, const real& ron, const real& roff, const integer& force,
                  const integer& close) {
  const Loc<real> k = claim_rtcf(brk_layout::kBreaker1Rtcf);
  breaker(ss, br, ron, roff, k(1), force, close, Form::kConfigured);
}

void karvo_3phfault(const integer& ss, const integer& br_ab, const integer& br_bc, const integer& br_ca,
                    const integer& br_ag, const integer& br_bg, const integer& br_cg, const real& ron,
                    const real& roff, const integer& force, const integer& apply, const integer& type) {
  fault(ss, {br_ab, br_bc, br_ca, br_ag, br_bg, br_cg}, ron, roff, 0.0, force, apply, type, Form::kClassic);
}

void karvo_3phfault1(const integer& ss, const integer& br_ab, const integer& br_bc, const integer& br_ca,
                     const integer& br_ag, const integer& br_bg, const integer& br_cg, const integer& force,
                     const integer& apply, const integer& type, const real& chop, const real& ron,
                     const real& roff) {
  fault(ss, {br_ab, br_bc, br_ca, br_ag, br_bg, br_cg}, ron, roff, chop, force, apply, type, Form::kChop);
}

void e3phflt1_cfg(const real& roff, const real& chop) {
  Loc<real> k = claim_rtcf(brk_layout::kFault1Rtcf);
  k(1) = roff;
  k(2) = chop;
}

void e3phflt1_exe(const integer& ss, const integer& br_ab, const integer& br_bc, const integer& br_ca,
                  const integer& br_ag, const integer& br_bg, const integer& br_cg, const integer& force,
                  const integer& apply, const integer& type, const real& ron) {
  const Loc<real> k = claim_rtcf(brk_layout::kFault1Rtcf);
  const real roff = k(1);
  // The ON resistance is limited to one hundredth of the stored OFF resistance: with roff = 1e6, a
  // ron of 2e4 becomes 1e4, while 5e3 is used as given.
  const real on = ron > 0.01 * roff ? 0.01 * roff : ron;
  fault(ss, {br_ab, br_bc, br_ca, br_ag, br_bg, br_cg}, on, roff, k(2), force, apply, type, Form::kChop);
}

void karvo_tbreak(const real& t1, const real& t2, const integer& mode, integer& out) { tbreak(t1, t2, mode, out); }

void tbreak1(const real& t1, const real& t2, const integer& mode, integer& out) { tbreak(t1, t2, mode, out); }

void karvo_tfault(const real& t1, const real& t2, const integer& mode, integer& out) {
  // Claimed before the test of the times, so the early return at time zero takes up the same one
  // location as a normal call.
  Loc<real> s = claim_stor(brk_layout::kTimerStor);
  if (t1 == t2) {
    if (e_s1::timezero) {
      out = 0;
      return;
    }
    say({"ERROR: Fault duration is zero"});
    karvo_quit("TFAULT", 0);
  }
  // Inverting the breaker signal makes t2 the start and t1 the end when t1 is the later: t1 = 0.25
  // and t2 = 0.2 give a fault from 0.2 up to 0.25. Equal times are tolerated at time zero and stop
  // the run afterwards.
  out = 1 - timed_signal(t1, t2, mode, s(1));
}

void preinsert1(const integer& command, const real& delay1, const real& delay2, const real& current,
                integer& first, integer& second) {
  integer* f[] = {&first};
  integer* s[] = {&second};
  sequence(1, command, 0, false, &delay1, &delay2, 0.0, &current, f, s);
}

void preinsert11(const integer& command, const integer& mode, const real& delay1, const real& delay2,
                 const real& open_delay, const real& current, integer& first, integer& second) {
  integer* f[] = {&first};
  integer* s[] = {&second};
  sequence(1, command, mode, true, &delay1, &delay2, open_delay, &current, f, s);
}

void preinsert3(const integer& command, const real& d1a, const real& d1b, const real& d1c, const real& d2a,
                const real& d2b, const real& d2c, const real& ia, const real& ib, const real& ic, integer& fa,
                integer& fb, integer& fc, integer& sa, integer& sb, integer& sc) {
  const real d1[] = {d1a, d1b, d1c};
  const real d2[] = {d2a, d2b, d2c};
  const real i[] = {ia, ib, ic};
  integer* f[] = {&fa, &fb, &fc};
  integer* s[] = {&sa, &sb, &sc};
  sequence(3, command, 0, false, d1, d2, 0.0, i, f, s);
}

void preinsert33(const integer& command, const integer& mode, const real& d1a, const real& d1b, const real& d1c,
                 const real& d2a, const real& d2b, const real& d2c, const real& open_delay, const real& ia,
                 const real& ib, const real& ic, integer& fa, integer& fb, integer& fc, integer& sa, integer& sb,
                 integer& sc) {
  const real d1[] = {d1a, d1b, d1c};
  const real d2[] = {d2a, d2b, d2c};
  const real i[] = {ia, ib, ic};
  integer* f[] = {&fa, &fb, &fc};
  integer* s[] = {&sa, &sb, &sc};
  sequence(3, command, mode, true, d1, d2, open_delay, i, f, s);
}

void check_pir(const real& ron, const real& roff, const real& rpir, std::string_view name) {
  if (rpir <= ron || rpir >= roff) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Pre-insertion resistance must be between ON and OFF resistances");
    karvo_quit(name, 0);
  }
}

void e_sparkgap(const integer& ss, const integer& br, const real& ron, const real& roff, const real& level) {
  Loc<real> prev = claim_storf(brk_layout::kSparkgapStorf);
  const integer b = std::abs(br);
  if (e_s1::timezero) karvo_initswbr(ss, b, ron, roff, 0.0, 0.0, kSparkName);
  int1::xstor(b, ss) = 1.5;
  harmimp::branch_r(b, ss) = roff;
  const real i = branches::cbr(b, ss);
  const bool interpolate = options::interpss(ss);
  if (branches::openbr(b, ss)) {
    // With interpolation on, the gap just posts a code and a level on each call and leaves the
    // switching instant to the network solution. Otherwise the voltage or current is tested here
    // and the primitives switch at the step.
    if (interpolate) {
      int1::iorv(b, ss) = 4;
      branches::swlevl(b, ss) = std::abs(level);
    } else if (std::abs(vbranch(ss, b)) > std::abs(level)) {
      karvo_turnon(ss, b, 6, 0.0);
    }
  } else if (interpolate) {
    int1::iorv(b, ss) = 2;
    branches::swlevl(b, ss) = 0.0;
  } else if (i * prev(1) <= 0.0) {
    karvo_turnoff(ss, b, 6, 0.0);
  }
  prev(1) = i;
}

void brk_power(const integer& ss, const integer& br_a, const integer& br_b, const integer& br_c,
               const integer& br2_a, const integer& br2_b, const integer& br2_c, integer& work, const real& t,
               real& p, real& q) {
  work = 1;
  Loc<integer> end = claim_stori(brk_layout::kBrkPowerStori);
  if (e_s1::timezero) {
    for (integer b : {br_a, br_b, br_c}) karvo_testbrn("BRK_POWER", std::abs(b), ss);
    const integer sum = branches::ief(std::abs(br_a), ss) + branches::ief(std::abs(br_b), ss) +
                        branches::ief(std::abs(br_c), ss);
    // Worked out once from the first set's ief entries and then reused on every step, for the
    // second set as well, so both sets are metered with the same flag.
    end(1) = sum == 0 ? 1 : 0;
  }
  const integer e = end(1);
  p = p3ph3(ss, br_a, br_b, br_c, t, e);
  q = q3ph3(ss, br_a, br_b, br_c, t, e);
  // Each of the second set's numbers is tested: their product may
  // overflow and wrap to 0.
  if (br2_a != 0 && br2_b != 0 && br2_c != 0) {
    p += p3ph3(ss, br2_a, br2_b, br2_c, t, e);
    q += q3ph3(ss, br2_a, br2_b, br2_c, t, e);
  } else {
    // Without a second set its two meter calls are skipped. Claiming their 2 x 3 = 6 locations
    // keeps the total at 12, so the storage of whatever runs next does not shift.
    claim_stor(6);
  }
}

void swint5() { karvo_migrate("SWINT5"); }

}  // namespace karvo
