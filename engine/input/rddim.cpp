// The "DIMENSIONS:" section, the case pre-scan of the first run, the
// dimension check and the dimension report.
#include <cstdint>
#include <limits>
#include <string>

#include "engine/base/format.h"
#include "engine/base/report.h"
#include "engine/base/run_state.h"
#include "engine/base/units.h"
#include "engine/input/input_support.h"
#include "engine/input/line_input.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/input/readdata.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/matrices.h"
#include "engine/storage/modules.h"

namespace karvo {

namespace {

using Line = FStr<72>;
using input_support::at_data_line;
using input_support::classify;
using input_support::LineKind;

struct DimKey {
  const char* key;
  int n;         // dimension number
  int headroom;  // added on a data start
};

// The keys of the section with their dimension numbers; "HARM_N" is read
// and ignored (n = 0).
constexpr DimKey kKeys[] = {
    {"NODES", 1, 0},          {"SUBSYS", 2, 0},         {"WINDINGS", 3, 0},        {"TRAFOS", 4, 0},
    {"MAXMODES", 5, 0},       {"TLINES", 6, 0},         {"SUBSYSPAGE", 7, 0},      {"MAXPOLES", 8, 0},
    {"UMEC", 9, 0},           {"STOR", 10, 10000},      {"VARS", 11, 0},           {"CONS", 12, 0},
    {"PGBS", 13, 0},          {"BRANCHES", 15, 0},      {"CX", 16, 0},             {"CXMAP", 17, 0},
    {"SPARSITY", 19, 0},      {"NNODES", 21, 0},        {"NPAGES", 22, 0},         {"STOL", 23, 0},
    {"STOI", 24, 0},          {"STOF", 25, 0},          {"STOC", 26, 0},           {"STORL", 27, 1000},
    {"STORI", 28, 1000},      {"STORF", 29, 1000},      {"STORC", 30, 1000},       {"TRAVWAVES", 31, 0},
    {"TRANSFORMS", 32, 0},    {"TRANSPOLES", 33, 0},    {"ATTPOLES", 34, 0},       {"SURGEPOLES", 35, 0},
    {"NUMMODES", 36, 0},      {"TX", 37, 0},            {"TXRX", 38, 0},           {"TLINES-PH", 41, 0},
    {"NUMMODES-PH", 42, 0},   {"MAXMODES-PH", 43, 0},   {"TRAVWAVES-PH", 44, 0},   {"PROP-PH", 45, 0},
    {"HSERC-PH", 46, 0},      {"YCSERC-PH", 47, 0},     {"XHK-PH", 48, 0},         {"MAXPOLES-PH", 49, 0},
    {"STXFRL", 51, 100},      {"STXFRI", 52, 100},      {"TLINES-MFDTD", 53, 0},   {"NUMMODES-MFDTD", 54, 0},
    {"MAXMODES-MFDTD", 55, 0}, {"MAXPOLES-MFDTD", 56, 0}, {"MAXINC-MFDTD", 57, 0}, {"TLINES-TOTAL", 58, 0},
    {"STXFRF", 59, 100},      {"STXFRC", 60, 100},      {"RTCL", 61, 1000},        {"RTCI", 62, 1000},
    {"RTCF", 63, 1000},       {"RTCC", 64, 1000},       {"HARM_N", 0, 0},
};

const DimKey* find_key(const Line& key) {
  for (const DimKey& k : kKeys)
    if (key == k.key) return &k;
  return nullptr;
}

[[noreturn]] void stop(std::initializer_list<FValue> message, const integer& mode) {
  say(message);
  karvo_quit("RDDIM", mode);
}

// Reads the data line that the line reader left current (72 columns).
Line read_line() {
  Line line;
  const ReadStatus s = fread(fnames::iunit, "(A72)", {line});
  if (s == ReadStatus::kError) stop({"Error while reading map file", fnames::tnam.view()}, 2);
  if (s != ReadStatus::kOk) stop({"End_Of_File reached while reading map file"}, 2);
  return line;
}

constexpr std::int64_t kIntegerMax = std::numeric_limits<integer>::max();

// One data line of the section.
void dimension_line(const Line& line, bool data_start) {
  const Line key = karvo_firstwrd(line.view());
  const Line rhs = karvo_rhs72str(line.view());
  // A field that holds no value ("/" or a comma first) is as empty as a
  // blank one.
  if (rhs.is_blank() || !input_support::value_present(rhs)) stop({"Empty dimension for ", key.view()}, 2);
  integer v = 0;
  ListReader r(rhs);
  r >> v;
  if (!r.ok()) stop({"Error while reading map file", fnames::tnam.view()}, 2);
  if (v < 0) stop({"Negative dimesion ", v, " for ", key.view()}, 2);

  const DimKey* k = find_key(key);
  if (k == nullptr) {
    karvo_warn(0, 0, 1, "Unknown Dimension in map/snap file");
    say({"WARNING: Unknown dimension: ", key.view()});
    say({"or in-line data in map file: ", fnames::tnam.view()});
    say({"Continuing reading map file"});
    return;
  }
  if (k->n == 0) return;  // "HARM_N"
  // Sizes derived from the value are computed in 64 bits and refused when
  // they leave the 32-bit range of the dimension table.
  std::int64_t value = v;
  if (k->n == 1) {
    const std::int64_t sparsity = value * (value - 1) / 2 + 1;
    if (sparsity > kIntegerMax) stop({"Dimension too large for ", key.view()}, 2);
    ndde::e_ndim(1) = v;
    ndde::e_ndim(19) = static_cast<integer>(sparsity);
    return;
  }
  if (data_start) value += k->headroom;
  if (value > kIntegerMax) stop({"Dimension too large for ", key.view()}, 2);
  ndde::e_ndim(k->n) = static_cast<integer>(value);
}

bool line_section() { return fnames::section == "TLINES:" || fnames::section == "GLOBAL_TLINES:"; }

// The data lines that follow a "MAP:" line (its node map) are passed over
// before its data file is opened, as the case input driver reads them, so
// that the data file is entered with the line after them, a keyword line,
// next in the file below: a line section that ends with its data file then
// steps back onto that keyword, never onto the "MAP:" line itself.
void pass_node_map_lines() {
  while (true) {
    std::string record;
    Unit& u = unit(fnames::iunit);
    if (!u.read_record(record)) {
      if (u.read_failed()) stop({"Error while reading map file", fnames::tnam.view()}, 2);
      stop({"End_Of_File reached while reading map file"}, 2);
    }
    const Line line(record);
    if (options::echo != 0) say({line.view()});
    fnames::dumlin = line;
    const LineKind kind = classify(line);
    if (kind == LineKind::kKeyword) {
      u.backspace();
      return;
    }
  }
}

// The line sizing pre-scan of one line section, with a positive time step:
// a case without "TIME_STEP" is sized with the default time step that the
// "PARAMETERS:" reader will fall back to, and the time step is then left
// undefined again for that reader.
void size_lines() {
  const real saved = e_s1::delt;
  if (e_s1::delt <= 0.0) e_s1::delt = 5.0e-5;
  sctline();
  e_s1::delt = saved;
}

// "TIME_STEP" line of "PARAMETERS:".
void prescan_parameter_line(const Line& line) {
  if (!(karvo_firstwrd(line.view()) == "TIME_STEP")) return;
  ListReader r(karvo_rhs72str(line.view()));
  r >> e_s1::delt;
  if (!r.ok() || e_s1::delt <= 0.0) stop({"ERROR: Undefined, Zero or Negative time-step"}, 1);
}

[[noreturn]] void misplaced_endcase() {
  say({"Missplaced ENDCASE: keyword in data file"});
  say({"Probably this should have been an ENDPAGE:"});
  karvo_quit("ENDCASE", 1);
}

// After the map file was reopened: its "DIMENSIONS:" section is passed over
// and the file is left after the "PARAMETERS:" keyword line that follows.
void position_at_parameters() {
  while (true) {
    rdcmnt();
    const bool data = at_data_line();
    if (fnames::section == "PARAMETERS:" && !data) return;
    if (fnames::section == "DIMENSIONS:") {
      if (data) read_line();
      continue;
    }
    say({"Expecting section PARAMETERS: in map/snap file."});
    say({"Instead found section: ", fnames::section.view()});
    karvo_quit("RDDIM", 2);
  }
}

// Walks the whole case once, from the "PARAMETERS:" keyword line that ended
// "DIMENSIONS:" to "ENDCASE:", for the time step and the line dimensions,
// then reopens the map file after its "PARAMETERS:" keyword line.
void case_prescan() {
  bool pending = false;  // the current section is dispatched without reading on
  while (true) {
    if (!pending) rdcmnt();
    pending = false;
    const bool data = at_data_line();
    if (fnames::section == "MAP:" && !data) {
      const Line name = fnames::filename;
      pass_node_map_lines();
      fnames::filename = name;
      input_support::open_data_file("RDDIM");
    } else if (line_section()) {
      if (data) {
        size_lines();
      } else {
        // Look at the first line of the section: a section without lines
        // leaves its following keyword current, to be dispatched as is.
        rdcmnt();
        pending = true;
      }
    } else if (fnames::section == "ENDFILE:" && !data) {
      karvo_closefile();
      fnames::section = "";
    } else if (fnames::section == "ENDCASE:" && !data) {
      // The map file is the bottom of the stack; an "ENDCASE" met in any
      // other file would reopen the map file above it.
      if (fnames::iunit != 50) misplaced_endcase();
      karvo_closefile();
      fnames::filename = fnames::inam.view();
      karvo_openfile();
      position_at_parameters();
      return;
    } else if (fnames::section == "PARAMETERS:" && data) {
      prescan_parameter_line(read_line());
    } else if (data) {
      read_line();
    }
  }
}

// The tables sized by the dimensions must fit the memory bound, checked
// before any is allocated; the key named is the one whose tables need the
// most.
void check_table_bytes() {
  const std::int64_t bytes = nd_table_bytes();
  const std::int64_t limit = table_byte_limit();
  if (bytes <= limit) return;
  const DimKey* largest = nullptr;
  std::int64_t largest_share = -1;
  for (const DimKey& k : kKeys) {
    if (k.n == 0 || ndde::e_ndim(k.n) == 0) continue;
    // NODES also sets the sparsity limit.
    const integer saved = ndde::e_ndim(k.n);
    const integer saved19 = ndde::e_ndim(19);
    ndde::e_ndim(k.n) = 0;
    if (k.n == 1) ndde::e_ndim(19) = 0;
    const std::int64_t share = bytes - nd_table_bytes();
    ndde::e_ndim(k.n) = saved;
    ndde::e_ndim(19) = saved19;
    if (share > largest_share) {
      largest_share = share;
      largest = &k;
    }
  }
  report_table_limit(largest != nullptr ? largest->key : "DIMENSIONS:", bytes, limit);
  karvo_quit("RDDIM", 2);
}

}  // namespace

void karvo_rddim() {
  for (int n = 1; n <= 70; ++n) ndde::e_ndim(n) = 0;
  ndde::e_ndim(9) = 5;
  int2::nmat = 0;
  e_warn::comp_id1 = 0;
  e_warn::comp_id2 = 0;
  const bool data_start = assorc::input == "DATA";

  rdcmnt();
  if (!(fnames::section == "DIMENSIONS:") || at_data_line())
    stop({"First section in map/snap file must be DIMENSIONS:"}, 2);
  while (true) {
    rdcmnt();
    if (!(fnames::section == "DIMENSIONS:")) break;
    if (!at_data_line()) continue;  // the keyword line repeated
    dimension_line(read_line(), data_start);
  }

  if (ndde::e_ndim(4) > 0 && ndde::e_ndim(3) <= 1) {
    karvo_warn(0, 0, 4, "WARNING: Detected inconsistency between the number of transformers");
    karvo_warn(0, 0, 0, "and the maximum number of windings per transformer.");
    karvo_warn(0, 0, 0, "The likely cause is an incorrect usage of the script directives");
    karvo_warn(0, 0, -1, "#TRANSFORMERS and #WINDINGS in custom models.");
  }

  // The pre-scan starts from the "PARAMETERS:" section that must follow;
  // without it the "PARAMETERS:" reader reports the section found instead.
  if (data_start && ctrl::mmm == 1 && fnames::section == "PARAMETERS:") case_prescan();
  // Later runs keep the line dimensions that the pre-scan of the first run
  // counted and sized the tables with: a line key that "DIMENSIONS:" states
  // must not make a later run ask for more than the first one allocated.
  if (data_start && ctrl::mmm > 1)
    for (int n : {5, 6, 8, 31, 32, 33, 34, 35, 36, 41, 42, 43, 44, 45, 46, 47, 48, 49, 53, 54, 55, 56, 57, 58})
      ndde::e_ndim(n) = ndde::nd(n);

  if (ctrl::mmm == 1) {
    check_table_bytes();
    integer status = 0;
    allocate_nd(status);
    if (status == 0) e_s0::allocate_ssdim_array(ndde::nd2, status);
    if (status != 0) stop({"Problems in dynamic allocation from data file"}, 1);
  }
  karvo_ndcheck();
  int2::nmat = ndde::e_ndim(2);
  outppp::jplt = ndde::e_ndim(13);
}

void karvo_ndcheck() {
  struct Check {
    int n;
    const char* message;
  };
  static constexpr Check kChecks[] = {
      {1, "ERROR: Insufficient # of nodes (ND1):"},
      {2, "ERROR: Insufficient # of subsystems (ND2):"},
      {3, "ERROR: Insufficient # of transformer windings (ND3):"},
      {4, "ERROR: Insufficient # of transformers (ND4):"},
      {5, "ERROR: Insufficient # of tline modes (ND5):"},
      {6, "ERROR: Insufficient # of tlines (ND6):"},
      {7, "ERROR: Insufficient # of Page Subsystems (ND7):"},
      {8, "ERROR: Insufficient # of tline poles (ND8):"},
      {10, "ERROR: Insufficient STOR array size (ND10):"},
      {11, "ERROR: Insufficient VAR array size (ND11):"},
      {12, "ERROR: Insufficient CON array size (ND12):"},
      {13, "ERROR: Insufficient PGB array size (ND13):"},
      {15, "ERROR: Insufficient # of branches (ND15):"},
      {16, "ERROR: Insufficient CX array size (ND16):"},
      {17, "ERROR: Insufficient CXMAP array size (ND17):"},
      {21, "ERROR: Insufficient # of NNODES (ND21):"},
      {22, "ERROR: Insufficient # of NPAGES (ND22):"},
      {23, "ERROR: Insufficient STOL array size (ND23):"},
      {24, "ERROR: Insufficient STOI array size (ND24):"},
      {25, "ERROR: Insufficient STOF array size (ND25):"},
      {26, "ERROR: Insufficient STOC array size (ND26):"},
      {27, "ERROR: Insufficient STORL array size (ND27):"},
      {28, "ERROR: Insufficient STORI array size (ND28):"},
      {29, "ERROR: Insufficient STORF array size (ND29):"},
      {30, "ERROR: Insufficient STORC array size (ND30):"},
      {31, "ERROR: Insufficient travelling wave buffers(ND31):"},
      {32, "ERROR: Insufficient tline transform terms (ND32):"},
      {33, "ERROR: Insufficient tline transform poles (ND33):"},
      {34, "ERROR: Insufficient tline attenuation poles(ND34):"},
      {35, "ERROR: Insufficient tline surge imp. poles(ND35):"},
      {36, "ERROR: Insufficient tline modal mode space(ND36):"},
      {37, "ERROR: Insufficient wireless transmitters(ND37):"},
      {38, nullptr},
      {41, "ERROR: Insufficient # of phase tlines (ND41):"},
      {42, "ERROR: Insufficient tline phase mode space(ND42):"},
      {43, "ERROR: Insufficient tline phase mode space(ND43):"},
      {44, "ERROR: Insufficient travelling wave buffers(ND44):"},
      {45, "ERROR: Insufficient propagation terms (ND45):"},
      {46, "ERROR: Insufficient HSERC terms (ND46):"},
      {47, "ERROR: Insufficient YCSERC terms (ND47):"},
      {48, "ERROR: Insufficient XHK terms (ND48):"},
      {49, "ERROR: Insufficient # OF POLE/ZEROES (ND49):"},
      {53, "ERROR: Insufficient # of MFDTD tlines (ND53):"},
      {54, "ERROR: Insufficient tline MFDTD mode space(ND54):"},
      {55, "ERROR: Insufficient tline MFDTD mode space(ND55):"},
      {56, "ERROR: Insufficient # OF POLE/ZEROES (ND56):"},
      {57, "ERROR: Insufficient MFDTD increment space (ND57):"},
      {61, "ERROR: Insufficient RTCL array size (ND61):"},
      {62, "ERROR: Insufficient RTCI array size (ND62):"},
      {63, "ERROR: Insufficient RTCF array size (ND63):"},
      {64, "ERROR: Insufficient RTCC array size (ND64):"},
      {51, "ERROR: Insufficient STXFRL array size (ND51):"},
      {52, "ERROR: Insufficient STXFRI array size (ND52):"},
      {59, "ERROR: Insufficient STXFRF array size (ND59):"},
      {60, "ERROR: Insufficient STXFRC array size (ND60):"},
  };
  bool failed = false;
  for (const Check& c : kChecks) {
    if (ndde::e_ndim(c.n) <= ndde::nd(c.n)) continue;
    if (c.n == 38) {
      say({"ERROR: Insufficient wireless"});
      say({"       transmitters and receivers (ND38):"});
    } else {
      say({c.message});
    }
    fwrite(kvoio::iout, "(' Required:',I5,';   Available:',I5)", {ndde::e_ndim(c.n), ndde::nd(c.n)});
    failed = true;
  }
  if (!failed) return;
  say({std::string(33, '^')});
  say({"NDCHECK: Report this problem. "});
  karvo_quit("NDCHECK", 2);
}

void karvo_writedim(const integer& unit_number) {
  struct Group {
    const char* heading;
    std::initializer_list<const char*> keys;
  };
  static const Group kGroups[] = {
      {"! ELECTRICAL SYSTEM DIMENSIONS",
       {"NODES", "SUBSYS", "WINDINGS", "TRAFOS", "SUBSYSPAGE", "UMEC", "BRANCHES", "SPARSITY"}},
      {"! CONTROL/SIGNALS DIMENSIONS",
       {"STOR", "VARS", "CONS", "PGBS", "CX", "CXMAP", "NNODES", "NPAGES", "STOL", "STOI", "STOF", "STOC", "STORL",
        "STORI", "STORF", "STORC", "TX", "TXRX", "RTCL", "RTCI", "RTCF", "RTCC", "STXFRL", "STXFRI", "STXFRF",
        "STXFRC"}},
      {"! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS",
       {"MAXMODES", "TLINES", "MAXPOLES", "TRAVWAVES", "TRANSFORMS", "TRANSPOLES", "ATTPOLES", "SURGEPOLES",
        "NUMMODES"}},
      {"! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS",
       {"TLINES-PH", "NUMMODES-PH", "MAXMODES-PH", "TRAVWAVES-PH", "PROP-PH", "HSERC-PH", "YCSERC-PH", "XHK-PH",
        "MAXPOLES-PH"}},
      {"! MFDTD TLINE DIMENSIONS",
       {"TLINES-MFDTD", "NUMMODES-MFDTD", "MAXMODES-MFDTD", "MAXPOLES-MFDTD", "MAXINC-MFDTD", "TLINES-TOTAL"}},
  };
  unit(unit_number).write_record("");
  write_free(unit_number, {std::string_view("DIMENSIONS:"), std::string_view("                Used       Available")});
  for (const Group& g : kGroups) {
    write_free(unit_number, {std::string_view(g.heading)});
    for (const char* key : g.keys) {
      // A blank, the key from column 2, "=" in column 24 and a blank.
      FStr<25> label;
      label.put(2, key);
      label.put(24, "=");
      const int n = find_key(Line(key))->n;
      fwrite(unit_number, "(A,T25,I8,T38,'   ',I8)", {label.view(), ndde::e_ndim(n), ndde::nd(n)});
    }
  }
  write_free(unit_number, {std::string_view(" ")});
}

}  // namespace karvo
