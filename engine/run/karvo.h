// The engine entry and the run driver: the multiple-run loop, the per-run
// initialisation, the time-step loop and the fixed order of work in one
// step, the start and end reports, and the small services that component
// code asks of the driver.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// The engine entry, called once by the start-up layer with its version-4
// flag, front-end flag, host and port (only the front-end flag is used: the
// front-end link is connected before the call). Returns the status the
// process ends with: 0 after a normal end (or a stop by the front end);
// in standalone mode 2000 after an abnormal termination, whose tables it
// releases. Under the front end an abnormal termination is not caught here:
// it goes on to the abnormal-stop point of the front-end start.
integer karvo(const logical& version4, const logical& gui, const char* host, const integer& port);

// One run's time-step loop; abort is set to 1 when the front end stops
// the series, else 0.
void karvo_runloop(const logical& gui, integer& abort);
// The work of one time step.
void karvo_timestep();
// Output-step test: 1 on an output step, else 0. Recomputes the steps per
// output step when the print step changed, and counts the steps since the
// last output step.
integer karvo_chkstep(const real& print, real& previous_print, integer& counter, integer& steps_per_output);
// Per-run initialisation.
void karvo_initcom();
// Console units and the start report; fills the start date and time
// (year, month, day, hour, minute, second).
void hello(integer start[6], const logical& gui);
// The end report.
void goodby(const logical& gui, const integer start[6]);
// 1 when the front end's displays refresh in this step.
integer g_updat(const real& threshold);
// Run number and run count, for component code.
integer karvo_run();
integer karvo_nrn();
// Returns n and does nothing else.
integer aflush(const integer& n);

}  // namespace karvo
