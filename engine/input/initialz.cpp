// The reset of the solution tables before a run.
#include <type_traits>

#include "engine/base/run_state.h"
#include "engine/input/readdata.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

// Clears every table given, over its whole allocated extent.
template <class... T>
void clear(T&... tables) {
  (tables.fill(std::remove_cvref_t<decltype(*tables.data())>{}), ...);
}

}  // namespace

// Run this before the data readers: karvo_rdbrs counts on from insb and nsw and takes its
// resistance limit from gonmax. clear gives each element the empty value of its own type, so one
// call can mix number and logical tables. Everything is reset on each call except e_s4::var, which
// is cleared only when ctrl::mmm is 1.
void karvo_initialz() {
  // Report switches.
  options::prndim = 0;
  options::prnparm = 0;
  // The line reader echoes input lines only while this is 1, so reading starts silent.
  options::echo = 0;
  outppp::mplt = 0;

  // Coupled-winding currents and sets.
  clear(e_s0::cdctr, e_s0::cdctro, e_s5::ccmc, e_s5::ccmcd, e_s5::nummag, e_s5::numt);

  // UMEC cores.
  clear(umec::nturn, umec::ai, umec::fininjs, umec::fininjsd, umec::dvolt, umec::dvoltd, umec::dphi, umec::dphid,
        umec::satflag, umec::xt, umec::yt, umec::awlm, umec::lwlm, umec::ayok, umec::lyok, umec::aol, umec::lol,
        umec::msl1, umec::zes, umec::ramp, umec::satenab, umec::wn, umec::bn, umec::cor, umec::injcur,
        umec::singwarn);

  // Bergeron and mode-domain lines.
  e_s7::ntwbufu = 0;
  // These are single values and are assigned directly; clear needs tables, which have fill and
  // data.
  e_s7::ntermtu = 0;
  e_s7::npoltu = 0;
  e_s7::npolzu = 0;
  e_s7::npolau = 0;
  e_s7::line = 0;
  e_s7::nlmodeu = 0;
  e_s7::img = 0;
  clear(e_s7::linemodel, e_s7::globaldm);

  // Finite-difference time-domain lines.
  e_s7mfd::linemfd = 0;
  e_s7mfd::nlmodeumfd = 0;
  clear(e_s7mfd::kssmfd, e_s7mfd::mssmfd, e_s7mfd::modemfd, e_s7mfd::nmfd, e_s7mfd::npolesmfd,
        e_s7mfd::inflengthmfd, e_s7mfd::dxmfd, e_s7mfd::alphamfd, e_s7mfd::zeta2mfd, e_s7mfd::xhi2mfd,
        e_s7mfd::knodemfd, e_s7mfd::mnodemfd, e_s7mfd::zeta1mfd, e_s7mfd::xhi1mfd, e_s7mfd::zplusimfd,
        e_s7mfd::zminusmfd, e_s7mfd::yplusmfd, e_s7mfd::yplusimfd, e_s7mfd::yminusmfd, e_s7mfd::yhmfd,
        e_s7mfd::aimfd);
  clear(e_tldyn::tmp1, e_tldyn::tmp2, e_tldyn::tmp3, e_tldyn::ismfd, e_tldyn::irmfd, e_tldyn::iomfd1,
        e_tldyn::iomfd2, e_tldyn::iomfd3, e_tldyn::dvmfd, e_tldyn::dimfd, e_tldyn::psisummfd, e_tldyn::ishmfd,
        e_tldyn::irhmfd, e_tldyn::vmfd, e_tldyn::vhmfd, e_tldyn::ihmfd0, e_tldyn::ihmfd1, e_tldyn::ihmfd2,
        e_tldyn::ihmfd3, e_tldyn::psiimfd, e_tldyn::psiihmfd);
  clear(e_tlint::rmfd, e_tlint::dlmfd, e_tlint::gmfd, e_tlint::cmfd, e_tlint::gamamfd);

  // Phase-domain lines.
  e_s7ph::lineph = 0;
  e_s7ph::nlmodeuph = 0;
  e_s7ph::npnt1.fill(0);
  // Unlike npnt1 above, this is assigned as a single value.
  e_s7ph::npnt2 = 0;
  e_s7ph::npnt4 = 0;
  clear(e_s7ph::alfayc, e_s7ph::alfah, e_s7ph::xyck, e_s7ph::xycm, e_s7ph::xhk, e_s7ph::xhm, e_s7ph::ycserc,
        e_s7ph::hserc, e_s7ph::gyc, e_s7ph::oldinterpk, e_s7ph::oldinterpm, e_s7ph::gh, e_s7ph::epsarr,
        e_s7ph::tauj, e_s7ph::ihisk, e_s7ph::ihism, e_s7ph::iki, e_s7ph::imi, e_s7ph::nyc, e_s7ph::nh,
        e_s7ph::pek2, e_s7ph::ikr, e_s7ph::imr, e_s7ph::ng, e_s7ph::maxtauj, e_s7ph::ppek);

  // Per-subsystem counts.
  clear(e_s0::mbus, e_s0::idealss, int2::nmb, int2::insb, branches::nsw);

  // Per-subsystem solution options: all on, trapezoidal integration.
  int2::glvl.fill(0.001);
  // Must not be zero: karvo_rdbrs uses its inverse as the smallest resistance it keeps, here 1e-8
  // ohm, and takes zero as an infinite limit that drops every resistor.
  ideal::gonmax.fill(1e8);
  options::interpss.fill(true);
  options::xterpsrc.fill(true);
  options::rmchatter.fill(true);
  options::dtchatter.fill(true);
  // rootmatch is the exception among the options: it starts cleared, while the four switches above
  // start true.
  clear(options::rootmatch, ideal::gidlbr, ideal::nidlbr);

  // Node vectors.
  clear(e_s0::vdc, e_s0::ccin, e_s0::ggin, e_s0::ccli, e_s0::ccgm, e_s0::ccgmd, e_s0::enabccin, int4::ccind,
        int4::ggind, int4::cclid, int4::gginchange, ideal::gms);

  // Case tables.
  clear(nebisv3::subs, nebisv3::node);

  // Positional storage.
  clear(e_s2::stor, storage::storl, storage::stori, storage::storf, storage::storc, nebisv3::stol, nebisv3::stoi,
        nebisv3::stof, nebisv3::stoc, rt_config::rtcl, rt_config::rtci, rt_config::rtcf, rt_config::rtcc,
        rt_config::rtcf_held);

  // Control values and radio links.
  clear(nebisv3::cx, nebisv3::cxmap, radiolinks::tx);

  // Transfer storage.
  clear(storage::stxfrl, storage::stxfri, storage::stxfrf, storage::stxfrc);

  // The variables keep their values from one run into the next.
  if (ctrl::mmm == 1) clear(e_s4::var);

  // Output channels.
  clear(e_s4::pgb);
  // Filled with a default name instead of being cleared, so that each entry has a readable text
  // even if no name is assigned later.
  outppp::pgbname.fill(FStr<200>("PGB"));
}

}  // namespace karvo
