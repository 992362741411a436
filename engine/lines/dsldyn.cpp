// The per-step line update: the travelling-wave histories of the Bergeron
// and mode-domain lines turned into the line injections ccli at their end
// nodes (dsldyn, before the subsystems are solved), and the terminal
// currents of every line completed from the solved node voltages (dslout).
//
// dsldyn works on the node voltages of the previous step: a wave written
// into a ring buffer in step n and read back nt steps later (blended with
// the slot before it by the fraction fnt) stands for the quantity one
// travel time earlier. The rings are never shifted: each mode keeps one
// position m1 that advances by one slot per step.
#include "engine/network/line_update.h"

#include <complex>

#include "engine/lines/line_walk.h"
#include "engine/lines/mfdtd.h"
#include "engine/storage/line_modules.h"
#include "engine/storage/modules.h"
#include "engine/base/run_state.h"

namespace karvo {

namespace {

// Ends of line i in reading order: its subsystems, conductor count and the
// node tables of its model with the line's conductor offset.
struct LineEnds {
  integer k = 0;
  integer m = 0;
  integer n = 0;
  integer offset = 0;
  const FArray<integer, 1>* knode = nullptr;
  const FArray<integer, 1>* mnode = nullptr;
};

LineEnds ends_of(integer i) {
  LineEnds s;
  const integer model = e_s7::linemodel(i, 1);
  const integer l = e_s7::linemodel(i, 2);
  s.offset = e_s7::linemodel(i, 3);
  if (model == 2) {
    s.k = e_s7ph::kssph(l);
    s.m = e_s7ph::mssph(l);
    s.n = e_s7ph::modeph(l);
    s.knode = &e_s7ph::knodeph;
    s.mnode = &e_s7ph::mnodeph;
  } else if (model == 3) {
    s.k = e_s7mfd::kssmfd(l);
    s.m = e_s7mfd::mssmfd(l);
    s.n = e_s7mfd::modemfd(l);
    s.knode = &e_s7mfd::knodemfd;
    s.mnode = &e_s7mfd::mnodemfd;
  } else {
    s.k = e_s7::kss(l);
    s.m = e_s7::mss(l);
    s.n = e_s7::mode(l);
    s.knode = &e_s7::knode;
    s.mnode = &e_s7::mnode;
  }
  return s;
}

// Mode-domain mode e (Step B): the propagation of the outgoing waves by the
// propagation fit and the characteristic-impedance convolution; returns
// with ck(e), cm(e) set and the pole positions advanced.
void mode_domain(integer l, integer e, integer b, integer r, integer w, real ek, real em, integer& pa,
                 integer& pz) {
  using namespace e_s7;
  const real ok = vk(b + w);
  const real om = vm(b + w);
  vk(b + w) = ek;
  vm(b + w) = em;
  real wave_k = 0.0;
  real wave_m = 0.0;
  if (!inflength(l)) {
    const real f = fnt(e);
    const real dk = vk(b + r) + f * (ok - vk(b + r));
    const real dm = vm(b + r) + f * (om - vm(b + r));
    const real ak = bk(b + r) + f * (fk(e, 1) - bk(b + r));
    const real am = bm(b + r) + f * (fm(e, 1) - bm(b + r));
    const real gk = 2.0 * dk - ak;
    const real gm = 2.0 * dm - am;
    wave_k = a0a(e) * gm;
    wave_m = a0a(e) * gk;
    const real last_k = fk(e, 2);
    const real last_m = fm(e, 2);
    for (integer q = pa + 1, end = pa + npolea(e); q <= end; ++q) {
      ska(q) = alphaa(q) * ska(q) + lamdaa(q) * gm + mua(q) * last_m;
      sma(q) = alphaa(q) * sma(q) + lamdaa(q) * gk + mua(q) * last_k;
      wave_k += ska(q).real();
      wave_m += sma(q).real();
    }
    fk(e, 1) = bk(b + r);
    fm(e, 1) = bm(b + r);
    bk(b + r) = wave_k;
    bm(b + r) = wave_m;
    fk(e, 2) = gk;
    fm(e, 2) = gm;
  }
  pa += npolea(e);

  const real y = a0y(e);
  const real uk = ck(e) - y * ek;
  const real um = cm(e) - y * em;
  real sk = wave_k;
  real sm = wave_m;
  for (integer q = pz + 1, end = pz + npolez(e); q <= end; ++q) {
    cky(q) = zgc(q) * ((cky(q) - uk) * zreq(q));
    cmy(q) = zgc(q) * ((cmy(q) - um) * zreq(q));
    sk += (cky(q) * zreq(q)).real();
    sm += (cmy(q) * zreq(q)).real();
  }
  pz += npolez(e);
  ck(e) = y * sk;
  cm(e) = y * sm;
}

// Bergeron mode e (Step C): lumped losses split the delayed waves by
// frequency, the ends shape the result.
void bergeron(integer l, integer j, integer e, integer b, integer r, integer w, real ek, real em) {
  using namespace e_s7;
  if (inflength(l)) {
    ck(e) = 0.0;
    cm(e) = 0.0;
    return;
  }
  const real y = a0y(e);
  const real h = 2.0 * fk(e, 1) - 1.0;
  const real om = bm(b + w);
  const real ok = bk(b + w);
  bm(b + w) = y * (h + 1.0) * em - h * cm(e);
  bk(b + w) = y * (h + 1.0) * ek - h * ck(e);
  const real f = fnt(e);
  const real dm = bm(b + r) + f * (om - bm(b + r));
  const real dk = bk(b + r) + f * (ok - bk(b + r));
  const real split = splitk(l);
  cmm(e) += split * (dm - cmm(e));
  ckk(e) += split * (dk - ckk(e));
  const real lm = cmm(e);
  const real lk = ckk(e);
  const real hm = dm - lm;
  const real hk = dk - lk;
  const real tk = fk(e, 1) * lm + fk(e, 2) * lk + fm(e, 1) * hm + fm(e, 2) * hk;
  const real tm = fk(e, 1) * lk + fk(e, 2) * lm + fm(e, 1) * hk + fm(e, 2) * hm;
  const real s = j == 1 ? shapek(1, l) : shapek(2, l);
  cm(e) += s * (tm - cm(e));
  ck(e) += s * (tk - ck(e));
}

// The phase-domain lines: per end a ring per conductor of the current
// waves leaving that end, read back after each delay group's delay
// (blended between the two slots around it), convolved with the group's
// propagation fit; the terminal voltages convolved with the fit of the
// characteristic admittance.
void phase_domain() {
  using namespace e_s7ph;
  using e_tldyn::iik;
  using e_tldyn::iim;
  using e_tldyn::interpk;
  using e_tldyn::interpm;
  using e_tldyn::pek1;
  integer rb = 0;
  integer xp = 0;
  integer gp = 0;
  integer hp = 0;
  integer yp = 0;
  for (integer i = 1; i <= e_s7::img; ++i) {
    if (e_s7::linemodel(i, 1) != 2) continue;
    const integer L = e_s7::linemodel(i, 2);
    const integer ec = e_s7::linemodel(i, 3);
    const integer k = kssph(L);
    const integer m = mssph(L);
    const integer n = modeph(L);
    const integer w = maxtauj(L) + 1;
    const integer groups = ng(L);

    integer wp = ppek(L) + 1;
    if (wp > w) wp = 1;
    ppek(L) = wp;
    for (integer g = 1; g <= groups; ++g) {
      pek1(g, L) = pek2(g, L);
      integer r = wp - tauj(L, g) + 1;
      if (r < 1) r += w;
      pek2(g, L) = r;
    }

    // Terminal currents of the last solution, into the rings with the waves
    // that arrived.
    for (integer c = 1; c <= n; ++c) {
      real sk = 0.0;
      real sm = 0.0;
      for (integer j = 1; j <= n; ++j) {
        const real g = gyc(c, j, L);
        sk += g * e_s0::vdc(knodeph(ec + j), k);
        sm += g * e_s0::vdc(mnodeph(ec + j), m);
      }
      iik(c) = sk - ihisk(c, L);
      iim(c) = sm - ihism(c, L);
      ihisk(c, L) = 0.0;
      ihism(c, L) = 0.0;
    }
    for (integer c = 1; c <= n; ++c) {
      const integer bc = rb + (c - 1) * w;
      ikr(bc + wp) = iki(c, L) + iik(c);
      imr(bc + wp) = imi(c, L) + iim(c);
      iki(c, L) = 0.0;
      imi(c, L) = 0.0;
    }

    for (integer g = 1; g <= groups; ++g) {
      const integer p1 = pek1(g, L);
      const integer p2 = pek2(g, L);
      const real eps = epsarr(L, g);
      const integer poles = nh(g, L);
      for (integer c = 1; c <= n; ++c) {
        const integer bc = rb + (c - 1) * w;
        // The wave that left end m arrives at end k, and the other way.
        const real ak = imr(bc + p2) + eps * (imr(bc + p1) - imr(bc + p2));
        const real am = ikr(bc + p2) + eps * (ikr(bc + p1) - ikr(bc + p2));
        interpk(c, g, L) = ak;
        interpm(c, g, L) = am;
        const real old_k = oldinterpk(c, g, L);
        const real old_m = oldinterpm(c, g, L);
        for (integer p = 1; p <= poles; ++p) {
          const complex a = alfah(p, g, L);
          xhk(xp + p) = a * xhk(xp + p) + old_k;
          xhm(xp + p) = a * xhm(xp + p) + old_m;
        }
        oldinterpk(c, g, L) = ak;
        oldinterpm(c, g, L) = am;
        for (integer r = 1; r <= n; ++r) {
          const real direct = gh(++gp);
          real tk = ak * direct;
          real tm = am * direct;
          for (integer p = 1; p <= poles; ++p) {
            const complex h = hserc(++hp);
            tk += (h * xhk(xp + p)).real();
            tm += (h * xhm(xp + p)).real();
          }
          iki(r, L) += tk;
          imi(r, L) += tm;
        }
        xp += poles;
      }
    }
    if (inflengthph(L)) {
      for (integer c = 1; c <= n; ++c) {
        iki(c, L) = 0.0;
        imi(c, L) = 0.0;
      }
    }

    for (integer c = 1; c <= n; ++c) {
      const real vk = e_s0::vdc(knodeph(ec + c), k);
      const real vm = e_s0::vdc(mnodeph(ec + c), m);
      for (integer p = 1, poles = nyc(c, L); p <= poles; ++p) {
        const complex a = alfayc(p, c, L);
        xyck(p, c, L) = a * xyck(p, c, L) + vk;
        xycm(p, c, L) = a * xycm(p, c, L) + vm;
      }
    }
    for (integer c = 1; c <= n; ++c) {
      const integer poles = nyc(c, L);
      for (integer r = 1; r <= n; ++r) {
        real hk = 0.0;
        real hm = 0.0;
        for (integer p = 1; p <= poles; ++p) {
          const complex y = ycserc(++yp);
          hk += (y * xyck(p, c, L)).real();
          hm += (y * xycm(p, c, L)).real();
        }
        ihisk(r, L) -= hk;
        ihism(r, L) -= hm;
      }
    }
    for (integer c = 1; c <= n; ++c) {
      ihisk(c, L) += 2.0 * iki(c, L);
      ihism(c, L) += 2.0 * imi(c, L);
      e_s0::ccli(knodeph(ec + c), k) += ihisk(c, L);
      e_s0::ccli(mnodeph(ec + c), m) += ihism(c, L);
      e_s0::cdctl(c, 1, i) = -ihisk(c, L);
      e_s0::cdctl(c, 2, i) = -ihism(c, L);
    }
    rb += n * w;
  }
}

// FDTD lines: the segment currents from the voltage differences along the
// line and the loss convolution of each segment, then the inner voltages
// from the current differences (all computed from the previous step's
// voltages before any is assigned), then the histories of both ends.
// Point 1 is end m, point N+1 end k.
void fdtd() {
  using namespace e_s7mfd;
  using namespace e_tldyn;
  const real dt = e_s1::delt;
  for (integer i = 1; i <= e_s7::img; ++i) {
    if (e_s7::linemodel(i, 1) != 3) continue;
    const integer L = e_s7::linemodel(i, 2);
    const integer o = e_s7::linemodel(i, 3);
    const integer k = kssmfd(L);
    const integer m = mssmfd(L);
    const integer n = modemfd(L);
    const integer N = nmfd(L);
    const integer P = npolesmfd(L);
    const real dx = dxmfd(L);

    for (integer c = 1; c <= n; ++c) {
      vhmfd(c, 1, L) = e_s0::vdc(mnodemfd(o + c), m);
      vhmfd(c, N + 1, L) = e_s0::vdc(knodemfd(o + c), k);
    }
    for (integer c = 1; c <= n; ++c) {
      real sm = ishmfd(c, L);
      real sk = irhmfd(c, L);
      for (integer j = 1; j <= n; ++j) {
        sm += yplusmfd(c, j, L) * vhmfd(j, 1, L);
        sk += yplusmfd(c, j, L) * vhmfd(j, N + 1, L);
      }
      ismfd(c) = sm;
      irmfd(c) = sk;
    }

    // The decay of every pole over a step, the same for all segments.
    for (integer p = 1; p <= P; ++p) epolemfd(p) = std::exp(alphamfd(p, L) * dt);
    for (integer s = 1; s <= N; ++s) {
      for (integer c = 1; c <= n; ++c) {
        iomfd1(c) = ihmfd1(c, s, L);
        iomfd2(c) = ihmfd2(c, s, L);
        iomfd3(c) = ihmfd3(c, s, L);
      }
      for (integer p = 1; p <= P; ++p)
        for (integer c = 1; c <= n; ++c) psiimfd(c, p) = psiihmfd(c, s, p, L);
      const integer np = P;
      const integer nc = n;
      mpsi(np, nc, iomfd1, iomfd2, iomfd3, epolemfd, L);
      for (integer p = 1; p <= P; ++p)
        for (integer c = 1; c <= n; ++c) psiihmfd(c, s, p, L) = psiimfd(c, p);
      for (integer c = 1; c <= n; ++c) {
        dvmfd(c) = vhmfd(c, s + 1, L) - vhmfd(c, s, L);
        real t3 = 0.0;
        real t1 = 0.0;
        for (integer j = 1; j <= n; ++j) {
          t3 += (xhi1mfd(c, j, L) + zeta1mfd(c, j, L)) * ihmfd2(j, s, L);
          t1 += zminusmfd(c, j, L) * ihmfd1(j, s, L);
        }
        tmp3(c) = t3;
        tmp1(c) = t1 - dvmfd(c) + dx * t3 - dx * psisummfd(c);
      }
      for (integer c = 1; c <= n; ++c) {
        real v = 0.0;
        for (integer j = 1; j <= n; ++j) v += zplusimfd(c, j, L) * tmp1(j);
        ihmfd0(c, s, L) = v;
      }
    }

    for (integer s = 1; s <= N; ++s)
      for (integer c = 1; c <= n; ++c) {
        ihmfd3(c, s, L) = ihmfd2(c, s, L);
        ihmfd2(c, s, L) = ihmfd1(c, s, L);
        ihmfd1(c, s, L) = ihmfd0(c, s, L);
      }

    for (integer s = 2; s <= N; ++s) {
      for (integer c = 1; c <= n; ++c) {
        dimfd(c) = ihmfd1(c, s, L) - ihmfd1(c, s - 1, L);
        real t1 = 0.0;
        for (integer j = 1; j <= n; ++j) t1 += yminusmfd(c, j, L) * vhmfd(j, s, L);
        tmp1(c) = t1 - dimfd(c);
      }
      for (integer c = 1; c <= n; ++c) {
        real v = 0.0;
        for (integer j = 1; j <= n; ++j) v += yplusimfd(c, j, L) * tmp1(j);
        vmfd(c, s) = v;
      }
    }
    for (integer s = 2; s <= N; ++s)
      for (integer c = 1; c <= n; ++c) vhmfd(c, s, L) = vmfd(c, s);

    for (integer c = 1; c <= n; ++c) {
      real hm = 0.0;
      real hk = 0.0;
      for (integer j = 1; j <= n; ++j) {
        hm += yhmfd(c, j, L) * vhmfd(j, 1, L);
        hk += yhmfd(c, j, L) * vhmfd(j, N + 1, L);
      }
      ishmfd(c, L) = hm + 2.0 * ihmfd0(c, 1, L) - ismfd(c);
      irhmfd(c, L) = hk - 2.0 * ihmfd0(c, N, L) - irmfd(c);
    }
    for (integer c = 1; c <= n; ++c) {
      e_s0::ccli(mnodemfd(o + c), m) -= ishmfd(c, L);
      e_s0::ccli(knodemfd(o + c), k) -= irhmfd(c, L);
      e_s0::cdctl(c, 1, i) = irhmfd(c, L);
      e_s0::cdctl(c, 2, i) = ishmfd(c, L);
    }
  }
}

}  // namespace

void dsldyn() {
  using namespace e_s7;
  if (e_s1::firststep || e_s7walk::lines != line) karvo_linewalk();

  // Every line end is cleared before any line adds to it, so that lines
  // sharing a node add up.
  const integer all_lines = line + e_s7ph::lineph + e_s7mfd::linemfd;
  for (integer i = 1; i <= all_lines; ++i) {
    const LineEnds s = ends_of(i);
    for (integer c = s.offset + 1; c <= s.offset + s.n; ++c) {
      e_s0::ccli((*s.knode)(c), s.k) = 0.0;
      e_s0::ccli((*s.mnode)(c), s.m) = 0.0;
    }
  }

  const integer nlines = e_s7walk::lines;
  for (integer l = 1; l <= nlines; ++l) {
    const integer i = e_s7walk::img(l);
    const integer k = kss(l);
    const integer m = mss(l);
    const integer n = mode(l);
    const integer e0 = e_s7walk::pos(l);
    const integer tb = e_s7walk::term(l);
    integer b = e_s7walk::slot(l);
    integer pa = e_s7walk::polea(l);
    integer pz = e_s7walk::polez(l);
    const bool fd = model(l) == 1;

    for (integer j = 1; j <= n; ++j) {
      const integer e = e0 + j;
      real ek = 0.0;
      real em = 0.0;
      for (integer c = 1; c <= n; ++c) {
        const real t = ti(tb + (c - 1) * n + j);
        ek += t * e_s0::vdc(knode(e0 + c), k);
        em += t * e_s0::vdc(mnode(e0 + c), m);
      }
      const integer r = m1(e);
      const integer w = r == 1 ? nt(e) : r - 1;
      if (fd)
        mode_domain(l, e, b, r, w, ek, em, pa, pz);
      else
        bergeron(l, j, e, b, r, w, ek, em);
      m1(e) = r == nt(e) ? 1 : r + 1;
      b += nt(e);
    }

    for (integer c = 1; c <= n; ++c) {
      real ik = 0.0;
      real im = 0.0;
      for (integer j = 1; j <= n; ++j) {
        const real t = ti(tb + (c - 1) * n + j);
        ik += t * ck(e0 + j);
        im += t * cm(e0 + j);
      }
      e_s0::ccli(knode(e0 + c), k) += ik;
      e_s0::ccli(mnode(e0 + c), m) += im;
      e_s0::cdctl(c, 1, i) = -ik;
      e_s0::cdctl(c, 2, i) = -im;
    }

    if (fd) {
      for (integer e = e0 + 1; e <= e0 + n; ++e) {
        ckk(e) = ck(e);
        cmm(e) = cm(e);
        vdck(e) = e_s0::vdc(knode(e), k);
        vdcm(e) = e_s0::vdc(mnode(e), m);
      }
    }
  }

  if (e_s7ph::lineph > 0) phase_domain();
  if (e_s7mfd::linemfd > 0) fdtd();

  // The first solution inside the first step starts from this step's
  // injections, not from a stale previous point.
  if (e_s1::firststep) {
    for (integer ss = 1; ss <= int2::nmat; ++ss)
      for (integer node = 1; node <= e_s0::mbus(ss); ++node) int4::cclid(node, ss) = e_s0::ccli(node, ss);
  }
}

void mpsi(const integer& npoles, const integer& n, const FArray<real, 1>& io1, const FArray<real, 1>& io2,
          const FArray<real, 1>& io3, const FArray<complex, 1>& decay, const integer& L) {
  using e_tldyn::psiimfd;
  for (integer p = 1; p <= npoles; ++p) {
    const complex e = decay(p);
    const real z2 = e_s7mfd::zeta2mfd(p, L);
    const real x2 = e_s7mfd::xhi2mfd(p, L);
    for (integer c = 1; c <= n; ++c)
      psiimfd(c, p) = e * psiimfd(c, p) + z2 * (2.0 * io2(c) - io1(c) - io3(c)) + x2 * (io2(c) - io3(c));
  }
  for (integer c = 1; c <= n; ++c) {
    real sum = 0.0;
    for (integer p = 1; p <= npoles; ++p) {
      complex t = 0.0;
      for (integer j = 1; j <= n; ++j) t += e_s7mfd::aimfd(c, j, p, L) * psiimfd(j, p);
      sum += scaled_div(t, e_s7mfd::alphamfd(p, L)).real();
    }
    e_tldyn::psisummfd(c) = sum;
  }
}

void dslout() {
  const integer lines = e_s7::line + e_s7ph::lineph + e_s7mfd::linemfd;
  for (integer i = 1; i <= lines; ++i) {
    const LineEnds s = ends_of(i);
    for (integer c = 1; c <= s.n; ++c) {
      real ik = e_s0::cdctl(c, 1, i);
      real im = e_s0::cdctl(c, 2, i);
      for (integer j = 1; j <= s.n; ++j) {
        const real g = e_s7::globaldm(c, j, i);
        ik += g * e_s0::vdc((*s.knode)(s.offset + j), s.k);
        im += g * e_s0::vdc((*s.mnode)(s.offset + j), s.m);
      }
      e_s0::cdctl(c, 1, i) = ik;
      e_s0::cdctl(c, 2, i) = im;
    }
  }
}

integer gettrnp(integer& n, integer& base, integer& r, integer& s) {
  std::int64_t count = std::int64_t{n} * n;
  if (r >= 1 && r <= n && s >= 1 && s <= n) count = std::int64_t{s - 1} * n + r - 1;
  integer sum = base;
  for (std::int64_t t = 1; t <= count; ++t) sum += e_s7::npolet(base + t);
  return sum;
}

}  // namespace karvo
