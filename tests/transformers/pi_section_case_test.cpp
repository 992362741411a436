// A three-phase coupled PI section in the network solution: its series part
// a three-winding R-L set from pi3_section_cfg's self and mutual values, its
// shunt part capacitor branches to ground and between phases at each end.
// Driven by a balanced 60 Hz source behind a small resistance into resistive
// loads, its steady state is that of the positive-sequence PI circuit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>

#include "engine/lines/pi_section.h"
#include "tests/transformers/xfmr_fixture.h"

namespace karvo {
namespace {

using PiSectionCaseTest = TransformerTest;

TEST_F(PiSectionCaseTest, BalancedSteadyStateIsThePositiveSequencePhasorSolution) {
  constexpr real kDt = 50e-6, kF = 60.0, kVm = 100.0, kRs = 0.5, kLoad = 200.0, kLength = 80.0;
  const real w = 2.0 * std::numbers::pi * kF;
  // Per-length sequence data in ohm and megaohm: R, X, capacitive reactance.
  const real r1 = 0.03, x1 = 0.4, xc1 = 0.3, r0 = 0.3, x0 = 1.2, xc0 = 0.45;
  real rs = 0, ls = 0, cp = 0, rm = 0, lm = 0, cg = 0;
  integer frm = 0, flm = 0, fcg = 0, fcp = 0;
  pi3_section_cfg(1, 1, 0, 0.0, 0.0, kF, kLength, r1, x1, xc1, r0, x0, xc0, rs, ls, cp, rm, lm, cg, frm, flm, fcg,
                  fcp);
  ASSERT_EQ(frm + flm + fcg + fcp, 4);

  allocate(1, 6, kDt, 3, 1, 24);
  integer source[3];
  for (integer p = 0; p < 3; ++p) {
    source[p] = nettest::add_branch(1, {.from = p + 1, .r = kRs, .e = -kVm});
    nettest::add_branch(1, {.from = p + 4, .r = kLoad});
    for (integer end : {0, 3}) {
      nettest::add_branch(1, {.from = p + 1 + end, .c = cg});
      nettest::add_branch(1, {.from = p + 1 + end, .to = (p + 1) % 3 + 1 + end, .c = cp});
    }
  }
  std::ostringstream set;
  set.precision(17);
  set << "3 0\n 1 4 " << rs << ' ' << ls << "\n 2 5 " << rm << ' ' << lm << ' ' << rs << ' ' << ls << "\n 3 6 "
      << rm << ' ' << lm << ' ' << rm << ' ' << lm << ' ' << rs << ' ' << ls << '\n';
  ASSERT_TRUE(read(set.str())) << console();

  // The positive-sequence PI: Z = length (R + jX), half the section's
  // capacitance at each end.
  using C = std::complex<real>;
  const C z = kLength * C(r1, x1);
  const C yc(0.0, 1e-6 / xc1 * kLength / 2.0);  // j w C / 2, C = 1e-6 / (w Xc) per unit length
  const C a11 = 1.0 / kRs + yc + 1.0 / z, a12 = -1.0 / z, a22 = yc + 1.0 / kLoad + 1.0 / z;
  const C rhs = kVm / kRs;
  const C vr = -a12 * rhs / (a11 * a22 - a12 * a12);
  const C vs = (rhs - a12 * vr) / a11;

  const integer steps = static_cast<integer>(std::lround(12.0 / kF / kDt));
  const integer last_cycle = steps - static_cast<integer>(std::lround(1.0 / kF / kDt));
  real worst = 0.0;
  nettest::run(
      steps,
      [&] {
        for (integer p = 0; p < 3; ++p)
          branches::ebr(source[p], 1) = -kVm * std::cos(w * e_s1::time - p * 2.0 * std::numbers::pi / 3.0);
      },
      [&](integer iii) {
        if (iii < last_cycle) return;
        for (integer p = 0; p < 3; ++p) {
          const C turn = std::polar(1.0, w * iii * kDt - p * 2.0 * std::numbers::pi / 3.0);
          worst = std::max(worst, std::abs(e_s0::vdc(p + 1, 1) - (vs * turn).real()));
          worst = std::max(worst, std::abs(e_s0::vdc(p + 4, 1) - (vr * turn).real()));
        }
      });
  EXPECT_GT(std::abs(std::arg(vr / vs)), 0.1);  // the section shifts the phase visibly
  EXPECT_LT(worst, 1e-4 * std::abs(vr)) << "phasor |Vr| " << std::abs(vr);
}

}  // namespace
}  // namespace karvo
