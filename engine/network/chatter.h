// Chatter counting of one kind of item (node voltages or branch currents)
// at an acceptance, one item at a time in item order, so that the passes of
// the step solution can count each item where they read its values.
//
// Every item keeps a signed counter of alternating steps: a step up after a
// step down (or the other way round) whose half step is above the
// subsystem's level continues the alternation, any other step starts it
// again. At six alternations the subsystem asks for a half step (stabck),
// the counter restarts and the item's report is written once per run when
// the run is shown. Once a half step is asked for (also before the first
// item), every further counter of the pass starts again at 0.
#pragma once

#include <cmath>
#include <string_view>

#include "engine/base/types.h"
#include "engine/storage/modules.h"

namespace karvo {

// Writes the chatter report of item i of subsystem ss with format fmt.
void report_chatter(std::string_view fmt, integer ss, integer i);

class ChatterCount {
 public:
  ChatterCount(integer ss, std::string_view fmt)
      : ss_(ss),
        level_(int2::glvl(ss)),
        request_(temp1::stabck(ss)),
        shown_(outppp::pplot != 0 || nebisv3::guisoc != 0),
        found_(request_),
        fmt_(fmt) {}

  // Item i with its accepted value old_value and its new value new_value.
  // The counter update is written without branches on the values (as
  // integer arithmetic, so that the compiler keeps it so inside the larger
  // passes): near a steady state the direction of each change is round-off
  // and would be mispredicted half of the time.
  void item(integer i, real old_value, real new_value, integer& counter, logical& due) {
    if (found_) {
      counter = 0;
      return;
    }
    // A step up continues an alternation after a step down (c < 0), a step
    // down one after a step up, when its half step is above the level:
    // then the counter goes to 1 - c (up) or -(c + 1) (down), else it
    // restarts at 1 or -1. Both are sign - (c or 0), formed in integers.
    const integer c = counter;
    const real half = std::abs(new_value - (old_value + new_value) / 2.0);
    const integer up = static_cast<integer>(new_value >= old_value);
    const integer alternates = static_cast<integer>(half > level_) & static_cast<integer>(up == static_cast<integer>(c < 0));
    const integer next = (2 * up - 1) - (c & -alternates);
    counter = next;
    if (next < 6 && next > -6) [[likely]]
      return;
    found(i, counter, due);
  }

 private:
  void found(integer i, integer& counter, logical& due) {
    found_ = true;
    request_ = true;
    counter = 0;
    if (shown_ && due) {
      report_chatter(fmt_, ss_, i);
      due = false;
    }
  }

  integer ss_;
  real level_;
  logical& request_;
  bool shown_;
  bool found_;
  std::string_view fmt_;
};

inline constexpr std::string_view kVoltageChatterFormat = "('Voltage chatter:        SS# ',I2,' Node# ',I4)";
inline constexpr std::string_view kCurrentChatterFormat = "('Current chatter:        SS# ',I2,'   Br# ',I4)";

}  // namespace karvo
