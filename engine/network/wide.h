// Four reals handled as one value in the sweeps over tables (four
// neighbouring items, or four items of a list):
// one 256-bit operation where the processor has them, two 128-bit ones
// elsewhere. Each lane takes the same IEEE operations, in the same order,
// as the scalar form of the sweep, so the results are the same to the bit.
//
// A sweep is written once as an always-inline body and compiled twice:
// called from a function marked KARVO_WIDE (compiled for 256-bit
// operations) when wide_ops() says the processor has them, and from a
// plain function otherwise. The values pass by reference, so no function
// passes a 256-bit value in registers.
#pragma once

#include <cstring>

#include "engine/base/types.h"

namespace karvo {

using Real4 = real __attribute__((vector_size(4 * sizeof(real))));
// A lane mask of four (all bits set where a lane is chosen), for
// `mask ? a : b` between two Real4 values.
using Mask4 = long long __attribute__((vector_size(4 * sizeof(long long))));

[[gnu::always_inline]] inline void load4(Real4& v, const real* p) { std::memcpy(&v, p, sizeof v); }
[[gnu::always_inline]] inline void store4(real* p, const Real4& v) { std::memcpy(p, &v, sizeof v); }
// The same for four items anywhere in a table: p[i[0]] .. p[i[3]].
[[gnu::always_inline]] inline void gather4(Real4& v, const real* p, const integer* i) {
  v = Real4{p[i[0]], p[i[1]], p[i[2]], p[i[3]]};
}
[[gnu::always_inline]] inline void scatter4(real* p, const integer* i, const Real4& v) {
  p[i[0]] = v[0];
  p[i[1]] = v[1];
  p[i[2]] = v[2];
  p[i[3]] = v[3];
}
// Four items idx[0 .. 3] of tables indexed alike: neighbours (Next, idx[k]
// = idx[0] + k) or anywhere.
template <bool Next>
struct Items4 {
  const integer* idx;
  [[gnu::always_inline]] void load(Real4& v, const real* p) const {
    if constexpr (Next) load4(v, p + idx[0]);
    else gather4(v, p, idx);
  }
  [[gnu::always_inline]] void store(real* p, const Real4& v) const {
    if constexpr (Next) store4(p + idx[0], v);
    else scatter4(p, idx, v);
  }
};

// Set to keep to the plain forms even where the processor has the wide
// ones (the tests compare the two). Where the wide form of a sweep groups
// items four at a time, its plain form takes them one by one.
inline bool narrow_ops_only = false;

#if defined(__x86_64__) && defined(__GNUC__)
#define KARVO_WIDE __attribute__((target("avx2")))
// The processor has the 256-bit operations KARVO_WIDE compiles for, and
// they are not turned off.
inline bool wide_ops() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes && !narrow_ops_only;
}
#else
#define KARVO_WIDE
inline bool wide_ops() { return false; }
#endif

}  // namespace karvo
