// Phase-domain frequency-dependent lines: the reader (folding of the poles
// at infinity, the convolution weights, the delays and the running blocks)
// and lines in the network solution against the physics of their fits.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/lines/fits.h"
#include "tests/lines/wave_harness.h"

namespace karvo {
namespace {

class FrephaseTest : public WaveTest {
 protected:
  // The phase-domain line as a file-form block between node 1 of
  // subsystems 1 and 2.
  std::string block(const PhaseLine& l, const std::string& name = "ph.tlo") {
    file(name, l.text());
    return file_block(l.n, name);
  }
};

// Lossless limit: Yc = 1/Zc, H a pure delay (one pole at -1e16 with
// residue 1e16, folded into the direct weight 1): the Bergeron line, step
// for step, open, matched and shorted, for 1, 3 and 3.5 steps, and the
// lattice.
TEST_F(FrephaseTest, LosslessLimitIsTheBergeronLine) {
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
    build(block(lossless_phase(c.steps * kDt, kZc)), c.rs, c.end);
    ASSERT_EQ(e_s7ph::lineph, 1);
    EXPECT_EQ(e_s7::line, 0);
    EXPECT_DOUBLE_EQ(e_s7ph::gh(1), 1.0);
    EXPECT_EQ(e_s7ph::nh(1, 1), 0);
    EXPECT_DOUBLE_EQ(e_s7::globaldm(1, 1, 1), 1.0 / kZc);
    const Response got = simulate(30);
    expect_sequence(got.vm, want.vm, what + " receiving", 1e-12);
    expect_sequence(got.vk, want.vk, what + " sending", 1e-12);
  }
  fresh();
  build(block(lossless_phase(2 * kDt, kZc)), kZc / 3.0, End::kOpen);
  const Response r = simulate(13);
  expect_sequence(r.vm, {0, 0, 1.5, 1.5, 1.5, 1.5, 0.75, 0.75, 0.75, 0.75, 1.125, 1.125, 1.125, 1.125}, "lattice",
                  1e-12);
  expect_sequence(r.vk, {0.75, 0.75, 0.75, 0.75, 1.125, 1.125, 1.125, 1.125, 0.9375}, "lattice sending", 1e-12);
}

TEST_F(FrephaseTest, FirstOrderPropagationOnAMatchedLine) {
  for (real q : {500.0, 4000.0}) {
    fresh();
    PhaseLine l = lossless_phase(4 * kDt, kZc);
    l.groups[0].poles = {{complex(-q, 0.0), {complex(q, 0.0)}}};
    build(block(l), kZc, End::kMatched);
    const Response r = simulate(60);
    expect_sequence(r.vm, lag_arrival(q, 4, 60), "lag " + num(q), 1e-12);
    for (real v : r.vk) EXPECT_NEAR(v, 0.5, 1e-12);
  }
}

// Lossy fits: Yc(s) = c + r/(s + q), H(s) = rh/(s + qh) e^(-s tau). The
// DC steady state at the load is that of a line with Zc = 1/Yc(0) and
// propagation A = H(0) (as for the mode-domain line), and the terminal
// currents after dslout are those of the current balance at the ends.
TEST_F(FrephaseTest, LossyFitsSettleAtTheDcSolutionOfTheFits) {
  const real c = 1.0 / 600.0, q = 3000.0, r = 2.0;    // Yc(0) = 1/600 + 1/1500
  const real qh = 8000.0, rh = 0.93 * 8000.0;          // H(0) = 0.93
  PhaseLine l = lossless_phase(6.3 * kDt, kZc);
  l.yc = {{{complex(-q, 0.0), {complex(r, 0.0)}}}};
  l.yc_constant = {c};
  l.groups = {{6.3 * kDt, {{complex(-qh, 0.0), {complex(rh, 0.0)}}}}};
  const real rs = 150.0, load = 900.0;
  build(block(l), rs, End::kLoad, load);
  Response resp;
  run(8000, [&](integer) {
    const real vk = e_s0::vdc(1, 1);
    const real vm = e_s0::vdc(1, 2);
    resp.vk.push_back(vk);
    resp.vm.push_back(vm);
    ASSERT_NEAR(e_s0::cdctl(1, 1, 1), (1.0 - vk) / rs, 1e-12);
    ASSERT_NEAR(e_s0::cdctl(1, 2, 1), -vm / load, 1e-12);
  });
  const real z = 1.0 / (c + r / q);
  const real a = rh / qh;
  const real ch = (1.0 / a + a) / 2.0;
  const real sh = (1.0 / a - a) / 2.0;
  const real im = 1.0 / load;
  const real vk = ch + z * sh * im;
  const real ik = sh / z + ch * im;
  const real vm = 1.0 / (vk + rs * ik);
  EXPECT_NEAR(resp.vm.back(), vm, 1e-7 * vm);
  EXPECT_NEAR(resp.vk.back(), vk * vm, 1e-7 * vk * vm);
  // Nothing arrives before the delay: the step's first sample blends in at
  // step 6 (delay 6.3 steps, as for the Bergeron line).
  for (int k = 0; k <= 5; ++k) EXPECT_EQ(resp.vm[k], 0.0) << k;
  EXPECT_GT(resp.vm[6], 0.0);
}

// Two delay groups of weight 1/2 on a matched line: half the wave after
// each delay. The longer delay is the ring's length (it reads the slot
// after the write position, across the wrap).
TEST_F(FrephaseTest, GroupsOfDifferentDelaysOnOneLine) {
  PhaseLine l = lossless_phase(2 * kDt, kZc);
  l.groups = {{2 * kDt, {{complex(-1e16, 0.0), {complex(0.5e16, 0.0)}}}},
              {5 * kDt, {{complex(-1e16, 0.0), {complex(0.5e16, 0.0)}}}}};
  build(block(l), kZc, End::kMatched);
  EXPECT_EQ(e_s7ph::maxtauj(1), 5);
  const Response r = simulate(25);
  std::vector<real> want(26, 0.5);
  want[0] = want[1] = 0.0;
  for (int k = 2; k < 5; ++k) want[k] = 0.25;
  expect_sequence(r.vm, want, "two groups", 1e-12);
  // The ring positions after the update calls made (one per step, step 0
  // included): write position 1 .. W in turn, read position of group g
  // ppek - tauj + 1 wrapped into 1 .. W, and pek1 the read position of the
  // call before.
  const integer w = e_s7ph::maxtauj(1) + 1;
  const integer calls = static_cast<integer>(r.vm.size());
  const integer ppek = (calls - 1) % w + 1;
  EXPECT_EQ(e_s7ph::ppek(1), ppek);
  for (integer g = 1; g <= 2; ++g) {
    const auto read = [&](integer write) {
      const integer p = write - e_s7ph::tauj(1, g) + 1;
      return p < 1 ? p + w : p;
    };
    EXPECT_EQ(e_s7ph::pek2(g, 1), read(ppek)) << g;
    EXPECT_EQ(e_tldyn::pek1(g, 1), read(ppek == 1 ? w : ppek - 1)) << g;
  }
  // The longest group reads the slot right after the write position.
  EXPECT_EQ(e_tldyn::pek1(2, 1), ppek == w ? 1 : ppek + 1);
}

// INFLENGTH: only the characteristic admittance acts, at each end an
// admittance Yc(s) = c + r/(s + q) to ground: from 1 kV behind Rs the
// sending end settles at 1/(1 + Rs Yc(0)), the receiving end stays at 0
// while the rings and propagation states keep running.
TEST_F(FrephaseTest, InfiniteLengthInjectsOnlyTheAdmittanceHistory) {
  const real c = 1.0 / 500.0;
  const real q = 2000.0;
  const real res = 1.0;  // Yc(0) = c + res/q = 0.0025
  PhaseLine l = lossless_phase(3 * kDt, kZc, "INFLENGTH\n");
  l.yc = {{{complex(-q, 0.0), {complex(res, 0.0)}}}};
  l.yc_constant = {c};
  const real rs = 200.0;
  build(block(l), rs, End::kOpen);
  EXPECT_EQ(e_s7ph::tauj(1, 1), 1);
  const Response r = simulate(4000);
  const real y0 = c + res / q;
  EXPECT_NEAR(r.vk.back(), 1.0 / (1.0 + rs * y0), 1e-9);
  for (real v : r.vm) ASSERT_NEAR(v, 0.0, 1e-15);
  // The first solution sees the line's conductance alone.
  EXPECT_NEAR(r.vk.front(), 1.0 / (1.0 + rs * e_s7ph::gyc(1, 1, 1)), 1e-12);
  EXPECT_GT(e_s7ph::ppek(1), 0);
}

// Folding: poles of magnitude 1e15 and more leave their Re(r/q) in the
// constant matrix, the others keep their order and residues; gyc is the
// constant plus Re sum r lambda; ycserc = r (alpha lambda + mu).
TEST_F(FrephaseTest, LargePolesFoldIntoTheConstantParts) {
  PhaseLine l;
  l.n = 2;
  const complex r11(3.0, 1.0), r21(-0.5, 0.2);
  l.yc = {
      // column 1: a large pole in the middle
      {{complex(-400.0, 100.0), {r11, r21}},
       {complex(-2e16, 0.0), {complex(4e13, 0.0), complex(-2e13, 0.0)}},
       {complex(-7000.0, 0.0), {complex(2.0, 0.0), complex(1.0, 0.0)}}},
      // column 2: the last pole large
      {{complex(-900.0, 0.0), {complex(1.0, 0.0), complex(0.25, 0.0)}},
       {complex(-1e16, 0.0), {complex(1e13, 0.0), complex(3e13, 0.0)}}},
  };
  l.yc_constant = {0.002, -0.0005, -0.0004, 0.0021};
  PhaseGroup g{4.2 * kDt, {{complex(-1500.0, 0.0), {}}, {complex(-5e15, 0.0), {}}, {complex(-80.0, 30.0), {}}}};
  for (PhasePole& p : g.poles)
    for (int e = 0; e < 4; ++e)
      p.residues.push_back(std::abs(p.pole) >= 1e15 ? complex(2.5e15 * (e + 1), 0.0) : complex(10.0 * (e + 1), -1.0));
  l.groups = {g};
  fresh();
  allocate(2, 2, kDt);
  ASSERT_TRUE(read_lines(block(l))) << console();
  using namespace e_s7ph;
  EXPECT_EQ(nyc(1, 1), 2);
  EXPECT_EQ(nyc(2, 1), 1);
  EXPECT_EQ(nh(1, 1), 2);
  // Kept poles in their order, as decay rates.
  EXPECT_NEAR(std::abs(alfayc(1, 1, 1) - std::exp(-complex(400.0, -100.0) * kDt)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(alfayc(2, 1, 1) - std::exp(-7000.0 * kDt)), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(alfah(2, 1, 1) - std::exp(-complex(80.0, -30.0) * kDt)), 0.0, 1e-15);
  const real d11 = 0.002 + (complex(4e13) / complex(2e16)).real();
  const real d12 = -0.0004 + 1e13 / 1e16;
  const auto lam = [](complex q) { return convolution_weights(q, kDt).lambda; };
  const real g11 = d11 + (r11 * lam({400.0, -100.0})).real() + 2.0 * lam(7000.0).real();
  const real g12 = d12 + 1.0 * lam(900.0).real();
  EXPECT_NEAR(gyc(1, 1, 1), g11, 1e-15);
  EXPECT_NEAR(gyc(1, 2, 1), g12, 1e-15);
  EXPECT_DOUBLE_EQ(e_s7::globaldm(1, 2, 1), gyc(1, 2, 1));
  // ycserc of column 1, row 2, pole 2 (the third pole as read): entry 4.
  const ConvolutionWeights w = convolution_weights(7000.0, kDt);
  EXPECT_NEAR(std::abs(ycserc(4) - complex(1.0) * (w.alpha * w.lambda + w.mu)), 0.0, 1e-18);
  EXPECT_EQ(npnt2, 2 * 2 + 2 * 1);
  // gh of element (2, 1): the folded pole plus Re r lambda of the kept ones.
  const real gh21 = (2.5e15 * 2 / 5e15) + (complex(20.0, -1.0) * lam(1500.0)).real() +
                    (complex(20.0, -1.0) * lam({80.0, -30.0})).real();
  EXPECT_NEAR(gh(2), gh21, 1e-14);
  EXPECT_EQ(npnt4, 4);
  EXPECT_EQ(npnt1(1), 8);
  EXPECT_EQ(npnt1(2), 8);
  // 4.2 steps.
  EXPECT_EQ(tauj(1, 1), 4);
  EXPECT_NEAR(epsarr(1, 1), 0.2, 1e-9);
  EXPECT_EQ(ppek(1), 0);
  EXPECT_EQ(pek2(1, 1), 2);
}

// Delays to whole steps: truncated with the fraction, rounded with NOINT,
// at least one step with the short-delay report.
TEST_F(FrephaseTest, DelaysToWholeStepsAndFractions) {
  struct Case {
    real steps;
    std::string options;
    integer tauj;
    real eps;
    bool reported;
  };
  const Case cases[] = {{2.7, "", 2, 0.7, false},      {2.7, "NOINT\n", 3, 0.0, false},
                        {0.6, "", 1, 0.0, true},       {1.0, "", 1, 0.0, false},
                        {6.3, "INFLENGTH\n", 1, 0.0, false}, {0.4, "INFLENGTH\n", 1, 0.0, true}};
  for (const Case& c : cases) {
    fresh();
    allocate(2, 1, kDt);
    e_s7::ntldtwarn = 1;
    ASSERT_TRUE(read_lines(block(lossless_phase(c.steps * kDt, kZc, c.options)))) << console();
    EXPECT_EQ(e_s7ph::tauj(1, 1), c.tauj) << c.steps << c.options;
    EXPECT_NEAR(e_s7ph::epsarr(1, 1), c.eps, 1e-9) << c.steps << c.options;
    EXPECT_EQ(e_s7ph::maxtauj(1), c.tauj);
    EXPECT_EQ(said("Time step is too large for the tline/cable 'ph'. "), c.reported) << c.steps << console();
    EXPECT_EQ(said("For better accuracy, make time step less than ["), c.reported) << console();
    EXPECT_EQ(said("\n 1/10th of the shortest travel time which is "), c.reported) << console();
  }
}

// Two phase-domain lines in one section: the second line's blocks follow
// straight on those of the first, which has poles in Yc and H; each line
// behaves as it does alone.
TEST_F(FrephaseTest, TwoLinesBlocksFollowStraightOn) {
  PhaseLine lossy = lossless_phase(3 * kDt, kZc);
  lossy.yc = {{{complex(-3000.0, 0.0), {complex(0.5, 0.0)}}}};
  lossy.groups = {{3.5 * kDt, {{complex(-2e4, 0.0), {complex(1.9e4, 0.0)}}, {complex(-1e16, 0.0), {complex(0.0)}}}}};
  const PhaseLine plain = lossless_phase(4 * kDt, kZc);
  auto harness = [&](bool first, bool second) {
    allocate(2, 2, kDt);
    nettest::add_branch(1, nettest::Branch{.from = 0, .to = 1, .r = 100.0, .e = 1.0});
    nettest::add_branch(1, nettest::Branch{.from = 0, .to = 2, .r = kZc / 3.0, .e = 2.0});
    nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = 700.0});
    // Node 2 of each end stays grounded when the second line is left out.
    for (integer ss = 1; ss <= 2; ++ss) nettest::add_branch(ss, nettest::Branch{.from = 2, .to = 0, .r = 1e12});
    std::string text;
    if (first) text += block(lossy, "a.tlo");
    if (second) {
      file("b.tlo", plain.text());
      text += "NEBIS Line Constants\n 1 0\n 1 2\n 2 2\nTLINE-INPUT-DATA  b\nTLINE-OUTPUT-DATA b.tlo\n";
    }
    ASSERT_TRUE(read_lines(text)) << console();
  };
  std::vector<real> alone1, alone2, both1, both2;
  fresh();
  harness(true, false);
  run(60, [&](integer) { alone1.push_back(e_s0::vdc(1, 2)); });
  fresh();
  harness(false, true);
  run(60, [&](integer) { alone2.push_back(e_s0::vdc(2, 2)); });
  fresh();
  harness(true, true);
  EXPECT_EQ(e_s7ph::lineph, 2);
  EXPECT_EQ(e_s7::linemodel(2, 3), 1);
  EXPECT_EQ(e_s7ph::npnt2, 1);
  EXPECT_EQ(e_s7ph::npnt4, 2);
  EXPECT_EQ(e_s7ph::npnt1(1), 1);
  run(60, [&](integer) {
    both1.push_back(e_s0::vdc(1, 2));
    both2.push_back(e_s0::vdc(2, 2));
  });
  expect_sequence(both1, alone1, "first line", 1e-13);
  expect_sequence(both2, alone2, "second line", 1e-13);
  // The second line is lossless and open: it doubles 2 kV/2 at 4 steps.
  EXPECT_NEAR(alone2[4], 1.5 * 2.0, 1e-8);
  EXPECT_NEAR(alone2[3], 0.0, 1e-12);
}

// Counts beyond the tables are refused before anything is stored.
TEST_F(FrephaseTest, CountsBeyondTheTablesAreRefused) {
  struct Case {
    std::string name;
    PhaseLine line;
    std::function<void(LineDims&)> dims;
    std::string said;
  };
  PhaseLine many_groups = lossless_phase(2 * kDt, kZc);
  many_groups.groups.assign(3, many_groups.groups[0]);
  PhaseLine many_poles = lossless_phase(2 * kDt, kZc);
  many_poles.yc = {{{complex(-1.0e3), {complex(1.0)}}, {complex(-2.0e3), {complex(1.0)}}, {complex(-3.0e3), {complex(1.0)}}}};
  PhaseLine zero_pole = lossless_phase(2 * kDt, kZc);
  zero_pole.groups[0].poles.push_back({complex(0.0, 0.0), {complex(1.0)}});
  PhaseLine wrong_count = lossless_phase(2 * kDt, kZc);
  wrong_count.n = 2;
  const Case cases[] = {
      {"groups", many_groups, [](LineDims& d) { d.modes_ph = 2; }, "(MAXMODES-PH)"},
      {"poles", many_poles, [](LineDims& d) { d.poles_ph = 2; }, "(MAXPOLES-PH)"},
      {"ycserc", many_poles, [](LineDims& d) { d.ycserc_ph = 2; }, "(YCSERC-PH)"},
      {"gh", many_groups, [](LineDims& d) { d.prop_ph = 2; }, "(PROP-PH)"},
      {"ring", lossless_phase(30 * kDt, kZc), [](LineDims& d) { d.ring_ph = 20; }, "(TRAVWAVES-PH)"},
      {"zero pole", zero_pole, {}, "a pole of zero magnitude"},
      {"conductor count", wrong_count, {}, "does not match the number of conductors"},
  };
  for (const Case& c : cases) {
    fresh();
    LineDims d;
    if (c.dims) c.dims(d);
    allocate(2, 1, kDt, d);
    file("ph.tlo", c.line.text());
    EXPECT_FALSE(read_lines(file_block(1, "ph.tlo"))) << c.name;
    EXPECT_TRUE(said(c.said)) << c.name << "\n" << console();
  }
  // More phase-domain lines than TLINES-PH.
  fresh();
  LineDims d;
  d.lines_ph = 1;
  allocate(2, 1, kDt, d);
  EXPECT_FALSE(read_lines(block(lossless_phase(2 * kDt, kZc)) + file_block(1, "ph.tlo")));
  EXPECT_TRUE(said(" **** YOU HAVE OVER    1 DISTRIBUTED TRANSMISSION LINES:( ****")) << console();
}

}  // namespace
}  // namespace karvo
