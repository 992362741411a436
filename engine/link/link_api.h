// The link API: how engine and component code talk over links without
// knowing the link class. The plain routines act on the front-end link
// (index always 0); the forms ending in 1s and 1c act on the server and
// client links registered under a port.
#pragma once

#include <string_view>

#include "engine/storage/types.h"

namespace karvo {

void exputi(const integer& index, const integer& value);
void exputr(const integer& index, const real& value);
void exputl(const integer& index, const logical& value);
// Appends the text up to its first zero byte (or whole) as a string.
void exputs(const integer& index, std::string_view text);
void exputg(const integer& index, const real& value);
void exsend(const integer& index);
logical exrecv(const integer& index, const logical& wait);
void exgeti(const integer& index, integer& value);
void exgetr(const integer& index, real& value);
// Extracts the next string into text[0..n-1], cut or blank-padded to n.
void exgets(const integer& index, const integer& n, char* text);

}  // namespace karvo
