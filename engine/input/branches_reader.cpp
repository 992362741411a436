// The "VOLTAGES:" and "BRANCHES:" sections of a page's data file.
//
// A branch line names its local from-node and to-node, a type word of
// letters and up to ten values. Each branch gets the next branch number of
// its subsystem and the trapezoidal companion model of its series R-L-C
// combination: with RL = 2L/dt and RC = dt/(2C) the branch is one
// conductance G = 1/(R + RL + RC) and a history source, whose weights
// G*RL, G*RC, ... split the branch voltage over the inductor and capacitor
// parts. G goes into the subsystem's conductance matrix unless the branch is
// a switch (the network solution adds those) or ideal (zero impedance,
// handled apart by the network solution).
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/nodemap.h"
#include "engine/input/readers.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/model_support.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using BranchLine = FStr<255>;

// Prints the one message line, then ends the run through karvo_quit. Callers rely on it not
// returning, since they go on to use the value they have just tested.
[[noreturn]] void stop(std::initializer_list<FValue> values, std::string_view routine) {
  say(values);
  karvo_quit(routine, 1);
}

// The values of a branch line could not be read.
[[noreturn]] void unreadable_branch(std::string_view routine) {
  say({"Error while reading branch data"});
  say({"A branch line holds the from-node, the to-node, a type word of at most ten letters"});
  say({"and up to ten values, ending with / when fewer than ten are given."});
  karvo_quit(routine, 1);
}

const std::string kDashes(47, '-');

void dash_line() { say({std::string_view(kDashes)}); }

// Only prints. karvo_rdbrs has already set R to zero when it calls this and changes the branch
// flags afterwards, so has_l_or_c decides the wording here and not the outcome.
void r_value_block(integer br, integer ss, bool has_l_or_c) {
  dash_line();
  say({"Branch ", br, std::string_view(" in SS "), ss});
  if (has_l_or_c) say({"Resistive portion"});
  say({"has been converted to an ideal branch because"});
  say({"R value is less than the user defined limit!"});
  dash_line();
}

// Names the parts by the type flags, so the flags must be set first. A resistance dropped from an
// R-L or R-C branch has lost its flag by then and is not listed. The branch itself is left
// unchanged.
void small_impedance_block(integer br, integer ss, real r, real l, real c) {
  dash_line();
  if (branches::resistor(br, ss)) {
    say({"Resistor in Branch ", br, std::string_view(" in SS "), ss});
    say({"is extremely small: ", r});
  }
  if (branches::inductor(br, ss)) {
    say({"Inductance in Branch ", br, std::string_view(" in SS "), ss});
    say({"is extremely small: ", l});
  }
  if (branches::capacitr(br, ss)) {
    say({"Capacitor in Branch ", br, std::string_view(" in SS "), ss});
    say({"is extremely large: ", c});
  }
  say({"Very small R or L or very large C values"});
  say({"can result in numerical instability due to"});
  say({"computer precision."});
  say({"We suggest converting this to an ideal branch!"});
  dash_line();
}

void ideal_conversion_block(integer br, integer ss) {
  dash_line();
  say({"Branch ", br, std::string_view(" in SS "), ss});
  say({"has been converted to an ideal branch"});
  say({"because RLC values are out of range!"});
  dash_line();
}

// False as soon as one value is infinite or not a number.
bool finite(std::initializer_list<real> values) {
  for (real v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Clears the entry (br, ss) of every table indexed by branch and
// subsystem, and the branch's switching, chatter and harmonic values.
void clear_branch(integer br, integer ss) {
  using namespace branches;
  // Tables are listed by address so that the loop writes to the tables themselves. karvo_rdbrs
  // depends on these zeros: it sets g2l and g2c only when the inductor or capacitor part is
  // present.
  for (FArray<real, 2>* t : {&cbr,  &ccbr, &ccbrd, &ebr,  &ebrd, &ebron, &ebrof, &swlevl, &geq,  &geqon,
                             &geqof, &geqd, &rlg,   &rcg,  &rcl,  &rsc,   &rsl,   &ccl,    &ccld, &ccc,
                             &cccd, &g2l,  &g2c,   &v12l, &v20l})
    (*t)(br, ss) = 0.0;
  for (FArray<integer, 2>* t : {&iet, &ief, &thisbr}) (*t)(br, ss) = 0;
  for (FArray<logical, 2>* t :
       {&flipidlbr, &resistor, &inductor, &capacitr, &source, &switch_, &idealbr, &openbr, &defrdbr})
    (*t)(br, ss) = false;
  int1::iorv(br, ss) = 0;
  int1::gfinal(br, ss) = 0.0;
  int1::timed_done(br, ss) = 0;
  // The one entry here that does not reset to zero or false.
  int1::xstor(br, ss) = 1.5;
  clvi::icntbr(br, ss) = 0;
  clvi::brchat_rep(br, ss) = false;
  harmimp::branch_r(br, ss) = 0.0;
  harmimp::branch_l(br, ss) = 0.0;
  harmimp::branch_c(br, ss) = 0.0;
}

}  // namespace

// A first pass over the line for the end nodes alone: they give the subsystem, which must be known
// before the branch can get a number and karvo_brparm can store anything under it.
void karvo_brgetn(const FStr<255>& line, integer& from, integer& to) {
  ListReader r(line);
  r >> from >> to;
  if (!r.ok()) unreadable_branch("RDBRS");
}

// Reads the whole line, including the end nodes again in local numbering, and alters it by
// blanking the type word. Flags go straight into the branch tables at (br, ss), while the values
// go back to the caller, zero where no letter asked for them.
void karvo_brparm(FStr<255>& line, const integer& ss, const integer& br, integer& from, integer& to, real& r,
                  real& l, real& c, real& e, real& i, real& v) {
  clear_branch(br, ss);
  r = l = c = e = i = v = 0.0;

  // The type word: the third word of the line, words separated by blanks.
  FStr<10> type;
  // Only a blank separates words here. In "1 2 RL 0.5 0.1 /" the words start at columns 1, 3 and
  // 5, so p becomes 5; it stays 0 when the line has fewer than three words.
  int words = 0;
  int p = 0;
  for (int col = 1; col <= 255 && p == 0; ++col) {
    const bool starts = line.at(col) != ' ' && (col == 1 || line.at(col - 1) == ' ');
    if (starts && ++words == 3) p = col;
  }
  // Moves the word into type and blanks it in the line, so that the list reader below meets
  // numbers only. Letters past the tenth are not moved and stay in the line for the reader.
  if (p > 0) {
    for (int k = 0; k < 10 && p + k <= 255 && line.at(p + k) != ' '; ++k) {
      type.at(k + 1) = line.at(p + k);
      line.at(p + k) = ' ';
    }
  }

  // Values omitted by ending the line with / keep this zero.
  real values[10] = {};
  ListReader in(line);
  in >> from >> to;
  for (real& x : values) in >> x;
  if (!in.ok()) unreadable_branch("BRPARM");

  using namespace branches;
  // Values belong to letters by order, not by position: "RSL 5 0.1" gives R = 5 and L = 0.1,
  // because S takes none. Ten letters at most, each taking one value at most, keep the index
  // inside the array.
  int next = 0;  // the value that the next value-taking letter takes
  for (int k = 1; k <= 10; ++k) {
    const char letter = type.at(k);
    if (letter == ' ') break;
    switch (letter) {
      case 'R':
        resistor(br, ss) = true;
        r = values[next++];
        harmimp::branch_r(br, ss) = r;
        break;
      case 'L':
        inductor(br, ss) = true;
        l = values[next++];
        harmimp::branch_l(br, ss) = l;
        break;
      case 'C':
        capacitr(br, ss) = true;
        c = values[next++];
        // The table gets farads, while c goes back to the caller in microfarads.
        harmimp::branch_c(br, ss) = c * 1e-6;
        break;
      case 'E':
        source(br, ss) = true;
        e = values[next++];
        break;
      case 'i':
        i = values[next++];
        break;
      case 'v':
        v = values[next++];
        break;
      case 'S':
        switch_(br, ss) = true;
        break;
      case 'D':
        switch_(br, ss) = true;
        defrdbr(br, ss) = true;
        break;
      // Ends the type word: later letters are not looked at, and the flags set by earlier ones are
      // cleared, so karvo_rdbrs computes no companion resistances. Source and current values
      // already taken still reach the caller.
      case 'A':
        idealbr(br, ss) = true;
        e_s0::idealss(ss) = true;
        resistor(br, ss) = false;
        inductor(br, ss) = false;
        capacitr(br, ss) = false;
        source(br, ss) = false;
        switch_(br, ss) = false;
        return;
      default:
        say({"Error: Unknown branch type: ", std::string_view(&letter, 1)});
        karvo_quit("BRPARM", 1);
    }
  }
}

// Takes lines until the section changes. A read error ends the run, but a node number below 1 only
// costs its own line, after a warning.
void karvo_rdvolts(const integer& base) {
  while (true) {
    rdcmnt();
    if (!(fnames::section == "VOLTAGES:")) return;
    integer local = 0;
    real voltage = 0.0;
    {
      ListReader r(fnames::iunit);
      r >> local >> voltage;
      if (!r.ok()) {
        say({r.status() == ReadStatus::kEndOfFile ? std::string_view("Unexpected End_Of_File")
                                                  : std::string_view("Error while reading data")});
        karvo_quit("RDVOLTS", 1);
      }
    }
    if (local < 1) {
      karvo_warn(0, 0, 1, "RDVOLTS: Invalid node #");
      say({"WARNING: RDVOLTS: Invalid node # on data line:"});
      say({fnames::dumlin.sub(1, 50)});
      say({"in data file ", fnames::filename.sub(1, 12), std::string_view("...Data ignored")});
      continue;
    }
    integer node = 0;
    karvo_node(base, local, node);
    const integer ss = karvo_ssnum(base, local);
    // A node that maps to zero has no entry in vdc, so its voltage is dropped.
    if (node >= 1) e_s0::vdc(node, ss) = voltage;
  }
}

// The order matters: end nodes give the subsystem, the subsystem gives the branch number, and only
// then can the values be stored. Whether the branch is ideal must be settled before the tables and
// the matrix are written.
void karvo_rdbrs(const integer& base) {
  constexpr std::string_view kName = "RDBRS";
  rdcmnt();
  if (!(fnames::section == "BRANCHES:")) return;
  rdcmnt();
  do {
    BranchLine line;
    const ReadStatus s = fread(fnames::iunit, "(A255)", {line});
    if (s != ReadStatus::kOk)
      stop({s == ReadStatus::kEndOfFile ? std::string_view("Unexpected End_Of_File")
                                        : std::string_view("Error while reading branch data")},
           kName);

    // End nodes in subsystem numbering, and the branch's subsystem.
    integer from = 0;
    integer to = 0;
    karvo_brgetn(line, from, to);
    integer f = 0;
    integer t = 0;
    karvo_node(base, from, f);
    karvo_node(base, to, t);
    if (f == t) stop({"Branch is shorted."}, kName);
    const integer ss_from = from != 0 ? karvo_ssnum(base, from) : 0;
    const integer ss_to = to != 0 ? karvo_ssnum(base, to) : 0;
    if (ss_from != 0 && ss_to != 0 && ss_from != ss_to)
      stop({"Branch Nodes are in different SS:", ss_from, std::string_view(":"), ss_to}, kName);
    // After the test above, the two are equal or at least one is zero, so the larger is the
    // branch's subsystem: 0 and 2 give 2.
    const integer ss = ss_from > ss_to ? ss_from : ss_to;

    FView<real, 2> gm;
    FView<logical, 2> filled;
    e_s0::assign_gm_ptr(ss, gm);
    e_s0::assign_filled_ptr(ss, filled);
    // Both ends must be rows of the subsystem's matrices (the matrices exist
    // once "SUBSYSDIM:" has been read).
    const integer size = static_cast<integer>(filled.extent(1));
    for (integer end : {f, t})
      if (end > size)
        stop({"Branch node ", end, std::string_view(" is beyond the matrix size of SS"), ss,
              std::string_view(":"), size},
             kName);

    // Numbers start at 1 in each subsystem, because karvo_initialz clears the counter, and follow
    // the order of the lines.
    int2::insb(ss) += 1;
    const integer br = int2::insb(ss);
    if (br > ndde::nd15) stop({"Too many branches:", br, std::string_view(">"), ndde::nd15}, kName);

    real r = 0.0;
    real l = 0.0;
    real c = 0.0;
    real e = 0.0;
    real i = 0.0;
    real v = 0.0;
    karvo_brparm(line, ss, br, from, to, r, l, c, e, i, v);
    using namespace branches;
    iet(br, ss) = t;
    ief(br, ss) = f;
    // Marks the connection for switches and ideal branches too, although their conductance is not
    // added to gm below.
    if (f != 0 && t != 0) {
      filled(t, f) = true;
      filled(f, t) = true;
    }

    // Companion resistances of the inductor and capacitor parts (C in
    // microfarad: dt/(2C) ohm = dt * 500000 / C).
    const real dt = e_s1::delt;
    // With dt = 50e-6 s, 0.01 H gives rl = 400 ohm and 1 microfarad gives rc = 25 ohm. Zero
    // capacitance is stopped first because it is the divisor.
    if (capacitr(br, ss) && c == 0.0)
      stop({"Capacitor of zero capacitance in Branch ", br, std::string_view(" in SS "), ss}, kName);
    const real rl = inductor(br, ss) ? 2.0 * l / dt : 0.0;
    const real rc = capacitr(br, ss) ? dt * 500000.0 / c : 0.0;
    if (std::abs(rl) > 1e-20) g2l(br, ss) = 1.0 / rl;
    if (std::abs(rc) > 1e-20) g2c(br, ss) = 1.0 / rc;

    // A resistance below the ideal limit is dropped.
    const bool has_l_or_c = inductor(br, ss) || capacitr(br, ss);
    // The 1e8 set by karvo_initialz gives a limit of 1e-8 ohm. A gonmax of zero gives an infinite
    // limit, under which every resistor falls.
    const real gonmax = ideal::gonmax(ss);
    const real r_limit = gonmax != 0.0 ? 1.0 / gonmax : HUGE_VAL;
    if (resistor(br, ss) && std::abs(r) <= r_limit) {
      r = 0.0;
      r_value_block(br, ss, has_l_or_c);
      // With nothing else in series the branch has no impedance left and becomes ideal. Otherwise
      // only the R part goes, and L and C still form the companion model.
      if (!has_l_or_c) {
        idealbr(br, ss) = true;
        e_s0::idealss(ss) = true;
      } else {
        resistor(br, ss) = false;
      }
    }

    const real req = r + rl + rc;
    const real g = std::abs(req) > 1e-20 ? 1.0 / req : 0.0;
    const bool pure_source = req == 0.0 && source(br, ss);
    // Between 1e-20 and 1e-10 ohm the branch is only reported and keeps its model: 1e-16 H at dt =
    // 50e-6 s gives 4e-12 ohm and G = 2.5e11. At or below 1e-20 it is also made ideal. A source
    // with exactly zero impedance is made ideal without a message.
    if (std::abs(req) <= 1e-10 && !switch_(br, ss) && !idealbr(br, ss) && !pure_source)
      small_impedance_block(br, ss, r, l, c);
    if (std::abs(req) <= 1e-20 && !switch_(br, ss) && !idealbr(br, ss)) {
      idealbr(br, ss) = true;
      e_s0::idealss(ss) = true;
      if (!pure_source) ideal_conversion_block(br, ss);
    }

    // Lists the subsystem's switches in order of reading. A switch made ideal above is listed as
    // well.
    if (switch_(br, ss)) {
      nsw(ss) += 1;
      brnsw(nsw(ss), ss) = br;
    }

    int1::xstor(br, ss) = 1.5;
    thisbr(br, ss) = 0;
    int1::iorv(br, ss) = 0;
    flipidlbr(br, ss) = false;

    if (!idealbr(br, ss)) {
      // For R = 10, rl = 400 and rc = 25 ohm, G = 1/435, so the inductor takes 0.920 of the branch
      // voltage and the capacitor 0.057; R has the rest. w_rsc is rl in parallel with r + rc, here
      // 32.2 ohm, and w_rsl is rc in parallel with r + rl, 23.6 ohm.
      const real w_rl = g * rl;
      const real w_rc = g * rc;
      const real w_rcl = g * rl * rc;
      const real w_rsc = g * rl * (r + rc);
      const real w_rsl = g * rc * (r + rl);
      // Tested before any of these values is stored, so that none that is infinite or not a number
      // reaches the tables or spreads through the matrix sum.
      if (!finite({rl, rc, req, g, w_rl, w_rc, w_rcl, w_rsc, w_rsl}))
        stop({"Branch ", br, std::string_view(" in SS "), ss,
              std::string_view(": R, L or C out of range (companion model not finite)")},
             kName);
      geq(br, ss) = geqd(br, ss) = geqon(br, ss) = geqof(br, ss) = g;
      rlg(br, ss) = w_rl;
      rcg(br, ss) = w_rc;
      rcl(br, ss) = w_rcl;
      rsc(br, ss) = w_rsc;
      rsl(br, ss) = w_rsl;
      geqchange(br) = false;
      ccl(br, ss) = ccld(br, ss) = ccc(br, ss) = cccd(br, ss) = ccbr(br, ss) = 0.0;
      cbr(br, ss) = i;
      // vbranch takes the subsystem first, the reverse of the table indices.
      const real vb = vbranch(ss, br);
      v12l(br, ss) = w_rl * vb;
      v20l(br, ss) = w_rc * vb;
      ebr(br, ss) = ebron(br, ss) = ebrof(br, ss) = ebrd(br, ss) = e;
      if (!switch_(br, ss)) {
        // Conductances accumulate, so parallel branches add up. A branch between two nodes goes
        // only into the off-diagonal pair, with a plus sign; the diagonal collects only branches
        // with one end at zero. Code that uses gm must allow for this.
        if (f != 0 && t != 0) {
          gm(t, f) += g;
          gm(f, t) = gm(t, f);
        } else {
          const integer k = f != 0 ? f : t;
          gm(k, k) += g;
        }
      }
    } else {
      // No conductance or history weights, but the given current and source voltage are kept.
      geq(br, ss) = geqon(br, ss) = geqof(br, ss) = geqd(br, ss) = 0.0;
      geqchange(br) = false;
      rlg(br, ss) = rcg(br, ss) = rcl(br, ss) = rsc(br, ss) = rsl(br, ss) = 0.0;
      ccl(br, ss) = ccld(br, ss) = ccc(br, ss) = cccd(br, ss) = 0.0;
      cbr(br, ss) = i;
      ccbr(br, ss) = 0.0;
      v12l(br, ss) = v20l(br, ss) = 0.0;
      ebr(br, ss) = ebron(br, ss) = ebrof(br, ss) = ebrd(br, ss) = e;
    }

    rdcmnt();
  } while (fnames::section == "BRANCHES:");
}

}  // namespace karvo
