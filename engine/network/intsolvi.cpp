// The step solution of the network: every subsystem in turn, from the
// previous step's instant to the present one.
//
// One subsystem's solution is a loop: form the injection vector (buildca),
// solve with the factors (slvnew), look for switchings inside the interval
// (interpol), accept the solution or the part of it up to a switching
// instant or the chatter half step (incalcvi), switch and refactorize there
// (switchbr, itriang), and form the trapezoidal history currents (history)
// from every accepted point from which a full step is taken. finishup keeps
// the present point as the previous point of the next step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/utilities.h"
#include "engine/network/branch_runs.h"
#include "engine/network/chatter.h"
#include "engine/network/columns.h"
#include "engine/network/factor_lists.h"
#include "engine/network/line_update.h"
#include "engine/network/network.h"
#include "engine/network/solution_check.h"
#include "engine/network/source_callback.h"
#include "engine/network/switching.h"
#include "engine/network/wide.h"
#include "engine/network/winding_history.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using netcol::Col;

// Nearest integer, halves away from zero.
// The component entry e (a thisbr value) is an AC voltage source.
inline bool is_ac_source(integer e) { return e > 0 && storage::stori(e) == vsrc_layout::kAcMarker; }

// Sets storage::this_ to the branch's owner entry, as the routines called
// back expect, and tells whether that owner is an AC voltage source.
inline bool select_owner(integer b, integer ss) {
  storage::this_ = branches::thisbr(b, ss);
  return is_ac_source(storage::this_);
}

// The first index k >= from (0-based, below count) at which a[k] or b[k] is
// set, or count when there is none; eight flags are tested at a time.
inline integer next_flagged(const logical* a, const logical* b, integer from, integer count) {
  static_assert(sizeof(logical) == 1);
  integer k = from;
  for (; k + 8 <= count; k += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if ((x | y) != 0) break;
  }
  for (; k < count; ++k)
    if (a[k] || b[k]) return k;
  return count;
}

// The first index k >= from (0-based, below count) whose owner entry
// thisbr[k] is positive, or count when there is none; four entries are
// tested at a time where the processor allows.
inline integer next_owned(const integer* thisbr, integer from, integer count) {
  integer k = from;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; k + 4 <= count; k += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thisbr + k));
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(v, zero)) != 0) break;
  }
#endif
  for (; k < count; ++k)
    if (thisbr[k] > 0) return k;
  return count;
}

// finishup's previous-point copies of the EMFs and conductances of the nb
// branches of subsystem ss, and their change flags cleared. An AC source
// under extrapolation keeps its own previous-point EMF; runs of branches
// without an owner entry are copied whole.
void keep_emfs_and_conductances(integer ss, integer nb) {
  const real* __restrict ebr = &branches::ebr(1, ss);
  real* __restrict ebrd = &branches::ebrd(1, ss);
  if (options::xterpsrc(ss)) {
    const integer* __restrict thisbr = &branches::thisbr(1, ss);
    integer j = 0;
    while (j < nb) {
      const integer e = next_owned(thisbr, j, nb);
      std::memcpy(ebrd + j, ebr + j, static_cast<std::size_t>(e - j) * sizeof(real));
      if (e < nb && !is_ac_source(thisbr[e])) ebrd[e] = ebr[e];
      j = e + 1;
    }
  } else {
    std::memcpy(ebrd, ebr, static_cast<std::size_t>(nb) * sizeof(real));
  }
  std::memcpy(&branches::geqd(1, ss), &branches::geq(1, ss), static_cast<std::size_t>(nb) * sizeof(real));
  std::memset(&branches::geqchange(1), 0, static_cast<std::size_t>(nb) * sizeof(logical));
}

// Calls part(has_l, has_c), each std::true_type or std::false_type, for a
// branch of kind 0 .. 3 (bits 0 and 1: its inductive and capacitive parts)
// and returns true; returns false for any other kind.
template <class Part>
[[gnu::always_inline]] inline bool by_parts(std::uint8_t kind, Part&& part) {
  using no = std::false_type;
  using yes = std::true_type;
  switch (kind) {
    case 0:
      part(no{}, no{});
      return true;
    case 1:
      part(yes{}, no{});
      return true;
    case 2:
      part(no{}, yes{});
      return true;
    case 3:
      part(yes{}, yes{});
      return true;
    default:
      return false;
  }
}

// m: the lanes of four kinds k[0 .. 3] that are of kind `of`.
[[gnu::always_inline]] inline void lanes_of_kind(Mask4& m, const std::uint8_t* k, std::uint8_t of) {
  m = Mask4{k[0] == of ? -1LL : 0LL, k[1] == of ? -1LL : 0LL, k[2] == of ? -1LL : 0LL, k[3] == of ? -1LL : 0LL};
}

// The flags of branches in one byte each: bit 0 an inductive part, bit
// 1 a capacitive part, bit 2 a source, an ideal branch or a model (the
// branch pass's general form), bit 3 a model (the history's). The flags
// are 0 or 1 bytes, so eight branches are formed at a time in a 64-bit
// word without carries between them.
struct FlagTables {
  const logical* inductor;
  const logical* capacitr;
  const logical* source;
  const logical* idealbr;
  const logical* defrdbr;

  // The flags of branches j .. j + 7 (0-based), branch j in the lowest byte.
  std::uint64_t word(integer j) const {
    static_assert(sizeof(logical) == 1);
    auto at = [j](const logical* p) {
      std::uint64_t x = 0;
      std::memcpy(&x, p + j, 8);
      return x;
    };
    const std::uint64_t d = at(defrdbr);
    return at(inductor) | (at(capacitr) << 1) | ((at(source) | at(idealbr) | d) << 2) | (d << 3);
  }
  // The flags of branch j.
  std::uint8_t byte(integer j) const {
    return static_cast<std::uint8_t>(inductor[j] | (capacitr[j] << 1) | ((source[j] | idealbr[j] | defrdbr[j]) << 2) |
                                     (defrdbr[j] << 3));
  }
};

FlagTables flag_tables(integer ss) {
  return FlagTables{&branches::inductor(1, ss), &branches::capacitr(1, ss), &branches::source(1, ss),
                    &branches::idealbr(1, ss), &branches::defrdbr(1, ss)};
}

// The flags of the n branches of t into k[0 .. n - 1].
void form_flags(integer n, const FlagTables& t, std::uint8_t* k) {
  integer j = 0;
  for (; j + 8 <= n; j += 8) {
    const std::uint64_t x = t.word(j);
    std::memcpy(k + j, &x, 8);
  }
  for (; j < n; ++j) k[j] = t.byte(j);
}

// Whether the flags of the n branches of t are those kept, compared eight
// branches at a time as they are formed.
bool same_flags(integer n, const FlagTables& t, const std::uint8_t* kept) {
  integer j = 0;
  for (; j + 8 <= n; j += 8) {
    std::uint64_t x = 0;
    std::memcpy(&x, kept + j, 8);
    if (x != t.word(j)) return false;
  }
  for (; j < n; ++j)
    if (kept[j] != t.byte(j)) return false;
  return true;
}

// A stretch of branches [begin, end) (0-based) that a sweep takes in one
// way: code 0 each branch by itself; 2, 3, 6 and 7 four neighbours at a
// time, of kind 1, of kind 2, of kinds 0, 1 and 2 mixed, of kind 0; 4 and
// 5 the next group of four of kind 1 or kind 2 from anywhere (at the
// place of its last branch, end = begin + 1).
struct Segment {
  integer begin = 0;
  integer end = 0;
  std::uint8_t code = 0;
  bool operator==(const Segment&) const = default;
};

// The record of one subsystem's branches by kind (branch_runs.h); branch
// j at index j - 1 throughout.
struct Runs {
  bool valid = false;
  integer nb = 0;
  const logical* tables = nullptr;  // the subsystem's column when formed
  bool extrapolated = false;        // options::xterpsrc when formed
  std::vector<std::uint8_t> flags;  // as form_flags forms them
  // The kinds: bits 0 and 1 the inductive and capacitive parts, bit 2 for
  // the branch pass a source, an ideal branch or a model, for the history
  // a model.
  std::vector<std::uint8_t> pass, history;
  // The branches four at a time: for the history every branch of kind 0,
  // 1 or 2, for the last acceptance those without an arrester and, with AC
  // sources extrapolated, without an owner entry. Four neighbours of one
  // kind, or of kinds 0, 1 and 2 mixed, are taken where the sweep meets
  // them (segments of codes 2, 3, 7 and 6). The rest of kinds 1 and 2, in
  // branch order, are taken in groups of four wherever they lie (groups[0]
  // kind 1, groups[1] kind 2), each where the sweep meets its last branch
  // (a segment of code 4 or 5). Every other branch is taken by itself
  // (segments of code 0).
  std::vector<integer> history_groups[2], pass_groups[2];
  std::vector<Segment> history_segments, pass_segments;
  // The history's node sums: the branches with a history (kinds 1 to 3)
  // at each node, in branch order, +(j + 1) where branch j leaves the
  // node and -(j + 1) where it enters it, for the nodes 1 .. sum_nodes
  // four at a time: entry t of the node 4q + l + 1 (l = 0 .. 3) at
  // sum_branch[sum_start[q] + 4t + l] (branch index at sum_index there),
  // t = 0 .. sum_depth[q] - 1, those past the node's last entry 0 (index 0).
  integer sum_nodes = 0;
  std::vector<integer> sum_depth, sum_start, sum_branch, sum_index;

  bool operator==(const Runs&) const = default;
};

std::vector<Runs>& runs_records() {
  static std::vector<Runs> records;
  return records;
}

// The groups of four (Runs) of the branches j (0-based) of kind 1 and
// kind 2 for which take(j) holds: neighbours first (of one kind, or of
// kinds 0, 1 and 2 mixed), then the rest of kinds 1 and 2 four at a time
// wherever they lie.
template <class Take>
void form_groups(integer nb, const std::uint8_t* kind, Take&& take, std::vector<integer> (&groups)[2],
                 std::vector<Segment>& segments) {
  static std::vector<std::uint8_t> grouped;
  grouped.assign(static_cast<std::size_t>(nb), 0);
  groups[0].clear();
  groups[1].clear();
  auto part = [&](integer i) { return i < nb && (kind[i] == 1 || kind[i] == 2) && take(i); };
  auto mix = [&](integer i) { return i < nb && kind[i] <= 2 && take(i); };
  integer j = 0;
  while (j < nb) {
    if (mix(j) && mix(j + 1) && mix(j + 2) && mix(j + 3)) {
      const bool same = kind[j] == kind[j + 1] && kind[j] == kind[j + 2] && kind[j] == kind[j + 3];
      grouped[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(!same ? 6 : kind[j] == 0 ? 7 : 1 + kind[j]);
      for (integer i = j + 1; i < j + 4; ++i) grouped[static_cast<std::size_t>(i)] = 1;
      j += 4;
    } else {
      if (part(j)) groups[kind[j] - 1].push_back(j);
      ++j;
    }
  }
  for (int g = 0; g < 2; ++g) {
    std::vector<integer>& rest = groups[g];
    rest.resize(rest.size() / 4 * 4);
    for (std::size_t q = 0; q < rest.size(); ++q)
      grouped[static_cast<std::size_t>(rest[q])] = q % 4 == 3 ? static_cast<std::uint8_t>(4 + g) : 1;
  }
  // The segments: neighbouring fours of one code and neighbouring branches
  // taken by themselves joined; the branches of the groups from anywhere
  // other than the last of each left out.
  segments.clear();
  for (integer i = 0; i < nb;) {
    const std::uint8_t c = grouped[static_cast<std::size_t>(i)];
    const integer step = c == 0 || c == 4 || c == 5 ? 1 : 4;
    if (c == 1) {
      ++i;
      continue;
    }
    if (c != 4 && c != 5 && !segments.empty() && segments.back().code == c && segments.back().end == i)
      segments.back().end = i + step;
    else
      segments.push_back(Segment{i, i + step, c});
    i += step;
  }
}

// The sweep of the branches j = 0 .. nb - 1 by the segments of a record
// (Runs): one(j) for a branch taken by itself, four(idx, inductive, next)
// for four branches idx[0 .. 3] of kind 1 (inductive std::true_type) or 2
// (std::false_type), neighbours (next std::true_type) or anywhere,
// mixed(j) for the four neighbours j .. j + 3 of kinds 0, 1 and 2 mixed
// and plain4(j) for the four neighbours j .. j + 3 of kind 0.
// Without Grouped, one(j) for every branch.
template <bool Grouped, class One, class Four, class Mixed, class Plain4>
[[gnu::always_inline]] inline void sweep(integer nb, const std::vector<Segment>& segments,
                                         const std::vector<integer> (&groups)[2], One&& one, Four&& four,
                                         Mixed&& mixed, Plain4&& plain4) {
  using no = std::false_type;
  using yes = std::true_type;
  if constexpr (!Grouped) {
    for (integer j = 0; j < nb; ++j) one(j);
  } else {
    const integer* next_group[2] = {groups[0].data(), groups[1].data()};
    for (const Segment& g : segments) {
      const integer e = g.end;
      switch (g.code) {
        case 0:
          for (integer j = g.begin; j < e; ++j) one(j);
          break;
        case 2:
          for (integer j = g.begin; j < e; j += 4) {
            const integer idx[4] = {j, j + 1, j + 2, j + 3};
            four(idx, yes{}, yes{});
          }
          break;
        case 3:
          for (integer j = g.begin; j < e; j += 4) {
            const integer idx[4] = {j, j + 1, j + 2, j + 3};
            four(idx, no{}, yes{});
          }
          break;
        case 4:
          four(next_group[0], yes{}, no{});
          next_group[0] += 4;
          break;
        case 5:
          four(next_group[1], no{}, no{});
          next_group[1] += 4;
          break;
        case 6:
          for (integer j = g.begin; j < e; j += 4) mixed(j);
          break;
        case 7:
          for (integer j = g.begin; j < e; j += 4) plain4(j);
          break;
        default:
          break;
      }
    }
  }
}

// The history's node lists of r (Runs) from the branches' history kinds
// and end nodes.
void form_node_lists(Runs& r, integer nb, const integer* ief, const integer* iet) {
  integer nodes = 0;
  for (integer j = 0; j < nb; ++j) nodes = std::max({nodes, ief[j], iet[j]});
  auto has_history = [&](integer j) {
    const std::uint8_t k = r.history[static_cast<std::size_t>(j)];
    return k >= 1 && k <= 3;
  };
  // Each node's entries in branch order: those of node i + 1 at
  // entries[first[i] .. first[i + 1] - 1] (work tables kept between
  // formings, so that a factorization does not allocate them again).
  static std::vector<integer> first, fill, entries;
  first.assign(static_cast<std::size_t>(nodes) + 1, 0);
  for (integer j = 0; j < nb; ++j) {
    if (!has_history(j)) continue;
    if (ief[j] > 0) ++first[static_cast<std::size_t>(ief[j])];
    if (iet[j] > 0) ++first[static_cast<std::size_t>(iet[j])];
  }
  for (std::size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  entries.resize(static_cast<std::size_t>(first.back()));
  fill.assign(first.begin(), first.end() - 1);
  for (integer j = 0; j < nb; ++j) {
    if (!has_history(j)) continue;
    if (ief[j] > 0) entries[static_cast<std::size_t>(fill[static_cast<std::size_t>(ief[j] - 1)]++)] = j + 1;
    if (iet[j] > 0) entries[static_cast<std::size_t>(fill[static_cast<std::size_t>(iet[j] - 1)]++)] = -(j + 1);
  }
  auto count = [&](integer i) { return i < nodes ? first[static_cast<std::size_t>(i) + 1] - first[static_cast<std::size_t>(i)] : 0; };
  r.sum_nodes = nodes;
  const integer fours = (nodes + 3) / 4;
  r.sum_depth.assign(static_cast<std::size_t>(fours), 0);
  r.sum_start.assign(static_cast<std::size_t>(fours), 0);
  r.sum_branch.clear();
  for (integer q = 0; q < fours; ++q) {
    integer depth = 0;
    for (integer i = 4 * q; i < 4 * q + 4; ++i) depth = std::max(depth, count(i));
    r.sum_depth[static_cast<std::size_t>(q)] = depth;
    r.sum_start[static_cast<std::size_t>(q)] = static_cast<integer>(r.sum_branch.size());
    for (integer t = 0; t < depth; ++t)
      for (integer i = 4 * q; i < 4 * q + 4; ++i)
        r.sum_branch.push_back(t < count(i) ? entries[static_cast<std::size_t>(first[static_cast<std::size_t>(i)] + t)] : 0);
  }
  r.sum_index.resize(r.sum_branch.size());
  for (std::size_t k = 0; k < r.sum_branch.size(); ++k)
    r.sum_index[k] = r.sum_branch[k] == 0 ? 0 : std::abs(r.sum_branch[k]) - 1;
}

void form_runs(Runs& r, integer ss, integer nb) {
  const integer* iorv = &int1::iorv(1, ss);
  const integer* thisbr = &branches::thisbr(1, ss);
  r.nb = nb;
  r.tables = &branches::inductor(1, ss);
  r.extrapolated = options::xterpsrc(ss);
  r.flags.resize(static_cast<std::size_t>(nb));
  form_flags(nb, flag_tables(ss), r.flags.data());
  const std::uint8_t* f = r.flags.data();
  r.pass.resize(static_cast<std::size_t>(nb));
  r.history.resize(static_cast<std::size_t>(nb));
  for (integer j = 0; j < nb; ++j) {
    r.pass[static_cast<std::size_t>(j)] = f[j] & 7;
    r.history[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>((f[j] & 3) | ((f[j] >> 1) & 4));
  }
  form_groups(nb, r.history.data(), [](integer) { return true; }, r.history_groups, r.history_segments);
  const bool extrapolated = r.extrapolated;
  form_groups(nb, r.pass.data(), [&](integer j) { return iorv[j] != 5 && (!extrapolated || thisbr[j] <= 0); },
              r.pass_groups, r.pass_segments);
  form_node_lists(r, nb, &branches::ief(1, ss), &branches::iet(1, ss));
  r.valid = true;
}

// The record of subsystem ss with nb >= 1 branches, formed again when a
// factorization or anything else may have changed it.
const Runs& runs_of(integer ss, integer nb) {
  std::vector<Runs>& records = runs_records();
  const auto at = static_cast<std::size_t>(ss - 1);
  if (records.size() <= at) records.resize(at + 1);
  Runs& r = records[at];
  // The flags are compared on every use (a model may set its branch's
  // source flag on any step); the kinds and groups are formed again only
  // when they differ.
  const FlagTables flags = flag_tables(ss);
  if (!r.valid || r.nb != nb || r.tables != flags.inductor || r.extrapolated != options::xterpsrc(ss) ||
      !same_flags(nb, flags, r.flags.data())) {
    form_runs(r, ss, nb);
    return r;
  }
#ifdef KARVO_CHECKED_TABLES
  // What the groups also rest on (arresters, owners) changed without a
  // change of the flags: a fault of whatever changed it, stopped here.
  static Runs fresh;
  form_runs(fresh, ss, nb);
  if (!(fresh == r)) {
    say({std::string_view("KARVO: Branch groups changed with the same branch flags in subsystem"), ss});
    karvo_quit("INTSOLVI", 0);
  }
#endif
  return r;
}

// A work table for the n new node voltages of a subsystem and ground, at
// indices 1 .. n and 0 (grown when a subsystem has more nodes than any
// before, so not in the steady state of a run).
real* grounded_voltages(integer n) {
  static std::vector<real> v(1, 0.0);
  if (v.size() < static_cast<std::size_t>(n) + 1) v.resize(static_cast<std::size_t>(n) + 1, 0.0);
  return v.data();
}

// Voltage of node i of a node vector, ground reading 0.
inline real at_node(const Col<real>& v, integer i) { return i == 0 ? 0.0 : v[i]; }

void transformer_misalignment(std::string_view routine) {
  write_free(kvoio::iout, {std::string_view("ERROR during solution of transformers!")});
  write_free(kvoio::iout, {std::string_view("Transformer Subsystem Numbers are mis-aligned!")});
  karvo_quit(routine, 0);
}

// The coupled-winding sets of subsystem ss, in set order; stops when more
// sets name the subsystem than numt(ss).
template <class F>
void for_each_winding_set(integer ss, std::string_view routine, F&& body) {
  integer count = 0;
  for (integer k = 1; k <= e_s5::jset; ++k) {
    if (std::abs(e_s5tap::tss(k)) != ss) continue;
    if (++count > e_s5::numt(ss)) transformer_misalignment(routine);
    body(k);
  }
}

// Forward and back substitution with the factors of subsystem ss: y holds
// the right-hand side (destroyed), x receives the solution. With rhs given
// (not null), y receives its copy during the sweep: rhs[i - 1] is node i.
void substitute(integer ss, integer n, const Col<real>& yc, const Col<real>& xc, const real* rhs = nullptr) {
  const factor_lists::RowLists& rows = factor_lists::of(ss);
  const integer* __restrict lbeg = rows.lbeg.data();
  const integer* __restrict lcols = rows.lcols.data();
  const real* __restrict lval = rows.lval.data();
  const integer* __restrict ubeg = rows.ubeg.data();
  const integer* __restrict ucols = rows.ucols.data();
  const real* __restrict uval = rows.uval.data();
  const real* __restrict dinv = rows.dinv.data();
  // Node i of the vectors at y[i - 1] and x[i - 1]: two separate tables.
  real* __restrict y = &yc[1];
  real* __restrict x = &xc[1];
  if (rhs != nullptr && !rows.tridiagonal)
    for (integer i = 0; i < n; ++i) y[i] = rhs[i];
  const real* b = rhs != nullptr ? rhs : y;  // may be y itself
  if (rows.tridiagonal) {
    // The same operations over the contiguous sub- and super-diagonal
    // (entry o - 1 of lval couples rows o + 1 and o, of uval rows o and
    // o + 1), the value just formed carried in a register.
    //
    // Each row's sum starts from 0.0, so a row computes b - (0.0 + p) for
    // the product p. That equals b - p except in the sign of a zero result
    // (p = -0 and b = -0), so the sweeps subtract the product directly,
    // which takes the addition off the chain that carries each value to
    // the next row, and form a row again with the addition whenever its
    // value is zero or not a number. The values are the same to the bit.
    real prev = b[0] * dinv[0];
    y[0] = prev;
    for (integer o = 1; o < n; ++o) {
      const real p = lval[o - 1] * prev;
      real v = (b[o] - p) * dinv[o];
      if (!(std::abs(v) > 0.0)) [[unlikely]]
        v = (b[o] - (0.0 + p)) * dinv[o];
      prev = v;
      y[o] = v;
    }
    x[n - 1] = y[n - 1];
    real next = x[n - 1];
    for (integer o = n - 1; o >= 1; --o) {
      const real p = uval[o - 1] * next;
      real v = y[o - 1] - p;
      if (!(std::abs(v) > 0.0)) [[unlikely]]
        v = y[o - 1] - (0.0 + p);
      next = v;
      x[o - 1] = v;
    }
    return;
  }
  for (integer o = 1; o < n; ++o) {
    y[o - 1] *= dinv[o - 1];
    real sum = 0.0;
    for (integer k = lbeg[o], e = lbeg[o + 1]; k < e; ++k) sum += lval[k] * y[lcols[k] - 1];
    y[o] -= sum;
  }
  y[n - 1] *= dinv[n - 1];
  x[n - 1] = y[n - 1];
  for (integer o = n - 1; o >= 1; --o) {
    real sum = 0.0;
    for (integer k = ubeg[o - 1], e = ubeg[o]; k < e; ++k) sum += uval[k] * x[ucols[k] - 1];
    x[o - 1] = y[o - 1] - sum;
  }
}

// Energy absorbed by a surge arrester branch since its last update, from
// the accepted branch voltage and current (block at stor(base ...)).
void arrester_energy(integer b, integer ss) {
  storage::this_ = branches::thisbr(b, ss);
  const integer base = storage::stori(storage::this_ + 1);
  real& last_update = e_s2::stor(base + 2);
  const real t = int1::solution_time;
  if (last_update > t) last_update = t;
  if (nint(e_s2::stor(base + 3)) == 1) {
    const integer p = nint(e_s2::stor(base + 1));
    const integer f = branches::ief(b, ss);
    const integer q = branches::iet(b, ss);
    const real v = (f == 0 ? 0.0 : e_s0::vdc(f, ss)) - (q == 0 ? 0.0 : e_s0::vdc(q, ss));
    const real i = branches::cbr(b, ss);
    real& energy = e_s2::stor(p);
    real& i_prev = e_s2::stor(p - 2);
    real& v_prev = e_s2::stor(p - 1);
    energy += (t - last_update) * 250.0 * std::abs((v_prev + v) * (i + i_prev));
    i_prev = i;
    v_prev = v;
  }
  last_update = t;
}

// The branch currents of one solve of subsystem ss and, for the point
// reached, the branch history values (incalcvi's branch loop). The choices
// that hold for the whole solve (interpolated, at a switching instant, the
// step start again, the step's last acceptance, chatter detection there)
// are template arguments, so that the loop carries no test of them; the
// arithmetic of every branch is the same in every form.
//
// At the step's last acceptance with chatter detection (Chatter) the pass
// ends with the current chatter count (chatdt mode 2) and the acceptance of
// the new currents; when asked (Keep) it also makes finishup's
// previous-point copies (for an ideal branch its current
// source is kept after idlcur, which still changes it). Each
// branch's values depend only on its own earlier values, and what runs
// between the pass and finishup (the coupled windings, idlcur) reads none
// of the copied values of a branch that is not ideal, so every value is
// the one the separate passes give.
template <bool Interp, bool Instant, bool Start, bool Chatter, bool Keep, bool Grouped = false>
[[gnu::always_inline]] inline void branch_pass_body(integer ss, real s, real w, integer interp, integer start,
                                                    integer instant, const real* grounded) {
  static_assert(!Keep || (!Instant && !Start), "the last acceptance is no instant and no step start");
  const integer nb = int2::insb(ss);
  if (nb < 1) return;
  const integer* __restrict ief = &branches::ief(1, ss);
  const integer* __restrict iet = &branches::iet(1, ss);
  const logical* __restrict source = &branches::source(1, ss);
  const logical* __restrict idealbr = &branches::idealbr(1, ss);
  const logical* defrdbr = &branches::defrdbr(1, ss);
  const logical* __restrict inductor = &branches::inductor(1, ss);
  const logical* __restrict capacitr = &branches::capacitr(1, ss);
  const integer* __restrict thisbr = &branches::thisbr(1, ss);
  const real* __restrict geq = &branches::geq(1, ss);
  real* cbr = &branches::cbr(1, ss);
  real* ccbr = &branches::ccbr(1, ss);
  real* ccbrd = &branches::ccbrd(1, ss);
  real* ebrd = &branches::ebrd(1, ss);
  const real* ebr = &branches::ebr(1, ss);
  const real* __restrict rlg = &branches::rlg(1, ss);
  const real* __restrict rcg = &branches::rcg(1, ss);
  const real* __restrict rcl = &branches::rcl(1, ss);
  const real* __restrict rsc = &branches::rsc(1, ss);
  const real* __restrict rsl = &branches::rsl(1, ss);
  real* __restrict ccl = &branches::ccl(1, ss);
  const real* __restrict ccld = &branches::ccld(1, ss);
  real* __restrict ccc = &branches::ccc(1, ss);
  const real* __restrict cccd = &branches::cccd(1, ss);
  real* __restrict v12l = &branches::v12l(1, ss);
  real* __restrict v20l = &branches::v20l(1, ss);
  const integer* __restrict iorv = &int1::iorv(1, ss);
  logical* geqchange = &branches::geqchange(1);
  real* __restrict cbrnew = &spcial::cbrnew(1);
  integer* __restrict icntbr = &clvi::icntbr(1, ss);
  logical* __restrict brchat_rep = &clvi::brchat_rep(1, ss);
  // Node voltages with ground (node 0) reading 0.
  auto at = [grounded](integer i) { return grounded[i]; };
  const bool ac_extrapolation = options::xterpsrc(ss);
  // cbr, ccbr and ebrd are read by the routines called from the loop too,
  // so only the tables nothing else touches here are marked unaliased.

  // A branch with a source, an ideal one or one defined by a model.
  auto general = [&](integer j) {
    real e = 0.0;
    if (source[j]) {
      const integer b = j + 1;
      const integer ac = select_owner(b, ss) ? 1 : 0;
      // An AC source under extrapolation keeps the EMF of the accepted
      // point as its previous-point value.
      if (!Start && !Instant && ac != 0 && ac_extrapolation)
        ebrd[j] = Interp ? ebrd[j] + w * (ebr[j] - ebrd[j]) : ebr[j];
      e = karvo_gete(b, ss, instant, ac, interp, 0, start, s);
    }
    if (!idealbr[j]) {
      const real u = at(ief[j]) - at(iet[j]) + e;
      // karvo_geti, inline for the branches not defined by a model.
      const real i = defrdbr[j] ? karvo_geti(j + 1, ss, instant, interp, start, s)
                     : Start    ? (geqchange[j] ? ccbr[j] : ccbrd[j])
                                : ccbr[j];
      const real c = geq[j] * u + i;
      if constexpr (Chatter) {
        cbrnew[j] = c;
      } else if constexpr (Interp) {
        cbr[j] += w * (c - cbr[j]);
      } else {
        cbr[j] = c;
      }
      if (!defrdbr[j]) {
        if constexpr (!Instant) ccbr[j] = ccbrd[j] + w * (ccbr[j] - ccbrd[j]);
        if (inductor[j]) {
          const real vl = rlg[j] * u - rsc[j] * ccl[j] + rcl[j] * ccc[j];
          v12l[j] = Interp ? v12l[j] + w * (vl - v12l[j]) : vl;
          if constexpr (!Instant) ccl[j] = ccld[j] + w * (ccl[j] - ccld[j]);
        }
        if (capacitr[j]) {
          const real vc = rcg[j] * u + rcl[j] * ccl[j] - rsl[j] * ccc[j];
          v20l[j] = Interp ? v20l[j] + w * (vc - v20l[j]) : vc;
          if constexpr (!Instant) ccc[j] = cccd[j] + w * (ccc[j] - cccd[j]);
        }
      }
    }
    // On the last acceptance with chatter detection the arrester takes the
    // previous accepted current: cbr is accepted after the pass.
    if (iorv[j] == 5) arrester_energy(j + 1, ss);
    if constexpr (Keep) {
      if (!idealbr[j]) ccbrd[j] = ccbr[j];
    }
  };

  // Any other branch: no EMF, its current source its own (ccbr), its
  // inductive and capacitive parts as its kind says (the same operations
  // as the general form takes for it).
  auto plain = [&](integer j, auto has_l, auto has_c) __attribute__((always_inline)) {
    const real u = at(ief[j]) - at(iet[j]) + 0.0;
    const real i = Start ? (geqchange[j] ? ccbr[j] : ccbrd[j]) : ccbr[j];
    const real c = geq[j] * u + i;
    if constexpr (Chatter) {
      cbrnew[j] = c;
    } else if constexpr (Interp) {
      cbr[j] += w * (c - cbr[j]);
    } else {
      cbr[j] = c;
    }
    if constexpr (!Instant) ccbr[j] = ccbrd[j] + w * (ccbr[j] - ccbrd[j]);
    if constexpr (decltype(has_l)::value) {
      const real vl = rlg[j] * u - rsc[j] * ccl[j] + rcl[j] * ccc[j];
      v12l[j] = Interp ? v12l[j] + w * (vl - v12l[j]) : vl;
      if constexpr (!Instant) ccl[j] = ccld[j] + w * (ccl[j] - ccld[j]);
    }
    if constexpr (decltype(has_c)::value) {
      const real vc = rcg[j] * u + rcl[j] * ccl[j] - rsl[j] * ccc[j];
      v20l[j] = Interp ? v20l[j] + w * (vc - v20l[j]) : vc;
      if constexpr (!Instant) ccc[j] = cccd[j] + w * (ccc[j] - cccd[j]);
    }
    if (iorv[j] == 5) arrester_energy(j + 1, ss);
    if constexpr (Keep) ccbrd[j] = ccbr[j];
  };

  // The kind of every branch from its flags (formed when they change).
  const Runs& runs = runs_of(ss, nb);
  const std::uint8_t* kind = runs.pass.data();
  // Four plain branches of the same kind, all inductive only or all
  // capacitive only, no arrester and no owner that could be an AC source,
  // on the step's last acceptance without interpolation (the acceptance of
  // every step without switching), in the wide form only (Grouped): the
  // operations of plain() on four lanes, each lane the same IEEE
  // operations in the same order. The four are the branches idx[0 .. 3],
  // neighbours (next) or anywhere.
  auto four = [&](const integer* idx, auto has_l, auto next) __attribute__((always_inline)) {
    const Items4<decltype(next)::value> items{idx};
    auto ld = [&](Real4& v, const real* p) __attribute__((always_inline)) { items.load(v, p); };
    auto st = [&](real* p, const Real4& v) __attribute__((always_inline)) { items.store(p, v); };
    Real4 u = {at(ief[idx[0]]) - at(iet[idx[0]]), at(ief[idx[1]]) - at(iet[idx[1]]),
               at(ief[idx[2]]) - at(iet[idx[2]]), at(ief[idx[3]]) - at(iet[idx[3]])};
    const Real4 zero = {0.0, 0.0, 0.0, 0.0};
    u = u + zero;
    Real4 g, cb, cbd, l, k, r, a, b;
    ld(g, geq);
    ld(cb, ccbr);
    st(Chatter ? cbrnew : cbr, g * u + cb);
    ld(cbd, ccbrd);
    const Real4 cb_new = cbd + w * (cb - cbd);
    st(ccbr, cb_new);
    st(ccbrd, cb_new);
    ld(l, ccl);
    ld(k, ccc);
    ld(r, rcl);
    if constexpr (decltype(has_l)::value) {
      ld(a, rlg);
      ld(b, rsc);
      st(v12l, a * u - b * l + r * k);
      ld(a, ccld);
      st(ccl, a + w * (l - a));
    } else {
      ld(a, rcg);
      ld(b, rsl);
      st(v20l, a * u + r * l - b * k);
      ld(a, cccd);
      st(ccc, a + w * (k - a));
    }
  };
  // The branch voltages u and currents of four neighbouring branches j ..
  // j + 3 and their current sources accepted, as four() forms them.
  auto currents4 = [&](integer j, Real4& u) __attribute__((always_inline)) {
    u = Real4{at(ief[j]) - at(iet[j]), at(ief[j + 1]) - at(iet[j + 1]), at(ief[j + 2]) - at(iet[j + 2]),
              at(ief[j + 3]) - at(iet[j + 3])};
    const Real4 zero = {0.0, 0.0, 0.0, 0.0};
    u = u + zero;
    Real4 g, cb, cbd;
    load4(g, geq + j);
    load4(cb, ccbr + j);
    store4((Chatter ? cbrnew : cbr) + j, g * u + cb);
    load4(cbd, ccbrd + j);
    const Real4 cb_new = cbd + w * (cb - cbd);
    store4(ccbr + j, cb_new);
    store4(ccbrd + j, cb_new);
  };
  // Four neighbouring branches j .. j + 3 as four() takes them, each
  // without an inductive or capacitive part, or with one of them, the
  // kinds mixed: both parts formed on every lane, each lane keeping the
  // part its kind has (the other part's values stay as they were, as
  // plain() leaves them).
  auto mixed = [&](integer j) __attribute__((always_inline)) {
    Mask4 is_l, is_c;
    lanes_of_kind(is_l, kind + j, 1);
    lanes_of_kind(is_c, kind + j, 2);
    Real4 u, l, k, r, a, b, old;
    currents4(j, u);
    load4(l, ccl + j);
    load4(k, ccc + j);
    load4(r, rcl + j);
    load4(a, rlg + j);
    load4(b, rsc + j);
    load4(old, v12l + j);
    store4(v12l + j, is_l ? a * u - b * l + r * k : old);
    load4(a, ccld + j);
    store4(ccl + j, is_l ? a + w * (l - a) : l);
    load4(a, rcg + j);
    load4(b, rsl + j);
    load4(old, v20l + j);
    store4(v20l + j, is_c ? a * u + r * l - b * k : old);
    load4(a, cccd + j);
    store4(ccc + j, is_c ? a + w * (k - a) : k);
  };
  // Four neighbouring branches j .. j + 3 with neither part, as four()
  // takes them.
  auto plain4 = [&](integer j) __attribute__((always_inline)) {
    Real4 u;
    currents4(j, u);
  };
  // Every branch's values depend only on its own earlier values, so the
  // order in which the sweep takes the branches does not matter.
  sweep<Grouped && Keep && !Interp>(
      nb, runs.pass_segments, runs.pass_groups,
      [&](integer j) __attribute__((always_inline)) {
        if (!by_parts(kind[j], [&](auto has_l, auto has_c) __attribute__((always_inline)) { plain(j, has_l, has_c); }))
          general(j);
      },
      four, mixed, plain4);
  // The rest of finishup's previous-point copies, for every branch (no
  // branch's pass reads another branch's copies).
  if constexpr (Keep) keep_emfs_and_conductances(ss, nb);
  if constexpr (Chatter) {
    // The current chatter count (chatdt mode 2), then the new currents
    // accepted.
    count_chatter(ss, kCurrentChatterFormat, cbr, cbrnew, icntbr, brchat_rep, nb);
    if constexpr (Interp) {
      for (integer j = 0; j < nb; ++j)
        if (!idealbr[j]) cbr[j] += w * (cbrnew[j] - cbr[j]);
    } else {
      std::memcpy(cbr, cbrnew, static_cast<std::size_t>(nb) * sizeof(real));
    }
  }
  // The owner entry of the last branch stays selected, as after a pass
  // that selects every branch's owner.
  storage::this_ = thisbr[nb - 1];
}

template <bool Interp, bool Instant, bool Start, bool Chatter, bool Keep>
void branch_pass(integer ss, real s, real w, integer interp, integer start, integer instant, const real* grounded) {
  branch_pass_body<Interp, Instant, Start, Chatter, Keep>(ss, s, w, interp, start, instant, grounded);
}

// The step's last acceptance without interpolation, compiled for 256-bit
// operations (see wide.h).
template <bool Chatter>
KARVO_WIDE void last_pass_wide(integer ss, real s, real w, integer interp, integer start, integer instant,
                               const real* grounded) {
  branch_pass_body<false, false, false, Chatter, true, true>(ss, s, w, interp, start, instant, grounded);
}

void accept(integer ss, real s, real w, integer final_, integer interp, integer start, integer instant, bool keep);
void keep_previous_point(integer ss, bool branches_kept);

// At time zero of a data start: the injection node list of every subsystem
// and the previous-point injections.
void build_injection_lists() {
  for (integer ss = 1; ss <= int2::nmat; ++ss) {
    const integer n = e_s0::mbus(ss);
    const Col<real> ccin = netcol::of(e_s0::ccin, ss);
    const Col<real> ggin = netcol::of(e_s0::ggin, ss);
    const Col<real> ccind = netcol::of(int4::ccind, ss);
    const Col<real> ggind = netcol::of(int4::ggind, ss);
    const Col<logical> enab = netcol::of(e_s0::enabccin, ss);
    const Col<integer> ll = netcol::of(int2::ll, ss);
    integer count = 0;
    for (integer i = 1; i <= n; ++i) {
      ccind[i] = ccin[i];
      ggind[i] = ggin[i];
      if (std::abs(ggin[i]) > 1e-20 || std::abs(ccin[i]) > 1e-20 || enab[i]) ll[++count] = i;
    }
    int2::nmb(ss) = count;
  }
}

void solve_subsystem(integer ss) {
  const integer n = e_s0::mbus(ss);
  const real delt = e_s1::delt;
  const real step_start = (ctrl::iii - 1) * delt;
  e_s1::onstep = true;
  int1::solution_time = step_start;
  if (n < 1) {  // no nodes: nothing to solve
    int1::solution_time = e_s1::time;
    return;
  }
  integer& mxinv = e_s8::mxinv(ss);

  // A subsystem whose ideal branches come from an earlier run (a snapshot
  // start, whose configuration pass does not set the switches up again)
  // solves them like one set up in this run.
  if (e_s1::firststep && !e_s0::idealss(ss)) {
    const Col<logical> idealbr = netcol::of(branches::idealbr, ss);
    for (integer b = 1, nb = int2::insb(ss); b <= nb; ++b)
      if (idealbr[b]) {
        e_s0::idealss(ss) = true;
        break;
      }
  }

  // Ground conductances of node-form models that changed since the last
  // acceptance lower the start row to their node.
  {
    const Col<integer> ll = netcol::of(int2::ll, ss);
    const Col<real> ggin = netcol::of(e_s0::ggin, ss);
    const Col<real> ggind = netcol::of(int4::ggind, ss);
    const Col<logical> changed = netcol::of(int4::gginchange);
    for (integer k = 1, nk = int2::nmb(ss); k <= nk; ++k) {
      const integer i = ll[k];
      changed[i] = std::abs(ggind[i] - ggin[i]) > 1e-10 * std::abs(ggind[i]);
      if (changed[i] && i < mxinv) mxinv = i;
    }
  }

  // Switch branches: nothing switched yet; which are tested this step.
  {
    const Col<logical> geqchange = netcol::of(branches::geqchange);
    for (integer b = 1, nb = int2::insb(ss); b <= nb; ++b) geqchange[b] = false;
    const bool interp_on = options::interpss(ss);
    for (integer k = 1, nsw = branches::nsw(ss); k <= nsw; ++k) {
      const integer b = branches::brnsw(k, ss);
      const integer code = std::abs(int1::iorv(b, ss));
      int1::xstor(b, ss) = 1.5;
      temp1::consid(b) = interp_on && code != 0 && code != 6;
      temp1::icnt(b) = (code == 5 || code == 15) ? 0 : 10;
      const real gd = branches::geqd(b, ss);
      geqchange[b] = std::abs(gd - branches::geq(b, ss)) > 1e-10 * std::abs(gd);
    }
  }

  // Conductances changed since the last factorization with interpolation
  // on: the first solve repeats the step start with the new topology. Not
  // at time zero: there the initial state is the accepted point, and its
  // history currents are formed before the first solve whatever the
  // interpolation setting, so that a case gives the same result either way.
  integer start = (mxinv <= n && options::interpss(ss) && !e_s1::timezero) ? 1 : 0;
  integer instant = start;
  // The first step of a snapshot start has no factors (they are not
  // saved) and builds them from row 1. That rebuild of an unchanged matrix
  // is no conductance change: it neither brings in the re-solve at the step
  // start (above, from the restored start row) nor the chatter half step.
  const bool rebuild = e_s1::firststep && snpdat::iiisnp >= 1 && !e_s1::timezero;
  const bool changed = mxinv <= n;
  const logical half_step_due = temp1::stabck(ss);
  if (rebuild) mxinv = 1;
  itriang(ss);
  if (rebuild && !changed) temp1::stabck(ss) = half_step_due;

  real elapsed = 0.0;
  real advance = 0.0;
  real group = 0.0;
  integer interp = 0;
  integer final_ = 0;
  if (instant == 0) history(ss);

  for (;;) {
    if (!options::rmchatter(ss)) temp1::stabck(ss) = false;
    buildca(ss, elapsed, interp, instant, start);
    slvnew(ss, elapsed, interp, instant, start);
    interpol(ss, elapsed, advance, group, start, instant);
    bool half_step = false;
    interp = 1;
    if (instant != 0) {
      final_ = 0;
      if (advance <= 1.0) advance = group >= 1.0 ? 1.0 : group;
    } else {
      if (temp1::stabck(ss) && group > 0.5001 && elapsed < 0.5) {
        advance = 0.5;
        group = 0.5;
        half_step = true;
        temp1::stabck(ss) = false;
      }
      // A timed request on the step's end in the group is carried out
      // there, like a switching inside the step.
      if (elapsed + advance < 1.0 || swreq::at_step_end) {
        final_ = 0;
        advance = group;
        if (elapsed + advance >= 1.0) advance = 1.0 - elapsed;
      } else {
        final_ = 1;
        if (elapsed > 0.0) {
          advance = 1.0 - elapsed;
          // Switchings beyond the step's end are found again next step.
          for (integer k = 1, nsw = branches::nsw(ss); k <= nsw; ++k)
            int1::xstor(branches::brnsw(k, ss), ss) = 1.5;
        } else {
          interp = 0;
          advance = 1.0;
        }
      }
    }
    const real weight = (instant != 0 && advance >= 1.0) ? 1.0 : advance;
    if (instant == 0)
      int1::solution_time = final_ != 0 ? e_s1::time : step_start + (elapsed + weight) * delt;
    // The step's last acceptance also keeps the branches' previous point.
    accept(ss, elapsed, weight, final_, interp, start, instant, final_ != 0 && instant == 0 && start == 0);

    bool from_accepted_point = false;
    if (instant != 0 && advance >= 1.0) {
      from_accepted_point = true;  // nothing more switches at the instant
    } else {
      if (final_ != 0) break;
      if (instant == 0) elapsed += advance;
      e_s1::onstep = false;
      if (half_step) {
        temp1::stabck(ss) = false;
        from_accepted_point = true;
      } else {
        // Switchings at the reached point: switch, refactorize and solve
        // the instant again with the new topology (no history).
        instant = 1;
        switchbr(ss, advance);
        itriang(ss);
      }
    }
    if (from_accepted_point) {
      instant = 0;
      start = 0;
      history(ss);  // a full step from the accepted point
    }
  }
  keep_previous_point(ss, true);
  int1::solution_time = e_s1::time;
  check_solution(ss);  // a diverged solution stops the run here
}

}  // namespace

void intsolvi() {
  if (e_s1::timezero) build_injection_lists();
  if (e_s7::line > 0 || e_s7ph::lineph > 0 || e_s7mfd::linemfd > 0) dsldyn();
  for (integer ss = 1; ss <= int2::nmat; ++ss) solve_subsystem(ss);
  dslout();
}

void buildca(const integer& ss, const real& s, const integer& interp, const integer& instant,
             const integer& start) {
  ++int2::nsolves;
  const integer n = e_s0::mbus(ss);
  const Col<real> ca = netcol::of(e_s0::ca);
  const Col<real> ccli = netcol::of(e_s0::ccli, ss);
  const Col<real> cclid = netcol::of(int4::cclid, ss);
  const Col<real> ccgm = netcol::of(e_s0::ccgm, ss);
  // Line history injections: the previous point, interpolated into the
  // interval at an instant, or extrapolated to the end of the solve.
  if (n >= 1) {
    real* __restrict c = &ca[1];
    const real* __restrict l = &ccli[1];
    const real* __restrict ld = &cclid[1];
    const real* __restrict h = &ccgm[1];
    if (start != 0) {
      for (integer i = 0; i < n; ++i) c[i] = ld[i] - h[i];
    } else if (instant != 0) {
      for (integer i = 0; i < n; ++i) c[i] = ld[i] + s * (l[i] - ld[i]) - h[i];
    } else {
      integer i = 0;
#if defined(__SSE2__)
      // Two nodes at a time, the same operations on each lane.
      const __m128d sv = _mm_set1_pd(s);
      for (; i + 2 <= n; i += 2) {
        const __m128d li = _mm_loadu_pd(l + i);
        _mm_storeu_pd(c + i, _mm_sub_pd(_mm_add_pd(li, _mm_mul_pd(sv, _mm_sub_pd(li, _mm_loadu_pd(ld + i)))),
                                        _mm_loadu_pd(h + i)));
      }
#endif
      for (; i < n; ++i) c[i] = l[i] + s * (l[i] - ld[i]) - h[i];
    }
  }

  // Series sources and model-defined current sources of the branches; the
  // history of R-L-C branches is already in ccgm.
  const Col<logical> defrdbr = netcol::of(branches::defrdbr, ss);
  const Col<logical> source = netcol::of(branches::source, ss);
  const Col<integer> ief = netcol::of(branches::ief, ss);
  const Col<integer> iet = netcol::of(branches::iet, ss);
  const Col<real> geq = netcol::of(branches::geq, ss);
  const Col<integer> thisbr = netcol::of(branches::thisbr, ss);
  // Only branches with a source are visited; every other branch would
  // only select its owner entry, so the last branch's owner is selected
  // at the end unless that branch was visited (then its source routines
  // had the last word).
  const integer nb = int2::insb(ss);
  for (integer b = next_flagged(&defrdbr[1], &source[1], 0, nb) + 1; b <= nb;
       b = next_flagged(&defrdbr[1], &source[1], b, nb) + 1) {
    storage::this_ = thisbr[b];
    const integer ac = is_ac_source(storage::this_) ? 1 : 0;
    real j = 0.0;
    if (defrdbr[b]) j = karvo_geti(b, ss, instant, interp, start, s);
    if (source[b]) j += geq[b] * karvo_gete(b, ss, instant, ac, interp, 1, start, s);
    if (iet[b] != 0) ca[iet[b]] += j;
    if (ief[b] != 0) ca[ief[b]] -= j;
  }
  if (nb >= 1 && !defrdbr[nb] && !source[nb]) storage::this_ = thisbr[nb];

  // Node injections of node-form models at the injection nodes.
  const Col<integer> ll = netcol::of(int2::ll, ss);
  const Col<real> ccin = netcol::of(e_s0::ccin, ss);
  const Col<real> ccind = netcol::of(int4::ccind, ss);
  const Col<logical> changed = netcol::of(int4::gginchange);
  const bool extrapolate = options::xterpsrc(ss) && interp != 0;
  for (integer k = 1, nk = int2::nmb(ss); k <= nk; ++k) {
    const integer i = ll[k];
    real d;
    if (start != 0) {
      d = changed[i] ? ccin[i] : ccind[i];
    } else {
      d = instant != 0 ? ccind[i] : ccin[i];
      if (extrapolate) d += s * (ccin[i] - ccind[i]);
    }
    ca[i] += d;
  }
}

real karvo_gete(const integer& b, const integer& ss, const integer& instant, const integer& ac,
                const integer& interp, const integer& callback, const integer& start, const real& s) {
  const real e = branches::ebr(b, ss);
  const real ed = branches::ebrd(b, ss);
  if (start != 0) return branches::geqchange(b) ? e : ed;
  const bool ac_extrapolated = ac != 0 && options::xterpsrc(ss);
  if (instant == 0) {
    if (ac_extrapolated) {
      if (callback == 1) karvo_vsrc_dyn();
      return branches::ebr(b, ss);
    }
    return interp != 0 ? e + s * (e - ed) : e;
  }
  if (!ac_extrapolated && interp != 0) return ed + s * (e - ed);
  return ed;
}

void slvnew(const integer& ss, const real& s, const integer& interp, const integer& instant,
            const integer& start) {
  const integer n = e_s0::mbus(ss);
  const Col<real> ca = netcol::of(e_s0::ca);
  const Col<real> caa = netcol::of(temp1::caa);
  const integer gidl = ideal::gidlbr(ss);
  // Without ideal branches the copy into caa is made by the substitution.
  if (gidl > 0)
    for (integer i = 1; i <= n; ++i) caa[i] = ca[i];

  // Ideal branches: the constraint rows of the eliminated nodes take the
  // branch EMFs, and the current balance of each eliminated node moves to
  // the node it was merged into.
  const integer nidl = ideal::nidlbr(ss);
  if (gidl > 0) {
    for (integer k = 1; k <= gidl; ++k) temp1::caai(k) = 0.0;
    for (integer k = 1; k <= gidl; ++k) {
      const integer c = ideal::clpslist(k, ss);
      if (c == 0) continue;
      ideal::nodev(k, 1) = branches::ief(std::abs(c), ss);
      ideal::nodev(k, 2) = branches::iet(std::abs(c), ss);
    }
    // Eliminated and kept end of entry l by the sign of its list entry.
    auto ends = [&](integer l, integer& eliminated, integer& kept) {
      if (ideal::clpslist(l, ss) < 0) {
        eliminated = ideal::nodev(l, 2);
        kept = ideal::nodev(l, 1);
      } else {
        eliminated = ideal::nodev(l, 1);
        kept = ideal::nodev(l, 2);
      }
    };
    auto branch_emf = [&](integer b) {
      const integer ac = select_owner(b, ss) ? 1 : 0;
      return karvo_gete(b, ss, instant, ac, interp, 1, start, s);
    };
    for (integer k = 1; k <= nidl; ++k) {
      const integer c = ideal::clpslist(k, ss);
      if (c == 0) continue;
      const real e = branch_emf(std::abs(c));
      integer a_node = 0;
      integer b_node = 0;
      ends(k, a_node, b_node);
      const real value = c < 0 ? e : -e;
      caa[b_node] += caa[a_node];
      caa[a_node] = value + temp1::caai(k);
      for (integer l = k + 1; l <= gidl; ++l) {
        if (ideal::clpslist(l, ss) == 0) continue;
        integer f = 0;
        integer v = 0;
        ends(l, f, v);
        if (a_node == f) {
          temp1::caai(l) -= caa[a_node];
        } else if (a_node == v) {
          temp1::caai(l) += caa[a_node];
        }
        if (ideal::nodev(l, 1) == a_node) ideal::nodev(l, 1) = b_node;
        if (ideal::nodev(l, 2) == a_node) ideal::nodev(l, 2) = b_node;
      }
    }
    for (integer k = nidl + 1; k <= gidl; ++k) {
      const integer c = ideal::clpslist(k, ss);
      if (c == 0) continue;
      const real e = branch_emf(std::abs(c));
      const integer node = c < 0 ? ideal::nodev(k, 2) : ideal::nodev(k, 1);
      if (node == 0) continue;  // a branch from ground to ground fixes no node
      caa[node] = temp1::caai(k) + (c < 0 ? e : -e);
    }
  }

  if (n >= 1) substitute(ss, n, caa, netcol::of(spcial::vdcnew), gidl > 0 ? nullptr : &ca[1]);
}

namespace {

// incalcvi; with keep (only on the step's last acceptance, which is no
// instant and no step start) the branch pass also makes finishup's
// previous-point copies of the branches, and keep_previous_point(ss, true)
// then leaves them out.
void accept(integer ss, real s, real w, integer final_, integer interp, integer start, integer instant, bool keep) {
  const integer n = e_s0::mbus(ss);
  const bool chatter = options::dtchatter(ss);
  const bool final_chatter = final_ != 0 && chatter;

  const Col<real> vdc = netcol::of(e_s0::vdc, ss);
  const Col<real> vdcnew = netcol::of(spcial::vdcnew);
  // The new node voltages with ground: grounded[i] is node i, grounded[0]
  // is 0, filled by the node loops below for the branch pass.
  real* __restrict grounded = grounded_voltages(n);
  if (final_chatter && n >= 1) {
    // The voltage chatter count (chatdt mode 1) before the voltages are
    // accepted.
    const real* __restrict vnew = &vdcnew[1];
    real* __restrict v = &vdc[1];
    count_chatter(ss, kVoltageChatterFormat, v, vnew, &clvi::icntv(1, ss), &clvi::nchat_rep(1, ss), n);
    if (interp != 0) {
      real* __restrict ccgm = &e_s0::ccgm(1, ss);
      const real* __restrict ccgmd = &e_s0::ccgmd(1, ss);
      for (integer i = 0; i < n; ++i) {
        grounded[i + 1] = vnew[i];
        v[i] += w * (vnew[i] - v[i]);
        if (instant == 0) ccgm[i] = ccgmd[i] + w * (ccgm[i] - ccgmd[i]);
      }
    } else {
      std::memcpy(grounded + 1, vnew, static_cast<std::size_t>(n) * sizeof(real));
      std::memcpy(v, vnew, static_cast<std::size_t>(n) * sizeof(real));
    }
  } else if (interp != 0) {
    const Col<real> ccgm = netcol::of(e_s0::ccgm, ss);
    const Col<real> ccgmd = netcol::of(e_s0::ccgmd, ss);
    for (integer i = 1; i <= n; ++i) {
      grounded[i] = vdcnew[i];
      vdc[i] += w * (vdcnew[i] - vdc[i]);
      if (instant == 0) ccgm[i] = ccgmd[i] + w * (ccgm[i] - ccgmd[i]);
    }
  } else {
    for (integer i = 1; i <= n; ++i) {
      grounded[i] = vdcnew[i];
      vdc[i] = vdcnew[i];
    }
  }

  // The branch pass, its per-solve choices taken once outside the loop.
  if (keep) {
    const bool wide = interp == 0 && wide_ops();
    if (final_chatter) {
      if (interp != 0) branch_pass<true, false, false, true, true>(ss, s, w, interp, start, instant, grounded);
      else if (wide) last_pass_wide<true>(ss, s, w, interp, start, instant, grounded);
      else branch_pass<false, false, false, true, true>(ss, s, w, interp, start, instant, grounded);
    } else {
      if (interp != 0) branch_pass<true, false, false, false, true>(ss, s, w, interp, start, instant, grounded);
      else if (wide) last_pass_wide<false>(ss, s, w, interp, start, instant, grounded);
      else branch_pass<false, false, false, false, true>(ss, s, w, interp, start, instant, grounded);
    }
  } else {
    const int mode = (interp != 0 ? 1 : 0) | (instant != 0 ? 2 : 0) | (start != 0 ? 4 : 0) | (final_chatter ? 8 : 0);
    switch (mode) {
#define KARVO_BRANCH_PASS(m)                                                                                       \
  case m:                                                                                                          \
    branch_pass<(m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0, false>(ss, s, w, interp, start, instant, grounded); \
    break;
      KARVO_BRANCH_PASS(0)
      KARVO_BRANCH_PASS(1)
      KARVO_BRANCH_PASS(2)
      KARVO_BRANCH_PASS(3)
      KARVO_BRANCH_PASS(4)
      KARVO_BRANCH_PASS(5)
      KARVO_BRANCH_PASS(6)
      KARVO_BRANCH_PASS(7)
      KARVO_BRANCH_PASS(8)
      KARVO_BRANCH_PASS(9)
      KARVO_BRANCH_PASS(10)
      KARVO_BRANCH_PASS(11)
      KARVO_BRANCH_PASS(12)
      KARVO_BRANCH_PASS(13)
      KARVO_BRANCH_PASS(14)
      KARVO_BRANCH_PASS(15)
#undef KARVO_BRANCH_PASS
    }
  }

  // Coupled windings: their currents from the new voltages and, for the
  // history and core values, the point reached.
  if (e_s5::numt(ss) > 0) {
    for_each_winding_set(ss, "INCALCVI", [&](integer k) {
      const integer windings = e_s5::msiz(k);
      const bool core = e_s5::nummag(k) == 1;
      for (integer m = 1; m <= windings; ++m) {
        real c = start != 0 ? e_s5::ccmcd(m, k) : e_s5::ccmc(m, k);
        for (integer l = 1; l <= windings; ++l)
          c += e_s5::hm(m, l, k) * (at_node(vdcnew, e_s5::mcb(l, k)) - at_node(vdcnew, e_s5::ncb(l, k)));
        if (interp != 0) {
          e_s0::cdctr(m, k) += w * (c - e_s0::cdctr(m, k));
          if (instant == 0) {
            e_s5::ccmc(m, k) = e_s5::ccmcd(m, k) + w * (e_s5::ccmc(m, k) - e_s5::ccmcd(m, k));
            if (core) {
              umec::fininjs(m, k) = umec::fininjsd(m, k) + w * (umec::fininjs(m, k) - umec::fininjsd(m, k));
              const real v = umec::dvoltd(m, k) + w * (umec::dvolt(m, k) - umec::dvoltd(m, k));
              umec::dvolt(m, k) = v;
              umec::dvoltd(m, k) = v;
            }
          }
        } else {
          e_s0::cdctr(m, k) = c;
        }
      }
      if (core && instant == 0)
        for (integer j = 1; j <= 23; ++j)
          umec::dphi(j, k) = umec::dphid(j, k) + w * (umec::dphi(j, k) - umec::dphid(j, k));
    });
  }

  real unused = 0.0;
  idlcur(ss, w, 0, unused, final_, instant);
}

}  // namespace

void incalcvi(const integer& ss, const real& s, const real& w, const integer& final_,
              const integer& interp, const integer& start, const integer& instant) {
  accept(ss, s, w, final_, interp, start, instant, false);
}

namespace {

// The tables of one subsystem's branches the history reads and writes,
// each branch j at index j - 1.
struct HistoryTables {
  const real* cbr;
  real* ccbr;
  real* ccbrd;
  const real* rlg;
  const real* rcg;
  const real* g2l;
  const real* g2c;
  real* ccl;
  real* ccld;
  real* ccc;
  real* cccd;
  const real* v12l;
  const real* v20l;
  real* ccgm;  // the node history sums, node i at ccgm[i - 1]
};

// The history currents of the branches with an inductive part (kind 1), a
// capacitive part (kind 2) or both (kind 3) that no model defines, into
// ccbr (the node sums are formed after); with Grouped (the wide form), the
// groups of four branches of kind 1 or 2 (neighbours or not, see Runs) in
// one operation each, the same operations on every lane, the rest one by
// one (each branch's values depend only on its own).
template <bool Grouped>
[[gnu::always_inline]] inline void form_history(integer nb, const Runs& runs, const HistoryTables& t) {
  const std::uint8_t* __restrict kind = runs.history.data();
  const real* __restrict cbr = t.cbr;
  real* __restrict ccbr = t.ccbr;
  real* __restrict ccbrd = t.ccbrd;
  const real* __restrict rlg = t.rlg;
  const real* __restrict rcg = t.rcg;
  const real* __restrict g2l = t.g2l;
  const real* __restrict g2c = t.g2c;
  real* __restrict ccl = t.ccl;
  real* __restrict ccld = t.ccld;
  real* __restrict ccc = t.ccc;
  real* __restrict cccd = t.cccd;
  const real* __restrict v12l = t.v12l;
  const real* __restrict v20l = t.v20l;
  auto form = [&](integer j, auto has_l, auto has_c) __attribute__((always_inline)) {
    const real i = cbr[j];
    real h = 0.0;
    if constexpr (decltype(has_l)::value) {
      ccld[j] = ccl[j];
      ccl[j] = i + v12l[j] * g2l[j];
      h = ccl[j] * rlg[j];
    }
    if constexpr (decltype(has_c)::value) {
      cccd[j] = ccc[j];
      ccc[j] = -i - v20l[j] * g2c[j];
      h += ccc[j] * rcg[j];
    }
    ccbrd[j] = ccbr[j];
    ccbr[j] = h;
  };
  // Four branches idx[0 .. 3] of kind 1 (Inductive) or 2, neighbours (Next)
  // or anywhere.
  auto four = [&](const integer* idx, auto inductive, auto next) __attribute__((always_inline)) {
    const Items4<decltype(next)::value> items{idx};
    auto ld = [&](Real4& v, const real* p) __attribute__((always_inline)) { items.load(v, p); };
    auto st = [&](real* p, const Real4& v) __attribute__((always_inline)) { items.store(p, v); };
    Real4 i, old, h, x, y;
    ld(i, cbr);
    if constexpr (decltype(inductive)::value) {
      ld(old, ccl);
      st(ccld, old);
      ld(x, v12l);
      ld(y, g2l);
      const Real4 c = i + x * y;
      st(ccl, c);
      ld(y, rlg);
      h = c * y;
    } else {
      ld(old, ccc);
      st(cccd, old);
      ld(x, v20l);
      ld(y, g2c);
      const Real4 c = -i - x * y;
      st(ccc, c);
      ld(y, rcg);
      const Real4 zero = {0.0, 0.0, 0.0, 0.0};
      h = zero + c * y;
    }
    ld(old, ccbr);
    st(ccbrd, old);
    st(ccbr, h);
  };
  // Four neighbours j .. j + 3 of kinds 0, 1 and 2 mixed: both parts
  // formed on every lane, each lane keeping what its kind has (kind 0 has
  // no history: its values stay as they were, as the one-by-one form
  // leaves them).
  auto mixed = [&](integer j) __attribute__((always_inline)) {
    Mask4 is_l, is_c;
    lanes_of_kind(is_l, kind + j, 1);
    lanes_of_kind(is_c, kind + j, 2);
    Real4 i, old, kept, x, y;
    load4(i, cbr + j);
    load4(old, ccl + j);
    load4(kept, ccld + j);
    store4(ccld + j, is_l ? old : kept);
    load4(x, v12l + j);
    load4(y, g2l + j);
    const Real4 cl = i + x * y;
    store4(ccl + j, is_l ? cl : old);
    load4(y, rlg + j);
    const Real4 hl = cl * y;
    load4(old, ccc + j);
    load4(kept, cccd + j);
    store4(cccd + j, is_c ? old : kept);
    load4(x, v20l + j);
    load4(y, g2c + j);
    const Real4 cc = -i - x * y;
    store4(ccc + j, is_c ? cc : old);
    load4(y, rcg + j);
    const Real4 zero = {0.0, 0.0, 0.0, 0.0};
    const Real4 hc = zero + cc * y;
    load4(old, ccbr + j);
    load4(kept, ccbrd + j);
    store4(ccbrd + j, (is_l | is_c) ? old : kept);
    store4(ccbr + j, is_l ? hl : (is_c ? hc : old));
  };
  sweep<Grouped>(
      nb, runs.history_segments, runs.history_groups,
      [&](integer j) __attribute__((always_inline)) {
        // Kind 0 has no history; a model forms that of kinds 4 and up.
        const std::uint8_t k = kind[j];
        if (k != 0) by_parts(k, [&](auto has_l, auto has_c) __attribute__((always_inline)) { form(j, has_l, has_c); });
      },
      four, mixed, [](integer) {});
  // The node sums: each branch with a history adds its history current at
  // its from node and subtracts it at its to node, every node's additions
  // in branch order (from the node lists of the record, so that no node's
  // sum waits on another's); with Grouped four nodes at a time, each lane
  // a node (an entry past a node's last leaves its sum as it is).
  real* __restrict ccgm = t.ccgm;
  const integer* __restrict depth = runs.sum_depth.data();
  const integer* __restrict start = runs.sum_start.data();
  const integer* __restrict entry = runs.sum_branch.data();
  const integer* __restrict index = runs.sum_index.data();
  const integer nodes = runs.sum_nodes;
  const integer fours = (nodes + 3) / 4;
  for (integer q = 0; q < fours; ++q) {
    const integer m = depth[q];
    if (m == 0) continue;
    const integer* e = entry + start[q];
    const integer* x = index + start[q];
    if (Grouped && 4 * q + 4 <= nodes) {
      using Int4 = integer __attribute__((vector_size(4 * sizeof(integer))));
      Real4 sum;
      load4(sum, ccgm + 4 * q);
      for (integer k = 0; k < 4 * m; k += 4) {
        Int4 b;
        std::memcpy(&b, e + k, sizeof b);
        const Mask4 minus = __builtin_convertvector(b < 0, Mask4);
        const Mask4 none = __builtin_convertvector(b == 0, Mask4);
        Real4 h;
        gather4(h, ccbr, x + k);
        sum = none ? sum : (minus ? sum - h : sum + h);
      }
      store4(ccgm + 4 * q, sum);
    } else {
      for (integer l = 0; l < 4 && 4 * q + l < nodes; ++l) {
        real sum = ccgm[4 * q + l];
        for (integer k = l; k < 4 * m; k += 4) {
          const integer b = e[k];
          if (b == 0) break;
          sum = b > 0 ? sum + ccbr[b - 1] : sum - ccbr[-b - 1];
        }
        ccgm[4 * q + l] = sum;
      }
    }
  }
}

void form_history_plain(integer nb, const Runs& runs, const HistoryTables& t) {
  form_history<false>(nb, runs, t);
}
KARVO_WIDE void form_history_wide(integer nb, const Runs& runs, const HistoryTables& t) {
  form_history<true>(nb, runs, t);
}

}  // namespace

void history(const integer& ss) {
  dsmdyn(ss);
  // A saturable core that moved to another segment of its curve replaced
  // its winding matrix: the step ahead is solved with the new conductances.
  if (e_s5::numt(ss) > 0 && e_s8::mxinv(ss) <= e_s0::mbus(ss)) itriang(ss);
  const integer nb = int2::insb(ss);
  if (nb < 1) return;
  const Runs& runs = runs_of(ss, nb);
  const HistoryTables t{&branches::cbr(1, ss),  &branches::ccbr(1, ss), &branches::ccbrd(1, ss),
                        &branches::rlg(1, ss),  &branches::rcg(1, ss),  &branches::g2l(1, ss),
                        &branches::g2c(1, ss),  &branches::ccl(1, ss),  &branches::ccld(1, ss),
                        &branches::ccc(1, ss),  &branches::cccd(1, ss), &branches::v12l(1, ss),
                        &branches::v20l(1, ss), &e_s0::ccgm(1, ss)};
  if (wide_ops())
    form_history_wide(nb, runs, t);
  else
    form_history_plain(nb, runs, t);
}

namespace {

// finishup; with branches_kept the previous-point copies of the branches
// were made by the branch pass of the last acceptance, except the current
// source of the ideal branches, which idlcur changed after it.
void keep_previous_point(integer ss, bool branches_kept) {
  const integer n = e_s0::mbus(ss);
  if (n >= 1) {
    const real* __restrict ccli = &e_s0::ccli(1, ss);
    real* __restrict cclid = &int4::cclid(1, ss);
    std::memcpy(cclid, ccli, static_cast<std::size_t>(n) * sizeof(real));
  }

  const integer nb = int2::insb(ss);
  if (nb >= 1 && branches_kept) {
    const logical* __restrict idealbr = &branches::idealbr(1, ss);
    const real* __restrict ccbr = &branches::ccbr(1, ss);
    real* __restrict ccbrd = &branches::ccbrd(1, ss);
    for (integer j = next_flagged(idealbr, idealbr, 0, nb); j < nb; j = next_flagged(idealbr, idealbr, j + 1, nb))
      ccbrd[j] = ccbr[j];
  } else if (nb >= 1) {
    std::memcpy(&branches::ccbrd(1, ss), &branches::ccbr(1, ss), static_cast<std::size_t>(nb) * sizeof(real));
    keep_emfs_and_conductances(ss, nb);
  }

  const Col<integer> ll = netcol::of(int2::ll, ss);
  const Col<real> ccin = netcol::of(e_s0::ccin, ss);
  const Col<real> ggin = netcol::of(e_s0::ggin, ss);
  const Col<real> ccind = netcol::of(int4::ccind, ss);
  const Col<real> ggind = netcol::of(int4::ggind, ss);
  for (integer k = 1, nk = int2::nmb(ss); k <= nk; ++k) {
    const integer i = ll[k];
    ccind[i] = ccin[i];
    ggind[i] = ggin[i];
  }

  if (e_s5::numt(ss) >= 1) {
    for_each_winding_set(ss, "FINISHUP", [](integer k) {
      for (integer m = 1, windings = e_s5::msiz(k); m <= windings; ++m) {
        e_s5::ccmcd(m, k) = e_s5::ccmc(m, k);
        e_s0::cdctro(m, k) = e_s0::cdctr(m, k) + umec::fininjs(m, k);
      }
    });
  }
}

}  // namespace

void finishup(const integer& ss) { keep_previous_point(ss, false); }

namespace branch_runs {

void invalidate(integer ss) {
  std::vector<Runs>& records = runs_records();
  if (ss >= 1 && static_cast<std::size_t>(ss) <= records.size()) records[static_cast<std::size_t>(ss - 1)].valid = false;
}

void reset_state() {
  runs_records().clear();
  runs_records().shrink_to_fit();
}

}  // namespace branch_runs

}  // namespace karvo
