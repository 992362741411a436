/*
 * Forms electrical readings from the instantaneous voltages and currents of one step. The
 * three-phase power meters share two bodies, one working on branches and one on nodes, and a flag
 * picks the real or the reactive sum. Powers and the voltage spread are formed from raw values and
 * then smoothed. Filter state sits in positional storage, where a claim gets its place from the
 * order of calls, so a meter must make the same claims in the same order on every step.
 */
#include "engine/controls/meters.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/controls/continuous.h"
#include "engine/controls/firing.h"
#include "engine/controls/meter_access.h"
#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

// 1/sqrt(3) as the reactive-power meters of three branches and the phase
// meter write it; the node form keeps its shorter figure.
constexpr real kInvSqrt3 = 0.577350269189626;
// Also used by vmea35. It is about 5 parts in 10 million below the longer figure, so merging the
// two would shift results slightly.
constexpr real kInvSqrt3Short = 0.57735;
// Gain of the spread of three phases that gives about the RMS line voltage.
constexpr real kSpreadGain = 0.7407;

real spread(real a, real b, real c) { return std::max({a, b, c}) - std::min({a, b, c}); }

// The power through three branches (p3ph3, q3ph3).
real branch_power(std::string_view name, bool reactive, integer ss, integer b1, integer b2, integer b3, real t,
                  integer end) {
  // Signs are dropped here and only that of b1 is used below: b1 = -4 with end = 0 reads all three
  // to ends and negates the power.
  const integer br[3] = {meter::branch_magnitude(b1), meter::branch_magnitude(b2), meter::branch_magnitude(b3)};
  for (integer b : br) meter::check_branch(name, b, ss);
  bool to_end = end != 0;
  if (b1 < 0) to_end = !to_end;
  real v[3];
  real i[3];
  for (int k = 0; k < 3; ++k) {
    const integer node = to_end ? branches::iet(br[k], ss) : branches::ief(br[k], ss);
    v[k] = meter::voltage(node, ss);
    i[k] = branches::cbr(br[k], ss);
  }
  // With voltages leading by 90 degrees, i = (1, -0.5, -0.5) and v = (0, 0.866, -0.866) give
  // 0.57735 * 2.598 = 1.5 reactive and 0 real.
  real s = reactive ? kInvSqrt3 * (i[0] * (v[1] - v[2]) + i[1] * (v[2] - v[0]) + i[2] * (v[0] - v[1]))
                    : i[0] * v[0] + i[1] * v[1] + i[2] * v[2];
  if (b1 < 0) s = -s;
  const real y = realp2(1.0, t, s);
  // realp2 has already claimed its two locations, so this is the meter's third. Claiming it
  // earlier would move the filter's state.
  claim_stor(1)(1) = s;
  return y;
}

// The power into three nodes (p3ph2, q3ph2).
real node_power(std::string_view name, bool reactive, integer ss, const integer (&n)[3], const integer (&m)[3],
                real t) {
  if (e_s1::timezero && (n[0] == 0 || n[1] == 0 || n[2] == 0)) outmsg(reactive ? 420 : 421, 0, 0, 0, 0.0, 0.0, "");
  real v[3];
  for (int k = 0; k < 3; ++k) v[k] = meter::node_voltage(name, n[k], ss);
  const bool far = m[0] != 0 && m[1] != 0 && m[2] != 0;
  real i[3];
  for (int k = 0; k < 3; ++k) {
    if (far) {
      // Checked only here, because the ground path does not use the far nodes.
      meter::check_node(name, m[k], ss);
      i[k] = cdc(n[k], m[k], ss);
    } else {
      i[k] = -cdc(n[k], n[k], ss);
    }
  }
  const real s = reactive
                     ? kInvSqrt3Short * (i[0] * (v[1] - v[2]) + i[1] * (v[2] - v[0]) + i[2] * (v[0] - v[1]))
                     : v[0] * i[0] + v[1] * i[1] + v[2] * i[2];
  return realp2(1.0, t, s);
}

}  // namespace

real vm3ph2(const integer& ss, const integer& n1, const integer& n2, const integer& n3, const real& t) {
  const real va = meter::node_voltage("VM3PH2", n1, ss);
  const real vb = meter::node_voltage("VM3PH2", n2, ss);
  const real vc = meter::node_voltage("VM3PH2", n3, ss);
  // The spread of a balanced sinusoidal set averages 3 sqrt(2) / pi = 1.3505 times the RMS line
  // voltage, and 1.3505 * 0.7407 is about 1.
  return realp2(kSpreadGain, t, spread(va, vb, vc));
}

real p3ph3(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& t,
           const integer& end) {
  return branch_power("P3PH3", false, ss, b1, b2, b3, t, end);
}

real q3ph3(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const real& t,
           const integer& end) {
  return branch_power("Q3PH3", true, ss, b1, b2, b3, t, end);
}

real p3ph2(const integer& ss, const integer& a, const integer& b, const integer& c, const integer& ma,
           const integer& mb, const integer& mc, const real& t) {
  return node_power("P3PH2", false, ss, {a, b, c}, {ma, mb, mc}, t);
}

real q3ph2(const integer& ss, const integer& a, const integer& b, const integer& c, const integer& ma,
           const integer& mb, const integer& mc, const real& t) {
  return node_power("Q3PH2", true, ss, {a, b, c}, {ma, mb, mc}, t);
}

real rms3(const real& x, const real& t) {
  const Loc<real> s = claim_stor(3);
  // Holding t to at least one step keeps g at 1 or below.
  const real g = e_s1::delt / std::max(t, e_s1::delt);
  // From yp = 0, x = 1 and g = 1 the root is sqrt(8) / 4 = 0.7071. With yp = x = 1 it stays 1 for
  // any g, so a steady input is held.
  const real yp = s(1);
  // The positive root of (1 + g) y^2 - yp y - g x^2 = 0.
  const real y = (yp + std::sqrt(yp * yp + 4.0 * (1.0 + g) * g * x * x)) / (2.0 * (1.0 + g));
  s(1) = y;
  return y;
}

real rms3ph(const real& a, const real& b, const real& c) {
  return std::sqrt((a * a + b * b + c * c) * 0.333333333333333);
}

real phas3p(const real& va, const real& vb, const real& vc, const real& ia, const real& ib, const real& ic,
            real& vrms, real& irms) {
  const real v = rms3ph(va, vb, vc);
  const real i = rms3ph(ia, ib, ic);
  // Set before the early return, so the caller gets both RMS values even when no angle is formed.
  vrms = v;
  irms = i;
  if (v <= 1e-4 || i <= 1e-4) return 0.0;
  // Both sets shifted by 90 degrees.
  const real k = kInvSqrt3;
  const real ia1 = k * (ic - ib), ib1 = k * (ia - ic), ic1 = k * (ib - ia);
  const real va1 = k * (vc - vb), vb1 = k * (va - vc), vc1 = k * (vb - va);
  // For balanced sets the two arguments are proportional to the sine and cosine of the angle with
  // the same factor, so amplitudes cancel and atan2 finds the quadrant.
  return std::atan2(va * ia1 + vb * ib1 + vc * ic1 - (ia * va1 + ib * vb1 + ic * vc1),
                    va * ia + vb * ib + vc * ic + va1 * ia1 + vb1 * ib1 + vc1 * ic1);
}

real v1max4(const real& x, const real& y0) {
  // |x| of the step; held peak; time before which no new peak is taken;
  // captured flag (1 after a capture, 0 while |x| rises).
  const Loc<real> s = claim_stor(4);
  if (e_s1::timezero) {
    // Starting at twice y0 keeps a first |x| below that from counting as a rise.
    s(1) = 2.0 * y0;
    s(2) = y0;
    s(3) = x > 0.9 * y0 ? 0.005 : 0.0;
    s(4) = 1.0;
  }
  const real a = std::abs(x);
  if (measuring_instant_reached(e_s1::time, s(3))) {
    if (a - s(1) > 0.0) {
      // A rise arms the capture. Without the flag, each later falling step would overwrite the
      // held peak.
      s(4) = 0.0;
    } else if (s(4) <= 0.5) {
      s(2) = a;
      s(3) = e_s1::time + 3.0 * e_s1::delt;
      s(4) = 1.0;
    }
  }
  // Updated during the wait too, so the next comparison is with the preceding step.
  s(1) = a;
  return s(2);
}

void vmea35(const integer& n1, const integer& n2, const integer& n3, const integer& ss, const real& option,
            const real& vbase, const real& w0, real& out) {
  real va = meter::node_voltage("VMEA35", n1, ss);
  real vb = meter::node_voltage("VMEA35", n2, ss);
  real vc = meter::node_voltage("VMEA35", n3, ss);
  if (vbase == 0.0) {
    // The per-unit value would divide by zero.
    write_free(kvoio::iout, {"VMEA35: the base voltage VBASE is zero"});
    karvo_quit("VMEA35", 0);
  }
  if (option < 1.75) {
    va = cmpxp5(5, 1.0, 0.1, 628.318, va);
    vb = cmpxp5(5, 1.0, 0.1, 628.318, vb);
    vc = cmpxp5(5, 1.0, 0.1, 628.318, vc);
  } else {
    // Three filters of 5 locations each: the later blocks keep their places whichever option is
    // passed.
    claim_stor(15);  // the pre-filters keep their contents
  }
  // For a balanced set of peak 1, the six rectified waves crest every 30 degrees, so m stays
  // between 0.966 and 1.
  const real m = std::max({std::abs(va), std::abs(vb), std::abs(vc), std::abs(kInvSqrt3Short * (va - vb)),
                           std::abs(kInvSqrt3Short * (vb - vc)), std::abs(kInvSqrt3Short * (vc - va))});
  const real u = m / (kInvSqrt3Short * vbase);
  const real u1 = cmpxp5(5, 1.0, 0.1, w0, u);
  const real u2 = cmpxp5(5, 1.0, 0.2, 2.0 * w0, u1);
  const real u3 = cmpxp5(5, 1.0, 0.2, 6.0 * w0, u2);
  // At rated balanced voltage u averages about 1.398, and 1.398 * 0.7153 is about 1.
  out = cmpxp5(1, 0.7153, 0.707, 2.0 * w0, u3);
}

void pqvi1ph(const integer& ss, const integer& node, const integer& br, const real& t) {
  const integer b = meter::branch_magnitude(br);
  meter::check_branch("PQVI1PH", b, ss);
  const real v = meter::node_or_ground_voltage("PQVI1PH", node, ss);
  const real i = br < 0 ? -branches::cbr(b, ss) : branches::cbr(b, ss);
  // The order of the calls from here on fixes the stor positions in pqvi1ph_layout: 3 + 3 + 3
  // locations, then the phase at 11 and the power at 13.
  const real vr = rms3(v, t);
  const real ir = rms3(i, t);
  real d = 0.0;
  phd3(v, i, d);
  // The mean of the phase detector's output times pi.
  const real phase = realp2(3.141592653589793, t, d);
  const real p = realp2(1.0, t, v * i);
  const Loc<real> f = claim_storf(2);
  f(pqvi1ph_layout::kPower) = p;
  // Example: 10 kV, 2 kA and a phase of pi/6 give 10 Mvar.
  f(pqvi1ph_layout::kReactive) = vr * ir * std::sin(phase);
}

}  // namespace karvo
