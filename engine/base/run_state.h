// Run-wide scalar modules: time and step flags, run control, file names,
// console units, version, component identity and the dialog's miss counter.
// They hold no dimensioned tables; reset_state() restores their start values.
#pragma once

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// Time and step flags.
namespace e_s1 {
inline real delt = 0.0;    // time step (s)
inline real time = 0.0;    // time of the present step (s)
inline real print = 0.0;   // print step (s)
inline real fintim = 0.0;  // finish time (s)
inline logical timezero = false;   // configuration pass and first step of a data start
inline logical firststep = false;  // first step of every run
inline logical laststep = false;   // set when the run's last step begins
inline logical onstep = false;     // true during the passes; cleared while a subsystem is re-solved
void reset_state();
}  // namespace e_s1

// Run control.
namespace ctrl {
inline integer mmm = 0;   // run number
inline integer nrun = 0;  // run count, read again before every run
inline integer firstrun = 0;  // first-run flag (0/1)
inline integer lastrun = 0;   // last-run flag (0/1)
inline integer multirun = 0;  // several runs requested (0/1)
inline integer mrunctrl = 0;  // the front end controls the run count (0/1)
inline integer mruntype = 0;  // kind of multiple run
inline integer iii = 0;       // step number
inline integer ndelt = 0;     // steps of the run after the first
inline real ddelt = 0.0;      // the run's time step
inline real zerot = 0.0;      // output times counted from the snapshot's time
void reset_state();
}  // namespace ctrl

namespace run_loop {
inline integer lasttsn = 0;  // number of the last step of the run
// Clock reading (local time of day as hhmmss.sss) of the last refresh of
// the front end's displays.
inline real last_refresh = 0.0;
void reset_state();
}  // namespace run_loop

// Snapshot settings of the run.
namespace snpdat {
inline integer iiisnp = 0;    // step of the snapshot the run starts from (0 on a data start)
inline real tsnap = 0.0;      // next snapshot time (s)
inline real snpinc = 0.0;     // snapshot interval (s)
inline integer newsnp = 0;    // incremental snapshots to new files (0/1)
inline integer icntsp = 0;    // snapshots written
inline integer icntsprt = 0;  // runtime snapshots written
inline integer rtsnap = 0;    // 1 while a runtime snapshot is being written
inline integer nmaxsnp = 10;  // numbered snapshot names before they are used again
void reset_state();
}  // namespace snpdat

// Kept between calls of the output channel files, the screen plot and the
// percent-complete line.
namespace outchan {
inline integer nfiles = 0;     // value files open (0 while closed)
inline integer nchan = 0;      // channels in the open files
inline logical all = false;    // the open files carry every channel (last run)
inline logical plot_head = true;  // the screen plot's head is still to be printed
inline integer pc_due = 0;     // step count at which the next percent line is due
inline integer pc_run = 0;     // run for which pc_due was computed
void reset_state();
}  // namespace outchan

// Input kind and case title.
namespace assorc {
inline FStr<4> input{"DATA"};  // "DATA" or "SNAP"
inline FStr<72> title;
void reset_state();
}  // namespace assorc

// File names and the file stack.
namespace fnames {
inline FStr<34> inam;     // input file named at start-up
inline FStr<34> inam1;    // that name as typed
inline FStr<34> mapname;  // the map file
inline FStr<34> tnam;     // map or snapshot name quoted in messages
inline FStr<34> onam;     // output base name
inline FStr<34> snam;     // snapshot file
inline FStr<34> rtsnam;   // runtime snapshot file
inline FStr<34> mnam;     // multiple-run output name
inline FStr<72> filename;  // the file to open or being read
inline FStr<72> section;   // the current section keyword
inline FStr<72> dumlin;    // the last data line read
inline integer iunit = 49;    // top of the file stack
inline integer iunitout = 0;  // unit below the open output channel files, 0 while closed
void reset_state();
}  // namespace fnames

// Console units.
namespace kvoio {
inline integer iin = 5;   // console input
inline integer iout = 6;  // standard output
void reset_state();
}  // namespace kvoio

// Version and build text.
namespace versin {
inline real version = 4.5;
inline FStr<32> vername;
void reset_state();
}  // namespace versin

// Identity of the component being executed, carried by its warnings.
namespace e_warn {
inline integer comp_id1 = 0;
inline integer comp_id2 = 0;
void reset_state();
}  // namespace e_warn

// Refused answers of the console dialog.
namespace misses {
inline integer imis = 0;
void reset_state();
}  // namespace misses

}  // namespace karvo
