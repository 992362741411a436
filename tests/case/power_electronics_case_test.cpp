// Two power-electronic cases run standalone as child processes, their
// output channel files against the physics of the circuits: a diode bridge
// rectifier feeding an R-C load from a 60 Hz source, and a thyristor fired
// at a given angle into a resistor.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kW = 2 * kPi * 60.0;
constexpr double kT = 1.0 / 60.0;
constexpr double kDeg = kPi / 180.0;

// The mean of column c over the rows with t0 <= time <= t1 (whole periods)
// by the trapezoidal rule.
double mean(const std::vector<std::vector<double>>& rows, std::size_t c, double t0, double t1) {
  double sum = 0, first = 0, last = 0;
  bool started = false;
  double previous = 0;
  for (const auto& r : rows) {
    if (r[0] < t0 - 1e-12 || r[0] > t1 + 1e-12) continue;
    if (!started) {
      started = true;
      first = r[0];
    } else {
      sum += 0.5 * (previous + r[c]);
    }
    previous = r[c];
    last = r[0];
  }
  const double steps = (last - first) / (rows[1][0] - rows[0][0]);
  return sum / steps;
}

// An angle wrapped into [0, 2 pi).
double wrapped(double a) {
  a = std::fmod(a, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}

class PowerElectronicsCase : public ::testing::Test {
 protected:
  void copy_case(const std::string& name, const std::vector<std::string>& files) {
    name_ = name;
    copy_case_files(name, files, dir_.dir());
  }
  // Runs the case standalone: the map file, one run, output files under
  // the given name, no screen plot.
  std::vector<std::vector<double>> run(const std::string& map, const std::string& out) {
    const ChildResult r = run_case_alone(name_, dir_.dir(), map, out);
    EXPECT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    console_ = r.out;
    return output_rows(dir_.read(out + "_01.out"));
  }
  TempDir dir_;
  std::string name_;
  std::string console_;
};

// ---------------------------------------------------------------------------
// Diode bridge into R || C

// The ideal bridge from a stiff source: the output follows |Vp sin| until
// the diode current C dv/dt + v/R falls to zero at theta_off = pi -
// atan(wRC), then decays with RC until it meets |Vp sin| again at
// theta_on (past the zero crossing).
struct BridgeSteadyState {
  double th_off, th_on, v_min, mean;
};
BridgeSteadyState bridge_steady_state(double vp, double r, double c) {
  const double wrc = kW * r * c;
  const double th_off = kPi - std::atan(wrc);
  const double v_off = vp * std::sin(th_off);
  auto gap = [&](double th) { return vp * std::abs(std::sin(th)) - v_off * std::exp(-(th - th_off) / wrc); };
  double lo = kPi + 1e-9, hi = 1.5 * kPi;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (gap(lo) * gap(mid) <= 0 ? hi : lo) = mid;
  }
  const double th_on = lo - kPi;
  // The mean over the half period from theta_on to theta_on + pi.
  const double charging = vp * (std::cos(th_on) - std::cos(th_off));
  const double decaying = v_off * wrc * (1 - std::exp(-(lo - th_off) / wrc));
  return {th_off, th_on, vp * std::sin(th_on), (charging + decaying) / kPi};
}

TEST_F(PowerElectronicsCase, DiodeBridgeIntoRcReachesTheRippleOfTheIdealBridge) {
  copy_case("bridge", {"bridge.map", "Station.dta", "Main.dta"});
  const auto rows = run("bridge.map", "bridge");
  const double dt = kT / 400, vp = 10.0, r = 100.0, c = 100e-6;
  ASSERT_EQ(rows.size(), 2401u);
  for (const auto& row : rows) ASSERT_EQ(row.size(), 10u);
  const BridgeSteadyState want = bridge_steady_state(vp, r, c);

  // Column 1 the output, 2 the source terminal, 3-6 the diode states, 7
  // and 8 D1's last turn-on and turn-off, 9 the load resistor's current.
  double v_min = 1e9, v_max = -1e9;
  std::set<double> turn_offs;
  int d1_on_rows = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const auto& row = rows[k];
    const double t = row[0];
    const bool d1 = row[3] == 1, d2 = row[4] == 1, d3 = row[5] == 1, d4 = row[6] == 1;
    // The diodes conduct in pairs, D1 with D4 and D2 with D3, never all.
    EXPECT_EQ(d1, d4) << t;
    EXPECT_EQ(d2, d3) << t;
    EXPECT_FALSE(d1 && d2) << t;
    EXPECT_NEAR(row[9], row[1] / r, 1e-12) << t;
    if (t < 2 * kT) continue;  // the first charging
    v_min = std::min(v_min, row[1]);
    v_max = std::max(v_max, row[1]);
    turn_offs.insert(row[8]);
    // D1 conducts from theta_on to theta_off of the positive half period,
    // away from the steps that hold a switching.
    const double th = wrapped(kW * t);
    const bool inside = th > want.th_on + kW * dt && th < want.th_off - kW * dt;
    const bool outside = th < want.th_on - kW * dt || th > want.th_off + kW * dt;
    if (inside) {
      EXPECT_TRUE(d1) << t;
    }
    if (outside) {
      EXPECT_FALSE(d1) << t;
    }
    if (d1) ++d1_on_rows;
    // While all four block, the capacitor discharges into R and the
    // blocking diodes (by the bridge's symmetry Roff from P to N): each
    // step scales the voltage by the trapezoidal factor of exp(-dt / tau)
    // (from the second step after the turn-off on: the first one holds the
    // chatter half step after the refactorization).
    const auto& prev = rows[k - 1];
    const auto& prev2 = rows[k - 2];
    const bool blocked = row[3] + row[4] + prev[3] + prev[4] + prev2[3] + prev2[4] == 0;
    if (blocked) {
      const double tau = r * 1e6 / (r + 1e6) * c;
      const double x = dt / (2 * tau);
      EXPECT_NEAR(row[1] / prev[1], (1 - x) / (1 + x), 1e-9) << t;
      EXPECT_NEAR(row[1] / prev[1], std::exp(-dt / tau), std::pow(dt / tau, 3)) << t;
    }
  }
  EXPECT_GT(d1_on_rows, 0);
  EXPECT_NEAR(v_max / vp, 1.0, 2e-3);
  EXPECT_NEAR(v_min / want.v_min, 1.0, 5e-3);
  EXPECT_NEAR(mean(rows, 1, 2 * kT, 6 * kT) / want.mean, 1.0, 1e-3);
  // D1 turns off where its current falls to zero (the source's 12 mohm
  // delay it by less than a tenth of a degree).
  turn_offs.erase(turn_offs.begin(), turn_offs.lower_bound(kT));
  EXPECT_GE(turn_offs.size(), 4u);
  for (double t : turn_offs) EXPECT_NEAR(wrapped(kW * t), want.th_off, 0.1 * kDeg) << t;
  EXPECT_EQ(console_.find("Safety off"), std::string::npos) << console_;
}

// ---------------------------------------------------------------------------
// Thyristor fired at an angle into a resistor

class ThyristorCase : public PowerElectronicsCase, public ::testing::WithParamInterface<double> {};

// Conduction from the firing angle alpha to pi, and the mean output
// Vp (1 + cos alpha) / (2 pi).
TEST_P(ThyristorCase, ConductsFromTheFiringAngleToPi) {
  const double alpha_deg = GetParam();
  copy_case("thyristor", {"thyristor.map", "Station.dta", "Main.dta"});
  // The firing angle is the map file's control value 1.
  std::string map = dir_.read("thyristor.map");
  const std::size_t p = map.find("CX:\n 1 60.0");
  ASSERT_NE(p, std::string::npos);
  map.replace(p, 11, "CX:\n 1 " + std::to_string(alpha_deg));
  dir_.file("thyristor.map", map);
  const auto rows = run("thyristor.map", "thyr");

  const double dt = kT / 2000, vp = 10.0, r = 50.0, ron = 0.001, phase = -0.3;
  const double alpha = alpha_deg * kDeg;
  ASSERT_EQ(rows.size(), 6001u);
  auto angle = [&](double t) { return wrapped(kW * t + phase); };
  std::set<double> turn_ons, turn_offs;
  double last_switching = -1;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 7u);
    const double t = row[0];
    const double th = angle(t);
    const bool conducting = th > alpha && th < kPi;
    if (t > 0) {
      if (row[4] > 0 && turn_ons.insert(row[4]).second) last_switching = t;
      if (row[5] > 0 && turn_offs.insert(row[5]).second) last_switching = t;
    }
    EXPECT_EQ(row[3] == 1, conducting) << t;
    if (t == 0) continue;  // the start from the data's zero state
    // Exact for the resistive circuit but in the steps interpolated from a
    // switching instant.
    const double tolerance = t - last_switching <= 1.5 * dt ? vp * (kW * dt) * (kW * dt) : 1e-9 * vp;
    EXPECT_NEAR(row[2], vp * std::sin(th), tolerance) << t;
    const double want = conducting ? vp * std::sin(th) * r / (r + ron) : vp * std::sin(th) * r / (r + 1e6);
    EXPECT_NEAR(row[1], want, tolerance) << t;
  }
  // Fired at the firing angle in each of the three periods, at the instant
  // itself; off where the current falls to zero at pi.
  EXPECT_EQ(turn_ons.size(), 3u);
  for (double t : turn_ons) EXPECT_NEAR(angle(t), alpha, 1e-9) << t;
  EXPECT_EQ(turn_offs.size(), 3u);
  for (double t : turn_offs) EXPECT_NEAR(angle(t), kPi, 1e-3 * kW * dt) << t;
  // The mean over the two whole periods from the first zero crossing.
  const double t0 = -phase / kW;
  EXPECT_NEAR(mean(rows, 1, t0, t0 + 2 * kT) / (vp * (1 + std::cos(alpha)) / (2 * kPi)), 1.0, 5e-3);
  EXPECT_EQ(console_.find("Safety off"), std::string::npos) << console_;
}

INSTANTIATE_TEST_SUITE_P(Angles, ThyristorCase, ::testing::Values(60.0, 120.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "deg"; });

}  // namespace
}  // namespace karvo
