// The front end's side of a run: the start-up dialog, the run-time poll and
// its replies, the monitored values, the progress reports, the control
// values and push buttons, the display calls of the generated case code and
// the load-flow display values. Only the run driver and the generated case
// code call these; in standalone mode the driver calls none of them but the
// display calls, which then send nothing.
//
// Every message crosses the front-end link through the link API on index 0:
// values appended one by one and sent, or a whole incoming message whose
// values are taken in order. Each message begins with its integer code.
#pragma once

#include <string_view>

#include "engine/base/types.h"

namespace karvo {

// ------------------------------------------------------ start-up dialog

// The settings of the whole series from the front end, up to its message
// 19; then the check of the start file (on a snapshot start message 17 with
// the snapshot's time goes back). A link that fails before message 19 ends
// the simulation: no run starts on half-received settings.
void dialogv3();
// The rest of the station-data message 17 (the five counts; allocates and
// clears the load-flow display tables), of a display-bus message 18 and of
// a measuring-point message 20, from the current incoming message.
void pfstationdata();
void pfbusdata();
void pfbranchdata();

// ------------------------------------------------------ run-time protocol

// Run-time poll: serves the front end's messages, waiting for the next one
// while the credit is not positive, else taking only those already there.
// result 0 nothing particular, 1 the front end stops (message 0, or the
// link failed during a wait), 2 its end-of-run reply (message 22; the
// caller then reads one integer).
void getmsgv3(integer& credit, integer& result);
// Message 4 (step and time) and, on the first step and each further
// hundredth of the run, message 3 (percent done).
void nbstep();
// Message 1: the values of the monitor list.
void outnbv3();
// The report of an output step: nbstep and then outnbv3, all their
// messages going out in one send.
void report_step();
// Monitor list: mode 0 message 1, 2 adds the code (message 7), 3 removes
// its first entry (message 8); any other mode does nothing.
void monitor(const integer& mode, const integer& code);
// Appends count values of the packed quantity code to the outgoing
// message, the indices rising by one per value; sends nothing.
void outcode(const integer& code, const integer& count);
// Answers a peek (message 6: code and count) with message 6.
void nbpeek();
// Takes the value of a slider, switch or dial (message 4) into
// nebisv3::cx(index) and acknowledges with message 9.
void set_var(const integer& index);
// Presses a push button (message 7): the value holds for one step.
void set_button(const integer& index);
// Releases the push buttons pressed since the last release.
void reset_button();
// Messages 15 and 16: the load-flow display values.
void send_pfdata();
// Message 0: the end of a run, whether runs follow, and the transmitter
// values of the radio links.
void send_endofrunmsgs();
// Index and value pairs of message 21 into radiolinks::tx.
void get_txarray();
// A busy pause of 1000 x m rounds (m taken as 0 .. 1000), then message 4.
void notnow(const integer& m);

// Display calls of the generated case code: a value under a name for the
// front end's drawing. id1 the page instance's call number, id2 the
// component's identifier. Nothing is sent unless the front end is
// connected. The forms without 2 pass -1 as id1.
void nebis_agr2(const integer& id1, const integer& id2, const real& value, std::string_view name);
void nebis_agrg2(const integer& id1, const integer& id2, const real& value, std::string_view name);
void nebis_agi2(const integer& id1, const integer& id2, const integer& value, std::string_view name);
void nebis_agr(const integer& id2, const real& value, std::string_view name);
void nebis_agrg(const integer& id2, const real& value, std::string_view name);
void nebis_agi(const integer& id2, const integer& value, std::string_view name);

// ------------------------------------------------ load-flow display values

// Updates the filtered display values pf_display::pfdata and pfpqdata from
// the present step's voltages and currents.
void calc_pf();

// -------------------------------------------------------------- modules

// Push buttons pressed since the last release: the saved control values,
// their indices into nebisv3::cx, in the order of pressing.
namespace push_button {
inline constexpr integer kMax = 100;
inline real saved[kMax] = {};
inline integer index[kMax] = {};
inline integer count = 0;
void reset_state();
}  // namespace push_button

// The monitor list: packed quantity codes in the order they were added. It
// lives for the whole process (runs do not clear it).
//
// A packed code holds its type in bits 24-30; types 1 to 8 their index in
// bits 0-23; types 9 to 11 the node or branch in bits 0-15 and the
// subsystem in bits 16-23.
namespace monitor_list {
inline constexpr integer kMax = 2048;
inline integer codes[kMax] = {};
inline integer count = 0;
void reset_state();
}  // namespace monitor_list

// Kept between calls of the step report: the step at which the next
// progress message is due.
namespace step_report {
inline integer next_progress = 0;
void reset_state();
}  // namespace step_report

// Kept between the messages of the start-up dialog: the display buses
// received and the number of the next measuring point. A further station
// data message starts both again.
namespace pf_received {
inline integer buses = 0;
inline integer next_point = 1;
void reset_state();
}  // namespace pf_received

// The print step last received from the front end.
namespace sock2 {
inline real rtpr = 0.0;
void reset_state();
}  // namespace sock2

}  // namespace karvo
