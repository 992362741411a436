// SEAM: placeholders of the interpolation to switching instants, until the
// switching work is built: no switching request is ever found inside a
// step, so nothing is switched there. The switching work replaces this file
// whole.
#include "engine/network/network.h"

namespace karvo {

void interpol(const integer& ss, const real& s, real& advance, real& group, const integer& start,
              const integer& instant) {
  (void)ss;
  (void)s;
  (void)start;
  (void)instant;
  advance = 1.5;
  group = 1.5;
}

void switchbr(const integer& ss, const real& x) {
  (void)ss;
  (void)x;
}

}  // namespace karvo
