// Fuzz target: the line reader, the word rules, free-format reading and the
// fixed-format reads, on a file that may include a second one.
//
// Input: a first line, the program, whose characters choose how each data
// line that the line reader stops at is read (one read kind per character,
// taken in turn); then the main file "main.dta", the file mark and the
// included file "inc.dta" (named on an "INCLUDE" line of the main file).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>

#include "engine/base/format.h"
#include "engine/base/fstr.h"
#include "engine/base/run_state.h"
#include "engine/input/input_support.h"
#include "engine/input/linereader.h"
#include "engine/input/listread.h"
#include "engine/storage/modules.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace karvo;

// A free-format list of every item kind from the current file.
void read_mixed() {
  integer i = 0;
  real x = 0;
  logical l = false;
  FStr<8> t;
  complex z;
  std::string s;
  ListReader r(fnames::iunit);
  r >> i >> x >> l >> t >> z >> s;
}

// One read of the data line the line reader stopped at; every kind takes
// at least that line, so the loop always advances.
void read_data_line(char kind) {
  const integer u = fnames::iunit;
  switch (static_cast<unsigned char>(kind) % 12) {
    case 0:
      read_mixed();
      break;
    case 1: {
      real v[5] = {};
      ListReader r(u);
      r >> std::span<real>(v);
      break;
    }
    case 2: {
      integer v[4] = {};
      FStr<3> a;
      ListReader r(u);
      r >> std::span<integer>(v) >> a;
      break;
    }
    case 3: {
      // A stored line, read again item by item.
      FStr<72> line;
      fread(u, "(A72)", {line});
      integer i = 0;
      real x = 0;
      FStr<20> t;
      logical l = false;
      ListReader r(line);
      r >> t >> i >> x >> l;
      complex z;
      ListReader c(line);
      c >> z >> z;
      // The values read go through the writers of reports and channel
      // files: every item kind, fields too narrow for them included.
      fformat("(A,1X,I5,1X,I3.2,1X,F10.3,1X,E12.4E3,1X,G23.14,1X,G9.2,1X,L2,1X,A8)", {t.view(), i, i, x, x, x, x, l, t.view()});
      fformat("(G23.15E3,2(1X,F4.1),T40,E8.1,/,1X,'x''y',2X,G12.5E1)", {x, z, x, z.real()});
      (void)free_format({i, x, l, z, t.view()});
      {
        RowFormat row("(G23.14,10(1X,G23.14))");
        const real values[3] = {x, z.real(), z.imag()};
        (void)row.format(values);
      }
      break;
    }
    case 4: {
      FStr<72> line;
      fread(u, "(A72)", {line});
      const FStr<72> w1 = karvo_firstwrd(line.view());
      const FStr<72> w2 = karvo_secondwrd(line.view());
      (void)karvo_commentline(line, w1);
      (void)karvo_sectname(w2.view());
      (void)karvo_inclname(line.view());
      FStr<72> name;
      karvo_getfname(line.view(), name);
      (void)input_support::value_present(line);
      integer n = 0;
      real x = 0;
      (void)parse_integer(w1.trim(), n);
      (void)parse_real(w2.trim(), x);
      break;
    }
    case 5: {
      integer i = 0;
      real a = 0, b = 0, c = 0;
      FStr<8> t;
      fread(u, "(I5,F10.3,E12.4,G12.5,A8)", {i, a, b, c, t});
      break;
    }
    case 6: {
      integer v[6] = {};
      std::string s;
      fread(u, "(3I3,3X,I4,/,2(I2,1X),A)", {std::span<integer>(v), s});
      break;
    }
    case 7: {
      integer flags[255] = {};
      fread(u, "(255I1)", {std::span<integer>(flags)});
      break;
    }
    case 8: {
      FStr<255> line;
      std::string whole;
      fread(u, "(A255)", {line});
      fread_text(line.view(), "(A)", {whole});
      integer a = 0, b = 0;
      FStr<34> t;
      fread_text(whole, "( A34 )", {t});
      fread_text(whole, "(  I6 )", {a});
      fread_text(whole, "(I3,T10,I3)", {a, b});
      break;
    }
    case 9:
      karvo_skipcmnt(u);
      {
        FStr<72> line;
        fread(u, "(A72)", {line});
      }
      break;
    case 10:
      karvo_nextkey();
      break;
    default: {
      std::string s;
      FStr<72> t;
      ListReader r(u);
      r >> s >> t >> s;
      break;
    }
  }
}

void read_file(std::string_view program) {
  fnames::iunit = 49;
  // A program that begins with "#" echoes every line the reader takes.
  options::echo = !program.empty() && program.front() == '#' ? 1 : 0;
  fnames::filename = "main.dta";
  karvo_openfile();
  std::size_t k = 0;
  // Every turn takes at least one line, or ends the input; the bound only
  // guards the harness against a reader that would not advance.
  for (int turn = 0; turn < 100000; ++turn) {
    rdcmnt();
    const FStr<72>& s = fnames::section;
    if (s == "ENDCASE:" || s == "ENDFILE:") return;
    if (fnames::iunit < 50) return;
    if (!input_support::at_data_line()) {
      // A keyword line (an included file is open now): the data line
      // carries the search on; "GOTO:" lines search for a section.
      if (s == "GOTO:") {
        fnames::section = karvo_secondwrd(fnames::dumlin.view());
        karvo_gotosection();
      }
      continue;
    }
    const char kind = program.empty() ? '0' : program[k++ % program.size()];
    read_data_line(kind);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  const std::string program(in.substr(0, std::min<std::size_t>(nl == std::string_view::npos ? in.size() : nl, 16)));
  const std::size_t body = nl == std::string_view::npos ? in.size() : nl + 1;
  const auto parts = karvo::fuzz::split(data + body, size - body, 2);
  karvo::fuzz::Session session;
  session.file("main.dta", parts[0]);
  session.file("inc.dta", parts[1]);
  session.run([&] { read_file(program); });
  return 0;
}
