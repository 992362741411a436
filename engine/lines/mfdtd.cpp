// FDTD lines: the line is cut into N equal segments of length dx, at least
// vmax dt each; per segment the series update uses Z+ and Z- (inductance,
// resistance and the fitted frequency-dependent loss), the shunt update Y+
// and Y- (capacitance and conductance). The fit of the series loss is a sum
// of poles alpha_p with symmetric residue matrices A_p; its recursive
// convolution over a step gives the matrices Gamma, zeta1, xi1 and the
// per-pole coefficients zeta2, xi2.
#include "engine/lines/mfdtd.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/listread.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"

namespace karvo {

namespace {

constexpr std::string_view kRoutine = "DSLINT";

void check(const LineBlock& blk, const ListReader& r) {
  if (!r.ok()) line_read_failure(blk, r.status());
}

real read_real(const LineBlock& blk) {
  real v = 0.0;
  ListReader r(fnames::iunit);
  r >> v;
  check(blk, r);
  // A NaN or an infinity is refused at the read, since it would otherwise spread through the
  // kernels into the inverted matrices.
  if (!std::isfinite(v)) line_constants_error(blk, "DSLINT: MFDTD line: a value that is not a finite number");
  return v;
}

complex read_complex(const LineBlock& blk) {
  complex v = 0.0;
  ListReader r(fnames::iunit);
  r >> v;
  check(blk, r);
  if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
    line_constants_error(blk, "DSLINT: MFDTD line: a value that is not a finite number");
  return v;
}

// The upper triangle row by row, one value per record, mirrored.
void read_triangle(const LineBlock& blk, FArray<real, 2>& m, integer n) {
  // For n = 3 the records come in the order (1,1), (1,2), (1,3), (2,2), (2,3), (3,3).
  for (integer i = 1; i <= n; ++i)
    for (integer j = i; j <= n; ++j) m(i, j) = m(j, i) = read_real(blk);
}

// The first 20 characters of the name, for the reports' A20 field.
FStr<20> name20(std::string_view name) { return FStr<20>(name); }

// The noreturn mark rests on karvo_quit not coming back. Callers depend on it: mfdtd has no other
// exit when the segment count is 0.
[[noreturn]] void segment_error(std::string_view name, std::initializer_list<std::string_view> lines) {
  fwrite(kvoio::iout, "('ERROR: MFDTD line: ',A20)", {name20(name)});
  for (std::string_view l : lines) say({l});
  karvo_quit(kRoutine, 0);
}

// The complex work matrix of a kernel: sum over the poles of A_p w_p.
void residue_sum(const integer& np, const integer& n, const integer& line, FArray<real, 3>* out,
                 FArray<real, 2>* out2, complex (*weight)(complex alpha, real dt), real dt) {
  // Held column by column, with entry (i, j) at (j - 1) * n + i - 1. It starts at zero, so a fit
  // without poles writes a zero matrix instead of leaving the values of an earlier line.
  std::vector<complex> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), complex(0.0, 0.0));
  for (integer p = 1; p <= np; ++p) {
    // The weight depends on the pole but not on the matrix entry, so its exponentials are
    // evaluated once per pole.
    const complex w = weight(e_s7mfd::alphamfd(p, line), dt);
    for (integer j = 1; j <= n; ++j)
      for (integer i = 1; i <= n; ++i)
        a[static_cast<std::size_t>((j - 1) * n + (i - 1))] += e_s7mfd::aimfd(i, j, p, line) * w;
  }
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) {
      // The real part is taken after the sum over the poles. For poles given as conjugate pairs
      // with conjugate residues the imaginary parts cancel there.
      const real v = a[static_cast<std::size_t>((j - 1) * n + (i - 1))].real();
      if (out != nullptr) (*out)(i, j, line) = v;
      if (out2 != nullptr) (*out2)(i, j) = v;
    }
}

}  // namespace

complex scaled_div(complex a, complex b) {
  const real c = b.real();
  const real d = b.imag();
  if (std::abs(c) >= std::abs(d)) {
    const real r = d / c;
    const real den = c + d * r;
    return {(a.real() + a.imag() * r) / den, (a.imag() - a.real() * r) / den};
  }
  const real r = c / d;
  const real den = c * r + d;
  return {(a.real() * r + a.imag()) / den, (a.imag() * r - a.real()) / den};
}

// Forms the sum of A_p / alpha_p. The time step plays no part, so the 0.0 passed for it is
// ignored. The result goes to gamamfd, which has no line index: the next FDTD line overwrites it,
// and mfdtd must use it before then.
void mgama(const integer& np, const integer& n, const integer& line) {
  residue_sum(np, n, line, nullptr, &e_tlint::gamamfd,
              [](complex alpha, real) { return scaled_div(complex(1.0, 0.0), alpha); }, 0.0);
}

void mzeta1(const integer& np, const integer& n, const real& dt, const integer& line) {
  residue_sum(np, n, line, &e_s7mfd::zeta1mfd, nullptr,
              [](complex alpha, real h) {
                const complex x = alpha * h;
                const complex e = std::exp(x);
                // As x goes to 0 the weight tends to -1 / (2 alpha). With alpha = -1000 and a step
                // of 1e-3, x is -1 and the weight is (1 - 0.632) / 1000 = 3.68e-4.
                return scaled_div(complex(1.0, 0.0) + scaled_div(complex(1.0, 0.0) - e, x), alpha * x);
              },
              dt);
}

void mxhi1(const integer& np, const integer& n, const real& dt, const integer& line) {
  residue_sum(np, n, line, &e_s7mfd::xhi1mfd, nullptr,
              [](complex alpha, real h) {
                const complex x = alpha * h;
                // As x goes to 0 this tends to 1 / alpha. With alpha = -1000 and x = -1 it is
                // -0.632 / 1000 = -6.32e-4.
                return scaled_div(std::exp(x) - 1.0, alpha * x);
              },
              dt);
}

// The coefficient is the bracket of mzeta1 times e / x, so it has no dimension and needs no
// residues. For x = -1 it is 0.368 * 0.368 / -1 = -0.135.
void mzeta2(const integer& np, const real& dt, const integer& line) {
  for (integer p = 1; p <= np; ++p) {
    const complex x = e_s7mfd::alphamfd(p, line) * dt;
    const complex e = std::exp(x);
    e_s7mfd::zeta2mfd(p, line) = scaled_div(e * (complex(1.0, 0.0) + scaled_div(complex(1.0, 0.0) - e, x)), x).real();
  }
}

void mxhi2(const integer& np, const real& dt, const integer& line) {
  for (integer p = 1; p <= np; ++p) {
    const complex x = e_s7mfd::alphamfd(p, line) * dt;
    // Equal to exp(x) * (exp(x) - 1) / x, one decay factor times the mean decay over a step. For x
    // = -1 it is 0.368 * 0.632 = 0.233.
    e_s7mfd::xhi2mfd(p, line) = scaled_div(std::exp(2.0 * x) - std::exp(x), x).real();
  }
}

// The elimination works on a copy and the slice is written back only at the end, so a singular
// matrix stops the run with the table still holding its input.
void mmat_inv(FArray<real, 3>& table, const integer& n, const integer& line) {
  const std::size_t sn = static_cast<std::size_t>(n);
  std::vector<real> a(sn * sn);
  auto at = [&](integer i, integer j) -> real& { return a[static_cast<std::size_t>(j - 1) * sn + (i - 1)]; };
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) at(i, j) = table(i, j, line);
  // An entry of count becomes 1 once its column has supplied a pivot, which keeps that row and
  // column out of later searches. rows and cols remember where each pivot was found, for the
  // reordering at the end.
  std::vector<integer> count(sn, 0);
  std::vector<integer> rows(sn, 0);
  std::vector<integer> cols(sn, 0);
  auto singular = [] {
    say({"Singular matrix."});
    karvo_quit("MMAT_INV", 0);
  };
  for (integer step = 1; step <= n; ++step) {
    real big = 0.0;
    integer prow = 0;
    integer pcol = 0;
    for (integer j = 1; j <= n; ++j) {
      if (count[static_cast<std::size_t>(j - 1)] == 1) continue;
      for (integer k = 1; k <= n; ++k) {
        const integer c = count[static_cast<std::size_t>(k - 1)];
        if (c == 0) {
          // The test is >= so that a remainder of zeros still selects a position and is then
          // caught by the zero-pivot test. pcol stays 0 only if no candidate compares at all, as
          // with NaN entries.
          if (std::abs(at(j, k)) >= big) {
            big = std::abs(at(j, k));
            prow = j;
            pcol = k;
          }
        } else if (c > 1) {
          singular();
        }
      }
    }
    if (pcol == 0) singular();
    ++count[static_cast<std::size_t>(pcol - 1)];
    // The row exchange brings the pivot onto the diagonal. It also permutes the columns of the
    // inverse, which the last loop has to undo.
    if (prow != pcol)
      for (integer l = 1; l <= n; ++l) std::swap(at(prow, l), at(pcol, l));
    rows[static_cast<std::size_t>(step - 1)] = prow;
    cols[static_cast<std::size_t>(step - 1)] = pcol;
    if (!(at(pcol, pcol) != 0.0)) singular();
    const real pivinv = 1.0 / at(pcol, pcol);
    // The inverse grows in the same storage. Putting 1 in place of the pivot before scaling leaves
    // 1 / pivot there, and clearing at(ll, pcol) below does the same job for the other rows.
    at(pcol, pcol) = 1.0;
    for (integer l = 1; l <= n; ++l) at(pcol, l) *= pivinv;
    for (integer ll = 1; ll <= n; ++ll) {
      if (ll == pcol) continue;
      const real dum = at(ll, pcol);
      at(ll, pcol) = 0.0;
      for (integer l = 1; l <= n; ++l) at(ll, l) -= at(pcol, l) * dum;
    }
  }
  // The exchanges are undone on columns, last one first, since later exchanges were made on top of
  // earlier ones. For [[0, 2], [4, 0]] the pivot 4 swaps rows 1 and 2, elimination leaves
  // diag(0.25, 0.5), and swapping columns 2 and 1 gives the inverse [[0, 0.25], [0.5, 0]].
  for (integer step = n; step >= 1; --step) {
    const integer r = rows[static_cast<std::size_t>(step - 1)];
    const integer c = cols[static_cast<std::size_t>(step - 1)];
    if (r != c)
      for (integer k = 1; k <= n; ++k) std::swap(at(k, r), at(k, c));
  }
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) table(i, j, line) = at(i, j);
}

void mfdtd_conductors(const LineBlock& blk, const FStr<200>& keyword, integer n) {
  integer count = 0;
  // substr counts from 0, so (6, 2) takes columns 7 and 8 of the record.
  ListReader r(keyword.view().substr(6, 2));
  r >> count;
  if (!r.ok()) {
    line_name_line(blk);
    line_fatal(r.status() == ReadStatus::kError ? 37 : 4);
  }
  if (count != n) {
    line_conductor_count_report(blk);
    line_data_error(blk);
  }
}

// Input is consumed strictly in file order: options, position, vmax, length, four matrix
// triangles, the pole count, then each pole followed by its residue triangle. The matrices rmfd,
// dlmfd, gmfd and cmfd have no line index and serve only until this line's update matrices are
// formed.
void mfdtd(LineBlock& blk, integer line, integer n, std::string_view name) {
  using namespace e_s7mfd;
  using e_tlint::cmfd;
  using e_tlint::dlmfd;
  using e_tlint::gamamfd;
  using e_tlint::gmfd;
  using e_tlint::rmfd;
  // The tables hold nd55 conductors, nd56 poles and nd57 points per line:
  // a line that needs more is refused before anything is stored.
  line_claim(blk, 0, n, ndde::nd55, "MAXMODES-MFDTD", "conductors in one FDTD line");
  line_read_options(blk);
  inflengthmfd(line) = blk.inflength;
  line_position(blk);
  const real vmax = read_real(blk);
  const real length = read_real(blk);
  read_triangle(blk, rmfd, n);
  read_triangle(blk, dlmfd, n);
  read_triangle(blk, gmfd, n);
  read_triangle(blk, cmfd, n);
  integer np = 0;
  {
    ListReader r(fnames::iunit);
    r >> np;
    check(blk, r);
  }
  // Zero poles are accepted: the loops over poles are then skipped, the kernel matrices are zero
  // and only the constant resistance remains as series loss.
  if (np < 0) line_constants_error(blk, "DSLINT: MFDTD line: a negative number of poles");
  line_claim(blk, 0, np, ndde::nd56, "MAXPOLES-MFDTD", "poles in one FDTD line");
  npolesmfd(line) = np;
  for (integer p = 1; p <= np; ++p) {
    const complex alpha = read_complex(blk);
    // The kernels and the loss convolution divide by the pole.
    if (alpha == complex(0.0, 0.0)) line_constants_error(blk, "DSLINT: MFDTD line: a pole of zero");
    alphamfd(p, line) = alpha;
    for (integer i = 1; i <= n; ++i)
      for (integer j = i; j <= n; ++j) aimfd(i, j, p, line) = aimfd(j, i, p, line) = read_complex(blk);
  }

  const real dt = e_s1::delt;
  // The distance covered at vmax in one step is the shortest segment allowed. It is lengthened
  // below so that whole segments fill the line.
  real dx = vmax * dt;
  dxmfd(line) = dx;
  if (!(dx > 0.0))
    segment_error(name, {"Value entered for maximum velocity is less than", "or equal to 0.0.  Please choose a positive",
                         "value (typically around 2.99E+08 m/s)."});
  if (!(length > 0.0)) segment_error(name, {"Line length must be greater than 0.0!"});
  const real q = length / dx;
  // The segment points must fit the per-step tables (nd57 = segments + 1).
  if (q >= 1.0 && !(std::floor(q) + 1.0 <= static_cast<real>(ndde::nd57))) {
    line_name_line(blk);
    say({"DSLINT: The FDTD line needs ", std::floor(q) + 1.0, std::string_view(" segment points")});
    say({"but only ", ndde::nd57, std::string_view(" have been dimensioned (MAXINC-MFDTD)")});
    karvo_quit(kRoutine, 1);
  }
  // Truncation rounds the count down, so dx can only grow. With vmax = 3e8 and dt = 1e-6, dx
  // starts at 300; a length of 1000 gives q = 3.33, hence 3 segments of 333.3. The nd57 check
  // comes first and on the real value, so that a huge q never reaches the integer conversion.
  const integer segments = q >= 1.0 ? static_cast<integer>(q) : 0;
  nmfd(line) = segments;
  if (segments >= 1) {
    dx = length / segments;
    dxmfd(line) = dx;
  }
  // A single segment is only warned about, and the constants are still formed for it.
  if (segments == 1) {
    fwrite(kvoio::iout, "('MFDTD line: ',A20)", {name20(name)});
    say({"Number of spacial segments is 1.  This line may"});
    say({"be replaced with a Coupled PI-Section"});
    say({"equivalent."});
    karvo_warn(0, 0, 1, "Check Non-standard Messages for Tline/Cable Warnings");
  } else if (segments >= 2) {
    fwrite(kvoio::iout, "('MFDTD line: ',A20)", {name20(name)});
    fwrite(kvoio::iout, "('Number of spacial segments = ',I6)", {segments});
    fwrite(kvoio::iout, "('Spacial segment length (dx) = ',G18.6)", {dx});
  } else {
    segment_error(name, {"Number of spacial segments is less than 1.", "Selected KARVO time step is not sufficiently",
                         "small for specified line length.  Please", "reduce KARVO time step."});
  }

  // The poles, the residues and dt must be in place before the kernels run, and the kernels must
  // be done before the update matrices below are built from them.
  mgama(np, n, line);
  mzeta1(np, n, dt, line);
  mxhi1(np, n, dt, line);
  mzeta2(np, dt, line);
  mxhi2(np, dt, line);

  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) {
      const real z1 = zeta1mfd(i, j, line);
      const real x1 = xhi1mfd(i, j, line);
      // At this point zplusimfd and yplusimfd hold Z+ and Y+ themselves; they become inverses only
      // in the mmat_inv calls. yplusmfd keeps Y+ as it is.
      zplusimfd(i, j, line) = (dlmfd(i, j) / dt + rmfd(i, j) / 2.0 - gamamfd(i, j) / 2.0 - z1) * dx;
      zminusmfd(i, j, line) = (dlmfd(i, j) / dt - rmfd(i, j) / 2.0 + gamamfd(i, j) / 2.0 - 2.0 * z1 - x1) * dx;
      // With C / dt = 4, G = 2 and dx = 1, Y+ is 5, Y- is 3, yhmfd is -2 and the terminal
      // conductance dm is 6. dm carries the whole of G where Y+ carries half.
      yplusmfd(i, j, line) = yplusimfd(i, j, line) = (cmfd(i, j) / dt + gmfd(i, j) / 2.0) * dx;
      yminusmfd(i, j, line) = (cmfd(i, j) / dt - gmfd(i, j) / 2.0) * dx;
      yhmfd(i, j, line) = (gmfd(i, j) - cmfd(i, j) / dt) * dx;
      e_s7::dm(i, j) = (cmfd(i, j) / dt + gmfd(i, j)) * dx;
    }
  mmat_inv(zplusimfd, n, line);
  // Y+ is singular if, for example, both the capacitance and the conductance matrices are zero;
  // the run then ends inside mmat_inv.
  mmat_inv(yplusimfd, n, line);
}

}  // namespace karvo
