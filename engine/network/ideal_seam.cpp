// SEAM: placeholders of the ideal-branch and chatter routines, until that
// work is built: no collapse list is written (ideal::gidlbr stays 0), no
// ideal-branch current is formed and no chatter is detected. The ideal-branch
// work replaces this file whole.
#include "engine/network/network.h"

namespace karvo {

void istnew(const integer& ss) { (void)ss; }

void idlsrc(const integer& ss) { (void)ss; }

void idlcur(const integer& ss, const real& w, const integer& query, real& result, const integer& chatter,
            const integer& keep) {
  (void)ss;
  (void)w;
  (void)query;
  (void)result;
  (void)chatter;
  (void)keep;
}

void chatdt(const integer& ss, const integer& mode) {
  (void)ss;
  (void)mode;
}

}  // namespace karvo
