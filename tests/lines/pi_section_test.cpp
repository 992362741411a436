// Coupled PI sections: the branch values of both configuration routines in
// every input form against the per-length R, L and C they describe, the
// sequence transformation, the presence flags and the refused data.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/units.h"
#include "engine/lines/pi_section.h"
#include "engine/run/reset.h"

namespace karvo {
namespace {

// Calls the two PI-section configuration routines directly and compares their branch values with
// figures worked out here from per-length R, L and C. Three-phase results come back in a Pi3,
// while the two-circuit mutual routine writes into out_r, out_l, out_c and out_flag, which each
// call overwrites. Bad input goes through a table of deferred calls, each of which must throw and
// leave its message on the console. The fixture resets the process state around each test and
// binds the console to string streams, which is what makes the messages searchable.
constexpr real kW = 6.283185307179586 * 60.0;
constexpr real kThird = 0.333333333333333;

class PiSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
  }
  void TearDown() override { reset_process_state(); }
  // Searches everything printed since the test began, so a false result covers all earlier calls
  // in that test, not just the last one.
  bool said(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

  std::istringstream in_;
  std::ostringstream out_;
};

struct Pi3 {
  real r_self = 0, l_self = 0, c_phase = 0, r_mutual = 0, l_mutual = 0, c_ground = 0;
  // Starting at -1, a flag left unwritten fails a comparison with 0 as well as one with 1.
  integer has_rm = -1, has_lm = -1, has_cg = -1, has_cp = -1;
};

// The meaning of p and z depends on the form: resistance first, then an inductive or travel-time
// datum, then a capacitive or surge-impedance one. With zero_mode 1, z holds estimation factors
// instead.
Pi3 pi3(integer form, integer self_mode, integer zero_mode, real kv, real mva, real f, real length,
        const std::array<real, 3>& p, const std::array<real, 3>& z) {
  Pi3 o;
  pi3_section_cfg(form, self_mode, zero_mode, kv, mva, f, length, p[0], p[1], p[2], z[0], z[1], z[2], o.r_self,
                  o.l_self, o.c_phase, o.r_mutual, o.l_mutual, o.c_ground, o.has_rm, o.has_lm, o.has_cg, o.has_cp);
  return o;
}

// Per-length R (ohm), L (H) and C (F) written in input form `form` of
// pi3_section_cfg at 60 Hz, base impedance zb, over `length`.
std::array<real, 3> pi3_data(integer form, real zb, real length, real r, real l, real c) {
  switch (form) {
    case 0:
      return {r / zb, kW * l / zb, 1.0 / (kW * c * zb)};
    // Form 1 is in ohms, with the capacitive reactance in megohms: 12e-9 F at 60 Hz gives 1e-6 /
    // 4.524e-6 = 0.221.
    case 1:
      return {r, kW * l, 1e-6 / (kW * c)};
    // The only form whose datum depends on length, because the travel time covers the whole
    // section. For 0.9e-3 H, 12e-9 F and length 50 it is 0.164 ms, with a surge impedance of 273.9
    // ohm.
    case 2:  // travel time of the section (ms) and surge impedance
      return {r, std::sqrt(l * c) * length * 1000.0, std::sqrt(l / c)};
    // Form 3 differs from form 0 only in the third datum, which is the per-unit susceptance rather
    // than its reciprocal, the reactance.
    default:
      return {r / zb, kW * l / zb, kW * c * zb};
  }
}

TEST_F(PiSectionTest, EveryFormGivesTheSectionValuesOfItsSequenceData) {
  // The base impedance is 230 * 230 / 100 = 529 ohm.
  const real kv = 230.0, mva = 100.0, zb = kv * kv / mva, length = 50.0;
  // Positive and zero sequence per unit length.
  const real r1 = 0.03, l1 = 0.9e-3, c1 = 12e-9;
  const real r0 = 0.25, l0 = 3.1e-3, c0 = 7e-9;
  for (integer form = 0; form <= 3; ++form) {
    for (integer self_mode : {0, 1}) {
      SCOPED_TRACE("form " + std::to_string(form) + " self " + std::to_string(self_mode));
      const Pi3 o = pi3(form, self_mode, 0, kv, mva, 60.0, length, pi3_data(form, zb, length, r1, l1, c1),
                        pi3_data(form, zb, length, r0, l0, c0));
      // The tolerance is relative because the results range from about 0.04 to 5.
      auto near = [](real got, real want) { EXPECT_NEAR(got, want, 1e-9 * std::abs(want)); };
      // Self mode 0 keeps the positive-sequence value in the self branch and mode 1 gives the full
      // phase value. They differ by the mutual term: for R, 5.167 - 3.667 = 1.5 ohm, which is r1 *
      // length.
      if (self_mode == 0) {
        near(o.r_self, r1 * length);
        near(o.l_self, l1 * length);
      } else {
        near(o.r_self, (2 * r1 + r0) / 3 * length);
        near(o.l_self, (2 * l1 + l0) / 3 * length);
      }
      near(o.r_mutual, (r0 - r1) / 3 * length);
      near(o.l_mutual, (l0 - l1) / 3 * length);
      // Microfarad at each end: half the section's capacitance.
      near(o.c_ground, c0 * length / 2 * 1e6);
      // The order is reversed compared with R and L, since C+ is the ground capacitance plus three
      // times the one between phases: 12 = 7 + 3 * 5/3 nF.
      near(o.c_phase, (c1 - c0) / 3 * length / 2 * 1e6);
      EXPECT_EQ(o.has_rm, 1);
      EXPECT_EQ(o.has_lm, 1);
      EXPECT_EQ(o.has_cg, 1);
      EXPECT_EQ(o.has_cp, 1);
    }
  }
  EXPECT_FALSE(said("Resistance[0]"));
}

TEST_F(PiSectionTest, TravelTimeAndSurgeImpedanceForm) {
  // 1 ms and 400 ohm over a length of 100, the same in both sequences.
  const Pi3 o = pi3(2, 0, 0, 0.0, 0.0, 60.0, 100.0, {0.0, 1.0, 400.0}, {0.0, 1.0, 400.0});
  // L is surge impedance times travel time, 400 * 1e-3 = 0.4 H. C is 1e-3 / 400 = 2.5 uF, so 1.25
  // uF sits at each end.
  EXPECT_NEAR(o.l_self, 0.4, 1e-15);
  EXPECT_NEAR(o.c_ground, 1.25, 1e-12);
  const real l = o.l_self / 100.0;
  // Dividing by 5e5 undoes both the conversion to microfarad and the halving between the two ends.
  const real c = o.c_ground / 5e5 / 100.0;
  EXPECT_NEAR(l, 0.004, 1e-17);
  EXPECT_NEAR(c, 2.5e-8, 1e-22);
  EXPECT_NEAR(std::sqrt(l / c), 400.0, 1e-9);
  EXPECT_NEAR(std::sqrt(l * c) * 100.0, 1e-3, 1e-15);
  // Equal sequences: no mutual values and no capacitance between phases.
  EXPECT_EQ(o.r_mutual, 0.0);
  EXPECT_EQ(o.l_mutual, 0.0);
  EXPECT_EQ(o.has_rm, 0);
  EXPECT_EQ(o.has_lm, 0);
  EXPECT_EQ(o.has_cp, 0);
  EXPECT_EQ(o.has_cg, 1);
}

TEST_F(PiSectionTest, PresenceFlagsAreIndependent) {
  // Equal resistances but different inductances.
  Pi3 o = pi3(1, 0, 0, 0, 0, 60.0, 1.0, {0.1, 0.3, 0.2}, {0.1, 0.9, 0.2});
  EXPECT_EQ(o.has_rm, 0);
  EXPECT_EQ(o.r_mutual, 0.0);
  EXPECT_EQ(o.has_lm, 1);
  EXPECT_NEAR(o.l_mutual, (0.9 - 0.3) / kW * kThird, 1e-15);
  EXPECT_EQ(o.has_cp, 0);
  // A zero-sequence resistance below the positive one: warned, not fatal.
  o = pi3(1, 0, 0, 0, 0, 60.0, 1.0, {0.3, 0.3, 0.2}, {0.1, 0.9, 0.2});
  EXPECT_TRUE(said("Resistance[0] less than Resistance[+]"));
  // The flag is set although the mutual resistance is negative, about -0.067 ohm, so here it marks
  // a difference between the sequences and not a positive value.
  EXPECT_EQ(o.has_rm, 1);
  EXPECT_NEAR(o.r_mutual, (0.1 - 0.3) * kThird, 1e-15);
}

TEST_F(PiSectionTest, ZeroSequenceEstimatedFromFactors) {
  const real kr = 3.0, kt = 1.2, kz = 1.5;
  const Pi3 o = pi3(1, 1, 1, 0, 0, 60.0, 10.0, {0.05, 0.4, 0.25}, {kr, kt, kz});
  const real r1 = 0.05, l1 = 0.4 / kW, c1 = 1e-6 / (kW * 0.25);
  // With these factors R0 is 3 times R+, L0 is 1.2 * 1.5 = 1.8 times L+ and C0 is 1.2 / 1.5 = 0.8
  // times C+.
  const real r0 = kr * r1, l0 = kt * kz * l1, c0 = kt * c1 / kz;
  EXPECT_NEAR(o.r_self, 10.0 * kThird * (2 * r1 + r0), 1e-12);
  EXPECT_NEAR(o.l_self, 10.0 * kThird * (2 * l1 + l0), 1e-15);
  EXPECT_NEAR(o.r_mutual, (r0 - r1) * kThird * 10.0, 1e-12);
  EXPECT_NEAR(o.l_mutual, (l0 - l1) * kThird * 10.0, 1e-15);
  EXPECT_NEAR(o.c_ground, c0 * 10.0 * 5e5, 1e-12);
  // The travel time scales by kT and the surge impedance by kZ.
  EXPECT_NEAR(std::sqrt(l0 * c0), kt * std::sqrt(l1 * c1), 1e-18);
  EXPECT_NEAR(std::sqrt(l0 / c0), kz * std::sqrt(l1 / c1), 1e-9);
}

TEST_F(PiSectionTest, NegativePositiveSusceptanceIsTakenAsZero) {
  // Must agree with the 10 kV and 1 MVA passed below: 10 * 10 / 1 = 100 ohm.
  const real zb = 100.0;
  const Pi3 o = pi3(3, 0, 0, 10.0, 1.0, 60.0, 1.0, {0.01, 0.1, -0.5}, {0.02, 0.3, -0.2});
  // C+ = 0, C0 = -0.2 / (zb w) as given.
  const real c0 = -0.2 / (zb * kW);
  EXPECT_NEAR(o.c_ground, c0 * 5e5, 1e-15);
  // With C+ at zero, the negative C0 makes the capacitance between phases positive, about 0.88 uF,
  // while the one to ground is about -2.65 uF.
  EXPECT_NEAR(o.c_phase, -(c0 - 0.0) * kThird * 5e5, 1e-15);
}

// One row of bad input. The name becomes part of the test's name, so it must be unique and
// alphanumeric, and text need only be a substring of the console output.
struct Refusal {
  const char* name;
  // Wrapped so that the call runs inside EXPECT_THROW and not while the table is being built.
  std::function<void()> call;
  const char* text;
};

void pi3_call(integer form, integer zero_mode, real kv, real mva, real f, real length, std::array<real, 3> p,
              std::array<real, 3> z) {
  (void)pi3(form, 0, zero_mode, kv, mva, f, length, p, z);
}

real out_r, out_l, out_c;
integer out_flag;
// a and b are the base voltage and power when estimate is 0, and the section's own R and L when it
// is 1.
void mut_call(integer form, integer estimate, real length, real a, real b, real f, real q1, real q2, real q3) {
  pi_2cctmut_cfg(form, estimate, length, a, b, f, q1, q2, q3, 1.0, 1.0, 1.0, out_r, out_l, out_c, out_flag);
}

// Form numbers differ between the routines: reactance in per unit is form 0 for pi3_call but form
// 1 for mut_call, and travel time is form 2 against form 3. The two estimation messages also
// differ, by the full stop after "Seq".
const std::vector<Refusal> kRefusals = {
    {"Pi3FormOutOfRange", [] { pi3_call(4, 0, 1, 1, 60, 1, {1, 1, 1}, {1, 1, 1}); }, "Input form must be 0, 1, 2 or 3"},
    {"Pi3Frequency", [] { pi3_call(1, 0, 1, 1, 0, 1, {1, 1, 1}, {1, 1, 1}); }, "Frequency too small"},
    {"Pi3Length", [] { pi3_call(1, 0, 1, 1, 60, 0, {1, 1, 1}, {1, 1, 1}); }, "Length too small"},
    {"Pi3Voltage", [] { pi3_call(0, 0, 0, 1, 60, 1, {1, 1, 1}, {1, 1, 1}); }, "Voltage too small"},
    {"Pi3Mva", [] { pi3_call(3, 0, 1, 0, 60, 1, {1, 1, 1}, {1, 1, 1}); }, "MVA too small"},
    {"Pi3TravelTime", [] { pi3_call(2, 0, 0, 0, 60, 1, {1, 0, 1}, {1, 1, 1}); }, "+ve Seq. Travel Time too small"},
    {"Pi3Inductance", [] { pi3_call(1, 0, 0, 0, 60, 1, {1, 0, 1}, {1, 1, 1}); }, "+ve Seq. Inductance too small"},
    {"Pi3SurgeImpedance", [] { pi3_call(2, 0, 0, 0, 60, 1, {1, 1, 0}, {1, 1, 1}); },
     "+ve Seq. Surge Impedance too small"},
    {"Pi3CapacitiveReactance", [] { pi3_call(0, 0, 1, 1, 60, 1, {1, 1, 0}, {1, 1, 1}); },
     "+ve Seq. Capacitive Reactance too small"},
    {"Pi3ZeroInductance", [] { pi3_call(1, 0, 0, 0, 60, 1, {1, 1, 1}, {1, 0, 1}); }, "0 Seq. Inductance too small"},
    {"Pi3ZeroSurgeImpedance", [] { pi3_call(2, 0, 0, 0, 60, 1, {1, 1, 1}, {1, 1, 0}); },
     "0 Seq. Surge Impedance too small"},
    {"Pi3Estimation", [] { pi3_call(1, 1, 0, 0, 60, 1, {1, 1, 1}, {1, 1, 0}); },
     "Unrealistic 0 Seq. Estimation Parameters"},
    {"MutualEstimation", [] { mut_call(0, 1, 0, 1, 1, 0, 1, 0, 1); }, "Unrealistic 0 Seq Estimation Parameters"},
    {"MutualFormOutOfRange", [] { mut_call(-1, 0, 1, 1, 1, 60, 1, 1, 1); }, "Input form must be 0, 1, 2 or 3"},
    {"MutualFrequency", [] { mut_call(2, 0, 1, 1, 1, 0, 1, 1, 1); }, "Frequency too small"},
    {"MutualLength", [] { mut_call(3, 0, 0, 1, 1, 60, 1, 1, 1); }, "Length too small"},
    {"MutualMva", [] { mut_call(0, 0, 1, 1, 0, 60, 1, 1, 1); }, "MVA too small"},
    {"MutualReactance", [] { mut_call(1, 0, 1, 1, 1, 60, 1, 1, 0); }, "0 Seq. Capacitive Reactance too small"},
    {"MutualSurgeImpedance", [] { mut_call(3, 0, 1, 1, 1, 60, 1, 1, 0); }, "0 Seq. Surge Impedance too small"},
};

// Deriving from PiSectionTest gives each row a fresh console, so one row's message cannot satisfy
// another.
class PiRefusalTest : public PiSectionTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PiRefusalTest, WarnsAndStops) {
  EXPECT_THROW(GetParam().call(), AbnormalStop);
  EXPECT_TRUE(said(GetParam().text)) << out_.str();
  EXPECT_TRUE(said("PI_SECTION")) << out_.str();
}

INSTANTIATE_TEST_SUITE_P(Refusals, PiRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PiSectionTest, MutualCouplingOfTwoCircuitsInEveryForm) {
  const real kv = 115.0, mva = 100.0, zb = kv * kv / mva, length = 20.0;
  const real r = 0.1, l = 1.2e-3, c = 3e-9;  // zero-sequence mutual values per unit length
  // Indexed by this routine's form number: per unit with susceptance, per unit with reactance,
  // ohms and megohms, then travel time with surge impedance.
  const std::vector<std::array<real, 3>> data = {
      {r / zb, kW * l / zb, kW * c * zb},
      {r / zb, kW * l / zb, 1.0 / (kW * c * zb)},
      {r, kW * l, 1e-6 / (kW * c)},
      {r, std::sqrt(l * c) * length * 1000.0, std::sqrt(l / c)},
  };
  for (integer form = 0; form <= 3; ++form) {
    SCOPED_TRACE(form);
    const auto& q = data[static_cast<std::size_t>(form)];
    pi_2cctmut_cfg(form, 0, length, kv, mva, 60.0, q[0], q[1], q[2], 0.0, 0.0, 0.0, out_r, out_l, out_c, out_flag);
    // The coupling between two conductors is a third of the zero-sequence mutual value: 0.1 * 20 /
    // 3 = 0.667 ohm.
    EXPECT_NEAR(out_r, r * kThird * length, 1e-12);
    EXPECT_NEAR(out_l, l * kThird * length, 1e-12 * l * length);
    EXPECT_NEAR(out_c, c * kThird * length * 5e5, 1e-9 * c * length * 5e5);
    EXPECT_EQ(out_flag, 1);
  }
  // A negative third datum is taken in every form: a negative mutual
  // capacitance, returned without its flag.
  for (integer form = 0; form <= 3; ++form) {
    SCOPED_TRACE(form);
    const auto& q = data[static_cast<std::size_t>(form)];
    pi_2cctmut_cfg(form, 0, length, kv, mva, 60.0, q[0], q[1], -q[2], 0.0, 0.0, 0.0, out_r, out_l, out_c, out_flag);
    // Only the capacitance and its flag are compared here. In form 3 the negated datum is the
    // surge impedance, which enters the inductance as well.
    EXPECT_NEAR(out_c, -c * kThird * length * 5e5, 1e-9 * c * length * 5e5);
    EXPECT_EQ(out_flag, 0);
  }
}

TEST_F(PiSectionTest, MutualCouplingEstimatedFromSectionValues) {
  // Ra, La in place of the base voltage and power; no length enters.
  pi_2cctmut_cfg(0, 1, 0.0, 2.0, 0.05, 0.0, 3.0, 1.2, 1.5, 4.0, 0.07, 0.9, out_r, out_l, out_c, out_flag);
  // The section's zero-sequence value is self plus twice mutual, then scaled by the factor: (2 +
  // 8) / 3 * 3 = 10 ohm.
  EXPECT_NEAR(out_r, (2.0 + 2 * 4.0) * kThird * 3.0, 1e-13);
  EXPECT_NEAR(out_l, (0.05 + 2 * 0.07) * kThird * 1.2 * 1.5, 1e-15);
  // There is no 5e5 here because the capacitance passed in is already in the output's unit: 0.9 /
  // 3 * 1.2 / 1.5 = 0.24.
  EXPECT_NEAR(out_c, 0.9 * kThird * 1.2 / 1.5, 1e-15);
  EXPECT_EQ(out_flag, 1);
}

}  // namespace
}  // namespace karvo
