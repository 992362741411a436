// The induction machine's numerical routines: the inductance matrix of
// each winding count against hand-built matrices, the Gauss-Jordan inverse
// and its pivot rule, the matrix storage, the saturation factors and their
// curve checks, and the order of the Heun step.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/machines/indmac.h"
#include "engine/storage/modules.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

class IndmacNumeric : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_TRUE(allocate(Dims{.nodes = 1, .branches = 1, .stor = 400, .rtcf = 200}, 1e-4));
  }
};

// ---------------------------------------------------------------------------
// Inductance matrix

struct MatCase {
  integer n;
  // The reactance entries that the matrix of n windings uses, each shown
  // at the positions where it appears: (X entry, row, col).
  std::vector<std::vector<integer>> uses;
};

TEST_F(IndmacNumeric, InductanceMatrixTakesEachReactanceWhereItsWindingsMeet) {
  real x[12];
  for (int k = 0; k < 12; ++k) x[k] = std::pow(2.0, k);  // distinct bits: each entry's share is visible
  const real w0 = 4.0;
  for (integer n : {3, 4, 5}) {
    Mat5 want;
    for (integer i = 1; i <= n; ++i)
      for (integer j = 1; j <= n; ++j) want(i, j) = x[0];
    for (integer k = 1; k <= n; ++k) want(k, k) += x[k];
    // Rotor pairs (p, q) and their mutual leakage entry of X.
    const integer pairs[6][3] = {{2, 3, 7}, {2, 4, 8}, {2, 5, 9}, {3, 4, 10}, {3, 5, 11}, {4, 5, 12}};
    for (const auto& pq : pairs) {
      if (pq[1] > n) continue;
      const real m = x[pq[2] - 1];
      want(pq[0], pq[1]) += m;
      want(pq[1], pq[0]) += m;
      want(pq[0], pq[0]) += m;
      want(pq[1], pq[1]) += m;
    }
    Mat5 l;
    for (real& v : l.a) v = -99.0;  // outside n x n nothing is written
    frmlmat_nv(x, w0, l, n);
    for (integer i = 1; i <= 5; ++i)
      for (integer j = 1; j <= 5; ++j) {
        if (i <= n && j <= n) {
          EXPECT_EQ(l(i, j), want(i, j) / w0) << "n " << n << " (" << i << "," << j << ")";
        } else {
          EXPECT_EQ(l(i, j), -99.0);
        }
      }
  }
  // n = 3 reads X(1)..X(4) and X(7) only: the others change nothing.
  Mat5 a;
  Mat5 b;
  frmlmat_nv(x, w0, a, 3);
  real y[12];
  for (int k = 0; k < 12; ++k) y[k] = x[k];
  for (int k : {4, 5, 7, 8, 9, 10, 11}) y[k] = 1e6;
  frmlmat_nv(y, w0, b, 3);
  for (int k = 0; k < 25; ++k) EXPECT_EQ(a.a[k], b.a[k]);
}

// ---------------------------------------------------------------------------
// Inverse

TEST_F(IndmacNumeric, InverseOfPositiveDefiniteMatricesGivesTheIdentity) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (integer n : {3, 4, 5}) {
    for (int trial = 0; trial < 20; ++trial) {
      Mat5 g;
      for (real& v : g.a) v = u(gen);
      Mat5 a;  // G G^T + n I
      for (integer i = 1; i <= n; ++i)
        for (integer j = 1; j <= n; ++j) {
          real s = i == j ? n : 0.0;
          for (integer k = 1; k <= n; ++k) s += g(i, k) * g(j, k);
          a(i, j) = s;
        }
      Mat5 b;
      inverse_nv(a, b, n);
      for (integer i = 1; i <= n; ++i)
        for (integer j = 1; j <= n; ++j) {
          real s = 0.0;
          for (integer k = 1; k <= n; ++k) s += a(i, k) * b(k, j);
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    }
  }
}

TEST_F(IndmacNumeric, ZeroPivotIsCuredByTheFirstLowerRowWithAPositiveEntry) {
  // Column 1 has a zero pivot, a negative entry in row 2 (not taken) and a
  // positive one in row 3.
  Mat5 a;
  const real rows[3][3] = {{0.0, 1.0, 2.0}, {-1.0, 3.0, 1.0}, {2.0, 1.0, 1.0}};
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) a(i, j) = rows[i - 1][j - 1];
  Mat5 b;
  inverse_nv(a, b, 3);
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) {
      real s = 0.0;
      for (integer k = 1; k <= 3; ++k) s += a(i, k) * b(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
}

struct SingularCase {
  const char* name;
  real rows[3][3];
};

class SingularInverse : public IndmacNumeric, public ::testing::WithParamInterface<SingularCase> {};

TEST_P(SingularInverse, StopsWithItsMessage) {
  Mat5 a;
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) a(i, j) = GetParam().rows[i - 1][j - 1];
  Mat5 b;
  EXPECT_THROW(inverse_nv(a, b, 3), AbnormalStop);
  EXPECT_NE(console().find("Unable to find the inverse of the matrix"), std::string::npos) << console();
  EXPECT_NE(console().find("INDUCMC"), std::string::npos) << console();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SingularInverse,
    ::testing::Values(
        // A zero in the last column's pivot: no row below to take.
        SingularCase{"LastColumn", {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}}},
        // Column 1 zero with only a negative entry below: the signed test
        // finds no row.
        SingularCase{"OnlyNegativeBelow", {{0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}},
        // A singular matrix that leaves a zero pivot after elimination.
        SingularCase{"Dependent", {{1.0, 2.0, 3.0}, {2.0, 4.0, 6.0}, {1.0, 1.0, 1.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Matrix storage

TEST_F(IndmacNumeric, MatrixStorageReadsBackExactlyWhatItWrote) {
  for (integer n : {3, 5}) {
    for (integer k = 1; k <= 400; ++k) e_s2::stor(k) = -1.0;
    e_s2::nexc = 100;
    Mat5 m;
    for (integer i = 1; i <= 5; ++i)
      for (integer j = 1; j <= 5; ++j) m(i, j) = 10.0 * i + j;
    stormat_nv(m, 55, 1, n);
    EXPECT_EQ(e_s2::nexc, 100);
    // Row by row from nexc + k0 + 1; nothing outside.
    integer loc = 100 + 55 + 1;
    for (integer i = 1; i <= n; ++i)
      for (integer j = 1; j <= n; ++j) EXPECT_EQ(e_s2::stor(loc++), 10.0 * i + j);
    EXPECT_EQ(e_s2::stor(100 + 55), -1.0);
    EXPECT_EQ(e_s2::stor(loc), -1.0);
    Mat5 back;
    stormat_nv(back, 55, 0, n);
    for (integer i = 1; i <= n; ++i)
      for (integer j = 1; j <= n; ++j) EXPECT_EQ(back(i, j), m(i, j));
  }
}

// ---------------------------------------------------------------------------
// Saturation factors

// A curve of points (x, y) as stored: pairs, ended by an abscissa -1 when
// shorter than 10 points.
std::vector<real> stored_curve(const std::vector<std::pair<real, real>>& points) {
  std::vector<real> c(20, 0.0);
  for (std::size_t m = 0; m < points.size(); ++m) {
    c[2 * m] = points[m].first;
    c[2 * m + 1] = points[m].second;
  }
  if (points.size() < 10) c[2 * points.size()] = -1.0;
  return c;
}

// The knee curve: slope 2 up to x = 1, then 1, then 0.5 beyond x = 3.
const std::vector<std::pair<real, real>> kKnee = {{0.0, 0.0}, {1.0, 2.0}, {2.0, 3.0}, {3.0, 4.0}, {5.0, 5.0}};

struct FactorCase {
  const char* name;
  std::vector<std::pair<real, real>> curve;
  real i;
  real factor;
};

class Factors : public IndmacNumeric, public ::testing::WithParamInterface<FactorCase> {};

// Both readers give the ratio of the curve's ordinate to the first
// segment's straight line.
TEST_P(Factors, AreTheOrdinateOverTheUnsaturatedLine) {
  const FactorCase& c = GetParam();
  const std::vector<real> curve = stored_curve(c.curve);
  e_s2::nexc = 10;
  rt_config::nrtcf = 5;
  for (int k = 0; k < 20; ++k) {
    e_s2::stor(10 + inducmc_layout::kCurveM + k) = curve[k];
    e_s2::stor(10 + inducmc_layout::kCurveL + k) = curve[k];
    rt_config::rtcf(5 + 23 + k) = curve[k];
  }
  for (bool tz : {true, false}) {
    e_s1::timezero = tz;
    real f1 = -1, f2 = -1, f3 = -1;
    satur_nv(c.i, f1, 1);
    satur_nv(c.i, f2, 2);
    satur_nvrt(c.i, f3, 23);
    EXPECT_NEAR(f1, c.factor, 1e-15);
    EXPECT_EQ(f2, f1);
    EXPECT_EQ(f3, f1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Factors,
    ::testing::Values(FactorCase{"FirstSegment", kKnee, 0.5, 1.0}, FactorCase{"SecondPoint", kKnee, 1.0, 1.0},
                      FactorCase{"SecondSegment", kKnee, 1.5, 2.5 / 3.0},
                      FactorCase{"LastSegment", kKnee, 4.0, 4.5 / 8.0},
                      FactorCase{"LastPoint", kKnee, 5.0, 5.0 / 10.0},
                      // The last segment (slope 0.5) extended.
                      FactorCase{"BeyondTheCurve", kKnee, 7.0, 6.0 / 14.0},
                      FactorCase{"OnePoint", {{0.0, 0.0}}, 9.0, 1.0},
                      FactorCase{"TwoPoints", {{0.0, 0.0}, {1.0, 1.0}}, 9.0, 1.0},
                      FactorCase{"TenPoints",
                                 {{0, 0}, {1, 1}, {2, 1.5}, {3, 2}, {4, 2.5}, {5, 3}, {6, 3.5}, {7, 4}, {8, 4.5},
                                  {9, 4.75}},
                                 10.0, 5.0 / 10.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
  const char* name;
  std::vector<real> curve;  // 20 values as stored
};

class RejectedCurves : public IndmacNumeric, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectedCurves, StopAtTimeZeroWithEachFormsMessage) {
  const std::vector<real>& curve = GetParam().curve;
  e_s2::nexc = 0;
  rt_config::nrtcf = 1;
  for (int k = 0; k < 20; ++k) {
    e_s2::stor(inducmc_layout::kCurveM + k) = curve[k];
    rt_config::rtcf(1 + 43 + k) = curve[k];
  }
  e_s1::timezero = false;  // only time zero checks
  real f = 0;
  satur_nv(0.5, f, 1);
  satur_nvrt(0.5, f, 43);
  e_s1::timezero = true;
  EXPECT_THROW(satur_nv(0.5, f, 1), AbnormalStop);
  const std::string classic = console();
  EXPECT_NE(classic.find("ERROR in saturation data\n"), std::string::npos) << classic;
  EXPECT_NE(classic.find("First point need to be 0,0 and Second point\n"
                         " should be in the unsaturated region\n"
                         " Points should be entered in ascending order.\n"),
            std::string::npos)
      << classic;
  out_.str("");
  EXPECT_THROW(satur_nvrt(0.5, f, 43), AbnormalStop);
  EXPECT_NE(console().find("ERROR in saturation data"), std::string::npos) << console();
  EXPECT_EQ(console().find("ascending"), std::string::npos) << console();
}

std::vector<real> with_end(std::vector<real> v) {
  v.resize(20, 0.0);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RejectedCurves,
    ::testing::Values(RejectCase{"FirstXNotZero", with_end({0.1, 0.0, 1.0, 1.0, -1.0})},
                      RejectCase{"FirstYNotZero", with_end({0.0, 0.1, 1.0, 1.0, -1.0})},
                      RejectCase{"XNotAscending", with_end({0.0, 0.0, 1.0, 1.0, 1.0, 2.0, -1.0})},
                      RejectCase{"YNotAscending", with_end({0.0, 0.0, 1.0, 1.0, 2.0, 1.0, -1.0})},
                      RejectCase{"NoPoints", with_end({-1.0})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Heun step

// The flux linkages of a machine held at standstill on a constant stator
// voltage form the linear system psi' = v - R Linv psi; the error of the
// Heun step against a fine reference falls by 4 when the step is halved.
TEST_F(IndmacNumeric, HeunStepIsSecondOrder) {
  const integer n = 3;
  const real w0 = 377.0;
  real x[12] = {3.0, 0.1, 0.12, 0.3, 0, 0, 0.05, 0, 0, 0, 0, 0};
  const real r[5] = {0.02, 0.03, 0.1, 0, 0};
  Mat5 l;
  Mat5 linv;
  frmlmat_nv(x, w0, l, n);
  inverse_nv(l, linv, n);
  const real v[3] = {1.0, 0.5, 0.2};
  const real t_end = 0.02;
  // The system at speed w = 0.3, rotor voltage va = 0.1, vb = -0.05.
  const real w = 0.3, va = 0.1, vb = -0.05;
  auto run = [&](integer steps, real* psid, real* psiq, real& psi0) {
    e_s1::delt = t_end / steps;
    for (integer k = 0; k < 5; ++k) psid[k] = psiq[k] = 0.0;
    psi0 = 0.0;
    for (integer s = 0; s < steps; ++s) {
      real ed[5], eq[5];
      for (integer i = 0; i < n; ++i) {
        real id = 0, iq = 0;
        for (integer j = 0; j < n; ++j) {
          id += linv(i + 1, j + 1) * psid[j];
          iq += linv(i + 1, j + 1) * psiq[j];
        }
        ed[i] = -r[i] * id;
        eq[i] = -r[i] * iq;
      }
      ed[0] += v[0] - w0 * w * psiq[0];
      eq[0] += v[1] + w0 * w * psid[0];
      ed[1] += va;
      eq[1] += vb;
      const real e0 = v[2] - r[0] * w0 * psi0 / x[1];
      euler_nv(r, x[1], linv, psid, psiq, psi0, ed, eq, e0, w, v, w0, va, vb, n);
    }
  };
  real ref_d[5], ref_q[5], ref_0;
  run(64000, ref_d, ref_q, ref_0);
  // The zero sequence alone has a closed form: psi0 = (vz / a)(1 - e^(-a t)).
  const real a = r[0] * w0 / x[1];
  EXPECT_NEAR(ref_0, v[2] / a * (1 - std::exp(-a * t_end)), 1e-9);
  auto error = [&](integer steps) {
    real d[5], q[5], z;
    run(steps, d, q, z);
    real e = std::abs(z - ref_0);
    for (integer k = 0; k < n; ++k) e = std::max({e, std::abs(d[k] - ref_d[k]), std::abs(q[k] - ref_q[k])});
    return e;
  };
  const real coarse = error(200);
  const real fine = error(400);
  EXPECT_GT(coarse, 0.0);
  EXPECT_NEAR(coarse / fine, 4.0, 0.3);
}

}  // namespace
}  // namespace karvo::nettest
