// Ideal (zero-impedance) branches and chatter detection.
//
// An ideal branch cannot be stamped as a conductance. When its subsystem is
// triangularized, the two end nodes of each ideal branch are collapsed: the
// current balance of the eliminated node is added to the row of the kept
// node, and the eliminated node's row becomes the constraint
// V(eliminated) - V(kept) = branch voltage (V(node) = branch voltage for a
// branch to ground), whose right-hand side the substitution fills from the
// branch's EMF. The rows are rewritten in rdc after they are loaded and
// before the symbolic analysis and the elimination, so the analysis sees the
// rewritten pattern and the compact factor copies of the substitution are
// taken from the rewritten rows. The currents of the ideal branches follow
// afterwards from the current balance at their nodes (idlcur).
//
// Chatter is the one-step alternation of the trapezoidal rule after a
// discontinuity; chatdt counts alternating steps of every node voltage and
// branch current and asks the step solution for a half step (stabck) when
// one alternates six times.
#include <algorithm>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <cmath>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/network/chatter.h"
#include "engine/network/columns.h"
#include "engine/network/factor_lists.h"
#include "engine/network/network.h"
#include "engine/network/wide.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

inline real new_voltage(integer node) { return node == 0 ? 0.0 : spcial::vdcnew(node); }

// Current leaving node e through the conductances of gm and ggin, from the
// latest node voltages (gm(e, e) holds the node's self-conductance). The
// positions of row e that can hold a conductance are the filled positions,
// which the row lists of the last symbolic analysis cover (pattern plus
// extra positions); without valid lists the whole row is read.
real conductance_current(integer ss, integer e, integer n, const FView<real, 2>& gm) {
  const real ve = spcial::vdcnew(e);
  real sum = ve * (e_s0::ggin(e, ss) + gm(e, e));
  const factor_lists::RowLists& rows = factor_lists::of(ss);
  if (rows.valid && rows.n == n && rows.ld == gm.extent(1)) {
    auto add = [&](const std::vector<integer>& beg, const std::vector<integer>& cols) {
      for (integer k = beg[e - 1], end = beg[e]; k < end; ++k) sum -= gm(e, cols[k]) * spcial::vdcnew(cols[k]);
    };
    add(rows.lbeg, rows.lcols);
    add(rows.ubeg, rows.ucols);
    add(rows.xbeg, rows.xcols);
  } else {
    for (integer c = 1; c <= n; ++c)
      if (c != e) sum -= gm(e, c) * spcial::vdcnew(c);
  }
  return sum;
}

}  // namespace

void istnew(const integer& ss) {
  integer m = e_s8::mxinv(ss);
  if (m <= 1 || !e_s0::idealss(ss)) return;
  const integer nb = int2::insb(ss);
  // An ideal branch with one end above the start row and one at or below
  // it lowers the row to its lower end; the scan starts again after every
  // change, until one whole scan changes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    for (integer b = 1; b <= nb; ++b) {
      if (!branches::idealbr(b, ss)) continue;
      const integer f = branches::ief(b, ss);
      const integer t = branches::iet(b, ss);
      if (f == 0 || t == 0) continue;
      const integer hi = std::max(f, t);
      const integer lo = std::min(f, t);
      if (hi >= m && lo < m) {
        m = lo;
        changed = true;
        break;
      }
    }
  }
  e_s8::mxinv(ss) = m;
}

void idlsrc(const integer& ss) {
  const integer m = e_s8::mxinv(ss);
  const integer n = e_s0::mbus(ss);
  const integer nb = int2::insb(ss);
  FView<real, 2> rdc;
  FView<logical, 2> temfil;
  e_s0::assign_rdc_ptr(ss, rdc);
  e_s0::assign_temfil_ptr(ss, temfil);
  for (integer i = m; i <= n; ++i) temp3::collap(i) = false;

  // Node-to-node entries in branch order: the eliminated node first in
  // nodev; the lower-numbered end is eliminated, except that the to-node is
  // eliminated when all its conductances lead to the from-node (or it has
  // none).
  integer k = 0;
  for (integer b = 1; b <= nb; ++b) {
    if (!branches::idealbr(b, ss)) continue;
    const integer f = branches::ief(b, ss);
    const integer g = branches::iet(b, ss);
    if (f == 0 || g == 0) continue;
    ++k;
    if (f >= m || g >= m) {
      branches::flipidlbr(b, ss) = rdc(f, g) + rdc(g, g) == 0.0 || g < f;
      if (f < m || g < m) {
        say({std::string_view("ERROR! Internal Problem in IDLSRC!")});
        say({std::string_view("BRANCH"), b, std::string_view(" AT NODES "), f, std::string_view(" AND"), g});
        karvo_quit("IDLSRC      ", 0);
      }
    }
    if (branches::flipidlbr(b, ss)) {
      ideal::nodev(k, 1) = g;
      ideal::nodev(k, 2) = f;
      ideal::clpslist(k, ss) = -b;
    } else {
      ideal::nodev(k, 1) = f;
      ideal::nodev(k, 2) = g;
      ideal::clpslist(k, ss) = b;
    }
  }
  const integer nidl = k;
  ideal::nidlbr(ss) = nidl;

  // Entries with a grounded end, in branch order.
  for (integer b = 1; b <= nb; ++b) {
    if (!branches::idealbr(b, ss)) continue;
    const integer f = branches::ief(b, ss);
    const integer g = branches::iet(b, ss);
    if (f != 0 && g != 0) continue;
    ++k;
    ideal::nodev(k, 1) = f;
    ideal::nodev(k, 2) = g;
    if (f != 0) {
      ideal::clpslist(k, ss) = b;
      branches::flipidlbr(b, ss) = false;
    } else {
      ideal::clpslist(k, ss) = -b;
      branches::flipidlbr(b, ss) = true;
    }
  }
  const integer gidl = k;
  ideal::gidlbr(ss) = gidl;

  // Collapse of the node-to-node entries whose rows are refactorized. The
  // entries above the start row keep their rows, but their node merges are
  // followed too, so that a branch closing a loop among them is left out of
  // the constraints again, as when its rows were collapsed (no ideal branch
  // has one end on each side of the start row, so the merges of the two
  // groups never meet).
  for (k = 1; k <= nidl; ++k) {
    const integer j = ideal::nodev(k, 1);
    const integer l = ideal::nodev(k, 2);
    if (j == l) {  // the branch closes a loop of ideal branches
      ideal::clpslist(k, ss) = 0;
      if (j >= m) sctest(ss);
      continue;
    }
    if (j >= m && l >= m) {
      for (integer c = 1; c <= n; ++c) {
        rdc(l, c) += rdc(j, c);
        if (temfil(j, c)) temfil(l, c) = true;
        rdc(j, c) = 0.0;
        temfil(j, c) = false;
      }
      rdc(j, l) = -1.0;
      rdc(j, j) = 1.0;
      temfil(j, l) = true;
      temfil(j, j) = true;
      temp3::collap(j) = true;
    }
    for (integer e = k + 1; e <= gidl; ++e)
      for (integer p = 1; p <= 2; ++p)
        if (ideal::nodev(e, p) == j) ideal::nodev(e, p) = l;
  }

  // Collapse of the grounded entries: the node's row fixes its voltage.
  for (k = nidl + 1; k <= gidl; ++k) {
    const integer node = ideal::nodev(k, 1) + ideal::nodev(k, 2);
    if (node < m) continue;  // also a branch from ground to ground
    if (temp3::collap(node)) {  // a second ideal path from the node's group to ground
      ideal::clpslist(k, ss) = 0;
      sctest(ss);
      continue;
    }
    for (integer c = 1; c <= n; ++c) {
      rdc(node, c) = 0.0;
      temfil(node, c) = false;
    }
    rdc(node, node) = 1.0;
    temfil(node, node) = true;
    temp3::collap(node) = true;
  }
}

void sctest(const integer& ss) {
  const integer nb = int2::insb(ss);
  integer c = 0;
  for (integer b = 1; b <= nb; ++b) {
    if (!branches::idealbr(b, ss)) continue;
    if (c + 1 > ndde::nd15) {
      say({std::string_view("Temporary dimension exceeded")});
      karvo_quit("SCTEST      ", 0);
    }
    ++c;
    ideal::nodev1(c, 1) = branches::ief(b, ss);
    ideal::nodev1(c, 2) = branches::iet(b, ss);
    ideal::vsrc(c) = branches::source(b, ss);
  }

  // Pruning: the last entry is removed when one of its ends is an end of no
  // other entry, else moved to the front; when as many successive rotations
  // as there are entries remove nothing, what remains are the loops of
  // ideal branches and the paths between them (ground counting as a node).
  auto shared = [&](integer node, integer except) {
    for (integer e = 1; e <= c; ++e)
      if (e != except && (ideal::nodev1(e, 1) == node || ideal::nodev1(e, 2) == node)) return true;
    return false;
  };
  integer rotations = 0;
  while (c > 0 && rotations < c) {
    if (!shared(ideal::nodev1(c, 1), c) || !shared(ideal::nodev1(c, 2), c)) {
      --c;
      rotations = 0;
      continue;
    }
    const integer n1 = ideal::nodev1(c, 1);
    const integer n2 = ideal::nodev1(c, 2);
    const logical src = ideal::vsrc(c);
    for (integer e = c; e > 1; --e) {
      ideal::nodev1(e, 1) = ideal::nodev1(e - 1, 1);
      ideal::nodev1(e, 2) = ideal::nodev1(e - 1, 2);
      ideal::vsrc(e) = ideal::vsrc(e - 1);
    }
    ideal::nodev1(1, 1) = n1;
    ideal::nodev1(1, 2) = n2;
    ideal::vsrc(1) = src;
    ++rotations;
  }

  for (integer e = 1; e <= c; ++e) {
    if (!ideal::vsrc(e)) continue;
    const integer n1 = ideal::nodev1(e, 1);
    const integer n2 = ideal::nodev1(e, 2);
    say({std::string_view("Short circuited voltage source")});
    say({std::string_view("between nodes: "), n1 == n2 ? 0 : n1, std::string_view(" &"), n2,
          std::string_view(" in ss "), ss});
    karvo_quit("SCTEST      ", 0);
  }
}

void idlcur(const integer& ss, const real& w, const integer& query, real& result, const integer& chatter,
            const integer& keep) {
  if (!e_s0::idealss(ss)) return;
  const integer nb = int2::insb(ss);
  const netcol::Col<logical> idealbr = netcol::of(branches::idealbr, ss);
  integer r = 0;
  for (integer b = 1; b <= nb; ++b) {
    if (!idealbr[b]) continue;
    ideal::ibrlist(++r) = b;
    spcial::cbrnew(b) = 0.0;
  }
  if (r == 0) return;

  const integer n = e_s0::mbus(ss);
  FView<real, 2> gm;
  e_s0::assign_gm_ptr(ss, gm);
  auto touches = [&](integer b, integer node) {
    return branches::ief(b, ss) == node || branches::iet(b, ss) == node;
  };

  // Entries 1 .. u are unresolved, u + 1 .. r resolved. A node qualifies for
  // the current balance of a branch when at most `allowance` unresolved
  // branches (the branch itself included) touch it; the allowance is raised
  // once (one loop of ideal branches) when a whole round finds nothing.
  integer u = r;
  integer allowance = 1;
  integer recorded = r;
  integer stalls = 0;
  integer relaxations = 0;
  while (u > 0) {
    const integer b = ideal::ibrlist(u);
    const integer from = branches::ief(b, ss);
    const integer to = branches::iet(b, ss);
    if (from == 0 && to == 0) {  // ground to ground: carries nothing
      spcial::cbrnew(b) = 0.0;
      --u;
      allowance = 1;
      continue;
    }
    auto qualifies = [&](integer node) {
      integer count = 1;
      for (integer p = 1; p < u; ++p)
        if (touches(ideal::ibrlist(p), node)) ++count;
      return count <= allowance;
    };
    integer e = from;
    bool reversed = false;
    if (e == 0) {
      e = to;
      reversed = true;
    }
    bool ok = qualifies(e);
    if (!ok && !reversed && to != 0) {
      e = to;
      reversed = true;
      ok = qualifies(e);
    }
    if (ok) {
      real i = e_s0::ca(e) - conductance_current(ss, e, n, gm);
      for (integer k = 1, nsw = branches::nsw(ss); k <= nsw; ++k) {
        const integer sw = branches::brnsw(k, ss);
        if (branches::idealbr(sw, ss)) continue;
        const integer sf = branches::ief(sw, ss);
        const integer st = branches::iet(sw, ss);
        if (sf == e) {
          i -= branches::geq(sw, ss) * (spcial::vdcnew(e) - new_voltage(st));
        } else if (st == e) {
          i -= branches::geq(sw, ss) * (spcial::vdcnew(e) - new_voltage(sf));
        }
      }
      for (integer p = u + 1; p <= r; ++p) {
        const integer o = ideal::ibrlist(p);
        if (branches::ief(o, ss) == e) {
          i -= spcial::cbrnew(o);
        } else if (branches::iet(o, ss) == e) {
          i += spcial::cbrnew(o);
        }
      }
      if (reversed) i = -i;
      spcial::cbrnew(b) = i;
      allowance = 1;
      --u;
      continue;
    }
    // Rotate: the entry goes to the front.
    for (integer p = u; p > 1; --p) ideal::ibrlist(p) = ideal::ibrlist(p - 1);
    ideal::ibrlist(1) = b;
    if (u == recorded) {
      ++stalls;
      if (stalls >= u) {
        ++allowance;
        ++relaxations;
        stalls = 0;
        if (relaxations > 1) {
          say({std::string_view("MORE THAN "), 1, std::string_view(" LOOPS ENTIRELY ")});
          say({std::string_view("CONSISTING OF IDEAL CLOSED SWITCHES!")});
          karvo_quit("IDLCUR      ", 0);
        }
      }
    } else {
      recorded = u;
      stalls = 0;
    }
  }
  if (relaxations == 1 && recorded > 2) {
    say({std::string_view("IDLCUR: Ideal loop processing incomplete")});
    karvo_quit("IDLCUR      ", 0);
  }
  if (chatter != 0 && options::dtchatter(ss)) chatdt(ss, 3);

  if (query > 0) {
    result = spcial::cbrnew(query);
    return;
  }
  for (integer p = 1; p <= r; ++p) {
    const integer b = ideal::ibrlist(p);
    real& cbr = branches::cbr(b, ss);
    cbr += w * (spcial::cbrnew(b) - cbr);
    if (!branches::defrdbr(b, ss) && keep == 0) {
      real& ccbr = branches::ccbr(b, ss);
      ccbr = branches::ccbrd(b, ss) + w * (ccbr - branches::ccbrd(b, ss));
    }
  }
}

void report_chatter(std::string_view fmt, integer ss, integer i) { fwrite(kvoio::iout, fmt, {ss, i}); }

namespace {

// The counters of items [0, count) formed as count_chatter forms them,
// four items at a time with 256-bit operations (the wide form, see
// wide.h; the plain form takes the items one by one): the same IEEE
// operations on each lane as the scalar form. Returns the index of the
// first item not formed and sets any when a counter reached six
// alternations either way.
#if defined(__x86_64__) && defined(__GNUC__)
KARVO_WIDE integer chatter_counters_wide(const real* old_value, const real* new_value, integer* counter, integer count,
                                         real level, bool& any) {
  const __m256d lv = _mm256_set1_pd(level);
  const __m256d half_of = _mm256_set1_pd(0.5);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256i one64 = _mm256_set1_epi64x(1);
  const __m256i two64 = _mm256_set1_epi64x(2);
  const __m256i five = _mm256_set1_epi64x(5);
  const __m256i minus_five = _mm256_set1_epi64x(-5);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i far = zero;
  integer i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d o = _mm256_loadu_pd(old_value + i);
    const __m256d v = _mm256_loadu_pd(new_value + i);
    const __m256d half = _mm256_andnot_pd(sign, _mm256_sub_pd(v, _mm256_mul_pd(_mm256_add_pd(o, v), half_of)));
    const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(v, o, _CMP_GE_OQ));
    const __m256i above = _mm256_castpd_si256(_mm256_cmp_pd(half, lv, _CMP_GT_OQ));
    const __m256i c = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter + i)));
    const __m256i down_before = _mm256_cmpgt_epi64(zero, c);
    const __m256i alternates = _mm256_andnot_si256(_mm256_xor_si256(up, down_before), above);
    const __m256i step = _mm256_sub_epi64(_mm256_and_si256(up, two64), one64);
    const __m256i next = _mm256_sub_epi64(step, _mm256_and_si256(c, alternates));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter + i),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(next, low_halves)));
    far = _mm256_or_si256(far, _mm256_or_si256(_mm256_cmpgt_epi64(next, five), _mm256_cmpgt_epi64(minus_five, next)));
  }
  any = any || !_mm256_testz_si256(far, far);
  return i;
}
#endif

}  // namespace

void count_chatter(integer ss, std::string_view fmt, const real* old_value, const real* new_value, integer* counter,
                   logical* due, integer count) {
  if (count < 1) return;
  if (temp1::stabck(ss)) {
    // A half step is asked for already: every counter starts again.
    for (integer i = 0; i < count; ++i) counter[i] = 0;
    return;
  }
  // Every counter as if nothing were found; each depends on its own item
  // only. The first counter at six alternations is then the one found.
  // The mean (old + new) / 2 is formed as (old + new) * 0.5: halving is
  // exact, so both give the same bits for every value.
  const real level = int2::glvl(ss);
  integer i = 0;
  bool any = false;
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide_ops()) i = chatter_counters_wide(old_value, new_value, counter, count, level, any);
#endif
  for (; i < count; ++i) {
    const integer c = counter[i];
    const real half = std::abs(new_value[i] - (old_value[i] + new_value[i]) * 0.5);
    const integer up = static_cast<integer>(new_value[i] >= old_value[i]);
    const integer alternates =
        static_cast<integer>(half > level) & static_cast<integer>(up == static_cast<integer>(c < 0));
    const integer next = (2 * up - 1) - (c & -alternates);
    counter[i] = next;
    any = any || next >= 6 || next <= -6;
  }
  if (!any) return;
  integer f = 0;
  while (counter[f] < 6 && counter[f] > -6) ++f;
  temp1::stabck(ss) = true;
  counter[f] = 0;
  if ((outppp::pplot != 0 || nebisv3::guisoc != 0) && due[f]) {
    report_chatter(fmt, ss, f + 1);
    due[f] = false;
  }
  for (integer k = f + 1; k < count; ++k) counter[k] = 0;
}

void chatdt(const integer& ss, const integer& mode) {
  if (mode == 1) {
    count_chatter(ss, kVoltageChatterFormat, &e_s0::vdc(1, ss), &spcial::vdcnew(1), &clvi::icntv(1, ss),
                  &clvi::nchat_rep(1, ss), e_s0::mbus(ss));
  } else if (mode == 2) {
    count_chatter(ss, kCurrentChatterFormat, &branches::cbr(1, ss), &spcial::cbrnew(1), &clvi::icntbr(1, ss),
                  &clvi::brchat_rep(1, ss), int2::insb(ss));
  }
}

void intchat(const integer& ss, const integer& interpolate, const integer& remove_chatter) {
  options::interpss(ss) = interpolate == 1;
  options::rmchatter(ss) = remove_chatter == 1;
}

}  // namespace karvo
