// Cost per step of the on-line frequency scanner (N = 7, 63 and 255
// harmonics, anti-aliasing filter off and on) and of a tenth-order filter
// between designs: 100 instances of one block stepped through the claim
// functions, with the run driver's pointer reset before every step. One
// benchmark iteration is one step of all 100 instances; f0 = 30 Hz and
// delt = 50 us, so the scanner samples every 1.3 to 41 steps and the
// transform's cost is spread over the steps between samples.
//
// The same run times a minimal kernel: 100 claims of two stor locations
// with one multiply-add each, behind the blocks in the same step. Counters:
// "ns/step" per instance (the block), "ns/step minimal" and "ratio" (block
// time over minimal time), the figure the block is judged by.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

#include "bench/bench_support.h"
#include "engine/controls/fft.h"
#include "engine/controls/filters.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/run/reset.h"
#include "engine/base/run_state.h"

namespace karvo {
namespace {

constexpr integer kInstances = 100;
constexpr real kDelt = 50e-6;
constexpr real kF0 = 30.0;

bool allocate_storage() {
  return bench::allocate_storage(
      {.stor = kInstances * (49 + 2 * 512 + 2) + 2 * kInstances + 8, .stori = 8, .storf = kInstances * 122 + 8}, kDelt);
}

// Times `block` (all instances of one step) against the minimal kernel.
void time_block(benchmark::State& state, const std::function<void(integer iii, real x)>& block) {
  if (!allocate_storage()) {
    state.SkipWithError("allocation failed");
    return;
  }
  bench::time_against_minimal(state, kInstances, "ns/step", [&block](integer iii) {
    e_s1::firststep = iii == 0;
    bench::begin_step(iii, kDelt);
    block(iii, std::sin(2 * 3.141592653589793 * kF0 * 3 * iii * kDelt));
  });
}

void BM_Ftn180(benchmark::State& state) {
  const integer n = static_cast<integer>(state.range(0));
  const integer filter = static_cast<integer>(state.range(1));
  std::vector<real> mag(static_cast<std::size_t>(n)), ph(static_cast<std::size_t>(n));
  time_block(state, [&](integer, real x) {
    for (integer k = 0; k < kInstances; ++k) {
      integer slot = 0;
      real dc = 0.0;
      ftn180(1, 0, n, filter, 0, kF0, x + 1e-3 * k, slot, mag.data(), ph.data(), dc);
      benchmark::DoNotOptimize(dc);
    }
  });
}
BENCHMARK(BM_Ftn180)
    ->ArgsProduct({{7, 63, 255}, {0, 1}})
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Filn15Order10(benchmark::State& state) {
  time_block(state, [&](integer, real x) {
    for (integer k = 0; k < kInstances; ++k) {
      real y = 0.0;
      filn15(10, 200.0, 2.0, 1.0, 2, 3, 1, x + 1e-3 * k, y);
      benchmark::DoNotOptimize(y);
    }
  });
}
BENCHMARK(BM_Filn15Order10)->Iterations(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace karvo
