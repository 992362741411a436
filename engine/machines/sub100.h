// Machine support routines: the dq0 transformation in two forms, and the
// routines of a synchronous-machine model library that works on the
// model's component storage block (typical data, saturation curves and
// their interpolation, the axis reactance inverse and the winding-current
// derivatives), with two converters of 10-point saturation curves held in
// argument arrays.
//
// The storage-block routines address location L of the calling model's
// block as e_s2::stor(e_s2::nexc + L) (satrn1: rt_config::rtcf(nrtcf + L))
// and never move the pointer. A saturation curve starting at location k0
// holds up to 9 points as pairs, the abscissa of point m at
// k0 + 2(m - 1) and its ordinate at k0 + 2m - 1; a negative abscissa ends
// the curve. The two locations in front of it are point 0 (k0 - 2 its
// abscissa, k0 - 1 its ordinate), which also serves as the conversion mark
// (1.0 once the ordinates hold saturation factors).
#pragma once

#include <functional>
#include <string_view>

#include "engine/base/types.h"
#include "engine/input/listread.h"

namespace karvo {

// dq0 transformation at angle t: x = 2/3 sum cos(t - k 2pi/3) phase k,
// y = 2/3 sum sin(t - k 2pi/3) phase k, z = (a + b + c) / 3, and back.
// trdqo: direction below 0 gives a, b, c from x, y, z, otherwise x, y, z
// from a, b, c; the third phase's coefficients are minus the sum of the
// other two. trns_nv: direction 0 or below gives abc from xyz, above 0 xyz
// from abc; all coefficients evaluated directly.
void trdqo(real& a, real& b, real& c, real& x, real& y, real& z, const real& angle, const integer& direction);
void trns_nv(real* abc, real* xyz, const real& angle, const integer& direction);

// Typical machine data chosen by the rating r = -(location 24): r <= 10,
// 10 < r <= 500 or above; fills locations 4-6, 24, 27-29, 58, 59 and both
// saturation curves (61-80, 81-100), converting those not given converted.
void param();
// Converts the curve at k0 into saturation factors unless its mark says it
// is converted, then checks that it is monotonic (numbered message 264
// otherwise; the run goes on).
void sat(const integer& k0);
// Converts the curve at 63 in place as a magnetising curve.
void satm();
// Saturation factor f and incremental factor fi at I from the curve at k0
// of the model's block (satrn) or of its run-time configuration storage
// (satrn1). A curve that ends at its first point stops the simulation.
void satrn(const real& current, real& f, real& fi, const integer& k0);
void satrn1(const real& current, real& f, real& fi, const integer& k0);
// Inverse of the m x m (m = 2 or 3) axis reactance matrix whose data start
// at k + 1; its upper triangle goes to locations k + 13 .. k + 18. Any
// other m, or a singular matrix, stops the simulation and writes nothing.
void xinv(const integer& k, const integer& m);
// Current derivatives of both axes; kd and kq are first raised by 13 and
// then name the inverse reactance matrices of the d and q axes.
void axis(const real* id, real* dd, const real* iq, real* dq, integer& kd, integer& kq);
// Converters of 10-point curves in argument arrays (x[0] is point 1).
void lsatdataconv(const real& s, real* x, real* y);
void msatdataconv(const real& xl, real* x, real* y);

// How a classic machine form names itself when one of its data lines is
// wrong: device starts the messages, quit_name is the routine given to
// karvo_quit, read_error is said for a line that cannot be read (unless
// the file ended), and with name_unreadable that line is first named as
// "<device>: cannot read data line N".
struct ClassicDataForm {
  std::string_view device;
  std::string_view quit_name;
  std::string_view read_error;
  bool name_unreadable;
};
// One data line of a classic form: the line reader positions the file on
// it and read takes its values in free format. A section keyword in its
// place ("<device>: data line N missing; found section S") or a line that
// cannot be read stops the simulation (mode 1).
void classic_data_line(const ClassicDataForm& form, integer number, const std::function<void(ListReader&)>& read);

}  // namespace karvo
