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
  // Nodes 1-3 the stator, 4 the neutral, 5-7 the rotor terminals; the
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
      for (int k = 0; k < 3; ++k) br_[k] = add_branch(1, Branch{.from = k + 5, .to = 0, .sw = true});
      for (int k = 0; k < 3; ++k) brc_[k] = add_branch(1, Branch{.from = k + 5, .to = 0, .sw = true});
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
  const integer settle = static_cast<integer>(0.6 / dt), last = settle + 200;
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

}  // namespace
}  // namespace karvo::nettest
