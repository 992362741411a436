// A test front end driving a case executable through a whole series: it
// starts the executable in a temporary directory holding the case's files,
// accepts its connection, sends the byte-order key and the start-up
// settings, then reads the engine's messages one by one and answers them.
// Every wait has the fake's deadline; the child's, when it ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fake_frontend.h"
#include "tests/support/temp_dir.h"

namespace karvo {

// One message from the engine, read value by value (the fake talks in its
// own byte order, so the values are taken as they lie).
struct EngineMsg {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  std::int32_t code = INT32_MIN;  // INT32_MIN: no message came

  explicit EngineMsg(std::vector<std::uint8_t> b = {}) : bytes(std::move(b)) {
    if (bytes.size() >= 4) code = i();
  }
  std::int32_t i() {
    std::int32_t v = 0;
    if (left() >= 4) std::memcpy(&v, bytes.data() + pos, 4);
    pos += 4;
    return v;
  }
  double r() {
    double v = 0.0;
    if (left() >= 8) std::memcpy(&v, bytes.data() + pos, 8);
    pos += 8;
    return v;
  }
  std::string s() {
    std::string v;
    while (pos < bytes.size() && bytes[pos] != 0) v += static_cast<char>(bytes[pos++]);
    ++pos;
    return v;
  }
  std::size_t left() const { return pos < bytes.size() ? bytes.size() - pos : 0; }
  bool done() const { return pos == bytes.size(); }
};

// What the engine reports for one step: messages 4, 3 and 1.
struct StepReport {
  std::int32_t iii = -1;
  double time = -1;
  std::int32_t percent = -1;
  std::vector<double> values;  // the monitored values, all reals
};

// A packed quantity code.
inline std::int32_t quantity(std::int32_t type, std::int32_t index) { return (type << 24) | index; }
inline std::int32_t quantity(std::int32_t type, std::int32_t number, std::int32_t ss) {
  return (type << 24) | (ss << 16) | number;
}

class FrontEndSession : public ::testing::Test {
 protected:
  // The case's executable and its files, copied into the directory.
  void use_case(const std::string& name) { use_executable(case_executable(name)); }
  // An executable and the map and data files of its folder.
  void use_executable(const std::string& exe) {
    exe_ = exe;
    const std::filesystem::path from = std::filesystem::path(exe_).parent_path();
    for (const auto& e : std::filesystem::directory_iterator(from)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".map" || ext == ".dta")
        std::filesystem::copy_file(e.path(), std::filesystem::path(dir.dir()) / e.path().filename());
    }
  }

  // Starts the executable, keys the link and sends the settings and
  // message 19.
  void start(const std::vector<FeMessage>& settings) {
    ASSERT_TRUE(child.start(exe_, {"-v4", "127.0.0.1", std::to_string(fe.port())}, dir.dir()));
    ASSERT_TRUE(fe.accept()) << fe.error();
    ASSERT_TRUE(fe.send_key()) << fe.error();
    for (const FeMessage& m : settings) ASSERT_TRUE(fe.send(m)) << fe.error();
    ASSERT_TRUE(fe.send({19})) << fe.error();
  }

  void send(const FeMessage& m) { ASSERT_TRUE(fe.send(m)) << fe.error(); }

  // The next message of any code.
  EngineMsg next() {
    auto body = fe.recv_raw();
    EXPECT_TRUE(body) << fe.error();
    return EngineMsg(body.value_or(std::vector<std::uint8_t>{}));
  }

  // The next message that is not a catalogue message (message 5).
  EngineMsg next_protocol() {
    for (;;) {
      EngineMsg m = next();
      if (m.code != 5) return m;
    }
  }

  // The next message, which must have the code.
  EngineMsg expect(std::int32_t code) {
    EngineMsg m = next_protocol();
    EXPECT_EQ(m.code, code);
    return m;
  }

  // Message 2, the start of a run: channels, output points, run count, run.
  std::vector<std::int32_t> run_start() {
    EngineMsg m = expect(2);
    std::vector<std::int32_t> v;
    for (int k = 0; k < 4; ++k) v.push_back(m.i());
    EXPECT_TRUE(m.done());
    return v;
  }

  // The reports of n steps, each with `monitors` monitored reals.
  std::vector<StepReport> steps(int n, int monitors) {
    std::vector<StepReport> out;
    for (int k = 0; k < n; ++k) {
      StepReport s;
      EngineMsg step = expect(4);
      s.iii = step.i();
      s.time = step.r();
      EngineMsg progress = expect(3);
      s.percent = progress.i();
      EngineMsg values = expect(1);
      for (int j = 0; j < monitors; ++j) s.values.push_back(values.r());
      EXPECT_TRUE(values.done()) << "monitored values of step " << s.iii;
      out.push_back(s);
      if (::testing::Test::HasFailure()) break;
    }
    return out;
  }

  // The end of a run: message 1 with the monitored values, then message 0.
  // Returns its "more" flag.
  std::int32_t run_end(int monitors) {
    EngineMsg values = expect(1);
    EXPECT_EQ(values.left(), 8u * monitors);
    EngineMsg end = expect(0);
    const std::int32_t more = end.i();
    EXPECT_EQ(end.i(), 0);  // no transmitter values
    EXPECT_TRUE(end.done());
    return more;
  }

  // The exit handshake: the engine's -999, answered with -999; then the
  // process ends.
  ChildResult finish() {
    EngineMsg m = expect(-999);
    EXPECT_TRUE(m.done());
    EXPECT_TRUE(fe.send({-999})) << fe.error();
    EXPECT_TRUE(fe.wait_closed()) << fe.error();
    ChildResult r = child.wait();
    EXPECT_TRUE(r.exited) << "timed out: " << r.timed_out << "\n" << r.out;
    return r;
  }

  std::string status_line(int status) const {
    return exe_ + " exiting.  Status code = " + std::to_string(status) + "\n";
  }
  static bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  TempDir dir;
  FakeFrontEnd fe;
  ChildProcess child;

 private:
  std::string exe_;
};

}  // namespace karvo
