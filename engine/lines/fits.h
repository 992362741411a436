// Rational fits of the frequency-dependent line models turned into
// recursive convolutions.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Poles (and zeros) of the frequency-dependent models from this magnitude
// on stand for ones at infinity: they are folded into the constant parts.
constexpr real kFitPoleLimit = 1e15;
// A decay rate below this is no decay at all: the convolution would never
// forget its input, and its weights divide by it.
constexpr real kFitSmallestPole = 1e-12;

// Partial-fraction expansion of k prod(1 + s/z) / prod(1 + s/p) (flag 1:
// k is the value at zero frequency) or of k prod(s + z) / prod(s + p) (any
// other flag), with the nz zeros e_s7::z(1 .. nz) and np poles
// e_s7::p(1 .. np) given as positive decay rates, nz <= np: the residues go
// to e_s7::a(1 .. np) and the constant term to c0; k is scaled in place.
// The poles must be distinct: equal poles leave a and c0 at 0 and return
// false.
bool frac(const integer& nz, const integer& np, real& k, real& c0, const integer& flag);

// The weights of the recursive convolution y_n = alpha y_(n-1) + lambda u_n
// + mu u_(n-1) of an input u, linear over each step of dt, with the kernel
// e^(-q t) (unit residue): alpha = e^(-q dt), lambda = (1 - (1 - alpha)/(q
// dt))/q, mu = ((1 - alpha)/(q dt) - alpha)/q, by their series where q dt
// is small. q must not be 0.
struct ConvolutionWeights {
  complex alpha;
  complex lambda;
  complex mu;
  complex integral;  // (1 - alpha)/q: the kernel integrated over one step
};
ConvolutionWeights convolution_weights(complex q, real dt);

}  // namespace karvo
