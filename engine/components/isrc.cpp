// Current sources, the source-impedance calculator and the storage helpers
// of component entries.
#include "engine/components/isrc.h"

#include <cmath>

#include "engine/base/circle.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/network/network.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

// Supplies branches with current: a ramped sine or DC source, and a controlled source with a
// parallel conductance. The configuration routines store fixed values and make the branch
// model-defined where they know it; the execution routines then write ccbr at each call. Values
// pass from configuration to execution by claim order in the rtci and rtcf areas, so both sides
// must claim the same counts in the same order. The impedance calculator works purely on its
// arguments, while the two storage helpers move the shared component pointers past an entry.
constexpr real kDegree = 0.017453292519943;

// Run-time configuration of current_source1: rtcf offsets.
constexpr integer kMagnitude = 1, kRamp = 2, kSlope = 3, kOmega = 4, kPhase = 5, kRealCount = 5;

constexpr const char* kSource1 = "CURRENT_SRC1";
constexpr const char* kSource2 = "CURRENT_SRC2";

// The branch takes its conductance from the model.
void model_defined(integer br, integer ss) {
  branches::defrdbr(br, ss) = true;
  // Starts the branch as an open circuit; a source that has a parallel conductance overwrites this
  // later.
  branches::geq(br, ss) = 0.0;
  harm_branch_record(br, ss);
}

}  // namespace

void current_source1_cfg(const integer& ac, const real& magnitude, const real& frequency, const real& phase,
                         const real& ramp) {
  Loc<integer> flag = claim_rtci(1);
  Loc<real> k = claim_rtcf(kRealCount);
  k(kMagnitude) = magnitude;
  if (ramp > 1e-20) {
    k(kRamp) = ramp;
    // With 10 kA and a 0.05 s ramp the slope is 200 kA/s, so the current amplitude at 0.02 s is 4
    // kA.
    k(kSlope) = magnitude / ramp;
  } else {
    k(kRamp) = 0.0;
    // With a ramp time of 0 the test time < ramp fails from time zero on, so this slope is not
    // used and the full magnitude applies at once.
    k(kSlope) = magnitude;
  }
  if (ac == 1) {
    k(kOmega) = kTwoPi * frequency;
    k(kPhase) = kDegree * phase;
  } else {
    k(kOmega) = 0.0;
    k(kPhase) = 1.570796326794896;
  }
  flag(1) = ac;
}

void current_source1_exe(const integer& br, const integer& ss) {
  const Loc<integer> flag = claim_rtci(1);
  const Loc<real> k = claim_rtcf(kRealCount);
  // Claimed for DC as well, where it stays unused, so that the storage positions of whatever
  // follows do not depend on the AC flag.
  Loc<real> angle = claim_storf(1);
  const real w = k(kOmega);
  real a = angle(1);
  if (e_s1::timezero) {
    karvo_testbrn(kSource1, br, ss);
    model_defined(br, ss);
    // The first evaluation below then gives exactly the configured phase.
    a = k(kPhase) - w * e_s1::delt;
  }
  real current = k(kMagnitude);
  if (e_s1::time < k(kRamp)) current = k(kSlope) * e_s1::time;
  if (flag(1) == 1) {
    a += w * e_s1::delt;
    // One subtraction is enough while the angle advances by less than a full turn per step; it
    // keeps the running sum from growing and losing precision.
    if (a > kTwoPi) a -= kTwoPi;
    angle(1) = a;
    current *= std::sin(a);
  }
  branches::ccbr(br, ss) = current;
  if (e_s1::timezero) branches::ccbrd(br, ss) = current;
}

void current_source2_cfg(const integer& br, const integer& ss) {
  karvo_testbrn(kSource2, br, ss);
  model_defined(br, ss);
}

void current_source2_exe(const integer& br, const integer& ss, const real& g, const real& current) {
  if (e_s1::timezero) karvo_testbrn(kSource2, br, ss);
  branches::ccbr(br, ss) = current;
  // The configuration left geq at 0, so the first non-zero g passes this test. An unchanged g
  // skips setmxinv and with it the repeated triangularization work.
  if (std::abs(g - branches::geq(br, ss)) > 1e-32) {
    branches::geq(br, ss) = g;
    setmxinv(ss, branches::ief(br, ss), branches::iet(br, ss));
  }
}

void source3r1_cfg(const integer& form, const integer& parallel, const real& a1, const real& a2, const real& a3,
                   const real& a4, const real& frequency, real& r, real& l, real& rp, real& lp) {
  constexpr const char* kName = "SOURCE3R    ";
  const bool polar = form == 1;
  // In polar form a1 alone is the magnitude; in rectangular form a pure R or a pure X is valid, so
  // both must be tiny to be refused.
  if ((polar && a1 <= 1e-20) || (!polar && a1 <= 1e-20 && a2 <= 1e-20)) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Positive sequence impedance too small");
    karvo_quit(kName, 0);
  }
  if (frequency <= 1e-20) {
    karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1, "Frequency too small");
    karvo_quit(kName, 0);
  }
  const real w = kTwoPi * frequency;
  rp = 0.0;
  lp = 0.0;
  if (polar) {
    // Angles at or outside 0 and 90 degrees become a pure resistance or a pure inductance, which
    // avoids negative elements and tiny cosine residues.
    if (a2 <= 0.0) {
      r = a1;
      l = 0.0;
    } else if (a2 >= 90.0) {
      r = 0.0;
      l = a1 / w;
    } else {
      r = a1 * std::cos(a2 * kDegree);
      l = a1 * std::sin(a2 * kDegree) / w;
    }
    if (parallel == 1) {
      if (a4 <= 0.0) {
        rp = a3;
        lp = 0.0;
      } else if (a4 >= 90.0) {
        rp = 0.0;
        lp = a3 / w;
      } else {
        // Admittances add in parallel: G = cos(angle) / Z, so R is Z divided by the cosine, and X
        // likewise by the sine.
        rp = a3 / std::cos(a4 * kDegree);
        lp = a3 / std::sin(a4 * kDegree) / w;
      }
    }
  } else {
    r = a1;
    l = a2 / w;
    if (parallel == 1) {
      const real rs = a3;
      const real xs = a4;
      // Converts series R + jX to its parallel equivalent: 3 + j4 ohm gives Rp = 3 + 16/3 = 8.33
      // ohm and Xp = 25/4 = 6.25 ohm. A missing part would divide by zero, so it becomes a very
      // large value.
      rp = rs <= 1e-10 ? 1e10 : rs + xs * xs / rs;
      lp = xs <= 1e-10 ? 1e10 : (rs * rs + xs * xs) / (xs * w);
    }
  }
}

void this_istorx(integer& c, integer& l, integer& i, integer& f) {
  const integer e = storage::this_;
  c = storage::stori(e + 3);
  l = storage::stori(e + 1);
  f = storage::stori(e + 2);
  storage::nstori = e + 4;
  i = storage::nstori;
}

void next_istorx(const integer& nc, const integer& nf, const integer& ni, const integer& nl) {
  claim_storc(nc);
  claim_storf(nf);
  claim_stori(ni);
  claim_storl(nl);
  // Must follow the stori claim, which moves nstori to the next entry.
  storage::this_ = storage::nstori;
}

}  // namespace karvo
