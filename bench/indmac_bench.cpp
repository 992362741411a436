// Cost of the induction machine per step, both forms, on a stiff
// three-phase source (source, machine, network solution), with and without
// a refresh of the inverse inductance matrix in every step.
//
// BM_InducmcStep/refresh: the classic node form (3 windings); refresh 1
// moves the stored magnetising factor before every call, so that every
// step forms and inverts the inductance matrix again.
// BM_Inducmc1Step/refresh: the same for the configured branch form.
// BM_Inducmc1Call/refresh: one execution call alone, the network not solved.
// "ratio" is the step's (call's) time over a minimal kernel timed in the same run:
// one Heun step of the 3-winding flux model (predictor, two 3 x 3
// matrix-vector products per axis, corrector) with the two dq0 transforms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/units.h"
#include "engine/components/vsrc.h"
#include "engine/input/linereader.h"
#include "engine/machines/indmac.h"
#include "engine/run/reset.h"
#include "tests/network/network_builder.h"

namespace karvo {
namespace {

std::istringstream console_in;
std::ostringstream console_out;

// The minimal kernel.
void minimal_kernel(const double* linv, const double* r, double* psid, double* psiq, double theta, double* out) {
  const double dt = 1e-4, w0 = 377.0, w = 0.97;
  const double v[3] = {std::cos(theta), std::cos(theta - 2.0943951), std::cos(theta + 2.0943951)};
  const double vd = (2.0 / 3.0) * (std::cos(theta) * v[0] + std::cos(theta - 2.0943951) * v[1] +
                                   std::cos(theta + 2.0943951) * v[2]);
  const double vq = (2.0 / 3.0) * (std::sin(theta) * v[0] + std::sin(theta - 2.0943951) * v[1] +
                                   std::sin(theta + 2.0943951) * v[2]);
  double ed[3], eq[3], pd[3], pq[3];
  auto deriv = [&](const double* d, const double* q, double* dd, double* dq) {
    for (int i = 0; i < 3; ++i) {
      double id = 0, iq = 0;
      for (int j = 0; j < 3; ++j) {
        id += linv[i * 3 + j] * d[j];
        iq += linv[i * 3 + j] * q[j];
      }
      dd[i] = -r[i] * id;
      dq[i] = -r[i] * iq;
    }
    dd[0] += vd - w0 * w * q[0];
    dq[0] += vq + w0 * w * d[0];
  };
  deriv(psid, psiq, ed, eq);
  for (int i = 0; i < 3; ++i) {
    pd[i] = psid[i] + dt * ed[i];
    pq[i] = psiq[i] + dt * eq[i];
  }
  double edp[3], eqp[3];
  deriv(pd, pq, edp, eqp);
  for (int i = 0; i < 3; ++i) {
    psid[i] += 0.5 * dt * (ed[i] + edp[i]);
    psiq[i] += 0.5 * dt * (eq[i] + eqp[i]);
  }
  out[0] = std::cos(theta) * psid[0] + std::sin(theta) * psiq[0];
  out[1] = std::cos(theta - 2.0943951) * psid[0] + std::sin(theta - 2.0943951) * psiq[0];
  out[2] = std::cos(theta + 2.0943951) * psid[0] + std::sin(theta + 2.0943951) * psiq[0];
}

double kernel_seconds() {
  const double linv[9] = {12.0, -11.0, -0.1, -11.0, 12.0, -0.1, -0.1, -0.1, 0.5};
  const double r[3] = {0.01, 0.02, 0.02};
  double psid[3] = {0.001, 0.0, 0.0}, psiq[3] = {0.0, 0.001, 0.0}, out[3];
  const int n = 200000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < n; ++k) {
    minimal_kernel(linv, r, psid, psiq, 1e-3 * k, out);
    benchmark::DoNotOptimize(out);
    for (int i = 0; i < 3; ++i) {  // kept bounded
      psid[i] *= 0.5;
      psiq[i] *= 0.5;
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / n;
}

const double kR[5] = {0.01, 0.02, 0.02, 0, 0};
const double kX[12] = {3.0, 0.08, 0.08, 1000.0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr double kS = 10.0, kV = 4.16, kW0 = 377.0;

// Nodes 1-3 on a source behind 1 milliohm; the pair's branches.
bool network(integer src[3], integer bs[3], integer bc[3]) {
  using namespace nettest;
  reset_process_state();
  bind_console(console_in, console_out);
  if (!allocate(Dims{.nodes = 3, .branches = 12, .stori = 32, .stor = 400, .storf = 64, .rtci = 8, .rtcf = 200},
                1.0 / (60.0 * 200)))
    return false;
  set_nodes(1, 3);
  for (int k = 0; k < 3; ++k) {
    src[k] = add_branch(1, Branch{.from = 0, .to = k + 1, .r = 0.001});
    branches::source(src[k], 1) = true;
    bs[k] = add_branch(1, Branch{.from = k + 1, .to = 0, .sw = true});
    bc[k] = add_branch(1, Branch{.from = k + 1, .to = 0, .sw = true});
  }
  return true;
}

// A magnetising curve that saturates in the working range.
const double kXm[10] = {0, 0.1, 1, -1, 0, 0, 0, 0, 0, 0};
const double kYm[10] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0};
const double kXl[10] = {0, 100, -1, 0, 0, 0, 0, 0, 0, 0};
const double kYl[10] = {0, 100, 0, 0, 0, 0, 0, 0, 0, 0};

template <class Call>
void time_steps(benchmark::State& state, integer src[3], const Call& call, integer fm_location) {
  const double kernel = kernel_seconds();
  const bool refresh = state.range(0) != 0;
  auto dsdyn = [&] {
    karvo_3phvsrc(1, src[0], src[1], src[2], 0.0, 1, 4.16 / 1.7320508075688772 * 1.4142135623730951, kW0, 0.0);
    if (refresh && !e_s1::timezero) e_s2::stor(e_s2::nexc + fm_location) = -1.0;
    call();
  };
  const integer never = 2000000000;
  integer iii = 0;
  for (; iii < 2000; ++iii) nettest::run_step(iii, never, dsdyn);  // past the start-up ramp
  const integer first = iii;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) nettest::run_step(iii++, never, dsdyn);
  const auto t1 = std::chrono::steady_clock::now();
  const double step = std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(iii - first);
  state.counters["kernel_ns"] = kernel * 1e9;
  state.counters["step_ns"] = step * 1e9;
  state.counters["ratio"] = step / kernel;
  reset_process_state();
}

void BM_InducmcStep(benchmark::State& state) {
  integer src[3], bs[3], bc[3];
  if (!network(src, bs, bc)) {
    state.SkipWithError("allocation failed");
    return;
  }
  const std::string path = (std::filesystem::temp_directory_path() / "karvo_indmac_bench.dta").string();
  {
    std::ofstream f(path);
    for (double v : kR) f << v << ' ';
    f << '\n';
    for (double v : kX) f << v << ' ';
    f << '\n' << kS << ' ' << kV << ' ' << kW0 << "\n0.5 0 1\n";
    for (int k = 0; k < 10; ++k) f << kXm[k] << ' ' << kYm[k] << ' ';
    f << '\n';
    for (int k = 0; k < 10; ++k) f << kXl[k] << ' ' << kYl[k] << ' ';
    f << '\n';
  }
  if (path.size() >= 72) {
    state.SkipWithError("temporary path too long");
    return;
  }
  fnames::filename = path;
  karvo_openfile();
  auto call = [] {
    inducmc(1, 1, 2, 3, 0, 0, 0, 0, 0.97, 1, 0.0, 1);
    if (e_s1::timezero) karvo_closefile();
  };
  time_steps(state, src, call, inducmc_layout::kFm);
  std::filesystem::remove(path);
}

void BM_Inducmc1Step(benchmark::State& state) {
  integer src[3], bs[3], bc[3];
  if (!network(src, bs, bc)) {
    state.SkipWithError("allocation failed");
    return;
  }
  e_s1::timezero = true;
  inducmc1_cfg(1, kS, kV, kW0, 0.5, 0.0, 1.0, 0.0, 0.0, kR, kX, kXl, kYl, kXm, kYm);
  auto call = [&] {
    rt_config::nrtcf = 1;
    rt_config::nrtci = 1;
    inducmc1_exe(1, bs[0], bs[1], bs[2], bc[0], bc[1], bc[2], 0, 0, 0, 0, 0, 0, 0.97, 1, 0.0);
  };
  time_steps(state, src, call, inducmc1_layout::kFm);
}

// One execution call of the configured form on fixed terminal voltages,
// the network not solved: the machine's own cost per step.
void BM_Inducmc1Call(benchmark::State& state) {
  integer src[3], bs[3], bc[3];
  if (!network(src, bs, bc)) {
    state.SkipWithError("allocation failed");
    return;
  }
  const double kernel = kernel_seconds();
  const bool refresh = state.range(0) != 0;
  e_s1::timezero = true;
  inducmc1_cfg(1, kS, kV, kW0, 0.5, 0.0, 1.0, 0.0, 0.0, kR, kX, kXl, kYl, kXm, kYm);
  for (int k = 1; k <= 3; ++k) e_s0::vdc(k, 1) = 3.0 * std::sin(k * 2.0);
  e_s1::time = 1.0;  // past the start-up ramp
  long calls = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    rt_config::nrtcf = 1;
    rt_config::nrtci = 1;
    e_s2::nexc = 0;
    if (refresh) e_s2::stor(inducmc1_layout::kFm) = -1.0;
    inducmc1_exe(1, bs[0], bs[1], bs[2], bc[0], bc[1], bc[2], 0, 0, 0, 0, 0, 0, 0.97, 1, 0.0);
    e_s1::timezero = false;
    // Kept bounded: the fixed voltages would otherwise wind the fluxes up.
    for (integer k = 1; k <= 11; ++k) e_s2::stor(k) *= 0.5;
    benchmark::DoNotOptimize(e_s2::stor(inducmc1_layout::kTe));
    ++calls;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double call = std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(calls);
  state.counters["kernel_ns"] = kernel * 1e9;
  state.counters["call_ns"] = call * 1e9;
  state.counters["ratio"] = call / kernel;
  reset_process_state();
}

BENCHMARK(BM_InducmcStep)->Arg(0)->Arg(1);
BENCHMARK(BM_Inducmc1Call)->Arg(0)->Arg(1);
BENCHMARK(BM_Inducmc1Step)->Arg(0)->Arg(1);

}  // namespace
}  // namespace karvo
