// Reporting services of the whole engine: the abnormal termination, the
// warning routine and the stop requests of component code.
#pragma once

#include <string_view>

#include "engine/base/types.h"

namespace karvo {

// Prints the framed report and ends the simulation by throwing AbnormalStop
// (status 2000). routine: the caller's name, first 12 characters used; mode
// 0 the report alone, 1 the last data line and the data file name, 2 the
// last data line and the map or snapshot name, 3 both names; any other
// value acts as 0. Under the front end it first sends message 10 and the
// end-of-run message announcing no further run.
[[noreturn]] void karvo_quit(std::string_view routine, const integer& mode);

// One line of a warning. level > 0 opens a warning of that many lines, 0
// adds a middle line, a negative level adds the last line and sends it.
void karvo_warn(const integer& id1, const integer& id2, const integer& level, std::string_view text);

// Stop requests of component code.
[[noreturn]] void karvo_stop();
void karvo_stoprun();
void karvo_stopsimulation(const integer& flag);

}  // namespace karvo
