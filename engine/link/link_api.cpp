// Placeholder until the front-end link exists: with no link, puts and sends
// lose their message and receives find nothing.
#include "engine/link/link_api.h"

#include <cstring>

namespace karvo {

void exputi(const integer&, const integer&) {}
void exputr(const integer&, const real&) {}
void exputl(const integer&, const logical&) {}
void exputs(const integer&, std::string_view) {}
void exputg(const integer&, const real&) {}
void exsend(const integer&) {}
logical exrecv(const integer&, const logical&) { return false; }
void exgeti(const integer&, integer& value) { value = 0; }
void exgetr(const integer&, real& value) { value = 0.0; }
void exgets(const integer&, const integer& n, char* text) {
  if (n > 0) std::memset(text, ' ', static_cast<std::size_t>(n));
}

}  // namespace karvo
