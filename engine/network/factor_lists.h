// Row lists of the factor pattern of each subsystem, kept beside the
// sparse lists of module sparse so that the triangularization and the
// substitution walk only the positions of the pattern.
//
// The factor matrix rdc and the pattern temfil stay dense n x n tables
// (other routines read their positions); what these lists add is, for every
// row, the columns that the load of a refactorization must visit: the upper
// and lower lists of the last symbolic analysis (the same columns as
// sparse::ucol and sparse::lcol, held here as compact 0-based arrays) and a
// few extra positions outside them (filled positions that an ideal-branch
// rewrite removed from temfil, and switch-branch positions that the fill
// pattern lacks). A refactorization of k rows thus costs O(k x row fill).
//
// The substitution reads the factors from compact copies beside the lists
// (the values of rdc at the list positions and the reciprocal pivots),
// which every triangularization refreshes for the rows it refactorizes;
// rdc stays the table of record, and nothing else writes it between a
// triangularization and the solves that use it.
//
// The lists are derived from the tables: they are rebuilt by every symbolic
// analysis, and a subsystem whose lists were not built in this process (or
// for another node count or matrix size) is refactorized with a dense load
// and a fresh analysis. reset_state() drops them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/types.h"

namespace karvo {
namespace factor_lists {

struct RowLists {
  bool valid = false;
  integer n = 0;          // node count the lists were built for
  std::int64_t ld = 0;    // leading dimension of the subsystem's matrix views
  // Row i (1-based) holds its entries at [beg[i-1], beg[i]) of cols; every
  // beg has n + 1 entries. Columns are 1-based node numbers, ascending
  // within a row for the upper and lower lists.
  std::vector<integer> ubeg, ucols;  // upper entries (columns > row)
  std::vector<integer> lbeg, lcols;  // lower entries (columns < row)
  std::vector<integer> xbeg, xcols;  // extra load positions (any order)
  // Factor values for the substitution: L at the lower positions, U at the
  // upper positions (parallel to lcols and ucols), 1 / pivot of each row.
  std::vector<real> lval, uval, dinv;
  // The pattern is the band of width one: row i's lower list is {i - 1}
  // and its upper list {i + 1}, so lval and uval hold the sub- and
  // super-diagonal in row order (set by each symbolic analysis).
  bool tridiagonal = false;
  // The set positions of filled, column by column: column c's rows,
  // ascending and the diagonal always among them, at [fbeg[c - 1],
  // fbeg[c]) of frows. Gathered by the completion of gm and kept for the
  // first factorization of the run, which loads the clear tables from them
  // instead of reading filled again; fgeneration is the generation of the
  // matrices they were read from (e_s0::matrices_generation; 0 when none
  // are kept). The first factorization drops them.
  std::vector<std::int64_t> fbeg;
  std::vector<integer> frows;
  std::uint64_t fgeneration = 0;
};

// One record per subsystem, index ss - 1; grown on demand, never shrunk
// while the process runs, so that a run allocates nothing once its lists
// are built.
inline std::vector<RowLists> lists;

// Work lists of the symbolic analysis: the extra positions found, and one
// cursor per row while they are bucketed by row.
inline std::vector<std::int64_t> work;
inline std::vector<integer> cursor;
// The pattern of the rows analysed, bucketed by row; per column the row
// that last took it; the lower columns still to take and the upper columns
// found for the row being analysed.
inline std::vector<integer> pattern_beg, pattern_cols;
inline std::vector<integer> mark;
inline std::vector<integer> lower, upper;

// The record of subsystem ss (created empty when missing).
RowLists& of(integer ss);

void reset_state();

}  // namespace factor_lists
}  // namespace karvo
