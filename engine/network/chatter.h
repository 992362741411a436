// Chatter counting of one kind of item (node voltages or branch currents)
// at an acceptance, for chatdt and the acceptance of the step solution.
//
// Every item keeps a signed counter of alternating steps: a step up after a
// step down (or the other way round) whose half step is above the
// subsystem's level continues the alternation, any other step starts it
// again: from counter c the step goes to 1 - c (up after down) or -(c + 1)
// (down after up), else to 1 (up) or -1 (down); a step is up when the new
// value is not below the old one, its half step |new - (old + new) / 2|.
// At six alternations the subsystem asks for a half step (stabck),
// the counter restarts and the item's report is written once per run when
// the run is shown. Once a half step is asked for (also before the first
// item), every further counter of the pass starts again at 0.
#pragma once

#include <string_view>

#include "engine/base/types.h"

namespace karvo {

// Writes the chatter report of item i of subsystem ss with format fmt.
void report_chatter(std::string_view fmt, integer ss, integer i);

// The chatter count of items 1 .. count of subsystem ss at one
// acceptance, item i (1-based) read at old_value[i - 1], new_value[i - 1],
// counter[i - 1] and due[i - 1]: the same counters, request and reports as
// counting the items one by one in order. The counters are formed for all
// items first (two at a time where the processor allows); when one
// reaches six alternations, the first such item is the one found and the
// counters after it start again.
void count_chatter(integer ss, std::string_view fmt, const real* old_value, const real* new_value, integer* counter,
                   logical* due, integer count);

inline constexpr std::string_view kVoltageChatterFormat = "('Voltage chatter:        SS# ',I2,' Node# ',I4)";
inline constexpr std::string_view kCurrentChatterFormat = "('Current chatter:        SS# ',I2,'   Br# ',I4)";

}  // namespace karvo
