// Placeholder: the map-section readers are being built. Until then a case
// that holds these sections stops with a clear message.
#include <string>

#include "engine/input/readers.h"
#include "engine/input/units.h"
#include "engine/run/report.h"

namespace karvo {

namespace {
[[noreturn]] void not_yet(const char* what) {
  unit(6).write_record(std::string(" KARVO: this version cannot read the section ") + what);
  karvo_quit("READDATA", 1);
}
}  // namespace

void karvo_nodelkup(integer&, integer&) { not_yet("MAP:"); }
void karvo_readsubsysdim() { not_yet("SUBSYSDIM:"); }
void karvo_setsubs() { not_yet("SUBS:"); }
void karvo_setradio() { not_yet("RADIOLINKS:"); }
void karvo_rdstox() { not_yet("STOL:/STOI:/STOF:/STOC:"); }
void karvo_rdcxmapping() { not_yet("CX:/CXMAP:"); }
void karvo_rdmpgb() { not_yet("MPGBS:"); }
void karvo_rdpgblist() { not_yet("PGBList:"); }

}  // namespace karvo
