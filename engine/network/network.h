// Network solution: conductance-matrix completion, triangularization of
// each subsystem from its start row, and the step solution (injection
// vector, forward and back substitution, acceptance of the solution,
// history currents, previous-point bookkeeping).
//
// Flags passed to the step-solution routines are integers, 0 or 1, as the
// other subsystems pass them; the subsystem and branch numbers are 1-based.
#pragma once

#include "engine/storage/types.h"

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
// Current source (kA) of branch b to use in this solve.
real karvo_geti(const integer& b, const integer& ss, const integer& instant, const integer& interp,
                const integer& start, const real& s);

// Lowers the start row of subsystem ss to the smaller non-zero of nodes a
// and b; never raises it.
void setmxinv(const integer& ss, const integer& a, const integer& b);

// Switching at interpolated instants: tests every considered switch branch
// of ss, stores each one's fraction in int1::xstor and returns the earliest
// fraction (advance, 1.5 when none) and the group fraction (1.5 above 1).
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

}  // namespace karvo
