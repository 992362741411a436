// The "TRANSFORMERS:" section: coupled-winding sets, their trapezoidal
// companion model and its stamp into the subsystem's conductance matrix.
//
// A set of N windings with resistance matrix R and inductance matrix L
// carries i(t) = Y v(t) + h(t), Y = (R + 2L/dt)^-1, and its history matrix
// is S = I - 2 Y R. The inverse-inductance forms give Y from G = L^-1:
// Y = (dt/2) G without resistance, Y = (dt/2) G (I + R (dt/2) G)^-1 with it.
// A set with a saturable (UMEC) core takes its winding matrix from the core
// model. The scratch matrices temp1::si (Y), temp2::hs and temp2::rm (R)
// keep their contents from one set to the next: a repeated set (header 888)
// is formed from what the previous set left there.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/input_support.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/nodemap.h"
#include "engine/input/transformer_input.h"
#include "engine/lines/matrix_stamp.h"
#include "engine/network/network.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/transformers/dsmint.h"
#include "engine/transformers/umec.h"

namespace karvo {

namespace {

constexpr std::string_view kRoutine = "DSMINT";

enum class Form { kRL, kLossless, kRG, kUmec };

// What one section remembers of the last set read.
struct Section {
  integer base = 0;
  integer ss = 0;     // subsystem of the last winding read
  bool rl = false;    // the last set is in the R-L form
  bool any = false;   // a set has been read in this section
};

bool in_section() { return fnames::section == "TRANSFORMERS:"; }

// A fatal numbered message quoting the last data line.
[[noreturn]] void fatal(integer number, integer i1 = 0, integer i2 = 0) {
  outmsg(number, i1, i2, 0, 0.0, 0.0, getdum(0).view());
  karvo_quit("OUTMSG", 0);  // every number used here is fatal already
}

void check_read(const ListReader& r, integer ss) {
  if (!r.ok()) fatal(r.status() == ReadStatus::kEndOfFile ? 4 : 24, ss);
}

[[noreturn]] void stop(std::initializer_list<FValue> values) {
  write_free(kvoio::iout, values);
  karvo_quit(kRoutine, 1);
}

// Positions the file on the next line of a set that is not complete yet.
void next_set_line() {
  rdcmnt();
  if (!in_section() || !input_support::at_data_line()) {
    unit(kvoio::iout).write_record(" Abrupt end of data in trafo section ");
    karvo_quit(kRoutine, 1);
  }
}

// The subsystem of a winding from its page-local end nodes; every winding of
// a set must lie in the subsystem `set_ss` (0: the first winding).
integer winding_subsystem(integer base, integer from, integer to, integer set_ss) {
  const integer s1 = from != 0 ? karvo_ssnum(base, from) : 0;
  const integer s2 = to != 0 ? karvo_ssnum(base, to) : 0;
  if (s1 != 0 && s2 != 0 && s1 != s2) stop({"Xfmr Nodes are in different SS:", s1, std::string_view(":"), s2});
  if (s1 == 0 && s2 == 0) stop({"SS for the Xfmr Nodes are not defined."});
  const integer ss = s1 > s2 ? s1 : s2;
  if (set_ss != 0 && ss != set_ss) stop({"Xfmr Nodes are in different SS:", set_ss, std::string_view(":"), ss});
  return ss;
}

// Checks the subsystem nodes of winding k and stores them.
void store_nodes(integer set, integer k, integer g1, integer g2, integer ss, integer nodes) {
  if (g1 > nodes || g2 > nodes) fatal(28, ss);
  if (g1 < 0 || g2 < 0 || g1 == g2 || g1 + g2 == 0) fatal(29, ss);
  e_s5::mcb(k, set) = g1;
  e_s5::ncb(k, set) = g2;
}

void set_both(FArray<real, 2>& a, integer j, integer k, real v) {
  a(j, k) = v;
  a(k, j) = v;
}
void set_both(FArray<real, 3>& a, integer j, integer k, integer set, real v) {
  a(j, k, set) = v;
  a(k, j, set) = v;
}

// c = a b over the leading n x n blocks.
void multiply(const FArray<real, 2>& a, const FArray<real, 2>& b, FArray<real, 2>& c, integer n) {
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) {
      real s = 0.0;
      for (integer l = 1; l <= n; ++l) s += a(i, l) * b(l, j);
      c(i, j) = s;
    }
}

// Y = (dt/2) G (I + R (dt/2) G)^-1 from rm = R and hs = (dt/2) G.
void form_rg(integer n, integer ss) {
  using temp2::hs, temp2::irli, temp2::rli, temp2::rm, temp1::si;
  multiply(rm, hs, rli, n);
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) irli(i, j) = rli(i, j) + (i == j ? 1.0 : 0.0);
  if (!gauss_jordan_invert(irli.data(), irli.extent(1), n)) fatal(24, ss);
  multiply(irli, rli, si, n);
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) rli(i, j) = (i == j ? 1.0 : 0.0) - si(i, j);
  multiply(hs, rli, si, n);
}

// Stamps Y of the set into the conductance matrix of subsystem ss: gm holds
// +y between two nodes for an admittance y and the conductance to ground on
// its diagonal, which the network solution completes with its column sum,
// so an entry whose far node is the row's own node is left to that sum.
}  // namespace

void stamp_winding_matrix(integer set, integer ss, const real* y_of, std::int64_t ld) {
  SubsystemStamp stamp(ss, kRoutine);
  auto ground = [&stamp](integer node, real value) { stamp.add(node, node, value); };
  const integer n = e_s5::msiz(set);
  for (integer k = 1; k <= n; ++k) {
    const integer m = e_s5::mcb(k, set);
    const integer nn = e_s5::ncb(k, set);
    const real self = y_of[(k - 1) * ld + (k - 1)];
    if (m == 0) {
      ground(nn, self);
    } else if (nn == 0) {
      ground(m, self);
    } else {
      stamp.add(m, nn, self);
      stamp.add(nn, m, self);
    }
    for (integer j = 1; j <= n; ++j) {
      if (j == k) continue;
      const integer p = e_s5::mcb(j, set);
      const integer q = e_s5::ncb(j, set);
      const real y = y_of[(j - 1) * ld + (k - 1)];
      // Row `row` takes sign * y toward the from-node p and -sign * y toward
      // the to-node q of winding j.
      auto row_terms = [&](integer row, real sign) {
        if (row == 0) return;
        if (p == 0)
          ground(row, -sign * y);
        else if (p != row)
          stamp.add(row, p, -sign * y);
        if (q == 0)
          ground(row, sign * y);
        else if (q != row)
          stamp.add(row, q, sign * y);
      };
      row_terms(m, 1.0);
      row_terms(nn, -1.0);
    }
  }
}

void replace_winding_matrix(integer set, integer ss, const real* y, std::int64_t ld) {
  const integer n = e_s5::msiz(set);
  FView<real, 2> gm;
  e_s0::assign_gm_ptr(ss, gm);
  // Node (r, c) of the change of the node admittance matrix: a winding
  // current leaves its from-node and enters its to-node.
  for (integer k = 1; k <= n; ++k)
    for (integer l = 1; l <= n; ++l) {
      const real d = y[(l - 1) * ld + (k - 1)] - e_s5::hm(k, l, set);
      if (d == 0.0) continue;
      const integer rows[2] = {e_s5::mcb(k, set), e_s5::ncb(k, set)};
      const integer cols[2] = {e_s5::mcb(l, set), e_s5::ncb(l, set)};
      for (integer a = 0; a < 2; ++a)
        for (integer b = 0; b < 2; ++b) {
          const integer r = rows[a], c = cols[b];
          if (r == 0 || c == 0) continue;
          const real dy = a == b ? d : -d;
          // Off the diagonal gm holds minus the admittance; on it the
          // node's total conductance, of which the ground part is in gms.
          if (r == c) {
            gm(r, r) += dy;
          } else {
            gm(r, c) -= dy;
          }
          setmxinv(ss, r, c);
        }
      // The node's conductance to ground: the column sums of the change.
      for (integer b = 0; b < 2; ++b) {
        const integer c = cols[b];
        if (c == 0) continue;
        for (integer a = 0; a < 2; ++a)
          if (rows[a] != 0) ideal::gms(c, ss) += a == b ? d : -d;
      }
    }
  for (integer l = 1; l <= n; ++l)
    for (integer k = 1; k <= n; ++k) e_s5::hm(k, l, set) = y[(l - 1) * ld + (k - 1)];
}

namespace {

void stamp_set(integer set, integer ss) { stamp_winding_matrix(set, ss, &e_s5::hm(1, 1, set), e_s5::hm.extent(1)); }

// Y, S and the stamp of a set whose si holds its Y (or, in the R-L form,
// R + 2L/dt) and rm its R.
void complete_set(integer set, integer ss, bool rl) {
  using temp1::si, temp2::rm;
  const integer n = e_s5::msiz(set);
  if (rl && !gauss_jordan_invert(si.data(), si.extent(1), n)) fatal(24, ss);
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) {
      real yr = 0.0;
      for (integer l = 1; l <= n; ++l) yr += si(i, l) * rm(l, j);
      e_s5::sm(i, j, set) = -2.0 * yr + (i == j ? 1.0 : 0.0);
      e_s5::hm(i, j, set) = si(i, j);
    }
  stamp_set(set, ss);
}

void copy_core(integer from, integer to) {
  using namespace umec;
  for (auto* t : {&awlm, &lwlm, &ayok, &lyok, &aol, &lol, &msl1, &zes}) (*t)(to) = (*t)(from);
  for (auto* t : {&satenab, &wn, &bn, &cor}) (*t)(to) = (*t)(from);
  for (integer w = 1; w <= e_s5::msiz(from); ++w) {
    nturn(w, to) = nturn(w, from);
    ai(w, to) = ai(w, from);
  }
  for (integer p = 1; p <= 10; ++p) {
    xt(p, to) = xt(p, from);
    yt(p, to) = yt(p, from);
  }
}

// A set given by the repeat marker: the previous set with new nodes.
void read_repeat(Section& sec) {
  using namespace e_s5;
  if (jset == 0) fatal(24, sec.ss);
  const integer prev = jset;
  if (!sec.any) {
    // The first set of this section: the previous set's subsystem and form
    // come from its signed subsystem.
    sec.ss = std::abs(e_s5tap::tss(prev));
    sec.rl = e_s5tap::tss(prev) > 0;
  }
  const integer n = msiz(prev);
  const integer flag = nummag(prev);
  if (jset + 1 > ndde::nd4) fatal(27, ndde::nd4);
  const integer set = ++jset;
  const integer ss = sec.ss;
  numt(ss) += 1;
  msiz(set) = n;
  nummag(set) = flag;
  e_s5tap::tss(set) = sec.rl ? ss : -ss;
  for (integer k = 1; k <= n; ++k) {
    next_set_line();
    integer from = 0;
    integer to = 0;
    {
      ListReader r(fnames::iunit);
      r >> from >> to;
      check_read(r, ss);
    }
    integer g1 = 0;
    integer g2 = 0;
    karvo_node(sec.base, from, g1);
    karvo_node(sec.base, to, g2);
    winding_subsystem(sec.base, from, to, ss);
    // The nodes the node map knows now: a repeat before the subsystem's
    // branches brings nodes of its own, which the node map has just taken.
    store_nodes(set, k, g1, g2, ss, e_s0::mbus(ss));
    for (integer j = 1; j <= k; ++j) {
      set_both(e_s5tap::lorig, j, k, set, e_s5tap::lorig(j, k, prev));
      set_both(e_s5tap::rorig, j, k, set, e_s5tap::rorig(j, k, prev));
      if (sec.rl) set_both(temp1::si, j, k, temp2::hs(j, k));
    }
  }
  if (flag == 1) copy_core(prev, set);
  complete_set(set, ss, sec.rl);
}

// The four core lines of a UMEC set.
void read_core(integer set, integer ss) {
  using namespace umec;
  const integer windings = e_s5::msiz(set);
  next_set_line();
  {
    ListReader r(fnames::iunit);
    r >> awlm(set) >> lwlm(set) >> ayok(set) >> lyok(set) >> aol(set) >> lol(set) >> zes(set);
    check_read(r, ss);
  }
  next_set_line();
  {
    ListReader r(fnames::iunit);
    r >> msl1(set) >> satenab(set);
    check_read(r, ss);
    // 1 enables saturation, any other value leaves it off: kept as 0, the
    // one other value a snapshot of the set may hold.
    if (satenab(set) != 1) satenab(set) = 0;
  }
  for (integer p = 1; p <= 10; ++p) {
    xt(p, set) = 0.0;
    yt(p, set) = 0.0;
  }
  next_set_line();
  {
    ListReader r(fnames::iunit);
    for (integer p = 1; p <= 10; ++p) r >> xt(p, set) >> yt(p, set);
    check_read(r, ss);
  }
  next_set_line();
  {
    ListReader r(fnames::iunit);
    r >> wn(set) >> bn(set) >> cor(set);
    check_read(r, ss);
  }
  // The core model's work tables hold at most 23 branches per core type.
  const integer type = cor(set);
  if (type < 0 || type > 5 || kCoreShapes[static_cast<std::size_t>(type)][0] != windings ||
      kCoreShapes[static_cast<std::size_t>(type)][1] != bn(set))
    fatal(24, ss);
  if (satenab(set) == 1) umec_bh_cleanup(set);
}

// One set of a header N, FLAG other than the repeat marker.
void read_set(Section& sec, integer n, integer flag) {
  using namespace e_s5;
  Form form = Form::kRL;
  if (flag == 1) {
    form = Form::kUmec;
    n = std::abs(n);
  } else if (n < 0) {
    if (flag != 0 && flag != -1) fatal(24, sec.ss);
    form = flag == 0 ? Form::kLossless : Form::kRG;
    n = -n;
  }
  if (n == 0) fatal(26, sec.ss);
  if (jset + 1 > ndde::nd4) fatal(27, ndde::nd4);
  const integer set = ++jset;
  for (integer i = 1; i <= ndde::nd3; ++i) {
    for (integer j = 1; j <= ndde::nd3; ++j) {
      temp2::hs(i, j) = 0.0;
      temp2::rm(i, j) = 0.0;
    }
  }
  for (real& t : tdatatmp.span()) t = 0.0;

  const real dt = e_s1::delt;
  const real half = dt / 2.0;
  integer ss = 0;
  for (integer k = 1; k <= n; ++k) {
    next_set_line();
    integer from = 0;
    integer to = 0;
    {
      ListReader r(fnames::iunit);
      r >> from >> to;
      // The values of row k: R, L (or R, G) pairs, G alone, or turns and
      // leakage; a set wider than the tables stops below, after its first
      // winding, so only what fits is read here.
      const integer fit = k <= ndde::nd3 ? k : 0;
      switch (form) {
        case Form::kRL:
        case Form::kRG:
          r >> std::span<real>(tdatatmp.data(), static_cast<std::size_t>(2 * fit));
          break;
        case Form::kLossless:
          if (fit > 0) r >> std::span<real>(&temp2::hs(1, k), static_cast<std::size_t>(k));
          break;
        case Form::kUmec:
          if (fit > 0) r >> umec::nturn(k, set) >> umec::ai(k, set);
          break;
      }
      check_read(r, k == 1 ? sec.ss : ss);
    }
    integer g1 = 0;
    integer g2 = 0;
    karvo_node(sec.base, from, g1);
    karvo_node(sec.base, to, g2);
    ss = winding_subsystem(sec.base, from, to, ss);
    const integer nodes = e_s0::mbus(ss);
    if (k == 1) {
      if (n > ndde::nd3) fatal(25, ndde::nd3, ss);
      numt(ss) += 1;
      msiz(set) = n;
      nummag(set) = flag;
      e_s5tap::tss(set) = form == Form::kRL ? ss : -ss;
    }
    sec.ss = ss;
    store_nodes(set, k, g1, g2, ss, nodes);
    if (form == Form::kUmec && !(umec::nturn(k, set) > 0.0)) fatal(24, ss);

    for (integer j = 1; j <= k; ++j) {
      switch (form) {
        case Form::kRL: {
          const real r = tdatatmp(2 * j - 1);
          const real x = 2.0 * tdatatmp(2 * j) / dt;
          set_both(temp2::rm, j, k, r);
          set_both(temp2::hs, j, k, r + x);
          set_both(temp1::si, j, k, r + x);
          set_both(e_s5tap::lorig, j, k, set, x);
          set_both(e_s5tap::rorig, j, k, set, r);
          break;
        }
        case Form::kLossless: {
          const real y = half * temp2::hs(j, k);
          set_both(temp2::rm, j, k, 0.0);
          set_both(temp2::hs, j, k, temp2::hs(j, k));
          set_both(temp1::si, j, k, y);
          set_both(e_s5tap::lorig, j, k, set, y);
          set_both(e_s5tap::rorig, j, k, set, 0.0);
          break;
        }
        case Form::kRG: {
          const real r = tdatatmp(2 * j - 1);
          set_both(temp2::rm, j, k, r);
          set_both(temp2::hs, j, k, half * tdatatmp(2 * j));
          set_both(e_s5tap::rorig, j, k, set, r);
          break;
        }
        case Form::kUmec:
          break;
      }
    }
  }

  if (form == Form::kRG) {
    form_rg(n, ss);
    for (integer i = 1; i <= n; ++i)
      for (integer j = 1; j <= n; ++j) e_s5tap::lorig(i, j, set) = temp2::hs(i, j);
  } else if (form == Form::kUmec) {
    read_core(set, ss);
    admf(set, temp2::hs);
    for (integer k = 1; k <= n; ++k)
      for (integer j = 1; j <= k; ++j) {
        const real y = half * temp2::hs(j, k);
        set_both(temp1::si, j, k, y);
        set_both(temp2::rm, j, k, 0.0);
        set_both(e_s5tap::lorig, j, k, set, y);
        set_both(e_s5tap::rorig, j, k, set, 0.0);
      }
  }
  sec.rl = form == Form::kRL;
  sec.any = true;
  complete_set(set, ss, sec.rl);
}

}  // namespace

bool gauss_jordan_invert(real* a, std::int64_t ld, integer n, real pivot_limit) {
  auto at = [a, ld](integer i, integer j) -> real& { return a[(j - 1) * ld + (i - 1)]; };
  for (integer k = 1; k <= n; ++k) {
    if (std::abs(at(k, k)) < pivot_limit) return false;
    const real d = -1.0 / at(k, k);
    at(k, k) = d;
    for (integer i = 1; i <= n; ++i) {
      if (i == k) continue;
      const real f = at(i, k) * d;
      if (f == 0.0) continue;
      for (integer j = 1; j <= n; ++j)
        if (j != k) at(i, j) += f * at(k, j);
    }
    for (integer j = 1; j <= n; ++j) {
      if (j == k) continue;
      at(k, j) = -d * at(k, j);
      at(j, k) = -at(j, k) * d;
    }
  }
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) at(i, j) = -at(i, j);
  return true;
}

void umec_bh_cleanup(integer set, bool configured) {
  using umec::xt, umec::yt;
  if (umec::satenab(set) != 1) return;
  integer p = 1;
  while (p <= 10 && !(xt(p, set) > 0.0)) ++p;
  if (p > 10) {
    umec::satenab(set) = 0;
    if (configured) {
      karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "BH curve has no data, Saturation disabled");
      return;
    }
    karvo_warn(0, 0, 1, "Saturation disabled in one transformer due to lack of data");
    write_free(kvoio::iout, {std::string_view("WARNING: Transformer BH curve has no data")});
    write_free(kvoio::iout, {std::string_view("Saturation has been disabled. Trafo#"), set});
    return;
  }
  if (p > 1) {
    // Points p .. 10 move down to 1 .. 11 - p; the places they leave are
    // cleared, so that no point stands twice.
    for (integer i = p; i <= 10; ++i) {
      xt(i - p + 1, set) = xt(i, set);
      yt(i - p + 1, set) = yt(i, set);
    }
    for (integer i = 12 - p; i <= 10; ++i) {
      xt(i, set) = 0.0;
      yt(i, set) = 0.0;
    }
  }
  integer n = 11 - p;
  real s0 = yt(1, set) / xt(1, set);
  bool warn = false;
  integer i = 2;
  while (i <= n) {
    if (yt(i, set) <= 1e-20) break;
    const real dx = xt(i, set) - xt(i - 1, set);
    const real s = dx > 1e-20 ? (yt(i, set) - yt(i - 1, set)) / dx : s0;
    if (s > 0.999999 * s0) {
      if (s > 1.000001 * s0) warn = true;
      for (integer j = i; j < n; ++j) {
        xt(j, set) = xt(j + 1, set);
        yt(j, set) = yt(j + 1, set);
      }
      xt(n, set) = 0.0;
      yt(n, set) = 0.0;
      --n;
    } else {
      s0 = s;
      ++i;
    }
  }
  umec::msl1(set) = yt(1, set) / xt(1, set);
  if (warn && configured) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "BH curve has unrealistic data points, Some points were ignored");
  } else if (warn) {
    karvo_warn(0, 0, 1, "Some T/F B-H data points ignored due to being unrealistic");
    write_free(kvoio::iout, {std::string_view("WARNING:Transformer BH curve has unrealistic")});
    write_free(kvoio::iout, {std::string_view("data points. Trafo#"), set});
    write_free(kvoio::iout, {std::string_view("Some points were ignored.")});
  }
}

void dsmint(const integer& page_base) {
  Section sec;
  sec.base = page_base;
  while (true) {
    rdcmnt();
    if (!in_section()) return;
    if (!input_support::at_data_line()) continue;  // the keyword again
    integer n = 0;
    integer flag = 0;
    {
      ListReader r(fnames::iunit);
      r >> n >> flag;
      check_read(r, sec.ss);
    }
    if (n == 888)
      read_repeat(sec);
    else
      read_set(sec, n, flag);
  }
}

}  // namespace karvo
