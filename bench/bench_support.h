// What the control-library benchmarks share: the minimal kernel every block
// is judged against and the loop that times both in the same run.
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

}  // namespace karvo::bench
