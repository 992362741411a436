#include "engine/controls/sampled_meters.h"

#include <cmath>
#include <limits>

#include "engine/controls/control_layer.h"
#include "engine/controls/meter_access.h"
#include "engine/base/utilities.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

// Sample interval of a clock without a usable frequency: no sample after
// the first within any run.
constexpr real kNoFrequencyInterval = 1e10;

integer at_least_one(integer n) { return n < 1 ? 1 : n; }

// The buffer and the meter's output from the squared sample.
void rms_window(integer slot, integer ne, real square, real x0, real k, real& out) {
  real mean = 0.0;
  samp_buff(slot, ne, square, x0 * x0, mean);
  out = mean > 0.0 ? k * std::sqrt(mean) : 0.0;
}

}  // namespace

void smpl_num(const integer& n_in, const real& f, real& fraction, integer& ne, integer& slot) {
  // Sample interval; time the next sample falls due.
  const Loc<real> r = claim_storf(2);
  // Slot of the last sample; samples per cycle in use.
  const Loc<integer> i = claim_stori(2);
  if (e_s1::timezero) {
    const integer n = at_least_one(n_in);
    if (!(f > 0.0)) {
      r(1) = kNoFrequencyInterval;
      i(2) = n;
    } else if (f * e_s1::delt * n < 1.0) {
      r(1) = 1.0 / (n * f);
      i(2) = n;
    } else {
      r(1) = e_s1::delt;
      i(2) = at_least_one(nint(1.0 / (e_s1::delt * f)));
    }
  }
  ne = i(2);
  // The step's time and the sampling instant come from different products
  // of the step and the interval; an instant within a millionth of a step
  // of the step's time is the step's own (fraction 0).
  if (r(2) <= e_s1::time + kSampleSlack * e_s1::delt) {
    const real back = (e_s1::time - r(2)) / e_s1::delt;
    fraction = back < kSampleSlack ? 0.0 : back;
    // The next instant on the grid k interval, formed from the grid index
    // rather than by adding intervals, so that rounding does not build up
    // over a long run.
    r(2) = (std::round(r(2) / r(1)) + 1.0) * r(1);
    integer s = i(1) + 1;
    if (s > ne) s -= ne;
    // A slot outside the buffer (a restored count beyond a changed Ne)
    // starts the buffer again.
    if (s < 1 || s > ne) s = 1;
    i(1) = s;
    slot = s;
  } else {
    fraction = 0.0;
    slot = 0;
  }
}

void smpler(const integer& slot, const real& fraction, const real& x, real& out) {
  // The input of the step; the held sample.
  const Loc<real> s = claim_storf(2);
  if (slot != 0) s(2) = x + fraction * (s(1) - x);
  out = s(2);
  s(1) = x;
}

void samp_buff(const integer& slot, const integer& n_in, const real& sample, const real& init, real& mean) {
  const integer n = at_least_one(n_in);
  // The mean, then the samples of slots 1 .. n. A length at the top of the
  // integer range claims the whole range, which no limit admits.
  const Loc<real> s = claim_storf(n < std::numeric_limits<integer>::max() ? n + 1 : n);
  if (e_s1::timezero)
    for (integer k = 1; k <= n + 1; ++k) s(k) = init;
  if (slot >= 1 && slot <= n) {
    // The running sum is rebuilt from the stored mean.
    const real sum = n * s(1) - s(slot + 1) + sample;
    s(slot + 1) = sample;
    s(1) = sum / n;
  }
  mean = s(1);
}

void dgtl_rms(const integer& n, const real& f, const real& x, const real& k, const real& x0, real& out) {
  real fraction = 0.0;
  integer ne = 0;
  integer slot = 0;
  smpl_num(n, f, fraction, ne, slot);
  real sample = 0.0;
  smpler(slot, fraction, x, sample);
  rms_window(slot, ne, sample * sample, x0, k, out);
}

void dgtl_rms3(const integer& n, const integer& ss, const integer& a, const integer& b, const integer& c,
               const real& f, const real& k, const real& x0, real& out) {
  real fraction = 0.0;
  integer ne = 0;
  integer slot = 0;
  smpl_num(n, f, fraction, ne, slot);
  const real va = meter::node_or_ground_voltage("DGTL_RMS3", a, ss);
  const real vb = meter::node_or_ground_voltage("DGTL_RMS3", b, ss);
  const real vc = meter::node_or_ground_voltage("DGTL_RMS3", c, ss);
  // The mean square of the line voltages is formed before sampling.
  const real m = ((vc - va) * (vc - va) + (vb - vc) * (vb - vc) + (va - vb) * (va - vb)) * 0.333333333333333;
  real sample = 0.0;
  smpler(slot, fraction, m, sample);
  rms_window(slot, ne, sample, x0, k, out);
}

}  // namespace karvo
