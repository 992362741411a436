// Both forms of the permanent-magnet machine in a whole case, run
// standalone as child processes: one machine on a three-phase source, one
// on its own terminal resistors, their output channels against the
// machine's steady-state phasor equations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt3 = 1.7320508075688772;

// The fundamental of column c over the last n rows: v = Re(A) sin + Im(A) cos.
std::complex<double> fundamental(const std::vector<std::vector<double>>& rows, std::size_t c, std::size_t n,
                                 double w) {
  double a = 0, b = 0;
  for (std::size_t k = rows.size() - n; k < rows.size(); ++k) {
    a += rows[k][c] * std::sin(w * rows[k][0]);
    b += rows[k][c] * std::cos(w * rows[k][0]);
  }
  return {2 * a / n, 2 * b / n};
}

double mean(const std::vector<std::vector<double>>& rows, std::size_t c, std::size_t n) {
  double s = 0;
  for (std::size_t k = rows.size() - n; k < rows.size(); ++k) s += rows[k][c];
  return s / n;
}

// How close each form comes to the phasor model of machine A on the
// source. Both forms advance the rotor angle before they use it, so that
// in the step that ends at t it stands at w0 (t + dt); the classic form
// predicts the terminal voltage at t from the last solution by one step
// of angle and gives its current back there, so the source sees a machine
// whose rotor leads by one step. The pair predicts from the branch
// voltages by about 1.7 steps and compensates at the last solved voltage:
// it lies within a few per cent of the model with the rotor at w0 t.
struct PmForm {
  const char* name;
  double rotor_lead;  // steps
  double current;     // tolerated error of the phase-a current phasor
  double torque;      // and of the mean torque, relative
};

void PrintTo(const PmForm& f, std::ostream* os) { *os << f.name; }

class PmCase : public ::testing::TestWithParam<PmForm> {};

TEST_P(PmCase, MachinesOnASourceAndOnALoadReachTheirPhasorSteadyState) {
  const PmForm& form = GetParam();
  const std::string name = form.name;
  TempDir dir;
  copy_case_files(name, {name + ".map", "Station.dta", "Main.dta"}, dir.dir());
  const ChildResult r = run_case_alone(name, dir.dir(), name + ".map", "pm");
  ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto rows = output_rows(dir.read("pm_01.out"));
  ASSERT_EQ(rows.size(), 24001u);
  for (const auto& row : rows) ASSERT_EQ(row.size(), 7u);

  // The machine in per unit of 13.8 kV and 50 MVA, at rated speed, in steps
  // of 1/24000 s.
  const double v = 13.8, s = 50.0, ib = s / (kSqrt3 * v), vb = v / kSqrt3, zb = vb / ib, w0 = 2 * kPi * 60;
  const double xd = 1.0, xq = 0.7, ra = 0.04, psi = kSqrt2;
  const std::size_t period = 400;
  const double lead = form.rotor_lead * w0 / 24000.0;

  // Machine A on the source 1.1 sqrt 2 sin(wt + delta) per unit behind
  // 0.01 ohm, its rotor at wt + lead: vd = Ra id - Xq iq, vq = Ra iq + Xd
  // id + psi, with vd = -es sin(delta - lead), vq = es cos(delta - lead);
  // phase a (iq sin - id cos) turned on by the lead.
  {
    const double es = 1.1 * kSqrt2, delta = -0.3 - lead, r = ra + 0.01 / zb;
    const double vd = -es * std::sin(delta), vq = es * std::cos(delta) - psi;
    const double det = r * r + xd * xq;
    const double id = (r * vd + xq * vq) / det, iq = (r * vq - xd * vd) / det;
    const std::complex<double> want = std::complex<double>(iq, -id) * std::polar(1.0, lead);
    const std::complex<double> got = fundamental(rows, 1, period, w0) / ib;
    EXPECT_LT(std::abs(got - want) / std::abs(want), form.current) << got << " against " << want;
    const double te = 0.5 * (iq * (psi + xd * id) - id * xq * iq);
    EXPECT_NEAR(mean(rows, 2, period) / te, 1.0, form.torque);
  }
  // Machine B on 10 per unit: (Ra + RL) id = Xq iq, (Ra + RL) iq + Xd id =
  // -psi; its terminal voltage is RL i, in positive sequence.
  {
    const double rl = 10.0, r = ra + rl;
    const double iq = -psi * r / (r * r + xd * xq), id = xq * iq / r;
    const double peak = rl * std::hypot(id, iq) * vb;
    const std::complex<double> va = fundamental(rows, 3, period, w0), vbb = fundamental(rows, 4, period, w0),
                               vc = fundamental(rows, 5, period, w0);
    EXPECT_NEAR(std::abs(va) / peak, 1.0, 5e-3);
    EXPECT_NEAR(std::arg(vbb / va), -2 * kPi / 3, 1e-6);
    EXPECT_NEAR(std::arg(vc / va), 2 * kPi / 3, 1e-6);
    // Generating: the torque is the load's power plus the copper loss.
    const double i2 = id * id + iq * iq;
    EXPECT_NEAR(mean(rows, 6, period) / (-0.5 * r * i2), 1.0, 1e-2);
  }
}

// Machine B open-circuited (no terminal resistors: Rrc 0 on its data line
// 6): a machine coupled one step apart is unstable without a load below
// about 2 X''/(w0 dt), and its terminal voltages grow without bound. The
// run stops with the abnormal stop and the report of the diverged
// solution, with a failure status, before any output row holds a network
// value the files cannot.
TEST(PmDivergence, OpenCircuitedClassicMachineStopsTheRun) {
  TempDir dir;
  copy_case_files("pm_classic", {"pm_classic.map", "Station.dta", "Main.dta"}, dir.dir());
  std::string data = dir.read("Main.dta");
  const std::string loaded = " 38.088\n 10.0 0.0\n";
  const std::size_t at = data.find(loaded);
  ASSERT_NE(at, std::string::npos);
  data.replace(at, loaded.size(), " 38.088\n 0.0 0.0\n");
  dir.file("Main.dta", data);
  const ChildResult r = run_case_alone("pm_classic", dir.dir(), "pm_classic.map", "pm");
  ASSERT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
  EXPECT_EQ(r.exit_code, 255) << r.out;
  EXPECT_NE(r.out.find(" ERROR: The network solution of subsystem "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("has the voltage"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KARVO by INTSOLVI"), std::string::npos) << r.out;
  const auto rows = output_rows(dir.read("pm_01.out"));
  ASSERT_GT(rows.size(), 1u);
  EXPECT_LT(rows.size(), 24001u);
  // The network's values (the source current and B's terminal voltages)
  // all within the range; B's torque, which goes with the square of its
  // currents, may reach it first.
  for (const auto& row : rows)
    for (std::size_t c : {1u, 3u, 4u, 5u}) ASSERT_LT(std::abs(row[c]), 9.9999999999999e98) << row[0];
  // Machine B's phase a grew from its loaded peak to beyond the range.
  EXPECT_GT(std::abs(rows.back()[3]), 1e90);
}

INSTANTIATE_TEST_SUITE_P(Forms, PmCase,
                         ::testing::Values(PmForm{"pm_classic", 1.0, 0.005, 0.002},
                                           PmForm{"pm_pair", 0.0, 0.05, 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace karvo
