// Coupled-winding sets: the routines of the "TRANSFORMERS:" reader that the
// configuration routines and the tests use as well (the reader itself,
// dsmint, is declared for case input in engine/input/transformer_input.h).
#pragma once

#include <cstdint>

#include "engine/base/types.h"

namespace karvo {

// Inverts the leading n x n block of the column-major matrix a (element
// (i, j) at a[(j - 1) * ld + (i - 1)]) in place by Gauss-Jordan elimination
// without row or column exchanges. Returns false, leaving a part-eliminated,
// when a pivot is below pivot_limit in magnitude.
bool gauss_jordan_invert(real* a, std::int64_t ld, integer n, real pivot_limit = 1e-20);

// Adds the stamp of the winding matrix y (N x N, N = e_s5::msiz(set),
// column-major with leading dimension ld) of a set to the conductance
// matrix of subsystem ss, at the positions of the set's windings.
void stamp_winding_matrix(integer set, integer ss, const real* y, std::int64_t ld);

// Replaces the winding matrix of a set during a run: the conductance matrix
// of subsystem ss (completed, its diagonal holding each node's total
// conductance) takes the difference between y (N x N, column-major with
// leading dimension ld) and e_s5::hm(., ., set), hm becomes y, and the
// subsystem's start row is lowered to the first node of the set, so that
// the next triangularization refactorises from there.
void replace_winding_matrix(integer set, integer ss, const real* y, std::int64_t ld);

// Cleans up the B-H points umec::xt, umec::yt of a set whose saturation is
// enabled (umec::satenab(set) = 1): drops leading points without a positive
// H, ends the curve at a point without a positive B, drops points whose
// segment is not flatter than the one before (warning when it is steeper)
// and sets umec::msl1(set) to the slope of the first point. With no
// positive H at all the saturation is disabled with a warning. A set whose
// saturation is not enabled is left as it is. configured: the warnings of a
// configuration routine (component identity, nothing on the output unit).
void umec_bh_cleanup(integer set, bool configured = false);

}  // namespace karvo
