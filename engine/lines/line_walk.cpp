/*
 * Steps once through the models in reading order and gives each one whose code is 0 or 1 the
 * totals reached before it. The tables survive from call to call and are replaced only when too
 * short, while their contents are rebuilt from the first line each time.
 */
#include "engine/lines/line_walk.h"

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"

namespace karvo {

void e_s7walk::reset_state() {
  for (auto* t : {&img, &pos, &term, &slot, &polea, &polez}) t->release();
  lines = 0;
}

void karvo_linewalk() {
  using namespace e_s7walk;
  const integer n = e_s7::line;
  // Testing img alone is enough, because the six tables are released and allocated together with
  // one size.
  if (!img.allocated() || img.extent(1) < n) {
    const integer size = n > ndde::nd6 ? n : ndde::nd6;
    for (auto* t : {&img, &pos, &term, &slot, &polea, &polez}) {
      if (t->allocated()) t->release();
      // Without its walk no line could be stepped.
      if (t->allocate(size) != kAllocOk) {
        lines = 0;
        say({"Problems in dynamic allocation of the line tables"});
        karvo_quit("LINEWALK", 0);
      }
    }
  }
  integer l = 0;
  integer e = 0;
  integer tb = 0;
  integer b = 0;
  integer pa = 0;
  integer pz = 0;
  for (integer i = 1; i <= e_s7::img && l < n; ++i) {
    const integer model = e_s7::linemodel(i, 1);
    if (model != 0 && model != 1) continue;
    ++l;
    img(l) = i;
    pos(l) = e;
    term(l) = tb;
    slot(l) = b;
    polea(l) = pa;
    polez(l) = pz;
    const integer modes = e_s7::mode(l);
    for (integer j = 1; j <= modes; ++j) {
      b += e_s7::nt(e + j);
      pa += e_s7::npolea(e + j);
      pz += e_s7::npolez(e + j);
    }
    e += modes;
    tb += modes * modes;
  }
  lines = l;
}

}  // namespace karvo
