// The automatic choice of suppressed P-delta axes from the node levels.
#include "analysis/second_order/pdelta_axes.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"

namespace keld::second_order {
namespace pdelta_axes_test {

using test::document;
using test::member;
using test::node;

// A chain of members through nodes i = 0 … count − 1 at coord(i).
KELD chain(std::size_t count, const std::function<std::array<double, 3>(std::size_t)>& coord) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = coord(i);
    nodes.push_back(node(static_cast<std::uint32_t>(i + 1), c[0], c[1], c[2]));
    if (i > 0) members.push_back(member(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i),
                                        static_cast<std::uint32_t>(i + 1)));
  }
  KELD doc = document(std::move(nodes), std::move(members));
  doc.analysis.options.pdelta_mode = PdeltaMode::InPlaneOnly;
  return doc;
}

TEST(PdeltaAxes, CountLayersMergesValuesWithinTheTolerance) {
  EXPECT_EQ(count_layers({}, 0.1), 0U);
  EXPECT_EQ(count_layers({5.0}, 0.1), 1U);
  // 0.05 joins the level of 0; 0.1 is exactly tol away and starts one.
  EXPECT_EQ(count_layers({0.1, 0.0, 0.05, 3.0, 3.0}, 0.1), 3U);
}

TEST(PdeltaAxes, PicksTheAxesWithFewLevels) {
  struct Case {
    const char* what;
    std::function<std::array<double, 3>(std::size_t)> coord;
    std::size_t count;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      // A planar frame in X–Y, three bays by four levels: Z has one level.
      {"planar XY frame", [](std::size_t i) { return std::array<double, 3>{4.0 * double(i % 4), 3.0 * double(i / 4), 0.0}; },
       16, {"Z"}},
      // Largest count 2: nothing is chosen.
      {"two levels at most", [](std::size_t i) { return std::array<double, 3>{double(i % 2), double((i / 2) % 2), 0.0}; },
       4, {}},
      // Counts 10, 8, 5: nothing at or below ceil(3.0) = 3; 5 is the unique
      // minimum and below 6.
      {"counts 10 8 5", [](std::size_t i) { return std::array<double, 3>{double(i % 10), double(i % 8), double(i % 5)}; },
       40, {"Z"}},
      // Counts 10, 5, 5: the minimum is shared, nothing is chosen.
      {"counts 10 5 5",
       [](std::size_t i) { return std::array<double, 3>{double(i % 10), double(i % 5), double((2 * i) % 5)}; }, 40, {}},
  };
  for (const Case& c : cases) {
    KELD doc = chain(c.count, c.coord);
    apply_pdelta_mode(doc);
    EXPECT_EQ(doc.analysis.options.pdelta_suppress_axes, c.expected) << c.what;
  }
}

TEST(PdeltaAxes, LeavesGivenAxesAndTheFullModeAlone) {
  const auto planar = [](std::size_t i) { return std::array<double, 3>{4.0 * double(i % 4), 3.0 * double(i / 4), 0.0}; };
  KELD given = chain(16, planar);
  given.analysis.options.pdelta_suppress_axes = {"x"};
  apply_pdelta_mode(given);
  EXPECT_EQ(given.analysis.options.pdelta_suppress_axes, std::vector<std::string>{"x"});

  KELD full = chain(16, planar);
  full.analysis.options.pdelta_mode = PdeltaMode::Full;
  apply_pdelta_mode(full);
  EXPECT_TRUE(full.analysis.options.pdelta_suppress_axes.empty());
}

}  // namespace pdelta_axes_test
}  // namespace keld::second_order
