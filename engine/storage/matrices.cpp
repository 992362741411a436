/*
 * Keeps four square matrices per subsystem (rdc, gm, filled, temfil) in one of two layouts: four
 * tables of nd1 x nd1 x nd2, or one record per subsystem with matrices of its own size.
 * allocate_ss_matrices allocates on the first call and clears on each call; the assign routines
 * then hand out views straight into whichever layout is allocated, so callers need not know which
 * it is. Views must be taken again after a release. The factor flags and the generation number,
 * shared by both layouts, tell callers what has changed since the last clear.
 */
#include "engine/storage/matrices.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/storage/dimensions.h"

namespace karvo {
namespace e_s0 {

namespace {

// The three-dimensional tables are allocated all four or none.
bool three_dimensional_allocated() { return gm.allocated(); }

// The mode the matrices are in: that of their allocation, or the one that
// use_subsysdim asks for while nothing is allocated.
bool per_subsystem_mode() {
  // Existing storage decides before the switch does, so a change of use_subsysdim takes effect
  // only after the matrices are released; otherwise a release or a clear would go to the wrong
  // layout.
  if (ss.allocated()) return true;
  if (three_dimensional_allocated()) return false;
  return ndde::use_subsysdim == 1;
}

template <class T, std::size_t R, class... E>
integer allocate_reported(FArray<T, R>& t, E... ext) {
  // Extents arrive as a mix of integer and 64-bit values and are widened here to one type. The
  // status is passed back so that callers can stop at the first failure.
  const integer s = t.allocate(static_cast<std::int64_t>(ext)...);
  if (s != kAllocOk) report_allocation_failure(t.name(), s);
  return s;
}

void release_three_dimensional() {
  rdc.release();
  gm.release();
  filled.release();
  temfil.release();
}

integer allocate_three_dimensional() {
  const std::int64_t n = ndde::nd1;
  const std::int64_t s = ndde::nd2;
  integer status = allocate_reported(rdc, n, n, s);
  if (status == kAllocOk) status = allocate_reported(gm, n, n, s);
  if (status == kAllocOk) status = allocate_reported(filled, n, n, s);
  if (status == kAllocOk) status = allocate_reported(temfil, n, n, s);
  // Undoing a partial allocation keeps the rule that gm alone tells whether all four tables exist.
  if (status != kAllocOk) release_three_dimensional();
  return status;
}

integer allocate_records(integer n, const FArray<integer, 1>& sizes) {
  // The loop below reads sizes(1) to sizes(n), so a count beyond the table is refused before
  // anything is allocated.
  if (n < 0 || n > sizes.size()) {
    unit(kvoio::iout).write_record(" ERROR(ndalloc): Could not allocate table ss: " + std::to_string(n) +
                                   " subsystems but " + std::to_string(sizes.size()) + " sizes");
    return kAllocBadExtent;
  }
  integer status = allocate_reported(ss, n);
  for (integer k = 1; k <= n && status == kAllocOk; ++k) {
    SsRecord& r = ss(k);
    const std::int64_t d = sizes(k);
    status = allocate_reported(r.rdc, d, d);
    if (status == kAllocOk) status = allocate_reported(r.gm, d, d);
    if (status == kAllocOk) status = allocate_reported(r.filled, d, d);
    if (status == kAllocOk) status = allocate_reported(r.temfil, d, d);
  }
  return status;
}

// The clears give the pages of the large tables back instead of writing
// them: a case that uses few positions of its matrices then never takes
// memory or time for the others (fresh tables are zero already).
// One flag per subsystem: rdc and temfil not written since the last clear.
std::vector<char> clear_factors;
// Goes up at each clear and at mark_factors_written(0). A caller that remembers the number can
// tell that what it derived from the matrices is out of date.
std::uint64_t generation = 1;

void clear_three_dimensional() {
  ++generation;
  // One flag for each subsystem, set to 1 because rdc and temfil are zeroed just below.
  clear_factors.assign(static_cast<std::size_t>(rdc.extent(3)), 1);
  rdc.clear();
  gm.clear();
  // After a clear, filled is true on the diagonal and false elsewhere.
  filled.clear();
  for (std::int64_t k = 1; k <= filled.extent(3); ++k)
    for (std::int64_t j = 1; j <= filled.extent(1); ++j) filled(j, j, k) = true;
  temfil.clear();
}

void clear_records() {
  ++generation;
  clear_factors.assign(static_cast<std::size_t>(ss.size()), 1);
  for (std::int64_t k = 1; k <= ss.size(); ++k) {
    SsRecord& r = ss(k);
    r.rdc.clear();
    r.gm.clear();
    r.filled.clear();
    for (std::int64_t j = 1; j <= r.filled.extent(1); ++j) r.filled(j, j) = true;
    r.temfil.clear();
  }
}

bool is_subsystem(integer i, std::int64_t count) { return i >= 1 && i <= count; }

// Subsystem i's slice of a three-dimensional table or its record's matrix.
template <class T>
void view_of(FArray<T, 3>& table, FArray<T, 2> SsRecord::*member, integer i, FView<T, 2>& view) {
  // An allocated ss takes precedence, as in per_subsystem_mode. A subsystem number out of range,
  // or no storage at all, gives an empty view instead of an error.
  if (ss.allocated()) {
    if (!is_subsystem(i, ss.size())) {
      view = FView<T, 2>();
      return;
    }
    FArray<T, 2>& m = ss(i).*member;
    view = FView<T, 2>(m.data(), m.name(), m.extent(1), m.extent(2));
    return;
  }
  if (!table.allocated() || !is_subsystem(i, table.extent(3))) {
    view = FView<T, 2>();
    return;
  }
  const std::int64_t rows = table.extent(1);
  const std::int64_t cols = table.extent(2);
  // Slices lie one after the other because the last index varies slowest. With 4 x 4 matrices,
  // subsystem 3 starts at element (3 - 1) * 4 * 4 = 32.
  view = FView<T, 2>(table.data() + (i - 1) * rows * cols, table.name(), rows, cols);
}

}  // namespace

void allocate_ssdim_array(const integer& n, integer& status) {
  status = allocate_reported(ssdim, n);
  if (status == kAllocOk) ssdim.fill(0);
}

// Bytes that allocate_ss_matrices would still have to take, hence 0 once the current layout is
// allocated. For sizes 3 and 5 the records need 9 + 25 = 34 entries per matrix; the other layout
// with nd1 = 5 and nd2 = 2 needs 50.
std::int64_t ss_matrix_bytes(const integer& n, const FArray<integer, 1>& sizes) {
  // rdc and gm are reals, filled and temfil logicals.
  constexpr std::int64_t kPerEntry = 2 * sizeof(real) + 2 * sizeof(logical);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  auto square = [](std::int64_t d, std::int64_t count) {
    std::int64_t b = 0;
    if (d <= 0 || count <= 0) return b;
    // Each product is checked, and an overflow yields the largest 64-bit value, so that a
    // comparison with a limit still sees a huge demand and not a wrapped, small one.
    if (__builtin_mul_overflow(d, d, &b) || __builtin_mul_overflow(b, count, &b) ||
        __builtin_mul_overflow(b, kPerEntry, &b))
      return kMax;
    return b;
  };
  if (per_subsystem_mode()) {
    if (ss.allocated()) return 0;
    std::int64_t total = 0;
    for (integer k = 1; k <= n && k <= sizes.size(); ++k)
      if (__builtin_add_overflow(total, square(sizes(k), 1), &total)) return kMax;
    return total;
  }
  if (three_dimensional_allocated()) return 0;
  return square(ndde::nd1, ndde::nd2);
}

// Later calls keep the existing storage and only clear it; n and sizes matter only when records
// are first allocated, and the three-dimensional layout ignores them.
void allocate_ss_matrices(const integer& n, const FArray<integer, 1>& sizes, integer& status) {
  status = kAllocOk;
  if (per_subsystem_mode()) {
    if (!ss.allocated()) status = allocate_records(n, sizes);
    clear_records();
  } else {
    if (!three_dimensional_allocated()) status = allocate_three_dimensional();
    // A failed allocation has been rolled back by now, so there may be nothing to clear.
    if (three_dimensional_allocated()) clear_three_dimensional();
  }
}

// Drops the subsystem sizes too, whereas deallocate_ss_matrices alone leaves ssdim in place.
void deallocate_ss(integer& status) {
  ssdim.release();
  deallocate_ss_matrices(status);
}

void deallocate_ss_matrices(integer& status) {
  // With no flags left, factors_clear answers false for every subsystem until the next clear.
  clear_factors.clear();
  if (per_subsystem_mode()) {
    status = kAllocOk;
    if (!ss.allocated()) return;
    // The matrices belong to the records, so they are released while ss still gives access to
    // them.
    for (std::int64_t k = 1; k <= ss.size(); ++k) {
      SsRecord& r = ss(k);
      r.rdc.release();
      r.gm.release();
      r.filled.release();
      r.temfil.release();
    }
    status = ss.release();
    return;
  }
  status = rdc.release() + gm.release() + filled.release() + temfil.release();
}

// The order of the matrices as stored: the subsystem's own size with records, the common first
// extent otherwise, and 0 when i is out of range or nothing is allocated.
integer ss_matrix_size(const integer& i) {
  if (ss.allocated()) return is_subsystem(i, ss.size()) ? static_cast<integer>(ss(i).gm.extent(1)) : 0;
  if (!gm.allocated() || !is_subsystem(i, gm.extent(3))) return 0;
  return static_cast<integer>(gm.extent(1));
}

void assign_gm_ptr(const integer& i, FView<real, 2>& view) { view_of(gm, &SsRecord::gm, i, view); }
void assign_rdc_ptr(const integer& i, FView<real, 2>& view) { view_of(rdc, &SsRecord::rdc, i, view); }
void assign_filled_ptr(const integer& i, FView<logical, 2>& view) {
  view_of(filled, &SsRecord::filled, i, view);
}
void assign_temfil_ptr(const integer& i, FView<logical, 2>& view) {
  view_of(temfil, &SsRecord::temfil, i, view);
}

// An unknown subsystem number counts as written, so a caller never skips work on the strength of a
// missing flag.
bool factors_clear(const integer& i) {
  return i >= 1 && static_cast<std::size_t>(i) <= clear_factors.size() && clear_factors[static_cast<std::size_t>(i - 1)] != 0;
}

void mark_factors_written(const integer& i) {
  // Subsystem 0 stands for all of them: every flag drops and the generation moves on. A single
  // subsystem's mark leaves the generation alone.
  if (i == 0) {
    ++generation;
    clear_factors.assign(clear_factors.size(), 0);
  }
  if (i >= 1 && static_cast<std::size_t>(i) <= clear_factors.size()) clear_factors[static_cast<std::size_t>(i - 1)] = 0;
}

std::uint64_t matrices_generation() { return generation; }

// Gives a null pointer in the three-dimensional layout, where no records exist, and for a number
// out of range, so callers must test it.
void assign_ss_ptr(const integer& i, SsRecord*& record) {
  record = ss.allocated() && is_subsystem(i, ss.size()) ? &ss(i) : nullptr;
}

}  // namespace e_s0
}  // namespace karvo
