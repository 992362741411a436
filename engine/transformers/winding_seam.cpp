// SEAM: the winding history without coupled-winding sets, until the
// transformers are built. The copy and clearing of the nodal history
// currents are needed by every subsystem (the R-L-C branch history is added
// to ccgm afresh at every history formation); the sets add nothing yet. The
// transformer work replaces this file whole.
#include "engine/network/winding_history.h"

#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

void dsmdyn(const integer& ss) {
  const integer n = e_s0::mbus(ss);
  if (n < 1) return;
  real* ccgm = &e_s0::ccgm(1, ss);
  real* ccgmd = &e_s0::ccgmd(1, ss);
  for (integer i = 0; i < n; ++i) {
    ccgmd[i] = ccgm[i];
    ccgm[i] = 0.0;
  }
}

}  // namespace karvo
