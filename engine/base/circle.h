// The circle constants, as every model that turns a frequency into an
// angular frequency or wraps an angle uses them.
#pragma once

#include "engine/base/types.h"

namespace karvo {

inline constexpr real kPi = 3.141592653589793;
inline constexpr real kTwoPi = 6.283185307179586;

}  // namespace karvo
