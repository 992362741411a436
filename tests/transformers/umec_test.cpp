// The UMEC core model: the in-place inversion and the B-H operating points,
// the linear core's winding matrix against its permeance network, the
// saturation onset of a driven limb, and a single-phase saturable
// transformer in the network solution (magnetising current, loaded voltage
// ratio, inrush, deep energisation with the second winding open, loaded or
// shorted, saturation ramped out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transformers/umec.h"
#include "tests/transformers/xfmr_fixture.h"

namespace karvo {
namespace {

constexpr real kDt = 50e-6;
constexpr real kW = 2.0 * std::numbers::pi * 60.0;

TEST(ShipcoTest, InvertsInPlaceAndFlagsAZeroPivot) {
  const Mat want = inverse({{4.0, 1.0, 0.5}, {2.0, 5.0, 1.0}, {0.5, 1.5, 3.0}});
  CoreMatrix a{};
  const real src[3][3] = {{4.0, 1.0, 0.5}, {2.0, 5.0, 1.0}, {0.5, 1.5, 3.0}};
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) a(i, j) = src[i - 1][j - 1];
  integer flag = 7;
  shipco(a, 3, flag);
  EXPECT_EQ(flag, 0);
  for (integer i = 1; i <= 3; ++i)
    for (integer j = 1; j <= 3; ++j) EXPECT_NEAR(a(i, j), want[i - 1][j - 1], 1e-14) << i << j;

  CoreMatrix one{};
  one(1, 1) = 4.0;
  shipco(one, 1, flag);
  EXPECT_EQ(one(1, 1), 0.25);
  EXPECT_EQ(flag, 0);

  CoreMatrix z{};  // invertible, but the first pivot is zero and rows stay in place
  z(1, 2) = 1.0;
  z(2, 1) = 1.0;
  shipco(z, 2, flag);
  EXPECT_EQ(flag, 1);

  CoreMatrix b{}, c{};
  for (integer i = 1; i <= 2; ++i)
    for (integer j = 1; j <= 3; ++j) b(j, i) = i + 10.0 * j;  // 3 x 2
  matmat(2, 3, 0, 2, a, b, c);
  for (integer i = 1; i <= 2; ++i)
    for (integer j = 1; j <= 2; ++j) {
      real s = 0.0;
      for (integer q = 1; q <= 3; ++q) s += a(i, q) * b(q, j);
      EXPECT_EQ(c(i, j), s);
    }
}

// A B-H curve of three points with falling slopes, saturation enabled.
class BhCurveTest : public TransformerTest {
 protected:
  void SetUp() override {
    TransformerTest::SetUp();
    allocate(1, 2, kDt);
    const real x[] = {100.0, 200.0, 2000.0}, y[] = {1.0, 1.5, 1.7};
    for (integer p = 1; p <= 3; ++p) {
      umec::xt(p, 1) = x[p - 1];
      umec::yt(p, 1) = y[p - 1];
    }
    umec::satenab(1) = 1;
    umec::msl1(1) = 0.01;
  }
};

TEST_F(BhCurveTest, FluxAndMmfOperatingPointsInvertEachOther) {
  struct Case {
    real b;       // flux density of the branch
    integer flag;
    real h;       // field strength on the curve
  };
  const real area = 0.1, length = 2.0;
  const std::vector<Case> cases = {
      {0.5, 0, 50.0},                              // linear segment
      {1.25, 1, 150.0},                            // inner segment
      {1.6, 1, 200.0 + 0.1 / (0.2 / 1800.0)},      // last segment
      {2.0, 1, 200.0 + 0.5 / (0.2 / 1800.0)},      // beyond the last point
      {-1.25, 1, -150.0},                          // negative flux
      {0.0, 0, 0.0},                               // zero
  };
  for (const Case& c : cases) {
    real f = 0.0, p = 0.0;
    integer flag = -1;
    permpt(1, c.b * area, f, flag, area, length, p);
    EXPECT_EQ(flag, c.flag) << c.b;
    EXPECT_NEAR(f, c.h * length, 1e-9 * (1.0 + std::abs(f))) << c.b;
    const real chord = c.b != 0.0 ? c.b * area / f : area * 0.01 / length;
    EXPECT_NEAR(p, chord, 1e-15) << c.b;
    real phi = 0.0, p2 = 0.0;
    integer flag2 = -1;
    permtp(1, f, phi, flag2, area, length, p2);
    EXPECT_EQ(flag2, c.flag) << c.b;
    EXPECT_NEAR(phi, c.b * area, 1e-12) << c.b;
    EXPECT_NEAR(p2, p, 1e-12 * p) << c.b;
  }
  // Disabled saturation keeps every flux on the linear slope.
  umec::satenab(1) = 0;
  real f = 0.0, p = 0.0;
  integer flag = -1;
  permpt(1, 0.5, f, flag, area, length, p);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(f, 0.5 / (0.01 * area / length), 1e-9);
  // A curve of one point stays linear however deep the flux.
  umec::satenab(1) = 1;
  umec::yt(2, 1) = 0.0;
  permpt(1, 3.0 * area, f, flag, area, length, p);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(f, 300.0 * length, 1e-9);
}

// A single-phase two-winding core (type 3): winding 1 from node 1 and
// winding 2 from node 2, both to ground; limbs of area 0.1 and length 2,
// a yoke of area 0.2 and length 1, the B-H curve above.
class UmecCoreTest : public TransformerTest {
 protected:
  static constexpr real kN1 = 500.0, kN2 = 250.0, kAi = 1e-7;
  static constexpr real kMu = 0.01, kArea = 0.1, kLength = 2.0;

  static std::string set_text(real n1, real n2, real ai1, real ai2, integer satenab = 1) {
    auto s = [](real x) {
      std::ostringstream o;
      o << std::setprecision(17) << x;
      return o.str();
    };
    return "-2 1\n 1 0 " + s(n1) + " " + s(ai1) + "\n 2 0 " + s(n2) + " " + s(ai2) +
           "\n 0.1 2.0 0.2 1.0 0 0 0\n 0.01 " + std::to_string(satenab) + "\n 100 1.0 200 1.5 2000 1.7 /\n 0 5 3\n";
  }
  void build(real n1 = kN1, real n2 = kN2, real ai1 = kAi, real ai2 = kAi, integer satenab = 1) {
    allocate(1, 2, kDt);
    ASSERT_TRUE(read(set_text(n1, n2, ai1, ai2, satenab))) << console();
  }

  // Limb, leakage and yoke permeances of the linear core.
  static real limb() { return kMu * kArea / kLength; }
  static real yoke() { return kMu * 0.2 / 1.0; }
  // Flux of limb 1 per ampere-turn of winding 1, winding 2 carrying none:
  // the limb's own reluctance in series with its leakage in parallel to the
  // return through limb 2 (with its leakage) and the yoke.
  static real self_permeance(real ai1, real ai2) {
    const real ext = (limb() + ai2) * yoke() / (limb() + ai2 + yoke());
    return 1.0 / (1.0 / limb() + 1.0 / (ai1 + ext));
  }
};

TEST_F(UmecCoreTest, LinearCoreGivesASymmetricMatrixScalingWithTheInverseSquareOfTheTurns) {
  build(300.0, 300.0, 2e-5, 2e-5);
  const real g11 = temp2::hs(1, 1), g12 = temp2::hs(1, 2), g21 = temp2::hs(2, 1), g22 = temp2::hs(2, 2);
  EXPECT_NEAR(g12, g21, 1e-12 * std::abs(g11));
  EXPECT_NEAR(g11, g22, 1e-12 * g11);
  EXPECT_LT(g12, 0.0);
  EXPECT_GE(g11 * g22 - g12 * g21, -1e-9 * g11 * g22);  // positive semi-definite
  // Y = (dt/2) G is what the network holds.
  EXPECT_NEAR(e_s5::hm(1, 1, 1), 0.5 * kDt * g11, 1e-12 * kDt * g11);

  reset_process_state();
  bind_console(in_, out_);
  build(600.0, 300.0, 2e-5, 2e-5);
  EXPECT_NEAR(temp2::hs(2, 2), 4.0 * temp2::hs(1, 1), 1e-9 * temp2::hs(2, 2));
  // G is N^-1 Peff^-1 N^-1: four times the turns on both sides is 1/16.
  const real g11_600 = temp2::hs(1, 1);
  reset_process_state();
  bind_console(in_, out_);
  build(2400.0, 1200.0, 2e-5, 2e-5);
  EXPECT_NEAR(temp2::hs(1, 1), g11_600 / 16.0, 1e-9 * g11_600);
}

TEST_F(UmecCoreTest, SingularPermeanceNetworkIsADataError) {
  allocate(1, 2, kDt);
  // Without any slope every core branch has zero permeance.
  EXPECT_FALSE(read("-2 1\n 1 0 500 0\n 2 0 250 0\n 0.1 2.0 0.2 1.0 0 0 0\n 0.0 0\n 1 1 /\n 0 5 3\n"));
  EXPECT_TRUE(said("transformer set 1 has a permeance network that cannot be inverted")) << console();
  EXPECT_TRUE(said("Abnormal termination"));
  reset_process_state();
  out_.str("");
  bind_console(in_, out_);
  allocate(1, 2, kDt);
  EXPECT_FALSE(read("-2 1\n 1 0 500 0\n 2 0 250 0\n 0.1 0.0 0.2 1.0 0 0 0\n 0.01 0\n 1 1 /\n 0 5 3\n"));
  EXPECT_TRUE(said("limb or yoke length that is not positive")) << console();
}

// The core network's work vectors hold a limb and a leakage branch per
// winding and one more branch (23 entries): a set of 12 windings is
// refused with a message instead of being written past them.
TEST_F(UmecCoreTest, ASetOfMoreWindingsThanTheCoreNetworkHoldsIsRefused) {
  allocate(1, 2, kDt, 12);
  e_s5::jset = 1;
  e_s5::msiz(1) = 12;
  e_s5::nummag(1) = 1;
  umec::awlm(1) = umec::lwlm(1) = umec::ayok(1) = umec::lyok(1) = 1.0;
  umec::msl1(1) = 0.01;
  umec::cor(1) = 5;
  for (integer k = 1; k <= 12; ++k) {
    umec::nturn(k, 1) = 100.0;
    umec::ai(k, 1) = 1e-5;
  }
  EXPECT_THROW(admf(1, temp2::hs), AbnormalStop);
  EXPECT_TRUE(said("transformer set 1 has 12 windings: a core network holds at most 11")) << console();
}

// Drives the two windings of the core directly (winding 2 at the turns
// ratio, both carrying no current) with v1 = vm cos(w t) from a state
// without flux offset, calling injcal at each instant.
class DrivenLimbTest : public UmecCoreTest {
 protected:
  struct Trace {
    std::vector<real> onsets;  // times at which limb 1 entered saturation
    integer stabck = 0;        // instants with a half-step request
    real largest_injection = 0.0;
    real flux_error = 0.0;     // limb 1 flux against the trapezoidal integral
  };
  Trace drive(real peak_b, integer cycles = 2) {
    build();
    umec::injcur(1) = 1;
    umec::ramp(1) = 1.0;
    const real vm = peak_b * kArea * kN1 * kW / 1000.0;
    const real ratio = kN2 / kN1;
    // The instant before time zero, on the steady flux wave.
    umec::dvolt(1, 1) = vm * std::cos(-kW * kDt);
    umec::dvolt(2, 1) = ratio * umec::dvolt(1, 1);
    umec::dphi(1, 1) = 1000.0 * vm / (kN1 * kW) * std::sin(-kW * kDt);
    umec::dphi(2, 1) = umec::dphi(1, 1);
    real integral = umec::dphi(1, 1);
    real v_before = umec::dvolt(1, 1);
    Trace tr;
    const integer steps = static_cast<integer>(std::lround(cycles / 60.0 / kDt));
    for (integer iii = 0; iii <= steps; ++iii) {
      e_s1::time = iii * kDt;
      const real v1 = vm * std::cos(kW * e_s1::time);
      e_s0::vdc(1, 1) = v1;
      e_s0::vdc(2, 1) = ratio * v1;
      const integer before = umec::satflag(1, 1);
      temp1::stabck(1) = false;
      injcal(1, 1);
      integral += 0.5 * kDt * 1000.0 * (v1 + v_before) / kN1;
      v_before = v1;
      tr.flux_error = std::max(tr.flux_error, std::abs(umec::dphi(1, 1) - integral));
      if (temp1::stabck(1)) ++tr.stabck;
      if (before == 0 && umec::satflag(1, 1) == 1) tr.onsets.push_back(e_s1::time);
      for (integer b = 1; b <= 5; ++b)
        if (peak_b < 1.0) {
          EXPECT_EQ(umec::satflag(b, 1), 0) << b;
        }
      tr.largest_injection = std::max(tr.largest_injection, std::abs(umec::fininjs(1, 1)));
    }
    return tr;
  }
};

TEST_F(DrivenLimbTest, BelowTheKneeNothingSaturates) {
  const Trace tr = drive(0.99);
  EXPECT_TRUE(tr.onsets.empty());
  EXPECT_EQ(tr.stabck, 0);
  EXPECT_EQ(tr.largest_injection, 0.0);
  EXPECT_LT(tr.flux_error, 1e-14);
}

TEST_F(DrivenLimbTest, AboveTheKneeEachPeakSaturatesAndAsksForAHalfStep) {
  const Trace tr = drive(1.01);
  // The flux 1000 vm / (N w) sin(w t) peaks at a quarter and three quarters
  // of each cycle.
  ASSERT_EQ(tr.onsets.size(), 4u);
  const real period = 1.0 / 60.0;
  const real margin = std::acos(1.0 / 1.01) / kW;  // time from the knee to the peak
  for (std::size_t k = 0; k < tr.onsets.size(); ++k) {
    const real peak = (0.25 + 0.5 * static_cast<real>(k)) * period;
    EXPECT_NEAR(tr.onsets[k], peak - margin, 2.0 * kDt) << k;
  }
  // Entering and leaving saturation, limb by limb.
  EXPECT_GE(tr.stabck, 8);
  EXPECT_GT(tr.largest_injection, 0.0);
  EXPECT_LT(tr.flux_error, 1e-14);
}

TEST_F(DrivenLimbTest, WithoutTheEnableGateSaturationInjectsNothing) {
  build();
  umec::injcur(1) = 0;
  umec::ramp(1) = 1.0;
  umec::dphi(1, 1) = umec::dphi(2, 1) = 1.5 * kArea;  // deep in saturation
  injcal(1, 1);
  EXPECT_EQ(umec::satflag(1, 1), 1);
  EXPECT_EQ(umec::fininjs(1, 1), 0.0);
  EXPECT_EQ(umec::fininjs(2, 1), 0.0);
}

// The core in the network: a source of vm cos(w t) or vm sin(w t) behind
// rs at node 1, winding 2 open or loaded with r2 to ground.
class UmecNetworkTest : public UmecCoreTest {
 protected:
  void build_network(real vm, real rs, real r2, bool sine, integer satenab = 1) {
    allocate(1, 2, kDt);
    nettest::Branch src;
    src.from = 1;
    src.r = rs;
    src.e = -1.0;  // a source branch; its EMF is set in every step
    source_ = nettest::add_branch(1, src);
    if (r2 > 0.0) {
      nettest::Branch load;
      load.from = 2;
      load.r = r2;
      nettest::add_branch(1, load);
    }
    ASSERT_TRUE(read(set_text(kN1, kN2, kAi, kAi, satenab))) << console();
    umec::injcur(1) = 1;
    umec::ramp(1) = 1.0;
    vm_ = vm;
    sine_ = sine;
  }
  void run(real seconds, const std::function<void()>& observe) {
    const integer steps = static_cast<integer>(std::lround(seconds / kDt));
    nettest::run(
        steps,
        [&] {
          const real wt = kW * e_s1::time;
          branches::ebr(source_, 1) = -vm_ * (sine_ ? std::sin(wt) : std::cos(wt));
        },
        [&](integer) { observe(); });
  }
  integer source_ = 0;
  real vm_ = 0.0;
  bool sine_ = false;
};

TEST_F(UmecNetworkTest, UnsaturatedMagnetisingCurrentFollowsThePermeances) {
  const real vm = 0.5 * kArea * kN1 * kW / 1000.0;  // half the knee
  build_network(vm, 0.01, 0.0, false);
  real hi = -1e30, lo = 1e30;
  integer step = 0;
  const integer cycle = static_cast<integer>(std::lround(1.0 / 60.0 / kDt));
  run(2.0 / 60.0, [&] {
    if (++step > cycle) {
      hi = std::max(hi, e_s0::cdctr(1, 1));
      lo = std::min(lo, e_s0::cdctr(1, 1));
    }
    EXPECT_EQ(umec::satflag(1, 1), 0);
  });
  const real l11 = kN1 * kN1 * self_permeance(kAi, kAi);
  EXPECT_NEAR((hi - lo) / 2.0, vm / (kW * l11), 2e-3 * vm / (kW * l11));
}

TEST_F(UmecNetworkTest, LoadedSecondaryFollowsTheTurnsRatio) {
  const real vm = 0.5 * kArea * kN1 * kW / 1000.0;
  build_network(vm, 0.01, 250.0, false);
  real v1 = 0.0, v2 = 0.0, i2 = 0.0;
  integer step = 0;
  const integer cycle = static_cast<integer>(std::lround(1.0 / 60.0 / kDt));
  run(2.0 / 60.0, [&] {
    if (++step > cycle) {
      v1 = std::max(v1, e_s0::vdc(1, 1));
      v2 = std::max(v2, std::abs(e_s0::vdc(2, 1)));
      i2 = std::max(i2, std::abs(e_s0::cdctr(2, 1)));
    }
  });
  EXPECT_NEAR(v2 / v1, kN2 / kN1, 0.01 * kN2 / kN1);
  EXPECT_NEAR(i2, v2 / 250.0, 1e-3 * i2);  // the winding carries the load current
}

TEST_F(UmecNetworkTest, EnergisingAtAVoltageZeroDrawsAnInrushOfOnePolarity) {
  // At 0.9 of the knee in steady state; from a voltage zero the flux wave
  // starts at its negative peak and swings towards twice the peak.
  const real vm = 0.9 * kArea * kN1 * kW / 1000.0;
  const real steady = vm / (kW * kN1 * kN1 * self_permeance(kAi, kAi));
  struct Peak {
    real hi = -1e30, lo = 1e30;
  };
  auto cycles = [&](bool sine) {
    reset_process_state();
    bind_console(in_, out_);
    build_network(vm, 20.0, 0.0, sine);
    std::vector<Peak> per_cycle(6);
    integer step = 0;
    const integer cycle = static_cast<integer>(std::lround(1.0 / 60.0 / kDt));
    real flux = 0.0;
    run(6.0 / 60.0, [&] {
      Peak& p = per_cycle[static_cast<std::size_t>(std::min<integer>(step / cycle, 5))];
      ++step;
      p.hi = std::max(p.hi, e_s0::cdctr(1, 1) + umec::fininjs(1, 1));
      p.lo = std::min(p.lo, e_s0::cdctr(1, 1) + umec::fininjs(1, 1));
      flux = std::max(flux, umec::dphi(1, 1));
    });
    return std::make_pair(per_cycle, flux);
  };
  const auto [inrush, flux_zero] = cycles(true);
  EXPECT_GT(flux_zero / kArea, 1.6);  // towards twice the steady peak of 0.9
  EXPECT_GT(inrush[0].hi, 20.0 * steady);
  EXPECT_GT(inrush[0].hi, 10.0 * std::abs(inrush[0].lo));  // one polarity
  EXPECT_LT(inrush[5].hi, 0.8 * inrush[0].hi);             // decaying with the resistance
  const auto [calm, flux_peak] = cycles(false);
  EXPECT_LT(flux_peak / kArea, 1.0);
  for (const Peak& p : calm) EXPECT_LT(std::max(p.hi, -p.lo), 1.2 * steady);
}

// Deep in saturation with the second winding open, then the saturation
// ramped out: from then on the core is its linear self at the fluxes it
// reached, its currents G N phi / 1000 of the fluxes (the offset that
// saturation left in the winding currents kept), and the network holds
// the linear winding matrix again.
TEST_F(UmecNetworkTest, SaturationRampedOutLeavesTheLinearCoreAtItsFlux) {
  const real vm = 1.8 * kArea * kN1 * kW / 1000.0;
  build_network(vm, 20.0, 0.0, true);
  const Mat g = {{temp2::hs(1, 1), temp2::hs(1, 2)}, {temp2::hs(2, 1), temp2::hs(2, 2)}};  // G (1/H)
  const Mat y_linear = block(e_s5::hm, 1, 2);
  integer step = 0, saturated = 0;
  const integer cycle = static_cast<integer>(std::lround(1.0 / 60.0 / kDt));
  real worst = 0.0, peak = 0.0;
  run(4.0 / 60.0, [&] {
    if (++step == 2 * cycle) {
      umec::injcur(1) = 0;
      umec::ramp(1) = 0.0;
    }
    if (step < 2 * cycle) {
      if (umec::satflag(1, 1) == 1) ++saturated;
      return;
    }
    if (step < 2 * cycle + 2) return;
    // The limb fluxes of the instant just solved, and the core's currents.
    real phi[2];
    for (integer w = 1; w <= 2; ++w)
      phi[w - 1] = umec::dphi(w, 1) + 0.5 * kDt * 1000.0 * (e_s0::vdc(w, 1) + umec::dvolt(w, 1)) / (w == 1 ? kN1 : kN2);
    for (integer w = 1; w <= 2; ++w) {
      const real want = 0.001 * (g[w - 1][0] * kN1 * phi[0] + g[w - 1][1] * kN2 * phi[1]);
      const real got = e_s0::cdctr(w, 1) + umec::fininjs(w, 1);
      worst = std::max(worst, std::abs(got - want));
      peak = std::max(peak, std::abs(want));
    }
  });
  EXPECT_GT(saturated, cycle / 10);
  EXPECT_GT(peak, 0.0);
  EXPECT_LT(worst, 1e-9 * peak);
  expect_near(block(e_s5::hm, 1, 2), y_linear, 1e-15, "hm");
}

// Energised at a voltage zero to 1.8 times the knee, the second winding
// open, loaded or short-circuited: every voltage stays within the source's
// reach (winding 2 at most the turns ratio of the source peak, with room
// for the trapezoidal alternation after the knees). Short-circuited, the
// core hardly saturates and the windings' ampere-turns balance but for the
// small magnetising current, N1 i1 + N2 i2 ~ 0.
TEST_F(UmecNetworkTest, DeepEnergisationStaysBoundedWithTheSecondWindingOpenLoadedOrShorted) {
  const real vm = 1.8 * kArea * kN1 * kW / 1000.0;
  for (const real r2 : {0.0, 250.0, 1e-3}) {
    SCOPED_TRACE(r2);
    reset_process_state();
    bind_console(in_, out_);
    build_network(vm, 20.0, r2, true);
    real v1 = 0.0, v2 = 0.0, i1 = 0.0, unbalance = 0.0;
    integer saturated = 0;
    run(6.0 / 60.0, [&] {
      v1 = std::max(v1, std::abs(e_s0::vdc(1, 1)));
      v2 = std::max(v2, std::abs(e_s0::vdc(2, 1)));
      const real a = e_s0::cdctr(1, 1) + umec::fininjs(1, 1), b = e_s0::cdctr(2, 1) + umec::fininjs(2, 1);
      i1 = std::max(i1, std::abs(a));
      unbalance = std::max(unbalance, std::abs(kN1 * a + kN2 * b));
      if (umec::satflag(1, 1) == 1) ++saturated;
    });
    EXPECT_LT(v1, 1.01 * vm);
    EXPECT_LT(v2, 1.5 * vm * kN2 / kN1);
    if (r2 > 0.0 && r2 < 1.0) {
      EXPECT_LT(unbalance, 0.01 * kN1 * i1);
    } else {
      EXPECT_GT(saturated, 0);
    }
  }
}

// Every core type in the network on its linear segment, against the
// magnetic circuit drawn from the core's shape: each phase is a stack of
// its windings' limbs from the bottom yoke (the reference) to a top node,
// and the further branches join the top nodes to each other or to the
// reference. The leakage paths are negligible, so every limb of a phase
// carries the phase flux that its windings' voltages integrate to; the top
// nodes' magnetic potentials follow from flux balance there, the phase mmf
// is the potential of its top node plus the drops along its limbs, and
// each further branch carries its permeance times its potential difference.
class CoreTypeTest : public TransformerTest {
 protected:
  static constexpr real kMu = 0.01, kAwlm = 0.1, kLwlm = 2.0, kAyok = 0.2, kLyok = 1.0;
  static constexpr real kAol = 0.1, kLol = 3.0, kZes = 1e-5, kLeak = 1e-9;
  static constexpr real kLimb = kMu * kAwlm / kLwlm, kYoke = kMu * kAyok / kLyok, kOuter = kMu * kAol / kLol;

  // A further branch from top node `from` to top node `to` (0: the bottom
  // yoke) with permeance p.
  struct Path {
    integer branch, from, to;
    real p;
  };
  // One row of the incidence table: the branches whose flux arrives at a
  // core node and those whose flux leaves it.
  struct Node {
    std::vector<integer> in, out;
  };
  struct Core {
    integer type, bn;
    std::vector<real> turns;
    std::vector<std::vector<integer>> phases;  // the windings of each phase
    std::vector<Path> paths;
    std::vector<Node> nodes;
  };

  static std::string set_text(const Core& c) {
    auto s = [](real x) {
      std::ostringstream o;
      o << std::setprecision(17) << x;
      return o.str();
    };
    const std::size_t n = c.turns.size();
    std::string t = "-" + std::to_string(n) + " 1\n";
    for (std::size_t k = 1; k <= n; ++k) t += " " + std::to_string(k) + " 0 " + s(c.turns[k - 1]) + " " + s(kLeak) + "\n";
    t += " " + s(kAwlm) + " " + s(kLwlm) + " " + s(kAyok) + " " + s(kLyok) + " " + s(kAol) + " " + s(kLol) + " " +
         s(kZes) + "\n 0.01 1\n 100 1.0 200 1.5 2000 1.7 /\n 0 " + std::to_string(c.bn) + " " +
         std::to_string(c.type) + "\n";
    return t;
  }

  // Magnetic potentials of the top nodes for the phase fluxes.
  static std::vector<real> potentials(const Core& c, const std::vector<real>& flux) {
    const std::size_t m = c.phases.size();
    Mat k = zeros(m);
    for (const Path& q : c.paths) {
      const auto a = static_cast<std::size_t>(q.from - 1);
      k[a][a] += q.p;
      if (q.to > 0) {
        const auto b = static_cast<std::size_t>(q.to - 1);
        k[b][b] += q.p;
        k[a][b] -= q.p;
        k[b][a] -= q.p;
      }
    }
    const Mat ki = inverse(k);
    std::vector<real> u(m, 0.0);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) u[i] += ki[i][j] * flux[j];
    return u;
  }
};

TEST_F(CoreTypeTest, EachCoreTypeFollowsItsMagneticCircuitOnTheLinearSegment) {
  using P = Path;
  const std::vector<Core> cores = {
      {0, 15, {500, 250, 500, 250, 500, 250}, {{1, 2}, {3, 4}, {5, 6}},
       {P{13, 1, 0, kYoke}, P{14, 2, 0, kYoke}, P{15, 3, 0, kYoke}},
       {{{1}, {7, 13}}, {{2, 7}, {1, 8}}, {{3}, {9, 14}}, {{4, 9}, {3, 10}}, {{5}, {11, 15}}, {{6, 11}, {5, 12}}}},
      {1, 17, {500, 250, 500, 250, 500, 250}, {{1, 2}, {3, 4}, {5, 6}},
       {P{13, 1, 2, kYoke}, P{14, 3, 2, kYoke}, P{15, 1, 0, kZes}, P{16, 2, 0, kZes}, P{17, 3, 0, kZes}},
       {{{1}, {7, 13, 15}},
        {{2, 7}, {1, 8}},
        {{3, 13, 14}, {9, 16}},
        {{4, 9}, {3, 10}},
        {{5}, {11, 14, 17}},
        {{6, 11}, {5, 12}}}},
      {2, 19, {500, 250, 500, 250, 500, 250}, {{1, 2}, {3, 4}, {5, 6}},
       {P{13, 1, 2, kYoke}, P{14, 3, 2, kYoke}, P{15, 1, 0, kOuter}, P{17, 3, 0, kOuter}, P{16, 2, 0, kZes},
        P{18, 1, 0, kZes}, P{19, 3, 0, kZes}},
       {{{1}, {7, 13, 15, 18}},
        {{2, 7}, {1, 8}},
        {{3, 13, 14}, {9, 16}},
        {{4, 9}, {3, 10}},
        {{5}, {11, 14, 17, 19}},
        {{6, 11}, {5, 12}}}},
      {3, 5, {500, 250}, {{1, 2}}, {P{5, 1, 0, kYoke}}, {{{1}, {3, 5}}, {{2, 3}, {1, 4}}}},
      {4, 7, {500, 250, 125}, {{1, 2, 3}}, {P{7, 1, 0, kYoke}}, {{{1}, {4, 7}}, {{2, 4}, {1, 5}}, {{3, 5}, {2, 6}}}},
      {5, 9, {500, 250, 125, 400}, {{1, 2, 3, 4}}, {P{9, 1, 0, kYoke}},
       {{{1}, {5, 9}}, {{2, 5}, {1, 6}}, {{3, 6}, {2, 7}}, {{4, 7}, {3, 8}}}},
  };
  for (const Core& c : cores) {
    SCOPED_TRACE("core type " + std::to_string(c.type));
    reset_process_state();
    bind_console(in_, out_);
    const auto n = static_cast<integer>(c.turns.size());
    allocate(1, n, kDt, n);
    // The first winding of each phase driven from a source behind 0.01 ohm
    // at 0.4 of the knee (the flux starts at zero and swings to 0.8 of it),
    // the three phases 120 degrees apart; the other windings are open.
    const real vm = 0.4 * kAwlm * c.turns[0] * kW / 1000.0;
    std::vector<integer> sources;
    for (const auto& ph : c.phases) {
      nettest::Branch src;
      src.from = ph[0];
      src.r = 0.01;
      src.e = -1.0;
      sources.push_back(nettest::add_branch(1, src));
    }
    ASSERT_TRUE(read(set_text(c))) << console();
    umec::injcur(1) = 1;
    umec::ramp(1) = 1.0;

    // The winding currents of the instant before: the core's fluxes of an
    // instant are formed at the start of the next step.
    std::vector<real> i_before(c.turns.size(), 0.0);
    real worst_ratio = 0.0, worst_mmf = 0.0, worst_path = 0.0, worst_balance = 0.0;
    real peak_mmf = 0.0, peak_path = 0.0, peak_flux = 0.0;
    integer saturated = 0;
    const integer steps = static_cast<integer>(std::lround(2.0 / 60.0 / kDt));
    nettest::run(
        steps,
        [&] {
          for (std::size_t p = 0; p < sources.size(); ++p)
            branches::ebr(sources[p], 1) =
                -vm * std::sin(kW * e_s1::time - 2.0 * std::numbers::pi * static_cast<real>(p) / 3.0);
        },
        [&](integer iii) {
          for (integer b = 1; b <= c.bn; ++b) saturated += umec::satflag(b, 1);
          // No-load ratio of every pair of windings of a phase.
          for (const auto& ph : c.phases)
            for (integer k : ph) {
              const real want = e_s0::vdc(ph[0], 1) * c.turns[static_cast<std::size_t>(k - 1)] / c.turns[ph[0] - 1];
              worst_ratio = std::max(worst_ratio, std::abs(e_s0::vdc(k, 1) - want) / vm);
            }
          if (iii > 0) {
            std::vector<real> flux;
            for (const auto& ph : c.phases) flux.push_back(umec::dphi(ph[0], 1));
            const std::vector<real> u = potentials(c, flux);
            for (std::size_t p = 0; p < c.phases.size(); ++p) {
              real mmf = 0.0;
              for (integer k : c.phases[p]) mmf += 1000.0 * c.turns[static_cast<std::size_t>(k - 1)] * i_before[k - 1];
              const real want = u[p] + static_cast<real>(c.phases[p].size()) * flux[p] / kLimb;
              worst_mmf = std::max(worst_mmf, std::abs(mmf - want));
              peak_mmf = std::max(peak_mmf, std::abs(want));
            }
            for (const Path& q : c.paths) {
              const real want = q.p * (u[q.from - 1] - (q.to > 0 ? u[q.to - 1] : 0.0));
              worst_path = std::max(worst_path, std::abs(umec::dphi(q.branch, 1) - want));
              peak_path = std::max(peak_path, std::abs(want));
            }
            for (const Node& node : c.nodes) {
              real sum = 0.0;
              for (integer b : node.in) sum += umec::dphi(b, 1);
              for (integer b : node.out) sum -= umec::dphi(b, 1);
              worst_balance = std::max(worst_balance, std::abs(sum));
            }
            for (real f : flux) peak_flux = std::max(peak_flux, std::abs(f));
          }
          for (integer k = 1; k <= n; ++k) i_before[k - 1] = e_s0::cdctr(k, 1);
        });
    EXPECT_EQ(saturated, 0);
    EXPECT_GT(peak_flux, 0.7 * kAwlm);
    // The leakage paths, 2e-6 of a limb's permeance, are what is left.
    EXPECT_LT(worst_ratio, 2e-5);
    EXPECT_LT(worst_mmf, 2e-5 * peak_mmf);
    EXPECT_LT(worst_path, 2e-5 * peak_path);
    EXPECT_LT(worst_balance, 1e-9 * peak_flux);
    EXPECT_EQ(umec::fininjs(1, 1), 0.0);
  }
}


}  // namespace
}  // namespace karvo
