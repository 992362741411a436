// SEAM: placeholder of the AC voltage source's call-back, until the voltage
// and current sources are built. It leaves the branch's EMF as the source
// wrote it in DSDYN. The sources replace this file whole.
#include "engine/components/vsrc.h"

namespace karvo {

void karvo_vsrc_dyn() {}

}  // namespace karvo
