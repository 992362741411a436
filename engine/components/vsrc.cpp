// Voltage sources: the single- and three-phase classic models, their
// re-evaluation at the instants the network solution solves to, and the
// configuration routines that find the EMF behind a source impedance.
#include "engine/components/vsrc.h"

#include <cmath>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

// Produces the EMF ebr of source branches. On each call karvo_1pvsrc claims a storage entry,
// refreshes its magnitude, frequency and phase, and passes it through storage::this_ to
// karvo_vsrc_dyn, which can evaluate the entry again without those arguments. The entry's fixed
// part is written at time zero, so that call must come first, and later calls must claim storage
// in the same order. The configuration routines work back from terminal voltage and power to the
// EMF and store the result in rtcf for a source to use.
constexpr real kSqrt2 = 1.414213562373095;
constexpr real kDegree = 0.017453292519943;
constexpr real kThird = 2.094395102393195;  // 120 degrees in radians

}  // namespace

void karvo_1pvsrc(const integer& ss, const integer& br, const real& ramp, const integer& ac, const real& magnitude,
                  const real& omega, const real& phase) {
  using namespace vsrc_layout;
  if (e_s1::timezero) karvo_testbrn("1PVSRC      ", br, ss);
  // The positions are taken before the claims advance the pointers; they are the starts of this
  // source's blocks.
  const integer c = storage::nstorc;
  const integer e = storage::nstori;
  const integer l = storage::nstorl;
  const integer f = storage::nstorf;
  Loc<integer> entry = claim_stori(kStori);
  Loc<real> block = claim_storf(kStorf);
  Loc<logical> flag = claim_storl(kStorl);

  if (e_s1::timezero) {
    // Links the branch to its entry, so the source can be found from the branch number.
    branches::thisbr(br, ss) = e;
    entry(1 + kMarker) = ac != 0 ? kAcMarker : 0;
    entry(1 + kStorlPos) = l;
    entry(1 + kStorfPos) = f;
    entry(1 + kStorcPos) = c;  // recorded only; the source keeps nothing there
    entry(1 + kSubsystem) = ss;
    entry(1 + kBranch) = br;
    block(1 + kRamp) = ramp;
    // A ramp no longer than one step gets an inverse of 0, so the EMF is 0 while time is still
    // below the ramp and full from then on.
    block(1 + kRampInverse) = ramp > e_s1::delt ? 1.0 / ramp : 0.0;
    block(1 + kLastInstant) = 0.0;
    flag(1) = ac != 0;
  }
  // Rewritten on every call, so these three may be varied during a run. The ramp and the AC choice
  // stay as they were at time zero.
  block(1 + kMagnitude) = magnitude;
  block(1 + kOmega) = omega;
  block(1 + kPhase) = phase;

  // karvo_vsrc_dyn takes no arguments and finds its source through this pointer, so it must be set
  // first.
  storage::this_ = e;
  karvo_vsrc_dyn();
}

void karvo_3phvsrc(const integer& ss, const integer& br_a, const integer& br_b, const integer& br_c,
                   const real& ramp, const integer& ac, const real& magnitude, const real& omega,
                   const real& phase) {
  if (e_s1::timezero) {
    // All three branches are checked before the first source claims storage or writes its entry.
    karvo_testbrn("3PVSRC      ", br_a, ss);
    karvo_testbrn("3PVSRC      ", br_b, ss);
    karvo_testbrn("3PVSRC      ", br_c, ss);
  }
  karvo_1pvsrc(ss, br_a, ramp, ac, magnitude, omega, phase);
  // Phases b and c lag and lead phase a by 120 degrees. Each call claims its own entry, so the a,
  // b, c order fixes where each is stored.
  karvo_1pvsrc(ss, br_b, ramp, ac, magnitude, omega, phase - kThird);
  karvo_1pvsrc(ss, br_c, ramp, ac, magnitude, omega, phase + kThird);
}

void karvo_vsrc_dyn() {
  using namespace vsrc_layout;
  using storage::storf;
  const integer e = storage::this_;
  const integer l = storage::stori(e + kStorlPos);
  const integer f = storage::stori(e + kStorfPos);
  const integer ss = storage::stori(e + kSubsystem);
  const integer br = storage::stori(e + kBranch);

  // The ramp follows the step's time, not the instant being solved.
  real emf = storf(f + kMagnitude);
  // With a 0.1 s ramp, the EMF at 0.025 s is a quarter of its magnitude.
  if (storf(f + kRamp) > e_s1::time) emf = e_s1::time * emf * storf(f + kRampInverse);
  // A DC source ends here and keeps no angle.
  if (!storage::storl(l)) {
    branches::ebr(br, ss) = emf;
    return;
  }

  // The phase advances from the last evaluation to the end of the interval
  // being solved; the step back to an earlier instant is allowed.
  real a = 0.0;
  if (!e_s1::timezero) {
    const real t = int1::solution_time + e_s1::delt;
    // Adding increments instead of using omega times t keeps the wave continuous when omega
    // changes: the new value acts from the last instant on. At 314.16 rad/s a 50 microsecond
    // advance adds 0.0157 rad.
    a = storf(f + kAngle) + storf(f + kOmega) * (t - storf(f + kLastInstant));
    // Must follow the angle update, which needs the previous instant.
    storf(f + kLastInstant) = t;
  }
  // The lower wrap serves a step back in time or a negative omega. A single turn is corrected,
  // which suffices while one advance stays below a full turn.
  if (a > kTwoPi) {
    a -= kTwoPi;
  } else if (a < 0.0) {
    a += kTwoPi;
  }
  storf(f + kAngle) = a;
  // The phase is added here and not kept in the stored angle, so a changed phase takes effect at
  // once and does not accumulate.
  branches::ebr(br, ss) = emf * std::sin(a + storf(f + kPhase));
}

void e_1pvsrc_cfg(const integer& kind, const integer& derive, const integer& ztype, const real& v,
                  const real& frequency, const real& phase, const real& r, const real& l, const real& third,
                  const real& p, const real& q, const real& extra) {
  const bool ac = kind == 1;
  // This warns and carries on; the negative value is still used below.
  if (ac && v < 0.0) karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Negative manitude specified for an AC source");
  const real w = ac ? kTwoPi * frequency : 0.0;
  real emf = 0.0;
  real emf_phase = 0.0;

  if (derive == 0) {
    // Without derivation the given voltage is itself the EMF; for AC it is an RMS value and
    // becomes a peak value here.
    emf = ac ? v * kSqrt2 : v;
    emf_phase = ac ? phase * kDegree : 0.0;
  } else {
    // The source impedance, magnitude and angle (degrees).
    const real x = w * l;
    real z_abs = 0.0;
    real z_angle = 0.0;
    // A capacitive part needs a frequency: 1/(wC) is undefined at w = 0.
    auto capacitive = [&] {
      // An exact comparison is enough, since w is set to exactly 0 by a zero frequency.
      if (w == 0.0) {
        write_free(kvoio::iout, {std::string_view("Source impedance with a capacitance at zero frequency")});
        karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Zero frequency of an AC source with a capacitance");
        karvo_quit("E_1PVSRC_CFG", 0);
      }
      // The factor 1e6 takes third in microfarad: 100 microfarad at 50 Hz gives 31.8 ohm.
      return 1e6 / (w * third);
    };
    switch (ztype) {
      case 1:
        z_abs = r;
        break;
      case 2:
        if (ac && third > 1e-10 && l > 1e-10) {
          // R and X in parallel, then in series with r. With third = 10 and x = 10 ohm the
          // parallel part is 7.07 ohm at 45 degrees, that is 5 + j5, and r adds to the real part.
          const real mag = 1.0 / std::sqrt((1.0 / third) * (1.0 / third) + (1.0 / x) * (1.0 / x));
          const real ang = std::atan2(third, x) / kDegree;
          const real zr = p2rx(mag, ang) + r;
          const real zi = p2ry(mag, ang);
          z_abs = r2pm(zr, zi);
          z_angle = r2pa(zr, zi);
        } else {
          z_abs = r;
        }
        break;
      case 3:
        if (ac) {
          const real xc = third > 1e-10 ? capacitive() : 0.0;
          // Series R-L-C: a capacitive reactance above x makes the angle negative.
          z_abs = r2pm(r, x - xc);
          z_angle = r2pa(r, x - xc);
        }
        break;
      case 4:
        if (ac) {
          z_abs = x;
          z_angle = 90.0;
        }
        break;
      case 5:
        if (ac && third > 1e-10) {
          z_abs = capacitive();
          z_angle = -90.0;
        }
        break;
      default:
        break;
    }

    // With no terminal voltage the terminal current S / V is undefined
    // unless no power flows.
    const bool power = ac ? r2pm(p, q) != 0.0 : p != 0.0;
    // Zero source impedance is let through, because then no voltage drop has to be found and the
    // current does not matter.
    if (v == 0.0 && power && z_abs != 0.0) {
      write_free(kvoio::iout, {std::string_view("Source terminal voltage is zero while power flows")});
      karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Zero terminal voltage of a source delivering power");
      karvo_quit("E_1PVSRC_CFG", 0);
    }
    if (ac) {
      const real s = r2pm(p, q);
      const real sigma = r2pa(p, q);
      const real d = v != 0.0 ? z_abs * s / v : 0.0;
      const real psi = sigma - z_angle - phase;
      const real er = p2rx(v, phase) + p2rx(d, psi);
      const real ei = p2ry(v, phase) - p2ry(d, psi);
      emf = kSqrt2 * std::sqrt(er * er + ei * ei);
      emf_phase = kDegree * r2pa(er, ei);
    } else {
      // The DC current is P / V: 100 kV, 50 MW and 2 ohm give 101 kV.
      emf = v + (v != 0.0 ? z_abs * p / v : 0.0);
    }
  }

  // Claimed on both the direct and the derived path, so the storage used does not depend on the
  // options.
  Loc<real> out = claim_rtcf(4);
  out(1) = emf;
  out(2) = w;
  out(3) = emf_phase;
  out(4) = extra;
}

void e_3pvsrc_cfg(const integer& ztype, const real& v_line, const real& frequency, const real& phase,
                  const real& r, const real& l, const real& third, const real& p3, const real& q3,
                  const real& v_multiplier, const real& p_multiplier, const real& extra) {
  // Reduces the three-phase data to one phase, always AC and always derived: the line voltage is
  // divided by the square root of 3 and the powers by 3. A 230 kV line voltage becomes 132.8 kV,
  // and 90 MW becomes 30 MW, before the multipliers.
  e_1pvsrc_cfg(1, 1, ztype, v_line * 0.577350269189626 * v_multiplier, frequency, phase, r, l, third,
               p3 * p_multiplier * 0.333333333333333, q3 * p_multiplier * 0.333333333333333, extra);
}

}  // namespace karvo
