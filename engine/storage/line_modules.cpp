/*
 * Puts the tables and counters of the transmission lines back to their starting state, one reset
 * per namespace: the namespace's list in table_lists names the arrays to release, and running
 * totals, where there are any, are set back by hand.
 */
#include "engine/storage/line_modules.h"

#include "engine/storage/table_lists.h"

namespace karvo {

void e_s7::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::e_s7(v); });
  img = 0;
  line = 0;
  npolau = 0;
  nlmodeu = 0;
  npoltu = 0;
  npolzu = 0;
  ntermtu = 0;
  ntwbufu = 0;
  ntldtwarn = 0;
  // A running minimum starts huge, so the first value compared with it replaces it.
  tstepmin = 1e99;
  tldterr = 0;
}

void e_s7ph::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::e_s7ph(v); });
  npnt1.fill(0);
  npnt2 = 0;
  npnt4 = 0;
  lineph = 0;
  nlmodeuph = 0;
}

void e_s7mfd::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::e_s7mfd(v); });
  linemfd = 0;
  nlmodeumfd = 0;
}

void e_tlint::reset_state() { table_lists::release_list([](auto& v) { table_lists::e_tlint(v); }); }

void e_tldyn::reset_state() { table_lists::release_list([](auto& v) { table_lists::e_tldyn(v); }); }

}  // namespace karvo
