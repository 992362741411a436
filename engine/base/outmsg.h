// Numbered messages: message N with up to three integers, two reals and a
// 72-character text, printed on the output unit with its format list. The
// fatal numbers (100 and below except 40, 401 and above) end the
// simulation through karvo_quit; the others return. Numbered messages go
// only to the output unit, never to the front end.
#pragma once

#include <string_view>

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// Prints numbered message `number` with the values its message names; the
// others are ignored. text is taken as a 72-character field (cut or
// blank-padded).
void outmsg(const integer& number, const integer& i1, const integer& i2, const integer& i3, const real& r1,
            const real& r2, std::string_view text);

// Answers a console answer that cannot be used: counts it in misses::imis
// and prints "NON-VALID RESPONSE" and "PLEASE TRY AGAIN"; the fourth
// refused answer ends the simulation instead.
void errhan();

// The last data line read (fnames::dumlin); the argument is ignored.
FStr<72> getdum(const integer& n);

}  // namespace karvo
