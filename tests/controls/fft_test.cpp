// On-line frequency scanner against exact harmonic content (pure cosines,
// constants), its stops, the anti-aliasing correction within the warping
// of the trapezoidal rule, the sequence components of balanced sets, the
// frequency tracker and the storage invariants.
#include "engine/controls/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "tests/support/control_rig.h"

namespace karvo::ctlrig {
namespace {

constexpr real kPi = 3.141592653589793;
constexpr real kDelt = 50e-6;
constexpr RigLimits kLimits{.stor = 4000, .storf = 16};

// Outputs of one ftn180 call.
struct Scan {
  integer slot = 0;
  std::vector<real> mag, phase;
  real dc = 0.0;
};

// Runs ftn180 over steps 0..steps-1 on the signal sig(t) and returns what
// every step gave.
std::vector<Scan> run_scan(integer steps, integer n, integer mag_form, integer phase_form, integer filter, real f0,
                           const std::function<real(real)>& sig) {
  std::vector<Scan> out;
  ControlRig rig(kLimits, kDelt);
  rig.dsdyn = [&] {
    Scan s;
    s.mag.assign(static_cast<std::size_t>(n), -1.0);
    s.phase.assign(static_cast<std::size_t>(n), -1.0);
    ftn180(mag_form, phase_form, n, filter, 0, f0, sig(e_s1::time), s.slot, s.mag.data(), s.phase.data(), s.dc);
    out.push_back(s);
  };
  rig.run_from_start(steps);
  return out;
}

real wrap_pi(real p) {
  while (p > kPi) p -= 2 * kPi;
  while (p <= -kPi) p += 2 * kPi;
  return p;
}

TEST(Ftn180, SamplesSixteenTimesAPeriodFromSlotTwo) {
  const std::vector<Scan> s = run_scan(402, 7, 1, 0, 0, 50.0, [](real) { return 1.0; });
  for (integer k = 0; k < 402; ++k) {
    const integer want = k > 0 && k % 25 == 0 ? (k / 25) % 16 + 1 : 0;
    EXPECT_EQ(s[static_cast<std::size_t>(k)].slot, want) << "step " << k;
  }
  EXPECT_EQ(s[25].slot, 2);
  EXPECT_EQ(s[400].slot, 1);
}

struct CosCase {
  const char* name;
  integer h;
  real phi;
};

class Ftn180Cosine : public ::testing::TestWithParam<CosCase> {};

// A cosine at harmonic h with its samples on step instants gives, after one
// period, its peak, its cosine phase in all four forms and nothing at the
// other harmonics; the outputs hold until the next sample.
TEST_P(Ftn180Cosine, GivesPeakAndPhaseInEveryForm) {
  const CosCase& c = GetParam();
  const real v = 2.5;
  const auto sig = [&](real t) { return v * std::cos(2 * kPi * c.h * 50.0 * t + c.phi) + 0.0; };
  const real deg = c.phi * 57.29577951308232;
  const real forms[4] = {c.phi, deg, wrap_pi(c.phi + kPi / 2), deg + 90.0 > 180.0 ? deg + 90.0 - 360.0 : deg + 90.0};
  for (integer form = 0; form < 4; ++form) {
    for (integer mag_form : {0, 1}) {
      const std::vector<Scan> s = run_scan(402, 7, mag_form, form, 0, 50.0, sig);
      const Scan& a = s[400];
      ASSERT_EQ(a.slot, 1);
      for (integer h = 1; h <= 7; ++h) {
        const real m = a.mag[static_cast<std::size_t>(h - 1)];
        if (h == c.h) {
          EXPECT_NEAR(m, mag_form == 0 ? v * 0.707106781186548 : v, 1e-12) << form;
          EXPECT_NEAR(a.phase[static_cast<std::size_t>(h - 1)], forms[form], 1e-10) << "form " << form;
        } else {
          EXPECT_NEAR(m, 0.0, 1e-12) << "harmonic " << h;
        }
      }
      EXPECT_NEAR(a.dc, 0.0, 1e-12);
      EXPECT_EQ(s[401].slot, 0);
      EXPECT_EQ(s[401].mag, a.mag);
      EXPECT_EQ(s[401].phase, a.phase);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Harmonics, Ftn180Cosine,
                         ::testing::Values(CosCase{"Fundamental", 1, 0.7}, CosCase{"Third", 3, -1.2},
                                           CosCase{"SeventhWrapsInSineForms", 7, 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ftn180, AConstantGivesDcOnly) {
  const std::vector<Scan> s = run_scan(401, 7, 1, 1, 0, 50.0, [](real) { return -3.25; });
  const Scan& a = s[400];
  EXPECT_NEAR(a.dc, -3.25, 1e-13);
  for (integer h = 0; h < 7; ++h) {
    EXPECT_NEAR(a.mag[static_cast<std::size_t>(h)], 0.0, 1e-13);
    EXPECT_EQ(a.phase[static_cast<std::size_t>(h)], 0.0);
  }
  // Before the first sample everything reads 0.
  EXPECT_EQ(s[10].dc, 0.0);
}

// With the anti-aliasing filter on, the corrected magnitude and phase match
// the signal's within what the trapezoidal rule's frequency warping leaves:
// the discrete filter answers at w the analog filter at (2/delt) tan(w
// delt/2), which at 300 Hz and 50 us is 7.4e-4 above w. With the filter's
// slopes there (gain -1.2 per unit of relative frequency, phase about -5.6
// rad) that leaves 8.7e-4 in the gain and 4.2e-3 rad in the phase at the
// sixth harmonic, far less below it.
TEST(Ftn180, FilterCorrectionRestoresMagnitudeAndPhase) {
  for (integer h : {1, 3, 6}) {
    const real v = 1.5;
    const real phi = 0.4;
    const std::vector<Scan> s =
        run_scan(2010, 7, 1, 0, 1, 50.0, [&](real t) { return v * std::cos(2 * kPi * h * 50.0 * t + phi); });
    // The last whole-period sample of the run.
    std::size_t last = s.size() - 1;
    while (s[last].slot != 1) --last;
    ASSERT_GT(last, 1500u);
    const Scan& a = s[last];
    EXPECT_NEAR(a.mag[static_cast<std::size_t>(h - 1)], v, 2e-3 * v) << h;
    EXPECT_NEAR(a.phase[static_cast<std::size_t>(h - 1)], phi, 5e-3) << h;
  }
}

// The stored last slot is bounded on every call: a damaged value (from a
// restore of another layout) starts the ring again at slot 2, as a run
// does, and never lets a sample land in the storage of the block before
// the scanner (20 locations holding 7). With M = 64 a stored -62 named
// the location 61 slots before the ring.
TEST(Ftn180, ADamagedLastSlotStartsTheRingAgainInsideItsOwnStorage) {
  constexpr integer kNeighbour = 20;
  constexpr integer kLastSlot = kNeighbour + fft_claims::kFilterStor + 2;  // s(2) in stor
  for (const real damaged : {-62.0, -3.0, 0.0, 65.0, std::nan("")}) {
    ControlRig rig(kLimits, kDelt);
    std::vector<real> mag(31), ph(31);
    real dc = 0.0;
    integer slot = 0;
    std::vector<integer> slots;
    rig.dsdyn = [&] {
      const Loc<real> other = claim_stor(kNeighbour);
      if (e_s1::timezero)
        for (integer k = 1; k <= kNeighbour; ++k) other(k) = 7.0;
      ftn180(1, 0, 31, 0, 0, 50.0, std::cos(2 * kPi * 50.0 * e_s1::time), slot, mag.data(), ph.data(), dc);
      slots.push_back(slot);
    };
    rig.run_from_start(100);
    e_s2::stor(kLastSlot) = damaged;
    slots.clear();
    rig.run(8);  // a sample every 6.25 steps
    const auto taken = std::find_if(slots.begin(), slots.end(), [](integer k) { return k != 0; });
    ASSERT_NE(taken, slots.end()) << damaged;
    EXPECT_EQ(*taken, 2) << damaged;
    for (integer k = 1; k <= kNeighbour; ++k) EXPECT_EQ(e_s2::stor(k), 7.0) << damaged << " at " << k;
  }
}

TEST(Ftn180, AnInvalidPointCountStopsAtTimeZeroWithAMessage) {
  ControlRig rig(kLimits, kDelt);
  real mag[10], ph[10], dc = 0.0;
  integer slot = 0;
  rig.dsdyn = [&] { ftn180(1, 0, 10, 0, 0, 50.0, 1.0, slot, mag, ph, dc); };
  rig.start();
  EXPECT_THROW(rig.step(), AbnormalStop);
  const std::vector<std::string> l = rig.lines();
  EXPECT_TRUE(has_line(l, "ERROR: ON LINE FFT"));
  EXPECT_TRUE(has_line(l, "ERROR: Abnormal termination of KARVO by ON_LINE_FFT"));
}

TEST(Ftn180, ASampleIntervalBelowTheStepStopsAtTheFirstSample) {
  ControlRig rig(kLimits, kDelt);
  std::vector<real> mag(255), ph(255);
  real dc = 0.0;
  integer slot = 0;
  rig.dsdyn = [&] { ftn180(1, 0, 255, 0, 0, 1000.0, 1.0, slot, mag.data(), ph.data(), dc); };
  rig.start();
  rig.step();  // time zero: no sample yet
  EXPECT_THROW(rig.step(), AbnormalStop);
  const std::vector<std::string> l = rig.lines();
  for (const char* line :
       {" ERROR: ON LINE FFT", " Sampling rate is too high for calculation time step.",
        " Reduce time step in Project Settings or Reduce", " Number of Harmonics in On-Line Frequency Scanner."})
    EXPECT_TRUE(std::find(l.begin(), l.end(), std::string(line)) != l.end()) << line;
  EXPECT_TRUE(has_line(l, "ERROR: Abnormal termination of KARVO by ON_LINE_FFT"));
}

TEST(Ftn180, AZeroFundamentalIsRefused) {
  ControlRig rig(kLimits, kDelt);
  real mag[7], ph[7], dc = 0.0;
  integer slot = 0;
  rig.dsdyn = [&] { ftn180(1, 0, 7, 0, 0, 0.0, 1.0, slot, mag, ph, dc); };
  rig.start();
  EXPECT_THROW(rig.step(), AbnormalStop);
  EXPECT_TRUE(has_line(rig.lines(), "Fundamental frequency must be greater than zero."));
}

TEST(Zftn, TablesMeetTheirTellingRows) {
  struct Row {
    integer j;
    real g, l;
  };
  for (const Row& r : {Row{1, 1.0, 0.01788756207910318}, Row{128, 1.00093721916198, 2.40877459613561},
                       Row{216, 1.4142135623731, 4.71238898038469}, Row{255, 2.88597855977193, 5.68725543614822}}) {
    EXPECT_NEAR(zftn_gain(r.j), r.g, 1e-14 * r.g) << r.j;
    EXPECT_NEAR(zftn_lag(r.j), r.l, 1e-14 * r.l) << r.j;
  }
  for (integer j = 1; j <= 14; ++j) EXPECT_EQ(zftn_gain(j), 1.0) << j;
  EXPECT_GT(zftn_gain(15), 1.0);
  EXPECT_NEAR(zftn_lag(216), 1.5 * kPi, 1e-14);
}

TEST(Ftseqn, BalancedSetsGiveOneSequenceEach) {
  const real v = 10.0;
  const real t = 2 * kPi / 3;
  {
    real ma[1] = {v}, mb[1] = {v}, mc[1] = {v}, pa[1] = {0.0}, pb[1] = {-t}, pc[1] = {t};
    ftseqn(1, 0, ma, mb, mc, pa, pb, pc);
    EXPECT_NEAR(ma[0], 0.999999999999999 * v, 1e-13);
    EXPECT_NEAR(pa[0], 0.0, 1e-14);
    EXPECT_NEAR(mb[0], 0.0, 1e-13);
    EXPECT_NEAR(mc[0], 0.0, 1e-13);
  }
  {
    real ma[2] = {v, 2.0}, mb[2] = {v, 2.0}, mc[2] = {v, 2.0}, pa[2] = {0.5, 0.0}, pb[2] = {0.5 + t, 0.0},
         pc[2] = {0.5 - t, 0.0};
    ftseqn(2, 1, ma, mb, mc, pa, pb, pc);
    EXPECT_NEAR(ma[0], 0.0, 1e-13);
    EXPECT_NEAR(mb[0], 0.999999999999999 * v, 1e-13);
    EXPECT_NEAR(pb[0], 0.5 * 57.29577951308232, 1e-11);
    EXPECT_NEAR(mc[0], 0.0, 1e-13);
    // Three equal phasors: zero sequence only.
    EXPECT_NEAR(ma[1], 0.0, 1e-13);
    EXPECT_NEAR(mb[1], 0.0, 1e-13);
    EXPECT_NEAR(mc[1], 0.999999999999999 * 2.0, 1e-13);
  }
}

TEST(Ftrac2, FollowsThePhaseAdvanceFromTwoPeriodsOn) {
  ControlRig rig(kLimits, kDelt);
  std::vector<real> f;
  std::vector<real> times;
  rig.dsdyn = [&] {
    const integer k = ctrl::iii;
    const bool enabled = k % 400 == 0;
    real phase = std::fmod(3.6 * (k / 400), 360.0);
    if (phase > 180.0) phase -= 360.0;
    real est = 0.0;
    ftrac2(enabled ? 1 : 0, 1, phase, 50.0, est);
    if (enabled) {
      f.push_back(est);
      times.push_back(e_s1::time);
    }
  };
  rig.run_from_start(1601);
  bool first = true;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (times[i] < 0.04) {
      EXPECT_EQ(f[i], 50.0) << times[i];
    } else if (first) {
      EXPECT_NEAR(f[i], 50.0 * (1.0 + 3.6 * 0.002777777777778), 1e-12);
      EXPECT_NEAR(f[i], 50.5, 1e-9);
      first = false;
    }
  }
  EXPECT_FALSE(first);
}

std::vector<BlockCase> fft_blocks() {
  auto wave = [](integer k) { return std::sin(0.37 * k) + 0.2 * std::cos(1.3 * k); };
  std::vector<BlockCase> v;
  for (integer filter : {0, 1}) {
    v.push_back({.name = filter ? "ftn180 filtered" : "ftn180",
                 .claims = fft_claims::ftn180(7),
                 .call = [=](integer k, Trace& t) {
                   real mag[7], ph[7], dc = 0.0;
                   integer slot = 0;
                   ftn180(k % 2, k % 4, 7, filter, 0, 1000.0 + (k > 20 ? 40.0 : 0.0), wave(k), slot, mag, ph, dc);
                   t.push_back(slot);
                   t.insert(t.end(), mag, mag + 7);
                   t.insert(t.end(), ph, ph + 7);
                   t.push_back(dc);
                 },
                 .limits = kLimits});
  }
  v.push_back({.name = "ftrac2",
               .claims = fft_claims::ftrac2,
               .call = [=](integer k, Trace& t) {
                 real f = 0.0;
                 ftrac2(k % 3 == 0 ? 1 : 0, 2, wave(k), 10000.0, f);
                 t.push_back(f);
               },
               .limits = kLimits});
  return v;
}

TEST(FftInvariants, ClaimsResumeRepeatAndInstances) {
  for (const BlockCase& c : fft_blocks()) expect_invariants(c);
}

}  // namespace
}  // namespace karvo::ctlrig
