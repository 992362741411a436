// Restores the whole engine to its state at process start, for in-process
// tests: releases every table, closes every unit and restores every module's
// start values.
#pragma once

namespace karvo {
void reset_process_state();
}  // namespace karvo
