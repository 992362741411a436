// The case-sized tables of every module with their extents, in allocation
// order. Each list calls v(table, extents...) once per table, the extents
// evaluated from the present dimension limits in 64-bit; the allocation, the
// release, the module resets and the checks over all tables walk the same
// lists, so that they can never disagree. Internal to engine/storage.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"

namespace karvo::table_lists {

using X = std::int64_t;

// A table takes part in allocation and release here only through its line in a list, so a new
// table needs one entry and no other code in this header. The visitor comes in by non-const
// reference because it may carry state from one table to the next, as Allocate does with its
// status. Small lists are chained by a_s, a_interp, a_branches and a_temp, and all runs those
// groups and the remaining lists with one and the same visitor object.
template <class V>
void e_s0(V& v) {
  using namespace ndde;
  namespace m = karvo::e_s0;
  v(m::ccin, X{nd1}, X{nd2});
  v(m::vdc, X{nd1}, X{nd2});
  // Node first, subsystem second. dsmdyn takes the address of ccgm(1, ss) and steps through the
  // nodes by plain pointer, so the nodes of a subsystem have to lie side by side. ccgmd needs the
  // same shape, as it receives the old values before ccgm is cleared.
  v(m::ccgm, X{nd1}, X{nd2});
  v(m::ccgmd, X{nd1}, X{nd2});
  v(m::ccli, X{nd1}, X{nd2});
  v(m::ggin, X{nd1}, X{nd2});
  v(m::ca, X{nd1});
  v(m::cdctr, X{nd3}, X{nd4});
  v(m::cdctro, X{nd3}, X{nd4});
  v(m::mbus, X{nd2});
  v(m::idealss, X{nd2});
  v(m::enabccin, X{nd1}, X{nd2});
  v(m::cdctl, X{nd5}, X{2}, X{nd58});
}

template <class V>
void e_s2(V& v) {
  v(karvo::e_s2::stor, X{ndde::nd10});
}

template <class V>
void e_s4(V& v) {
  using namespace ndde;
  v(karvo::e_s4::var, X{nd11});
  v(karvo::e_s4::con, X{nd12});
  // nd13 also sizes outppp::mpgbi and outppp::pgbname, so the three tables keep equal lengths when
  // that limit changes.
  v(karvo::e_s4::pgb, X{nd13});
}

template <class V>
void outppp(V& v) {
  v(karvo::outppp::mpgbi, X{ndde::nd13});
  v(karvo::outppp::pgbname, X{ndde::nd13});
}

template <class V>
void e_s5(V& v) {
  using namespace ndde;
  namespace m = karvo::e_s5;
  // Element (w, l) of a set, counted from 0, stands at l * ld + w, where ld is the full first
  // extent and not the set's own winding count. With nd3 = 12, element (1, 2) of a three-winding
  // set is at 2 * 12 + 1 = 25. dsmdyn takes ld from hm and uses it for sm too, so both must keep
  // the same first extent.
  v(m::sm, X{nd3}, X{nd3}, X{nd4});
  v(m::hm, X{nd3}, X{nd3}, X{nd4});
  v(m::ccmc, X{nd3}, X{nd4});
  v(m::ccmcd, X{nd3}, X{nd4});
  // Holds one input row of value pairs. Row k of a set given by R with L or G brings 2k numbers,
  // pair j at 2j - 1 and 2j; for k = 3 the last pair is at 5 and 6. The widest row, k = nd3, fills
  // the table exactly.
  v(m::tdatatmp, 2 * X{nd3});
  v(m::mcb, X{nd3}, X{nd4});
  v(m::ncb, X{nd3}, X{nd4});
  v(m::msiz, X{nd4});
  // Goes by subsystem, while msiz and nummag go by set. dsmdyn stops the run if it meets more sets
  // of a subsystem than this count.
  v(m::numt, X{nd2});
  v(m::nummag, X{nd4});
}

template <class V>
void e_s5tap(V& v) {
  using namespace ndde;
  namespace m = karvo::e_s5tap;
  // The content depends on the form of the set: 2L/dt for the R-L form, otherwise the
  // inverse-inductance matrix times dt/2. With L = 0.1 and dt = 0.00005 the R-L entry is 4000.
  v(m::lorig, X{nd3}, X{nd3}, X{nd4});
  v(m::rorig, X{nd3}, X{nd3}, X{nd4});
  // The sign carries the form: ss for an R-L set, -ss for the others. A lossless set in subsystem
  // 3 stores -3; dsmdyn matches it by absolute value, and a repeat that opens a section reads the
  // form back from the sign.
  v(m::tss, X{nd4});
}

template <class V>
void e_s7(V& v) {
  using namespace ndde;
  namespace m = karvo::e_s7;
  v(m::vdck, X{nd36});
  v(m::vdcm, X{nd36});
  v(m::ck, X{nd36});
  v(m::cm, X{nd36});
  v(m::ckk, X{nd36});
  v(m::cmm, X{nd36});
  v(m::a0a, X{nd36});
  v(m::a0y, X{nd36});
  v(m::fnt, X{nd36});
  v(m::fk, X{nd36}, X{2});
  v(m::fm, X{nd36}, X{2});
  v(m::bk, X{nd31});
  v(m::bm, X{nd31});
  v(m::vk, X{nd31});
  v(m::vm, X{nd31});
  v(m::ti, X{nd32});
  v(m::skvt, X{nd33});
  v(m::smvt, X{nd33});
  v(m::skit, X{nd33});
  v(m::smit, X{nd33});
  v(m::alphat, X{nd33});
  v(m::lamdat, X{nd33});
  v(m::mut, X{nd33});
  v(m::dm, X{nd5}, X{nd5});
  v(m::dn, X{nd5}, X{nd5});
  v(m::a, X{nd8});
  v(m::p, X{nd8});
  v(m::z, X{nd8});
  v(m::ska, X{nd34});
  v(m::sma, X{nd34});
  v(m::alphaa, X{nd34});
  v(m::lamdaa, X{nd34});
  v(m::mua, X{nd34});
  v(m::zreq, X{nd35});
  v(m::zgc, X{nd35});
  v(m::cky, X{nd35});
  v(m::cmy, X{nd35});
  v(m::splitk, X{nd6});
  // The fixed extent comes first here, but last in fk, fm and linemodel, so the subscript order
  // differs between them.
  v(m::shapek, X{2}, X{nd6});
  v(m::npolet, X{nd32});
  v(m::npolez, X{nd36});
  v(m::npolea, X{nd36});
  v(m::nt, X{nd36});
  v(m::m1, X{nd36});
  v(m::kss, X{nd6});
  v(m::mss, X{nd6});
  v(m::mode, X{nd6});
  v(m::mnode, X{nd36});
  v(m::knode, X{nd36});
  v(m::model, X{nd6});
  v(m::inflength, X{nd6});
  v(m::tlname, X{nd6});
  v(m::linemodel, X{nd58}, X{3});
  v(m::globaldm, X{nd5}, X{nd5}, X{nd58});
}

template <class V>
void e_s7ph(V& v) {
  using namespace ndde;
  namespace m = karvo::e_s7ph;
  v(m::tauj, X{nd41}, X{nd43});
  v(m::maxtauj, X{nd41});
  v(m::epsarr, X{nd41}, X{nd43});
  // The subscripts are the reverse of tauj and epsarr. With nd41 = 2 and nd43 = 3, tauj is 2 by 3
  // and this table 3 by 2: the element count is equal, so a swapped order would not show in the
  // size.
  v(m::ihisk, X{nd43}, X{nd41});
  v(m::ihism, X{nd43}, X{nd41});
  v(m::iki, X{nd43}, X{nd41});
  v(m::imi, X{nd43}, X{nd41});
  v(m::gyc, X{nd43}, X{nd43}, X{nd41});
  v(m::oldinterpk, X{nd43}, X{nd43}, X{nd41});
  v(m::oldinterpm, X{nd43}, X{nd43}, X{nd41});
  v(m::ikr, X{nd44});
  v(m::imr, X{nd44});
  v(m::gh, X{nd45});
  v(m::hserc, X{nd46});
  v(m::ycserc, X{nd47});
  v(m::xhk, X{nd48});
  v(m::xhm, X{nd48});
  v(m::alfayc, X{nd49}, X{nd43}, X{nd41});
  v(m::alfah, X{nd49}, X{nd43}, X{nd41});
  v(m::xyck, X{nd49}, X{nd43}, X{nd41});
  v(m::xycm, X{nd49}, X{nd43}, X{nd41});
  v(m::nyc, X{nd43}, X{nd41});
  v(m::nh, X{nd43}, X{nd41});
  v(m::ng, X{nd41});
  v(m::pek2, X{nd43}, X{nd41});
  v(m::ppek, X{nd41});
  v(m::kssph, X{nd41});
  v(m::mssph, X{nd41});
  v(m::modeph, X{nd41});
  v(m::mnodeph, X{nd42});
  v(m::knodeph, X{nd42});
  v(m::inflengthph, X{nd41});
  v(m::tlnameph, X{nd41});
}

template <class V>
void e_s7mfd(V& v) {
  using namespace ndde;
  namespace m = karvo::e_s7mfd;
  v(m::kssmfd, X{nd53});
  v(m::mssmfd, X{nd53});
  v(m::modemfd, X{nd53});
  v(m::inflengthmfd, X{nd53});
  v(m::tlnamemfd, X{nd53});
  v(m::mnodemfd, X{nd54});
  v(m::knodemfd, X{nd54});
  v(m::nmfd, X{nd53});
  v(m::npolesmfd, X{nd53});
  v(m::alphamfd, X{nd56}, X{nd53});
  // Four extents multiply quickly: 50 by 50 by 40 by 30 is already 3,000,000 elements.
  v(m::aimfd, X{nd55}, X{nd55}, X{nd56}, X{nd53});
  v(m::zeta2mfd, X{nd56}, X{nd53});
  v(m::xhi2mfd, X{nd56}, X{nd53});
  v(m::zeta1mfd, X{nd55}, X{nd55}, X{nd53});
  v(m::xhi1mfd, X{nd55}, X{nd55}, X{nd53});
  v(m::zplusimfd, X{nd55}, X{nd55}, X{nd53});
  v(m::zminusmfd, X{nd55}, X{nd55}, X{nd53});
  v(m::yplusmfd, X{nd55}, X{nd55}, X{nd53});
  v(m::yplusimfd, X{nd55}, X{nd55}, X{nd53});
  v(m::yminusmfd, X{nd55}, X{nd55}, X{nd53});
  v(m::yhmfd, X{nd55}, X{nd55}, X{nd53});
  v(m::dxmfd, X{nd53});
}

template <class V>
void e_tlint(V& v) {
  using namespace ndde;
  namespace m = karvo::e_tlint;
  // std::max needs both arguments to have one type, which the X conversions give. With nd5 = 12
  // and nd43 = 20, knodet and mnodet get 20 entries each.
  const X nodes = std::max(X{nd5}, X{nd43});  // end nodes of a line of either kind
  v(m::rc, X{nd8});
  v(m::pc, X{nd8});
  // nd49 is the last extent here but the first in e_s7ph::alfayc and e_s7ph::xyck.
  v(m::ycsera, X{nd43}, X{nd49});
  v(m::yckladd, X{nd43}, X{nd43}, X{nd49});
  v(m::lambyc, X{nd43}, X{nd49});
  v(m::muyc, X{nd43}, X{nd49});
  v(m::hsera, X{nd43}, X{nd49});
  v(m::ycserd, X{nd43}, X{nd43});
  v(m::tau, X{nd43});
  v(m::knodet, nodes);
  v(m::mnodet, nodes);
  v(m::rmfd, X{nd55}, X{nd55});
  v(m::dlmfd, X{nd55}, X{nd55});
  v(m::gmfd, X{nd55}, X{nd55});
  v(m::cmfd, X{nd55}, X{nd55});
  v(m::gamamfd, X{nd55}, X{nd55});
  v(m::tempsummfd, X{nd55}, X{nd55});
}

template <class V>
void e_tldyn(V& v) {
  using namespace ndde;
  namespace m = karvo::e_tldyn;
  v(m::interpk, X{nd43}, X{nd43}, X{nd41});
  v(m::interpm, X{nd43}, X{nd43}, X{nd41});
  v(m::iik, X{nd43});
  v(m::iim, X{nd43});
  v(m::pek1, X{nd43}, X{nd41});
  v(m::vhmfd, X{nd55}, X{nd57}, X{nd53});
  v(m::ismfd, X{nd55});
  v(m::irmfd, X{nd55});
  v(m::ishmfd, X{nd55}, X{nd53});
  v(m::irhmfd, X{nd55}, X{nd53});
  v(m::iomfd1, X{nd55});
  v(m::iomfd2, X{nd55});
  v(m::iomfd3, X{nd55});
  v(m::ihmfd1, X{nd55}, X{nd57}, X{nd53});
  v(m::ihmfd2, X{nd55}, X{nd57}, X{nd53});
  v(m::ihmfd3, X{nd55}, X{nd57}, X{nd53});
  v(m::ihmfd0, X{nd55}, X{nd57}, X{nd53});
  v(m::psiimfd, X{nd55}, X{nd56});
  v(m::psisummfd, X{nd55});
  v(m::epolemfd, X{nd56});
  v(m::psiihmfd, X{nd55}, X{nd57}, X{nd56}, X{nd53});
  v(m::tmp1, X{nd55});
  v(m::tmp2, X{nd55});
  v(m::tmp3, X{nd55});
  v(m::dvmfd, X{nd55});
  v(m::dimfd, X{nd55});
  v(m::vmfd, X{nd55}, X{nd57});
}

template <class V>
void e_s8(V& v) {
  v(karvo::e_s8::mxinv, X{ndde::nd2});
}

template <class V>
void sparse(V& v) {
  using namespace ndde;
  namespace m = karvo::sparse;
  v(m::lcol, X{nd19}, X{nd2});
  v(m::lbegin, X{nd1}, X{nd2});
  v(m::lend, X{nd1}, X{nd2});
  v(m::ucol, X{nd19}, X{nd2});
  v(m::ubegin, X{nd1}, X{nd2});
  v(m::uend, X{nd1}, X{nd2});
}

template <class V>
void int1(V& v) {
  using namespace ndde;
  namespace m = karvo::int1;
  v(m::iorv, X{nd15}, X{nd2});
  v(m::xstor, X{nd15}, X{nd2});
  v(m::gfinal, X{nd15}, X{nd2});
  v(m::timed_done, X{nd15}, X{nd2});
}

template <class V>
void int2(V& v) {
  using namespace ndde;
  namespace m = karvo::int2;
  v(m::insb, X{nd2});
  v(m::ntriang, X{nd2});
  v(m::nmb, X{nd2});
  v(m::ll, X{nd1}, X{nd2});
  v(m::nilltr, X{nd1}, X{nd2});
  v(m::glvl, X{nd2});
}

template <class V>
void int4(V& v) {
  using namespace ndde;
  namespace m = karvo::int4;
  v(m::ccind, X{nd1}, X{nd2});
  v(m::ggind, X{nd1}, X{nd2});
  v(m::cclid, X{nd1}, X{nd2});
  // Has no subsystem extent, so it holds entries for one subsystem at a time.
  v(m::gginchange, X{nd1});
}

template <class V>
void options(V& v) {
  using namespace ndde;
  namespace m = karvo::options;
  v(m::rootmatch, X{nd2});
  v(m::interpss, X{nd2});
  v(m::xterpsrc, X{nd2});
  v(m::rmchatter, X{nd2});
  v(m::dtchatter, X{nd2});
}

template <class V>
void clvi(V& v) {
  using namespace ndde;
  namespace m = karvo::clvi;
  v(m::icntv, X{nd1}, X{nd2});
  v(m::icntbr, X{nd15}, X{nd2});
  v(m::nchat_rep, X{nd1}, X{nd2});
  v(m::brchat_rep, X{nd15}, X{nd2});
}

template <class V>
void ideal(V& v) {
  using namespace ndde;
  namespace m = karvo::ideal;
  // replace_winding_matrix adds the change of a node's conductance to ground here. A change d in
  // the self term of a winding from node 4 to ground adds d at node 4; between nodes 4 and 7 the
  // contributions cancel to 0 at both.
  v(m::gms, X{nd1}, X{nd2});
  v(m::gonmax, X{nd2});
  v(m::nodev, X{nd15}, X{2});
  v(m::clpslist, X{nd15}, X{nd2});
  v(m::gidlbr, X{nd2});
  v(m::nidlbr, X{nd2});
  v(m::ibrlist, X{nd15});
  v(m::vsrc, X{nd15});
  v(m::nodev1, X{nd15}, X{2});
}

template <class V>
void spcial(V& v) {
  v(karvo::spcial::vdcnew, X{ndde::nd1});
  v(karvo::spcial::cbrnew, X{ndde::nd15});
}

template <class V>
void umec(V& v) {
  using namespace ndde;
  namespace m = karvo::umec;
  v(m::awlm, X{nd4});
  v(m::lwlm, X{nd4});
  v(m::ayok, X{nd4});
  v(m::lyok, X{nd4});
  v(m::aol, X{nd4});
  v(m::lol, X{nd4});
  v(m::nturn, X{nd3}, X{nd4});
  v(m::msl1, X{nd4});
  v(m::ai, X{nd3}, X{nd4});
  v(m::zes, X{nd4});
  v(m::dvolt, X{nd3}, X{nd4});
  v(m::dvoltd, X{nd3}, X{nd4});
  v(m::dphi, X{23}, X{nd4});
  v(m::dphid, X{23}, X{nd4});
  // The loops in read_core, copy_core and umec_bh_cleanup run to a literal 10, so this extent and
  // those bounds have to change together.
  v(m::xt, X{10}, X{nd4});
  v(m::yt, X{10}, X{nd4});
  // dsmdyn adds these values to the winding history currents, reading them in winding order from
  // fininjs(1, set).
  v(m::fininjs, X{nd3}, X{nd4});
  v(m::fininjsd, X{nd3}, X{nd4});
  v(m::satenab, X{nd4});
  v(m::wn, X{nd4});
  v(m::bn, X{nd4});
  v(m::cor, X{nd4});
  v(m::satflag, X{23}, X{nd4});
  v(m::injcur, X{nd4});
  v(m::ramp, X{nd4});
  v(m::singwarn, X{nd4});
}

template <class V>
void branches(V& v) {
  using namespace ndde;
  namespace m = karvo::branches;
  const X b = nd15;
  const X s = nd2;
  v(m::cbr, b, s);
  v(m::ccbr, b, s);
  v(m::ccbrd, b, s);
  v(m::ebr, b, s);
  v(m::ebrd, b, s);
  v(m::ebron, b, s);
  v(m::ebrof, b, s);
  v(m::swlevl, b, s);
  v(m::geq, b, s);
  v(m::geqon, b, s);
  v(m::geqof, b, s);
  v(m::geqd, b, s);
  v(m::flipidlbr, b, s);
  // One column only, unlike geq and its companions, which have one per s.
  v(m::geqchange, b);
  v(m::rlg, b, s);
  v(m::rcg, b, s);
  v(m::rcl, b, s);
  v(m::rsc, b, s);
  v(m::rsl, b, s);
  v(m::ccl, b, s);
  v(m::ccld, b, s);
  v(m::ccc, b, s);
  v(m::cccd, b, s);
  v(m::g2l, b, s);
  v(m::g2c, b, s);
  v(m::v12l, b, s);
  v(m::v20l, b, s);
  v(m::nsw, s);
  v(m::brnsw, b, s);
  v(m::iet, b, s);
  v(m::ief, b, s);
  v(m::thisbr, b, s);
  v(m::resistor, b, s);
  v(m::inductor, b, s);
  v(m::capacitr, b, s);
  v(m::source, b, s);
  v(m::switch_, b, s);
  v(m::idealbr, b, s);
  v(m::openbr, b, s);
  v(m::defrdbr, b, s);
}

template <class V>
void harmimp(V& v) {
  using namespace ndde;
  v(karvo::harmimp::branch_r, X{nd15}, X{nd2});
  v(karvo::harmimp::branch_l, X{nd15}, X{nd2});
  v(karvo::harmimp::branch_c, X{nd15}, X{nd2});
}

template <class V>
void nebisv3(V& v) {
  using namespace ndde;
  namespace m = karvo::nebisv3;
  v(m::nbrch, X{nd2});
  v(m::node, X{nd21});
  v(m::subs, X{nd7});
  v(m::testss, X{nd21});
  v(m::txfr, X{nd22}, X{4});
  v(m::stol, X{nd23});
  v(m::stoi, X{nd24});
  v(m::stof, X{nd25});
  v(m::stoc, X{nd26});
  v(m::cx, X{nd16});
  v(m::cxmap, X{nd17});
}

template <class V>
void storage(V& v) {
  using namespace ndde;
  namespace m = karvo::storage;
  v(m::storl, X{nd27});
  v(m::stori, X{nd28});
  v(m::storf, X{nd29});
  v(m::storc, X{nd30});
  // The limits do not run on in sequence: nd51 and nd52 are followed by nd59 and nd60 for the last
  // two tables.
  v(m::stxfrl, X{nd51});
  v(m::stxfri, X{nd52});
  v(m::stxfrf, X{nd59});
  v(m::stxfrc, X{nd60});
}

template <class V>
void temp1(V& v) {
  using namespace ndde;
  namespace m = karvo::temp1;
  // complete_set inverts this matrix in place for the R-L form, so a repeated R-L set first
  // refills it from temp2::hs. In the other forms it already holds Y and is used again as it
  // stands.
  v(m::si, X{nd3}, X{nd3});
  v(m::caa, X{nd1});
  v(m::caai, X{nd15});
  v(m::icnt, X{nd15});
  v(m::stabck, X{nd2});
  v(m::consid, X{nd15});
}

template <class V>
void temp2(V& v) {
  using namespace ndde;
  namespace m = karvo::temp2;
  // dsmdyn fills av and ac afresh for each set, one entry per winding, so nd3 entries are enough
  // for the widest set.
  v(m::av, X{nd3});
  v(m::ac, X{nd3});
  v(m::rm, X{nd3}, X{nd3});
  v(m::hs, X{nd3}, X{nd3});
  v(m::rli, X{nd3}, X{nd3});
  v(m::irli, X{nd3}, X{nd3});
}

template <class V>
void temp3(V& v) {
  v(karvo::temp3::itemp, X{ndde::nd1});
  v(karvo::temp3::collap, X{ndde::nd1});
}

template <class V>
void radiolinks(V& v) {
  v(karvo::radiolinks::tx, X{ndde::nd37});
  v(karvo::radiolinks::txrx, X{ndde::nd38});
}

template <class V>
void rt_config(V& v) {
  using namespace ndde;
  namespace m = karvo::rt_config;
  v(m::rtcl, X{nd61});
  v(m::rtci, X{nd62});
  v(m::rtcf, X{nd63});
  // Shares nd63 with rtcf, so the two tables have equal lengths.
  v(m::rtcf_held, X{nd63});
  v(m::rtcc, X{nd64});
  v(m::tfdata, 2 * X{nd3}, X{nd3});
  v(m::umecwdgdata, X{nd3}, X{2});
}

// The tables of each allocation routine, in its order.
template <class V>
void a_s(V& v) {
  e_s0(v);
  e_s2(v);
  e_s4(v);
  outppp(v);
  e_s5(v);
  e_s5tap(v);
  e_s7(v);
  e_s7ph(v);
  e_s7mfd(v);
  e_tlint(v);
  e_tldyn(v);
  e_s8(v);
}
template <class V>
void a_interp(V& v) {
  int1(v);
  int2(v);
  int4(v);
  options(v);
}
template <class V>
void a_branches(V& v) {
  branches(v);
  harmimp(v);
}
template <class V>
void a_temp(V& v) {
  temp1(v);
  temp2(v);
  temp3(v);
}

// Every table of allocate_nd, in its order.
template <class V>
void all(V& v) {
  // One visitor passes through the whole chain, so a failure inside a_s also keeps the later lists
  // from allocating.
  a_s(v);
  sparse(v);
  a_interp(v);
  clvi(v);
  ideal(v);
  spcial(v);
  umec(v);
  a_branches(v);
  nebisv3(v);
  storage(v);
  a_temp(v);
  radiolinks(v);
  rt_config(v);
}

// Visitors.

// Allocates each table; after the first failure, which it reports, it
// allocates nothing more.
struct Allocate {
  // The guard below compares this with kAllocOk, so the starting 0 must equal that constant, or no
  // table would be allocated. After the walk it holds the first failure's code for the caller.
  integer status = 0;
  template <class T, std::size_t R, class... E>
  void operator()(FArray<T, R>& t, E... ext) {
    // Tables allocated before the failure stay allocated; giving them back takes a separate walk
    // with Release.
    if (status != kAllocOk) return;
    const integer s = t.allocate(static_cast<std::int64_t>(ext)...);
    if (s != kAllocOk) {
      report_allocation_failure(t.name(), s);
      status = s;
    }
  }
};

// Releases each table that is allocated.
struct Release {
  // The extents are accepted only to fit the call made by the lists and are ignored, so a release
  // does not depend on the present limits.
  template <class T, std::size_t R, class... E>
  void operator()(FArray<T, R>& t, E...) {
    t.release();
  }
};

// Releases every table of one list.
template <class List>
void release_list(List list) {
  // A named object is needed because the lists take V&, to which a temporary does not bind. The
  // argument must be callable with a Release, such as a generic lambda or the instance
  // e_s0<Release>.
  Release r;
  list(r);
}

}  // namespace karvo::table_lists
