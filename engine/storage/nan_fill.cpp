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

struct FillNaN {
  template <class T, std::size_t R, class... E>
  void operator()(FArray<T, R>& t, E...) {
    if (!t.allocated()) return;
    if constexpr (std::is_same_v<T, real>) t.fill(kNaN);
    if constexpr (std::is_same_v<T, complex>) t.fill(complex(kNaN, kNaN));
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
}

void nan_fill_factors() {
  if (e_s0::ss.allocated()) {
    for (std::int64_t k = 1; k <= e_s0::ss.size(); ++k)
      if (e_s0::ss(k).rdc.allocated()) e_s0::ss(k).rdc.fill(kNaN);
  } else if (e_s0::rdc.allocated()) {
    e_s0::rdc.fill(kNaN);
  }
}

}  // namespace karvo

#endif
