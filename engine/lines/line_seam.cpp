// SEAM: placeholders of the per-step line update, until the transmission
// lines and cables are built. With no lines in the case there is nothing to
// update. The line work replaces this file whole.
#include "engine/network/line_update.h"

namespace karvo {

void dsldyn() {}
void dslout() {}

}  // namespace karvo
