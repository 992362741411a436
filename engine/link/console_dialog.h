// The console dialog of standalone mode: the settings of the series asked
// on the console (start kind, snapshots, map or snapshot file, number of
// runs, output files, screen plot, run length of a snapshot start), with
// the retry rule of bad answers, and the map-file name rule.
#pragma once

namespace karvo {

// Runs the dialog once; returns only when every question is answered,
// otherwise ends the simulation by abnormal termination.
void dialog();
// The map-file name rule on fnames::inam: the first ".dat" or ".dta" (lower
// case) becomes ".map", with a warning.
void karvo_checkmapname();
// The defaults of the series before either dialog asks or receives its
// settings (the snapshot file "snap"; the front end's dialog then names
// "snap.snp" and "runtime.snp").
void series_defaults();

}  // namespace karvo
