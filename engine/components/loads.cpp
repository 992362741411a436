// Loads and filter branches: the series R-L-C branch set-up, the
// three-phase loads and the filter design routines.
#include "engine/components/loads.h"

#include <cmath>
#include <string>
#include <string_view>

#include "engine/base/circle.h"
#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/storage/matrices.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {


// Turns ratings into R, L and C values and, for the loads, into branch companion data. A load
// routine computes one per-phase element and hands it through three_branches to set_branch, which
// writes the branch tables and corrects the conductance matrix; rejected data takes the same path
// with no parts flagged, giving conductance 0. The filter routines share check_filter and return
// element values without touching any branch. Since set_branch depends on the time step and on the
// conductance already stored, delt must be set before it runs.
void disabled(std::string_view text) { karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text); }

// The caller passes in last_ok the test of its own remaining parameter, a tuned frequency or a
// tuning ratio. Q may have either sign because the sizing uses its magnitude; the lower limits
// keep the later divisions finite.
void check_filter(real qf, real q, real v, real f0, bool last_ok, std::string_view text, std::string_view name) {
  if (qf < 1e-5 || std::abs(q) < 1e-4 || v < 0.01 || f0 < 0.01 || !last_ok) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, text);
    karvo_quit(name, 0);
  }
}

// C (microfarad) giving |q| at v and f0, and the L tuned with it at fr.
void tuned(real f0, real fr, real q, real v, real& l, real& c) {
  const real w0 = kTwoPi * f0;
  const real wr = kTwoPi * fr;
  const real cf = std::abs(q) / (v * v * w0);
  l = 1.0 / (wr * wr * cf);
  c = cf * 1e6;
}

// The series R-L-C branch br of subsystem ss, both numbers checked first
// under the caller's routine name: a number beyond the tables would be
// written silently, one of 0 or below outside them.
void set_branch(std::string_view name, integer br, integer ss, integer has_r, integer has_l, integer has_c, real r,
                real l, real c) {
  karvo_testbrn(name, br, ss);
  using namespace branches;
  const real dt = e_s1::delt;
  const integer i = ief(br, ss);
  const integer j = iet(br, ss);
  // Read before geq is overwritten, because the matrix is corrected by the difference at the end.
  const real g_old = geq(br, ss);
  resistor(br, ss) = false;
  inductor(br, ss) = false;
  capacitr(br, ss) = false;

  real rl = 0.0;
  if (has_l != 0) {
    inductor(br, ss) = true;
    // Trapezoidal companion resistance of the inductor, 2L/dt: 0.01 H at a 50 microsecond step
    // gives 400 ohm.
    rl = 2.0 * l / dt;
    if (std::abs(rl) > 1e-20) g2l(br, ss) = 1.0 / rl;
    harmimp::branch_l(br, ss) = l;
  } else {
    g2l(br, ss) = 0.0;
    harmimp::branch_l(br, ss) = 0.0;
  }

  // A capacitive part of no capacitance has no finite companion: it keeps
  // the branch open.
  bool open = false;
  real rc = 0.0;
  if (has_c != 0) {
    capacitr(br, ss) = true;
    if (std::abs(c) > 1e-20) {
      // This is dt / (2C) with C in microfarad: 10 microfarad at a 50 microsecond step gives 2.5
      // ohm.
      rc = dt * 500000.0 / c;
      if (std::abs(rc) > 1e-20) g2c(br, ss) = 1.0 / rc;
      harmimp::branch_c(br, ss) = c * 1e-6;
    } else {
      open = true;
      g2c(br, ss) = 0.0;
      harmimp::branch_c(br, ss) = 0.0;
    }
  } else {
    g2c(br, ss) = 0.0;
    harmimp::branch_c(br, ss) = 0.0;
  }

  real rr = 0.0;
  if (has_r != 0) {
    resistor(br, ss) = true;
    rr = r;
    // gonmax is a conductance, so its inverse is the resistance limit: with gonmax = 1000 S, an R
    // of 0.001 ohm or less is taken as zero.
    if (1.0 / ideal::gonmax(ss) >= std::abs(r)) {
      rr = 0.0;
      const std::string rule(47, '-');
      say({std::string_view(rule)});
      say({std::string_view("Branch "), br, std::string_view(" in SS "), ss});
      // With an L or C present the branch still has a finite companion, so just its resistance is
      // dropped. A purely resistive branch would be left with no impedance at all and is handed to
      // the ideal-branch treatment instead.
      if (has_l != 0 || has_c != 0) {
        resistor(br, ss) = false;
        say({std::string_view("Resistive portion")});
      } else {
        idealbr(br, ss) = true;
        e_s0::idealss(ss) = true;
      }
      say({std::string_view("has been converted to an ideal branch because")});
      say({std::string_view("R value is less than the user defined limit!")});
      say({std::string_view(rule)});
    }
    harmimp::branch_r(br, ss) = rr;
  } else {
    harmimp::branch_r(br, ss) = 0.0;
  }

  const real total = rr + rl + rc;
  // A branch with no parts has a total of 0 and gets conductance 0, which is how the loads are
  // disabled.
  real g = std::abs(total) > 1e-20 ? 1.0 / total : 0.0;
  // An ideal or open branch contributes no conductance to the matrix, whatever its other parts add
  // up to.
  if (idealbr(br, ss) || open) g = 0.0;
  geq(br, ss) = g;
  // The default, on and off conductances all get the same value, since a passive element does not
  // change with a switching state.
  geqd(br, ss) = g;
  geqon(br, ss) = g;
  geqof(br, ss) = g;
  // History weights, each a share of the series total. With rr = 1, rl = 2 and rc = 5 ohm, g is
  // 0.125 and the weights are rlg 0.25, rcg 0.625, rcl 1.25, rsc 1.5 and rsl 1.875.
  rlg(br, ss) = g * rl;
  rcg(br, ss) = g * rc;
  rcl(br, ss) = g * rl * rc;
  rsc(br, ss) = g * rl * (rr + rc);
  rsl(br, ss) = g * rc * (rr + rl);

  // A switch branch's conductance enters the factorisation directly.
  if (switch_(br, ss)) return;
  // Adding the change alone lets a branch be configured again without counting it twice: going
  // from 0.10 to 0.25 S adds 0.15 S.
  const real d = g - g_old;
  FView<real, 2> gm;
  e_s0::assign_gm_ptr(ss, gm);
  if (i != 0 && j != 0) {
    // Both mirror entries are updated to keep the matrix symmetric.
    gm(i, j) += d;
    gm(j, i) += d;
  } else if (i != 0 || j != 0) {
    // With one end at ground there is no mutual entry, so the conductance goes on the diagonal of
    // the other node. A branch with both ends at ground changes nothing here.
    const integer k = i != 0 ? i : j;
    gm(k, k) += d;
  }
}

// The three phase branches of a load, each checked before any is written.
void three_branches(std::string_view name, integer ss, integer b1, integer b2, integer b3, integer has_r,
                    integer has_l, integer has_c, real r, real l, real c) {
  // Runs as a separate pass so that an invalid third branch stops the run before the first two are
  // altered.
  for (integer b : {b1, b2, b3}) karvo_testbrn(name, b, ss);
  for (integer b : {b1, b2, b3}) set_branch(name, b, ss, has_r, has_l, has_c, r, l, c);
}

}  // namespace

void e_branch_cfg(const integer& br, const integer& ss, const integer& has_r, const integer& has_l,
                  const integer& has_c, const real& r, const real& l, const real& c) {
  set_branch("E_BRANCH_CFG", br, ss, has_r, has_l, has_c, r, l, c);
}

void resload_cfg(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const integer& delta,
                 const real& p, const real& v) {
  constexpr std::string_view kName = "RESLOAD     ";
  // No voltage would be a bolted short (R = 0).
  if (p <= 1e-20 || v <= 1e-20) {
    disabled("Resistive load disabled due to unrealistic data");
    three_branches(kName, ss, b1, b2, b3, 0, 0, 0, 0.0, 0.0, 0.0);
    return;
  }
  // kV squared over MW gives ohms directly: 10 kV and 5 MW give 20 ohm per phase, or 60 ohm in
  // delta.
  real r = v * v / std::abs(p);
  if (delta != 0) r *= 3.0;
  three_branches(kName, ss, b1, b2, b3, 1, 0, 0, r, 0.0, 0.0);
}

void indload_cfg(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const integer& delta,
                 const real& q, const real& v, const real& f) {
  constexpr std::string_view kName = "INDLOAD     ";
  // No voltage would be an open circuit (L = 0, no conductance).
  if (std::abs(q) <= 1e-20 || f <= 1e-20 || v <= 1e-20) {
    disabled("Reactive load disabled due to unrealistic load or frequency");
    three_branches(kName, ss, b1, b2, b3, 0, 0, 0, 0.0, 0.0, 0.0);
    return;
  }
  // The reactance V^2 / |Q| divided by the angular frequency: 10 kV, 5 MVAr and 50 Hz give 20 ohm,
  // or 0.0637 H.
  real l = v * v / (kTwoPi * f * std::abs(q));
  if (delta != 0) l *= 3.0;
  three_branches(kName, ss, b1, b2, b3, 0, 1, 0, 0.0, l, 0.0);
}

void capload_cfg(const integer& ss, const integer& b1, const integer& b2, const integer& b3, const integer& delta,
                 const real& q, const real& v, const real& f) {
  constexpr std::string_view kName = "CAPLOAD     ";
  // No reactive power would be a capacitor of no capacitance.
  if (v <= 1e-20 || f <= 1e-20 || std::abs(q) <= 1e-20) {
    disabled("Capacitive load disabled due to unrealistic voltage or frequency");
    three_branches(kName, ss, b1, b2, b3, 0, 0, 0, 0.0, 0.0, 0.0);
    return;
  }
  // The factor 1e6 yields microfarad, the unit set_branch expects: 10 kV, 5 MVAr and 50 Hz give
  // about 159 microfarad, or 53 in delta.
  real c = std::abs(q) * 1000000.0 / (kTwoPi * f * v * v);
  if (delta != 0) c *= 0.333333333333333;
  three_branches(kName, ss, b1, b2, b3, 0, 0, 1, 0.0, 0.0, c);
}

void tunedfilter1_cfg(const real& qf, const real& f0, const real& fr, const real& q, const real& v, real& r, real& l,
                      real& c) {
  check_filter(qf, q, v, f0, fr >= 0.01, "Unrealistic specifications in Tuned Filter", "TUNED_FILTER");
  tuned(f0, fr, q, v, l, c);
  // The reactance of L at the tuned frequency divided by the quality factor, so a higher quality
  // factor means a smaller resistance.
  r = kTwoPi * fr * l / qf;
}

void bandpassfilter1_cfg(const real& qf, const real& f0, const real& fr, const real& q, const real& v, real& r,
                         real& l, real& c) {
  check_filter(qf, q, v, f0, fr >= 0.01, "Unrealistic specifications in Band Pass Filter", "BPASS_FILTER");
  tuned(f0, fr, q, v, l, c);
  // Here the quality factor multiplies the reactance, so a sharper filter has a larger resistance,
  // the reverse of the tuned filter.
  r = kTwoPi * fr * l * qf;
}

void ctypefilter1_cfg(const real& qf, const real& f0, const real& n, const real& q, const real& v, real& r, real& l,
                      real& c_series, real& c_main) {
  check_filter(qf, q, v, f0, n >= 1.01, "Unrealistic specifications in C-Type Filter", "CTYPE_FILTER");
  const real w0 = kTwoPi * f0;
  const real z = v * v / std::abs(q);
  c_main = 1000000.0 / (z * w0);
  // With c_series this L resonates at f0, since w0^2 L C = 1, leaving c_main alone to set the
  // reactive power there. Adding c_main in series moves the resonance to n times f0. The limit n
  // >= 1.01 keeps n^2 - 1 away from zero; for n = 3, c_series is 8 times c_main.
  l = z / (w0 * (n * n - 1.0));
  c_series = (n * n - 1.0) * c_main;
  r = z * qf / n;
}

}  // namespace karvo
