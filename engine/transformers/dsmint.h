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
// when a pivot is below 1e-20 in magnitude.
bool gauss_jordan_invert(real* a, std::int64_t ld, integer n);

// Cleans up the B-H points umec::xt, umec::yt of a set whose saturation is
// enabled (umec::satenab(set) = 1): drops leading points without a positive
// H, ends the curve at a point without a positive B, drops points whose
// segment is not flatter than the one before (warning when it is steeper)
// and sets umec::msl1(set) to the slope of the first point. With no
// positive H at all the saturation is disabled with a warning. A set whose
// saturation is not enabled is left as it is.
void umec_bh_cleanup(integer set);

}  // namespace karvo
