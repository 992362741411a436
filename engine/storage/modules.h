// Engine tables of the network, transformer, storage, case-code and work
// modules.
//
// Every table is sized once per case from the dimension limits nd1 ... nd70
// (module ndde) by the allocation routines of engine/storage/dimensions.h,
// in the order in which the tables stand here, and released by their twins.
// Dimensions are given in the comments in terms of the limits; the first
// index varies fastest. Tables indexed (node, subsystem) never store node 0
// (ground). The transmission-line modules are in line_modules.h, the
// subsystem matrices of e_s0 in matrices.h.
#pragma once

#include "engine/base/farray.h"
#include "engine/base/fstr.h"
#include "engine/base/types.h"

namespace karvo {

// Node vectors of every subsystem, indexed (node, subsystem), and the
// winding and line terminal currents.
namespace e_s0 {
inline FArray<real, 2> ccin{"ccin"};    // nd1 x nd2: injections of node-form models (kA)
inline FArray<real, 2> vdc{"vdc"};      // nd1 x nd2: node voltages (kV)
inline FArray<real, 2> ccgm{"ccgm"};    // nd1 x nd2: nodal history currents (kA)
inline FArray<real, 2> ccgmd{"ccgmd"};  // nd1 x nd2: ccgm at the previous solution point
inline FArray<real, 2> ccli{"ccli"};    // nd1 x nd2: line history injections (kA)
inline FArray<real, 2> ggin{"ggin"};    // nd1 x nd2: node-to-ground conductances (S)
inline FArray<real, 1> ca{"ca"};        // nd1: injection vector of the subsystem being solved (kA)
inline FArray<real, 2> cdctr{"cdctr"};    // nd3 x nd4: winding currents after each solution (kA)
inline FArray<real, 2> cdctro{"cdctro"};  // nd3 x nd4: cdctr plus the core's saturation injection (kA)
inline FArray<integer, 1> mbus{"mbus"};        // nd2: node count of each subsystem
inline FArray<logical, 1> idealss{"idealss"};  // nd2: the subsystem has ideal branches
inline FArray<logical, 2> enabccin{"enabccin"};  // nd1 x nd2: the node carries node-form injections
inline FArray<real, 3> cdctl{"cdctl"};  // nd5 x 2 x nd58: conductor terminal currents (kA), end 1 = k, 2 = m
void reset_state();
}  // namespace e_s0

// Component storage of classic models.
namespace e_s2 {
inline FArray<real, 1> stor{"stor"};  // nd10
inline integer nexc = 0;  // count pointer: an instance owns stor(nexc+1 .. nexc+n)
void reset_state();
}  // namespace e_s2

// Monitored value tables and output-channel values.
namespace e_s4 {
inline FArray<real, 1> var{"var"};  // nd11: VAR table
inline FArray<real, 1> con{"con"};  // nd12: CON table
inline FArray<real, 1> pgb{"pgb"};  // nd13: output-channel values
inline integer update_ag = 0;       // 1 when the front end's displays refresh this step
void reset_state();
}  // namespace e_s4

// Output-channel settings.
namespace outppp {
inline FArray<integer, 1> mpgbi{"mpgbi"};        // nd13: channels written by the non-last runs
inline FArray<FStr<200>, 1> pgbname{"pgbname"};  // nd13: channel descriptions
inline integer jplt = 0;    // number of output channels
inline integer jplt2 = 0;   // channel count stored in the snapshot
inline integer outfil = 0;  // output channel files wanted (0/1)
inline integer mplt = 0;    // number of channels of the non-last runs (0: none)
inline real pmin = -2.0;    // screen plot: value at the left end of the scale
inline real pmax = 2.0;     // screen plot: value at the right end of the scale
inline integer snpfil = 0;  // snapshots wanted (0/1)
inline integer pplot = 0;   // screen plot wanted (0/1)
void reset_state();
}  // namespace outppp

// Coupled-winding (transformer) sets, indexed (winding, set) or
// (winding, winding, set).
namespace e_s5 {
inline FArray<real, 3> sm{"sm"};      // nd3 x nd3 x nd4: history matrix of each set
inline FArray<real, 3> hm{"hm"};      // nd3 x nd3 x nd4: winding admittance matrix (S)
inline FArray<real, 2> ccmc{"ccmc"};    // nd3 x nd4: history current of each winding (kA)
inline FArray<real, 2> ccmcd{"ccmcd"};  // nd3 x nd4: ccmc at the previous solution point
inline FArray<real, 1> tdatatmp{"tdatatmp"};  // 2*nd3: read buffer of one winding row
inline FArray<integer, 2> mcb{"mcb"};  // nd3 x nd4: from-node of each winding (0 = ground)
inline FArray<integer, 2> ncb{"ncb"};  // nd3 x nd4: to-node of each winding (0 = ground)
inline FArray<integer, 1> msiz{"msiz"};  // nd4: number of windings of each set
inline FArray<integer, 1> numt{"numt"};  // nd2: number of sets in each subsystem
inline FArray<integer, 1> nummag{"nummag"};  // nd4: form of the set (0 R-L, -1 R with inverse L, 1 UMEC)
inline integer jset = 0;  // number of sets read in the run
void reset_state();
}  // namespace e_s5

// Coupled-winding sets as read.
namespace e_s5tap {
inline FArray<real, 3> lorig{"lorig"};  // nd3 x nd3 x nd4: inductive part as read
inline FArray<real, 3> rorig{"rorig"};  // nd3 x nd3 x nd4: resistance matrix as read
inline FArray<integer, 1> tss{"tss"};   // nd4: signed subsystem of each set
void reset_state();
}  // namespace e_s5tap

// Triangularization start rows.
namespace e_s8 {
inline FArray<integer, 1> mxinv{"mxinv"};  // nd2
void reset_state();
}  // namespace e_s8

// Sparsity index lists of the factors of each subsystem.
namespace sparse {
inline FArray<integer, 2> lcol{"lcol"};      // nd19 x nd2: column numbers of the lower factor
inline FArray<integer, 2> lbegin{"lbegin"};  // nd1 x nd2: first position in lcol of each row
inline FArray<integer, 2> lend{"lend"};      // nd1 x nd2: last position in lcol of each row
inline FArray<integer, 2> ucol{"ucol"};      // nd19 x nd2: column numbers of the upper factor
inline FArray<integer, 2> ubegin{"ubegin"};  // nd1 x nd2
inline FArray<integer, 2> uend{"uend"};      // nd1 x nd2
void reset_state();
}  // namespace sparse

// Switching interpolation state, indexed (branch, subsystem).
namespace int1 {
inline FArray<integer, 2> iorv{"iorv"};  // nd15 x nd2: switch state code
inline FArray<real, 2> xstor{"xstor"};   // nd15 x nd2: fraction of the step of the change, 1.5 for none
inline FArray<real, 2> gfinal{"gfinal"};  // nd15 x nd2
// nd15 x nd2: one more than the step at whose end a timed request of the
// branch was carried out (0: none), so that the next step does not carry
// out the same request again at its start.
inline FArray<integer, 2> timed_done{"timed_done"};
inline real solution_time = 0.0;  // the time to which the network is being solved
void reset_state();
}  // namespace int1

// Per-subsystem counts and lists.
namespace int2 {
inline FArray<integer, 1> insb{"insb"};        // nd2: branches of each subsystem
inline FArray<integer, 1> ntriang{"ntriang"};  // nd2: triangularizations in the run
inline FArray<integer, 1> nmb{"nmb"};          // nd2: injection nodes of each subsystem
inline FArray<integer, 2> ll{"ll"};            // nd1 x nd2: the injection nodes
inline FArray<logical, 2> nilltr{"nilltr"};    // nd1 x nd2: the row was flagged ill-conditioned
inline FArray<real, 1> glvl{"glvl"};           // nd2: chatter level
inline integer nmat = 0;  // number of network subsystems
inline std::int64_t nsolves = 0;  // forward and back substitutions of the process, for the benchmarks
void reset_state();
}  // namespace int2

// Previous-point copies of the node injections.
namespace int4 {
inline FArray<real, 2> ccind{"ccind"};  // nd1 x nd2
inline FArray<real, 2> ggind{"ggind"};  // nd1 x nd2
inline FArray<real, 2> cclid{"cclid"};  // nd1 x nd2
inline FArray<logical, 1> gginchange{"gginchange"};  // nd1: per node of the subsystem being solved
void reset_state();
}  // namespace int4

// Solution options of each subsystem.
namespace options {
inline FArray<integer, 1> rootmatch{"rootmatch"};  // nd2: 0 trapezoidal
inline FArray<logical, 1> interpss{"interpss"};    // nd2: switching interpolation
inline FArray<logical, 1> xterpsrc{"xterpsrc"};    // nd2: sources re-evaluated at interpolated instants
inline FArray<logical, 1> rmchatter{"rmchatter"};  // nd2: chatter removal
inline FArray<logical, 1> dtchatter{"dtchatter"};  // nd2: chatter detection
inline integer prndim = 0;   // dimension report wanted (0/1)
inline integer prnparm = 0;  // parameter listing wanted (0/1)
inline integer echo = 0;     // every line read is echoed (0/1)
void reset_state();
}  // namespace options

// Chatter detection counters and report flags.
namespace clvi {
inline FArray<integer, 2> icntv{"icntv"};    // nd1 x nd2
inline FArray<integer, 2> icntbr{"icntbr"};  // nd15 x nd2
inline FArray<logical, 2> nchat_rep{"nchat_rep"};    // nd1 x nd2
inline FArray<logical, 2> brchat_rep{"brchat_rep"};  // nd15 x nd2
void reset_state();
}  // namespace clvi

// Ideal-branch handling.
namespace ideal {
inline FArray<real, 2> gms{"gms"};        // nd1 x nd2: ground part of each diagonal entry (S)
inline FArray<real, 1> gonmax{"gonmax"};  // nd2: largest conductance treated as non-ideal (S)
inline FArray<integer, 2> nodev{"nodev"};  // nd15 x 2: (eliminated node, kept node)
inline FArray<integer, 2> clpslist{"clpslist"};  // nd15 x nd2: signed list of ideal branches
inline FArray<integer, 1> gidlbr{"gidlbr"};  // nd2: ideal branches in clpslist
inline FArray<integer, 1> nidlbr{"nidlbr"};  // nd2: node-to-node ideal branches
inline FArray<integer, 1> ibrlist{"ibrlist"};  // nd15: unresolved ideal branches
inline FArray<logical, 1> vsrc{"vsrc"};        // nd15: the ideal branch is a voltage source
inline FArray<integer, 2> nodev1{"nodev1"};    // nd15 x 2: work copy of the end nodes
void reset_state();
}  // namespace ideal

// New solution of the subsystem being solved.
namespace spcial {
inline FArray<real, 1> vdcnew{"vdcnew"};  // nd1 (kV)
inline FArray<real, 1> cbrnew{"cbrnew"};  // nd15 (kA)
void reset_state();
}  // namespace spcial

// UMEC core of each coupled-winding set.
namespace umec {
inline FArray<real, 1> awlm{"awlm"};  // nd4
inline FArray<real, 1> lwlm{"lwlm"};  // nd4
inline FArray<real, 1> ayok{"ayok"};  // nd4
inline FArray<real, 1> lyok{"lyok"};  // nd4
inline FArray<real, 1> aol{"aol"};    // nd4
inline FArray<real, 1> lol{"lol"};    // nd4
inline FArray<real, 2> nturn{"nturn"};  // nd3 x nd4
inline FArray<real, 1> msl1{"msl1"};    // nd4
inline FArray<real, 2> ai{"ai"};        // nd3 x nd4
inline FArray<real, 1> zes{"zes"};      // nd4
inline FArray<real, 2> dvolt{"dvolt"};    // nd3 x nd4
inline FArray<real, 2> dvoltd{"dvoltd"};  // nd3 x nd4
inline FArray<real, 2> dphi{"dphi"};    // 23 x nd4
inline FArray<real, 2> dphid{"dphid"};  // 23 x nd4
inline FArray<real, 2> xt{"xt"};  // 10 x nd4: B-H curve, H
inline FArray<real, 2> yt{"yt"};  // 10 x nd4: B-H curve, B
inline FArray<real, 2> fininjs{"fininjs"};    // nd3 x nd4 (kA)
inline FArray<real, 2> fininjsd{"fininjsd"};  // nd3 x nd4
inline FArray<integer, 1> satenab{"satenab"};  // nd4
inline FArray<integer, 1> wn{"wn"};    // nd4
inline FArray<integer, 1> bn{"bn"};    // nd4: magnetic branches of the core, at most 23
inline FArray<integer, 1> cor{"cor"};  // nd4: core type code
inline FArray<integer, 2> satflag{"satflag"};  // 23 x nd4
inline FArray<integer, 1> injcur{"injcur"};    // nd4
inline FArray<real, 1> ramp{"ramp"};           // nd4
inline FArray<integer, 1> singwarn{"singwarn"};  // nd4: 1 once a singular saturated core was reported
void reset_state();
}  // namespace umec

// Branch tables of every subsystem, indexed (branch, subsystem); end nodes
// are subsystem node numbers, 0 for ground.
namespace branches {
inline FArray<real, 2> cbr{"cbr"};      // branch current (kA), positive from ief to iet
inline FArray<real, 2> ccbr{"ccbr"};    // current source across the companion conductance (kA)
inline FArray<real, 2> ccbrd{"ccbrd"};
inline FArray<real, 2> ebr{"ebr"};      // series source EMF (kV)
inline FArray<real, 2> ebrd{"ebrd"};
inline FArray<real, 2> ebron{"ebron"};
inline FArray<real, 2> ebrof{"ebrof"};
inline FArray<real, 2> swlevl{"swlevl"};  // level or time of the switching request
inline FArray<real, 2> geq{"geq"};        // companion conductance (S)
inline FArray<real, 2> geqon{"geqon"};
inline FArray<real, 2> geqof{"geqof"};
inline FArray<real, 2> geqd{"geqd"};
inline FArray<logical, 2> flipidlbr{"flipidlbr"};
inline FArray<logical, 1> geqchange{"geqchange"};  // nd15: per branch of the subsystem being solved
inline FArray<real, 2> rlg{"rlg"};
inline FArray<real, 2> rcg{"rcg"};
inline FArray<real, 2> rcl{"rcl"};
inline FArray<real, 2> rsc{"rsc"};
inline FArray<real, 2> rsl{"rsl"};
inline FArray<real, 2> ccl{"ccl"};
inline FArray<real, 2> ccld{"ccld"};
inline FArray<real, 2> ccc{"ccc"};
inline FArray<real, 2> cccd{"cccd"};
inline FArray<real, 2> g2l{"g2l"};
inline FArray<real, 2> g2c{"g2c"};
inline FArray<real, 2> v12l{"v12l"};
inline FArray<real, 2> v20l{"v20l"};
inline FArray<integer, 1> nsw{"nsw"};    // nd2: switch branches of each subsystem
inline FArray<integer, 2> brnsw{"brnsw"};  // the switch branches 1 .. nsw
inline FArray<integer, 2> iet{"iet"};      // to-node
inline FArray<integer, 2> ief{"ief"};      // from-node
inline FArray<integer, 2> thisbr{"thisbr"};  // storage index of the driving component, 0 for none
inline FArray<logical, 2> resistor{"resistor"};
inline FArray<logical, 2> inductor{"inductor"};
inline FArray<logical, 2> capacitr{"capacitr"};
inline FArray<logical, 2> source{"source"};
inline FArray<logical, 2> switch_{"switch"};
inline FArray<logical, 2> idealbr{"idealbr"};
inline FArray<logical, 2> openbr{"openbr"};
inline FArray<logical, 2> defrdbr{"defrdbr"};
void reset_state();
}  // namespace branches

// Harmonic impedance records: every linear device appends one record at time
// zero. The record part has a fixed size; the branch tables are allocated
// with the branch tables of module branches.
namespace harmimp {
inline constexpr integer kMaxRecords = 10000;
inline integer harm_num = 0;  // records stored, 0 .. kMaxRecords
inline FixedArray<integer, 10000> harm_type{"harm_type"};
inline FixedArray<integer, 10000> harm_ss{"harm_ss"};
inline FixedArray<integer, 10000, 6> harm_node{"harm_node"};  // record first; a branch record holds its branch in column 1
inline FixedArray<real, 10000, 5> harm_var{"harm_var"};       // record first
inline FArray<real, 2> branch_r{"branch_r"};  // nd15 x nd2 (ohm)
inline FArray<real, 2> branch_l{"branch_l"};  // nd15 x nd2 (H)
inline FArray<real, 2> branch_c{"branch_c"};  // nd15 x nd2 (F)
void reset_state();
}  // namespace harmimp

// Tables of the generated case code.
namespace nebisv3 {
inline FArray<integer, 1> nbrch{"nbrch"};  // nd2: branch pointer of each subsystem
inline FArray<integer, 1> node{"node"};    // nd21: node maps of all page instances, back to back
inline FArray<integer, 1> subs{"subs"};    // nd7: global subsystem of each page-local subsystem
inline FArray<integer, 1> testss{"testss"};  // nd21: subsystem of each local node (NEW style)
inline FArray<integer, 2> txfr{"txfr"};    // nd22 x 4: page-instance table
inline FArray<logical, 1> stol{"stol"};    // nd23: page storage, logical part
inline FArray<integer, 1> stoi{"stoi"};    // nd24
inline FArray<real, 1> stof{"stof"};       // nd25
inline FArray<complex, 1> stoc{"stoc"};    // nd26
inline FArray<real, 1> cx{"cx"};           // nd16: control values
inline FArray<integer, 1> cxmap{"cxmap"};  // nd17: per-instance indices into cx
// Count pointers (locations already used) and the call number.
inline integer nnode = 0;
inline integer ncx = 0;
inline integer ncall_no = 1;
inline integer nstol = 0;
inline integer nstoi = 0;
inline integer nstof = 0;
inline integer nstoc = 0;
inline integer npgb = 0;
inline integer nsubs = 0;
inline integer nxfmr = 0;
inline integer ntxfr = 0;
inline integer nvar = 0;
inline integer guisoc = 0;  // 1 while the front end is connected
inline FStr<3> ss_ref_style;  // "OLD" or "NEW": node-map style of the last "MAP:" line
void reset_state();
}  // namespace nebisv3

// Typed component storage and transfer storage.
namespace storage {
inline FArray<logical, 1> storl{"storl"};  // nd27
inline FArray<integer, 1> stori{"stori"};  // nd28
inline FArray<real, 1> storf{"storf"};     // nd29
inline FArray<complex, 1> storc{"storc"};  // nd30
inline FArray<logical, 1> stxfrl{"stxfrl"};  // nd51
inline FArray<integer, 1> stxfri{"stxfri"};  // nd52
inline FArray<real, 1> stxfrf{"stxfrf"};     // nd59
inline FArray<complex, 1> stxfrc{"stxfrc"};  // nd60
// Next-free pointers.
inline integer nstorl = 1;
inline integer nstori = 1;
inline integer nstorf = 1;
inline integer nstorc = 1;
inline integer nstxfrl = 1;
inline integer nstxfri = 1;
inline integer nstxfrf = 1;
inline integer nstxfrc = 1;
inline integer this_ = 1;  // storage index of the component being served
void reset_state();
}  // namespace storage

// Work tables of the network solution and of the coupled-winding sets.
namespace temp1 {
inline FArray<real, 2> si{"si"};      // nd3 x nd3: admittance matrix of the set under construction
inline FArray<real, 1> caa{"caa"};    // nd1: work copy of the injection vector
inline FArray<real, 1> caai{"caai"};  // nd15
inline FArray<integer, 1> icnt{"icnt"};  // nd15: switching counter of the step
inline FArray<logical, 1> stabck{"stabck"};  // nd2: half-step interpolation request
inline FArray<logical, 1> consid{"consid"};  // nd15
void reset_state();
}  // namespace temp1

namespace temp2 {
inline FArray<real, 1> av{"av"};  // nd3 (kV)
inline FArray<real, 1> ac{"ac"};  // nd3 (kA)
inline FArray<real, 2> rm{"rm"};  // nd3 x nd3
inline FArray<real, 2> hs{"hs"};  // nd3 x nd3
inline FArray<real, 2> rli{"rli"};    // nd3 x nd3
inline FArray<real, 2> irli{"irli"};  // nd3 x nd3
void reset_state();
}  // namespace temp2

namespace temp3 {
inline FArray<integer, 1> itemp{"itemp"};    // nd1: one fill-pattern row as 0 and 1
inline FArray<logical, 1> collap{"collap"};  // nd1
void reset_state();
}  // namespace temp3

// Radio links between page instances.
namespace radiolinks {
inline FArray<real, 1> tx{"tx"};        // nd37: transmitter values
inline FArray<integer, 1> txrx{"txrx"};  // nd38: per-instance transmitter indices
inline integer ntxrx = 0;  // count pointer
void reset_state();
}  // namespace radiolinks

// Run-time configuration storage and the transformer staging tables.
namespace rt_config {
inline FArray<logical, 1> rtcl{"rtcl"};  // nd61
inline FArray<integer, 1> rtci{"rtci"};  // nd62
inline FArray<real, 1> rtcf{"rtcf"};     // nd63
inline FArray<complex, 1> rtcc{"rtcc"};  // nd64
// nd63: at the first location of an rtcf block that the engine claims again
// in every pass on behalf of a configured component without an execution
// routine, the block's length; 0 elsewhere.
inline FArray<integer, 1> rtcf_held{"rtcf_held"};
inline FArray<real, 2> tfdata{"tfdata"};  // 2*nd3 x nd3: R and L of each winding pair
inline FArray<real, 2> umecwdgdata{"umecwdgdata"};  // nd3 x 2: turns, leakage permeance
inline FixedArray<real, 8> umectfdata{"umectfdata"};     // core data
inline FixedArray<real, 20> umecsatdata{"umecsatdata"};  // B-H curve: ten B, then ten H
// Next-free pointers.
inline integer nrtcl = 1;
inline integer nrtci = 1;
inline integer nrtcf = 1;
inline integer nrtcc = 1;
void reset_state();
}  // namespace rt_config

}  // namespace karvo
