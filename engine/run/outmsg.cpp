// Placeholder until the message texts are in: prints the number and its
// values, and ends the simulation for the fatal numbers.
#include "engine/run/outmsg.h"

#include "engine/input/format.h"
#include "engine/run/report.h"
#include "engine/storage/run_state.h"

namespace karvo {

void outmsg(const integer& number, const integer& i1, const integer& i2, const integer& i3, const real& r1,
            const real& r2, std::string_view text) {
  write_free(kvoio::iout, {std::string_view("MESSAGE"), number, i1, i2, i3, r1, r2, text});
  const bool fatal = (number <= 100 && number != 40) || number >= 401;
  if (fatal) karvo_quit("OUTMSG", 0);
}

}  // namespace karvo
