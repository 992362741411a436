// The contract of the generated page routines.
//
// Every page of a drawn case becomes four routines: DSDYN (every step,
// before the network solution), DSOUT (every step, after it) and the two
// begin forms of the configuration pass. A page holds no state of its own:
// on entry each routine takes its instance's numbers from the tables of
// module nebisv3, and everything it keeps lives in page storage. A page
// routine opens with a PageInstance, which makes the entry claims in the
// fixed order of the contract, and closes with leave():
//
//   void maindyn() {
//     PageInstance pg(PageForm::kDsdyn, kMainClaims, "Main.dta");
//     real& v = pg.stof(1);           // a saved local
//     pg.pgb(1) = karvo_vvdc(pg.ss, pg.node(1), 0);
//     subdyn();                       // a sub-page, same form
//     pg.leave();
//   }
//
// The DSDYN form registers the instance in the page-instance table txfr
// (its page storage bases) and claims page storage, output channels and
// control values; the DSOUT form finds the bases that DSDYN took in the
// same step through txfr and claims the same output channels; the begin
// forms take only the subsystem, call number, node base and branch base.
// All forms claim the same node-map entries, call number and branch
// numbers, so that an instance has the same numbers in every pass. At time
// zero the DSDYN and DSOUT forms push the page's data file on the file
// stack, positioned at its "DATADSD:" or "DATADSO:" section for
// components that read their own data lines; leave() pops it.
#pragma once

#include <string_view>

#include "engine/base/fstr.h"
#include "engine/base/types.h"
#include "engine/storage/modules.h"

namespace karvo {

enum class PageForm { kDsdyn, kDsout, kDsdynBegin, kDsoutBegin };

// What one instance of a page claims in every call.
struct PageClaims {
  integer nodes = 0;     // local nodes (node-map entries: 2 + nodes)
  integer branches = 0;  // branches of the page in its subsystem
  integer stol = 0;      // page storage of each kind (DSDYN claims it)
  integer stoi = 0;
  integer stof = 0;
  integer stoc = 0;
  integer pgb = 0;  // output channels (DSDYN and DSOUT)
  integer cx = 0;   // control values (DSDYN)
};

class PageInstance {
 public:
  // Enters the instance. data_file: the page's data file, positioned at
  // time zero in the DSDYN and DSOUT forms (blank: none).
  PageInstance(PageForm form, const PageClaims& claims, std::string_view data_file = "");
  PageInstance(const PageInstance&) = delete;
  PageInstance& operator=(const PageInstance&) = delete;

  // Leaves the instance: at time zero pops the data file it pushed.
  void leave();

  PageForm form;
  PageClaims claims;
  integer ss = 0;           // network subsystem of the instance
  integer call_no = 0;      // first half of its components' identities
  integer node_base = 0;    // local node k is global node node(node_base + k)
  integer branch_base = 0;  // branch k of the page is branch branch_base + k
  integer stol_base = 0;    // page storage: saved local j is at base + j
  integer stoi_base = 0;
  integer stof_base = 0;
  integer stoc_base = 0;
  integer pgb_base = 0;  // output channel k is pgb(pgb_base + k)
  integer cx_base = 0;   // control value k is cx(cxmap(cx_base + k)), DSDYN only

  // The global node number of local node k (0 is ground).
  integer node(integer k) const;
  // The subsystem branch number of the page's branch k.
  integer branch(integer k) const { return branch_base + k; }
  // Output channel k.
  real& pgb(integer k) const { return e_s4::pgb(pgb_base + k); }
  // Control value k (DSDYN form), read afresh at every call.
  real cx(integer k) const;
  // Saved local j of each kind of page storage (inline: pages read them on
  // every call).
  logical& stol(integer j) const { return nebisv3::stol(stol_base + j); }
  integer& stoi(integer j) const { return nebisv3::stoi(stoi_base + j); }
  real& stof(integer j) const { return nebisv3::stof(stof_base + j); }
  complex& stoc(integer j) const { return nebisv3::stoc(stoc_base + j); }

 private:
  bool file_open_ = false;
};

}  // namespace karvo
