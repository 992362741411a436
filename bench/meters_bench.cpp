// Cost of the power, RMS and peak meters per call: for each meter, 1,000
// instances stepped through the claim functions on a small three-phase
// network whose voltages and currents change every step, with the run
// driver's pointer reset before every step. One benchmark iteration is one
// step of all 1,000 instances.
//
// The same run times a minimal kernel behind the meters: 1,000 claims of
// two stor locations with one multiply-add each, through the same claim
// function. Counters: "ns/call" (the meter), "ns/call minimal" and
// "ratio", the figure the meter is judged by (meter time over minimal
// time).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/bench_support.h"
#include "engine/controls/meters.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/run/reset.h"
#include "engine/base/run_state.h"

namespace karvo {
namespace {

constexpr integer kInstances = 1000;
constexpr real kDelt = 50e-6;
constexpr real kW = 314.15926535897932;

// Nodes 1-3 and 4-6 of one subsystem; branches 1-3 from node k to node
// k + 3.
bool allocate_network() {
  if (!bench::allocate_storage({.nodes = 6,
                                 .branches = 3,
                                 .sparsity = 37,
                                 .stor = kInstances * 35 + 2 * kInstances + 8,  // the meter, then the minimal kernel
                                 .stori = 8,
                                 .storf = 2 * kInstances + 8},
                                kDelt))
    return false;
  int2::nmat = 1;
  e_s0::mbus(1) = 6;
  int2::insb(1) = 3;
  for (integer k = 1; k <= 3; ++k) {
    branches::ief(k, 1) = k;
    branches::iet(k, 1) = k + 3;
  }
  return true;
}

void begin_step(integer iii) {
  bench::begin_step(iii, kDelt);
  for (integer k = 1; k <= 3; ++k) {
    const real a = kW * e_s1::time - (k - 1) * 2.0943951023931953;
    e_s0::vdc(k, 1) = 10.0 * std::cos(a);
    e_s0::vdc(k + 3, 1) = 9.0 * std::cos(a - 0.05);
    branches::cbr(k, 1) = 2.0 * std::cos(a - 0.6);
  }
}

real vdc(integer n) { return e_s0::vdc(n, 1); }
real cbr(integer b) { return branches::cbr(b, 1); }

template <class Meter>
void meter_bench(benchmark::State& state, Meter meter) {
  if (!allocate_network()) {
    state.SkipWithError("allocation failed");
    return;
  }
  bench::time_against_minimal(state, kInstances, "ns/call", begin_step, [&meter](integer) {
    for (integer k = 0; k < kInstances; ++k) benchmark::DoNotOptimize(meter());
  });
}

// One benchmark per meter; the call is inlined into the timed loop.
#define METER_BENCH(name, ...)                                  \
  void BM_##name(benchmark::State& state) {                     \
    meter_bench(state, [] { return static_cast<real>(__VA_ARGS__); }); \
  }                                                             \
  BENCHMARK(BM_##name)->Iterations(4000)->UseManualTime()->Unit(benchmark::kMicrosecond)

METER_BENCH(vm3ph2, vm3ph2(1, 1, 2, 3, 0.02));
METER_BENCH(p3ph3, p3ph3(1, 1, 2, 3, 0.02, 0));
METER_BENCH(q3ph3, q3ph3(1, -1, 2, 3, 0.02, 0));
METER_BENCH(p3ph2, p3ph2(1, 1, 2, 3, 4, 5, 6, 0.02));
METER_BENCH(q3ph2, q3ph2(1, 1, 2, 3, 4, 5, 6, 0.02));
METER_BENCH(rms3, rms3(vdc(1), 0.02));
METER_BENCH(rms3ph, rms3ph(vdc(1), vdc(2), vdc(3)));
METER_BENCH(phas3p, [] {
  real v = 0, i = 0;
  return phas3p(vdc(1), vdc(2), vdc(3), cbr(1), cbr(2), cbr(3), v, i);
}());
METER_BENCH(v1max4, v1max4(vdc(1), 10.0));
METER_BENCH(vmea35, [] {
  real out = 0;
  vmea35(1, 2, 3, 1, 0.0, 12.0, kW, out);
  return out;
}());
METER_BENCH(pqvi1ph, [] {
  pqvi1ph(1, 1, 1, 0.02);
  return storage::storf(1);
}());

}  // namespace
}  // namespace karvo
