// Mode-domain frequency-dependent lines: the partial fractions of a fit,
// the recursive-convolution weights, the reader in both forms, and lines
// in the network solution against the physics of their fits.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/lines/fits.h"
#include "tests/lines/wave_harness.h"

namespace karvo {
namespace {

// sum a/(s + p) + c0 equals the rational function at complex s.
TEST(Frac, PartialFractionsEqualTheRationalFunction) {
  struct Case {
    std::vector<real> z, p;
    real k;
    integer flag;
  };
  const Case cases[] = {
      {{}, {}, 3.5, 1},
      {{2.0}, {1.0, 5.0, 40.0}, 2.0, 1},
      {{3.0, 70.0}, {1.5, 20.0}, 400.0, 1},
      {{10.0, 200.0, 3000.0}, {12.0, 150.0, 4000.0}, 0.9, 1},
      {{2.0}, {1.0, 5.0}, 7.0, 0},
      {{3.0, 70.0, 9.0}, {1.5, 20.0, 4.0}, 2.5, 2},
  };
  const complex points[] = {{0.0, 0.0}, {0.0, 1.0}, {3.0, -7.0}, {0.0, 377.0}, {-0.5, 2000.0}};
  for (const Case& c : cases) {
    const integer nz = static_cast<integer>(c.z.size());
    const integer np = static_cast<integer>(c.p.size());
    ASSERT_EQ(e_s7::z.allocate(8), kAllocOk);
    ASSERT_EQ(e_s7::p.allocate(8), kAllocOk);
    ASSERT_EQ(e_s7::a.allocate(8), kAllocOk);
    for (integer i = 1; i <= nz; ++i) e_s7::z(i) = c.z[i - 1];
    for (integer i = 1; i <= np; ++i) e_s7::p(i) = c.p[i - 1];
    real k = c.k;
    real c0 = -99.0;
    ASSERT_TRUE(frac(nz, np, k, c0, c.flag));
    for (complex s : points) {
      complex want = c.k;
      for (real z : c.z) want *= c.flag == 1 ? 1.0 + s / z : s + z;
      for (real p : c.p) want /= c.flag == 1 ? 1.0 + s / p : s + p;
      complex got = c0;
      for (integer i = 1; i <= np; ++i) got += e_s7::a(i) / (s + e_s7::p(i));
      EXPECT_NEAR(std::abs(got - want), 0.0, 1e-12 * std::abs(want)) << "nz " << nz << " np " << np << " s " << s;
    }
    if (nz < np) {
      EXPECT_EQ(c0, 0.0);
    }
    if (np == 0) {
      EXPECT_EQ(c0, c.k);
    }
    e_s7::z.release();
    e_s7::p.release();
    e_s7::a.release();
  }
}

TEST(Frac, OnePoleAndEqualPoles) {
  ASSERT_EQ(e_s7::z.allocate(4), kAllocOk);
  ASSERT_EQ(e_s7::p.allocate(4), kAllocOk);
  ASSERT_EQ(e_s7::a.allocate(4), kAllocOk);
  const real z = 30.0, p = 5.0, k = 2.0;
  e_s7::z(1) = z;
  e_s7::p(1) = p;
  real kk = k;
  real c0 = 0.0;
  ASSERT_TRUE(frac(1, 1, kk, c0, 1));
  const real kp = k * p / z;
  EXPECT_DOUBLE_EQ(kk, kp);
  EXPECT_NEAR(e_s7::a(1), kp * (z - p), 1e-14);
  EXPECT_NEAR(c0, kp, 1e-14);
  // Equal poles have no partial fractions.
  e_s7::p(2) = p;
  kk = k;
  EXPECT_FALSE(frac(0, 2, kk, c0, 1));
  EXPECT_EQ(c0, 0.0);
  e_s7::z.release();
  e_s7::p.release();
  e_s7::a.release();
}

// The recursion y_n = alpha y_(n-1) + r (lambda u_n + mu u_(n-1)) is the
// exact convolution of r e^(-q t) with an input linear over each step: a
// ramp 1 + 2t against its closed form, for fast, slow and complex poles.
TEST(ConvolutionWeights, RecursionIsTheExactConvolutionOfARamp) {
  const real dt = 50e-6;
  const complex r(3.0, -1.0);
  for (complex q : {complex(2000.0, 0.0), complex(1e-2, 0.0), complex(300.0, 5000.0), complex(1e5, -2e5),
                    complex(2e-3, 1.0)}) {
    const ConvolutionWeights w = convolution_weights(q, dt);
    complex y = 0.0;
    real worst = 0.0;
    for (integer n = 1; n <= 400; ++n) {
      const real t = n * dt;
      y = w.alpha * y + r * (w.lambda * (1.0 + 2.0 * t) + w.mu * (1.0 + 2.0 * (t - dt)));
      // integral of r e^(-q s) (1 + 2 (t - s)) over 0 .. t = r (t f(q t) +
      // 2 t^2 g(q t)), f(x) = (1 - e^-x)/x, g(x) = (x - 1 + e^-x)/x^2, by
      // their series for small x (the closed forms cancel there).
      const complex x = q * t;
      complex f = 0.0, g = 0.0;
      if (std::abs(x) < 0.5) {
        complex term = 1.0;  // (-x)^n / n!
        for (int k = 0; k < 30; ++k) {
          f += term / static_cast<real>(k + 1);
          g += term / static_cast<real>((k + 1) * (k + 2));
          term *= -x / static_cast<real>(k + 1);
        }
      } else {
        f = (1.0 - std::exp(-x)) / x;
        g = (x - 1.0 + std::exp(-x)) / (x * x);
      }
      const complex exact = r * (t * f + 2.0 * t * t * g);
      worst = std::max(worst, std::abs(y - exact) / std::abs(exact));
    }
    EXPECT_LT(worst, 1e-9) << q;
    EXPECT_NEAR(std::abs(w.integral - (w.lambda + w.mu) - 0.0), 0.0, 1e-12 * std::abs(w.integral)) << q;
  }
}

class FredepTest : public WaveTest {};

const InlineFit kNoPoleZc{{}, {}, WaveTest::kZc};
const InlineFit kLossless{{}, {}, 1.0};

// Fits without poles (Zc constant, propagation 1) are the lossless
// Bergeron line: the open, matched and short sequences and the lattice,
// step for step.
TEST_F(FredepTest, LosslessFitsAreTheBergeronLine) {
  struct Case {
    real steps;
    real rs;
    End end;
  };
  const Case cases[] = {{1, kZc, End::kOpen},    {3, kZc, End::kOpen},      {3.5, kZc, End::kOpen},
                        {1, kZc, End::kMatched}, {3, kZc, End::kMatched},   {3.5, kZc, End::kMatched},
                        {1, kZc, End::kShort},   {3, kZc, End::kShort},     {3.5, kZc, End::kShort},
                        {2, kZc / 3.0, End::kOpen}, {3.5, kZc / 3.0, End::kOpen}};
  for (const Case& c : cases) {
    const std::string what = "steps " + num(c.steps) + " end " + std::to_string(static_cast<int>(c.end));
    fresh();
    build(single_line(1, 2, c.steps * kStepMs, kZc), c.rs, c.end);
    const Response want = simulate(30);
    fresh();
    build(inline_fredep(c.steps * kStepMs, kNoPoleZc, kLossless), c.rs, c.end);
    EXPECT_EQ(e_s7::model(1), 1);
    EXPECT_DOUBLE_EQ(e_s7::a0y(1), 1.0 / kZc);
    const Response got = simulate(30);
    expect_sequence(got.vm, want.vm, what + " receiving", 1e-12);
    expect_sequence(got.vk, want.vk, what + " sending", 1e-12);
  }
  // The lattice of Rs = Zc/3 into an open line of 2 steps, as the physics
  // gives it: reflections -1/2 at the source and +1 at the open end.
  fresh();
  build(inline_fredep(2 * kStepMs, kNoPoleZc, kLossless), kZc / 3.0, End::kOpen);
  const Response r = simulate(13);
  expect_sequence(r.vm, {0, 0, 1.5, 1.5, 1.5, 1.5, 0.75, 0.75, 0.75, 0.75, 1.125, 1.125, 1.125, 1.125}, "lattice",
                  1e-12);
}

TEST_F(FredepTest, FirstOrderPropagationOnAMatchedLine) {
  for (real q : {500.0, 4000.0}) {
    fresh();
    build(inline_fredep(4 * kStepMs, kNoPoleZc, {{}, {q}, 1.0}), kZc, End::kMatched);
    const Response r = simulate(60);
    expect_sequence(r.vm, lag_arrival(q, 4, 60), "lag " + num(q), 1e-12);
    for (real v : r.vk) EXPECT_NEAR(v, 0.5, 1e-12);
  }
}

// INFLENGTH: no travelling waves, each end is the characteristic impedance
// Zc(s) to ground; from 1 kV behind Rs the sending end settles at
// Zc(0)/(Rs + Zc(0)) and the receiving end stays at 0.
TEST_F(FredepTest, InfiniteLengthIsTheCharacteristicImpedanceToGround) {
  const InlineFit zc{{2500.0}, {500.0}, 450.0};  // Zc(0) = 450, Zc(inf) = 90
  build(inline_fredep(0.4, zc, kLossless, "INFLENGTH\n"), 300.0, End::kOpen);
  EXPECT_EQ(e_s7::nt(1), 1);
  const Response r = simulate(4000);
  EXPECT_NEAR(r.vk.back(), 450.0 / 750.0, 1e-9);
  for (real v : r.vm) ASSERT_NEAR(v, 0.0, 1e-15);
}

// Lossy one-pole fits: the DC steady state at the load is that of a line
// whose characteristic impedance and propagation are the fits' DC values:
// V_k = ch V_m + Z sh I_m, I_k = sh/Z V_m + ch I_m with ch = (1/A + A)/2,
// sh = (1/A - A)/2.
TEST_F(FredepTest, OnePoleFitsSettleAtTheDcSolutionOfTheFits) {
  struct Case {
    InlineFit zc, prop;
    real rs, load;
  };
  const Case cases[] = {
      {{{2000.0}, {400.0}, 450.0}, {{}, {800.0}, 0.9}, 100.0, 1000.0},
      {{{900.0}, {3000.0}, 380.0}, {{}, {5000.0}, 0.95}, 400.0, 250.0},
  };
  for (const Case& c : cases) {
    fresh();
    build(inline_fredep(0.4, c.zc, c.prop), c.rs, End::kLoad, c.load);
    EXPECT_EQ(e_s7::npolez(1), 1);
    EXPECT_EQ(e_s7::npolea(1), 1);
    const Response r = simulate(20000);
    const real z = c.zc.gain;
    const real a = c.prop.gain;
    const real ch = (1.0 / a + a) / 2.0;
    const real sh = (1.0 / a - a) / 2.0;
    // Per volt at the load.
    const real im = 1.0 / c.load;
    const real vk = ch + z * sh * im;
    const real ik = sh / z + ch * im;
    const real vm = 1.0 / (vk + c.rs * ik);
    EXPECT_NEAR(r.vm.back(), vm, 1e-6 * vm) << c.zc.gain;
    EXPECT_NEAR(r.vk.back(), vk * vm, 1e-6 * vk * vm) << c.zc.gain;
  }
}

// Two conductors with constant Ti fits: the line of the same constant
// transformation, both modes excited by a source on one conductor.
TEST_F(FredepTest, ConstantTransformFitsAreAConstantTransformation) {
  const real t = 1.0 / std::sqrt(2.0);
  auto harness = [&](const std::string& text) -> std::vector<real> {
    allocate(2, 2, kDt);
    nettest::add_branch(1, nettest::Branch{.from = 0, .to = 1, .r = 50.0, .e = 1.0});
    nettest::add_branch(1, nettest::Branch{.from = 2, .to = 0, .r = 300.0});
    nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = 700.0});
    nettest::add_branch(2, nettest::Branch{.from = 2, .to = 0, .r = 90.0});
    std::vector<real> v;
    EXPECT_TRUE(read_lines(text)) << console();
    run(40, [&](integer) {
      for (integer ss = 1; ss <= 2; ++ss)
        for (integer node = 1; node <= 2; ++node) v.push_back(e_s0::vdc(node, ss));
    });
    return v;
  };
  const std::string bergeron = " 2 0 1 2 60 60 1 1e-8 0\n 1 1 0.1 500 0 0 " + num(t) + ' ' + num(t) +
                               "\n 2 2 0.225 300 0 0 " + num(t) + ' ' + num(-t) + "\n";
  const std::string fd = "FRE-DEP 2 0 1 2\n 1 1 0.1\n 0 0 500\n 0 0 1\n 0 0 " + num(t) + "\n 0 0 " + num(t) +
                         "\n 2 2 0.225\n 0 0 300\n 0 0 1\n 0 0 " + num(t) + "\n 0 0 " + num(-t) + "\n";
  fresh();
  const std::vector<real> want = harness(bergeron);
  fresh();
  const std::vector<real> got = harness(fd);
  EXPECT_EQ(e_s7::npolet(2), 0);
  EXPECT_DOUBLE_EQ(e_s7::ti(4), -t);
  expect_sequence(got, want, "two conductors", 1e-12);
  real largest = 0.0;
  for (std::size_t k = 2; k < want.size(); k += 4) largest = std::max(largest, std::abs(want[k]));
  EXPECT_GT(largest, 0.1);  // the far end of conductor 1 is reached
}

// The file form: a fit of 7 poles spans 4 pole and 4 residue records, and
// the next line block is read right after fits of 0, 1 and 7 poles.
TEST_F(FredepTest, FileFormRecordsStayInStep) {
  auto fit = [](integer np, real c0, real base) {
    std::ostringstream s;
    s << ' ' << np << ' ' << num(c0) << " 0\n";
    for (int part = 0; part < 2; ++part)       // poles, residues
      for (integer first = 1; first <= np; first += 6) {
        const integer last = std::min<integer>(np, first + 5);
        for (int im = 0; im < 2; ++im) {       // real parts, imaginary parts
          for (integer i = first; i <= last; ++i)
            s << ' ' << (part == 0 ? (im == 0 ? -base * i : 0.0) : (im == 0 ? 10.0 * i : 0.0));
          s << '\n';
        }
      }
    return s.str();
  };
  for (integer np : {0, 1, 7}) {
    fresh();
    allocate(2, 1, kDt);
    file("fd.tlo", "FRE-DEP 1 0 0 0\n 0 0 0.4\n" + fit(np, 350.0, 1000.0) + fit(np, 0.8, 500.0) + fit(0, 1.0, 0.0));
    ASSERT_TRUE(read_lines(file_block(1, "fd.tlo") + single_line(1, 2, 0.2, 300.0))) << console();
    EXPECT_EQ(e_s7::line, 2);
    EXPECT_EQ(e_s7::npolez(1), np);
    EXPECT_EQ(e_s7::npolea(1), np);
    EXPECT_EQ(e_s7::npolzu, np);
    EXPECT_EQ(e_s7::npolau, np);
    EXPECT_DOUBLE_EQ(e_s7::a0a(1), 0.8);
    EXPECT_DOUBLE_EQ(e_s7::ti(1), 1.0);
    // a0y = 1/(c0 + sum Re zreq), zreq the residue's kernel over one step.
    real sum = 350.0;
    for (integer i = 1; i <= np; ++i) {
      const real q = 1000.0 * i;
      sum += 10.0 * i * (1.0 - std::exp(-q * kDt)) / q;
      EXPECT_NEAR(e_s7::alphaa(i).real(), std::exp(-500.0 * i * kDt), 1e-15);
    }
    EXPECT_NEAR(e_s7::a0y(1), 1.0 / sum, 1e-15);
    // The Bergeron line after it.
    EXPECT_EQ(e_s7::model(2), 0);
    EXPECT_DOUBLE_EQ(e_s7::a0y(2), 1.0 / 300.0);
    EXPECT_EQ(e_s7::nt(2), 4);
  }
  // A fit beyond MAXPOLES keeps its first poles with warning 276 and reads
  // past the others.
  fresh();
  LineDims d;
  d.maxpoles = 4;
  allocate(2, 1, kDt, d);
  file("fd.tlo", "FRE-DEP 1 0 0 0\n 0 0 0.4\n" + fit(7, 350.0, 1000.0) + fit(7, 0.8, 500.0) + fit(0, 1.0, 0.0));
  ASSERT_TRUE(read_lines(file_block(1, "fd.tlo") + single_line(1, 2, 0.2, 300.0))) << console();
  EXPECT_TRUE(said("Line/Cable Name :'fd'")) << console();
  EXPECT_TRUE(said("ONLY   4 POINTS WILL BE USED!")) << console();
  EXPECT_EQ(e_s7::npolez(1), 4);
  EXPECT_EQ(e_s7::npolea(1), 4);
  EXPECT_DOUBLE_EQ(e_s7::a0a(1), 0.8);
  EXPECT_NEAR(e_s7::alphaa(4).real(), std::exp(-2000.0 * kDt), 1e-15);
  EXPECT_DOUBLE_EQ(e_s7::a0y(2), 1.0 / 300.0);
}

// The inline cut at infinity: a pole there ends the fit before it (and a
// propagation fit keeps fewer zeros than poles), a zero there after its
// pole; only the fit's own zeros are examined.
TEST_F(FredepTest, InlineCutAtInfinity) {
  struct Case {
    InlineFit zc, prop;
    integer npolez, npolea;
  };
  const Case cases[] = {
      {kNoPoleZc, {{100.0, 300.0, 900.0}, {150.0, 400.0, 1e15, 2000.0}, 0.9}, 0, 2},
      {{{100.0, 300.0, 2e15}, {150.0, 400.0, 900.0, 5000.0}, 400.0}, kLossless, 3, 0},
      // One zero given: the value behind it in the table is not looked at.
      {{{100.0}, {150.0, 400.0, 900.0}, 400.0}, kLossless, 3, 0},
  };
  for (const Case& c : cases) {
    fresh();
    allocate(2, 1, kDt);
    // A fit before leaves a zero at infinity in the scratch table.
    e_s7::z(2) = 5e15;
    ASSERT_TRUE(read_lines(inline_fredep(0.4, c.zc, c.prop))) << console();
    EXPECT_EQ(e_s7::npolez(1), c.npolez);
    EXPECT_EQ(e_s7::npolea(1), c.npolea);
  }
  // Beyond MAXPOLES an inline fit keeps its first zeros and poles and reads
  // past the others: the next fit is read in step.
  fresh();
  LineDims d;
  d.maxpoles = 4;
  allocate(2, 1, kDt, d);
  const InlineFit six{{100.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0},
                      {110.0, 210.0, 310.0, 410.0, 510.0, 610.0, 710.0},
                      400.0};
  ASSERT_TRUE(read_lines(inline_fredep(0.4, six, {{}, {}, 0.75}))) << console();
  EXPECT_TRUE(said("ONLY   4 POINTS WILL BE USED!")) << console();
  EXPECT_EQ(e_s7::npolez(1), 4);
  EXPECT_DOUBLE_EQ(e_s7::a0a(1), 0.75);
  EXPECT_DOUBLE_EQ(e_s7::ti(1), 1.0);

  // The propagation fit cut to two poles and one zero: its value at zero
  // frequency is the gain, constant 0.
  fresh();
  allocate(2, 1, kDt);
  ASSERT_TRUE(read_lines(inline_fredep(0.4, kNoPoleZc, cases[0].prop))) << console();
  EXPECT_EQ(e_s7::a0a(1), 0.0);
  const real dc = (e_s7::lamdaa(1).real() + e_s7::mua(1).real()) / (1.0 - e_s7::alphaa(1).real()) +
                  (e_s7::lamdaa(2).real() + e_s7::mua(2).real()) / (1.0 - e_s7::alphaa(2).real());
  EXPECT_NEAR(dc, 0.9, 1e-12);
}

// Fits that have no conductance or no expansion are refused naming the line.
TEST_F(FredepTest, RefusedFits) {
  struct Case {
    std::string name, text, said;
  };
  const Case cases[] = {
      {"equal poles", inline_fredep(0.4, {{}, {300.0, 300.0}, 400.0}, kLossless), "two equal poles"},
      {"zero step impedance", inline_fredep(0.4, {{}, {}, 0.0}, kLossless), "gives no conductance"},
      {"pole at zero", inline_fredep(0.4, kNoPoleZc, {{}, {0.0}, 1.0}), "a pole of zero magnitude"},
      {"zero at zero", inline_fredep(0.4, {{0.0}, {300.0}, 400.0}, kLossless), "a zero at s = 0"},
      {"record cut short", "FRE-DEP 1 0 1 2\n 1 1 0.4\n 0 2 400\n 300\n", "CHECK DISTRIBUTED TRANSMISSION LINE DATA."},
  };
  for (const Case& c : cases) {
    fresh();
    allocate(2, 1, kDt);
    EXPECT_FALSE(read_lines(c.text)) << c.name;
    EXPECT_TRUE(said(c.said)) << c.name << "\n" << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by OUTMSG")) << c.name;
  }
  // A residue of 0 contributes nothing and divides by nothing.
  fresh();
  allocate(2, 1, kDt);
  file("fd.tlo", "FRE-DEP 1 0 0 0\n 0 0 0.4\n 1 400 0\n -300\n 0\n 0\n 0\n 0 1 0\n 0 1 0\n");
  ASSERT_TRUE(read_lines(file_block(1, "fd.tlo"))) << console();
  EXPECT_EQ(e_s7::zgc(1), complex(0.0, 0.0));
  EXPECT_DOUBLE_EQ(e_s7::a0y(1), 1.0 / 400.0);
}

}  // namespace
}  // namespace karvo
