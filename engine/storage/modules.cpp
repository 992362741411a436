/*
 * Returns the engine's modules to their starting state: each reset_state gives release_list a
 * visitor that walks the module's table list, then puts back the module's scalars, if it has any.
 * The scalar values repeat the initializers in modules.h, so a changed or added scalar must be
 * kept in step in both places, or a reset would differ from a fresh start. None of the resets
 * calls another.
 */
#include "engine/storage/modules.h"

#include "engine/storage/matrices.h"
#include "engine/storage/table_lists.h"

namespace karvo {

void e_s0::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::e_s0(v); });
  integer status = 0;
  // The status is not examined, because in the three-dimensional mode it is non-zero merely when
  // the matrices were never allocated, which is no error during a reset.
  deallocate_ss(status);  // ssdim and the matrices, whichever mode they are in
}

void e_s2::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::e_s2(v); });
  // As a count of used locations it starts at 0: the first instance with three values then owns
  // stor(1) to stor(3).
  nexc = 0;
}

void e_s4::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::e_s4(v); });
  update_ag = 0;
}

void outppp::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::outppp(v); });
  jplt = 0;
  jplt2 = 0;
  outfil = 0;
  mplt = 0;
  pmin = -2.0;
  pmax = 2.0;
  snpfil = 0;
  pplot = 0;
}

void e_s5::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::e_s5(v); });
  jset = 0;
}

void e_s5tap::reset_state() { table_lists::release_list([](auto& v) { table_lists::e_s5tap(v); }); }

void e_s8::reset_state() { table_lists::release_list([](auto& v) { table_lists::e_s8(v); }); }

void sparse::reset_state() { table_lists::release_list([](auto& v) { table_lists::sparse(v); }); }

void int1::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::int1(v); });
  solution_time = 0.0;
}

void int2::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::int2(v); });
  nmat = 0;
  nsolves = 0;
}

void int4::reset_state() { table_lists::release_list([](auto& v) { table_lists::int4(v); }); }

void options::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::options(v); });
  prndim = 0;
  prnparm = 0;
  echo = 0;
}

void clvi::reset_state() { table_lists::release_list([](auto& v) { table_lists::clvi(v); }); }

void ideal::reset_state() { table_lists::release_list([](auto& v) { table_lists::ideal(v); }); }

void spcial::reset_state() { table_lists::release_list([](auto& v) { table_lists::spcial(v); }); }

void umec::reset_state() { table_lists::release_list([](auto& v) { table_lists::umec(v); }); }

void branches::reset_state() { table_lists::release_list([](auto& v) { table_lists::branches(v); }); }

void harmimp::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::harmimp(v); });
  harm_num = 0;
  // These tables have a fixed size and keep their storage, so their old contents are overwritten
  // instead of released.
  harm_type.fill(0);
  harm_ss.fill(0);
  harm_node.fill(0);
  harm_var.fill(0.0);
}

void nebisv3::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::nebisv3(v); });
  nnode = 0;
  ncx = 0;
  ncall_no = 1;
  nstol = 0;
  nstoi = 0;
  nstof = 0;
  nstoc = 0;
  npgb = 0;
  nsubs = 0;
  nxfmr = 0;
  ntxfr = 0;
  nvar = 0;
  guisoc = 0;
  ss_ref_style = "";
}

void storage::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::storage(v); });
  // Next-free pointers start at 1, the first location of a table, unlike the count pointers of
  // nebisv3, which start at 0.
  nstorl = 1;
  nstori = 1;
  nstorf = 1;
  nstorc = 1;
  nstxfrl = 1;
  nstxfri = 1;
  nstxfrf = 1;
  nstxfrc = 1;
  this_ = 1;
}

void temp1::reset_state() { table_lists::release_list([](auto& v) { table_lists::temp1(v); }); }

void temp2::reset_state() { table_lists::release_list([](auto& v) { table_lists::temp2(v); }); }

void temp3::reset_state() { table_lists::release_list([](auto& v) { table_lists::temp3(v); }); }

void radiolinks::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::radiolinks(v); });
  ntxrx = 0;
}

void rt_config::reset_state() {
  table_lists::release_list([](auto& v) { table_lists::rt_config(v); });
  umectfdata.fill(0.0);
  umecsatdata.fill(0.0);
  // These are next-free pointers too; left at their old values, they would make the next claims
  // start beyond the first location of the new tables.
  nrtcl = 1;
  nrtci = 1;
  nrtcf = 1;
  nrtcc = 1;
}

}  // namespace karvo
