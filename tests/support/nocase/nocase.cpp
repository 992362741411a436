// Page routines of an empty case, for unit tests that link the engine
// without a case of their own.
#include "tests/support/nocase/nocase.h"

#include "engine/run/case_interface.h"

namespace karvo {
void dsdyn() {
  if (nocase::on_dsdyn) nocase::on_dsdyn();
}
void dsout() {
  if (nocase::on_dsout) nocase::on_dsout();
}
void dsdyn_begin() {
  if (nocase::on_dsdyn_begin) nocase::on_dsdyn_begin();
}
void dsout_begin() {
  if (nocase::on_dsout_begin) nocase::on_dsout_begin();
}
}  // namespace karvo
