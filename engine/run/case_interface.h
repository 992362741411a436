// The roots of the generated case code, which every case executable
// provides: the DSDYN and DSOUT passes of one step and the two halves of the
// configuration pass.
#pragma once

namespace karvo {
void dsdyn();
void dsout();
void dsdyn_begin();
void dsout_begin();
}  // namespace karvo
