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
#include "engine/base/abnormal_stop.h"
#include <complex>
#include <algorithm>
#include <cmath>
#include "tests/network/network_builder.h"

// Allocations through operator new, counted over the timed line updates.
namespace {
// Read before and after each timed pair of calls, so only the difference counts; set-up, the
// kernels and the library itself also add to the total.
long long g_allocations = 0;
// A request for zero bytes asks malloc for one, because malloc(0) may return null and operator new
// would turn that into bad_alloc.
[[gnu::noinline]] void* take_block(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }
[[gnu::noinline]] void give_block(void* p) { std::free(p); }
}  // namespace

// Replaces the allocator for the whole program. The default new[] forwards here, so vectors and
// strings are counted too. The count goes up before the attempt, so a failed request is counted as
// well.
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = take_block(n)) return p;
  throw std::bad_alloc();
}
// Blocks come from malloc, so both forms of delete must end in free; the sized form has no use for
// the size.
void operator delete(void* p) noexcept { give_block(p); }
void operator delete(void* p, std::size_t) noexcept { give_block(p); }

namespace karvo {
namespace {

constexpr integer kSteps = 20000;
constexpr real kDt = 50e-6;
// Tied to kDt: 20 x 50 us = 1 ms. The ring lengths of the kernels and several array dimensions
// below are computed from it, so a change of the time step needs a matching change here.
constexpr integer kTravel = 20;  // 1 ms in steps

// Bound as the engine's console before each case is built, which keeps its messages out of the
// benchmark report. The FDTD benchmark prints the collected text when its line input fails.
std::istringstream console_in;
std::ostringstream console_out;

// The minimal kernel: K lossy three-phase Bergeron lines with their modal
// transform, ring buffers and end filters in flat arrays, driven by fixed
// end voltages. Returns the seconds per line-step.
double kernel_seconds_per_line_step(integer k_lines) {
  const int n = 3;
  const std::size_t lines = static_cast<std::size_t>(k_lines);
  // Row-major, with phases as rows and modes as columns. The same matrix serves both directions:
  // summing over the row index takes phase voltages to modes, and summing over the column index
  // takes modal currents back to phases.
  std::vector<double> ti = {1 / 1.7320508075688772, 1 / 1.4142135623730951, 0.0, 1 / 1.7320508075688772,
                            -0.5 / 1.2247448713915890, 1 / 1.4142135623730951, 1 / 1.7320508075688772,
                            -0.5 / 1.2247448713915890, -1 / 1.4142135623730951};
  std::vector<double> ring_k(lines * n * kTravel, 0.0), ring_m(lines * n * kTravel, 0.0);
  std::vector<double> ck(lines * n, 0.0), cm(lines * n, 0.0), fk(lines * n, 0.0), fm(lines * n, 0.0);
  std::vector<double> vk(lines * n, 0.3), vm(lines * n, 0.2), ik(lines * n), im(lines * n);
  const double y = 1.0 / 400.0, h = 0.9, split = 0.05, shape = 0.5;
  std::vector<double> g(n * n, 0.0);
  // Builds ti * y * ti^T once, before timing, so that the terminal currents later need a single
  // matrix product per end. All modes share the one admittance y.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) g[i * n + j] += ti[i * n + k] * y * ti[j * n + k];
  int pos = 0;
  const int reps = 2000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int step = 0; step < reps; ++step) {
    // One ring position serves every line and mode, because all the rings have the same length and
    // move together.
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
        // Uses ck and cm as the previous step left them, so it has to come before their update
        // further down. With ck still zero on the first step, the stored value is 1.9 * ek / 400.
        bk[r] = y * (h + 1.0) * ek - h * ck[e];
        bm[r] = y * (h + 1.0) * em - h * cm[e];
        // The slot after the one just written is the oldest in the ring. At r = 5 the read is from
        // slot 6, written 19 steps earlier; at r = 19 it wraps to slot 0.
        const int rd = r + 1 == kTravel ? 0 : r + 1;
        const double dk = bk[rd], dm = bm[rd];
        // A first-order low-pass: each step closes 5% of the gap to the delayed value, so a
        // constant input d gives 0.05 d, then 0.0975 d, and so on. Both filters must be updated
        // before the next two lines, since each end reads both.
        fk[e] += split * (dk - fk[e]);
        fm[e] += split * (dm - fm[e]);
        // The slow part is mixed as 95% from the far end and 5% from the near end, while the fast
        // remainder, dm - fm, passes unsplit. The shaping then moves ck half of the way to that
        // target on each step.
        ck[e] += shape * (0.95 * fm[e] + 0.05 * fk[e] + (dm - fm[e]) - ck[e]);
        cm[e] += shape * (0.95 * fk[e] + 0.05 * fm[e] + (dk - fk[e]) - cm[e]);
      }
      // Modal history currents back to phase quantities. ik and im hold them only until the next
      // loop turns them into terminal currents.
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
        // Working in place is possible because each row reads only its own history entry before
        // overwriting it; the products take their other input from g and the voltages.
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
    // Without these barriers the compiler could drop the results, which nothing else reads, and
    // with them the loop being timed.
    benchmark::DoNotOptimize(ik.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s / (static_cast<double>(reps) * k_lines);
}

// Builds the case from nothing, reads the lines, takes one untimed step and then times the
// updates. The engine keeps its state in globals, so the reset must come before the allocation,
// and a second reset at the end leaves nothing for the next benchmark.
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
  // Pairs of a dimension number and its size. Most grow with the number of lines: for K = 1000,
  // entry 31 is 3 x 20 x 1000 + 1 = 60001.
  d.more = {{5, 3}, {6, k_lines}, {31, 3 * kTravel * k_lines + 1}, {32, 9 * k_lines}, {36, 3 * k_lines}, {58, k_lines}};
  // SkipWithError only marks the run as failed; it does not leave the function, so the return is
  // needed.
  if (!allocate(d, kDt)) {
    state.SkipWithError("allocation failed");
    return;
  }
  for (integer ss = 1; ss <= buses; ++ss) {
    set_nodes(ss, 3);
    options::rmchatter(ss) = false;
    temp1::stabck(ss) = false;
    // Node 0 is ground. These three resistors plus the source branch added to subsystem 1 below
    // make up the four branches asked for in the dimensions.
    for (integer p = 1; p <= 3; ++p) add_branch(ss, Branch{.from = p, .to = 0, .r = 500.0});
  }
  // The source drives phase 1 of the first bus only.
  add_branch(1, Branch{.from = 0, .to = 1, .r = 10.0, .e = 100.0});

  // The lines: lossy, split losses, shaped ends, default transformation.
  std::ostringstream text;
  text << "GLOBAL_TLINES:\n";
  // Line l joins subsystem l to l + 1, which gives a chain: K lines need K + 1 buses. Each line is
  // one row with its two ends, followed by one row per phase.
  for (integer l = 1; l <= k_lines; ++l) {
    text << " 3 0 " << l << ' ' << l + 1 << " 1.0 5000.0 100.0 0.5 0.2\n";
    for (integer p = 1; p <= 3; ++p) text << ' ' << p << ' ' << p << " 1.0 400.0 0.05 0.1 0 0 0\n";
  }
  text << "ENDFILE:\n";
  // The name carries K, so runs of different sizes use different files.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("karvo_line_bench_" + std::to_string(k_lines) + ".dta");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the engine opens it.
  std::ofstream(file) << text.str();
  // Unit 49 is the starting level. The loop after dslint closes files until the unit number is
  // back at 49, and only then is the file removed.
  fnames::iunit = 49;
  fnames::filename = file.string();
  karvo_openfile();
  rdcmnt();
  dslint(0, 0);
  while (fnames::iunit > 49) karvo_closefile();
  std::filesystem::remove(file);

  integer iii = 0;
  // Step 0 stays outside the timed loop because it does one-time work. The counter then continues
  // from 1 without a gap.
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
    // Both the allocation count and the clock enclose just the two update calls. The time the
    // library reports for an iteration also holds the cost of pausing and resuming its timer, so
    // the counters below rely on this clock instead.
    const long long before = g_allocations;
    const auto t0 = std::chrono::steady_clock::now();
    dsldyn();
    dslout();
    line_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    allocations += g_allocations - before;
    ++timed;
  }
  // Seconds per step and per line. For example, 2 s over 20,000 steps of 100 lines gives 1 us.
  const double engine = line_seconds / (static_cast<double>(timed) * k_lines);
  const double kernel = kernel_seconds_per_line_step(k_lines);
  state.counters["lines"] = k_lines;
  state.counters["s/line-step"] = engine;
  state.counters["kernel s/line-step"] = kernel;
  state.counters["ratio"] = engine / kernel;
  state.counters["allocations"] = static_cast<double>(allocations);
  // Reads a voltage of the last bus while it still exists; the reset on the next line must stay
  // after it.
  benchmark::DoNotOptimize(e_s0::vdc(1, buses));
  reset_process_state();
}

// The iteration count is fixed, so every K runs the same number of steps and the library does not
// search for a count by repeating the costly set-up.
BENCHMARK(BM_BergeronLineUpdate)->Arg(10)->Arg(100)->Arg(1000)->Iterations(kSteps);

}  // namespace
}  // namespace karvo

// Frequency-dependent lines: K lines between K + 1 buses as above, read
// from line-constants files in the file form.
//
// BM_ModeDomainLineUpdate: three-phase mode-domain lines whose
// characteristic-impedance and propagation fits have 15 poles each (travel
// time 1 ms). BM_PhaseDomainLineUpdate: phase-domain cables of n = 3 or 6
// conductors, Yc with 12 poles per column, H in 3 delay groups (0.4, 0.7
// and 1 ms) of 12 poles each. Counters as for the Bergeron lines; each
// kernel is the same arithmetic (ring buffers, interpolation, complex
// recursive convolutions, the terminal currents) as flat loops over
// std::vector, driven by fixed end voltages.
namespace karvo {
namespace {

// Used both for the array sizes and for the fits written into the constants file, so the two agree
// when it changes.
constexpr integer kFdPoles = 15;
constexpr integer kPhPoles = 12;
constexpr integer kPhGroups = 3;

using cplx = std::complex<double>;

// Reads the blocks of `text` (a "GLOBAL_TLINES:" section) with the
// constants files of `files` written in a temporary directory.
bool read_line_section(const std::string& text, const std::vector<std::pair<std::string, std::string>>& files) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "karvo_fd_bench";
  std::filesystem::create_directories(dir);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // Each file is complete on disk before the next is written, since its unnamed stream closes at
  // the end of the statement.
  for (const auto& [name, body] : files) std::ofstream(name) << body;
  std::ofstream("lines.dta") << "GLOBAL_TLINES:\n" << text << "ENDFILE:\n";
  fnames::iunit = 49;
  fnames::filename = "lines.dta";
  bool ok = true;
  try {
    karvo_openfile();
    rdcmnt();
    dslint(0, 0);
  } catch (const AbnormalStop&) {
    ok = false;
  }
  while (fnames::iunit > 49) karvo_closefile();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  return ok;
}

// Each end is written as a bus number followed by its phase nodes. For n = 3 and l = 2 the two
// rows are "2 1 2 3" and "3 1 2 3", so consecutive blocks form a chain of buses.
std::string block_text(integer n, integer l, const std::string& file) {
  std::ostringstream s;
  s << "NEBIS Line Constants\n " << n << " 0\n " << l;
  for (integer p = 1; p <= n; ++p) s << ' ' << p;
  s << "\n " << l + 1;
  for (integer p = 1; p <= n; ++p) s << ' ' << p;
  s << "\nTLINE-INPUT-DATA  bench\nTLINE-OUTPUT-DATA " << file << "\n";
  return s.str();
}

// The buses: n phases each with 500 ohm to ground, a source at bus 1.
bool buses(integer k_lines, integer n, std::vector<std::pair<integer, integer>> more, real dt = kDt) {
  using namespace nettest;
  reset_process_state();
  bind_console(console_in, console_out);
  Dims d;
  d.nodes = n;
  d.subsystems = k_lines + 1;
  d.branches = n + 1;
  d.more = std::move(more);
  if (!allocate(d, dt)) return false;
  for (integer ss = 1; ss <= k_lines + 1; ++ss) {
    set_nodes(ss, n);
    options::rmchatter(ss) = false;
    temp1::stabck(ss) = false;
    for (integer p = 1; p <= n; ++p) add_branch(ss, Branch{.from = p, .to = 0, .r = 500.0});
  }
  add_branch(1, Branch{.from = 0, .to = 1, .r = 10.0, .e = 100.0});
  return true;
}

// Steps the case and times the line update on its own.
void time_update(benchmark::State& state, integer k_lines, double kernel) {
  integer iii = 0;
  nettest::run_step(iii++, 2000000000);
  double line_seconds = 0.0;
  long long allocations = 0;
  integer timed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    nettest::run_step(iii++, 2000000000);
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
  state.counters["lines"] = k_lines;
  state.counters["s/line-step"] = engine;
  state.counters["kernel s/line-step"] = kernel;
  state.counters["ratio"] = engine / kernel;
  state.counters["allocations"] = static_cast<double>(allocations);
  benchmark::DoNotOptimize(e_s0::vdc(1, k_lines + 1));
  reset_process_state();
}

// A file-form fit of np poles at -a r^i with residues b r^i.
std::string file_fit(integer np, double c0, double a, double b) {
  std::ostringstream s;
  s.precision(17);
  s << ' ' << np << ' ' << c0 << " 0\n";
  for (int part = 0; part < 2; ++part)
    for (integer first = 1; first <= np; first += 6) {
      // Shortens the last group: with np = 15 and first = 13 it ends at 15, not 18.
      const integer last = std::min<integer>(np, first + 5);
      for (int im = 0; im < 2; ++im) {
        for (integer i = first; i <= last; ++i) {
          // The ratio r is 1.8 and i starts at 1, so with a = 30 the first pole is at -54.
          const double scale = std::pow(1.8, i);
          s << ' ' << (im == 1 ? 0.0 : part == 0 ? -a * scale : b * scale);
        }
        s << '\n';
      }
    }
  return s.str();
}

// Per mode and end it keeps a ring of voltages, a ring of outgoing waves, and one complex state
// per pole for each of two convolutions. The coefficients are arbitrary constants held in
// full-size arrays, so every mode loads its own values from memory.
double mode_kernel_seconds_per_line_step(integer k_lines) {
  const int n = 3;
  const int p = kFdPoles;
  const std::size_t modes = static_cast<std::size_t>(k_lines) * n;
  std::vector<double> ti(9, 0.0);
  for (int i = 0; i < 3; ++i) ti[i * 3 + i] = 1.0;
  std::vector<double> vk(modes, 0.3), vm(modes, 0.2), rk(modes * kTravel, 0.0), rm(modes * kTravel, 0.0);
  std::vector<double> bk(modes * kTravel, 0.0), bm(modes * kTravel, 0.0), ck(modes, 0.0), cm(modes, 0.0);
  std::vector<double> lk(modes, 0.0), lm(modes, 0.0), ik(modes), im(modes);
  std::vector<cplx> alpha(modes * p, 0.9), lam(modes * p, 0.01), mu(modes * p, 0.01), sk(modes * p), sm(modes * p);
  std::vector<cplx> zreq(modes * p, 1.0), zgc(modes * p, 0.5), yk(modes * p), ym(modes * p);
  const double y = 1.0 / 400.0, f = 0.3, a0 = 0.2;
  int pos = 0;
  const int reps = 2000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int step = 0; step < reps; ++step) {
    // The slot just behind pos takes the new voltage; at pos = 0 that is slot 19.
    const int w = pos == 0 ? kTravel - 1 : pos - 1;
    for (std::size_t l = 0; l < static_cast<std::size_t>(k_lines); ++l) {
      for (int j = 0; j < n; ++j) {
        double ek = 0.0, em = 0.0;
        for (int c = 0; c < n; ++c) {
          ek += ti[c * n + j] * vk[l * n + c];
          em += ti[c * n + j] * vm[l * n + c];
        }
        const std::size_t e = l * n + j;
        double* vkr = &rk[e * kTravel];
        double* vmr = &rm[e * kTravel];
        double* bkr = &bk[e * kTravel];
        double* bmr = &bm[e * kTravel];
        // The value about to be overwritten is 20 steps old and is still needed for the
        // interpolation, so it is saved first.
        const double ok = vkr[w], om = vmr[w];
        vkr[w] = ek;
        vmr[w] = em;
        // Interpolates between voltages 19 and 20 steps old; f = 0.3 gives a delay of 19.3 steps.
        // At pos = 5, slot 5 was written 19 steps ago, and ok came from slot 4.
        const double dk = vkr[pos] + f * (ok - vkr[pos]), dm = vmr[pos] + f * (om - vmr[pos]);
        // Reads the outgoing wave stored at this slot one full turn ago, so it must come before
        // the slot is refilled below.
        const double gk = 2.0 * dk - bkr[pos], gm = 2.0 * dm - bmr[pos];
        double wk = a0 * gm, wm = a0 * gk;
        for (int q = 0; q < p; ++q) {
          const std::size_t i = e * p + q;
          // Recursive convolution: one complex multiply-add per pole replaces a sum over the whole
          // past. It takes the present and the previous input, so lk and lm may change only after
          // the loop. End k is fed from end m, and the reverse.
          sk[i] = alpha[i] * sk[i] + lam[i] * gm + mu[i] * lm[e];
          sm[i] = alpha[i] * sm[i] + lam[i] * gk + mu[i] * lk[e];
          wk += sk[i].real();
          wm += sm[i].real();
        }
        bkr[pos] = wk;
        bmr[pos] = wm;
        lk[e] = gk;
        lm[e] = gm;
        // ck and cm here are still the previous step's history currents; they are replaced only
        // after the pole loop below.
        const double uk = ck[e] - y * ek, um = cm[e] - y * em;
        double hk = wk, hm = wm;
        for (int q = 0; q < p; ++q) {
          const std::size_t i = e * p + q;
          // The second set of states, for the line's own end. Each state is updated first and then
          // added to hk or hm, which started from the propagation result.
          yk[i] = zgc[i] * ((yk[i] - uk) * zreq[i]);
          ym[i] = zgc[i] * ((ym[i] - um) * zreq[i]);
          hk += (yk[i] * zreq[i]).real();
          hm += (ym[i] * zreq[i]).real();
        }
        ck[e] = y * hk;
        cm[e] = y * hm;
      }
      for (int c = 0; c < n; ++c) {
        double a = 0.0, b = 0.0;
        for (int j = 0; j < n; ++j) {
          a += ti[c * n + j] * ck[l * n + j];
          b += ti[c * n + j] * cm[l * n + j];
        }
        for (int j = 0; j < n; ++j) {
          a += y * vk[l * n + j];
          b += y * vm[l * n + j];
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

// The sizes passed to buses must match the case: three modes per line, p poles per fit and kTravel
// ring slots. All K lines name the same constants file, so that file is written once.
void BM_ModeDomainLineUpdate(benchmark::State& state) {
  const integer k_lines = static_cast<integer>(state.range(0));
  const integer p = kFdPoles;
  if (!buses(k_lines, 3,
             {{5, 3}, {6, k_lines}, {8, p}, {31, 3 * kTravel * k_lines + 1}, {32, 9 * k_lines}, {34, 3 * p * k_lines},
              {35, 3 * p * k_lines}, {36, 3 * k_lines}, {58, k_lines}})) {
    state.SkipWithError("allocation failed");
    return;
  }
  std::ostringstream constants;
  constants << "FRE-DEP 3 0 0 0\n";
  // One section per mode: two fits, then a row of the transformation. The rows form the identity,
  // as does the matrix in the kernel, so phases and modes coincide.
  for (integer g = 1; g <= 3; ++g) {
    constants << " 0 0 1.0\n" << file_fit(p, 380.0, 30.0, 400.0) << file_fit(p, 0.0, 50.0, 3.0);
    for (integer j = 1; j <= 3; ++j) constants << " 0 " << (j == g ? 1.0 : 0.0) << " 0\n";
  }
  std::string text;
  for (integer l = 1; l <= k_lines; ++l) text += block_text(3, l, "fd.tlo");
  if (!read_line_section(text, {{"fd.tlo", constants.str()}})) {
    state.SkipWithError("line input failed");
    return;
  }
  time_update(state, k_lines, mode_kernel_seconds_per_line_step(k_lines));
}

// Each line has rings of currents for both ends, one set of pole states per delay group and
// conductor, and one per conductor for the admittance part. The coefficients are shared by all
// lines; iik and iim are scratch for one line at a time.
double phase_kernel_seconds_per_line_step(integer k_lines, int n) {
  const int p = kPhPoles;
  const int groups = kPhGroups;
  // One slot more than the longest delay, since interpolation at 20 steps needs the values 19 and
  // 20 steps old besides the one just written.
  const int w = kTravel + 1;
  const std::size_t lines = static_cast<std::size_t>(k_lines);
  std::vector<double> vk(lines * n, 0.3), vm(lines * n, 0.2), gyc(n * n, 0.001);
  std::vector<double> ikr(lines * n * w, 0.0), imr(lines * n * w, 0.0), iki(lines * n, 0.0), imi(lines * n, 0.0);
  std::vector<double> hk(lines * n, 0.0), hm(lines * n, 0.0), iik(n), iim(n);
  std::vector<double> oldk(lines * n * groups, 0.0), oldm(lines * n * groups, 0.0), gh(groups * n * n, 0.1);
  std::vector<cplx> alfah(groups * p, 0.9), xhk(lines * groups * n * p), xhm(lines * groups * n * p);
  std::vector<cplx> hserc(groups * n * n * p, 0.01), alfayc(n * p, 0.9), xyck(lines * n * p), xycm(lines * n * p);
  std::vector<cplx> ycserc(n * n * p, 0.001);
  // The three group delays in steps of 50 us: 0.4 ms / 50 us = 8, then 14 and 20.
  const int delay[kPhGroups] = {8, 14, 20};
  const double eps = 0.3;
  int pos = 0;
  const int reps = 1000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int step = 0; step < reps; ++step) {
    // Advanced before use, so during a step pos is the slot being filled; the delay arithmetic
    // below counts back from it.
    pos = pos + 1 == w ? 0 : pos + 1;
    for (std::size_t l = 0; l < lines; ++l) {
      const double* v_k = &vk[l * n];
      const double* v_m = &vm[l * n];
      for (int c = 0; c < n; ++c) {
        double a = 0.0, b = 0.0;
        for (int j = 0; j < n; ++j) {
          a += gyc[c * n + j] * v_k[j];
          b += gyc[c * n + j] * v_m[j];
        }
        // The terminal current needs the history of the previous step, so hk is read here and then
        // cleared, ready for the sums that rebuild it.
        iik[c] = a - hk[l * n + c];
        iim[c] = b - hm[l * n + c];
        hk[l * n + c] = hm[l * n + c] = 0.0;
      }
      for (int c = 0; c < n; ++c) {
        // Stores the sum of last step's incoming current and the terminal current, then clears the
        // incoming current so that the group loop can accumulate into it.
        ikr[(l * n + c) * w + pos] = iki[l * n + c] + iik[c];
        imr[(l * n + c) * w + pos] = imi[l * n + c] + iim[c];
        iki[l * n + c] = imi[l * n + c] = 0.0;
      }
      for (int g = 0; g < groups; ++g) {
        // p2 is delay - 1 steps old and p1 is delay steps old; eps = 0.3 therefore gives 7.3 steps
        // for the first group. With pos = 3 and delay 20, p2 = -16 wraps to 5 and p1 is 4.
        int p2 = pos - delay[g] + 1;
        if (p2 < 0) p2 += w;
        const int p1 = p2 == 0 ? w - 1 : p2 - 1;
        for (int c = 0; c < n; ++c) {
          // Crossed on purpose: what arrives at end k is what end m sent, so rk points into imr
          // and rm into ikr.
          const double* rk = &imr[(l * n + c) * w];
          const double* rm = &ikr[(l * n + c) * w];
          const double ak = rk[p2] + eps * (rk[p1] - rk[p2]);
          const double am = rm[p2] + eps * (rm[p1] - rm[p2]);
          const std::size_t o = ((l * groups + g) * n + c) * p;
          // The pole states take the delayed value of the previous step, while the present one
          // enters directly through gh. That is why oldk and oldm are replaced only after the pole
          // loop.
          const double ok = oldk[(l * groups + g) * n + c], om = oldm[(l * groups + g) * n + c];
          for (int q = 0; q < p; ++q) {
            xhk[o + q] = alfah[g * p + q] * xhk[o + q] + ok;
            xhm[o + q] = alfah[g * p + q] * xhm[o + q] + om;
          }
          oldk[(l * groups + g) * n + c] = ak;
          oldm[(l * groups + g) * n + c] = am;
          // Spreads the contribution of conductor c over all receiving conductors r. The states
          // depend on c alone, so they are updated once above and reused for every r.
          for (int r = 0; r < n; ++r) {
            const double d = gh[(g * n + c) * n + r];
            double tk = ak * d, tm = am * d;
            const cplx* h = &hserc[((g * n + c) * n + r) * p];
            for (int q = 0; q < p; ++q) {
              tk += (h[q] * xhk[o + q]).real();
              tm += (h[q] * xhm[o + q]).real();
            }
            iki[l * n + r] += tk;
            imi[l * n + r] += tm;
          }
        }
      }
      // The admittance states follow the end's own voltage without delay, and they too are updated
      // once per conductor before the n x n products use them.
      for (int c = 0; c < n; ++c)
        for (int q = 0; q < p; ++q) {
          xyck[(l * n + c) * p + q] = alfayc[c * p + q] * xyck[(l * n + c) * p + q] + v_k[c];
          xycm[(l * n + c) * p + q] = alfayc[c * p + q] * xycm[(l * n + c) * p + q] + v_m[c];
        }
      for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
          double a = 0.0, b = 0.0;
          const cplx* y = &ycserc[(c * n + r) * p];
          for (int q = 0; q < p; ++q) {
            a += (y[q] * xyck[(l * n + c) * p + q]).real();
            b += (y[q] * xycm[(l * n + c) * p + q]).real();
          }
          hk[l * n + r] -= a;
          hm[l * n + r] -= b;
        }
      // Closes the new history: twice the incoming current, less the admittance convolution
      // already subtracted above.
      for (int c = 0; c < n; ++c) {
        hk[l * n + c] += 2.0 * iki[l * n + c];
        hm[l * n + c] += 2.0 * imi[l * n + c];
      }
      // The terminal currents: the conductance matrix times the voltages.
      for (int c = 0; c < n; ++c) {
        double a = -hk[l * n + c], b = -hm[l * n + c];
        for (int j = 0; j < n; ++j) {
          a += gyc[c * n + j] * v_k[j];
          b += gyc[c * n + j] * v_m[j];
        }
        iik[c] = a;
        iim[c] = b;
      }
      // Inside the line loop because every line reuses these scratch vectors; after the loop only
      // the last line's currents would be kept alive.
      benchmark::DoNotOptimize(iik.data());
      benchmark::DoNotOptimize(iim.data());
    }
    benchmark::ClobberMemory();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s / (static_cast<double>(reps) * k_lines);
}

// Writes one number per line, with each complex value as a real part and then a zero imaginary
// part. The order of the loops is the order of the file, so they cannot be exchanged freely.
std::string phase_constants(integer n) {
  std::ostringstream s;
  s.precision(17);
  auto v = [&](double x) { s << ' ' << x << '\n'; };
  s << "FRE-PHASE\nYc fit\nfitted\n " << n << "\nYc columns\n";
  for (integer j = 1; j <= n; ++j) {
    s << ' ' << kPhPoles << '\n';
    for (integer i = 1; i <= kPhPoles; ++i) {
      v(-20.0 * std::pow(2.0, i));
      v(0.0);
      for (integer k = 1; k <= n; ++k) {
        // Residue and pole grow by the same factor of 2, so each diagonal term adds the same 1e-3
        // / 20 = 5e-5 at zero frequency.
        v((k == j ? 1e-3 : -2e-4) * std::pow(2.0, i));
        v(0.0);
      }
    }
  }
  for (integer j = 1; j <= n; ++j)
    for (integer k = 1; k <= n; ++k) v(k == j ? 2.5e-3 : -3e-4);
  s << "Propagation\nfitted\n " << kPhGroups << "\nDelays\n";
  v(0.4e-3);
  v(0.7e-3);
  v(1.0e-3);
  s << "Poles\n";
  for (integer g = 1; g <= kPhGroups; ++g) {
    s << ' ' << kPhPoles << '\n';
    for (integer i = 1; i <= kPhPoles; ++i) {
      v(-100.0 * std::pow(2.0, i));
      v(0.0);
    }
  }
  s << "Residues\n";
  for (integer g = 1; g <= kPhGroups; ++g)
    for (integer j = 1; j <= n; ++j)
      for (integer k = 1; k <= n; ++k)
        for (integer i = 1; i <= kPhPoles; ++i) {
          // Divided by the number of groups, so the sum over all groups does not depend on it. On
          // the diagonal each pole adds 0.01 at zero frequency, which makes 0.36 over 12 poles and
          // 3 groups.
          v((k == j ? 3.0 : 0.2) * std::pow(2.0, i) / kPhGroups);
          v(0.0);
        }
  return s.str();
}

void BM_PhaseDomainLineUpdate(benchmark::State& state) {
  const integer k_lines = static_cast<integer>(state.range(0));
  const integer n = static_cast<integer>(state.range(1));
  const integer p = kPhPoles;
  const integer g = kPhGroups;
  // Matches the kernel's ring of kTravel + 1 slots per conductor: n = 6 and K = 100 need 6 x 21 x
  // 100 = 12600.
  const integer ring = n * (kTravel + 1) * k_lines;
  if (!buses(k_lines, n,
             {{5, n}, {41, k_lines}, {42, n * k_lines}, {43, std::max(n, g)}, {44, ring}, {45, g * n * n * k_lines},
              {46, g * n * n * p * k_lines}, {47, n * n * p * k_lines}, {48, g * n * p * k_lines}, {49, p},
              {58, k_lines}})) {
    state.SkipWithError("allocation failed");
    return;
  }
  std::string text;
  for (integer l = 1; l <= k_lines; ++l) text += block_text(n, l, "ph.tlo");
  if (!read_line_section(text, {{"ph.tlo", phase_constants(n)}})) {
    state.SkipWithError("line input failed");
    return;
  }
  // The kernel runs with the same n as the case, so the ratio compares equal matrix sizes.
  time_update(state, k_lines, phase_kernel_seconds_per_line_step(k_lines, n));
}

// A quarter of kSteps, which is 5,000 steps per run.
BENCHMARK(BM_ModeDomainLineUpdate)->Arg(10)->Arg(100)->Iterations(kSteps / 4);
BENCHMARK(BM_PhaseDomainLineUpdate)->Args({10, 3})->Args({10, 6})->Args({100, 3})->Args({100, 6})->Iterations(kSteps / 4);

}  // namespace
}  // namespace karvo

// FDTD lines: one 10 km line of 3 coupled conductors at 1 us (33 segments)
// and 0.1 us (333 segments) with 0, 5 and 10 poles in its loss fit,
// between two buses as above. The kernel is the same per-segment
// arithmetic (3 x 3 products for the currents and the inner voltages, the
// complex loss states of every segment and pole, the end histories) as
// flat loops over std::vector.
namespace karvo {
namespace {

std::string fdtd_constants(integer np) {
  std::ostringstream s;
  s.precision(17);
  // The blank in front of a one-digit np keeps the number two characters wide: " 5" but "10".
  s << "MFDTD  3 " << (np < 10 ? " " : "") << np << "\n 3e8\n 10000\n";
  // Writes the upper triangle row by row, six values for three conductors, with d on the diagonal
  // and o elsewhere.
  auto tri = [&](double d, double o) {
    for (int i = 1; i <= 3; ++i)
      for (int j = i; j <= 3; ++j) s << ' ' << (i == j ? d : o) << '\n';
  };
  tri(5e-5, 1e-5);
  tri(1e-6, 3e-7);
  tri(1e-11, 0.0);
  tri(1.2e-11, -2e-12);
  s << ' ' << np << '\n';
  for (integer p = 1; p <= np; ++p) {
    s << " (" << -1e3 * std::pow(2.0, p) << ",0)\n";
    // In that triangle order the diagonal entries are numbers 0, 3 and 5, so these get the larger
    // residue. With np = 0 the loop writes nothing and only the pole count remains.
    for (int e = 0; e < 6; ++e) s << " (" << (e == 0 || e == 3 || e == 5 ? 1e-3 : 2e-4) * std::pow(2.0, p) << ",0)\n";
  }
  return s.str();
}

// A line of `segments` segments has one more voltage point than segments. i1, i2 and i3 hold the
// currents of the last three steps and i0 the new ones; psi holds one complex state per segment,
// conductor and pole.
double fdtd_kernel_seconds_per_line_step(int segments, int np) {
  const int n = 3;
  const std::size_t pts = static_cast<std::size_t>(segments) + 1;
  const std::size_t segs = static_cast<std::size_t>(segments);
  std::vector<double> zpi(9, 0.01), zm(9, 0.02), zx(9, 0.001), ypi(9, 0.01), ym(9, 0.02), yh(9, -0.01), yp(9, 0.03);
  std::vector<double> v(pts * n, 0.1), vn(pts * n), i0(segs * n), i1(segs * n, 0.01), i2(segs * n), i3(segs * n);
  std::vector<cplx> psi(segs * n * np), alpha(np, cplx(-1e4, 0.0)), ex(np, cplx(0.99, 0.0));
  std::vector<cplx> a(static_cast<std::size_t>(np) * 9, cplx(1e-3, 0.0));
  std::vector<double> z2(np, 0.1), x2(np, 0.05), hs(n), hr(n), t(n), sum(n);
  const double dx = 300.0, vk = 0.3, vm = 0.2;
  // Long lines do about ten times the work per step, so they get a tenth of the repetitions.
  const int reps = segments > 100 ? 200 : 2000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int step = 0; step < reps; ++step) {
    // Holds both ends at fixed voltages: point 0 belongs to end m and the last point to end k.
    for (int c = 0; c < n; ++c) {
      v[c] = vm;
      v[segs * n + c] = vk;
    }
    for (std::size_t s = 0; s < segs; ++s) {
      cplx* ps = &psi[s * n * np];
      for (int p = 0; p < np; ++p)
        for (int c = 0; c < n; ++c)
          ps[c * np + p] = ex[p] * ps[c * np + p] + z2[p] * (2.0 * i2[s * n + c] - i1[s * n + c] - i3[s * n + c]) +
                           x2[p] * (i2[s * n + c] - i3[s * n + c]);
      for (int c = 0; c < n; ++c) {
        double q = 0.0;
        for (int p = 0; p < np; ++p) {
          // The conductor sum is formed before the division, so each pole costs one complex
          // division per row instead of three.
          cplx u = 0.0;
          for (int j = 0; j < n; ++j) u += a[p * 9 + c * 3 + j] * ps[j * np + p];
          q += (u / alpha[p]).real();
        }
        sum[c] = q;
      }
      for (int c = 0; c < n; ++c) {
        double a3 = 0.0, a1 = 0.0;
        for (int j = 0; j < n; ++j) {
          a3 += zx[c * 3 + j] * i2[s * n + j];
          a1 += zm[c * 3 + j] * i1[s * n + j];
        }
        // Combines the previous current, the voltage difference across the segment and the loss
        // terms. The vector must be complete before the next loop multiplies it by zpi, since
        // every row of that product reads all of t.
        t[c] = a1 - (v[(s + 1) * n + c] - v[s * n + c]) + dx * a3 - dx * sum[c];
      }
      for (int c = 0; c < n; ++c) {
        double q = 0.0;
        for (int j = 0; j < n; ++j) q += zpi[c * 3 + j] * t[j];
        i0[s * n + c] = q;
      }
    }
    // Two swaps age the history without copying: i3 becomes the old i2 and i2 the old i1. The
    // oldest array lands in i1 and is overwritten. i0 is copied, not swapped, because the end
    // histories below still read it.
    i3.swap(i2);
    i2.swap(i1);
    std::copy(i0.begin(), i0.end(), i1.begin());
    // Only the inner points are updated, from the new currents of the segments on either side, so
    // this must follow the rotation. The two end points belong to the terminals.
    for (std::size_t s = 1; s < segs; ++s) {
      for (int c = 0; c < n; ++c) {
        double q = 0.0;
        for (int j = 0; j < n; ++j) q += ym[c * 3 + j] * v[s * n + j];
        t[c] = q - (i1[s * n + c] - i1[(s - 1) * n + c]);
      }
      for (int c = 0; c < n; ++c) {
        double q = 0.0;
        for (int j = 0; j < n; ++j) q += ypi[c * 3 + j] * t[j];
        vn[s * n + c] = q;
      }
    }
    for (std::size_t s = 1; s < segs; ++s)
      for (int c = 0; c < n; ++c) v[s * n + c] = vn[s * n + c];
    for (int c = 0; c < n; ++c) {
      double a1 = 0.0, a2 = 0.0;
      for (int j = 0; j < n; ++j) {
        a1 += yh[c * 3 + j] * v[j] - yp[c * 3 + j] * vm;
        a2 += yh[c * 3 + j] * v[segs * n + j] - yp[c * 3 + j] * vk;
      }
      // The end segments enter with opposite signs, since current flowing along the line leaves
      // one end and arrives at the other.
      hs[c] = a1 + 2.0 * i0[c];
      hr[c] = a2 - 2.0 * i0[(segs - 1) * n + c];
    }
    benchmark::DoNotOptimize(hs.data());
    benchmark::DoNotOptimize(hr.data());
    benchmark::ClobberMemory();
  }
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // There is a single line, so the time is divided by the number of steps only.
  return sec / reps;
}

void BM_FdtdLineUpdate(benchmark::State& state) {
  // The first argument counts steps per microsecond: 1 selects 1 us and 10 selects 0.1 us.
  const real dt = state.range(0) == 1 ? 1e-6 : 1e-7;
  const integer np = static_cast<integer>(state.range(1));
  // Length over the distance a wave covers in one step, rounded down: 10000 / 300 gives 33 and
  // 10000 / 30 gives 333. The length and the speed must equal those written by fdtd_constants.
  const integer segments = static_cast<integer>(10000.0 / (3e8 * dt));
  // The pole dimension is kept at 1 or more, so the case without poles does not ask for an empty
  // one.
  if (!buses(1, 3, {{5, 3}, {53, 1}, {54, 3}, {55, 3}, {56, std::max<integer>(np, 1)}, {57, segments + 1}, {58, 1}},
             dt)) {
    state.SkipWithError("allocation failed");
    return;
  }
  if (!read_line_section(block_text(3, 1, "fdtd.tlo"), {{"fdtd.tlo", fdtd_constants(np)}})) {
    std::fputs(console_out.str().c_str(), stderr);
    state.SkipWithError("line input failed");
    return;
  }
  // Takes the segment count from the engine rather than from the estimate above, so the report
  // shows what was really simulated. It has to be read before time_update resets the state.
  state.counters["segments"] = e_s7mfd::nmfd(1);
  time_update(state, 1, fdtd_kernel_seconds_per_line_step(segments, np));
}

// Two thousand steps per run, a tenth of kSteps.
BENCHMARK(BM_FdtdLineUpdate)
    ->Args({1, 0})
    ->Args({1, 5})
    ->Args({1, 10})
    ->Args({10, 0})
    ->Args({10, 5})
    ->Args({10, 10})
    ->Iterations(kSteps / 10);

}  // namespace
}  // namespace karvo
