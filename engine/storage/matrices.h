// The subsystem matrices: for every network subsystem its conductance
// matrix gm, factor matrix rdc, fill pattern filled and the working fill
// pattern temfil of triangularization, node by node.
//
// Two storage modes: three-dimensional tables of nd1 x nd1 x nd2 (row,
// column, subsystem), or, with ndde::use_subsysdim = 1, one record per
// subsystem whose matrices have exactly the size ssdim(k) that "SUBSYSDIM:"
// gives. Users reach one subsystem's matrix as a (row, column) view through
// the accessors, whatever the mode; ss_matrix_size(i) tells how many rows
// and columns subsystem i's view has, so that node numbers from files can be
// refused before they are used as indices.
#pragma once

#include <cstdint>

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {
namespace e_s0 {

// Node count of each subsystem as "SUBSYSDIM:" gives it: nd2 entries.
inline FArray<integer, 1> ssdim{"ssdim"};

// Three-dimensional mode: nd1 x nd1 x nd2 each.
inline FArray<real, 3> gm{"gm"};
inline FArray<real, 3> rdc{"rdc"};
inline FArray<logical, 3> filled{"filled"};  // true where gm may be non-zero
inline FArray<logical, 3> temfil{"temfil"};  // fill pattern extended by triangularization

// Per-subsystem mode: the four matrices of one subsystem, ssdim(k) square.
struct SsRecord {
  FArray<real, 2> rdc{"ss%rdc"};
  FArray<real, 2> gm{"ss%gm"};
  FArray<logical, 2> filled{"ss%filled"};
  FArray<logical, 2> temfil{"ss%temfil"};
};
inline FArray<SsRecord, 1> ss{"ss"};

// Allocates ssdim(1..n), all 0. status 0 on success; a failure (also of a
// table that is still allocated) is reported with the table's name.
void allocate_ssdim_array(const integer& n, integer& status);

// On the first call allocates the matrices in the mode of use_subsysdim
// (nd1 x nd1 x nd2, or sizes(k) x sizes(k) for subsystems k = 1..n); on
// every call clears gm and rdc, sets filled true on the diagonal only and
// clears temfil. The mode and the sizes of the first allocation bind every
// later call. status 0 on success; a failed allocation is reported with the
// table's name, leaves a non-zero status and allocates nothing further.
void allocate_ss_matrices(const integer& n, const FArray<integer, 1>& sizes, integer& status);

// Bytes that allocate_ss_matrices(n, sizes) would allocate now (0 when the
// matrices are allocated already), in 64 bits, saturating.
std::int64_t ss_matrix_bytes(const integer& n, const FArray<integer, 1>& sizes);

// Releases ssdim, then the matrices (status of deallocate_ss_matrices).
void deallocate_ss(integer& status);
// Releases the matrices of the present mode. Per-subsystem mode: status of
// releasing ss, 0 when nothing was allocated; three-dimensional mode: the sum
// of the four statuses (non-zero for tables that were not allocated).
void deallocate_ss_matrices(integer& status);

// Number of rows and columns of subsystem i's matrices: nd1 in the
// three-dimensional mode, the record's size in the per-subsystem mode, 0
// when the matrices are not allocated or i is not a subsystem.
integer ss_matrix_size(const integer& i);

// Views of subsystem i's matrices, sharing storage with them; an empty view
// (0 x 0) when the matrices are not allocated or i is not a subsystem.
void assign_gm_ptr(const integer& i, FView<real, 2>& view);
void assign_rdc_ptr(const integer& i, FView<real, 2>& view);
void assign_filled_ptr(const integer& i, FView<logical, 2>& view);
void assign_temfil_ptr(const integer& i, FView<logical, 2>& view);

// Whether rdc and temfil of subsystem i are as the last clear left them
// (all zero and false): true after allocate_ss_matrices, false once
// mark_factors_written(i) was called (by the triangularization before it
// writes them, and for every subsystem by a fill of the tables) and for
// anything that is not a subsystem. A first triangularization of clear
// tables need not visit the positions outside the fill pattern.
bool factors_clear(const integer& i);
void mark_factors_written(const integer& i);  // i = 0: every subsystem

// The number of clears of the matrices (allocate_ss_matrices) and of fills
// of every subsystem's tables (mark_factors_written(0)) in this process,
// starting at 1: what was read from the matrices under one generation
// describes them no longer once it has changed.
std::uint64_t matrices_generation();

// Record i in the per-subsystem mode; nullptr in the three-dimensional mode
// or when i is not a subsystem.
void assign_ss_ptr(const integer& i, SsRecord*& record);

}  // namespace e_s0
}  // namespace karvo
