// Restarts of a case run standalone as child processes: run A from the
// data files with snapshots, run B from one of them, and the comparison of
// their output channels at every output step common to both.
//
// Tolerance of the comparison: the snapshot writes 16 significant digits of
// every double, which needs 17 to round-trip, so the restored state differs
// from the uninterrupted one by up to about 5e-16 of each value; the cases
// are stable, so that difference stays of that order through the continued
// run. 1e-12 of each channel's range over run A (plus 1e-13 absolute for a
// channel that stays near zero) covers it with room, and is far below any
// change that a lost or misread table would make. A case whose state
// decides an instant inside a step (the compensator's refined valve
// turn-off) can turn those last digits into a larger difference at that
// step alone; such a case states its own tolerance.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace karvo {

// Output rows by step number: the time, then every channel of the run (the
// value files name_01.out, name_02.out, ... side by side).
using ChannelRows = std::map<long, std::vector<double>>;

// The map file text with INTERPOLATE set in its "PARAMETERS:" section.
std::string with_interpolation(std::string map, bool on);

// The console answers of a data start of the map file with snapshots
// named snap: kind 1 a single snapshot at `at`, kind -2 incremental ones
// every `at` (snap_01.snp, snap_02.snp, ...); the output files are named out.
std::string data_start_answers(const std::string& map, int kind, const std::string& at,
                               const std::string& out = "full");
// The console answers of a snapshot start from the snapshot file snp
// (without ".snp") for run_for seconds, the output files named out.
std::string snapshot_start_answers(const std::string& snp, const std::string& run_for,
                                   const std::string& out = "rest");

// Runs exe standalone in dir with the console answers; expects a normal
// end without the storage-pointer report. With nan_fill, a snapshot start
// first fills with NaN every table the reader neither restores nor derives
// and the per-run reset does not clear (the test build's check).
ChildResult run_restart_case(const std::string& exe, const std::string& dir, const std::string& answers,
                             bool nan_fill = false, std::chrono::milliseconds deadline = std::chrono::minutes(5));

// The output rows of run out in dir, keyed by step (time step dt).
ChannelRows read_channels(const std::string& dir, const std::string& out, double dt);

// Every channel of rest agrees with full within tolerance times the
// channel's range over full (plus 1e-13), at every step both hold, and
// none is NaN; rest must hold at least min_rows rows, all but its last one
// found in full.
void expect_continues(const ChannelRows& full, const ChannelRows& rest, const std::string& what,
                      std::size_t min_rows = 10, double tolerance = 1e-12);

}  // namespace karvo
