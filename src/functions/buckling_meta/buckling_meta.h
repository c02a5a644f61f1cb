#pragma once
// Words and numbers for a buckling mode, and the mesh check of a buckling
// analysis.
//
// `classify_mode` labels a mode (normalised: largest nodal translation 1)
// as a sway along one global axis, a torsional mode, a local or a mixed one,
// counts its half-waves over the storey levels and reports how its
// translations spread over axes and nodes. `single_element_compression_runs`
// finds the compressed members modelled by a single element, whose critical
// load a single cubic element overstates. Plain data in, fresh values out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "models/geometry/vec3.h"
#include "models/results/buckling_results.h"

namespace keld::buckling_meta {

// One per node, in node-list order.
struct NodeSample {
  Vec3 position{};     // X, Y, Z
  Vec3 translation{};  // the mode's UX, UY, UZ at the node
};

// The classification of one mode; `up` is the opposite of gravity
// ((0, 1, 0) when shorter than 1e-12).
[[nodiscard]] BucklingModeClassification classify_mode(std::span<const NodeSample> samples, const Vec3& up);

// Sample indices grouped into levels of ascending height along `up`: a
// level holds the samples within max(0.001 × height span, 1e-12) above its
// lowest one.
[[nodiscard]] std::vector<std::vector<std::size_t>> cluster_levels(std::span<const NodeSample> samples,
                                                                   const Vec3& up);

// (a, b) of the least-squares rigid rotation of a level about `up` through
// its centroid: rotation a / b, twist energy a² / b; (0, 0) for no samples.
[[nodiscard]] std::pair<double, double> level_rotation_fit(std::span<const NodeSample> samples,
                                                           std::span<const std::size_t> level, const Vec3& up);

// Per level: the mean translation component (0 = X, 1 = Y, 2 = Z) or, for
// `LevelQuantity::Twist`, the fitted rotation (0 when b is 0).
enum class LevelQuantity : std::uint8_t { X, Y, Z, Twist };
[[nodiscard]] std::vector<double> level_profile(std::span<const NodeSample> samples,
                                                std::span<const std::vector<std::size_t>> levels,
                                                const Vec3& up, LevelQuantity quantity);

// Sign changes of a profile, values below 0.001 of its largest magnitude
// skipped.
[[nodiscard]] std::uint32_t count_sign_changes(std::span<const double> values);

// One member as the mesh check sees it. A rigid member (a link, under
// either strategy) has no flexible length: it ties its two nodes into one
// body, at which the members around it meet, and is neither part of a run
// nor judged itself.
struct MeshMember {
  std::uint32_t start_node = 0;
  std::uint32_t end_node = 0;
  // The flexible ends: each node moved by its end offset (the work points);
  // none when a node is unknown.
  std::optional<std::pair<Vec3, Vec3>> chord;
  bool rigid = false;
  // N, tension positive; none where the member is not judged (no record, or
  // a bar that carries axial force only).
  std::optional<double> axial;
};

// The indices, in member order, of the compressed members (N < 0, |N| ≥
// threshold) that are alone in their run. A run is a chain of flexible
// members meeting two at a body (a node, or nodes tied by rigid members)
// whose chords keep one direction (|d₁ × d₂| ≤ 0.001 of their unit
// directions): one physical member split into several elements.
[[nodiscard]] std::vector<std::size_t> single_element_compression_runs(std::span<const MeshMember> members,
                                                                       double threshold);

[[nodiscard]] Vec3 reject_axis(const Vec3& v, const Vec3& u);  // v − (v·u) u
[[nodiscard]] Vec3 normalize_or_default(const Vec3& v, const Vec3& fallback);

}  // namespace keld::buckling_meta
