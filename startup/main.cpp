// The start-up layer: the command line, the choice between front-end mode,
// standalone mode and no run, the locale option, the front-end link with
// its exit handshake, the abnormal-stop point, the exit line and the exit
// status.
#include <strings.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/abnormal_stop.h"
#include "engine/base/types.h"
#include "engine/base/units.h"
#include "engine/link/exchange.h"
#include "engine/run/catalog.h"
#include "engine/run/karvo.h"

namespace karvo {

namespace {

// Start-up globals.
const char* szProgramName = "";
logical bVersion4 = false;
logical bStandalone = false;
logical bGUI = false;
char szHost[128] = {};
integer iPort = 0;

constexpr std::size_t kHostMax = sizeof szHost - 1;  // 127 characters
constexpr std::size_t kLocaleMax = 99;

bool option(const char* word, const char* name) { return strcasecmp(word, name) == 0; }

// The standard text-to-integer conversion: optional blanks and a sign,
// then digits; anything else ends the number (no digits give 0). Values
// beyond 32 bits saturate instead of overflowing.
std::int32_t text_to_integer(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  std::int64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    if (v > INT32_MAX + std::int64_t{1}) v = INT32_MAX + std::int64_t{1};
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<std::int32_t>(v);
}

// Console lines of the start-up layer go through unit 6, like every other
// console line of the engine, so that they keep their order.
void console(std::string_view text) { unit(6).write_text(text); }

void flush_all() {
  unit(6).flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

// The process exit code of a status: an exit code keeps only 8 bits, so a
// status outside 0..255 (2000 + n) would reach the parent cut, possibly as
// 0; such a status exits with 255.
int exit_code(integer status) { return status >= 0 && status <= 255 ? status : 255; }

}  // namespace

// The locale option (front-end mode). False when the locale named is
// longer than its field; the start is then refused.
bool setTheLocale(int argc, char** argv) {
  const char* now = std::setlocale(LC_ALL, nullptr);
  console(std::string("Current locale = ") + (now != nullptr ? now : "") + "\n");
  for (int k = 1; k < argc; ++k) {
    const char* w = argv[k];
    if (w[0] == '\0' || std::strncmp(w, "locale=", 7) != 0) continue;
    const char* name = w + 7;
    if (name[0] == '\0') return true;
    if (std::strlen(name) > kLocaleMax) {
      std::fprintf(stderr, "Locale name is longer than %zu characters: %s\n", kLocaleMax, name);
      return false;
    }
    console(std::string("Requested locale = ") + name + "\n");
    const char* set = std::setlocale(LC_ALL, name);
    if (set != nullptr) {
      console(std::string("Current locale = ") + set + "\n");
    } else {
      flush_all();
      std::fprintf(stderr, "Warning: Unable to change the locale.\n");
    }
    return true;
  }
  return true;
}

// The front-end start: locale, catalogue, link, engine, exit handshake.
integer KarvoV4(int argc, char** argv) {
  integer status = 0;
  if (!setTheLocale(argc, argv)) return 1;
  catKARVO = new Catalog(msg_karvo);
  exNEBIS = new Exchange();
  const auto port = static_cast<std::uint16_t>(iPort);
  if (!exNEBIS->Connect(szHost, port)) {
    const int error = exNEBIS->connect_error() != 0 ? exNEBIS->connect_error() : errno;
    flush_all();
    errno = error;
    std::perror(szProgramName);
    std::fprintf(stderr, "Failed to connect to %s:%hu\n", szHost, port);
    delete exNEBIS;
    exNEBIS = nullptr;
    status = 1;
  } else {
    // The abnormal-stop point: a data error or an abnormal termination
    // under the front end unwinds the whole engine to here with its status.
    try {
      karvo(bVersion4, bGUI, szHost, iPort);
      status = 0;
    } catch (const AbnormalStop& stop) {
      status = stop.status;
    }
  }
  flush_all();
  if (exNEBIS != nullptr) {
    // Exit handshake: -999 out, then every answer is read and dropped
    // until the front end's -999 (or the link fails).
    *exNEBIS << -999;
    exNEBIS->SendMsg();
    while (exNEBIS->RecvMsg(true)) {
      int code = 0;
      *exNEBIS >> code;
      if (code == -999) break;
    }
    delete exNEBIS;
    exNEBIS = nullptr;
  }
  delete catKARVO;
  catKARVO = nullptr;
  return status;
}

// The standalone start: no catalogue, no link, no abnormal-stop point; the
// engine entry catches its own abnormal stops.
integer KarvoV2(int, char**) { return karvo(bVersion4, bGUI, szHost, iPort); }

}  // namespace karvo

int main(int argc, char** argv) {
  using namespace karvo;
  // A write beyond the file-size limit fails like any other write and is
  // reported as a write error, rather than killing the process without a
  // word.
  std::signal(SIGXFSZ, SIG_IGN);
  szProgramName = argv[0];
  int p = 1;
  if (argc > 1 && option(argv[1], "-v4")) {
    bVersion4 = true;
    p = 2;
  }
  if (p < argc && option(argv[p], "-v3")) {
    bVersion4 = false;
    ++p;
  }
  if (p < argc && option(argv[p], "-v2")) {
    bVersion4 = false;
    ++p;
  }
  if (p < argc && option(argv[p], "-startup:alone")) {
    bStandalone = true;
    ++p;
  }
  integer status = 0;
  bool refused = false;
  if (p + 1 < argc) {
    const std::int32_t port = text_to_integer(argv[p + 1]);
    if (port != 0) {
      if (std::strlen(argv[p]) > kHostMax) {
        std::fprintf(stderr, "Host name is longer than %zu characters: %s\n", kHostMax, argv[p]);
        refused = true;
        status = 1;
      } else {
        std::strcpy(szHost, argv[p]);
        iPort = static_cast<integer>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(port)));
        bGUI = true;
      }
    }
  }
  if (!refused) {
    if (bGUI && bVersion4) {
      status = KarvoV4(argc, argv);
    } else if (bGUI) {
      console(std::string(szProgramName) + " exiting. Incompatible KARVO library. ");
      status = 0;
    } else if (bStandalone) {
      status = KarvoV2(argc, argv);
    }
  }
  if (bVersion4) console(std::string(szProgramName) + " exiting.  Status code = " + std::to_string(status) + "\n");
  flush_all();
  return exit_code(status);
}
