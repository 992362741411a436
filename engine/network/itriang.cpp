// Conductance-matrix completion and the triangularization of one
// subsystem.
//
// The working matrix of a subsystem is minus gm off the diagonal and gm plus
// ggin on it, plus the present conductances of the switch branches. It is
// factorized in place in rdc, row by row without pivoting (A = L U, U with a
// unit diagonal): below the diagonal L unscaled, on it the reciprocal of the
// pivot, above it U. A refactorization starts at the start row mxinv: rows
// above it keep their factors, because every conductance change lowers the
// start row to the lowest row it touches.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/network/branch_runs.h"
#include "engine/network/factor_lists.h"
#include "engine/network/network.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace factor_lists {

RowLists& of(integer ss) {
  const auto k = static_cast<std::size_t>(ss - 1);
  // One record for every subsystem at once, so that records never move
  // while a run uses them.
  if (lists.size() <= k) lists.resize(std::max(k + 1, static_cast<std::size_t>(std::max(int2::nmat, 0))));
  return lists[k];
}

void reset_state() {
  lists.clear();
  lists.shrink_to_fit();
  work.clear();
  work.shrink_to_fit();
  cursor.clear();
  cursor.shrink_to_fit();
  for (std::vector<integer>* v : {&pattern_beg, &pattern_cols, &mark, &lower, &upper}) {
    v->clear();
    v->shrink_to_fit();
  }
}

}  // namespace factor_lists

namespace {

constexpr const char* kRoutine = "ITRIANG";

// The four matrices of one subsystem as raw column-major storage with one
// leading dimension: position (r, c) is at (r - 1) + (c - 1) * ld.
struct Matrices {
  real* gm = nullptr;
  real* rdc = nullptr;
  logical* filled = nullptr;
  logical* temfil = nullptr;
  std::int64_t ld = 0;

  static std::int64_t at(std::int64_t ld, integer r, integer c) {
    return (r - 1) + static_cast<std::int64_t>(c - 1) * ld;
  }
  std::int64_t at(integer r, integer c) const { return at(ld, r, c); }
};

Matrices matrices_of(integer ss, integer n) {
  FView<real, 2> gm;
  FView<real, 2> rdc;
  FView<logical, 2> filled;
  FView<logical, 2> temfil;
  e_s0::assign_gm_ptr(ss, gm);
  e_s0::assign_rdc_ptr(ss, rdc);
  e_s0::assign_filled_ptr(ss, filled);
  e_s0::assign_temfil_ptr(ss, temfil);
#ifdef KARVO_CHECKED_TABLES
  // The node count must fit the subsystem's matrices; all four share one shape.
  if (rdc.extent(1) < n || rdc.extent(2) < n) table_index_fault("rdc", 1, n, rdc.extent(1));
  if (gm.extent(1) != rdc.extent(1) || filled.extent(1) != rdc.extent(1) ||
      temfil.extent(1) != rdc.extent(1))
    table_index_fault("gm", 1, gm.extent(1), rdc.extent(1));
#else
  (void)n;
#endif
  return Matrices{gm.data(), rdc.data(), filled.data(), temfil.data(), rdc.extent(1)};
}

// Step 3: a start row below 1 was written by a component directly.
void repair_start_row(integer ss) {
  karvo_warn(0, 0, 1, "Possible error in a user model, check Non-std messages");
  say({std::string_view("WARNING: Zero or negative MXINV by a user model")});
  say({std::string_view("Model is used in subsystem:"), ss});
  say({std::string_view("Correct this problem to increase simulation speed!")});
  e_s8::mxinv(ss) = 1;
}

// Whether the eight bytes at p are all zero (false), and whether the eight
// reals at p are all zero (of either sign): the dense passes below skip
// such stretches of a mostly empty matrix eight positions at a time.
inline bool any_of_eight(const logical* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w != 0;
}

// Whether any of the 64 bytes at p is non-zero.
inline bool any_of_sixty_four(const logical* p) {
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) {
    std::uint64_t w = 0;
    std::memcpy(&w, p + 8 * k, sizeof w);
    bits |= w;
  }
  return bits != 0;
}

inline bool zero_eight(const real* p) {
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) {
    std::uint64_t w = 0;
    std::memcpy(&w, p + k, sizeof w);
    bits |= w << 1;  // the sign bit dropped
  }
  return bits == 0;
}

// Adds x[0 .. n) to sum in order. Stretches of zeros are skipped: a sum
// that starts at +0 never becomes -0, so adding a zero leaves it as it is.
inline void add_in_order(const real* x, integer n, real& sum) {
  integer i = 0;
  for (; i + 8 <= n; i += 8) {
    if (zero_eight(x + i)) continue;
    for (integer k = i; k < i + 8; ++k) sum += x[k];
  }
  for (; i < n; ++i) sum += x[i];
}

// Step 5: rows m .. n of temfil from filled and of rdc from gm and ggin.
// With valid row lists only the positions of the pattern are visited: the
// other positions of those rows hold 0 in rdc and false in temfil and
// filled, which is what a load of the whole row would give them (gm is
// non-zero only where filled is set).
//
// Without row lists every position of the rows is loaded, except that a
// position that is empty in filled, gm and rdc alike (zero in both) is left
// as it is: it is zero either way, so the load of a large matrix that is
// mostly empty writes (and takes memory for) only its occupied positions.
// The one thing a written load would change there is the sign of the zero
// (-0 from -gm); the positions that the analysis then adds as fill-in are
// given their loaded value there (fill_in_value), so the elimination sees
// the same numbers. A subsystem with ideal branches, whose row rewrites
// read and write whole rows, is loaded position by position.
void load_rows(const Matrices& a, const factor_lists::RowLists* rows, integer ss, integer m, integer n) {
  const real* ggin = &e_s0::ggin(1, ss);
  if (rows == nullptr && !e_s0::idealss(ss)) {
    auto load = [&](std::int64_t p) {
      const logical f = a.filled[p];
      if (a.temfil[p] != f) a.temfil[p] = f;
      if (f || a.gm[p] != 0.0 || a.rdc[p] != 0.0) a.rdc[p] = -a.gm[p];
    };
    for (integer j = 1; j <= n; ++j) {
      integer i = m;
      for (; i + 7 <= n; i += 8) {
        const std::int64_t p = a.at(i, j);
        if (!any_of_eight(a.filled + p) && !any_of_eight(a.temfil + p) && zero_eight(a.gm + p) &&
            zero_eight(a.rdc + p))
          continue;  // nothing to load there
        for (std::int64_t q = p; q < p + 8; ++q) load(q);
      }
      for (; i <= n; ++i) load(a.at(i, j));
    }
  } else if (rows == nullptr) {
    for (integer j = 1; j <= n; ++j)
      for (integer i = m; i <= n; ++i) {
        const std::int64_t p = a.at(i, j);
        a.temfil[p] = a.filled[p];
        a.rdc[p] = -a.gm[p];
      }
  } else {
    auto load = [&](integer i, const std::vector<integer>& beg, const std::vector<integer>& cols) {
      for (integer k = beg[i - 1], e = beg[i]; k < e; ++k) {
        const std::int64_t p = a.at(i, cols[k]);
        a.temfil[p] = a.filled[p];
        a.rdc[p] = -a.gm[p];
      }
    };
    for (integer i = m; i <= n; ++i) {
      load(i, rows->lbeg, rows->lcols);
      load(i, rows->ubeg, rows->ucols);
      load(i, rows->xbeg, rows->xcols);
    }
  }
  for (integer i = m; i <= n; ++i) {
    const std::int64_t p = a.at(i, i);
    a.temfil[p] = a.filled[p];
    a.rdc[p] = a.gm[p] + ggin[i - 1];
  }
}

// Calls fn(b, f, t) for every switch branch b of subsystem ss between two
// distinct nodes f and t (none to ground), in the order of the switch list.
template <class Fn>
void for_each_link_switch(integer ss, Fn&& fn) {
  const integer nsw = branches::nsw(ss);
  for (integer k = 1; k <= nsw; ++k) {
    const integer b = branches::brnsw(k, ss);
    const integer f = branches::ief(b, ss);
    const integer t = branches::iet(b, ss);
    if (f == 0 || t == 0 || f == t) continue;
    fn(b, f, t);
  }
}

// Step 6: the present conductance of every switch branch with an end at or
// below row m; rows above m are not touched.
void add_switch_branches(const Matrices& a, integer ss, integer m) {
  const integer nsw = branches::nsw(ss);
  for (integer k = 1; k <= nsw; ++k) {
    const integer b = branches::brnsw(k, ss);
    const integer f = branches::ief(b, ss);
    const integer t = branches::iet(b, ss);
    const real g = branches::geq(b, ss);
    if (f < m && t < m) continue;
    if (f == 0 || t == 0 || f == t) {
      const integer p = f != 0 ? f : t;
      a.rdc[a.at(p, p)] += g;
      continue;
    }
    if (f >= m) {
      a.rdc[a.at(f, f)] += g;
      a.rdc[a.at(f, t)] -= g;
    }
    if (t >= m) {
      a.rdc[a.at(t, t)] += g;
      a.rdc[a.at(t, f)] -= g;
    }
  }
}

// The value that the load and the switch branches give the off-diagonal
// position (r, c) of a refactorization from row m: minus gm, less the
// conductance of every switch branch between r and c whose row r is at or
// below m (in the order add_switch_branches adds them).
real fill_in_value(const Matrices& a, integer ss, integer m, integer r, integer c) {
  real v = -a.gm[a.at(r, c)];
  for_each_link_switch(ss, [&](integer b, integer f, integer t) {
    if ((f == r && t == c && f >= m) || (t == r && f == c && t >= m)) v -= branches::geq(b, ss);
  });
  return v;
}

// Calls visit(r) for every row r in lo .. hi whose position (r, c) of the
// pattern t is set, in ascending order.
template <class Visit>
inline void scan_column(const Matrices& a, const logical* t, integer c, integer lo, integer hi, Visit visit) {
  const logical* col = t + a.at(1, c);
  integer r = lo;
  for (; r + 63 <= hi; r += 64) {
    if (!any_of_sixty_four(col + (r - 1))) continue;
    for (integer q = r; q < r + 64; q += 8) {
      if (!any_of_eight(col + (q - 1))) continue;
      for (integer v = q; v < q + 8; ++v)
        if (col[v - 1]) visit(v);
    }
  }
  for (; r + 7 <= hi; r += 8) {
    if (!any_of_eight(col + (r - 1))) continue;
    for (integer q = r; q < r + 8; ++q)
      if (col[q - 1]) visit(q);
  }
  for (; r <= hi; ++r)
    if (col[r - 1]) visit(r);
}

// The set positions of filled in rows 1 .. n, column by column, into beg
// and rows (the diagonal always among them): one pass over the one-byte
// pattern, which is all that the completion of gm and a first
// triangularization of clear tables read of the n x n tables. The pages
// of the pattern that were never written read as zero and are skipped
// unread (reading them would cost a page fault each: most pages of a large
// sparse one).
void gather_filled(const Matrices& a, integer n, std::vector<std::int64_t>& beg, std::vector<integer>& rows) {
  beg.assign(static_cast<std::size_t>(n) + 1, 0);
  rows.clear();
  WrittenPages pages;
  find_written_pages(a.filled, static_cast<std::size_t>(a.at(n, n) + 1), pages);
  for (integer c = 1; c <= n; ++c) {
    bool diagonal = false;
    auto visit = [&](integer r) {
      if (!diagonal && r >= c) {
        diagonal = true;
        if (r != c) rows.push_back(c);
      }
      rows.push_back(r);
    };
    const logical* col = a.filled + a.at(1, c);
    if (!pages.known) scan_column(a, a.filled, c, 1, n, visit);
    for (integer r = 1; pages.known && r <= n;) {
      // Rows r .. last of the column lie on one page.
      const auto room = static_cast<std::int64_t>(pages.page - reinterpret_cast<std::uintptr_t>(col + (r - 1)) % pages.page);
      const auto last = static_cast<integer>(std::min<std::int64_t>(n, r - 1 + room));
      if (pages.may_be_written(col + (r - 1))) scan_column(a, a.filled, c, r, last, visit);
      r = last + 1;
    }
    if (!diagonal) rows.push_back(c);
    beg[static_cast<std::size_t>(c)] = static_cast<std::int64_t>(rows.size());
  }
}

// The gathered positions of filled of a subsystem: those kept by the
// completion of gm when they are of the present generation of the
// matrices, else gathered now.
void take_filled(const Matrices& a, factor_lists::RowLists& lists, integer n) {
  const bool kept = lists.fgeneration == e_s0::matrices_generation() &&
                    lists.fbeg.size() == static_cast<std::size_t>(n) + 1;
  if (!kept) {
    gather_filled(a, n, lists.fbeg, lists.frows);
    return;
  }
#ifdef KARVO_CHECKED_TABLES
  // Nothing may mark filled between the completion of gm and the first
  // factorization (every stamp comes before the completion).
  std::vector<std::int64_t> beg;
  std::vector<integer> rows;
  gather_filled(a, n, beg, rows);
  if (beg != lists.fbeg || rows != lists.frows) {
    say({std::string_view("ERROR: the fill pattern changed after the completion of the conductance matrix")});
    karvo_quit(kRoutine, 0);
  }
#endif
}

void drop_filled(factor_lists::RowLists& lists) {
  lists.fgeneration = 0;
  lists.fbeg = {};
  lists.frows = {};
}

// Calls fn(r, c) for every gathered position of lists, column after
// column, rows ascending.
template <class Fn>
inline void for_each_filled(const factor_lists::RowLists& lists, integer n, Fn&& fn) {
  const auto& beg = lists.fbeg;
  const auto& rows = lists.frows;
  for (integer c = 1; c <= n; ++c)
    for (std::int64_t k = beg[static_cast<std::size_t>(c) - 1], e = beg[static_cast<std::size_t>(c)]; k < e; ++k)
      fn(rows[static_cast<std::size_t>(k)], c);
}

#ifdef KARVO_CHECKED_TABLES
// What the loads from the gathered positions rest on: gm is zero wherever
// filled is not set off the diagonal (every builder marks what it stamps).
void check_gm_within_pattern(const Matrices& a, integer n) {
  for (integer c = 1; c <= n; ++c)
    for (integer r = 1; r <= n; ++r) {
      const std::int64_t p = a.at(r, c);
      if (r != c && !a.filled[p] && a.gm[p] != 0.0) {
        say({std::string_view("ERROR: conductance outside the fill pattern at row"), r, std::string_view(" column"), c});
        karvo_quit(kRoutine, 0);
      }
    }
}
#else
inline void check_gm_within_pattern(const Matrices&, integer) {}
#endif

// Step 5 for a first triangularization of clear tables (rdc zero, temfil
// false): only the gathered positions are loaded; every other position
// already holds what a load would leave there but the sign of a zero,
// which the analysis gives the positions it adds as fill-in
// (fill_in_value), as with load_rows.
void load_filled(const Matrices& a, const factor_lists::RowLists& lists, integer ss, integer n) {
  const real* ggin = &e_s0::ggin(1, ss);
  for_each_filled(lists, n, [&](integer r, integer c) {
    const std::int64_t p = a.at(r, c);
    a.temfil[p] = a.filled[p];
    a.rdc[p] = r == c ? a.gm[p] + ggin[r - 1] : -a.gm[p];
  });
}

// Step 8: the sum of all n x n entries of the working matrix; on the first
// factorization of a subsystem without ideal branches it is the total
// conductance to ground.
//
// gathered: the tables were loaded by load_filled, so rdc is zero outside
// the gathered positions, unless a switch branch lies outside filled, and
// the sum needs to visit only those positions (zeros add nothing to a sum
// that starts at +0).
void check_grounded(const Matrices& a, const factor_lists::RowLists& lists, integer ss, integer n, bool gathered) {
  bool outside = false;
  if (gathered)
    for_each_link_switch(ss, [&](integer, integer f, integer t) {
      outside = outside || !a.filled[a.at(f, t)] || !a.filled[a.at(t, f)];
    });
  real sum = 0.0;
  if (gathered && !outside) {
    for_each_filled(lists, n, [&](integer r, integer c) { sum += a.rdc[a.at(r, c)]; });
  } else {
    for (integer j = 1; j <= n; ++j) add_in_order(a.rdc + a.at(1, j), n, sum);
  }
  if (std::abs(sum) <= 1e-8) {
    say({std::string_view("ERROR: Ungrounded subsystem: "), ss});
    say({std::string_view("Check for open switch in ground path")});
    karvo_quit(kRoutine, 0);
  }
}

// Step 9: the symbolic analysis over rows 1 .. n. The lists are built in the
// row lists first, without limit, so that the count is complete when the
// sparsity limit is passed; the sparse tables are written only when they
// fit.
//
// from > 1 (valid lists of the last analysis): rows 1 .. from - 1 keep
// their pattern (fill-in included) and so their lists, because nothing
// above the start row has changed since; only rows from .. n are analysed
// again, with the fill-in that the kept rows bring into them, which gives
// the lists of an analysis of every row.
//
// Row by row: the pattern of row r is what temfil holds for it, plus the
// fill-in of every lower entry g (taken in ascending order, fill-in
// included): the upper columns of row g. The patterns of rows from .. n are
// gathered first in one pass down the columns of temfil (contiguous, empty
// stretches skipped), so that no row is read across the columns.
//
// loaded > 0: rows loaded .. n were loaded without row lists and without
// writing their empty positions (load_rows); each position that becomes
// fill-in there is given its loaded value.
//
// gathered: rows 1 .. n were loaded by load_filled (from is 1), so temfil
// is filled and its pattern is taken from the gathered positions.
void symbolic_analysis(const Matrices& a, factor_lists::RowLists& rows, integer ss, integer n, integer from,
                       integer loaded, bool gathered) {
  const auto first = static_cast<std::size_t>(from - 1);
  rows.tridiagonal = false;
  if (from <= 1) {
    rows.ubeg.assign(static_cast<std::size_t>(n) + 1, 0);
    rows.lbeg.assign(static_cast<std::size_t>(n) + 1, 0);
    rows.xbeg.assign(static_cast<std::size_t>(n) + 1, 0);
  }
  rows.ucols.resize(static_cast<std::size_t>(rows.ubeg[first]));
  rows.lcols.resize(static_cast<std::size_t>(rows.lbeg[first]));

  // The off-diagonal positions of temfil in rows from .. n, bucketed by row
  // with their columns ascending.
  auto& start = factor_lists::pattern_beg;
  auto& cols = factor_lists::pattern_cols;
  start.assign(static_cast<std::size_t>(n - from) + 2, 0);
  auto each_position = [&](auto&& fn) {
    if (gathered) {
      for_each_filled(rows, n, [&](integer r, integer c) {
        if (r != c) fn(r, c);
      });
    } else {
      for (integer c = 1; c <= n; ++c)
        scan_column(a, a.temfil, c, from, n, [&](integer r) {
          if (r != c) fn(r, c);
        });
    }
  };
  each_position([&](integer r, integer) { ++start[static_cast<std::size_t>(r - from) + 1]; });
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  cols.resize(static_cast<std::size_t>(start.back()));
  auto& at_row = factor_lists::cursor;
  at_row.assign(start.begin(), start.end() - 1);
  each_position(
      [&](integer r, integer c) { cols[static_cast<std::size_t>(at_row[static_cast<std::size_t>(r - from)]++)] = c; });

  auto& mark = factor_lists::mark;  // mark[c - 1] == r: column c is in row r
  mark.assign(static_cast<std::size_t>(n), 0);
  auto& lower = factor_lists::lower;  // min-heap of the lower columns to take
  auto& upper = factor_lists::upper;
  const auto later = std::greater<integer>();
  for (integer r = from; r <= n; ++r) {
    lower.clear();
    upper.clear();
    const auto k0 = static_cast<std::size_t>(start[static_cast<std::size_t>(r - from)]);
    const auto k1 = static_cast<std::size_t>(start[static_cast<std::size_t>(r - from) + 1]);
    for (std::size_t k = k0; k < k1; ++k) {
      const integer c = cols[k];
      mark[static_cast<std::size_t>(c - 1)] = r;
      if (c < r) {
        lower.push_back(c);
      } else {
        upper.push_back(c);
      }
    }
    std::make_heap(lower.begin(), lower.end(), later);
    rows.ubeg[static_cast<std::size_t>(r) - 1] = static_cast<integer>(rows.ucols.size());
    rows.lbeg[static_cast<std::size_t>(r) - 1] = static_cast<integer>(rows.lcols.size());
    while (!lower.empty()) {
      std::pop_heap(lower.begin(), lower.end(), later);
      const integer g = lower.back();
      lower.pop_back();
      rows.lcols.push_back(g);
      for (integer k = rows.ubeg[g - 1], e = rows.ubeg[g]; k < e; ++k) {
        const integer c = rows.ucols[static_cast<std::size_t>(k)];
        logical& t = a.temfil[a.at(r, c)];
        if (!t) {
          t = true;
          if (loaded > 0 && r >= loaded && !a.filled[a.at(r, c)]) a.rdc[a.at(r, c)] = fill_in_value(a, ss, loaded, r, c);
        }
        if (mark[static_cast<std::size_t>(c - 1)] == r) continue;
        mark[static_cast<std::size_t>(c - 1)] = r;
        if (c < r) {
          lower.push_back(c);
          std::push_heap(lower.begin(), lower.end(), later);
        } else if (c > r) {
          upper.push_back(c);
        }
      }
    }
    std::sort(upper.begin(), upper.end());
    rows.ucols.insert(rows.ucols.end(), upper.begin(), upper.end());
    rows.ubeg[static_cast<std::size_t>(r)] = static_cast<integer>(rows.ucols.size());
    rows.lbeg[static_cast<std::size_t>(r)] = static_cast<integer>(rows.lcols.size());
  }
  const auto nu = static_cast<std::int64_t>(rows.ucols.size());
  const auto nl = static_cast<std::int64_t>(rows.lcols.size());
  const std::int64_t need = std::max(nu, nl) + 1;
  integer& required = ndde::e_ndim(19);
  if (need > required) required = need > INT32_MAX ? INT32_MAX : static_cast<integer>(need);
  if (ndde::nd19 < required) {
    rows.valid = false;
    say({std::string_view("Sparsity dimension ND19 ="), ndde::nd19, std::string_view(" exceeded")});
    say({std::string_view("ND19 should be greater than "), required});
    karvo_quit(kRoutine, 0);
  }
  for (integer i = from; i <= n; ++i) {
    sparse::ubegin(i, ss) = rows.ubeg[i - 1] + 1;
    sparse::uend(i, ss) = rows.ubeg[i];
    sparse::lbegin(i, ss) = rows.lbeg[i - 1] + 1;
    sparse::lend(i, ss) = rows.lbeg[i];
  }
  for (std::int64_t k = rows.ubeg[first]; k < nu; ++k)
    sparse::ucol(static_cast<integer>(k + 1), ss) = rows.ucols[static_cast<std::size_t>(k)];
  for (std::int64_t k = rows.lbeg[first]; k < nl; ++k)
    sparse::lcol(static_cast<integer>(k + 1), ss) = rows.lcols[static_cast<std::size_t>(k)];

  // Extra load positions of rows from .. n: filled positions outside the
  // new pattern (rows rewritten for ideal branches) and switch-branch
  // positions that the fill pattern lacks, so that every position a later
  // load or switch addition writes is reset by the next load. The kept
  // rows keep theirs.
  auto& extra = factor_lists::work;
  extra.clear();
  // (After load_filled no filled position is outside temfil.)
  for (integer c = 1; !gathered && c <= n; ++c)
    scan_column(a, a.filled, c, from, n, [&](integer r) {
      const std::int64_t p = a.at(r, c);
      if (r != c && !a.temfil[p]) extra.push_back(p);
    });
  for_each_link_switch(ss, [&](integer, integer f, integer t) {
    for (std::int64_t p : {a.at(f, t), a.at(t, f)})
      if (p % a.ld + 1 >= from && !a.temfil[p] && !a.filled[p]) extra.push_back(p);
  });
  // Bucket the positions by row (position p is row p % ld + 1), behind the
  // positions of the kept rows.
  for (std::size_t i = first + 1; i <= static_cast<std::size_t>(n); ++i) rows.xbeg[i] = 0;
  for (std::int64_t p : extra) ++rows.xbeg[static_cast<std::size_t>(p % a.ld) + 1];
  for (integer i = from; i <= n; ++i) rows.xbeg[i] += rows.xbeg[i - 1];
  rows.xcols.resize(static_cast<std::size_t>(rows.xbeg[n]));
  auto& next = factor_lists::cursor;
  next.assign(rows.xbeg.begin(), rows.xbeg.end() - 1);
  for (std::int64_t p : extra) {
    const auto r = static_cast<std::size_t>(p % a.ld);
    rows.xcols[static_cast<std::size_t>(next[r]++)] = static_cast<integer>(p / a.ld + 1);
  }
  rows.n = n;
  rows.ld = a.ld;
  bool band = rows.lbeg[0] == 0 && rows.ubeg[0] == 0;
  for (integer i = 1; band && i <= n; ++i) {
    const integer lower = rows.lbeg[i] - rows.lbeg[i - 1];
    const integer upper = rows.ubeg[i] - rows.ubeg[i - 1];
    band = lower == (i > 1 ? 1 : 0) && upper == (i < n ? 1 : 0) && (i == 1 || rows.lcols[rows.lbeg[i - 1]] == i - 1) &&
           (i == n || rows.ucols[rows.ubeg[i - 1]] == i + 1);
  }
  rows.tridiagonal = band;
  rows.valid = true;
}

// Reduction of row r by the factored row g (g < r): the entries of the
// upper list of g, each less U(g, c) times the multiplier L(r, g).
inline void reduce_row(const Matrices& a, const factor_lists::RowLists& rows, logical* nilltr, integer r,
                       integer g) {
  real* R = a.rdc;
  const std::int64_t ld = a.ld;
  const real mult = R[Matrices::at(ld, r, g)];
  const std::int64_t rbase = r - 1;
  const std::int64_t gbase = g - 1;
  for (integer k = rows.ubeg[g - 1], e = rows.ubeg[g]; k < e; ++k) {
    const std::int64_t coff = static_cast<std::int64_t>(rows.ucols[k] - 1) * ld;
    real& x = R[rbase + coff];
    const real old = x;
    const real updated = old - R[gbase + coff] * mult;
    if (rows.ucols[k] == r && 1e-14 * std::abs(old) > std::abs(updated)) nilltr[r - 1] = true;
    x = updated;
  }
}

inline void reduce_by_lower_list(const Matrices& a, const factor_lists::RowLists& rows, logical* nilltr,
                                 integer r) {
  for (integer k = rows.lbeg[r - 1], e = rows.lbeg[r]; k < e; ++k) reduce_row(a, rows, nilltr, r, rows.lcols[k]);
}

// Pivot of row f: stops on a zero diagonal, else stores its reciprocal. A
// diagonal that is not a number (a model's conductance) stops there too.
inline real take_pivot(const Matrices& a, integer ss, integer f) {
  real& d = a.rdc[a.at(f, f)];
  if (!(std::abs(d) >= 1e-20)) {
    itriang_errmsg(f, ss);
    karvo_quit(kRoutine, 0);
  }
  d = 1.0 / d;
  return d;
}

// Step 10: numeric elimination from row m.
void eliminate(const Matrices& a, const factor_lists::RowLists& rows, integer ss, integer m, integer n) {
  logical* nilltr = &int2::nilltr(1, ss);
  if (m > 1) reduce_by_lower_list(a, rows, nilltr, m);
  for (integer f = m; f < n; ++f) {
    const real inv = take_pivot(a, ss, f);
    const std::int64_t fbase = f - 1;
    for (integer k = rows.ubeg[f - 1], e = rows.ubeg[f]; k < e; ++k)
      a.rdc[fbase + static_cast<std::int64_t>(rows.ucols[k] - 1) * a.ld] *= inv;
    reduce_by_lower_list(a, rows, nilltr, f + 1);
  }
  take_pivot(a, ss, n);
}

// The compact copies of the factors of rows from .. n for the substitution.
void copy_factors(const Matrices& a, factor_lists::RowLists& rows, integer from, integer n) {
  rows.lval.resize(rows.lcols.size());
  rows.uval.resize(rows.ucols.size());
  rows.dinv.resize(static_cast<std::size_t>(n));
  for (integer i = from; i <= n; ++i) {
    rows.dinv[static_cast<std::size_t>(i - 1)] = a.rdc[a.at(i, i)];
    for (integer k = rows.lbeg[i - 1], e = rows.lbeg[i]; k < e; ++k) rows.lval[k] = a.rdc[a.at(i, rows.lcols[k])];
    for (integer k = rows.ubeg[i - 1], e = rows.ubeg[i]; k < e; ++k) rows.uval[k] = a.rdc[a.at(i, rows.ucols[k])];
  }
}

}  // namespace

void karvo_buildgm() {
  for (integer ss = 1; ss <= int2::nmat; ++ss) {
    const integer n = e_s0::mbus(ss);
    if (n < 1) continue;
    // gm is non-zero only at the positions of filled and on the diagonal,
    // so the column sums visit those alone (in ascending rows, as a sum of
    // the whole column would add them).
    const Matrices a = matrices_of(ss, n);
    factor_lists::RowLists& lists = factor_lists::of(ss);
    gather_filled(a, n, lists.fbeg, lists.frows);
    lists.fgeneration = e_s0::matrices_generation();
    check_gm_within_pattern(a, n);
    const auto& beg = lists.fbeg;
    const auto& rows = lists.frows;
    for (integer c = 1; c <= n; ++c) {
      real* col = a.gm + a.at(1, c);
      ideal::gms(c, ss) = col[c - 1];
      real sum = 0.0;
      for (std::int64_t k = beg[static_cast<std::size_t>(c) - 1], e = beg[static_cast<std::size_t>(c)]; k < e; ++k)
        sum += col[rows[static_cast<std::size_t>(k)] - 1];
      col[c - 1] = sum;
    }
  }
}

void itriang(const integer& ss) {
  const integer n = e_s0::mbus(ss);
  integer& mxinv = e_s8::mxinv(ss);

  if (e_s1::firststep) {
    if (e_s0::idealss(ss)) mxinv = 1;
    for (integer i = 1; i <= n; ++i) int2::nilltr(i, ss) = false;
  }

  if (n >= 1 && mxinv <= n) {
    if (mxinv < 1) repair_start_row(ss);
    integer m = mxinv;
    if (e_s0::idealss(ss)) {
      istnew(ss);
      m = mxinv;
      if (int2::ntriang(ss) == 0 && ctrl::firstrun != 0)
        say({std::string_view("Subsystem"), ss, std::string_view(" has ideal branches")});
    }

    const Matrices a = matrices_of(ss, n);
    factor_lists::RowLists& rows = factor_lists::of(ss);
    const bool lists_ok = rows.valid && rows.n == n && rows.ld == a.ld && int2::ntriang(ss) > 0;
    // Tables that nothing has written since they were cleared are loaded
    // from the positions of the pattern alone, so that the first
    // factorization of a large sparse subsystem reads none of its empty
    // positions but those of the one-byte pattern.
    const bool gathered = !lists_ok && m == 1 && !e_s0::idealss(ss) && e_s0::factors_clear(ss);
    e_s0::mark_factors_written(ss);
    if (gathered) {
      take_filled(a, rows, n);
      check_gm_within_pattern(a, n);
      load_filled(a, rows, ss, n);
    } else {
      load_rows(a, lists_ok ? &rows : nullptr, ss, m, n);
    }
    add_switch_branches(a, ss, m);
    if (e_s0::idealss(ss)) idlsrc(ss);
    if (ctrl::iii == 0) check_grounded(a, rows, ss, n, gathered);
    // A subsystem with ideal branches is analysed at every factorization,
    // from the start row when the lists of the last analysis are valid.
    const bool analysed = int2::ntriang(ss) == 0 || e_s0::idealss(ss) || !lists_ok;
    const integer loaded = !lists_ok && !e_s0::idealss(ss) ? m : 0;
    if (analysed) symbolic_analysis(a, rows, ss, n, lists_ok ? m : 1, loaded, gathered);
    eliminate(a, rows, ss, m, n);
    copy_factors(a, rows, lists_ok ? m : 1, n);
    drop_filled(rows);

    temp1::stabck(ss) = true;
    int2::ntriang(ss) += 1;
    mxinv = n + 1;
    branch_runs::invalidate(ss);
  } else if (n < 1) {
    mxinv = n + 1;
  }

  if (e_s1::laststep) {
    for (integer i = 1; i <= n; ++i)
      if (int2::nilltr(i, ss)) {
        itriang_errmsg(0, ss);
        break;
      }
  }
}

void itriang_errmsg(const integer& node, const integer& ss) {
  const std::string stars(52, '*');
  auto text = [](std::string_view t) { say({t}); };
  if (node > 0) {
    text(stars);
    text("ERROR: Singularity (a zero diagonal) encountered");
    text("       during the triangularization of the circuit");
    text("       conductance matrix!");
    say({std::string_view("This occurred at node: "), node, std::string_view(" in subsystem: "), ss,
          std::string_view(".")});
    text("The simulation cannot be completed due to");
    text("numerically ill-conditioned matrices!");
  } else {
    karvo_warn(0, 0, 1, "Check Non-Standard Messages");
    text(stars);
    text("WARNING: A very small diagonal was encountered");
    text("         during the triangularization of the circuit");
    text("         conductance matrix!");
    say({std::string_view("For subsystem "), ss, std::string_view(", this occurred at nodes:")});
    const integer n = e_s0::mbus(ss);
    for (integer i = 1; i <= n; ++i)
      if (int2::nilltr(i, ss)) say({i});
    text("The simulation results can be incorrect due to");
    text("numerically ill-conditioned matrices!");
  }
  text("Look for:");
  text(" - Isolated nodes or branches in the circuit.");
  text(" - Nodes connected to nothing but open switches.");
  text(" - A transformer sub-circuit which is ungrounded.");
  text(" - Non-ideal transformers where the magnetizing currents");
  text("   for each winding are different.");
  text(" - Ideal (R=0) switches or ammeters near the terminals");
  text("   of non-ideal transformers.");
  text("Try:");
  text(" - Grounding a transformer sub-circuit (either by a");
  text("   direct ground connection or by elements to ground).");
  text(" - Changing transformers to ideal type.");
  text("The code generation section of the message tree in the");
  text("front end can list suspicious isolated nodes, which help");
  text("to find isolated branches.");
  text(stars);
}

}  // namespace karvo
