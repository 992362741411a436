// The induction machine in both forms on a stiff three-phase source,
// against the physics of its equivalent circuit (torque and stator current
// over slip, the steady slip under a load torque, the air-gap power), its
// network coupling (neutral grounded or floating, rotor injections without
// zero sequence, the start-up ramp), its saturation refreshes, and its
// failures with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/components/vsrc.h"
#include "engine/input/linereader.h"
#include "engine/machines/indmac.h"
#include "engine/machines/sub100.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "tests/network/network_test_support.h"
#include "tests/support/temp_dir.h"

namespace karvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt3 = 1.7320508075688772;
using cplx = std::complex<double>;

// A squirrel-cage machine: winding 2 the cage, winding 3 made negligible
// by a large leakage, no mutual leakage.
struct Machine {
  integer nextra = 1;
  double r[5] = {0.01, 0.02, 0.02, 0.0, 0.0};
  double x[12] = {3.0, 0.08, 0.08, 1000.0, 0, 0, 0, 0, 0, 0, 0, 0};
  double s = 10.0, v = 4.16, w0 = 377.0;
  double m = 0.5, d = 0.0, n = 1.0;
  double rrc = 0.0, krc = 0.0;
  // Magnetising and stator-leakage curves as stored (20 values each);
  // two points: no saturation.
  std::vector<double> cm = curve({{0, 0}, {100, 100}});
  std::vector<double> cl = curve({{0, 0}, {100, 100}});
  double vb() const { return v / kSqrt3; }
  double zb() const { return v * v / s; }
  double ib() const { return s / (3 * vb()); }
  static std::vector<double> curve(const std::vector<std::pair<double, double>>& p) {
    std::vector<double> c(20, 0.0);
    for (std::size_t k = 0; k < p.size(); ++k) {
      c[2 * k] = p[k].first;
      c[2 * k + 1] = p[k].second;
    }
    if (p.size() < 10) c[2 * p.size()] = -1.0;
    return c;
  }
};

// The equivalent circuit at slip s with a stator resistance r1 (the
// machine's own plus the source's): stator current and air-gap torque at
// V = 1 per unit.
struct Circuit {
  cplx i1;
  double te;
};
Circuit equivalent_circuit(const Machine& m, double s, double r1) {
  const cplx j(0, 1);
  const integer nw = m.nextra + 2;
  cplx y = 1.0 / (j * m.x[0]);
  std::vector<cplx> zr;
  for (integer k = 2; k <= nw; ++k) {
    const cplx z = s == 0.0 ? cplx(1e300, 0) : m.r[k - 1] / s + j * m.x[k];
    zr.push_back(z);
    y += 1.0 / z;
  }
  const cplx zs = r1 + j * m.x[1];
  const cplx i1 = 1.0 / (zs + 1.0 / y);
  const cplx vm = 1.0 - i1 * zs;
  double te = 0.0;
  if (s != 0.0)
    for (integer k = 2; k <= nw; ++k) te += std::norm(vm / zr[k - 2]) * m.r[k - 1] / s;
  return {i1, te};
}

enum class Form { kClassic, kPair };

class Indmac : public NetworkTest {
 protected:
  // Nodes 1-3 the stator, 4 the neutral or 4-6 the rotor terminals; the
  // source behind rs ohm at nodes 1-3.
  void network(double dt, integer nodes = 3) {
    ASSERT_TRUE(allocate(Dims{.nodes = 7, .branches = 24, .stori = 32, .stor = 400, .storf = 64, .rtci = 8, .rtcf = 200}, dt));
    set_nodes(1, nodes);
  }
  void source(double rs) {
    for (int k = 0; k < 3; ++k) {
      src_[k] = add_branch(1, Branch{.from = 0, .to = k + 1, .r = rs});
      branches::source(src_[k], 1) = true;
    }
  }
  // The pair's branches: stator to the neutral (0 = ground), stator R-C
  // to ground, and rotor branches when wanted.
  void pair_branches(integer neutral, bool rotor) {
    for (int k = 0; k < 3; ++k) bs_[k] = add_branch(1, Branch{.from = k + 1, .to = neutral, .sw = true});
    for (int k = 0; k < 3; ++k) bc_[k] = add_branch(1, Branch{.from = k + 1, .to = 0, .sw = true});
    if (rotor) {
      for (int k = 0; k < 3; ++k) br_[k] = add_branch(1, Branch{.from = k + 4, .to = 0, .sw = true});
      for (int k = 0; k < 3; ++k) brc_[k] = add_branch(1, Branch{.from = k + 4, .to = 0, .sw = true});
    }
  }
  static std::string data_lines(const Machine& m) {
    auto num = [](double x) {
      char b[40];
      std::snprintf(b, sizeof b, "%.17g ", x);
      return std::string(b);
    };
    std::string s;
    for (double v : m.r) s += num(v);
    s += "\n";
    for (double v : m.x) s += num(v);
    s += "\n" + num(m.s) + num(m.v) + num(m.w0) + "\n" + num(m.m) + num(m.d) + num(m.n) + "\n";
    for (double v : m.cm) s += num(v);
    s += "\n";
    for (double v : m.cl) s += num(v);
    return s + "\n";
  }
  void open_lines(const std::string& lines) {
    const std::string path = dir_.file("im.dta", lines);
    ASSERT_LT(path.size(), 72u);
    fnames::filename = path;
    karvo_openfile();
  }
  void configure(const Machine& m) {
    rt_config::nrtcf = 1;
    rt_config::nrtci = 1;
    std::vector<double> xm(10), ym(10), xl(10), yl(10);
    for (int k = 0; k < 10; ++k) {
      xm[k] = m.cm[2 * k];
      ym[k] = m.cm[2 * k + 1];
      xl[k] = m.cl[2 * k];
      yl[k] = m.cl[2 * k + 1];
    }
    inducmc1_cfg(m.nextra, m.s, m.v, m.w0, m.m, m.d, m.n, m.rrc, m.krc, m.r, m.x, xl.data(), yl.data(), xm.data(),
                 ym.data());
  }
  // One call of the machine in its form.
  void machine(Form form, double speed, integer mode, double torque) {
    nexc_ = e_s2::nexc;
    storf_ = storage::nstorf;
    if (form == Form::kClassic) {
      inducmc(1, 1, 2, 3, neutral_, rotor_[0], rotor_[1], rotor_[2], speed, mode, torque, nextra_);
    } else {
      rt_config::nrtcf = 1;
      rt_config::nrtci = 1;
      inducmc1_exe(1, bs_[0], bs_[1], bs_[2], bc_[0], bc_[1], bc_[2], br_[0], br_[1], br_[2], brc_[0], brc_[1],
                   brc_[2], speed, mode, torque);
    }
  }
  // Runs steps 0 .. last on the source at rated voltage and w0 (when
  // there is one); speed, mode and torque may change with the step.
  void run_machine(Form form, const Machine& m, integer last, const std::function<double(integer)>& speed,
                   const std::function<integer(integer)>& mode, const std::function<double(integer)>& torque,
                   const std::function<void(integer)>& observe, const std::function<void()>& after_call = {}) {
    nextra_ = m.nextra;
    if (form == Form::kPair) {
      e_s1::timezero = true;
      configure(m);
      e_s1::timezero = false;
    } else {
      open_lines(data_lines(m));
    }
    integer step = 0;
    try {
    run(last,
        [&] {
          if (src_[0] != 0) karvo_3phvsrc(1, src_[0], src_[1], src_[2], 0.0, 1, kSqrt2 * m.vb(), m.w0, 0.0);
          machine(form, speed(step), mode(step), torque(step));
          if (after_call) after_call();
          if (form == Form::kClassic && e_s1::timezero) karvo_closefile();
        },
        [&](integer k) {
          if (observe) observe(k);
          ++step;
        });
    } catch (const AbnormalStop&) {
      ADD_FAILURE() << "stopped at step " << step << ":\n" << console();
      throw;
    }
  }
  // Location L of the shared state block of the last call, and the
  // form's own locations.
  real& state(Form form, integer offset) const {
    return e_s2::stor(nexc_ + (form == Form::kClassic ? inducmc_layout::kState : inducmc1_layout::kState) + offset);
  }
  real& loc(Form form, integer classic, integer pair) const {
    return e_s2::stor(nexc_ + (form == Form::kClassic ? classic : pair));
  }
  real te(Form form) const { return loc(form, inducmc_layout::kTe, inducmc1_layout::kTe); }
  real speed_of(Form form) const { return state(form, indmac_state::kW); }
  // The machine's stator phase currents (per unit) from its state.
  void phase_currents(Form form, real* iabc) const {
    real dqz[3] = {state(form, indmac_state::kId), state(form, indmac_state::kIq), state(form, indmac_state::kI0)};
    trns_nv(iabc, dqz, state(form, indmac_state::kTheta), -1);
  }

  TempDir dir_;
  integer src_[3] = {};
  integer bs_[3] = {}, bc_[3] = {}, br_[3] = {}, brc_[3] = {};
  integer neutral_ = 0;
  integer rotor_[3] = {};
  integer nextra_ = 1;
  integer nexc_ = 0;
  integer storf_ = 1;
};

const char* form_text(Form f) { return f == Form::kClassic ? "Classic" : "Pair"; }

// ---------------------------------------------------------------------------
// Torque and current over slip

struct SlipCase {
  Form form;
  double slip;
};

class TorqueSlip : public Indmac, public ::testing::WithParamInterface<SlipCase> {};

// Held at speed 1 - s on the stiff source at rated voltage, the machine
// settles to the equivalent circuit's torque and stator current.
TEST_P(TorqueSlip, SteadyStateIsTheEquivalentCircuit) {
  const auto [form, slip] = GetParam();
  const Machine m;
  const double dt = 1.0 / (60.0 * 200);
  const double rs = 1e-4 * m.zb();
  network(dt);
  source(rs);
  if (form == Form::kPair) pair_branches(0, false);
  // At standstill a trapped magnetising flux decays only through the
  // stator and rotor resistances in parallel, Xm / (w0 R1 R2 / (R1 + R2))
  // = 1.2 s: the locked rotor is given longer to settle.
  const double settle_time = slip == 1.0 ? 4.0 : 0.6;
  const integer settle = static_cast<integer>(settle_time / dt), last = settle + 200;
  double te_sum = 0, i2_sum = 0;
  integer count = 0;
  run_machine(
      form, m, last, [&](integer) { return 1.0 - slip; }, [](integer) { return 1; }, [](integer) { return 0.0; },
      [&](integer k) {
        if (k <= settle) return;
        te_sum += te(form);
        real i[3];
        phase_currents(form, i);
        i2_sum += (i[0] * i[0] + i[1] * i[1] + i[2] * i[2]) / 3;
        ++count;
      });
  const Circuit c = equivalent_circuit(m, slip, m.r[0] + rs / m.zb());
  const double te_got = te_sum / count;
  // The RMS of the phase currents (peak sqrt 2 at 1 per unit).
  const double i_got = std::sqrt(i2_sum / count);
  if (slip == 0.0) {
    EXPECT_NEAR(te_got, 0.0, 1e-3);
  } else {
    EXPECT_NEAR(te_got / c.te, 1.0, 0.01) << te_got << " " << c.te;
  }
  EXPECT_NEAR(i_got / std::abs(c.i1), 1.0, 0.01)
      << i_got << " " << std::abs(c.i1);
}

INSTANTIATE_TEST_SUITE_P(Table, TorqueSlip,
                         ::testing::Values(SlipCase{Form::kClassic, 0.0}, SlipCase{Form::kClassic, 0.01},
                                           SlipCase{Form::kClassic, 0.03}, SlipCase{Form::kClassic, 0.1},
                                           SlipCase{Form::kClassic, 0.5}, SlipCase{Form::kClassic, 1.0},
                                           SlipCase{Form::kPair, 0.0}, SlipCase{Form::kPair, 0.01},
                                           SlipCase{Form::kPair, 0.03}, SlipCase{Form::kPair, 0.1},
                                           SlipCase{Form::kPair, 0.5}, SlipCase{Form::kPair, 1.0}),
                         [](const auto& info) {
                           return std::string(form_text(info.param.form)) + "Slip" +
                                  std::to_string(static_cast<int>(info.param.slip * 100 + 0.5));
                         });


// With a small stator resistance the torque peaks near s = R2 / (X1 + X2).
TEST_F(Indmac, TorquePeaksNearTheRotorResistanceOverTheLeakages) {
  const Machine m;
  const double peak = m.r[1] / (m.x[1] + m.x[2]);
  double te_at[3] = {};
  const double slips[3] = {0.6 * peak, peak, 1.6 * peak};
  for (int k = 0; k < 3; ++k) {
    reset_process_state();
    bind_console(in_, out_);
    src_[0] = 0;
    const double dt = 1.0 / (60.0 * 200);
    network(dt);
    source(1e-4 * m.zb());
    pair_branches(0, false);
    const double slip = slips[k];
    run_machine(
        Form::kPair, m, static_cast<integer>(0.4 / dt), [&](integer) { return 1.0 - slip; },
        [](integer) { return 1; }, [](integer) { return 0.0; }, {});
    te_at[k] = te(Form::kPair);
  }
  EXPECT_GT(te_at[1], te_at[0]);
  EXPECT_GT(te_at[1], te_at[2]);
}

// ---------------------------------------------------------------------------
// Power balance and the mechanical equation

class Forms : public Indmac, public ::testing::WithParamInterface<Form> {};
auto form_name = [](const auto& info) { return std::string(form_text(info.param)); };

// In steady state the air-gap power divides into the rotor copper loss,
// s times the air-gap power, and the mechanical power: with the air-gap
// torque of the model's per unit (Te = air-gap power at synchronous speed
// 1), the rotor windings dissipate s Te, each 0.5 R (id^2 + iq^2) with
// peak-valued currents.
TEST_P(Forms, RotorLossIsTheSlipTimesTheAirGapPower) {
  const Form form = GetParam();
  for (double slip : {0.03, 0.5}) {
    reset_process_state();
    bind_console(in_, out_);
    src_[0] = 0;
    const Machine m;
    const double dt = 1.0 / (60.0 * 200);
    network(dt);
    source(1e-4 * m.zb());
    if (form == Form::kPair) pair_branches(0, false);
    const integer settle = static_cast<integer>(0.5 / dt), last = settle + 200;
    double loss = 0, te_sum = 0;
    integer count = 0;
    run_machine(
        form, m, last, [&](integer) { return 1.0 - slip; }, [](integer) { return 1; }, [](integer) { return 0.0; },
        [&](integer k) {
          if (k <= settle) return;
          for (integer w = 1; w < 3; ++w) {
            const double id = state(form, indmac_state::kId + w), iq = state(form, indmac_state::kIq + w);
            loss += 0.5 * m.r[w] * (id * id + iq * iq);
          }
          te_sum += te(form);
          ++count;
        });
    EXPECT_NEAR(loss / (slip * te_sum), 1.0, 0.005) << "slip " << slip;
  }
}

// The machine is coupled to the network one step apart. At a slip of 0.03
// and 200 steps per cycle its own current (the one its equations hold)
// lags the terminal voltage by a step and a half of angle more than the
// equivalent circuit's, while the power its equations take (air-gap power
// plus stator loss) is the equivalent circuit's; the current the network
// sees lags by 1.12 steps (classic form) or 1.44 (pair). The terminals then
// exchange less real power than the machine takes: 1.96 % in the classic
// form, 2.29 % in the pair.
TEST_P(Forms, TerminalPowerFallsShortOfTheMachinesByTheCouplingLag) {
  const Form form = GetParam();
  const Machine m;
  const double slip = 0.03, dt = 1.0 / (60.0 * 200), w = 2 * kPi * 60.0, step_angle = w * dt;
  network(dt);
  source(1e-4 * m.zb());
  if (form == Form::kPair) pair_branches(0, false);
  const integer settle = static_cast<integer>(0.6 / dt), last = settle + 200;
  double p_terminal = 0, p_machine = 0;
  cplx v_ph, i_net, i_own;
  integer count = 0;
  run_machine(
      form, m, last, [&](integer) { return 1.0 - slip; }, [](integer) { return 1; }, [](integer) { return 0.0; },
      [&](integer k) {
        if (k <= settle) return;
        ++count;
        // Into the machine through the source branches, per unit of its rating.
        for (int n = 0; n < 3; ++n) p_terminal += e_s0::vdc(n + 1, 1) * branches::cbr(src_[n], 1) / m.s;
        const double id = state(form, indmac_state::kId), iq = state(form, indmac_state::kIq);
        p_machine += te(form) + 0.5 * m.r[0] * (id * id + iq * iq);
        // Phasors over the last cycle: phase A's voltage, its network
        // current and the machine's own current.
        const cplx rot = std::exp(cplx(0, -w * e_s1::time));
        real i[3];
        phase_currents(form, i);
        v_ph += e_s0::vdc(1, 1) * rot;
        i_net += branches::cbr(src_[0], 1) * rot;
        i_own += i[0] * rot;
      });
  p_terminal /= count;
  p_machine /= count;
  const Circuit c = equivalent_circuit(m, slip, m.r[0]);
  const double phi = std::arg(1.0 / c.i1);  // the circuit's power-factor angle
  const double own_lag = std::arg(v_ph / i_own) - phi, net_lag = std::arg(v_ph / i_net) - phi;
  const double shortfall = 1.0 - p_terminal / p_machine;
  EXPECT_NEAR(own_lag / step_angle, 1.5, 0.02);
  EXPECT_NEAR(p_machine / c.i1.real(), 1.0, 1e-3);
  EXPECT_NEAR(net_lag / step_angle, form == Form::kClassic ? 1.12 : 1.44, 0.01);
  EXPECT_NEAR(shortfall, form == Form::kClassic ? 0.0196 : 0.0229, 0.0002);
}

// Under a load torque T and damping D the machine runs up from standstill
// and settles at the slip where the circuit's torque is T + D (1 - s).
TEST_P(Forms, TorqueModeSettlesWhereTheTorqueMeetsTheLoad) {
  const Form form = GetParam();
  Machine m;
  m.m = 0.1;
  m.d = 0.2;
  const double load = 0.4;
  const double dt = 1.0 / (60.0 * 200);
  network(dt);
  source(1e-4 * m.zb());
  if (form == Form::kPair) pair_branches(0, false);
  const integer last = static_cast<integer>(1.5 / dt);
  run_machine(
      form, m, last, [](integer) { return 0.0; }, [](integer) { return 0; }, [&](integer) { return load; }, {});
  // The stable root below the peak near R2 / (X1 + X2).
  double lo = 1e-6, hi = 0.1;
  const double r1 = m.r[0] + 1e-4;
  for (int k = 0; k < 100; ++k) {
    const double s = 0.5 * (lo + hi);
    (equivalent_circuit(m, s, r1).te > load + m.d * (1 - s) ? hi : lo) = s;
  }
  const double slip = 1.0 - speed_of(form);
  EXPECT_NEAR(slip / lo, 1.0, 0.01) << slip << " " << lo;
  EXPECT_NEAR(te(form), load + m.d * speed_of(form), 1e-3 * load);
}

// Switched from speed mode to torque mode with M = 1, D = 0 and the load
// equal to the machine's torque, the speed stays where it was.
TEST_P(Forms, LoadEqualToTheTorqueKeepsTheSpeed) {
  const Form form = GetParam();
  Machine m;
  m.m = 1.0;
  m.d = 0.0;
  const double dt = 1.0 / (60.0 * 200);
  network(dt);
  source(1e-4 * m.zb());
  if (form == Form::kPair) pair_branches(0, false);
  const integer settle = static_cast<integer>(0.5 / dt), last = settle + 2400;
  double held = 0.0;
  double worst = 0.0;
  run_machine(
      form, m, last, [](integer) { return 0.97; }, [&](integer k) { return k <= settle ? 1 : 0; },
      [&](integer k) {
        if (k == settle + 1) held = te(form);
        return held;
      },
      [&](integer k) {
        if (k > settle) worst = std::max(worst, std::abs(speed_of(form) - 0.97));
      });
  EXPECT_GT(held, 0.1);
  EXPECT_LT(worst, 1e-5);
}

// With the speed imposed nothing divides by the inertia: M = 0 runs, and
// the stored mechanical torque is the electrical torque less the damping
// alone, Tm = Te - D w, whatever the speed does.
TEST_P(Forms, ZeroInertiaRunsWithTheSpeedImposed) {
  const Form form = GetParam();
  Machine m;
  m.m = 0.0;
  m.d = 0.3;
  const double dt = 1.0 / (60.0 * 200);
  network(dt);
  source(1e-4 * m.zb());
  if (form == Form::kPair) pair_branches(0, false);
  integer checked = 0;
  run_machine(
      form, m, 400, [](integer k) { return 0.9 + 0.0002 * k; }, [](integer) { return 1; },
      [](integer) { return 0.0; },
      [&](integer k) {
        const double w = speed_of(form);
        EXPECT_DOUBLE_EQ(w, 0.9 + 0.0002 * k);
        if (k < 1) return;
        EXPECT_NEAR(loc(form, inducmc_layout::kTm, inducmc1_layout::kTm), te(form) - m.d * w, 1e-12) << k;
        ++checked;
      });
  EXPECT_EQ(checked, 400);
}

// Speed mode stores Tm = Te - M (w - w_prev) / dt - D w; a mode of 2 takes
// the speed from the argument too but stores the torque argument; an angle
// reaching exactly 2 pi is reduced to 0.
TEST_F(Indmac, MechanicalTorqueAndAngleRules) {
  Machine m;
  m.m = 0.7;
  m.d = 0.3;
  const double dt = 1.0 / (60.0 * 200);
  network(dt);
  source(1e-4 * m.zb());
  pair_branches(0, false);
  using namespace inducmc1_layout;
  integer step = 0;
  double w_before = 0.0;
  run_machine(
      Form::kPair, m, 30, [](integer k) { return 0.9 + 0.001 * k; }, [](integer k) { return k < 20 ? 1 : 2; },
      [](integer) { return 0.25; },
      [&](integer k) {
        const double w = speed_of(Form::kPair);
        EXPECT_DOUBLE_EQ(w, 0.9 + 0.001 * k);
        const double tm = loc(Form::kPair, 0, kTm);
        if (k >= 1 && k < 20) {
          EXPECT_NEAR(tm, te(Form::kPair) - m.m * (w - w_before) / dt - m.d * w, 1e-9);
        } else if (k >= 20) {
          EXPECT_EQ(tm, 0.25);
        }
        EXPECT_EQ(loc(Form::kPair, 0, kWcopy), w);
        w_before = w;
        step = k;
      });
  EXPECT_EQ(step, 30);
  // At standstill the angle does not move: 2 pi stays 2 pi until reduced.
  e_s1::timezero = false;
  state(Form::kPair, indmac_state::kW) = 0.0;
  state(Form::kPair, indmac_state::kTheta) = 6.283185307179586;
  e_s2::nexc = nexc_;
  machine(Form::kPair, 0.0, 1, 0.0);
  EXPECT_EQ(state(Form::kPair, indmac_state::kTheta), 0.0);
}

// ---------------------------------------------------------------------------
// Network coupling

// The classic machine with its neutral on a node of its own: the damping
// branches join the stator nodes and the neutral, the neutral stays at
// ground potential on a balanced source, and the torque is that of the
// grounded machine.
TEST_F(Indmac, ClassicWithAFloatingNeutralRunsAsTheGroundedOne) {
  const Machine m;
  const double dt = 1.0 / (60.0 * 200);
  double te_of[2] = {};
  for (integer floating : {0, 1}) {
    reset_process_state();
    bind_console(in_, out_);
    src_[0] = 0;
    network(dt, floating ? 4 : 3);
    source(1e-4 * m.zb());
    neutral_ = floating ? 4 : 0;
    const integer last = static_cast<integer>(0.5 / dt);
    double vn = 0.0;
    run_machine(
        Form::kClassic, m, last, [](integer) { return 0.97; }, [](integer) { return 1; },
        [](integer) { return 0.0; },
        [&](integer k) {
          if (k > last - 200) vn = std::max(vn, std::abs(floating ? e_s0::vdc(4, 1) : 0.0));
        },
        [&] {
          if (!e_s1::timezero) return;
          FView<real, 2> gm;
          e_s0::assign_gm_ptr(1, gm);
          const real gf = storage::storf(storf_ + inducmc_layout::kGf);
          EXPECT_NEAR(gf, 1.0 / (21.0 * m.zb()), 1e-15);
          const real g_source = 1.0 / (1e-4 * m.zb());
          if (floating) {
            EXPECT_EQ(gm(1, 4), gf);
            EXPECT_EQ(gm(4, 1), gf);
            EXPECT_NEAR(gm(1, 1), g_source, 1e-12 * g_source);
          } else {
            EXPECT_NEAR(gm(1, 1), g_source + gf, 1e-12 * g_source);
          }
          EXPECT_TRUE(e_s0::enabccin(1, 1));
          EXPECT_EQ(e_s0::enabccin(4, 1), floating == 1);
        });
    te_of[floating] = te(Form::kClassic);
    EXPECT_LT(vn, 1e-3 * m.vb()) << "floating " << floating;
  }
  const Circuit c = equivalent_circuit(m, 0.03, m.r[0] + 1e-4);
  EXPECT_NEAR(te_of[0] / c.te, 1.0, 0.01);
  EXPECT_NEAR(te_of[1] / te_of[0], 1.0, 1e-3);
}

// A wound rotor brought out to resistors of Rext ohm: the rotor
// injections carry no zero sequence, and the torque is that of the
// circuit with the rotor resistance raised by Rext in per unit of
// Zr = Zb / N^2.
TEST_P(Forms, WoundRotorOnResistorsAddsThemToTheRotorResistance) {
  const Form form = GetParam();
  Machine m;
  m.n = 2.0;
  const double zr = m.zb() / (m.n * m.n);
  const double rext = 0.02 * zr;
  const double dt = 1.0 / (60.0 * 200);
  network(dt, 6);
  source(1e-4 * m.zb());
  for (int k = 0; k < 3; ++k) add_branch(1, Branch{.from = k + 4, .to = 0, .r = rext});
  if (form == Form::kPair) pair_branches(0, true);
  for (int k = 0; k < 3; ++k) rotor_[k] = k + 4;
  const integer settle = static_cast<integer>(0.8 / dt), last = settle + 200;
  double te_sum = 0.0, zero_seq = 0.0, scale = 0.0;
  integer count = 0;
  run_machine(
      form, m, last, [](integer) { return 0.95; }, [](integer) { return 1; }, [](integer) { return 0.0; },
      [&](integer k) {
        if (k <= settle) return;
        te_sum += te(form);
        ++count;
      },
      [&] {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
          const double inj = form == Form::kClassic ? e_s0::ccin(k + 4, 1) : branches::ccbr(br_[k], 1);
          sum += inj;
          scale = std::max(scale, std::abs(inj));
        }
        zero_seq = std::max(zero_seq, std::abs(sum));
      });
  Machine wound = m;
  wound.r[1] += rext / zr;
  const Circuit c = equivalent_circuit(wound, 0.05, m.r[0] + 1e-4);
  EXPECT_NEAR(te_sum / count / c.te, 1.0, 0.01);
  EXPECT_GT(scale, 0.0);
  EXPECT_LT(zero_seq, 1e-12 * scale);
}

// A wound rotor of turns ratio N sits on the rotor base Zb / N^2, as its
// conductance in the network does: the harmonic records of the rotor
// terminals give the rotor leakage X(3) Zb / (N^2 w0), the inductance of
// the rotor's companion conductance dt / (2 L), and the pair's rotor branch
// record its resistance R(2) Zb / N^2.
TEST_P(Forms, RotorHarmonicRecordsAreOnTheRotorBase) {
  const Form form = GetParam();
  Machine m;
  m.n = 2.0;
  const double zr = m.zb() / (m.n * m.n);
  const double dt = 1.0 / (60.0 * 200);
  network(dt, 6);
  source(1e-4 * m.zb());
  if (form == Form::kPair) pair_branches(0, true);
  for (int k = 0; k < 3; ++k) rotor_[k] = k + 4;
  harmimp::harm_num = 0;
  run_machine(form, m, 0, [](integer) { return 0.95; }, [](integer) { return 1; }, [](integer) { return 0.0; }, {});
  const double lr = m.x[2] * zr / m.w0;
  integer rotor_records = 0;
  for (integer r = 1; r <= harmimp::harm_num; ++r) {
    const integer node = harmimp::harm_node(r, 1);
    if (form == Form::kClassic && harmimp::harm_type(r) == 1 && node >= 4) {
      EXPECT_NEAR(harmimp::harm_var(r, 1), lr, 1e-12 * lr) << r;
      ++rotor_records;
    }
    if (form == Form::kPair && harmimp::harm_type(r) == 12 && node >= 4) {
      EXPECT_NEAR(harmimp::harm_var(r, 1), m.r[1] * zr, 1e-12 * zr) << r;
      EXPECT_NEAR(harmimp::harm_var(r, 2), lr, 1e-12 * lr) << r;
      EXPECT_NEAR(harmimp::harm_var(r, 2), dt / (2.0 * branches::geq(br_[node - 4], 1)), 1e-12 * lr) << r;
      ++rotor_records;
    }
  }
  EXPECT_EQ(rotor_records, 3);
}

// The stator current source grows linearly from 0 over three cycles of
// w0; the rotor currents are not ramped.
TEST_F(Indmac, StatorInjectionRampsOverThreeCyclesAndTheRotorsDoesNot) {
  Machine m;
  m.n = 2.0;
  const double dt = 1.0 / (60.0 * 200);
  network(dt, 6);
  source(1e-4 * m.zb());
  for (int k = 0; k < 3; ++k) add_branch(1, Branch{.from = k + 4, .to = 0, .r = 0.02 * m.zb() / 4});
  pair_branches(0, true);
  const double span = 3 * 2 * kPi / m.w0;
  const double nib = m.n * m.ib();
  integer checked = 0;
  double rotor_seen = 0.0;
  run_machine(
      Form::kPair, m, 400, [](integer) { return 0.97; }, [](integer) { return 1; }, [](integer) { return 0.0; },
      {},
      [&] {
        if (e_s1::timezero) return;
        real i[3];
        phase_currents(Form::kPair, i);
        const double gs = rt_config::rtcf(1 + inducmc1_layout::kGs);
        const double r = std::min(1.0, e_s1::time / span);
        for (int p = 0; p < 3; ++p) {
          const double injected = branches::ccbr(bs_[p], 1) + gs * vbranch(1, bs_[p]);
          EXPECT_NEAR(injected, m.ib() * r * i[p], 1e-9 * m.ib() * (1 + std::abs(i[p])));
        }
        // Rotor winding 2's terminal currents at full scale.
        const double id2 = state(Form::kPair, indmac_state::kId + 1), iq2 = state(Form::kPair, indmac_state::kIq + 1);
        const double ir[3] = {id2 * nib, (-kSqrt3 * iq2 - id2) * nib / 2, (kSqrt3 * iq2 - id2) * nib / 2};
        const double gr = rt_config::rtcf(1 + inducmc1_layout::kGr);
        double d[3], mean = 0;
        for (int p = 0; p < 3; ++p) {
          d[p] = gr * vbranch(1, br_[p]) - ir[p];
          mean += d[p] / 3;
        }
        for (int p = 0; p < 3; ++p) {
          EXPECT_NEAR(branches::ccbr(br_[p], 1), mean - d[p], 1e-9 * (1 + std::abs(d[p])));
          if (e_s1::time < span) rotor_seen = std::max(rotor_seen, std::abs(ir[p]));
        }
        ++checked;
      });
  EXPECT_EQ(checked, 400);
  EXPECT_GT(rotor_seen, 0.01 * nib);
}

// ---------------------------------------------------------------------------
// Saturation

// A magnetising curve that saturates in the working range: the stored
// inverse is that of the data with X(1) and X(2) scaled by the stored
// factors, the stored data are unchanged, and the no-load current is that
// of the circuit with the saturated magnetising reactance.
TEST_P(Forms, SaturatedMachineScalesTheUnsaturatedData) {
  const Form form = GetParam();
  Machine m;
  m.cm = Machine::curve({{0, 0}, {0.1, 1}, {1, 2}});
  m.cl = Machine::curve({{0, 0}, {5, 1}, {10, 2}});
  const double dt = 1.0 / (60.0 * 200);
  network(dt);
  source(1e-4 * m.zb());
  if (form == Form::kPair) pair_branches(0, false);
  const integer settle = static_cast<integer>(0.6 / dt), last = settle + 200;
  double i2_sum = 0.0;
  integer count = 0;
  run_machine(
      form, m, last, [](integer) { return 1.0; }, [](integer) { return 1; }, [](integer) { return 0.0; },
      [&](integer k) {
        if (k <= settle) return;
        real i[3];
        phase_currents(form, i);
        i2_sum += (i[0] * i[0] + i[1] * i[1] + i[2] * i[2]) / 3;
        ++count;
      });
  const double fm = loc(form, inducmc_layout::kFm, inducmc1_layout::kFm);
  const double fl = loc(form, inducmc_layout::kFl, inducmc1_layout::kFl);
  EXPECT_LT(fm, 0.9);
  EXPECT_GT(fm, 0.1);
  EXPECT_EQ(fl, 1.0);  // the stator current stays in the first segment
  // The stored data.
  const real* x = form == Form::kClassic ? &e_s2::stor(nexc_ + inducmc_layout::kX)
                                         : &rt_config::rtcf(1 + inducmc1_layout::kX);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(x[k], m.x[k]);
  real xs[12];
  for (int k = 0; k < 12; ++k) xs[k] = m.x[k];
  xs[0] *= fm;
  xs[1] *= fl;
  Mat5 l, linv;
  frmlmat_nv(xs, m.w0, l, 3);
  inverse_nv(l, linv, 3);
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j)
      EXPECT_NEAR(state(form, indmac_state::kLinv + (i - 1) * 3 + (j - 1)), linv(i, j),
                  1e-12 * std::abs(linv(1, 1)));
  // The no-load current with X(1) fm.
  Machine sat = m;
  sat.x[0] *= fm;
  sat.x[1] *= fl;
  const Circuit c = equivalent_circuit(sat, 0.0, m.r[0] + 1e-4);
  EXPECT_NEAR(std::sqrt(i2_sum / count) / std::abs(c.i1), 1.0, 0.01);
  // The factor is the curve's at the magnetising current of the last step.
  const double im = std::hypot(state(form, indmac_state::kId) + state(form, indmac_state::kId + 1) +
                                   state(form, indmac_state::kId + 2),
                               state(form, indmac_state::kIq) + state(form, indmac_state::kIq + 1) +
                                   state(form, indmac_state::kIq + 2)) /
                    kSqrt2;
  const double want = ((im - 0.1) * (1.0 / 0.9) + 1.0) / (im * 10.0);
  EXPECT_NEAR(fm, want, 1e-4);
}

// The inverse is formed again only when a factor moves by more than 1e-6:
// a mark put into the stored inverse survives a call after a smaller move
// of a stored factor, and a larger move brings the true inverse back.
TEST_P(Forms, InverseIsRefreshedOnlyWhenAFactorMoves) {
  const Form form = GetParam();
  const Machine m;  // no saturation: the factors stay 1
  const double dt = 1.0 / (60.0 * 200);
  network(dt);
  source(1e-4 * m.zb());
  if (form == Form::kPair) pair_branches(0, false);
  const double moves[] = {0.0, 5e-7, -9e-7, 2e-6, 0.0, -2e-6, 1e-3, 9e-7};
  const integer fm_at = form == Form::kClassic ? inducmc_layout::kFm : inducmc1_layout::kFm;
  const integer fl_at = form == Form::kClassic ? inducmc_layout::kFl : inducmc1_layout::kFl;
  constexpr real kMark = 1234.5;
  real true_entry = 0.0;
  struct Pending {
    bool set = false;
    double move = 0.0;
    integer at = 0;
  } pending;
  integer checked = 0, refreshes = 0;
  run_machine(
      form, m, 30, [](integer) { return 0.97; }, [](integer) { return 1; }, [](integer) { return 0.0; }, {},
      [&] {
        const integer k = ctrl::iii;
        real& entry = state(form, indmac_state::kLinv);
        if (k == 9) true_entry = entry;
        if (pending.set) {
          if (std::abs(pending.move) > 1e-6) {
            EXPECT_EQ(entry, true_entry) << k;
            EXPECT_EQ(loc(form, pending.at, pending.at), 1.0) << k;
            ++refreshes;
          } else {
            EXPECT_EQ(entry, kMark) << k;
            EXPECT_EQ(loc(form, pending.at, pending.at), 1.0 + pending.move) << k;
          }
          ++checked;
        }
        if (k < 9) return;
        entry = true_entry;
        loc(form, fm_at, fm_at) = 1.0;
        loc(form, fl_at, fl_at) = 1.0;
        pending.set = k - 9 < 8;
        if (pending.set) {
          pending.move = moves[k - 9];
          pending.at = k % 2 ? fm_at : fl_at;
          entry = kMark;
          loc(form, pending.at, pending.at) += pending.move;
        }
      });
  EXPECT_EQ(checked, 8);
  EXPECT_EQ(refreshes, 3);
}

// ---------------------------------------------------------------------------
// Failures

struct Failure {
  const char* name;
  Form form;
  std::function<void(Machine&)> change;
  std::vector<const char*> texts;
  integer steps;  // the steps run before the stop is expected (0: time zero)
  bool in_cfg = false;  // the configuration routine refuses the data
  integer mode = 1;     // of the machine's calls: 1 speed imposed, 0 speed integrated
};

class Failures : public Indmac, public ::testing::WithParamInterface<Failure> {};

// Each failure stops the run with its message after the full claim of
// the machine's storage.
TEST_P(Failures, StopWithTheirMessagesAfterTheFullClaim) {
  const Failure& c = GetParam();
  Machine m;
  c.change(m);
  const double dt = 1.0 / (60.0 * 200);
  network(dt);
  source(1e-4 * m.zb());
  if (c.form == Form::kPair) pair_branches(0, false);
  nextra_ = m.nextra;
  bool stopped = false;
  integer stopped_at = -1;
  try {
    if (c.form == Form::kPair) {
      e_s1::timezero = true;
      configure(m);
    } else {
      open_lines(data_lines(m));
    }
    run(c.steps + 5,
        [&] {
          stopped_at = ctrl::iii;
          karvo_3phvsrc(1, src_[0], src_[1], src_[2], 0.0, 1, kSqrt2 * m.vb(), m.w0, 0.0);
          machine(c.form, 0.97, ctrl::iii < c.steps ? 1 : c.mode, 0.0);
        },
        {});
  } catch (const AbnormalStop&) {
    stopped = true;
  }
  ASSERT_TRUE(stopped);
  if (c.in_cfg) {
    // Refused in the configuration routine, after its claims.
    EXPECT_EQ(stopped_at, -1);
    EXPECT_EQ(rt_config::nrtcf, 1 + inducmc1_layout::kRtcf);
    EXPECT_EQ(rt_config::nrtci, 1 + inducmc1_layout::kRtci);
  } else if (c.steps == 0) {
    EXPECT_EQ(stopped_at, 0);
  } else {
    EXPECT_GT(stopped_at, 0);
    EXPECT_LE(stopped_at, c.steps);
  }
  for (const char* t : c.texts) EXPECT_NE(console().find(t), std::string::npos) << t << "\n" << console();
  EXPECT_NE(console().find("Abnormal termination of KARVO by INDUCMC"), std::string::npos) << console();
  if (!c.in_cfg) {
    // The claims of the stopped call.
    const integer claim = c.form == Form::kClassic ? inducmc_layout::kStor : inducmc1_layout::kStor;
    EXPECT_EQ(e_s2::nexc, nexc_ + claim);
    if (c.form == Form::kClassic) {
      EXPECT_EQ(storage::nstorf, storf_ + inducmc_layout::kStorf);
    } else {
      EXPECT_EQ(rt_config::nrtcf, 1 + inducmc1_layout::kRtcf);
      EXPECT_EQ(rt_config::nrtci, 1 + inducmc1_layout::kRtci);
    }
  }
}

void bad_rotor(Machine& m) { m.r[1] = 1e9; }
// Winding 3 with no leakage and no magnetising reactance: its row of the
// inductance matrix is zero.
void singular(Machine& m) {
  m.nextra = 2;
  m.x[0] = 0.0;
  m.x[3] = 0.0;
  m.x[4] = 0.1;
}
void bad_curve(Machine& m) { m.cm = Machine::curve({{0.1, 0}, {1, 1}, {2, 1.5}}); }

std::vector<Failure> failures() {
  std::vector<Failure> v = {
      {"PairLowVoltage", Form::kPair, [](Machine& m) { m.v = 0.0009; }, {"Unrealistic rated voltage"}, 0, true},
      {"ClassicIntegration", Form::kClassic, bad_rotor,
       {"Integration Error:\n", "The values of winding parameters are:   R - too large, L - too small.\n"}, 100},
      {"PairIntegration", Form::kPair, bad_rotor, {"Integration Error"}, 100},
      {"ClassicSingular", Form::kClassic, singular, {"Unable to find the inverse of the matrix"}, 0},
      {"PairSingular", Form::kPair, singular, {"Unable to find the inverse of the matrix"}, 0},
      {"ClassicCurve", Form::kClassic, bad_curve, {"ERROR in saturation data", "ascending order."}, 0},
      {"PairCurve", Form::kPair, bad_curve, {"ERROR in saturation data"}, 0},
  };
  // The values the model divides by, in both forms.
  const std::vector<std::pair<const char*, std::function<void(Machine&)>>> zeros = {
      {"S", [](Machine& m) { m.s = 0; }},           {"W0", [](Machine& m) { m.w0 = 0; }},
      {"N", [](Machine& m) { m.n = 0; }},
      {"X3", [](Machine& m) { m.x[2] = 0; }},       {"Nextra0", [](Machine& m) { m.nextra = 0; }},
      {"Nextra4", [](Machine& m) { m.nextra = 4; }}};
  const std::vector<const char*> texts = {"Rated power must be",  "Base frequency must be", "Turns ratio must be",
                                          "Rotor leakage reactance must be", "Number of extra rotor windings",
                                          "Number of extra rotor windings"};
  static std::vector<std::string> names;
  names.reserve(64);
  for (std::size_t k = 0; k < zeros.size(); ++k)
    for (Form f : {Form::kClassic, Form::kPair}) {
      names.push_back(std::string(form_text(f)) + "Zero" + zeros[k].first);
      v.push_back({names.back().c_str(), f, zeros[k].second, {texts[k]}, 0, f == Form::kPair});
    }
  // The inertia is divided by only where the speed is integrated (mode 0),
  // also when the mode turns to 0 later in the run.
  for (Form f : {Form::kClassic, Form::kPair})
    for (integer steps : {0, 50}) {
      names.push_back(std::string(form_text(f)) + "ZeroMInTorqueMode" + (steps == 0 ? "" : "Later"));
      v.push_back({names.back().c_str(), f, [](Machine& m) { m.m = 0; }, {"Inertia constant must be"}, steps, false, 0});
    }
  names.push_back("ClassicZeroV");
  v.push_back({names.back().c_str(), Form::kClassic, [](Machine& m) { m.v = 0; }, {"Rated voltage must be"}, 0});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Table, Failures, ::testing::ValuesIn(failures()),
                         [](const auto& info) { return std::string(info.param.name); });

// The integration check takes the magnitude and refuses values that are
// not finite: a large negative rotor derivative and a NaN stop the run
// as a large positive one does.
TEST_P(Forms, IntegrationCheckStopsOnNegativeAndNonFiniteDerivatives) {
  const Form form = GetParam();
  for (double id2 : {1e12, -1e12, std::nan("")}) {
    reset_process_state();
    bind_console(in_, out_);
    src_[0] = 0;
    const Machine m;
    const double dt = 1.0 / (60.0 * 200);
    network(dt);
    source(1e-4 * m.zb());
    if (form == Form::kPair) pair_branches(0, false);
    run_machine(
        form, m, 5, [](integer) { return 0.97; }, [](integer) { return 1; }, [](integer) { return 0.0; }, {});
    // ed(2) = -R(2) id(2) + va at the next call.
    state(form, indmac_state::kId + 1) = id2;
    e_s1::timezero = false;
    e_s2::nexc = nexc_;
    storage::nstorf = storf_;
    EXPECT_THROW(machine(form, 0.97, 1, 0.0), AbnormalStop) << id2;
    EXPECT_NE(console().find("Integration Error"), std::string::npos) << console();
  }
}

// The branch numbers of the execution routine are checked at time zero; a
// rotor branch of 0 means "not used".
TEST_F(Indmac, PairChecksItsBranchNumbers) {
  const Machine m;
  const double dt = 1.0 / (60.0 * 200);
  for (int which = 0; which < 4; ++which) {
    reset_process_state();
    bind_console(in_, out_);
    network(dt);
    pair_branches(0, false);
    e_s1::timezero = true;
    configure(m);
    integer bs[3] = {bs_[0], bs_[1], bs_[2]}, bc[3] = {bc_[0], bc_[1], bc_[2]};
    integer br = 0, brc = 0;
    if (which == 0) bs[1] = 0;
    if (which == 1) bc[2] = 0;
    if (which == 2) br = 99;
    if (which == 3) brc = -1;
    rt_config::nrtcf = 1;
    rt_config::nrtci = 1;
    EXPECT_THROW(inducmc1_exe(1, bs[0], bs[1], bs[2], bc[0], bc[1], bc[2], br, 0, 0, brc, 0, 0, 1.0, 1, 0.0),
                 AbnormalStop)
        << which;
    EXPECT_NE(console().find("INDUCMC"), std::string::npos) << console();
  }
}

// A rotor R-C branch whose rotor branch is 0 is a model-defined branch of
// conductance 0; one with its rotor branch gets R = Rrc Zb / N^2.
TEST_F(Indmac, RotorRcBranchWithoutItsRotorBranchCarriesNothing) {
  Machine m;
  m.rrc = 50.0;
  m.krc = 10.0;
  m.n = 2.0;
  const double dt = 1.0 / (60.0 * 200);
  network(dt, 6);
  pair_branches(0, true);
  e_s1::timezero = true;
  configure(m);
  rt_config::nrtcf = 1;
  rt_config::nrtci = 1;
  inducmc1_exe(1, bs_[0], bs_[1], bs_[2], bc_[0], bc_[1], bc_[2], br_[0], 0, br_[2], brc_[0], brc_[1], brc_[2],
               1.0, 1, 0.0);
  EXPECT_TRUE(branches::defrdbr(brc_[1], 1));
  EXPECT_EQ(branches::geq(brc_[1], 1), 0.0);
  const double r = 50.0 * m.zb() / 4.0;
  const double xc = dt * 500000.0 / (dt * 10.0 * 1e6 / r);  // dt / (2 C)
  EXPECT_NEAR(branches::geq(brc_[0], 1), 1.0 / (r + xc), 1e-12);
  EXPECT_TRUE(branches::defrdbr(br_[0], 1));
  EXPECT_FALSE(branches::defrdbr(br_[1], 1));  // not used
  const double rs = 50.0 * m.zb();
  EXPECT_NEAR(branches::geq(bc_[0], 1), 1.0 / (rs + rs / 20.0), 1e-12);
  EXPECT_EQ(branches::geq(bs_[0], 1), rt_config::rtcf(1 + inducmc1_layout::kGs));
}

INSTANTIATE_TEST_SUITE_P(Both, Forms, ::testing::Values(Form::kClassic, Form::kPair), form_name);

}  // namespace
}  // namespace karvo::nettest
