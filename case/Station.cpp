// The station page: the top of every case's page tree. It has no local
// nodes, page storage, channels or controls of its own; each of its four
// routines enters its instance and calls the same form of the main page.
#include "engine/run/case_interface.h"
#include "engine/run/page.h"

namespace karvo {

void dsdyn() {
  PageInstance pg(PageForm::kDsdyn, {}, "Station.dta");
  maindyn();
  pg.leave();
}

void dsout() {
  PageInstance pg(PageForm::kDsout, {}, "Station.dta");
  mainout();
  pg.leave();
}

void dsdyn_begin() {
  PageInstance pg(PageForm::kDsdynBegin, {});
  maindyn_begin();
}

void dsout_begin() {
  PageInstance pg(PageForm::kDsoutBegin, {});
  mainout_begin();
}

}  // namespace karvo
