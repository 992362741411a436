// Page routines of an empty case, for unit tests that link the engine
// without a case of their own. Each root calls its hook when one is set,
// so that a test can watch the run driver's calls or act inside a pass;
// reset() clears them.
#pragma once

#include <functional>

namespace karvo::nocase {
inline std::function<void()> on_dsdyn;
inline std::function<void()> on_dsout;
inline std::function<void()> on_dsdyn_begin;
inline std::function<void()> on_dsout_begin;
inline void reset() {
  on_dsdyn = nullptr;
  on_dsout = nullptr;
  on_dsdyn_begin = nullptr;
  on_dsout_begin = nullptr;
}
}  // namespace karvo::nocase
