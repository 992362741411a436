/*
 * Turns the case's dimension counts into table limits, and allocates, measures, reports and
 * releases the tables sized by them. The counts in e_ndim become limits in nd through put_nd, and
 * one set of table lists then serves each visitor here (allocate, find live, measure, report), so
 * those operations see the same tables. allocate_nd must set the limits before any group is
 * allocated and hands a failure back as a status. The load-flow, output-channel and harmonic
 * tables are allocated on their own and stop the simulation when they fail.
 */
#include "engine/storage/dimensions.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/storage/table_lists.h"

namespace karvo {

namespace {

void write_line(std::string_view text) {
  std::string line = " ";
  line += text;
  unit(kvoio::iout).write_record(line);
}

const char* failure_reason(integer status) {
  switch (status) {
    case kAllocLive:
      return "it is already allocated";
    case kAllocBadExtent:
      return "an extent is negative";
    case kAllocOverflow:
      return "its size in bytes cannot be represented";
    case kAllocNoMemory:
      return "out of memory";
    default:
      return "allocation error";
  }
}

// A table that must exist could not be allocated outside allocate_nd: the
// simulation cannot go on with it missing.
[[noreturn]] void stop_simulation() { karvo_quit("NDALLOC", 0); }

// Allocates one table of a routine that stops on failure.
template <class T, std::size_t R, class... E>
void allocate_or_stop(FArray<T, R>& t, E... ext) {
  // Extents are widened to 64 bits here, so a caller can pass a product or a sum that would not
  // fit integer.
  const integer s = t.allocate(static_cast<std::int64_t>(ext)...);
  if (s != kAllocOk) {
    report_allocation_failure(t.name(), s);
    stop_simulation();
  }
}

// Each call makes its own visitor, so a group's status does not carry over from the group before
// it.
template <class List>
integer allocate_list(List list) {
  table_lists::Allocate a;
  list(a);
  return a.status;
}

// Finds the first allocated table of a list.
struct FindLive {
  const char* name = nullptr;
  template <class T, std::size_t R, class... E>
  void operator()(FArray<T, R>& t, E...) {
    // The list has no early exit: later tables are still visited, and the null test keeps the
    // first name.
    if (name == nullptr && t.allocated()) name = t.name();
  }
};

// Adds up the bytes of the tables of a list, in 64 bits, saturating.
struct Measure {
  std::int64_t bytes = 0;
  template <class T, std::size_t R, class... E>
  void operator()(FArray<T, R>&, E... ext) {
    add(static_cast<std::int64_t>(sizeof(T)), {static_cast<std::int64_t>(ext)...});
  }
  // An element of 8 bytes with extents 100, 3 and 2 adds 4800. Once the product saturates, further
  // positive extents leave it at the maximum, while a later extent of 0 still makes the table
  // count as empty.
  void add(std::int64_t element, std::initializer_list<std::int64_t> extents) {
    std::int64_t b = element;
    for (std::int64_t e : extents) {
      if (e <= 0) return;  // an empty table (or one that fails to allocate)
      if (__builtin_mul_overflow(b, e, &b)) b = std::numeric_limits<std::int64_t>::max();
    }
    if (__builtin_add_overflow(bytes, b, &bytes)) bytes = std::numeric_limits<std::int64_t>::max();
  }
};

// Holds only a reference to the visitor, so it must not outlive the call that created it.
struct ReportState {
  const std::function<void(const TableState&)>& visit;
  template <class T, std::size_t R, class... E>
  void operator()(FArray<T, R>& t, E...) {
    visit(TableState{t.name(), t.allocated(), t.size()});
  }
};

}  // namespace

// Only writes the message; whether the run goes on is the caller's choice. allocate_nd returns the
// status, allocate_or_stop ends the simulation.
void report_allocation_failure(std::string_view table, integer status) {
  std::string text = "ERROR(ndalloc): Could not allocate table ";
  text += table;
  text += ": ";
  text += failure_reason(status);
  write_line(text);
}

void ndde::reset_state() {
  e_ndim.fill(0);
  nd.fill(0);
  use_subsysdim = 0;
}

// Derives the limits from the counts without touching a table. It must not be left in effect while
// tables sized by older limits are live, which is why allocate_nd looks for live tables first and
// nd_table_bytes puts the old limits back.
void put_nd() {
  using namespace ndde;
  for (integer n = 1; n <= 70; ++n) {
    // allocate_pf sets these limits together with its tables; overwriting them here would part
    // them from the sizes those tables really have.
    if (n == 50 || (n >= 65 && n <= 68)) continue;  // set by the station data
    nd(n) = std::max(e_ndim(n), integer{1});
  }
  nd9 = std::max(e_ndim(9), integer{10});
  // The next multiple of 10 above the channel count, computed in 64-bit; a
  // count too close to the integer range gets the largest multiple of 10
  // that fits, which the dimension check then refuses.
  const std::int64_t channels = std::max(e_ndim(13), integer{1});
  // A count of 25 gives 30, and 30 gives 40, so an exact multiple still gains head-room. A count
  // of 0 was raised to 1 and gives 10.
  const std::int64_t limit13 = (channels / 10 + 1) * 10;
  constexpr std::int64_t kMax13 = std::numeric_limits<integer>::max() / 10 * 10;
  nd13 = static_cast<integer>(std::min(limit13, kMax13));
  // Dimension numbers that no key has: they size nothing.
  for (integer n : {14, 18, 20, 39, 40, 69, 70}) nd(n) = 1;
}

// The largest total size in bytes that the tables may take: the environment setting when it is
// usable, otherwise half of the physical memory.
std::int64_t table_byte_limit() {
  if (const char* text = std::getenv("KARVO_MAX_TABLE_BYTES")) {
    std::int64_t v = 0;
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, v);
    // The whole text must be one positive number. An empty text, a trailing unit as in 12x, a
    // leading blank, a negative value or one beyond 64 bits falls through to the memory-based
    // limit.
    if (r.ec == std::errc() && r.ptr == end && v > 0) return v;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 for a value it cannot give; there is then no bound to apply.
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::int64_t>::max();
  // 4194304 pages of 4096 bytes give 8589934592 bytes. Halving before multiplying keeps the
  // intermediate value small.
  return static_cast<std::int64_t>(pages) / 2 * page_size;
}

// Answers what the tables would take for the counts now in e_ndim, allocating nothing. The map
// update uses this by setting a trial channel count, calling it and restoring the count.
std::int64_t nd_table_bytes() {
  integer limits[70];
  // put_nd overwrites the limits that the live tables were sized with, so they are saved here and
  // restored after measuring.
  for (integer n = 1; n <= 70; ++n) limits[n - 1] = ndde::nd(n);
  put_nd();
  Measure m;
  table_lists::all(m);
  for (integer n = 1; n <= 70; ++n) ndde::nd(n) = limits[n - 1];
  return m.bytes;
}

// These group routines use the limits as they stand, so put_nd has to run before them.
integer a_s() { return allocate_list([](auto& v) { table_lists::a_s(v); }); }
integer a_sparsity() { return allocate_list([](auto& v) { table_lists::sparse(v); }); }
integer a_interp() { return allocate_list([](auto& v) { table_lists::a_interp(v); }); }
integer a_calcvi() { return allocate_list([](auto& v) { table_lists::clvi(v); }); }
integer a_ideal() { return allocate_list([](auto& v) { table_lists::ideal(v); }); }
integer a_spcial() { return allocate_list([](auto& v) { table_lists::spcial(v); }); }
integer a_umec() { return allocate_list([](auto& v) { table_lists::umec(v); }); }
integer a_branches() { return allocate_list([](auto& v) { table_lists::a_branches(v); }); }
integer a_nebisv3() { return allocate_list([](auto& v) { table_lists::nebisv3(v); }); }
integer a_storage() { return allocate_list([](auto& v) { table_lists::storage(v); }); }
integer a_temp() { return allocate_list([](auto& v) { table_lists::a_temp(v); }); }
integer a_radiolinks() { return allocate_list([](auto& v) { table_lists::radiolinks(v); }); }
integer a_rtconfig() { return allocate_list([](auto& v) { table_lists::rt_config(v); }); }

// Each release routine walks the same list as its allocating partner, so a table added to a list
// is covered by both.
void d_s() { table_lists::release_list([](auto& v) { table_lists::a_s(v); }); }
void d_sparsity() { table_lists::release_list([](auto& v) { table_lists::sparse(v); }); }
void d_interp() { table_lists::release_list([](auto& v) { table_lists::a_interp(v); }); }
void d_calcvi() { table_lists::release_list([](auto& v) { table_lists::clvi(v); }); }
void d_ideal() { table_lists::release_list([](auto& v) { table_lists::ideal(v); }); }
void d_spcial() { table_lists::release_list([](auto& v) { table_lists::spcial(v); }); }
void d_umec() { table_lists::release_list([](auto& v) { table_lists::umec(v); }); }
void d_branches() { table_lists::release_list([](auto& v) { table_lists::a_branches(v); }); }
void d_nebisv3() { table_lists::release_list([](auto& v) { table_lists::nebisv3(v); }); }
void d_storage() { table_lists::release_list([](auto& v) { table_lists::storage(v); }); }
void d_temp() { table_lists::release_list([](auto& v) { table_lists::a_temp(v); }); }
void d_radiolinks() { table_lists::release_list([](auto& v) { table_lists::radiolinks(v); }); }
void d_rtconfig() { table_lists::release_list([](auto& v) { table_lists::rt_config(v); }); }

// On a failure the groups already allocated stay allocated. deallocate_nd must run before another
// attempt, or the live-table check refuses it.
void allocate_nd(integer& status) {
  status = kAllocOk;
  // The limits size the live tables: while any is allocated, neither the
  // limits nor the tables may change.
  FindLive live;
  table_lists::all(live);
  if (live.name != nullptr) {
    report_allocation_failure(live.name, kAllocLive);
    status = kAllocLive;
    return;
  }
  put_nd();
  // In this order; the tables after a failure stay unallocated.
  integer (*const routines[])() = {a_s,    a_sparsity, a_interp,  a_calcvi,  a_ideal,   a_spcial,
                                   a_umec, a_branches, a_nebisv3, a_storage, a_temp,    a_radiolinks,
                                   a_rtconfig};
  for (auto* routine : routines) {
    status = routine();
    if (status != kAllocOk) return;
  }
}

// Covers the same groups as allocate_nd. A group added there but not here would keep its tables
// live, and the next allocate_nd would refuse to start if table_lists::all names them.
void deallocate_nd() {
  d_s();
  d_sparsity();
  d_interp();
  d_calcvi();
  d_ideal();
  d_spcial();
  d_umec();
  d_branches();
  d_nebisv3();
  d_storage();
  d_temp();
  d_radiolinks();
  d_rtconfig();
}

// Unallocated tables are visited too, with their allocated flag false. The visitor is used only
// during the call.
void for_each_nd_table(const std::function<void(const TableState&)>& visit) {
  ReportState r{visit};
  table_lists::all(r);
}

// Load-flow display tables.

void pf_display::reset_state() {
  deallocate_pf();
  nbus = 0;
  nwb = 0;
  nb = 0;
  ntwdg = 0;
  nc = 0;
}

namespace {

// Bytes of the load-flow display tables for the five counts.
std::int64_t pf_bytes(const integer (&counts)[5]) {
  namespace pf = pf_display;
  // The floor of 1 and the extents below mirror allocate_pf and must change with it. With NWB 5
  // and NB 2 the pfbranch table measures 5 * 3 * 2 = 30 elements; with NB 0 it still measures 15.
  auto d = [&](int k) { return std::max<std::int64_t>(counts[k], 1); };
  Measure m;
  m(pf::pfdata, d(0));
  m(pf::pfsubs, d(0), 2);
  m(pf::pfnodes, d(0), 3);
  m(pf::pfbus, d(1));
  m(pf::pfbranch, d(1), 3, d(2));
  m(pf::pftwindings, d(1), 3, d(3), 2);
  m(pf::pfconductors, d(1), 3, d(4), 2);
  m(pf::pfpqdata, d(1), 3);
  return m.bytes;
}

}  // namespace

void report_table_limit(std::string_view key, std::int64_t bytes, std::int64_t limit) {
  write_line("Dimension too large for " + std::string(key) + ": the tables would need " + std::to_string(bytes) +
             " bytes (limit " + std::to_string(limit) + ")");
}

// Checks the size first, so refused counts stop the run before the present tables are released.
// After that come the release, the new counts and limits, and the tables that use them.
void allocate_pf(const integer& nbus, const integer& nwb, const integer& nb, const integer& ntwdg,
                 const integer& nc) {
  using namespace ndde;
  namespace pf = pf_display;
  // Copies first: the arguments may be the module's own counts.
  const integer counts[5] = {nbus, nwb, nb, ntwdg, nc};
  // The counts come from the front end: their tables must fit the limit.
  const std::int64_t bytes = pf_bytes(counts);
  const std::int64_t limit = table_byte_limit();
  if (bytes > limit) {
    static constexpr const char* kNames[5] = {"NBUS", "NWB", "NB", "NTWDG", "NC"};
    int largest = 0;
    std::int64_t largest_share = -1;
    // Finds the count to name in the message: the one whose removal saves the most bytes. Taking
    // pfbranch alone with NWB 1000 and NB 2, dropping NWB saves 5994 of 6000 elements and dropping
    // NB saves 3000, so NWB is named.
    for (int k = 0; k < 5; ++k) {
      integer without[5] = {counts[0], counts[1], counts[2], counts[3], counts[4]};
      without[k] = 0;
      const std::int64_t share = bytes - pf_bytes(without);
      // On equal shares the earlier count stays, as when the total is saturated with and without
      // each count.
      if (share > largest_share) {
        largest_share = share;
        largest = k;
      }
    }
    report_table_limit(kNames[largest], bytes, limit);
    stop_simulation();
  }
  deallocate_pf();  // a further station-data message replaces the tables
  pf::nbus = counts[0];
  // The count is recorded as given, while the limit is at least 1, so a case with no buses still
  // gets one-row tables.
  e_ndim(50) = counts[0];
  nd50 = std::max(counts[0], integer{1});
  allocate_or_stop(pf::pfdata, nd50);
  allocate_or_stop(pf::pfsubs, nd50, 2);
  allocate_or_stop(pf::pfnodes, nd50, 3);
  pf::nwb = counts[1];
  pf::nb = counts[2];
  pf::ntwdg = counts[3];
  pf::nc = counts[4];
  // Dimensions 65 to 68 take NWB, NB, NTWDG and NC in that order. They must be set before the
  // allocations below, which read them.
  for (integer k = 0; k < 4; ++k) {
    e_ndim(65 + k) = counts[1 + k];
    nd(65 + k) = std::max(counts[1 + k], integer{1});
  }
  allocate_or_stop(pf::pfbus, nd65);
  allocate_or_stop(pf::pfbranch, nd65, 3, nd66);
  allocate_or_stop(pf::pftwindings, nd65, 3, nd67, 2);
  allocate_or_stop(pf::pfconductors, nd65, 3, nd68, 2);
  allocate_or_stop(pf::pfpqdata, nd65, 3);
}

void deallocate_pf() {
  namespace pf = pf_display;
  pf::pfdata.release();
  pf::pfsubs.release();
  pf::pfnodes.release();
  pf::pfbus.release();
  pf::pfbranch.release();
  pf::pftwindings.release();
  pf::pfconductors.release();
  pf::pfpqdata.release();
}

// Output-channel tables.

void reallocate_pgb(const integer& n) {
  // Re-sizes the three channel tables together. Only the mpgbi entries are carried over; the
  // values and names are lost, so the caller has to fill them again and set e_ndim(13) itself.
  const integer size = std::max(n, integer{1});
  auto& mpgbi = outppp::mpgbi;
  std::vector<integer> kept;
  if (mpgbi.allocated()) {
    // When the table shrinks, only the leading entries are kept: from 20 to 10 channels, the first
    // 10.
    const std::int64_t k = std::min<std::int64_t>(mpgbi.size(), size);
    kept.assign(mpgbi.data(), mpgbi.data() + k);
  }
  e_s4::pgb.release();
  allocate_or_stop(e_s4::pgb, size);
  outppp::pgbname.release();
  allocate_or_stop(outppp::pgbname, size);
  mpgbi.release();
  allocate_or_stop(mpgbi, size);
  std::copy(kept.begin(), kept.end(), mpgbi.data());
  // Set last, once all three tables have the new size.
  ndde::nd13 = size;
}

void out_of_memory(std::string_view name) {
  std::string text = "ERROR(ndalloc): Ran out of memory while allocating common block /";
  text += trim_trailing(name);
  text += "/";
  write_line(text);
  write_line("Quit some applications or increase swap space");
  write_line(std::string(45, '*'));
  // Releases the tables after the report and returns; the caller decides how the run ends.
  deallocate_nd();
}

void chk_nexc() { write_line("WARNING: CHK_NEXC is not implemented"); }

// Harmonic work tables.

void harmimp1::reset_state() {
  // The tables go first, then the two sizes that later allocations would read.
  d_harmimp1_1();
  d_harmimp1_2();
  ku = 0;
  ntot = 0;
}

void harmimp2::reset_state() { d_harmimp2(); }

void harmimp3::reset_state() { d_harmimp3(); }

void a_harmimp1_1(const integer& count) {
  // Doubled in 64 bits, since 2 * nd2 could pass the integer range.
  allocate_or_stop(harmimp1::mbus1, 2 * std::int64_t{ndde::nd2});
  allocate_or_stop(harmimp1::n, ndde::nd2);
  // A negative count gives an empty table instead of a bad-extent stop.
  allocate_or_stop(harmimp1::nlookup, std::max(count, integer{0}));
}

// ku must be set before this call. A live table is refused, so d_harmimp1_2 has to run before it
// is allocated again.
void a_harmimp1_2() { allocate_or_stop(harmimp1::lmat, std::int64_t{harmimp1::ku} + 1); }

// The table is square in ntot, which must be set beforehand: ntot 50 takes 2500 elements.
void a_harmimp2() { allocate_or_stop(harmimp2::yl, harmimp1::ntot, harmimp1::ntot); }

void a_harmimp3() {
  using ndde::nd3;
  // Same length as lmat, so ku must not change between the two allocations if they are to match.
  allocate_or_stop(harmimp3::yvec, std::int64_t{harmimp1::ku} + 1);
  allocate_or_stop(harmimp3::li, nd3, nd3);
  allocate_or_stop(harmimp3::lit, nd3, nd3);
  allocate_or_stop(harmimp3::zttf, nd3, nd3);
  allocate_or_stop(harmimp3::tftmp1, nd3, nd3);
  allocate_or_stop(harmimp3::tftmp2, nd3, nd3);
}

void d_harmimp1_1() {
  harmimp1::mbus1.release();
  harmimp1::n.release();
  harmimp1::nlookup.release();
}

void d_harmimp1_2() { harmimp1::lmat.release(); }

void d_harmimp2() { harmimp2::yl.release(); }

void d_harmimp3() {
  harmimp3::yvec.release();
  harmimp3::li.release();
  harmimp3::lit.release();
  harmimp3::zttf.release();
  harmimp3::tftmp1.release();
  harmimp3::tftmp2.release();
}

}  // namespace karvo
