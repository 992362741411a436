// A check of the snapshot start, for the test build only: every table of
// the case is filled after the first run's allocation, before the per-run
// reset, reals and complex values with NaN, integers with a value no count
// or index takes, logicals with true, so that whatever the reader neither
// restores nor derives and the reset does not clear keeps that fill. A
// restarted run that still continues the run it restarts, and whose output
// never turns NaN, reads no such value before it rebuilds it.
//
// The test build (KARVO_CHECKED_TABLES) turns the check on when the
// environment variable KARVO_SNAPSHOT_NAN_FILL is "1"; any other build
// never does, and the calls cost nothing there.
#pragma once

namespace karvo {

#ifdef KARVO_CHECKED_TABLES
bool snapshot_nan_fill();
// Every table that allocate_nd allocates.
void nan_fill_tables();
// The factor matrices and the working fill patterns of triangularization
// of every subsystem (after allocate_ss_matrices).
void nan_fill_factors();
#else
constexpr bool snapshot_nan_fill() { return false; }
inline void nan_fill_tables() {}
inline void nan_fill_factors() {}
#endif

}  // namespace karvo
