// The command line of the executable, run as a child process: which mode
// it chooses, what it prints, and the exit status it ends with.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_run.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_frontend.h"
#include "tests/support/temp_dir.h"

namespace karvo {
namespace {

const std::string& exe() {
  static const std::string path = case_executable("rlc");
  return path;
}

std::string status_line(int status) { return exe() + " exiting.  Status code = " + std::to_string(status) + "\n"; }

std::string incompatible() { return exe() + " exiting. Incompatible KARVO library. "; }

struct Case {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string out;  // the whole of standard output
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, ChoosesItsModeByTheFixedOrderOfTheWords) {
  const Case& c = GetParam();
  TempDir dir;
  const ChildResult r = run_child(exe(), c.args, dir.dir());
  ASSERT_TRUE(r.started && r.exited) << "timed out: " << r.timed_out << ", signal " << r.signal;
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.out, c.out);
}

// Words that run nothing, or refuse a front-end start without -v4; no
// front end is needed for any of them.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandLine,
    ::testing::Values(Case{"NoWords", {}, 0, ""},
                      Case{"PortZero", {"-v4", "host", "0"}, 0, status_line(0)},
                      Case{"PortNotANumber", {"-v4", "host", "abc"}, 0, status_line(0)},
                      Case{"V3ClearsV4", {"-v4", "-v3", "host", "5000"}, 0, incompatible()},
                      Case{"V2ClearsV4", {"-v4", "-v2", "host", "5000"}, 0, incompatible()},
                      Case{"V4CountsOnlyFirst", {"-v3", "-v4", "host", "5000"}, 0, ""},
                      Case{"HostAndPortBeforeStandalone", {"-startup:alone", "host", "5000"}, 0, incompatible()},
                      Case{"UpperCaseOptions", {"-V4", "-V3", "HOST", "5000"}, 0, incompatible()}),
    [](const auto& info) { return std::string(info.param.name); });

// A port on which nothing listens: bound, never listening.
class ClosedPort : public ::testing::Test {
 protected:
  FakeFrontEnd closed_{false};
  std::string port() const { return std::to_string(closed_.port()); }
};

TEST_F(ClosedPort, AFailedConnectionEndsWithStatusOne) {
  TempDir dir;
  const ChildResult r = run_child(exe(), {"-v4", "127.0.0.1", port()}, dir.dir());
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Current locale = C\n" + status_line(1));
  // Both report lines give the error of the connect.
  EXPECT_NE(r.err.find("Exchange Connect: Connection refused\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(exe() + ": Connection refused\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to connect to 127.0.0.1:" + port() + "\n"), std::string::npos) << r.err;
}

TEST_F(ClosedPort, TheLocaleWordStandsAfterThePort) {
  TempDir dir;
  struct LocaleCase {
    std::vector<std::string> words;
    std::string out;
  };
  const std::vector<LocaleCase> cases = {
      // An empty name changes nothing, and later locale words are not looked at.
      {{"locale=", "locale=C"}, "Current locale = C\n"},
      {{"locale=C"}, "Current locale = C\nRequested locale = C\nCurrent locale = C\n"},
      {{"other", "locale=POSIX"}, "Current locale = C\nRequested locale = POSIX\nCurrent locale = C\n"},
  };
  for (const LocaleCase& c : cases) {
    std::vector<std::string> args = {"-v4", "127.0.0.1", port()};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ChildResult r = run_child(exe(), args, dir.dir());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out + status_line(1)) << c.words.back();
  }
}

TEST_F(ClosedPort, AnUnknownLocaleIsWarnedAndTheStartGoesOn) {
  TempDir dir;
  const ChildResult r = run_child(exe(), {"-v4", "127.0.0.1", port(), "locale=xx_NO.such"}, dir.dir());
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.out, "Current locale = C\nRequested locale = xx_NO.such\n" + status_line(1));
  EXPECT_NE(r.err.find("Warning: Unable to change the locale.\n"), std::string::npos);
  EXPECT_NE(r.err.find("Failed to connect to"), std::string::npos);
}

TEST_F(ClosedPort, NamesLongerThanTheirFieldsAreRefused) {
  TempDir dir;
  // 127 characters still fit the host field (the name then fails to
  // resolve); 128 do not and are refused before any connection.
  const ChildResult fits = run_child(exe(), {"-v4", std::string(127, 'h'), port()}, dir.dir());
  ASSERT_TRUE(fits.exited);
  EXPECT_EQ(fits.exit_code, 1);
  EXPECT_NE(fits.err.find("Failed to connect to " + std::string(127, 'h') + ":"), std::string::npos);

  const ChildResult host = run_child(exe(), {"-v4", std::string(128, 'h'), port()}, dir.dir());
  ASSERT_TRUE(host.exited);
  EXPECT_EQ(host.exit_code, 1);
  EXPECT_EQ(host.out, status_line(1));
  EXPECT_NE(host.err.find("Host name is longer than 127 characters"), std::string::npos) << host.err;
  EXPECT_EQ(host.err.find("Failed to connect"), std::string::npos);

  const ChildResult locale =
      run_child(exe(), {"-v4", "127.0.0.1", port(), "locale=" + std::string(100, 'x')}, dir.dir());
  ASSERT_TRUE(locale.exited);
  EXPECT_EQ(locale.exit_code, 1);
  EXPECT_EQ(locale.out, "Current locale = C\n" + status_line(1));
  EXPECT_NE(locale.err.find("Locale name is longer than 99 characters"), std::string::npos) << locale.err;
  EXPECT_EQ(locale.err.find("Failed to connect"), std::string::npos);
}

// Standalone: the console dialog meets the end of its input, which ends
// the run abnormally; the status 2000 is printed whole, the exit code is 255.
TEST(Standalone, TheEndOfTheConsoleInputEndsTheDialog) {
  TempDir dir;
  const ChildResult r = run_child(exe(), {"-v4", "-startup:alone"}, dir.dir(), "0\n");
  ASSERT_TRUE(r.exited) << r.timed_out;
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("ERROR: The console input ended before the dialog was complete."), std::string::npos);
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KARVO by DIALOG"), std::string::npos);
  const std::string tail = status_line(2000);
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// Under a file-size limit the output channel file's write fails at the
// limit: the run reports it as every failed write and ends abnormally
// (status 2000, exit code 255), instead of being killed by SIGXFSZ.
TEST(Standalone, AWriteBeyondTheFileSizeLimitIsAWriteError) {
  TempDir dir;
  copy_case_files("rlc", {"rlc.map", "Station.dta", "Main.dta"}, dir.dir());
  // The output file takes about 14.7 KB, the console about 1 KB. The limit
  // is inherited by the child; the test process takes its own back at once.
  constexpr rlim_t kLimit = 8192;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_TRUE(saved.rlim_max == RLIM_INFINITY || saved.rlim_max > kLimit);
  rlimit limited = saved;
  limited.rlim_cur = kLimit;
  ChildProcess child;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool started = child.start(exe(), {"-v4", "-startup:alone"}, dir.dir(), "0\n0\nrlc.map\n1\n1\nrlc\n0\n");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_TRUE(started);
  const ChildResult r = child.wait();
  ASSERT_TRUE(r.exited) << "signal " << r.signal << (r.timed_out ? " (timed out)" : "");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find(" Error occurred while writing output file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KARVO by OUTPUTFILE"), std::string::npos);
  const std::string tail = status_line(2000);
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(std::filesystem::file_size(dir.path("rlc_01.out")), kLimit);
}

// Under a front end: the port is taken modulo 65536; a map file that
// cannot be read ends the run abnormally, which comes back to the front-end
// start with status 2000; the exit handshake drops the front end's other
// answers until its -999, and the exit code, which cannot carry 2000, is
// 255.
TEST(FrontEnd, AbnormalEndUnderTheFrontEndGoesThroughTheExitHandshake) {
  TempDir dir;
  FakeFrontEnd fe;
  ChildProcess child;
  ASSERT_TRUE(child.start(exe(), {"-v4", "127.0.0.1", std::to_string(fe.port() + 65536)}, dir.dir()));
  ASSERT_TRUE(fe.accept()) << fe.error();
  ASSERT_TRUE(fe.send_key());
  ASSERT_TRUE(fe.send({10, std::string("nosuch.map")}));
  ASSERT_TRUE(fe.send({19}));
  using T = FeType;
  // The warning naming the file, then the run stopped.
  const auto warning = fe.recv_code(14);
  ASSERT_TRUE(warning) << fe.error();
  const auto text = fe.decode(*warning, std::vector<FeType>{T::I, T::I, T::I, T::I, T::S});
  ASSERT_TRUE(text);
  EXPECT_NE(std::get<std::string>(text->back()).find("nosuch.map"), std::string::npos);
  ASSERT_TRUE(fe.recv_code(10)) << fe.error();
  ASSERT_TRUE(fe.run({
      FakeFrontEnd::Expect{{T::I, T::I, T::I}, FeMessage{0, 0, 0}},  // no further run
      FakeFrontEnd::Expect{{T::I}, FeMessage{-999}},                 // exit handshake
      FakeFrontEnd::Send{{7}},
      FakeFrontEnd::Send{{5, 1.5}},
      FakeFrontEnd::Send{{-999}},
  })) << fe.error();
  EXPECT_TRUE(fe.wait_closed());
  const ChildResult r = child.wait();
  ASSERT_TRUE(r.exited) << r.timed_out;
  EXPECT_EQ(r.exit_code, 255);
  const std::string tail = status_line(2000);
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KARVO by OPENFILE"), std::string::npos) << r.out;
}

TEST(FrontEnd, AFrontEndThatClosesDuringTheHandshakeEndsIt) {
  TempDir dir;
  FakeFrontEnd fe;
  ChildProcess child;
  ASSERT_TRUE(child.start(exe(), {"-v4", "localhost", std::to_string(fe.port())}, dir.dir()));
  ASSERT_TRUE(fe.accept()) << fe.error();
  ASSERT_TRUE(fe.send_key());
  ASSERT_TRUE(fe.send({10, std::string("nosuch.map")}));
  ASSERT_TRUE(fe.send({19}));
  ASSERT_TRUE(fe.recv_code(-999)) << fe.error();
  fe.close();
  const ChildResult r = child.wait();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("Unexpected closure of transport mechanism."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace karvo
