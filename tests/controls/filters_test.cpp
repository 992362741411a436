// Filter design and transfer functions: the designed H(s) at its telling
// frequencies, the discrete model as the bilinear transform of H(s) in the
// steady state of sampled sinusoids, the direct term, a first-order lag,
// redesign on a parameter change, every stop, and the storage invariants.
#include "engine/controls/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "tests/controls/step_driver.h"
#include "tests/support/control_rig.h"

namespace karvo::ctlrig {
namespace {

constexpr real kPi = 3.141592653589793;
constexpr real kDelt = 50e-6;
constexpr RigLimits kLimits{.stor = 400, .storf = 800};

using Poly = std::array<real, 11>;

complex eval(const Poly& p, complex s) {
  complex v = 0.0;
  for (std::size_t k = p.size(); k-- > 0;) v = v * s + p[k];
  return v;
}

struct Design {
  Poly den{}, num{};
  complex h(real w) const { return eval(num, complex(0.0, w)) / eval(den, complex(0.0, w)); }
};

Design design(integer n, real r, real f, real q, integer kind, integer cls) {
  Design d;
  chlpfn(n, r, 2 * kPi * f, q, kind, cls, d.den.data(), d.num.data());
  return d;
}

// ---------------------------------------------------------------------------
// The designed H(s) at s = jW.

TEST(Chlpfn, GainsAtTheTellingFrequencies) {
  const real f = 100.0;
  const real w = 2 * kPi * f;
  const real rt = 1.0 / std::sqrt(2.0);
  {
    const Design lp = design(2, 0.0, f, 0.0, 1, 1);
    EXPECT_NEAR(std::abs(lp.h(0.0)), 1.0, 1e-14);
    EXPECT_NEAR(std::abs(lp.h(w)), rt, 1e-14);
    const Design hp = design(2, 0.0, f, 0.0, 1, 2);
    EXPECT_NEAR(std::abs(hp.h(0.0)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(hp.h(w)), rt, 1e-14);
    EXPECT_NEAR(std::abs(hp.h(1e4 * w)), 1.0, 1e-7);
  }
  for (integer cls : {1, 2}) {
    // Chebyshev, 1 dB: the ripple's trough at DC for an even order, 1 for
    // an odd one; 1/sqrt(2) at F either way.
    const Design c2 = design(2, 1.0, f, 0.0, 2, cls);
    const Design c3 = design(3, 1.0, f, 0.0, 2, cls);
    const real probe = cls == 1 ? 0.0 : 1e5 * w;
    EXPECT_NEAR(std::abs(c2.h(probe)), std::pow(10.0, -0.05), 1e-9) << cls;
    EXPECT_NEAR(std::abs(c2.h(probe)), 0.8913, 1e-4);
    EXPECT_NEAR(std::abs(c3.h(probe)), 1.0, 1e-9) << cls;
    EXPECT_NEAR(std::abs(c2.h(w)), rt, 1e-12) << cls;
    EXPECT_NEAR(std::abs(c3.h(w)), rt, 1e-12) << cls;
  }
  for (integer n : {2, 6}) {
    const Design bp = design(n, 0.0, f, 2.0, 1, 3);
    EXPECT_NEAR(std::abs(bp.h(w)), 1.0, 1e-12) << n;
    EXPECT_NEAR(std::arg(bp.h(w)), 0.0, 1e-12) << n;
    const real k = std::sqrt(1.0 + 1.0 / 16.0);
    EXPECT_NEAR(std::abs(bp.h((k - 0.25) * w)), rt, 1e-12) << n;
    EXPECT_NEAR(std::abs(bp.h((k + 0.25) * w)), rt, 1e-12) << n;
    EXPECT_NEAR(k - 0.25, 0.7808, 1e-4);
    EXPECT_NEAR(k + 0.25, 1.2808, 1e-4);
  }
  const Design bs = design(2, 0.0, f, 2.0, 1, 4);
  EXPECT_NEAR(std::abs(bs.h(0.0)), 1.0, 1e-12);
  EXPECT_NEAR(std::abs(bs.h(w)), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(bs.h(1e5 * w)), 1.0, 1e-9);
}

// ---------------------------------------------------------------------------
// The discrete model in input mode 1 is the bilinear transform: in the
// steady state of a sampled cosine at w the output is Re(H(jW) e^(jwt))
// with W = (2/delt) tan(w delt/2). Three instances run at once, one per
// test frequency, each with a whole number of steps per period.

struct BilinearCase {
  integer kind, cls, n;
};

class Bilinear : public ::testing::TestWithParam<BilinearCase> {};

TEST_P(Bilinear, SteadyStateIsHAtTheWarpedFrequency) {
  const BilinearCase& c = GetParam();
  const real f = 200.0, q = 2.0, r = 1.0;
  const std::array<integer, 3> periods{400, 100, 50};  // 50, 200 and 400 Hz
  const integer steps = 30000;
  std::array<std::vector<real>, 3> y;
  ControlRig rig(kLimits, kDelt);
  rig.dsdyn = [&] {
    for (std::size_t i = 0; i < 3; ++i) {
      const real w = 2 * kPi / (periods[i] * kDelt);
      real out = 0.0;
      filn15(c.n, f, q, r, c.kind, c.cls, 1, std::cos(w * e_s1::time), out);
      y[i].push_back(out);
    }
  };
  ASSERT_NO_THROW(rig.run_from_start(steps)) << rig.console();
  const Design d = design(c.n, r, f, q, c.kind, c.cls);
  for (std::size_t i = 0; i < 3; ++i) {
    const integer p = periods[i];
    const real w = 2 * kPi / (p * kDelt);
    complex got = 0.0;
    for (integer k = steps - p; k < steps; ++k)
      got += y[i][static_cast<std::size_t>(k)] * std::polar(2.0 / p, -w * k * kDelt);
    const complex want = d.h(2.0 / kDelt * std::tan(w * kDelt / 2.0));
    // Near its cut-off a tenth-order design's response depends on its
    // coefficients about 1e8 times more than on the rounding of one of
    // them, so rounding alone leaves about 2e-8 there.
    EXPECT_NEAR(std::abs(got - want), 0.0, c.n >= 10 ? 1e-7 : 1e-9) << "period " << p << " want " << want << " got " << got;
  }
}

std::vector<BilinearCase> bilinear_cases() {
  std::vector<BilinearCase> v;
  for (integer kind : {1, 2})
    for (integer cls : {1, 2, 3, 4})
      for (integer n : {2, 3, 10})
        if (cls < 3 || n % 2 == 0) v.push_back({kind, cls, n});
  return v;
}

INSTANTIATE_TEST_SUITE_P(KindsClassesOrders, Bilinear, ::testing::ValuesIn(bilinear_cases()), [](const auto& info) {
  const BilinearCase& c = info.param;
  return std::string(c.kind == 1 ? "Butterworth" : "Chebyshev") + "Class" + std::to_string(c.cls) + "Order" +
         std::to_string(c.n);
});

// ---------------------------------------------------------------------------

TEST(Tfdn10, ReversesAndNormalisesAndTheDirectTermIsTheLeadingRatio) {
  // H(s) = (200 + 3s) / (400 + 2s): a direct term 3/2 = H(j infinity), which a
  // cosine at half the sampling rate sees exactly under the bilinear rule.
  std::vector<real> y;
  Poly num{}, den{};
  ControlRig rig(kLimits, kDelt);
  rig.dsdyn = [&] {
    num = {200.0, 3.0};
    den = {400.0, 2.0};
    const real init[1] = {0.0};
    real out = 0.0;
    tfdn10(1, num.data(), den.data(), init, 1, e_s1::timezero ? 1 : 0, ctrl::iii % 2 == 0 ? 1.0 : -1.0, out);
    y.push_back(out);
    if (e_s1::timezero) {
      EXPECT_EQ(num[0], 1.5);
      EXPECT_EQ(num[1], 100.0);
      EXPECT_EQ(den[0], 1.0);
      EXPECT_EQ(den[1], 200.0);
    }
  };
  rig.run_from_start(4000);
  EXPECT_NEAR(y.back(), -1.5, 1e-9);
  EXPECT_NEAR(y[y.size() - 2], 1.5, 1e-9);
}

// Outputs of tfnn35 with WC = 100 and the transfer function 1 / den over
// steps 0 .. n-1, the input a unit step from step 1 on.
std::vector<real> tfnn35_step_response(const Poly& den, integer n) {
  return ctltest::run_block(
      n,
      [&den](integer iii) {
        const Poly num{1.0};
        const real init[10] = {};
        real out = 0.0;
        tfnn35(1, num.data(), den.data(), init, 1, 100.0, iii >= 1 ? 1.0 : 0.0, out);
        return out;
      },
      kDelt, kLimits);
}

TEST(Tfnn35, FirstOrderLagHasTheTimeConstantOneOverWc) {
  const std::vector<real> y = tfnn35_step_response({1.0, 1.0}, 1001);
  // The unit step from step 1 on, by the trapezoidal rule with the input's
  // jump taken at mid-interval: within (delt/T)^2 of 1 - e^(-t/T).
  for (integer k = 2; k <= 1000; k += 7) {
    const real t = (k - 0.5) * kDelt;
    EXPECT_NEAR(y[static_cast<std::size_t>(k)], 1.0 - std::exp(-t / 0.01), 1e-5) << k;
  }
  EXPECT_NEAR(y[200], 1.0 - std::exp(-1.0 + 0.5 * kDelt / 0.01), 1e-5);
}

TEST(Tfnn35, IntegratorIsExactOnAStep) {
  // H = WC / s: the trapezoidal rule integrates a step exactly from the
  // jump at mid-interval.
  const std::vector<real> y = tfnn35_step_response({0.0, 1.0}, 400);
  for (integer k = 1; k < 400; ++k)
    EXPECT_NEAR(y[static_cast<std::size_t>(k)], 100.0 * (k - 0.5) * kDelt, 1e-12) << k;
}

// ---------------------------------------------------------------------------
// Redesign.

// Output of a low-pass whose frequency moves by df at step 20.
std::vector<real> moved_output(real df) {
  std::vector<real> y;
  ControlRig rig(kLimits, kDelt);
  rig.dsdyn = [&] {
    real out = 0.0;
    filn15(4, 300.0 + (ctrl::iii >= 20 ? df : 0.0), 0.0, 0.0, 1, 1, 1, std::sin(0.01 * ctrl::iii), out);
    y.push_back(out);
  };
  rig.run_from_start(60);
  return y;
}

TEST(Filn15, AMoveAbove1e6RedesignsAndABelowOneDoesNot) {
  const std::vector<real> base = moved_output(0.0);
  EXPECT_TRUE(same_bits(moved_output(1e-7), base));
  const std::vector<real> moved = moved_output(1e-5);
  EXPECT_TRUE(same_bits(std::vector<real>(moved.begin(), moved.begin() + 20),
                        std::vector<real>(base.begin(), base.begin() + 20)));
  EXPECT_NE(moved.back(), base.back());
}

// A snapshot start designs anew on its first step: a move of F too small
// to redesign in a continuous run takes effect after a resume, and a run
// resumed with the same F continues the uninterrupted output bit for bit.
TEST(Filn15, AResumedRunDesignsOnItsFirstStep) {
  real f = 300.0;
  std::vector<real> y;
  auto call = [&] {
    real out = 0.0;
    filn15(4, f, 0.0, 0.0, 1, 1, 1, std::sin(0.01 * ctrl::iii), out);
    y.push_back(out);
  };
  const std::vector<real> whole = moved_output(1e-7);
  Saved saved;
  {
    ControlRig rig(kLimits, kDelt);
    rig.dsdyn = call;
    rig.run_from_start(20);
    saved = rig.save();
  }
  for (real df : {0.0, 1e-7}) {
    y.clear();
    f = 300.0 + df;
    ControlRig rig(kLimits, kDelt);
    rig.dsdyn = call;
    rig.resume(saved);
    rig.run(40);
    const std::vector<real> tail(whole.begin() + 20, whole.end());
    if (df == 0.0)
      EXPECT_TRUE(same_bits(y, tail));
    else
      EXPECT_FALSE(same_bits(y, tail));
    EXPECT_NEAR(y.back(), tail.back(), 1e-6);
  }
}

TEST(Filn15Pre, BandEdgesGiveCentreAndQuality) {
  real c = 0.0, q = 0.0;
  filn15_pre(40.0, 62.5, c, q);
  EXPECT_NEAR(c, 50.0, 1e-13);
  EXPECT_NEAR(q, 50.0 / 22.5, 1e-14);
}

// ---------------------------------------------------------------------------
// Stops.

struct StopCase {
  const char* name;
  std::function<void()> call;
  std::vector<std::string> lines;  // exact lines expected on the output unit
  std::string warning;             // warning text, or empty
  std::string routine;
};

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, ReportAndEndTheRun) {
  const StopCase& c = GetParam();
  ControlRig rig(kLimits, kDelt);
  rig.dsdyn = c.call;
  rig.start();
  EXPECT_THROW(rig.step(), AbnormalStop);
  const std::vector<std::string> l = rig.lines();
  for (const std::string& want : c.lines)
    EXPECT_TRUE(std::find(l.begin(), l.end(), want) != l.end()) << want << "\n" << rig.console();
  if (!c.warning.empty()) {
    const std::vector<Warning> w = rig.warnings();
    ASSERT_FALSE(w.empty()) << rig.console();
    EXPECT_EQ(w.front().text, c.warning);
  }
  EXPECT_TRUE(has_line(l, "ERROR: Abnormal termination of KARVO by " + c.routine)) << rig.console();
}

void tf(integer n, const Poly& den) {
  const Poly num{1.0};
  const real init[10] = {};
  real y = 0.0;
  tfnn35(n, num.data(), den.data(), init, 0, 10.0, 1.0, y);
}

void filt(integer n, real f, real q, real r, integer kind, integer cls) {
  real y = 0.0;
  filn15(n, f, q, r, kind, cls, 0, 1.0, y);
}

const std::vector<std::string> kOverflow{" TRANSFER FUNCTION:", " ARRAY OVERFLOW: ORDER OF DENOMINATOR",
                                         " CANNOT BE GREATER THAN  10.", " TRY FACTORING THE TRANSFER FUNCTION AND",
                                         " USE TWO OR MORE CASCADED BLOCKS."};
const char* const kTfWarn = "TFDN10 Error: Check Non-Standard Messages";

INSTANTIATE_TEST_SUITE_P(
    Filters, Stops,
    ::testing::Values(
        StopCase{"Tfnn35Order11", [] { tf(11, Poly{1.0, 1.0}); }, kOverflow, kTfWarn, "TFDN10"},
        StopCase{"Filn15Order11", [] { filt(11, 50.0, 0.0, 0.0, 1, 1); }, kOverflow, kTfWarn, "TFDN10"},
        StopCase{"Filn15Order0", [] { filt(0, 50.0, 0.0, 0.0, 1, 1); }, {" TRANSFER FUNCTION:"}, kTfWarn, "TFDN10"},
        StopCase{"OddBandOrder",
                 [] { filt(3, 50.0, 2.0, 0.0, 1, 3); },
                 {" WARNING: BANDPASS OR BANDSTOP FILTER ORDER", " MUST BE AN EVEN NUMBER; CHANGE ORDER FROM  3",
                  " **** EXECUTION TERMINATING  ****"},
                 "",
                 "OUTMSG"},
        StopCase{"ZeroLeadingDenominator",
                 [] { tf(2, Poly{1.0, 1.0, 0.0}); },
                 {" Ill conditioned coeffficient matrix in", " non-linear transfer function block.",
                  " Denominator should be of higher order than", " than the order of Numerator. Do you have zero",
                  " coefficients in the Denominator?"},
                 kTfWarn,
                 "TFDN10"},
        StopCase{"UnknownClassIsIllConditioned", [] { filt(2, 50.0, 1.0, 0.0, 1, 7); },
                 {" Ill conditioned coeffficient matrix in"}, kTfWarn, "TFDN10"},
        StopCase{"RippleAboveBound", [] { filt(2, 50.0, 0.0, 3.2, 2, 1); }, {},
                 "Chebyshev ripple must be above 0 and at most 3.0103 dB.", "FILN15"},
        StopCase{"ZeroRipple", [] { filt(2, 50.0, 0.0, 0.0, 2, 1); }, {},
                 "Chebyshev ripple must be above 0 and at most 3.0103 dB.", "FILN15"},
        StopCase{"ZeroFrequency", [] { filt(2, 0.0, 1.0, 0.0, 1, 1); }, {},
                 "Filter frequency must be greater than zero.", "FILN15"},
        StopCase{"ZeroQuality", [] { filt(2, 50.0, 0.0, 0.0, 1, 3); }, {}, "Quality factor must be greater than zero.",
                 "FILN15"},
        StopCase{"ZeroCharacteristicFrequency",
                 [] {
                   const Poly num{1.0}, den{1.0, 1.0};
                   const real init[10] = {};
                   real y = 0.0;
                   tfnn35(1, num.data(), den.data(), init, 0, 0.0, 1.0, y);
                 },
                 {}, "Characteristic frequency must not be zero.", "TFNN35"},
        StopCase{"BandEdgesCrossed",
                 [] {
                   real c = 0.0, q = 0.0;
                   filn15_pre(62.5, 40.0, c, q);
                 },
                 {}, "Upper Freq. must be greater than Lower Freq.", "FILN15"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Filn15, RippleAtTheBoundGivesAFiniteDesign) {
  const Design d = design(3, 3.0103, 100.0, 0.0, 2, 1);
  for (real v : d.den) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(std::abs(d.h(0.0)), 1.0, 1e-9);
}

// ---------------------------------------------------------------------------

std::vector<BlockCase> filter_blocks() {
  auto wave = [](integer k) { return std::sin(0.37 * k) + 0.2 * std::cos(1.3 * k); };
  std::vector<BlockCase> v;
  v.push_back({.name = "filn15",
               .claims = filter_claims::filn15(6),
               .call =
                   [=](integer k, Trace& t) {
                     real y = 0.0;
                     filn15(6, 300.0 + (k >= 25 ? 1.0 : 0.0), 2.0, 0.5, 2, 1 + k % 4 / 2 * 2, k % 2, wave(k), y);
                     t.push_back(y);
                   },
               .limits = kLimits});
  v.push_back({.name = "tfnn35",
               .claims = filter_claims::tfnn35(3),
               .call =
                   [=](integer k, Trace& t) {
                     const Poly num{1.0, 0.5 + (k >= 15 ? 0.1 : 0.0)}, den{1.0, 2.0, 2.0, 1.0};
                     const real init[10] = {0.1, -0.2, 0.3};
                     real y = 0.0;
                     tfnn35(3, num.data(), den.data(), init, 1, 2000.0, wave(k), y);
                     t.push_back(y);
                   },
               .limits = kLimits});
  return v;
}

TEST(FilterInvariants, ClaimsResumeRepeatAndInstances) {
  for (const BlockCase& c : filter_blocks()) expect_invariants(c);
}

}  // namespace
}  // namespace karvo::ctlrig
