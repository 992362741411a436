// Cost of one time step of a capacitor bank with six metal-oxide
// arresters driven into conduction every half cycle: a 60 Hz three-phase
// source of 10 kV peak behind 0.5 ohm and 10 mH per phase feeds a bank of
// 10 uF per phase to ground; an arrester from each phase to ground
// (conducting above 6 kV) and one between each pair of phases (the same
// characteristic scaled by sqrt 3). Every change of an arrester's segment
// inside a step is found at its interpolated instant, switched there and
// solved again.
//
// The minimal kernel timed in the same run is the same network with the
// six arrester branches left as open switch branches and no arrester
// model called. Counters: "solves/step", "triang/step" (substitutions and
// factorizations per step with the arresters), "us/step", "us/step
// minimal" and "ratio", the figure the arresters are judged by (time per
// step with the arresters over the minimal kernel's).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <sstream>

#include "engine/base/units.h"
#include "engine/components/arrester.h"
#include "engine/components/vsrc.h"
#include "engine/run/reset.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

std::istringstream console_in;
std::ostringstream console_out;

constexpr real kOmega = 376.99111843077515;  // 60 Hz
constexpr integer kNever = 2000000000;

struct Bank {
  std::array<integer, 3> sources{};
  std::array<integer, 6> arresters{};
};

// The network; arresters: configure the six arresters (their
// configuration pass included).
Bank build(bool arresters) {
  using namespace nettest;
  reset_process_state();
  bind_console(console_in, console_out);
  allocate(Dims{.nodes = 6, .branches = 16, .storl = 8, .stori = 64, .stor = 6 * 40, .storf = 64, .rtci = 8,
                .rtcf = 6 * 12},
           50e-6);
  set_nodes(1, 6);
  Bank b;
  for (integer p = 1; p <= 3; ++p) {
    b.sources[p - 1] = add_branch(1, Branch{.from = 0, .to = p, .r = 0.5});
    branches::source(b.sources[p - 1], 1) = true;
    add_branch(1, Branch{.from = p, .to = p + 3, .l = 10e-3});
    add_branch(1, Branch{.from = p + 3, .to = 0, .c = 10.0});
  }
  const integer ends[6][2] = {{4, 0}, {5, 0}, {6, 0}, {4, 5}, {5, 6}, {6, 4}};
  for (int k = 0; k < 6; ++k)
    b.arresters[k] = add_branch(1, Branch{.from = ends[k][0], .to = ends[k][1], .sw = true});
  if (arresters) {
    std::array<real, 100> i{};
    std::array<real, 100> v{};
    const real pi[] = {0.001, 0.01, 0.1, 1.0, 10.0};
    const real pv[] = {6.0, 8.0, 8.5, 9.0, 10.0};
    for (int k = 0; k < 5; ++k) {
      i[k] = pi[k];
      v[k] = pv[k];
    }
    for (int k = 0; k < 6; ++k)
      arresterzno_cfg(1, b.arresters[k], 1, k < 3 ? 1.0 : 1.7320508075688772, 1.0, i.data(), v.data(), "");
  } else {
    for (integer a : b.arresters) {
      e_s1::timezero = true;
      karvo_initswbr(1, a, 1.0, 1e6, 0.0, 0.0, "ARRESTER");
    }
  }
  return b;
}

void dsdyn(const Bank& b, bool arresters) {
  karvo_3phvsrc(1, b.sources[0], b.sources[1], b.sources[2], 0.0, 1, 10.0, kOmega, 0.0);
  if (arresters)
    for (integer a : b.arresters) arresterzno_exe(1, a, 1);
}

void BM_CapacitorBankSixArresters(benchmark::State& state) {
  using namespace nettest;
  // The minimal kernel: as many steps as the benchmark takes below.
  const integer steps = static_cast<integer>(state.max_iterations);
  double minimal_s = 0.0;
  {
    const Bank b = build(false);
    auto step = [&] { dsdyn(b, false); };
    run_step(0, kNever, step);
    const auto t0 = std::chrono::steady_clock::now();
    for (integer iii = 1; iii <= steps; ++iii) run_step(iii, kNever, step);
    minimal_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const Bank b = build(true);
  auto step = [&] { dsdyn(b, true); };
  run_step(0, kNever, step);
  const std::int64_t solves = int2::nsolves;
  const integer factorizations = int2::ntriang(1);
  double energy = 0.0;
  integer iii = 1;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    run_step(iii++, kNever, step);
    benchmark::DoNotOptimize(e_s0::vdc(4, 1));
  }
  const double arrester_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (integer a : b.arresters) energy += e_vzno50(1, a);
  const double n = static_cast<double>(state.iterations());
  state.counters["solves/step"] = static_cast<double>(int2::nsolves - solves) / n;
  state.counters["triang/step"] = static_cast<double>(int2::ntriang(1) - factorizations) / n;
  state.counters["us/step"] = arrester_s / n * 1e6;
  state.counters["us/step minimal"] = minimal_s / steps * 1e6;
  state.counters["ratio"] = minimal_s > 0.0 ? (arrester_s / n) / (minimal_s / steps) : 0.0;
  state.counters["energy kJ"] = energy;
  reset_process_state();
}

// 60 cycles of 333 steps.
BENCHMARK(BM_CapacitorBankSixArresters)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace karvo
