// A whole run of the R-L-C ladder of network_bench.cpp as a case: map and
// data files in a temporary folder, read by the engine, run standalone
// (the console dialog answered from a string) with an output every step,
// ten output channels (node voltages along the ladder and the source
// current) written to the output channel files.
//
// Judged by "ratio": the time of one step of the run, output included
// ("us/step", the run less a run of steps 0 and 1 alone, over the steps
// between), against the minimal step of the same ladder ("minimal us", the
// kernel of bench_support.h, timed for as many steps in the same
// iteration), and the floor of bench_support.h ("floor us", "floor
// ratio": the least a step costs while it keeps the engine's tables, with
// no output). "setup ms" is the run of steps 0 and 1 alone: reading,
// allocation, the first factorization and two steps. "files" counts the
// output channel files written; "peak MB" is the peak memory of the
// process after the engine's runs of the first iteration (run one size
// alone to read its own).
//
// "pages ms" is the least that the four n x n subsystem matrices (the
// conductances, the factors, the fill pattern and the working pattern,
// column-major) cost a case whatever the engine does: fresh zeroed tables
// of their sizes, the three positions of every column that the ladder
// holds written in each, and the tables given back, timed in the same
// iteration. Each column of a large table is a page of its own, so this
// grows with the pages the case needs, not with the work done on them;
// "engine ms" is the setup less it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/bench_support.h"
#include "engine/base/units.h"
#include "engine/run/karvo.h"
#include "engine/run/page.h"
#include "engine/run/reset.h"
#include "engine/storage/modules.h"
#include "tests/support/nocase/nocase.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;

constexpr real kDt = 50e-6;
constexpr integer kChannels = 10;

// The map file and the two pages of a ladder of n nodes run for `steps`
// steps: node 1 fed from 100 kV behind 1 ohm, 0.1 ohm + 1 mH between
// neighbours, 1 uF from every node to ground, 100 ohm at node n.
void write_case(const fs::path& dir, integer n, integer steps) {
  fs::create_directories(dir);
  std::ofstream map(dir / "ladder.map");
  map << "DIMENSIONS:\n NODES = " << n << "\n SUBSYS = 1\n BRANCHES = " << 2 * n + 1 << "\n SPARSITY = " << 4 * n
      << "\n PGBS = " << kChannels << "\n NNODES = " << n + 5 << "\n NPAGES = 2\n"
      << "PARAMETERS:\n TITLE = 'Ladder of " << n << " nodes'\n TIME_STEP = 50E-6\n PRINT_STEP = 50E-6\n"
      << " FINISH_TIME = " << steps * kDt << "\nSUBSYSDIM:\n 1 " << n << "\nPGBList:\n";
  for (integer k = 1; k < kChannels; ++k) map << "Voltage of ladder point " << k << " (kV)\n";
  map << "Source current (kA)\n";
  // The main page's node map: subsystem 1, n nodes, global node k for
  // local node k, ten to a line.
  map << "MAP: 'Station.dta'\n 0 0\nMAP: 'Main.dta'\n 1 " << n << "\n";
  for (integer k = 1; k <= n; ++k) map << ' ' << k << (k % 10 == 0 || k == n ? "\n" : "");
  map << "ENDCASE:\n";
  std::ofstream(dir / "Station.dta") << "DATADSD:\nDATADSO:\nENDPAGE:\n";
  std::ofstream main(dir / "Main.dta");
  main << "BRANCHES:\n 1 0 RE 1.0 100.0 /\n";
  for (integer k = 1; k < n; ++k) main << ' ' << k << ' ' << k + 1 << " RL 0.1 0.001 /\n";
  for (integer k = 1; k <= n; ++k) main << ' ' << k << " 0 C 1.0 /\n";
  main << ' ' << n << " 0 R 100.0 /\nDATADSD:\nDATADSO:\nENDPAGE:\n";
}

// The page routines of the case: the station page and the ladder page,
// whose DSOUT writes the channels (nine node voltages spread along the
// ladder, then the source branch's current).
void install_pages(integer n) {
  const PageClaims main{.nodes = n, .branches = 2 * n + 1, .pgb = kChannels};
  nocase::on_dsdyn = [main] {
    PageInstance st(PageForm::kDsdyn, {}, "Station.dta");
    PageInstance pg(PageForm::kDsdyn, main, "Main.dta");
    pg.leave();
    st.leave();
  };
  nocase::on_dsout = [main, n] {
    PageInstance st(PageForm::kDsout, {}, "Station.dta");
    PageInstance pg(PageForm::kDsout, main, "Main.dta");
    for (integer k = 1; k < kChannels; ++k) {
      const integer node = std::max<integer>(1, n * k / (kChannels - 1));
      pg.pgb(k) = e_s0::vdc(pg.node(node), pg.ss);
    }
    pg.pgb(kChannels) = branches::cbr(pg.branch(1), pg.ss);
    pg.leave();
    st.leave();
  };
  nocase::on_dsdyn_begin = [main] {
    PageInstance st(PageForm::kDsdynBegin, {});
    PageInstance pg(PageForm::kDsdynBegin, main);
  };
  nocase::on_dsout_begin = [main] {
    PageInstance st(PageForm::kDsoutBegin, {});
    PageInstance pg(PageForm::kDsoutBegin, main);
  };
}

// The pages of the ladder's four matrices: seconds to write the positions
// (k - 1, k), (k, k), (k + 1, k) of every column k of two n x n real
// tables and two n x n one-byte tables, fresh zero pages from the system,
// and to give them back. The tables are mapped and unmapped directly, so
// that the allocator's state (its threshold for mapping large blocks,
// which a freed block raises) stays as the engine's runs leave it.
double matrix_pages(integer n) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  auto map = [](std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  };
  auto* g = static_cast<real*>(map(count * sizeof(real)));
  auto* r = static_cast<real*>(map(count * sizeof(real)));
  auto* f = static_cast<unsigned char*>(map(count));
  auto* t = static_cast<unsigned char*>(map(count));
  if (g != nullptr && r != nullptr && f != nullptr && t != nullptr) {
    const auto m = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t d = k * m + k;
      for (std::size_t p : {d - (k > 0 ? 1 : 0), d, d + (k + 1 < m ? 1 : 0)}) {
        g[p] = 1.0;
        r[p] = 1.0;
        f[p] = 1;
        t[p] = 1;
      }
    }
    benchmark::DoNotOptimize(g[count / 2] + r[count / 2] + f[count / 2] + t[count / 2]);
  }
  for (auto [p, bytes] : {std::pair<void*, std::size_t>{g, count * sizeof(real)}, {r, count * sizeof(real)},
                          {f, count}, {t, count}})
    if (p != nullptr) ::munmap(p, bytes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One standalone run in dir: elapsed seconds, negative when it failed.
double run_case(const fs::path& dir) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  reset_process_state();
  std::istringstream answers("0\n0\nladder.map\n1\n1\nladder\n0\n");
  std::ostringstream console;
  bind_console(answers, console);
  const auto t0 = std::chrono::steady_clock::now();
  const integer status = karvo(false, false, "", 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fs::current_path(cwd);
  if (status != 0) {
    const std::string text = console.str();
    std::fprintf(stderr, "%s\n", text.substr(text.size() > 2000 ? text.size() - 2000 : 0).c_str());
    return -1.0;
  }
  return s;
}

void BM_LadderWholeRun(benchmark::State& state) {
  const auto n = static_cast<integer>(state.range(0));
  const auto steps = static_cast<integer>(state.range(1));
  const fs::path dir = fs::temp_directory_path() / ("karvo_ladder_run_" + std::to_string(::getpid()));
  const fs::path first = dir / "first";
  const fs::path whole = dir / "whole";
  write_case(first, n, 1);
  write_case(whole, n, steps);
  install_pages(n);
  double setup_s = 0.0, run_s = 0.0, minimal_s = 0.0, floor_s = 0.0, pages_s = 0.0, solves = 0.0;
  long peak_kb = 0;
  for (auto _ : state) {
    const double z = run_case(first);  // steps 0 and 1
    const double w = run_case(whole);
    solves += static_cast<double>(int2::nsolves);
    if (z < 0.0 || w < 0.0) {
      state.SkipWithError("the run stopped");
      break;
    }
    bench::MinimalLadder minimal(n, kDt);
    const auto t0 = std::chrono::steady_clock::now();
    for (integer k = 0; k < steps; ++k) minimal.step();
    benchmark::DoNotOptimize(minimal.voltage(n));
    const auto t1 = std::chrono::steady_clock::now();
    minimal_s += std::chrono::duration<double>(t1 - t0).count();
    bench::LadderStepFloor floor(n, kDt);
    for (integer k = 0; k < steps; ++k) floor.step();
    benchmark::DoNotOptimize(floor.voltage(n));
    floor_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    // The peak of the engine's runs, before the pages of the minimal
    // tables add theirs.
    if (peak_kb == 0) {
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      peak_kb = usage.ru_maxrss;
    }
    pages_s += matrix_pages(n);
    setup_s += z;
    run_s += w;
    state.SetIterationTime(w);
  }
  nocase::reset();
  int files = 0;
  for (const auto& e : fs::directory_iterator(whole))
    if (e.path().extension() == ".out" || e.path().extension() == ".inf") ++files;
  // KARVO_BENCH_KEEP names a folder that keeps the output channel files
  // (to compare runs of two builds).
  if (const char* keep = std::getenv("KARVO_BENCH_KEEP")) {
    const fs::path to = fs::path(keep) / ("ladder_" + std::to_string(n));
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(whole))
      if (e.path().extension() == ".out" || e.path().extension() == ".inf")
        fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  fs::remove_all(dir);
  const double iterations = static_cast<double>(state.iterations());
  const double step_us = (run_s - setup_s) / iterations / (steps - 1) * 1e6;
  const double minimal_us = minimal_s / iterations / steps * 1e6;
  state.counters["us/step"] = step_us;
  state.counters["minimal us"] = minimal_us;
  state.counters["ratio"] = minimal_us > 0.0 ? step_us / minimal_us : 0.0;
  const double floor_us = floor_s / iterations / steps * 1e6;
  state.counters["floor us"] = floor_us;
  state.counters["floor ratio"] = minimal_us > 0.0 ? floor_us / minimal_us : 0.0;
  state.counters["setup ms"] = setup_s / iterations * 1e3;
  state.counters["pages ms"] = pages_s / iterations * 1e3;
  state.counters["engine ms"] = (setup_s - pages_s) / iterations * 1e3;
  // Solutions per step: above 1 where chatter removal takes half steps.
  state.counters["solves/step"] = solves / iterations / steps;
  state.counters["files"] = files;
  state.counters["peak MB"] = static_cast<double>(peak_kb) / 1024.0;
  state.counters["nodes"] = n;
}
BENCHMARK(BM_LadderWholeRun)
    ->Args({50, 20000})
    ->Args({200, 10000})
    ->Args({1000, 5000})
    ->Args({5000, 2000})
    ->Args({20000, 100})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace karvo
