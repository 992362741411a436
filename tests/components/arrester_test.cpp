// The metal-oxide surge arrester on a DC ramp through a resistor: the
// branch follows its piecewise-linear characteristic at every accepted
// point, each breakpoint is crossed at its interpolated instant, and the
// absorbed energy is the integral of v i; the segment table, the readers
// of the characteristic, the claims and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/components/arrester.h"
#include "engine/components/vsrc.h"
#include "engine/input/linereader.h"
#include "engine/network/network.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "tests/network/network_test_support.h"
#include "tests/support/temp_dir.h"

namespace karvo::nettest {
namespace {

constexpr double kW60 = 2 * 3.141592653589793 * 60.0;

// The characteristic in table units (current, voltage), as in the
// fixture arrester_vi.txt, and its scales.
const std::vector<double> kI = {0.001, 0.01, 0.1, 1.0, 10.0};
const std::vector<double> kV = {1.0, 1.5, 1.7, 1.9, 2.2};
constexpr double kVScale = 100.0, kIScale = 1.0;

// From the source tree's root, which the build names: the test changes
// its directory, so a path relative to where the compiler ran would not do.
std::string fixture_dir() { return std::string(KARVO_SOURCE_DIR) + "/tests/components"; }

// Segment k (1-based) of the scaled characteristic: conductance, EMF.
struct Segment {
  double g, e, lo, hi;
};
Segment segment(integer k) {
  const double i0 = k > 1 ? kI[k - 2] * kIScale : 0.0, v0 = k > 1 ? kV[k - 2] * kVScale : 0.0;
  const double i1 = kI[k - 1] * kIScale, v1 = kV[k - 1] * kVScale;
  const double g = (i1 - i0) / (v1 - v0);
  return {g, ((v1 + v0) - (i1 + i0) / g) / 2, v0, v1};
}
// The segment that holds |v| (the last beyond the last point).
integer segment_of(double v) {
  const integer n = static_cast<integer>(kI.size());
  for (integer k = 1; k <= n; ++k)
    if (std::abs(v) >= segment(k).lo && std::abs(v) < segment(k).hi) return k;
  return n;
}

enum class Form { kClassic, kArguments, kFile };

class Arrester : public NetworkTest {
 protected:
  void network(real delt) {
    ASSERT_TRUE(allocate(Dims{.nodes = 3, .branches = 8, .storl = 8, .stori = 32, .stor = 64, .storf = 32,
                              .rtci = 8, .rtcf = 256},
                         delt));
    set_nodes(1, 3);
  }
  void fresh_state() {
    reset_process_state();
    bind_console(in_, out_);
  }

  // The configuration pass of the configured forms, or the data file of
  // the classic one opened on the file stack at its data line.
  void configure(Form form, integer br) {
    std::vector<double> i(100, 0.0), v(100, 0.0);
    for (std::size_t k = 0; k < kI.size(); ++k) {
      i[k] = kI[k];
      v[k] = kV[k];
    }
    if (form == Form::kArguments) {
      arresterzno_cfg(1, br, 1, kVScale, kIScale, i.data(), v.data(), "");
    } else if (form == Form::kFile) {
      ScopedCwd cwd(fixture_dir());
      arresterzno_cfg(1, br, 2, kVScale, kIScale, i.data(), v.data(), "arrester_vi.txt");
    } else {
      std::string data = "C the arrester's points\n";
      for (std::size_t k = 0; k < kI.size(); ++k) data += " " + std::to_string(kI[k]) + " " + std::to_string(kV[k]);
      data += " /\n";
      open_data(data);
    }
    rt_config::nrtci = 1;
    rt_config::nrtcf = 1;
  }
  void open_data(const std::string& data) {
    dir_.file("page.dta", data);
    cwd_ = std::make_unique<ScopedCwd>(dir_.dir());
    fnames::filename = "page.dta";
    karvo_openfile();
  }
  static void call(Form form, integer br, integer in_service) {
    if (form == Form::kClassic) {
      vzno50(1, br, kVScale, kIScale, in_service);
    } else {
      arresterzno_exe(1, br, in_service);
    }
  }

  struct Trace {
    std::vector<double> v, i, level, changes;
    double energy = 0, energy_exact = 0;
  };
  // Ideal DC source 0-1 ramping from 0 to m in 10 ms, 10 ohm 1-2, the
  // arrester 2-0; a small AC source at node 3 alone, whose call-back
  // dates the end of the last interval solved (chatter removal off: a
  // full step from a switching instant).
  Trace ramp(Form form, double m, integer last = 1200) {
    const double dt = 1e-5, r = 10.0, t_ramp = 0.01;
    network(dt);
    const integer src = add_branch(1, Branch{.from = 0, .to = 1, .ideal = true});
    branches::source(src, 1) = true;
    add_branch(1, Branch{.from = 1, .to = 2, .r = r});
    arr_ = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
    const integer probe = add_branch(1, Branch{.from = 0, .to = 3, .ideal = true});
    branches::source(probe, 1) = true;
    add_branch(1, Branch{.from = 3, .to = 0, .r = 1.0});
    options::rmchatter(1) = false;
    // Chatter detection updates the branch currents only after the
    // energy of a final acceptance, which then takes the current of the
    // point before.
    options::dtchatter(1) = false;
    configure(form, arr_);
    Trace tr;
    integer entry = 0;
    run(
        last,
        [&] {
          karvo_1pvsrc(1, src, t_ramp, 0, m, 0.0, 0.0);
          entry = storage::nstori;
          karvo_1pvsrc(1, probe, 0.0, 1, 0.001, kW60, 0.0);
          call(form, arr_, 1);
        },
        [&](integer) {
          tr.v.push_back(vbranch(1, arr_));
          tr.i.push_back(branches::cbr(arr_, 1));
          tr.level.push_back(branches::swlevl(arr_, 1));
          if (tr.level.size() > 1 && tr.level.back() != tr.level[tr.level.size() - 2])
            tr.changes.push_back(source_instant(entry) - dt);
        });
    cwd_.reset();
    tr.energy = e_vzno50(1, arr_);
    // The energy from the exact solution: on segment k, v = (e + R G E) /
    // (1 + R G) for e = m t / t_ramp (m held after the ramp).
    auto v_of_t = [&](double t) {
      const double e = std::abs(m) * std::min(t, t_ramp) / t_ramp;
      // v(e) rises continuously: one segment's v lies in its own range.
      const integer last_segment = static_cast<integer>(kI.size());
      for (integer k = 1; k <= last_segment; ++k) {
        const Segment s = segment(k);
        const double v = (e + r * s.g * s.e) / (1 + r * s.g);
        if ((v >= s.lo && v < s.hi) || k == last_segment) return v;
      }
      return 0.0;
    };
    const integer n = 200000;
    const double t_end = last * dt, h = t_end / n;
    auto power = [&](double t) {
      const double v = v_of_t(t);
      const Segment s = segment(segment_of(v));
      return v * s.g * (v - s.e) * 1000.0;  // kV x kA x s in kJ
    };
    for (integer k = 0; k < n; ++k) tr.energy_exact += h * (power(k * h) + 4 * power((k + 0.5) * h) + power((k + 1) * h)) / 6;
    return tr;
  }
  static double source_instant(integer entry) { return storage::storf(storage::stori(entry + 2) + 6); }

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  integer arr_ = 0;
};

class ArresterRamp : public Arrester, public ::testing::WithParamInterface<double> {};

TEST_P(ArresterRamp, FollowsTheCharacteristicAndCrossesEachBreakpointAtItsInstant) {
  const double m = GetParam();  // kV at the end of the ramp, either sign
  const Trace tr = ramp(Form::kArguments, m);
  const double sign = m > 0 ? 1.0 : -1.0;
  for (std::size_t k = 0; k < tr.v.size(); ++k) {
    const double v = tr.v[k];
    const Segment s = segment(segment_of(v));
    ASSERT_NEAR(tr.i[k], s.g * (std::abs(v) - s.e) * (v >= 0 ? 1 : -1), 1e-9 * (1 + std::abs(tr.i[k]))) << k;
    if (v != 0) {
      ASSERT_EQ(v > 0 ? 1.0 : -1.0, sign) << k;
    }
    // The level names the segment, signed by the voltage.
    ASSERT_EQ(tr.level[k], (segment_of(v) - 1) * sign) << k << " v " << v << " prev " << (k ? tr.v[k - 1] : 0.0);
    if (k > 0) {
      ASSERT_LE(std::abs(tr.level[k] - tr.level[k - 1]), 1.0) << k;  // one segment per step here
    }
  }
  // Each breakpoint k is reached when the source gives V_k + R I_k, on
  // the linear ramp of 400 kV in 10 ms.
  ASSERT_EQ(tr.changes.size(), kI.size() - 1);
  for (std::size_t k = 0; k + 1 < kI.size(); ++k) {
    const double e = kV[k] * kVScale + 10.0 * kI[k] * kIScale;
    EXPECT_NEAR(tr.changes[k], e / std::abs(m) * 0.01, 1e-9) << k;
  }
  EXPECT_NEAR(tr.energy / tr.energy_exact, 1.0, 1e-5);
  // Every change was found inside a step, none at the step.
  EXPECT_EQ(console().find("Non-Interpolated"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Polarities, ArresterRamp, ::testing::Values(397.0, -397.0),
                         [](const auto& info) { return std::string(info.param > 0 ? "Positive" : "Negative"); });

// The three ways of giving the characteristic behave alike, step by step.
TEST_F(Arrester, ClassicArgumentsAndFileGiveTheSameRun) {
  const Trace a = ramp(Form::kArguments, 400.0, 800);
  fresh_state();
  const Trace f = ramp(Form::kFile, 400.0, 800);
  fresh_state();
  const Trace c = ramp(Form::kClassic, 400.0, 800);
  EXPECT_EQ(a.v, f.v);
  EXPECT_EQ(a.i, f.i);
  EXPECT_EQ(a.energy, f.energy);
  EXPECT_EQ(a.v, c.v);
  EXPECT_EQ(a.i, c.i);
  EXPECT_EQ(a.energy, c.energy);
}

// ---------------------------------------------------------------------------
// One arrester called directly, the network not solved: node 2 - ground.

class ArresterCalls : public Arrester {
 protected:
  void SetUp() override {
    Arrester::SetUp();
    network(1e-4);
    arr_ = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
    configure(Form::kArguments, arr_);
  }
  // One call at a given branch voltage, as in a pass of step iii.
  void step(integer iii, double v, integer in_service = 1, bool onstep = true) {
    e_s1::timezero = iii == 0;
    e_s1::time = iii * 1e-4;
    karvo_resetdsd();
    e_s0::vdc(2, 1) = v;
    e_s1::onstep = onstep;
    arresterzno_exe(1, arr_, in_service);
  }
};

TEST_F(ArresterCalls, SegmentTableAndClaimsOnEveryPath) {
  step(0, 120.0);
  const integer n = 5;
  EXPECT_EQ(e_s2::nexc, 3 * n + 19);
  EXPECT_EQ(storage::nstori, 3);
  EXPECT_EQ(rt_config::nrtci, 2);
  EXPECT_EQ(rt_config::nrtcf, 2 * n + 3);
  EXPECT_EQ(branches::thisbr(arr_, 1), 1);
  EXPECT_EQ(storage::stori(2), 0);  // the block's base
  EXPECT_EQ(branches::ebrof(arr_, 1), n);
  EXPECT_EQ(branches::geqof(arr_, 1), 15);
  EXPECT_EQ(e_s2::stor(1), 3 * n + 19);
  for (integer k = 1; k <= n; ++k) {
    EXPECT_DOUBLE_EQ(e_s2::stor(15 + k), segment(k).g) << k;
    EXPECT_NEAR(e_s2::stor(15 + n + k), segment(k).e, 1e-12) << k;
    EXPECT_DOUBLE_EQ(e_s2::stor(15 + 2 * n + k), segment(k).lo) << k;
  }
  EXPECT_DOUBLE_EQ(e_s2::stor(15 + 3 * n + 1), 220.0);
  EXPECT_EQ(e_s2::stor(15 + n + 1), 0.0);
  EXPECT_DOUBLE_EQ(harmimp::branch_r(arr_, 1), 1.0 / segment(1).g);
  // 120 kV lies on segment 2.
  EXPECT_EQ(branches::swlevl(arr_, 1), 1.0);
  EXPECT_DOUBLE_EQ(branches::geq(arr_, 1), segment(2).g);
  EXPECT_DOUBLE_EQ(branches::ebr(arr_, 1), -segment(2).e);
  // Later steps, out of service, and outside a pass: the same stor block.
  step(1, 120.0);
  EXPECT_EQ(e_s2::nexc, 3 * n + 19);
  EXPECT_EQ(storage::nstori, 3);
  step(2, 120.0, 0);
  EXPECT_EQ(e_s2::nexc, 3 * n + 19);
  EXPECT_EQ(storage::nstori, 3);
  step(3, 120.0, 1, false);
  EXPECT_EQ(e_s2::nexc, 3 * n + 19);
  EXPECT_EQ(storage::nstori, 1);
  EXPECT_EQ(rt_config::nrtci, 1);
}

TEST_F(ArresterCalls, SegmentBoundsAndPolarity) {
  step(0, 0.0);
  options::interpss(1) = false;
  struct Row {
    double v;
    double level;
    integer seg;
  };
  // Exactly the lower voltage of a segment selects it; beyond the last
  // point the last segment holds.
  for (const Row& r : {Row{150.0, 2, 3}, Row{149.999, 1, 2}, Row{500.0, 4, 5}, Row{220.0, 4, 5},
                       Row{-150.0, -2, 3}, Row{-50.0, 0, 1}, Row{50.0, 0, 1}}) {
    SCOPED_TRACE(r.v);
    step(1, r.v);
    EXPECT_EQ(branches::swlevl(arr_, 1), r.level);
    EXPECT_DOUBLE_EQ(branches::geq(arr_, 1), segment(r.seg).g);
    EXPECT_DOUBLE_EQ(branches::ebr(arr_, 1), r.seg == 1 ? 0.0 : (r.v >= 0 ? -1 : 1) * segment(r.seg).e);
  }
}

// Without interpolation a polarity reversal within one step that lands on
// the same segment number must still reverse the EMF.
TEST_F(ArresterCalls, PolarityReversalOnTheSameSegmentReversesTheEmf) {
  options::interpss(1) = false;
  step(0, 160.0);
  EXPECT_DOUBLE_EQ(branches::ebr(arr_, 1), -segment(3).e);
  step(1, -160.0);
  EXPECT_EQ(branches::swlevl(arr_, 1), -2.0);
  EXPECT_DOUBLE_EQ(branches::ebr(arr_, 1), segment(3).e);
  EXPECT_EQ(console().find("Non-Interpolated"), std::string::npos);
}

TEST_F(ArresterCalls, ChangeAtTheStepIsWarnedWithInterpolationOn) {
  step(0, 160.0);
  EXPECT_EQ(console().find("Non-Interpolated Switching in arrester"), std::string::npos);
  const double g = branches::geq(arr_, 1);
  step(1, 160.0);  // unchanged: nothing done
  EXPECT_EQ(branches::geq(arr_, 1), g);
  EXPECT_EQ(console().find("Non-Interpolated Switching in arrester"), std::string::npos);
  step(2, 200.0);
  EXPECT_NE(console().find("Non-Interpolated Switching in arrester"), std::string::npos);
}

TEST_F(ArresterCalls, OutOfServiceSitsOnSegmentOneWithNoEnergy) {
  step(0, 200.0);
  e_s2::stor(3 * 5 + 19) = 12.5;  // energy so far
  EXPECT_EQ(e_vzno50(1, arr_), 12.5);
  step(1, 200.0, 0);
  EXPECT_EQ(int1::iorv(arr_, 1), 6);
  EXPECT_DOUBLE_EQ(branches::geq(arr_, 1), segment(1).g);
  EXPECT_EQ(branches::ebr(arr_, 1), 0.0);
  EXPECT_EQ(e_vzno50(1, arr_), 0.0);
  EXPECT_EQ(e_s2::stor(2), e_s1::time);
  // Already on segment 1: not switched again.
  e_s8::mxinv(1) = 4;
  step(2, 200.0, 0);
  EXPECT_EQ(e_s8::mxinv(1), 4);
}

// ---------------------------------------------------------------------------
// Characteristics and their errors

TEST_F(Arrester, ClassicDefaultCharacteristicWhenNoPointIsValid) {
  network(1e-4);
  const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  open_data("! no valid point: the first voltage is 0\n 0.5 0 2 3 /\n");
  e_s1::timezero = true;
  e_s1::onstep = true;
  karvo_resetdsd();
  vzno50(1, b, 100.0, 2.0, 1);
  EXPECT_EQ(branches::ebrof(b, 1), 11);
  EXPECT_EQ(e_s2::nexc, 3 * 11 + 19);
  EXPECT_DOUBLE_EQ(e_s2::stor(16), 0.001 * 2.0 / (1.1 * 100.0));
  EXPECT_DOUBLE_EQ(e_s2::stor(15 + 3 * 11 + 1), 320.0);
}

TEST_F(Arrester, PointsEndAtTheFirstNonPositiveOne) {
  network(1e-4);
  const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  std::vector<double> i(100, 0.0), v(100, 0.0);
  i[0] = 1; v[0] = 1; i[1] = 2; v[1] = 2; i[2] = 0; v[2] = 3; i[3] = 4; v[3] = 4;
  arresterzno_cfg(1, b, 1, 0.0, -1.0, i.data(), v.data(), "");
  EXPECT_EQ(rt_config::rtci(1), 2);
  EXPECT_EQ(rt_config::nrtcf, 2 * 2 + 3);
  EXPECT_EQ(rt_config::rtcf(1), 1.0);  // scales not positive: 1
  EXPECT_EQ(rt_config::rtcf(2), 1.0);
}

struct BadCase {
  const char* name;
  std::vector<double> i, v;
  const char* text;  // expected on the console
  bool stops;
  integer times = 1;  // how often the text comes
};

TEST_F(Arrester, CharacteristicErrors) {
  const std::vector<BadCase> cases = {
      {"EqualCurrents", {1, 1, 3}, {1, 2, 3}, "Points of the V-I charactristic curve should be entered in ascending order",
       true},
      {"Descending", {1, 3, 2}, {1, 2, 3}, "Points of the V-I charactristic curve should be entered in ascending order",
       true},
      {"RisingSlope", {1, 2, 3}, {1, 1.1, 2}, "Successive curve segment slopes must decrease in magnitude", false},
      // Once for each slope that rises (points 3 and 5), not for the one that falls.
      {"TwoRisingSlopes", {1, 2, 3, 4, 5}, {1, 1.1, 2, 2.1, 3}, "Successive curve segment slopes must decrease in magnitude",
       false, 2},
      {"NoPoint", {0}, {0}, "no point with positive current and voltage", true},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state();
    network(1e-4);
    const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
    std::vector<double> i(100, 0.0), v(100, 0.0);
    std::copy(c.i.begin(), c.i.end(), i.begin());
    std::copy(c.v.begin(), c.v.end(), v.begin());
    const std::size_t from = console().size();
    bool stopped = false;
    try {
      arresterzno_cfg(1, b, 1, 1.0, 1.0, i.data(), v.data(), "");
      rt_config::nrtci = 1;
      rt_config::nrtcf = 1;
      e_s1::timezero = true;
      e_s1::onstep = true;
      karvo_resetdsd();
      arresterzno_exe(1, b, 1);
    } catch (const AbnormalStop&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, c.stops);
    integer times = 0;
    for (std::size_t at = console().find(c.text, from); at != std::string::npos; at = console().find(c.text, at + 1))
      ++times;
    EXPECT_EQ(times, c.times) << console();
  }
}

// The classic form checks no order, but refuses equal successive currents
// and equal successive voltages (an infinite or zero segment conductance),
// a first current below 1e-20 included.
TEST_F(Arrester, ClassicRefusesEqualSuccessivePoints) {
  for (const char* data : {" 0.01 1.0 0.01 1.5 0.1 1.7 /\n", " 0.01 1.0 0.1 1.0 1.0 1.7 /\n", " 1e-21 1.0 0.1 1.5 /\n"}) {
    SCOPED_TRACE(data);
    fresh_state();
    network(1e-4);
    const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
    open_data(std::string("C points\n") + data);
    e_s1::timezero = true;
    e_s1::onstep = true;
    karvo_resetdsd();
    EXPECT_THROW(vzno50(1, b, 1.0, 1.0, 1), AbnormalStop);
    EXPECT_NE(console().find("CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM   1"), std::string::npos)
        << console();
    EXPECT_NE(console().find("POSITIONED BETWEEN NODES :  2 AND   0"), std::string::npos) << console();
    cwd_.reset();
  }
}

TEST_F(Arrester, FileReadErrorAndMissingFile) {
  network(1e-4);
  const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  dir_.file("bad.txt", "1.0 2.0\nx y\n");
  ScopedCwd cwd(dir_.dir());
  std::vector<double> i(100, 0.0), v(100, 0.0);
  EXPECT_THROW(arresterzno_cfg(1, b, 2, 1.0, 1.0, i.data(), v.data(), "bad.txt"), AbnormalStop);
  EXPECT_NE(console().find("Error while reading data"), std::string::npos);
  EXPECT_NE(console().find("ARRESTERZNO"), std::string::npos);
  fresh_state();
  network(1e-4);
  add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  EXPECT_THROW(arresterzno_cfg(1, b, 2, 1.0, 1.0, i.data(), v.data(), "missing.txt"), AbnormalStop);
  EXPECT_NE(console().find("KARVO: Error while opening file for read: "), std::string::npos);
}

// A file without "ENDFILE:" is read to its end; one of more than 100
// points up to the 100th; the file stack and the names are restored.
TEST_F(Arrester, FileEndsAtItsEndOrAtTheHundredthPoint) {
  for (integer count : {7, 130}) {
    SCOPED_TRACE(count);
    fresh_state();
    network(1e-4);
    const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
    std::string text;
    for (integer k = 1; k <= count; ++k) text += std::to_string(k) + " " + std::to_string(k) + "\n! comment\n";
    dir_.file("vi.txt", text);
    ScopedCwd cwd(dir_.dir());
    fnames::filename = "page.dta";
    fnames::section = "DATADSD:";
    const integer unit_before = fnames::iunit;
    std::vector<double> i(100, 0.0), v(100, 0.0);
    try {
      arresterzno_cfg(1, b, 2, 1.0, 1.0, i.data(), v.data(), "vi.txt");
    } catch (const AbnormalStop&) {
      FAIL() << console();
    }
    EXPECT_EQ(rt_config::rtci(1), std::min(count, 100));
    EXPECT_EQ(fnames::iunit, unit_before);
    EXPECT_EQ(fnames::filename, "page.dta");
    EXPECT_EQ(fnames::section, "DATADSD:");
  }
}

// Points that come from an included file count as if written out: the
// arrester is the same, the file stack is back where it was, and a second
// arrester reading the same file (no file left open) gets the same points.
// An included file ends at its end, its "ENDFILE:" or its "ENDPAGE".
TEST_F(Arrester, IncludedPointsCountAndTheFileStackIsRestored) {
  dir_.file("whole.txt", " 1 1\n 2 1.5\n 3 1.8\n 4 2.0\n 5 2.1\n 6 2.15\nENDFILE:\n");
  struct Row {
    const char* name;
    const char* main;
    const char* included;
  };
  const std::vector<Row> rows = {
      {"AtTheEnd", " 1 1\n 2 1.5\nINCLUDE rest.txt\n", "! the last points\n 3 1.8\n 4 2.0\n 5 2.1\n 6 2.15\n"},
      {"ThenMore", " 1 1\nINCLUDE 'rest.txt'\n 5 2.1\n 6 2.15\nENDFILE:\n 7 9\n",
       " 2 1.5\n 3 1.8\n 4 2.0\nENDFILE:\n 9 9\n"},
      {"EndPage", " 1 1\n 2 1.5\n 3 1.8\nINCLUDE rest.txt\n 6 2.15\n", " 4 2.0\n 5 2.1\nENDPAGE\n 9 9\n"},
  };
  ScopedCwd cwd(dir_.dir());
  const auto configured = [&](const char* file) {
    fresh_state();
    network(1e-4);
    const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
    fnames::filename = "page.dta";
    const integer unit_before = fnames::iunit;
    std::vector<double> i(100, 0.0), v(100, 0.0);
    std::vector<double> out;
    for (int pass = 0; pass < 2; ++pass) {
      try {
        arresterzno_cfg(1, b, 2, 1.0, 1.0, i.data(), v.data(), file);
      } catch (const AbnormalStop&) {
        ADD_FAILURE() << console();
        return out;
      }
      EXPECT_EQ(fnames::iunit, unit_before) << pass;
      EXPECT_EQ(fnames::filename, "page.dta") << pass;
    }
    // Both arresters' points, as stored for the execution routine.
    for (integer k = 1; k < rt_config::nrtcf; ++k) out.push_back(rt_config::rtcf(k));
    EXPECT_EQ(rt_config::rtci(1), 6);
    EXPECT_EQ(rt_config::rtci(2), 6);
    return out;
  };
  const std::vector<double> whole = configured("whole.txt");
  ASSERT_EQ(whole.size(), 2u * (2 * 6 + 2));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.file("vi.txt", r.main);
    dir_.file("rest.txt", r.included);
    EXPECT_EQ(configured("vi.txt"), whole);
  }
  // A file including itself is still refused.
  dir_.file("self.txt", " 1 1\nINCLUDE self.txt\n");
  fresh_state();
  network(1e-4);
  const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  std::vector<double> i(100, 0.0), v(100, 0.0);
  EXPECT_THROW(arresterzno_cfg(1, b, 2, 1.0, 1.0, i.data(), v.data(), "self.txt"), AbnormalStop);
  EXPECT_NE(console().find("File includes itself"), std::string::npos) << console();
}

TEST_F(Arrester, EnergyOfABranchWithoutArresterIsADataError) {
  network(1e-4);
  const integer plain = add_branch(1, Branch{.from = 1, .to = 0, .r = 1.0});
  const integer sw = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  EXPECT_THROW(e_vzno50(1, plain), AbnormalStop);
  EXPECT_THROW(e_vzno50(1, sw), AbnormalStop);
  EXPECT_NE(console().find("E_VZNO50: no surge arrester on branch"), std::string::npos);
  EXPECT_THROW(e_vzno50(1, 0), AbnormalStop);
}

TEST_F(Arrester, ExecutionWithoutConfigurationIsADataError) {
  network(1e-4);
  const integer b = add_branch(1, Branch{.from = 2, .to = 0, .sw = true});
  e_s1::timezero = true;
  e_s1::onstep = true;
  karvo_resetdsd();
  EXPECT_THROW(arresterzno_exe(1, b, 1), AbnormalStop);
  EXPECT_NE(console().find("ARRESTERZNO: no V-I characteristic configured for branch"), std::string::npos);
}

TEST_F(Arrester, DiscontinuedVznint) {
  network(1e-4);
  EXPECT_THROW(vznint(1.0, 2.0, 3.0, 1, 2, 3, 4, 5), AbnormalStop);
  EXPECT_NE(console().find("CALL VZNINT("), std::string::npos);
  EXPECT_NE(console().find("VZNINT has been discontinued and is no longer supported."), std::string::npos);
  EXPECT_NE(console().find("See Migrating to KARVO 3.1 section in on-line help."), std::string::npos);
}

}  // namespace
}  // namespace karvo::nettest
