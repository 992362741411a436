// TEMPORARY: services of other parts of the engine that the run driver
// calls and that are not in yet. Removed as they land.
#pragma once

#include "engine/storage/fstr.h"
#include "engine/storage/types.h"

namespace karvo {
void karvo_readdata();
void karvo_writedim(const integer& unit);
}  // namespace karvo
