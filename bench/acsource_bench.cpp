// Cost of a configured three-phase source in the network solution: the
// R-L-C ladder of N nodes of the ladder benchmarks (series R-L between
// neighbouring nodes, C from every node to ground, a source behind a
// resistance at node 1 and a load at node N), with one configured source
// (esys651_cfg / esys651_exe, R-R//L with zero sequence) at three more
// nodes feeding a Y-connected R-L load. One iteration is one step.
//
// Counters: "us/step plain", the time of a step of the same ladder without
// the source, timed in the same run; "ratio", the time per step with the
// source over that without it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>

#include "engine/components/acsource.h"
#include "engine/base/units.h"
#include "engine/run/reset.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

std::istringstream console_in;
std::ostringstream console_out;

struct Six {
  integer a, b, c, ab, bc, ca;
};

integer d_branch(integer f, integer t) {
  const integer b = nettest::add_branch(1, nettest::Branch{.from = f, .to = t, .sw = true});
  branches::defrdbr(b, 1) = true;
  return b;
}

// The ladder of n nodes, with the source and its load at nodes n+1 .. n+3
// when with_source. Returns false when an allocation failed.
bool build(integer n, bool with_source, Six& s) {
  using namespace nettest;
  reset_process_state();
  bind_console(console_in, console_out);
  const integer nodes = n + (with_source ? 3 : 0);
  if (!allocate(Dims{.nodes = nodes, .branches = 2 * n + 16, .sparsity = 4 * nodes + 16, .stor = 80, .rtcl = 2,
                     .rtcf = 20},
                50e-6))
    return false;
  set_nodes(1, nodes);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 100.0});
  for (integer k = 1; k < n; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3});
  for (integer k = 1; k <= n; ++k) add_branch(1, Branch{.from = k, .to = 0, .c = 1.0});
  add_branch(1, Branch{.from = n, .to = 0, .r = 100.0});
  if (!with_source) return true;
  s = Six{d_branch(0, n + 1), d_branch(0, n + 2), d_branch(0, n + 3),
          d_branch(n + 1, n + 2), d_branch(n + 2, n + 3), d_branch(n + 3, n + 1)};
  for (integer k = 1; k <= 3; ++k) add_branch(1, Branch{.from = n + k, .to = 0, .r = 500.0, .l = 0.5});
  karvo_resetdsd();
  e_s1::timezero = true;
  esys651_cfg(1, 4, 1, 1, 0, 1, s.a, s.b, s.c, s.ab, s.bc, s.ca, 60.0, 60.0, 0.0, 230.0, 0.0, 0.0, 100.0, 230.0,
              230.0, 10.0, 80.0, 3.0, 0.0, 0.0, 0.0, 20.0, 75.0, 0.0, 0.0);
  return true;
}

void source_step(integer n, const Six& s) {
  real p, q, e, a;
  esys651_exe(1, s.a, s.b, s.c, s.ab, s.bc, s.ca, 1, n + 1, n + 2, n + 3, 0, 60.0, 230.0, 0.0, 1.0, 1.0, 1.0, 0.0,
              1.0, 0.02, 0.05, 0.0, 0.02, 0.05, p, q, e, a);
  benchmark::DoNotOptimize(p);
}

void BM_LadderStepWithAcSource(benchmark::State& state) {
  using namespace nettest;
  const integer n = static_cast<integer>(state.range(0));
  const integer never = 2000000000;

  // The minimal kernel: the same ladder without the source.
  Six s{};
  if (!build(n, false, s)) {
    state.SkipWithError("allocation failed");
    return;
  }
  run_step(0, never);
  const integer warm_up = 2000, plain_steps = 50000;
  for (integer k = 1; k <= warm_up; ++k) run_step(k, never);
  const auto t0 = std::chrono::steady_clock::now();
  for (integer k = warm_up + 1; k <= warm_up + plain_steps; ++k) run_step(k, never);
  const double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / plain_steps;
  benchmark::DoNotOptimize(e_s0::vdc(n, 1));

  if (!build(n, true, s)) {
    state.SkipWithError("allocation failed");
    return;
  }
  auto dsdyn = [&] { source_step(n, s); };
  run_step(0, never, dsdyn);
  integer iii = 1;
  const auto t1 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    run_step(iii++, never, dsdyn);
    benchmark::DoNotOptimize(e_s0::vdc(n + 1, 1));
  }
  const double with = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count() /
                      static_cast<double>(state.iterations());
  state.counters["us/step plain"] = plain * 1e6;
  state.counters["us/step source"] = with * 1e6;
  state.counters["ratio"] = with / plain;
  reset_process_state();
}

BENCHMARK(BM_LadderStepWithAcSource)->Arg(50)->Arg(200)->Arg(1000);

}  // namespace
}  // namespace karvo
