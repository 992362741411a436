/*
 * Puts the run-wide scalars back to their start values, one independent function per namespace, so
 * a full reset has to call each; the values repeat the initializers in the header, and the two
 * must change together.
 */
#include "engine/base/run_state.h"

namespace karvo {

void e_s1::reset_state() {
  delt = 0.0;
  time = 0.0;
  print = 0.0;
  fintim = 0.0;
  timezero = false;
  firststep = false;
  laststep = false;
  onstep = false;
}

void ctrl::reset_state() {
  mmm = 0;
  nrun = 0;
  firstrun = 0;
  lastrun = 0;
  multirun = 0;
  mrunctrl = 0;
  mruntype = 0;
  iii = 0;
  ndelt = 0;
  ddelt = 0.0;
  zerot = 0.0;
}

void run_loop::reset_state() {
  lasttsn = 0;
  last_refresh = 0.0;
}

// Clears the counts alone and closes no unit.
void outchan::reset_state() {
  nfiles = 0;
  nchan = 0;
  all = false;
  plot_head = true;
  pc_due = 0;
  pc_run = 0;
}

void snpdat::reset_state() {
  iiisnp = 0;
  tsnap = 0.0;
  snpinc = 0.0;
  newsnp = 0;
  icntsp = 0;
  icntsprt = 0;
  rtsnap = 0;
  nmaxsnp = 10;
}

void assorc::reset_state() {
  input = "DATA";
  title = "";
}

// Assigning "" fills a name with blanks to its full length, so inam becomes 34 blanks.
void fnames::reset_state() {
  inam = "";
  inam1 = "";
  mapname = "";
  tnam = "";
  onam = "";
  snam = "";
  rtsnam = "";
  mnam = "";
  filename = "";
  section = "";
  dumlin = "";
  iunit = 49;
  iunitout = 0;
}

// unit() binds 5 to std::cin and 6 to std::cout.
void kvoio::reset_state() {
  iin = 5;
  iout = 6;
}

void versin::reset_state() {
  version = 4.5;
  vername = "";
}

void e_warn::reset_state() {
  comp_id1 = 0;
  comp_id2 = 0;
}

void misses::reset_state() { imis = 0; }

}  // namespace karvo
