// The abnormal stop: fatal errors never return to their caller. They throw
// AbnormalStop, which the abnormal-stop point catches (the front-end start,
// or the engine entry in standalone mode) with the status the process ends
// with. It deliberately does not derive from std::exception, so that no
// handler meant for library errors swallows it.
#pragma once

#include "engine/base/types.h"

namespace karvo {

struct AbnormalStop {
  integer status;  // 2000 for an abnormal termination, 2000 + n for data-error message n
};

}  // namespace karvo
