// A node DOF's global index: inside the vector it indexes, or none, never a
// wrapped or out-of-range index.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "functions/dof_layout/node_dof_index.h"

namespace keld::dof_layout {
namespace node_dof_index_test {

struct IndexCase {
  std::uint32_t node_id;
  unsigned component;
  std::uint64_t length;
  std::optional<std::uint64_t> expected;
};

TEST(NodeDofIndex, InsideTheVectorOrNone) {
  const IndexCase cases[] = {
      {1, 0, 14, 0},                              // first entry
      {2, 6, 14, 13},                             // last entry
      {2, 3, 10, std::nullopt},                   // just past the end
      {3, 0, 14, std::nullopt},                   // a node past the vector
      {0, 0, 1'000, std::nullopt},                // node 0 owns none (7(0-1) would wrap)
      {1, 7, 14, std::nullopt},                   // no eighth component
      {0xFFFFFFFFU, 6, UINT64_MAX, 7 * (0xFFFFFFFFULL - 1) + 6},  // the largest id, no overflow
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "node " << c.node_id << " component " << c.component);
    EXPECT_EQ(node_dof_index_within(c.node_id, c.component, c.length), c.expected);
    if (c.expected) {
      EXPECT_EQ(node_dof_index(c.node_id, c.component, c.length), *c.expected);
    } else {
      EXPECT_THROW((void)node_dof_index(c.node_id, c.component, c.length), std::out_of_range);
    }
  }
}

TEST(NodeDofIndex, AllSevenOfANodeOrNone) {
  EXPECT_EQ(node_dofs_within(2, 14), 7U);
  EXPECT_EQ(node_dofs_within(2, 13), std::nullopt);  // warping of node 2 outside
  EXPECT_EQ(node_dofs_within(0, 14), std::nullopt);
  EXPECT_EQ(node_dof_start(3), 14U);
  EXPECT_THROW((void)node_dof_start(0), std::out_of_range);
}

TEST(NodeDofIndex, MessageNamesNodeComponentAndLength) {
  try {
    (void)node_dof_index(4, 2, 14);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Node 4 component 2 lies outside a vector of 14 entries.");
  }
}

}  // namespace node_dof_index_test
}  // namespace keld::dof_layout
