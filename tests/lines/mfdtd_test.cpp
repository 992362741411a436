// FDTD lines: the segmentation and its reports, the dense inverse, the
// convolution kernels against their formulas, and the travelling waves of
// a lossless line (exact at one segment per step) and the DC steady state
// of a lossy one.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lines/mfdtd.h"
#include "tests/lines/wave_harness.h"

namespace karvo {
namespace {

// The constants of a one-conductor FDTD line (the file after the keyword
// record's "MFDTD"), per metre: R ohm, L henry, G siemens, C farad.
struct FdtdLine {
  integer n = 1;
  real vmax = 3e8;
  real length = 3000.0;
  std::vector<real> r = {0.0}, l = {1e-6}, g = {0.0}, c = {1.0 / (1e-6 * 9e16)};  // upper triangles
  std::vector<complex> poles;
  std::vector<std::vector<complex>> residues;  // per pole, upper triangle
  std::string options;
  std::string text() const {
    std::ostringstream s;
    s.precision(17);
    s << "MFDTD  " << n << "  " << poles.size() << "\n" << options << ' ' << vmax << "\n " << length << '\n';
    for (const auto* m : {&r, &l, &g, &c})
      for (real v : *m) s << ' ' << v << '\n';
    s << ' ' << poles.size() << '\n';
    for (std::size_t p = 0; p < poles.size(); ++p) {
      s << " (" << poles[p].real() << ',' << poles[p].imag() << ")\n";
      for (complex a : residues[p]) s << " (" << a.real() << ',' << a.imag() << ")\n";
    }
    return s.str();
  }
};

class MfdtdTest : public LineTest {
 protected:
  void fresh() {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
  }
  // A 1 kV step behind rs at end k (node 1 of subsystem 1), end m (node 1
  // of subsystem 2) loaded with `load` ohm (0: open).
  bool build(const FdtdLine& line, real dt, real rs, real load) {
    allocate(2, 1, dt);
    nettest::add_branch(1, nettest::Branch{.from = 0, .to = 1, .r = rs, .e = 1.0});
    if (load > 0.0) nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = load});
    file("f.tlo", line.text());
    return read_lines(file_block(line.n, "f.tlo"));
  }
  Response simulate(integer last) {
    Response r;
    run(last, [&](integer) {
      r.vk.push_back(e_s0::vdc(1, 1));
      r.vm.push_back(e_s0::vdc(1, 2));
    });
    return r;
  }
};

// Segments: N = trunc(length / (vmax dt)), then dx = length / N; fewer
// than one stops, exactly one goes on with the advice and the warning.
TEST_F(MfdtdTest, SegmentationAndItsReports) {
  struct Case {
    real length, dt;
    integer segments;
    const char* said;
  };
  const Case cases[] = {
      {1000.0, 1e-6, 3, "Spacial segment length (dx) =        333.333"},
      {250.0, 1e-6, 0, "Number of spacial segments is less than 1."},
      {400.0, 1e-6, 1, "Number of spacial segments is 1.  This line may"},
      {10000.0, 5e-6, 6, "Number of spacial segments =      6"},
  };
  for (const Case& c : cases) {
    fresh();
    FdtdLine l;
    l.length = c.length;
    const bool ok = build(l, c.dt, 300.0, 0.0);
    EXPECT_TRUE(said(c.said)) << c.length << console();
    if (c.segments == 0) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(said("ERROR: MFDTD line: line")) << console();
      EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by DSLINT")) << console();
      continue;
    }
    ASSERT_TRUE(ok) << console();
    EXPECT_EQ(e_s7mfd::nmfd(1), c.segments);
    EXPECT_NEAR(e_s7mfd::dxmfd(1), c.length / c.segments, 1e-9);
    EXPECT_EQ(said("Check Non-standard Messages for Tline/Cable Warnings"), c.segments == 1) << console();
  }
  // A velocity or a length that is not positive stops with its report.
  for (const auto& [v, len, text] : {std::tuple{0.0, 1000.0, "or equal to 0.0.  Please choose a positive"},
                                     std::tuple{3e8, -1.0, "Line length must be greater than 0.0!"}}) {
    fresh();
    FdtdLine l;
    l.vmax = v;
    l.length = len;
    EXPECT_FALSE(build(l, 1e-6, 300.0, 0.0));
    EXPECT_TRUE(said(text)) << console();
  }
}

// Refused before anything is stored: more conductors, poles or segment
// points than the tables hold, a pole of zero, a count that differs from
// the section's.
TEST_F(MfdtdTest, CountsBeyondTheTablesAndZeroPolesAreRefused) {
  fresh();
  LineDims d;
  d.points_mfd = 5;
  allocate(2, 1, 1e-6, d);
  FdtdLine l;  // 10 segments, 11 points
  file("f.tlo", l.text());
  EXPECT_FALSE(read_lines(file_block(1, "f.tlo")));
  EXPECT_TRUE(said("(MAXINC-MFDTD)")) << console();

  fresh();
  d = LineDims{};
  d.poles_mfd = 1;
  allocate(2, 1, 1e-6, d);
  l.poles = {{-1e4, 0.0}, {-2e4, 0.0}};
  l.residues = {{{1.0, 0.0}}, {{1.0, 0.0}}};
  file("f.tlo", l.text());
  EXPECT_FALSE(read_lines(file_block(1, "f.tlo")));
  EXPECT_TRUE(said("(MAXPOLES-MFDTD)")) << console();

  fresh();
  l.poles = {{0.0, 0.0}};
  l.residues = {{{1.0, 0.0}}};
  EXPECT_FALSE(build(l, 1e-6, 300.0, 0.0));
  EXPECT_TRUE(said("a pole of zero")) << console();

  fresh();
  FdtdLine two;  // one conductor in the keyword record, two in the section
  allocate(2, 2, 1e-6);
  file("f.tlo", two.text());
  EXPECT_FALSE(read_lines(file_block(2, "f.tlo")));
  EXPECT_TRUE(said("does not match the number of conductors")) << console();
}

TEST_F(MfdtdTest, InverseWithFullPivoting) {
  fresh();
  FArray<real, 3> t{"t"};
  ASSERT_EQ(t.allocate(3, 3, 2), 0);
  // A known inverse: [[2,1,0],[1,3,1],[0,1,4]] of determinant 18.
  const real a[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  const real inv[3][3] = {{11, -4, 1}, {-4, 8, -2}, {1, -2, 5}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t(i + 1, j + 1, 2) = a[i][j];
  integer n = 3;
  integer line = 2;
  mmat_inv(t, n, line);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(t(i + 1, j + 1, 2), inv[i][j] / 18.0, 1e-15) << i << j;
  // The identity, and a permutation whose pivots tie (every magnitude 1).
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) t(i, j, 1) = i == j ? 1.0 : 0.0;
  line = 1;
  mmat_inv(t, n, line);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(t(i, j, 1), i == j ? 1.0 : 0.0);
  const real perm[3][3] = {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t(i + 1, j + 1, 1) = perm[i][j];
  mmat_inv(t, n, line);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(t(i + 1, j + 1, 1), perm[j][i]) << i << j;  // orthogonal: the transpose
  // A zero row is singular.
  for (int j = 1; j <= 3; ++j) t(2, j, 1) = 0.0;
  EXPECT_THROW(mmat_inv(t, n, line), AbnormalStop);
  EXPECT_TRUE(said("Singular matrix.")) << console();
  EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by MMAT_INV")) << console();
}

// With no pole the loss matrices vanish and Z+ = (L/dt + R/2) dx; with one
// real pole a the kernels are the closed forms in x = a dt; the triangles
// given are mirrored.
TEST_F(MfdtdTest, KernelsAgainstTheirFormulas) {
  const real dt = 1e-6;
  fresh();
  FdtdLine l;
  l.n = 2;
  l.length = 3000.0;
  l.r = {0.1, 0.02, 0.1};
  l.l = {1e-6, 2e-7, 1e-6};
  l.g = {1e-9, 0.0, 1e-9};
  l.c = {1.2e-11, -1e-12, 1.2e-11};
  allocate(2, 2, dt);
  file("f.tlo", l.text());
  ASSERT_TRUE(read_lines(file_block(2, "f.tlo"))) << console();
  EXPECT_EQ(e_tlint::rmfd(2, 1), 0.02);
  EXPECT_EQ(e_tlint::cmfd(2, 1), -1e-12);
  const real dx = 300.0;
  for (integer i = 1; i <= 2; ++i)
    for (integer j = 1; j <= 2; ++j) {
      EXPECT_EQ(e_s7mfd::zeta1mfd(i, j, 1), 0.0);
      EXPECT_EQ(e_s7mfd::xhi1mfd(i, j, 1), 0.0);
      EXPECT_EQ(e_tlint::gamamfd(i, j), 0.0);
      EXPECT_NEAR(e_s7::globaldm(i, j, 1), (e_tlint::cmfd(i, j) / dt + e_tlint::gmfd(i, j)) * dx, 1e-18);
    }
  // Z+ inverse times Z+ is the identity.
  for (integer i = 1; i <= 2; ++i)
    for (integer j = 1; j <= 2; ++j) {
      real s = 0.0;
      for (integer k = 1; k <= 2; ++k)
        s += e_s7mfd::zplusimfd(i, k, 1) * (e_tlint::dlmfd(k, j) / dt + e_tlint::rmfd(k, j) / 2.0) * dx;
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }

  fresh();
  const real a = -2e5;
  const real r = 3e4;
  FdtdLine p;
  p.poles = {{a, 0.0}};
  p.residues = {{{r, 0.0}}};
  ASSERT_TRUE(build(p, dt, 300.0, 0.0)) << console();
  const real x = a * dt;
  const real e = std::exp(x);
  EXPECT_NEAR(e_tlint::gamamfd(1, 1), r / a, 1e-12);
  EXPECT_NEAR(e_s7mfd::zeta1mfd(1, 1, 1), r * (1.0 + (1.0 - e) / x) / (a * x), 1e-9);
  EXPECT_NEAR(e_s7mfd::xhi1mfd(1, 1, 1), r * (e - 1.0) / (a * x), 1e-9);
  EXPECT_NEAR(e_s7mfd::zeta2mfd(1, 1), e * (1.0 + (1.0 - e) / x) / x, 1e-12);
  EXPECT_NEAR(e_s7mfd::xhi2mfd(1, 1), (std::exp(2.0 * x) - e) / x, 1e-12);
  // The scaled division against the plain one.
  for (complex b : {complex(3.0, -4.0), complex(1e-3, 7.0), complex(-2.0, 0.0), complex(0.0, 5.0)})
    EXPECT_NEAR(std::abs(scaled_div(complex(1.5, 2.5), b) - complex(1.5, 2.5) / b), 0.0, 1e-15);
}

// Lossless, one segment per step (v = vmax): the front arrives after
// length / v = 10 steps, and the far end open, matched or shorted gives the
// travelling-wave sequences of the lossless line; a sending end matched to
// Zc = 300 ohm sees half the source until the reflection returns.
TEST_F(MfdtdTest, LosslessLineAtOneSegmentPerStepIsExact) {
  const real dt = 1e-6;
  struct Case {
    real load;
    real vm, vk_after;
  };
  for (const Case& c : {Case{0.0, 1.0, 1.0}, Case{300.0, 0.5, 0.5}, Case{1e-6, 0.0, 0.0}}) {
    fresh();
    FdtdLine l;
    ASSERT_TRUE(build(l, dt, 300.0, c.load)) << console();
    const Response r = simulate(40);
    for (integer k = 0; k <= 40; ++k) {
      EXPECT_NEAR(r.vm[k], k < 10 ? 0.0 : c.vm, 1e-6) << "load " << c.load << " step " << k;
      EXPECT_NEAR(r.vk[k], k < 20 ? 0.5 : c.vk_after, 1e-6) << "load " << c.load << " step " << k;
    }
  }
}

// Slower than vmax (v = 2e8 m/s, 3000 m: 15 us): the front is spread by
// the scheme's dispersion but passes half its height near 15 us; a pole
// fit adds loss without changing the arrival.
TEST_F(MfdtdTest, SlowerLineSpreadsItsFrontAroundTheTravelTime) {
  const real dt = 1e-6;
  for (bool lossy : {false, true}) {
    fresh();
    FdtdLine l;
    l.c = {1.0 / (1e-6 * 4e16)};  // v = 2e8 m/s, Zc = 200 ohm
    if (lossy) {
      l.poles = {{-1e5, 0.0}};
      l.residues = {{{1.0, 0.0}}};
    }
    ASSERT_TRUE(build(l, dt, 200.0, 200.0)) << console();
    const Response r = simulate(30);
    integer half = -1;
    for (integer k = 0; k <= 30 && half < 0; ++k)
      if (r.vm[k] >= 0.25) half = k;
    EXPECT_GE(half, 14) << lossy;
    EXPECT_LE(half, 16) << lossy;
    for (integer k = 0; k <= 10; ++k) EXPECT_NEAR(r.vm[k], 0.0, 0.02) << k;
  }
}

// DC steady state with series resistance (far end shorted): the sending
// end settles at Rline / (Rs + Rline), Rline = R length.
TEST_F(MfdtdTest, DcSteadyStateOfALossyLine) {
  const real dt = 1e-6;
  for (integer poles : {0, 1}) {
    fresh();
    FdtdLine l;
    l.r = {0.05};  // 150 ohm over 3000 m
    if (poles == 1) {
      // A pole whose residue is zero leaves the DC resistance alone.
      l.poles = {{-1e4, 0.0}};
      l.residues = {{{0.0, 0.0}}};
    }
    ASSERT_TRUE(build(l, dt, 300.0, 1e-6)) << console();
    const Response r = simulate(6000);
    EXPECT_NEAR(r.vk.back(), 150.0 / 450.0, 1e-4) << poles;
    EXPECT_NEAR(r.vm.back(), 0.0, 1e-6);
    // The terminal current at end k after dslout is the current into the
    // line: the source current.
    EXPECT_NEAR(e_s0::cdctl(1, 1, 1), (1.0 - r.vk.back()) / 300.0, 1e-6);
  }
}

// One segment (no inner point): both end histories use the current of
// segment 1, and a matched line passes the front in one step.
TEST_F(MfdtdTest, OneSegmentHasNoInnerPoint) {
  const real dt = 1e-6;
  fresh();
  FdtdLine l;
  l.length = 300.0;
  ASSERT_TRUE(build(l, dt, 300.0, 300.0)) << console();
  EXPECT_EQ(e_s7mfd::nmfd(1), 1);
  const Response r = simulate(10);
  for (integer k = 0; k <= 10; ++k) {
    EXPECT_NEAR(r.vm[k], k < 1 ? 0.0 : 0.5, 1e-6) << k;
    EXPECT_NEAR(r.vk[k], 0.5, 1e-6) << k;
  }
}

}  // namespace
}  // namespace karvo
