/*
 * Serves component code while it runs: it tests subsystem, node and branch numbers, reads voltages
 * and currents from the solution tables, converts values and works on small dense matrices. The
 * tests go from the subsystem to the node or branch, because the later limits are looked up by
 * subsystem, and a failed test prints its reason before karvo_quit. The accessors do not run these
 * tests, so callers do that first. Both inverses go through one elimination routine and warn under
 * the identity that component_id stores in e_warn.
 */
#include "engine/storage/model_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>

#include "engine/base/format.h"
#include "engine/base/fstr.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

// The span points into the braced list's own array, which lives until the calling statement ends
// and so outlasts the fwrite call.
void sayf(std::string_view fmt, std::initializer_list<FValue> values) {
  fwrite(kvoio::iout, fmt, std::span<const FValue>(values.begin(), values.size()));
}

// Element (i, j) of an n-row matrix stored by columns, indices from 1.
inline real& at(real* a, integer n, integer i, integer j) {
  // Both factors are widened before they are multiplied, so the product cannot overflow integer.
  // With n = 3, element (2, 3) lies at offset 2 * 3 + 1 = 7.
  return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1)];
}
inline real at(const real* a, integer n, integer i, integer j) {
  return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1)];
}

// Ground has no row in the voltage tables, so node 0 must be answered before the table is indexed.
real node_voltage(integer node, integer ss) { return node == 0 ? 0.0 : e_s0::vdc(node, ss); }
real new_voltage(integer node) { return node == 0 ? 0.0 : spcial::vdcnew(node); }

// The inversion proper; false when the matrix is singular. With complete
// pivoting every pivot is the largest element left; a pivot no larger than
// n rounding units of the largest element of the matrix is what rounding
// leaves of an exact zero, so the matrix counts as singular rather than
// being "inverted" into entries of the order of 1e15.
bool invert(real* a, integer n, real& d, integer* l, integer* m) {
  real largest = 0.0;
  for (integer k = 0; k < n * n; ++k) largest = std::max(largest, std::abs(a[k]));
  const real tolerance = n * std::numeric_limits<real>::epsilon() * largest;
  d = 1.0;
  for (integer k = 1; k <= n; ++k) {
    // Largest element of the remaining block, the earlier one on ties.
    l[k - 1] = k;
    m[k - 1] = k;
    real big = at(a, n, k, k);
    for (integer j = k; j <= n; ++j)
      for (integer i = k; i <= n; ++i)
        if (std::abs(at(a, n, i, j)) > std::abs(big)) {
          big = at(a, n, i, j);
          l[k - 1] = i;
          m[k - 1] = j;
        }
    const integer row = l[k - 1];
    if (row > k)
      for (integer j = 1; j <= n; ++j) {
        // The swap and the negation each flip the sign of the determinant, so together they leave
        // it unchanged and d is simply the product of the pivots. Rows (0, 1) and (2, 0) become
        // (2, 0) and (0, -1), and d = 2 * -1 = -2.
        const real hold = -at(a, n, k, j);
        at(a, n, k, j) = at(a, n, row, j);
        at(a, n, row, j) = hold;
      }
    const integer col = m[k - 1];
    if (col > k)
      for (integer i = 1; i <= n; ++i) {
        const real hold = -at(a, n, i, k);
        at(a, n, i, k) = at(a, n, i, col);
        at(a, n, i, col) = hold;
      }
    // Equality counts as singular so that an all-zero matrix, whose tolerance is 0, is caught
    // before the first division by big.
    if (std::abs(big) <= tolerance) {
      d = 0.0;
      return false;
    }
    // Column k now holds negated multipliers, with which the next loop adds multiples of row k to
    // the other rows. Row k must stay undivided until that loop is done, which is why it is scaled
    // afterwards.
    for (integer i = 1; i <= n; ++i)
      if (i != k) at(a, n, i, k) /= -big;
    for (integer i = 1; i <= n; ++i) {
      if (i == k) continue;
      for (integer j = 1; j <= n; ++j)
        if (j != k) at(a, n, i, j) = at(a, n, i, k) * at(a, n, k, j) + at(a, n, i, j);
    }
    for (integer j = 1; j <= n; ++j)
      if (j != k) at(a, n, k, j) /= big;
    d *= big;
    at(a, n, k, k) = 1.0 / big;
  }
  // Interchanges are undone from last to first with the roles exchanged: a row swap of the matrix
  // is a column swap of its inverse, and the reverse. Step n had only one element to choose from
  // and swapped nothing. In the example above, (0.5, 0), (0, -1) turns into the inverse (0, 0.5),
  // (1, 0).
  for (integer k = n - 1; k >= 1; --k) {
    const integer row = l[k - 1];
    if (row > k)
      for (integer i = 1; i <= n; ++i) {
        const real hold = at(a, n, i, k);
        at(a, n, i, k) = -at(a, n, i, row);
        at(a, n, i, row) = hold;
      }
    const integer col = m[k - 1];
    if (col > k)
      for (integer j = 1; j <= n; ++j) {
        const real hold = at(a, n, k, j);
        at(a, n, k, j) = -at(a, n, col, j);
        at(a, n, col, j) = hold;
      }
  }
  return true;
}

// A component that has not recorded its own numbers through component_id is reported under
// whichever identity is stored at this moment.
void warn_singular(std::string_view routine) {
  karvo_warn(e_warn::comp_id1, e_warn::comp_id2, 1,
             std::string(routine) + ": Matrix is singular and cannot be inverted");
}

}  // namespace

// Argument checks.

void karvo_testssn(std::string_view name, const integer& ss) {
  if (ss < 0) {
    sayf("('Negative Subsystem Number:',I3)", {ss});
    karvo_quit(name, 0);
  }
  if (ss == 0) {
    say({"Zero Subsystem Number"});
    karvo_quit(name, 0);
  }
  if (ss > int2::nmat) {
    sayf("('Current SS# (',I3,' ) is greater than max SS# ',I3)", {ss, int2::nmat});
    karvo_quit(name, 0);
  }
}

void karvo_testnn(std::string_view name, const integer& node, const integer& ss) {
  // This must come first, since the node limit mbus(ss) is indexed by the subsystem number.
  karvo_testssn(name, ss);
  if (node < 0) {
    sayf("('Negative Node Number:',I5)", {node});
    karvo_quit(name, 0);
  }
  if (node == 0) {
    say({"Zero Node Number"});
    karvo_quit(name, 0);
  }
  if (node > e_s0::mbus(ss)) {
    sayf("('Current Node# (',I5,' ) > max Node#',I5,' in SS',I3)", {node, e_s0::mbus(ss), ss});
    karvo_quit(name, 0);
  }
}

void karvo_testbrn(std::string_view name, const integer& br, const integer& ss) {
  karvo_testssn(name, ss);
  if (br == 0) {
    say({"Zero Branch Number"});
    karvo_quit(name, 0);
  }
  // The limit is the subsystem's own branch count, not the table size: with 12 branches, number 13
  // is refused even if the table has a row for it.
  if (br > int2::insb(ss)) {
    sayf("('Current Branch# (',I5,' ) > max Br#',I5,' in SS',I3)", {br, int2::insb(ss), ss});
    karvo_quit(name, 0);
  }
  if (br < 0) {
    sayf("('Negative Branch #',I5,' in SS',I3)", {br, ss});
    karvo_quit(name, 0);
  }
}

namespace {

// The branch must carry the attribute `table` marks; `lacking` the report's
// format list, given the branch number.
void test_attribute(std::string_view name, integer br, integer ss, const FArray<logical, 2>& table,
                    const char* lacking) {
  karvo_testssn(name, ss);
  // A branch outside the branch tables has no attributes at all.
  const bool in_table = br >= 1 && br <= table.extent(1);
  // The comparison with the table size keeps the lookup in bounds but does not prove that the
  // branch exists in this subsystem; karvo_testbrn does that.
  if (in_table && table(br, ss)) return;
  sayf(lacking, {br});
  if (in_table) sayf("('FROM and TO Nodes: ',I5,1X,I5)", {branches::ief(br, ss), branches::iet(br, ss)});
  karvo_quit(name, 0);
}

}  // namespace

void karvo_testswa(std::string_view name, const integer& br, const integer& ss) {
  test_attribute(name, br, ss, branches::switch_, "('Branch#',I5,' does not have a switch attribute.')");
}

void karvo_testdefrd(std::string_view name, const integer& br, const integer& ss) {
  test_attribute(name, br, ss, branches::defrdbr, "('Branch#',I5,' is not a model-defined branch: its type must be D.')");
}

// Accessors.

real karvo_vnode(const integer& ss, const integer& node) { return node_voltage(node, ss); }

real karvo_vvdc(const integer& ss, const integer& n1, const integer& n2) {
  return node_voltage(n1, ss) - node_voltage(n2, ss);
}

real karvo_vnewnode(const integer& node) { return new_voltage(node); }

real karvo_vvdcnew(const integer& n1, const integer& n2) { return new_voltage(n1) - new_voltage(n2); }

// With iet = 0 the result is the voltage of the from-node; with ief = 0 it is minus the voltage of
// the to-node.
real vbranch(const integer& ss, const integer& br) {
  return node_voltage(branches::ief(br, ss), ss) - node_voltage(branches::iet(br, ss), ss);
}

real cbranch(const integer& ss, const integer& br) { return branches::cbr(br, ss); }

real cdc(const integer& n1_in, const integer& n2, const integer& ss) {
  // Equal nodes ask for the branch to ground: cdc(5, 5, ss) searches between nodes 0 and 5.
  const integer n1 = n1_in == n2 ? 0 : n1_in;
  const integer count = int2::insb(ss);
  // Parallel branches are looked for at time zero only, which keeps the message out of later
  // steps. The run goes on, and the result is the current of the lowest-numbered branch alone, not
  // the sum.
  if (e_s1::timezero) {
    integer joining = 0;
    for (integer k = 1; k <= count; ++k) {
      const integer f = branches::ief(k, ss);
      const integer t = branches::iet(k, ss);
      if ((f == n1 && t == n2) || (f == n2 && t == n1)) ++joining;
    }
    if (joining > 1) {
      say({"Inappropriate use of obsolete function CDC"});
      say({"to measure current across parallel branches"});
      say({"between nodes: ", n1, n2});
      say({"Use CBR array to measure current through a branch"});
      say({"See KARVO Help on Writing Your Own Model"});
    }
  }
  for (integer k = 1; k <= count; ++k) {
    const integer f = branches::ief(k, ss);
    const integer t = branches::iet(k, ss);
    // A branch from 3 to 7 with cbr = 2 gives cdc(7, 3, ss) = 2 and cdc(3, 7, ss) = -2.
    if (f == n2 && t == n1) return branches::cbr(k, ss);
    if (f == n1 && t == n2) return -branches::cbr(k, ss);
  }
  say({"No branch between nodes", n1, n2});
  karvo_quit("CDC", 0);
}

// Conversions and identity.

real e_btor(const logical& b) { return b ? 1.0 : 0.0; }

// Halves round away from zero, so 0.5 and -0.5 are true while 0.49 is false.
logical e_rtob(const real& x) { return std::round(x) != 0.0; }

integer e_btoi(const logical& b) { return b ? 1 : 0; }

logical e_itob(const integer& i) { return i != 0; }

std::int16_t e_itoi2(const integer& i, const logical& flag) {
  // For i = 65535 the low bits read as -1; with the flag set, dropping the top bit gives 32767.
  // For 70000 the result is 4464 either way.
  const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(i) & 0xFFFFu);
  std::int16_t v = static_cast<std::int16_t>(low);
  if (flag && v < 0) v = static_cast<std::int16_t>(low & 0x7FFFu);
  return v;
}

void component_id(const integer& id1, const integer& id2) {
  // If either part is not positive, the identity stored earlier stays as a whole, so the pair is
  // never mixed.
  if (id1 > 0 && id2 > 0) {
    e_warn::comp_id1 = id1;
    e_warn::comp_id2 = id2;
  }
}

// The degree factor carries fifteen decimals, as the component data were
// fitted with it.
real p2rx(const real& magnitude, const real& angle) { return magnitude * std::cos(angle * 0.017453292519943); }

real p2ry(const real& magnitude, const real& angle) { return magnitude * std::sin(angle * 0.017453292519943); }

real r2pm(const real& x, const real& y) { return std::sqrt(x * x + y * y); }

real r2pa(const real& x, const real& y) {
  // So close to the origin the angle would be rounding noise. Elsewhere atan2 uses both signs to
  // find the quadrant: (-1, 0) gives 180.
  if (std::abs(x) <= 1e-20 && std::abs(y) <= 1e-20) return 0.0;
  return std::atan2(y, x) * 57.29577951308232;
}

// Matrices.

void mymatmul(const real* a, const real* b, const integer& n, const integer& m, const integer& l, real* c,
              const real& s) {
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= l; ++j) {
      real sum = 0.0;
      // Each matrix is indexed with its own row count, m for b and n for a. With m = 0 the sum
      // stays 0 and c is cleared.
      for (integer k = 1; k <= m; ++k) sum += (s * at(b, m, k, j)) * at(a, n, i, k);
      at(c, n, i, j) = sum;
    }
}

integer matinv(const real* a, real* ainv, const integer& n, const integer& /*unused*/, real* work, integer* l,
               integer* m) {
  // The work vector holds A transposed; inverting it and transposing back
  // gives the inverse of A.
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) at(work, n, j, i) = at(a, n, i, j);
  // The determinant is not passed on. Because of the transposition, pivot ties go to the earlier
  // row of A, whereas minv prefers the earlier column, so the two may differ in the last digits.
  real d = 0.0;
  if (!invert(work, n, d, l, m)) {
    for (integer k = 0; k < n * n; ++k) ainv[k] = 0.0;
    warn_singular("MATINV");
    return kMatrixSingular;
  }
  for (integer i = 1; i <= n; ++i)
    for (integer j = 1; j <= n; ++j) at(ainv, n, i, j) = at(work, n, j, i);
  return kMatrixInverted;
}

integer minv(real* a, const integer& /*unused*/, const integer& n, real& d, integer* l, integer* m) {
  // The elimination overwrites a, so a caller that still needs the matrix must keep a copy, above
  // all for the singular case, where nothing is cleared here.
  if (invert(a, n, d, l, m)) return kMatrixInverted;
  warn_singular("MINV");
  return kMatrixSingular;
}

void karvo_migrate(std::string_view name) {
  const FStr<12> routine(name);
  say({routine.view(), std::string_view(" has been discontinued and cannot be supported")});
  say({"See Migrating to KARVO 3.1 section in on-line help"});
  karvo_quit(routine.view(), 0);
}

integer harm_new_record(integer type, integer ss) {
  using namespace harmimp;
  // Testing before counting keeps harm_num within the table. Record numbers start at 1, so 0 can
  // only mean that nothing was stored.
  if (harm_num >= kMaxRecords) return 0;
  harm_num += 1;
  const integer r = harm_num;
  harm_type(r) = type;
  harm_ss(r) = ss;
  for (integer c = 1; c <= 6; ++c) harm_node(r, c) = 0;
  for (integer c = 1; c <= 5; ++c) harm_var(r, c) = 0.0;
  return r;
}

void harm_branch_record(integer br, integer ss) {
  // The 0 of a full table fails the condition, so no write goes to a record that does not exist.
  if (const integer r = harm_new_record(9, ss)) harmimp::harm_node(r, 1) = br;
}

}  // namespace karvo
