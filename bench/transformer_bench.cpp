// Cost of the per-step winding history (dsmdyn) for 100 three-phase R-L
// sets in one subsystem: set s couples three windings from nodes 3s - 2,
// 3s - 1 and 3s to ground, with full 3 x 3 resistance and inductance
// matrices, read from a "TRANSFORMERS:" section as the case input reads
// them. The node voltages and winding currents are fixed values; one
// benchmark iteration is one call of dsmdyn.
//
// Counters: "s/set-step", the time per call divided by the number of sets;
// "kernel s/set-step", the same arithmetic (copy and clear of the history
// vector, gathering the winding voltages and currents, h = S i + Y v,
// scattering h onto the nodes) written as one flat loop over sets held in
// contiguous arrays and timed in the same run; "ratio", the first over the
// second.
//
// BM_UmecCores: the same history step for 100 three-phase UMEC sets of core
// type 2 (six windings, 19 magnetic branches each), their windings driven
// by balanced cosine voltages whose peak flux density is the argument in
// percent of the knee of the B-H curve (1: linear throughout; 120: every
// limb saturates around its peaks). The windings carry no current (no
// network solution), so the outer limbs and yokes see the limb mmfs
// unbalanced and reach their knee well before the limbs do: the linear
// case is taken far below it. Counters as above; its kernel is the
// linear core's own arithmetic per set (trapezoidal limb fluxes and the
// linear-segment test of every branch) over flat arrays.
//
// BM_UmecInrush: the network solution of a single-phase saturable core
// (core type 3, the data of the test case umecbrk) energised at a voltage
// zero through 5 ohm at twice its rated voltage, its second winding open,
// switching interpolation and chatter removal on: the flux swings towards
// 3.4 T and the core crosses its knees several times a cycle. One
// iteration is a run of six cycles from time zero. Counters: the
// refactorizations of the subsystem per cycle over the first cycle (the
// first inrush peak) and over all six, the solutions (forward and back
// substitutions) per step, "s/step"; "linear s/step", the same run with
// the core's saturation disabled (its linear core, one solution a step and
// no refactorization), timed in the same run; "ratio", the first over the
// second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/transformer_input.h"
#include "engine/network/winding_history.h"
#include "engine/run/reset.h"
#include "engine/storage/modules.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

constexpr integer kSets = 100;
constexpr integer kPhases = 3;
constexpr integer kNodes = kSets * kPhases;
constexpr real kDt = 50e-6;

std::istringstream console_in;
std::ostringstream console_out;

// Reads a data file holding `text` (a "TRANSFORMERS:" section) as the case
// input reads it.
void read_transformers(const std::string& text) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "karvo_transformer_bench.dta";
  std::ofstream(file) << text;
  fnames::iunit = 49;
  fnames::filename = file.string();
  karvo_openfile();
  rdcmnt();
  dsmint(0);
  while (fnames::iunit > 49) karvo_closefile();
  std::filesystem::remove(file);
}

// The minimal kernel over flat arrays; returns seconds per set-step.
double kernel_seconds_per_set_step() {
  const std::size_t sets = kSets, n = kPhases, nodes = kNodes;
  std::vector<double> y(sets * n * n), s(sets * n * n), v(nodes), ccgm(nodes, 0.0), ccgmd(nodes);
  std::vector<double> cur(sets * n), h(sets * n, 0.0), hd(sets * n), fin(sets * n, 0.0);
  std::vector<int> from(sets * n), to(sets * n, 0);  // node numbers from 1, 0 for ground
  for (std::size_t k = 0; k < y.size(); ++k) {
    y[k] = 1e-3 * static_cast<double>(k % 7 + 1);
    s[k] = 0.9 - 1e-3 * static_cast<double>(k % 5);
  }
  for (std::size_t i = 0; i < nodes; ++i) v[i] = 0.1 * static_cast<double>(i % 11);
  for (std::size_t w = 0; w < sets * n; ++w) {
    cur[w] = 0.01 * static_cast<double>(w % 13);
    from[w] = static_cast<int>(w) + 1;
  }
  const int reps = 20000;
  double av[kPhases], ac[kPhases];
  auto volt = [&v](int node) { return node == 0 ? 0.0 : v[static_cast<std::size_t>(node - 1)]; };
  const auto t0 = std::chrono::steady_clock::now();
  for (int step = 0; step < reps; ++step) {
    for (std::size_t i = 0; i < nodes; ++i) {
      ccgmd[i] = ccgm[i];
      ccgm[i] = 0.0;
    }
    for (std::size_t set = 0; set < sets; ++set) {
      for (std::size_t w = 0; w < n; ++w) {
        av[w] = volt(from[set * n + w]) - volt(to[set * n + w]);
        ac[w] = cur[set * n + w];
      }
      const double* ys = &y[set * n * n];
      const double* ss = &s[set * n * n];
      for (std::size_t w = 0; w < n; ++w) {
        double acc = 0.0;
        for (std::size_t l = 0; l < n; ++l) acc += ss[l * n + w] * ac[l] + ys[l * n + w] * av[l];
        hd[set * n + w] = h[set * n + w];
        h[set * n + w] = acc;
        const double c = acc + fin[set * n + w];
        if (from[set * n + w] != 0) ccgm[static_cast<std::size_t>(from[set * n + w] - 1)] += c;
        if (to[set * n + w] != 0) ccgm[static_cast<std::size_t>(to[set * n + w] - 1)] -= c;
      }
    }
    benchmark::DoNotOptimize(ccgm.data());
    benchmark::DoNotOptimize(hd.data());
    benchmark::ClobberMemory();
  }
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return sec / (static_cast<double>(reps) * kSets);
}

void BM_WindingHistory(benchmark::State& state) {
  using namespace nettest;
  reset_process_state();
  bind_console(console_in, console_out);
  Dims d;
  d.nodes = kNodes;
  d.subsystems = 1;
  d.branches = 4;
  d.more = {{3, kPhases}, {4, kSets}};
  if (!allocate(d, kDt)) {
    state.SkipWithError("allocation failed");
    return;
  }
  set_nodes(1, kNodes);

  std::ostringstream text;
  text << "TRANSFORMERS:\n";
  for (integer s = 0; s < kSets; ++s) {
    text << " 3 0\n";
    text << ' ' << 3 * s + 1 << " 0 0.5 0.1\n";
    text << ' ' << 3 * s + 2 << " 0 0.05 0.04 0.5 0.1\n";
    text << ' ' << 3 * s + 3 << " 0 0.05 0.04 0.05 0.04 0.5 0.1\n";
  }
  text << "ENDFILE:\n";
  read_transformers(text.str());

  for (integer i = 1; i <= kNodes; ++i) e_s0::vdc(i, 1) = 0.1 * (i % 11);
  for (integer s = 1; s <= kSets; ++s)
    for (integer w = 1; w <= kPhases; ++w) e_s0::cdctr(w, s) = 0.01 * ((3 * s + w) % 13);

  double seconds = 0.0;
  integer timed = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dsmdyn(1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++timed;
  }
  const double engine = seconds / (static_cast<double>(timed) * kSets);
  const double kernel = kernel_seconds_per_set_step();
  state.counters["sets"] = kSets;
  state.counters["s/set-step"] = engine;
  state.counters["kernel s/set-step"] = kernel;
  state.counters["ratio"] = engine / kernel;
  benchmark::DoNotOptimize(e_s0::ccgm(1, 1));
  reset_process_state();
}

BENCHMARK(BM_WindingHistory)->Iterations(20000);

constexpr integer kCoreWindings = 6;
constexpr integer kCoreBranchCount = 19;
constexpr integer kCoreNodes = kSets * kCoreWindings;
constexpr real kTurns = 100.0;
constexpr real kOmega = 2.0 * std::numbers::pi * 60.0;

// The linear core's per-set arithmetic over flat arrays: seconds per
// set-step.
double core_kernel_seconds_per_set_step() {
  const std::size_t sets = kSets, n = kCoreWindings, nb = kCoreBranchCount;
  std::vector<double> v(sets * n), vd(sets * n, 0.0), phi(sets * nb, 0.0), phid(sets * nb), f(sets * nb);
  std::vector<int> flag(sets * nb, 0);
  const double knee = 1.0, slope = 0.01, dt = kDt;
  const int reps = 20000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int step = 0; step < reps; ++step) {
    const double t = step * dt;
    for (std::size_t w = 0; w < sets * n; ++w) v[w] = 0.5 * std::cos(kOmega * t - 2.0 * (double(w % n) / 2));
    for (std::size_t set = 0; set < sets; ++set) {
      double* p = &phi[set * nb];
      for (std::size_t b = 0; b < nb; ++b) phid[set * nb + b] = p[b];
      for (std::size_t k = 0; k < n; ++k) {
        p[k] += dt / (2.0 * kTurns) * 1000.0 * (v[set * n + k] + vd[set * n + k]);
        vd[set * n + k] = v[set * n + k];
      }
      for (std::size_t k = 0; k < n; ++k) p[n + k] = -p[k] * 1e-5;
      for (std::size_t b = 2 * n; b < nb; ++b) p[b] = p[b - 2 * n] - p[b - n];
      for (std::size_t b = 0; b < nb; ++b) {
        const double bb = std::abs(p[b]);
        flag[set * nb + b] = bb < knee ? 0 : 1;
        f[set * nb + b] = p[b] / slope;
      }
    }
    benchmark::DoNotOptimize(f.data());
    benchmark::DoNotOptimize(flag.data());
    benchmark::ClobberMemory();
  }
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return sec / (static_cast<double>(reps) * kSets);
}

void BM_UmecCores(benchmark::State& state) {
  using namespace nettest;
  const real level = 0.01 * static_cast<real>(state.range(0));
  reset_process_state();
  bind_console(console_in, console_out);
  Dims d;
  d.nodes = kCoreNodes;
  d.subsystems = 1;
  d.branches = 4;
  d.more = {{3, kCoreWindings}, {4, kSets}};
  if (!allocate(d, kDt)) {
    state.SkipWithError("allocation failed");
    return;
  }
  set_nodes(1, kCoreNodes);

  std::ostringstream text;
  text << "TRANSFORMERS:\n";
  for (integer s = 0; s < kSets; ++s) {
    text << " -6 1\n";
    for (integer w = 1; w <= kCoreWindings; ++w) text << ' ' << kCoreWindings * s + w << " 0 " << kTurns << " 1e-5\n";
    text << " 1 1 1 0.5 0.5 1 1e-5\n 0.01 1\n 100 1.0 200 1.5 2000 1.7 /\n 0 19 2\n";
  }
  text << "ENDFILE:\n";
  read_transformers(text.str());
  for (integer s = 1; s <= kSets; ++s) {
    umec::injcur(s) = 1;
    umec::ramp(s) = 1.0;
  }

  // Peak winding voltage for a peak limb flux density of `level`.
  const real vm = level * 1.0 * kTurns * kOmega / 1000.0;
  double seconds = 0.0;
  integer timed = 0;
  integer step = 0;
  for (auto _ : state) {
    e_s1::time = step++ * kDt;
    for (integer s = 0; s < kSets; ++s)
      for (integer w = 1; w <= kCoreWindings; ++w) {
        const real shift = 2.0 * std::numbers::pi / 3.0 * ((w - 1) / 2);
        e_s0::vdc(kCoreWindings * s + w, 1) = vm * std::cos(kOmega * e_s1::time - shift);
      }
    const auto t0 = std::chrono::steady_clock::now();
    dsmdyn(1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++timed;
  }
  const double engine = seconds / (static_cast<double>(timed) * kSets);
  const double kernel = core_kernel_seconds_per_set_step();
  state.counters["sets"] = kSets;
  state.counters["s/set-step"] = engine;
  state.counters["kernel s/set-step"] = kernel;
  state.counters["ratio"] = engine / kernel;
  benchmark::DoNotOptimize(umec::fininjs(1, 1));
  reset_process_state();
}

BENCHMARK(BM_UmecCores)->Arg(1)->Arg(120)->Iterations(20000);

constexpr integer kInrushCycles = 6;
constexpr integer kStepsPerCycle = 333;  // 60 Hz at 50 us, rounded

struct InrushRun {
  double seconds = 0.0;
  integer first_cycle_factorizations = 0, factorizations = 0;
  std::int64_t solves = 0;
};

// One run of the energised core; satenab 1: saturable, else linear.
InrushRun inrush_run(integer satenab) {
  using namespace nettest;
  reset_process_state();
  bind_console(console_in, console_out);
  Dims d;
  d.nodes = 2;
  d.subsystems = 1;
  d.branches = 2;
  d.more = {{3, 2}, {4, 1}, {7, 4}, {21, 16}};
  InrushRun r;
  if (!allocate(d, kDt)) return r;
  set_nodes(1, 2);
  options::rmchatter(1) = true;
  options::interpss(1) = true;
  Branch src;
  src.from = 1;
  src.r = 5.0;
  src.e = -1.0;  // a source branch; its EMF is set in every step
  const integer source = add_branch(1, src);
  read_transformers("TRANSFORMERS:\n -2 1\n 1 0 100 1e-7\n 2 0 100 1e-7\n 0.02 1.0 0.04 0.5 0 0 0\n 0.01 " +
                    std::to_string(satenab) + "\n 100 1.0 200 1.5 2000 1.7 /\n 0 5 3\nENDFILE:\n");
  umec::injcur(1) = 1;
  umec::ramp(1) = 1.0;
  const integer last = kInrushCycles * kStepsPerCycle;
  const std::int64_t solves0 = int2::nsolves;
  const auto t0 = std::chrono::steady_clock::now();
  run(
      last, [&] { branches::ebr(source, 1) = -1.28 * std::sin(kOmega * e_s1::time); },
      [&](integer iii) {
        if (iii == kStepsPerCycle) r.first_cycle_factorizations = int2::ntriang(1);
      });
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.factorizations = int2::ntriang(1);
  r.solves = int2::nsolves - solves0;
  reset_process_state();
  return r;
}

void BM_UmecInrush(benchmark::State& state) {
  InrushRun sat, lin;
  integer runs = 0;
  for (auto _ : state) {
    const InrushRun r = inrush_run(1);
    sat.seconds += r.seconds;
    sat.first_cycle_factorizations = r.first_cycle_factorizations;
    sat.factorizations = r.factorizations;
    sat.solves = r.solves;
    lin.seconds += inrush_run(0).seconds;
    ++runs;
  }
  const double steps = static_cast<double>(kInrushCycles * kStepsPerCycle + 1);
  // The first factorization of the run is not one for saturation.
  state.counters["refactorizations/cycle, first"] = static_cast<double>(sat.first_cycle_factorizations - 1);
  state.counters["refactorizations/cycle"] =
      static_cast<double>(sat.factorizations - 1) / static_cast<double>(kInrushCycles);
  state.counters["solves/step"] = static_cast<double>(sat.solves) / steps;
  state.counters["s/step"] = sat.seconds / (runs * steps);
  state.counters["linear s/step"] = lin.seconds / (runs * steps);
  state.counters["ratio"] = sat.seconds / lin.seconds;
}

BENCHMARK(BM_UmecInrush)->Iterations(20);

}  // namespace
}  // namespace karvo
