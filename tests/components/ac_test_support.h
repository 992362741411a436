// Shared helpers of the AC component tests: phasors of sampled waves and
// the model-defined branches of the three-phase sources.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "engine/storage/modules.h"
#include "tests/network/network_builder.h"

namespace karvo::actest {

constexpr double kPi = 3.141592653589793;
using cplx = std::complex<double>;

// Phasor of the fundamental (angular frequency w) of samples v(k) taken at
// times t(k) over whole periods with a whole number of samples per
// period, as A e^(j phi) for v = A sin(w t + phi).
inline cplx phasor(const std::vector<double>& t, const std::vector<double>& v, double w) {
  double a = 0;
  double b = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    a += v[k] * std::sin(w * t[k]);
    b += v[k] * std::cos(w * t[k]);
  }
  return cplx(a, b) * (2.0 / static_cast<double>(v.size()));
}

// Relative distance of two phasors.
inline double rel(cplx got, cplx want) { return std::abs(got - want) / std::abs(want); }

// A model-defined switch branch (letter "D") between f and t.
inline integer d_branch(integer ss, integer f, integer t) {
  const integer b = nettest::add_branch(ss, nettest::Branch{.from = f, .to = t, .sw = true});
  branches::defrdbr(b, ss) = true;
  return b;
}

// The six branches of a three-phase source at phase nodes 1, 2, 3 of ss,
// neutral at ground: phases A, B, C from ground, then A-B, B-C, C-A.
struct SixBranches {
  integer a, b, c, ab, bc, ca;
};
inline SixBranches source_branches(integer ss) {
  SixBranches s{};
  s.a = d_branch(ss, 0, 1);
  s.b = d_branch(ss, 0, 2);
  s.c = d_branch(ss, 0, 3);
  s.ab = d_branch(ss, 1, 2);
  s.bc = d_branch(ss, 2, 3);
  s.ca = d_branch(ss, 3, 1);
  return s;
}

}  // namespace karvo::actest
