// The bundled case under the test front end: the switch-state displays of
// its breakers and fault, the breaker with pre-insertion resistors opened
// and closed again from control value 6, and the second breaker group
// opened from control value 5 at each phase's current zero. Every step is
// an output step (print step from the front end), so each display message
// is known to belong to the step whose report follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/startup/frontend_session.h"

namespace karvo {
namespace {

constexpr double kDt = 50e-6;
constexpr std::int32_t kMainCall = 2, kGatesCall = 3;
constexpr std::int32_t kPirBreaker = 809754462, kSecondGroup = 420392033, kFault = 419539045;
constexpr std::int32_t kGatesGroups[4] = {1534138076, 715527521, 658587069, 1334269602};

struct Display {
  int step;
  std::int32_t code, id1, id2, value;
  std::string name;
};

class BundledCaseFrontEnd : public FrontEndSession {
 protected:
  void SetUp() override { use_executable(KARVO_BINARY_DIR "/case/karvo"); }

  // Grants n steps and reads them: the display messages (codes 12 and
  // 13) of each step, then its report with the three monitored currents.
  void run_steps(int n) {
    send({1, n});
    for (int done = 0; done < n && !::testing::Test::HasFailure();) {
      EngineMsg m = next_protocol();
      if (m.code == 9) continue;  // a control value's acknowledgement
      if (m.code == 12 || m.code == 13) {
        Display d{step_, m.code, m.i(), m.i(), 0, ""};
        if (m.code == 12) {
          d.value = m.i();
        } else {
          m.s();  // the value as text
        }
        d.name = m.s();
        shown.push_back(d);
        continue;
      }
      ASSERT_EQ(m.code, 4);
      EXPECT_EQ(m.i(), step_);
      EngineMsg values = next_protocol();
      if (values.code == 3) values = next_protocol();  // the progress, when it has changed
      ASSERT_EQ(values.code, 1);
      std::vector<double> v;
      for (int k = 0; k < 3; ++k) v.push_back(values.r());
      currents.push_back(v);
      ++step_;
      ++done;
    }
  }

  // The steps at which the integer display (id2, name) showed value.
  std::vector<int> steps_showing(std::int32_t id2, const std::string& name, std::int32_t value) const {
    std::vector<int> v;
    for (const Display& d : shown)
      if (d.code == 12 && d.id2 == id2 && d.name == name && d.value == value) v.push_back(d.step);
    return v;
  }

  std::vector<Display> shown;
  std::vector<std::vector<double>> currents;  // branches 1-3 of the main page
  int step_ = 0;
};

TEST_F(BundledCaseFrontEnd, DisplaysAndBreakerOperationsFollowTheControls) {
  start({{10, std::string("karvo.map")}});
  run_start();
  send({5, kDt});
  for (std::int32_t b = 1; b <= 3; ++b) {
    send({2, quantity(10, b, 1)});
    expect(7);
  }
  run_steps(1000);
  send({4, 6, 1.0});  // open the breaker with pre-insertion resistors at step 1000
  run_steps(600);
  send({4, 6, 0.0});  // and close it again at step 1600
  run_steps(1400);
  send({4, 5, 1.0});  // open the second group at step 3000
  run_steps(300);
  ASSERT_FALSE(HasFailure());
  send({0});
  EXPECT_EQ(finish().exit_code, 0);

  // The first step shows every breaker phase and the fault, and the
  // powers of both breakers of the main page.
  std::map<std::pair<std::int32_t, std::string>, std::int32_t> last;
  int first = 0;
  for (const Display& d : shown) {
    if (d.step != 0) continue;
    ++first;
    if (d.code == 12) last[{d.id2, d.name}] = d.value;
  }
  for (std::int32_t id : {kPirBreaker, kSecondGroup})
    for (const char* n : {"BOpen1", "BOpen2", "BOpen3"}) EXPECT_EQ(last.at({id, n}), 0) << id << n;
  for (std::int32_t id : kGatesGroups)
    for (const char* n : {"BOpen1", "BOpen2", "BOpen3"}) EXPECT_EQ(last.at({id, n}), 2) << id << n;
  EXPECT_EQ(last.at({kFault, "AG1"}), 0);
  for (std::int32_t id : {kPirBreaker, kSecondGroup})
    for (const char* n : {"P", "Q"})
      EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                              [&](const Display& d) { return d.step == 0 && d.code == 13 && d.id2 == id && d.name == n; }))
          << id << n;
  EXPECT_EQ(first, 6 * 3 + 1 + 4);
  // Afterwards a switch state is sent only when it has changed; the fault
  // stays open and is not shown again.
  for (const Display& d : shown) {
    if (d.step == 0 || d.code != 12) continue;
    EXPECT_EQ(d.id1, d.id2 == kPirBreaker || d.id2 == kSecondGroup || d.id2 == kFault ? kMainCall : kGatesCall);
    auto& was = last[{d.id2, d.name}];
    EXPECT_NE(d.value, was) << d.id2 << " " << d.name << " at step " << d.step;
    was = d.value;
    EXPECT_NE(d.name, "AG1");
  }

  // Opened from step 1000: each phase's main contact at its current zero,
  // then its pre-insertion contact; all open within a period.
  const char* names[3] = {"BOpen1", "BOpen2", "BOpen3"};
  for (const char* n : names) {
    const auto open = steps_showing(kPirBreaker, n, 2);
    ASSERT_FALSE(open.empty()) << n;
    EXPECT_GT(open.front(), 1000) << n;
    EXPECT_LT(open.front(), 1000 + 400) << n;
  }
  // Closed from step 1600: the pre-insertion contacts 0.055 s later, the
  // main contacts 0.065, 0.065 and 0.056 s later (a step later where the
  // sum of the times rounds up).
  const int close_main[3] = {1600 + 1300, 1600 + 1300, 1600 + 1120};
  for (int p = 0; p < 3; ++p) {
    const auto one = steps_showing(kPirBreaker, names[p], 1);
    const auto zero = steps_showing(kPirBreaker, names[p], 0);
    ASSERT_FALSE(one.empty()) << names[p];
    ASSERT_FALSE(zero.empty()) << names[p];
    EXPECT_GE(one.back(), 1600 + 1100) << names[p];
    EXPECT_LE(one.back(), 1600 + 1101) << names[p];
    EXPECT_GE(zero.back(), close_main[p]) << names[p];
    EXPECT_LE(zero.back(), close_main[p] + 1) << names[p];
  }

  // The second group, told to open at step 3000, opens each phase at its
  // next current zero: the phases open at different steps within half a
  // period, each when its current has run down to a small part of its
  // amplitude, and carry none afterwards.
  std::vector<int> opened;
  for (int p = 0; p < 3; ++p) {
    const auto open = steps_showing(kSecondGroup, names[p], 2);
    ASSERT_EQ(open.size(), 1u) << names[p];
    const int s = open.front();
    EXPECT_GE(s, 3000) << names[p];
    EXPECT_LE(s, 3000 + 170) << names[p];
    double amplitude = 0;
    for (int k = 2700; k < 3000; ++k) amplitude = std::max(amplitude, std::abs(currents[k][p]));
    EXPECT_GT(amplitude, 0.5);
    EXPECT_LT(std::abs(currents[s - 1][p]), 0.05 * amplitude) << names[p];
    for (int k = s; k < step_; ++k) EXPECT_LT(std::abs(currents[k][p]), 1e-3) << names[p] << " at step " << k;
    opened.push_back(s);
  }
  EXPECT_FALSE(opened[0] == opened[1] && opened[1] == opened[2]);
}

}  // namespace
}  // namespace karvo
