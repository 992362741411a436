// The checked stamp of terminal conductance matrices, in both storage modes
// of the subsystem matrices.
#include <gtest/gtest.h>

#include <vector>

#include "engine/lines/matrix_stamp.h"
#include "engine/storage/matrices.h"
#include "tests/lines/line_fixture.h"

namespace karvo {
namespace {

class MatrixStampTest : public LineTest {
 protected:
  // Two subsystems of nd1 = 4 nodes; in per-subsystem storage subsystem 1
  // has 2 rows and subsystem 2 has 3.
  void matrices(integer per_subsystem) {
    nettest::Dims d;
    d.nodes = 4;
    d.subsystems = 2;
    ndde::use_subsysdim = per_subsystem;
    for (integer k = 1; k <= 70; ++k) ndde::e_ndim(k) = 0;
    ndde::e_ndim(1) = 4;
    ndde::e_ndim(2) = 2;
    integer status = 0;
    allocate_nd(status);
    ASSERT_EQ(status, 0);
    e_s0::allocate_ssdim_array(ndde::nd2, status);
    ASSERT_EQ(status, 0);
    e_s0::ssdim(1) = 2;
    e_s0::ssdim(2) = 3;
    e_s0::allocate_ss_matrices(ndde::nd2, e_s0::ssdim, status);
    ASSERT_EQ(status, 0);
  }
};

TEST_F(MatrixStampTest, StampsWithinTheSubsystemAndRefusesNodesBeyondIt) {
  for (integer mode : {0, 1}) {
    reset_process_state();
    bind_console(in_, out_);
    out_.str("");
    matrices(mode);
    // A 2 x 2 matrix between nodes 2 and 1 of subsystem 1.
    const real d[4] = {3.0, -1.0, -1.0, 5.0};
    const std::vector<integer> nodes = {2, 1};
    stamp_terminal_matrix(1, nodes, d, 2, "TEST");
    FView<real, 2> gm;
    FView<logical, 2> filled;
    e_s0::assign_gm_ptr(1, gm);
    e_s0::assign_filled_ptr(1, filled);
    EXPECT_EQ(gm(2, 2), 2.0);  // column sums: the shunt part
    EXPECT_EQ(gm(1, 1), 4.0);
    EXPECT_EQ(gm(1, 2), 1.0);  // minus the mutual admittance
    EXPECT_EQ(gm(2, 1), 1.0);
    EXPECT_TRUE(filled(1, 2));
    EXPECT_TRUE(filled(2, 1));

    // Ground takes nothing; a node beyond the subsystem's rows (2 in the
    // per-subsystem mode, nd1 = 4 otherwise) stops as a data error.
    SubsystemStamp stamp(1, "TEST");
    stamp.add(0, 1, 7.0);
    EXPECT_EQ(gm(1, 1), 4.0);
    const integer beyond = mode == 1 ? 3 : 5;
    EXPECT_THROW(stamp.add(beyond, 1, 1.0), AbnormalStop);
    EXPECT_TRUE(said(" Node " )) << console();
    EXPECT_TRUE(said("is outside its conductance matrix of size")) << console();
    EXPECT_TRUE(said("ERROR: Abnormal termination of KARVO by TEST")) << console();
    if (mode == 1) {
      SubsystemStamp two(2, "TEST");
      EXPECT_EQ(two.size(), 3);
      two.add(3, 3, 1.0);
    }
  }
}

}  // namespace
}  // namespace karvo
