// The permanent-magnet machine in both forms against its physics (the
// open-circuit EMF, the steady state of the phasor equations, the power
// balance on a resistive load), the equivalence of the two forms, the rotor
// angle rules, the data checks, and the fixed R-C and compensated
// interface branches in the network solution.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/vsrc.h"
#include "engine/input/linereader.h"
#include "engine/machines/pm_machine.h"
#include "engine/run/abnormal_stop.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/storage/run_state.h"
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
// current): vd = Ra id - w Xq iq, vq = Ra iq + w (Xd id + psi). The
// one-step coupling to the network makes the error first order in the
// time step: it halves with the step.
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
    std::vector<double> t, ia;
    const integer settle = static_cast<integer>(1.2 / dt), last = settle + steps;
    run_machine(form, d, speed, last, es * d.vb(), w, delta, [&](integer k) {
      if (k <= settle) return;
      t.push_back(e_s1::time);
      ia.push_back(current(form, 0));
    });
    // The source phase a is es sin(theta + delta) with theta = w t.
    const double ra = d.ra + rs / d.zb();
    const double psi = kSqrt2 * d.psi;
    const double vd = -es * std::sin(delta), vq = es * std::cos(delta) - speed * psi;
    const double det = ra * ra + speed * speed * d.xd * d.xq;
    const double id = (ra * vd + speed * d.xq * vq) / det;
    const double iq = (ra * vq - speed * d.xd * vd) / det;
    const real* x = state(form);
    const double scale = std::hypot(id, iq);
    EXPECT_NEAR(x[0], id, 0.05 * scale);
    EXPECT_NEAR(x[1], iq, 0.05 * scale);
    EXPECT_NEAR(x[3], 0.0, 1e-4 * scale);
    EXPECT_NEAR(x[4], 0.0, 1e-4 * scale);
    // Phase a: ia = iq sin(theta) - id cos(theta).
    const std::complex<double> got = fundamental(t, ia, w) / d.ib();
    const std::complex<double> want(iq, -id);
    return std::abs(got - want) / std::abs(want);
  }
};

TEST_P(OnSource, SteadyStateConvergesToThePhasorSolution) {
  const double coarse = phasor_error(400);
  reset_process_state();
  bind_console(in_, out_);
  src_[0] = 0;
  const double fine = phasor_error(800);
  EXPECT_LT(coarse, 0.05);
  EXPECT_LT(fine, 0.025);
  EXPECT_NEAR(coarse / fine, 2.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Forms, OnSource, kForms, form_name);

}  // namespace
}  // namespace karvo::nettest
