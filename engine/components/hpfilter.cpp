// The high-pass AC filter in its node, branch and configured forms.
#include "engine/components/hpfilter.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/base/report.h"
#include "engine/storage/matrices.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

constexpr std::string_view kName = "HIGHPASSFILT";

[[noreturn]] void data_error(std::string_view text) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
  karvo_quit(kName, 0);
}

// R, L (H) and C (farad) of a filter.
struct Elements {
  real r, l, c;
};

// The filter's elements are divided by in the companion: each must be
// non-zero.
void check_direct(real r, real l, real c) {
  if (r <= 1e-20) data_error("Resistance cannot be zero.");
  if (l <= 1e-20) data_error("Inductance cannot be zero.");
  if (c <= 1e-20) data_error("Capacitance cannot be zero.");
}

void check_ratings(real qf, real f0, real fc, real q, real v) {
  if (qf <= 1e-20) data_error("Quality factor cannot be zero.");
  if (f0 <= 1e-20) data_error("Base frequency cannot be zero.");
  if (fc <= 1e-20) data_error("Cutoff frequency cannot be zero.");
  if (q <= 1e-20) data_error("Megavars cannot be zero.");
  if (v <= 1e-20) data_error("Phase voltage cannot be zero.");
}

// Sizing from the reactive power q at f0, the voltage v, the cut-off
// frequency fc and the quality factor.
Elements from_ratings(real qf, real f0, real fc, real q, real v) {
  const real w0 = kTwoPi * f0;
  const real wc = kTwoPi * fc;
  Elements e;
  e.c = q / (v * v * w0);
  e.l = 1.0 / (wc * wc * e.c);
  e.r = wc * e.l * qf;
  return e;
}

// The six companion constants: G, RC, 1/RC, K = 1/R - 1/RL, A = RC G and
// B = Rp G, with RC = dt / (2 C), RL = 2 L / dt and Rp = R // RL.
void companion(const Elements& e, const Loc<real>& k) {
  const real dt = e_s1::delt;
  const real rc = dt / (2.0 * e.c);
  const real rl = 2.0 * e.l / dt;
  const real rp = e.r * rl / (e.r + rl);
  const real g = 1.0 / (rc + rp);
  k(1) = g;
  k(2) = rc;
  k(3) = 1.0 / rc;
  k(4) = 1.0 / e.r - 1.0 / rl;
  k(5) = rc * g;
  k(6) = rp * g;
}

void harm_record(integer ss, integer n1, integer n2, const Elements& e, real v4) {
  using namespace harmimp;
  const integer r = harm_new_record(5, ss);
  if (r == 0) return;
  harm_node(r, 1) = n1;
  harm_node(r, 2) = n2;
  harm_var(r, 1) = e.r;
  harm_var(r, 2) = e.l;
  harm_var(r, 3) = e.c;
  harm_var(r, 4) = v4;
}

real node_voltage(integer node, integer ss) { return node != 0 ? e_s0::vdc(node, ss) : 0.0; }

void inject(integer ss, integer a, integer b, real h) {
  if (a != 0) e_s0::ccin(a, ss) += h;
  if (b != 0) e_s0::ccin(b, ss) -= h;
}

// One step of the node and branch forms on their locations 1 to 9: the
// capacitor and R-L histories and the new history current, from the
// voltage v across the filter and the present current i' (into the first
// node).
void advance(const Loc<real>& s, real v, real i) {
  const real vc = s(2) * (s(7) - i);
  s(7) = s(3) * vc - i;
  s(8) = i + s(4) * (v - vc);
  s(9) = s(5) * s(7) + s(6) * s(8);
}

}  // namespace

void hp15(const integer& ss, const integer& node1, const integer& node2, const real& a4, const real& a5,
          const real& a6, const real& a7, const real& a8, real& current) {
  Loc<real> s = claim_stor(15);
  if (e_s1::timezero) {
    karvo_testssn(kName, ss);
    if (node1 != 0) karvo_testnn(kName, node1, ss);
    if (node2 != 0) karvo_testnn(kName, node2, ss);
    Elements e;
    if (a4 > 0.0) {
      check_ratings(a6, a4, a5, a7, a8);
      e = from_ratings(a6, a4, a5, a7, a8);
    } else {
      e = Elements{-a4, a5, a6 * 1e-6};
      check_direct(e.r, e.l, e.c);
    }
    companion(e, s);
    for (integer k = 7; k <= 15; ++k) s(k) = 0.0;
    if (node1 != 0 && node2 != 0) {
      FView<real, 2> gm;
      FView<logical, 2> filled;
      e_s0::assign_gm_ptr(ss, gm);
      e_s0::assign_filled_ptr(ss, filled);
      gm(node1, node2) += s(1);
      gm(node2, node1) = gm(node1, node2);
      filled(node1, node2) = true;
      filled(node2, node1) = true;
    }
    harm_record(ss, node1, node2, e, 0.0);
    if (node1 != 0) e_s0::enabccin(node1, ss) = true;
    if (node2 != 0) e_s0::enabccin(node2, ss) = true;
  }
  // To ground, the conductance is a node-to-ground conductance.
  if ((node1 == 0) != (node2 == 0)) e_s0::ggin(node1 != 0 ? node1 : node2, ss) += s(1);
  const real v = node_voltage(node1, ss) - node_voltage(node2, ss);
  const real i = s(9) - s(1) * v;
  current = i;
  s(10) = i;
  advance(s, v, i);
  inject(ss, node1, node2, s(9));
}

void hp15_b(const integer& ss, const integer& br, const real& r, const real& l, const real& c) {
  Loc<real> f = claim_storf(10);
  const integer b = std::abs(br);
  if (e_s1::timezero) {
    karvo_testbrn(kName, b, ss);
    karvo_testdefrd(kName, b, ss);
  }
  const integer na = br > 0 ? branches::ief(b, ss) : branches::iet(b, ss);
  const integer nb = br > 0 ? branches::iet(b, ss) : branches::ief(b, ss);
  if (e_s1::timezero) {
    const Elements e{r, l, c * 1e-6};
    check_direct(e.r, e.l, e.c);
    companion(e, f);
    for (integer k = 7; k <= 10; ++k) f(k) = 0.0;
    branches::geq(b, ss) = f(1);
    branches::defrdbr(b, ss) = true;
    harmimp::branch_r(b, ss) = 1.0 / f(1);
    harm_record(ss, na, nb, e, static_cast<real>(br));
    if (na != 0) e_s0::enabccin(na, ss) = true;
    if (nb != 0) e_s0::enabccin(nb, ss) = true;
  }
  const real v = node_voltage(na, ss) - node_voltage(nb, ss);
  const real i = br > 0 ? f(9) - branches::cbr(b, ss) : f(9) + branches::cbr(b, ss);
  f(10) = -i;
  advance(f, v, i);
  inject(ss, na, nb, f(9));
}

void e_hpf1_cfg(const integer& mode, const real& a2, const real& a3, const real& a4, const real& a5,
                const real& a6) {
  Elements e{};
  if (mode == 0) {
    check_direct(a2, a3, a4);
    e = Elements{a2, a3, a4 * 1e-6};
  } else if (mode == 1) {
    check_ratings(a2, a3, a4, a5, a6);
    const real w0 = kTwoPi * a3;
    const real wc = kTwoPi * a4;
    const real c_uf = a5 * 1000000.0 / (a6 * a6 * w0);
    const real t = 1000.0 / wc;
    e = Elements{0.0, t * t / c_uf, c_uf * 1e-6};
    e.r = wc * e.l * a2;
  } else {
    data_error("Unknown sizing mode.");
  }
  Loc<real> k = claim_rtcf(9);
  companion(e, k);
  k(7) = e.r;
  k(8) = e.l;
  k(9) = e.c;
}

void e_hpf1_exe(const integer& ss, const integer& br) {
  const Loc<real> k = claim_rtcf(9);
  Loc<real> g = claim_storf(1);
  if (e_s1::timezero) {
    karvo_testbrn(kName, br, ss);
    karvo_testdefrd(kName, br, ss);
    branches::geq(br, ss) = k(1);
    branches::defrdbr(br, ss) = true;
    harm_record(ss, branches::iet(br, ss), branches::ief(br, ss), Elements{k(7), k(8), k(9)},
                static_cast<real>(br));
    harmimp::branch_r(br, ss) = 1.0 / k(1);
  }
  const real v = vbranch(ss, br);
  const real i = branches::cbr(br, ss);
  const real vc = k(2) * (i - g(1));
  g(1) = -i - k(3) * vc;
  const real hl = i - k(4) * (v - vc);
  branches::ccbr(br, ss) = k(5) * g(1) + k(6) * hl;
}

}  // namespace karvo
