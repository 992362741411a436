// Bergeron lines against the physics of travelling waves: a step of 1 kV
// behind Rs at the sending end (subsystem 1), the receiving end (subsystem
// 2) open, matched or shorted, each end solved by the network solution.
//
// Time origin: the source is on from the first solution (step 0). A wave
// that leaves the sending end in step 0 arrives after the travel time: in
// step nt for a whole number of steps, blended over steps nt and nt + 1 by
// the fraction of a step otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/network/line_update.h"
#include "engine/lines/line_walk.h"
#include "engine/network/network.h"
#include "engine/storage/matrices.h"
#include "tests/lines/line_fixture.h"

namespace karvo {
namespace {

constexpr real kDt = 50e-6;
constexpr real kStepMs = kDt * 1000.0;  // one time step in ms
constexpr real kZc = 400.0;

enum class End { kOpen, kMatched, kShort, kLoad };

struct Response {
  std::vector<real> vk;  // sending end
  std::vector<real> vm;  // receiving end
};

class BergeronTest : public LineTest {
 protected:
  // The harness: the line text read as a "GLOBAL_TLINES:" section between
  // node 1 of subsystem 1 and node 1 of subsystem 2.
  void build(const std::string& line_text, real rs, End end, real load = 0.0) {
    allocate(2, 1, kDt);
    nettest::add_branch(1, nettest::Branch{.from = 0, .to = 1, .r = rs, .e = 1.0});
    if (end == End::kMatched) nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = kZc});
    if (end == End::kShort) nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = 1e-6});
    if (end == End::kLoad) nettest::add_branch(2, nettest::Branch{.from = 1, .to = 0, .r = load});
    ASSERT_TRUE(read_lines(line_text)) << console();
  }
  Response simulate(integer last) {
    Response r;
    run(last, [&](integer) {
      r.vk.push_back(e_s0::vdc(1, 1));
      r.vm.push_back(e_s0::vdc(1, 2));
    });
    return r;
  }
  Response step_response(real steps, real rs, End end, integer last, const std::string& options = "") {
    build(single_line(1, 2, steps * kStepMs, kZc, 1.0, 0.0, 0.0, 60.0, 60.0, 1e-8, options), rs, end);
    return simulate(last);
  }
};

void expect_sequence(const std::vector<real>& got, const std::vector<real>& want, const std::string& what,
                     real tol = 1e-9) {
  ASSERT_GE(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " step " << k;
}

// Arrival after exactly the travel time, with the reflection of each end:
// open +1 (the voltage doubles), matched 0, short -1.
TEST_F(BergeronTest, StepArrivesAfterTheTravelTimeWithTheReflectionOfTheEnd) {
  struct Case {
    real steps;
    End end;
    std::vector<real> vm;
  };
  const Case cases[] = {
      {1, End::kOpen, {0, 1, 1, 1, 1, 1}},          {3, End::kOpen, {0, 0, 0, 1, 1, 1, 1, 1}},
      {1, End::kMatched, {0, 0.5, 0.5, 0.5, 0.5}},  {3, End::kMatched, {0, 0, 0, 0.5, 0.5, 0.5, 0.5}},
      {1, End::kShort, {0, 0, 0, 0, 0}},            {3, End::kShort, {0, 0, 0, 0, 0, 0, 0}},
      {3.5, End::kOpen, {0, 0, 0, 0.5, 1, 1, 1, 1}}, {3.5, End::kMatched, {0, 0, 0, 0.25, 0.5, 0.5, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    const Response r = step_response(c.steps, kZc, c.end, 12);
    const std::string what = "travel " + std::to_string(c.steps) + " end " + std::to_string(static_cast<int>(c.end));
    expect_sequence(r.vm, c.vm, what, 1e-5);
    // The sending end sees Zc until a reflection returns: the matched line
    // stays at the divider's 0.5 for good.
    EXPECT_NEAR(r.vk[0], 0.5, 1e-12) << what;
    if (c.end == End::kMatched) {
      EXPECT_NEAR(r.vk.back(), 0.5, 1e-12) << what;
    }
  }
}

// Rs = Zc/3 and an open end: the wave bounces between the reflection
// coefficient -1/2 of the source and +1 of the open end.
TEST_F(BergeronTest, LatticeDiagramOfAnOpenLineFedThroughASmallResistance) {
  const Response r = step_response(2, kZc / 3.0, End::kOpen, 13);
  expect_sequence(r.vm, {0, 0, 1.5, 1.5, 1.5, 1.5, 0.75, 0.75, 0.75, 0.75, 1.125, 1.125, 1.125, 1.125}, "receiving");
  expect_sequence(r.vk, {0.75, 0.75, 0.75, 0.75, 1.125, 1.125, 1.125, 1.125, 0.9375, 0.9375, 0.9375, 0.9375},
                  "sending");
}

// NOINT: the travel time is rounded to whole steps, no blending.
TEST_F(BergeronTest, NoInterpolationRoundsTheTravelTime) {
  const Response r = step_response(3.4, kZc, End::kOpen, 6, "NOINT\n");
  expect_sequence(r.vm, {0, 0, 0, 1, 1, 1}, "noint", 1e-9);
}

// INFLENGTH: no history at all, the line is its surge impedance to ground
// at both ends.
TEST_F(BergeronTest, InfiniteLengthIsTheSurgeImpedanceAlone) {
  const Response r = step_response(3, kZc / 3.0, End::kOpen, 8, "INFLENGTH\n");
  for (std::size_t k = 0; k < r.vk.size(); ++k) {
    EXPECT_NEAR(r.vk[k], 0.75, 1e-12) << k;
    EXPECT_NEAR(r.vm[k], 0.0, 1e-12) << k;
  }
}

// With losses the DC steady state is the resistive divider Zc-side source,
// line resistance and load: 1000 / (400 + 40 + 1000), whatever the split of
// the losses and the shaping of the ends.
TEST_F(BergeronTest, LossyLineSettlesAtTheResistiveDivider) {
  struct Case {
    real flow, fhigh, t1, splitk;
  };
  // fs = sqrt(fhigh) for flow 0; splitk = 1 - exp(-2 pi fs dt) = 0.05 at
  // fs = 163.27 Hz.
  const real fs = -std::log(0.95) / (2.0 * 3.14159265358979323846 * kDt);
  const Case cases[] = {{60, 60, 1e-8, 1.0}, {0, fs * fs, 1e-8, 0.05}, {60, 60, 0.0, 1.0}, {0, fs * fs, 0.0, 0.05}};
  for (const Case& c : cases) {
    reset_process_state();
    bind_console(in_, out_);
    build(single_line(1, 2, 20 * kStepMs, kZc, 100.0, 0.4, 0.8, c.flow, c.fhigh, c.t1), kZc, End::kLoad, 1000.0);
    EXPECT_NEAR(e_s7::splitk(1), c.splitk, 1e-9);
    const Response r = simulate(6000);
    EXPECT_NEAR(r.vm.back(), 1000.0 / 1440.0, 1e-7) << c.splitk << " " << c.t1;
    EXPECT_NEAR(r.vk.back(), 1040.0 / 1440.0, 1e-7) << c.splitk << " " << c.t1;
  }
}

// The mode-domain section with fits of constant terms only (characteristic
// impedance Zc, propagation 1) is the lossless Bergeron line step for step;
// a propagation constant below 1 attenuates the arriving wave.
TEST_F(BergeronTest, ModeDomainUpdateWithoutPolesMatchesBergeron) {
  for (real steps : {2.0, 3.5}) {
    reset_process_state();
    bind_console(in_, out_);
    const Response want = step_response(steps, kZc / 3.0, End::kOpen, 30);
    reset_process_state();
    bind_console(in_, out_);
    build(single_line(1, 2, steps * kStepMs, kZc), kZc / 3.0, End::kOpen);
    e_s7::model(1) = 1;
    e_s7::linemodel(1, 1) = 1;
    e_s7::a0a(1) = 1.0;
    for (integer c = 1; c <= 2; ++c) e_s7::fk(1, c) = e_s7::fm(1, c) = 0.0;
    const Response got = simulate(30);
    expect_sequence(got.vm, want.vm, "mode-domain receiving " + std::to_string(steps), 1e-12);
    expect_sequence(got.vk, want.vk, "mode-domain sending " + std::to_string(steps), 1e-12);
  }
  reset_process_state();
  bind_console(in_, out_);
  build(single_line(1, 2, 2 * kStepMs, kZc), kZc, End::kMatched);
  e_s7::model(1) = 1;
  e_s7::linemodel(1, 1) = 1;
  e_s7::a0a(1) = 0.5;
  for (integer c = 1; c <= 2; ++c) e_s7::fk(1, c) = e_s7::fm(1, c) = 0.0;
  const Response r = simulate(6);
  expect_sequence(r.vm, {0, 0, 0.25, 0.25, 0.25, 0.25}, "attenuated", 1e-12);
}

// A propagation pole adds the recursive convolution of the outgoing wave:
// with alpha = 0 and lambda = 0.5 the arriving wave is a0a times the
// outgoing wave plus half of it, in the same step.
TEST_F(BergeronTest, ModeDomainPropagationPoleAddsItsConvolution) {
  build(single_line(1, 2, 2 * kStepMs, kZc), kZc, End::kMatched);
  e_s7::model(1) = 1;
  e_s7::linemodel(1, 1) = 1;
  e_s7::a0a(1) = 0.25;
  e_s7::npolea(1) = 1;
  e_s7::alphaa(1) = 0.0;
  e_s7::lamdaa(1) = 0.5;
  e_s7::mua(1) = 0.0;
  for (integer c = 1; c <= 2; ++c) e_s7::fk(1, c) = e_s7::fm(1, c) = 0.0;
  karvo_linewalk();
  const Response r = simulate(6);
  expect_sequence(r.vm, {0, 0, 0.375, 0.375, 0.375, 0.375}, "pole", 1e-12);
}

}  // namespace
}  // namespace karvo
