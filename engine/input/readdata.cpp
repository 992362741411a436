// The case input driver: the presets of a run, the "DIMENSIONS:" and
// "PARAMETERS:" sections and the dispatch of every further section of the
// map file and of the data files of its page instances to its reader.
#include "engine/input/readdata.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/input_support.h"
#include "engine/input/line_input.h"
#include "engine/input/linereader.h"
#include "engine/input/readers.h"
#include "engine/input/transformer_input.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {


void presets() {
  assorc::title = "**Untitled**";
  fnames::section = "MAINPAGE:";
  nebisv3::ss_ref_style = "   ";
  fnames::tnam = fnames::inam;
  e_s1::delt = -1.0;
  e_s1::print = -1.0;
  e_s1::fintim = -1.0;
  outppp::pmin = -2.0;
  outppp::pmax = 2.0;
  nebisv3::nnode = 0;
  nebisv3::nsubs = 0;
  nebisv3::nvar = 0;
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  fnames::filename = fnames::inam.view();
}

// A page instance: its node map, then its data file above the file stack,
// whose first keyword becomes the current section.
void page_instance(integer& page_base, integer& subsystem_base) {
  const FStr<72> name = fnames::filename;
  karvo_nodelkup(page_base, subsystem_base);
  fnames::filename = name;
  input_support::open_data_file("READDATA");
  rdcmnt();
}

void subsystem_dimensions() {
  karvo_readsubsysdim();
  karvo_allocate_matrices("READDATA");
}

}  // namespace

void karvo_allocate_matrices(std::string_view routine) {
  // The matrices come on top of the tables of the run: together they must
  // fit the memory bound, checked before they are allocated.
  const std::int64_t matrices = e_s0::ss_matrix_bytes(ndde::nd2, e_s0::ssdim);
  if (matrices > 0) {
    std::int64_t bytes = 0;
    if (__builtin_add_overflow(nd_table_bytes(), matrices, &bytes)) bytes = std::numeric_limits<std::int64_t>::max();
    const std::int64_t limit = table_byte_limit();
    if (bytes > limit) {
      report_table_limit(ndde::use_subsysdim == 1 ? "SUBSYSDIM:" : "NODES", bytes, limit);
      karvo_quit(routine, 1);
    }
  }
  integer status = 0;
  e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  // Without its matrices no subsystem could be read or solved.
  if (status != 0) {
    say({"Problems in dynamic allocation from data file"});
    karvo_quit(routine, 1);
  }
}

void karvo_readdata() {
  presets();
  // Page base and subsystem base of the last "MAP:" line read.
  integer page_base = 0;
  integer subsystem_base = 0;

  karvo_openfile();
  karvo_rddim();
  karvo_initialz();
  karvo_rdparm();

  while (true) {
    const FStr<72>& s = fnames::section;
    // Where the section's reader starts: a reader that leaves its section
    // current without taking a line would be called again on the same line
    // for ever.
    const FStr<72> section = s;
    const integer unit_before = fnames::iunit;
    const std::int64_t records_before = unit(fnames::iunit).records_read();
    if (s == "MAP:") {
      page_instance(page_base, subsystem_base);
    } else if (s == "SUBSYSDIM:") {
      subsystem_dimensions();
    } else if (s == "SUBS:") {
      karvo_setsubs();
    } else if (s == "RADIOLINKS:") {
      karvo_setradio();
    } else if (s == "VOLTAGES:") {
      karvo_rdvolts(page_base);
    } else if (s == "BRANCHES:") {
      karvo_rdbrs(page_base);
    } else if (s == "TRANSFORMERS:") {
      dsmint(page_base);
    } else if (s == "TLINES:") {
      dslint(page_base, subsystem_base);
    } else if (s == "GLOBAL_TLINES:") {
      dslint(0, 0);
    } else if (s == "DATADSD:" || s == "DATADSO:" || s == "IGNORE:") {
      karvo_nextkey();
    } else if (s == "STOL:" || s == "STOI:" || s == "STOF:" || s == "STOC:") {
      karvo_rdstox();
    } else if (s == "CX:" || s == "CXMAP:") {
      karvo_rdcxmapping();
    } else if (s == "MPGBS:") {
      karvo_rdmpgb();
    } else if (s == "PGBList:") {
      karvo_rdpgblist();
    } else if (s == "ENDPAGE:") {
      karvo_endpage();
    } else if (s == "ENDCASE:") {
      karvo_endcase();
      return;
    } else {
      say({"READDATA: Unknown data file section: ", s.view()});
      karvo_nextkey();
    }
    if (fnames::section == section && fnames::iunit == unit_before &&
        unit(fnames::iunit).records_read() == records_before) {
      say({"READDATA: The reader of section ", section.trim(),
           std::string_view(" took no line; it stopped at the line: "), fnames::dumlin.trim()});
      karvo_quit("READDATA", 1);
    }
  }
}

void karvo_endpage() {
  rdcmnt();
  // "ENDPAGE:" reaches the driver only with a data line next in the file
  // below; reading on meets that same line again, so such a line, which
  // belongs to no section, ends the run instead of being passed over.
  if (fnames::section == "ENDPAGE:") {
    say({"READDATA: Data line after ENDPAGE: outside of any section"});
    karvo_quit("ENDPAGE", 1);
  }
}

void karvo_endcase() {
  if (ctrl::mmm != 1) {
    karvo_closefile();
    return;
  }
  if (ndde::e_ndim(1) > 0 && int2::nmat == 0) {
    say({"If you have electrical nodes you must have"});
    say({"at least one subsystem."});
    karvo_quit("ENDCASE", 1);
  }
  if (fnames::iunit == 50) {
    karvo_closefile();
    return;
  }
  say({"Missplaced ENDCASE: keyword in data file"});
  say({"Probably this should have been an ENDPAGE:"});
  karvo_quit("ENDCASE", 1);
}

}  // namespace karvo
