// Fixture of the in-process tests of the front end's protocol: the
// front-end link exNEBIS connected to the test front end and keyed, the
// engine in front-end mode, the console bound to a string. The front end
// sends its messages first, in one write, so that they all wait on the
// engine's side when its routines run in this same thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/units.h"
#include "engine/link/exchange.h"
#include "engine/run/reset.h"
#include "engine/storage/dimensions.h"
#include "engine/storage/modules.h"
#include "tests/link/link_test_util.h"
#include "tests/support/fake_frontend.h"

namespace karvo {

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_process_state();
    bind_console(in_, out_);
    link_ = std::make_unique<Exchange>();
    connect_link(*link_, fe);
    ASSERT_TRUE(fe.send_key());
    exNEBIS = link_.get();
    nebisv3::guisoc = 1;
  }
  void TearDown() override {
    exNEBIS = nullptr;
    reset_process_state();
  }

  // The messages in one write, in order.
  void send(const std::vector<FeMessage>& messages) {
    std::vector<std::uint8_t> bytes;
    for (const FeMessage& m : messages) {
      const auto f = fe.frame(m);
      bytes.insert(bytes.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(fe.send_raw(bytes)) << fe.error();
  }

  // The next message from the engine, which must hold exactly these values.
  FeMessage expect(std::initializer_list<FeType> types) {
    const auto m = fe.recv(types);
    EXPECT_TRUE(m) << fe.error();
    return m.value_or(FeMessage{});
  }

  // Allocates the engine's tables from the dimensions given (number, value).
  static void allocate(std::initializer_list<std::pair<int, integer>> dims) {
    for (const auto& [n, v] : dims) ndde::e_ndim(n) = v;
    integer status = 0;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
  }

  std::string console() const { return out_.str(); }

  FakeFrontEnd fe;
  std::istringstream in_;
  std::ostringstream out_;

 private:
  std::unique_ptr<Exchange> link_;
};

using T = FeType;

}  // namespace karvo
