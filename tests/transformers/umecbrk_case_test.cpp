// The saturable transformer energised through a breaker, run standalone
// twice: closed at a zero of the source voltage and closed at its peak.
// The source is v = Vp sin(w t) behind 5 ohm; the core's steady flux peak
// Vp / (N w) lies at 0.85 T, below the knee. Closing at the zero starts the
// flux from 0 at its negative extreme, so it swings towards twice the
// steady peak, deep into saturation, and the winding draws magnetising
// current peaks of one polarity whose offset decays through the resistance.
// Closing at the peak starts the flux on its steady wave: only the linear
// magnetising current flows, with both polarities. At twice the source
// voltage the core is driven deep into saturation, with the second winding
// open or loaded; there the case is held against an independent solution
// of the same circuit and magnetic circuit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6;
constexpr double kOmega = 376.99111843077515;
constexpr double kPeriod = 1.0 / 60.0;
constexpr double kVp = 0.64;  // kV
constexpr double kTurns = 100.0;
constexpr double kR = 5.0;  // ohm
// The steady flux peak (Wb): v in kV, so 1000 v / N per turn.
constexpr double kSteadyFlux = 1000.0 * kVp / (kTurns * kOmega);

// The linear magnetising current peak (kA): limb, limb and yoke permeances
// 2e-4, 2e-4 and 8e-4 H in series, behind the source resistance.
double linear_current_peak() {
  const double l = kTurns * kTurns / (1.0 / 2e-4 + 1.0 / 2e-4 + 1.0 / 8e-4);
  return kVp / std::hypot(kR, kOmega * l);
}

// One run: the rows (time, winding voltage, winding current, breaker
// signal, second winding's voltage) and the winding flux as the
// trapezoidal integral of 1000 v / N.
struct CaseRun {
  std::vector<std::vector<double>> rows;
  std::vector<double> flux;
};

CaseRun run_variant(const std::string& variant) {
  TempDir dir;
  copy_case_files("umecbrk", {variant + ".map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone("umecbrk", dir.dir(), variant + ".map", variant);
  EXPECT_TRUE(r.exited) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  CaseRun run;
  run.rows = output_rows(dir.read(variant + "_01.out"));
  run.flux.assign(run.rows.size(), 0.0);
  for (std::size_t k = 1; k < run.rows.size(); ++k)
    run.flux[k] = run.flux[k - 1] + 1000.0 * kDt * (run.rows[k][1] + run.rows[k - 1][1]) / (2.0 * kTurns);
  return run;
}

// The extremes of the current and the flux over cycle c after closing.
struct Cycle {
  double i_max = -1e30, i_min = 1e30, flux_max = -1e30, flux_min = 1e30;
};

Cycle cycle_after(const CaseRun& run, double t_close, int c) {
  Cycle y;
  const double t0 = t_close + c * kPeriod;
  for (std::size_t k = 0; k < run.rows.size(); ++k) {
    const double t = run.rows[k][0];
    if (t < t0 || t >= t0 + kPeriod) continue;
    y.i_max = std::max(y.i_max, run.rows[k][2]);
    y.i_min = std::min(y.i_min, run.rows[k][2]);
    y.flux_max = std::max(y.flux_max, run.flux[k]);
    y.flux_min = std::min(y.flux_min, run.flux[k]);
  }
  return y;
}

// Open until the closing time: no voltage across the winding and no
// current; the breaker signal steps once from 0 to 1, at the first step at
// or after the closing time.
void expect_open_until(const CaseRun& run, double t_close) {
  ASSERT_EQ(run.rows.size(), 6001u);
  std::size_t first_closed = run.rows.size();
  for (std::size_t k = 0; k < run.rows.size(); ++k) {
    const auto& row = run.rows[k];
    ASSERT_EQ(row.size(), 5u);
    if (first_closed == run.rows.size() && row[3] != 0.0) first_closed = k;
    EXPECT_EQ(row[3], k < first_closed ? 0.0 : 1.0) << row[0];
    if (k < first_closed) {
      EXPECT_LT(std::abs(row[2]), 1e-5) << row[0];
      EXPECT_LT(std::abs(row[1]), 1e-3) << row[0];
    }
  }
  ASSERT_LT(first_closed, run.rows.size());
  EXPECT_GE(run.rows[first_closed][0], t_close - kDt / 2);
  EXPECT_LT(run.rows[first_closed][0], t_close + kDt);
}

// An independent model of the umecbrk circuit: the source behind 5 ohm and
// the breaker feed winding 1; winding 2 is open or loaded; the core is the
// magnetic circuit of two limbs, two leakage paths and a yoke with the B-H
// curve of the case. The limb fluxes are the states (dphi/dt = 1000 v / N),
// integrated by the trapezoidal rule with Newton's method at every step;
// at each iterate the magnetic circuit is solved exactly for the winding
// currents.
class CoreCircuit {
 public:
  struct Options {
    double vp = 2.0 * kVp;     // source peak (kV)
    double g_load = 0.0;       // second winding's load (S)
    double t_close = 0.05;     // breaker closing instant (s)
  };
  struct Point {
    double t, v1, i1, v2, i2, phi1, phi2;
  };

  // The trapezoidal solution at step h from time zero to t_end, every
  // `every`-th point kept.
  static std::vector<Point> run(const Options& o, double h, double t_end, int every = 1) {
    std::vector<Point> out;
    double phi[2] = {0.0, 0.0}, v[2] = {0.0, 0.0};
    out.push_back({0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
    const long steps = std::lround(t_end / h);
    for (long k = 1; k <= steps; ++k) {
      const double t = k * h;
      const double e = o.vp * std::sin(kOmega * t);
      const double rser = kR + (t >= o.t_close - 1e-12 ? 1e-3 : 1e6);
      // Residuals at the limb fluxes x of the new instant.
      auto residual = [&](const double x[2], double r[2], double vn[2], double in[2]) {
        for (int w = 0; w < 2; ++w) vn[w] = 2.0 * kTurns * (x[w] - phi[w]) / (1000.0 * h) - v[w];
        currents(x, in);
        r[0] = in[0] - (e - vn[0]) / rser * 1000.0;  // A
        r[1] = in[1] + o.g_load * vn[1] * 1000.0;
      };
      double x[2] = {phi[0] + 1000.0 * h * v[0] / kTurns, phi[1] + 1000.0 * h * v[1] / kTurns};
      double r[2], vn[2], in[2];
      residual(x, r, vn, in);
      bool done = false;
      for (int it = 0; it < 100 && !done; ++it) {
        double jac[2][2];
        for (int c = 0; c < 2; ++c) {
          double xd[2] = {x[0], x[1]};
          const double d = 1e-9 * std::max(std::abs(x[c]), 1e-4);
          xd[c] += d;
          double rd[2], vd[2], id[2];
          residual(xd, rd, vd, id);
          for (int q = 0; q < 2; ++q) jac[q][c] = (rd[q] - r[q]) / d;
        }
        const double det = jac[0][0] * jac[1][1] - jac[0][1] * jac[1][0];
        double dx[2] = {-(jac[1][1] * r[0] - jac[0][1] * r[1]) / det, -(jac[0][0] * r[1] - jac[1][0] * r[0]) / det};
        // Halve the step until the residual falls (a kink between iterates).
        const double norm = std::hypot(r[0], r[1]);
        for (int cut = 0; cut < 40; ++cut) {
          double xt[2] = {x[0] + dx[0], x[1] + dx[1]}, rt[2], vt[2], it2[2];
          residual(xt, rt, vt, it2);
          if (std::hypot(rt[0], rt[1]) < norm || cut == 39) {
            x[0] = xt[0];
            x[1] = xt[1];
            std::copy(rt, rt + 2, r);
            std::copy(vt, vt + 2, vn);
            std::copy(it2, it2 + 2, in);
            break;
          }
          dx[0] /= 2;
          dx[1] /= 2;
        }
        done = std::hypot(r[0], r[1]) < 1e-9;  // A
      }
      EXPECT_TRUE(done) << "reference Newton at t = " << t << ": residual " << std::hypot(r[0], r[1]) << " A";
      phi[0] = x[0];
      phi[1] = x[1];
      v[0] = vn[0];
      v[1] = vn[1];
      if (k % every == 0) out.push_back({t, v[0], in[0] / 1000.0, v[1], in[1] / 1000.0, phi[0], phi[1]});
    }
    return out;
  }

 private:
  // B-H points of the case: B = 0.01 H up to 1 T, then the segments to
  // 1.5 T at 200 A/m and 1.7 T at 2000 A/m, the last extended.
  static constexpr double kH[4] = {0.0, 100.0, 200.0, 2000.0};
  static constexpr double kB[4] = {0.0, 1.0, 1.5, 1.7};
  static constexpr double kLimbArea = 0.02, kLimbLength = 1.0, kYokeArea = 0.04, kYokeLength = 0.5;
  static constexpr double kLeak = 1e-7;  // both leakage paths (H)

  // The odd piecewise-linear function through (x[k], y[k]), its last
  // segment extended.
  static double along(const double* x, const double* y, double v) {
    const double a = std::abs(v);
    int s = 0;
    while (s < 2 && a >= x[s + 1]) ++s;
    const double w = y[s] + (a - x[s]) * (y[s + 1] - y[s]) / (x[s + 1] - x[s]);
    return v < 0 ? -w : w;
  }
  static double field(double b) { return along(kB, kH, b); }      // H of B
  static double induction(double h) { return along(kH, kB, h); }  // B of H
  // The yoke's flux for the mmf u across it.
  static double yoke(double u) { return kYokeArea * induction(u / kYokeLength); }

  // Winding currents (A) for the limb fluxes x. With u1, u2 the magnetic
  // potentials of the two core nodes, the leakage fluxes are Pl (u1 - u2)
  // and Pl u2, the yoke's flux yoke(u1), and the nodes' flux balances give
  // x1 = Pl (u1 - u2) + yoke(u1), x2 = yoke(u1) + Pl u2; so u1 solves
  // Pl u1 + 2 yoke(u1) = x1 + x2, a monotone piecewise-linear equation
  // solved exactly on its segment. Then N1 i1 = F(x1) + u1 - u2 and
  // N2 i2 = F(x2) + u2, F the limb's mmf for its flux.
  static void currents(const double x[2], double i[2]) {
    const double rhs = x[0] + x[1];
    auto g = [](double u) { return kLeak * u + 2.0 * yoke(u); };
    const double knots[] = {-kH[3] * kYokeLength, -kH[2] * kYokeLength, -kH[1] * kYokeLength, 0.0,
                            kH[1] * kYokeLength,  kH[2] * kYokeLength,  kH[3] * kYokeLength};
    double lo = 0.0, hi = 0.0;
    if (rhs <= g(knots[0])) {
      hi = knots[0];
      lo = 2.0 * knots[0];
    } else if (rhs >= g(knots[6])) {
      lo = knots[6];
      hi = 2.0 * knots[6];
    } else {
      int s = 0;
      while (g(knots[s + 1]) < rhs) ++s;
      lo = knots[s];
      hi = knots[s + 1];
    }
    const double u1 = lo + (rhs - g(lo)) * (hi - lo) / (g(hi) - g(lo));
    const double u2 = (x[1] - yoke(u1)) / kLeak;
    i[0] = (kLimbLength * field(x[0] / kLimbArea) + u1 - u2) / kTurns;
    i[1] = (kLimbLength * field(x[1] / kLimbArea) + u2) / kTurns;
  }
};

TEST(UmecBreakerCase, ClosingAtAVoltageZeroDrawsOneSidedInrushThatDecays) {
  const double t_close = 0.05;  // 3 cycles: a rising zero of the source
  const CaseRun run = run_variant("zero");
  expect_open_until(run, t_close);
  const double im = linear_current_peak();

  // The first cycle: the flux swings from 0 towards twice the steady peak.
  const Cycle first = cycle_after(run, t_close, 0);
  EXPECT_GT(first.flux_max, 1.8 * kSteadyFlux);
  EXPECT_LT(first.flux_max, 2.05 * kSteadyFlux);
  EXPECT_GT(first.i_max, 5.0 * im);

  // Peaks of one polarity, shrinking cycle by cycle together with the flux
  // offset as the resistance damps it.
  Cycle previous = first;
  for (int c = 1; c < 15; ++c) {
    const Cycle y = cycle_after(run, t_close, c);
    if (c < 5) {
      EXPECT_LT(-y.i_min, 0.5 * y.i_max) << c;
    }
    EXPECT_LT(y.i_max, previous.i_max) << c;
    EXPECT_LT(y.flux_max + y.flux_min, previous.flux_max + previous.flux_min) << c;
    previous = y;
  }
  EXPECT_LT(previous.i_max, 0.25 * first.i_max);
}

TEST(UmecBreakerCase, ClosingAtAVoltagePeakDrawsOnlyTheSteadyMagnetisingCurrent) {
  const double t_close = 0.05 + kPeriod / 4;  // the positive peak after 3 cycles
  const CaseRun run = run_variant("peak");
  expect_open_until(run, t_close);
  const double im = linear_current_peak();

  for (int c = 0; c < 15; ++c) {
    const Cycle y = cycle_after(run, t_close, c);
    // The flux on its steady wave, centred on zero (within the one-step
    // offset of the closing instant).
    EXPECT_NEAR((y.flux_max - y.flux_min) / 2, kSteadyFlux, 0.01 * kSteadyFlux) << c;
    EXPECT_LT(std::abs(y.flux_max + y.flux_min) / 2, 0.05 * kSteadyFlux) << c;
    // The linear magnetising current, both polarities alike.
    EXPECT_NEAR(y.i_max, im, 0.05 * im) << c;
    EXPECT_NEAR(-y.i_min, im, 0.05 * im) << c;
  }
}

// Twice the rated voltage from a voltage zero: the flux heads for 3.4 T in
// the limbs, far beyond the knee, and leaves the last segment and the
// knees again every cycle. The case, with its default options and with
// switching interpolation and chatter removal off, against the trapezoidal
// solution of the magnetic circuit at a 64 times finer step (the
// continuous solution: the method's own error at the case's step is
// 0.004 % on the inrush peak). The open winding's voltage is taken as its
// mean over each step, the change of its flux, which the trapezoidal
// rule's undamped alternation after each knee (in the reference as in the
// case) leaves alone; its raw samples must stay bounded.
TEST(UmecBreakerCase, DeepSaturationFollowsTheMagneticCircuit) {
  struct Variant {
    const char* map;
    double g_load;    // S
    double v2_tol;    // the second winding's mean voltage, of the source peak
  };
  // The half steps of chatter removal at each change of segment cost some
  // accuracy at the knees, as at any switching.
  const Variant variants[] = {
      {"open", 0.0, 0.03}, {"openraw", 0.0, 0.005}, {"loaded", 1.0 / 50.0, 0.03}, {"loadedraw", 1.0 / 50.0, 0.005}};
  constexpr int kFine = 64;
  const double vp = 2.0 * kVp;
  const auto open_ref = CoreCircuit::run({}, kDt / kFine, 0.1, kFine);
  const auto loaded_ref = CoreCircuit::run({.g_load = 1.0 / 50.0}, kDt / kFine, 0.1, kFine);
  for (const Variant& c : variants) {
    SCOPED_TRACE(c.map);
    const CaseRun run = run_variant(c.map);
    ASSERT_EQ(run.rows.size(), 6001u);
    const auto& ref = c.g_load > 0.0 ? loaded_ref : open_ref;
    ASSERT_EQ(ref.size(), 2001u);

    // The first inrush peak, and the current over the first three cycles.
    double peak = 0.0, peak_ref = 0.0;
    for (std::size_t k = 1; k < ref.size(); ++k) {
      const auto& row = run.rows[k];
      ASSERT_NEAR(row[0], ref[k].t, 1e-9);
      if (row[0] > 0.05 + kPeriod) continue;
      peak = std::max(peak, row[2]);
      peak_ref = std::max(peak_ref, ref[k].i1);
    }
    EXPECT_GT(peak_ref, 50.0 * linear_current_peak());  // deep in saturation
    EXPECT_NEAR(peak, peak_ref, 0.002 * peak_ref);
    double i_err = 0.0, flux_err = 0.0, v_err = 0.0, flux2 = 0.0, flux2_peak = 0.0;
    for (std::size_t k = 1; k < ref.size(); ++k) {
      const auto& row = run.rows[k];
      i_err = std::max(i_err, std::abs(row[2] - ref[k].i1));
      flux2 += 1000.0 * kDt * (row[4] + run.rows[k - 1][4]) / (2.0 * kTurns);
      flux_err = std::max(flux_err, std::abs(flux2 - ref[k].phi2));
      flux2_peak = std::max(flux2_peak, std::abs(ref[k].phi2));
      const double mean = (row[4] + run.rows[k - 1][4]) / 2.0;
      const double mean_ref = kTurns * (ref[k].phi2 - ref[k - 1].phi2) / (1000.0 * kDt);
      v_err = std::max(v_err, std::abs(mean - mean_ref));
    }
    EXPECT_LT(i_err, 0.01 * peak_ref);
    EXPECT_LT(flux_err, 0.003 * flux2_peak);
    EXPECT_LT(v_err, c.v2_tol * vp);
    // Bounded over the whole run: the second winding's voltage within half
    // again the source peak (the alternation included).
    for (const auto& row : run.rows) ASSERT_LT(std::abs(row[4]), 1.5 * vp) << row[0];
    ::testing::Test::RecordProperty(std::string(c.map) + "_peak_error", std::to_string(peak / peak_ref - 1.0));
  }
}

}  // namespace
}  // namespace karvo
