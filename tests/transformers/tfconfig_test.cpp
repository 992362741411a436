// Transformer configuration routines: nameplate sets with a magnetising
// branch and ideal ones against their circuit quantities, the correction
// of the conductance matrix, the UMEC nameplate core, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transformers/tfconfig.h"
#include "tests/transformers/xfmr_fixture.h"

namespace karvo {
namespace {

constexpr real kDt = 50e-6;
constexpr real kW = 6.283185307179586 * 60.0;

class TfConfigTest : public TransformerTest {
 protected:
  // Declares one R-L set of n windings, winding k from node k to ground.
  void declare(integer n) {
    allocate(1, n, kDt);
    std::string text = std::to_string(n) + " 0\n";
    for (integer k = 1; k <= n; ++k) {
      text += " " + std::to_string(k) + " 0";
      for (integer j = 1; j < k; ++j) text += " 0 0.5";
      text += " 0.001 1.0\n";
    }
    ASSERT_TRUE(read(text)) << console();
    e_s1::delt = kDt;
  }
  // G = (2/dt) Y of a set formed without resistance.
  static Mat g_of(integer n) { return scale(block(e_s5::hm, 1, n), 2.0 / kDt); }
  static std::vector<real> times(const Mat& a, const std::vector<real>& v) {
    std::vector<real> r(a.size(), 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
      for (std::size_t j = 0; j < a.size(); ++j) r[i] += a[i][j] * v[j];
    return r;
  }
  bool stops(const std::function<void()>& call) {
    try {
      call();
    } catch (const AbnormalStop&) {
      return true;
    }
    return false;
  }
};

TEST_F(TfConfigTest, NameplateWithMagnetisingBranchGivesItsCircuitQuantities) {
  declare(2);
  const real mva = 100.0, v1 = 230.0, v2 = 115.0, x = 0.1, im = 1.0, cu = 0.005;
  e_tf2w_cfg(1, 0, mva, 60.0, x, cu, v1, v2, im);
  const real l1 = rt_config::tfdata(2, 1), m12 = rt_config::tfdata(2, 2), l2 = rt_config::tfdata(4, 2);
  const real r1 = rt_config::tfdata(1, 1), r2 = rt_config::tfdata(3, 2);
  const real i1 = mva / v1, i2 = mva / v2, z1 = v1 / i1;
  EXPECT_NEAR(l1 / l2, 4.0, 1e-12);
  EXPECT_NEAR(v1 / (kW * l1) / i1, 0.0100, 1e-12);                      // open-circuit current
  EXPECT_NEAR(kW * (l1 - m12 * m12 / l2) / z1, 0.099975, 1e-12);        // short-circuit reactance
  EXPECT_NEAR(r1 * i1 * i1 + r2 * i2 * i2, cu * mva, 1e-9 * cu * mva);  // copper loss at rated current
  // Y = (R + 2L/dt)^-1 and S = I - 2 Y R.
  const Mat z = {{r1 + 2.0 * l1 / kDt, 2.0 * m12 / kDt}, {2.0 * m12 / kDt, r2 + 2.0 * l2 / kDt}};
  const Mat y = inverse(z);
  expect_near(block(e_s5::hm, 1, 2), y, 1e-9, "Y");
  expect_near(block(e_s5::sm, 1, 2), add(identity(2), mul(y, {{r1, 0.0}, {0.0, r2}}), -2.0), 1e-9, "S");
  // The conductance matrix holds the new Y alone: as if the section had
  // declared these R and L.
  const real configured[3] = {gm(1, 1, 1), gm(1, 1, 2), gm(1, 2, 2)};
  reset_process_state();
  bind_console(in_, out_);
  allocate(1, 2, kDt);
  auto s = [](real v) {
    std::ostringstream o;
    o << std::setprecision(17) << v;
    return o.str();
  };
  ASSERT_TRUE(read("2 0\n 1 0 " + s(r1) + " " + s(l1) + "\n 2 0 0 " + s(m12) + " " + s(r2) + " " + s(l2) + "\n"))
      << console();
  EXPECT_NEAR(gm(1, 1, 1), configured[0], 1e-9 * std::abs(configured[0]));
  EXPECT_NEAR(gm(1, 1, 2), configured[1], 1e-9 * std::abs(configured[0]));
  EXPECT_NEAR(gm(1, 2, 2), configured[2], 1e-9 * std::abs(configured[2]));
}

TEST_F(TfConfigTest, IdealFormsBalanceTheirRatedVoltages) {
  struct Case {
    integer n;
    std::vector<real> v;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {2, {230.0, 115.0}, [] { e_tf2w_cfg(1, 1, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0); }},
      {3, {230.0, 115.0, 13.8}, [] { e_tf3w_cfg(1, 1, 100.0, 60.0, 0.1, 0.12, 0.08, 0.0, 230.0, 115.0, 13.8, 1.0); }},
      {4,
       {230.0, 115.0, 13.8, 24.0},
       [] {
         e_tf4w2_cfg(1, 1, 100.0, 60.0, 0.1, 0.12, 0.14, 0.08, 0.09, 0.11, 0.0, 230.0, 115.0, 13.8, 24.0, 1.0);
       }},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    declare(c.n);
    c.call();
    const Mat g = g_of(c.n);
    const std::vector<real> r = times(g, c.v);
    for (integer i = 0; i < c.n; ++i) EXPECT_NEAR(r[static_cast<std::size_t>(i)], 0.0, 1e-9 * g[0][0] * c.v[0]) << c.n;
    expect_near(block(e_s5::sm, 1, c.n), identity(static_cast<std::size_t>(c.n)), 1e-15, "S");
  }
  // Two windings: winding 2 shorted leaves 1/G11 = X Z1 / w.
  reset_process_state();
  bind_console(in_, out_);
  declare(2);
  e_tf2w_cfg(1, 1, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0);
  const Mat g = g_of(2);
  const real z1 = 230.0 * 230.0 / 100.0;
  EXPECT_NEAR(kW / g[0][0], 0.1 * z1, 1e-9 * z1);
  // idealymatrix for two windings gives the same G.
  const real v[2] = {230.0, 115.0}, x[1] = {0.1};
  real gi[4];
  idealymatrix(2, 60.0, 100.0, v, x, gi);
  for (integer j = 0; j < 2; ++j)
    for (integer i = 0; i < 2; ++i) EXPECT_NEAR(gi[j * 2 + i], g[i][j], 1e-9 * g[0][0]) << i << j;
}

TEST_F(TfConfigTest, AutoTransformerIsTheSameSeenFromBothSides) {
  declare(2);
  // Series winding 230 - 115 kV, common winding 115 kV; X = 0.1 HV to LV.
  e_tf2wa_cfg(1, 1, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0);
  const Mat g = g_of(2);
  const real vs = 115.0, vl = 115.0;
  // Open circuit: the windings' voltages stand in the ratio of their ratings.
  const std::vector<real> r = times(g, {vs, vl});
  EXPECT_NEAR(r[0], 0.0, 1e-9 * g[0][0] * vs);
  // HV to LV shorted: the series winding with the common winding shorted
  // carries X on the HV base.
  const real zh = 230.0 * 230.0 / 100.0;
  const real xs_ohm = kW / g[0][0];
  EXPECT_NEAR(xs_ohm, 0.1 * zh, 1e-9 * zh);
  const real xl_ohm = kW / g[1][1];  // seen from the common winding
  EXPECT_NEAR(xs_ohm / xl_ohm, (vs / vl) * (vs / vl), 1e-12);
  EXPECT_EQ(rt_config::nrtcf, 3);
}

TEST_F(TfConfigTest, ASetConfiguredTwiceKeepsOnlyTheSecondStamp) {
  declare(2);
  e_tf2w_cfg(1, 0, 100.0, 60.0, 0.2, 0.004, 230.0, 115.0, 1.0);
  const real once[3] = {gm(1, 1, 1), gm(1, 1, 2), gm(1, 2, 2)};
  reset_process_state();
  bind_console(in_, out_);
  declare(2);
  e_tf2w_cfg(1, 1, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0);
  e_tf2w_cfg(1, 0, 100.0, 60.0, 0.2, 0.004, 230.0, 115.0, 1.0);
  EXPECT_NEAR(gm(1, 1, 1), once[0], 1e-9 * std::abs(once[0]));
  EXPECT_NEAR(gm(1, 1, 2), once[1], 1e-9 * std::abs(once[0]));
  EXPECT_NEAR(gm(1, 2, 2), once[2], 1e-9 * std::abs(once[2]));
}

// A mode other than 1, 2 or 3 fills nothing: the set keeps no admittance,
// its stamp leaves the conductance matrix (which held nothing else), hm is
// zero and sm the identity, so the windings carry their currents on.
TEST_F(TfConfigTest, AModeOtherThanOneTwoOrThreeTakesTheSetOutOfTheNetwork) {
  for (integer mode : {0, 4, -1}) {
    reset_process_state();
    bind_console(in_, out_);
    declare(2);
    ASSERT_NE(gm(1, 1, 2), 0.0);
    karvo_settfparm(1, mode);
    for (integer i = 1; i <= 2; ++i)
      for (integer j = 1; j <= 2; ++j) {
        EXPECT_NEAR(gm(1, i, j), 0.0, 1e-15) << mode << " gm " << i << j;
        EXPECT_EQ(e_s5::hm(i, j, 1), 0.0) << mode;
        EXPECT_EQ(e_s5::sm(i, j, 1), i == j ? 1.0 : 0.0) << mode;
      }
    EXPECT_FALSE(said("Abnormal termination")) << console();
  }
}

TEST_F(TfConfigTest, UmecNameplateCoreHasTheRatedMagnetisingInductance) {
  allocate(1, 2, kDt);
  ASSERT_TRUE(read("-2 1\n 1 0 100 0.1\n 2 0 200 0.1\n 1 1 1 1 1 1 0\n 0.01 0\n 1 1 /\n 0 5 3\n")) << console();
  e_s1::delt = kDt;
  const real mva = 100.0, v1 = 230.0, v2 = 115.0, im = 1.0;
  umec2w_cfg(1, mva, 60.0, 0.1, v1, v2, im, 1.0, 1.0);
  const Mat l = inverse(g_of(2));
  const real z1 = v1 * v1 / mva;
  EXPECT_NEAR(l[0][0], z1 / (kW * 0.01 * im), 0.01 * z1 / (kW * 0.01 * im));
  EXPECT_EQ(umec::nturn(1, 1), v1);
  EXPECT_EQ(umec::nturn(2, 1), v2);
  EXPECT_EQ(umec::lyok(1), 2.0);
}

TEST_F(TfConfigTest, FourWindingsShareTheCopperLossAndCoupledPiSetsTakeTheirMatrices) {
  declare(4);
  const real mva = 50.0, cu = 0.008;
  const real v[4] = {230.0, 115.0, 13.8, 24.0};
  e_tf4w_cfg(1, mva, 60.0, 0.1, 0.12, 0.14, 0.08, 0.09, 0.11, cu, v[0], v[1], v[2], v[3], 1.0);
  for (integer k = 1; k <= 4; ++k) {
    const real ik = mva / v[k - 1];
    EXPECT_NEAR(e_s5tap::rorig(k, k, 1), 0.25 * cu * mva / (ik * ik), 1e-12) << k;
  }
  reset_process_state();
  bind_console(in_, out_);
  declare(3);
  // Mode 2 with self and mutual R-L terms: Y = (R + 2L/dt)^-1 of the full
  // balanced matrices.
  coupled_pi3_tf_cfg(1, 2, 0.5, 0.1, 0.1, 0.04);
  Mat z = zeros(3);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) z[i][j] = i == j ? 0.5 + 2.0 * 0.1 / kDt : 0.1 + 2.0 * 0.04 / kDt;
  expect_near(block(e_s5::hm, 1, 3), inverse(z), 1e-9, "Y");
}

TEST_F(TfConfigTest, UmecCoreWithoutCurveDataGoesOnLinear) {
  allocate(1, 2, kDt);
  ASSERT_TRUE(read("-2 1\n 1 0 100 0.1\n 2 0 200 0.1\n 1 1 1 1 1 1 0\n 0.01 1\n 100 1.0 200 1.5 /\n 0 5 3\n"))
      << console();
  e_s1::delt = kDt;
  EXPECT_EQ(umec::satenab(1), 1);
  for (integer p = 1; p <= 20; ++p) rt_config::umecsatdata(p) = 0.0;  // no curve staged
  umec2w_cfg(1, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.0, 1.0);
  EXPECT_EQ(umec::satenab(1), 0);
  EXPECT_TRUE(said("BH curve has no data, Saturation disabled")) << console();
  // The staged slope stays: the rated magnetising inductance as before.
  EXPECT_NEAR(umec::msl1(1), (2.0 + 2.0) / (230.0 * kW * 0.01 * 100.0 / 230.0), 1e-15);
}

TEST_F(TfConfigTest, RefusalsStopWithTheComponentName) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;
    const char* component;
  };
  const std::vector<Case> cases = {
      {"HvTooSmall", [] { e_tf2wa_cfg(1, 1, 100.0, 60.0, 0.1, 0.0, 116.0, 115.0, 1.0); },
       "Voltage rating at HV side is too small", "AUTO_TF_2WDG"},
      {"LvTooSmall", [] { e_tf2wa_cfg(1, 1, 100.0, 60.0, 0.1, 0.0, 52.0, 1.0, 1.0); },
       "Voltage rating at LV side is too small", "AUTO_TF_2WDG"},
      {"AutoMva", [] { e_tf2wa_cfg(1, 1, 0.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0); },
       "Unrealistic Transformer MVA Rating.", "AUTO_TF_2WDG"},
      {"Voltage", [] { e_tf2w_cfg(1, 1, 100.0, 60.0, 0.1, 0.0, 230.0, 0.0, 1.0); },
       "Unrealistic Transformer Voltage Rating.", "TF_2WDG"},
      {"Leakage", [] { e_tf2w_cfg(1, 1, 100.0, 60.0, 0.0, 0.0, 230.0, 115.0, 1.0); },
       "Unrealistic Transformer Leakage Value.", "TF_2WDG"},
      {"MagnetisingZero", [] { e_tf2w_cfg(1, 0, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 0.0); },
       "Unrealistic Transformer Magnetising Current.", "TF_2WDG"},
      {"FrequencyZero", [] { e_tf2w_cfg(1, 0, 100.0, 0.0, 0.1, 0.0, 230.0, 115.0, 1.0); },
       "Unrealistic Transformer Frequency.", "TF_2WDG"},
      {"SetOutside", [] { e_tf2w_cfg(2, 1, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0); },
       "Transformer set 2 is not a set of this case.", "TF_2WDG"},
      {"WindingCount", [] { e_tf3w_cfg(1, 1, 100.0, 60.0, 0.1, 0.1, 0.1, 0.0, 230.0, 115.0, 13.8, 1.0); },
       "Transformer set 1 is not declared with 3 windings.", "TF_3WDG"},
      {"NotAUmecSet", [] { umec2w_cfg(1, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.0, 1.0); },
       "not declared with a suitable UMEC core", "UMEC_TF_2WDG"},
      {"CoreModeWithoutCore", [] { karvo_settfparm(1, 3); },
       "Transformer set 1 has no saturable core: configuration mode 3 needs a set declared in the UMEC form.",
       "TRANSFORMER"},
      {"IdealSingular",
       [] {
         const real v[3] = {1.0, 1.0, 1.0}, x[3] = {0.0, 0.1, 0.1};  // A = [[.1, .1], [.1, .1]]
         real g[9];
         idealymatrix(3, 60.0, 1.0, v, x, g);
       },
       "Unrealisable Transformer Leakage Values", "TRANSFORMER"},
  };
  for (const Case& c : cases) {
    reset_process_state();
    out_.str("");
    bind_console(in_, out_);
    declare(2);
    const real hm11 = e_s5::hm(1, 1, 1);
    EXPECT_TRUE(stops(c.call)) << c.name;
    EXPECT_TRUE(said(c.text)) << c.name << console();
    EXPECT_TRUE(said(c.component)) << c.name;
    EXPECT_EQ(e_s5::hm(1, 1, 1), hm11) << c.name;  // the set is left as it was
    EXPECT_FALSE(said("DSMINT")) << c.name;         // no core error in its place
  }
}

}  // namespace
}  // namespace karvo
