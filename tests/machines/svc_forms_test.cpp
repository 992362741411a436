// The compensator's two forms on a stiff three-phase voltage: the TCR's
// reactive power against its firing angle, the nameplate inductance
// matrix, the ratings at full reactor and full capacitor, stage switching
// through the forms, the sub-step accounting of a call, the agreement of
// the classic and configured forms, the classic data lines and their
// corrections, the claims on every step and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/input/linereader.h"
#include "engine/machines/svc400.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "tests/network/network_test_support.h"
#include "tests/support/temp_dir.h"

namespace karvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;

// Nameplate of the configured form (and, through it, the classic data).
struct Plate {
  double s = 100, v1 = 230, v2 = 13.8, x1 = 1, x2 = 1, x3 = 1, f = 60, x12 = 0.05, x13 = 0.05, x23 = 0.1;
  double ql = 100, qc = 100, qoff = 1;
  double rs = 200, cs = 1.0, ron = 0.01, roff = 1e6, rd = 1e5;
  integer ncap = 4, nc0 = 0;
  double coff_line = -1;   // classic data: Coff as written when not negative
  double l11_factor = 1;   // classic data: factor on LRAW(1, 1)
  double kp = 60, ki = 1500;
  integer nsub = 2, niter = 3;
  double j = 0.3, k = 1.5, gsh = 0.0, m = 0.2, n = 1.0;
  double w() const { return 2 * kPi * f; }
  double lt() const { return (1 / ql - x12 / s) * 6 * v2 * v2 / w(); }
  double cst_uf() const { return 1 / (ncap * v2 * v2 * 6e-6 * w()) / (x12 / s + 1 / qc); }
  double coff_uf() const {
    const double c = 1 / (ncap * v2 * v2 * 6e-6 * w()) / (x12 / s + 1 / qoff);
    return c > 0 && c <= 0.05 * cst_uf() ? 0.05 * cst_uf() : c;
  }
};

std::string num(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", x);
  return b;
}

// The classic form's eleven data lines for the same compensator.
std::string classic_lines(const Plate& p) {
  real l[81];
  svc::nameplate(p.s, p.v1, p.v2, p.x1, p.x2, p.x3, p.f, p.x12, p.x13, p.x23, l);
  std::string out;
  for (int i = 0; i < 9; ++i) {
    for (int c = 0; c <= i; ++c) out += " " + num(l[9 * i + c] * (i + c == 0 ? p.l11_factor : 1.0));
    out += "\n";
  }
  out += num(p.lt()) + " " + num(p.rs) + " " + num(p.cs) + " " + num(p.ron) + " " + num(p.roff) + "\n";
  out += num(p.cst_uf()) + " " + num(p.rd) + " " + std::to_string(p.ncap) + " " + std::to_string(p.nc0) + " " +
         num(p.coff_line >= 0 ? p.coff_line : p.coff_uf()) + "\n";
  return out;
}

enum class Form { kClassic, kPair };

// Inputs of the forms' calls.
struct Drive {
  double alpha = kPi / 2;
  integer request = 0, enable = 1, source = 0;
  integer direction = 0, count = 0;
};

class SvcForm : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_TRUE(allocate(Dims{.nodes = 3, .branches = 12, .stor = 800, .rtci = 16, .rtcf = 300}, dt_));
    set_nodes(1, 3);
    for (int k = 0; k < 3; ++k) b_[k] = add_branch(1, Branch{.from = 0, .to = k + 1, .sw = true});
    for (int k = 0; k < 3; ++k) r_[k] = add_branch(1, Branch{.from = k + 1, .to = 0, .sw = true});
  }
  void configure(Plate& p) {
    e_s1::timezero = true;
    rt_config::nrtcf = 1;
    rt_config::nrtci = 1;
    svc1_cfg(1, b_[0], b_[1], b_[2], r_[0], r_[1], r_[2], p.s, p.v1, p.v2, p.x1, p.x2, p.x3, p.f, p.x12, p.x13,
             p.x23, p.ql, p.qc, p.qoff, p.rs, p.cs, p.ron, p.roff, p.rd, p.ncap, p.nc0, p.kp, p.ki, p.nsub,
             p.niter, p.j, p.k, p.gsh, p.m, p.n);
  }
  void open_lines(const std::string& lines) {
    const std::string path = dir_.file("svc.dta", lines);
    ASSERT_LT(path.size(), 72u);
    fnames::filename = path;
    karvo_openfile();
  }
  // One call of the form (the pair configured before, the classic form's
  // file open at time zero).
  void call(Form form, const Plate& p, Drive& d) {
    e_s2::nexc = 0;
    for (int k = 1; k <= 3; ++k) {
      e_s0::ccin(k, 1) = 0.0;
      e_s0::ggin(k, 1) = 0.0;
    }
    if (form == Form::kPair) {
      rt_config::nrtcf = 1;
      rt_config::nrtci = 1;
      svc1_exe(1, b_[0], b_[1], b_[2], d.alpha, d.request, d.enable, d.direction, d.count, d.source);
    } else {
      svc400(1, 1, 2, 3, d.alpha, d.request, d.enable, d.direction, d.count, d.source, p.kp, p.ki, p.nsub,
             p.niter, p.s, p.v1, p.f, p.j, p.k, p.gsh, p.m, p.n);
    }
  }
  // Own location o of the model's block.
  static double own(int o) { return e_s2::stor(2 + o); }
  // Runs steps 0 .. last on the stiff voltage of peak vpk at 60 Hz: at
  // step n the last solution holds the voltages of the step before.
  void run(Form form, Plate& p, integer last, double vpk, const std::function<void(integer, Drive&)>& before,
           const std::function<void(integer)>& after) {
    if (form == Form::kPair) configure(p);
    if (form == Form::kClassic) open_lines(classic_lines(p));
    Drive d;
    for (integer n = 0; n <= last; ++n) {
      e_s1::timezero = n == 0;
      e_s1::time = n * dt_;
      for (int k = 0; k < 3; ++k) e_s0::vdc(k + 1, 1) = volt(vpk, k, (n - 1) * dt_);
      if (before) before(n, d);
      call(form, p, d);
      if (form == Form::kClassic && n == 0) karvo_closefile();
      drive_ = d;
      if (after) after(n);
    }
  }
  static double volt(double vpk, int k, double t) { return vpk * std::sin(2 * kPi * 60 * t - k * 2 * kPi / 3); }
  // Reactive power (MVA) drawn over the last period of samples of phase a.
  struct Q {
    std::vector<double> t, i;
    double vpk = 0;
    void add(double time, double ia) {
      t.push_back(time);
      i.push_back(ia);
    }
    double value() const {
      // ia = A sin(wt) + B cos(wt); va = V sin(wt): Q = 3 V (-B) / 2.
      double b = 0;
      const double w = 2 * kPi * 60;
      for (std::size_t n = 0; n < t.size(); ++n) b += i[n] * std::cos(w * t[n]);
      b *= 2.0 / t.size();
      return -1.5 * vpk * b;
    }
  };

  double dt_ = 1.0 / (60 * 320);
  TempDir dir_;
  integer b_[3] = {}, r_[3] = {};
  Drive drive_;
};

struct AngleCase {
  double degrees;
  double ratio;  // Q / QL = (2 (pi - alpha) + sin 2 alpha) / pi
};

class TcrAngle : public SvcForm, public ::testing::WithParamInterface<AngleCase> {};

// Capacitors out (Coff only), stiff rated voltage: the TCR's reactive power
// follows the fundamental of its firing angle's current.
TEST_P(TcrAngle, ReactivePowerFollowsTheFundamentalOfTheFiringAngle) {
  Plate p;
  const double vpk = p.v1 * std::sqrt(2.0 / 3.0);
  dt_ = 1.0 / (60 * 640);
  e_s1::delt = dt_;
  const integer period = 640, settle = 40 * period, last = settle + 2 * period;
  Q q;
  q.vpk = vpk;
  const double alpha = GetParam().degrees * kPi / 180;
  run(Form::kPair, p, last, vpk, [&](integer, Drive& d) { d.alpha = alpha; },
      [&](integer n) {
        if (n > settle) q.add(n * dt_, own(14));
      });
  // Within a few percent: the transformer's leakage and magnetising
  // currents, Coff, the snubbers and the firing on whole steps.
  const double got = q.value();
  const double want = GetParam().ratio * p.ql;
  EXPECT_NEAR(got, want, 0.03 * p.ql) << got;
}

INSTANTIATE_TEST_SUITE_P(Table, TcrAngle,
                         ::testing::Values(AngleCase{90, 1.0}, AngleCase{120, 0.391}, AngleCase{150, 0.058},
                                           AngleCase{180, 0.0}),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.degrees)); });

// All stages in and the valves blocked: the compensator supplies about
// QC; the reactor at full conduction and no stages absorbs about QL.
TEST_F(SvcForm, FullCapacitorSuppliesAboutItsRating) {
  Plate p;
  p.nc0 = p.ncap;
  const double vpk = p.v1 * std::sqrt(2.0 / 3.0);
  const integer period = 320, settle = 40 * period, last = settle + period;
  Q q;
  q.vpk = vpk;
  run(Form::kPair, p, last, vpk, [&](integer, Drive& d) { d.alpha = kPi; },
      [&](integer n) {
        if (n > settle) q.add(n * dt_, own(14));
      });
  EXPECT_NEAR(q.value(), -p.qc, 0.05 * p.qc);
  EXPECT_EQ(drive_.count, p.ncap);
}

struct PassCase {
  const char* name;
  integer nsub, niter;
};

class SubSteps : public SvcForm, public ::testing::WithParamInterface<PassCase> {};

// Whatever the refinement, each call integrates exactly one step; valve
// turn-offs lead to refinement passes only when niter is 2 or more.
TEST_P(SubSteps, EveryCallIntegratesExactlyOneStep) {
  Plate p;
  p.nsub = GetParam().nsub;
  p.niter = GetParam().niter;
  const double vpk = p.v1 * std::sqrt(2.0 / 3.0);
  svc::CallRecord r;
  integer refined_calls = 0, max_passes = 0;
  run(Form::kPair, p, 3 * 320, vpk, [&](integer, Drive& d) {
        d.alpha = 2.0;
        r = svc::CallRecord{};
        svc::call_trace = &r;
      },
      [&](integer) {
        svc::call_trace = nullptr;
        ASSERT_NEAR(r.fraction, 1.0, 1e-12);
        if (r.refined > 0) ++refined_calls;
        max_passes = std::max(max_passes, r.passes);
      });
  if (p.niter == 1) {
    EXPECT_EQ(refined_calls, 0);
    EXPECT_EQ(max_passes, p.nsub);
  } else {
    // Six valve turn-offs per period over three periods, at the least.
    EXPECT_GE(refined_calls, 18);
    EXPECT_GT(max_passes, p.nsub);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SubSteps,
                         ::testing::Values(PassCase{"Plain", 1, 1}, PassCase{"SubSteps", 3, 1},
                                           PassCase{"Refined", 1, 4}, PassCase{"Both", 2, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A request of 5 is taken as 1: the direction stays +1 until the six
// branches have switched in at their own zero crossings, then the count is
// the stages in service; requests during the switching are ignored; -3 is
// taken as -1 and the stages go out at current zeros.
TEST_F(SvcForm, StageRequestsAreTakenAsOneStepAndEndWhenAllBranchesSwitched) {
  Plate p;
  p.nc0 = 1;
  const double vpk = p.v1 * std::sqrt(2.0 / 3.0);
  std::vector<integer> taken(2000, 99), dirs(2000, 99);
  integer in_done = -1, out_done = -1;
  run(Form::kPair, p, 1999, vpk,
      [&](integer n, Drive& d) {
        d.alpha = kPi;
        d.request = n == 400 ? 5 : n == 402 ? 1 : n == 1200 ? -3 : 0;
      },
      [&](integer n) {
        taken[n] = drive_.request;
        dirs[n] = drive_.direction;
        if (n > 400 && in_done < 0 && drive_.direction == 0) in_done = n;
        if (n > 1200 && out_done < 0 && drive_.direction == 0) out_done = n;
      });
  EXPECT_EQ(taken[400], 1);
  EXPECT_EQ(dirs[400], 1);
  EXPECT_EQ(taken[402], 0);  // ignored while switching
  ASSERT_GT(in_done, 400);
  EXPECT_LT(in_done, 400 + 320);  // every branch meets its zero within a period
  EXPECT_EQ(taken[1200], -1);
  ASSERT_GT(out_done, 1200);
  EXPECT_LT(out_done, 1200 + 320);
  EXPECT_EQ(drive_.count, 1);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(own(svc::kConfigured.nstage + k), 1.0);
}

// A request beyond the stages there are is ignored and returns 0.
TEST_F(SvcForm, RequestBeyondTheStagesIsIgnored) {
  Plate p;
  p.nc0 = p.ncap;
  std::vector<integer> got;
  run(Form::kPair, p, 4, 100.0, [&](integer n, Drive& d) { d.request = n == 2 ? 1 : 0; },
      [&](integer) { got.push_back(drive_.request * 10 + drive_.direction); });
  EXPECT_EQ(got[2], 0);
  EXPECT_EQ(drive_.count, p.ncap);
}

// The inductance matrix from the nameplate: short-circuit tests between
// two windings (the third open) give back the leakages, open-circuit tests
// the magnetising currents.
TEST(SvcNameplate, ShortAndOpenCircuitTestsReproduceTheNameplate) {
  Plate p;
  p.x12 = 0.12;
  p.x13 = 0.08;
  p.x23 = 0.15;
  p.x1 = 0.5;
  p.x2 = 0.8;
  p.x3 = 1.2;
  real l[81];
  svc::nameplate(p.s, p.v1, p.v2, p.x1, p.x2, p.x3, p.f, p.x12, p.x13, p.x23, l);
  const double w = p.w(), sph = p.s / 3;
  const double vp = p.v1 / std::sqrt(3.0), vy = p.v2 / std::sqrt(3.0), vd = p.v2;
  auto at = [&](int a, int b) { return l[9 * (a - 1) + (b - 1)]; };
  // Phase a: coils 1 (primary), 7 (wye) and 4 (delta); impedances on the
  // first winding's base.
  auto leak = [&](int a, int b, double vbase) { return w * (at(a, a) - at(a, b) * at(a, b) / at(b, b)) / (vbase * vbase / sph); };
  EXPECT_NEAR(leak(1, 7, vp), p.x12, 0.01 * p.x12);
  EXPECT_NEAR(leak(1, 4, vp), p.x13, 0.01 * p.x13);
  EXPECT_NEAR(leak(7, 4, vy), p.x23, 0.01 * p.x23);
  EXPECT_NEAR(vp / (w * at(1, 1)) / (sph / vp) * 100, p.x1, 1e-9);
  EXPECT_NEAR(vy / (w * at(7, 7)) / (sph / vy) * 100, p.x2, 1e-9);
  EXPECT_NEAR(vd / (w * at(4, 4)) / (sph / vd) * 100, p.x3, 1e-9);
  // Coils of different phases are not coupled.
  EXPECT_EQ(at(1, 2), 0.0);
  EXPECT_EQ(at(4, 8), 0.0);
}

// Both forms compute the same currents from the same matrix, capacitances
// and voltages at 60 Hz; their terminal currents differ only by the
// classic form's 3.14 in Gc, and its R-C terminal branches.
TEST_F(SvcForm, ClassicAndConfiguredFormsAgree) {
  Plate p;
  p.nc0 = 2;
  p.gsh = 1e-4;
  const double vpk = p.v1 * std::sqrt(2.0 / 3.0);
  const integer last = 3 * 320;
  std::vector<double> ip[3], ic[3], tp[3], tc[3];
  const double zb = p.v1 * p.v1 / p.s;
  const double g_rc = 20.0 / (zb * 7 * 21);
  for (Form form : {Form::kPair, Form::kClassic}) {
    SetUp();
    run(form, p, last, vpk, [&](integer, Drive& d) { d.alpha = 1.9; },
        [&](integer n) {
          for (int k = 0; k < 3; ++k) {
            const double i = own(14 + k);
            const double v = volt(vpk, k, n * dt_);
            double drawn;
            if (form == Form::kPair) {
              drawn = branches::geq(b_[k], 1) * (-v) + branches::ccbr(b_[k], 1);
              drawn = -drawn;
              ip[k].push_back(i);
              tp[k].push_back(drawn);
            } else {
              const double h = e_s2::stor(2 + 375 + 6 + 3 + 1 + k);
              drawn = e_s0::ggin(k + 1, 1) * v - e_s0::ccin(k + 1, 1) - (g_rc * v + h);
              ic[k].push_back(i);
              tc[k].push_back(drawn);
            }
          }
        });
    TearDown();
  }
  double scale = 0;
  for (double x : ip[0]) scale = std::max(scale, std::abs(x));
  ASSERT_GT(scale, 0.1);
  for (int k = 0; k < 3; ++k)
    for (std::size_t n = 0; n < ip[k].size(); ++n) {
      ASSERT_NEAR(ip[k][n], ic[k][n], 1e-9 * scale) << k << " " << n;
      ASSERT_NEAR(tp[k][n], tc[k][n], 2e-3 * scale) << k << " " << n;
    }
}

// The classic form's R-C terminal branch: 7 Zb with a time constant of 10
// steps, in trapezoidal form on the predicted voltage; its current on a
// sine is that of the series R-C circuit.
TEST_F(SvcForm, ClassicTerminalBranchCarriesTheCurrentOfItsRC) {
  Plate p;
  const double vpk = 10.0;
  const double zb = p.v1 * p.v1 / p.s, r = 7 * zb, c = 10 * dt_ / r;
  const double w = 2 * kPi * 60;
  const std::complex<double> z(r, -1 / (w * c));
  std::vector<double> t, i;
  const integer last = 4 * 320;
  run(Form::kClassic, p, last, vpk, [&](integer, Drive& d) { d.enable = 0; },
      [&](integer n) {
        if (n <= last - 320) return;
        const double g = e_s2::stor(2 + 375 + 6 + 1);
        const double h = e_s2::stor(2 + 375 + 6 + 4);
        t.push_back(n * dt_);
        i.push_back(g * volt(vpk, 0, n * dt_) + h);
      });
  // ia = Re(V / Z e^{jwt}) with va = V sin(wt).
  double err = 0, peak = vpk / std::abs(z);
  for (std::size_t n = 0; n < t.size(); ++n) {
    const double want = std::imag(std::complex<double>(vpk, 0) / z * std::exp(std::complex<double>(0, w * t[n])));
    err = std::max(err, std::abs(i[n] - want));
  }
  EXPECT_LT(err, 0.01 * peak);
}

// Claims: the same on every step, and the set-up of each form once.
TEST_F(SvcForm, ClaimsAreTheSameOnEveryStep) {
  for (Form form : {Form::kPair, Form::kClassic}) {
    SetUp();
    Plate p;
    run(form, p, 5, 100.0, nullptr, [&](integer) {
      EXPECT_EQ(e_s2::nexc, form == Form::kPair ? 241 : 389);
      if (form == Form::kPair) {
        EXPECT_EQ(rt_config::nrtcf, 132);
        EXPECT_EQ(rt_config::nrtci, 5);
      }
    });
    if (form == Form::kPair) {
      // The type-6 record and one type-9 record per terminal current branch.
      ASSERT_GE(harmimp::harm_num, 4);
      integer six = 0, nine = 0;
      for (integer r = 1; r <= harmimp::harm_num; ++r) {
        six += harmimp::harm_type(r) == 6;
        nine += harmimp::harm_type(r) == 9;
      }
      EXPECT_EQ(six, 1);
      EXPECT_EQ(nine, 6);  // three terminal current branches, three R-C branches
      EXPECT_TRUE(branches::defrdbr(b_[0], 1));
    } else {
      EXPECT_EQ(harmimp::harm_num, 1);
      EXPECT_EQ(harmimp::harm_type(1), 6);
      EXPECT_EQ(harmimp::harm_var(1, 2), 0.0);  // Gsh below 1e-10
      EXPECT_TRUE(e_s0::enabccin(2, 1));
    }
    TearDown();
  }
}

// The stage limits: NCAP above 10 and NC0 above NCAP are corrected with
// their warnings, and the pair writes the corrected values back.
TEST_F(SvcForm, StageLimitsAreCorrectedWithTheirWarnings) {
  struct Case {
    integer ncap, nc0, want_ncap, want_nc0;
    bool first, second;
  };
  for (const Case c : {Case{12, 3, 10, 3, true, false}, Case{10, 11, 10, 10, false, true},
                       Case{12, 11, 10, 10, true, true}}) {
    for (Form form : {Form::kPair, Form::kClassic}) {
      SetUp();
      out_.str("");
      Plate p;
      p.ncap = c.ncap;
      p.nc0 = c.nc0;
      run(form, p, 0, 100.0, nullptr, nullptr);
      const std::string out = console();
      if (form == Form::kPair) {
        EXPECT_EQ(p.ncap, c.want_ncap);
        EXPECT_EQ(p.nc0, c.want_nc0);
        EXPECT_EQ(out.find("The max. number of capacitor stages is reset to 10") != std::string::npos, c.first);
        EXPECT_EQ(out.find("The initial number of capacitor stages entered reset to the maximum") !=
                      std::string::npos,
                  c.second);
        EXPECT_EQ(rt_config::rtci(1), c.want_ncap);
        EXPECT_EQ(rt_config::rtci(2), c.want_nc0);
      } else {
        EXPECT_EQ(out.find(" * cannot be greater then 10. Thus, NCAP=10 is set.*") != std::string::npos, c.first)
            << out;
        EXPECT_EQ(out.find(" * stages NCAP, thus NC0=NCAP is set.              *") != std::string::npos, c.second)
            << out;
        EXPECT_EQ(own(svc::classic::kNcap), c.want_ncap);
      }
      EXPECT_EQ(drive_.count, c.want_nc0);
      TearDown();
    }
  }
}

struct Refusal {
  const char* name;
  Form form;
  std::function<void(Plate&)> change;
  const char* text;
};

class SvcRefusals : public SvcForm, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SvcRefusals, StopTheRunNamingTheCompensator) {
  const Refusal& c = GetParam();
  Plate p;
  c.change(p);
  EXPECT_THROW(run(c.form, p, 0, 100.0, nullptr, nullptr), AbnormalStop);
  EXPECT_NE(console().find(c.text), std::string::npos) << console();
  EXPECT_NE(console().find("Abnormal termination of KARVO by SVC"), std::string::npos) << console();
  if (c.form == Form::kClassic) {
    EXPECT_NE(console().find("SVC in subsystem"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SvcRefusals,
    ::testing::Values(
        Refusal{"PairRonRoff", Form::kPair, [](Plate& p) { p.roff = p.ron; },
                "On resistance must be less than Off resistance"},
        Refusal{"PairReactor", Form::kPair, [](Plate& p) { p.ql = 1e4; }, "reactor inductance"},
        Refusal{"PairNcap", Form::kPair, [](Plate& p) { p.ncap = 0; }, "number of capacitor stages must be"},
        Refusal{"PairNc0", Form::kPair, [](Plate& p) { p.nc0 = -1; }, "must not be negative"},
        Refusal{"PairX1", Form::kPair, [](Plate& p) { p.x2 = 0; }, "magnetising currents"},
        Refusal{"PairNsub", Form::kPair, [](Plate& p) { p.nsub = 0; }, "sub-steps"},
        Refusal{"PairNiter", Form::kPair, [](Plate& p) { p.niter = 0; }, "refinement passes"},
        Refusal{"PairSingular", Form::kPair, [](Plate& p) { p.x12 = p.x13 = p.x23 = 0; }, "singular"},
        // Without a stage in service at the start the branches hold Coff.
        Refusal{"ClassicCoff", Form::kClassic, [](Plate& p) { p.coff_line = 0; }, "Coff"},
        Refusal{"ClassicNcap", Form::kClassic, [](Plate& p) { p.ncap = -1; p.nc0 = -2; }, "must not be negative"},
        Refusal{"ClassicNsub", Form::kClassic, [](Plate& p) { p.nsub = 0; }, "sub-steps"},
        Refusal{"ClassicSingular", Form::kClassic, [](Plate& p) { p.x12 = p.x13 = p.x23 = 0; }, "singular"},
        Refusal{"ClassicDiagonal", Form::kClassic, [](Plate& p) { p.l11_factor = -1; }, "self inductances"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unreadable data line stops the classic form naming the line.
TEST_F(SvcForm, ClassicStopsOnAnUnreadableDataLine) {
  Plate p;
  std::string lines = classic_lines(p);
  lines.replace(lines.rfind('\n', lines.size() - 2) + 1, std::string::npos, "1.0 abc\n");
  open_lines(lines);
  e_s1::timezero = true;
  Drive d;
  EXPECT_THROW(call(Form::kClassic, p, d), AbnormalStop);
  EXPECT_NE(console().find("cannot read data line 11"), std::string::npos) << console();
  EXPECT_NE(console().find("Following is the last read data line:"), std::string::npos) << console();
}

// Stages out of service decay through Rd once per step, whatever the
// sub-steps and refinement passes.
TEST_F(SvcForm, TrappedStagesDecayOncePerStep) {
  Plate p;
  p.nsub = 3;
  p.niter = 3;
  p.rd = 2e3;
  const double vpk = p.v1 * std::sqrt(2.0 / 3.0);
  const integer steps = 200;
  const auto& lay = svc::kConfigured;
  run(Form::kPair, p, steps, vpk, [&](integer, Drive& d) { d.alpha = 2.0; },
      [&](integer n) {
        if (n == 0) e_s2::stor(2 + lay.vtrap + 2) = 10.0;  // branch 1, stage 3
      });
  const double factor = 1.0 - dt_ / (p.cst_uf() * 1e-6 * p.rd);
  EXPECT_NEAR(e_s2::stor(2 + lay.vtrap + 2), 10.0 * std::pow(factor, steps), 1e-12);
}

// Disabled: no pulse, no reactor current, and only N Gc EPRED in the
// current sources.
TEST_F(SvcForm, DisabledCompensatorFiresNothingAndFeedsOnlyItsCompanionCurrent) {
  Plate p;
  const double vpk = p.v1 * std::sqrt(2.0 / 3.0);
  const double w = p.w(), zb = p.v1 * p.v1 / p.s, gc = dt_ * 5 * w / zb;
  double max_it = 0, max_pulse = 0, err = 0;
  run(Form::kPair, p, 640, vpk, [&](integer, Drive& d) { d.enable = 0; },
      [&](integer n) {
        for (int k = 0; k < 6; ++k) max_pulse = std::max({max_pulse, own(1 + k), own(31 + k)});
        if (n > 320)
          for (int k = 0; k < 3; ++k) max_it = std::max({max_it, std::abs(own(23 + k)), std::abs(own(50 + k))});
        if (n > 2) {
          // EPRED is the 60 Hz prediction of this step's voltage.
          const double e = volt(vpk, 0, n * dt_);
          err = std::max(err, std::abs(branches::ccbr(b_[0], 1) - p.n * gc * e));
        }
      });
  EXPECT_EQ(max_pulse, 0.0);
  // Only the snubber's current, against about 2 kA at full conduction.
  EXPECT_LT(max_it, 0.02);
  EXPECT_LT(err, 1e-3 * gc * vpk);
  EXPECT_NEAR(branches::geq(b_[0], 1), p.n * (p.gsh + gc), 1e-15);
}

// Coff is divided by only where a branch holds no stage. With a stage in
// every branch from the start the classic form takes Coff = 0 and runs
// (the one stage is the branch's capacitance); asked to switch that stage
// out, the branch would take Coff: the run stops there with the message.
TEST_F(SvcForm, ClassicTakesNoCoffWhileAStageStaysInAndStopsWhereTheLastGoesOut) {
  Plate p;
  p.coff_line = 0;
  p.nc0 = 1;
  const double vpk = p.v1 * std::sqrt(2.0 / 3.0);
  integer reached = -1;
  EXPECT_THROW(run(Form::kClassic, p, 800, vpk,
                   [&](integer n, Drive& d) {
                     d.alpha = kPi;
                     d.request = n == 400 ? -1 : 0;
                     reached = n;
                   },
                   [&](integer n) {
                     if (n != 399) return;
                     EXPECT_EQ(own(svc::classic::kParams + 6), 0.0);
                     for (int k = 0; k < 6; ++k) EXPECT_EQ(own(svc::kClassic.nstage + k), 1.0) << k;
                   }),
               AbnormalStop);
  EXPECT_GE(reached, 400);
  EXPECT_LT(reached, 400 + 320);  // at the first branch's current zero
  EXPECT_NE(console().find("The capacitance without stages (Coff) must be greater than zero"), std::string::npos)
      << console();
  EXPECT_NE(console().find("Abnormal termination of KARVO by SVC"), std::string::npos) << console();
}

// The classic form raises a Coff at or below 5 percent of Cst to 5
// percent of it.
TEST_F(SvcForm, ClassicRaisesASmallCoffToFivePercentOfTheStage) {
  Plate p;
  p.coff_line = 0.01 * p.cst_uf();
  run(Form::kClassic, p, 0, 100.0, nullptr, nullptr);
  EXPECT_NEAR(own(svc::classic::kParams + 6), 0.05 * p.cst_uf() * 1e-6, 1e-18);
  EXPECT_NEAR(own(svc::classic::kParams + 5), p.cst_uf() * 1e-6, 1e-18);
}

}  // namespace
}  // namespace karvo::nettest
