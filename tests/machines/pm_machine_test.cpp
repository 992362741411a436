// The permanent-magnet machine in both forms against its physics (the
// open-circuit EMF, the steady state of the phasor equations, the power
// balance on a resistive load), the equivalence of the two forms, the rotor
// angle rules, the data checks, and the fixed R-C and compensated
// interface branches in the network solution.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/vsrc.h"
#include "engine/input/linereader.h"
#include "engine/machines/pm_machine.h"
#include "engine/base/abnormal_stop.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"
#include "tests/network/network_test_support.h"
#include "tests/support/temp_dir.h"

namespace karvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kSqrt2 = 1.4142135623730951;

// The pair's arguments; the classic form's data follow from them by the
// equivalence of the two forms (Xmd = Xd - Xl, Xmq = Xq - Xl, X0 = Xl,
// psi times sqrt 2, Ib = S / (sqrt 3 V), w0 = 2 pi f).
struct Data {
  double v = 13.8, s = 50.0, f = 60.0;
  double xd = 1.0, xq = 0.7, xkd = 0.95, xkq = 0.65, xl = 0.15;
  double ra = 0.04, rkd = 0.05, rkq = 0.06;
  double psi = 1.0;
  double rint = 4.0;  // ohm
  double rrc = 0.0, krc = 0.0;
  double ib() const { return s / (kSqrt3 * v); }
  double w0() const { return 2 * kPi * f; }
  double vb() const { return v / kSqrt3; }
  double zb() const { return vb() / ib(); }
};

// The six data lines of the classic form.
std::string classic_lines(const Data& d) {
  auto n = [](double x) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", x);
    return std::string(b);
  };
  return n(d.v) + " " + n(d.ib()) + " " + n(d.w0()) + "\n" + n(d.xd) + " " + n(d.xq) + " " + n(d.xd - d.xl) + " " +
         n(d.xq - d.xl) + " " + n(d.xkd) + " " + n(d.xkq) + " " + n(d.xl) + "\n" + n(d.ra) + " " + n(d.rkd) + " " +
         n(d.rkq) + "\n" + n(kSqrt2 * d.psi) + "\n" + n(d.rint) + "\n" + n(d.rrc) + " " + n(d.krc) + "\n";
}

enum class Form { kClassic, kPair };

// The terminals of one machine: nodes 1-3 of subsystem 1, its R-C
// branches and (pair) its interface branches, all switch branches whose
// conductances the machine sets at time zero.
class PmMachine : public NetworkTest {
 protected:
  void network(double dt, integer nodes = 3) {
    ASSERT_TRUE(allocate(Dims{.nodes = nodes, .branches = 16, .storl = 8, .stori = 32, .storf = 128, .rtcf = 128},
                         dt));
    set_nodes(1, nodes);
  }
  // Branches of one machine at nodes n[0..2] (0 = ground).
  void terminals(const integer* n) {
    for (int k = 0; k < 3; ++k) brc_[k] = add_branch(1, Branch{.from = n[k], .to = 0, .sw = true});
    for (int k = 0; k < 3; ++k) bri_[k] = add_branch(1, Branch{.from = n[k], .to = 0, .sw = true});
    for (int k = 0; k < 3; ++k) nodes_[k] = n[k];
  }
  // The three-phase source behind rs ohm at nodes 1-3.
  void source(double rs) {
    for (int k = 0; k < 3; ++k) {
      src_[k] = add_branch(1, Branch{.from = 0, .to = k + 1, .r = rs});
      branches::source(src_[k], 1) = true;
    }
  }
  // Writes the classic form's data file and opens it as the current file.
  void open_classic(const Data& d) { open_lines(classic_lines(d)); }
  void open_lines(const std::string& lines) {
    const std::string path = dir_.file("pm.dta", lines);
    ASSERT_LT(path.size(), 72u);
    fnames::filename = path;
    karvo_openfile();
  }
  void configure(const Data& d) {
    pmmac1_cfg(d.v, d.s, d.f, d.xd, d.xq, d.xkd, d.xkq, d.xl, d.ra, d.rkd, d.rkq, d.psi, d.rint, d.rrc, d.krc);
  }
  // One call of the machine in its form.
  void machine(Form form, double speed) {
    storf_base_ = storage::nstorf;
    if (form == Form::kClassic) {
      pmmachine(1, nodes_, brc_[0], brc_[1], brc_[2], speed, torque_);
    } else {
      rt_config::nrtcf = 1;  // the configuration's block
      pmmac1_exe(1, bri_[0], bri_[1], bri_[2], brc_[0], brc_[1], brc_[2], speed, torque_);
    }
  }
  // The machine's current into phase k (kA) as the network carries it:
  // the interface branch's current, or the node-form Norton equivalent.
  double current(Form form, int k) const {
    if (form == Form::kPair) return branches::cbr(bri_[k], 1);
    const integer n = nodes_[k];
    return e_s0::ggin(n, 1) * e_s0::vdc(n, 1) - e_s0::ccin(n, 1);
  }
  // The machine's state (id, iq, i0, ikd, ikq) and angle.
  const real* state(Form form) const {
    return &storage::storf(storf_base_ +
                           (form == Form::kClassic ? pmmachine_layout::kState : pmmac1_layout::kState));
  }
  real theta(Form form) const {
    return storage::storf(storf_base_ +
                          (form == Form::kClassic ? pmmachine_layout::kTheta : pmmac1_layout::kTheta));
  }

  // Runs steps 0 .. last of the machine in its form (the pair configured
  // first), with the source of magnitude vs (kV peak) at angular frequency
  // ws when there is one; observe after each step.
  void run_machine(Form form, const Data& d, double speed, integer last, double vs, double ws, double phase,
                   const std::function<void(integer)>& observe) {
    if (form == Form::kPair) {
      e_s1::timezero = true;
      configure(d);
      e_s1::timezero = false;
    } else {
      open_classic(d);
    }
    run(last,
        [&] {
          if (src_[0] != 0) karvo_3phvsrc(1, src_[0], src_[1], src_[2], 0.0, 1, vs, ws, phase);
          machine(form, speed);
          if (form == Form::kClassic && e_s1::timezero) karvo_closefile();
        },
        observe);
  }

  TempDir dir_;
  integer nodes_[3] = {1, 2, 3};
  integer brc_[3] = {};
  integer bri_[3] = {};
  integer src_[3] = {};
  real torque_ = 0.0;
  integer storf_base_ = 1;
};

struct FormCase {
  const char* name;
  Form form;
};
const auto kForms = ::testing::Values(FormCase{"Classic", Form::kClassic}, FormCase{"Pair", Form::kPair});
auto form_name = [](const auto& info) { return std::string(info.param.name); };

// ---------------------------------------------------------------------------
// Open-circuit EMF and the steady state on a source

// Amplitude and phase of the fundamental (angular frequency w) of samples
// over whole periods: v = A sin(w t + phi).
std::complex<double> fundamental(const std::vector<double>& t, const std::vector<double>& v, double w) {
  double a = 0, b = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    a += v[k] * std::sin(w * t[k]);
    b += v[k] * std::cos(w * t[k]);
  }
  return {2.0 * a / v.size(), 2.0 * b / v.size()};
}

struct LoadCase {
  const char* name;
  Form form;
  double speed;
};

class OnLoad : public PmMachine, public ::testing::WithParamInterface<LoadCase> {};

// Driven at a fixed speed into the machine's own R branches of RL per
// unit, the machine generates in positive sequence at the speed's
// frequency with the terminal voltage of the phasor equations, v = -RL i:
// (Ra + RL) id = w Xq iq, (Ra + RL) iq + w Xd id = -w psi. With RL well
// above the machine's impedance that is nearly the EMF w psi, the rated
// RMS line voltage times the speed for a magnet flux of 1.0.
TEST_P(OnLoad, TerminalVoltageIsThePhasorSolutionAndPowerBalances) {
  const Form form = GetParam().form;
  const double speed = GetParam().speed;
  Data d;
  const double rl = 10.0;
  d.rrc = rl;
  d.rint = rl * d.zb();
  const double dt = 1.0 / (60.0 * 400);
  network(dt);
  terminals(nodes_);
  const double w = speed * d.w0();
  const integer period = static_cast<integer>(2 * kPi / w / dt + 0.5);
  const integer settle = static_cast<integer>(0.6 / dt), last = settle + period;
  std::vector<double> t, v[3];
  double p_terminal = 0, p_gap = 0, p_loss = 0;
  run_machine(form, d, speed, last, 0.0, 0.0, 0.0, [&](integer k) {
    if (k <= settle) return;
    t.push_back(e_s1::time);
    double sq = 0;
    for (int p = 0; p < 3; ++p) {
      const double vk = e_s0::vdc(p + 1, 1), ik = current(form, p);
      v[p].push_back(vk);
      p_terminal += vk * ik;
      sq += ik * ik;
    }
    p_gap += torque_ * speed * d.s;
    p_loss += d.ra * sq / (3 * d.ib() * d.ib()) * d.s;
  });
  const double n = static_cast<double>(t.size());
  p_terminal /= n;
  p_gap /= n;
  p_loss /= n;

  const double psi = kSqrt2 * d.psi, r = d.ra + rl;
  const double iq = -speed * psi * r / (r * r + speed * speed * d.xd * d.xq);
  const double id = speed * d.xq * iq / r;
  const double v_peak = rl * std::hypot(id, iq) * d.vb();
  const std::complex<double> va = fundamental(t, v[0], w), vb = fundamental(t, v[1], w), vc = fundamental(t, v[2], w);
  EXPECT_NEAR(std::abs(va) / v_peak, 1.0, 5e-3);
  EXPECT_NEAR(std::abs(vb) / v_peak, 1.0, 5e-3);
  EXPECT_NEAR(std::abs(vc) / v_peak, 1.0, 5e-3);
  EXPECT_NEAR(std::abs(va - vb) / kSqrt2 / (speed * d.v), 1.0, 0.02);
  EXPECT_NEAR(std::arg(vb / va), -2 * kPi / 3, 1e-6);
  EXPECT_NEAR(std::arg(vc / va), 2 * kPi / 3, 1e-6);
  // Generating: the terminals deliver the air-gap power less the loss.
  EXPECT_LT(p_terminal, 0.0);
  EXPECT_NEAR(p_terminal / (p_gap + p_loss), 1.0, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Forms, OnLoad,
                         ::testing::Values(LoadCase{"Classic", Form::kClassic, 1.0},
                                           LoadCase{"ClassicHalfSpeed", Form::kClassic, 0.5},
                                           LoadCase{"Pair", Form::kPair, 1.0},
                                           LoadCase{"PairHalfSpeed", Form::kPair, 0.5}),
                         form_name);

// Away from the EMF the steady state on a stiff source is the solution of
// the machine's phasor equations in the rotor frame (the dampers carry no
// current): vd = Ra id - w Xq iq, vq = Ra iq + w (Xd id + psi). Both forms
// advance the rotor angle before they use it: in the step that ends at t
// it stands at w (t + dt). The classic form predicts its terminal voltage
// at t by one step of angle from the last solution and gives its current
// back there, so that it is the machine with its rotor one step ahead,
// to within the prediction's error, second order in the step. The pair
// predicts from the last solved voltage by about 1.7 steps and gives its
// current back at that voltage: against the machine with its rotor at w t
// its error is first order in the time step and halves with the step.
class OnSource : public PmMachine, public ::testing::WithParamInterface<FormCase> {
 protected:
  // The relative error of the phase-a current's fundamental at the given
  // steps per period.
  double phasor_error(integer steps) {
    const Form form = GetParam().form;
    const Data d;
    const double dt = 1.0 / (60.0 * steps);
    const double rs = 0.01;
    network(dt);
    source(rs);
    terminals(nodes_);
    const double speed = 1.0, es = 1.1 * kSqrt2, delta = -0.3;
    const double w = speed * d.w0();
    const double lead = form == Form::kClassic ? w * dt : 0.0;
    std::vector<double> t, ia;
    const integer settle = static_cast<integer>(1.2 / dt), last = settle + steps;
    run_machine(form, d, speed, last, es * d.vb(), w, delta, [&](integer k) {
      if (k <= settle) return;
      t.push_back(e_s1::time);
      ia.push_back(current(form, 0));
    });
    // The source phase a is es sin(w t + delta), the rotor at w t + lead.
    const double ra = d.ra + rs / d.zb();
    const double psi = kSqrt2 * d.psi;
    const double vd = -es * std::sin(delta - lead), vq = es * std::cos(delta - lead) - speed * psi;
    const double det = ra * ra + speed * speed * d.xd * d.xq;
    const double id = (ra * vd + speed * d.xq * vq) / det;
    const double iq = (ra * vq - speed * d.xd * vd) / det;
    const real* x = state(form);
    const double scale = std::hypot(id, iq);
    EXPECT_NEAR(x[0], id, 0.05 * scale);
    EXPECT_NEAR(x[1], iq, 0.05 * scale);
    EXPECT_NEAR(x[3], 0.0, 1e-4 * scale);
    EXPECT_NEAR(x[4], 0.0, 1e-4 * scale);
    // Phase a: ia = iq sin(theta) - id cos(theta), theta = w t + lead.
    const std::complex<double> got = fundamental(t, ia, w) / d.ib();
    const std::complex<double> want = std::complex<double>(iq, -id) * std::polar(1.0, lead);
    return std::abs(got - want) / std::abs(want);
  }
};

TEST_P(OnSource, SteadyStateConvergesToThePhasorSolution) {
  const double coarse = phasor_error(400);
  reset_process_state();
  bind_console(in_, out_);
  src_[0] = 0;
  const double fine = phasor_error(800);
  if (GetParam().form == Form::kClassic) {
    EXPECT_LT(coarse, 0.005);
    EXPECT_NEAR(coarse / fine, 4.0, 0.4);
  } else {
    EXPECT_LT(coarse, 0.05);
    EXPECT_LT(fine, 0.025);
    EXPECT_NEAR(coarse / fine, 2.0, 0.2);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, OnSource, kForms, form_name);

// ---------------------------------------------------------------------------
// The two forms, driven directly with the same terminal voltages

// The classic form's data as written on its data lines.
struct ClassicData {
  double v, ib, w0, xd, xq, xmd, xmq, xkd, xkq, x0, ra, rkd, rkq, psi, rint, rrc, krc;
  explicit ClassicData(const Data& d)
      : v(d.v), ib(d.ib()), w0(d.w0()), xd(d.xd), xq(d.xq), xmd(d.xd - d.xl), xmq(d.xq - d.xl), xkd(d.xkd),
        xkq(d.xkq), x0(d.xl), ra(d.ra), rkd(d.rkd), rkq(d.rkq), psi(kSqrt2 * d.psi), rint(d.rint), rrc(d.rrc),
        krc(d.krc) {}
  std::string lines() const {
    auto n = [](double x) {
      char b[40];
      std::snprintf(b, sizeof b, "%.17g", x);
      return std::string(b);
    };
    return n(v) + " " + n(ib) + " " + n(w0) + "\n" + n(xd) + " " + n(xq) + " " + n(xmd) + " " + n(xmq) + " " +
           n(xkd) + " " + n(xkq) + " " + n(x0) + "\n" + n(ra) + " " + n(rkd) + " " + n(rkq) + "\n" + n(psi) + "\n" +
           n(rint) + "\n" + n(rrc) + " " + n(krc) + "\n";
  }
};

// The voltages p that the prediction p + t (pc - pb) (and its rotations)
// takes to the same predicted voltages as v + c (vc - vb): the pair
// predicts with t = h w, the classic form with c = h w / sqrt 3.
std::array<double, 3> same_prediction(const std::array<double, 3>& v, double c, double t) {
  auto predicted = [](const std::array<double, 3>& x, double f) {
    return std::array<double, 3>{x[0] + f * (x[2] - x[1]), x[1] + f * (x[0] - x[2]), x[2] + f * (x[1] - x[0])};
  };
  const std::array<double, 3> y = predicted(v, c);
  // I + t K with K = [0 -1 1; 1 0 -1; -1 1 0] solved by Cramer's rule.
  const double m[3][3] = {{1, -t, t}, {t, 1, -t}, {-t, t, 1}};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  std::array<double, 3> p{};
  for (int k = 0; k < 3; ++k) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] = j == k ? y[i] : m[i][j];
    p[k] = det(a) / d;
  }
  return p;
}

// The two forms integrate the same equations: given terminal voltages that
// they predict alike (each form has its own prediction), they compute the
// same state and torque.
TEST_F(PmMachine, BothFormsComputeTheSameStateAndTorqueFromTheSameVoltages) {
  const Data d;
  const double dt = 1.0 / (60.0 * 200);
  network(dt, 6);
  const integer classic_nodes[3] = {1, 2, 3};
  const integer pair_nodes[3] = {4, 5, 6};
  terminals(pair_nodes);
  integer cbrc[3];
  for (int k = 0; k < 3; ++k) cbrc[k] = add_branch(1, Branch{.from = k + 1, .to = 0, .sw = true});
  e_s1::timezero = true;
  configure(d);
  open_classic(d);
  double worst_state = 0, worst_torque = 0, scale = 0;
  for (integer n = 0; n <= 600; ++n) {
    e_s1::timezero = n == 0;
    e_s1::time = n * dt;
    // Unbalanced terminal voltages with a fifth harmonic and a zero
    // sequence part, and a speed that swings.
    const double th = d.w0() * e_s1::time;
    const double speed = 1.0 + 0.2 * std::sin(0.5 * th);
    std::array<double, 3> u{};
    for (int k = 0; k < 3; ++k) {
      const double a = th - k * 2 * kPi / 3;
      u[k] = d.vb() * (1.2 * std::sin(a + 0.2 * k) + 0.1 * std::sin(5 * a) + 0.05 * std::cos(th));
    }
    const double hw = d.w0() * dt * speed;
    const std::array<double, 3> p = same_prediction(u, hw / kSqrt3, hw);
    for (int k = 0; k < 3; ++k) {
      e_s0::vdc(k + 1, 1) = u[k];
      e_s0::vdc(k + 4, 1) = p[k];
    }
    storage::nstorf = 1;
    rt_config::nrtcf = 1;
    real tc = 0, tp = 0;
    pmmachine(1, classic_nodes, cbrc[0], cbrc[1], cbrc[2], speed, tc);
    if (n == 0) karvo_closefile();
    pmmac1_exe(1, bri_[0], bri_[1], bri_[2], brc_[0], brc_[1], brc_[2], speed, tp);
    for (int k = 0; k < 5; ++k) {
      const double xc = storage::storf(1 + pmmachine_layout::kState + k);
      const double xp = storage::storf(31 + pmmac1_layout::kState + k);
      worst_state = std::max(worst_state, std::abs(xc - xp));
      scale = std::max(scale, std::abs(xc));
    }
    worst_torque = std::max(worst_torque, std::abs(tc - tp));
  }
  EXPECT_GT(scale, 0.1);
  EXPECT_LT(worst_state, 1e-12 * std::max(1.0, scale));
  EXPECT_LT(worst_torque, 1e-12);
  EXPECT_EQ(storage::storf(1 + pmmachine_layout::kTheta), storage::storf(31 + pmmac1_layout::kTheta));
}

// ---------------------------------------------------------------------------
// Rotor angle, ground terminals, storage claims

// A classic machine with h = w0 dt = 1/2 exactly.
class Angle : public PmMachine {
 protected:
  void SetUp() override {
    PmMachine::SetUp();
    network(1.0 / 2048);
    terminals(nodes_);
    Data d;
    ClassicData c(d);
    c.w0 = 1024.0;
    open_lines(c.lines());
    step(0.0, true);
    karvo_closefile();
  }
  void step(double speed, bool zero = false) {
    e_s1::timezero = zero;
    storage::nstorf = 1;
    pmmachine(1, nodes_, brc_[0], brc_[1], brc_[2], speed, torque_);
  }
  static real& angle() { return storage::storf(1 + pmmachine_layout::kTheta); }
};

TEST_F(Angle, StandsStillAtZeroSpeedAndWrapsOnlyAbove2Pi) {
  EXPECT_EQ(angle(), 0.0);
  angle() = 1.25;
  for (int k = 0; k < 3; ++k) step(0.0);
  EXPECT_EQ(angle(), 1.25);
  angle() = 6.283185307179586 - 0.5;
  step(1.0);
  EXPECT_EQ(angle(), 6.283185307179586);  // exactly 2 pi stays
  step(1.0);
  EXPECT_NEAR(angle(), 0.5, 1e-15);
  angle() = 0.2;
  step(-1.0);  // below 0: 2 pi added once
  EXPECT_NEAR(angle(), 0.2 - 0.5 + 6.283185307179586, 1e-15);
}

TEST_F(PmMachine, PhaseOnGroundGetsNoInjectionMarkOrRecord) {
  network(1.0 / (60.0 * 200));
  const integer n[3] = {1, 2, 0};
  terminals(n);
  Data d;
  open_classic(d);
  for (integer k = 1; k <= 2; ++k) e_s0::vdc(k, 1) = 3.0 * k;
  e_s1::timezero = true;
  harmimp::harm_num = 0;
  const integer before = storage::nstorf;
  machine(Form::kClassic, 1.0);
  karvo_closefile();
  EXPECT_EQ(storage::nstorf, before + 30);
  EXPECT_TRUE(e_s0::enabccin(1, 1));
  EXPECT_TRUE(e_s0::enabccin(2, 1));
  EXPECT_FALSE(e_s0::enabccin(3, 1));
  EXPECT_NE(e_s0::ccin(1, 1), 0.0);
  EXPECT_EQ(e_s0::ccin(3, 1), 0.0);
  EXPECT_EQ(e_s0::ggin(3, 1), 0.0);
  EXPECT_EQ(e_s0::ggin(1, 1), 1.0 / d.rint);
  // Two terminal records (node, ground) and the three R-C branches.
  ASSERT_EQ(harmimp::harm_num, 5);
  std::vector<integer> types;
  for (integer r = 1; r <= 5; ++r) types.push_back(harmimp::harm_type(r));
  EXPECT_EQ(types, (std::vector<integer>{9, 9, 9, 1, 1}));
  EXPECT_EQ(harmimp::harm_node(4, 1), 1);
  EXPECT_EQ(harmimp::harm_node(5, 1), 2);
  EXPECT_EQ(harmimp::harm_node(5, 2), 0);
  EXPECT_NEAR(harmimp::harm_var(4, 1), d.v * d.xd / (d.w0() * d.ib()), 1e-12);
  for (integer k = 0; k < 3; ++k) EXPECT_TRUE(branches::defrdbr(brc_[k], 1));  // Rrc = 0: model-defined
}

TEST_F(PmMachine, PairClaimsTheSameOnEveryPathAndRecordsItsInterfaceBranches) {
  network(1.0 / (60.0 * 200));
  terminals(nodes_);
  Data d;
  d.rrc = 0.02;
  d.krc = 5.0;
  e_s1::timezero = true;
  harmimp::harm_num = 0;
  configure(d);
  EXPECT_EQ(rt_config::nrtcf, 38);
  for (bool zero : {true, false}) {
    e_s1::timezero = zero;
    storage::nstorf = 1;
    machine(Form::kPair, 1.0);
    EXPECT_EQ(rt_config::nrtcf, 38);
    EXPECT_EQ(storage::nstorf, 11);
  }
  // Three interface and three R-C branch records, then one terminal
  // record per interface branch with its end nodes.
  ASSERT_EQ(harmimp::harm_num, 9);
  for (integer r = 7; r <= 9; ++r) {
    EXPECT_EQ(harmimp::harm_type(r), 1);
    EXPECT_EQ(harmimp::harm_node(r, 1), r - 6);
    EXPECT_NEAR(harmimp::harm_var(r, 1), d.v * d.xd / (d.w0() * d.ib()), 1e-12);
  }
  for (integer k = 0; k < 3; ++k) {
    EXPECT_TRUE(branches::defrdbr(bri_[k], 1));
    EXPECT_EQ(branches::geq(bri_[k], 1), 1.0 / d.rint);
    EXPECT_EQ(harmimp::branch_r(bri_[k], 1), 1.0);
    // Rrc per unit in ohm, C for Krc steps.
    const double r = d.rrc * d.zb();
    EXPECT_NEAR(harmimp::branch_r(brc_[k], 1), r, 1e-12);
    EXPECT_NEAR(harmimp::branch_c(brc_[k], 1) * r, d.krc * e_s1::delt, 1e-15);
  }
}

// ---------------------------------------------------------------------------
// Data checks

struct Refusal {
  const char* name;
  Form form;
  std::function<void(Data&, ClassicData&)> change;
  const char* text;
};

class Refusals : public PmMachine, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, StopWithTheirTextAfterTheFullClaim) {
  const Refusal& c = GetParam();
  network(1.0 / 2048);
  terminals(nodes_);
  Data d;
  ClassicData cd(d);
  cd.w0 = 1024.0;  // h = 1/2 exactly
  c.change(d, cd);
  e_s1::timezero = true;
  if (c.form == Form::kClassic) {
    open_lines(cd.lines());
    EXPECT_THROW(machine(Form::kClassic, 1.0), AbnormalStop);
    EXPECT_EQ(storage::nstorf, 31);
  } else {
    EXPECT_THROW(
        {
          configure(d);
          machine(Form::kPair, 1.0);
        },
        AbnormalStop);
  }
  EXPECT_NE(console().find(c.text), std::string::npos) << console();
  EXPECT_NE(console().find("Abnormal termination of KARVO by PM_MACHINE"), std::string::npos) << console();
}

// The stator resistance that makes I - h/2 A singular in its zero-sequence
// row: 1 + (h/2) Ra / Xl = 0.
void singular_pair_row(Data& d, ClassicData&) { d.ra = -2.0 * d.xl / (2 * kPi * d.f / 2048); }

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        Refusal{"ClassicD", Form::kClassic, [](Data&, ClassicData& c) { c.xkd = c.xmd * c.xmd / c.xd; },
                "Unrealistic D axis data"},
        Refusal{"ClassicQ", Form::kClassic, [](Data&, ClassicData& c) { c.xkq = c.xmq * c.xmq / c.xq; },
                "Unrealistic Q axis data"},
        Refusal{"ClassicV", Form::kClassic, [](Data&, ClassicData& c) { c.v = 0; }, "Rated voltage must be"},
        Refusal{"ClassicIb", Form::kClassic, [](Data&, ClassicData& c) { c.ib = 0; }, "Base current must be"},
        Refusal{"ClassicW0", Form::kClassic, [](Data&, ClassicData& c) { c.w0 = 0; }, "Base frequency must be"},
        Refusal{"ClassicX0", Form::kClassic, [](Data&, ClassicData& c) { c.x0 = 0; },
                "Zero sequence reactance must be"},
        Refusal{"ClassicRint", Form::kClassic, [](Data&, ClassicData& c) { c.rint = 0; },
                "Terminal resistance must be"},
        Refusal{"ClassicSingular", Form::kClassic,
                [](Data&, ClassicData& c) {
                  c.x0 = 0.25;
                  c.ra = -1.0;
                },
                "Singular state matrix"},
        Refusal{"PairXd", Form::kPair, [](Data& d, ClassicData&) { d.xd = d.xl; },
                "Xd must be greater than leakage reactance"},
        Refusal{"PairXq", Form::kPair, [](Data& d, ClassicData&) { d.xq = d.xl; },
                "Xq must be greater than leakage reactance"},
        Refusal{"PairD", Form::kPair, [](Data& d, ClassicData&) { d.xkd = (d.xd - d.xl) * (d.xd - d.xl) / d.xd; },
                "Unrealistic D axis data"},
        Refusal{"PairQ", Form::kPair, [](Data& d, ClassicData&) { d.xkq = (d.xq - d.xl) * (d.xq - d.xl) / d.xq; },
                "Unrealistic Q axis data"},
        Refusal{"PairV", Form::kPair, [](Data& d, ClassicData&) { d.v = 0; }, "Rated voltage must be"},
        Refusal{"PairS", Form::kPair, [](Data& d, ClassicData&) { d.s = 0; }, "Rated power must be"},
        Refusal{"PairF", Form::kPair, [](Data& d, ClassicData&) { d.f = 0; }, "Base frequency must be"},
        Refusal{"PairXl", Form::kPair, [](Data& d, ClassicData&) { d.xl = 0; }, "Leakage reactance must be"},
        Refusal{"PairRint", Form::kPair, [](Data& d, ClassicData&) { d.rint = 0; }, "Interface resistance must be"},
        Refusal{"PairSingular", Form::kPair, singular_pair_row, "Singular state matrix"}),
    form_name);

// A section keyword where a data line is due stops the classic form,
// naming the missing line.
TEST_F(PmMachine, ClassicStopsWhenItsDataLinesRunOut) {
  network(1.0 / 2048);
  terminals(nodes_);
  std::string lines = ClassicData(Data{}).lines();
  lines = lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1) + "DATADSO:\n 1.0 2.0\n";
  open_lines(lines);
  e_s1::timezero = true;
  EXPECT_THROW(machine(Form::kClassic, 1.0), AbnormalStop);
  EXPECT_NE(console().find("data line 6 missing"), std::string::npos) << console();
}

TEST_F(PmMachine, ConfigurationRefusalComesBeforeAnyStorageIsWritten) {
  network(1.0 / 2048);
  Data d;
  d.xd = d.xl;
  rt_config::rtcf(1) = 7.0;
  EXPECT_THROW(configure(d), AbnormalStop);
  EXPECT_EQ(rt_config::rtcf(1), 7.0);
  EXPECT_EQ(rt_config::nrtcf, 38);
}

// ---------------------------------------------------------------------------
// Terminal branches

struct RcCase {
  const char* name;
  double r, c;
  bool timezero;
  bool defined, capacitor;  // a model-defined branch, a capacitor part
  double g;                 // expected conductance
};

class RcBranch : public NetworkTest, public ::testing::WithParamInterface<RcCase> {};

TEST_P(RcBranch, SetsTheCompanionValuesOnlyAtTimeZero) {
  const RcCase& c = GetParam();
  const double dt = 50e-6;
  ASSERT_TRUE(allocate(Dims{.nodes = 1, .branches = 2}, dt));
  set_nodes(1, 1);
  const integer br = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  branches::geq(br, 1) = 0.125;  // as read
  e_s1::timezero = c.timezero;
  harmimp::harm_num = 0;
  rcbranch(1, br, c.r, c.c);
  EXPECT_EQ(harmimp::harm_num, c.timezero ? 1 : 0);
  if (!c.timezero) {
    EXPECT_EQ(branches::geq(br, 1), 0.125);
    EXPECT_FALSE(branches::resistor(br, 1));
    return;
  }
  EXPECT_EQ(harmimp::harm_type(1), 9);
  EXPECT_EQ(harmimp::harm_node(1, 1), br);
  EXPECT_EQ(harmimp::harm_node(1, 2), 0);
  EXPECT_EQ(branches::defrdbr(br, 1), c.defined);
  EXPECT_NEAR(branches::geq(br, 1), c.g, 1e-15);
  if (c.defined) return;
  EXPECT_TRUE(branches::resistor(br, 1));
  EXPECT_FALSE(branches::inductor(br, 1));
  EXPECT_EQ(branches::capacitr(br, 1), c.capacitor);
  EXPECT_EQ(branches::geqd(br, 1), branches::geq(br, 1));
  EXPECT_EQ(branches::geqon(br, 1), branches::geq(br, 1));
  EXPECT_EQ(branches::geqof(br, 1), branches::geq(br, 1));
  EXPECT_EQ(harmimp::branch_r(br, 1), c.r);
  if (c.capacitor) {
    const double x = dt / (2 * c.c * 1e-6);  // the capacitor's companion resistance
    EXPECT_NEAR(branches::g2c(br, 1), 1.0 / x, 1e-12);
    EXPECT_NEAR(branches::rcg(br, 1), x / (c.r + x), 1e-15);
    EXPECT_NEAR(branches::rsl(br, 1), c.r * x / (c.r + x), 1e-12);
    EXPECT_NEAR(harmimp::branch_c(br, 1), c.c * 1e-6, 1e-21);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RcBranch,
    ::testing::Values(RcCase{"ZeroR", 0.0, 10.0, true, true, false, 0.0},
                      RcCase{"Resistor", 8.0, 0.0, true, false, false, 0.125},
                      RcCase{"TinyC", 8.0, 5e-13, true, false, false, 0.125},
                      RcCase{"SeriesRC", 8.0, 10.0, true, false, true, 1.0 / (8.0 + 2.5)},
                      RcCase{"NotAtTimeZero", 8.0, 10.0, false, false, false, 0.125}),
    [](const auto& info) { return std::string(info.param.name); });

// A DC source of E behind a small resistance charging the series R-C
// branch: the current decays with the time constant R C, every step by the
// trapezoidal factor of exp(-dt / (R C)).
TEST_F(PmMachine, RcBranchChargesWithItsTimeConstant) {
  const double dt = 20e-6, r = 100.0, c = 10.0, e = 10.0, rs = 1e-3;
  network(dt, 1);
  const integer src = add_branch(1, Branch{.from = 0, .to = 1, .r = rs});
  branches::source(src, 1) = true;
  const integer br = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  std::vector<double> i;
  run(500, [&] {
    karvo_1pvsrc(1, src, 0.0, 0, e, 0.0, 0.0);
    rcbranch(1, br, r, c);
  }, [&](integer) { i.push_back(branches::cbr(br, 1)); });
  const double tau = (r + rs) * c * 1e-6;
  const double x = dt / (2 * tau);
  for (std::size_t k = 2; k < i.size(); ++k) {
    EXPECT_NEAR(i[k] / i[k - 1], (1 - x) / (1 + x), 1e-9) << k;
    EXPECT_NEAR(i[k] / i[k - 1], std::exp(-dt / tau), std::pow(dt / tau, 3)) << k;
  }
  // After 10 tau the capacitor holds the source voltage.
  EXPECT_NEAR(e_s0::vdc(1, 1), e, 1e-3);
}

// The interface branch passes what its owner writes: with a constant
// current I into a resistor load, the branch current settles at exactly I
// and the node at -I RL, the branch's own resistor loading nothing.
TEST_F(PmMachine, InterfaceBranchCarriesExactlyTheOwnersCurrent) {
  const double dt = 50e-6, rint = 5.0, rl = 20.0, current = 0.3;
  network(dt, 1);
  const integer bri = add_branch(1, Branch{.from = 1, .to = 0, .sw = true});
  const integer load = add_branch(1, Branch{.from = 1, .to = 0, .r = rl});
  harmimp::harm_num = 0;
  std::vector<double> c;
  run(200, [&] {
    if (e_s1::timezero) intfc_brnch1_cfg(1, bri, rint);
    branches::ccbr(bri, 1) = current;
    intfc_brnch1_exe(1, bri);
  }, [&](integer) { c.push_back(branches::cbr(bri, 1)); });
  EXPECT_EQ(harmimp::harm_num, 1);
  EXPECT_EQ(harmimp::harm_type(1), 9);
  EXPECT_EQ(harmimp::branch_r(bri, 1), 1.0);
  EXPECT_EQ(branches::geq(bri, 1), 1.0 / rint);
  EXPECT_NEAR(c.back(), current, 1e-13);
  EXPECT_NEAR(e_s0::vdc(1, 1), -current * rl, 1e-12);
  EXPECT_NEAR(branches::cbr(load, 1), -current, 1e-13);
  // The error shrinks by RL / (RL + Rint) every step.
  EXPECT_NEAR((c[2] - current) / (c[1] - current), rl / (rl + rint), 1e-9);
}

}  // namespace
}  // namespace karvo::nettest
