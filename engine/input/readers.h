// Readers of the map-file sections and of the VOLTAGES: and BRANCHES:
// sections, called by the case input driver's dispatch with the section
// keyword current. Each returns when the line reader has met the next
// keyword (or, for the one-line readers, possibly with its own section
// still current when a further data line follows).
#pragma once

#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// The node map after a "MAP:" line; sets the page base and subsystem base
// of the page instance for the driver.
void karvo_nodelkup(integer& page_base, integer& subsystem_base);
// Writes "Invalid node number: " and the value for every entry first .. last
// of the node map that lies outside 0 .. highest; true when any did.
bool karvo_invalid_nodes(integer first, integer last, integer highest);
void karvo_readsubsysdim();  // "SUBSYSDIM:"
void karvo_setsubs();        // "SUBS:"
void karvo_setradio();       // "RADIOLINKS:"
void karvo_rdstox();         // "STOL:", "STOI:", "STOF:", "STOC:"
void karvo_rdcxmapping();    // "CX:", "CXMAP:"
void karvo_rdmpgb();         // "MPGBS:"
void karvo_rdpgblist();      // "PGBList:"

void karvo_rdvolts(const integer& base);  // "VOLTAGES:"
void karvo_rdbrs(const integer& base);    // "BRANCHES:"

// A branch data line: the local from-node and to-node, its first two values.
void karvo_brgetn(const FStr<255>& line, integer& from, integer& to);
// Clears the entry (br, ss) of the branch tables, cuts the type word (the
// third blank-separated word, at most ten letters) out of the line, reads
// the two nodes and up to ten values from the rest and applies the letters:
// sets the type flags and returns R (ohm), L (H), C (microfarad), E (kV),
// the initial current i (kA) and the dropped value v.
void karvo_brparm(FStr<255>& line, const integer& ss, const integer& br, integer& from, integer& to, real& r,
                  real& l, real& c, real& e, real& i, real& v);

}  // namespace karvo
