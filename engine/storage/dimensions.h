// Dimension limits, and the allocation and release of every case-sized table
// of the engine.
//
// The 70 required dimensions e_ndim (read from "DIMENSIONS:", completed by
// the line sizing pre-scan) give the dimension limits nd1 ... nd70 once per
// case; every case-sized table is allocated from the limits on the first run
// and kept through all later runs. Each allocation routine a_... returns the
// status of its first failing table (0 when all were allocated) and reports
// a failure on the output unit with the table's name; its release twin d_...
// releases what is allocated and skips the rest, so releasing is safe at any
// time. The subsystem matrices are allocated separately (matrices.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/base/farray.h"
#include "engine/base/types.h"

namespace karvo {

// The dimension table.
namespace ndde {
inline FixedArray<integer, 70> e_ndim{"e_ndim"};  // required dimensions, by dimension number
inline FixedArray<integer, 70> nd{"nd"};          // dimension limits; 0 until derived
inline integer& nd1 = nd(1);
inline integer& nd2 = nd(2);
inline integer& nd3 = nd(3);
inline integer& nd4 = nd(4);
inline integer& nd5 = nd(5);
inline integer& nd6 = nd(6);
inline integer& nd7 = nd(7);
inline integer& nd8 = nd(8);
inline integer& nd9 = nd(9);
inline integer& nd10 = nd(10);
inline integer& nd11 = nd(11);
inline integer& nd12 = nd(12);
inline integer& nd13 = nd(13);
inline integer& nd14 = nd(14);
inline integer& nd15 = nd(15);
inline integer& nd16 = nd(16);
inline integer& nd17 = nd(17);
inline integer& nd18 = nd(18);
inline integer& nd19 = nd(19);
inline integer& nd20 = nd(20);
inline integer& nd21 = nd(21);
inline integer& nd22 = nd(22);
inline integer& nd23 = nd(23);
inline integer& nd24 = nd(24);
inline integer& nd25 = nd(25);
inline integer& nd26 = nd(26);
inline integer& nd27 = nd(27);
inline integer& nd28 = nd(28);
inline integer& nd29 = nd(29);
inline integer& nd30 = nd(30);
inline integer& nd31 = nd(31);
inline integer& nd32 = nd(32);
inline integer& nd33 = nd(33);
inline integer& nd34 = nd(34);
inline integer& nd35 = nd(35);
inline integer& nd36 = nd(36);
inline integer& nd37 = nd(37);
inline integer& nd38 = nd(38);
inline integer& nd39 = nd(39);
inline integer& nd40 = nd(40);
inline integer& nd41 = nd(41);
inline integer& nd42 = nd(42);
inline integer& nd43 = nd(43);
inline integer& nd44 = nd(44);
inline integer& nd45 = nd(45);
inline integer& nd46 = nd(46);
inline integer& nd47 = nd(47);
inline integer& nd48 = nd(48);
inline integer& nd49 = nd(49);
inline integer& nd50 = nd(50);
inline integer& nd51 = nd(51);
inline integer& nd52 = nd(52);
inline integer& nd53 = nd(53);
inline integer& nd54 = nd(54);
inline integer& nd55 = nd(55);
inline integer& nd56 = nd(56);
inline integer& nd57 = nd(57);
inline integer& nd58 = nd(58);
inline integer& nd59 = nd(59);
inline integer& nd60 = nd(60);
inline integer& nd61 = nd(61);
inline integer& nd62 = nd(62);
inline integer& nd63 = nd(63);
inline integer& nd64 = nd(64);
inline integer& nd65 = nd(65);
inline integer& nd66 = nd(66);
inline integer& nd67 = nd(67);
inline integer& nd68 = nd(68);
inline integer& nd69 = nd(69);
inline integer& nd70 = nd(70);
inline integer use_subsysdim = 0;  // 1: every subsystem's matrices in an allocation of their own
void reset_state();
}  // namespace ndde

// Derives nd1 ... nd70 from e_ndim, except the limits 50 and 65 to 68, which
// the front end's station data sets.
void put_nd();

// Derives the limits and allocates every case-sized table. status 0 when all
// were allocated; otherwise the status of the first failure, which is
// reported with the table's name. While any of these tables is still
// allocated nothing is allocated and the limits are left as they are.
void allocate_nd(integer& status);

// Allocation routines in the order allocate_nd calls them; each returns 0 or
// the status of its first failing table (the tables after it stay
// unallocated).
integer a_s();
integer a_sparsity();
integer a_interp();
integer a_calcvi();
integer a_ideal();
integer a_spcial();
integer a_umec();
integer a_branches();
integer a_nebisv3();
integer a_storage();
integer a_temp();
integer a_radiolinks();
integer a_rtconfig();

// Their release twins, and the release of all of them in the same order.
void d_s();
void d_sparsity();
void d_interp();
void d_calcvi();
void d_ideal();
void d_spcial();
void d_umec();
void d_branches();
void d_nebisv3();
void d_storage();
void d_temp();
void d_radiolinks();
void d_rtconfig();
void deallocate_nd();

// State of one table of the allocate_nd set, for checks over all of them.
struct TableState {
  const char* name;
  bool allocated;
  std::int64_t size;  // number of elements
};
// Calls visit for every table that allocate_nd allocates, in its order.
void for_each_nd_table(const std::function<void(const TableState&)>& visit);

// Memory bound of the case-sized tables. The limit in bytes: the value of
// the environment variable KARVO_MAX_TABLE_BYTES (a positive decimal
// integer), else half the physical memory of the machine.
std::int64_t table_byte_limit();
// Bytes that the tables of allocate_nd would take with the dimension
// values e_ndim as they stand, in 64 bits (saturating); the limits nd are
// left as they are.
std::int64_t nd_table_bytes();
// Writes "Dimension too large for <key>: the tables would need <bytes>
// bytes (limit <limit>)" on the output unit.
void report_table_limit(std::string_view key, std::int64_t bytes, std::int64_t limit);

// Writes the line that reports a failed allocation of the named table with
// its status (FArray::allocate) on the output unit.
void report_allocation_failure(std::string_view table, integer status);

// Load-flow display tables, sized by the front end's station data.
namespace pf_display {
inline integer nbus = 0;   // display buses
inline integer nwb = 0;    // display measuring points
inline integer nb = 0;     // largest number of branches per phase of a measuring point
inline integer ntwdg = 0;  // largest number of transformer windings per phase
inline integer nc = 0;     // largest number of line conductors per phase
inline FArray<real, 1> pfdata{"pfdata"};      // nd50: filtered voltage magnitude of each bus
inline FArray<integer, 2> pfsubs{"pfsubs"};   // nd50 x 2: (1) subsystem, (2) node count
inline FArray<integer, 2> pfnodes{"pfnodes"};  // nd50 x 3: node numbers (phases)
inline FArray<integer, 1> pfbus{"pfbus"};      // nd65: display bus of each measuring point
inline FArray<integer, 3> pfbranch{"pfbranch"};  // nd65 x 3 x nd66: branches per phase
inline FArray<integer, 4> pftwindings{"pftwindings"};    // nd65 x 3 x nd67 x 2: (set, winding) pairs
inline FArray<integer, 4> pfconductors{"pfconductors"};  // nd65 x 3 x nd68 x 2: (line, conductor) pairs
inline FArray<real, 2> pfpqdata{"pfpqdata"};   // nd65 x 3: filtered flow values
void reset_state();
}  // namespace pf_display

// Stores the five station-data counts (also in e_ndim 50 and 65 to 68),
// sets the limits 50 and 65 to 68 (each at least 1) and allocates the
// load-flow display tables; tables of an earlier call are released first. A
// failed allocation is reported and ends the simulation (AbnormalStop), and
// so does a set of tables larger than table_byte_limit(), before anything
// is allocated ("Dimension too large for <count>: the tables would need
// <n> bytes (limit <m>)", naming the count that needs the most).
void allocate_pf(const integer& nbus, const integer& nwb, const integer& nb, const integer& ntwdg,
                 const integer& nc);
// Releases the load-flow display tables that are allocated.
void deallocate_pf();

// Re-sizes the output-channel tables e_s4::pgb, outppp::pgbname and
// outppp::mpgbi together to n entries (at least 1) and sets nd13 to that
// size, so that the limit and the tables always agree. pgb and pgbname come
// back cleared; mpgbi keeps its entries as far as they fit. A failed
// allocation is reported and ends the simulation (AbnormalStop).
void reallocate_pgb(const integer& n);

// Writes the out-of-memory report naming name on the output unit, then
// releases every table (deallocate_nd) and returns.
void out_of_memory(std::string_view name);

// Writes "WARNING: CHK_NEXC is not implemented" and does nothing else.
void chk_nexc();

// Work tables of a harmonic impedance solution, available to case code.
namespace harmimp1 {
inline FArray<integer, 1> mbus1{"mbus1"};      // 2*nd2
inline FArray<integer, 1> n{"n"};              // nd2
inline FArray<integer, 1> nlookup{"nlookup"};  // the count given to a_harmimp1_1
inline FArray<integer, 1> lmat{"lmat"};        // ku + 1
inline integer ku = 0;    // length parameter of lmat and yvec
inline integer ntot = 0;  // order of yl
void reset_state();
}  // namespace harmimp1

namespace harmimp2 {
inline FArray<logical, 2> yl{"yl"};  // ntot x ntot
void reset_state();
}  // namespace harmimp2

namespace harmimp3 {
inline FArray<complex, 1> yvec{"yvec"};  // ku + 1
inline FArray<complex, 2> li{"li"};      // nd3 x nd3
inline FArray<complex, 2> lit{"lit"};    // nd3 x nd3
inline FArray<complex, 2> zttf{"zttf"};  // nd3 x nd3
inline FArray<complex, 2> tftmp1{"tftmp1"};  // nd3 x nd3
inline FArray<complex, 2> tftmp2{"tftmp2"};  // nd3 x nd3
void reset_state();
}  // namespace harmimp3

// Allocation and release of the harmonic work tables. A failed allocation,
// or one of a table that is still allocated, is reported and ends the
// simulation (AbnormalStop).
void a_harmimp1_1(const integer& count);
void a_harmimp1_2();
void a_harmimp2();
void a_harmimp3();
void d_harmimp1_1();
void d_harmimp1_2();
void d_harmimp2();
void d_harmimp3();

}  // namespace karvo
