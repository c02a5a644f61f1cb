#pragma once
// How the reactions of a rigid group with several supports are shared out.
//
// A rigid group moves as one body, so statics gives only the resultant of
// the reactions of its supports, not who carries what. The rule here is the
// one the reported reactions follow and the one the P-delta of an
// eliminated link takes its force from, so that both tell one story:
// the master keeps every component its support holds; the components it
// cannot hold go to the group's other supports, first as moments they hold
// about the same axes, split evenly (that leaves their held forces
// untouched, so a one-way support is not pushed off by the share), then
// what is left by the smallest reactions that carry it, moments measured
// against forces by the group's size so that the split does not depend on
// units. The forces the master then adds to keep the group in balance come
// off its held components. The split balances the group exactly whenever
// the held components can.
//
// Components are UX, UY, UZ, RX, RY, RZ in global axes: forces 0..2,
// moments 3..5 (any consistent units).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "base/hashing.h"

namespace keld::rigid_graph {

using Wrench = Eigen::Matrix<double, 6, 1>;

// Per component UX..RZ: whether a support holds it rigidly (absent, Fixed,
// or one-way in contact; not Free, a spring or a curve).
using HeldMask = std::array<bool, 6>;

// Node id -> the components its support holds rigidly.
using HeldComponents = std::unordered_map<std::uint32_t, HeldMask, base::SeededHash<std::uint32_t>>;

// A supported node of a rigid group other than its master.
struct GroupSupport {
  std::array<double, 3> arm{0.0, 0.0, 0.0};  // from the master, round-off dropped
  HeldMask holds{};
  // The undeformed arm where `arm` is a displaced one. A force that the
  // master holds too turns the group only about the axes its undeformed arm
  // gives it a lever about: a force along a link whose ends both hold it
  // has none, and the few millimetres a second-order state moves its end
  // across would otherwise make it the carrier of the group's whole unheld
  // moment (the P-delta's own small out-of-balance divided by that move),
  // where first order gives it nothing. A force the master does not hold
  // is this support's to carry, and its moment over the displaced arm with
  // it (the load down a leaning link, held at its foot).
  std::optional<std::array<double, 3>> undeformed_arm;
};

// What each support of the group reports.
struct GroupReactionShare {
  std::vector<Wrench> others;      // one per GroupSupport, in order; 0 where it holds nothing
  Wrench master = Wrench::Zero();  // the rest, at the master's held components only
};

// Which components of the group's balance the other supports are solved
// for, among those the master does not hold:
// - Loaded: those where `total` is not exactly 0. The balance of a P-delta
//   step is taken on the undeformed levers, where the moment of a force
//   carried over a lean is the links' second-order term, not a reaction.
// - EveryFree: all of them. The reported reactions balance the group on
//   the geometry of its state: a force that one of them takes to carry the
//   load may turn the group about an axis that no load turns it about (a
//   load across a leaning link, held at its foot), and that moment is
//   theirs to hold as well.
enum class SharedComponents : std::uint8_t { Loaded, EveryFree };

// The group's reaction `total` (about the master) shared out over
// `components`. None when there is no such component: the master then
// keeps all of it and the others report nothing.
[[nodiscard]] std::optional<GroupReactionShare> share_group_reaction(const Wrench& total, const HeldMask& master_holds,
                                                                     std::span<const GroupSupport> others,
                                                                     SharedComponents components);

}  // namespace keld::rigid_graph
