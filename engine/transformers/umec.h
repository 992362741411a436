// The saturable (UMEC) core of a coupled-winding set: the magnetic
// equivalent circuit of its limbs, leakage paths, yokes, outer limbs and
// air return paths, the winding matrix its linear core gives, and in
// saturation the winding matrix of the segments its branches are on and
// the compensating currents that carry the rest of its current.
#pragma once

#include <array>

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {

// Most magnetic branches of a core; the work arrays of the core routines
// are fixed at this size so that no step allocates.
inline constexpr integer kCoreBranches = 23;

// Windings and magnetic branches of each core type 0 .. 5: the core model
// holds only these combinations.
inline constexpr std::array<std::array<integer, 2>, 6> kCoreShapes = {
    {{6, 15}, {6, 17}, {6, 19}, {2, 5}, {3, 7}, {4, 9}}};

// A 1-based work vector of kCoreBranches entries.
struct CoreVector {
  real a[kCoreBranches] = {};
  real& operator()(integer i) { return a[i - 1]; }
  const real& operator()(integer i) const { return a[i - 1]; }
};

// A 1-based column-major work matrix of kCoreBranches x kCoreBranches. A
// default-initialised one is not cleared (the core routines write every
// entry they read); value-initialise it (CoreMatrix m{}) for zeros.
struct CoreMatrix {
  real a[kCoreBranches * kCoreBranches];
  real& operator()(integer i, integer j) { return a[(j - 1) * kCoreBranches + (i - 1)]; }
  const real& operator()(integer i, integer j) const { return a[(j - 1) * kCoreBranches + (i - 1)]; }
};

// Fills the leading N x N block of hs (N = e_s5::msiz(set)) with the
// inverse-inductance matrix (1/H) of the set's linear core. A core whose
// permeance network cannot be inverted, or whose limb or yoke length is
// not positive, is a data error naming the set.
void admf(const integer& set, FArray<real, 2>& hs);

// Inverts the leading n x n block of a in place by Gauss-Jordan exchange
// without pivoting; flag = 1 when a pivot below 1e-20 (or not a number)
// was skipped, else 0.
void shipco(CoreMatrix& a, integer n, integer& flag);

// c (m x r) = a (m x l) * b (l x r); k is not used.
void matmat(integer m, integer l, integer k, integer r, const CoreMatrix& a, const CoreMatrix& b, CoreMatrix& c);

// Operating point of a branch on the set's B-H curve: from its flux phi the
// mmf f, the segment flag (0 on the first segment) and the chord
// permeance p.
void permpt(integer set, real phi, real& f, integer& flag, real area, real length, real& p);
// The same from the branch mmf f: the flux phi, the flag and p.
void permtp(integer set, real f, real& phi, integer& flag, real area, real length, real& p);

// The core of one set of subsystem ss at the instant just solved: limb
// fluxes, branch operating points, umec::fininjs(., set) and, when the
// segments the branches are on call for another one, the set's winding
// matrix in the network (replace_winding_matrix, which lowers the
// subsystem's start row for the refactorization).
void injcal(const integer& ss, const integer& set);

}  // namespace karvo
