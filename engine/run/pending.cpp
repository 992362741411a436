// TEMPORARY stand-ins; see pending.h.
#include "engine/run/pending.h"

#include "engine/input/format.h"
#include "engine/run/report.h"
#include "engine/storage/run_state.h"

namespace karvo {
// Reads no case: reports the failure on unit iout, then hands the stop to karvo_quit under
// READDATA.
void karvo_readdata() {
  write_free(kvoio::iout, {std::string_view("ERROR: case input not available")});
  karvo_quit("READDATA", 0);
}
void karvo_writedim(const integer&) {}
}  // namespace karvo
