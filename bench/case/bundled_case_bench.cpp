// The bundled case end to end, in process: the standalone dialog answered
// from a string, the map and data files in a temporary folder, 2.5 s at
// 50 us with the output channel files written at the print step (100 us).
// One iteration is a whole series of one run; the fault interval (2.0 s to
// 2.2 s) is timed from two further runs that end at 2.0 s and 2.2 s.
//
// Counters: "us/step" the mean time of a step; "steps/s"; "sim/real" the
// simulated over the elapsed time; "triang/step" the triangularizations of
// the subsystem per step (from the end report); "us/step fault" and
// "us/step outside" the steps inside and outside the fault interval, and
// "sim/real fault" and "sim/real outside" their simulated over elapsed
// time;
// "us/kernel" a minimal kernel timed in the same run, the forward and back
// substitution of a dense 33-node system (the case's subsystem has 33
// nodes), and "ratio" the time of a step over it.
//
// The output channel files: the same whole run without them, in the same
// iteration (each run three times in turns, the best of each counted).
// "ratio output" the run with them over the run without;
// "values" the values written (the time and the channels of every row of
// every file); "ns/value" the difference of the two runs per value;
// "ns/value kernel" the least a value costs, one shortest-digits
// conversion into a buffer (std::to_chars) of the values the files hold,
// and "ratio value" the value's cost over it.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/base/units.h"
#include "engine/run/karvo.h"
#include "engine/run/reset.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  double seconds = 0;
  long triangularizations = 0;
  bool ok = false;
};

// The case in dir/run with the finish time given; the V-I file above it.
void stage(const fs::path& dir, const std::string& finish) {
  const fs::path from = fs::path(KARVO_CASE_DIR);
  fs::create_directories(dir / "run");
  for (const char* f : {"Station.dta", "Main.dta", "Gates_caps_6.dta", "MOV_N3.dta"})
    fs::copy_file(from / f, dir / "run" / f, fs::copy_options::overwrite_existing);
  fs::copy_file(from.parent_path() / "datafile", dir / "datafile", fs::copy_options::overwrite_existing);
  std::ifstream in(from / "karvo.map");
  std::stringstream s;
  s << in.rdbuf();
  std::string map = s.str();
  const std::string key = "FINISH_TIME = 2.5";
  const std::size_t at = map.find(key);
  if (at != std::string::npos) map.replace(at, key.size(), "FINISH_TIME = " + finish);
  std::ofstream(dir / "run" / "karvo.map") << map;
}

RunResult run(const fs::path& dir, const std::string& dialog = "0\n0\nkarvo.map\n1\n1\nkarvo\n0\n",
              std::string* text_out = nullptr) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "run");
  reset_process_state();
  std::istringstream answers(dialog);
  std::ostringstream console;
  bind_console(answers, console);
  const auto t0 = std::chrono::steady_clock::now();
  const integer status = karvo(false, false, "", 0);
  const auto t1 = std::chrono::steady_clock::now();
  fs::current_path(cwd);
  RunResult r;
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  r.ok = status == 0;
  // "Number of Matrix Switchings in SS#   1 is:   <n>" of the end report.
  const std::string text = console.str();
  if (text_out != nullptr) *text_out = text;
  const std::size_t at = text.find("Matrix Switchings in SS#");
  if (at != std::string::npos) {
    const std::size_t colon = text.find(':', at);
    if (colon != std::string::npos) r.triangularizations = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  }
  return r;
}

// Forward and back substitution of a dense lower-upper factorised system
// of n unknowns: the least a step of the network solution does.
double kernel_seconds(int n, int repeats) {
  std::vector<double> lu(static_cast<std::size_t>(n) * n), x(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) lu[i * n + j] = i == j ? 4.0 : 1.0 / (1 + i + j);
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) {
    for (int i = 0; i < n; ++i) x[i] = 1.0 + r * 1e-9;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) x[i] -= lu[i * n + j] * x[j];
    for (int i = n - 1; i >= 0; --i) {
      for (int j = i + 1; j < n; ++j) x[i] -= lu[i * n + j] * x[j];
      x[i] /= lu[i * n + i];
    }
    benchmark::DoNotOptimize(x.data());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeats;
}

// The values of the output channel files of a run in dir/run (name_NN.out:
// a title line, then rows of numbers).
std::vector<double> written_values(const fs::path& dir, const std::string& name) {
  std::vector<double> values;
  for (int f = 1;; ++f) {
    char file[64];
    std::snprintf(file, sizeof file, "%s_%02d.out", name.c_str(), f);
    std::ifstream in(dir / "run" / file);
    if (!in) break;
    std::string line;
    std::getline(in, line);  // the title
    while (std::getline(in, line))
      for (const char* p = line.c_str(); *p != '\0';) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) break;
        values.push_back(v);
        p = end;
      }
  }
  return values;
}

// Removes the output channel files of a run in dir/run.
void remove_outputs(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "run"))
    if (e.path().extension() == ".out" || e.path().extension() == ".inf") files.push_back(e.path());
  for (const fs::path& f : files) fs::remove(f);
}

// Seconds per value of one shortest-digits conversion into a buffer.
double conversion_seconds(const std::vector<double>& values, int repeats) {
  char buf[32];
  std::size_t sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r)
    for (const double v : values) {
      const auto res = std::to_chars(buf, buf + sizeof buf, v);
      sum += static_cast<std::size_t>(res.ptr - buf) + static_cast<unsigned char>(buf[1]);
      benchmark::DoNotOptimize(buf);
    }
  benchmark::DoNotOptimize(sum);
  const double n = static_cast<double>(values.size()) * repeats;
  return n > 0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n : 0.0;
}

// Bytes of the output channel files of a run in dir/run (name_NN.out).
std::uintmax_t written_bytes(const fs::path& dir, const std::string& name) {
  std::uintmax_t bytes = 0;
  for (int f = 1;; ++f) {
    char file[64];
    std::snprintf(file, sizeof file, "%s_%02d.out", name.c_str(), f);
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(dir / "run" / file, ec);
    if (ec) break;
    bytes += n;
  }
  return bytes;
}

// Seconds to write that many bytes into a new file in dir, in 64 KiB
// writes, and close it: what the system takes to hold the files' text
// (best of three; the file is removed each time).
double write_seconds(const fs::path& dir, std::uintmax_t bytes) {
  std::vector<char> block(64 * 1024, ' ');
  const fs::path file = dir / "write_kernel.txt";
  double best = 0.0;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0.0;
    for (std::uintmax_t left = bytes; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
      const ssize_t w = ::write(fd, block.data(), n);
      if (w <= 0) break;
      left -= static_cast<std::uintmax_t>(w);
    }
    ::close(fd);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fs::remove(file);
    if (r == 0 || s < best) best = s;
  }
  return best;
}

void BM_BundledCase(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("karvo_case_bench_" + std::to_string(::getpid()));
  constexpr double kDt = 50e-6;
  RunResult whole, to_fault, to_clear, quiet;
  std::vector<double> values;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    stage(dir, "2.5");
    // The run without and with its output channel files in turns, three
    // times; the best of each counts (on a shared machine the noise lies
    // on one side). Each run with files writes them anew, as the first.
    for (int r = 0; r < 3; ++r) {
      const RunResult q = run(dir, "0\n0\nkarvo.map\n1\n0\n0\n");
      remove_outputs(dir);
      const RunResult w = run(dir);
      if (!q.ok || !w.ok) {
        quiet = q;
        whole = w;
        break;
      }
      if (r == 0 || q.seconds < quiet.seconds) quiet = q;
      if (r == 0 || w.seconds < whole.seconds) whole = w;
    }
    values = written_values(dir, "karvo");
    bytes = written_bytes(dir, "karvo");
    stage(dir, "2.0");
    to_fault = run(dir);
    stage(dir, "2.2");
    to_clear = run(dir);
    if (!whole.ok || !to_fault.ok || !to_clear.ok || !quiet.ok) {
      state.SkipWithError("the case stopped");
      break;
    }
    state.SetIterationTime(whole.seconds);
  }
  const double write_s = write_seconds(dir, bytes);
  fs::remove_all(dir);
  const double value_ns = values.empty() ? 0.0 : (whole.seconds - quiet.seconds) / static_cast<double>(values.size()) * 1e9;
  const double conversion_ns = conversion_seconds(values, 3) * 1e9;
  state.counters["ratio output"] = quiet.seconds > 0 ? whole.seconds / quiet.seconds : 0.0;
  state.counters["values"] = static_cast<double>(values.size());
  state.counters["ns/value"] = value_ns;
  state.counters["ns/value kernel"] = conversion_ns;
  state.counters["ratio value"] = conversion_ns > 0 ? value_ns / conversion_ns : 0.0;
  // The least a run with files can take, timed in the same run: the quiet
  // run, one minimal conversion per value and the system's write of the
  // files' bytes, over the quiet run.
  state.counters["ms write kernel"] = write_s * 1e3;
  state.counters["ratio output floor"] =
      quiet.seconds > 0
          ? (quiet.seconds + conversion_ns * 1e-9 * static_cast<double>(values.size()) + write_s) / quiet.seconds
          : 0.0;
  const double steps = 2.5 / kDt + 1;
  const double step_us = whole.seconds / steps * 1e6;
  const double kernel_us = kernel_seconds(33, 200000) * 1e6;
  state.counters["us/step"] = step_us;
  state.counters["steps/s"] = steps / whole.seconds;
  state.counters["sim/real"] = 2.5 / whole.seconds;
  state.counters["triang/step"] = static_cast<double>(whole.triangularizations) / steps;
  const double fault_s = to_clear.seconds - to_fault.seconds;
  const double outside_s = whole.seconds - fault_s;
  state.counters["us/step fault"] = fault_s / (0.2 / kDt) * 1e6;
  state.counters["us/step outside"] = outside_s / (steps - 0.2 / kDt) * 1e6;
  state.counters["sim/real fault"] = fault_s > 0.0 ? 0.2 / fault_s : 0.0;
  state.counters["sim/real outside"] = outside_s > 0.0 ? 2.3 / outside_s : 0.0;
  state.counters["us/kernel"] = kernel_us;
  state.counters["ratio"] = step_us / kernel_us;
}
BENCHMARK(BM_BundledCase)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The bundled case against another build of the engine, side by side:
// with KARVO_OTHER_CASE_DIR naming the folder of another build's case
// executable (for example the engine before a change, built with the same
// benchmark sources), both executables run the whole case standalone with
// its output channel files, in turns, five times each; the best time of
// each counts. Counters: "s this", "s other", "speedup" (other over
// this), and "same files" 1 when both wrote the same output channel files
// byte for byte (0 otherwise). Skipped without the variable.
std::string file_text(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double run_executable(const fs::path& dir, const fs::path& exe) {
  {
    std::ofstream(dir / "run" / "answers") << "0\n0\nkarvo.map\n1\n1\nkarvo\n0\n";
  }
  const std::string command = "cd '" + (dir / "run").string() + "' && '" + exe.string() +
                              "' -startup:alone < answers > console.txt 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return status == 0 ? s : -1.0;
}

void BM_BundledCaseAgainstOther(benchmark::State& state) {
  const char* other_dir = std::getenv("KARVO_OTHER_CASE_DIR");
  if (other_dir == nullptr) {
    state.SkipWithError("KARVO_OTHER_CASE_DIR not set");
    for (auto _ : state) {
    }
    return;
  }
  const fs::path base = fs::temp_directory_path() / ("karvo_case_other_" + std::to_string(::getpid()));
  const fs::path here = fs::path(KARVO_CASE_DIR) / "karvo";
  const fs::path other = fs::path(other_dir) / "karvo";
  double best_here = 1e300, best_other = 1e300;
  bool same = true;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) {
      stage(base / "this", "2.5");
      stage(base / "other", "2.5");
      const double a = run_executable(base / "this", here);
      const double b = run_executable(base / "other", other);
      if (a < 0 || b < 0) {
        state.SkipWithError("a case stopped");
        break;
      }
      best_here = std::min(best_here, a);
      best_other = std::min(best_other, b);
      for (const char* f : {"karvo.inf", "karvo_01.out", "karvo_02.out", "karvo_03.out", "karvo_04.out"})
        same = same && file_text(base / "this" / "run" / f) == file_text(base / "other" / "run" / f);
    }
    state.SetIterationTime(best_here);
  }
  fs::remove_all(base);
  state.counters["s this"] = best_here;
  state.counters["s other"] = best_other;
  state.counters["speedup"] = best_other / best_here;
  state.counters["same files"] = same ? 1.0 : 0.0;
}
BENCHMARK(BM_BundledCaseAgainstOther)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The snapshot of the bundled case: written and read. A data start of
// 0.05 s (1001 steps) writes a snapshot into the same file at every step;
// the write time is its time less that of the same run without snapshots,
// per snapshot. The read time is that of a snapshot start that runs one
// step (dialog, allocation, reading the snapshot and the map update, one
// step, release), beside a data start of two steps (0 and 1). The minimal kernels,
// timed in the same run: writing as many reals as the snapshot holds in
// the same 24-character form, 8 to a line, into a file, and reading the
// snapshot file's text and converting every number in it.
//
// Counters: "ms/write", "ms/read start", "ms/data start", "values" (the
// numbers in the file), "kB", "ms/kernel write", "ms/kernel read",
// "ratio write" and "ratio read" (each over its kernel).
void BM_BundledCaseSnapshot(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("karvo_snap_bench_" + std::to_string(::getpid()));
  double write_ms = 0, read_ms = 0, data_ms = 0, kernel_write_ms = 0, kernel_read_ms = 0;
  std::size_t values = 0, bytes = 0;
  for (auto _ : state) {
    stage(dir, "0.05");
    std::string text;
    const RunResult snaps = run(dir, "0\n-1\n50E-6\nsnap\nkarvo.map\n1\n0\n0\n", &text);
    const RunResult plain = run(dir, "0\n0\nkarvo.map\n1\n0\n0\n");
    std::size_t written = 0;
    for (std::size_t p = text.find("Snapshot: Time:"); p != std::string::npos; p = text.find("Snapshot: Time:", p + 1))
      ++written;
    const RunResult restart = run(dir, "1\n0\n0\n1\n0\n0\nsnap\n50E-6\n");
    stage(dir, "50E-6");
    const RunResult data = run(dir, "0\n0\nkarvo.map\n1\n0\n0\n");
    if (!snaps.ok || !plain.ok || !restart.ok || !data.ok || written == 0) {
      state.SkipWithError("the case stopped");
      break;
    }
    write_ms = (snaps.seconds - plain.seconds) / static_cast<double>(written) * 1e3;
    read_ms = restart.seconds * 1e3;
    data_ms = data.seconds * 1e3;

    // The kernels on the snapshot's own size.
    std::ifstream in(dir / "run" / "snap.snp");
    std::stringstream s;
    s << in.rdbuf();
    const std::string file = s.str();
    bytes = file.size();
    const int repeats = 20;
    auto t0 = std::chrono::steady_clock::now();
    std::size_t count = 0;
    double sum = 0;
    for (int r = 0; r < repeats; ++r) {
      std::ifstream again(dir / "run" / "snap.snp");
      std::stringstream t;
      t << again.rdbuf();
      const std::string body = t.str();
      count = 0;
      for (const char* p = body.c_str(); *p != '\0';) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) {
          ++p;
          continue;
        }
        sum += v;
        ++count;
        p = end;
      }
    }
    benchmark::DoNotOptimize(sum);
    kernel_read_ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeats * 1e3;
    values = count;
    const fs::path out = dir / "kernel.txt";
    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) {
      std::FILE* f = std::fopen(out.c_str(), "w");
      if (f == nullptr) break;
      char line[8 * 25 + 2];
      for (std::size_t k = 0; k < values;) {
        int at = 0;
        for (int j = 0; j < 8 && k < values; ++j, ++k)
          at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%24.16E ",
                              1.0 / static_cast<double>(k + 1 + r));
        line[at++] = '\n';
        std::fwrite(line, 1, static_cast<std::size_t>(at), f);
      }
      std::fclose(f);
    }
    kernel_write_ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeats * 1e3;
    state.SetIterationTime(snaps.seconds);
  }
  fs::remove_all(dir);
  state.counters["ms/write"] = write_ms;
  state.counters["ms/read start"] = read_ms;
  state.counters["ms/data start"] = data_ms;
  state.counters["values"] = static_cast<double>(values);
  state.counters["kB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["ms/kernel write"] = kernel_write_ms;
  state.counters["ms/kernel read"] = kernel_read_ms;
  state.counters["ratio write"] = kernel_write_ms > 0 ? write_ms / kernel_write_ms : 0;
  state.counters["ratio read"] = kernel_read_ms > 0 ? read_ms / kernel_read_ms : 0;
}
BENCHMARK(BM_BundledCaseSnapshot)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace karvo
