// Event-time logic blocks.
#include "engine/controls/event_logic.h"

#include <algorithm>
#include <cstdint>

#include "engine/controls/crossing_kernels.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr integer kMaxGateInputs = 9;
constexpr integer kGateEventOffset = 9;  // event time of input i at element 9 + i
constexpr real kNoPulse = 1000000.0;

// Next state of a flip-flop of the given type from the levels of A and B;
// false where the table gives none (A = B = 1 for types other than 0, 1).
bool flip_table(integer type, integer a, integer b, integer q, integer& next) {
  // When false is returned next is left untouched, so the caller must have preset it.
  const bool a_on = a != 0;
  const bool b_on = b != 0;
  if (!a_on && b_on) {
    next = 0;
    return true;
  }
  if (!a_on) {  // A = 0, B = 0
    next = type == 2 ? 0 : q;
    return true;
  }
  if (!b_on) {  // A = 1, B = 0
    next = type == 3 ? 1 - q : 1;
    return true;
  }
  // A = 1, B = 1
  if (type == 0) {
    next = 1 - q;
    return true;
  }
  if (type == 1) {
    next = q;
    return true;
  }
  return false;
}

// One flip-flop on its 4 claimed stori locations.
void flip_step(const Loc<integer>& s, integer initial, integer clock_type, integer type, integer interpolation,
               const EventSignal& a_in, const EventSignal& b_in, const EventSignal& clock, real* q_out) {
  const integer c = level(clock.value);
  const integer a = level(a_in.value);
  const integer b = level(b_in.value);
  // The previous levels start equal to the present ones, so a clock already on at time zero is no
  // edge.
  if (e_s1::timezero) {
    s(1) = initial;
    s(2) = c;
    s(3) = a;
    s(4) = b;
  }
  const integer q = s(1);
  const integer c0 = s(2);
  const integer a0 = s(3);
  const integer b0 = s(4);
  const bool active =
      (clock_type == 0 && c == 0 && c0 != 0) || (clock_type == 1 && c != 0 && c0 == 0) || (clock_type == 2 && c != 0);
  integer next = q;
  real t = 0.0;
  if (active) {
    // The levels stored in the previous step decide here, not those arriving together with the
    // clock.
    flip_table(type, a0, b0, q, next);
    if (flag_equals_one(interpolation)) {
      if (a != a0 || b != b0) {
        // The levels in force at the clock instant: a larger event time is
        // an earlier instant.
        const real g = clock.time;
        const real h = a_in.time;
        const real k = b_in.time;
        integer la = a;
        integer lb = b;
        // Equal times count as the old level. karvo_xshift relies on this: a stage's input changes
        // at the clock instant itself, and taking the new level would push a bit through several
        // stages at once. With clock 6, A 8 and B 2, A has already changed and B has not, so only
        // B keeps its old level.
        if (g >= h && g >= k) {
          la = a0;
          lb = b0;
        } else if (g < h && g > k && k != 0.0) {
          lb = b0;
        } else if (g > h && g < k && h != 0.0) {
          la = a0;
        }
        flip_table(type, la, lb, q, next);
      }
      if (next != q) t = clock.time;
    }
  }
  s(1) = next;
  s(2) = c;
  s(3) = a;
  s(4) = b;
  write_event(q_out, static_cast<real>(next), t);
}

}  // namespace

// The claimed location holds the previous input and is written at time zero too, so the next step
// has a value to compare with.
void karvo_xzcd(const real& x, real* out) {
  const real v = x;
  Loc<real> s = claim_storf(1);
  kernels::zero_crossing(s(1), v, out);
}

// Treats the comparison as a zero crossing of a - b: going from -2 to 3 is a rise dated 3/5 of a
// step before the step's end. In mode 1 the output is held except in the step of a crossing.
void karvo_x2comp(const integer& interpolation, const integer& mode, const real& a, const real& b, const real& high,
                  const real& held, const real& low, real* out) {
  const real va = a, vb = b, vhigh = high, vheld = held, vlow = low;
  const integer interp = interpolation, m = mode;
  real z[2];
  karvo_xzcd(va - vb, z);
  real t = 0.0;
  real value = m == 1 ? vheld : (va > vb ? vhigh : vlow);
  if (nint(z[0]) != 0) {
    if (flag_equals_one(interp)) t = z[1];
    if (m == 1) value = z[0] > 0.0 ? vhigh : vlow;
  }
  write_event(out, value, t);
}

void karvo_xlgate(const integer& type, const integer& n, const real* inputs, real* out) {
  // Room for nine inputs is claimed whatever n is, so n does not shift the claims of later blocks.
  // Location 1 holds the output, the rest the input levels.
  Loc<integer> s = claim_stori(1 + kMaxGateInputs);
  const integer gate = type;
  const integer count = std::clamp<integer>(n, 1, kMaxGateInputs);
  const real delt = e_s1::delt;
  integer levels[kMaxGateInputs];
  bool changed[kMaxGateInputs];
  bool any_changed = false;
  bool all_on = true;
  bool any_on = false;
  for (integer i = 0; i < count; ++i) {
    levels[i] = level(inputs[i]);
    changed[i] = levels[i] != s(2 + i);
    any_changed = any_changed || changed[i];
    all_on = all_on && levels[i] != 0;
    any_on = any_on || levels[i] != 0;
  }
  const integer l = s(1);
  real value = static_cast<real>(l);
  real t = 0.0;
  if (any_changed) {
    real earliest = 0.0;    // largest event time of the changed inputs
    real latest = delt;     // smallest event time of the changed inputs
    integer n_changed = 0;
    for (integer i = 0; i < count; ++i) {
      if (!changed[i]) continue;
      const real e = inputs[kGateEventOffset + i];
      earliest = std::max(earliest, e);
      latest = std::min(latest, e);
      ++n_changed;
    }
    if (gate == 0 || gate == 1) {
      const integer next = (gate == 0 ? all_on : any_on) ? 1 : 0;
      // With a step of 10 and two AND inputs rising at event times 8 and 3, the output rises with
      // 3, when the later one arrives; OR would rise with 8.
      value = static_cast<real>(next);
      // AND falls at its earliest change and rises at its latest; OR the
      // other way round.
      if (next < l) t = gate == 0 ? earliest : latest;
      if (next > l) t = gate == 0 ? latest : earliest;
    } else if (gate == 2 && n_changed % 2 == 1) {
      // An even number of changes cancels out, so the output flips only on an odd number, dated at
      // the last change.
      value = static_cast<real>(1 - l);
      t = latest;
    }
  }
  s(1) = nint(value);
  for (integer i = 0; i < count; ++i) s(2 + i) = levels[i];
  write_event(out, value, t);
}

// Between the thresholds the stored level holds. inv is the level of the low side: with inv 1 the
// output is 1 at or below lower and 0 at or above upper.
void karvo_xhbuff(const integer& inv, const integer& interpolation, const real& x, const real& upper,
                  const real& lower, real* out) {
  const integer off = inv, interp = interpolation;
  const real v = x, lo = lower;
  // A lower limit above the upper one replaces it, which closes the band and leaves a plain
  // comparison at that value.
  const real u = std::max(upper, lower);
  Loc<integer> s = claim_stori(1);
  if (e_s1::timezero) s(1) = off;
  real z1[2], z2[2];
  // Both detectors run in every step, so that the claims stay equal and each holds the last step's
  // value.
  karvo_xzcd(v - u, z1);
  karvo_xzcd(v - lo, z2);
  const bool interp_on = flag_equals_one(interp);
  integer lev = s(1);
  real t = 0.0;
  if (lo >= u) {
    lev = v < u ? off : 1 - off;
    if (interp_on && nint(z1[0]) != 0) t = z1[1];
  } else if (v >= u) {
    lev = 1 - off;
    if (interp_on && nint(z1[0]) != 0) t = z1[1];
  } else if (v <= lo) {
    lev = off;
    if (interp_on && nint(z2[0]) != 0) t = z2[1];
  }
  s(1) = lev;
  write_event(out, static_cast<real>(lev), t);
}

void karvo_xflip(const integer& initial, const integer& clock_type, const integer& type,
                 const integer& interpolation, const real* a, const real* b, const real* clock, real* q) {
  const EventSignal ea = read_event(a), eb = read_event(b), ec = read_event(clock);
  const integer init = initial, ct = clock_type, ty = type, interp = interpolation;
  Loc<integer> s = claim_stori(4);
  flip_step(s, init, ct, ty, interp, ea, eb, ec, q);
}

void e_xflip1_cfg(const integer& clock_type, const integer& type, const integer& interpolation,
                  const integer& initial) {
  using L = XflipLayout;
  Loc<integer> k = claim_rtci(L::cfg.rtci);
  k(L::kClockType) = clock_type;
  k(L::kType) = type;
  k(L::kInterpolation) = interpolation;
  k(L::kInitial) = initial;
}

void e_xflip1_exe(const real* a, const real* b, const real* clock, real* q) {
  using L = XflipLayout;
  const EventSignal ea = read_event(a), eb = read_event(b), ec = read_event(clock);
  const Loc<integer> k = claim_rtci(L::exe.rtci);
  Loc<integer> s = claim_stori(L::exe.stori);
  flip_step(s, k(L::kInitial), k(L::kClockType), k(L::kType), k(L::kInterpolation), ea, eb, ec, q);
}

// A chain of type 2 flip-flops, each feeding the next and claiming 4 stori locations, so n must
// stay the same from step to step. With no stages the data passes straight through.
void karvo_xshift(const integer& n, const integer& clock_type, const integer& interpolation, const integer& bits,
                  const real* clock, const real* data, real* out) {
  const EventSignal ec = read_event(clock);
  EventSignal stage = read_event(data);
  const integer stages = n, ct = clock_type, interp = interpolation;
  const auto word = static_cast<std::uint32_t>(bits);
  const EventSignal none{};
  for (integer i = 1; i <= stages; ++i) {
    // Bit i - 1 of the word presets stage i: a word of 5 starts stages 1 and 3 at 1. Shifting by
    // 32 or more is undefined, so later stages start at 0.
    const integer initial = e_s1::timezero && i <= 32 ? static_cast<integer>((word >> (i - 1)) & 1u) : 0;
    Loc<integer> s = claim_stori(4);
    real q[2];
    flip_step(s, initial, ct, 2, interp, stage, none, ec, q);
    stage = read_event(q);
  }
  write_event(out, stage);
}

// States: 0 off, 1 waiting for the due time, 2 on. An input that drops while waiting cancels the
// turn-on.
void karvo_xondlay(const integer& interpolation, const real& delay, const real* input, real* out) {
  const EventSignal in = read_event(input);
  const integer interp = interpolation;
  const real d = delay;
  Loc<integer> state = claim_stori(1);
  Loc<real> due = claim_storf(1);
  const real time = e_s1::time;
  const integer v = level(in.value);
  integer s = state(1);
  real value = 0.0;
  real t = 0.0;
  if (s == 0 && v != 0) {
    // Counted from the event, not the step: at time 100 with event time 4 and delay 20 it is 116,
    // so the step at 120 reports 4.
    due(1) = time + d - (flag_equals_one(interp) ? in.time : 0.0);
    s = 1;
  }
  // Tested apart from the start above, so a zero delay switches on in the same step.
  if (s == 1) {
    if (v == 0) {
      s = 0;
    } else if (kernels::reached(due(1))) {
      s = 2;
      value = in.value;
      // reached() may accept an instant slightly ahead of time, which would otherwise give a small
      // negative value.
      t = std::max(0.0, time - due(1));
    }
  } else if (s == 2) {
    value = in.value;
    if (v == 0) {
      s = 0;
      t = in.time;
    }
  }
  state(1) = s;
  write_event_interp(out, value, t, interp);
}

// States: 0 off, 1 on-delay running, 2 on, 3 off-delay running. In states 1 and 3 the input is not
// looked at, so a change shorter than the delay does not cancel it.
void karvo_xttrans(const integer& initial, const real& on_delay, const real& off_delay, const real* input,
                   real* out) {
  const EventSignal in = read_event(input);
  const integer init = initial;
  const real on = on_delay, off = off_delay;
  Loc<integer> state = claim_stori(1);
  Loc<real> f = claim_storf(2);
  const real delt = e_s1::delt;
  if (e_s1::timezero) {
    if (init == 0) state(1) = 0;
    if (init == 1) state(1) = 2;
  }
  const integer v = level(in.value);
  integer s = state(1);
  real left = f(1);
  real value = 0.0;
  real t = 0.0;
  switch (s) {
    case 0:
      if (v != 0) {
        left = on;
        f(2) = in.time;
        s = 1;
      }
      break;
    case 1:
      left -= delt;
      if (left < 0.0) {
        value = 1.0;
        // -left is the overshoot counted from the trigger step's end, and f(2) adds how far before
        // that end the trigger came: with step 10, delay 25 and event time 4, left reaches -5 and
        // t is 9.
        t = f(2) - left;
        s = 2;
      }
      break;
    case 2:
      value = 1.0;
      if (v == 0) {
        left = off;
        f(2) = in.time;
        s = 3;
      }
      break;
    case 3:
      value = 1.0;
      left -= delt;
      if (left < 0.0) {
        value = 0.0;
        t = f(2) - left;
        s = 0;
      }
      break;
    default:
      break;
  }
  state(1) = s;
  f(1) = left;
  write_event(out, value, t);
}

void karvo_xmstab(const integer& type, const real& width, const real* input, real* out) {
  const EventSignal in = read_event(input);
  const integer ty = type;
  const real w = width > 0.0 ? width : 0.0;
  Loc<real> f = claim_storf(3);
  // No pulse is pending at the start; this stand-by end works as long as time stays below it.
  if (e_s1::timezero) f(2) = kNoPulse;
  real z[2];
  karvo_xzcd(in.value - 0.5, z);
  const bool rising = z[0] > 0.0;
  const real time = e_s1::time;
  const real tolerance = kTimedEventSlack * e_s1::delt;
  real value = f(1);
  real t = 0.0;
  if (ty == 1) {
    if (rising) {
      value = 1.0;
      t = in.time;
      // A new rise during a pulse moves the end and so prolongs it. At time 100 with event time 4
      // and width 20 the end is 116, and the step at 120 reports 4.
      f(2) = time - in.time + w;
    }
    if (time > f(2) - tolerance) {
      value = 0.0;
      t = time - f(2);
      // Cleared so that the end is reported in one step only; the branch below reports no event
      // time and needs no clearing.
      f(2) = kNoPulse;
    }
  } else {
    if (rising) {
      value = 1.0;
      f(2) = time + w;
    }
    if (time > f(2) - tolerance) value = 0.0;
  }
  f(1) = value;
  write_event(out, value, t);
}

}  // namespace karvo
