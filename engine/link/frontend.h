// The front end's side of a run: the start-up dialog, the run-time poll and
// its replies, the monitored values, the progress reports, the push
// buttons, the display calls of the generated case code and the load-flow
// display values. Only the run driver and the generated case code call
// these; in standalone mode the driver calls none of them but the display
// calls, which then send nothing.
#pragma once

#include <string_view>

#include "engine/storage/types.h"

namespace karvo {

// Start-up dialog: the settings of the whole series from the front end.
void dialogv3();
// Run-time poll: serves the front end's messages; waits while credit is
// not positive. result 0 nothing particular, 1 the front end stops, 2 its
// end-of-run reply (the caller then reads one integer).
void getmsgv3(integer& credit, integer& result);
// Step number, time and progress.
void nbstep();
// The monitored values.
void outnbv3();
// The load-flow display values and the end-of-run message.
void send_pfdata();
void send_endofrunmsgs();
// Releases the push buttons pressed since the last release.
void reset_button();
// Load-flow display values of the present step.
void calc_pf();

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

// Push buttons pressed since the last release: the saved control values,
// their indices into nebisv3::cx, in the order of pressing.
namespace push_button {
inline constexpr integer kMax = 100;
inline real saved[kMax] = {};
inline integer index[kMax] = {};
inline integer count = 0;
void reset_state();
}  // namespace push_button

}  // namespace karvo
