#include "engine/run/page.h"

#include <string>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/input/linereader.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "engine/storage/positional.h"

namespace karvo {

namespace {

bool storage_form(PageForm f) { return f == PageForm::kDsdyn || f == PageForm::kDsout; }

[[noreturn]] void page_error(std::string_view text, integer value) {
  write_free(kvoio::iout, {text, value});
  karvo_quit("PAGE", 0);
}

}  // namespace

PageInstance::PageInstance(PageForm f, const PageClaims& c, std::string_view data_file) : form(f), claims(c) {
  using namespace nebisv3;
  // 1. The page-instance table: DSDYN records the page storage bases at
  // entry, DSOUT reads back the row that DSDYN wrote in the same step.
  if (form == PageForm::kDsdyn) {
    const integer row = claim_txfr();
    txfr(row, 1) = nstol;
    txfr(row, 2) = nstoi;
    txfr(row, 3) = nstof;
    txfr(row, 4) = nstoc;
    stol_base = nstol;
    stoi_base = nstoi;
    stof_base = nstof;
    stoc_base = nstoc;
  } else if (form == PageForm::kDsout) {
    const integer row = claim_txfr();
    stol_base = txfr(row, 1);
    stoi_base = txfr(row, 2);
    stof_base = txfr(row, 3);
    stoc_base = txfr(row, 4);
  }

  // 2. Subsystem (the node-map entry before the instance's ground entry)
  // and call number. The node-map entries are claimed here so that the
  // entry is known to lie inside the node map.
  const Loc<integer> entries = claim_node(2 + claims.nodes);
  ss = entries(1);
  node_base = nnode - claims.nodes;
  call_no = claim_call_no();

  // 3. Page storage (DSDYN), output channels (DSDYN and DSOUT), control
  // values (DSDYN).
  if (form == PageForm::kDsdyn) {
    claim_stol(claims.stol);
    claim_stoi(claims.stoi);
    claim_stof(claims.stof);
    claim_stoc(claims.stoc);
  }
  if (storage_form(form)) {
    pgb_base = npgb;
    claim_pgb(claims.pgb);
  }
  if (form == PageForm::kDsdyn) {
    cx_base = ncx;
    claim_cxmap(claims.cx);
  }

  // 4. Branch base.
  const bool in_network = ss >= 1 && ss <= int2::nmat;
  if (claims.branches > 0) {
    if (!in_network) page_error("ERROR: A page instance with branches has no network subsystem:", ss);
    branch_base = claim_nbrch(ss, claims.branches);
  } else {
    branch_base = in_network ? nbrch(ss) : 0;
  }

  // 6. At time zero the page's data file, positioned for its components.
  if (storage_form(form) && e_s1::timezero && !data_file.empty()) {
    fnames::filename = data_file;
    fnames::section = form == PageForm::kDsdyn ? "DATADSD:" : "DATADSO:";
    karvo_openfile();
    karvo_gotosection();
    file_open_ = true;
  }
}

void PageInstance::leave() {
  if (file_open_) {
    karvo_closefile();
    file_open_ = false;
  }
}

integer PageInstance::node(integer k) const {
  if (k < 0 || k > claims.nodes) page_error("ERROR: Local node outside the page:", k);
  // A node map restored from a snapshot holds subsystem and node entries
  // side by side, checked only against the larger of their bounds.
  const integer g = nebisv3::node(node_base + k);
  if (g < 0 || g > ndde::nd1) page_error("ERROR: Node number outside the node tables:", g);
  return g;
}

real PageInstance::cx(integer k) const {
  const integer index = nebisv3::cxmap(cx_base + k);
  if (index < 1 || index > ndde::nd16) page_error("ERROR: Control value index out of range:", index);
  return nebisv3::cx(index);
}

}  // namespace karvo
