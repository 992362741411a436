// What the benchmarks share: the minimal kernel every control block is
// judged against and the loop that times both in the same run, and the
// minimal step of the R-L-C ladder that the network's step and whole runs
// are judged against.
//
// The minimal kernel is `instances` claims of two stor locations with one
// multiply-add each, through the same claim function as the blocks; it
// claims behind the block in the same step, so neither touches the other's
// state. The loop reports "<per>" (block time per instance), "<per>
// minimal" and "ratio" (block time over minimal time), the figure the
// block is judged by.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/run_state.h"
#include "engine/network/wide.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo::bench {

// The dimensions of a benchmark's process: one subsystem of `nodes` nodes
// and `branches` branches, the storage the blocks claim, one location for
// every other storage kind.
struct BenchDims {
  integer nodes = 1;         // nd1
  integer branches = 1;      // nd15
  integer sparsity = 2;      // nd19
  integer stor = 8;          // nd10
  integer stori = 1;         // nd28
  integer storf = 1;         // nd29
  integer rtcf = 1;          // nd63
};

// A fresh process state allocated to d, with the time step delt. False
// when the allocation failed.
inline bool allocate_storage(const BenchDims& d, real delt) {
  reset_process_state();
  for (integer k = 1; k <= 70; ++k) ndde::e_ndim(k) = 0;
  ndde::e_ndim(1) = d.nodes;
  ndde::e_ndim(2) = 1;
  ndde::e_ndim(15) = d.branches;
  ndde::e_ndim(19) = d.sparsity;
  ndde::e_ndim(10) = d.stor;
  ndde::e_ndim(28) = d.stori;
  ndde::e_ndim(29) = d.storf;
  ndde::e_ndim(63) = d.rtcf;
  for (integer k : {23, 24, 25, 26, 27, 30, 51, 52, 59, 60, 61, 62, 64}) ndde::e_ndim(k) = 1;
  integer status = 0;
  allocate_nd(status);
  if (status != 0) return false;
  e_s1::delt = delt;
  return true;
}

// The run driver's start of step iii: the time, the first-step flag and
// the claim pointers reset.
inline void begin_step(integer iii, real delt) {
  e_s1::time = iii * delt;
  e_s1::timezero = iii == 0;
  karvo_resetdsd();
}

inline void minimal_step(integer iii, integer instances) {
  const real base = 1e-6 * iii;
  for (integer k = 0; k < instances; ++k) {
    Loc<real> s = claim_stor(2);
    s(2) = s(2) * 0.5 + base;
  }
  benchmark::DoNotOptimize(e_s2::stor(1));
}

// Runs the benchmark's iterations: step iii calls untimed(iii), then times
// block(iii) (all instances of one step), then the minimal kernel. Sets
// the counters and clears the process state at the end.
template <class Untimed, class Block>
void time_against_minimal(benchmark::State& state, integer instances, const char* per, Untimed untimed,
                          Block block) {
  using clock = std::chrono::steady_clock;
  double block_s = 0.0;
  double minimal_s = 0.0;
  integer iii = 0;
  for (auto _ : state) {
    untimed(iii);
    const auto t0 = clock::now();
    block(iii);
    const auto t1 = clock::now();
    minimal_step(iii, instances);
    const auto t2 = clock::now();
    const double b = std::chrono::duration<double>(t1 - t0).count();
    block_s += b;
    minimal_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(b);
    ++iii;
  }
  const double calls = static_cast<double>(state.iterations()) * instances;
  state.counters[per] = block_s / calls * 1e9;
  state.counters[std::string(per) + " minimal"] = minimal_s / calls * 1e9;
  state.counters["ratio"] = minimal_s > 0.0 ? block_s / minimal_s : 0.0;
  reset_process_state();
}

// The same with nothing untimed before the block.
template <class Block>
void time_against_minimal(benchmark::State& state, integer instances, const char* per, Block block) {
  time_against_minimal(state, instances, per, [](integer) {}, block);
}

// The least work a step of the plain ladder needs, factored once: the
// right-hand side from the history currents, forward elimination and back
// substitution over the banded (tridiagonal) factor, and the history update
// of every R-L and C branch, fused into one forward and one backward sweep
// over contiguous arrays. It solves the same circuit with the same
// trapezoidal rule as the engine's ladder in network_bench.cpp, so the engine's step is
// judged by its time against this one. From zero state it is the plain
// recurrence, whose first solve covers -dt .. 0; the engine with chatter
// removal on begins instead with a half step at time zero, so to compare
// values the kernel is started from the engine's point with start_from.
// (Internal linkage, as where it was first written: each benchmark file
// compiles its own copy, optimised in its own unit.)
namespace {
class MinimalLadder {
 public:
  // shunt_r: a resistor of that many ohms from every node to ground as
  // well (none when 0).
  MinimalLadder(integer n, real dt, real shunt_r = 0.0) : n_(n), d_(n), l_(n), v_(n), y_(n), hs_(n), hc_(n) {
    gs_ = 1.0 / (0.1 + 2.0 * 1e-3 / dt);  // series R-L companion conductance
    ks_ = gs_ * (2.0 * 1e-3 / dt - 0.1);  // its history weight of the current
    gc_ = 2.0 * 1e-6 / dt;                // shunt C companion conductance (1 uF)
    // Diagonal: C (and the shunt resistor) at every node, the source
    // resistance at node 1, the load at node N, the series branches on
    // both sides.
    std::vector<real> diag(n, shunt_r > 0.0 ? gc_ + 1.0 / shunt_r : gc_);
    diag[0] += 1.0;
    diag[n - 1] += 1.0 / 100.0;
    for (integer k = 0; k + 1 < n; ++k) {
      diag[k] += gs_;
      diag[k + 1] += gs_;
    }
    // LDL^T of the symmetric tridiagonal matrix with off-diagonal -gs.
    d_[0] = 1.0 / diag[0];
    for (integer k = 1; k < n; ++k) {
      l_[k] = -gs_ * d_[k - 1];
      d_[k] = 1.0 / (diag[k] + gs_ * l_[k]);
    }
  }

  // One step: history injections into the right-hand side while
  // eliminating forward, then back substitution with the branch currents
  // and their history terms formed as each voltage becomes known.
  // Always inlined into the caller's loop, and the values the sweeps carry
  // kept in registers, so that the yardstick does not move with where it
  // is called from.
  [[gnu::always_inline]] void step() {
    const integer n = n_;
    real* y = y_.data();
    real* v = v_.data();
    real* hs = hs_.data();
    real* hc = hc_.data();
    const real* l = l_.data();
    const real* d = d_.data();
    // Node k receives -hs[k] (series branch k leaves it), +hs[k-1] (series
    // branch k-1 enters it) and -hc[k] (its capacitor).
    // The value each sweep carries to the next row stays in a register
    // (prev, next): read back from its table after the stores of the row,
    // which could alias it, it would put a store-to-load round trip on
    // the chain and make the kernel about 1.7 times as slow.
    real prev = 100.0 - hs[0] - hc[0];
    y[0] = prev;
    for (integer k = 1; k < n; ++k) {
      prev = hs[k - 1] - hs[k] - hc[k] - l[k] * prev;  // hs[n - 1] stays 0
      y[k] = prev;
    }
    real next = y[n - 1] * d[n - 1];
    v[n - 1] = next;
    hc[n - 1] = -(2.0 * gc_ * next + hc[n - 1]);
    for (integer k = n - 2; k >= 0; --k) {
      const real vk = y[k] * d[k] - l[k + 1] * next;
      v[k] = vk;
      const real u = vk - next;
      const real i = gs_ * u + hs[k];
      hs[k] = gs_ * u + ks_ * i;
      hc[k] = -(2.0 * gc_ * vk + hc[k]);
      next = vk;
    }
  }

  // Continues from an accepted point instead of zero state: node voltages
  // v, series branch currents is (node k to k + 1) and capacitor currents
  // ic (node k to ground), 0-based; the history terms of the next step are
  // formed from them as step() forms them.
  void start_from(const real* v, const real* is, const real* ic) {
    for (integer k = 0; k < n_; ++k) {
      v_[k] = v[k];
      hc_[k] = -(gc_ * v[k] + ic[k]);
      hs_[k] = k + 1 < n_ ? gs_ * (v[k] - v[k + 1]) + ks_ * is[k] : 0.0;
    }
  }

  real voltage(integer node) const { return v_[node - 1]; }

 private:
  integer n_;
  real gs_ = 0.0, ks_ = 0.0, gc_ = 0.0;
  std::vector<real> d_, l_, v_, y_, hs_, hc_;
};

// The least a step of the engine's ladder can cost while the step keeps
// the tables the engine keeps: the substitution in the engine's form (each
// row divided by its pivot in the forward sweep), and every per-step table
// of a branch or node read and written once in each pass that uses it, in
// the passes the step's order keeps apart (the history is formed at the
// step's start, after the models of the previous step; the acceptance of
// the solution comes after the switching checks that need the whole
// solution; the chatter count compares each accepted value with the one
// before). The tables, per branch: the end nodes, geq, ccbr and ccbrd,
// cbrnew and cbr, the inductive part (rlg, rsc, rcl, g2l, ccl, ccld,
// v12l) or the capacitive part (rcg, rcl, rsl, g2c, ccc, cccd, v20l) and
// their cross term, the previous-point copies (ebrd of ebr, geqd of geq,
// geqchange cleared) and the chatter counter; per node: vdc, the new
// voltages and their copy with ground, the history sum ccgm, the line
// injections and their previous point, the right-hand side and the
// chatter counter. What the engine does beyond this (flags, model checks,
// interpolation weights) is left out, so this is a lower bound of the
// engine's step, not a rival solution; every loop is one simple sweep, and
// where the processor has 256-bit operations it is compiled for them.
//
// Branches as in the engine's ladder: 0 the source (1 ohm, 100 kV), 1 ..
// n - 1 the series R-L (node k to k + 1), n .. 2n - 1 the C (node k - n + 1
// to ground), then the load at node n. With shunt_r (not 0), a resistor of
// that many ohms from every node to ground as well: branches 2n .. 3n - 1
// (node k - 2n + 1 to ground), the load after them. A resistor has no
// history: the history and its node sums leave those branches out, the
// branch pass takes them with the others.
class LadderStepFloor {
 public:
  LadderStepFloor(integer n, real dt, real shunt_r = 0.0) : n_(n), nb_(shunt_r > 0.0 ? 3 * n + 1 : 2 * n + 1) {
    // Room for the last group of four of every sweep.
    const std::size_t nb = static_cast<std::size_t>(nb_) + 4;
    const std::size_t nn = static_cast<std::size_t>(n) + 5;  // index 0: ground
    for (auto* t : {&geq_, &ccbr_, &ccbrd_, &cbr_, &cbrnew_, &ebr_, &ebrd_, &geqd_, &r1_, &r2_, &r3_, &g2_, &cc_,
                    &ccd_, &cx_, &v2_})
      t->assign(nb, 0.0);
    for (auto* t : {&grounded_, &vdc_, &vnew_, &ccgm_, &ccli_, &cclid_, &ca_, &dinv_, &lval_, &uval_}) t->assign(nn, 0.0);
    from_.assign(nb, 0);
    to_.assign(nb, 0);
    count_br_.assign(nb, 0);
    count_v_.assign(nn, 0);
    change_.assign(nb, 0);
    const real ls = 2.0 * 1e-3 / dt;  // 2L/dt of a series branch
    const real cs = 2.0 * 1e-6 / dt;  // 2C/dt of a capacitor
    const real gs = 1.0 / (0.1 + ls);
    const real ks = gs * (ls - 0.1);  // the series history weight of the current
    geq_[0] = 1.0;
    ebr_[0] = 100.0;
    to_[0] = 1;
    for (integer k = 1; k < n; ++k) {
      from_[k] = k;
      to_[k] = k + 1;
      geq_[k] = gs;
      // History ks i + gs u, as (i + v2 g2) r1 with v2 = r1 u.
      r1_[k] = ks;
      g2_[k] = gs / (ks * ks);
    }
    for (integer k = n; k < 2 * n; ++k) {
      from_[k] = k - n + 1;
      geq_[k] = cs;
      // History -(i + gc u).
      r1_[k] = -1.0;
      g2_[k] = -cs;
    }
    if (shunt_r > 0.0)
      for (integer k = 2 * n; k < 3 * n; ++k) {
        from_[k] = k - 2 * n + 1;
        geq_[k] = 1.0 / shunt_r;
      }
    from_[nb_ - 1] = n;
    geq_[nb_ - 1] = 0.01;
    // The R-L and C branches of each node in branch order, +(b + 1) where
    // the branch leaves the node, -(b + 1) where it enters it.
    node_first_.assign(nn + 1, 0);
    for (integer b = 1; b < 2 * n; ++b) {
      ++node_first_[from_[b] + 1];
      if (to_[b] != 0) ++node_first_[to_[b] + 1];
    }
    for (std::size_t i = 1; i < node_first_.size(); ++i) node_first_[i] += node_first_[i - 1];
    node_branch_.assign(static_cast<std::size_t>(node_first_.back()), 0);
    {
      std::vector<integer> fill(node_first_.begin(), node_first_.end() - 1);
      for (integer b = 1; b < 2 * n; ++b) {
        node_branch_[fill[from_[b]]++] = b + 1;
        if (to_[b] != 0) node_branch_[fill[to_[b]]++] = -(b + 1);
      }
    }
    // The engine's factor of the nodal matrix: pivots 1/dinv, the
    // sub-diagonal -gs and the super-diagonal -gs/pivot.
    std::vector<real> diag(nn, shunt_r > 0.0 ? cs + 1.0 / shunt_r : cs);
    diag[1] += 1.0;
    diag[n] += 0.01;
    for (integer k = 1; k < n; ++k) {
      diag[k] += gs;
      diag[k + 1] += gs;
    }
    dinv_[1] = 1.0 / diag[1];
    for (integer k = 2; k <= n; ++k) {
      lval_[k] = -gs;
      dinv_[k] = 1.0 / (diag[k] - gs * gs * dinv_[k - 1]);
      uval_[k - 1] = -gs * dinv_[k - 1];
    }
  }

  void step() {
    if (wide_ops())
      step_wide();
    else
      step_plain();
  }

  real voltage(integer node) const { return vdc_[node]; }

 private:
  using Mask4 = long long __attribute__((vector_size(4 * sizeof(long long))));
  using Count4 = integer __attribute__((vector_size(4 * sizeof(integer))));

  // Chatter counters of items [from, to) of counter (as the engine's
  // count, without the level test), four at a time: tables padded to whole
  // groups of four.
  [[gnu::always_inline]] static inline void count(const real* __restrict old_value, const real* __restrict new_value,
                                                  integer* __restrict counter, integer from, integer to) {
    const Mask4 one = {1, 1, 1, 1};
    const Mask4 two = {2, 2, 2, 2};
    for (integer i = from; i < to; i += 4) {
      Real4 o, v;
      load4(o, old_value + i);
      load4(v, new_value + i);
      Count4 c32;
      std::memcpy(&c32, counter + i, sizeof c32);
      const Mask4 c = __builtin_convertvector(c32, Mask4);
      const Mask4 up = v >= o;
      const Mask4 alternates = ~(up ^ (c < 0));
      const Mask4 next = ((up & two) - one) - (c & alternates);
      c32 = __builtin_convertvector(next, Count4);
      std::memcpy(counter + i, &c32, sizeof c32);
    }
  }

  // The step; the branch tables are padded to whole groups of four (the
  // padding entries have no nodes and no history), so every sweep over
  // them goes four at a time.
  [[gnu::always_inline]] inline void body() {
    const integer n = n_;
    const integer nb = nb_;
    real* __restrict geq = geq_.data();
    real* __restrict ccbr = ccbr_.data();
    real* __restrict ccbrd = ccbrd_.data();
    real* __restrict cbr = cbr_.data();
    real* __restrict cbrnew = cbrnew_.data();
    const real* __restrict r1 = r1_.data();
    const real* __restrict r2 = r2_.data();
    const real* __restrict r3 = r3_.data();
    const real* __restrict g2 = g2_.data();
    real* __restrict cc = cc_.data();
    real* __restrict ccd = ccd_.data();
    const real* __restrict cx = cx_.data();
    real* __restrict v2 = v2_.data();
    real* __restrict g = grounded_.data();
    real* __restrict vdc = vdc_.data();
    real* __restrict vnew = vnew_.data();
    real* __restrict ccgm = ccgm_.data();
    const real* __restrict ccli = ccli_.data();
    real* __restrict cclid = cclid_.data();
    real* __restrict ca = ca_.data();
    const real* __restrict dinv = dinv_.data();
    const real* __restrict lval = lval_.data();
    const real* __restrict uval = uval_.data();
    const integer* __restrict from = from_.data();
    const integer* __restrict to = to_.data();
    // History of the R-L and C branches (1 .. 2n - 1), then each node's
    // sum over its branches in branch order (the order the engine adds
    // them in), from the node's list: no chain of stores and loads through
    // a node that neighbouring branches share.
    for (integer j = 1; j < 2 * n; j += 4) {
      Real4 i, v, w, old, h;
      load4(i, cbr + j);
      load4(v, v2 + j);
      load4(w, g2 + j);
      const Real4 c = i + v * w;
      load4(old, cc + j);
      store4(ccd + j, old);
      store4(cc + j, c);
      load4(old, ccbr + j);
      store4(ccbrd + j, old);
      load4(w, r1 + j);
      h = c * w;
      store4(ccbr + j, h);
    }
    {
      const integer* __restrict first = node_first_.data();
      const integer* __restrict incident = node_branch_.data();
      for (integer i = 1; i <= n; ++i) {
        real sum = 0.0;
        for (integer k = first[i]; k < first[i + 1]; ++k) {
          const integer b = incident[k];
          sum = b > 0 ? sum + ccbr[b - 1] : sum - ccbr[-b - 1];
        }
        ccgm[i] = sum;
      }
    }
    // Right-hand side: line injections (none here, but read), history,
    // the source; the substitution in the engine's form.
    for (integer i = 1; i <= n; ++i) ca[i] = ccli[i] - ccgm[i];
    ca[1] += ebr_[0] * geq[0];
    real prev = ca[1] * dinv[1];
    vnew[1] = prev;
    for (integer i = 2; i <= n; ++i) {
      prev = (ca[i] - lval[i] * prev) * dinv[i];
      vnew[i] = prev;
    }
    real next = vnew[n];
    for (integer i = n - 1; i >= 1; --i) {
      next = vnew[i] - uval[i] * next;
      vnew[i] = next;
    }
    // Voltage chatter count, acceptance, the copy with ground.
    count(vdc, vnew, count_v_.data(), 1, n + 1);
    std::copy(vnew + 1, vnew + n + 1, vdc + 1);
    std::copy(vnew + 1, vnew + n + 1, g + 1);
    // The branch pass: currents, the accepted history values and the
    // branch voltages of the next history.
    for (integer j = 0; j < nb; j += 4) {
      const Real4 u = {g[from[j]] - g[to[j]], g[from[j + 1]] - g[to[j + 1]], g[from[j + 2]] - g[to[j + 2]],
                       g[from[j + 3]] - g[to[j + 3]]};
      Real4 i, id, x, c, cd, a, b, r;
      load4(i, ccbr + j);
      load4(id, ccbrd + j);
      load4(x, geq + j);
      store4(cbrnew + j, x * u + i);
      const Real4 accepted = id + (i - id);
      store4(ccbr + j, accepted);
      store4(ccbrd + j, accepted);
      load4(c, cc + j);
      load4(cd, ccd + j);
      load4(a, r1 + j);
      load4(b, r2 + j);
      load4(r, r3 + j);
      load4(x, cx + j);
      store4(v2 + j, a * u - b * c + r * x);
      store4(cc + j, cd + (c - cd));
    }
    std::copy(ebr_.begin(), ebr_.end(), ebrd_.begin());
    std::copy(geq_.begin(), geq_.end(), geqd_.begin());
    std::fill(change_.begin(), change_.end(), 0);
    // Current chatter count and acceptance.
    count(cbr, cbrnew, count_br_.data(), 0, nb);
    std::copy(cbrnew, cbrnew + nb, cbr);
    std::copy(ccli + 1, ccli + n + 1, cclid + 1);
  }
  KARVO_WIDE void step_wide() { body(); }
  void step_plain() { body(); }

  integer n_, nb_;
  std::vector<real> geq_, ccbr_, ccbrd_, cbr_, cbrnew_, ebr_, ebrd_, geqd_, r1_, r2_, r3_, g2_, cc_, ccd_, cx_, v2_;
  std::vector<real> grounded_, vdc_, vnew_, ccgm_, ccli_, cclid_, ca_, dinv_, lval_, uval_;
  std::vector<integer> from_, to_, count_br_, count_v_, node_first_, node_branch_;
  std::vector<std::uint8_t> change_;  // bytes, as the engine's flags
};
}  // namespace

}  // namespace karvo::bench
