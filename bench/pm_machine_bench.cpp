// Cost of the permanent-magnet machine in its configured form. Each step
// rebuilds the speed-dependent state matrix and inverts the 5 x 5 matrix
// I - h/2 A, which dominates the machine's own work.
//
// BM_PmMachineCall: one execution call of the machine on fixed terminal
// voltages, the network not solved; its "ratio" counter is the time of one
// call over the time of a minimal kernel timed in the same run (the plain
// 5 x 5 Gauss-Jordan inverse with partial pivoting, the two 5 x 5 products
// and the state update, no transformations).
// BM_PmMachineOnSource: one whole time step of the machine on a stiff
// three-phase source (source, machine, network solution of 3 nodes and 9
// branches); "ratio" is the step's time over the same minimal kernel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include "engine/components/vsrc.h"
#include "engine/base/units.h"
#include "engine/machines/pm_machine.h"
#include "engine/run/reset.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

std::istringstream console_in;
std::ostringstream console_out;

// The minimal kernel: x = P^-1 Q x + P^-1 M u for 5 x 5 matrices.
void minimal_kernel(const double* p0, const double* q, const double* m, double* x, const double* u) {
  double a[25];
  double inv[25] = {};
  for (int k = 0; k < 25; ++k) a[k] = p0[k];
  for (int k = 0; k < 5; ++k) inv[k * 5 + k] = 1.0;
  for (int c = 0; c < 5; ++c) {
    int piv = c;
    for (int r = c + 1; r < 5; ++r)
      if (std::abs(a[c * 5 + r]) > std::abs(a[c * 5 + piv])) piv = r;
    if (piv != c)
      for (int j = 0; j < 5; ++j) {
        std::swap(a[j * 5 + c], a[j * 5 + piv]);
        std::swap(inv[j * 5 + c], inv[j * 5 + piv]);
      }
    const double d = 1.0 / a[c * 5 + c];
    for (int j = 0; j < 5; ++j) {
      a[j * 5 + c] *= d;
      inv[j * 5 + c] *= d;
    }
    for (int r = 0; r < 5; ++r) {
      if (r == c) continue;
      const double f = a[c * 5 + r];
      for (int j = 0; j < 5; ++j) {
        a[j * 5 + r] -= f * a[j * 5 + c];
        inv[j * 5 + r] -= f * inv[j * 5 + c];
      }
    }
  }
  double pq[25], pm[25];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      double s1 = 0, s2 = 0;
      for (int k = 0; k < 5; ++k) {
        s1 += inv[k * 5 + i] * q[j * 5 + k];
        s2 += inv[k * 5 + i] * m[j * 5 + k];
      }
      pq[j * 5 + i] = s1;
      pm[j * 5 + i] = s2;
    }
  double xn[5];
  for (int i = 0; i < 5; ++i) {
    double s = 0;
    for (int j = 0; j < 5; ++j) s += pq[j * 5 + i] * x[j] + pm[j * 5 + i] * u[j];
    xn[i] = s;
  }
  for (int i = 0; i < 5; ++i) x[i] = xn[i] * 0.5;  // kept bounded
}

// Seconds per call of the minimal kernel.
double kernel_seconds() {
  double p[25], q[25], m[25], x[5] = {0.1, 0.2, 0.3, 0.4, 0.5}, u[5] = {1, 0.5, 0.1, 0, 0};
  for (int k = 0; k < 25; ++k) {
    p[k] = (k % 6 == 0 ? 1.0 : 0.0) + 0.01 * std::sin(k);
    q[k] = (k % 6 == 0 ? 1.0 : 0.0) - 0.01 * std::sin(k);
    m[k] = 0.02 * std::cos(k);
  }
  const int n = 200000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < n; ++k) {
    minimal_kernel(p, q, m, x, u);
    benchmark::DoNotOptimize(x);
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / n;
}

// Nodes 1-3 with the machine's R-C and interface branches (and, with a
// source, the source behind 0.01 ohm), the pair configured.
bool machine_network(bool with_source, integer src[3], integer brc[3], integer bri[3]) {
  using namespace nettest;
  reset_process_state();
  bind_console(console_in, console_out);
  if (!allocate(Dims{.nodes = 3, .branches = 12, .storl = 8, .stori = 32, .storf = 64, .rtcf = 64},
                1.0 / (60.0 * 400)))
    return false;
  set_nodes(1, 3);
  for (int k = 0; k < 3; ++k) {
    if (with_source) {
      src[k] = add_branch(1, Branch{.from = 0, .to = k + 1, .r = 0.01});
      branches::source(src[k], 1) = true;
    }
    brc[k] = add_branch(1, Branch{.from = k + 1, .to = 0, .sw = true});
    bri[k] = add_branch(1, Branch{.from = k + 1, .to = 0, .sw = true});
  }
  e_s1::timezero = true;
  pmmac1_cfg(13.8, 50.0, 60.0, 1.0, 0.7, 0.95, 0.65, 0.15, 0.04, 0.05, 0.06, 1.0, 4.0, 0.0, 0.0);
  return true;
}

void BM_PmMachineCall(benchmark::State& state) {
  integer src[3] = {}, brc[3], bri[3];
  if (!machine_network(false, src, brc, bri)) {
    state.SkipWithError("allocation failed");
    return;
  }
  const double kernel = kernel_seconds();
  for (int k = 1; k <= 3; ++k) e_s0::vdc(k, 1) = 10.0 * std::sin(k * 2.0);
  real torque = 0;
  double speed = 1.0;
  e_s1::timezero = true;
  long calls = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    rt_config::nrtcf = 1;
    storage::nstorf = 1;
    pmmac1_exe(1, bri[0], bri[1], bri[2], brc[0], brc[1], brc[2], speed, torque);
    e_s1::timezero = false;
    speed = speed > 1.01 ? 0.99 : speed + 1e-6;
    benchmark::DoNotOptimize(torque);
    ++calls;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double call = std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(calls);
  state.counters["kernel_ns"] = kernel * 1e9;
  state.counters["ratio"] = call / kernel;
  reset_process_state();
}

void BM_PmMachineOnSource(benchmark::State& state) {
  integer src[3], brc[3], bri[3];
  if (!machine_network(true, src, brc, bri)) {
    state.SkipWithError("allocation failed");
    return;
  }
  const double kernel = kernel_seconds();
  real torque = 0;
  auto dsdyn = [&] {
    karvo_3phvsrc(1, src[0], src[1], src[2], 0.0, 1, 12.39, 376.99111843077515, -0.3);
    pmmac1_exe(1, bri[0], bri[1], bri[2], brc[0], brc[1], brc[2], 1.0, torque);
  };
  const integer never = 2000000000;
  nettest::run_step(0, never, dsdyn);
  integer iii = 1;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    nettest::run_step(iii++, never, dsdyn);
    benchmark::DoNotOptimize(torque);
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double step = std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(iii - 1);
  state.counters["kernel_ns"] = kernel * 1e9;
  state.counters["ratio"] = step / kernel;
  reset_process_state();
}

BENCHMARK(BM_PmMachineCall);
BENCHMARK(BM_PmMachineOnSource);

}  // namespace
}  // namespace karvo
