// Cost of the control blocks per call: 1,000 instances of a mix of
// realp2, pi3, cmpxp5, karvo_x2comp and karvo_xondlay (200 of each, the
// comparator driving the on-delay as in the bundled case) stepped through
// the claim functions, with the run driver's pointer reset before every
// step. One benchmark iteration is one step of all 1,000 blocks.
//
// The same run times a minimal kernel: 1,000 claims of two stor locations
// with one multiply-add each, through the same claim function, behind the
// mix in the same step. Counters: "ns/call" (the mix), "ns/call minimal" and "ratio", the
// figure the mix is judged by (mix time over minimal time).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/bench_support.h"
#include "engine/controls/continuous.h"
#include "engine/controls/event_logic.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/run/reset.h"
#include "engine/base/run_state.h"

namespace karvo {
namespace {

constexpr integer kGroups = 200;  // 5 blocks each
constexpr integer kBlocks = 5 * kGroups;
constexpr real kDelt = 50e-6;

bool allocate_storage() {
  return bench::allocate_storage({.stor = kGroups * (2 + 3 + 5) + 2 * kBlocks + 8,  // the mix, then the minimal kernel
                                  .stori = kGroups + 8,
                                  .storf = 2 * kGroups + 8},
                                 kDelt);
}

void mix_step(integer iii) {
  const real base = std::sin(2.0e-3 * iii);
  for (integer k = 0; k < kGroups; ++k) {
    const real x = base + 1e-3 * k;
    const real a = realp2(2.0, 0.02, x);
    const real b = pi3(0.5, 0.01, -1.0, 1.0, 0.0, x - a);
    const real c = cmpxp5(1, 1.0, 0.7, 314.0, b);
    real cmp[2];
    karvo_x2comp(0, 0, c, 0.0, 1.0, 0.0, 0.0, cmp);
    real on[2];
    karvo_xondlay(0, 0.00045, cmp, on);
    benchmark::DoNotOptimize(on[0]);
  }
}

void BM_ControlMix(benchmark::State& state) {
  if (!allocate_storage()) {
    state.SkipWithError("allocation failed");
    return;
  }
  bench::time_against_minimal(state, kBlocks, "ns/call", [](integer iii) {
    bench::begin_step(iii, kDelt);
    mix_step(iii);
  });
}
BENCHMARK(BM_ControlMix)->Iterations(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace karvo
