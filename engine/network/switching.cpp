// Switch branches: the switch primitives that component models call, the
// search for the earliest switching instant inside a solve interval
// (interpol) and the switching at that instant (switchbr).
//
// A component either switches its branch itself through karvo_turnon and
// karvo_turnoff, or posts a request: a switch state code in int1::iorv with
// a level or time in branches::swlevl. With switching interpolation on for
// the subsystem, interpol tests every request against the old (accepted)
// and new (latest solve) branch voltages and currents, finds by linear
// interpolation the fraction of the interval at which each is met, and
// returns the earliest; the step solution accepts the solution there and
// switchbr switches every branch whose fraction lies within the group.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/utilities.h"
#include "engine/network/network.h"
#include "engine/network/switching.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

void swreq::reset_state() { at_step_end = false; }

namespace {

// Nearest integer, halves away from zero.
inline real sign_of(real x) { return x >= 0.0 ? 1.0 : -1.0; }

// Node value of a subsystem column, ground reading 0.
inline real accepted_voltage(integer node, integer ss) { return node == 0 ? 0.0 : e_s0::vdc(node, ss); }
inline real new_voltage(integer node) { return node == 0 ? 0.0 : spcial::vdcnew(node); }

constexpr real kLevelTolerance = 1e-10;

// Fraction of a test "the value rises above L" (up) or "falls below L".
real rise_or_fall(bool up, real old_value, real new_value, real level) {
  const real e = kLevelTolerance;
  if (up) {
    if (!(new_value > level + e)) return 1.5;
    return old_value <= level + e ? karvo_interpx(old_value, new_value, level) : 0.0;
  }
  if (!(new_value < level - e)) return 1.5;
  return old_value >= level - e ? karvo_interpx(old_value, new_value, level) : 0.0;
}

// Fraction of a test "the value crosses L".
real crossing(real old_value, real new_value, real level) {
  if ((old_value <= level && level < new_value) || (old_value >= level && level > new_value))
    return karvo_interpx(old_value, new_value, level);
  return 1.5;
}

// Timed request (code 8): the time L inside the interval from the present
// solution instant to the step's end. A time on the step's end (within
// round-off of it) is flagged so that the step solution carries it out
// there. A time just after the present instant (within that round-off) is
// carried out inside the step like any other, at the least fraction,
// unless the branch carried it out at the previous step's end: it is the
// same instant, and a component that posts its request again would
// otherwise have it carried out twice.
real timed(integer b, integer ss, real level, real s, bool& at_step_end) {
  const real delt = e_s1::delt;
  const real tolerance = 1e-6 * delt;
  const real from = int1::solution_time;
  const real to = e_s1::time;
  if (std::abs(level - to) <= tolerance) {
    if (1.0 - s <= 1e-9) return 1.5;  // already at the step's end
    at_step_end = true;
    return 1.0 - s;
  }
  if (!(level > from && level < to)) return 1.5;
  const bool done_at_previous_end = ctrl::iii > 0 && int1::timed_done(b, ss) == ctrl::iii;
  if (level <= from + tolerance && s == 0.0 && done_at_previous_end) return 1.5;
  return (level - from) / delt;
}

// One segment up or down from level j (signed, the sign of the old value
// f_sign) towards level k: the direction and the level whose crossing
// dates the change. upper and lower bound the magnitude of level j; first
// is the upper bound of level 0, which spans -first .. first.
struct SegmentMove {
  integer dir;
  real level;
};
SegmentMove segment_move(integer j, integer k, real f_sign, real upper, real lower, real first) {
  real m_level;
  real p_level;
  if (j != 0) {
    m_level = f_sign * upper;
    p_level = f_sign * lower;
  } else {
    m_level = first;
    p_level = -m_level;
  }
  if (j != 0 && j < k) return {1, f_sign > 0 ? m_level : p_level};
  if (j != 0) return {-1, f_sign > 0 ? p_level : m_level};
  if (k < 1) return {-1, p_level};
  return {1, m_level};
}

// Arrester segment rule (code 5): the fraction at which the branch voltage
// leaves the present segment, one segment per call; the direction goes to
// ebron for switchbr.
real arrester_segment(integer b, integer ss, real vo, real vn) {
  const real e = kLevelTolerance;
  const integer n = nint(branches::ebrof(b, ss));
  const integer t = nint(branches::geqof(b, ss));
  const integer d0 = nint(branches::swlevl(b, ss));
  auto volt = [&](integer k) { return e_s2::stor(t + 2 * n + k); };  // breakpoint k: stor(t+2N+k)
  const real f_sign = sign_of(vo);
  const real h_sign = sign_of(vn);
  real hi;
  real lo;
  if (d0 != 0) {
    hi = volt(std::abs(d0) + 2);
    lo = volt(std::abs(d0) + 1);
    if (d0 < 0) {
      hi = -hi;
      lo = -lo;
    }
  } else {
    hi = volt(2);
    lo = -hi;
  }
  auto level_of = [&](real v) {
    const real a = std::abs(v);
    for (integer k = 1; k <= n; ++k)
      if (volt(k) <= a && a < volt(k + 1)) return k - 1;
    return n - 1;
  };
  integer j = level_of(vo) * static_cast<integer>(f_sign);
  if (j != d0 && (std::abs(vo - hi) < e || std::abs(vo - lo) < e)) j = d0;
  const integer k = level_of(vn) * static_cast<integer>(h_sign);
  integer g = 0;
  real r = 1.5;
  if (std::abs(vn - hi) >= e && std::abs(vn - lo) >= e && k != j) {
    const integer a = std::abs(j);
    const SegmentMove move = segment_move(j, k, f_sign, volt(a + 2), volt(a + 1), volt(2));
    g = move.dir;
    r = karvo_interpx(vo, vn, move.level);
    // The move is made from the present level d0 (switchbr): one beyond
    // the last segment, which a voltage that left d0 unseen can ask for,
    // is not made, as for the non-linear inductor.
    if (std::abs(d0 + g) > n - 1) {
      g = 0;
      r = 1.5;
    }
  }
  branches::ebron(b, ss) = g;
  return r;
}

// Non-linear inductor segment rule (code 15): the fraction at which the
// current of the branch and its partner leaves the present segment.
real inductor_segment(integer b, integer ss, real s, integer start, integer instant) {
  const integer rec = -branches::thisbr(b, ss);
  const integer c = rt_config::rtci(rec);
  const integer n = rt_config::rtci(rec + 1);
  const integer p = rt_config::rtci(rec + 2);
  const integer q = rt_config::rtci(rec + 4);
  auto brk = [&](integer k) { return rt_config::rtcf(c + k); };  // breakpoint k
  const real io = branches::cbr(q, ss) + branches::cbr(b, ss);
  const real in = karvo_ivdcnew(ss, q, s, start, instant) + karvo_ivdcnew(ss, b, s, start, instant);
  const real f_sign = sign_of(io);
  const real h_sign = sign_of(in);
  real lo = brk(std::abs(p));
  real hi = std::abs(p) == n - 1 ? lo * 1e6 : brk(std::abs(p) + 1);
  if (p < 0) {
    hi = -hi;
    lo = -lo;
  }
  integer k = n - 1;
  for (integer m = 0; m <= n - 1; ++m)
    if (brk(m) <= std::abs(in) && std::abs(in) < brk(m + 1)) {
      k = m;
      break;
    }
  k *= static_cast<integer>(h_sign);
  const real tolerance = 0.01 * brk(1);
  integer g = 0;
  real r = 1.5;
  if (std::abs(in - hi) >= tolerance && std::abs(in - lo) >= tolerance && k != p) {
    const integer a = std::abs(p);
    const SegmentMove move = segment_move(p, k, f_sign, brk(a + 1), brk(a), brk(1));
    g = move.dir;
    r = karvo_interpx(io, in, move.level);
    if (n == g * p + 1) {  // beyond the last segment
      g = 0;
      r = 1.5;
    } else if (r < 0.001 && (ctrl::iii + s) - rt_config::rtcf(c + 3 * n + 1) < 0.001 &&
               g == -rt_config::rtci(rec + 3)) {  // an immediate reversal of the last change
      g = 0;
      r = 1.5;
    }
  }
  rt_config::rtci(rec + 3) = g;
  return r;
}

// Alternation counter of the segment switchings (codes 5 and 15): changes
// in alternating directions, starting downward, count -1, 2, -3, 4, ...;
// two in the same direction reset it.
void alternate(integer& count, integer dir) {
  if (dir >= 1) {
    count = count < 0 ? 1 - count : 0;
  } else {
    count = count < 0 ? 0 : -count - 1;
  }
}

}  // namespace

void karvo_initswbr(const integer& ss, const integer& br, const real& ron, const real& roff, const real& eon,
                    const real& eoff, std::string_view name) {
  karvo_testbrn(name, br, ss);
  karvo_testswa(name, std::abs(br), ss);
  const integer b = std::abs(br);
  if (ron >= roff) {
    say({std::string_view("OFF resistance of switch must be larger than ON res.")});
    karvo_quit(name, 0);
  }
  const real limit = 1.0 / ideal::gonmax(ss);
  if (roff < limit) {
    say({std::string_view("OFF resistance of switch must be > "), limit});
    karvo_quit(name, 0);
  }
  branches::geqof(b, ss) = 1.0 / roff;
  branches::ebron(b, ss) = -eon;
  branches::ebrof(b, ss) = -eoff;
  branches::swlevl(b, ss) = 0.0;
  int1::xstor(b, ss) = 1.5;
  branches::idealbr(b, ss) = false;
  karvo_turnoff(ss, b, 6, 0.0);
  if (std::abs(ron) < limit) {
    branches::geqon(b, ss) = 0.0;
    e_s0::idealss(ss) = true;
  } else {
    branches::geqon(b, ss) = 1.0 / ron;
  }
}

void karvo_turnon(const integer& ss, const integer& br, const integer& code, const real& level) {
  using namespace branches;
  openbr(br, ss) = false;
  geq(br, ss) = geqon(br, ss);
  ebr(br, ss) = ebron(br, ss);
  ebrd(br, ss) = ebr(br, ss);  // the EMF is not interpolated across the switching
  source(br, ss) = std::abs(ebr(br, ss)) > 1e-20;
  int1::iorv(br, ss) = code;
  swlevl(br, ss) = level;
  if (geqon(br, ss) == 0.0) {
    idealbr(br, ss) = true;
    // Also when the ideal ON state was set up by an earlier run (snapshot
    // start): the subsystem then solves ideal branches.
    e_s0::idealss(ss) = true;
  }
  setmxinv(ss, ief(br, ss), iet(br, ss));
}

void karvo_turnoff(const integer& ss, const integer& br, const integer& code, const real& level) {
  using namespace branches;
  openbr(br, ss) = true;
  geq(br, ss) = geqof(br, ss);
  ebr(br, ss) = ebrof(br, ss);
  ebrd(br, ss) = ebr(br, ss);
  source(br, ss) = std::abs(ebr(br, ss)) > 1e-20;
  int1::iorv(br, ss) = code;
  swlevl(br, ss) = level;
  idealbr(br, ss) = false;
  setmxinv(ss, ief(br, ss), iet(br, ss));
}

real karvo_interpx(const real& old_value, const real& new_value, const real& level) {
  const real d = old_value - new_value;
  real x = std::abs(d) > 1e-10 ? (old_value - level) / d : 1.0;
  if (x <= 0.0) x = 0.0;
  if (x >= 1.0) x = 1.0;
  return x;
}

void inchck(real& x, const real& q, const real& a_old, const real& a_new, const real& b_old, const real& b_new,
            const real& level) {
  const real d = (a_old + x * (a_new - a_old)) - (b_old + x * (b_new - b_old));
  const bool falling = a_old - b_old > a_new - b_new;
  if ((falling && d > level) || (!falling && level > d)) x = x + 2.0 * q * (d - level);
  if (x < 1e-4) x = 1e-4;
}

void interpol(const integer& ss, const real& s, real& advance, real& group, const integer& start,
              const integer& instant) {
  real earliest = 1.5;
  bool boundary = false;  // a timed request on the step's end was found
  // The current balance of the ideal branches gives the new current of
  // every ideal branch at once; the solution does not change between the
  // branches tested here, so one balance serves them all.
  bool ideal_balance = false;
  const integer nsw = branches::nsw(ss);
  for (integer k = 1; k <= nsw; ++k) {
    const integer b = branches::brnsw(k, ss);
    if (!temp1::consid(b)) continue;
    storage::this_ = branches::thisbr(b, ss);
    int1::xstor(b, ss) = 1.5;
    const integer code = int1::iorv(b, ss);
    const real level = branches::swlevl(b, ss);
    const integer f = branches::ief(b, ss);
    const integer t = branches::iet(b, ss);
    const real v_old = accepted_voltage(f, ss) - accepted_voltage(t, ss);
    const real v_new = new_voltage(f) - new_voltage(t);
    // The new current of an ideal branch comes from the current balance.
    auto current_new = [&] {
      if (branches::idealbr(b, ss)) {
        if (ideal_balance) return spcial::cbrnew(b);
        real result = 0.0;
        idlcur(ss, 1.0, b, result, 0, instant);
        ideal_balance = e_s0::idealss(ss);  // else idlcur found nothing to balance
        return result;
      }
      return karvo_ivdcnew(ss, b, s, start, instant);
    };
    real r = 1.5;
    bool on_boundary = false;
    switch (code) {
      case 2:
      case -2:
        r = crossing(branches::cbr(b, ss), current_new(), level);
        break;
      case 3:
        r = rise_or_fall(true, v_old, v_new, level);
        break;
      case -3:
        r = rise_or_fall(false, v_old, v_new, level);
        break;
      case 4:
        r = rise_or_fall(true, std::abs(v_old), std::abs(v_new), std::abs(level));
        break;
      case 5:
      case -5:
        r = arrester_segment(b, ss, v_old, v_new);
        break;
      case 8:
      case -8:
        if (instant == 0) r = timed(b, ss, level, s, on_boundary);
        break;
      case 10:
      case -10:
        r = crossing(v_old, v_new, level);
        break;
      case 13:
        r = rise_or_fall(true, branches::cbr(b, ss), current_new(), level);
        break;
      case -13:
        r = rise_or_fall(false, branches::cbr(b, ss), current_new(), level);
        break;
      case 15:
      case -15:
        r = inductor_segment(b, ss, s, start, instant);
        break;
      default:  // 0, 6 and any other code: nothing is tested
        break;
    }
    // No switching closer than 1e-4 of the interval to its start, also when
    // the condition was already met there; a time on the step's end stays
    // on it, so that the switching at the end takes it.
    if (r < 1e-4 && !on_boundary) r = 1e-4;
    int1::xstor(b, ss) = r;
    earliest = std::min(earliest, r);
    if (on_boundary) boundary = true;
  }

  // Every switching within 1e-4 of the earliest happens at one instant, the
  // latest of them.
  group = earliest;
  bool boundary_in_group = false;
  for (integer k = 1; k <= nsw; ++k) {
    const integer b = branches::brnsw(k, ss);
    if (!temp1::consid(b)) continue;
    const real x = int1::xstor(b, ss);
    if (x < earliest + 1e-4 && x > group) group = x;
  }
  if (boundary) boundary_in_group = 1.0 - s < earliest + 1e-4;
  if (group > 1.0) group = 1.5;
  advance = earliest;
  swreq::at_step_end = boundary_in_group;
}

void switchbr(const integer& ss, const real& x) {
  const integer nsw = branches::nsw(ss);
  for (integer k = 1; k <= nsw; ++k) {
    const integer b = branches::brnsw(k, ss);
    if (!(temp1::consid(b) && x >= int1::xstor(b, ss))) {
      int1::xstor(b, ss) = 1.5;
      continue;
    }
    const integer m = std::abs(int1::iorv(b, ss));
    // A timed request carried out on the step's end is remembered for the
    // start of the next step.
    if (m == 8 && swreq::at_step_end) int1::timed_done(b, ss) = ctrl::iii + 1;
    const integer owner = branches::thisbr(b, ss);
    storage::this_ = owner;
    const integer kind = owner > 0 ? storage::stori(owner) : 0;
    integer& count = temp1::icnt(b);

    if (m == 5) {  // surge arrester: one segment up or down
      const integer dir = nint(branches::ebron(b, ss));
      const bool negative = vbranch(ss, b) < 0.0;
      alternate(count, dir);
      if (std::abs(count) >= 10) {
        temp1::consid(b) = false;
        say({std::string_view("Arrester: Excess Switching:"), ss, b, int1::solution_time});
      } else if (std::abs(count) == 5) {
        say({std::string_view("Arrester: Repeat Switching:"), ss, b, int1::solution_time});
      }
      const integer n = nint(branches::ebrof(b, ss));
      const integer t = nint(branches::geqof(b, ss));
      const real next = branches::swlevl(b, ss) + dir;
      const integer d = nint(std::abs(next));
      branches::geqon(b, ss) = e_s2::stor(t + d + 1);
      const real emf = e_s2::stor(t + n + d + 1);
      branches::ebron(b, ss) = negative ? emf : -emf;
      karvo_turnon(ss, b, 5, next);
    } else if (m == 15) {  // non-linear inductor: one segment up or down
      const integer rec = -owner;
      const integer c = rt_config::rtci(rec);
      const integer n = rt_config::rtci(rec + 1);
      const integer partner = rt_config::rtci(rec + 4);
      const integer dir = rt_config::rtci(rec + 3);
      alternate(count, dir);
      if (std::abs(count) == 10) temp1::consid(b) = false;
      const integer seg = rt_config::rtci(rec + 2) + dir;
      if (seg != 0) {
        branches::geq(b, ss) =
            e_s1::delt * 0.5 / rt_config::rtcf(c + n + std::abs(seg) + 1) - branches::geq(partner, ss);
      } else {
        branches::geq(b, ss) = 0.0;
      }
      rt_config::rtci(rec + 2) = seg;
      rt_config::rtcf(c + 3 * n + 1) = ctrl::iii + x;
      setmxinv(ss, branches::ief(b, ss), branches::iet(b, ss));
    } else if (kind >= 10 && kind <= 19) {  // power-electronic switch
      count -= 1;
      if (count < 1) {
        temp1::consid(b) = false;
        say({std::string_view("PESwitch: Reached 10 (max) interp./step."), b});
      }
      const integer f = storage::stori(owner + 2);
      const integer s = storage::stori(owner + 7);
      if (branches::openbr(b, ss)) {
        e_s2::stor(s + 10) = int1::solution_time;
        karvo_turnon(ss, b, -13, storage::storf(f + 1));  // waits for its current to fall
      } else {
        e_s2::stor(s + 11) = int1::solution_time;
        // A diode waits for its voltage to rise; the other devices are
        // fired by their gate.
        karvo_turnoff(ss, b, kind == 10 ? 3 : 6, storage::storf(f + 2));
      }
    } else if (branches::openbr(b, ss)) {  // any other switch: toggled, commanded from now on
      karvo_turnon(ss, b, 6, 0.0);
    } else {
      karvo_turnoff(ss, b, 6, 0.0);
    }
  }
}

}  // namespace karvo
