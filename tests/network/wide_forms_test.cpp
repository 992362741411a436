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

// How the ladder's branches are listed. kGrouped: by kind (every R-L,
// every C, one R-L-C). kInterleaved: section by section (the C of node k,
// then the R-L from k to k + 1, a resistor at every third node), so that
// the wide forms take their groups of four from neighbours of mixed kinds
// and from branches that are not neighbours. kByKind and kBySection: the
// same network with a resistor from every node to ground besides its C,
// listed by kind (every R-L, every C, every resistor: four neighbours
// without an inductive or capacitive part) or section by section (the
// R-L, C and resistor of each node in turn).
enum class Layout { kGrouped, kInterleaved, kByKind, kBySection };

// Every value the step writes, one step after another, as raw bytes;
// the branch tables in the order of `order` when given (branch numbers),
// in branch order otherwise. Without chatter, no chatter detection.
std::vector<unsigned char> ladder_run(bool narrow, bool breaker, bool interpolate, Layout layout,
                                      std::vector<integer>* order = nullptr, bool chatter = true) {
  narrow_ops_only = narrow;
  reset_process_state();
  const integer n = 37;  // not a multiple of four: the sweeps' ends too
  EXPECT_TRUE(allocate(Dims{.nodes = n, .branches = 3 * n + 6, .sparsity = 4 * n + 4}, 50e-6));
  options::interpss(1) = interpolate;
  if (!chatter) options::dtchatter(1) = false;
  set_nodes(1, n);
  add_branch(1, Branch{.from = 0, .to = 1, .r = 1.0, .e = 100.0});
  // The branches by kind in both lists of the resistor ladder: R-L, C, R.
  std::vector<integer> series(n), shunt(n), resistor(n);
  auto section = [&](integer k) {
    if (k < n) series[k] = add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3});
    shunt[k - 1] = add_branch(1, Branch{.from = k, .to = 0, .c = 1.0});
    resistor[k - 1] = add_branch(1, Branch{.from = k, .to = 0, .r = 1000.0});
  };
  if (layout == Layout::kBySection) {
    for (integer k = 1; k <= n; ++k) section(k);
  } else if (layout == Layout::kByKind) {
    for (integer k = 1; k < n; ++k) series[k] = add_branch(1, Branch{.from = k, .to = k + 1, .r = 0.1, .l = 1e-3});
    for (integer k = 1; k <= n; ++k) shunt[k - 1] = add_branch(1, Branch{.from = k, .to = 0, .c = 1.0});
    for (integer k = 1; k <= n; ++k) resistor[k - 1] = add_branch(1, Branch{.from = k, .to = 0, .r = 1000.0});
  } else if (layout == Layout::kInterleaved) {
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
  const integer load = add_branch(1, Branch{.from = n, .to = 0, .r = 100.0});
  integer sw = 0;
  if (breaker) sw = add_branch(1, Branch{.from = 3, .to = 0, .sw = true});
  if (order != nullptr) {
    order->assign(1, 1);
    order->insert(order->end(), series.begin() + 1, series.end());
    order->insert(order->end(), shunt.begin(), shunt.end());
    order->insert(order->end(), resistor.begin(), resistor.end());
    order->push_back(load);
    if (sw != 0) order->push_back(sw);
  }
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
                    &branches::cccd, &branches::v12l, &branches::v20l, &branches::ebrd, &branches::geqd}) {
      if (order == nullptr) keep(&(*t)(1, 1), nb * sizeof(real));
      else for (integer b : *order) keep(&(*t)(b, 1), sizeof(real));
    }
    keep(&clvi::icntv(1, 1), n * sizeof(integer));
    if (order == nullptr) keep(&clvi::icntbr(1, 1), nb * sizeof(integer));
    else for (integer b : *order) keep(&clvi::icntbr(b, 1), sizeof(integer));
    keep(&temp1::stabck(1), sizeof(logical));
  });
  return out;
}

TEST_F(WideForms, GiveThePlainFormsBitsToTheLastBit) {
  for (const Layout layout : {Layout::kGrouped, Layout::kInterleaved, Layout::kByKind, Layout::kBySection})
    for (const bool breaker : {false, true})
      for (const bool interpolate : {false, true}) {
        const std::vector<unsigned char> wide = ladder_run(false, breaker, interpolate, layout);
        const std::vector<unsigned char> plain = ladder_run(true, breaker, interpolate, layout);
        ASSERT_EQ(wide.size(), plain.size());
        EXPECT_TRUE(wide == plain) << "breaker " << breaker << ", interpolation " << interpolate << ", layout "
                                   << static_cast<int>(layout);
      }
}

// The same ladder listed by kind and section by section: every node takes
// its branches in the same order either way (the R-L from the node before,
// the R-L to the next node, the C, the resistor), so its matrix row and its
// history sum are formed by the same additions, and every node voltage and
// every branch value comes out the same to the bit, whichever form the
// sweeps take the branches in. (Chatter detection is off: its counters
// start again after the first branch that asks for a half step, in branch
// order, so they rightly depend on the order.)
TEST_F(WideForms, TheSameNetworkListedByKindOrBySectionGivesTheSameBits) {
  for (const bool narrow : {false, true})
    for (const bool breaker : {false, true})
      for (const bool interpolate : {false, true}) {
        std::vector<integer> by_kind_order, by_section_order;
        const std::vector<unsigned char> by_kind = ladder_run(narrow, breaker, interpolate, Layout::kByKind, &by_kind_order, false);
        const std::vector<unsigned char> by_section =
            ladder_run(narrow, breaker, interpolate, Layout::kBySection, &by_section_order, false);
        ASSERT_NE(by_kind_order, by_section_order);
        ASSERT_EQ(by_kind.size(), by_section.size());
        EXPECT_TRUE(by_kind == by_section) << "narrow " << narrow << ", breaker " << breaker << ", interpolation "
                                           << interpolate;
      }
}

}  // namespace
}  // namespace karvo::nettest
