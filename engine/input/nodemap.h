// Numbering routines of page-local data: every reader of a page's data
// (branches, node voltages, transformers, lines) turns a page-local node into
// its global node within its subsystem, and finds that subsystem, through the
// node map that the "MAP:" lines of the map file filled (nebisv3::node,
// nebisv3::testss). A page base of 0 means that the numbers are global.
//
// Every bad number ends the simulation as a data error quoting the last data
// line and the data file (karvo_quit, mode 1).
#pragma once

#include "engine/base/types.h"

namespace karvo {

// The global node of local node `local` of the page instance whose node map
// starts at `base`; base 0: local itself. Ground (local 0) gives 0.
integer karvo_nodenum(const integer& base, const integer& local);

// The subsystem of local node `local` of the page instance at `base` (the
// one of the last "MAP:" line read), checked with karvo_checkssn. Without a
// map file (fnames::tnam blank) it is 1, and int2::nmat becomes 1.
integer karvo_ssnum(const integer& base, const integer& local);

// Stops on a subsystem number that is not 1 .. int2::nmat.
void karvo_checkssn(const integer& ss);

// karvo_nodenum with range checks: the node must fit its subsystem (nd1, and
// in per-subsystem matrix storage the subsystem's matrix size). For a page
// node (base and local above 0) the highest node of its subsystem,
// e_s0::mbus, is raised to it.
void karvo_node(const integer& base, const integer& local, integer& global);

}  // namespace karvo
