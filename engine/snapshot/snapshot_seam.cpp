// Snapshots are not supported yet. A case that asks for none never reaches
// these routines but the listing, which then lists nothing; a snapshot
// asked for (written at its time, or a run that starts from one) stops the
// simulation with a clear message.
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/snapshot/snapshot.h"

namespace karvo {

namespace {

[[noreturn]] void not_supported(std::string_view routine) {
  write_free(kvoio::iout, {std::string_view("ERROR: Snapshots are not supported yet.")});
  karvo_quit(routine, 0);
}

}  // namespace

void karvo_readsnap() { not_supported("READSNP"); }

void karvo_writesnap() { not_supported("WRITESNP"); }

void karvo_snapfile(integer& mode) {
  // No snapshot is ever written, so the listing has nothing to list.
  if (mode != 0) not_supported("SNAPFILE");
}

void check_snap(integer& status, real& time) {
  status = 0;
  time = 0.0;
  not_supported("SNAP_OK");
}

}  // namespace karvo
