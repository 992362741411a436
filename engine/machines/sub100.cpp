// Machine support routines: dq0 transformations, typical synchronous-machine
// data, saturation curves and the axis reactance inverse.
#include "engine/machines/sub100.h"

#include <cmath>
#include <string>

#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/storage/modules.h"
#include "engine/base/run_state.h"
#include "engine/input/linereader.h"

namespace karvo {

namespace {

constexpr real kThird2Pi = 2.094395102393195;  // 2 pi / 3
constexpr real kTwoThirds = 0.666666666666667;
constexpr real kOneThird = 0.333333333333333;

// Location L of the calling model's component storage block.
real& s(integer location) { return e_s2::stor(e_s2::nexc + location); }
// Location L of the calling model's run-time configuration block.
real& r(integer location) { return rt_config::rtcf(rt_config::nrtcf + location); }

// Abscissa and ordinate of point m (0 .. 9) of the curve at k0.
integer xat(integer k0, integer m) { return k0 + 2 * (m - 1); }
// Point 0 sits just below k0: for k0 = 63 it occupies locations 61 and 62, point 1 occupies 63 and
// 64, and point 9 occupies 79 and 80.
integer yat(integer k0, integer m) { return k0 + 2 * m - 1; }

// Curve interpolation on either block.
template <class Block>
void interpolate(Block loc, std::string_view routine, real current, real& f, real& fi, integer k0) {
  // Points 1 .. n of the curve; the search stops at the first abscissa
  // above the current.
  integer n = 0;
  for (integer m = 1; m <= 9; ++m) {
    const real x = loc(xat(k0, m));
    // A negative abscissa ends a curve of fewer than nine points, and n stays at the last real
    // point.
    if (x < 0.0) break;
    n = m;
    // From point 2 on, the current is known to be at or above the previous abscissa, so x - x0
    // below is positive. A current below point 1 uses the segment from point 0.
    if (current < x) {
      const real x0 = loc(xat(k0, m - 1));
      const real y0 = loc(yat(k0, m - 1));
      const real y = loc(yat(k0, m));
      f = y0 + (current - x0) * (y - y0) / (x - x0);
      // fi is the slope of the product x y between the two points, constant over the segment.
      // Between (0.099, 1.0) and (0.148, 0.98), a current of 0.12 gives f = 0.9914 and fi =
      // 0.04604 / 0.049 = 0.9396.
      fi = (x * y - x0 * y0) / (x - x0);
      return;
    }
  }
  // Beyond the curve: the exponential through its last two points (point 0
  // counts as one). A curve without points has no second point to use.
  if (n < 1) {
    say({std::string_view("Saturation curve at location"), k0, std::string_view("has no points")});
    // Going on with n = 0 would read the locations below point 0 as if they were a point.
    karvo_quit(routine, 0);
  }
  const real xa = loc(xat(k0, n - 1));
  const real ya = loc(yat(k0, n - 1));
  const real xb = loc(xat(k0, n));
  const real yb = loc(yat(k0, n));
  // The exponent is 0 at xa and ln(yb / ya) at xb, so the curve joins the table without a jump.
  // After (0.894, 0.561) and (1.219, 0.428), a current of 1.544 gives 0.428 squared / 0.561 =
  // 0.327. The ordinates must have the same sign and not be zero.
  f = ya * std::exp((xa - current) * std::log(yb / ya) / (xa - xb));
  fi = (xb * yb - xa * ya) / (xb - xa);
}

// Writes a curve of point 0 and up to nine points at k0.
void write_curve(integer k0, real x0, real y0, std::initializer_list<real> points) {
  s(k0 - 2) = x0;
  s(k0 - 1) = y0;
  integer l = k0;
  for (real v : points) s(l++) = v;
}

// dq0 transformations.

// cos and sin of t, t - 2pi/3 and t + 2pi/3.
struct Dq0Angle {
  real ca, cb, cc, sa, sb, sc;
};

// The third phase's coefficients as minus the sum of the other two.
Dq0Angle trdqo_angle(real angle) {
  Dq0Angle k;
  k.ca = std::cos(angle);
  k.cb = std::cos(angle - kThird2Pi);
  // The cosines of three angles 2 pi / 3 apart add up to zero, which saves a cosine call here and
  // a sine call below.
  k.cc = -k.ca - k.cb;
  k.sa = std::sin(angle);
  k.sb = std::sin(angle - kThird2Pi);
  k.sc = -k.sa - k.sb;
  return k;
}

// All six coefficients evaluated.
Dq0Angle trns_nv_angle(real angle) {
  Dq0Angle k = trdqo_angle(angle);
  k.cc = std::cos(angle + kThird2Pi);
  k.sc = std::sin(angle + kThird2Pi);
  return k;
}

// The factor 2/3 keeps the amplitude: phases (1, -0.5, -0.5) at angle 0 give (1, 0, 0).
void dq0_forward(const Dq0Angle& k, const real* abc, real* xyz) {
  xyz[0] = kTwoThirds * (k.ca * abc[0] + k.cb * abc[1] + k.cc * abc[2]);
  xyz[1] = kTwoThirds * (k.sa * abc[0] + k.sb * abc[1] + k.sc * abc[2]);
  xyz[2] = (abc[0] + abc[1] + abc[2]) * kOneThird;
}

// No scale factor is needed here because the forward direction carries it; (1, 0, 0) at angle 0
// gives back (1, -0.5, -0.5).
void dq0_inverse(const Dq0Angle& k, const real* xyz, real* abc) {
  abc[0] = k.ca * xyz[0] + k.sa * xyz[1] + xyz[2];
  abc[1] = k.cb * xyz[0] + k.sb * xyz[1] + xyz[2];
  abc[2] = k.cc * xyz[0] + k.sc * xyz[1] + xyz[2];
}

}  // namespace

// A negative direction writes a, b, c from x, y, z; zero or a positive one goes the other way.
// Working on copies leaves the source side unchanged.
void trdqo(real& a, real& b, real& c, real& x, real& y, real& z, const real& angle, const integer& direction) {
  const Dq0Angle k = trdqo_angle(angle);
  real abc[3] = {a, b, c};
  real xyz[3] = {x, y, z};
  if (direction < 0) {
    dq0_inverse(k, xyz, abc);
    a = abc[0];
    b = abc[1];
    c = abc[2];
  } else {
    dq0_forward(k, abc, xyz);
    x = xyz[0];
    y = xyz[1];
    z = xyz[2];
  }
}

// Direction 0 means the inverse here, whereas trdqo takes it as forward. The arrays are used in
// place, so abc and xyz must not overlap.
void trns_nv(real* abc, real* xyz, const real& angle, const integer& direction) {
  const Dq0Angle k = trns_nv_angle(angle);
  if (direction <= 0) {
    dq0_inverse(k, xyz, abc);
  } else {
    dq0_forward(k, abc, xyz);
  }
}

// Typical data.

void param() {
  // Location 24 brings in the rating with a minus sign and is overwritten in each branch, so it
  // has to be read first.
  const real rating = -s(24);
  if (rating <= 10.0) {
    s(24) = 0.0767;
    s(27) = 0.0799;
    s(28) = 1.917;
    s(29) = 0.171;
    s(4) = 0.424;
    s(5) = 0.071;
    s(6) = 0.311;
    // Location 60 is a divisor in all three ranges and is not set here, so the caller must fill it
    // with a non-zero value first.
    s(58) = 136.0 / s(60);
    s(59) = 0.01;
    write_curve(63, 0.0, 1.0,
                {0.099, 1.0, 0.148, 0.98, 0.194, 0.978, 0.246, 0.965, 0.301, 0.941, 0.358, 0.923, 0.424, 0.886,
                 0.894, 0.561, 1.219, 0.428});
    write_curve(83, 0.0, 1.0,
                {0.781, 1.0, 0.995, 0.951, 1.312, 0.934, 1.637, 0.872, 2.094, 0.824, 2.856, 0.759, 3.821, 0.7,
                 4.714, 0.659, 5.287, 0.642});
    // Both curves of this range are already stored as factors starting at 1, so neither conversion
    // is needed.
    return;
  }
  if (rating <= 500.0) {
    s(24) = 0.066;
    s(27) = 0.046;
    s(28) = 3.86;
    s(29) = 0.122;
    s(4) = 0.105;
    s(5) = 0.298;
    s(6) = 0.018;
    s(58) = 200.0 / s(60);
    s(59) = 0.008;
    write_curve(63, 0.0, 1.0,
                {0.151, 1.0, 0.215, 0.984, 0.248, 0.975, 0.307, 0.919, 0.342, 0.88, 0.377, 0.838, 0.429, 0.77,
                 0.493, 0.684, 0.555, 0.646});
  } else {
    s(24) = 0.015;
    s(27) = 0.091;
    s(28) = 6.319;
    s(29) = 0.1418;
    s(4) = 0.0539;
    s(5) = 0.0507;
    s(6) = 0.0095;
    s(58) = 373.3 / s(60);
    s(59) = 0.0062;
    write_curve(63, 0.0, 0.0,
                {0.078, 0.5, 0.111, 0.7, 0.128, 0.8, 0.159, 0.938, 0.177, 1.0, 0.195, 1.05, 0.222, 1.1, 0.255,
                 1.125, 0.287, 1.197});
    // satm takes locations 27 and 63 onwards, so it must follow the assignments above.
    satm();
  }
  // The pair of -1 values closes the curve after four points. sat(83) divides by locations 29 and
  // 27, which the chosen range has already set.
  write_curve(83, 0.0, 0.0, {1.196, 0.286, 1.82, 0.4, 2.861, 0.564, 5.882, 0.981, -1.0, -1.0});
  sat(83);
}

// Saturation curves.

void sat(const integer& k0) {
  // Point 0's ordinate doubles as a flag: a value near 1 means the curve already holds factors.
  // Setting it to 1 below keeps a second call from converting again.
  const real mark = s(k0 - 1);
  if (!(mark > 0.999 && mark <= 1.001)) {
    const real d = s(yat(k0, 1)) / s(xat(k0, 1));
    s(k0 - 1) = 1.0;
    real scale = 1.0;
    if (k0 == 63) scale = d / s(28) * 1.4142135623730951;
    if (k0 == 83) scale = d / (s(29) + s(27));
    for (integer m = 1; m <= 9; ++m) {
      real& x = s(xat(k0, m));
      if (x < 0.0) break;
      real& y = s(yat(k0, m));
      // The ordinate becomes the ratio of y / x to that of point 1, and must be formed before x is
      // rescaled. With locations 29 and 27 at 0.122 and 0.046, point (1.82, 0.4) of curve 83
      // becomes (2.591, 0.919).
      y = y / (x * d);
      x = scale * x;
    }
  }
  for (integer m = 1; m <= 9; ++m) {
    const real x = s(xat(k0, m));
    if (x < 0.0) break;
    // Equal neighbours are accepted; the first break in order ends the check, so a curve is
    // reported once.
    if (x < s(xat(k0, m - 1)) || s(yat(k0, m)) > s(yat(k0, m - 1))) {
      outmsg(264, 0, 0, 0, 0.0, 0.0, fnames::dumlin.view());
      break;
    }
  }
}

// Point 1's ordinate is the flag here, since conversion turns it into 1. Abscissas are kept. With
// location 27 at 0.091 and point 1 at (0.078, 0.5), base is 6.319 and point (0.128, 0.8) gets the
// factor (6.25 - 0.091) / 6.319 = 0.975.
void satm() {
  const real y1 = s(64);
  if (y1 >= 0.999 && y1 < 1.001) return;
  const real xl = s(27);
  const real x1 = s(63);
  s(62) = 1.0;
  const real base = y1 / x1 - xl;
  for (integer m = 1; m <= 9; ++m) {
    const real x = s(xat(63, m));
    if (x < 0.0) break;
    real& y = s(yat(63, m));
    y = (y / x - xl) / base;
  }
}

void satrn(const real& current, real& f, real& fi, const integer& k0) {
  interpolate(s, "SATRN", current, f, fi, k0);
}

// Works as satrn does, but k0 counts from the run-time configuration block instead of component
// storage.
void satrn1(const real& current, real& f, real& fi, const integer& k0) {
  interpolate(r, "SATRN1", current, f, fi, k0);
}

// Axis reactances.

void xinv(const integer& k, const integer& m) {
  if (m != 2 && m != 3) {
    say({std::string_view("XINV: axis reactance matrix of order"), m, std::string_view("(only 2 or 3)")});
    karvo_quit("XINV", 0);
  }
  const real a = s(k + 1);
  const real xl = s(54);
  // The inputs are increments: b adds to a, while c and e each add to b. Order 2 does not use e.
  const real b = s(k + 2) + a;
  const real c = s(k + 3) + b;
  const real e = s(k + 4) + b;
  const real x11 = xl + a;
  // Adjugate of the symmetric matrix [[x11, a, a], [a, c, b], [a, b, e]],
  // or of [[x11, a], [a, c]].
  real adj[6];  // (1,1) (1,2) (1,3) (2,2) (2,3) (3,3)
  if (m == 2) {
    // The zeros fill the third row and column, so axis can multiply by a full 3 x 3 matrix for
    // either order.
    adj[0] = c;
    adj[1] = -a;
    adj[2] = 0.0;
    adj[3] = x11;
    adj[4] = 0.0;
    adj[5] = 0.0;
  } else {
    adj[0] = c * e - b * b;
    adj[1] = a * b - a * e;
    adj[2] = a * b - a * c;
    adj[3] = x11 * e - a * a;
    adj[4] = a * a - x11 * b;
    adj[5] = x11 * c - a * a;
  }
  // Expansion along the first row; for order 2 it reduces to x11 c - a squared. With x11 = c = 1.1
  // and a = 1 it is 0.21, and the stored inverse starts 5.238, -4.762.
  const real det = x11 * adj[0] + a * (adj[1] + adj[2]);
  if (det == 0.0 || !std::isfinite(det)) {
    say({std::string_view("XINV: axis reactance matrix at location"), k, std::string_view("is singular")});
    karvo_quit("XINV", 0);
  }
  for (integer j = 0; j < 6; ++j) s(k + 13 + j) = adj[j] / det;
}

// kd and kq are moved on by 13 to the inverses that xinv stored, and the caller's variables keep
// the new values. They must be set again before another call.
void axis(const real* id, real* dd, const real* iq, real* dq, integer& kd, integer& kq) {
  kd += 13;
  kq += 13;
  // Symmetric 3 x 3 matrix from its upper triangle at location k, times v.
  auto product = [](integer k, const real* v, real* out) {
    const real m11 = s(k), m12 = s(k + 1), m13 = s(k + 2), m22 = s(k + 3), m23 = s(k + 4), m33 = s(k + 5);
    out[0] = m11 * v[0] + m12 * v[1] + m13 * v[2];
    out[1] = m12 * v[0] + m22 * v[1] + m23 * v[2];
    out[2] = m13 * v[0] + m23 * v[1] + m33 * v[2];
  };
  const real ad = id[0] * s(54) + (id[0] + id[1] + id[2]) * s(1);
  const real aq = iq[0] * s(54) + (iq[0] + iq[1] + iq[2]) * s(31);
  // Each axis is driven by the other axis's sum, weighted by location 30, with a minus sign in d
  // and a plus sign in q.
  const real vd[3] = {s(7) - id[0] * s(24) - s(30) * aq, s(8) - id[1] * s(5), -id[2] * s(6)};
  const real vq[3] = {s(37) - iq[0] * s(24) + s(30) * ad, s(38) - iq[1] * s(35), -iq[2] * s(36)};
  product(kd, vd, dd);
  product(kq, vq, dq);
}

// Curves in argument arrays.

void lsatdataconv(const real& s_base, real* x, real* y) {
  // The same conversion as sat on arrays of ten points, with y[0] as the flag and s_base as the
  // divisor of the abscissas.
  if (std::abs(y[0] - 1.0) > 0.001) {
    const real d = y[1] / x[1];
    y[0] = 1.0;
    for (integer i = 1; i < 10; ++i) {
      if (x[i] < 0.0) break;
      y[i] = y[i] / (x[i] * d);
      x[i] = x[i] * d / s_base;
    }
  }
  for (integer i = 1; i < 10; ++i) {
    if (x[i] < 0.0) break;
    if (x[i] < x[i - 1] || y[i] > y[i - 1]) {
      karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Saturation Curve not Monotonic");
      break;
    }
  }
}

// The counterpart of satm for arrays: y[1] is the flag, and the abscissas are not changed.
void msatdataconv(const real& xl, real* x, real* y) {
  if (std::abs(y[1] - 1.0) <= 0.001) return;
  const real base = y[1] / x[1] - xl;
  y[0] = 1.0;
  for (integer i = 1; i < 10; ++i) {
    if (x[i] < 0.0) break;
    y[i] = (y[i] / x[i] - xl) / base;
  }
}

void classic_data_line(const ClassicDataForm& form, integer number, const std::function<void(ListReader&)>& read) {
  // The section name is copied before rdcmnt runs; a different name afterwards shows that a new
  // section began where the data line was due.
  const FStr<72> before = fnames::section;
  rdcmnt();
  if (!(fnames::section == before)) {
    const std::string text = std::string(form.device) + ": data line " + std::to_string(number) +
                             " missing; found section " + std::string(fnames::section.trim());
    say({std::string_view(text)});
    karvo_quit(form.quit_name, 1);
  }
  ListReader r(fnames::iunit);
  read(r);
  if (!r.ok()) {
    if (form.name_unreadable) {
      const std::string text = std::string(form.device) + ": cannot read data line " + std::to_string(number);
      say({std::string_view(text)});
    }
    say({r.status() == ReadStatus::kEndOfFile ? std::string_view("Unexpected End_Of_File") : form.read_error});
    karvo_quit(form.quit_name, 1);
  }
}

}  // namespace karvo
