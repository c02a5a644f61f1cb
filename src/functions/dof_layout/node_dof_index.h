#pragma once
// The global index of one DOF of a node, checked against the vector it is
// read from or written to.
//
// Node n owns entries 7(n-1) to 7(n-1)+6 (UX, UY, UZ, RX, RY, RZ, warping).
// Node id 0 owns none, and an id whose entries lie past the end of a vector
// has none in it: no code computes such an index silently, since the
// unsigned arithmetic of 7(0-1) would wrap to a huge index and an id past
// the layout would read another vector's memory.

#include <cstdint>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

namespace keld::dof_layout {

inline constexpr unsigned kNodeDofCount = 7;

// The index of component `component` (0 to 6) of node `node_id` when it lies
// inside a vector of `length` entries; none otherwise.
[[nodiscard]] inline std::optional<std::uint64_t> node_dof_index_within(std::uint32_t node_id, unsigned component,
                                                                       std::uint64_t length) {
  if (node_id == 0 || component >= kNodeDofCount) return std::nullopt;
  const std::uint64_t index = kNodeDofCount * (static_cast<std::uint64_t>(node_id) - 1) + component;
  if (index >= length) return std::nullopt;
  return index;
}

// The same index, where validation guarantees it exists: a node id outside
// the vector is a broken invariant and throws std::out_of_range.
[[nodiscard]] inline std::uint64_t node_dof_index(std::uint32_t node_id, unsigned component, std::uint64_t length) {
  if (const auto index = node_dof_index_within(node_id, component, length)) return *index;
  throw std::out_of_range(fmt::format("Node {} component {} lies outside a vector of {} entries.", node_id,
                                      component, length));
}

// The first of node `node_id`'s seven DOFs when all seven lie inside a
// vector of `length` entries; none otherwise.
[[nodiscard]] inline std::optional<std::uint64_t> node_dofs_within(std::uint32_t node_id, std::uint64_t length) {
  if (!node_dof_index_within(node_id, kNodeDofCount - 1, length)) return std::nullopt;
  return kNodeDofCount * (static_cast<std::uint64_t>(node_id) - 1);
}

// The first of node `node_id`'s seven DOFs in the numbering itself, for code
// that has no vector at hand yet (it builds the layout, or lists DOFs that
// are checked later). Node id 0 owns none: std::out_of_range.
[[nodiscard]] constexpr std::uint64_t node_dof_start(std::uint32_t node_id) {
  if (node_id == 0) throw std::out_of_range("Node 0 owns no DOFs.");
  return kNodeDofCount * (static_cast<std::uint64_t>(node_id) - 1);
}

}  // namespace keld::dof_layout
