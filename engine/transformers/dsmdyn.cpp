// Per-step history currents of the coupled-winding sets.
//
// With Y = hm and S = sm of a set, the trapezoidal companion of its windings
// is i(t) = Y v(t) + h(t), h(t) = Y v(t - dt) + S i(t - dt). Before each
// solution that advances a subsystem, h is formed from the winding voltages
// and currents of the instant just solved and gathered into the nodal
// history vector ccgm: a winding's history current leaves its from-node and
// enters its to-node.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/network/winding_history.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/transformers/umec.h"

namespace karvo {

namespace {

[[noreturn]] void misaligned() {
  write_free(kvoio::iout, {std::string_view("ERROR during solution of transformers!")});
  write_free(kvoio::iout, {std::string_view("Transformer Subsystem Numbers are mis-aligned!")});
  karvo_quit("DSMDYN", 0);
}

}  // namespace

void dsmdyn(const integer& ss) {
  const integer nodes = e_s0::mbus(ss);
  if (nodes >= 1) {
    real* ccgm = &e_s0::ccgm(1, ss);
    real* ccgmd = &e_s0::ccgmd(1, ss);
    for (integer i = 0; i < nodes; ++i) {
      ccgmd[i] = ccgm[i];
      ccgm[i] = 0.0;
    }
  }
  const integer sets = e_s5::numt(ss);
  if (sets == 0) return;

  // Node voltage of the instant just solved; ground is 0.
  const real* vdc = &e_s0::vdc(1, ss);
  auto v = [vdc](integer node) { return node == 0 ? 0.0 : vdc[node - 1]; };
  real* ccgm = &e_s0::ccgm(1, ss);
  real* av = e_s5::jset > 0 ? temp2::av.data() : nullptr;
  real* ac = e_s5::jset > 0 ? temp2::ac.data() : nullptr;
  const std::int64_t ld = e_s5::hm.extent(1);

  integer count = 0;
  for (integer set = 1; set <= e_s5::jset; ++set) {
    if (std::abs(e_s5tap::tss(set)) != ss) continue;
    if (++count > sets) misaligned();
    const integer n = e_s5::msiz(set);
    const integer* mcb = &e_s5::mcb(1, set);
    const integer* ncb = &e_s5::ncb(1, set);
    const real* cdctr = &e_s0::cdctr(1, set);
    for (integer w = 0; w < n; ++w) {
      av[w] = v(mcb[w]) - v(ncb[w]);
      ac[w] = cdctr[w];
    }
    if (e_s5::nummag(set) == 1) injcal(ss, set);

    const real* y = &e_s5::hm(1, 1, set);
    const real* s = &e_s5::sm(1, 1, set);
    real* ccmc = &e_s5::ccmc(1, set);
    real* ccmcd = &e_s5::ccmcd(1, set);
    const real* fininjs = &umec::fininjs(1, set);
    for (integer w = 0; w < n; ++w) {
      // Row w of S and Y: element (w, l) stands at l * ld + w.
      real h = 0.0;
      for (integer l = 0; l < n; ++l) h += s[l * ld + w] * ac[l] + y[l * ld + w] * av[l];
      ccmcd[w] = ccmc[w];
      ccmc[w] = h;
      const real c = h + fininjs[w];
      if (mcb[w] != 0) ccgm[mcb[w] - 1] += c;
      if (ncb[w] != 0) ccgm[ncb[w] - 1] -= c;
    }
  }
}

}  // namespace karvo
