// Fixture of the snapshot tests: a temporary working directory, the console
// bound to a string, and the state of a small controls-only case (no
// network subsystem) set up in the engine's tables, with every storage kind,
// map table and channel in use; and the state of a synthetic network case.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/run/reset.h"
#include "engine/snapshot/snapshot.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"
#include "tests/support/temp_dir.h"

namespace karvo {

// The state of the case after step 400: every count is small and every
// table holds distinct values.
inline void controls_case_state() {
  using ndde::e_ndim;
  const std::pair<int, integer> counts[] = {
      {9, 5},  {10, 2}, {13, 3}, {16, 2}, {17, 2}, {21, 4}, {22, 2}, {23, 2}, {24, 1}, {25, 2}, {26, 1},
      {27, 1}, {28, 2}, {29, 2}, {30, 1}, {61, 1}, {62, 1}, {63, 2}, {64, 1}, {51, 1}, {52, 1}, {59, 1},
      {60, 1}, {7, 1},  {37, 1}, {38, 1}};
  for (const auto& [n, v] : counts) e_ndim(n) = v;
  integer status = 0;
  allocate_nd(status);
  ASSERT_EQ(status, 0);
  e_s0::allocate_ssdim_array(ndde::nd2, status);
  ASSERT_EQ(status, 0);
  int2::nmat = 0;
  versin::version = 4.5;
  e_s1::time = 0.02;
  e_s1::delt = 5e-5;
  e_s1::print = 2.5e-4;
  ctrl::iii = 400;
  outppp::pmax = 2.0;
  outppp::pmin = -2.0;
  assorc::title = "Controls only";
  fnames::mapname = "case.map";
  fnames::snam = "snap";
  fnames::rtsnam = "runtime.snp";

  nebisv3::stol(1) = true;
  nebisv3::stol(2) = false;
  nebisv3::stoi(1) = 401;
  nebisv3::stof(1) = 4.5;
  nebisv3::stof(2) = 5e-5;
  nebisv3::stoc(1) = complex(-5e-5, 0.25);
  e_s2::stor(1) = 0.0;
  e_s2::stor(2) = -1.25;
  storage::storl(1) = true;
  storage::stori(1) = -7;
  storage::stori(2) = 12;
  storage::storf(1) = 2.0;
  storage::storf(2) = -2.0;
  storage::storc(1) = complex(4.5, -5e-5);
  rt_config::rtcl(1) = false;
  rt_config::rtci(1) = 3;
  rt_config::rtcf(1) = 0.25;
  rt_config::rtcf(2) = 5e-5;
  rt_config::rtcc(1) = complex(0.0, 2.0);
  storage::stxfrl(1) = true;
  storage::stxfri(1) = 401;
  storage::stxfrf(1) = -5e-5;
  storage::stxfrc(1) = complex(2.0, 0.0);
  e_s4::pgb(1) = 4.5;
  e_s4::pgb(2) = -1.25;
  e_s4::pgb(3) = 0.0;
  const integer node[] = {0, 0, 0, 0};
  for (integer k = 1; k <= 4; ++k) nebisv3::node(k) = node[k - 1];
  nebisv3::subs(1) = 1;
  radiolinks::tx(1) = 0.25;
  radiolinks::txrx(1) = 1;
  nebisv3::cx(1) = 0.25;
  nebisv3::cx(2) = -2.0;
  nebisv3::cxmap(1) = 1;
  nebisv3::cxmap(2) = 2;
  outppp::jplt = 3;
  outppp::mplt = 2;
  outppp::mpgbi(1) = 3;
  outppp::mpgbi(2) = 1;
  outppp::pgbname(1) = "Input u";
  outppp::pgbname(2) = "C-pole output";
  outppp::pgbname(3) = "";
}

// The state of a synthetic network case: three subsystems (one with
// injection nodes, branches, a switch and a coupled pair; one of 300
// nodes; one without nodes), a saturable core, a Bergeron, a phase-domain and an FDTD line
// and harmonic records. network_value gives values whose 16 significant
// digits all matter.
inline real network_value(integer k) { return (k + 1) / 3.0 * (k % 2 == 0 ? 1.0 : -1e-3); }

// The B-H curve of the saturable core: H (A/m) and B (T).
inline constexpr real kCoreH[] = {125.0, 250.0, 2500.0};
inline constexpr real kCoreB[] = {1.0, 1.5, 1.75};

inline void umec_state(integer t) {
  using namespace umec;
  e_s5::msiz(t) = 2;
  e_s5::nummag(t) = 1;
  e_s5tap::tss(t) = 1;
  e_s5::mcb(1, t) = 3;
  e_s5::mcb(2, t) = 2;
  e_s5::ncb(2, t) = 1;
  cor(t) = 3;
  bn(t) = 5;
  wn(t) = 2;
  satenab(t) = 1;
  awlm(t) = 0.02;
  lwlm(t) = 1.0;
  ayok(t) = 0.04;
  lyok(t) = 0.5;
  aol(t) = network_value(50);
  lol(t) = network_value(51);
  zes(t) = network_value(52);
  msl1(t) = kCoreB[0] / kCoreH[0];
  for (integer p = 1; p <= 3; ++p) {
    xt(p, t) = kCoreH[p - 1];
    yt(p, t) = kCoreB[p - 1];
  }
  integer k = 60;
  for (integer i = 1; i <= 2; ++i) {
    for (FArray<real, 2>* a : {&e_s0::cdctr, &e_s5::ccmc, &e_s5::ccmcd, &fininjs, &fininjsd, &dvolt, &dvoltd})
      (*a)(i, t) = network_value(++k);
    nturn(i, t) = 100.0 * i;
    ai(i, t) = 1e-7 * i;
    for (integer j = 1; j <= 2; ++j)
      for (FArray<real, 3>* a : {&e_s5::sm, &e_s5::hm, &e_s5tap::lorig, &e_s5tap::rorig}) (*a)(i, j, t) = network_value(i + 3 * j + 90);
  }
  for (integer b = 1; b <= 5; ++b) {
    dphi(b, t) = network_value(b + 100);
    dphid(b, t) = -network_value(b + 110);
    satflag(b, t) = b % 2;
  }
}

// The FDTD line from node 3 of subsystem 1 to node 9 of subsystem 2: one
// conductor, one pole and two segments, in tables sized for two
// conductors, two poles and four points, which are written whole.
inline void fdtd_state() {
  using namespace e_s7mfd;
  using namespace e_tldyn;
  linemfd = 1;
  tlnamemfd(1) = "C fdtd cable";
  nlmodeumfd = 1;
  kssmfd(1) = 1;
  mssmfd(1) = 2;
  modemfd(1) = 1;
  knodemfd(1) = 3;
  mnodemfd(1) = 9;
  inflengthmfd(1) = true;
  nmfd(1) = 2;
  npolesmfd(1) = 1;
  dxmfd(1) = 15000.0 + network_value(1);
  integer k = 200;
  for (FArray<real, 3>* t : {&zeta1mfd, &xhi1mfd, &zplusimfd, &zminusmfd, &yplusmfd, &yplusimfd, &yminusmfd, &yhmfd})
    (*t)(1, 1, 1) = network_value(++k);
  zeta2mfd(1, 1) = network_value(++k);
  xhi2mfd(1, 1) = network_value(++k);
  alphamfd(1, 1) = complex(-2000.0, -3000.0);
  aimfd(1, 1, 1, 1) = complex(network_value(k + 1), -network_value(k + 2));
  k += 2;
  for (integer c = 1; c <= 2; ++c) {
    ishmfd(c, 1) = network_value(++k);
    irhmfd(c, 1) = network_value(++k);
  }
  for (integer p = 1; p <= 3; ++p)
    for (FArray<real, 3>* t : {&vhmfd, &ihmfd1, &ihmfd2, &ihmfd3, &ihmfd0}) (*t)(1, p, 1) = network_value(++k);
  // History values of both signs in both parts.
  for (integer p = 1; p <= 2; ++p, k += 4) {
    psiihmfd(1, p, 1, 1) = complex(network_value(k + 1), network_value(k + 2));
    psiihmfd(1, p, 2, 1) = complex(-network_value(k + 3) * 1e3, network_value(k + 4) * 1e-3);
  }
  e_s7::linemodel(3, 1) = 3;
  e_s7::linemodel(3, 2) = 1;
  e_s7::globaldm(1, 1, 3) = network_value(++k);
}

inline void network_state() {
  using ndde::e_ndim;
  const std::pair<int, integer> dims[] = {{1, 300}, {2, 3},  {3, 2},  {4, 2},  {5, 1},  {6, 1},  {15, 3},
                                          {19, 4},  {31, 3}, {32, 1}, {36, 1}, {41, 1}, {42, 1}, {43, 1},
                                          {44, 3},  {45, 1}, {46, 1}, {47, 1}, {48, 1}, {49, 1}, {53, 1},
                                          {54, 2},  {55, 2}, {56, 2}, {57, 4}, {58, 3}};
  for (const auto& [n, x] : dims) e_ndim(n) = x;
  controls_case_state();
  for (integer s = 1; s <= 3; ++s) e_s0::ssdim(s) = 300;
  integer status = 0;
  e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
  ASSERT_EQ(status, 0);
  int2::nmat = 3;
  const integer nodes[] = {3, 300, 0};
  for (integer s = 1; s <= 3; ++s) {
    e_s0::mbus(s) = nodes[s - 1];
    e_s8::mxinv(s) = s == 1 ? 2 : nodes[s - 1] + 1;
    FView<real, 2> gm;
    FView<logical, 2> filled;
    e_s0::assign_gm_ptr(s, gm);
    e_s0::assign_filled_ptr(s, filled);
    for (integer i = 1; i <= nodes[s - 1]; ++i) {
      for (FArray<real, 2>* t : {&e_s0::vdc, &ideal::gms, &e_s0::ccgm, &e_s0::ccgmd, &e_s0::ccli, &int4::cclid})
        (*t)(i, s) = network_value(i + s);
      filled(i, i) = true;
      gm(i, i) = network_value(i);
      if (i > 1 && (i == 2 || i == 299)) {
        filled(i, i - 1) = filled(i - 1, i) = true;
        gm(i, i - 1) = gm(i - 1, i) = -network_value(i);
      }
      sparse::lbegin(i, s) = sparse::ubegin(i, s) = 1;
      sparse::lend(i, s) = sparse::uend(i, s) = i == 1 ? 0 : 1;
    }
    if (nodes[s - 1] > 0) sparse::lcol(1, s) = sparse::ucol(1, s) = 1;
  }
  options::interpss(1) = true;
  int2::glvl(1) = 1e-3;
  // Subsystem 1: injection nodes 1 and 3, three branches, branch 2 a switch.
  int2::nmb(1) = 2;
  int2::ll(1, 1) = 1;
  int2::ll(2, 1) = 3;
  int4::ccind(1, 1) = 0.125;
  int4::ggind(3, 1) = network_value(7);
  int2::insb(1) = 3;
  for (integer b = 1; b <= 3; ++b) {
    for (FArray<real, 2>* t : {&branches::cbr, &branches::ccbr, &branches::ebr, &branches::geq, &branches::v20l,
                               &harmimp::branch_c})
      (*t)(b, 1) = network_value(b + 10);
    branches::ief(b, 1) = b;
    branches::iet(b, 1) = b == 3 ? 0 : b + 1;
    int1::iorv(b, 1) = b - 2;
    branches::capacitr(b, 1) = b == 1;
  }
  branches::nsw(1) = 1;
  branches::brnsw(1, 1) = 2;
  branches::switch_(2, 1) = true;
  branches::geqon(2, 1) = 1e6;
  branches::swlevl(2, 1) = network_value(3);
  e_s5::numt(1) = 2;
  // The coupled pair.
  e_s5::jset = 2;
  e_s5::msiz(1) = 2;
  e_s5tap::tss(1) = 1;
  e_s5::mcb(1, 1) = 1;
  e_s5::mcb(2, 1) = 2;
  for (integer i = 1; i <= 2; ++i) {
    e_s0::cdctr(i, 1) = network_value(i + 20);
    e_s5::ccmc(i, 1) = network_value(i + 22);
    for (integer j = 1; j <= 2; ++j) {
      e_s5::hm(i, j, 1) = network_value(i + 2 * j);
      e_s5tap::lorig(i, j, 1) = network_value(i * j);
    }
  }
  umec::dphi(23, 1) = 0.5;
  umec::satflag(23, 1) = 1;
  // Set 2: a saturable single-phase core (type 3: two windings, five
  // magnetic branches) from node 3 to ground and node 2 to node 1, in
  // saturation, every core table in use.
  umec_state(2);
  // The Bergeron line from node 1 of subsystem 1 to node 5 of subsystem 2.
  e_s7::line = 1;
  e_s7::tlname(1) = "!line: with a blank";
  e_s7::kss(1) = 1;
  e_s7::mss(1) = 2;
  e_s7::mode(1) = 1;
  e_s7::inflength(1) = true;
  e_s7::ntwbufu = 3;
  e_s7::ntermtu = 1;
  e_s7::nlmodeu = 1;
  e_s7::knode(1) = 1;
  e_s7::mnode(1) = 5;
  e_s7::nt(1) = 3;
  e_s7::m1(1) = 2;
  e_s7::npolet(1) = 1;
  e_s7::a0y(1) = 1.0 / 400.0;
  e_s7::ti(1) = 1.0;
  for (integer k = 1; k <= 3; ++k) e_s7::bk(k) = network_value(k + 30);
  e_s7::shapek(2, 1) = 0.75;
  // The phase-domain line from node 2 of subsystem 1 to node 7 of 2.
  using namespace e_s7ph;
  lineph = 1;
  tlnameph(1) = "cable";
  nlmodeuph = 1;
  kssph(1) = 1;
  mssph(1) = 2;
  modeph(1) = 1;
  ng(1) = 1;
  maxtauj(1) = 2;
  ppek(1) = 1;
  knodeph(1) = 2;
  mnodeph(1) = 7;
  pek2(1, 1) = 2;
  tauj(1, 1) = 2;
  nh(1, 1) = 1;
  nyc(1, 1) = 1;
  epsarr(1, 1) = 0.25;
  gyc(1, 1, 1) = network_value(40);
  alfah(1, 1, 1) = complex(network_value(41), -network_value(42));
  xyck(1, 1, 1) = complex(-0.5, 0.25);
  hserc(1) = complex(network_value(43), network_value(44));
  ikr(3) = network_value(45);
  e_s7::linemodel(1, 1) = 0;
  e_s7::linemodel(1, 2) = 1;
  e_s7::linemodel(2, 1) = 2;
  e_s7::linemodel(2, 2) = 1;
  e_s7::globaldm(1, 1, 2) = network_value(46);
  fdtd_state();
  harmimp::harm_num = 2;
  harmimp::harm_type(1) = 9;  // a branch record
  harmimp::harm_ss(1) = 1;
  harmimp::harm_node(1, 1) = 2;
  harmimp::harm_type(2) = 3;
  harmimp::harm_ss(2) = 2;
  harmimp::harm_node(2, 6) = 4;
  harmimp::harm_var(1, 5) = network_value(47);
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { reset_process_state(); }

  void fresh() {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    fnames::iunit = 49;
    ctrl::mmm = 1;
    ctrl::nrun = 1;
    ctrl::firstrun = 1;
    fnames::rtsnam = "runtime.snp";
  }

  void case_state() { controls_case_state(); }

  // Writes a snapshot; false when it ended by abnormal termination.
  bool write() {
    try {
      karvo_writesnap();
      return true;
    } catch (const AbnormalStop&) {
      return false;
    }
  }

  // One run of a snapshot start from the file that fnames::inam names.
  bool read(integer run = 1) {
    ctrl::mmm = run;
    fnames::iunit = 49;
    assorc::input = "SNAP";
    try {
      karvo_readsnap();
      return true;
    } catch (const AbnormalStop&) {
      return false;
    }
  }

  std::string console() const { return out_.str(); }
  bool said(const std::string& text) const { return console().find(text) != std::string::npos; }
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
  }

  TempDir dir_;
  ScopedCwd cwd_{dir_.dir()};
  std::istringstream in_;
  std::ostringstream out_;
};

}  // namespace karvo
