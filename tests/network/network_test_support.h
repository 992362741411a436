// Test fixture of the network-solution tests: a fresh engine state with the
// console bound to a string, and helpers to read the factor matrix and to
// factorize a dense matrix the reference way.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/base/format.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "engine/storage/matrices.h"
#include "tests/network/network_builder.h"

namespace karvo::nettest {

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
  }
  void TearDown() override { reset_process_state(); }

  std::string console() const { return out_.str(); }
  // The console's lines.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream s(out_.str());
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
  }

  std::istringstream in_;
  std::ostringstream out_;
};

// A free-format line as the engine writes it.
inline std::string free_line(std::initializer_list<FValue> v) { return free_format(v); }

// Dense n x n matrix, (row, col) 1-based.
struct Dense {
  integer n;
  std::vector<real> a;
  explicit Dense(integer size) : n(size), a(static_cast<std::size_t>(size) * size, 0.0) {}
  real& operator()(integer r, integer c) { return a[static_cast<std::size_t>((r - 1) * n + (c - 1))]; }
  real operator()(integer r, integer c) const { return a[static_cast<std::size_t>((r - 1) * n + (c - 1))]; }
};

// The working matrix of subsystem ss as the triangularization forms it:
// minus gm off the diagonal, gm plus ggin on it, plus the switch branches.
inline Dense working_matrix(integer ss) {
  const integer n = e_s0::mbus(ss);
  Dense w(n);
  FView<real, 2> gm;
  e_s0::assign_gm_ptr(ss, gm);
  for (integer r = 1; r <= n; ++r)
    for (integer c = 1; c <= n; ++c) w(r, c) = r == c ? gm(r, c) + e_s0::ggin(r, ss) : -gm(r, c);
  for (integer k = 1; k <= branches::nsw(ss); ++k) {
    const integer b = branches::brnsw(k, ss);
    const integer f = branches::ief(b, ss);
    const integer t = branches::iet(b, ss);
    const real g = branches::geq(b, ss);
    if (f == 0 || t == 0) {
      const integer p = f + t;
      w(p, p) += g;
    } else {
      w(f, f) += g;
      w(t, t) += g;
      w(f, t) -= g;
      w(t, f) -= g;
    }
  }
  return w;
}

// Reference factors in the layout of rdc: L(i, j) below the diagonal,
// 1 / L(i, i) on it, U(i, j) above it (A = L U, U unit upper).
inline Dense reference_factors(const Dense& a) {
  const integer n = a.n;
  Dense l(n);
  Dense u(n);
  Dense out(n);
  for (integer i = 1; i <= n; ++i) {
    for (integer j = 1; j <= i; ++j) {
      real s = a(i, j);
      for (integer k = 1; k < j; ++k) s -= l(i, k) * u(k, j);
      l(i, j) = s;
    }
    for (integer j = i + 1; j <= n; ++j) {
      real s = a(i, j);
      for (integer k = 1; k < i; ++k) s -= l(i, k) * u(k, j);
      u(i, j) = s / l(i, i);
    }
  }
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) out(i, j) = j < i ? l(i, j) : (j == i ? 1.0 / l(i, i) : u(i, j));
  return out;
}

inline Dense factors_of(integer ss) {
  const integer n = e_s0::mbus(ss);
  Dense f(n);
  FView<real, 2> rdc;
  e_s0::assign_rdc_ptr(ss, rdc);
  for (integer r = 1; r <= n; ++r)
    for (integer c = 1; c <= n; ++c) f(r, c) = rdc(r, c);
  return f;
}

// True at the positions of the factor pattern of ss (diagonal and lists).
inline bool in_pattern(integer ss, integer r, integer c) {
  if (r == c) return true;
  for (integer k = sparse::ubegin(r, ss); k <= sparse::uend(r, ss); ++k)
    if (sparse::ucol(k, ss) == c) return true;
  for (integer k = sparse::lbegin(r, ss); k <= sparse::lend(r, ss); ++k)
    if (sparse::lcol(k, ss) == c) return true;
  return false;
}

}  // namespace karvo::nettest
