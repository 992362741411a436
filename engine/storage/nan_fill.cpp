/*
 * Overwrites storage tables with marker values by running one functor over them, across the whole
 * table list or just the factor matrices; none of it is compiled unless KARVO_CHECKED_TABLES is
 * defined.
 */
#include "engine/storage/nan_fill.h"

#ifdef KARVO_CHECKED_TABLES

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/storage/matrices.h"
#include "engine/storage/table_lists.h"

namespace karvo {

namespace {

constexpr real kNaN = std::numeric_limits<real>::quiet_NaN();
// No count, index or code takes this value.
constexpr integer kUnset = -77777777;

struct FillNaN {
  // The trailing pack accepts and ignores further arguments. A table of any other element type
  // passes through unchanged.
  template <class T, std::size_t R, class... E>
  void operator()(FArray<T, R>& t, E...) {
    if (!t.allocated()) return;
    if constexpr (std::is_same_v<T, real>) t.fill(kNaN);
    if constexpr (std::is_same_v<T, complex>) t.fill(complex(kNaN, kNaN));
    if constexpr (std::is_same_v<T, integer>) t.fill(kUnset);
    if constexpr (std::is_same_v<T, logical>) t.fill(true);
  }
};

}  // namespace

bool snapshot_nan_fill() {
  const char* v = std::getenv("KARVO_SNAPSHOT_NAN_FILL");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

void nan_fill_tables() {
  FillNaN f;
  table_lists::all(f);
  e_s0::mark_factors_written(0);
}

void nan_fill_factors() {
  FillNaN f;
  e_s0::mark_factors_written(0);
  // With ss allocated, each subsystem's own pair is filled and the module-level rdc and temfil
  // stay untouched.
  if (e_s0::ss.allocated()) {
    for (std::int64_t k = 1; k <= e_s0::ss.size(); ++k) {
      f(e_s0::ss(k).rdc);
      f(e_s0::ss(k).temfil);
    }
  } else {
    f(e_s0::rdc);
    f(e_s0::temfil);
  }
}

}  // namespace karvo

#endif
