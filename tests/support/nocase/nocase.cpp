// Page routines of an empty case, for unit tests that link the engine
// without a case of their own.
#include "engine/run/case_interface.h"

namespace karvo {
void dsdyn() {}
void dsout() {}
void dsdyn_begin() {}
void dsout_begin() {}
}  // namespace karvo
