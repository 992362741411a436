// Machine support routines: the dq0 transformations against their
// definition, the typical data bands, the saturation curve conversions and
// interpolation, and the axis reactance inverse and current derivatives
// against a direct solve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/machines/sub100.h"
#include "engine/base/abnormal_stop.h"
#include "engine/storage/modules.h"
#include "engine/base/run_state.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;

// Occurrences of a text in another.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// dq0 transformations

// Forward at angle t as defined: x, y the 2/3-scaled cosine and sine sums,
// z the mean.
void forward_by_definition(const double* abc, double t, double* xyz) {
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double a = t - k * 2 * kPi / 3;
    xyz[0] += 2.0 / 3 * std::cos(a) * abc[k];
    xyz[1] += 2.0 / 3 * std::sin(a) * abc[k];
    xyz[2] += abc[k] / 3;
  }
}

// Both routines behind one signature.
void by_trdqo(double* abc, double* xyz, double t, integer direction) {
  trdqo(abc[0], abc[1], abc[2], xyz[0], xyz[1], xyz[2], t, direction);
}
void by_trns_nv(double* abc, double* xyz, double t, integer direction) { trns_nv(abc, xyz, t, direction); }

struct Dq0Case {
  const char* name;
  void (*transform)(double*, double*, double, integer);
  integer forward;  // the direction that transforms abc into xyz
  integer inverse;
};

class Dq0 : public ::testing::TestWithParam<Dq0Case> {};

TEST_P(Dq0, ForwardMatchesTheDefinitionAndInverseUndoesIt) {
  const Dq0Case& c = GetParam();
  for (double t : {0.0, 0.3, 1.7, 3.2, 5.9, -0.8}) {
    double abc[3] = {0.7, -1.3, 0.25};
    double xyz[3] = {};
    c.transform(abc, xyz, t, c.forward);
    double want[3];
    forward_by_definition(abc, t, want);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz[k], want[k], 1e-14) << t;
    double back[3] = {};
    c.transform(back, xyz, t, c.inverse);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], abc[k], 1e-14) << t;
  }
}

TEST_P(Dq0, BalancedSetAtItsOwnAngleIsTheUnitDirectComponent) {
  const Dq0Case& c = GetParam();
  for (double t : {0.0, 0.9, 2.5, 4.4}) {
    double abc[3] = {std::cos(t), std::cos(t - 2 * kPi / 3), std::cos(t + 2 * kPi / 3)};
    double xyz[3] = {};
    c.transform(abc, xyz, t, c.forward);
    EXPECT_NEAR(xyz[0], 1.0, 1e-14);
    EXPECT_NEAR(xyz[1], 0.0, 1e-14);
    EXPECT_NEAR(xyz[2], 0.0, 1e-14);
  }
}

// Direction 0 is forward in trdqo and inverse in trns_nv; +1 and -1 agree.
INSTANTIATE_TEST_SUITE_P(Routines, Dq0,
                         ::testing::Values(Dq0Case{"TrdqoPlusMinus", by_trdqo, 1, -1},
                                           Dq0Case{"TrdqoZeroIsForward", by_trdqo, 0, -1},
                                           Dq0Case{"TrnsNvPlusMinus", by_trns_nv, 1, -1},
                                           Dq0Case{"TrnsNvZeroIsInverse", by_trns_nv, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The storage-block routines

class MachineBlock : public NetworkTest {
 protected:
  static constexpr integer kBase = 7;  // the model's block starts behind stor(7)
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_TRUE(allocate(Dims{.stor = 200, .rtcf = 200}, 50e-6));
    e_s2::nexc = kBase;
    rt_config::nrtcf = 11;
  }
  static real& s(integer l) { return e_s2::stor(kBase + l); }
  // Writes a curve at k0: point 0, then the points, then the terminator.
  static void curve(integer k0, double x0, double y0, const std::vector<std::pair<double, double>>& points,
                    real& (*loc)(integer) = s) {
    loc(k0 - 2) = x0;
    loc(k0 - 1) = y0;
    integer m = 0;
    for (const auto& [x, y] : points) {
      loc(k0 + 2 * m) = x;
      loc(k0 + 2 * m + 1) = y;
      ++m;
    }
    if (m < 9) {
      loc(k0 + 2 * m) = -1.0;
      loc(k0 + 2 * m + 1) = -1.0;
    }
  }
};

struct Band {
  double location24;
  double r24, r27, r28;
  double k58;  // location 58 times location 60
};

class ParamBands : public MachineBlock, public ::testing::WithParamInterface<Band> {};

TEST_P(ParamBands, RatingChoosesTheSetAtTheBoundaries) {
  const Band& b = GetParam();
  s(24) = b.location24;
  s(60) = 4.0;
  param();
  EXPECT_EQ(s(24), b.r24);
  EXPECT_EQ(s(27), b.r27);
  EXPECT_EQ(s(28), b.r28);
  EXPECT_EQ(s(58), b.k58 / 4.0);
  // Both curves end marked as converted, their first point a factor of 1.
  EXPECT_EQ(s(62), 1.0);
  EXPECT_EQ(s(82), 1.0);
  EXPECT_NEAR(s(64), 1.0, 1e-12);
  EXPECT_NEAR(s(84), 1.0, 1e-12);
  EXPECT_EQ(console().find("NOT MONOTONIC"), std::string::npos) << console();
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ParamBands,
                         ::testing::Values(Band{-10.0, 0.0767, 0.0799, 1.917, 136.0},
                                           Band{-10.5, 0.066, 0.046, 3.86, 200.0},
                                           Band{-500.0, 0.066, 0.046, 3.86, 200.0},
                                           Band{-500.5, 0.015, 0.091, 6.319, 373.3}));

TEST_F(MachineBlock, ParamWritesTheCurvesOfTheLargeSetConverted) {
  s(24) = -800.0;
  s(60) = 2.0;
  param();
  // First curve as a magnetising curve: (y/x - Xl) / (y1/x1 - Xl), the
  // abscissas kept.
  const double xl = 0.091;
  const double base = 0.5 / 0.078 - xl;
  EXPECT_EQ(s(63), 0.078);
  EXPECT_NEAR(s(66), (0.7 / 0.111 - xl) / base, 1e-12);
  EXPECT_NEAR(s(80), (1.197 / 0.287 - xl) / base, 1e-12);
  // Second curve: four points, ordinates y / (x d), abscissas scaled by
  // d / (location 29 + location 27), d = y1 / x1; the terminator stays.
  const double d = 0.286 / 1.196;
  EXPECT_NEAR(s(83), 1.196 * d / (0.1418 + 0.091), 1e-12);
  EXPECT_NEAR(s(86), 0.4 / (1.82 * d), 1e-12);
  EXPECT_NEAR(s(89), 5.882 * d / (0.1418 + 0.091), 1e-12);
  EXPECT_EQ(s(91), -1.0);
  EXPECT_EQ(s(92), -1.0);
}

TEST_F(MachineBlock, SatConvertsOnceAndReportsANonMonotonicCurveOnce) {
  // Two decreasing ordinates after conversion would be monotonic; here the
  // factors rise twice.
  curve(83, 0.0, 0.0, {{1.0, 1.0}, {2.0, 2.5}, {3.0, 4.0}, {4.0, 6.0}});
  s(27) = 0.1;
  s(29) = 0.4;
  sat(83);
  EXPECT_EQ(s(82), 1.0);
  EXPECT_NEAR(s(84), 1.0, 1e-15);
  EXPECT_NEAR(s(86), 2.5 / 2.0, 1e-15);
  EXPECT_NEAR(s(85), 2.0 * 1.0 / 0.5, 1e-15);
  EXPECT_EQ(count_of(console(), "SATURATION CURVE NOT MONOTONIC"), 1) << console();
  EXPECT_EQ(count_of(console(), "EXECUTION CONTINUING"), 1);
  // A converted curve is only checked.
  const std::vector<double> before = {s(83), s(84), s(85), s(86), s(87), s(88)};
  sat(83);
  EXPECT_EQ((std::vector<double>{s(83), s(84), s(85), s(86), s(87), s(88)}), before);
  EXPECT_EQ(count_of(console(), "SATURATION CURVE NOT MONOTONIC"), 2);
}

TEST_F(MachineBlock, SatScalesTheFirstCurveByTheAirGapLine) {
  curve(63, 0.0, 0.0, {{0.5, 1.0}, {1.0, 1.5}, {1.5, 1.8}});
  s(28) = 2.0;
  sat(63);
  const double d = 2.0;
  EXPECT_NEAR(s(63), 0.5 * d / 2.0 * std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(s(66), 1.5 / (1.0 * d), 1e-15);
  EXPECT_NEAR(s(68), 1.8 / (1.5 * d), 1e-15);
  EXPECT_EQ(console().find("NOT MONOTONIC"), std::string::npos);
}

TEST_F(MachineBlock, SatmLeavesAConvertedCurveAlone) {
  curve(63, 0.0, 0.5, {{1.0, 1.0}, {2.0, 1.5}});
  s(27) = 0.2;
  satm();
  EXPECT_EQ(s(62), 0.5);
  EXPECT_EQ(s(66), 1.5);
}

// A curve of factors: point 0 at (0, 1), then four points.
class Interpolation : public MachineBlock, public ::testing::WithParamInterface<bool> {
 protected:
  static real& rt(integer l) { return rt_config::rtcf(11 + l); }
  void SetUp() override {
    MachineBlock::SetUp();
    curve(5, 0.0, 1.0, {{1.0, 1.0}, {2.0, 0.8}, {3.0, 0.6}, {4.0, 0.5}}, GetParam() ? rt : s);
  }
  static void interpolate(double i, double& f, double& fi) {
    if (GetParam()) {
      satrn1(i, f, fi, 5);
    } else {
      satrn(i, f, fi, 5);
    }
  }
};

TEST_P(Interpolation, PassesThroughThePointsAndFiIsTheSlopeOfXf) {
  const double xs[5] = {0.0, 1.0, 2.0, 3.0, 4.0};
  const double ys[5] = {1.0, 1.0, 0.8, 0.6, 0.5};
  double f = 0, fi = 0;
  for (int m = 0; m < 4; ++m) {
    interpolate(xs[m], f, fi);
    EXPECT_NEAR(f, ys[m], 1e-15) << m;
    // Inside the segment: linear, and fi the chord slope of x f.
    const double i = xs[m] + 0.25;
    interpolate(i, f, fi);
    EXPECT_NEAR(f, ys[m] + 0.25 * (ys[m + 1] - ys[m]), 1e-15) << m;
    EXPECT_NEAR(fi, (xs[m + 1] * ys[m + 1] - xs[m] * ys[m]) / (xs[m + 1] - xs[m]), 1e-15) << m;
  }
}

TEST_P(Interpolation, ContinuesExponentiallyThroughTheLastTwoPoints) {
  double f = 0, fi = 0;
  interpolate(4.0, f, fi);
  EXPECT_NEAR(f, 0.5, 1e-15);
  EXPECT_NEAR(fi, (4.0 * 0.5 - 3.0 * 0.6) / 1.0, 1e-15);
  // Each further unit of current multiplies the factor by 0.5 / 0.6.
  interpolate(6.0, f, fi);
  EXPECT_NEAR(f, 0.6 * std::pow(0.5 / 0.6, 3.0), 1e-14);
}

TEST_P(Interpolation, ACurveWithoutPointsStops) {
  (GetParam() ? rt : s)(5) = -1.0;
  double f = 0, fi = 0;
  EXPECT_THROW(interpolate(0.5, f, fi), AbnormalStop);
  EXPECT_NE(console().find("has no points"), std::string::npos) << console();
}

INSTANTIATE_TEST_SUITE_P(Blocks, Interpolation, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Rtcf") : std::string("Stor"); });

// The d-axis data at k + 1 .. k + 4 and the leakage reactance.
class AxisData : public MachineBlock {
 protected:
  void SetUp() override {
    MachineBlock::SetUp();
    s(54) = 0.15;
    const double d[4] = {1.6, 0.05, 0.12, 0.3};
    const double q[4] = {1.5, 0.07, 0.2, 0.1};
    for (int j = 0; j < 4; ++j) {
      s(1 + j) = d[j];
      s(31 + j) = q[j];
    }
  }
  // The full matrix as xinv forms it from location k.
  static Dense matrix(integer k, integer m) {
    const double a = s(k + 1), b = s(k + 2) + a, c = s(k + 3) + b, e = s(k + 4) + b, x11 = s(54) + a;
    Dense x(m);
    x(1, 1) = x11;
    x(1, 2) = x(2, 1) = a;
    x(2, 2) = c;
    if (m == 3) {
      x(1, 3) = x(3, 1) = a;
      x(2, 3) = x(3, 2) = b;
      x(3, 3) = e;
    }
    return x;
  }
  // The stored inverse as a full m x m matrix.
  static Dense inverse(integer k, integer m) {
    Dense y(m);
    const integer up[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    for (integer i = 1; i <= m; ++i)
      for (integer j = 1; j <= m; ++j) y(i, j) = s(k + 13 + up[i - 1][j - 1]);
    return y;
  }
};

TEST_F(AxisData, XinvTimesTheMatrixIsTheIdentity) {
  for (integer m : {2, 3}) {
    for (integer k : {0, 30}) {
      for (integer j = 13; j <= 18; ++j) s(k + j) = 99.0;
      xinv(k, m);
      const Dense x = matrix(k, m);
      const Dense y = inverse(k, m);
      for (integer i = 1; i <= m; ++i)
        for (integer j = 1; j <= m; ++j) {
          double sum = 0;
          for (integer l = 1; l <= m; ++l) sum += y(i, l) * x(l, j);
          EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-14) << m << " " << k;
        }
      if (m == 2) {
        EXPECT_EQ(s(k + 15), 0.0);
        EXPECT_EQ(s(k + 17), 0.0);
        EXPECT_EQ(s(k + 18), 0.0);
      }
    }
  }
}

TEST_F(AxisData, XinvRefusesAnOrderOtherThanTwoOrThreeAndWritesNothing) {
  for (integer j = 13; j <= 18; ++j) s(j) = 99.0;
  EXPECT_THROW(xinv(0, 4), AbnormalStop);
  for (integer j = 13; j <= 18; ++j) EXPECT_EQ(s(j), 99.0);
  EXPECT_NE(console().find("XINV"), std::string::npos);
}

TEST_F(AxisData, AxisIsTheDirectSolveOfBothAxes) {
  xinv(0, 3);
  xinv(30, 3);
  s(5) = 0.02;  // resistances of windings 2 and 3
  s(6) = 0.03;
  s(35) = 0.025;
  s(36) = 0.04;
  s(7) = 0.9;  // winding voltages
  s(8) = 0.05;
  s(37) = -0.3;
  s(38) = 0.01;
  s(24) = 0.004;  // winding-1 resistance
  s(30) = 0.97;   // speed factor
  const double id[3] = {0.4, -0.1, 0.05};
  const double iq[3] = {-0.6, 0.2, 0.02};
  double dd[3], dq[3];
  integer kd = 0, kq = 30;
  const Dense xd = matrix(0, 3);
  const Dense xq = matrix(30, 3);
  axis(id, dd, iq, dq, kd, kq);
  EXPECT_EQ(kd, 13);
  EXPECT_EQ(kq, 43);
  const double ad = id[0] * s(54) + (id[0] + id[1] + id[2]) * s(1);
  const double aq = iq[0] * s(54) + (iq[0] + iq[1] + iq[2]) * s(31);
  const double vd[3] = {s(7) - id[0] * s(24) - s(30) * aq, s(8) - id[1] * s(5), -id[2] * s(6)};
  const double vq[3] = {s(37) - iq[0] * s(24) + s(30) * ad, s(38) - iq[1] * s(35), -iq[2] * s(36)};
  for (integer i = 1; i <= 3; ++i) {
    double rd = 0, rq = 0;
    for (integer j = 1; j <= 3; ++j) {
      rd += xd(i, j) * dd[j - 1];
      rq += xq(i, j) * dq[j - 1];
    }
    EXPECT_NEAR(rd, vd[i - 1], 1e-13) << i;
    EXPECT_NEAR(rq, vq[i - 1], 1e-13) << i;
  }
  // A second call with the raised offsets reads 13 locations further on.
  for (integer j = 26; j <= 31; ++j) s(j) = 0.0;
  for (integer j = 56; j <= 61; ++j) s(j) = 0.0;
  axis(id, dd, iq, dq, kd, kq);
  EXPECT_EQ(kd, 26);
  for (double v : dd) EXPECT_EQ(v, 0.0);
  for (double v : dq) EXPECT_EQ(v, 0.0);
}

// ---------------------------------------------------------------------------
// Curves in argument arrays

TEST_F(MachineBlock, LsatdataconvConvertsAndWarnsOnceForManyFaults) {
  double x[10] = {0.0, 1.0, 2.0, 1.5, 3.0, 2.0, -1.0, -1.0, -1.0, -1.0};
  double y[10] = {0.0, 2.0, 3.0, 4.0, 5.0, 7.0, -1.0, -1.0, -1.0, -1.0};
  lsatdataconv(4.0, x, y);
  const double d = 2.0;
  EXPECT_EQ(y[0], 1.0);
  EXPECT_NEAR(y[1], 1.0, 1e-15);
  EXPECT_NEAR(x[1], 1.0 * d / 4.0, 1e-15);
  EXPECT_NEAR(y[2], 3.0 / (2.0 * d), 1e-15);
  EXPECT_EQ(x[6], -1.0);
  EXPECT_EQ(count_of(console(), "Saturation Curve not Monotonic"), 1) << console();
}

TEST_F(MachineBlock, MsatdataconvNormalisesToTheSecondPoint) {
  double x[10] = {0.0, 0.5, 1.0, 1.5, -1.0, 0, 0, 0, 0, 0};
  double y[10] = {0.0, 2.0, 3.0, 3.5, -1.0, 0, 0, 0, 0, 0};
  msatdataconv(0.5, x, y);
  const double base = 2.0 / 0.5 - 0.5;
  EXPECT_EQ(y[0], 1.0);
  EXPECT_NEAR(y[1], 1.0, 1e-15);
  EXPECT_NEAR(y[2], (3.0 - 0.5) / base, 1e-15);
  EXPECT_NEAR(y[3], (3.5 / 1.5 - 0.5) / base, 1e-15);
  EXPECT_EQ(x[2], 1.0);
}

}  // namespace
}  // namespace karvo::nettest
