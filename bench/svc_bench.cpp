// Cost of the static var compensator per compensator-step, in both forms,
// on a stiff 60 Hz voltage at a firing angle of 120 degrees (the network
// not solved): the terminal voltages advance each call, so the valves turn
// on and off as in a run. niter = 1 never refines; niter = 3 refines every
// predicted valve turn-off into passes of a third of the sub-step.
//
// "ratio" is the time of one call over the time of a minimal kernel timed
// in the same run: the three explicit evaluations of the 24 state
// equations of one sub-step (an 8 x 7 product for the winding currents and
// the branch and capacitor rates), with nothing else.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/machines/svc400.h"
#include "engine/run/reset.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

std::istringstream console_in;
std::ostringstream console_out;
constexpr double kPi = 3.141592653589793;

// Seconds per call of the minimal kernel.
double kernel_seconds() {
  double a[8][7], x0[24], x[24], f[24];
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 7; ++j) a[i][j] = 0.01 * std::sin(i + 3 * j);
  for (int k = 0; k < 24; ++k) x0[k] = x[k] = 0.1 * k;
  const int n = 200000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int rep = 0; rep < n; ++rep) {
    for (int it = 0; it < 3; ++it) {
      for (int i = 0; i < 8; ++i) {
        double s = 0;
        for (int j = 0; j < 7; ++j) s += a[i][j] * x[16 + (j % 8)];
        f[i] = s;
      }
      for (int k = 8; k < 24; ++k) f[k] = -0.01 * x[k] + 0.001 * x[(k + 6) % 24];
      for (int k = 0; k < 24; ++k) x[k] = x0[k] + 1e-3 * f[k];
    }
    benchmark::DoNotOptimize(x);
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / n;
}

// The compensator of the tests: 100 MVA, 230 / 13.8 kV.
struct Setup {
  integer b[3], r[3];
};

bool network(Setup& s, integer niter, bool classic) {
  using namespace nettest;
  reset_process_state();
  bind_console(console_in, console_out);
  if (!allocate(Dims{.nodes = 3, .branches = 8, .stor = 800, .rtci = 8, .rtcf = 200}, 1.0 / (60.0 * 320)))
    return false;
  set_nodes(1, 3);
  for (int k = 0; k < 3; ++k) s.b[k] = add_branch(1, Branch{.from = 0, .to = k + 1, .sw = true});
  for (int k = 0; k < 3; ++k) s.r[k] = add_branch(1, Branch{.from = k + 1, .to = 0, .sw = true});
  e_s1::timezero = true;
  if (!classic) {
    integer ncap = 4, nc0 = 0;
    svc1_cfg(1, s.b[0], s.b[1], s.b[2], s.r[0], s.r[1], s.r[2], 100.0, 230.0, 13.8, 1.0, 1.0, 1.0, 60.0, 0.05,
             0.05, 0.1, 100.0, 100.0, 1.0, 200.0, 1.0, 0.01, 1e6, 1e5, ncap, nc0, 60.0, 1500.0, 1, niter, 0.3,
             1.5, 0.0, 0.2, 1.0);
    return true;
  }
  real l[81];
  svc::nameplate(100.0, 230.0, 13.8, 1.0, 1.0, 1.0, 60.0, 0.05, 0.05, 0.1, l);
  std::string text;
  char buf[40];
  for (int i = 0; i < 9; ++i) {
    for (int c = 0; c <= i; ++c) {
      std::snprintf(buf, sizeof buf, " %.17g", l[9 * i + c]);
      text += buf;
    }
    text += "\n";
  }
  text += "0.02879399399 200 1 0.01 1e6\n32.4 1e5 4 0 0.34\n";
  const std::string path = "/tmp/karvo_svc_bench.dta";
  std::ofstream(path) << text;
  fnames::filename = path;
  karvo_openfile();
  return true;
}

void BM_SvcCall(benchmark::State& state) {
  const bool classic = state.range(0) != 0;
  const integer niter = static_cast<integer>(state.range(1));
  Setup s;
  if (!network(s, niter, classic)) {
    state.SkipWithError("allocation failed");
    return;
  }
  const double kernel = kernel_seconds();
  const double vpk = 187.794, dt = e_s1::delt, alpha = 2 * kPi / 3;
  integer request = 0, direction = 0, count = 0;
  long calls = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const double t = calls * dt;
    for (int k = 0; k < 3; ++k) e_s0::vdc(k + 1, 1) = vpk * std::sin(2 * kPi * 60 * t - k * 2 * kPi / 3);
    e_s2::nexc = 0;
    rt_config::nrtcf = 1;
    rt_config::nrtci = 1;
    if (classic) {
      svc400(1, 1, 2, 3, alpha, request, 1, direction, count, 0, 60.0, 1500.0, 1, niter, 100.0, 230.0, 60.0, 0.3,
             1.5, 0.0, 0.2, 1.0);
      if (e_s1::timezero) karvo_closefile();
      for (int k = 1; k <= 3; ++k) {
        e_s0::ccin(k, 1) = 0.0;
        e_s0::ggin(k, 1) = 0.0;
      }
    } else {
      svc1_exe(1, s.b[0], s.b[1], s.b[2], alpha, request, 1, direction, count, 0);
    }
    e_s1::timezero = false;
    benchmark::DoNotOptimize(e_s2::stor(16));
    ++calls;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double call = std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(calls);
  state.counters["kernel_ns"] = kernel * 1e9;
  state.counters["ratio"] = call / kernel;
  reset_process_state();
  std::remove("/tmp/karvo_svc_bench.dta");
}

BENCHMARK(BM_SvcCall)->ArgNames({"classic", "niter"})->Args({0, 1})->Args({0, 3})->Args({1, 1})->Args({1, 3});

}  // namespace
}  // namespace karvo
