// The UMEC core model. The core's magnetic branches join n core nodes (the
// return is the reference); the windings are mmf sources in their limb
// branches. Reducing the permeance network to its limb branches gives the
// winding matrix of the core. In saturation each branch is taken on a
// segment of its B-H curve: the network holds the winding matrix of the
// segments' permeances (refactorised when a segment changes) and a
// compensating current in parallel to each winding carries the rest of
// the core's current.
#include "engine/transformers/umec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/storage/modules.h"
#include "engine/transformers/dsmint.h"

namespace karvo {

namespace {

constexpr real kPivot = 1e-20;

// One row of an incidence table: a core node, the branches that leave it
// (+1) and those that enter it (-1); 0 ends a list.
struct NodeRow {
  std::array<integer, 3> plus;
  std::array<integer, 4> minus;
};

// Incidence tables of the core types 0 .. 5, one row per core node.
constexpr std::array<NodeRow, 6> kType0 = {{{{1}, {7, 13}},
                                            {{2, 7}, {1, 8}},
                                            {{3}, {9, 14}},
                                            {{4, 9}, {3, 10}},
                                            {{5}, {11, 15}},
                                            {{6, 11}, {5, 12}}}};
constexpr std::array<NodeRow, 6> kType1 = {{{{1}, {7, 13, 15}},
                                            {{2, 7}, {1, 8}},
                                            {{3, 13, 14}, {9, 16}},
                                            {{4, 9}, {3, 10}},
                                            {{5}, {11, 14, 17}},
                                            {{6, 11}, {5, 12}}}};
constexpr std::array<NodeRow, 6> kType2 = {{{{1}, {7, 13, 15, 18}},
                                            {{2, 7}, {1, 8}},
                                            {{3, 13, 14}, {9, 16}},
                                            {{4, 9}, {3, 10}},
                                            {{5}, {11, 14, 17, 19}},
                                            {{6, 11}, {5, 12}}}};
constexpr std::array<NodeRow, 6> kType3 = {{{{1}, {3, 5}}, {{2, 3}, {1, 4}}}};
constexpr std::array<NodeRow, 6> kType4 = {{{{1}, {4, 7}}, {{2, 4}, {1, 5}}, {{3, 5}, {2, 6}}}};
constexpr std::array<NodeRow, 6> kType5 = {{{{1}, {5, 9}}, {{2, 5}, {1, 6}}, {{3, 6}, {2, 7}}, {{4, 7}, {3, 8}}}};
constexpr std::array<const std::array<NodeRow, 6>*, 6> kIncidence = {&kType0, &kType1, &kType2,
                                                                     &kType3, &kType4, &kType5};

// The n x bn incidence matrix of a core type in the leading block of a.
void incidence(integer type, integer n, integer bn, CoreMatrix& a) {
  for (integer b = 1; b <= bn; ++b)
    for (integer i = 1; i <= n; ++i) a(i, b) = 0.0;
  if (type < 0 || type > 5) return;
  const auto& rows = *kIncidence[static_cast<std::size_t>(type)];
  for (integer node = 1; node <= n && node <= 6; ++node) {
    const NodeRow& row = rows[static_cast<std::size_t>(node - 1)];
    for (integer b : row.plus)
      if (b > 0) a(node, b) = 1.0;
    for (integer b : row.minus)
      if (b > 0) a(node, b) = -1.0;
  }
}

[[noreturn]] void core_error(integer set, const std::string& what);

// Branch permeances of the linear core of a set.
void linear_permeances(integer set, CoreVector& p) {
  using namespace umec;
  const integer n = e_s5::msiz(set);
  // A limb and a leakage branch per winding and one more branch must fit the
  // core network's work vectors.
  if (2 * n + 1 > kCoreBranches)
    core_error(set, "has " + std::to_string(n) + " windings: a core network holds at most " +
                        std::to_string((kCoreBranches - 1) / 2));
  for (real& x : p.a) x = 0.0;
  for (integer k = 1; k <= n; ++k) {
    p(k) = msl1(set) * awlm(set) / lwlm(set);
    p(n + k) = ai(k, set);
  }
  const real yoke = msl1(set) * ayok(set) / lyok(set);
  switch (cor(set)) {
    case 0:
      p(13) = p(14) = p(15) = yoke;
      break;
    case 1:
      p(13) = p(14) = yoke;
      p(15) = p(16) = p(17) = zes(set);
      break;
    case 2:
      p(13) = p(14) = yoke;
      p(15) = p(17) = msl1(set) * aol(set) / lol(set);
      p(16) = p(18) = p(19) = zes(set);
      break;
    default:
      p(2 * n + 1) = yoke;
      break;
  }
}

[[noreturn]] void core_error(integer set, const std::string& what) {
  unit(kvoio::iout).write_record(" DSMINT: The saturable core (UMEC) of transformer set " + std::to_string(set) + " " +
                                 what);
  karvo_quit("DSMINT", 1);
}

}  // namespace

void matmat(integer m, integer l, integer, integer r, const CoreMatrix& a, const CoreMatrix& b, CoreMatrix& c) {
  for (integer j = 1; j <= r; ++j)
    for (integer i = 1; i <= m; ++i) {
      real s = 0.0;
      for (integer q = 1; q <= l; ++q) s += a(i, q) * b(q, j);
      c(i, j) = s;
    }
}

void shipco(CoreMatrix& a, integer n, integer& flag) {
  flag = 0;
  if (n <= 0) return;
  if (n == 1) {
    a(1, 1) = 1.0 / a(1, 1);
    return;
  }
  for (integer i = 1; i <= n; ++i) {
    real p = a(i, i);
    if (!(std::abs(p) >= kPivot)) {  // also a pivot that is not a number
      flag = 1;
      continue;
    }
    p = 1.0 / p;
    a(i, i) = p;
    for (integer j = 1; j <= n; ++j) {
      if (j == i) continue;
      const real b = a(j, i) * p;
      a(j, i) = b;
      for (integer k = 1; k <= n; ++k) {
        if (k == i) continue;
        if (std::abs(b) >= kPivot) a(j, k) -= a(i, k) * b;
        if (j == n) a(i, k) = -a(i, k) * p;
      }
    }
  }
  for (integer k = 1; k < n; ++k) a(n, k) = -a(n, n) * a(n, k);
}

namespace {

// Reduces a core's permeance network (branch permeances p) to its limb
// branches: x = (Peff,nn diag(N))^-1, the winding currents (A) per limb
// flux. With branch flux offsets o (a branch carrying p F + o for an mmf F
// across it) also the limb fluxes off(1..n) that the offsets alone give.
// Returns 1 when an inversion skipped a pivot, else 0.
integer reduce_core(const CoreVector& p, const CoreVector& nt, const CoreVector* o, integer n, integer bn,
                    integer core_type, CoreMatrix& x, CoreVector* off) {
  CoreMatrix a;   // incidence, n x bn
  CoreMatrix t1{};  // A Pd, n x bn
  CoreMatrix at{};  // A transposed, bn x n
  CoreMatrix& w = x;  // A Pd A^T, n x n, then its inverse
  incidence(core_type, n, bn, a);
  for (integer b = 1; b <= bn; ++b)
    for (integer i = 1; i <= n; ++i) {
      t1(i, b) = a(i, b) * p(b);
      at(b, i) = a(i, b);
    }
  CoreVector ao;  // A o, the offsets' flux into each core node
  if (o != nullptr)
    for (integer i = 1; i <= n; ++i)
      for (integer b = 1; b <= bn; ++b) ao(i) += a(i, b) * (*o)(b);
  matmat(n, bn, n, n, t1, at, w);
  integer flag = 0;
  shipco(w, n, flag);
  integer singular = flag;
  if (o != nullptr) {
    // off = o - Pd A^T W^-1 A o over the limbs.
    CoreVector u;
    for (integer i = 1; i <= n; ++i)
      for (integer j = 1; j <= n; ++j) u(i) += w(i, j) * ao(j);
    for (integer i = 1; i <= n; ++i) {
      real s = (*o)(i);
      for (integer q = 1; q <= n; ++q) s -= t1(q, i) * u(q);
      (*off)(i) = s;
    }
  }

  // Peff = Pd - Pd A^T W^-1 A Pd; only its leading n x n block is needed.
  CoreMatrix& t2 = a;  // W^-1 A Pd, n x bn
  matmat(n, n, n, bn, w, t1, t2);
  // Rows 1..n (the limb branches) of Pd A^T, over the n core nodes.
  CoreMatrix& t1t = at;
  for (integer a2 = 1; a2 <= n; ++a2)
    for (integer i = 1; i <= n; ++i) t1t(i, a2) = t1(a2, i);
  // The leading n x n block of Pd A^T W^-1 A Pd.
  matmat(n, n, n, n, t1t, t2, x);
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) x(i, j) = ((i == j ? p(i) : 0.0) - x(i, j)) * nt(j);
  shipco(x, n, flag);  // Z = (Peff,nn diag(N))^-1
  return singular | flag;
}

// The core whose branch b carries p(b) F + o(b) for an mmf F across it, at
// the limb fluxes phi(1..n): the winding currents cur (kA) and the winding
// matrix y = (dt/2) N^-1 Peff,nn^-1 N^-1 (kA per kV), the change of the
// currents over a step per volt of the trapezoidal rule. Returns the skip
// flag of reduce_core.
integer core_response(const CoreVector& p, const CoreVector& o, const CoreVector& nt, const CoreVector& phi,
                      integer n, integer bn, integer core_type, CoreMatrix& y, CoreVector& cur) {
  CoreMatrix x;
  CoreVector off;
  const integer singular = reduce_core(p, nt, &o, n, bn, core_type, x, &off);
  const real half = e_s1::delt / 2.0;
  for (integer i = 1; i <= n; ++i) {
    real s = 0.0;
    for (integer j = 1; j <= n; ++j) {
      s += x(i, j) * (phi(j) - off(j));
      y(i, j) = half * (x(i, j) / nt(j));
    }
    cur(i) = 0.001 * s;
  }
  return singular;
}

}  // namespace

void admf(const integer& set, FArray<real, 2>& hs) {
  using namespace umec;
  const integer n = e_s5::msiz(set);
  if (!(lwlm(set) > 0.0) || !(lyok(set) > 0.0) || (cor(set) == 2 && !(lol(set) > 0.0)))
    core_error(set, "has a limb or yoke length that is not positive");
  CoreVector p, nt;
  linear_permeances(set, p);
  for (integer k = 1; k <= n; ++k) nt(k) = nturn(k, set);
  // G = N^-1 Peff,nn^-1 N^-1 = Z diag(1/N), which needs no time step.
  CoreMatrix z;
  if (reduce_core(p, nt, nullptr, n, bn(set), cor(set), z, nullptr) != 0)
    core_error(set, "has a permeance network that cannot be inverted");
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) {
      const real g = z(i, j) / nt(j);
      if (!std::isfinite(g)) core_error(set, "has a permeance network that cannot be inverted");
      hs(i, j) = g;
    }
}

namespace {

// The segment of the set's B-H curve that a flux density b >= 0 lies on:
// its slope mu and a point (h0, b0) of it, so that H = h0 + (b - b0) / mu;
// flag 0 on the first segment (through the origin), 1 beyond.
struct CurveSegment {
  integer flag = 0;
  real mu = 0.0, h0 = 0.0, b0 = 0.0;
};

CurveSegment flux_segment(integer set, real b) {
  using umec::xt, umec::yt;
  CurveSegment s;
  s.mu = yt(1, set) / xt(1, set);
  if (b < yt(1, set)) return s;
  auto on = [&](integer lo, integer hi) {
    s.flag = 1;
    s.mu = (yt(hi, set) - yt(lo, set)) / (xt(hi, set) - xt(lo, set));
    s.h0 = xt(lo, set);
    s.b0 = yt(lo, set);
  };
  for (integer q = 2; q <= 10; ++q) {
    if (yt(q, set) <= 0.0) {  // the curve ends: its last segment extended
      if (q > 2) on(q - 2, q - 1);
      return s;
    }
    if (b < yt(q, set)) {
      on(q - 1, q);
      return s;
    }
  }
  on(9, 10);
  return s;
}

}  // namespace

void permpt(integer set, real phi, real& f, integer& flag, real area, real length, real& p) {
  if (umec::satenab(set) != 1) {
    flag = 0;
    p = area * umec::msl1(set) / length;
    f = phi / p;
    return;
  }
  const real ratio = phi / area;
  const real b = std::abs(ratio);
  const CurveSegment s = flux_segment(set, b);
  flag = s.flag;
  const real h = s.h0 + (b - s.b0) / s.mu;
  f = ratio <= 0.0 ? -length * h : length * h;
  p = f == 0.0 ? area * s.mu / length : phi / f;
}

void permtp(integer set, real f, real& phi, integer& flag, real area, real length, real& p) {
  using umec::xt, umec::yt;
  if (umec::satenab(set) != 1) {
    flag = 0;
    p = area * umec::msl1(set) / length;
    phi = f * p;
    return;
  }
  const real ratio = f / length;
  const real h = std::abs(ratio);
  real mu = yt(1, set) / xt(1, set);
  real b = mu * h;
  flag = 0;
  if (h >= xt(1, set)) {
    bool found = false;
    for (integer q = 2; q <= 10 && !found; ++q) {
      if (xt(q, set) <= 0.0) {
        found = true;
        if (q > 2) {
          flag = 1;
          mu = (yt(q - 1, set) - yt(q - 2, set)) / (xt(q - 1, set) - xt(q - 2, set));
          b = yt(q - 2, set) + (h - xt(q - 2, set)) * mu;
        }
      } else if (h < xt(q, set)) {
        found = true;
        flag = 1;
        mu = (yt(q, set) - yt(q - 1, set)) / (xt(q, set) - xt(q - 1, set));
        b = yt(q - 1, set) + (h - xt(q - 1, set)) * mu;
      }
    }
    if (!found) {
      flag = 1;
      mu = (yt(10, set) - yt(9, set)) / (xt(10, set) - xt(9, set));
      b = yt(9, set) + (h - xt(9, set)) * mu;
    }
  }
  phi = ratio <= 0.0 ? -area * b : area * b;
  p = f == 0.0 ? area * mu / length : phi / f;
}

void injcal(const integer& ss, const integer& set) {
  using namespace umec;
  if (e_s5::nummag(set) != 1) return;
  const integer n = e_s5::msiz(set);
  const integer nb = bn(set);
  const integer type = cor(set);
  const real dt = e_s1::delt;

  // 1. The instant before, for interpolation to a switching instant.
  for (integer b = 1; b <= kCoreBranches; ++b) dphid(b, set) = dphi(b, set);
  for (integer k = 1; k <= n; ++k) {
    fininjsd(k, set) = fininjs(k, set);
    dvoltd(k, set) = dvolt(k, set);
  }

  // 2. Winding voltages and currents of the instant just solved.
  CoreVector v, cur, nt, phi, f, p;
  integer flag[kCoreBranches] = {};
  auto fl = [&flag](integer b) -> integer& { return flag[b - 1]; };
  const real* vdc = &e_s0::vdc(1, ss);
  auto node_v = [vdc](integer node) { return node == 0 ? 0.0 : vdc[node - 1]; };
  for (integer k = 1; k <= n; ++k) {
    v(k) = node_v(e_s5::mcb(k, set)) - node_v(e_s5::ncb(k, set));
    cur(k) = e_s0::cdctr(k, set) + fininjs(k, set);
    nt(k) = nturn(k, set);
  }

  // 3. Winding limbs by trapezoidal integration of their voltages, and the
  // leakage paths beside them.
  for (integer k = 1; k <= n; ++k) {
    phi(k) = dphi(k, set) + (dt / (2.0 * nt(k))) * 1000.0 * (v(k) + dvolt(k, set));
    permpt(set, phi(k), f(k), fl(k), awlm(set), lwlm(set), p(k));
    p(n + k) = ai(k, set);
    phi(n + k) = (1000.0 * nt(k) * cur(k) - f(k)) * p(n + k);
    fl(n + k) = 0;
  }

  // 4. Yokes, outer limbs and air return paths.
  const real ay = ayok(set), ly = lyok(set);
  switch (type) {
    case 0:
      for (integer k = 1; k <= 3; ++k) {
        phi(12 + k) = phi(2 * k - 1) - phi(2 * k + 5);
        permpt(set, phi(12 + k), f(12 + k), fl(12 + k), ay, ly, p(12 + k));
      }
      break;
    case 1:
      for (integer k = 1; k <= 3; ++k) {
        p(14 + k) = zes(set);
        phi(14 + k) = (1000.0 * (nt(2 * k - 1) * cur(2 * k - 1) + nt(2 * k) * cur(2 * k)) - f(2 * k - 1) - f(2 * k)) *
                      zes(set);
        fl(14 + k) = 0;
      }
      phi(13) = phi(1) - phi(7) - phi(15);
      phi(14) = phi(5) - phi(11) - phi(17);
      permpt(set, phi(13), f(13), fl(13), ay, ly, p(13));
      permpt(set, phi(14), f(14), fl(14), ay, ly, p(14));
      break;
    case 2: {
      // The magnetic potential of a phase's top node: its windings' mmf
      // less the drops along their limbs (F = length H already holds the
      // limb length).
      f(15) = 1000.0 * (nt(1) * cur(1) + nt(2) * cur(2)) - (f(1) + f(2));
      f(17) = 1000.0 * (nt(5) * cur(5) + nt(6) * cur(6)) - (f(5) + f(6));
      permtp(set, f(15), phi(15), fl(15), aol(set), lol(set), p(15));
      permtp(set, f(17), phi(17), fl(17), aol(set), lol(set), p(17));
      f(16) = 1000.0 * (nt(3) * cur(3) + nt(4) * cur(4)) - (f(3) + f(4));
      f(13) = f(15) - f(16);
      f(14) = f(17) - f(16);
      permtp(set, f(13), phi(13), fl(13), ay, ly, p(13));
      permtp(set, f(14), phi(14), fl(14), ay, ly, p(14));
      p(16) = p(18) = p(19) = zes(set);
      fl(16) = fl(18) = fl(19) = 0;
      phi(16) = phi(3) - phi(9) + phi(13) + phi(14);
      phi(18) = phi(1) - phi(7) - phi(13) - phi(15);
      phi(19) = phi(5) - phi(11) - phi(14) - phi(17);
      break;
    }
    default:
      phi(2 * n + 1) = phi(1) - phi(n + 1);
      permpt(set, phi(2 * n + 1), f(2 * n + 1), fl(2 * n + 1), ay, ly, p(2 * n + 1));
      break;
  }

  // 5. A branch changing its segment asks for a half-step interpolation.
  bool saturated = false;
  for (integer b = 1; b <= nb; ++b) {
    if (std::abs(satflag(b, set) - fl(b)) == 1) temp1::stabck(ss) = true;
    if (fl(b) == 1) saturated = true;
  }

  // 6. The core's own winding currents at this instant and its winding
  // matrix for the step ahead. Each branch on a segment of its curve is
  // linear there (its segment's permeance and the flux offset of the
  // segment), so the core's currents are those of that affine permeance
  // network at the limb fluxes, and the trapezoidal step from them follows
  // the segment's winding matrix. That matrix enters the network in place
  // of the linear one (the subsystem is refactorised when it changes, as at
  // a switching), and the compensating current carries the rest: the
  // core's current less the current the network's companion gives the
  // windings. Scaled by the enable ramp, between the linear core (weight 0)
  // and the saturated one (weight 1). A set that has never left its linear
  // segment keeps the linear matrix and no compensating current; one that
  // has carries its compensating current from then on.
  bool corrected = false;
  for (integer k = 1; k <= n; ++k)
    if (fininjsd(k, set) != 0.0) corrected = true;
  real weight = saturated && injcur(set) == 1 ? ramp(set) : 0.0;
  if (weight == 0.0 && !corrected) {
    for (integer k = 1; k <= n; ++k) fininjs(k, set) = 0.0;
  } else {
    CoreVector plin, zero, ilin, iseg;
    CoreMatrix ylin{}, yseg{};
    linear_permeances(set, plin);
    if (weight != 1.0) core_response(plin, zero, nt, phi, n, nb, type, ylin, ilin);
    if (weight != 0.0) {
      // The segment each saturable branch is heading for: its flux
      // extrapolated over the step ahead by its change over the last one.
      // A step that crosses a knee then goes with the segment it ends on,
      // on which the trapezoidal step is exact.
      CoreVector pseg = plin, oseg;
      for (integer b = 1; b <= nb; ++b) {
        real area = ay, length = ly;
        if (b <= n) {
          area = awlm(set);
          length = lwlm(set);
        } else if (type == 2 && (b == 15 || b == 17)) {
          area = aol(set);
          length = lol(set);
        } else if (!(type == 0 && b >= 13) && !((type == 1 || type == 2) && (b == 13 || b == 14)) &&
                   !(type >= 3 && b == 2 * n + 1)) {
          continue;  // a leakage or air path: linear
        }
        const real ahead = 2.0 * phi(b) - dphi(b, set);
        const CurveSegment seg = flux_segment(set, std::abs(ahead / area));
        if (seg.flag == 0) continue;
        pseg(b) = area * seg.mu / length;
        oseg(b) = std::copysign(area * (seg.b0 - seg.mu * seg.h0), ahead);
      }
      if (core_response(pseg, oseg, nt, phi, n, nb, type, yseg, iseg) != 0) {
        if (weight == 1.0) core_response(plin, zero, nt, phi, n, nb, type, ylin, ilin);
        weight = 0.0;
        if (singwarn(set) == 0) {
          singwarn(set) = 1;
          unit(kvoio::iout).write_record(" Warning: the saturated core (UMEC) of transformer set " +
                                         std::to_string(set) + " cannot be inverted at t = " +
                                         std::to_string(e_s1::time) + "; it goes on with its linear core");
        }
      }
    }
    auto blend = [weight](real lin, real seg) {
      return weight == 1.0 ? seg : weight == 0.0 ? lin : lin + weight * (seg - lin);
    };
    // The network's matrix is replaced when it differs by more than the
    // digits a snapshot keeps of it.
    CoreMatrix y;
    real largest = 0.0, change = 0.0;
    for (integer j = 1; j <= n; ++j)
      for (integer i = 1; i <= n; ++i) {
        y(i, j) = blend(ylin(i, j), yseg(i, j));
        largest = std::max(largest, std::abs(y(i, j)));
        change = std::max(change, std::abs(y(i, j) - e_s5::hm(i, j, set)));
      }
    const bool changed = change > 1e-12 * largest;
    for (integer k = 1; k <= n; ++k) fininjs(k, set) = blend(ilin(k), iseg(k)) - e_s0::cdctr(k, set);
    if (changed) replace_winding_matrix(set, ss, y.a, kCoreBranches);
  }

  // 7. This instant.
  for (integer k = 1; k <= n; ++k) dvolt(k, set) = v(k);
  for (integer b = 1; b <= nb; ++b) {
    dphi(b, set) = phi(b);
    satflag(b, set) = fl(b);
  }
}

}  // namespace karvo
