// Output channel files, the screen plot and the percent-complete line.
//
// A run writes one description file (<base>.inf, one line per channel) and
// value files of up to ten channels each (<base>_01.out, _02.out, ...; three
// digits from 100), each starting with the case title and then holding one
// row per output step: the time and the channel values. <base> is the
// output name up to its first blank or period (at most 20 characters, 19
// beyond 99 files), with "_r" and the five-digit run number added on every
// run of a series whose non-last runs write selected channels.
#pragma once

#include <string>

#include "engine/base/types.h"

namespace karvo {

// mode 0: list the value files' names of run ctrl::mmm; 1: open the output
// channel files; 2: close them; 3: write one row.
void karvo_outputfile(const integer& mode);
// One line of the screen plot (standalone, last run).
void karvo_screenplot();
// The percent-complete line when the next tenth of the run is reached
// (standalone only: does nothing when the front-end flag is set).
void karvo_percentcomplete(const integer& gui);

// Progress in percent of a run at step iii that started after step iiisnp
// and takes ndelt steps after its first: nint((iii - iiisnp) x 100 / ndelt),
// and 100 for a run without steps after its first (the percent-complete
// line and the front end's progress report alike).
integer karvo_progress(const integer& iii, const integer& iiisnp, const integer& ndelt);

// The name of the description file (f = 0) or of value file f of the
// present run, for m value files. Longer than 34 characters only for run
// numbers beyond five digits.
std::string karvo_outputname(integer f, integer m);

}  // namespace karvo
