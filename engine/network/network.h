// Network solution: conductance-matrix completion, triangularization of
// each subsystem from its start row, and the step solution (injection
// vector, forward and back substitution, acceptance of the solution,
// history currents, previous-point bookkeeping).
//
// Flags passed to the step-solution routines are integers, 0 or 1, as the
// other subsystems pass them; the subsystem and branch numbers are 1-based.
#pragma once

#include <string_view>

#include "engine/base/types.h"
#include "engine/storage/modules.h"

namespace karvo {

// Completes gm of every subsystem: keeps each diagonal (the ground part) in
// ideal::gms and replaces it by the sum of its column. Called exactly once
// per run of a data start, after DSDYN of step 0 and before the first
// network solution.
void karvo_buildgm();

// Refactorizes subsystem ss from its start row e_s8::mxinv(ss) down and
// sets the start row to mbus(ss) + 1; in the last step of a run reports the
// rows found ill-conditioned.
void itriang(const integer& ss);

// node > 0: the singularity report for that node; node <= 0: the
// ill-conditioning warning listing the flagged nodes. Returns in both cases.
void itriang_errmsg(const integer& node, const integer& ss);

// Solves every subsystem for the present step.
void intsolvi();

// The routines of one subsystem solution, in the order intsolvi uses them.
// s: elapsed fraction of the step; w: interpolation weight.
void buildca(const integer& ss, const real& s, const integer& interp, const integer& instant,
             const integer& start);
void slvnew(const integer& ss, const real& s, const integer& interp, const integer& instant,
            const integer& start);
void incalcvi(const integer& ss, const real& s, const real& w, const integer& final_,
              const integer& interp, const integer& start, const integer& instant);
void history(const integer& ss);
void finishup(const integer& ss);

// EMF (kV) of branch b to use in this solve. ac: the branch is an AC source
// (marker 101 at its thisbr entry); callback 1 lets an AC source re-evaluate
// itself at the end of the solve interval (storage::this_ must be
// thisbr(b, ss)).
real karvo_gete(const integer& b, const integer& ss, const integer& instant, const integer& ac,
                const integer& interp, const integer& callback, const integer& start, const real& s);
// Current source (kA) of branch b to use in this solve. Inline: the step's
// branch pass takes it for every branch defined by a model, and a call
// from the pass's wide operations costs more than its body.
inline real karvo_geti(const integer& b, const integer& ss, const integer& instant, const integer& interp,
                       const integer& start, const real& s) {
  const real i = branches::ccbr(b, ss);
  const real id = branches::ccbrd(b, ss);
  if (start != 0) return branches::geqchange(b) ? i : id;
  if (!branches::defrdbr(b, ss)) return i;
  if (instant == 0) return interp != 0 ? i + s * (i - id) : i;
  return interp != 0 ? id + s * (i - id) : id;
}

// Lowers the start row of subsystem ss to the smaller non-zero of nodes a
// and b; never raises it.
void setmxinv(const integer& ss, const integer& a, const integer& b);

// Switch primitives. karvo_initswbr checks switch branch br of ss and its
// resistances (ohm; the OFF resistance must exceed the ON resistance and
// 1 / gonmax), sets the ON and OFF conductances and EMFs (kV) and leaves
// the switch open; an ON resistance below 1 / gonmax makes the closed state
// ideal. name: the caller's routine name for the abnormal termination.
void karvo_initswbr(const integer& ss, const integer& br, const real& ron, const real& roff, const real& eon,
                    const real& eoff, std::string_view name);
// Close or open the switch and post the switch state code and its level;
// both lower the start row to the branch's lower non-zero end node.
void karvo_turnon(const integer& ss, const integer& br, const integer& code, const real& level);
void karvo_turnoff(const integer& ss, const integer& br, const integer& code, const real& level);

// Fraction (0 .. 1) at which the straight line from old_value to new_value
// meets level; 1 when the two values do not differ.
real karvo_interpx(const real& old_value, const real& new_value, const real& level);
// Refines fraction x from two interpolated quantities A and B (old and new
// values) and a level with gain q; not called by the engine.
void inchck(real& x, const real& q, const real& a_old, const real& a_new, const real& b_old, const real& b_new,
            const real& level);

// Switching at interpolated instants: tests every considered switch branch
// of ss, stores each one's fraction in int1::xstor and returns the earliest
// fraction (advance, 1.5 when none) and the group fraction (1.5 above 1);
// swreq::at_step_end (engine/network/switching.h) tells that a timed
// request on the step's end belongs to the group.
void interpol(const integer& ss, const real& s, real& advance, real& group, const integer& start,
              const integer& instant);
// Switches every considered switch branch whose fraction does not exceed x.
void switchbr(const integer& ss, const real& x);

// Ideal branches and chatter.
void istnew(const integer& ss);  // lowers the start row so that no ideal branch straddles it
void idlsrc(const integer& ss);  // turns the rows of eliminated nodes into constraint rows
// Currents of the ideal branches: weight w; query > 0 returns that branch's
// new current in result and changes nothing else.
void idlcur(const integer& ss, const real& w, const integer& query, real& result, const integer& chatter,
            const integer& keep);
void chatdt(const integer& ss, const integer& mode);  // 1 node voltages, 2 branch currents, 3 none
// Stops the simulation when a loop of ideal branches of ss holds a branch
// with a series source.
void sctest(const integer& ss);
// Solution options of subsystem ss from the generated case code: switching
// interpolation when interpolate is 1, chatter removal when remove_chatter
// is 1; any other value switches the option off.
void intchat(const integer& ss, const integer& interpolate, const integer& remove_chatter);

}  // namespace karvo
