// The check of a subsystem's accepted solution (see solution_check.h).
//
// It runs once per subsystem and step, over tables the acceptance has just
// written (still in cache): four values at a time, each compared with the
// bound on both sides (a NaN fails both comparisons), the results gathered
// in a mask that is looked at once, at the end. Only a failed check goes
// back over the values one by one to find the first one at fault.
#include "engine/network/solution_check.h"

#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/network/wide.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using Mask4 = long long __attribute__((vector_size(4 * sizeof(long long))));

inline bool writable(real v) { return v < kLargestChannelValue && v > -kLargestChannelValue; }

// Whether every value of v[0 .. n) is finite and below the bound in
// magnitude.
[[gnu::always_inline]] inline bool all_writable_body(const real* v, integer n) {
  const Real4 hi = {kLargestChannelValue, kLargestChannelValue, kLargestChannelValue, kLargestChannelValue};
  const Real4 lo = -hi;
  Mask4 ok = {-1, -1, -1, -1};
  integer i = 0;
  for (; i + 4 <= n; i += 4) {
    Real4 x;
    load4(x, v + i);
    ok &= (x < hi) & (x > lo);
  }
  bool tail = true;
  for (; i < n; ++i) tail = tail && writable(v[i]);
  return tail && (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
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
  const integer nb = int2::insb(ss);
  const real* vdc = n >= 1 ? &e_s0::vdc(1, ss) : nullptr;
  const real* cbr = nb >= 1 ? &branches::cbr(1, ss) : nullptr;
  if (all_writable(vdc, n) && all_writable(cbr, nb)) return;
  if (const integer i = first_unwritable(vdc, n); i != 0)
    diverged(ss, "Node ", i, "voltage", vdc[i - 1], std::string_view(" kV"));
  const integer b = first_unwritable(cbr, nb);
  diverged(ss, "Branch ", b, "current", cbr[b - 1], std::string_view(" kA"));
}

}  // namespace karvo
