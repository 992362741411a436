// Lines modelled by finite differences in time and space: the constants
// reader with its segmentation, the recursive-convolution kernels of the
// series-impedance fit and the dense inverse of the update matrices.
#pragma once

#include <complex>
#include <string_view>

#include "engine/base/farray.h"
#include "engine/base/types.h"
#include "engine/lines/line_setup.h"

namespace karvo {

// The conductor count of an FDTD line's model keyword record (columns 7-8)
// must equal the circuit's n: the conductor-count report otherwise. Checked
// before any table space is claimed for the line.
void mfdtd_conductors(const LineBlock& blk, const FStr<200>& keyword, integer n);
// The constants of FDTD line `line` (conductor count n of the section,
// checked by mfdtd_conductors, name `name`) after its keyword record, up to
// its terminal conductance in e_s7::dm.
void mfdtd(LineBlock& blk, integer line, integer n, std::string_view name);

// Kernels of the fit of line `line` (np poles, n conductors, time step dt).
void mgama(const integer& np, const integer& n, const integer& line);
void mzeta1(const integer& np, const integer& n, const real& dt, const integer& line);
void mxhi1(const integer& np, const integer& n, const real& dt, const integer& line);
void mzeta2(const integer& np, const real& dt, const integer& line);
void mxhi2(const integer& np, const real& dt, const integer& line);

// Inverts in place the n-by-n slice of `table` that belongs to `line`
// (Gauss-Jordan elimination with full pivoting); a singular matrix ends
// the simulation with "Singular matrix.".
void mmat_inv(FArray<real, 3>& table, const integer& n, const integer& line);

// Advances the loss convolution states e_tldyn::psiimfd of one segment of
// FDTD line L by a step (io1, io2, io3: its currents one, two and three
// steps back; decay: the factors exp(alpha_p dt) of the line's poles over
// the step, the same for every segment) and sets their weighted sum
// e_tldyn::psisummfd.
void mpsi(const integer& npoles, const integer& n, const FArray<real, 1>& io1, const FArray<real, 1>& io2,
          const FArray<real, 1>& io3, const FArray<complex, 1>& decay, const integer& L);

// a / b by the scaled method: the divisor is divided by the larger of its
// two parts first, so that no square of a part overflows or underflows.
complex scaled_div(complex a, complex b);

}  // namespace karvo
