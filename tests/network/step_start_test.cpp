// The step solution on an R-L-C ladder against an independent solution of
// the same trapezoidal companion equations: a source E behind Rs at node 1,
// series R-L between neighbouring nodes, C from every node to ground and a
// load at node N, from zero state. Every step of the reference forms the
// history currents of the accepted point, solves the dense nodal equations
// and forms the new branch currents; an acceptance at fraction w of a solve
// takes the accepted point plus w times the difference, as the engine's
// interpolation does.
//
// Without chatter removal the engine is exactly the plain recurrence; with
// it, step 0 starts with the chatter half step (the factorization at time
// zero asks for it): the first solve is accepted at its middle, a full
// step is taken from there and accepted at its middle too, and every later
// step is plain again. (With chatter detection on as well, the ladder's
// own ringing counts as chatter from N = 5 on and asks for further half
// steps, from step 9 on; the reference does not follow those.)
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/network/network.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

constexpr real kE = 100.0, kRs = 1.0, kR = 0.1, kL = 1e-3, kCuf = 1.0, kLoad = 100.0;

// Node voltages, series branch currents (node k to k + 1) and capacitor
// currents (node k to ground), all 0-based.
struct LadderState {
  std::vector<real> v, is, ic;
};

class ReferenceLadder {
 public:
  ReferenceLadder(integer n, real dt)
      : n_(n), gs_(1.0 / (kR + 2.0 * kL / dt)), ks_(gs_ * (2.0 * kL / dt - kR)), gc_(2.0 * kCuf * 1e-6 / dt) {}

  LadderState zero() const { return {std::vector<real>(n_, 0.0), std::vector<real>(n_ - 1, 0.0), std::vector<real>(n_, 0.0)}; }

  // One trapezoidal solve of a full step from the accepted point x.
  LadderState solve(const LadderState& x) const {
    const std::size_t n = static_cast<std::size_t>(n_);
    std::vector<real> hs(n - 1), hc(n);
    for (std::size_t k = 0; k + 1 < n; ++k) hs[k] = gs_ * (x.v[k] - x.v[k + 1]) + ks_ * x.is[k];
    for (std::size_t k = 0; k < n; ++k) hc[k] = -gc_ * x.v[k] - x.ic[k];
    // G v = b: currents leaving every node, dense Gaussian elimination.
    std::vector<std::vector<real>> g(n, std::vector<real>(n + 1, 0.0));
    for (std::size_t k = 0; k < n; ++k) {
      g[k][k] += gc_;
      g[k][n] -= hc[k];
    }
    g[0][0] += 1.0 / kRs;
    g[0][n] += kE / kRs;
    g[n - 1][n - 1] += 1.0 / kLoad;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      g[k][k] += gs_;
      g[k + 1][k + 1] += gs_;
      g[k][k + 1] -= gs_;
      g[k + 1][k] -= gs_;
      g[k][n] -= hs[k];
      g[k + 1][n] += hs[k];
    }
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t r = p + 1; r < n; ++r) {
        const real f = g[r][p] / g[p][p];
        for (std::size_t c = p; c <= n; ++c) g[r][c] -= f * g[p][c];
      }
    LadderState y = x;
    for (std::size_t p = n; p-- > 0;) {
      real s = g[p][n];
      for (std::size_t c = p + 1; c < n; ++c) s -= g[p][c] * y.v[c];
      y.v[p] = s / g[p][p];
    }
    for (std::size_t k = 0; k + 1 < n; ++k) y.is[k] = gs_ * (y.v[k] - y.v[k + 1]) + hs[k];
    for (std::size_t k = 0; k < n; ++k) y.ic[k] = gc_ * y.v[k] + hc[k];
    return y;
  }

  static LadderState accept(const LadderState& from, const LadderState& to, real w) {
    LadderState x = from;
    for (std::size_t k = 0; k < x.v.size(); ++k) x.v[k] += w * (to.v[k] - from.v[k]);
    for (std::size_t k = 0; k < x.is.size(); ++k) x.is[k] += w * (to.is[k] - from.is[k]);
    for (std::size_t k = 0; k < x.ic.size(); ++k) x.ic[k] += w * (to.ic[k] - from.ic[k]);
    return x;
  }

 private:
  integer n_;
  real gs_, ks_, gc_;
};

// The engine's ladder: branch 1 the source, 2 .. N the series branches,
// N + 1 .. 2N the capacitors, 2N + 1 the load.
void build_ladder(integer n, real dt) {
  ASSERT_TRUE(allocate(Dims{.nodes = n, .branches = 2 * n + 4, .sparsity = 4 * n}, dt));
  set_nodes(1, n);
  add_branch(1, Branch{.from = 0, .to = 1, .r = kRs, .e = kE});
  for (integer k = 1; k < n; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = kR, .l = kL});
  for (integer k = 1; k <= n; ++k) add_branch(1, Branch{.from = k, .to = 0, .c = kCuf});
  add_branch(1, Branch{.from = n, .to = 0, .r = kLoad});
}

// Largest difference of the engine's voltages (against kE) and currents
// (against the source's short-circuit current) from x.
real engine_deviation(integer n, const LadderState& x) {
  real d = 0.0;
  for (integer k = 1; k <= n; ++k) {
    d = std::max(d, std::abs(e_s0::vdc(k, 1) - x.v[k - 1]) / kE);
    d = std::max(d, std::abs(branches::cbr(n + k, 1) - x.ic[k - 1]) / (kE / kRs));
  }
  for (integer k = 1; k < n; ++k) d = std::max(d, std::abs(branches::cbr(1 + k, 1) - x.is[k - 1]) / (kE / kRs));
  return d;
}

struct OptionCase {
  const char* name;
  bool interpolate, extrapolate, detect, remove, stabck;
  bool half_step_start;  // the reference to follow
};

class LadderRecurrence : public NetworkTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(LadderRecurrence, FollowsTheTrapezoidalRecurrenceAtEveryStep) {
  const OptionCase& c = GetParam();
  const real dt = 50e-6;
  const integer steps = 400;
  for (integer n : {2, 5, 12}) {
    reset_process_state();
    build_ladder(n, dt);
    options::interpss(1) = c.interpolate;
    options::xterpsrc(1) = c.extrapolate;
    options::dtchatter(1) = c.detect;
    options::rmchatter(1) = c.remove;
    temp1::stabck(1) = c.stabck;
    const ReferenceLadder ref(n, dt);
    LadderState x = ref.zero();
    if (c.half_step_start) {
      x = ReferenceLadder::accept(x, ref.solve(x), 0.5);  // to -delt / 2
      x = ReferenceLadder::accept(x, ref.solve(x), 0.5);  // to 0
    } else {
      x = ref.solve(x);  // from -delt to 0
    }
    real worst = 0.0;
    for (integer iii = 0; iii <= steps; ++iii) {
      run_step(iii, steps);
      if (iii > 0) x = ref.solve(x);
      worst = std::max(worst, engine_deviation(n, x));
      ASSERT_LT(worst, 1e-12) << c.name << " N = " << n << " step " << iii;
    }
    EXPECT_EQ(int2::ntriang(1), 1) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, LadderRecurrence,
    ::testing::Values(OptionCase{"all_off", false, false, false, false, false, false},
                      OptionCase{"only_removal_off", true, true, true, false, true, false},
                      OptionCase{"removal_on_stabck_clear", false, false, false, true, false, true},
                      OptionCase{"removal_on_detection_off", true, true, false, true, true, true}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });


// The chatter half step at the start against the trapezoid's numerical
// ringing: a DC source E behind Rs energizing R-L to ground with a time
// constant far below the step (L / (Rs + R) = delt / 100). The plain
// recurrence leaves the current alternating about E / (Rs + R) with the
// factor rho = (1 - a) / (1 + a), a = (Rs + R) delt / 2L, close to -1, so
// the ringing hardly decays; the half step at time zero averages two
// neighbouring solutions of opposite error and leaves ringing smaller by
// (1 + rho)^2 / (4 |rho|). The reference follows the branch's current i
// and voltage u: (2L/delt + R) i' = u' + u + (2L/delt - R) i, u' = E - Rs i'.
struct RlState {
  real i, u;
};

TEST(StepStart, ChatterHalfStepDampsTheTrapezoidalRinging) {
  const real e = 10.0, rs = 1.0, r = 1.0, l = 0.5e-6, dt = 100e-6;
  const real z = 2.0 * l / dt;
  const real final_current = e / (rs + r);
  const real a = (rs + r) * dt / (2.0 * l);
  const real rho = (1.0 - a) / (1.0 + a);
  auto solve = [&](RlState x) {
    const real i = (e + x.u + (z - r) * x.i) / (z + r + rs);
    return RlState{i, e - rs * i};
  };
  auto accept = [](RlState from, RlState to, real w) {
    return RlState{from.i + w * (to.i - from.i), from.u + w * (to.u - from.u)};
  };
  const integer steps = 60;
  std::vector<real> ringing[2];
  for (const bool remove : {false, true}) {
    reset_process_state();
    std::istringstream in;
    std::ostringstream out;
    bind_console(in, out);
    ASSERT_TRUE(allocate(Dims{.nodes = 1}, dt));
    options::rmchatter(1) = remove;
    options::dtchatter(1) = false;  // only the start's half step
    set_nodes(1, 1);
    add_branch(1, Branch{.from = 0, .to = 1, .r = rs, .e = e});
    const integer rl = add_branch(1, Branch{.from = 1, .to = 0, .r = r, .l = l});
    RlState x{0.0, 0.0};
    if (remove) {
      x = accept(x, solve(x), 0.5);
      x = accept(x, solve(x), 0.5);
    } else {
      x = solve(x);
    }
    for (integer iii = 0; iii <= steps; ++iii) {
      run_step(iii, steps);
      if (iii > 0) x = solve(x);
      ASSERT_NEAR(branches::cbr(rl, 1), x.i, 1e-12 * final_current) << remove << " step " << iii;
      ASSERT_NEAR(e_s0::vdc(1, 1), x.u, 1e-12 * e) << remove << " step " << iii;
      ringing[remove].push_back(branches::cbr(rl, 1) - final_current);
    }
    reset_process_state();
  }
  // Plain: the first solve carries half the jump, e0 = -(1 + rho) / 2 x I,
  // then e(k) = rho^k e0, alternating in sign.
  for (integer k = 0; k <= steps; ++k)
    ASSERT_NEAR(ringing[0][k], -(1.0 + rho) / 2.0 * std::pow(rho, k) * final_current, 1e-12 * final_current) << k;
  // With the half step the ringing from step 1 on is the plain ringing times
  // -(1 + rho)^2 / (4 |rho|): the same decay, thousands of times smaller.
  const real factor = (1.0 + rho) * (1.0 + rho) / (4.0 * rho);
  EXPECT_LT(std::abs(factor), 1e-3);
  for (integer k = 1; k <= steps; ++k)
    ASSERT_NEAR(ringing[1][k], factor * ringing[0][k], 1e-12 * final_current) << k;
}


}  // namespace
}  // namespace karvo::nettest
