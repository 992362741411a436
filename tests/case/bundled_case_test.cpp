// The bundled case run standalone as a child process: the steady state
// against a phasor solution of its network, the fault interval, the
// arresters' energy, the protection logic and bypass breakers, and the
// rounding of the control values.
//
// The network per phase (see case/Main.dta and case/Gates_caps_6.dta):
// source 1 (500 kV, 82.981 ohm at 88.93 degrees) and a line of 2 ohm, 20 mH
// to the common bus; source 2 (35.61 ohm at 88.23 degrees) through the
// closed breaker with pre-insertion resistors (0.005 ohm with 400 ohm in
// parallel); the breaker of the second group (0.005 ohm); a 0.5 ohm, 10 mH
// section; bank 1 (66.3 uF with its arrester, its open plain bypass of
// 1e6 ohm, and the damping reactor of 1 ohm, 1 mH in series with two open
// contacts of 2e6 ohm); the junction where the fault sits (six open
// contacts of 1e6 ohm); another section; bank 2 alike; a third section;
// the load of 400 ohm, 0.3 H.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

using cplx = std::complex<double>;
using Rows = std::vector<std::vector<double>>;
constexpr double kPi = 3.141592653589793;
constexpr double kW = 2 * kPi * 60;
constexpr double kDt = 50e-6;

// Channels of the case (1-based, as in karvo.inf).
constexpr int kMeter = 1, kLoadV = 2, kQ2 = 5, kP2 = 6, kQPir = 7, kPPir = 8;
constexpr int kEnergy1 = 9, kEnergy2 = 12, kBank1V = 15, kBank2V = 18, kMidI = 21, kInI = 24;
constexpr int kArr1I = 27, kArr2I = 30, kBypass1A = 33, kCmd2 = 34, kCmd1 = 37;

const std::filesystem::path case_dir() { return std::filesystem::path(KARVO_BINARY_DIR) / "case"; }

// The case's files in dir, the map file edited: each pair replaces the
// first match of a pattern.
void stage(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& edits) {
  const std::filesystem::path run = std::filesystem::path(dir.dir()) / "run";
  std::filesystem::create_directories(run);
  for (const char* f : {"Station.dta", "Main.dta", "Gates_caps_6.dta", "MOV_N3.dta"})
    std::filesystem::copy_file(case_dir() / f, run / f);
  std::filesystem::copy_file(case_dir().parent_path() / "datafile", std::filesystem::path(dir.dir()) / "datafile");
  std::ifstream in(case_dir() / "karvo.map");
  std::stringstream s;
  s << in.rdbuf();
  std::string map = s.str();
  for (const auto& [from, to] : edits) {
    const std::size_t at = map.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    map.replace(at, from.size(), to);
  }
  std::ofstream(run / "karvo.map") << map;
}

// Runs the staged case and returns its rows: the time, then channels 1-39.
Rows run_case(const TempDir& dir) {
  const std::string run = dir.dir() + "/run";
  const ChildResult r = run_child(KARVO_BINARY_DIR "/case/karvo", {"-startup:alone"}, run,
                                  "0\n0\nkarvo.map\n1\n1\nkarvo\n0\n", std::chrono::milliseconds(300000));
  EXPECT_TRUE(r.exited) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  Rows rows;
  for (int f = 1; f <= 4; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/karvo_%02d.out", f);
    std::ifstream in(run + name);
    std::string line;
    std::getline(in, line);  // the title
    std::size_t k = 0;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::vector<double> v;
      for (double x; l >> x;) v.push_back(x);
      if (f == 1) {
        rows.push_back(v);
      } else if (k < rows.size()) {
        rows[k].insert(rows[k].end(), v.begin() + 1, v.end());
      }
      ++k;
    }
  }
  return rows;
}

// Per-phase steady state of the network at 60 Hz by nodal analysis; node
// voltages and branch currents as phasors A e^(j phi) of A sin(w t + phi).
struct Phasors {
  cplx load, bank1, bank2, in_current, mid_current, arr1, arr2, s2_bus, common;
  cplx i_second, i_pir;  // from the common bus into the line / to source 2
};

Phasors solve_network() {
  enum { S1, C, S2, E, B1, J, D1, B2, B2b, D2, L, N };
  std::vector<std::vector<cplx>> y(N, std::vector<cplx>(N, 0.0));
  std::vector<cplx> inj(N, 0.0);
  auto z_rl = [](double r, double l) { return cplx(r, kW * l); };
  auto branch = [&](int a, int b, cplx z) {
    const cplx g = 1.0 / z;
    y[a][a] += g;
    if (b >= 0) {
      y[b][b] += g;
      y[a][b] -= g;
      y[b][a] -= g;
    }
  };
  auto par = [](cplx a, cplx b) { return a * b / (a + b); };
  const double vph = 500.0 * std::sqrt(2.0 / 3.0);
  const cplx z1 = std::polar(82.981, 88.93 * kPi / 180), z2 = std::polar(35.61, 88.23 * kPi / 180);
  const cplx e1 = std::polar(vph, 5.0 * kPi / 180), e2 = std::polar(vph, 0.0);
  branch(S1, -1, z1);
  inj[S1] += e1 / z1;
  branch(S2, -1, z2);
  inj[S2] += e2 / z2;
  branch(S1, C, z_rl(2.0, 0.02));
  branch(C, S2, par(0.005, 400.0));
  branch(C, E, 0.005);
  branch(E, B1, z_rl(0.5, 0.01));
  const cplx zc = 1.0 / cplx(0, kW * 66.3e-6);
  const double r_arr = 83.95 / 1e-6;
  const cplx bank = par(par(zc, r_arr), 1e6);
  branch(B1, J, bank);
  branch(B1, D1, z_rl(1.0, 0.001));
  branch(D1, J, 1e6);
  branch(J, -1, par(1e6, 1e6 / 3));  // the open fault: to ground and between phases
  branch(J, B2, z_rl(0.5, 0.01));
  branch(B2, B2b, bank);
  branch(B2, D2, z_rl(1.0, 0.001));
  branch(D2, B2b, 1e6);
  branch(B2b, L, z_rl(0.5, 0.01));
  branch(L, -1, z_rl(400.0, 0.3));
  // Gaussian elimination.
  for (int k = 0; k < N; ++k)
    for (int i = k + 1; i < N; ++i) {
      const cplx f = y[i][k] / y[k][k];
      for (int j = k; j < N; ++j) y[i][j] -= f * y[k][j];
      inj[i] -= f * inj[k];
    }
  std::vector<cplx> v(N);
  for (int i = N - 1; i >= 0; --i) {
    cplx s = inj[i];
    for (int j = i + 1; j < N; ++j) s -= y[i][j] * v[j];
    v[i] = s / y[i][i];
  }
  Phasors p;
  p.load = v[L];
  p.bank1 = v[B1] - v[J];
  p.bank2 = v[B2] - v[B2b];
  p.in_current = (v[E] - v[B1]) / z_rl(0.5, 0.01);
  p.mid_current = (v[J] - v[B2]) / z_rl(0.5, 0.01);
  p.arr1 = -p.bank1 / r_arr;
  p.arr2 = -p.bank2 / r_arr;
  p.s2_bus = v[S2];
  p.common = v[C];
  p.i_second = (v[C] - v[E]) / 0.005;
  p.i_pir = (v[C] - v[S2]) / par(0.005, 400.0);
  return p;
}

// Phasor of column col over rows first .. first + n - 1 (whole periods).
cplx phasor(const Rows& rows, std::size_t first, std::size_t n, int col) {
  double a = 0, b = 0;
  for (std::size_t k = first; k < first + n; ++k) {
    a += rows[k][col] * std::sin(kW * rows[k][0]);
    b += rows[k][col] * std::cos(kW * rows[k][0]);
  }
  return cplx(a, b) * (2.0 / static_cast<double>(n));
}

double mean(const Rows& rows, std::size_t first, std::size_t n, int col) {
  double s = 0;
  for (std::size_t k = first; k < first + n; ++k) s += rows[k][col];
  return s / static_cast<double>(n);
}

std::size_t row_at(double t) { return static_cast<std::size_t>(std::lround(t / kDt)); }

const cplx kShift[3] = {1.0, std::polar(1.0, -2 * kPi / 3), std::polar(1.0, 2 * kPi / 3)};

// One run to 2.3 s with every step an output step, shared by the tests.
class BundledCase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    stage(*dir_, {{"PRINT_STEP = 100E-6", "PRINT_STEP = 50E-6"}, {"FINISH_TIME = 2.5", "FINISH_TIME = 2.3"}});
    rows_ = new Rows(run_case(*dir_));
  }
  static void TearDownTestSuite() {
    delete rows_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_EQ(rows().size(), row_at(2.3) + 1);
    ASSERT_EQ(rows().back().size(), 40u);
  }
  static const Rows& rows() { return *rows_; }
  // The fault current of phase i: into the junction from bank 1, less
  // what goes on towards bank 2.
  static double fault_current(std::size_t k, int i) { return rows()[k][kInI + i] - rows()[k][kMidI + i]; }

 private:
  static TempDir* dir_;
  static Rows* rows_;
};
TempDir* BundledCase::dir_ = nullptr;
Rows* BundledCase::rows_ = nullptr;

TEST_F(BundledCase, TheSteadyStateIsThePhasorSolution) {
  const Phasors p = solve_network();
  // Three periods (1000 steps) before the fault.
  const std::size_t first = row_at(1.9), n = 1000;
  // The arresters' currents are shown from the previous step's solution:
  // a step late.
  const cplx late = std::polar(1.0, -kW * kDt);
  struct Check {
    const char* what;
    int channel;
    cplx want;
  };
  const Check checks[] = {{"load bus voltage", kLoadV, p.load},
                          {"bank 1 voltage", kBank1V, p.bank1},
                          {"bank 2 voltage", kBank2V, p.bank2},
                          {"current into bank 1", kInI, p.in_current},
                          {"current between banks", kMidI, p.mid_current},
                          {"arrester current 1", kArr1I, p.arr1 * late},
                          {"arrester current 2", kArr2I, p.arr2 * late}};
  for (const Check& c : checks)
    for (int i = 0; i < 3; ++i) {
      const cplx want = c.want * kShift[i];
      const cplx got = phasor(rows(), first, n, c.channel + i);
      EXPECT_LT(std::abs(got - want) / std::abs(want), 5e-3) << c.what << " phase " << i << ": " << got << " "
                                                              << want;
    }
  // The powers through the two breakers, from the common bus (MW, Mvar):
  // 3/2 V I* of the peak phasors. They carry the currents of source 2 and
  // of both sources together.
  const cplx s_second = 1.5 * p.common * std::conj(p.i_second);
  const cplx s_pir = 1.5 * p.common * std::conj(p.i_pir);
  EXPECT_NEAR(mean(rows(), first, n, kP2), s_second.real(), 5e-3 * std::abs(s_second));
  EXPECT_NEAR(mean(rows(), first, n, kQ2), s_second.imag(), 5e-3 * std::abs(s_second));
  EXPECT_NEAR(mean(rows(), first, n, kPPir), s_pir.real(), 5e-3 * std::abs(s_pir));
  EXPECT_NEAR(mean(rows(), first, n, kQPir), s_pir.imag(), 5e-3 * std::abs(s_pir));
  // The voltage meter on source 2's bus, scaled by 0.002: the RMS
  // line-to-line voltage in per unit of 500 kV.
  EXPECT_NEAR(mean(rows(), first, n, kMeter), std::abs(p.s2_bus) * std::sqrt(1.5) / 500.0, 5e-3);
  // The arresters sit on their first segment: well below 83.95 kV.
  for (std::size_t k = row_at(0.1); k < row_at(2.0); ++k)
    for (int c = 0; c < 6; ++c) ASSERT_LT(std::abs(rows()[k][kBank1V + c]), 83.95) << rows()[k][0];
}

TEST_F(BundledCase, TheFaultIsAppliedFromTwoSecondsAndClearsAtEachPhasesCurrentZero) {
  const Phasors p = solve_network();
  const std::size_t on = row_at(2.0);
  for (std::size_t k = 0; k < on; ++k)
    for (int i = 0; i < 3; ++i) ASSERT_LT(std::abs(fault_current(k, i)), 5e-3) << rows()[k][0];
  // The load bus, behind the junction, follows the fault at once: at the
  // step before it the voltages are those of the steady state, at 2.0 s
  // they are not.
  double before = 0, at = 0;
  for (int i = 0; i < 3; ++i) {
    const cplx v = p.load * kShift[i];
    auto steady = [&](std::size_t k) { return std::abs(v) * std::sin(kW * rows()[k][0] + std::arg(v)); };
    before = std::max(before, std::abs(rows()[on - 1][kLoadV + i] - steady(on - 1)));
    at = std::max(at, std::abs(rows()[on][kLoadV + i] - steady(on)));
  }
  EXPECT_LT(before, 5e-3 * std::abs(p.load));
  EXPECT_GT(at, 0.1 * std::abs(p.load));
  // Kiloamperes flow into the fault within the first cycle.
  double peak = 0;
  for (std::size_t k = on; k < row_at(2.0167); ++k)
    for (int i = 0; i < 3; ++i) peak = std::max(peak, std::abs(fault_current(k, i)));
  EXPECT_GT(peak, 5.0);
  // From 2.2 s each phase opens at its own current zero, within half a
  // period, and stays open.
  std::vector<std::size_t> cleared;
  for (int i = 0; i < 3; ++i) {
    std::size_t last = rows().size() - 1;
    while (last > 0 && std::abs(fault_current(last, i)) < 5e-3) --last;
    const std::size_t open = last + 1;
    EXPECT_GE(rows()[open][0], 2.2 - 1e-9) << "phase " << i;
    EXPECT_LT(rows()[open][0], 2.2 + 1.0 / 120 + 1e-3) << "phase " << i;
    double amplitude = 0;
    for (std::size_t k = row_at(2.18); k < row_at(2.2); ++k)
      amplitude = std::max(amplitude, std::abs(fault_current(k, i)));
    EXPECT_GT(amplitude, 1.0) << "phase " << i;
    // The last conducting step carries a small part of the amplitude: the
    // current has run down to its zero.
    EXPECT_LT(std::abs(fault_current(last, i)), 0.1 * amplitude) << "phase " << i;
    cleared.push_back(open);
  }
  EXPECT_FALSE(cleared[0] == cleared[1] && cleared[1] == cleared[2]);
}

TEST_F(BundledCase, ArresterEnergyGrowsOnlyAboveTheProtectiveLevel) {
  // On the first segment (up to 83.95 kV at 1e-6 kA) an arrester takes at
  // most G1 v^2 with G1 = 1e-6 / 83.95 kS: below 4.2e-6 kJ a step.
  const double leak = kDt * 1e-6 / 83.95 * 83.95 * 83.95 * 1000.0;
  bool conducted = false;
  for (int a = 0; a < 6; ++a) {
    const int energy = a < 3 ? kEnergy1 + a : kEnergy2 + a - 3;
    const int volts = a < 3 ? kBank1V + a : kBank2V + a - 3;
    for (std::size_t k = 2; k + 1 < rows().size(); ++k) {
      // Row k + 1 holds the energy after step k, which integrates over the
      // voltages of steps k - 1 and k.
      const double step = rows()[k + 1][energy] - rows()[k][energy];
      ASSERT_GE(step, 0.0) << "arrester " << a << " at " << rows()[k][0];
      bool below = true;
      for (std::size_t j = k - 2; j <= k; ++j) below = below && std::abs(rows()[j][volts]) <= 83.95;
      if (below) {
        ASSERT_LE(step, 1.01 * leak) << "arrester " << a << " at " << rows()[k][0];
      } else {
        conducted = conducted || step > 1.0;
      }
    }
  }
  EXPECT_TRUE(conducted);
}

TEST_F(BundledCase, TheProtectionLogicTripsAfterItsDelaysAndTheBypassCloses) {
  // The channels of the arrester values carry the previous step's
  // measurements, on which the same step's comparison is made. For each
  // set and phase: the first step at or after 0.7 ms (current above 15.9
  // kA) or 0.45 ms (energy above 57950 kJ) from the step where the
  // comparison turned true and stayed true.
  int tripped = 0;
  for (int set = 0; set < 2; ++set)
    for (int i = 0; i < 3; ++i) {
      const int current = (set == 0 ? kArr1I : kArr2I) + i;
      const int energy = (set == 0 ? kEnergy1 : kEnergy2) + i;
      const int command = (set == 0 ? kCmd1 : kCmd2) + 2 - i;  // C, B, A
      std::size_t trip = rows().size();
      std::size_t since_i = 0, since_e = 0;
      bool on_i = false, on_e = false;
      for (std::size_t k = 0; k < rows().size() && trip == rows().size(); ++k) {
        const double t = rows()[k][0];
        const bool ci = std::abs(rows()[k][current]) > 15.9, ce = rows()[k][energy] > 57950.0;
        if (ci && !on_i) since_i = k;
        if (ce && !on_e) since_e = k;
        on_i = ci;
        on_e = ce;
        if ((on_i && t >= rows()[since_i][0] + 0.0007 - 1e-9) || (on_e && t >= rows()[since_e][0] + 0.00045 - 1e-9))
          trip = k;
      }
      for (std::size_t k = 0; k < rows().size(); ++k)
        ASSERT_EQ(rows()[k][command], k < trip ? 1.0 : 0.0)
            << "set " << set + 1 << " phase " << i << " at " << rows()[k][0];
      if (trip == rows().size()) continue;
      ++tripped;
      if (set == 0 && i == 0) {
        // Bank 1, phase A: the bypass contacts close 27 ms after the trip
        // (the sequencing compares the times without a tolerance, so the
        // sum of the trip time and the delay may round to the next step);
        // the channel shows the bypass current a step late.
        const std::size_t close = trip + static_cast<std::size_t>(std::lround(0.027 / kDt));
        for (std::size_t k = trip; k <= close; ++k) ASSERT_LT(std::abs(rows()[k][kBypass1A]), 1e-3) << rows()[k][0];
        EXPECT_GT(std::max(std::abs(rows()[close + 1][kBypass1A]), std::abs(rows()[close + 2][kBypass1A])), 1.0);
      }
    }
  // The fault overstresses bank 1 (the banks' own data), not bank 2.
  EXPECT_GE(tripped, 1);
  for (std::size_t k = 0; k < rows().size(); ++k)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rows()[k][kCmd2 + c], 1.0);
}

// A run that ends before 2.0 s never applies the fault: nothing flows
// into the junction and no arrester leaves its first segment.
// The energy of each arrester of bank 1 (those of bank 2 never leave their
// first segment) against the integral of v i by the trapezoid over the 50
// us channels of the bank voltage and the arrester current. The channels
// of the arrester's current and energy carry the previous step's values:
// row k + 1 holds the current and the energy of step k, row k its voltage.
// The current is counted against the voltage's sense.
struct EnergyGap {
  double excess;   // the final energy over the integral, less 1
  double rising;   // the energy less the integral, summed over the steps where |i| rises
  double falling;  // the same where it falls
};
std::vector<EnergyGap> energy_gaps(const Rows& rows) {
  std::vector<EnergyGap> out;
  for (int a = 0; a < 3; ++a) {
    const int v = kBank1V + a, i = kArr1I + a, e = kEnergy1 + a;
    EnergyGap g{0.0, 0.0, 0.0};
    double w = 0.0;
    for (std::size_t k = 2; k + 1 < rows.size(); ++k) {
      const double dw =
          -0.5 * kDt * (rows[k - 1][v] * rows[k][i] + rows[k][v] * rows[k + 1][i]) * 1000.0;  // kV kA s in kJ
      w += dw;
      const double gap = rows[k + 1][e] - rows[k][e] - dw;
      (std::abs(rows[k + 1][i]) > std::abs(rows[k][i]) ? g.rising : g.falling) += gap;
    }
    EXPECT_GT(rows.back()[e], 1000.0) << "arrester " << a;
    g.excess = rows.back()[e] / w - 1.0;
    out.push_back(g);
  }
  return out;
}

// With chatter detection on, the energy of a final acceptance is formed
// from the previous accepted current, so it lags the integral of v i while
// the current rises and runs ahead of it while the current falls: over the
// fault the arresters of bank 1 end 0.23 %, 0.50 % and 0.33 % above it.
// With chatter detection off they end within 0.04 % of it.
TEST_F(BundledCase, ArresterEnergyAgainstTheIntegralOfItsPower) {
  for (const EnergyGap& g : energy_gaps(rows())) {
    EXPECT_GT(g.excess, 0.002);
    EXPECT_LT(g.excess, 0.006);
    EXPECT_LT(g.rising, 0.0);
    EXPECT_GT(g.falling, 0.0);
  }
  TempDir dir;
  stage(dir, {{"PRINT_STEP = 100E-6", "PRINT_STEP = 50E-6"},
              {"FINISH_TIME = 2.5", "FINISH_TIME = 2.3\n DETECT_CHATTER = NO"}});
  for (const EnergyGap& g : energy_gaps(run_case(dir))) EXPECT_LT(std::abs(g.excess), 4e-4);
}

TEST(BundledCaseShortRun, EndingBeforeTwoSecondsNeverAppliesTheFault) {
  TempDir dir;
  stage(dir, {{"PRINT_STEP = 100E-6", "PRINT_STEP = 50E-6"}, {"FINISH_TIME = 2.5", "FINISH_TIME = 1.99995"}});
  const Rows rows = run_case(dir);
  ASSERT_EQ(rows.size(), row_at(1.99995) + 1);
  EXPECT_NEAR(rows.back()[0], 1.99995, 1e-9);
  for (const auto& r : rows) {
    for (int i = 0; i < 3; ++i) ASSERT_LT(std::abs(r[kInI + i] - r[kMidI + i]), 5e-3) << r[0];
    for (int c = 0; c < 6; ++c) ASSERT_LT(r[kEnergy1 + c], 0.1) << r[0];
  }
}

// The open command of the breaker with pre-insertion resistors is the
// nearest integer of control value 6, halves away from zero: open, source 2
// takes no power; closed, it delivers. Channels 5-8 show at the first step
// the page storage's initial values and afterwards the powers.
TEST(BundledCaseControls, RoundingOfTheBreakerCommandAndThePowersOfThePreviousStep) {
  struct Case {
    const char* value;
    bool open;
  };
  for (const Case& c : {Case{"0.5", true}, Case{"-0.5", true}, Case{"0.49", false}}) {
    TempDir dir;
    stage(dir, {{"FINISH_TIME = 2.5", "FINISH_TIME = 0.1"},
                {" 6 0.0\n", std::string(" 6 ") + c.value + "\n"},
                {"CX:\n", "STOF:\n 1 11.0\n 2 12.0\n 7 17.0\n 8 18.0\nCX:\n"}});
    const Rows rows = run_case(dir);
    ASSERT_EQ(rows.size(), 1001u) << c.value;
    EXPECT_EQ(rows[0][kQ2], 18.0);
    EXPECT_EQ(rows[0][kP2], 17.0);
    EXPECT_EQ(rows[0][kQPir], 12.0);
    EXPECT_EQ(rows[0][kPPir], 11.0);
    EXPECT_NE(rows[1][kPPir], 11.0);
    const double p = rows.back()[kPPir];
    if (c.open) {
      EXPECT_LT(std::abs(p), 1.0) << c.value;
    } else {
      EXPECT_GT(std::abs(p), 100.0) << c.value;
    }
  }
}

}  // namespace
}  // namespace karvo
