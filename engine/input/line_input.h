// Case input of transmission lines and cables: the line sizing pre-scan and
// the reader of the line sections.
#pragma once

#include "engine/base/types.h"

namespace karvo {

// Line sizing pre-scan of one "TLINES:" or "GLOBAL_TLINES:" section, called
// by the case pre-scan of the first run of a data start right after the line
// reader has taken the section's keyword line. It reads the section through
// the line reader and counts the line dimensions into ndde::e_ndim, sizing
// travelling-wave buffers from e_s1::delt (always positive when it is
// called). It returns when the line reader reports a section other than
// "TLINES:" and "GLOBAL_TLINES:". When that keyword line was the last line
// read, it steps the current file back one line, so that the caller's next
// line-reader call meets it again; it does not step back when the section
// ended with an "ENDPAGE" followed by a data line in the file below (section
// "ENDPAGE:", that data line is already pending) or with an "INCLUDE" (the
// included file is current and nothing of it has been read). A section
// without lines returns at once with its following keyword current, which
// is never stepped back over.
void sctline();

// Reads one "TLINES:" or "GLOBAL_TLINES:" section from the current file,
// translating page-local nodes with the page base and local subsystems with
// the subsystem base (0, 0 for "GLOBAL_TLINES:", whose numbers are global).
// Returns with the keyword that ended the section current.
void dslint(const integer& page_base, const integer& subsystem_base);

// Maps the subsystem numbers of the two ends of a line in place. Only in a
// "TLINES:" section: each is replaced by the global subsystem that the page
// instance's subsystem map (nebisv3::subs at subsystem_base + number) gives;
// a zero number ends the simulation, and both are then checked with
// karvo_checkssn. In "GLOBAL_TLINES:" the numbers are left as they are.
void karvo_dslintssn(const integer& subsystem_base, integer& k_ss, integer& m_ss);

}  // namespace karvo
