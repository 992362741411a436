// The map-file sections and the node maps of the page instances.
//
// Every index read here is checked against the table it addresses before
// anything is stored; a bad one is a data error that quotes the last data
// line (karvo_quit in the routine's mode).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/nodemap.h"
#include "engine/input/readers.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

[[noreturn]] void stop(std::initializer_list<FValue> values, std::string_view routine, integer mode) {
  say(values);
  karvo_quit(routine, mode);
}

// A data line that could not be read: the end of the file, or the reader's
// own words for any other failure.
void check_read(const ListReader& r, std::string_view error_text, std::string_view routine, integer mode) {
  if (r.ok()) return;
  say({r.status() == ReadStatus::kEndOfFile ? std::string_view("Unexpected End_Of_File") : error_text});
  karvo_quit(routine, mode);
}

void check_read(ReadStatus s, std::string_view error_text, std::string_view routine, integer mode) {
  if (s == ReadStatus::kOk) return;
  say({s == ReadStatus::kEndOfFile ? std::string_view("Unexpected End_Of_File") : error_text});
  karvo_quit(routine, mode);
}

bool in_section(std::string_view keyword) { return fnames::section == keyword; }

// A line whose first word is a section keyword of the map and data files.
bool map_keyword_line(std::string_view line) {
  static constexpr std::string_view kKeywords[] = {
      "MAP:",     "DIMENSIONS:", "PARAMETERS:", "SUBSYSDIM:",     "SUBS:",    "RADIOLINKS:", "VOLTAGES:",
      "BRANCHES:", "TRANSFORMERS:", "TLINES:",  "GLOBAL_TLINES:", "DATADSD:", "DATADSO:",    "IGNORE:",
      "STOL:",    "STOI:",       "STOF:",       "STOC:",          "CX:",      "CXMAP:",      "MPGBS:",
      "PGBList:", "ENDPAGE:",    "ENDCASE:",    "ENDFILE:"};
  const FStr<72> word = karvo_firstwrd(line);
  for (std::string_view k : kKeywords)
    if (word == k) return true;
  return false;
}

// Entries of a table that can be addressed: its limit, but never more than
// it holds.
std::int64_t usable(std::int64_t limit, std::int64_t size) { return limit < size ? limit : size; }

}  // namespace

// Node map of one page instance.

bool karvo_invalid_nodes(integer first, integer last, integer highest) {
  bool bad = false;
  for (integer j = first; j <= last; ++j) {
    const integer g = nebisv3::node(j);
    if (g < 0 || g > highest) {
      say({"Invalid node number: ", g});
      bad = true;
    }
  }
  return bad;
}

void karvo_nodelkup(integer& page_base, integer& subsystem_base) {
  constexpr std::string_view kName = "NODELKUP";
  constexpr integer kMode = 2;
  const std::int64_t node_room = usable(ndde::nd21, nebisv3::node.size());
  const std::int64_t p = std::int64_t{nebisv3::nnode} + 2;
  if (p > node_room)
    stop({"Node map table is full (ND21):", ndde::nd21}, kName, kMode);
  nebisv3::node(p) = 0;
  page_base = static_cast<integer>(p);
  subsystem_base = nebisv3::nsubs;

  rdcmnt();
  if (!in_section("MAP:")) stop({"Unexpected end of node mapping"}, kName, kMode);

  ListReader r(fnames::iunit);
  integer ss = 0;
  integer nn = 0;
  r >> ss >> nn;
  check_read(r, "Error reading map file", kName, kMode);
  nebisv3::ss_ref_style = (ss == 0 && nn > 0) ? "NEW" : "OLD";
  if (ss < 0 || ss > int2::nmat) stop({"Out of range subsystem #", ss}, kName, kMode);
  if (nn < 0) stop({"Negative number of nodes: ", nn}, kName, kMode);
  // The instance takes the entries p - 1 .. p + nn of the node map, and its
  // nodes' subsystems the entries 1 .. nn of testss.
  if (p + nn > node_room || nn > nebisv3::testss.size())
    stop({"Node map of the page instance does not fit the node map table (ND21):", nn,
          std::string_view(" nodes from entry"), page_base},
         kName, kMode);
  for (integer j = 1; j <= nn; ++j) r >> nebisv3::node(p + j);
  check_read(r, "Error reading map file", kName, kMode);

  if (karvo_invalid_nodes(static_cast<integer>(p + 1), static_cast<integer>(p + nn), ndde::nd1))
    stop({"Errors occurred in PAGES section of map file"}, kName, kMode);

  nebisv3::node(p - 1) = ss;
  nebisv3::nnode = static_cast<integer>(p + nn);
  if (nebisv3::ss_ref_style == "OLD") return;

  // Per-node subsystems: the second node-map line.
  rdcmnt();
  ListReader r2(fnames::iunit);
  integer a = 0;
  integer b = 0;
  r2 >> a >> b;
  for (integer j = 1; j <= nn; ++j) r2 >> nebisv3::testss(j);
  check_read(r2, "Error reading Subsystem information in map file", kName, kMode);
  if (b < 0 || b > int2::nmat) stop({"Out of range # of subsystems in map file", b}, kName, kMode);
  std::vector<char> seen(static_cast<std::size_t>(int2::nmat) + 1, 0);
  integer distinct = 0;
  for (integer j = 1; j <= nn; ++j) {
    const integer t = nebisv3::testss(j);
    if (t < 0 || t > int2::nmat) stop({"Out of range subsystem # in map file", t}, kName, kMode);
    if (seen[static_cast<std::size_t>(t)] == 0) {
      seen[static_cast<std::size_t>(t)] = 1;
      ++distinct;
    }
  }
  if (distinct != b) stop({"Incorrect subsystem count in map file", b}, kName, kMode);
  if (a == 0) a = b;
  // The instance's local subsystems take the entries base + 1 .. base + a
  // of the subsystem map.
  if (a < 0 || std::int64_t{subsystem_base} + a > usable(ndde::nd7, nebisv3::subs.size()))
    stop({"Invalid # of subsystem map entries in map file: ", a}, kName, kMode);
  nebisv3::nsubs = subsystem_base + a;
}

// Numbering routines.

integer karvo_nodenum(const integer& base, const integer& local) {
  if (local < 0) stop({"Negative node number encountered"}, "NODENUM", 1);
  if (base == 0) return local;
  // The page instance at base owns the entries base + 1 .. nnode (it is the
  // last one entered); its ground entry is base itself.
  const std::int64_t pos = std::int64_t{base} + local;
  const std::int64_t last = usable(nebisv3::nnode, usable(ndde::nd21, nebisv3::node.size()));
  if (base < 0 || pos > last)
    stop({"Local node #", local, std::string_view(" is not a node of its page instance (node map base"), base,
          std::string_view(")")},
         "NODENUM", 1);
  return nebisv3::node(pos);
}

integer karvo_ssnum(const integer& base, const integer& local) {
  if (fnames::tnam.is_blank()) {
    int2::nmat = 1;
    return 1;
  }
  integer ss = 0;
  if (nebisv3::ss_ref_style == "OLD") {
    // The page instance's subsystem stands just before its ground entry.
    if (base < 2 || base > usable(ndde::nd21, nebisv3::node.size()))
      stop({"Subsystem of local node #", local, std::string_view(" requested without a page instance (node map base"),
            base, std::string_view(")")},
           "SSNUM", 1);
    ss = nebisv3::node(base - 1);
  } else if (nebisv3::ss_ref_style == "NEW") {
    const std::int64_t count =
        base > 0 ? std::int64_t{nebisv3::nnode} - base : usable(ndde::nd21, nebisv3::testss.size());
    if (local < 1 || local > count || local > nebisv3::testss.size())
      stop({"Local node #", local, std::string_view(" has no subsystem in the node map of its page instance")},
           "SSNUM", 1);
    ss = nebisv3::testss(local);
  } else {
    stop({"Subsystem of local node #", local, std::string_view(" requested before the first MAP: line")}, "SSNUM",
         1);
  }
  karvo_checkssn(ss);
  return ss;
}

void karvo_checkssn(const integer& ss) {
  if (ss > int2::nmat) {
    say({"Subsystem # ", ss, std::string_view(" is > max. subsystems to be used")});
    stop({"Check for missmatches in mapfile and datafiles"}, "CHECKSSN", 1);
  }
  if (ss == 0) {
    say({"Zero subsystem # encountered"});
    stop({"Check for missmatch between map file and datafile"}, "CHECKSSN", 1);
  }
  if (ss < 0) stop({"Negative subsystem # encountered"}, "CHECKSSN", 1);
}

void karvo_node(const integer& base, const integer& local, integer& global) {
  global = karvo_nodenum(base, local);
  if (global > ndde::nd1)
    stop({"Branch node ", local, std::string_view("=>"), global, std::string_view("is > "), ndde::nd1}, "KARVO_NODE",
         1);
  if (base > 0 && local > 0) {
    const integer ss = karvo_ssnum(base, local);
    // The node must be a row of its subsystem's matrices. Until "SUBSYSDIM:"
    // has been read no subsystem has any, and a node recorded in e_s0::mbus
    // would send the network solution into matrices that do not exist.
    if (global > e_s0::ss_matrix_size(ss)) {
      if (!e_s0::gm.allocated() && !e_s0::ss.allocated())
        stop({"Node ", global, std::string_view(" of subsystem "), ss,
              std::string_view(" has no matrices: no SUBSYSDIM: section came before it")},
             "KARVO_NODE", 1);
      stop({"Node ", global, std::string_view(" of subsystem "), ss, std::string_view(" is beyond its size"),
            e_s0::ss_matrix_size(ss), std::string_view(" in SUBSYSDIM:")},
           "KARVO_NODE", 1);
    }
    if (e_s0::mbus(ss) < global) e_s0::mbus(ss) = global;
  }
}

// "SUBSYSDIM:"

void karvo_readsubsysdim() {
  constexpr std::string_view kName = "READSSDIM";
  rdcmnt();
  if (!in_section("SUBSYSDIM:")) stop({"Unexpected end of subsystem mapping"}, kName, 2);
  ListReader r(fnames::iunit);
  integer n = 0;
  r >> n;
  check_read(r, "Error reading SUBSYSDIM information in map file", kName, 2);
  if (n < 0 || n > usable(ndde::nd2, e_s0::ssdim.size()))
    stop({"Invalid number of subsystems specified: ", n}, kName, 2);
  for (integer i = 1; i <= n; ++i) r >> e_s0::ssdim(i);
  check_read(r, "Error reading SUBSYSDIM information in map file", kName, 2);
  bool bad = false;
  for (integer i = 1; i <= n; ++i) {
    const integer d = e_s0::ssdim(i);
    if (d < 0 || d > ndde::nd1) {
      say({"Subsystem dimension size is out of range: ", d});
      bad = true;
    }
  }
  if (bad) stop({"Errors occurred in SUBSYSDIM section of map file"}, kName, 2);
  rdcmnt();
}

// "SUBS:"

void karvo_setsubs() {
  constexpr std::string_view kName = "SETSUBS";
  rdcmnt();
  if (!in_section("SUBS:")) stop({"Unexpected end of subsystem mapping"}, kName, 2);
  ListReader r(fnames::iunit);
  integer n = 0;
  r >> n;
  check_read(r, "Error reading Subsystem information in map file", kName, 2);
  if (n < 0 || n > usable(ndde::nd7, nebisv3::subs.size()))
    stop({"Invalid # of local subsystems: ", n}, kName, 2);
  for (integer i = 1; i <= n; ++i) r >> nebisv3::subs(i);
  check_read(r, "Error reading Subsystem information in map file", kName, 2);
  bool bad = false;
  for (integer i = 1; i <= n; ++i) {
    const integer s = nebisv3::subs(i);
    if (s < 0 || s > n) {
      say({"Invalid local subsystem number: ", s});
      bad = true;
    }
  }
  if (bad) stop({"Errors occurred in SUBS section of map file"}, kName, 2);
  rdcmnt();
}

// "RADIOLINKS:"

void karvo_setradio() {
  constexpr std::string_view kName = "SET_RADIO";
  std::int64_t f = 0;
  rdcmnt();
  if (!in_section("RADIOLINKS:")) stop({"Unexpected end of radio link mapping"}, kName, 2);
  const std::int64_t room = usable(ndde::nd38, radiolinks::txrx.size());
  do {
    ListReader r(fnames::iunit);
    integer n = 0;
    r >> n;
    check_read(r, "Error reading radio link information in map file", kName, 2);
    if (n < 0 || f + n > room) stop({"Invalid # of wireless radio links: ", n}, kName, 2);
    for (integer k = 1; k <= n; ++k) r >> radiolinks::txrx(f + k);
    check_read(r, "Error reading radio link information in map file", kName, 2);
    bool bad = false;
    for (integer k = 1; k <= n; ++k) {
      const integer index = radiolinks::txrx(f + k);
      if (index < 1 || index > usable(ndde::nd37, radiolinks::tx.size())) {
        say({"Invalid wireless radio link index: ", index});
        bad = true;
      }
    }
    if (bad) stop({"Errors occurred in RADIOLINKS section of mapfile"}, kName, 2);
    f += n;
    rdcmnt();
  } while (in_section("RADIOLINKS:"));
}

// Page storage presets.

namespace {

template <class T>
void preset(FArray<T, 1>& table, std::int64_t limit, std::string_view kind) {
  ListReader r(fnames::iunit);
  integer i = 0;
  T value{};
  r >> i >> value;
  check_read(r, "Error while reading data", "RDSTOX", 1);
  if (i < 1 || i > usable(limit, table.size())) {
    say({kind, std::string_view(" Dimension out of bounds in MAP file")});
    karvo_quit("RDSTOX", 0);
  }
  // A "/" before the value leaves the entry as it was.
  if (!r.slash()) {
    table(i) = value;
  }
}

}  // namespace

void karvo_rdstox() {
  while (true) {
    rdcmnt();
    if (in_section("STOL:")) {
      preset(nebisv3::stol, ndde::nd23, "STOL");
    } else if (in_section("STOI:")) {
      preset(nebisv3::stoi, ndde::nd24, "STOI");
    } else if (in_section("STOF:")) {
      preset(nebisv3::stof, ndde::nd25, "STOF");
    } else if (in_section("STOC:")) {
      preset(nebisv3::stoc, ndde::nd26, "STOC");
    } else {
      return;
    }
  }
}

// Control values and their per-instance index lists.

void karvo_rdcxmapping() {
  constexpr std::string_view kName = "RDCXMAPPING";
  std::int64_t f = 0;
  const std::int64_t cx_room = usable(ndde::nd16, nebisv3::cx.size());
  const std::int64_t map_room = usable(ndde::nd17, nebisv3::cxmap.size());
  while (true) {
    rdcmnt();
    if (in_section("CX:")) {
      ListReader r(fnames::iunit);
      integer i = 0;
      real value = 0.0;
      r >> i >> value;
      check_read(r, "Error while reading data", kName, 1);
      if (i < 1 || i > cx_room) stop({"CX Dimension out of bounds in MAP file"}, kName, 0);
      if (!r.slash()) nebisv3::cx(i) = value;
    } else if (in_section("CXMAP:")) {
      integer n = 0;
      {
        ListReader r(fnames::iunit);
        r >> n;
        check_read(r, "Error while reading data", kName, 1);
      }
      if (n < 1 || n > map_room - f) stop({"CXMAP Dimension out of bounds in MAP file"}, kName, 0);
      // Read the line again from its start: the count, then the indices.
      unit(fnames::iunit).backspace();
      ListReader r(fnames::iunit);
      integer again = 0;
      r >> again;
      for (integer k = 1; k <= n; ++k) r >> nebisv3::cxmap(f + k);
      check_read(r, "Error while reading data", kName, 1);
      bool bad = false;
      for (integer k = 1; k <= n; ++k) {
        const integer index = nebisv3::cxmap(f + k);
        if (index < 1 || index > cx_room) {
          say({"Invalid control value index in CXMAP: ", index});
          bad = true;
        }
      }
      if (bad) stop({"CXMAP indices must lie in 1 ..", ndde::nd16, std::string_view(" (ND16)")}, kName, 0);
      f += n;
    } else {
      return;
    }
  }
}

// Output channels of the non-last runs of a multiple run.

void karvo_rdmpgb() {
  constexpr std::string_view kName = "RDMPGB";
  rdcmnt();
  if (!in_section("MPGBS:")) return;
  ListReader r(fnames::iunit);
  integer m = 0;
  r >> m;
  check_read(r, "Error while reading data", kName, 1);
  if (m < 0 || m > usable(ndde::nd13, outppp::mpgbi.size()))
    stop({"Invalid # of output channels in MPGBS: ", m, std::string_view(" (at most"), ndde::nd13,
          std::string_view(")")},
         kName, 1);
  outppp::mplt = m;
  for (integer k = 1; k <= m; ++k) r >> outppp::mpgbi(k);
  check_read(r, "Error while reading data", kName, 1);
  bool bad = false;
  const std::int64_t channels = usable(outppp::jplt, usable(ndde::nd13, e_s4::pgb.size()));
  for (integer k = 1; k <= m; ++k) {
    const integer c = outppp::mpgbi(k);
    if (c < 1 || c > channels) {
      say({"Invalid output channel index in MPGBS: ", c});
      bad = true;
    }
  }
  if (bad) {
    outppp::mplt = 0;
    stop({"Output channel indices must lie in 1 ..", static_cast<integer>(channels)}, kName, 1);
  }
}

// Output channel names.

void karvo_rdpgblist() {
  constexpr std::string_view kName = "RDPGBLIST";
  rdcmnt();
  const integer n = outppp::jplt;
  const std::string count = std::to_string(n);
  const std::string expected =
      "PGBList: expected " + count + " channel names (PGBS = " + count + "), found the section line: ";
  if (!in_section("PGBList:")) {
    // A keyword where the first name should stand.
    if (n > 0) stop({std::string_view(expected + std::string(fnames::dumlin.trim()))}, kName, 1);
    return;
  }
  if (n > outppp::pgbname.size())
    stop({"More output channels than channel names can hold:", n, std::string_view(" >"),
          static_cast<integer>(outppp::pgbname.size())},
         kName, 1);
  for (integer k = 1; k <= n; ++k) {
    FStr<200>& name = outppp::pgbname(k);
    check_read(fread(fnames::iunit, "(A)", {name}), "Error while reading data", kName, 1);
    // Too few names: the reader has reached the next section.
    if (map_keyword_line(name.view())) stop({std::string_view(expected + std::string(name.trim()))}, kName, 1);
  }
  // The section ends with its names: a further data line is one name too
  // many (and would otherwise be met again by every later call).
  rdcmnt();
  if (in_section("PGBList:")) {
    FStr<200> line;
    check_read(fread(fnames::iunit, "(A)", {line}), "Error while reading data", kName, 1);
    stop({std::string_view("PGBList: more channel names than PGBS = " + count + ": " + std::string(line.trim()))}, kName, 1);
  }
}

}  // namespace karvo
