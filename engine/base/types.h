// Element types of the engine's data model.
//
// Every integer of the data model is 32-bit, as files and the front-end link
// carry it; sizes and products of extents are computed in 64-bit.
#pragma once

#include <complex>
#include <cstdint>

namespace karvo {

using integer = std::int32_t;
using real = double;
using logical = bool;
using complex = std::complex<double>;

}  // namespace karvo
