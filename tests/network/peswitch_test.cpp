// The power-electronic switch in small circuits driven by real voltage
// sources, against the physics of the circuits: a half-wave diode
// rectifier, a thyristor fired at an angle, a GTO turned on and off by its
// gate; breakdowns, re-firing within the minimum off time, the gate value
// 2, the configured form, and the switch's storage and reports.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/components/vsrc.h"
#include "engine/network/network.h"
#include "engine/network/peswitch.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kW = 2 * kPi * 60.0;
constexpr double kT = 1.0 / 60.0;

// Source, switch and load in series: an ideal voltage source from ground
// to node 1, the switch from node 1 to node 2 (anode to cathode), and the
// load resistor from node 2 to ground.
class PeSwitch : public NetworkTest {
 protected:
  void circuit(double dt, double r_load) {
    ASSERT_TRUE(allocate(Dims{.nodes = 2, .branches = 4, .storl = 8, .stori = 32, .stor = 64, .storf = 32,
                              .rtcl = 4, .rtci = 4, .rtcf = 16},
                         dt));
    set_nodes(1, 2);
    src = add_branch(1, Branch{.from = 0, .to = 1, .ideal = true});
    branches::source(src, 1) = true;
    sw = add_branch(1, Branch{.from = 1, .to = 2, .sw = true});
    load = add_branch(1, Branch{.from = 2, .to = 0, .r = r_load});
  }
  void fresh_state() {
    reset_process_state();
    out_.str("");
    bind_console(in_, out_);
  }
  // The switch's stor block and storage entry, after its first call.
  integer block() const { return storage::stori(entry + 7); }
  real stor(integer k) const { return e_s2::stor(block() + k); }
  // The switch is closed after the step's solution.
  bool closed() const { return !branches::openbr(sw, 1); }

  integer src = 0, sw = 0, load = 0;
  integer entry = 0;  // stori position of the switch's entry
};

// Source angle wt + phase wrapped into [0, 2 pi).
double angle(double t, double phase) {
  double a = std::fmod(kW * t + phase, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}

// Tolerance of a resistive circuit's solution at step k: exact but for
// round-off, except in the step with a switching and the next one, which
// are interpolated from the steps taken from the instant (and the chatter
// half step after the refactorization), and at time zero, which starts from
// the data's zero state.
double tolerance(integer k, integer last_switching, double vp, double dt) {
  if (k == 0 || k - last_switching <= 1) return vp * (kW * dt) * (kW * dt);
  return 1e-9 * vp;
}

// The mean of samples over whole periods by the trapezoidal rule.
double mean(const std::vector<double>& v) {
  double s = 0;
  for (std::size_t k = 1; k < v.size(); ++k) s += 0.5 * (v[k - 1] + v[k]);
  return s / (v.size() - 1);
}

// ---------------------------------------------------------------------------
// Half-wave diode rectifier into a resistor

struct HalfWave {
  const char* name;
  double vf;  // forward voltage (kV)
};

class HalfWaveRectifier : public PeSwitch, public ::testing::WithParamInterface<HalfWave> {};

// The diode conducts exactly while the source is above its forward
// voltage, switching at the interpolated crossings, and the mean output is
// that of the half sine above Vf.
TEST_P(HalfWaveRectifier, ConductsWhileTheSourceIsForward) {
  const double vf = GetParam().vf;
  const double dt = kT / 400, vp = 10.0, phase = -0.3, r = 100.0, ron = 0.01;
  circuit(dt, r);
  const integer periods = 4;
  const integer last = 400 * periods;
  std::vector<double> out;
  // The angle at which the blocking diode's voltage, the source's less the
  // leakage through the load, reaches Vf; the current falls to Ih = Vf /
  // Roff at the same source voltage.
  const double th1 = std::asin(vf * (1 + r / 1e6) / vp);
  integer turn_ons = 0, turn_offs = 0;
  double previous_on = 0, previous_off = 0;
  integer last_switching = 0;
  run(
      last,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 1, vp, kW, phase);
        entry = storage::nstori;
        integer type = kDiode;
        karvo_peswitch2(1, sw, ron, 1e6, 0, 0.0, type, 0, 1e3, 1e3, vf, 0.0);
      },
      [&](integer k) {
        const double t = e_s1::time;
        const double a = angle(t, phase);
        const bool forward = a > th1 && a < kPi - th1;
        const bool switched = stor(10) != previous_on || stor(11) != previous_off;
        if (switched) last_switching = k;
        EXPECT_EQ(closed(), forward) << k << " " << a;
        // The output: the source less the ON drop Vf (Roff - Ron) / Roff,
        // over the ON resistance and the load; the leakage when blocking.
        const double vs = vp * std::sin(a);
        const double want = forward ? (vs - vf * (1 - ron / 1e6)) * r / (r + ron) : vs * r / (r + 1e6);
        EXPECT_NEAR(e_s0::vdc(2, 1), want, tolerance(k, last_switching, vp, dt)) << k;
        out.push_back(e_s0::vdc(2, 1));
        // Each switching instant where the source crosses Vf.
        if (stor(10) != previous_on) {
          previous_on = stor(10);
          ++turn_ons;
          EXPECT_NEAR(angle(previous_on, phase), th1, 1e-3 * kW * dt) << k;
        }
        if (stor(11) != previous_off) {
          previous_off = stor(11);
          ++turn_offs;
          EXPECT_NEAR(angle(previous_off, phase), kPi - th1, 1e-3 * kW * dt) << k;
        }
      });
  EXPECT_EQ(turn_ons, periods);
  EXPECT_EQ(turn_offs, periods);
  // Half a sine above Vf, per period.
  const double want_mean = (2 * vp * std::cos(th1) - vf * (kPi - 2 * th1)) / (2 * kPi);
  EXPECT_NEAR(mean(out) / want_mean, 1.0, 1e-3);
  if (vf == 0.0) {
    EXPECT_NEAR(mean(out), vp / kPi, 5e-3 * vp / kPi);
  }
  EXPECT_EQ(console().find("Safety off"), std::string::npos) << console();
}

INSTANTIATE_TEST_SUITE_P(ForwardVoltages, HalfWaveRectifier,
                         ::testing::Values(HalfWave{"Ideal", 0.0}, HalfWave{"Vf100V", 0.1}, HalfWave{"Vf2kV", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without switching interpolation the diode switches through the
// primitives at its next call: it conducts in a step when the source was
// forward at the step's start.
TEST_F(PeSwitch, WithoutInterpolationTheDiodeSwitchesAtSteps) {
  const double dt = kT / 400, vp = 10.0, phase = -0.3;
  circuit(dt, 100.0);
  options::interpss(1) = false;
  double previous_on = 0;
  integer turn_ons = 0;
  run(
      1200,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 1, vp, kW, phase);
        entry = storage::nstori;
        integer type = kDiode;
        karvo_peswitch2(1, sw, 0.01, 1e6, 0, 0.0, type, 0, 1e3, 1e3, 0.0, 0.0);
      },
      [&](integer k) {
        if (k == 0) return;
        const bool forward_at_start = std::sin(angle(e_s1::time - dt, phase)) > 0;
        EXPECT_EQ(closed(), forward_at_start) << k;
        if (stor(10) != previous_on) {
          previous_on = stor(10);
          ++turn_ons;
          EXPECT_EQ(previous_on, e_s1::time);  // at the step itself
        }
      });
  EXPECT_EQ(turn_ons, 3);
}

// ---------------------------------------------------------------------------
// Thyristor fired at an angle

class FiredThyristor : public PeSwitch, public ::testing::WithParamInterface<double> {
 protected:
  // The gate: on for ten degrees from the firing angle in every period,
  // with the offset of the firing instant in the step where it rises.
  void gate_at(double alpha, double phase, integer& gate, real& offset) const {
    const double dt = e_s1::delt;
    const double since = std::fmod(angle(e_s1::time, phase) - alpha + 2 * kPi, 2 * kPi);
    gate = since < 10.0 * kPi / 180 ? 1 : 0;
    offset = gate == 1 && since / kW < dt ? since / kW : 0.0;
  }
};

// Conduction from the firing angle to the current zero at pi, and the mean
// output Vp (1 + cos alpha) / (2 pi).
TEST_P(FiredThyristor, ConductsFromTheFiringAngleToPi) {
  const double alpha = GetParam() * kPi / 180;
  const double dt = kT / 2000, vp = 10.0, phase = -0.3, r = 50.0, ron = 0.01;
  circuit(dt, r);
  const integer periods = 3;
  std::vector<double> out;
  integer fired = 0;
  double previous_on = 0, previous_off = 0;
  integer last_switching = 0;
  run(
      2000 * periods,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 1, vp, kW, phase);
        integer gate = 0;
        real offset = 0;
        gate_at(alpha, phase, gate, offset);
        entry = storage::nstori;
        integer type = kThyristor;
        karvo_peswitch2(1, sw, ron, 1e6, gate, offset, type, 0, 1e3, 1e3, 0.0, 0.0);
      },
      [&](integer k) {
        const double a = angle(e_s1::time, phase);
        const bool conducting = a > alpha && a < kPi;
        if (stor(10) != previous_on || stor(11) != previous_off) last_switching = k;
        EXPECT_EQ(closed(), conducting) << k << " " << a;
        const double vs = vp * std::sin(a);
        EXPECT_NEAR(e_s0::vdc(2, 1), conducting ? vs * r / (r + ron) : vs * r / (r + 1e6),
                    tolerance(k, last_switching, vp, dt))
            << k;
        out.push_back(e_s0::vdc(2, 1));
        if (stor(10) != previous_on) {
          previous_on = stor(10);
          ++fired;
          // At the firing instant itself (the timed request).
          EXPECT_NEAR(angle(previous_on, phase), alpha, 1e-9) << k;
        }
        if (stor(11) != previous_off) {
          previous_off = stor(11);
          EXPECT_NEAR(angle(previous_off, phase), kPi, 1e-3 * kW * dt) << k;
        }
      });
  EXPECT_EQ(fired, periods);
  EXPECT_NEAR(mean(out) / (vp * (1 + std::cos(alpha)) / (2 * kPi)), 1.0, 5e-3);
  EXPECT_EQ(console().find("Safety off"), std::string::npos) << console();
}

INSTANTIATE_TEST_SUITE_P(Angles, FiredThyristor, ::testing::Values(30.0, 60.0, 90.0, 120.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "deg"; });

// A thyristor that has conducted fires again without gate when the forward
// voltage returns within its minimum off time.
TEST_F(PeSwitch, ForwardVoltageWithinTheMinimumOffTimeFiresAgain) {
  for (double min_off_us : {10000.0, 5000.0}) {
    SCOPED_TRACE(min_off_us);
    fresh_state();
    const double dt = kT / 400, phase = -0.3;
    circuit(dt, 50.0);
    integer steps_closed_in_second_period = 0;
    run(
        800,
        [&] {
          karvo_1pvsrc(1, src, 0.0, 1, 10.0, kW, phase);
          // One gate pulse, at 30 degrees of the first period.
          const integer gate = ctrl::iii >= 20 && ctrl::iii < 30 ? 1 : 0;
          entry = storage::nstori;
          integer type = kThyristor;
          karvo_peswitch2(1, sw, 0.01, 1e6, gate, 0.0, type, 0, 1e3, 1e3, 0.0, min_off_us);
        },
        [&](integer k) {
          if (k >= 400 && closed()) ++steps_closed_in_second_period;
        });
    // The off time between the current zero and the return of the forward
    // voltage is half a period, 8333 us.
    if (min_off_us > 8333.4) {
      EXPECT_GT(steps_closed_in_second_period, 150);
    } else {
      EXPECT_EQ(steps_closed_in_second_period, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Gate turn-off

struct GateOff {
  const char* name;
  integer type;
  integer gate_off;  // the gate value after the turn-off instant
};

class GateTurnOff : public PeSwitch, public ::testing::WithParamInterface<GateOff> {};

// Turned on and off by its gate at instants inside steps, from a DC source:
// the current flows exactly between the two instants.
TEST_P(GateTurnOff, ConductsBetweenTheGateEvents) {
  const GateOff& c = GetParam();
  const double dt = 50e-6, v = 10.0, r = 10.0, ron = 0.01;
  circuit(dt, r);
  const double t_on = 20.3 * dt, t_off = 60.6 * dt;
  run(
      100,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 0, v, 0.0, 0.0);
        const double t = e_s1::time;
        integer gate = t >= t_on && t < t_off ? 1 : c.gate_off;
        real offset = 0;
        if (t >= t_on && t - dt < t_on) offset = t - t_on;
        if (t >= t_off && t - dt < t_off) offset = t - t_off;
        entry = storage::nstori;
        integer type = c.type;
        karvo_peswitch2(1, sw, ron, 1e6, gate, offset, type, 0, 1e3, 1e3, 0.0, 0.0);
      },
      [&](integer k) {
        const double t = e_s1::time;
        const bool on = t > t_on && t < t_off;
        EXPECT_EQ(closed(), on) << k;
        EXPECT_NEAR(branches::cbr(load, 1), on ? v / (r + ron) : v / (r + 1e6), 1e-9) << k;
      });
  EXPECT_NEAR(stor(10), t_on, 1e-12);
  EXPECT_NEAR(stor(11), t_off, 1e-12);
  EXPECT_NEAR(stor(4), t_on, 1e-12);   // the gate-on event
  EXPECT_NEAR(stor(15), t_off, 1e-12);  // the gate-off event
}

INSTANTIATE_TEST_SUITE_P(Devices, GateTurnOff,
                         ::testing::Values(GateOff{"Gto", kGto, 0}, GateOff{"Igbt", kIgbt, 0},
                                           GateOff{"ThyristorGateMinus1", kThyristor, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A component called before the switch claims its storage at time zero
// only: on later calls the switch's storage pointers stand elsewhere, and
// the switch must still address its own block, never the earlier
// component's.
TEST_F(PeSwitch, LaterCallsAddressTheBlockOfTimeZero) {
  const double dt = 50e-6, v = 10.0, r = 10.0, ron = 0.01;
  circuit(dt, r);
  const double t_on = 20.3 * dt, t_off = 60.6 * dt;
  constexpr integer kEarlierStor = 30, kEarlierStorf = 5;
  integer stor_base = 0, storf_base = 0;
  run(
      100,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 0, v, 0.0, 0.0);
        if (e_s1::timezero) {  // the earlier component
          stor_base = e_s2::nexc;
          storf_base = storage::nstorf;
          Loc<real> mine = claim_stor(kEarlierStor);
          Loc<real> mine_f = claim_storf(kEarlierStorf);
          for (integer j = 1; j <= kEarlierStor; ++j) mine(j) = 7.0;
          for (integer j = 1; j <= kEarlierStorf; ++j) mine_f(j) = 7.0;
        }
        const double t = e_s1::time;
        integer gate = t >= t_on && t < t_off ? 1 : 0;
        real offset = 0;
        if (t >= t_on && t - dt < t_on) offset = t - t_on;
        if (t >= t_off && t - dt < t_off) offset = t - t_off;
        entry = storage::nstori;
        integer type = kGto;
        karvo_peswitch2(1, sw, ron, 1e6, gate, offset, type, 0, 1e3, 1e3, 0.0, 0.0);
        EXPECT_EQ(stor(14), closed() ? 1.0 : 0.0) << ctrl::iii;
        if (offset != 0.0) {
          EXPECT_EQ(storage::storf(storage::stori(entry + 2) + 5), offset) << ctrl::iii;
        }
      },
      [&](integer k) {
        const double t = e_s1::time;
        EXPECT_EQ(closed(), t > t_on && t < t_off) << k;
      });
  EXPECT_EQ(block(), stor_base + kEarlierStor);
  EXPECT_NEAR(stor(4), t_on, 1e-12);
  EXPECT_NEAR(stor(15), t_off, 1e-12);
  for (integer j = 1; j <= kEarlierStor; ++j) EXPECT_EQ(e_s2::stor(stor_base + j), 7.0) << j;
  for (integer j = 1; j <= kEarlierStorf; ++j) EXPECT_EQ(storage::storf(storf_base + j - 1), 7.0) << j;  // from the next free
}

// A thyristor with gate 0 does not turn off under current; the gate value 2
// turns a diode off like a GTO and tells the caller so.
TEST_F(PeSwitch, GateValuesByDeviceType) {
  circuit(50e-6, 10.0);
  integer thyristor_type = kThyristor;
  integer diode_type = kDiode;
  run(
      40,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 0, 10.0, 0.0, 0.0);
        entry = storage::nstori;
        const integer gate = ctrl::iii < 5 ? 1 : 0;
        karvo_peswitch2(1, sw, 0.01, 1e6, gate, 0.0, thyristor_type, 0, 1e3, 1e3, 0.0, 0.0);
      },
      {});
  EXPECT_TRUE(closed());
  EXPECT_EQ(thyristor_type, kThyristor);

  fresh_state();
  circuit(50e-6, 10.0);
  run(
      40,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 0, 10.0, 0.0, 0.0);
        entry = storage::nstori;
        const integer gate = ctrl::iii < 20 ? 0 : 2;
        karvo_peswitch2(1, sw, 0.01, 1e6, gate, 0.0, diode_type, 0, 1e3, 1e3, 0.0, 0.0);
      },
      {});
  EXPECT_FALSE(closed());
  EXPECT_EQ(diode_type, kGto);
}

// ---------------------------------------------------------------------------
// Breakdowns

TEST_F(PeSwitch, ForwardBreakdownIsPermanentUnlessRecoverable) {
  // A thyristor without gate under a forward voltage below and above its
  // breakdown voltage, from a 60 Hz source.
  struct Case {
    double vbf;
    integer recoverable;
    bool classic;  // karvo_peswitch: one breakdown voltage, always permanent
  };
  for (const Case c : {Case{20.0, 0, false}, Case{5.0, 0, false}, Case{5.0, 1, false}, Case{5.0, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.vbf) + " " + std::to_string(c.recoverable) + " " + std::to_string(c.classic));
    fresh_state();
    const double dt = kT / 400, phase = -0.3;
    circuit(dt, 50.0);
    integer closed_negative = 0, closed_forward = 0;
    run(
        1200,
        [&] {
          karvo_1pvsrc(1, src, 0.0, 1, 10.0, kW, phase);
          entry = storage::nstori;
          integer type = kThyristor;
          if (c.classic) {
            karvo_peswitch(1, sw, 0.01, 1e6, 0, 0.0, type, c.vbf, 0.0, 0.0);
          } else {
            karvo_peswitch2(1, sw, 0.01, 1e6, 0, 0.0, type, c.recoverable, c.vbf, 1e3, 0.0, 0.0);
          }
          // The same claims on every path, locked or not.
          EXPECT_EQ(storage::nstori, entry + 8);
          EXPECT_EQ(e_s2::nexc, 25);
        },
        [&](integer) {
          if (!closed()) return;
          if (std::sin(angle(e_s1::time, phase)) < 0) ++closed_negative;
          else ++closed_forward;
        });
    const std::string text = console();
    const auto count = [&](const std::string& what) {
      integer n = 0;
      for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
      return n;
    };
    if (c.vbf > 10.0) {
      EXPECT_EQ(closed_forward + closed_negative, 0);
      EXPECT_EQ(count("break down"), 0);
    } else if (c.recoverable != 0 && !c.classic) {
      // Breaks down in every period and recovers at the current zero.
      EXPECT_EQ(count("Forward break down of PESwitch"), 3);
      EXPECT_EQ(count("Permanent break down of PESwitch"), 0);
      EXPECT_GT(closed_forward, 0);
      EXPECT_EQ(closed_negative, 0);
      EXPECT_EQ(stor(24), 0.0);
    } else {
      // Locked closed for the rest of the run, through the negative halves.
      EXPECT_EQ(count("Forward break down of PESwitch"), 1);
      EXPECT_EQ(count("Permanent break down of PESwitch"), 1);
      EXPECT_GT(closed_negative, 300);
      EXPECT_EQ(stor(24), 1.0);
    }
  }
}

TEST_F(PeSwitch, ReverseBreakdownLocksTheSwitchClosed) {
  circuit(50e-6, 10.0);
  run(
      20,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 0, -10.0, 0.0, 0.0);
        entry = storage::nstori;
        integer type = kDiode;
        karvo_peswitch2(1, sw, 0.01, 1e6, 0, 0.0, type, 0, 1e3, 5.0, 0.0, 0.0);
      },
      {});
  EXPECT_TRUE(closed());
  EXPECT_EQ(stor(24), 1.0);
  EXPECT_NEAR(branches::cbr(load, 1), -10.0 / 10.01, 1e-9);
  EXPECT_EQ(lines().back(), free_line({std::string_view("Reverse break down of PESwitch"), std::string_view("["), 0,
                                       std::string_view(":"), 0, std::string_view("]")}));
  EXPECT_EQ(console().find("break down"), console().rfind("break down"));  // once
}

// ---------------------------------------------------------------------------
// Configured form, storage and reports

// The configured form behaves as the classic model with the same constants
// and keeps its device type when given the gate value 2.
TEST_F(PeSwitch, ConfiguredFormMatchesTheClassicModel) {
  const double dt = kT / 400;
  std::vector<double> classic;
  circuit(dt, 100.0);
  run(
      600,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 1, 10.0, kW, -0.3);
        integer type = kDiode;
        karvo_peswitch2(1, sw, 0.01, 1e6, 0, 0.0, type, 0, 1e3, 1e3, 0.1, 0.0);
      },
      [&](integer) { classic.push_back(e_s0::vdc(2, 1)); });

  fresh_state();
  circuit(dt, 100.0);
  karvo_resetdsd();
  peswitch1_cfg(kDiode, 0, 0.01, 1e6, 1e3, 1e3, 0.1, 0.0);
  EXPECT_EQ(rt_config::nrtcl, 2);
  EXPECT_EQ(rt_config::nrtci, 2);
  EXPECT_EQ(rt_config::nrtcf, 7);
  std::vector<double> configured;
  run(
      600,
      [&] {
        karvo_1pvsrc(1, src, 0.0, 1, 10.0, kW, -0.3);
        peswitch1_exe(1, sw, ctrl::iii == 600 ? 2 : 0, 0.0);
      },
      [&](integer) { configured.push_back(e_s0::vdc(2, 1)); });
  ASSERT_EQ(classic.size(), configured.size());
  for (std::size_t k = 0; k + 1 < classic.size(); ++k) EXPECT_EQ(classic[k], configured[k]) << k;
  EXPECT_EQ(rt_config::rtci(1), kDiode);
}

TEST_F(PeSwitch, StorageEntryAtTimeZero) {
  circuit(50e-6, 10.0);
  storage::nstori = 3;
  storage::nstorl = 2;
  storage::nstorf = 4;
  e_s2::nexc = 5;
  e_s1::timezero = true;
  e_s1::time = 0.0;
  integer type = kIgbt;
  karvo_peswitch2(1, sw, 0.5, 1e4, 0, 0.0, type, 1, 20.0, -30.0, 0.002, 15.0);
  EXPECT_EQ(storage::nstori, 11);
  EXPECT_EQ(storage::nstorl, 4);
  EXPECT_EQ(storage::nstorf, 11);
  EXPECT_EQ(e_s2::nexc, 30);
  EXPECT_EQ(storage::stori(3), 13);
  EXPECT_EQ(storage::stori(4), 2);
  EXPECT_EQ(storage::stori(5), 4);
  EXPECT_EQ(storage::stori(7), 1);
  EXPECT_EQ(storage::stori(8), sw);
  EXPECT_EQ(storage::stori(9), -1);  // an IGBT without gate is commanded off
  EXPECT_EQ(storage::stori(10), 5);
  EXPECT_TRUE(storage::storl(3));  // recoverable
  EXPECT_DOUBLE_EQ(storage::storf(5), 0.002 / 1e4);
  EXPECT_DOUBLE_EQ(storage::storf(6), 0.002);
  EXPECT_DOUBLE_EQ(storage::storf(7), 20.0);
  EXPECT_DOUBLE_EQ(storage::storf(8), 15.0);
  EXPECT_DOUBLE_EQ(storage::storf(10), -30.0);
  EXPECT_DOUBLE_EQ(e_s2::stor(5 + 4), -100e-6);
  EXPECT_DOUBLE_EQ(e_s2::stor(5 + 15), -100e-6);
  EXPECT_DOUBLE_EQ(e_s2::stor(5 + 6), 0.002 / 1e4);
  EXPECT_DOUBLE_EQ(e_s2::stor(5 + 7), 0.002);
  EXPECT_EQ(branches::thisbr(sw, 1), 3);
  EXPECT_DOUBLE_EQ(harmimp::branch_r(sw, 1), 1e4);
  // The switch branch: ON EMF Vf (Roff - Ron) / Roff, open.
  EXPECT_TRUE(branches::openbr(sw, 1));
  EXPECT_DOUBLE_EQ(branches::geqon(sw, 1), 2.0);
  EXPECT_DOUBLE_EQ(branches::ebron(sw, 1), -0.002 * (1e4 - 0.5) / 1e4);
}

TEST_F(PeSwitch, SwitchArgumentErrorsStopTheRun) {
  circuit(50e-6, 10.0);
  e_s1::timezero = true;
  integer type = kDiode;
  EXPECT_THROW(karvo_peswitch2(1, sw, 1e6, 1e6, 0, 0.0, type, 0, 1.0, 1.0, 0.0, 0.0), AbnormalStop);
  EXPECT_NE(console().find("OFF resistance of switch must be larger than ON res."), std::string::npos);
  EXPECT_NE(console().find("ERROR: Abnormal termination of KARVO by PESWITCH"), std::string::npos);
  // A branch without the switch attribute.
  storage::nstori = storage::nstorl = storage::nstorf = 1;
  e_s2::nexc = 0;
  EXPECT_THROW(karvo_peswitch(1, load, 0.01, 1e6, 0, 0.0, type, 1.0, 0.0, 0.0), AbnormalStop);
  EXPECT_NE(console().find("does not have a switch attribute."), std::string::npos);
}

TEST_F(PeSwitch, SafetyMessageTwiceAtMost) {
  real count = 0;
  karvo_safety_msg(count, kDiode, 3, 1);
  karvo_safety_msg(count, kDiode, 3, 1);
  karvo_safety_msg(count, kDiode, 3, 1);
  EXPECT_EQ(count, 2.0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Diode:      Safety off: SS#  1   Br#    3",
                                               "Diode:      Safety off: SS#  1   Br#    3 (Multiple)"}));
}

TEST_F(PeSwitch, DeviceLabels) {
  const std::vector<std::pair<integer, std::string>> labels{
      {0, "Diode:      "}, {1, "Thyristor   "}, {2, "GTO:        "},    {3, "IGBT:       "},
      {4, "MOSFET:     "}, {5, "Transistor: "}, {6, "PESwitch:   "}, {-1, "PESwitch:   "}};
  for (const auto& [type, label] : labels) {
    FStr<12> got;
    karvo_switchname(type, got);
    EXPECT_EQ(std::string(got.view()), label) << type;
  }
}

TEST_F(PeSwitch, DiscontinuedThyristorEntryStops) {
  EXPECT_THROW(thyr25(), AbnormalStop);
  EXPECT_NE(console().find("THYR25       has been discontinued and cannot be supported"), std::string::npos)
      << console();
  EXPECT_NE(console().find("See Migrating to KARVO 3.1 section in on-line help"), std::string::npos);
}

}  // namespace
}  // namespace karvo::nettest
