// The branch current from the latest solution voltages, used by the network
// solution while it looks for switching instants. Kept apart from the other
// model support routines because it needs the branch sources of the network
// solution.
#include "engine/network/network.h"
#include "engine/network/source_callback.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

real karvo_ivdcnew(const integer& ss, const integer& br, const real& fraction, const integer& by_change,
                   const integer& from_previous) {
  storage::this_ = branches::thisbr(br, ss);
  const integer index = storage::this_;
  // An AC source marks itself with 101 at its storage index.
  const integer ac_source = (index > 0 && index <= storage::stori.size() && storage::stori(index) == vsrc_layout::kAcMarker) ? 1 : 0;
  real e = 0.0;
  if (branches::source(br, ss)) e = karvo_gete(br, ss, from_previous, ac_source, 1, 0, by_change, fraction);
  const integer f = branches::ief(br, ss);
  const integer t = branches::iet(br, ss);
  const real v = (f == 0 ? 0.0 : spcial::vdcnew(f)) - (t == 0 ? 0.0 : spcial::vdcnew(t));
  const real i = karvo_geti(br, ss, from_previous, 1, by_change, fraction);
  return branches::geq(br, ss) * (v + e) + i;
}

}  // namespace karvo
