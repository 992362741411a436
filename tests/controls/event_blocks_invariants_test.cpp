// The storage invariants for every event-time, firing and generator block:
// each call claims exactly its tabled counts on every path, a run saved and
// resumed halfway equals the run in one piece bit for bit, a repeated data
// start reproduces the first, and two instances in turn do not disturb
// each other.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/controls/event_logic.h"
#include "engine/controls/firing.h"
#include "engine/controls/generators.h"
#include "tests/support/control_rig.h"

namespace karvo {
namespace {

using ctlrig::BlockCase;
using ctlrig::Trace;

// Delays and widths below are multiples of this step: 2.5 * kDelt is 125 microseconds and ends
// between two steps, while 3 * kDelt ends on one, where rounding of the time sums matters.
constexpr real kDelt = 50e-6;

// Inputs as functions of the step number, so that the steps walk the
// blocks' paths: square waves of different periods, a sine, a triangle
// carrier between 0 and 1, and event times inside the step.
real square(integer i, integer half_period) { return static_cast<real>((i / half_period) % 2); }
// One period is 2 * pi / 0.45, about 14 steps. The 0.3 offset keeps step 0 off zero (sin 0.3 is
// about 0.296), so sign changes fall between steps.
real wave(integer i) { return std::sin(0.45 * i + 0.3); }
real carrier(integer i) {
  const real x = std::fmod(0.23 * i, 2.0);
  // The second half of the period is folded back: step 3 gives x = 0.69 and returns it, step 5
  // gives x = 1.15 and returns 0.85. A period is about 8.7 steps, so successive periods are
  // sampled at different points.
  return x < 1.0 ? x : 2.0 - x;
}
// The result stays below kDelt for any step from 0 on, as an event time must: step 3 gives 1.11,
// of which 0.11 * kDelt is kept.
real event_time(integer i) { return std::fmod(0.37 * i, 1.0) * kDelt; }
// An event-time signal of a square wave, dated when it changes.
void square_signal(integer i, integer half_period, real* s) {
  s[0] = square(i, half_period);
  // Step 0 has no predecessor, so it carries no event time; without the guard a half period of 1
  // would compare with -1 % 2, which is -1, and report a change. With half period 3, step 3 gives
  // level 1 dated 0.11 * kDelt.
  s[1] = i > 0 && square(i - 1, half_period) != s[0] ? event_time(i) : 0.0;
}

void add(Trace& t, const real* s) {
  t.push_back(s[0]);
  t.push_back(s[1]);
}

// Each call derives its inputs from the step number alone and keeps nothing between calls, so a
// run can be restarted or continued at any step. A static or a mutable capture in a lambda here
// would carry state that a saved run does not hold.
std::vector<BlockCase> blocks() {
  std::vector<BlockCase> v;
  auto block = [&v](const char* name, ClaimCounts claims, std::function<void(integer, Trace&)> call) {
    v.push_back(BlockCase{.name = name, .claims = claims, .call = std::move(call)});
  };
  // For blocks split into a configuration and a run part. Each part's claim is given apart, and
  // the layout constants supply both, so these entries hold no counts to maintain by hand.
  auto pair = [&v](const char* name, ClaimCounts cfg, std::function<void()> configure, ClaimCounts exe,
                   std::function<void(integer, Trace&)> call) {
    v.push_back(BlockCase{.name = name, .claims = exe, .call = std::move(call), .configure = std::move(configure),
                          .configure_claims = cfg});
  };

  // Event-time logic.
  block("karvo_xzcd", {.storf = 1}, [](integer i, Trace& t) {
    real o[2];
    karvo_xzcd(wave(i), o);
    add(t, o);
  });
  for (integer mode : {0, 1}) {
    // The mode is captured by value because the call runs after this loop has ended. The name is
    // picked from literals for the same reason: they outlive the table.
    block(mode == 0 ? "karvo_x2comp mode 0" : "karvo_x2comp mode 1", {.storf = 1}, [mode](integer i, Trace& t) {
      real o[2];
      // In mode 1 the sixth argument is the held level. It is fed from a square wave rather than
      // from o, which is a fresh array at each call.
      karvo_x2comp(1, mode, wave(i), 0.2, 1.0, square(i, 5), -1.0, o);
      add(t, o);
    });
  }
  for (integer type : {0, 1, 2}) {
    block("karvo_xlgate", {.stori = 10}, [type](integer i, Trace& t) {
      // Nine levels come first, then their nine event times, so input k is dated at in[9 + k].
      // Only three inputs are used here, yet the claim is the full 10.
      real in[18] = {};
      for (integer k = 0; k < 3; ++k) {
        real s[2];
        // Offset starts and half periods of 2, 3 and 4 steps make the inputs change sometimes
        // alone and sometimes together.
        square_signal(i + k, 2 + k, s);
        in[k] = s[0];
        in[9 + k] = s[1];
      }
      real o[2];
      karvo_xlgate(type, 3, in, o);
      add(t, o);
    });
  }
  block("karvo_xhbuff", {.stori = 1, .storf = 2}, [](integer i, Trace& t) {
    real o[2];
    // The input swings between about -2 and 2, well past both thresholds, so the output switches
    // both ways.
    karvo_xhbuff(0, 1, 2.0 * wave(i), 0.5, -0.5, o);
    add(t, o);
  });
  block("karvo_xflip", {.stori = 4}, [](integer i, Trace& t) {
    real a[2], b[2], c[2], o[2];
    square_signal(i, 3, a);
    square_signal(i, 5, b);
    // The clock changes at every step, which gives a rising edge at every second one.
    square_signal(i, 1, c);
    karvo_xflip(1, 1, 0, 1, a, b, c, o);
    add(t, o);
  });
  pair("e_xflip1_cfg / e_xflip1_exe", XflipLayout::cfg, [] { e_xflip1_cfg(0, 3, 1, 1); }, XflipLayout::exe,
       [](integer i, Trace& t) {
         real a[2], b[2], c[2], o[2];
         square_signal(i, 3, a);
         square_signal(i, 7, b);
         square_signal(i, 2, c);
         e_xflip1_exe(a, b, c, o);
         add(t, o);
       });
  block("karvo_xshift", {.stori = 12}, [](integer i, Trace& t) {
    real c[2], d[2], o[2];
    square_signal(i, 1, c);
    square_signal(i, 3, d);
    // Three stages at four integers each make the claim of 12; another stage count needs another
    // claim. The word 5 starts the stages at 1, 0, 1.
    karvo_xshift(3, 1, 1, 5, c, d, o);
    add(t, o);
  });
  block("karvo_xondlay", {.stori = 1, .storf = 1}, [](integer i, Trace& t) {
    real in[2], o[2];
    square_signal(i, 6, in);
    // The delay is shorter than the six steps the input stays on, so the output does turn on,
    // between two steps.
    karvo_xondlay(1, 3.3 * kDelt, in, o);
    add(t, o);
  });
  block("karvo_xttrans", {.stori = 1, .storf = 2}, [](integer i, Trace& t) {
    real in[2], o[2];
    square_signal(i, 4, in);
    karvo_xttrans(1, 2.5 * kDelt, 1.5 * kDelt, in, o);
    add(t, o);
  });
  for (integer type : {0, 1}) {
    block("karvo_xmstab", {.storf = 4}, [type](integer i, Trace& t) {
      real in[2], o[2];
      square_signal(i, 5, in);
      karvo_xmstab(type, 3.2 * kDelt, in, o);
      add(t, o);
    });
  }

  // Firing, zero-crossing and logic helpers.
  block("karvo_zcd", {.stor = 1}, [](integer i, Trace& t) {
    real o[2];
    karvo_zcd(wave(i), o);
    add(t, o);
  });
  block("karvo_izcd1", {.stor = 1}, [](integer i, Trace& t) { t.push_back(karvo_izcd1(wave(i))); });
  block("izcd1", {.stor = 1}, [](integer i, Trace& t) {
    real tm = 0;
    t.push_back(izcd1(wave(i), tm));
    t.push_back(tm);
  });
  block("karvo_sonon", {.stor = 1, .storf = 2}, [](integer i, Trace& t) {
    real o[2];
    // The fourth argument drops to 0 for one step in 13, so that path is walked and left again.
    karvo_sonon(wave(i), 0.1, 2.5 * kDelt, i % 13 == 12 ? 0 : 1, o);
    add(t, o);
  });
  block("sonon3", {.stor = 1, .storf = 2}, [](integer i, Trace& t) {
    real tm = 0;
    t.push_back(sonon3(wave(i), 0.0, 1, tm));
    t.push_back(tm);
  });
  block("karvo_binon", {.stor = 2, .storf = 1}, [](integer i, Trace& t) {
    real o[2];
    karvo_binon(wave(i), 0.0, wave(i + 3), 0.0, i % 11 == 10 ? 0 : 1, o);
    add(t, o);
  });
  block("binon3", {.stor = 2, .storf = 1}, [](integer i, Trace& t) {
    real tm = 0;
    t.push_back(binon3(wave(i), wave(i + 3), 1, tm));
    t.push_back(tm);
  });
  block("mono2", {.stor = 2}, [](integer i, Trace& t) { t.push_back(mono2(i % 9 == 1 ? 1 : 0, 3 * kDelt)); });
  block("mono3", {.stor = 3}, [](integer i, Trace& t) { t.push_back(mono3(square(i, 4) > 0 ? 1 : 0, 2 * kDelt)); });
  block("latck2", {.stor = 2}, [](integer i, Trace& t) {
    integer q = 0, qb = 0;
    latck2(square(i, 3) > 0, square(i, 5) > 0, i % 17 == 3, i % 19 == 7, square(i, 1) > 0, q, qb);
    t.push_back(q);
    t.push_back(qb);
  });
  block("itimr1", {.stor = 1}, [](integer i, Trace& t) { t.push_back(itimr1(square(i, 6) > 0, 2.5 * kDelt)); });
  block("delax", {.stor = 5}, [](integer i, Trace& t) { t.push_back(delax(4 * kDelt, 3, wave(i))); });
  // The claim depends on the arguments: 5 above with a count of 3, but 3 here with a count of 0,
  // hence two entries.
  block("delax with no sample count", {.stor = 3}, [](integer i, Trace& t) { t.push_back(delax(2 * kDelt, 0, wave(i))); });
  block("grp2", {.stor = 2}, [](integer i, Trace& t) { t.push_back(grp2(wave(i), 5 * kDelt, -0.5, 0.5)); });
  block("t2m3", {.stori = 1, .storf = 1}, [](integer i, Trace& t) {
    integer o = 0;
    t2m3(square(i, 4) > 0, square(i, 3) > 0, 2.4 * kDelt, 1.6 * kDelt, 0, o);
    t.push_back(o);
  });
  block("itimr3", {.stor = 3}, [](integer i, Trace& t) {
    t.push_back(itimr3(square(i, 7) > 0, square(i, 5) > 0, 6 * kDelt, 0.0, 1));
  });
  block("phd3", {.stor = 3}, [](integer i, Trace& t) {
    real o = 0;
    phd3(wave(i), wave(i - 1), o);
    t.push_back(o);
  });
  block("icpsw4", {.stor = 3, .stori = 1}, [](integer i, Trace& t) {
    // The fourth argument runs from 0 to 4, so it falls below, on and above the 3 passed before
    // it.
    t.push_back(icpsw4(square(i, 5) > 0, square(i, 7) > 0, 3, i % 5, 2.5 * kDelt));
  });
  pair("cpsw_cfg / cpsw_exe", CpswLayout::cfg, [] { cpsw_cfg(3); }, CpswLayout::exe, [](integer i, Trace& t) {
    integer o = 0;
    cpsw_exe(square(i, 5) > 0, square(i, 7) > 0, i % 5, o, 2.5 * kDelt);
    t.push_back(o);
  });

  // Generators, carrier firing and the interpolated integrator.
  block("karvo_xigen", {.stori = 1, .storf = 2}, [](integer i, Trace& t) {
    real o[2];
    // No input depends on the step number, so changes in the trace come from the block's own
    // timing.
    karvo_xigen(1, 1, 2.5 * kDelt, 1.0, 4.3 * kDelt, o);
    add(t, o);
    (void)i;
  });
  pair("e_xigen1_cfg / e_xigen1_exe", XigenLayout::cfg, [] { e_xigen1_cfg(0, 1.5 * kDelt, 2.0, 1.0 / (3.7 * kDelt)); },
       XigenLayout::exe, [](integer, Trace& t) {
         real o[2];
         e_xigen1_exe(o);
         add(t, o);
       });
  for (integer type : {1, 2}) {
    block("karvo_xsgen", {.storl = 1, .storf = 6}, [type](integer i, Trace& t) {
      real o[2];
      // The fourth argument changes at step 20, so the state built up under the old value must
      // carry on under the new one.
      karvo_xsgen(type, 1, 30.0, i < 20 ? 1000.0 : 1500.0, 40.0, 1.0, -1.0, o);
      add(t, o);
    });
  }
  pair("e_xsgen1_cfg / e_xsgen1_exe", XsgenLayout::cfg, [] { e_xsgen1_cfg(2, 45.0, 30.0, 2.0, 0.0); },
       XsgenLayout::exe, [](integer i, Trace& t) {
         real o[2];
         e_xsgen1_exe(2, i < 25 ? 2000.0 : 1200.0, o);
         add(t, o);
       });
  block("karvo_blp", {.storf = 4}, [](integer i, Trace& t) {
    real o[2];
    // The compared level stays between 0.2 and 0.8, inside the carrier's range, so the carrier
    // crosses it on both slopes.
    karvo_blp(carrier(i), 0.5 + 0.3 * wave(i), 1.0, 0.0, o);
    add(t, o);
  });
  block("karvo_itfp", {.storf = 6}, [](integer i, Trace& t) {
    real o[2];
    karvo_itfp(i % 15 == 14 ? 0 : 1, 1.5 * kDelt, 1.0, 0.0, carrier(i), 0.6, o);
    add(t, o);
  });
  block("karvo_igfp", {.storf = 9}, [](integer i, Trace& t) {
    real o[2];
    karvo_igfp(i % 15 == 14 ? 0 : 1, 1.0, 0.0, carrier(i), 0.3, carrier(i), 0.7, o);
    add(t, o);
  });
  block("karvo_xint", {.storf = 3}, [](integer i, Trace& t) {
    real in[2], r[2];
    square_signal(i, 3, in);
    square_signal(i, 9, r);
    t.push_back(karvo_xint(1, 1, 1, 0.2, 4 * kDelt, 0.1, -1.0, 1.0, r, in));
    t.push_back(karvo_xint(0, 0, 1, 0.0, 0.0, 0.1, -1.0, 1.0, r, in));
  });
  // The entry just added makes two calls per step, each claiming 3, so its total is replaced by 6.
  // This must directly follow that entry, as v.back() would otherwise change another one.
  v.back().claims = {.storf = 6};  // two instances
  block("karvo_xpi", {.storf = 3}, [](integer i, Trace& t) {
    real in[2];
    square_signal(i, 4, in);
    // Shifts the levels from 0 and 1 to -0.5 and 0.5, so the input takes both signs; the event
    // time is left as it is.
    in[0] -= 0.5;
    t.push_back(karvo_xpi(1, 2.0, 3 * kDelt, -1.0, 1.0, 0.0, in));
  });
  return v;
}

// A new entry in blocks() is picked up by all four tests, and each test builds its own table.
TEST(EventBlockInvariants, EveryBlockClaimsItsCountsOnEveryPath) {
  for (const BlockCase& c : blocks()) ctlrig::expect_claims(c);
}

TEST(EventBlockInvariants, ASavedAndResumedRunEqualsTheRunInOnePiece) {
  for (const BlockCase& c : blocks()) ctlrig::expect_resume_identical(c);
}

TEST(EventBlockInvariants, ARepeatedDataStartReproducesTheFirstRun) {
  for (const BlockCase& c : blocks()) ctlrig::expect_repeat_identical(c);
}

// State kept in a static variable instead of claimed storage would be shared by both instances,
// which a run of one alone cannot show.
TEST(EventBlockInvariants, TwoInstancesInTurnEachBehaveAsOneAlone) {
  for (const BlockCase& c : blocks()) ctlrig::expect_instances_independent(c);
}

}  // namespace
}  // namespace karvo
