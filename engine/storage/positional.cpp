/*
 * Hands out blocks of shared storage arrays by advancing global pointers, and checks that every
 * step advances them equally. A reset rewinds the pointers before a pass, the claims move them on,
 * and the checks then compare where they ended with a stored reference. The recording of used
 * storage reads the same end positions, so it and the checks must run before the next reset.
 * Failures print a message and stop the run.
 */
#include "engine/storage/positional.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

void storage_advice() {
  say({"The storage is set by NEBIS by adding up"});
  say({"the storage requirements as specified by"});
  say({"the #STORAGE: syntax in each component."});
}

[[noreturn]] void exceeded(const char* name, std::int64_t required, bool component) {
  say({std::string("KARVO: ") + name + " array dimension exceeded"});
  // The requirement is computed in 64 bits; a value above INT32_MAX is printed as INT32_MAX
  // instead of wrapping in the cast.
  say({"Required Dimension:", static_cast<integer>(std::min<std::int64_t>(required, INT32_MAX))});
  if (component) storage_advice();
  karvo_quit(std::string("CLAIM_") + name, 0);
}

}  // namespace

namespace claims {

void refused(const char* name, integer n, std::int64_t last, bool component) {
  if (n < 0) {
    say({std::string("KARVO: Negative claim of ") + name + " storage:", n});
    karvo_quit(std::string("CLAIM_") + name, 0);
  }
  exceeded(name, last, component);
}

}  // namespace claims

namespace {

// The one index claims (branch bases and page-instance rows) share the
// bound rule of the count pointers.
integer claim_count(integer& pointer, std::int64_t limit, integer n, const char* name) {
  // With pointer 10 and n 3, last is 13: a limit of 12 refuses the claim, while a limit of 13
  // returns base 10 and the caller owns 11 to 13. The 64-bit sum cannot overflow.
  const std::int64_t last = static_cast<std::int64_t>(pointer) + n;
  if (n < 0 || last > limit) claims::refused(name, n, last, false);
  const integer base = pointer;
  pointer = static_cast<integer>(last);
  return base;
}

// Describes one pointer group for the report. The labels must follow the order of the reference
// and current values, because report pairs them by position.
struct Check {
  const char* routine;
  const char* line4;
  const char* const* labels;
  int count;
  int user_count;  // labels before "NEBIS Pointer values:" (count: none)
};

[[noreturn]] void report(const Check& c, const integer* ref, const integer* now) {
  say({std::string(51, '*')});
  say({"ERROR: Storage Pointers have become Corrupt!"});
  say({"This usually occurs when user-written subroutines"});
  say({c.line4});
  say({"when using IF/ELSE/ENDIF logic."});
  say({"It also occurs when using invalid snapshot files!"});
  unit(kvoio::iout).write_record("");
  say({"User Pointer values:"});
  fwrite(kvoio::iout, "(     ' Values At:    TIME=0     ',G18.6,' Sec.')", {e_s1::time});
  for (int k = 0; k < c.count; ++k) {
    // For kNexc this heading comes before the sixth label, NSTOL. Where user_count equals count, k
    // never reaches it and the heading is left out.
    if (k == c.user_count) say({"NEBIS Pointer values:"});
    fwrite(kvoio::iout, "(A,T14,I8,T28,I8)", {std::string_view(c.labels[k]), ref[k], now[k]});
  }
  say({"Check user-written models to ensure these pointers"});
  say({"are incremented by the same amount each time step."});
  unit(kvoio::iout).write_record("");
  karvo_quit(c.routine, 0);
}

// N must equal c.count, since report reads count entries from both arrays. The reference is
// indexed from 1 and the current values from 0, hence k + 1.
template <std::int64_t N>
void check(const Check& c, FixedArray<integer, N>& ref, logical& valid, const std::array<integer, N>& now) {
  if (!valid) {
    for (int k = 0; k < N; ++k) ref(k + 1) = now[static_cast<std::size_t>(k)];
    valid = true;
    return;
  }
  for (int k = 0; k < N; ++k)
    if (ref(k + 1) != now[static_cast<std::size_t>(k)]) report(c, ref.data(), now.data());
}

const char* const kNexcLabels[] = {"  NEXC    = ", "  NSTORC  = ", "  NSTORF  = ", "  NSTORI  = ",
                                   "  NSTORL  = ", "  NSTOL   = ", "  NSTOI   = ", "  NSTOF   = ",
                                   "  NSTOC   = ", "  NVAR    = ", "  NNODE   = ", "  NSUBS   = ",
                                   "  NTXFR   = "};
const char* const kNrtcLabels[] = {"  NRTCL  = ", "  NRTCI  = ", "  NRTCF  = ", "  NRTCC  = "};
const char* const kTxfrsLabels[] = {"  NSTXFRL  = ", "  NSTXFRI  = ", "  NSTXFRF  = ", "  NSTXFRC  = "};

constexpr Check kNexc{"CHKNEXC", "incorrectly increment NEXCx or NSTORx pointers", kNexcLabels, 13, 5};
constexpr Check kNrtc{"CHKNRTC", "incorrectly increment NRTCx pointers", kNrtcLabels, 4, 4};
constexpr Check kTxfrs{"CHKTXFRS", "incorrectly increment NSTXFRx pointers", kTxfrsLabels, 4, 4};

}  // namespace

// Walks from block to block: rtcf_held stores a block's length at its first location and is not
// positive where none starts. With lengths 4 at 1 and 3 at 5, a pointer at 1 moves to 5, then to
// 8. The size test comes before the lookup, so a pointer one past the end reads nothing.
void karvo_pass_held_rtcf() {
  using rt_config::nrtcf, rt_config::rtcf_held;
  const std::int64_t size = rtcf_held.allocated() ? rtcf_held.extent(1) : 0;
  // Each held block was claimed inside the limit, so the pointer stays
  // within it; every pass moves it on.
  while (nrtcf >= 1 && nrtcf <= size && rtcf_held(nrtcf) > 0) nrtcf += rtcf_held(nrtcf);
}

Loc<real> claim_rtcf(integer n) {
  karvo_pass_held_rtcf();
  return claims::claim<real>(rt_config::rtcf, rt_config::nrtcf, 63, claims::Convention::kNextFree, "RTCF", false, n);
}

Loc<real> claim_rtcf_held(integer n) {
  const Loc<real> block = claim_rtcf(n);
  // A claim of 3 at location 5 leaves the pointer at 8, and 8 - 3 marks location 5. A claim of
  // zero owns no location, so it must not mark the one where the next block will start.
  if (n > 0) rt_config::rtcf_held(rt_config::nrtcf - n) = n;  // next free: the block ends at the pointer
  return block;
}

integer claim_txfr() {
  const std::int64_t rows = nebisv3::txfr.allocated() ? nebisv3::txfr.extent(1) : 0;
  // The base is the count before the claim, so adding 1 gives the new row: with 4 rows used it
  // returns 5. An unallocated table has a bound of 0, which refuses the claim.
  return claim_count(nebisv3::ntxfr, std::min<std::int64_t>(ndde::nd22, rows), 1, "TXFR") + 1;
}

integer claim_nbrch(integer s, integer n) {
  return claim_count(nebisv3::nbrch(s), ndde::nd15, n, "NBRCH");
}

integer claim_call_no() { return nebisv3::ncall_no++; }

// Count pointers restart at 0 and next-free pointers at 1; both make location 1 the first one
// claimed.
void karvo_resetdsd() {
  nebisv3::nstol = 0;
  nebisv3::nstoi = 0;
  nebisv3::nstof = 0;
  nebisv3::nstoc = 0;
  nebisv3::nvar = 0;
  nebisv3::npgb = 0;
  nebisv3::nnode = 0;
  nebisv3::nsubs = 0;
  nebisv3::ntxfr = 0;
  nebisv3::nxfmr = 0;
  radiolinks::ntxrx = 0;
  nebisv3::ncx = 0;
  nebisv3::ncall_no = 1;

  e_s2::nexc = 0;
  storage::nstorl = 1;
  storage::nstori = 1;
  storage::nstorf = 1;
  storage::nstorc = 1;
  storage::this_ = 1;

  rt_config::nrtcl = 1;
  rt_config::nrtci = 1;
  rt_config::nrtcf = 1;
  rt_config::nrtcc = 1;
  storage::nstxfrl = 1;
  storage::nstxfri = 1;
  storage::nstxfrf = 1;
  storage::nstxfrc = 1;

  for (integer s = 1; s <= int2::nmat; ++s) {
    nebisv3::nbrch(s) = 0;
    for (integer k = 1; k <= int2::nmb(s); ++k) {
      // Only the entries that ll lists for the subsystem are zeroed; other elements of ccin and
      // ggin keep their values.
      const integer b = int2::ll(k, s);
      e_s0::ccin(b, s) = 0.0;
      e_s0::ggin(b, s) = 0.0;
    }
  }
}

// Rewinds page counters and transfer storage only. Component, run-time configuration and page
// storage pointers stay where they are, so later claims continue behind the earlier ones instead
// of overwriting them.
void karvo_resetdso() {
  nebisv3::npgb = 0;
  nebisv3::ntxfr = 0;
  nebisv3::nnode = 0;
  nebisv3::nsubs = 0;
  nebisv3::nxfmr = 0;
  radiolinks::ntxrx = 0;
  nebisv3::ncall_no = 1;
  for (integer s = 1; s <= int2::nmat; ++s) nebisv3::nbrch(s) = 0;
  storage::nstxfrl = 1;
  storage::nstxfri = 1;
  storage::nstxfrf = 1;
  storage::nstxfrc = 1;
}

void karvo_chkstor() {
  using ndde::e_ndim;
  e_ndim(1) = 0;
  for (integer s = 1; s <= int2::nmat; ++s) e_ndim(1) = std::max(e_ndim(1), e_s0::mbus(s));
  e_ndim(2) = int2::nmat;
  e_ndim(3) = 0;
  for (integer k = 1; k <= e_s5::jset; ++k) e_ndim(3) = std::max(e_ndim(3), e_s5::msiz(k));
  e_ndim(4) = e_s5::jset;
  e_ndim(10) = e_s2::nexc;
  // A next-free pointer stands one past the last location used, hence the minus 1: a pointer still
  // at 1 records 0. nexc is already a count and is recorded as it is.
  e_ndim(27) = storage::nstorl - 1;
  e_ndim(28) = storage::nstori - 1;
  e_ndim(29) = storage::nstorf - 1;
  e_ndim(30) = storage::nstorc - 1;
  e_ndim(51) = storage::nstxfrl - 1;
  e_ndim(52) = storage::nstxfri - 1;
  e_ndim(59) = storage::nstxfrf - 1;
  e_ndim(60) = storage::nstxfrc - 1;
  e_ndim(61) = rt_config::nrtcl - 1;
  e_ndim(62) = rt_config::nrtci - 1;
  e_ndim(63) = rt_config::nrtcf - 1;
  e_ndim(64) = rt_config::nrtcc - 1;

  struct Use {
    integer value;
    integer limit;
    const char* name;
  };
  const Use uses[] = {{e_s2::nexc, ndde::nd10, "STOR"},   {e_ndim(27), ndde::nd27, "STORL"},
                      {e_ndim(28), ndde::nd28, "STORI"},  {e_ndim(29), ndde::nd29, "STORF"},
                      {e_ndim(30), ndde::nd30, "STORC"}};
  // The stop waits until the loop ends, so one run names every component array that is too small.
  bool failed = false;
  for (const Use& u : uses) {
    if (u.value <= u.limit) continue;
    say({std::string("KARVO: ") + u.name + " array dimension exceeded"});
    say({"Required Dimension:", u.value});
    failed = true;
  }
  if (failed) {
    storage_advice();
    karvo_quit("CHKSTOR", 0);
  }
}

// The order must match kNexcLabels, with the component pointers in the first five places, because
// user_count splits the array there.
std::array<integer, 13> nexc_now() {
  return {e_s2::nexc,    storage::nstorc, storage::nstorf, storage::nstori, storage::nstorl,
          nebisv3::nstol, nebisv3::nstoi,  nebisv3::nstof,  nebisv3::nstoc,  nebisv3::nvar,
          nebisv3::nnode, nebisv3::nsubs,  nebisv3::ntxfr};
}

void karvo_chknexc() {
  const std::array<integer, 13> now = nexc_now();
  // After a snapshot start the last eight references are provisional. They are replaced by the
  // current values before the comparison, so this call can fail only on the first five.
  if (ptrchk::nexc_valid && ptrchk::nexc_pages_pending) {
    for (int k = kNexc.user_count; k < kNexc.count; ++k) ptrchk::nexc_ref(k + 1) = now[static_cast<std::size_t>(k)];
    ptrchk::nexc_pages_pending = false;
  }
  check<13>(kNexc, ptrchk::nexc_ref, ptrchk::nexc_valid, now);
}

void karvo_chknexc_restored() {
  const std::array<integer, 13> now = nexc_now();
  if (!ptrchk::nexc_valid) {
    for (int k = 0; k < kNexc.count; ++k) ptrchk::nexc_ref(k + 1) = now[static_cast<std::size_t>(k)];
    ptrchk::nexc_valid = true;
    ptrchk::nexc_pages_pending = true;
    return;
  }
  // With a reference already held, only the component pointers are compared and the page counters
  // may differ, though a failure still prints all 13 pairs.
  for (int k = 0; k < kNexc.user_count; ++k)
    if (ptrchk::nexc_ref(k + 1) != now[static_cast<std::size_t>(k)]) report(kNexc, ptrchk::nexc_ref.data(), now.data());
}

// Held rtcf blocks at the end of a pass must be passed over before this call. If the last block is
// a held one of 3 at location 5, the first pass ends at 8, and a later pass would otherwise stop
// at 5 and be reported as corrupt.
void karvo_chknrtc() {
  check<4>(kNrtc, ptrchk::nrtc_ref, ptrchk::nrtc_valid,
           {rt_config::nrtcl, rt_config::nrtci, rt_config::nrtcf, rt_config::nrtcc});
}

// Both resets rewind these pointers, so the values cover only the claims made since the latest
// reset.
void karvo_chktxfrs() {
  check<4>(kTxfrs, ptrchk::txfrs_ref, ptrchk::txfrs_valid,
           {storage::nstxfrl, storage::nstxfri, storage::nstxfrf, storage::nstxfrc});
}

// Clearing the valid flags is what makes the next check take a new reference; the zeros themselves
// are never compared.
void ptrchk::reset_state() {
  nexc_ref.fill(0);
  nexc_valid = false;
  nexc_pages_pending = false;
  nrtc_ref.fill(0);
  nrtc_valid = false;
  txfrs_ref.fill(0);
  txfrs_valid = false;
}

}  // namespace karvo
