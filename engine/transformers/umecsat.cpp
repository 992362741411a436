// Saturation enable ramp: the weight umec::ramp(set) rises linearly from 0
// to 1 over half a cycle when the enable input switches on and falls from 1
// to 0 over half a cycle when it switches off; the core saturates while
// the weight is at least 1e-10 (umec::injcur), by that weight between its
// linear form and its saturated one.
#include "engine/transformers/umecsat.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

constexpr real kGate = 1e-10;

// A set number outside the sets read would index past the core tables.
void check_set(integer set, std::string_view routine) {
  if (set >= 1 && set <= e_s5::jset && set <= umec::ramp.extent(1)) return;
  unit(kvoio::iout).write_record(" " + std::string(routine) + ": transformer set " + std::to_string(set) +
                                 " is not a set of this case");
  karvo_quit(routine, 0);
}

// The weight at time t of a ramp of the given slope that started at
// `change` and ends at `end`.
void set_weight(integer enable, integer set, real t, real slope, real change, real end) {
  real w = 0.0;
  if (enable == 1)
    w = t < end ? slope * (t - change) : 1.0;
  else
    w = t < end ? 1.0 - slope * (t - change) : 0.0;
  umec::ramp(set) = w;
  umec::injcur(set) = w >= kGate ? 1 : 0;
}

}  // namespace

void umecsat5(const integer& enable, const integer& set, const real& f) {
  Loc<real> s = claim_stor(5);
  check_set(set, "UMECSAT5");
  const real t = e_s1::time;
  if (e_s1::timezero) {
    s(1) = 0.0;
    s(5) = 0.0;
  }
  if (enable != static_cast<integer>(std::lround(s(1)))) {
    s(2) = t;
    s(3) = t + s(5);
  }
  if (e_s1::timezero) {
    if (!(f >= 0.01)) {
      write_free(kvoio::iout, {"Warning: Trafo ", set, " frequency is 0 or negative"});
      s(4) = 100.0;
      s(5) = 0.01;
    } else {
      s(4) = 2.0 * f;
      s(5) = 0.5 / f;
    }
  }
  s(1) = enable;
  set_weight(enable, set, t, s(4), s(2), s(3));
}

void umecsat1_cfg(const real& f) {
  Loc<real> r = claim_rtcf(2);
  if (!(f >= 0.01)) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Frequency is 0 or negative, assuming 60Hz");
    r(1) = 120.0;
    r(2) = 1.0 / 120.0;
  } else {
    r(1) = 2.0 * f;
    r(2) = 0.5 / f;
  }
}

void umecsat1_exe(const integer& enable, const integer& set) {
  Loc<real> r = claim_rtcf(2);
  Loc<integer> last = claim_stori(1);
  Loc<real> s = claim_storf(2);
  check_set(set, "UMECSAT1");
  const real t = e_s1::time;
  if (enable != last(1)) {
    s(1) = t;
    s(2) = t + r(2);
  }
  last(1) = enable;
  set_weight(enable, set, t, r(1), s(1), s(2));
}

void fplot19(const integer& set) {
  Loc<real> s = claim_stor(19);
  check_set(set, "FPLOT19");
  const integer n = std::min<integer>(umec::bn(set), 19);
  for (integer b = 1; b <= n; ++b) s(b) = umec::dphi(b, set);
}

}  // namespace karvo
