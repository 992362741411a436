// A whole run under the test front end against the same run standalone:
// the panel case (a capacitor discharging into a resistor, every step an
// output step) stretched to 20000 steps, run as a child process. Under the
// front end every step sends its step report and its monitored values; the
// front end grants all the steps at once and reads every message.
//
// Judged by "ratio": the elapsed time of the run under the front end over
// the elapsed time of the same run standalone, both timed in the same
// iteration (the standalone run is the minimal kernel).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/fake_frontend.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr int kSteps = 20000;

// The panel case's files in dir, its finish time moved to kSteps steps.
std::string prepare(const TempDir& dir) {
  const std::string exe = case_executable("panel");
  const std::filesystem::path from = std::filesystem::path(exe).parent_path();
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".map" && ext != ".dta") continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const std::string key = " FINISH_TIME = 1E-3";
    const std::size_t at = s.find(key);
    if (at != std::string::npos) s.replace(at, key.size(), " FINISH_TIME = " + std::to_string(kSteps * 50e-6));
    std::ofstream(std::filesystem::path(dir.dir()) / e.path().filename()) << s;
  }
  return exe;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One run standalone: elapsed seconds, negative on failure.
double standalone(const std::string& exe, const TempDir& dir) {
  const auto t0 = std::chrono::steady_clock::now();
  const ChildResult r = run_child(exe, {"-startup:alone"}, dir.dir(), "0\n0\npanel.map\n1\n1\npanel\n0\n");
  const double s = seconds_since(t0);
  return r.exited && r.exit_code == 0 ? s : -1.0;
}

// One run under the test front end: elapsed seconds and the messages read,
// negative on failure.
double under_frontend(const std::string& exe, const TempDir& dir, std::int64_t& messages) {
  const auto t0 = std::chrono::steady_clock::now();
  FakeFrontEnd fe;
  ChildProcess child;
  if (!child.start(exe, {"-v4", "127.0.0.1", std::to_string(fe.port())}, dir.dir())) return -1.0;
  if (!fe.accept() || !fe.send_key() || !fe.send({10, std::string("panel.map")}) || !fe.send({19})) return -1.0;
  for (;;) {
    auto body = fe.recv_raw();
    if (!body) return -1.0;
    ++messages;
    const auto code = fe.code_of(*body);
    if (!code) return -1.0;
    if (*code == 2 && !fe.send({1, kSteps + 10})) return -1.0;
    if (*code == 0 && !fe.send({22, 0})) return -1.0;
    if (*code == -999) break;
  }
  if (!fe.send({-999})) return -1.0;
  fe.wait_closed();
  const ChildResult r = child.wait();
  const double s = seconds_since(t0);
  return r.exited && r.exit_code == 0 ? s : -1.0;
}

void BM_FrontEndRunAgainstStandalone(benchmark::State& state) {
  TempDir dir;
  const std::string exe = prepare(dir);
  double alone = 0.0, linked = 0.0;
  std::int64_t messages = 0;
  for (auto _ : state) {
    const double a = standalone(exe, dir);
    std::int64_t m = 0;
    const double f = under_frontend(exe, dir, m);
    if (a < 0.0 || f < 0.0) {
      state.SkipWithError("the run failed");
      return;
    }
    alone += a;
    linked += f;
    messages += m;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = linked / alone;
  state.counters["standalone_us/step"] = 1e6 * alone / n / kSteps;
  state.counters["frontend_us/step"] = 1e6 * linked / n / kSteps;
  state.counters["messages/step"] = static_cast<double>(messages) / n / kSteps;
}
BENCHMARK(BM_FrontEndRunAgainstStandalone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace karvo
