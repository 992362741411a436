// The load-flow display values: a filtered voltage value at each display
// bus and a filtered current, active and reactive value at each measuring
// point, updated every step under the front end from the node voltages and
// the currents of the branches, transformer windings and line conductors
// that the front end listed in its station data.
//
// The filters are a first-order lag with the factor h = exp(-50 dt) per
// step, and for single-phase values a root update whose fixed point is
// sqrt(a)/2 times the magnitude of its input. Numbers in the lists that lie
// outside their tables (the front end takes them from the case's own
// tables) count as nothing: a node outside the voltage table as 0 V, a
// branch, winding or conductor outside its table as no current.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/base/run_state.h"
#include "engine/link/frontend.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

constexpr real kLowest = -1e20;
constexpr real kHighest = 1e20;
constexpr real kThreePhaseVolts = 0.7404804896930618;
constexpr real kThreePhaseAmps = 0.42751661005395525;
constexpr real kOneOverRootThree = 0.577350269189626;

// The voltage of node t of subsystem ss; 0 for ground, no node or a number
// outside the table.
real volts(integer t, integer ss) {
  const auto& v = e_s0::vdc;
  return v.contains(1, t) && v.contains(2, ss) ? v(t, ss) : 0.0;
}

struct Filter {
  real h;  // lag factor
  real c;  // 50 dt, at most 1

  void lag(real& x, real y) const { x = h * x + (1.0 - h) * y; }
  void root(real& x, real y, real a) const { x = (x + std::sqrt(a * c * (c + 1.0) * y * y + x * x)) * 0.5 / (c + 1.0); }
};

// The ends of a line conductor: subsystems and nodes at ends k and m.
struct LineEnds {
  integer kss = 0, mss = 0, knode = 0, mnode = 0;
};

template <class SsTable, class NodeTable>
bool line_ends(const SsTable& ks, const SsTable& ms, const NodeTable& kn, const NodeTable& mn, integer entry,
               integer conductor, LineEnds& e) {
  if (!ks.contains(1, entry) || !ms.contains(1, entry) || !kn.contains(1, conductor) || !mn.contains(1, conductor))
    return false;
  e = {ks(entry), ms(entry), kn(conductor), mn(conductor)};
  return true;
}

// The current of phase f of measuring point p into node t of subsystem ss:
// its branches, windings and line conductors.
real phase_current(integer p, integer f, integer t, integer ss) {
  namespace pf = pf_display;
  real sum = 0.0;
  const auto& cbr = branches::cbr;
  for (integer k = 1; k <= pf::nb; ++k) {
    const integer br = pf::pfbranch(p, f, k);
    if (br == 0 || !cbr.contains(1, br) || !cbr.contains(2, ss)) continue;
    if (branches::ief(br, ss) == t) {
      sum += cbr(br, ss);
    } else if (branches::iet(br, ss) == t) {
      sum -= cbr(br, ss);
    }
  }
  const auto& cdctro = e_s0::cdctro;
  for (integer k = 1; k <= pf::ntwdg; ++k) {
    const integer tr = pf::pftwindings(p, f, k, 1);
    const integer w = pf::pftwindings(p, f, k, 2);
    if (tr == 0 || w == 0 || !cdctro.contains(1, w) || !cdctro.contains(2, tr)) continue;
    if (e_s5::mcb(w, tr) == t) {
      sum += cdctro(w, tr);
    } else if (e_s5::ncb(w, tr) == t) {
      sum -= cdctro(w, tr);
    }
  }
  const auto& cdctl = e_s0::cdctl;
  const auto& model = e_s7::linemodel;
  for (integer k = 1; k <= pf::nc; ++k) {
    const integer ln = pf::pfconductors(p, f, k, 1);
    const integer cd = pf::pfconductors(p, f, k, 2);
    if (ln == 0 || cd == 0 || !model.contains(1, ln) || !cdctl.contains(1, cd) || !cdctl.contains(3, ln)) continue;
    const integer kind = model(ln, 1);
    const integer entry = model(ln, 2);
    const std::int64_t at = std::int64_t{model(ln, 3)} + cd;
    if (at > INT32_MAX) continue;
    const auto conductor = static_cast<integer>(at);
    LineEnds e;
    bool found = false;
    if (kind == 0 || kind == 1) {
      found = line_ends(e_s7::kss, e_s7::mss, e_s7::knode, e_s7::mnode, entry, conductor, e);
    } else if (kind == 2) {
      found = line_ends(e_s7ph::kssph, e_s7ph::mssph, e_s7ph::knodeph, e_s7ph::mnodeph, entry, conductor, e);
    } else if (kind == 3) {
      found = line_ends(e_s7mfd::kssmfd, e_s7mfd::mssmfd, e_s7mfd::knodemfd, e_s7mfd::mnodemfd, entry, conductor, e);
    }
    if (!found) continue;
    if (e.kss == ss && e.knode == t) {
      sum += cdctl(cd, 1, ln);
    } else if (e.mss == ss && e.mnode == t) {
      sum += cdctl(cd, 2, ln);
    }
  }
  return sum;
}

}  // namespace

void calc_pf() {
  namespace pf = pf_display;
  const Filter fl{std::exp(-50.0 * e_s1::delt), std::min(50.0 * e_s1::delt, 1.0)};

  for (integer b = 1; b <= pf::nbus; ++b) {
    const integer ss = pf::pfsubs(b, 1);
    const integer n = pf::pfsubs(b, 2);
    real u[3];
    for (integer k = 1; k <= 3; ++k) {
      const integer node = pf::pfnodes(b, k);
      u[k - 1] = node >= 1 ? volts(node, ss) : 0.0;
    }
    if (n == 3) {
      real high = kLowest;
      real low = kHighest;
      for (real x : u) {
        high = std::max(high, x);
        low = std::min(low, x);
      }
      fl.lag(pf::pfdata(b), kThreePhaseVolts * (high - low));
    } else if (n == 1) {
      fl.root(pf::pfdata(b), u[0], 4.0);
    } else if (n == 2) {
      fl.root(pf::pfdata(b), std::abs(u[0]) + std::abs(u[1]), 1.0);
    } else {
      pf::pfdata(b) = 0.0;
    }
  }

  for (integer p = 1; p <= pf::nwb; ++p) {
    const integer b = pf::pfbus(p);
    if (b < 1 || b > ndde::nd50) continue;
    const integer ss = pf::pfsubs(b, 1);
    const integer n = pf::pfsubs(b, 2);
    if (n == 3) {
      real power = 0.0;
      real reactive = 0.0;
      real high = kLowest;
      real low = kHighest;
      for (integer f = 1; f <= 3; ++f) {
        const integer t = pf::pfnodes(b, f);
        const real i = phase_current(p, f, t, ss);
        if (t != 0) power += volts(t, ss) * i;
        const integer next = pf::pfnodes(b, f % 3 + 1);
        const integer previous = pf::pfnodes(b, (f + 1) % 3 + 1);
        const real dv = (next != 0 ? volts(next, ss) : 0.0) - (previous != 0 ? volts(previous, ss) : 0.0);
        reactive += i * kOneOverRootThree * dv;
        high = std::max(high, i);
        low = std::min(low, i);
      }
      fl.lag(pf::pfpqdata(p, 1), kThreePhaseAmps * (high - low));
      fl.lag(pf::pfpqdata(p, 2), power);
      fl.lag(pf::pfpqdata(p, 3), reactive);
    } else if (n == 1) {
      const integer t = pf::pfnodes(b, 1);
      const real i = phase_current(p, 1, t, ss);
      const real power = t != 0 ? volts(t, ss) * i : 0.0;
      fl.root(pf::pfpqdata(p, 1), i, 4.0);
      fl.lag(pf::pfpqdata(p, 2), power);
      // The reactive value from the apparent value S and the active value
      // P, while P is below S: the leg of the power triangle.
      const real s = pf::pfpqdata(p, 1) * pf::pfdata(b);
      const real active = pf::pfpqdata(p, 2);
      if (active < s) pf::pfpqdata(p, 3) = std::sqrt(std::max(s * s - active * active, 0.0));
    } else {
      for (integer j = 1; j <= 3; ++j) pf::pfpqdata(p, j) = 0.0;
    }
  }
}

}  // namespace karvo
