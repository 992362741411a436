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
// dimension exceeded". The claims are inline: a valid claim costs one test
// against its bound and the pointer's advance.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/base/farray.h"
#include "engine/base/types.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {

// The claimed locations, indexed from 1.
template <class T>
using Loc = FView<T, 1>;

namespace claims {

// One storage kind: its table, pointer, limit (the dimension number N of
// the limit ndN) and convention, and its name in messages.
enum class Convention { kCount, kNextFree };

// A claim that cannot be made (negative, or beyond the limit or the table
// as allocated): the message and the abnormal stop.
[[noreturn]] void refused(const char* name, integer n, std::int64_t last, bool component);

// The claim of n locations: one test of the claim against its bound on
// the way that every valid claim takes; move: advance the pointer past
// them.
template <class T>
[[gnu::always_inline]] inline Loc<T> claim(FArray<T, 1>& table, integer& pointer, int limit, Convention convention,
                                           const char* name, bool component, integer n, bool move = true) {
  const std::int64_t p = pointer;
  const std::int64_t first = convention == Convention::kCount ? p + 1 : p;
  const std::int64_t last = first + n - 1;
  // The limit, and never beyond the table as it is allocated.
  const std::int64_t bound = std::min<std::int64_t>(ndde::nd(limit), table.allocated() ? table.extent(1) : 0);
  if (n < 0 || first < 1 || last > bound) [[unlikely]]
    refused(name, n, last, component);
  if (move) pointer = static_cast<integer>(p + n);
  return Loc<T>(table.data() == nullptr ? nullptr : table.data() + (first - 1), table.name(), n);
}

}  // namespace claims

#define KARVO_CLAIM(fn, T, table, pointer, limit, convention, text, component)                                    \
  inline Loc<T> fn(integer n) {                                                                                   \
    return claims::claim<T>(table, pointer, limit, claims::Convention::convention, text, component, n);           \
  }
// Component storage.
KARVO_CLAIM(claim_stor, real, e_s2::stor, e_s2::nexc, 10, kCount, "STOR", true)  // stor at nexc (count)
KARVO_CLAIM(claim_storl, logical, storage::storl, storage::nstorl, 27, kNextFree, "STORL", true)  // next free
KARVO_CLAIM(claim_stori, integer, storage::stori, storage::nstori, 28, kNextFree, "STORI", true)
KARVO_CLAIM(claim_storf, real, storage::storf, storage::nstorf, 29, kNextFree, "STORF", true)
KARVO_CLAIM(claim_storc, complex, storage::storc, storage::nstorc, 30, kNextFree, "STORC", true)
// The n locations of stor and of rtcf that a claim would give now,
// checked as a claim is, the pointer left where it is: for a model whose
// routines address its block from the pointer (stormat_nv, satur_nv,
// satur_nvrt); it claims the block when its step is done.
void karvo_pass_held_rtcf();
inline Loc<real> next_stor(integer n) {
  return claims::claim<real>(e_s2::stor, e_s2::nexc, 10, claims::Convention::kCount, "STOR", true, n, false);
}
inline Loc<real> next_rtcf(integer n) {
  karvo_pass_held_rtcf();  // the block a claim would give lies past the held blocks at the pointer
  return claims::claim<real>(rt_config::rtcf, rt_config::nrtcf, 63, claims::Convention::kNextFree, "RTCF", false, n,
                             false);
}
// Run-time configuration storage (next free).
KARVO_CLAIM(claim_rtcl, logical, rt_config::rtcl, rt_config::nrtcl, 61, kNextFree, "RTCL", false)
KARVO_CLAIM(claim_rtci, integer, rt_config::rtci, rt_config::nrtci, 62, kNextFree, "RTCI", false)
KARVO_CLAIM(claim_rtcc, complex, rt_config::rtcc, rt_config::nrtcc, 64, kNextFree, "RTCC", false)
// rtcf passes the held blocks at the pointer before it claims.
Loc<real> claim_rtcf(integer n);
// A block of n rtcf that a configuration routine claims for a component
// whose page calls no execution routine: the engine claims the same block
// again at its place in every later pass (claim_rtcf passes over it, and
// karvo_pass_held_rtcf over those at the end of a pass), so that the
// pointer advances in every step as it did in the configuration pass.
Loc<real> claim_rtcf_held(integer n);
// Passes the held rtcf blocks that start at the pointer (declared above);
// called at the end of the passes of every step, before the first step's
// record of the storage used and the pointer check.
// Transfer storage (next free).
KARVO_CLAIM(claim_stxfrl, logical, storage::stxfrl, storage::nstxfrl, 51, kNextFree, "STXFRL", false)
KARVO_CLAIM(claim_stxfri, integer, storage::stxfri, storage::nstxfri, 52, kNextFree, "STXFRI", false)
KARVO_CLAIM(claim_stxfrf, real, storage::stxfrf, storage::nstxfrf, 59, kNextFree, "STXFRF", false)
KARVO_CLAIM(claim_stxfrc, complex, storage::stxfrc, storage::nstxfrc, 60, kNextFree, "STXFRC", false)
// Page storage (count).
KARVO_CLAIM(claim_stol, logical, nebisv3::stol, nebisv3::nstol, 23, kCount, "STOL", false)
KARVO_CLAIM(claim_stoi, integer, nebisv3::stoi, nebisv3::nstoi, 24, kCount, "STOI", false)
KARVO_CLAIM(claim_stof, real, nebisv3::stof, nebisv3::nstof, 25, kCount, "STOF", false)
KARVO_CLAIM(claim_stoc, complex, nebisv3::stoc, nebisv3::nstoc, 26, kCount, "STOC", false)
// Case tables of the page instances (count): node-map entries, output
// channels, control index lists.
KARVO_CLAIM(claim_node, integer, nebisv3::node, nebisv3::nnode, 21, kCount, "NODE", false)
KARVO_CLAIM(claim_pgb, real, e_s4::pgb, nebisv3::npgb, 13, kCount, "PGB", false)
KARVO_CLAIM(claim_cxmap, integer, nebisv3::cxmap, nebisv3::ncx, 17, kCount, "CXMAP", false)
#undef KARVO_CLAIM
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
