// What the benchmarks share: the minimal kernel every control block is
// judged against and the loop that times both in the same run, and the
// minimal step of the R-L-C ladder that the network's step and whole runs
// are judged against.
//
// The minimal kernel is `instances` claims of two stor locations with one
// multiply-add each, through the same claim function as the blocks; it
// claims behind the block in the same step, so neither touches the other's
// state. The loop reports "<per>" (block time per instance), "<per>
// minimal" and "ratio" (block time over minimal time), the figure the
// block is judged by.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/base/run_state.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo::bench {

// The dimensions of a benchmark's process: one subsystem of `nodes` nodes
// and `branches` branches, the storage the blocks claim, one location for
// every other storage kind.
struct BenchDims {
  integer nodes = 1;         // nd1
  integer branches = 1;      // nd15
  integer sparsity = 2;      // nd19
  integer stor = 8;          // nd10
  integer stori = 1;         // nd28
  integer storf = 1;         // nd29
  integer rtcf = 1;          // nd63
};

// A fresh process state allocated to d, with the time step delt. False
// when the allocation failed.
inline bool allocate_storage(const BenchDims& d, real delt) {
  reset_process_state();
  for (integer k = 1; k <= 70; ++k) ndde::e_ndim(k) = 0;
  ndde::e_ndim(1) = d.nodes;
  ndde::e_ndim(2) = 1;
  ndde::e_ndim(15) = d.branches;
  ndde::e_ndim(19) = d.sparsity;
  ndde::e_ndim(10) = d.stor;
  ndde::e_ndim(28) = d.stori;
  ndde::e_ndim(29) = d.storf;
  ndde::e_ndim(63) = d.rtcf;
  for (integer k : {23, 24, 25, 26, 27, 30, 51, 52, 59, 60, 61, 62, 64}) ndde::e_ndim(k) = 1;
  integer status = 0;
  allocate_nd(status);
  if (status != 0) return false;
  e_s1::delt = delt;
  return true;
}

// The run driver's start of step iii: the time, the first-step flag and
// the claim pointers reset.
inline void begin_step(integer iii, real delt) {
  e_s1::time = iii * delt;
  e_s1::timezero = iii == 0;
  karvo_resetdsd();
}

inline void minimal_step(integer iii, integer instances) {
  const real base = 1e-6 * iii;
  for (integer k = 0; k < instances; ++k) {
    Loc<real> s = claim_stor(2);
    s(2) = s(2) * 0.5 + base;
  }
  benchmark::DoNotOptimize(e_s2::stor(1));
}

// Runs the benchmark's iterations: step iii calls untimed(iii), then times
// block(iii) (all instances of one step), then the minimal kernel. Sets
// the counters and clears the process state at the end.
template <class Untimed, class Block>
void time_against_minimal(benchmark::State& state, integer instances, const char* per, Untimed untimed,
                          Block block) {
  using clock = std::chrono::steady_clock;
  double block_s = 0.0;
  double minimal_s = 0.0;
  integer iii = 0;
  for (auto _ : state) {
    untimed(iii);
    const auto t0 = clock::now();
    block(iii);
    const auto t1 = clock::now();
    minimal_step(iii, instances);
    const auto t2 = clock::now();
    const double b = std::chrono::duration<double>(t1 - t0).count();
    block_s += b;
    minimal_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(b);
    ++iii;
  }
  const double calls = static_cast<double>(state.iterations()) * instances;
  state.counters[per] = block_s / calls * 1e9;
  state.counters[std::string(per) + " minimal"] = minimal_s / calls * 1e9;
  state.counters["ratio"] = minimal_s > 0.0 ? block_s / minimal_s : 0.0;
  reset_process_state();
}

// The same with nothing untimed before the block.
template <class Block>
void time_against_minimal(benchmark::State& state, integer instances, const char* per, Block block) {
  time_against_minimal(state, instances, per, [](integer) {}, block);
}

// The least work a step of the plain ladder needs, factored once: the
// right-hand side from the history currents, forward elimination and back
// substitution over the banded (tridiagonal) factor, and the history update
// of every R-L and C branch, fused into one forward and one backward sweep
// over contiguous arrays. It solves the same circuit with the same
// trapezoidal rule as the engine's ladder in network_bench.cpp, so the engine's step is
// judged by its time against this one. From zero state it is the plain
// recurrence, whose first solve covers -dt .. 0; the engine with chatter
// removal on begins instead with a half step at time zero, so to compare
// values the kernel is started from the engine's point with start_from.
// (Internal linkage, as where it was first written: each benchmark file
// compiles its own copy, optimised in its own unit.)
namespace {
class MinimalLadder {
 public:
  MinimalLadder(integer n, real dt) : n_(n), d_(n), l_(n), v_(n), y_(n), hs_(n), hc_(n) {
    gs_ = 1.0 / (0.1 + 2.0 * 1e-3 / dt);  // series R-L companion conductance
    ks_ = gs_ * (2.0 * 1e-3 / dt - 0.1);  // its history weight of the current
    gc_ = 2.0 * 1e-6 / dt;                // shunt C companion conductance (1 uF)
    // Diagonal: C at every node, the source resistance at node 1, the
    // load at node N, the series branches on both sides.
    std::vector<real> diag(n, gc_);
    diag[0] += 1.0;
    diag[n - 1] += 1.0 / 100.0;
    for (integer k = 0; k + 1 < n; ++k) {
      diag[k] += gs_;
      diag[k + 1] += gs_;
    }
    // LDL^T of the symmetric tridiagonal matrix with off-diagonal -gs.
    d_[0] = 1.0 / diag[0];
    for (integer k = 1; k < n; ++k) {
      l_[k] = -gs_ * d_[k - 1];
      d_[k] = 1.0 / (diag[k] + gs_ * l_[k]);
    }
  }

  // One step: history injections into the right-hand side while
  // eliminating forward, then back substitution with the branch currents
  // and their history terms formed as each voltage becomes known.
  // Always inlined into the caller's loop: out of line (as soon as a unit
  // calls it from two places) the same step takes over 1.6 times as long
  // (N = 1000: 7.6 us against 4.5 us; restrict-qualified pointers do not
  // recover it), which would move the yardstick.
  [[gnu::always_inline]] void step() {
    const integer n = n_;
    real* y = y_.data();
    real* v = v_.data();
    real* hs = hs_.data();
    real* hc = hc_.data();
    const real* l = l_.data();
    const real* d = d_.data();
    // Node k receives -hs[k] (series branch k leaves it), +hs[k-1] (series
    // branch k-1 enters it) and -hc[k] (its capacitor).
    y[0] = 100.0 - hs[0] - hc[0];
    for (integer k = 1; k < n; ++k) {
      y[k] = hs[k - 1] - hs[k] - hc[k] - l[k] * y[k - 1];  // hs[n - 1] stays 0
    }
    v[n - 1] = y[n - 1] * d[n - 1];
    hc[n - 1] = -(2.0 * gc_ * v[n - 1] + hc[n - 1]);
    for (integer k = n - 2; k >= 0; --k) {
      v[k] = y[k] * d[k] - l[k + 1] * v[k + 1];
      const real u = v[k] - v[k + 1];
      const real i = gs_ * u + hs[k];
      hs[k] = gs_ * u + ks_ * i;
      hc[k] = -(2.0 * gc_ * v[k] + hc[k]);
    }
  }

  // Continues from an accepted point instead of zero state: node voltages
  // v, series branch currents is (node k to k + 1) and capacitor currents
  // ic (node k to ground), 0-based; the history terms of the next step are
  // formed from them as step() forms them.
  void start_from(const real* v, const real* is, const real* ic) {
    for (integer k = 0; k < n_; ++k) {
      v_[k] = v[k];
      hc_[k] = -(gc_ * v[k] + ic[k]);
      hs_[k] = k + 1 < n_ ? gs_ * (v[k] - v[k + 1]) + ks_ * is[k] : 0.0;
    }
  }

  real voltage(integer node) const { return v_[node - 1]; }

 private:
  integer n_;
  real gs_ = 0.0, ks_ = 0.0, gc_ = 0.0;
  std::vector<real> d_, l_, v_, y_, hs_, hc_;
};
}  // namespace

}  // namespace karvo::bench
