// Cost of one time step of the network solution on an R-L-C ladder of N
// nodes in one subsystem: series R-L between neighbouring nodes, C from
// every node to ground, a source behind a resistance at node 1 and a load
// at node N. Variants: no switching, and one switch branch to ground
// toggled every 100 steps at node 1 (a refactorization of every row) or at
// node N - 1 (of the last two rows). One benchmark iteration is one step.
//
// Counters: "triang/step", the factorizations per step; "s/step/node",
// the time per step divided by N (flat when the cost is linear in N).
#include <benchmark/benchmark.h>

#include "engine/input/units.h"
#include "engine/storage/reset.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

enum class Switching { kNone, kFirstNode, kLastButOne };

void ladder_step(benchmark::State& state, Switching where) {
  using namespace nettest;
  const integer n = static_cast<integer>(state.range(0));
  reset_process_state();
  const real dt = 50e-6;
  if (!allocate(Dims{.nodes = n, .branches = 2 * n + 4, .sparsity = 4 * n}, dt)) {
    state.SkipWithError("allocation failed");
    return;
  }
  set_nodes(1, n);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 100.0});
  for (integer k = 1; k < n; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3});
  for (integer k = 1; k <= n; ++k) add_branch(1, Branch{.from = k, .to = 0, .c = 1.0});
  add_branch(1, Branch{.from = n, .to = 0, .r = 100.0});
  integer sw = 0;
  if (where != Switching::kNone) {
    const integer node = where == Switching::kFirstNode ? 1 : n - 1;
    sw = add_branch(1, Branch{.from = node, .to = 0, .sw = true});
    branches::geq(sw, 1) = 1e-6;
    branches::geqd(sw, 1) = 1e-6;
  }
  auto dsdyn = [&] {
    if (sw != 0 && ctrl::iii % 100 == 0)
      set_switch(1, sw, branches::geq(sw, 1) > 1e-3 ? 1e-6 : 1e-2);
  };
  const integer never = 2000000000;
  run_step(0, never, dsdyn);  // time zero: completion, first factorization
  integer iii = 1;
  const integer factorizations = int2::ntriang(1);
  for (auto _ : state) {
    run_step(iii++, never, dsdyn);
    benchmark::DoNotOptimize(e_s0::vdc(n, 1));
  }
  state.counters["triang/step"] =
      benchmark::Counter(static_cast<double>(int2::ntriang(1) - factorizations), benchmark::Counter::kAvgIterations);
  state.counters["s/step/node"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["nodes"] = n;
  reset_process_state();
}

// One triangularization of the ladder from row N - k + 1 (k rows redone).
void BM_RefactorizeLastRows(benchmark::State& state) {
  using namespace nettest;
  const integer n = static_cast<integer>(state.range(0));
  const integer k = static_cast<integer>(state.range(1));
  reset_process_state();
  if (!allocate(Dims{.nodes = n, .branches = 2 * n + 4, .sparsity = 4 * n}, 50e-6)) {
    state.SkipWithError("allocation failed");
    return;
  }
  set_nodes(1, n);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 100.0});
  for (integer j = 1; j < n; ++j) add_branch(1, Branch{.from = j, .to = j + 1, .r = 0.1, .l = 1e-3});
  for (integer j = 1; j <= n; ++j) add_branch(1, Branch{.from = j, .to = 0, .c = 1.0});
  run_step(0, 2000000000);
  ctrl::iii = 1;
  e_s1::timezero = false;
  e_s1::firststep = false;
  for (auto _ : state) {
    e_s8::mxinv(1) = n - k + 1;
    itriang(1);
  }
  state.counters["rows"] = k;
  state.counters["s/row"] =
      benchmark::Counter(k, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  reset_process_state();
}

void BM_LadderStep(benchmark::State& state) { ladder_step(state, Switching::kNone); }
void BM_LadderStepSwitchAtNode1(benchmark::State& state) { ladder_step(state, Switching::kFirstNode); }
void BM_LadderStepSwitchAtNodeNm1(benchmark::State& state) { ladder_step(state, Switching::kLastButOne); }

BENCHMARK(BM_LadderStep)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderStepSwitchAtNode1)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderStepSwitchAtNodeNm1)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_RefactorizeLastRows)->Args({1000, 2})->Args({1000, 50})->Args({1000, 1000});

}  // namespace
}  // namespace karvo
