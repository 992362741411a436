// The roots of the generated case code. The run driver calls the station
// page's four routines (the DSDYN and DSOUT passes of one step and the two
// halves of the configuration pass); the station page, shared by every
// case, calls the same forms of the case's main page, which every case
// provides.
#pragma once

namespace karvo {
// The station page.
void dsdyn();
void dsout();
void dsdyn_begin();
void dsout_begin();
// The case's main page.
void maindyn();
void mainout();
void maindyn_begin();
void mainout_begin();
}  // namespace karvo
