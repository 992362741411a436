// The echo switch of module options, declared here until module options
// (engine/storage/modules.h) holds it; the line reader is its only reader.
// Fold in by deleting this header and including modules.h instead.
#pragma once

#include "engine/storage/types.h"

namespace karvo::options {
inline integer echo = 0;  // 1: every line read by the line reader is echoed on standard output
}  // namespace karvo::options
