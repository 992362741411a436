// Snapshots: the whole simulation state at one instant, written to a
// snapshot file and read back as the start of a later run.
//
// File layout, in order: the head (header, version, title and separator
// lines), "DIMENSIONS:", "PARAMETERS:", "SUBSYSDIM:", the storage sections
// ("!STOL:" ... "!PGB:", each with its count), the map section ("! MAP ",
// the six map tables, "! MPGBS:", "! PGBNAME:" and the channel
// descriptions), the map-file line ("MAP_UPDATE:" and the map file name),
// the network sections of a case with network subsystems, a separator line
// and "! End of Snap-shot".
#pragma once

#include <ostream>

#include "engine/base/types.h"

namespace karvo {

// Reads the snapshot file named at start-up into all engine tables (a run
// whose input kind is "SNAP"), on every run of the series.
void karvo_readsnap();
// Writes the state of the present step into a snapshot file: into a
// temporary file beside it, renamed into place once it is complete and
// closed.
void karvo_writesnap();
// mode 0: lists the snapshot files written in the run; mode 1: opens the
// snapshot file that fnames::inam names for reading; mode 3: names and
// counts the snapshot to write and opens its temporary file for writing
// (fnames::filename then holds the snapshot's own name).
void karvo_snapfile(integer& mode);
// Checks, at the start of a run that takes scheduled snapshots, that the
// temporary file of its first snapshot can be created in its folder: the
// run stops then with the writer's open failure, not when the snapshot
// falls due. Creates and removes that file; counts nothing.
void karvo_checksnapfolder();
// Checks the first line of the snapshot file that fnames::inam names; sets
// e_s1::time and e_s1::delt from it and returns with status 1 and the
// snapshot's time, or ends the simulation.
void check_snap(integer& status, real& time);

// Section writers, each on the given unit or on the top of the file stack.
void karvo_writesubsysdim(const integer& unit_number);
void karvo_writestors();
void karvo_writemap();
void karvo_writeline(const integer& unit_number);

// The network-side sections (subsystems, coupled windings, lines, the
// line-model table and the harmonic impedance records) of a case with
// network subsystems, on the snapshot's unit. The reader checks every
// restored count and index against its table before it is used.
void karvo_writenetwork(const integer& unit_number);
void karvo_readnetwork(const integer& unit_number);

// Section readers of karvo_readsnap.
void karvo_readstors();
void karvo_readmap();
// Takes the output channels, the print step and the dimension-report switch
// from the map file that the snapshot names.
void update_from_map();

// The writer's record count and its write-failure injection: when fail_at
// is positive, the fail_at-th record step of the next snapshot (counted
// from 1 at each snapshot: the head records, each section writer's records
// and the calls of the dimension and parameter writers) finds its unit
// failed. Used by tests to check the failure paths.
namespace snpio {
inline integer fail_at = 0;
inline integer written = 0;
// How the line reader left the snapshot file being read (SnapCursor).
inline integer cursor = 0;
inline std::ostream failed_stream{nullptr};  // no buffer: every write fails
void reset_state();
}  // namespace snpio

}  // namespace karvo
