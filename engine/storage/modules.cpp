#include "engine/storage/modules.h"

namespace karvo {

void nebisv3::reset_state() { guisoc = 0; }

}  // namespace karvo
