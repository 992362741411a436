// The compensator's shared model against equations derived here from its
// circuit: the TCR branch, the two capacitor deltas solved through their
// circulating currents, the transformer reduced by its wye constraint;
// the valve rule, the firing windows, the phase-locked loop, the stage
// switching and its charge redistribution, and the saturation current.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "engine/base/run_state.h"
#include "engine/machines/svc400.h"
#include "engine/storage/modules.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

using namespace svc;

constexpr double kPi = 3.141592653589793;

// Solves the dense n x n system a x = b (row-major) by Gaussian
// elimination with partial pivoting.
std::vector<double> solve(std::vector<double> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r * n + c]) > std::abs(a[p * n + c])) p = r;
    for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (std::size_t r = n; r-- > 0;) {
    double s = b[r];
    for (std::size_t k = r + 1; k < n; ++k) s -= a[r * n + k] * x[k];
    x[r] = s / a[r * n + r];
  }
  return x;
}

class SvcModel : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_TRUE(allocate(Dims{.nodes = 3, .branches = 8, .stor = 64, .rtci = 8, .rtcf = 8}, 50e-6));
  }
};

// A random symmetric positive definite 9 x 9 inductance matrix: a strong
// diagonal with couplings.
std::array<double, 81> random_lraw(std::mt19937& g) {
  std::uniform_real_distribution<double> u(-0.2, 0.2);
  std::array<double, 81> l{};
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j <= i; ++j) {
      const double v = i == j ? 1.0 + std::abs(u(g)) * 5 : u(g);
      l[9 * i + j] = l[9 * j + i] = v;
    }
  return l;
}

TEST_F(SvcModel, StateEquationsAgreeWithTheCircuitForRandomParameterSets) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0.5, 2.0), s(-1.0, 1.0);
    const std::array<double, 81> lraw = random_lraw(g);
    const double lt = 0.01 * u(g), rs = 100 * u(g), cs = 1e-6 * u(g), rd = 1e4 * u(g);
    real lti[64], r9[8];
    reduce(lraw.data(), lti, r9);
    Tcr t;
    ASSERT_TRUE(transformer_coefficients(lti, lt, t));
    double reff[7];
    for (int k = 1; k <= 6; ++k) {
      reff[k] = k % 2 ? 0.01 * u(g) : 1e5 * u(g);
      tcr_coefficients(t, k, reff[k], rs, cs, lt);
    }
    Swc w;
    for (int k = 1; k <= 6; ++k) w.capc[k] = 1e-5 * u(g);
    capacitor_coefficients(t, w, rd);
    for (int k = 1; k <= 3; ++k) t.epred[k] = 10 * s(g);

    real i[10], vs[7], it[7], uc[5];
    for (int k = 1; k <= 9; ++k) i[k] = s(g);
    for (int k = 1; k <= 6; ++k) {
      vs[k] = 5 * s(g);
      it[k] = s(g);
    }
    for (int k = 1; k <= 4; ++k) uc[k] = 5 * s(g);
    i[9] = -(i[7] + i[8]);
    real di[9], dvs[7], dit[7], duc[5];
    dervs(t, i, vs, it, uc, di, dvs, dit, duc);

    // Branch voltages of the two deltas.
    const double u_[7] = {0, uc[1], uc[2], -(uc[1] + uc[2]), uc[3], uc[4], -(uc[3] + uc[4])};
    // TCR branch: LT in series with Reff parallel to Rs + Cs. The snubber
    // current ic follows from Reff (iT - ic) = Rs ic + vS.
    for (int k = 1; k <= 6; ++k) {
      const double ic = (reff[k] * it[k] - vs[k]) / (reff[k] + rs);
      const double vpar = rs * ic + vs[k];
      EXPECT_NEAR(dvs[k], ic / cs, 1e-9 * std::abs(ic / cs) + 1e-9);
      EXPECT_NEAR(dit[k], (u_[k] - vpar) / lt, 1e-9 * std::abs(u_[k] / lt) + 1e-6);
    }
    // Delta on the delta winding: branch k takes the current c - (i(3+k) +
    // iT(k)), c circulating, so that the voltages keep adding up to zero.
    {
      double num = 0, den = 0;
      for (int k = 1; k <= 3; ++k) {
        num += (i[3 + k] + it[k] + u_[k] / rd) / w.capc[k];
        den += 1.0 / w.capc[k];
      }
      const double c = num / den;
      for (int q = 1; q <= 2; ++q) {
        const double want = (c - i[3 + q] - it[q] - u_[q] / rd) / w.capc[q];
        EXPECT_NEAR(duc[q], want, 1e-9 * std::abs(want) + 1e-6);
      }
    }
    // Delta fed by the wye winding: the coil currents leave the terminals,
    // so branch 4 carries c + i7, branch 5 c + i7 + i8, branch 6 c.
    {
      const double y0[3] = {i[7], i[7] + i[8], 0.0};
      double num = 0, den = 0;
      for (int k = 0; k < 3; ++k) {
        num += (-y0[k] + u_[4 + k] / rd + it[4 + k]) / w.capc[4 + k];
        den += 1.0 / w.capc[4 + k];
      }
      const double c = num / den;
      for (int q = 0; q < 2; ++q) {
        const double want = (c + y0[q] - u_[4 + q] / rd - it[4 + q]) / w.capc[4 + q];
        EXPECT_NEAR(duc[3 + q], want, 1e-9 * std::abs(want) + 1e-6);
      }
    }
    // The transformer: LRAW di/dt = v with the delta coil voltages, the wye
    // coils at the capacitor voltages from a floating neutral and the wye
    // currents adding up to zero; unknowns di1..di9 and v9.
    {
      std::vector<double> a(100, 0.0), b(10, 0.0);
      for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 9; ++c) a[r * 10 + c] = lraw[9 * r + c];
        if (r >= 6) a[r * 10 + 9] = -1.0;
      }
      for (int c = 6; c < 9; ++c) a[90 + c] = 1.0;
      const double rhs[10] = {t.epred[1], t.epred[2], t.epred[3], uc[1], uc[2], -(uc[1] + uc[2]),
                              -uc[3] - uc[4], -uc[4], 0.0, 0.0};
      for (int r = 0; r < 10; ++r) b[r] = rhs[r];
      const std::vector<double> x = solve(a, b);
      for (int m = 1; m <= 8; ++m) EXPECT_NEAR(di[m], x[m - 1], 1e-8 * (1 + std::abs(x[m - 1])));
      double v9 = 0;
      for (int j = 1; j <= 8; ++j) v9 += r9[j - 1] * di[j];
      EXPECT_NEAR(v9, x[9], 1e-8 * (1 + std::abs(x[9])));
    }
  }
}

TEST_F(SvcModel, SingularReducedMatrixIsRefused) {
  std::array<double, 81> l{};
  for (int i = 0; i < 9; ++i) l[10 * i] = 1.0;
  l[9 * 0 + 1] = l[9 * 1 + 0] = 1.0;  // coils 1 and 2 identical
  real lti[64], r9[8];
  reduce(l.data(), lti, r9);
  Tcr t;
  EXPECT_FALSE(transformer_coefficients(lti, 0.01, t));
}

// ---------------------------------------------------------------------------
// Valve rule and firing

TEST_F(SvcModel, ValveRuleTruthTable) {
  struct Row {
    double r, i, p, r_after;
    integer change;
  };
  const double on = 0.01, off = 1e6;
  const Row rows[] = {
      {on, 1.0, 0.0, on, 0},     {on, 0.0, 0.0, on, 0},    {on, -1e-9, 1.0, off, -1},
      {off, 1.0, 1.0, on, 1},    {off, 1.0, 0.5, off, 0},  {off, 0.0, 1.0, off, 0},
      {off, -1.0, 1.0, off, 0},  {5.0, 1.0, 1.0, 5.0, 7},  {5.0, -1.0, 1.0, 5.0, 7},
  };
  for (const Row& w : rows) {
    real r = w.r;
    integer change = 7;
    thyrx(w.i, w.p, r, on, off, change);
    EXPECT_EQ(r, w.r_after) << w.r << " " << w.i << " " << w.p;
    EXPECT_EQ(change, w.change) << w.r << " " << w.i << " " << w.p;
  }
}

// With the PLL held at angle theta (no error: zero voltages do not move
// it but by w0 dt), the pulses of each group fall in (alpha, pi) of their
// references.
TEST_F(SvcModel, PulsesFallBetweenAlphaAndPiOfTheirReference) {
  const double dt = e_s1::delt;
  const double w0 = 2 * kPi * 60.0;
  for (double alpha : {0.5, 1.2, 2.5, kPi, 3.5}) {
    for (int n = 0; n < 400; ++n) {
      real own[60] = {};
      const double theta0 = 2 * kPi * n / 400.0;
      own[28] = theta0;
      firctl(own, alpha, 0.0, 0.0, 1, 0.0, 0.0, 0.0);
      double theta = theta0 + dt * w0;
      if (theta >= 2 * kPi) theta -= 2 * kPi;
      ASSERT_NEAR(own[28], theta, 1e-12);
      for (int g = 0; g < 2; ++g) {
        const double t = theta - (g == 0 ? 0.0 : 5 * kPi / 6);
        const double ref[6] = {t, t - 2 * kPi / 3, t + 2 * kPi / 3, t - kPi, t - 2 * kPi / 3 - kPi,
                               t + 2 * kPi / 3 - kPi};
        for (int k = 0; k < 6; ++k) {
          const double r = std::fmod(std::fmod(ref[k], 2 * kPi) + 4 * kPi, 2 * kPi);
          const bool want = alpha < r && r < kPi && std::abs(r - alpha) > 1e-9 && std::abs(r - kPi) > 1e-9;
          const double got = own[(g == 0 ? 0 : 30) + k];
          if (std::abs(r - alpha) > 1e-9 && std::abs(r - kPi) > 1e-9) {
            EXPECT_EQ(got, want ? 1.0 : 0.0) << alpha << " " << theta << " " << g << " " << k;
          }
          if (alpha >= kPi) {
            EXPECT_EQ(got, 0.0);
          }
        }
      }
      // No pulse at all while disabled.
      real off[60] = {};
      off[28] = theta0;
      firctl(off, alpha, 0.0, 0.0, 0, 0.0, 0.0, 0.0);
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(off[k], 0.0);
        EXPECT_EQ(off[30 + k], 0.0);
      }
    }
  }
}

// The PLL locks to 50 and 60 Hz (error to zero, w to 2 pi f, va in phase
// with sin theta) and stops at 0.8 and 1.2 of 60 Hz for 40 and 80 Hz.
TEST_F(SvcModel, PllLocksWithinItsRangeAndSaturatesOutside) {
  const double dt = e_s1::delt;
  struct Case {
    double f, w_end;
    bool locks;
  };
  for (const Case c : {Case{50, 2 * kPi * 50, true}, Case{60, 2 * kPi * 60, true}, Case{40, 2 * kPi * 48, false},
                       Case{80, 2 * kPi * 72, false}}) {
    SCOPED_TRACE(c.f);
    real own[60] = {};
    const double v = 100.0, phase = 0.7;
    double theta = 0.0, s = 0, co = 0, w = 0;
    const int steps = static_cast<int>(1.5 / dt);
    for (int n = 1; n <= steps; ++n) {
      const double t = n * dt;
      const double x = 2 * kPi * c.f * t + phase;
      const double before = own[28];
      theta = pll2(own, v * std::sin(x), v * std::sin(x - 2 * kPi / 3), v * std::sin(x + 2 * kPi / 3), s, co, 60.0,
                   1500.0, 100.0, 60.0);
      double d = theta - before;
      if (d < 0) d += 2 * kPi;
      w = d / dt;
      if (n == steps && c.locks) {
        // va = V sin(x), locked when theta follows x.
        const double e = std::remainder(theta - x, 2 * kPi);
        EXPECT_NEAR(e, 0.0, 0.02);
      }
    }
    EXPECT_NEAR(w, c.w_end, c.locks ? 0.05 : 1e-9);
  }
}

// ---------------------------------------------------------------------------
// Stage switching

// A branch set in the working block: three stages of cst per branch,
// n in service, voltages from given capacitor states.
Swc stages(integer n, double cst, double coff, const std::array<double, 4>& uc) {
  Swc w;
  w.ncap = 3;
  for (int k = 1; k <= 6; ++k) {
    w.nstage[k] = n;
    w.capc[k] = n > 0 ? n * cst : coff;
  }
  for (int q = 0; q < 4; ++q) w.uc[q + 1] = uc[q];
  w.vw[1] = uc[0];
  w.vw[2] = uc[1];
  w.vw[3] = -(uc[0] + uc[1]);
  w.vw[6] = 3.0;
  w.vw[4] = 3.0 - uc[2] - uc[3];
  w.vw[5] = 3.0 - uc[3];
  return w;
}

double delta_sum(const Swc& w, int g) {
  return branch_voltage(w, 3 * g + 1) + branch_voltage(w, 3 * g + 2) + branch_voltage(w, 3 * g + 3);
}

TEST_F(SvcModel, SwitchInWaitsForTheVoltageAcrossTheStageToChangeSign) {
  const double cst = 1e-5, coff = 1e-6;
  Swc w = stages(1, cst, coff, {4.0, -1.0, 2.0, 1.0});
  integer changed = 0;
  // Without a switching in progress the difference is only recorded.
  capsw(w, 1, 2, cst, coff, 0, changed);
  EXPECT_EQ(changed, 0);
  EXPECT_DOUBLE_EQ(w.dvprev[1], 4.0);
  // Same sign: recorded, no switch; a product exactly 0 does not switch.
  capsw(w, 1, 2, cst, coff, 1, changed);
  EXPECT_EQ(changed, 0);
  w.dvprev[1] = 0.0;
  capsw(w, 1, 2, cst, coff, 1, changed);
  EXPECT_EQ(changed, 0);
  // Sign change: the stage goes in with its trapped voltage.
  w.dvprev[1] = -0.5;
  w.vtrap[1][2] = 3.0;
  const double u1 = w.uc[1], u2 = w.uc[2], u3 = -(u1 + u2);
  capsw(w, 1, 2, cst, coff, 1, changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(w.nstage[1], 2);
  EXPECT_DOUBLE_EQ(w.capc[1], 2 * cst);
  // The delta's voltages add up to zero again, and the charge moved by
  // the circulating current is the same in the three branches.
  Swc after = w;
  after.vw[1] = w.uc[1];
  after.vw[2] = w.uc[2];
  after.vw[3] = -(w.uc[1] + w.uc[2]);
  EXPECT_NEAR(delta_sum(after, 0), 0.0, 1e-12);
  const double q1 = 2 * cst * w.uc[1] - (cst * u1 + cst * 3.0);
  const double q2 = cst * w.uc[2] - cst * u2;
  const double q3 = cst * (-(w.uc[1] + w.uc[2])) - cst * u3;
  EXPECT_NEAR(q1, q2, 1e-15);
  EXPECT_NEAR(q2, q3, 1e-15);
  // The other delta keeps its voltages.
  EXPECT_NEAR(w.uc[3], 2.0, 1e-12);
  EXPECT_NEAR(w.uc[4], 1.0, 1e-12);
}

TEST_F(SvcModel, SwitchOutWaitsForACurrentZeroAndTheLastStageLeavesCoffCharged) {
  const double cst = 1e-5, coff = 2e-6;
  Swc w = stages(1, cst, coff, {4.0, -1.0, 2.0, 1.0});
  integer changed = 0;
  w.icprev[1] = 1.0;
  w.icap[1] = 0.5;
  capsw(w, 1, 0, cst, coff, -1, changed);
  EXPECT_EQ(changed, 0);
  w.icap[1] = 0.0;  // a product of 0 switches
  capsw(w, 1, 0, cst, coff, -1, changed);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(w.nstage[1], 0);
  EXPECT_DOUBLE_EQ(w.capc[1], coff);
  EXPECT_DOUBLE_EQ(w.vtrap[1][1], 4.0);
  // Coff keeps the charge it had at the branch voltage: with the two other
  // branches it shares the circulating charge only.
  const double dq1 = coff * w.uc[1] - coff * 4.0;
  const double dq2 = cst * w.uc[2] - cst * (-1.0);
  EXPECT_NEAR(dq1, dq2, 1e-15);
  Swc after = w;
  after.vw[1] = w.uc[1];
  after.vw[2] = w.uc[2];
  after.vw[3] = -(w.uc[1] + w.uc[2]);
  EXPECT_NEAR(delta_sum(after, 0), 0.0, 1e-12);
}

TEST_F(SvcModel, SwitchingOfTheWyeFedDeltaKeepsItsVoltagesSummingToZero) {
  const double cst = 1e-5, coff = 1e-6;
  Swc w = stages(2, cst, coff, {1.0, 1.0, 5.0, -2.0});
  integer changed = 0;
  w.icprev[5] = -1.0;
  w.icap[5] = 1.0;
  capsw(w, 5, 1, cst, coff, -1, changed);
  ASSERT_EQ(changed, 1);
  EXPECT_DOUBLE_EQ(w.vtrap[5][2], -2.0);
  const double u4 = w.uc[3], u5 = w.uc[4], u6 = -(u4 + u5);
  const double dq4 = 2 * cst * u4 - 2 * cst * 5.0;
  const double dq5 = cst * u5 - cst * (-2.0);
  const double dq6 = 2 * cst * u6 - 2 * cst * (-3.0);
  EXPECT_NEAR(dq4, dq5, 1e-15);
  EXPECT_NEAR(dq5, dq6, 1e-15);
}

// ---------------------------------------------------------------------------
// Saturation current

TEST_F(SvcModel, SaturationFluxIsOnePerUnitAtRatedVoltageAndPulsesOnlyAboveTheKnee) {
  const double dt = 50e-6, f = 60.0, v = 230.0, peak = v * std::sqrt(2.0 / 3.0);
  e_s1::delt = dt;
  for (double knee : {1.1, 0.9}) {
    SCOPED_TRACE(knee);
    e_s2::nexc = 0;
    for (int k = 1; k <= 64; ++k) e_s2::stor(k) = 0.0;
    double ymax = 0, imax = 0, y = 0;
    int pulses = 0;
    bool above = false;
    const int steps = static_cast<int>(2.0 / dt);
    for (int n = 0; n <= steps; ++n) {
      e_s2::nexc = 0;
      // Start at the voltage peak, so that the flux starts at its zero.
      const double e = peak * std::cos(2 * kPi * f * n * dt);
      const double i = stsvc2(e, 0.3, knee, v, 1.0, f, 0.2, y);
      EXPECT_EQ(e_s2::nexc, 2);
      if (n * dt < 1.5) continue;
      ymax = std::max(ymax, std::abs(y));
      imax = std::max(imax, std::abs(i));
      const bool now = i != 0.0;
      if (now && !above) ++pulses;
      above = now;
    }
    EXPECT_NEAR(ymax, 1.0, 0.01);
    if (knee > 1.0) {
      EXPECT_EQ(imax, 0.0);
    } else {
      EXPECT_GT(imax, 0.0);
      EXPECT_NEAR(imax, (ymax - knee) * (1 / 0.3 - 0.001), 1e-3);
      EXPECT_EQ(pulses, 60);  // one at each peak of either sign over 0.5 s
    }
  }
}

}  // namespace
}  // namespace karvo::nettest
