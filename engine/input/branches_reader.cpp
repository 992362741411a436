// Placeholder: the VOLTAGES: and BRANCHES: readers are being built.
#include <string>

#include "engine/input/readers.h"
#include "engine/input/units.h"
#include "engine/run/report.h"

namespace karvo {

void karvo_rdvolts(const integer&) {
  unit(6).write_record(" KARVO: this version cannot read the section VOLTAGES:");
  karvo_quit("READDATA", 1);
}

void karvo_rdbrs(const integer&) {
  unit(6).write_record(" KARVO: this version cannot read the section BRANCHES:");
  karvo_quit("READDATA", 1);
}

}  // namespace karvo
