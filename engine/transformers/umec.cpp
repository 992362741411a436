// The UMEC core model. The core's magnetic branches join n core nodes (the
// return is the reference); the windings are mmf sources in their limb
// branches. Reducing the permeance network to its limb branches gives the
// winding matrix of the linear core, which the network keeps; saturation
// is modelled by compensating currents in parallel to the windings, so the
// conductance matrix is never refactorised for it.
#include "engine/transformers/umec.h"

#include <array>
#include <cmath>
#include <string>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/storage/modules.h"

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

// Branch permeances of the linear core of a set.
void linear_permeances(integer set, CoreVector& p) {
  using namespace umec;
  const integer n = e_s5::msiz(set);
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

// Z = (Peff,nn diag(N))^-1 of the permeance network in x; returns 1 when
// an inversion skipped a pivot.
integer reduced_inverse(const CoreVector& p, const CoreVector& nt, integer n, integer bn, integer core_type,
                        CoreMatrix& x) {
  CoreMatrix a;   // incidence, n x bn
  CoreMatrix t1{};  // A Pd, n x bn
  CoreMatrix at{};  // A transposed, bn x n
  CoreMatrix w;   // A Pd A^T, n x n, then its inverse
  incidence(core_type, n, bn, a);
  for (integer b = 1; b <= bn; ++b)
    for (integer i = 1; i <= n; ++i) {
      t1(i, b) = a(i, b) * p(b);
      at(b, i) = a(i, b);
    }
  matmat(n, bn, n, n, t1, at, w);
  integer flag = 0;
  shipco(w, n, flag);
  integer singular = flag;

  // Peff = Pd - Pd A^T W^-1 A Pd; only its leading n x n block is needed.
  CoreMatrix& t2 = a;  // W^-1 A Pd, n x bn
  matmat(n, n, n, bn, w, t1, t2);
  // Rows 1..n (the limb branches) of Pd A^T, over the n core nodes.
  CoreMatrix& t1t = at;
  for (integer a2 = 1; a2 <= n; ++a2)
    for (integer i = 1; i <= n; ++i) t1t(i, a2) = t1(a2, i);
  matmat(n, n, n, n, t1t, t2, x);  // leading n x n block of Pd A^T W^-1 A Pd
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) x(i, j) = ((i == j ? p(i) : 0.0) - x(i, j)) * nt(j);
  shipco(x, n, flag);
  return singular | flag;
}

}  // namespace

integer admform(const CoreVector& p, const CoreVector& nt, const CoreVector& v, const CoreVector& phi,
                integer n, integer bn, CoreMatrix& m, CoreVector& c, integer core_type) {
  CoreMatrix x;  // Z
  const integer singular = reduced_inverse(p, nt, n, bn, core_type, x);
  const real dt = e_s1::delt;
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) m(i, j) = 0.5 * dt * x(i, j) / nt(j);
  CoreVector u;
  for (integer i = 1; i <= n; ++i) u(i) = 500.0 * dt * v(i) / nt(i) + phi(i);
  for (integer i = 1; i <= n; ++i) {
    real s = 0.0;
    for (integer j = 1; j <= n; ++j) s += x(i, j) * u(j);
    c(i) = 0.001 * s;
  }
  return singular;
}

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
  if (reduced_inverse(p, nt, n, bn(set), cor(set), z) != 0)
    core_error(set, "has a permeance network that cannot be inverted");
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) {
      const real g = z(i, j) / nt(j);
      if (!std::isfinite(g)) core_error(set, "has a permeance network that cannot be inverted");
      hs(i, j) = g;
    }
}

void permpt(integer set, real phi, real& f, integer& flag, real area, real length, real& p) {
  using umec::xt, umec::yt;
  if (umec::satenab(set) != 1) {
    flag = 0;
    p = area * umec::msl1(set) / length;
    f = phi / p;
    return;
  }
  const real ratio = phi / area;
  const real b = std::abs(ratio);
  real mu = yt(1, set) / xt(1, set);
  real h = b / mu;
  flag = 0;
  if (b >= yt(1, set)) {
    bool found = false;
    for (integer q = 2; q <= 10 && !found; ++q) {
      if (yt(q, set) <= 0.0) {
        found = true;
        if (q > 2) {
          flag = 1;
          mu = (yt(q - 1, set) - yt(q - 2, set)) / (xt(q - 1, set) - xt(q - 2, set));
          h = xt(q - 2, set) + (b - yt(q - 2, set)) / mu;
        }
      } else if (b < yt(q, set)) {
        found = true;
        flag = 1;
        mu = (yt(q, set) - yt(q - 1, set)) / (xt(q, set) - xt(q - 1, set));
        h = xt(q - 1, set) + (b - yt(q - 1, set)) / mu;
      }
    }
    if (!found) {
      flag = 1;
      mu = (yt(10, set) - yt(9, set)) / (xt(10, set) - xt(9, set));
      h = xt(9, set) + (b - yt(9, set)) / mu;
    }
  }
  f = ratio <= 0.0 ? -length * h : length * h;
  p = f == 0.0 ? area * mu / length : phi / f;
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

  // 6. A branch changing its segment asks for a half-step interpolation.
  bool saturated = false;
  for (integer b = 1; b <= nb; ++b) {
    if (std::abs(satflag(b, set) - fl(b)) == 1) temp1::stabck(ss) = true;
    if (fl(b) == 1) saturated = true;
  }

  // 7. The compensating currents: the saturated core's response less the
  // linear response that the network's admittance already gives.
  bool injected = false;
  if (saturated && injcur(set) == 1) {
    CoreMatrix ms;
    CoreVector c;
    if (admform(p, nt, v, phi, n, nb, ms, c, type) != 0) {
      if (singwarn(set) == 0) {
        singwarn(set) = 1;
        unit(kvoio::iout).write_record(" Warning: the saturated core (UMEC) of transformer set " + std::to_string(set) +
                                       " cannot be inverted at t = " + std::to_string(e_s1::time) +
                                       "; it goes on with its linear core");
      }
    } else {
      const real ka = 2.0 / (1000.0 * dt);
      for (integer i = 1; i <= n; ++i) {
        real s = 0.0, q = 0.0, r = 0.0;
        for (integer j = 1; j <= n; ++j) {
          const real yl = e_s5::hm(i, j, set);
          s += ms(i, j) * v(j);
          r += yl * v(j);
          q += yl * (v(j) + ka * nt(j) * phi(j));
        }
        fininjs(i, set) = ramp(set) * (s + c(i) - r - q);
      }
      injected = true;
    }
  }
  if (!injected)
    for (integer k = 1; k <= n; ++k) fininjs(k, set) = 0.0;

  // 8. This instant.
  for (integer k = 1; k <= n; ++k) dvolt(k, set) = v(k);
  for (integer b = 1; b <= nb; ++b) {
    dphi(b, set) = phi(b);
    satflag(b, set) = fl(b);
  }
}

}  // namespace karvo
