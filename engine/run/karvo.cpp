#include "engine/run/karvo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "engine/base/abnormal_stop.h"
#include "engine/base/format.h"
#include "engine/base/msg_format.h"
#include "engine/base/outmsg.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/base/utilities.h"
#include "engine/input/readdata.h"
#include "engine/link/console_dialog.h"
#include "engine/link/frontend.h"
#include "engine/link/link_api.h"
#include "engine/link/outputfile.h"
#include "engine/network/network.h"
#include "engine/run/case_interface.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

void numbered(integer number, integer i1 = 0, integer i2 = 0, integer i3 = 0, real r1 = 0.0,
              std::string_view text = "") {
  outmsg(number, i1, i2, i3, r1, 0.0, text);
}

// Local time of day as one number hhmmss.sss.
real time_of_day() {
  const LocalTime t = sysclock::local_time();
  return t.hour * 10000.0 + t.minute * 100.0 + t.second + t.millisecond / 1000.0;
}

// Incremental snapshots to numbered files that the run would write: the
// integer part of its length over the snapshot interval (0 without them).
integer numbered_snapshots() {
  if (snpdat::newsnp == 0 || !(snpdat::snpinc > 0.0)) return 0;
  const real n = std::trunc(e_s1::delt * ctrl::ndelt / snpdat::snpinc);
  return n < 2e9 ? static_cast<integer>(n) : 2000000000;
}

// Releases every dimensioned table of the case.
void release_tables() {
  deallocate_nd();
  deallocate_pf();
  integer status = 0;
  e_s0::deallocate_ss(status);
}

// Closes the files left open on the file stack by a run that ended
// abnormally (data files, output channel files).
void close_file_stack() {
  const integer top = std::max(fnames::iunit, fnames::iunitout + outchan::nfiles);
  for (integer u = top; u >= 50; --u) unit(u).close();
  fnames::iunit = 49;
  outchan::nfiles = 0;
}

integer engine(const logical& gui) {
  integer start[6] = {};
  getbuildverstr(versin::vername, versin::vername.length());
  versin::version = 4.5;
  fnames::dumlin = "";
  misses::imis = 0;
  e_s7::line = 0;
  e_s7ph::lineph = 0;
  e_s7mfd::linemfd = 0;
  e_s7::tstepmin = 1e99;
  ctrl::firstrun = 1;
  fnames::iunit = 49;

  if (gui) {
    nebisv3::guisoc = 1;
    dialogv3();
    hello(start, gui);
  } else {
    nebisv3::guisoc = 0;
    hello(start, gui);
    dialog();
  }

  say({std::string_view("****")});
  say({std::string_view("* KARVO for NEBIS"), std::string_view(": "), versin::vername.view()});
  say({std::string_view("****")});

  integer abort = 0;
  ctrl::mmm = 0;
  for (;;) {
    ctrl::mmm += 1;
    if (ctrl::mmm > ctrl::nrun) break;
    snpdat::iiisnp = 0;
    misses::imis = 0;
    e_s5::jset = 0;
    fnames::iunit = 49;
    if (ctrl::multirun != 0)
      fwrite(kvoio::iout, "('=> KARVO Run # ',I5,' of ',I5,' Started...')", {ctrl::mmm, ctrl::nrun});
    if (assorc::input == "DATA") {
      karvo_readdata();
    } else {
      karvo_readsnap();
    }
    karvo_initcom();
    if (ctrl::firstrun != 0) {
      if (outppp::outfil != 0 && outppp::jplt < 1) outppp::outfil = 0;
      const integer n = numbered_snapshots();
      if (n > 10) numbered(ctrl::multirun != 0 ? 229 : 230, n);
    }
    karvo_runloop(gui, abort);
    if (ctrl::multirun != 0 && !gui)
      fwrite(kvoio::iout, "('=> Completed run # ',I5,' of ',I5 )", {ctrl::mmm, ctrl::nrun});
    if (ctrl::lastrun != 0)
      for (integer s = 1; s <= int2::nmat; ++s) numbered(203, s, int2::ntriang(s));
    if (abort != 0) break;
  }

  if (abort != 0 && ctrl::multirun != 0) {
    unit(kvoio::iout).write_record("");
    say({std::string(51, '*')});
    say({std::string_view("WARNING: NEBIS aborted KARVO on run"), ctrl::mmm, std::string_view(" of"), ctrl::nrun});
    say({std::string_view("KARVO did not close Multiple-run output file(s).")});
    say({std::string_view("This may cause file system error on next run.")});
    say({std::string(51, '*')});
    unit(kvoio::iout).write_record("");
  }
  goodby(gui, start);
  release_tables();
  return 0;
}

}  // namespace

integer karvo(const logical& version4, const logical& gui, const char* host, const integer& port) {
  (void)version4;
  (void)host;
  (void)port;
  try {
    return engine(gui);
  } catch (const AbnormalStop& stop) {
    // Under the front end the abnormal-stop point of the front-end start
    // takes it, with the tables left as they are.
    if (gui) throw;
    unit(kvoio::iout).flush();
    close_file_stack();
    release_tables();
    return stop.status;
  }
}

void karvo_initcom() {
  fnames::iunitout = 0;
  push_button::count = 0;
  ctrl::firstrun = ctrl::mmm == 1 ? 1 : 0;
  ctrl::lastrun = ctrl::mmm == ctrl::nrun ? 1 : 0;
  snpdat::icntsp = 0;
  snpdat::icntsprt = 0;
  snpdat::rtsnap = 0;
  ctrl::ddelt = e_s1::delt;
  if (e_s1::print < e_s1::delt) e_s1::print = e_s1::delt;
  if (snpdat::iiisnp >= 1 && ctrl::mmm == 1) e_s1::fintim += snpdat::iiisnp * e_s1::delt;
  // Step numbers are 32-bit integers, and the progress thresholds run up to
  // a tenth of a run ahead of them: a run whose last step lies beyond half
  // their range would have its step count cut and its step number overflow.
  const real last_step = e_s1::fintim / e_s1::delt;
  constexpr integer kMaxStep = std::numeric_limits<integer>::max() / 2;
  if (!(last_step <= kMaxStep) || snpdat::iiisnp > kMaxStep) {
    say({std::string_view("ERROR: The run has more time steps than a step number can count:")});
    say({std::string_view("finish time / time step ="), last_step, std::string_view(" snapshot step"),
         snpdat::iiisnp, std::string_view(" limit"), kMaxStep});
    karvo_quit("INITCOM", 0);
  }
  if (snpdat::iiisnp < 1) {
    ctrl::ndelt = nint(last_step);
  } else {
    ctrl::ndelt = nint(last_step) - snpdat::iiisnp - 1;
  }
  for (integer s = 1; s <= int2::nmat; ++s) {
    int2::ntriang(s) = 0;
    // A snapshot start keeps the restored start row, which tells whether
    // the conductances changed after the last factorization of the run it
    // continues; its first step factorizes from row 1 all the same.
    if (snpdat::iiisnp < 1) e_s8::mxinv(s) = 1;
    // A run from data starts at time zero, where the first solution asks
    // for the half step of chatter removal. A snapshot start has no half
    // step pending: the request is not in the snapshot, and the chatter
    // state starts afresh with the counters cleared below (left as it was,
    // a later run of the series would take over the last step's request).
    temp1::stabck(s) = snpdat::iiisnp < 1;
    for (integer k = 1; k <= e_s0::mbus(s); ++k) {
      clvi::icntv(k, s) = 0;
      clvi::nchat_rep(k, s) = true;
    }
    for (integer k = 1; k <= int2::insb(s); ++k) {
      clvi::icntbr(k, s) = 0;
      clvi::brchat_rep(k, s) = true;
    }
  }
  if (ctrl::firstrun != 0) {
    if (outppp::outfil != 0 && outppp::jplt < 1) outppp::outfil = 0;
    if (numbered_snapshots() > 10) say({std::string_view("Warning: Too many snapshots")});
  }
}

integer karvo_chkstep(const real& print, real& previous_print, integer& counter, integer& steps_per_output) {
  if (print != previous_print) {
    steps_per_output = nint(print / e_s1::delt);
    previous_print = print;
  }
  counter += 1;
  if (counter >= steps_per_output) {
    counter = 0;
    return 1;
  }
  return 0;
}

void karvo_runloop(const logical& gui, integer& abort) {
  e_s1::firststep = true;
  e_s1::laststep = false;
  abort = 0;
  integer per_output = nint(e_s1::print / e_s1::delt);
  real previous_print = e_s1::print;
  const bool data = assorc::input == "DATA";
  integer counter = 0;
  if (data) {
    counter = per_output - 1;
    e_s1::timezero = true;
  } else {
    counter = 0;
    e_s1::timezero = false;
  }
  ctrl::iii = snpdat::iiisnp < 1 ? 0 : snpdat::iiisnp + 1;
  run_loop::lasttsn = ctrl::iii + ctrl::ndelt;
  // A run without steps after its first begins with its last step.
  e_s1::laststep = ctrl::iii == run_loop::lasttsn;
  // A snapshot asked for at the end of the run.
  if (outppp::snpfil != 0 && snpdat::tsnap < 0.0) snpdat::tsnap = run_loop::lasttsn * ctrl::ddelt;
  // A scheduled snapshot that falls due within the run must be writable:
  // an unwritable folder stops the run now rather than part-way through.
  if (ctrl::lastrun != 0 && outppp::snpfil != 0 &&
      snpdat::tsnap > (ctrl::iii - 0.5001) * ctrl::ddelt &&
      snpdat::tsnap < (run_loop::lasttsn + 0.5001) * ctrl::ddelt)
    karvo_checksnapfolder();

  integer credit = 0;
  if (gui) {
    credit = 0;
    exputi(0, 2);
    exputi(0, outppp::jplt);
    exputi(0, per_output != 0 ? ctrl::ndelt / per_output : ctrl::ndelt);
    exputi(0, ctrl::nrun);
    exputi(0, ctrl::mmm);
    exsend(0);
  } else {
    credit = ctrl::ndelt + 1;
  }

  if (!data) {
    karvo_chknexc_restored();
    karvo_chknrtc();
  } else {
    karvo_resetdsd();
    harmimp::harm_num = 0;
    dsdyn_begin();
    karvo_resetdso();
    dsout_begin();
    karvo_chknrtc();
  }

  for (;;) {
    const integer out = karvo_chkstep(e_s1::print, previous_print, counter, per_output);
    if (gui) {
      reset_button();
      if (e_s1::firststep || out != 0) {
        integer result = 0;
        getmsgv3(credit, result);
        if (result == 1) {
          abort = 1;
          break;
        }
        if (e_s1::firststep && !data && outppp::jplt == outppp::jplt2) {
          ctrl::iii -= 1;
          outnbv3();
          ctrl::iii += 1;
        }
      }
    }
    e_s1::delt = ctrl::ddelt;
    e_s1::time = ctrl::iii * ctrl::ddelt;
    int1::solution_time = (ctrl::iii - 1) * ctrl::ddelt;

    karvo_timestep();

    if (e_s1::firststep && options::prndim != 0) karvo_writedim(kvoio::iout);
    if (gui && (e_s1::firststep || out != 0)) report_step();
    if (out != 0) karvo_percentcomplete(gui ? 1 : 0);
    if (ctrl::lastrun != 0 && outppp::snpfil != 0) {
      const real ahead = snpdat::tsnap - e_s1::time;
      if (-0.5001 * e_s1::delt < ahead && ahead < 0.5001 * e_s1::delt) karvo_writesnap();
    }
    if (out != 0 && ctrl::lastrun != 0 && !gui && outppp::pplot != 0) karvo_screenplot();
    if (out != 0 && outppp::outfil != 0 && fnames::iunitout != 0) karvo_outputfile(3);

    ctrl::iii += 1;
    credit = std::max(credit - 1, 0);
    e_s1::timezero = false;
    e_s1::firststep = false;
    if (ctrl::iii == run_loop::lasttsn) e_s1::laststep = true;
    if (ctrl::iii > run_loop::lasttsn) break;
  }

  if (gui && abort == 0) {
    send_pfdata();
    outnbv3();
    send_endofrunmsgs();
    for (;;) {
      integer none = 0;
      integer result = 0;
      getmsgv3(none, result);
      if (result == 1) {
        abort = 1;
        break;
      }
      if (result == 2) {
        integer more = 0;
        exgeti(0, more);
        if (more == 1 && ctrl::mrunctrl != 0) ctrl::nrun += 1;
        break;
      }
    }
  }
  if (outppp::outfil != 0 && fnames::iunitout != 0) karvo_outputfile(2);
}

void karvo_timestep() {
  karvo_resetdsd();
  if (nebisv3::guisoc != 0) e_s4::update_ag = g_updat(2.0);
  e_s1::onstep = true;
  dsdyn();
  karvo_chktxfrs();
  ctrl::lastrun = ctrl::mmm == ctrl::nrun ? 1 : 0;
  if (int2::nmat > 0) {
    if (e_s1::timezero) karvo_buildgm();
    intsolvi();
  }
  e_s1::onstep = true;
  if (outppp::outfil != 0 && fnames::iunitout == 0 && (ctrl::lastrun != 0 || outppp::mplt > 0))
    karvo_outputfile(1);
  karvo_resetdso();
  dsout();
  // The held blocks at the end of the passes, before the storage used is
  // recorded and the pointers are checked.
  karvo_pass_held_rtcf();
  if (e_s1::firststep) karvo_chkstor();
  karvo_chknexc();
  karvo_chknrtc();
  karvo_chktxfrs();
  if (nebisv3::guisoc != 0) calc_pf();
}

integer g_updat(const real& threshold) {
  const integer k = ctrl::iii - snpdat::iiisnp;
  const integer interval = ctrl::ndelt <= 10 ? 1 : ctrl::ndelt / 5;
  const real now = time_of_day();
  if (e_s1::firststep) run_loop::last_refresh = now;
  integer refresh = 0;
  if (now - run_loop::last_refresh > threshold || now < run_loop::last_refresh || k % interval == 0) {
    run_loop::last_refresh = now;
    refresh = 1;
  }
  if (e_s1::laststep) refresh = 1;
  return refresh;
}

void hello(integer start[6], const logical& gui) {
  kvoio::iin = 5;
  kvoio::iout = 6;
  datetim(start[0], start[1], start[2], start[3], start[4], start[5]);
  if (gui) {
    outxmsgr1(1, 2, {versin::version});
    outxmsgi4(5, 83, {start[1], start[2], start[0]});
    outxmsgi4(5, 84, {start[3], start[4], start[5]});
  } else {
    numbered(231, 0, 0, 0, versin::version);
    numbered(232, start[0], start[1], start[2]);
    numbered(233, start[3], start[4], start[5]);
  }
}

void goodby(const logical& gui, const integer start[6]) {
  integer cpu[4] = {};
  cputime(cpu[0], cpu[1], cpu[2], cpu[3]);
  integer now[6] = {};
  datetim(now[0], now[1], now[2], now[3], now[4], now[5]);
  integer sec = now[5] - start[5];
  integer min = now[4] - start[4];
  integer hour = now[3] - start[3];
  if (sec < 0) {
    sec += 60;
    min -= 1;
  }
  if (min < 0) {
    min += 60;
    hour -= 1;
  }
  if (hour < 0) hour += 24;

  numbered(234, 0, 0, 0, 0.0, fnames::inam.view());
  if (outppp::outfil != 0) {
    const integer run = ctrl::mmm;
    const integer last = ctrl::lastrun;
    const integer runs = std::min(ctrl::mmm, ctrl::nrun);
    for (integer r = 1; r <= runs; ++r) {
      ctrl::mmm = r;
      ctrl::lastrun = r == ctrl::nrun ? 1 : 0;
      if (ctrl::lastrun != 0 || outppp::mplt > 0) karvo_outputfile(0);
    }
    ctrl::mmm = run;
    ctrl::lastrun = last;
  }
  integer list = 0;
  karvo_snapfile(list);
  if (ctrl::nrun > 1) numbered(237, 0, 0, 0, 0.0, fnames::mnam.view());
  if (gui) {
    outxmsgi4(5, 85, {now[3], now[4], now[5]});
    outxmsgi4(5, 87, {hour, min, sec});
    outxmsgi4(5, 86, {cpu[0], cpu[1], cpu[2], cpu[3]});
  } else {
    numbered(238, start[0], start[1], start[2]);
    numbered(239, start[3], start[4], start[5]);
    numbered(240, now[3], now[4], now[5]);
  }
}

integer karvo_run() { return ctrl::mmm; }
integer karvo_nrn() { return ctrl::nrun; }
integer aflush(const integer& n) { return n; }

}  // namespace karvo
