// Case input of a run: the case input driver with its section dispatch, the
// "DIMENSIONS:" and "PARAMETERS:" sections, the dimension report and the
// reset of the solution tables before a run.
#pragma once

#include <string_view>

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// Reads one run's case input on a data start: the map file fnames::inam and,
// through its "MAP:" lines, the data file of every page instance. Returns
// after "ENDCASE:" with the file stack empty.
void karvo_readdata();
// Reads on after an "ENDPAGE:" that reached the driver.
void karvo_endpage();
// Checks and closes the map file at "ENDCASE:".
void karvo_endcase();

// Allocates the subsystem matrices of the case from e_s0::ssdim (on the
// first call of the case; every call clears them), after checking that
// they and the tables of the run fit the memory bound together. A case too
// large, or an allocation that fails, ends the simulation in the routine
// named.
void karvo_allocate_matrices(std::string_view routine);

// Reads the "DIMENSIONS:" section from the current file (the map file on a
// data start, the snapshot file on a snapshot start). On the first run of a
// data start it then pre-scans the whole case for the line dimensions and
// the time step; on the first run of either start it allocates every table;
// on every run it checks the dimensions against the limits. Returns with the
// keyword that ended the section (on the first run of a data start the
// reopened map file's "PARAMETERS:") current.
void karvo_rddim();
// Compares the required dimensions with the limits; ends the simulation
// listing every shortfall.
void karvo_ndcheck();
// Writes the dimension report, a "DIMENSIONS:" section with the used and
// the available size of each keyed dimension, on the given unit.
void karvo_writedim(const integer& unit_number);

// Reads the "PARAMETERS:" section, whose keyword line the line reader has
// just taken, and completes the time settings. Returns with the keyword that
// ended the section current.
void karvo_rdparm();
// The characters after the first "=" of the line, left-aligned and
// blank-padded; blank when the line holds no "=" or it stands in column 72.
FStr<72> karvo_rhs72str(std::string_view line);
// Writes the run parameters on the given unit as a "PARAMETERS:" section in
// the form that karvo_rdparm reads back; real_form is the format list of
// each real's line (a text and the real): the listing's G24.16E3, or a form
// with the 17 digits that read a double back exactly (a snapshot's).
void karvo_writeparm(const integer& unit_number, std::string_view real_form = "(A,G24.16E3)");

// Brings the solution, storage and line tables and the readers' counters to
// their start state before a run's input is read (the variables var only
// before the first run). Requires the tables to be allocated.
void karvo_initialz();

}  // namespace karvo
