// A snapshot the front end asks for during the run (message 15 of the
// run-time poll): written to the runtime name with the step before the
// present one, leaving the next scheduled snapshot as it was.
#include <gtest/gtest.h>

#include <string>

#include "engine/link/frontend.h"
#include "tests/link/frontend_fixture.h"
#include "tests/snapshot/snapshot_fixture.h"

namespace karvo {
namespace {

class RuntimeSnapshot : public FrontEndTest {
 protected:
  TempDir dir_;
  ScopedCwd cwd_{dir_.dir()};
};

TEST_F(RuntimeSnapshot, MessageFifteenWritesTheRuntimeSnapshot) {
  controls_case_state();
  fnames::iunit = 49;
  ctrl::iii = 401;  // served before step 401 is taken
  snpdat::tsnap = 0.03;
  snpdat::snpinc = 0.01;
  send({{15}, {15}, {22, 0}});
  integer credit = 0;
  integer result = -1;
  getmsgv3(credit, result);
  EXPECT_EQ(result, 2);
  const std::string text = dir_.read("runtime.snp");
  EXPECT_NE(text.find("\n  SNAP_IIISNP    =          400\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n ! End of Snap-shot\n"), std::string::npos);
  EXPECT_EQ(snpdat::icntsprt, 2);
  EXPECT_EQ(snpdat::icntsp, 0);
  EXPECT_EQ(snpdat::rtsnap, 0);
  EXPECT_DOUBLE_EQ(snpdat::tsnap, 0.03);
  EXPECT_EQ(fnames::iunit, 49);
}

}  // namespace
}  // namespace karvo
