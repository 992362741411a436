// Transformer configuration routines. The nameplate routines turn rating,
// voltages, leakage reactances, copper loss and magnetising current into
// winding matrices (inverse inductances for an ideal transformer,
// inductances with a magnetising branch otherwise), the UMEC routines into
// core geometry and a B-H curve; all of them stage their data in rt_config
// and let karvo_settfparm re-form the set and correct the conductance
// matrix of its subsystem by the change of its admittance.
#include "engine/transformers/tfconfig.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/fstr.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/transformers/dsmint.h"
#include "engine/transformers/umec.h"

namespace karvo {

namespace {

constexpr real kTwoPi = 6.283185307179586;
constexpr real kTiny = 1e-32;

// The 12-character component name that abnormal termination shows.
using Name = FStr<12>;

[[noreturn]] void refuse(const Name& name, std::string_view text) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
  karvo_quit(name.view(), 0);
}

// The set must be one of the case's, declared with the routine's winding
// count (and, for a core, in the UMEC form with a suitable core type):
// otherwise the staging would form it from stale entries or index past the
// tables.
void check_set(const Name& name, integer set, integer windings) {
  if (set < 1 || set > e_s5::jset)
    refuse(name, "Transformer set " + std::to_string(set) + " is not a set of this case.");
  if (e_s5::msiz(set) != windings)
    refuse(name, "Transformer set " + std::to_string(set) + " is not declared with " + std::to_string(windings) +
                     " windings.");
}
void check_core(const Name& name, integer set, integer windings, integer type_lo, integer type_hi) {
  check_set(name, set, windings);
  if (e_s5::nummag(set) != 1 || umec::cor(set) < type_lo || umec::cor(set) > type_hi)
    refuse(name, "Transformer set " + std::to_string(set) + " is not declared with a suitable UMEC core.");
}

void check_mva(const Name& name, real mva) {
  if (!(mva >= kTiny)) refuse(name, "Unrealistic Transformer MVA Rating.");
}
void check_voltages(const Name& name, std::initializer_list<real> v) {
  for (real x : v)
    if (!(x >= kTiny)) refuse(name, "Unrealistic Transformer Voltage Rating.");
}
void check_leakages(const Name& name, std::initializer_list<real> x) {
  for (real a : x)
    if (!(a >= kTiny)) refuse(name, "Unrealistic Transformer Leakage Value.");
}
// The magnetising inductance and the core slope divide by these.
void check_frequency(const Name& name, real f) {
  if (!(f >= kTiny)) refuse(name, "Unrealistic Transformer Frequency.");
}
void check_magnetising(const Name& name, real im) {
  if (!(im >= kTiny)) refuse(name, "Unrealistic Transformer Magnetising Current.");
}

// A symmetric winding table of up to six windings, 1-based.
struct Table {
  std::array<std::array<real, 7>, 7> a{};
  real& operator()(integer i, integer j) { return a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; }
};

// Stages the resistances r(k) and the symmetric terms t(j, k) of n
// windings in tfdata and forms the set.
void stage_and_form(integer set, integer n, const std::array<real, 7>& r, Table& t, integer mode) {
  for (integer k = 1; k <= n; ++k)
    for (integer j = 1; j <= k; ++j) {
      rt_config::tfdata(2 * j - 1, k) = j == k ? r[static_cast<std::size_t>(k)] : 0.0;
      rt_config::tfdata(2 * j, k) = t(j, k);
    }
  karvo_settfparm(set, mode);
}

// Nameplate quantities of n windings: rated currents, base impedances and,
// with a magnetising branch, self inductances.
struct Plate {
  integer n = 0;
  real w = 0.0;
  std::array<real, 7> v{}, i{}, z{}, l{};
};
Plate plate(integer n, real mva, real f, std::initializer_list<real> v, real im) {
  Plate p;
  p.n = n;
  p.w = kTwoPi * f;
  const real m = 0.01 * im;
  integer k = 1;
  for (real vk : v) {
    const auto s = static_cast<std::size_t>(k++);
    p.v[s] = vk;
    p.i[s] = mva / vk;
    p.z[s] = vk / p.i[s];
    p.l[s] = vk / (p.w * m * p.i[s]);
  }
  return p;
}

// Copper loss shared among the windings (Rk = share loss MVA / Ik^2).
std::array<real, 7> copper(const Plate& p, real share, real cu, real mva) {
  std::array<real, 7> r{};
  if (cu > 0.0)
    for (integer k = 1; k <= p.n; ++k) {
      const auto s = static_cast<std::size_t>(k);
      r[s] = share * cu * mva / (p.i[s] * p.i[s]);
    }
  return r;
}

// Self and mutual inductances of the magnetising-branch form; x(j, k) the
// per-unit leakage of the pair j < k on winding j's base.
void magnetising(const Plate& p, Table& x, Table& t) {
  for (integer k = 1; k <= p.n; ++k) {
    const auto sk = static_cast<std::size_t>(k);
    t(k, k) = p.l[sk];
    for (integer j = 1; j < k; ++j) {
      const auto sj = static_cast<std::size_t>(j);
      const real mjk = std::sqrt(p.l[sj] * p.l[sk]) * (1.0 - x(j, k) * p.z[sj] / (2.0 * p.w * p.l[sj]));
      t(j, k) = mjk;
      t(k, j) = mjk;
    }
  }
}

// The matrix of a two-winding transformer of leakage x (per unit): ideal,
// from the leakage alone at the given voltage ratio; otherwise with its
// magnetising branch.
void two_winding(const Plate& p, integer ideal, real ratio, real x, Table& t) {
  if (ideal == 1) {
    const real g11 = p.w / (p.z[1] * x);
    t(1, 1) = g11;
    t(2, 2) = ratio * ratio * g11;
    t(1, 2) = t(2, 1) = -ratio * g11;
  } else {
    Table xs;
    xs(1, 2) = x;
    magnetising(p, xs, t);
  }
}

// The ideal three-winding star on winding 1's base: voltages v1..v3 (the
// ratios r2 = v1/v2, r3 = v1/v3) and pair leakages x12, x13, x23.
void ideal_star(real w, real z1, real v1, real v2, real v3, real x12, real x13, real x23, Table& g) {
  const real l1 = 0.5 * (x12 + x13 - x23) * z1 / w;
  const real l2 = 0.5 * (x12 + x23 - x13) * z1 / w;
  const real l3 = 0.5 * (x13 + x23 - x12) * z1 / w;
  const real d = l1 * l3 + l2 * l3 + l1 * l2;
  const real r2 = v1 / v2, r3 = v1 / v3;
  g(1, 1) = (l2 + l3) / d;
  g(2, 2) = r2 * r2 * (l1 + l3) / d;
  g(3, 3) = r3 * r3 * (l1 + l2) / d;
  g(1, 2) = g(2, 1) = -r2 * l3 / d;
  g(1, 3) = g(3, 1) = -r3 * l2 / d;
  g(2, 3) = g(3, 2) = -r2 * r3 * l1 / d;
}

// The three-winding matrix from the leakages between windings a, b and c
// (per unit, with their voltages): the star of an ideal core, or with the
// magnetising branch.
void three_winding(const Plate& p, integer ideal, real va, real vb, real vc, real xab, real xac, real xbc, Table& t) {
  if (ideal == 1) {
    ideal_star(p.w, p.z[1], va, vb, vc, xab, xac, xbc, t);
    return;
  }
  Table xx;
  xx(1, 2) = xab;
  xx(1, 3) = xac;
  xx(2, 3) = xbc;
  magnetising(p, xx, t);
}

void singular_leakage(std::string_view text) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
  karvo_quit("TRANSFORMER ", 0);
}

}  // namespace

void karvo_settfparm(const integer& set, const integer& mode) {
  using temp1::si, temp2::rm, temp2::hs, temp2::rli, temp2::irli;
  const Name name("TRANSFORMER ");
  if (set < 1 || set > e_s5::jset) refuse(name, "Transformer set " + std::to_string(set) + " is not a set of this case.");
  // Mode 3 forms the set from its saturable core, which only a set declared
  // in the UMEC form has.
  if (mode == 3 && e_s5::nummag(set) != 1)
    refuse(name, "Transformer set " + std::to_string(set) +
                     " has no saturable core: configuration mode 3 needs a set declared in the UMEC form.");
  const integer n = e_s5::msiz(set);
  const real dt = e_s1::delt;
  const integer nd = static_cast<integer>(si.extent(1));
  si.fill(0.0);
  rm.fill(0.0);
  for (integer j = 1; j <= nd; ++j)
    for (integer i = 1; i <= nd; ++i) {
      e_s5tap::lorig(i, j, set) = 0.0;
      e_s5tap::rorig(i, j, set) = 0.0;
    }
  auto both = [](auto& t, integer j, integer k, real x) { t(j, k) = x, t(k, j) = x; };
  auto both3 = [set](auto& t, integer j, integer k, real x) { t(j, k, set) = x, t(k, j, set) = x; };
  // A mode other than 1, 2 or 3 fills nothing: Y is zero, so the set's old
  // stamp leaves the conductance matrix, hm becomes zero and sm the identity.
  if (mode == 1 || mode == 2) {
    for (integer k = 1; k <= n; ++k)
      for (integer j = 1; j <= k; ++j) {
        const real r = rt_config::tfdata(2 * j - 1, k);
        const real x = rt_config::tfdata(2 * j, k);
        both(rm, j, k, r);
        both3(e_s5tap::rorig, j, k, r);
        if (mode == 1) {
          both(si, j, k, x * dt * 0.5);
          both3(e_s5tap::lorig, j, k, x * dt * 0.5);
        } else {
          both3(e_s5tap::lorig, j, k, 2.0 * x / dt);
          both(si, j, k, 2.0 * x / dt + r);
        }
      }
  } else if (mode == 3) {
    using namespace umec;
    for (integer w = 1; w <= n; ++w) {
      nturn(w, set) = rt_config::umecwdgdata(w, 1);
      ai(w, set) = rt_config::umecwdgdata(w, 2);
    }
    FArray<real, 1>* core[] = {&awlm, &lwlm, &ayok, &lyok, &aol, &lol, &zes, &msl1};
    for (integer q = 1; q <= 8; ++q) (*core[q - 1])(set) = rt_config::umectfdata(q);
    for (integer p = 1; p <= 10; ++p) {
      xt(p, set) = rt_config::umecsatdata(p);
      yt(p, set) = rt_config::umecsatdata(10 + p);
    }
    if (satenab(set) == 1) umec_bh_cleanup(set, true);
    admf(set, hs);
    for (integer k = 1; k <= n; ++k)
      for (integer j = 1; j <= k; ++j) {
        both(si, j, k, dt * hs(j, k) * 0.5);
        both3(e_s5tap::lorig, j, k, dt * hs(j, k) * 0.5);
      }
  }

  const std::int64_t ld = si.extent(1);
  if (mode == 2) {
    if (!gauss_jordan_invert(si.data(), ld, n, kTiny)) singular_leakage("Unrealisable Transformer Leakage Values");
  } else if (mode == 1) {
    for (integer j = 1; j <= n; ++j)
      for (integer i = 1; i <= n; ++i) {
        real s = 0.0;
        for (integer q = 1; q <= n; ++q) s += rm(i, q) * si(q, j);
        rli(i, j) = s;
        irli(i, j) = s + (i == j ? 1.0 : 0.0);
      }
    if (!gauss_jordan_invert(irli.data(), irli.extent(1), n, kTiny))
      singular_leakage("Unrealisable Transformer Leakage or Copper loss Values");
    for (integer j = 1; j <= n; ++j)
      for (integer i = 1; i <= n; ++i) {
        real s = 0.0;
        for (integer q = 1; q <= n; ++q) s += irli(i, q) * rli(q, j);
        hs(i, j) = (i == j ? 1.0 : 0.0) - s;
      }
    // si = si hs, row by row through the scratch rli.
    for (integer j = 1; j <= n; ++j)
      for (integer i = 1; i <= n; ++i) {
        real s = 0.0;
        for (integer q = 1; q <= n; ++q) s += si(i, q) * hs(q, j);
        rli(i, j) = s;
      }
    for (integer j = 1; j <= n; ++j)
      for (integer i = 1; i <= n; ++i) si(i, j) = rli(i, j);
  }

  // The conductance matrix loses the admittance stamped so far and takes
  // the new one: the stamp of their difference.
  const integer ss = std::abs(e_s5tap::tss(set));
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) rli(i, j) = si(i, j) - e_s5::hm(i, j, set);
  stamp_winding_matrix(set, ss, rli.data(), rli.extent(1));

  for (integer j = 1; j <= nd; ++j)
    for (integer i = 1; i <= nd; ++i) {
      real s = 0.0;
      for (integer q = 1; q <= nd; ++q) s += si(i, q) * rm(q, j);
      e_s5::sm(i, j, set) = (i == j && i <= n ? 1.0 : 0.0) - 2.0 * s;
      e_s5::hm(i, j, set) = si(i, j);
    }
}

void idealymatrix(integer n, real f, real mva, const real* v, const real* x, real* g) {
  const integer m = n - 1;
  auto pair = [x](integer i, integer j) { return x[(j - 1) * (j - 2) / 2 + i - 1]; };
  std::vector<real> b(static_cast<std::size_t>(m > 0 ? m * m : 1), 0.0);
  auto at = [&b, m](integer i, integer j) -> real& { return b[static_cast<std::size_t>((j - 1) * m + (i - 1))]; };
  for (integer i = 1; i <= m; ++i) {
    at(i, i) = pair(i, n);
    for (integer j = 1; j < i; ++j) at(i, j) = at(j, i) = 0.5 * (pair(i, n) + pair(j, n) - pair(j, i));
  }
  if (m > 0 && !gauss_jordan_invert(b.data(), m, m, kTiny)) singular_leakage("Unrealisable Transformer Leakage Values");
  auto gg = [g, n](integer i, integer j) -> real& { return g[(j - 1) * n + (i - 1)]; };
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) gg(i, j) = 0.0;
  for (integer i = 1; i <= m; ++i)
    for (integer j = 1; j <= m; ++j) gg(i, j) = at(i, j);
  real corner = 0.0;
  for (integer i = 1; i <= m; ++i) {
    real s = 0.0;
    for (integer j = 1; j <= m; ++j) s += at(j, i);
    gg(n, i) = gg(i, n) = -s;
    corner -= gg(n, i);
  }
  gg(n, n) = corner;
  const real w = kTwoPi * f;
  for (integer j = 1; j <= n; ++j)
    for (integer i = 1; i <= n; ++i) gg(i, j) *= w * mva / (v[i - 1] * v[j - 1]);
}

void e_tf2w_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& x,
                const real& cu, const real& v1, const real& v2, const real& im) {
  const Name name("TF_2WDG");
  check_set(name, set, 2);
  check_mva(name, mva);
  check_voltages(name, {v1, v2});
  check_leakages(name, {x});
  check_frequency(name, f);
  if (ideal != 1) check_magnetising(name, im);
  const Plate p = plate(2, mva, f, {v1, v2}, im);
  const auto r = copper(p, 0.5, cu, mva);
  Table t;
  two_winding(p, ideal, v1 / v2, x, t);
  stage_and_form(set, 2, r, t, ideal == 1 ? 1 : 2);
}

void e_tf2wa_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& x,
                 const real& cu, const real& vh, const real& vl, const real& im) {
  const Name name("AUTO_TF_2WDG");
  check_set(name, set, 2);
  if (vh < 1.02 * vl) refuse(name, "Voltage rating at HV side is too small");
  if (vh > 51.0 * vl) refuse(name, "Voltage rating at LV side is too small");
  check_mva(name, mva);
  check_voltages(name, {vh, vl});
  check_leakages(name, {x});
  check_frequency(name, f);
  if (ideal != 1) check_magnetising(name, im);
  const real vs = vh - vl;
  const real xs = x * vh * vh / (vs * vs);
  const Plate p = plate(2, mva, f, {vs, vl}, im);
  const auto r = copper(p, 0.5, cu, mva);
  Table t;
  two_winding(p, ideal, vs / vl, xs, t);
  stage_and_form(set, 2, r, t, ideal == 1 ? 1 : 2);
  // The two run-time constants of the component. Its page calls no
  // execution routine: the engine claims the block again at its place in
  // every step, as an execution routine would.
  Loc<real> c = claim_rtcf_held(2);
  c(1) = vh / mva;
  c(2) = p.w / vh;
}

void e_tf3w_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& x12,
                const real& x13, const real& x23, const real& cu, const real& v1, const real& v2, const real& v3,
                const real& im) {
  const Name name("TF_3WDG");
  check_set(name, set, 3);
  check_mva(name, mva);
  check_voltages(name, {v1, v2, v3});
  check_leakages(name, {x12, x13, x23});
  check_frequency(name, f);
  if (ideal != 1) check_magnetising(name, im);
  const Plate p = plate(3, mva, f, {v1, v2, v3}, im);
  const auto r = copper(p, 0.333333333333333, cu, mva);
  Table t;
  three_winding(p, ideal, v1, v2, v3, x12, x13, x23, t);
  stage_and_form(set, 3, r, t, ideal == 1 ? 1 : 2);
}

void e_tf3wa_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& xhl,
                 const real& xht, const real& xlt, const real&, const real& vh, const real& vl, const real& vt,
                 const real& im) {
  const Name name("AUTO_TF_3WDG");
  check_set(name, set, 3);
  if (vh < 1.02 * vl) refuse(name, "Voltage rating at HV side is too small");
  if (vh > 51.0 * vl) refuse(name, "Voltage rating at LV side is too small");
  check_mva(name, mva);
  check_voltages(name, {vh, vl, vt});
  check_leakages(name, {xhl, xht, xlt});
  check_frequency(name, f);
  if (ideal != 1) check_magnetising(name, im);
  const real vs = vh - vl;
  const real xsc = vh * vh * xhl / (vs * vs);
  const real xct = xlt;
  const real xst = (vh * xht + vl * vh * xhl / vs - vl * xlt) / vs;
  const Plate p = plate(3, mva, f, {vt, vs, vl}, im);
  const std::array<real, 7> r{};  // the copper loss forms no resistance here
  Table t;
  three_winding(p, ideal, vt, vs, vl, xst, xct, xsc, t);
  stage_and_form(set, 3, r, t, ideal == 1 ? 1 : 2);
}

namespace {

void four_windings(const Name& name, integer set, integer ideal, real mva, real f, real x12, real x13, real x14,
                   real x23, real x24, real x34, real cu, real v1, real v2, real v3, real v4, real im) {
  check_set(name, set, 4);
  check_mva(name, mva);
  check_voltages(name, {v1, v2, v3, v4});
  check_leakages(name, {x12, x13, x14, x23, x24, x34});
  check_frequency(name, f);
  if (ideal != 1) check_magnetising(name, im);
  const Plate p = plate(4, mva, f, {v1, v2, v3, v4}, im);
  const auto r = copper(p, 0.25, cu, mva);
  Table t;
  if (ideal == 1) {
    const real v[4] = {v1, v2, v3, v4};
    const real x[6] = {x12, x13, x23, x14, x24, x34};
    real g[16];
    idealymatrix(4, f, mva, v, x, g);
    for (integer j = 1; j <= 4; ++j)
      for (integer i = 1; i <= 4; ++i) t(i, j) = g[(j - 1) * 4 + (i - 1)];
  } else {
    Table xx;
    xx(1, 2) = x12;
    xx(1, 3) = x13;
    xx(1, 4) = x14;
    xx(2, 3) = x23;
    xx(2, 4) = x24;
    xx(3, 4) = x34;
    magnetising(p, xx, t);
  }
  stage_and_form(set, 4, r, t, ideal == 1 ? 1 : 2);
}

// UMEC core data common to the routines: checks done, stages and forms.
struct CoreData {
  real ayok = 0.0, lyok = 0.0, aol = 0.0, lol = 0.0, zes = 0.0, msl1 = 0.0;
};
void stage_core(integer set, integer n, const CoreData& c, const real* turns, real leak) {
  const real data[8] = {1.0, 1.0, c.ayok, c.lyok, c.aol, c.lol, c.zes, c.msl1};
  for (integer q = 1; q <= 8; ++q) rt_config::umectfdata(q) = data[q - 1];
  for (integer w = 1; w <= n; ++w) {
    rt_config::umecwdgdata(w, 1) = turns[w - 1];
    rt_config::umecwdgdata(w, 2) = leak;
  }
  karvo_settfparm(set, 3);
}

// The single-phase UMEC routines (core types 3, 4, 5 for 2, 3, 4 windings).
void umec_single(const Name& name, integer set, integer n, real mva, real f, real x, const real* v, real im,
                 real area_ratio, real length_ratio, bool double_yoke) {
  check_core(name, set, n, n + 1, n + 1);
  check_mva(name, mva);
  for (integer k = 0; k < n; ++k)
    if (!(v[k] >= kTiny)) refuse(name, "Unrealistic Transformer Voltage Rating.");
  if (!(area_ratio >= kTiny) || !(length_ratio >= kTiny)) refuse(name, "Unrealistic Ratio of Area or Length.");
  check_frequency(name, f);
  check_magnetising(name, im);
  const real w = kTwoPi * f;
  const real m = 0.01 * im;
  const real v1 = v[0];
  const real i1 = mva / v1;
  const real z1 = v1 / i1;
  CoreData c;
  c.ayok = area_ratio;
  c.lyok = double_yoke ? 2.0 * length_ratio : length_ratio;
  c.msl1 = (c.lyok / c.ayok + 2.0) / (v1 * w * m * i1);
  const real leak = x * z1 / (2.0 * w * v1 * v1);
  for (integer p = 1; p <= 10; ++p) {
    rt_config::umecsatdata(p) *= v1 * i1 * 10.0 * 1.414213562373095 / (c.lyok + 2.0);
    rt_config::umecsatdata(10 + p) *= 1414.2135623730949 / w;
  }
  stage_core(set, n, c, v, leak);
}

}  // namespace

void e_tf4w_cfg(const integer& set, const real& mva, const real& f, const real& x12, const real& x13,
                const real& x14, const real& x23, const real& x24, const real& x34, const real& cu, const real& v1,
                const real& v2, const real& v3, const real& v4, const real& im) {
  four_windings(Name("TF_4WDG"), set, 0, mva, f, x12, x13, x14, x23, x24, x34, cu, v1, v2, v3, v4, im);
}

void e_tf4w2_cfg(const integer& set, const integer& ideal, const real& mva, const real& f, const real& x12,
                 const real& x13, const real& x14, const real& x23, const real& x24, const real& x34,
                 const real& cu, const real& v1, const real& v2, const real& v3, const real& v4, const real& im) {
  four_windings(Name("TF_4WDG"), set, ideal, mva, f, x12, x13, x14, x23, x24, x34, cu, v1, v2, v3, v4, im);
}

void umec2w_cfg(const integer& set, const real& mva, const real& f, const real& x, const real& v1, const real& v2,
                const real& im, const real& area_ratio, const real& length_ratio) {
  const real v[2] = {v1, v2};
  umec_single(Name("UMEC_TF_2WDG"), set, 2, mva, f, x, v, im, area_ratio, length_ratio, true);
}

void umec3w_cfg(const integer& set, const real& mva, const real& f, const real& x, const real& v1, const real& v2,
                const real& v3, const real& im, const real& area_ratio, const real& length_ratio) {
  const real v[3] = {v1, v2, v3};
  umec_single(Name("UMEC_TF_3WDG"), set, 3, mva, f, x, v, im, area_ratio, length_ratio, false);
}

void umec4w_cfg(const integer& set, const real& mva, const real& f, const real& x, const real& v1, const real& v2,
                const real& v3, const real& v4, const real& im, const real& area_ratio, const real& length_ratio) {
  const real v[4] = {v1, v2, v3, v4};
  umec_single(Name("UMEC_TF_4WDG"), set, 4, mva, f, x, v, im, area_ratio, length_ratio, true);
}

void umec6w5l_cfg(const integer& set, const integer& option, const real& mva, const real& f, const real& x,
                  const real& v1, const real& v2, const real& im, const real& length_ratio, const real& area_ratio,
                  const real& ol_length_div, const real& ol_area_div) {
  const Name name("UMEC_TF_3P2W");
  check_core(name, set, 6, 0, 2);
  check_mva(name, mva);
  check_voltages(name, {v1, v2});
  if (!(area_ratio >= kTiny) || !(length_ratio >= kTiny) || !(ol_length_div >= kTiny) || !(ol_area_div >= kTiny))
    refuse(name, "Unrealistic Ratio of Area or Length.");
  check_frequency(name, f);
  check_magnetising(name, im);
  const real w = kTwoPi * f;
  const real m = 0.01 * im;
  const real i1 = 0.333333333333333 * mva / v1;
  const real z1 = v1 / i1;
  const real leak = x * z1 / (2.0 * w * v1 * v1);
  CoreData c;
  c.ayok = area_ratio;
  c.lyok = 2.0 * length_ratio;
  if (option == 2) {
    c.aol = c.ayok / ol_area_div;
    c.lol = c.lyok / ol_length_div;
  } else {
    c.aol = 1.0;
    c.lol = 1.0;
  }
  c.zes = leak;
  const real k = (option == 2 ? 0.5 : 1.0) * c.lyok / c.ayok + 2.0;
  c.msl1 = k / (v1 * w * i1 * m);
  const real d = 1.0 / (v1 * w * i1);
  for (integer p = 1; p <= 10; ++p) {
    real& xp = rt_config::umecsatdata(p);
    real& yp = rt_config::umecsatdata(10 + p);
    const real y1 = yp * 1414.2135623730949 / w;
    const real cc = xp > 1e-20 ? k * 100.0 * d / xp : k;
    xp = y1 / cc;
    if (yp > 1e-20) xp /= yp;
    yp = y1;
  }
  const real turns[6] = {v1, v2, v1, v2, v1, v2};
  stage_core(set, 6, c, turns, leak);
}

void coupled_pi3_tf_cfg(const integer& set, const integer& mode, const real& rs, const real& xs, const real& rm,
                        const real& xm) {
  check_set(Name("COUPLED_PI3"), set, 3);
  for (integer k = 1; k <= 3; ++k)
    for (integer j = 1; j <= k; ++j) {
      rt_config::tfdata(2 * j - 1, k) = j == k ? rs : rm;
      rt_config::tfdata(2 * j, k) = j == k ? xs : xm;
    }
  karvo_settfparm(set, mode);
}

void coupled_pi6_tf_cfg(const integer& set, const integer& mode, const real& rs1, const real& xs1, const real& rm1,
                        const real& xm1, const real& rs2, const real& xs2, const real& rm2, const real& xm2,
                        const real& rm12, const real& xm12) {
  check_set(Name("COUPLED_PI6"), set, 6);
  for (integer k = 1; k <= 6; ++k)
    for (integer j = 1; j <= k; ++j) {
      real r = rm12, x = xm12;
      if (k <= 3) {
        r = j == k ? rs1 : rm1;
        x = j == k ? xs1 : xm1;
      } else if (j >= 4) {
        r = j == k ? rs2 : rm2;
        x = j == k ? xs2 : xm2;
      }
      rt_config::tfdata(2 * j - 1, k) = r;
      rt_config::tfdata(2 * j, k) = x;
    }
  karvo_settfparm(set, mode);
}

}  // namespace karvo
