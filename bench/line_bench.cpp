// Cost of the per-step line update (dsldyn before the subsystems are
// solved, dslout after them) for K three-phase Bergeron lines between K + 1
// buses, each bus a subsystem of its own with a resistor to ground on every
// phase and the first bus fed by a source; time step 50 us, travel times
// 1 ms (20 steps), 20,000 steps per run. The lines are read from a
// "GLOBAL_TLINES:" section as the case input reads them.
//
// One benchmark iteration is one step of the network solution (untimed),
// then one call of the line update timed on its own. Counters: "s/line-step", the update's time per
// step divided by K (flat in K: no work per line grows with the number of
// lines); "kernel s/line-step", the same arithmetic (3 x 3 transforms, ring
// buffers, losses and shaping, the terminal currents) written as one flat
// loop over the lines and timed in the same run; "ratio", the first over the second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input/linereader.h"
#include "engine/base/units.h"
#include "engine/input/line_input.h"
#include "engine/network/line_update.h"
#include "engine/network/network.h"
#include "engine/storage/line_modules.h"
#include "engine/run/reset.h"
#include "tests/network/network_builder.h"

// Allocations through operator new, counted over the timed line updates.
namespace {
long long g_allocations = 0;
[[gnu::noinline]] void* take_block(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }
[[gnu::noinline]] void give_block(void* p) { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = take_block(n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { give_block(p); }
void operator delete(void* p, std::size_t) noexcept { give_block(p); }

namespace karvo {
namespace {

constexpr integer kSteps = 20000;
constexpr real kDt = 50e-6;
constexpr integer kTravel = 20;  // 1 ms in steps

std::istringstream console_in;
std::ostringstream console_out;

// The minimal kernel: K lossy three-phase Bergeron lines with their modal
// transform, ring buffers and end filters in flat arrays, driven by fixed
// end voltages. Returns the seconds per line-step.
double kernel_seconds_per_line_step(integer k_lines) {
  const int n = 3;
  const std::size_t lines = static_cast<std::size_t>(k_lines);
  std::vector<double> ti = {1 / 1.7320508075688772, 1 / 1.4142135623730951, 0.0, 1 / 1.7320508075688772,
                            -0.5 / 1.2247448713915890, 1 / 1.4142135623730951, 1 / 1.7320508075688772,
                            -0.5 / 1.2247448713915890, -1 / 1.4142135623730951};
  std::vector<double> ring_k(lines * n * kTravel, 0.0), ring_m(lines * n * kTravel, 0.0);
  std::vector<double> ck(lines * n, 0.0), cm(lines * n, 0.0), fk(lines * n, 0.0), fm(lines * n, 0.0);
  std::vector<double> vk(lines * n, 0.3), vm(lines * n, 0.2), ik(lines * n), im(lines * n);
  const double y = 1.0 / 400.0, h = 0.9, split = 0.05, shape = 0.5;
  std::vector<double> g(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) g[i * n + j] += ti[i * n + k] * y * ti[j * n + k];
  int pos = 0;
  const int reps = 2000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int step = 0; step < reps; ++step) {
    const int r = pos;
    for (std::size_t l = 0; l < lines; ++l) {
      for (int j = 0; j < n; ++j) {
        double ek = 0.0, em = 0.0;
        for (int c = 0; c < n; ++c) {
          ek += ti[c * n + j] * vk[l * n + c];
          em += ti[c * n + j] * vm[l * n + c];
        }
        const std::size_t e = l * n + j;
        double* bk = &ring_k[e * kTravel];
        double* bm = &ring_m[e * kTravel];
        bk[r] = y * (h + 1.0) * ek - h * ck[e];
        bm[r] = y * (h + 1.0) * em - h * cm[e];
        const int rd = r + 1 == kTravel ? 0 : r + 1;
        const double dk = bk[rd], dm = bm[rd];
        fk[e] += split * (dk - fk[e]);
        fm[e] += split * (dm - fm[e]);
        ck[e] += shape * (0.95 * fm[e] + 0.05 * fk[e] + (dm - fm[e]) - ck[e]);
        cm[e] += shape * (0.95 * fk[e] + 0.05 * fm[e] + (dk - fk[e]) - cm[e]);
      }
      for (int c = 0; c < n; ++c) {
        double a = 0.0, b = 0.0;
        for (int j = 0; j < n; ++j) {
          a += ti[c * n + j] * ck[l * n + j];
          b += ti[c * n + j] * cm[l * n + j];
        }
        ik[l * n + c] = a;
        im[l * n + c] = b;
      }
      // The terminal currents: the conductance matrix times the voltages.
      for (int c = 0; c < n; ++c) {
        double a = -ik[l * n + c], b = -im[l * n + c];
        for (int j = 0; j < n; ++j) {
          a += g[c * n + j] * vk[l * n + j];
          b += g[c * n + j] * vm[l * n + j];
        }
        ik[l * n + c] = a;
        im[l * n + c] = b;
      }
    }
    pos = pos + 1 == kTravel ? 0 : pos + 1;
    benchmark::DoNotOptimize(ik.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s / (static_cast<double>(reps) * k_lines);
}

void BM_BergeronLineUpdate(benchmark::State& state) {
  using namespace nettest;
  const integer k_lines = static_cast<integer>(state.range(0));
  const integer buses = k_lines + 1;
  reset_process_state();
  bind_console(console_in, console_out);
  Dims d;
  d.nodes = 3;
  d.subsystems = buses;
  d.branches = 4;
  d.more = {{5, 3}, {6, k_lines}, {31, 3 * kTravel * k_lines + 1}, {32, 9 * k_lines}, {36, 3 * k_lines}, {58, k_lines}};
  if (!allocate(d, kDt)) {
    state.SkipWithError("allocation failed");
    return;
  }
  for (integer ss = 1; ss <= buses; ++ss) {
    set_nodes(ss, 3);
    options::rmchatter(ss) = false;
    temp1::stabck(ss) = false;
    for (integer p = 1; p <= 3; ++p) add_branch(ss, Branch{.from = p, .to = 0, .r = 500.0});
  }
  add_branch(1, Branch{.from = 0, .to = 1, .r = 10.0, .e = 100.0});

  // The lines: lossy, split losses, shaped ends, default transformation.
  std::ostringstream text;
  text << "GLOBAL_TLINES:\n";
  for (integer l = 1; l <= k_lines; ++l) {
    text << " 3 0 " << l << ' ' << l + 1 << " 1.0 5000.0 100.0 0.5 0.2\n";
    for (integer p = 1; p <= 3; ++p) text << ' ' << p << ' ' << p << " 1.0 400.0 0.05 0.1 0 0 0\n";
  }
  text << "ENDFILE:\n";
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("karvo_line_bench_" + std::to_string(k_lines) + ".dta");
  std::ofstream(file) << text.str();
  fnames::iunit = 49;
  fnames::filename = file.string();
  karvo_openfile();
  rdcmnt();
  dslint(0, 0);
  while (fnames::iunit > 49) karvo_closefile();
  std::filesystem::remove(file);

  integer iii = 0;
  run_step(iii++, 2000000000);  // time zero: completion, first solution
  double line_seconds = 0.0;
  long long allocations = 0;
  integer timed = 0;
  for (auto _ : state) {
    // A step of the network solution (which updates the lines itself),
    // untimed, then the line update timed on its own.
    state.PauseTiming();
    run_step(iii++, 2000000000);
    state.ResumeTiming();
    const long long before = g_allocations;
    const auto t0 = std::chrono::steady_clock::now();
    dsldyn();
    dslout();
    line_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    allocations += g_allocations - before;
    ++timed;
  }
  const double engine = line_seconds / (static_cast<double>(timed) * k_lines);
  const double kernel = kernel_seconds_per_line_step(k_lines);
  state.counters["lines"] = k_lines;
  state.counters["s/line-step"] = engine;
  state.counters["kernel s/line-step"] = kernel;
  state.counters["ratio"] = engine / kernel;
  state.counters["allocations"] = static_cast<double>(allocations);
  benchmark::DoNotOptimize(e_s0::vdc(1, buses));
  reset_process_state();
}

BENCHMARK(BM_BergeronLineUpdate)->Arg(10)->Arg(100)->Arg(1000)->Iterations(kSteps);

}  // namespace
}  // namespace karvo
