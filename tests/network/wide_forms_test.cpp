// The sweeps that run four branches or items at a time where the processor
// has 256-bit operations must give the same bits as their plain forms:
// the same ladder run with the wide forms and with the plain forms only,
// every table the step writes compared value for value at every step.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/network/network.h"
#include "engine/network/wide.h"
#include "tests/network/network_test_support.h"

namespace karvo::nettest {
namespace {

class WideForms : public NetworkTest {
 protected:
  void TearDown() override {
    narrow_ops_only = false;
    NetworkTest::TearDown();
  }
};

// Every value the step writes, one step after another, as raw bytes.
// Interleaved: the branches written section by section (the C of node k,
// then the R-L from k to k + 1, a resistor at every third node), so that
// the wide forms take their groups of four from neighbours of mixed kinds
// and from branches that are not neighbours.
std::vector<unsigned char> ladder_run(bool narrow, bool breaker, bool interpolate, bool interleaved) {
  narrow_ops_only = narrow;
  reset_process_state();
  const integer n = 37;  // not a multiple of four: the sweeps' ends too
  EXPECT_TRUE(allocate(Dims{.nodes = n, .branches = 2 * n + 6 + n / 3, .sparsity = 4 * n + 4}, 50e-6));
  options::interpss(1) = interpolate;
  set_nodes(1, n);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 100.0});
  if (interleaved) {
    for (integer k = 1; k <= n; ++k) {
      add_branch(1, Branch{.from = k, .to = 0, .c = 1.0});
      if (k < n) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3});
      if (k == n / 2) add_branch(1, Branch{.from = n / 2, .to = 0, .r = 5.0, .l = 2e-3, .c = 3.0});
      // A resistor to ground at every third node: branches of no inductive
      // or capacitive part among the others.
      if (k % 3 == 0) add_branch(1, Branch{.from = k, .to = 0, .r = 50.0 + k});
    }
  } else {
    for (integer k = 1; k < n; ++k) add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3});
    for (integer k = 1; k <= n; ++k) add_branch(1, Branch{.from = k, .to = 0, .c = 1.0});
    add_branch(1, Branch{.from = n / 2, .to = 0, .r = 5.0, .l = 2e-3, .c = 3.0});
  }
  add_branch(1, Branch{.from = n, .to = 0, .r = 100.0});
  integer sw = 0;
  if (breaker) sw = add_branch(1, Branch{.from = 3, .to = 0, .sw = true});
  auto dsdyn = [&] {
    if (sw == 0) return;
    if (e_s1::timezero) karvo_initswbr(1, sw, 100.0, 1e6, 0.0, 0.0, "BREAKER");
    if (ctrl::iii % 23 != 0) return;
    if (branches::openbr(sw, 1)) karvo_turnon(1, sw, 6, 0.0);
    else karvo_turnoff(1, sw, 6, 0.0);
  };
  std::vector<unsigned char> out;
  auto keep = [&out](const void* p, std::size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + bytes);
  };
  run(300, dsdyn, [&](integer) {
    const std::size_t nb = static_cast<std::size_t>(int2::insb(1));
    keep(&e_s0::vdc(1, 1), n * sizeof(real));
    keep(&e_s0::ccgm(1, 1), n * sizeof(real));
    for (auto* t : {&branches::cbr, &branches::ccbr, &branches::ccbrd, &branches::ccl, &branches::ccld, &branches::ccc,
                    &branches::cccd, &branches::v12l, &branches::v20l, &branches::ebrd, &branches::geqd})
      keep(&(*t)(1, 1), nb * sizeof(real));
    keep(&clvi::icntv(1, 1), n * sizeof(integer));
    keep(&clvi::icntbr(1, 1), nb * sizeof(integer));
    keep(&temp1::stabck(1), sizeof(logical));
  });
  return out;
}

TEST_F(WideForms, GiveThePlainFormsBitsToTheLastBit) {
  for (const bool interleaved : {false, true})
    for (const bool breaker : {false, true})
      for (const bool interpolate : {false, true}) {
        const std::vector<unsigned char> wide = ladder_run(false, breaker, interpolate, interleaved);
        const std::vector<unsigned char> plain = ladder_run(true, breaker, interpolate, interleaved);
        ASSERT_EQ(wide.size(), plain.size());
        EXPECT_TRUE(wide == plain) << "breaker " << breaker << ", interpolation " << interpolate
                                   << ", interleaved " << interleaved;
      }
}

}  // namespace
}  // namespace karvo::nettest
