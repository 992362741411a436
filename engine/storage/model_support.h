// Model support routines: the small services that component code and the
// generated case code call while they run.
//
// - Argument checks of subsystem, node, branch and switch numbers; a bad
//   argument is reported on the output unit and ends the simulation
//   (karvo_quit with the caller's name, mode 0).
// - Node-voltage and branch-current accessors at the present instant (from
//   e_s0::vdc) and from the latest solve of the subsystem being solved
//   (spcial::vdcnew); node 0 is ground, whose voltage is 0.
// - Logical, integer and polar conversions and the component identity.
// - Dense matrix product and inverse on column-major matrices indexed from 1.
// - Readers of braced data blocks in a component's data lines.
// - The stop for component routines that are no longer supported.
//
// Two of them are defined on the floors whose services they need: the
// interpolated branch current (karvo_ivdcnew) with the network solution,
// the block readers with the case input's line reader.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/base/types.h"

namespace karvo {

// Argument checks. name: the caller's routine name (first 12 characters).
void karvo_testssn(std::string_view name, const integer& ss);
void karvo_testnn(std::string_view name, const integer& node, const integer& ss);
void karvo_testbrn(std::string_view name, const integer& br, const integer& ss);
// The branch must have the switch attribute; its number is checked by the
// callers with karvo_testbrn first.
void karvo_testswa(std::string_view name, const integer& br, const integer& ss);
// The branch must be model-defined (type letter "D" in its data line), as
// a model that sets the branch's conductance and current source itself
// needs; its number is checked by the callers with karvo_testbrn first.
void karvo_testdefrd(std::string_view name, const integer& br, const integer& ss);

// Voltage of a node of subsystem ss (kV).
real karvo_vnode(const integer& ss, const integer& node);
// Voltage of node n1 minus that of node n2 (kV).
real karvo_vvdc(const integer& ss, const integer& n1, const integer& n2);
// The same from the latest solve of the subsystem being solved.
real karvo_vnewnode(const integer& node);
real karvo_vvdcnew(const integer& n1, const integer& n2);
// Branch current (kA) from the latest solution voltages at the instant that
// the fraction of the step and the flags select; sets storage::this_ to the
// branch's driving component.
real karvo_ivdcnew(const integer& ss, const integer& br, const real& fraction, const integer& by_change,
                   const integer& from_previous);
// Voltage across branch br of subsystem ss, v(ief) - v(iet) (kV).
real vbranch(const integer& ss, const integer& br);
// Current of branch br of subsystem ss (kA).
real cbranch(const integer& ss, const integer& br);
// Current from node n2 to node n1 through the first branch that joins them
// (kA); n1 = n2 measures the branch between n2 and ground. Kept for old
// meter code.
real cdc(const integer& n1, const integer& n2, const integer& ss);

// Conversions.
real e_btor(const logical& b);
logical e_rtob(const real& x);  // nint(x) /= 0
integer e_btoi(const logical& b);
logical e_itob(const integer& i);
// The low 16 bits of i as a signed value; with the flag set a negative
// value loses its top bit.
std::int16_t e_itoi2(const integer& i, const logical& flag);
// Records the identity of the component being executed when both parts are
// positive.
void component_id(const integer& id1, const integer& id2);
// Polar to rectangular (angle in degrees) and back.
real p2rx(const real& magnitude, const real& angle);
real p2ry(const real& magnitude, const real& angle);
real r2pm(const real& x, const real& y);
real r2pa(const real& x, const real& y);

// C = s * A * B with A n x m, B m x l, C n x l, all stored by columns; C
// must not share storage with A or B.
void mymatmul(const real* a, const real* b, const integer& n, const integer& m, const integer& l, real* c,
              const real& s);

// Status of the dense inverse.
enum MatrixStatus : integer { kMatrixInverted = 0, kMatrixSingular = 1 };

// Ainv = inverse of the n x n matrix A (A unchanged), through minv on the
// work vector (n*n reals) with the integer work tables l and m (n each).
// A singular matrix is warned about with the identity of the calling
// component, Ainv is cleared and kMatrixSingular is returned.
integer matinv(const real* a, real* ainv, const integer& n, const integer& unused, real* work, integer* l,
               integer* m);
// Gauss-Jordan inversion of the n x n matrix A in place, with complete
// pivoting; d is its determinant. A pivot of magnitude at most n rounding
// units of the largest element of A counts as zero: the matrix is singular,
// d is 0, A is left part-way transformed, a warning names the calling
// component and kMatrixSingular is returned.
integer minv(real* a, const integer& unused, const integer& n, real& d, integer* l, integer* m);

// Braced data blocks: a "{" line, the records, a "}" line, read from the
// current file through the line reader. readxy: n records of x(i) and y(i).
// readmatx: nrows records of ncols values, row i into a(i, 1..ncols) of a
// table of 100 rows (at most 100 rows can be read). Every malformed block
// ends the simulation quoting the last data line.
void karvo_readxy(const integer& n, real* x, real* y);
void karvo_readmatx(const integer& nrows, const integer& ncols, real* a);
inline constexpr integer kReadmatxRows = 100;

// Reports that the named component routine has been discontinued and ends
// the simulation.
[[noreturn]] void karvo_migrate(std::string_view name);

// Appends a harmonic impedance record of the given type for subsystem ss,
// its nodes and values cleared, and returns its number; a full table takes
// no further records (0 is returned).
integer harm_new_record(integer type, integer ss);

// Appends the harmonic impedance record of a branch element (type 9) for
// branch br of subsystem ss; a full table takes no further records.
void harm_branch_record(integer br, integer ss);

}  // namespace karvo
