// Event-time generators, firing against a turning carrier and the
// interpolated integrator: impulse and pulse instants, carrier crossings,
// and integrals that are exact for inputs dated inside the step.
#include "engine/controls/generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/storage/modules.h"
#include "tests/controls/step_driver.h"

namespace karvo {
namespace {

using ctlrig::ControlRig;
using ctlrig::has_line;
using ctltest::Event;
using ctltest::instant;
using ctltest::record;
using ctltest::run_steps;

constexpr real kDelt = 50e-6;

TEST(ImpulseGenerator, ImpulsesAtTheirNominalInstantsWithTheTimeSinceThem) {
  const real dt = 30e-6;  // 0.1 s is not a whole number of steps
  ControlRig rig({}, dt);
  std::vector<Event> out, area;
  run_steps(rig, 7000, [&](integer) {
    real a[2], b[2];
    karvo_xigen(0, 1, 0.1, 2.5, 0.02, a);
    karvo_xigen(1, 0, 0.1, 1.0, 0.02, b);
    out.push_back(Event{a[0], a[1]});
    area.push_back(Event{b[0], b[1]});
  });
  integer n = 0;
  for (integer i = 0; i < 7000; ++i) {
    if (out[i].value == 0.0) continue;
    const real nominal = 0.1 + 0.02 * n;
    EXPECT_EQ(out[i].value, 2.5);
    EXPECT_NEAR(instant(i, out[i].time, dt), nominal, 1e-12) << n;
    EXPECT_GE(out[i].time, 0.0);
    EXPECT_LT(out[i].time, dt);
    EXPECT_EQ(area[i].value, 1.0 / dt);  // area 1 over one step
    EXPECT_EQ(area[i].time, 0.0);
    ++n;
  }
  EXPECT_EQ(n, 6);  // 0.10 .. 0.20 within 7000 steps (0.20997 s)
}

TEST(ImpulseGenerator, ConfiguredPairToleratesAStepRoundingAndMovesItsNextInstant) {
  const real next = 10 * kDelt + 0.00005 * kDelt;
  ControlRig rig({}, kDelt);
  rig.configure = [&] { e_xigen1_cfg(0, next, 3.0, 1.0 / (10 * kDelt)); };
  const std::vector<Event> out = record(rig, 35, [](integer, real* o) { e_xigen1_exe(o); });
  for (integer i = 0; i < 35; ++i) EXPECT_EQ(out[i].value, i == 10 || i == 20 || i == 30 ? 3.0 : 0.0) << i;
  EXPECT_NEAR(out[10].time, -0.00005 * kDelt, 1e-18);
  // The next instant lives in run-time configuration storage.
  EXPECT_NEAR(rt_config::rtcf(2), next + 30 * kDelt, 1e-15);
}

TEST(ImpulseGenerator, ConfigurationChecksEndTheRun) {
  struct Case {
    real first, height, f;
    const char* warning;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.0, "Frequency must be greater than zero"},
      {-1.0, 1.0, 50.0, "Time of first impulse cannot be negative"},
      {0.0, 0.0, 50.0, "Height of impulse must be greater than zero"},
  };
  for (const Case& c : cases) {
    ControlRig rig({}, kDelt);
    rig.configure = [&] { e_xigen1_cfg(0, c.first, c.height, c.f); };
    EXPECT_THROW(rig.start(), AbnormalStop) << c.warning;
    ASSERT_EQ(rig.warnings().size(), 1u);
    EXPECT_EQ(rig.warnings()[0].text, c.warning);
    EXPECT_TRUE(has_line(rig.lines(), "ERROR: Abnormal termination of KARVO by IMPULSE"));
  }
  ControlRig rig({}, kDelt);
  rig.configure = [] { e_xigen1_cfg(1, 0.0, 2.0, 1e-13); };
  rig.start();
  EXPECT_EQ(rt_config::rtcf(4), 1e12);
  EXPECT_EQ(rt_config::rtcf(1), 2.0 / kDelt);
}

// 50 Hz, 25 % duty: high for the first 5 ms of each 20 ms period, both
// edges dated at their nominal instants.
TEST(SignalGenerator, PulseTrainEdgesAtTheirInstants) {
  ControlRig rig({}, kDelt);
  const std::vector<Event> out =
      record(rig, 2000, [](integer, real* o) { karvo_xsgen(2, 1, 0.0, 50.0, 25.0, 1.0, 0.0, o); });
  integer rises = 0, falls = 0;
  for (integer i = 1; i < 2000; ++i) {
    const real t = instant(i, out[i].time, kDelt);
    if (out[i].value == 1.0 && out[i - 1].value == 0.0) {
      EXPECT_NEAR(t, 0.02 * std::round(t / 0.02), 1e-9) << i;
      ++rises;
    } else if (out[i].value == 0.0 && out[i - 1].value == 1.0) {
      EXPECT_NEAR(t, 0.02 * std::round((t - 0.005) / 0.02) + 0.005, 1e-9) << i;
      ++falls;
    } else {
      EXPECT_EQ(out[i].time, 0.0) << i;
    }
  }
  EXPECT_EQ(rises, 4);
  EXPECT_EQ(falls, 5);
  EXPECT_EQ(out[0].value, 1.0);
}

TEST(SignalGenerator, DutyAboveHundredActsAsHundredAndPhaseShiftsTheTriangle) {
  ControlRig rig({}, kDelt);
  std::vector<real> full, tri;
  run_steps(rig, 800, [&](integer) {
    real a[2], b[2];
    karvo_xsgen(2, 0, 0.0, 50.0, 150.0, 1.0, 0.0, a);
    karvo_xsgen(1, 0, 90.0, 50.0, 50.0, 2.0, -2.0, b);
    full.push_back(a[0]);
    tri.push_back(b[0]);
  });
  for (real v : full) EXPECT_EQ(v, 1.0);
  // A quarter period in: halfway up the rising half, at 0; the peak comes a
  // quarter period (100 steps) later.
  EXPECT_NEAR(tri[0], 0.0, 1e-12);
  EXPECT_NEAR(tri[100], 2.0, 1e-9);
  EXPECT_NEAR(tri[300], -2.0, 1e-9);
}

// A 25 kHz wave sampled every 50 us: the period (40 us) is shorter than the
// step, so each step moves 10 us on in the period. Started 5 us into it
// (phase 45), the wave is read at 5, 15, 25 and 35 us of its period over and
// over at any step of the run: the triangle, rising from -1 to 1 over its
// 30 us on time (duty 75; its 10 us fall is shorter than half a step and
// is taken as a drop), reads -2/3, 0, 2/3 and 1; the pulse train of duty 50
// is high at 5 and 15 us, its events dated inside the step. The configured
// pair shares the generator.
TEST(SignalGenerator, APeriodShorterThanTheStepKeepsTheWaveInItsRange) {
  constexpr integer kSteps = 2400;
  const real triangle[4] = {-2.0 / 3.0, 0.0, 2.0 / 3.0, 1.0};
  ControlRig rig({}, kDelt);
  rig.configure = [] { e_xsgen1_cfg(1, 45.0, 75.0, 1.0, -1.0); };
  std::vector<Event> tri, pulse, pair;
  run_steps(rig, kSteps, [&](integer) {
    real a[2], b[2], c[2];
    karvo_xsgen(1, 0, 45.0, 25e3, 75.0, 1.0, -1.0, a);
    karvo_xsgen(2, 1, 45.0, 25e3, 50.0, 1.0, 0.0, b);
    e_xsgen1_exe(1, 25e3, c);
    tri.push_back(Event{a[0], a[1]});
    pulse.push_back(Event{b[0], b[1]});
    pair.push_back(Event{c[0], c[1]});
  });
  for (integer k = 0; k < kSteps; ++k) {
    EXPECT_NEAR(tri[k].value, triangle[k % 4], 1e-9) << k;
    EXPECT_NEAR(pair[k].value, triangle[k % 4], 1e-9) << k;
    EXPECT_EQ(pulse[k].value, k % 4 < 2 ? 1.0 : 0.0) << k;
    EXPECT_GE(pulse[k].time, 0.0) << k;
    EXPECT_LT(pulse[k].time, kDelt) << k;
  }
}

TEST(SignalGenerator, NegativeFrequencyIsTakenAsItsMagnitudeAndASignChangeAloneChangesNothing) {
  std::vector<real> reference;
  {
    ControlRig rig({}, kDelt);
    run_steps(rig, 600, [&](integer) {
      real o[2];
      karvo_xsgen(1, 0, 0.0, 50.0, 30.0, 1.0, 0.0, o);
      reference.push_back(o[0]);
    });
  }
  ControlRig rig({}, kDelt);
  std::vector<real> out;
  std::vector<std::string> early;
  run_steps(rig, 600, [&](integer i) {
    real o[2];
    karvo_xsgen(1, 0, 0.0, i < 300 ? -50.0 : 50.0, 30.0, 1.0, 0.0, o);
    out.push_back(o[0]);
    if (i == 299) early = rig.take_lines();
  });
  EXPECT_EQ(out, reference);
  ASSERT_EQ(early.size(), 2u);  // once, at time zero
  EXPECT_EQ(early[0], " SIGNAL GENERATOR - Frequency is negative.");
  EXPECT_EQ(early[1], " Absolute value is assumed.");
  EXPECT_TRUE(rig.lines().empty());
}

TEST(SignalGenerator, ConfiguredPairNormalisesThePhaseAndWarns) {
  struct Case {
    real phase, want;
  };
  for (const Case& c : {Case{-90, 270}, Case{0, 360}, Case{45, 45}, Case{405, 45}}) {
    ControlRig rig({}, kDelt);
    rig.configure = [&] { e_xsgen1_cfg(2, c.phase, 25.0, 1.0, 0.0); };
    rig.start();
    EXPECT_NEAR(rt_config::rtcf(1), c.want, 1e-9) << c.phase;
  }
  struct Bad {
    integer type;
    real duty, max, min;
    const char* warning;
  };
  for (const Bad& b : {Bad{1, 50, 0.0, 0.0, "Maximum must be greater than Minimim"},
                       Bad{2, 0, 1.0, 0.0, "Duty cycle cannot be 0 or 100 for a pulse"},
                       Bad{2, 100, 1.0, 0.0, "Duty cycle cannot be 0 or 100 for a pulse"}}) {
    ControlRig rig({}, kDelt);
    rig.configure = [&] { e_xsgen1_cfg(b.type, 0.0, b.duty, b.max, b.min); };
    EXPECT_THROW(rig.start(), AbnormalStop);
    ASSERT_EQ(rig.warnings().size(), 1u);
    EXPECT_EQ(rig.warnings()[0].text, b.warning);
    EXPECT_TRUE(has_line(rig.lines(), "ERROR: Abnormal termination of KARVO by E_XSGEN"));
  }
}

TEST(SignalGenerator, ConfiguredPairRunsTheSameWaveAndWarnsAboutItsFrequency) {
  std::vector<Event> direct, pair;
  {
    ControlRig rig({}, kDelt);
    direct = record(rig, 900, [](integer, real* o) { karvo_xsgen(2, 1, 72.0, 60.0, 40.0, 3.0, -1.0, o); });
  }
  ControlRig rig({}, kDelt);
  rig.configure = [] {
    e_xsgen1_cfg(2, 72.0, 40.0, 3.0, -1.0);
    e_xsgen1_cfg(1, 0.0, 50.0, 1.0, 0.0);
  };
  pair = record(rig, 900, [](integer, real* o) {
    e_xsgen1_exe(2, 60.0, o);
    real other[2];
    e_xsgen1_exe(1, 1e-9, other);  // too small: noted once, at its set-up
  });
  for (integer i = 0; i < 900; ++i) {
    EXPECT_EQ(direct[i].value, pair[i].value) << i;
    EXPECT_NEAR(direct[i].time, pair[i].time, 1e-15) << i;
  }
  ASSERT_EQ(rig.warnings().size(), 1u);
  EXPECT_EQ(rig.warnings()[0].text, "Frequency is too small, 1.0E-6 is assumed");
}

// A triangle carrier between 0 and 1 rising 0.3 per step turns at 1 in the
// middle of a step and falls through B = 0.9: the crossing is dated on the
// falling slope, 5/6 of the way through the step.
TEST(CarrierCrossing, ATurnInsideTheStepIsDatedOnTheNewSlope) {
  const real a[] = {0.25, 0.55, 0.85, 0.85, 0.55};
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 4, [&](integer i, real* o) { karvo_blp(a[i], 0.9, 1.0, 0.0, o); });
  EXPECT_EQ(out[3].value, 1.0);
  EXPECT_NEAR(out[3].time, kDelt / 6.0, 1e-15);
  for (integer i = 0; i < 3; ++i) EXPECT_EQ(out[i].value, 0.0) << i;
}

TEST(CarrierCrossing, AWrapOfASawtoothReportsOnlyThePlainCrossing) {
  const real a[] = {0.75, 0.85, 0.95, 0.05};
  ControlRig rig({}, kDelt);
  const std::vector<Event> out = record(rig, 4, [&](integer i, real* o) { karvo_blp(a[i], 0.5, 1.0, 0.0, o); });
  EXPECT_EQ(out[3].value, -1.0);
  EXPECT_DOUBLE_EQ(out[3].time, 0.5 * kDelt);
}

// A carrier held beyond its range (no slope to date a turn from), and
// arbitrary inputs: the event time is always finite and within the step.
TEST(CarrierCrossing, EventTimesStayFiniteAndWithinTheStep) {
  {
    ControlRig rig({}, kDelt);
    const std::vector<Event> out = record(rig, 5, [](integer, real* o) { karvo_blp(1.5, 2.0, 1.0, 0.0, o); });
    // From step 2 on the carrier has been flat for two calls.
    for (integer i = 2; i < 5; ++i) {
      EXPECT_EQ(out[i].value, 0.0) << i;
      EXPECT_EQ(out[i].time, 0.0) << i;
    }
  }
  std::mt19937 gen(7);
  std::uniform_real_distribution<real> u(-0.5, 1.5);
  ControlRig rig({}, kDelt);
  integer found = 0;
  run_steps(rig, 20000, [&](integer) {
    real o[2];
    karvo_blp(u(gen), u(gen), 1.0, 0.0, o);
    ASSERT_TRUE(std::isfinite(o[0]) && std::isfinite(o[1]));
    ASSERT_GE(o[1], 0.0);
    ASSERT_LE(o[1], kDelt);
    found += o[0] != 0.0;
  });
  EXPECT_GT(found, 1000);
}

TEST(CarrierFiring, PulseFloorAndOneStepWidth) {
  // A rises 0.2 per step onto B = 0.6 exactly at the end of step 3.
  ControlRig rig({}, kDelt);
  const std::vector<Event> out =
      record(rig, 8, [](integer i, real* o) { karvo_itfp(1, 0.0, 1.0, 0.0, 0.2 * i, 0.6, o); });
  for (integer i = 0; i < 8; ++i) EXPECT_EQ(out[i].value, i == 3 ? 1.0 : 0.0) << i;
  EXPECT_DOUBLE_EQ(out[3].time, 0.00001 * kDelt);
}

TEST(CarrierFiring, SwitchTurnOffWinsInAStepWithBothCrossings) {
  ControlRig rig({}, kDelt);
  // A = C rise 0.1 per step. B = 0.25 (crossed in step 3, 0.5 step) turns
  // on, D = 0.45 (step 5) turns off. From step 7, B = 0.75 and D = 0.72:
  // both are crossed in step 8 (0.5 and 0.8 step): the switch stays off.
  const std::vector<Event> out = record(rig, 10, [](integer i, real* o) {
    const real a = 0.1 * i;
    karvo_igfp(1, 1.0, 0.0, a, i < 7 ? 0.25 : 0.75, a, i < 7 ? 0.45 : 0.72, o);
  });
  for (integer i = 0; i < 10; ++i) EXPECT_EQ(out[i].value, i >= 3 && i < 5 ? 1.0 : 0.0) << i;
  EXPECT_NEAR(out[3].time, 0.5 * kDelt, 1e-15);
  EXPECT_NEAR(out[5].time, 0.5 * kDelt, 1e-15);
  EXPECT_NEAR(out[8].time, 0.8 * kDelt, 1e-15);
}

TEST(Integrator, GrowsByTheStepAndDatesInputChangesAndResets) {
  ControlRig rig({}, kDelt);
  std::vector<real> plain, dated, reset;
  run_steps(rig, 5, [&](integer i) {
    const real one[2] = {1.0, 0.0};
    const real step[2] = {i >= 2 ? 1.0 : 0.0, i == 2 ? 0.3 * kDelt : 0.0};
    const real none[2] = {0.0, 0.0};
    const real r[2] = {i == 3 ? 1.0 : 0.0, i == 3 ? 0.4 * kDelt : 0.0};
    plain.push_back(karvo_xint(0, 0, 0, 2.0, 1.0, 0.0, -10.0, 10.0, none, one));
    dated.push_back(karvo_xint(1, 0, 0, 0.0, 1.0, 0.0, -10.0, 10.0, none, step));
    reset.push_back(karvo_xint(1, 1, 1, 0.0, 2.0, 0.0, -10.0, 10.0, r, one));
  });
  for (integer i = 0; i < 5; ++i) EXPECT_NEAR(plain[i], 2.0 + i * kDelt, 1e-15) << i;
  EXPECT_EQ(dated[1], 0.0);
  EXPECT_NEAR(dated[2], 0.3 * kDelt, 1e-18);
  EXPECT_NEAR(dated[3], 1.3 * kDelt, 1e-18);
  EXPECT_NEAR(reset[3], 0.2 * kDelt, 1e-18);  // from the reset instant on, over T = 2
  EXPECT_NEAR(reset[4], 0.7 * kDelt, 1e-18);
}

// Without interpolation the input is taken as linear over the step: a reset
// 0.4 step before its end leaves the trapezoid of the input from the reset
// instant (0.6 on a ramp from 0 to 1) to the step's end.
TEST(Integrator, ResetFromItsInstantOnALinearInput) {
  ControlRig rig({}, kDelt);
  std::vector<real> y;
  run_steps(rig, 3, [&](integer i) {
    const real in[2] = {i >= 2 ? 1.0 : 0.0, 0.0};
    const real r[2] = {i == 2 ? 1.0 : 0.0, i == 2 ? 0.4 * kDelt : 0.0};
    y.push_back(karvo_xint(0, 1, 1, 0.0, 1.0, 0.5, -10.0, 10.0, r, in));
  });
  EXPECT_NEAR(y[2], 0.5 + 0.4 * kDelt * (1.0 + 0.6) / 2.0, 1e-15);
}

// A pulse train whose edges are dated inside the steps integrates to its
// area exactly: hand-made pulses, and the generator's 50 Hz train.
TEST(Integrator, APulseTrainIntegratesToItsArea) {
  {
    // On from 2.3 to 6.9 steps and from 9.55 to 15.05 steps: 10.1 steps.
    ControlRig rig({}, kDelt);
    std::vector<real> y;
    run_steps(rig, 20, [&](integer i) {
      const bool on = (i >= 3 && i < 7) || (i >= 10 && i < 16);
      real t = 0.0;
      if (i == 3) t = 0.7 * kDelt;
      if (i == 7) t = 0.1 * kDelt;
      if (i == 10) t = 0.45 * kDelt;
      if (i == 16) t = 0.95 * kDelt;
      const real in[2] = {on ? 1.0 : 0.0, t};
      const real none[2] = {0.0, 0.0};
      y.push_back(karvo_xint(1, 0, 0, 0.0, 1.0, 0.0, -1.0, 1.0, none, in));
    });
    EXPECT_NEAR(y.back(), 10.1 * kDelt, 1e-15);
  }
  ControlRig rig({}, kDelt);
  real y = 0.0;
  const real t = 0.01;
  run_steps(rig, 4001, [&](integer) {  // 0 .. 0.2 s: ten periods of 20 ms
    real p[2];
    karvo_xsgen(2, 1, 37.0, 50.0, 25.0, 2.0, 0.0, p);
    const real none[2] = {0.0, 0.0};
    y = karvo_xint(1, 0, 0, 0.0, t, 0.0, -1e9, 1e9, none, p);
  });
  // Ten periods hold ten pulses of 5 ms at height 2, whatever the phase.
  EXPECT_NEAR(y, 10 * 0.005 * 2.0 / t, 1e-8);
}

TEST(PiController, ProportionalPartPlusTheIntegral) {
  ControlRig rig({}, kDelt);
  std::vector<real> y;
  run_steps(rig, 6, [&](integer) {
    const real in[2] = {1.0, 0.0};
    y.push_back(karvo_xpi(0, 2.0, 1.0, -100.0, 100.0, 0.5, in));
  });
  for (integer i = 0; i < 6; ++i) EXPECT_NEAR(y[i], 2.0 + 0.5 + i * kDelt, 1e-14) << i;
}

}  // namespace
}  // namespace karvo
