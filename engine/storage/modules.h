// Engine tables of the network, storage and case modules, and their
// allocation and release routines.
#pragma once

#include "engine/storage/farray.h"
#include "engine/storage/fstr.h"
#include "engine/storage/types.h"

namespace karvo {

// Tables of the generated case code.
namespace nebisv3 {
inline integer guisoc = 0;  // 1 while the front end is connected
void reset_state();
}  // namespace nebisv3

}  // namespace karvo
