// Restarts of a case run standalone as child processes: run A from the
// data files with snapshots, run B from one of them, and the comparison of
// their output channels at every output step common to both.
//
// The comparison is exact: the snapshot holds every double with the 17
// significant digits that read it back to the same bits, so the restored
// run repeats the uninterrupted one bit for bit and writes the same lines.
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

// The output channel files of run rest in dir repeat those of run full
// byte for byte: the same title line and, for every row of rest, the row of
// full at the same time, all channels, character for character. rest must
// hold at least min_rows rows, all but its last one found in full, and no
// NaN.
void expect_continues(const std::string& dir, const std::string& full, const std::string& rest,
                      const std::string& what, std::size_t min_rows = 10);

}  // namespace karvo
