// Engine tables of the transmission lines and cables.
//
// Ends are k (sending) and m (receiving). Tables indexed by mode, conductor,
// slot, term or pole hold the entries of all lines of their kind one after
// the other: each line's block starts where the previous line's ended.
// Dimensions are given in the comments in terms of the dimension limits;
// the first index varies fastest.
#pragma once

#include "engine/base/farray.h"
#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// Bergeron and mode-domain frequency-dependent lines and cables, and the
// per-line tables of lines of all kinds.
namespace e_s7 {
inline FArray<real, 1> vdck{"vdck"};  // nd36: previous-step voltage of each mode's conductor, end k (kV)
inline FArray<real, 1> vdcm{"vdcm"};  // nd36
inline FArray<real, 1> ck{"ck"};      // nd36: modal history current, end k
inline FArray<real, 1> cm{"cm"};      // nd36
inline FArray<real, 1> ckk{"ckk"};    // nd36
inline FArray<real, 1> cmm{"cmm"};    // nd36
inline FArray<real, 1> a0a{"a0a"};    // nd36: constant term of the propagation fit
inline FArray<real, 1> a0y{"a0y"};    // nd36: modal characteristic conductance (S)
inline FArray<real, 1> fnt{"fnt"};    // nd36: fractional travel time
inline FArray<real, 2> fk{"fk"};      // nd36 x 2: reflection split factors, end k
inline FArray<real, 2> fm{"fm"};      // nd36 x 2
inline FArray<real, 1> bk{"bk"};      // nd31: travelling-wave ring buffers, end k
inline FArray<real, 1> bm{"bm"};      // nd31
inline FArray<real, 1> vk{"vk"};      // nd31: modal voltage ring buffers, end k
inline FArray<real, 1> vm{"vm"};      // nd31
inline FArray<real, 1> ti{"ti"};      // nd32: modal transformation matrices, column after column
inline FArray<real, 1> skvt{"skvt"};  // nd33
inline FArray<real, 1> smvt{"smvt"};  // nd33
inline FArray<real, 1> skit{"skit"};  // nd33
inline FArray<real, 1> smit{"smit"};  // nd33
inline FArray<real, 1> alphat{"alphat"};  // nd33
inline FArray<real, 1> lamdat{"lamdat"};  // nd33
inline FArray<real, 1> mut{"mut"};        // nd33
inline FArray<real, 2> dm{"dm"};  // nd5 x nd5: conductance matrix of the line being formed
inline FArray<real, 2> dn{"dn"};  // nd5 x nd5
inline FArray<real, 1> a{"a"};    // nd8: residues of a fit being converted
inline FArray<real, 1> p{"p"};    // nd8: poles
inline FArray<real, 1> z{"z"};    // nd8: zeros
inline FArray<complex, 1> ska{"ska"};        // nd34
inline FArray<complex, 1> sma{"sma"};        // nd34
inline FArray<complex, 1> alphaa{"alphaa"};  // nd34
inline FArray<complex, 1> lamdaa{"lamdaa"};  // nd34
inline FArray<complex, 1> mua{"mua"};        // nd34
inline FArray<complex, 1> zreq{"zreq"};  // nd35
inline FArray<complex, 1> zgc{"zgc"};    // nd35
inline FArray<complex, 1> cky{"cky"};    // nd35
inline FArray<complex, 1> cmy{"cmy"};    // nd35
inline FArray<real, 1> splitk{"splitk"};  // nd6
inline FArray<real, 2> shapek{"shapek"};  // 2 x nd6
inline FArray<integer, 1> npolet{"npolet"};  // nd32
inline FArray<integer, 1> npolez{"npolez"};  // nd36
inline FArray<integer, 1> npolea{"npolea"};  // nd36
inline FArray<integer, 1> nt{"nt"};          // nd36: travel time in whole steps
inline FArray<integer, 1> m1{"m1"};          // nd36: position in the mode's buffer
inline FArray<integer, 1> kss{"kss"};      // nd6: subsystem of end k
inline FArray<integer, 1> mss{"mss"};      // nd6: subsystem of end m
inline FArray<integer, 1> mode{"mode"};    // nd6: conductors of the line
inline FArray<integer, 1> mnode{"mnode"};  // nd36: node of each conductor, end m
inline FArray<integer, 1> knode{"knode"};  // nd36: node of each conductor, end k
inline FArray<integer, 1> model{"model"};  // nd6: 0 Bergeron, 1 frequency-dependent
inline FArray<logical, 1> inflength{"inflength"};  // nd6
inline FArray<FStr<200>, 1> tlname{"tlname"};       // nd6: line name
inline FArray<integer, 2> linemodel{"linemodel"};   // nd58 x 3: kind, index in its kind, conductor offset
inline FArray<real, 3> globaldm{"globaldm"};        // nd5 x nd5 x nd58: terminal conductance matrix (S)
// Line counts and running totals of the line input.
inline integer img = 0;      // lines of all kinds read
inline integer line = 0;     // Bergeron and mode-domain lines read
inline integer npolau = 0;   // propagation poles used
inline integer nlmodeu = 0;  // conductor positions used
inline integer npoltu = 0;   // transformation poles used
inline integer npolzu = 0;   // characteristic-impedance poles used
inline integer ntermtu = 0;  // transformation entries used
inline integer ntwbufu = 0;  // buffer slots used
inline integer ntldtwarn = 0;  // travel times below one step
inline real tstepmin = 1e99;   // shortest travel time below one step (us)
inline integer tldterr = 0;    // 1 when a travel time is below half a step
void reset_state();
}  // namespace e_s7

// Phase-domain frequency-dependent lines and cables.
namespace e_s7ph {
inline FArray<integer, 2> tauj{"tauj"};      // nd41 x nd43: (line, group)
inline FArray<integer, 1> maxtauj{"maxtauj"};  // nd41
inline FArray<real, 2> epsarr{"epsarr"};     // nd41 x nd43: (line, group)
inline FArray<real, 2> ihisk{"ihisk"};  // nd43 x nd41
inline FArray<real, 2> ihism{"ihism"};  // nd43 x nd41
inline FArray<real, 2> iki{"iki"};      // nd43 x nd41
inline FArray<real, 2> imi{"imi"};      // nd43 x nd41
inline FArray<real, 3> gyc{"gyc"};                // nd43 x nd43 x nd41 (S)
inline FArray<real, 3> oldinterpk{"oldinterpk"};  // nd43 x nd43 x nd41
inline FArray<real, 3> oldinterpm{"oldinterpm"};  // nd43 x nd43 x nd41
inline FArray<real, 1> ikr{"ikr"};  // nd44
inline FArray<real, 1> imr{"imr"};  // nd44
inline FArray<real, 1> gh{"gh"};    // nd45
inline FArray<complex, 1> hserc{"hserc"};    // nd46
inline FArray<complex, 1> ycserc{"ycserc"};  // nd47
inline FArray<complex, 1> xhk{"xhk"};        // nd48
inline FArray<complex, 1> xhm{"xhm"};        // nd48
inline FArray<complex, 3> alfayc{"alfayc"};  // nd49 x nd43 x nd41
inline FArray<complex, 3> alfah{"alfah"};    // nd49 x nd43 x nd41
inline FArray<complex, 3> xyck{"xyck"};      // nd49 x nd43 x nd41
inline FArray<complex, 3> xycm{"xycm"};      // nd49 x nd43 x nd41
inline FArray<integer, 2> nyc{"nyc"};    // nd43 x nd41
inline FArray<integer, 2> nh{"nh"};      // nd43 x nd41
inline FArray<integer, 1> ng{"ng"};      // nd41
inline FArray<integer, 2> pek2{"pek2"};  // nd43 x nd41
inline FArray<integer, 1> ppek{"ppek"};  // nd41
inline FArray<integer, 1> kssph{"kssph"};  // nd41
inline FArray<integer, 1> mssph{"mssph"};  // nd41
inline FArray<integer, 1> modeph{"modeph"};  // nd41
inline FArray<integer, 1> mnodeph{"mnodeph"};  // nd42
inline FArray<integer, 1> knodeph{"knodeph"};  // nd42
inline FArray<logical, 1> inflengthph{"inflengthph"};  // nd41
inline FArray<FStr<200>, 1> tlnameph{"tlnameph"};       // nd41
// Line count and running totals of the line input.
inline FixedArray<integer, 2> npnt1{"npnt1"};  // hserc positions: (1) while reading, (2) while converting
inline integer npnt2 = 0;
inline integer npnt4 = 0;
inline integer lineph = 0;     // phase-domain lines read
inline integer nlmodeuph = 0;  // conductor positions used
void reset_state();
}  // namespace e_s7ph

// Finite-difference time-domain (FDTD) lines and cables, the line last.
namespace e_s7mfd {
inline FArray<integer, 1> kssmfd{"kssmfd"};    // nd53
inline FArray<integer, 1> mssmfd{"mssmfd"};    // nd53
inline FArray<integer, 1> modemfd{"modemfd"};  // nd53
inline FArray<logical, 1> inflengthmfd{"inflengthmfd"};  // nd53
inline FArray<FStr<200>, 1> tlnamemfd{"tlnamemfd"};       // nd53
inline FArray<integer, 1> mnodemfd{"mnodemfd"};  // nd54
inline FArray<integer, 1> knodemfd{"knodemfd"};  // nd54
inline FArray<integer, 1> nmfd{"nmfd"};          // nd53: spatial segments
inline FArray<integer, 1> npolesmfd{"npolesmfd"};  // nd53
inline FArray<complex, 2> alphamfd{"alphamfd"};  // nd56 x nd53
inline FArray<complex, 4> aimfd{"aimfd"};        // nd55 x nd55 x nd56 x nd53
inline FArray<real, 2> zeta2mfd{"zeta2mfd"};  // nd56 x nd53
inline FArray<real, 2> xhi2mfd{"xhi2mfd"};    // nd56 x nd53
inline FArray<real, 3> zeta1mfd{"zeta1mfd"};    // nd55 x nd55 x nd53
inline FArray<real, 3> xhi1mfd{"xhi1mfd"};      // nd55 x nd55 x nd53
inline FArray<real, 3> zplusimfd{"zplusimfd"};  // nd55 x nd55 x nd53
inline FArray<real, 3> zminusmfd{"zminusmfd"};  // nd55 x nd55 x nd53
inline FArray<real, 3> yplusmfd{"yplusmfd"};    // nd55 x nd55 x nd53
inline FArray<real, 3> yplusimfd{"yplusimfd"};  // nd55 x nd55 x nd53
inline FArray<real, 3> yminusmfd{"yminusmfd"};  // nd55 x nd55 x nd53
inline FArray<real, 3> yhmfd{"yhmfd"};          // nd55 x nd55 x nd53
inline FArray<real, 1> dxmfd{"dxmfd"};          // nd53: segment length (m)
inline integer linemfd = 0;     // FDTD lines read
inline integer nlmodeumfd = 0;  // conductor positions used
void reset_state();
}  // namespace e_s7mfd

// Work tables of the line set-up.
namespace e_tlint {
inline FArray<complex, 1> rc{"rc"};  // nd8
inline FArray<complex, 1> pc{"pc"};  // nd8
inline FArray<complex, 2> ycsera{"ycsera"};    // nd43 x nd49
inline FArray<complex, 3> yckladd{"yckladd"};  // nd43 x nd43 x nd49
inline FArray<complex, 2> lambyc{"lambyc"};    // nd43 x nd49
inline FArray<complex, 2> muyc{"muyc"};        // nd43 x nd49
inline FArray<complex, 2> hsera{"hsera"};      // nd43 x nd49
inline FArray<real, 2> ycserd{"ycserd"};  // nd43 x nd43
inline FArray<real, 1> tau{"tau"};        // nd43 (s)
inline FArray<integer, 1> knodet{"knodet"};  // max(nd5, nd43)
inline FArray<integer, 1> mnodet{"mnodet"};  // max(nd5, nd43)
inline FArray<real, 2> rmfd{"rmfd"};    // nd55 x nd55
inline FArray<real, 2> dlmfd{"dlmfd"};  // nd55 x nd55
inline FArray<real, 2> gmfd{"gmfd"};    // nd55 x nd55
inline FArray<real, 2> cmfd{"cmfd"};    // nd55 x nd55
inline FArray<real, 2> gamamfd{"gamamfd"};  // nd55 x nd55
inline FArray<complex, 2> tempsummfd{"tempsummfd"};  // nd55 x nd55
void reset_state();
}  // namespace e_tlint

// Per-step tables of the line update; FDTD tables (conductor, segment, line).
namespace e_tldyn {
inline FArray<real, 3> interpk{"interpk"};  // nd43 x nd43 x nd41
inline FArray<real, 3> interpm{"interpm"};  // nd43 x nd43 x nd41
inline FArray<real, 1> iik{"iik"};  // nd43
inline FArray<real, 1> iim{"iim"};  // nd43
inline FArray<integer, 2> pek1{"pek1"};  // nd43 x nd41
inline FArray<real, 3> vhmfd{"vhmfd"};  // nd55 x nd57 x nd53
inline FArray<real, 1> ismfd{"ismfd"};  // nd55
inline FArray<real, 1> irmfd{"irmfd"};  // nd55
inline FArray<real, 2> ishmfd{"ishmfd"};  // nd55 x nd53
inline FArray<real, 2> irhmfd{"irhmfd"};  // nd55 x nd53
inline FArray<real, 1> iomfd1{"iomfd1"};  // nd55
inline FArray<real, 1> iomfd2{"iomfd2"};  // nd55
inline FArray<real, 1> iomfd3{"iomfd3"};  // nd55
inline FArray<real, 3> ihmfd1{"ihmfd1"};  // nd55 x nd57 x nd53
inline FArray<real, 3> ihmfd2{"ihmfd2"};  // nd55 x nd57 x nd53
inline FArray<real, 3> ihmfd3{"ihmfd3"};  // nd55 x nd57 x nd53
inline FArray<real, 3> ihmfd0{"ihmfd0"};  // nd55 x nd57 x nd53
inline FArray<complex, 2> psiimfd{"psiimfd"};  // nd55 x nd56
inline FArray<real, 1> psisummfd{"psisummfd"};  // nd55
inline FArray<complex, 1> epolemfd{"epolemfd"};  // nd56: exp(alpha dt) of the poles of the line being stepped
inline FArray<complex, 4> psiihmfd{"psiihmfd"};  // nd55 x nd57 x nd56 x nd53
inline FArray<real, 1> tmp1{"tmp1"};  // nd55
inline FArray<real, 1> tmp2{"tmp2"};  // nd55
inline FArray<real, 1> tmp3{"tmp3"};  // nd55
inline FArray<real, 1> dvmfd{"dvmfd"};  // nd55
inline FArray<real, 1> dimfd{"dimfd"};  // nd55
inline FArray<real, 2> vmfd{"vmfd"};    // nd55 x nd57
void reset_state();
}  // namespace e_tldyn

}  // namespace karvo
