// Cost per call of the transport delays and of the configured X-Y table:
// 1,000 instances of one block stepped through the claim functions, with
// the run driver's pointer resets before every step. One benchmark
// iteration is one step of all 1,000 instances.
//   delay/20, delayi/20: a delay of 20 samples (T = 20 delt); the cost
//     must not grow with the number of samples (one read, at most one
//     write per step), so the /200 variants must cost the same.
//   xytable_t_exe: 10 points, 3 columns, an input sweeping the table.
//
// The same run times a minimal kernel behind the block: 1,000 claims of
// two stor locations with one multiply-add each. Counters: "ns/call",
// "ns/call minimal" and "ratio" (block time over minimal time), the figure
// the block is judged by.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>

#include "engine/base/run_state.h"
#include "engine/controls/delays_timers.h"
#include "engine/controls/playback.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {
namespace {

constexpr integer kInstances = 1000;
constexpr real kDelt = 50e-6;

bool allocate_storage(integer stor_per_instance) {
  reset_process_state();
  for (integer k = 1; k <= 70; ++k) ndde::e_ndim(k) = 0;
  ndde::e_ndim(1) = 1;
  ndde::e_ndim(2) = 1;
  ndde::e_ndim(15) = 1;
  ndde::e_ndim(19) = 2;
  ndde::e_ndim(10) = kInstances * (stor_per_instance + 2) + 8;  // the block, then the minimal kernel
  ndde::e_ndim(63) = kInstances * XyTableLayout::kBlock + 8;    // rtcf
  for (integer k : {23, 24, 25, 26, 27, 28, 29, 30, 51, 52, 59, 60, 61, 62, 64}) ndde::e_ndim(k) = 1;
  integer status = 0;
  allocate_nd(status);
  if (status != 0) return false;
  e_s1::delt = kDelt;
  return true;
}

void begin_step(integer iii) {
  e_s1::time = iii * kDelt;
  e_s1::timezero = iii == 0;
  karvo_resetdsd();
}

void minimal_step(integer iii) {
  const real base = 1e-6 * iii;
  for (integer k = 0; k < kInstances; ++k) {
    Loc<real> s = claim_stor(2);
    s(2) = s(2) * 0.5 + base;
  }
  benchmark::DoNotOptimize(e_s2::stor(1));
}

void timed(benchmark::State& state, integer stor_per_instance, const std::function<void()>& configure,
           const std::function<void(integer)>& block_step) {
  if (!allocate_storage(stor_per_instance)) {
    state.SkipWithError("allocation failed");
    return;
  }
  e_s1::timezero = true;
  karvo_resetdsd();
  if (configure) configure();
  using clock = std::chrono::steady_clock;
  double block_s = 0.0;
  double minimal_s = 0.0;
  integer iii = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    begin_step(iii);
    block_step(iii);
    const auto t1 = clock::now();
    minimal_step(iii);
    const auto t2 = clock::now();
    const double b = std::chrono::duration<double>(t1 - t0).count();
    block_s += b;
    minimal_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(b);
    ++iii;
  }
  const double calls = static_cast<double>(state.iterations()) * kInstances;
  state.counters["ns/call"] = block_s / calls * 1e9;
  state.counters["ns/call minimal"] = minimal_s / calls * 1e9;
  state.counters["ratio"] = minimal_s > 0.0 ? block_s / minimal_s : 0.0;
  reset_process_state();
}

void BM_Delay(benchmark::State& state) {
  const integer n = static_cast<integer>(state.range(0));
  timed(state, n + 2, nullptr, [n](integer iii) {
    const real x = std::sin(1e-3 * iii);
    for (integer k = 0; k < kInstances; ++k) benchmark::DoNotOptimize(delay(n * kDelt, n, x + 1e-3 * k));
  });
}
BENCHMARK(BM_Delay)->Arg(20)->Arg(200)->Iterations(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Delayi(benchmark::State& state) {
  const integer n = static_cast<integer>(state.range(0));
  timed(state, n + 3, nullptr, [n](integer iii) {
    const real x = std::sin(1e-3 * iii);
    for (integer k = 0; k < kInstances; ++k) benchmark::DoNotOptimize(delayi(n * kDelt, n, x + 1e-3 * k));
  });
}
BENCHMARK(BM_Delayi)->Arg(20)->Arg(200)->Iterations(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_XytableT(benchmark::State& state) {
  static std::array<real, 110> table{};
  for (integer i = 1; i <= 10; ++i) {
    table[static_cast<std::size_t>(i - 1)] = i * i;
    for (integer c = 1; c <= 3; ++c) table[static_cast<std::size_t>(10 * c + i - 1)] = c * std::sqrt(i);
  }
  timed(
      state, 0,
      [] {
        for (integer k = 0; k < kInstances; ++k) xytable_t_cfg(10, 3, table.data());
      },
      [](integer iii) {
        real out[10];
        for (integer k = 0; k < kInstances; ++k) {
          const real x = 50.0 + 55.0 * std::sin(1e-3 * iii + 1e-2 * k);
          xytable_t_exe(10, 3, 0, x, out);
          benchmark::DoNotOptimize(out[0]);
        }
      });
}
BENCHMARK(BM_XytableT)->Iterations(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace karvo
