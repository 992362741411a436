// Positional storage: the per-pass resets of the storage pointers, the
// claims of storage locations, the first-step record of the storage used
// and the storage-pointer checks.
//
// A component or page instance takes, on every call, the next n locations
// of a storage array at its pointer and advances the pointer by exactly n,
// so that it finds the same locations in every step. Count pointers hold
// the locations already used (an instance owns p+1 .. p+n); next-free
// pointers name the next free location (it owns p .. p+n-1). Every claim
// is checked against the storage's dimension limit before any location is
// used; a claim beyond it ends the simulation with "KARVO: <KIND> array
// dimension exceeded".
#pragma once

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {

// The claimed locations, indexed from 1.
template <class T>
using Loc = FView<T, 1>;

// Component storage.
Loc<real> claim_stor(integer n);       // stor at nexc (count)
Loc<logical> claim_storl(integer n);   // next free
Loc<integer> claim_stori(integer n);
Loc<real> claim_storf(integer n);
Loc<complex> claim_storc(integer n);
// The n locations of stor and of rtcf that a claim would give now,
// checked as a claim is, the pointer left where it is: for a model whose
// routines address its block from the pointer (stormat_nv, satur_nv,
// satur_nvrt); it claims the block when its step is done.
Loc<real> next_stor(integer n);
Loc<real> next_rtcf(integer n);
// Run-time configuration storage (next free).
Loc<logical> claim_rtcl(integer n);
Loc<integer> claim_rtci(integer n);
Loc<real> claim_rtcf(integer n);
Loc<complex> claim_rtcc(integer n);
// A block of n rtcf that a configuration routine claims for a component
// whose page calls no execution routine: the engine claims the same block
// again at its place in every later pass (claim_rtcf passes over it, and
// karvo_pass_held_rtcf over those at the end of a pass), so that the
// pointer advances in every step as it did in the configuration pass.
Loc<real> claim_rtcf_held(integer n);
// Passes the held rtcf blocks that start at the pointer; called at the
// end of the passes of every step, before the first step's record of the
// storage used and the pointer check.
void karvo_pass_held_rtcf();
// Transfer storage (next free).
Loc<logical> claim_stxfrl(integer n);
Loc<integer> claim_stxfri(integer n);
Loc<real> claim_stxfrf(integer n);
Loc<complex> claim_stxfrc(integer n);
// Page storage (count).
Loc<logical> claim_stol(integer n);
Loc<integer> claim_stoi(integer n);
Loc<real> claim_stof(integer n);
Loc<complex> claim_stoc(integer n);
// Case tables of the page instances (count): node-map entries, output
// channels, control index lists.
Loc<integer> claim_node(integer n);
Loc<real> claim_pgb(integer n);
Loc<integer> claim_cxmap(integer n);
// The next row of the page-instance table txfr; returns its row number.
integer claim_txfr();
// n branch numbers of subsystem s; returns the base (the instance's
// branches are base+1 .. base+n).
integer claim_nbrch(integer s, integer n);
// The call number of a page instance (then advanced by one).
integer claim_call_no();

// Resets before the DSDYN pass (and the configuration pass) and before the
// DSOUT pass.
void karvo_resetdsd();
void karvo_resetdso();
// Records the storage used into e_ndim at the end of the first step and
// compares component storage with its limits.
void karvo_chkstor();
// Storage-pointer checks: the first call takes the reference, every later
// call compares with it and ends the simulation on any difference.
void karvo_chknexc();
// The page and component check of a snapshot start, before its first step.
// The component storage pointers (NEXC, NSTORx) take, or are compared with,
// the restored values, which are what a step of the case claims. The page
// tree's counters (page storage, variables, node map, subsystem map,
// page-instance table) hold the counts the snapshot's "DIMENSIONS:" names,
// which may exceed what a step uses (they are the map file's, as the map
// update checks); they take their reference where a data start takes it, at
// the end of the first step, and every later step is compared with it.
void karvo_chknexc_restored();
void karvo_chknrtc();
void karvo_chktxfrs();

// References of the storage-pointer checks. They hold for the whole
// process (every run of a series); reset_state() is for in-process tests.
namespace ptrchk {
inline FixedArray<integer, 13> nexc_ref{"nexc_ref"};
inline logical nexc_valid = false;
// The page tree's entries of nexc_ref (6 ... 13) are still to be taken.
inline logical nexc_pages_pending = false;
inline FixedArray<integer, 4> nrtc_ref{"nrtc_ref"};
inline logical nrtc_valid = false;
inline FixedArray<integer, 4> txfrs_ref{"txfrs_ref"};
inline logical txfrs_valid = false;
void reset_state();
}  // namespace ptrchk

}  // namespace karvo
