// Numbered messages: message N with up to three integers, two reals and a
// 72-character text, printed on the output unit with its format list. The
// fatal numbers (100 and below except 40, 401 and above) end the
// simulation through karvo_quit.
#pragma once

#include <string_view>

#include "engine/storage/types.h"

namespace karvo {

void outmsg(const integer& number, const integer& i1, const integer& i2, const integer& i3, const real& r1,
            const real& r2, std::string_view text);

}  // namespace karvo
