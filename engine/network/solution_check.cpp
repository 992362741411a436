// The check of a subsystem's accepted solution (see solution_check.h).
//
// It runs once per subsystem and step, over tables the acceptance has just
// written (still in cache), eight values at a time, the results gathered in
// masks that are looked at once, at the end. Only a failed check goes back
// over the values one by one to find the first one at fault.
#include "engine/network/solution_check.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/network/wide.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

inline bool writable(real v) { return v < kLargestChannelValue && v > -kLargestChannelValue; }

// Whether every value of v[0 .. n) is finite and below the bound in
// magnitude. The magnitude's bits, read as an integer, grow with the
// magnitude and are larger still for an infinity or a NaN, so one integer
// comparison tells a value at fault: its bits lie above those of the
// largest value below the bound. Eight values a step, in two independent
// groups.
[[gnu::always_inline]] inline bool all_writable_body(const real* v, integer n) {
  constexpr long long kMagnitude = 0x7fffffffffffffffLL;
  const long long last_ok = std::bit_cast<long long>(kLargestChannelValue) - 1;
  const Mask4 magnitude = {kMagnitude, kMagnitude, kMagnitude, kMagnitude};
  const Mask4 limit = {last_ok, last_ok, last_ok, last_ok};
  Mask4 bad0 = {0, 0, 0, 0};
  Mask4 bad1 = {0, 0, 0, 0};
  integer i = 0;
  for (; i + 8 <= n; i += 8) {
    Mask4 x0;
    Mask4 x1;
    std::memcpy(&x0, v + i, sizeof x0);
    std::memcpy(&x1, v + i + 4, sizeof x1);
    bad0 |= (x0 & magnitude) > limit;
    bad1 |= (x1 & magnitude) > limit;
  }
  const Mask4 bad = bad0 | bad1;
  bool ok = (bad[0] | bad[1] | bad[2] | bad[3]) == 0;
  for (; i < n; ++i) ok = ok && writable(v[i]);
  return ok;
}

KARVO_WIDE bool all_writable_wide(const real* v, integer n) { return all_writable_body(v, n); }
bool all_writable_plain(const real* v, integer n) { return all_writable_body(v, n); }

bool all_writable(const real* v, integer n) {
  if (n < 1) return true;
  return wide_ops() ? all_writable_wide(v, n) : all_writable_plain(v, n);
}

// The first item (1-based) of v[0 .. n) that fails, or 0.
integer first_unwritable(const real* v, integer n) {
  for (integer i = 0; i < n; ++i)
    if (!writable(v[i])) return i + 1;
  return 0;
}

[[noreturn]] void diverged(integer ss, std::string_view item, integer number, std::string_view quantity, real value,
                           std::string_view unit) {
  say({std::string_view("ERROR: The network solution of subsystem "), ss,
       std::string_view(" diverged at time "), e_s1::time, std::string_view(" s:")});
  say({item, number, std::string_view(" has the "), quantity, value, unit});
  say({std::string_view("A value that is not finite or beyond "), kLargestChannelValue,
       std::string_view(" cannot be written to the output files.")});
  karvo_quit("INTSOLVI", 0);
}

}  // namespace

void check_solution(integer ss) {
  const integer n = e_s0::mbus(ss);
  // Without ideal branches every branch current is its conductance times
  // its voltage plus a source that enters the node injections: a current
  // that diverges takes node voltages with it. An ideal branch's current
  // comes from the current balance of its nodes, whatever their voltage.
  const integer nb = e_s0::idealss(ss) ? int2::insb(ss) : 0;
  const real* vdc = n >= 1 ? &e_s0::vdc(1, ss) : nullptr;
  const real* cbr = nb >= 1 ? &branches::cbr(1, ss) : nullptr;
  if (all_writable(vdc, n) && all_writable(cbr, nb)) return;
  if (const integer i = first_unwritable(vdc, n); i != 0)
    diverged(ss, "Node ", i, "voltage", vdc[i - 1], std::string_view(" kV"));
  const integer b = first_unwritable(cbr, nb);
  diverged(ss, "Branch ", b, "current", cbr[b - 1], std::string_view(" kA"));
}

}  // namespace karvo
