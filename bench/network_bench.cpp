// Cost of one time step of the network solution on an R-L-C ladder of N
// nodes in one subsystem: series R-L between neighbouring nodes, C from
// every node to ground, a source behind a resistance at node 1 and a load
// at node N. Variants: no switching; a breaker from node 1 or node N - 1 to
// ground toggled every 100 steps, either commanded by its model through the
// switch primitives (the step start is solved again with the new topology)
// or by a timed request inside the step (the solution is interpolated to
// the instant, solved again there and completed from it); the same with an
// ideal breaker (zero ON resistance, its nodes collapsed while closed). A
// breaker at node 1 refactorizes every row, one at node N - 1 the last two.
// One benchmark iteration is one step.
//
// Counters: "triang/step", the factorizations per step; "s/step/node",
// the time per step divided by N (flat when the cost is linear in N). With
// a breaker, the switching steps (every 100th) are timed apart from the
// plain steps of the same run: "plain us", "switching us", "rows/switch"
// (rows refactorized per switching step) and "us/row", the extra time of a
// switching step per row it redoes; "row/node ratio" sets that against the
// plain step's time per node (the figure switching is judged by).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/units.h"
#include "engine/network/solution_check.h"
#include "engine/run/reset.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

// The console lines of the runs (the ideal-branch notice) go to a string.
std::istringstream console_in;
std::ostringstream console_out;
void quiet_console() {
  bind_console(console_in, console_out);
  console_out.str("");
}

enum class Where { kNone, kFirstNode, kLastButOne };
enum class How { kCommanded, kTimed };

void ladder_step(benchmark::State& state, Where where, How how, bool ideal) {
  using namespace nettest;
  const integer n = static_cast<integer>(state.range(0));
  reset_process_state();
  const real dt = 50e-6;
  if (!allocate(Dims{.nodes = n, .branches = 2 * n + 4, .sparsity = 4 * n}, dt)) {
    state.SkipWithError("allocation failed");
    return;
  }
  quiet_console();
  set_nodes(1, n);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 100.0});
  for (integer k = 1; k < n; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3});
  for (integer k = 1; k <= n; ++k) add_branch(1, Branch{.from = k, .to = 0, .c = 1.0});
  add_branch(1, Branch{.from = n, .to = 0, .r = 100.0});
  integer sw = 0;
  if (where != Where::kNone) {
    const integer node = where == Where::kFirstNode ? 1 : n - 1;
    sw = add_branch(1, Branch{.from = node, .to = 0, .sw = true});
  }
  auto dsdyn = [&] {
    if (sw == 0) return;
    if (e_s1::timezero) karvo_initswbr(1, sw, ideal ? 0.0 : 100.0, 1e6, 0.0, 0.0, "BREAKER");
    if (ctrl::iii % 100 != 0) return;
    if (how == How::kTimed) {
      int1::iorv(sw, 1) = 8;
      branches::swlevl(sw, 1) = (ctrl::iii - 0.5) * e_s1::delt;
    } else if (branches::openbr(sw, 1)) {
      karvo_turnon(1, sw, 6, 0.0);
    } else {
      karvo_turnoff(1, sw, 6, 0.0);
    }
  };
  const integer never = 2000000000;
  run_step(0, never, dsdyn);  // time zero: completion, first factorization
  integer iii = 1;
  const integer factorizations = int2::ntriang(1);
  // The steps that switch apart from the plain steps between them.
  using clock = std::chrono::steady_clock;
  double plain_s = 0.0, switching_s = 0.0;
  std::int64_t plain_steps = 0, switching_steps = 0, switching_triang = 0;
  for (auto _ : state) {
    const bool switching = sw != 0 && iii % 100 == 0;
    const integer before = int2::ntriang(1);
    const auto t0 = clock::now();
    run_step(iii++, never, dsdyn);
    const double t = std::chrono::duration<double>(clock::now() - t0).count();
    benchmark::DoNotOptimize(e_s0::vdc(n, 1));
    if (switching) {
      switching_s += t;
      ++switching_steps;
      switching_triang += int2::ntriang(1) - before;
    } else {
      plain_s += t;
      ++plain_steps;
    }
  }
  if (sw != 0 && switching_steps > 0 && plain_steps > 0) {
    // A switch at node k refactorizes rows k .. N (the breaker's row and
    // every row below it).
    const integer node = where == Where::kFirstNode ? 1 : n - 1;
    const double rows = static_cast<double>(n - node + 1) * static_cast<double>(switching_triang) /
                        static_cast<double>(switching_steps);
    const double plain_us = plain_s / static_cast<double>(plain_steps) * 1e6;
    const double switching_us = switching_s / static_cast<double>(switching_steps) * 1e6;
    state.counters["plain us"] = plain_us;
    state.counters["switching us"] = switching_us;
    state.counters["rows/switch"] = rows;
    // The figure the switching is judged by: the extra cost of a switching
    // step per row it redoes, against the cost of a plain step per node.
    state.counters["us/row"] = rows > 0.0 ? (switching_us - plain_us) / rows : 0.0;
    state.counters["row/node ratio"] = rows > 0.0 ? (switching_us - plain_us) / rows / (plain_us / n) : 0.0;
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

// The ladder with an ideal valve (a closed switch of zero ON resistance)
// across every tenth series branch, each waiting for its current to fall
// below a level that it never reaches (switch state code -13): every solve
// tests the current of every valve, which for an ideal branch comes from
// the current balance of the ideal branches.
void BM_LadderStepIdealValves(benchmark::State& state) {
  using namespace nettest;
  const integer n = static_cast<integer>(state.range(0));
  reset_process_state();
  if (!allocate(Dims{.nodes = n, .branches = 3 * n + 4, .sparsity = 4 * n}, 50e-6)) {
    state.SkipWithError("allocation failed");
    return;
  }
  quiet_console();
  set_nodes(1, n);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 100.0});
  for (integer k = 1; k < n; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3});
  for (integer k = 1; k <= n; ++k) add_branch(1, Branch{.from = k, .to = 0, .c = 1.0});
  add_branch(1, Branch{.from = n, .to = 0, .r = 100.0});
  std::vector<integer> valves;
  for (integer k = 5; k < n; k += 10) valves.push_back(add_branch(1, Branch{.from = k, .to = k + 1, .sw = true}));
  auto dsdyn = [&] {
    if (!e_s1::timezero) return;
    for (integer v : valves) {
      karvo_initswbr(1, v, 0.0, 1e6, 0.0, 0.0, "VALVE");
      karvo_turnon(1, v, -13, -1e9);
    }
  };
  const integer never = 2000000000;
  run_step(0, never, dsdyn);
  integer iii = 1;
  for (auto _ : state) {
    run_step(iii++, never, dsdyn);
    benchmark::DoNotOptimize(e_s0::vdc(n, 1));
  }
  state.counters["valves"] = static_cast<double>(valves.size());
  state.counters["nodes"] = n;
  reset_process_state();
}


// The branch numbers of a ladder's R-L and C branches: series[k - 1] from
// node k to k + 1, shunt[k - 1] from node k to ground.
struct LadderBranches {
  std::vector<integer> series, shunt;
};

// How a ladder's branches are listed: grouped by kind (the source, every
// series R-L, every C, every shunt resistor, the load) or section by
// section, as cases are usually written (the source, then for each node k
// the R-L from k to k + 1, the C and the resistor of node k, the load).
enum class Layout { kGrouped, kInterleaved };

// The plain ladder of N nodes (a source behind 1 ohm at node 1, series
// R-L, C from every node to ground, with shunt_r a resistor of shunt_r
// ohms from every node to ground too, a load of 100 ohms at node N),
// entered and taken through step 0, chatter removal off; false (the
// benchmark skipped) when the tables could not be allocated.
bool plain_ladder(benchmark::State& state, integer n, real dt, Layout layout = Layout::kGrouped, real shunt_r = 0.0,
                  LadderBranches* numbers = nullptr) {
  using namespace nettest;
  if (!allocate(Dims{.nodes = n, .branches = (shunt_r > 0.0 ? 3 : 2) * n + 4, .sparsity = 4 * n}, dt)) {
    state.SkipWithError("allocation failed");
    return false;
  }
  quiet_console();
  options::rmchatter(1) = false;
  set_nodes(1, n);
  LadderBranches b;
  auto series = [&](integer k) { b.series.push_back(add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3})); };
  auto shunt = [&](integer k) { b.shunt.push_back(add_branch(1, Branch{.from = k, .to = 0, .c = 1.0})); };
  auto resistor = [&](integer k) {
    if (shunt_r > 0.0) add_branch(1, Branch{.from = k, .to = 0, .r = shunt_r});
  };
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 100.0});
  if (layout == Layout::kInterleaved) {
    for (integer k = 1; k <= n; ++k) {
      if (k < n) series(k);
      shunt(k);
      resistor(k);
    }
  } else {
    for (integer k = 1; k < n; ++k) series(k);
    for (integer k = 1; k <= n; ++k) shunt(k);
    for (integer k = 1; k <= n; ++k) resistor(k);
  }
  add_branch(1, Branch{.from = n, .to = 0, .r = 100.0});
  if (numbers != nullptr) *numbers = b;
  run_step(0, 2000000000);
  return true;
}

// The plain ladder step of the engine against the minimal step on the same
// matrix, both timed in the same iterations; the ladder with a resistor of
// 1 kohm besides the C from every node to ground, its branches grouped by
// kind (second argument 0) or section by section (1): "step us", "minimal us" and
// "ratio" (engine over minimal), the figure the step is judged by; and
// the floor of bench_support.h in the same iterations ("floor us", "floor
// ratio" over the minimal step, "engine/floor"), which tells how much of
// the ratio the tables the step keeps take by themselves.
// "setup ms" is the time to allocate the tables, enter the ladder and take
// step 0 (matrix completion and the first factorization).
// "dv" is the largest difference of the node voltages of the two after the
// run, relative to the source voltage: both take the same plain
// trapezoidal steps, so it stays at rounding level. For that the engine
// runs without chatter removal (detection still counts every step): with
// it, the engine begins with the half step after the time-zero
// factorization (the first solve accepted at its middle, a full step from
// there accepted at its middle) and the ladder's ringing asks for further
// half steps, which the plain recurrence does not take. Step 0 is the
// recurrence's first solve (from zero state at -dt); the minimal kernel
// continues from the engine's point after it.
void BM_LadderStepVsMinimal(benchmark::State& state) {
  using namespace nettest;
  using clock = std::chrono::steady_clock;
  const integer n = static_cast<integer>(state.range(0));
  reset_process_state();
  const real dt = 50e-6;
  const auto setup_start = clock::now();
  const Layout layout = state.range(1) != 0 ? Layout::kInterleaved : Layout::kGrouped;
  const real shunt_r = 1000.0;
  LadderBranches numbers;
  if (!plain_ladder(state, n, dt, layout, shunt_r, &numbers)) return;
  const integer never = 2000000000;
  const double setup_s = std::chrono::duration<double>(clock::now() - setup_start).count();
  bench::MinimalLadder minimal(n, dt, shunt_r);
  {
    std::vector<real> v(n), is(n), ic(n);
    for (integer k = 1; k <= n; ++k) {
      v[k - 1] = e_s0::vdc(k, 1);
      ic[k - 1] = branches::cbr(numbers.shunt[k - 1], 1);
      if (k < n) is[k - 1] = branches::cbr(numbers.series[k - 1], 1);
    }
    minimal.start_from(v.data(), is.data(), ic.data());
  }
  bench::LadderStepFloor floor(n, dt, shunt_r);
  double engine_s = 0.0;
  double minimal_s = 0.0;
  double floor_s = 0.0;
  integer iii = 1;
  for (auto _ : state) {
    const auto t0 = clock::now();
    run_step(iii++, never);
    const auto t1 = clock::now();
    minimal.step();
    const auto t2 = clock::now();
    floor.step();
    const auto t3 = clock::now();
    benchmark::DoNotOptimize(e_s0::vdc(n, 1));
    benchmark::DoNotOptimize(minimal.voltage(n));
    benchmark::DoNotOptimize(floor.voltage(n));
    engine_s += std::chrono::duration<double>(t1 - t0).count();
    minimal_s += std::chrono::duration<double>(t2 - t1).count();
    floor_s += std::chrono::duration<double>(t3 - t2).count();
  }
  real dv = 0.0;
  for (integer k = 1; k <= n; ++k) dv = std::max(dv, std::abs(e_s0::vdc(k, 1) - minimal.voltage(k)) / 100.0);
  const double steps = static_cast<double>(state.iterations());
  {
    // The floor solves the ladder too, from zero state: the plain
    // recurrence from zero state, as many steps, gives its voltages.
    bench::MinimalLadder from_zero(n, dt, shunt_r);
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(state.iterations()); ++k) from_zero.step();
    real floor_dv = 0.0;
    for (integer k = 1; k <= n; ++k)
      floor_dv = std::max(floor_dv, std::abs(floor.voltage(k) - from_zero.voltage(k)) / 100.0);
    state.counters["floor dv"] = floor_dv;
  }
  state.counters["step us"] = engine_s / steps * 1e6;
  state.counters["minimal us"] = minimal_s / steps * 1e6;
  state.counters["ratio"] = minimal_s > 0.0 ? engine_s / minimal_s : 0.0;
  // The floor: the least the engine's step costs while it keeps its tables
  // (bench_support.h), against the minimal step and against the engine.
  state.counters["floor us"] = floor_s / steps * 1e6;
  state.counters["floor ratio"] = minimal_s > 0.0 ? floor_s / minimal_s : 0.0;
  state.counters["engine/floor"] = floor_s > 0.0 ? engine_s / floor_s : 0.0;
  state.counters["dv"] = dv;
  state.counters["setup ms"] = setup_s * 1e3;
  state.counters["nodes"] = n;
  reset_process_state();
}

void BM_LadderStep(benchmark::State& state) { ladder_step(state, Where::kNone, How::kCommanded, false); }
void BM_LadderStepSwitchAtNode1(benchmark::State& state) {
  ladder_step(state, Where::kFirstNode, How::kCommanded, false);
}
void BM_LadderStepSwitchAtNodeNm1(benchmark::State& state) {
  ladder_step(state, Where::kLastButOne, How::kCommanded, false);
}
void BM_LadderStepTimedSwitchAtNode1(benchmark::State& state) {
  ladder_step(state, Where::kFirstNode, How::kTimed, false);
}
void BM_LadderStepTimedSwitchAtNodeNm1(benchmark::State& state) {
  ladder_step(state, Where::kLastButOne, How::kTimed, false);
}
void BM_LadderStepIdealSwitchAtNode1(benchmark::State& state) {
  ladder_step(state, Where::kFirstNode, How::kTimed, true);
}
void BM_LadderStepIdealSwitchAtNodeNm1(benchmark::State& state) {
  ladder_step(state, Where::kLastButOne, How::kTimed, true);
}

// The check of the accepted solution (non-finite or unwritable values)
// against the plain ladder step that calls it, in the same iterations:
// "step us" (the whole step, check included), "check us" (the check of the
// subsystem's node voltages and branch currents alone, the mean of eight
// calls right after the step, while the step's tables are still in
// cache) and "check/step %", the share of the step it takes.
void BM_LadderSolutionCheck(benchmark::State& state) {
  using namespace nettest;
  using clock = std::chrono::steady_clock;
  const integer n = static_cast<integer>(state.range(0));
  reset_process_state();
  if (!plain_ladder(state, n, 50e-6)) return;
  const integer never = 2000000000;
  double step_s = 0.0;
  double check_s = 0.0;
  constexpr int kChecks = 8;
  integer iii = 1;
  for (auto _ : state) {
    const auto t0 = clock::now();
    run_step(iii++, never);
    const auto t1 = clock::now();
    for (int k = 0; k < kChecks; ++k) check_solution(1);
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(e_s0::vdc(n, 1));
    step_s += std::chrono::duration<double>(t1 - t0).count();
    check_s += std::chrono::duration<double>(t2 - t1).count() / kChecks;
  }
  const double steps = static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(n);
  state.counters["step us"] = step_s / steps * 1e6;
  state.counters["check us"] = check_s / steps * 1e6;
  state.counters["check/step %"] = 100.0 * check_s / step_s;
  reset_process_state();
}

BENCHMARK(BM_LadderStep)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderSolutionCheck)->Arg(50)->Arg(200)->Arg(1000)->Arg(5000);
// Second argument: 0 the branches grouped by kind, 1 listed section by
// section.
BENCHMARK(BM_LadderStepVsMinimal)->ArgsProduct({{50, 200, 1000, 5000}, {0, 1}});
BENCHMARK(BM_LadderStepSwitchAtNode1)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderStepSwitchAtNodeNm1)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderStepTimedSwitchAtNode1)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderStepTimedSwitchAtNodeNm1)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderStepIdealSwitchAtNode1)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderStepIdealSwitchAtNodeNm1)->Arg(50)->Arg(200)->Arg(1000);
BENCHMARK(BM_LadderStepIdealValves)->Arg(200)->Arg(1000);
BENCHMARK(BM_RefactorizeLastRows)->Args({1000, 2})->Args({1000, 50})->Args({1000, 1000});

}  // namespace
}  // namespace karvo
