// The one rule for lowering a subsystem's triangularization start row after
// a branch conductance change.
#include "engine/network/network.h"
#include "engine/storage/modules.h"

namespace karvo {

void setmxinv(const integer& ss, const integer& a, const integer& b) {
  integer r = 0;
  if (a != 0 && b != 0) {
    r = a < b ? a : b;
  } else {
    r = a != 0 ? a : b;
  }
  // A start row of 0 (both ends ground) is reported and replaced by 1 at the
  // next triangularization.
  if (r < e_s8::mxinv(ss)) e_s8::mxinv(ss) = r;
}

}  // namespace karvo
