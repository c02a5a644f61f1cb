#pragma once
// The rigid stand-ins of one solve, built once.
//
// Every evaluation of a member solved as its stand-in (a Rigid member under
// the RigidMember strategy, a hinged link under either), its stiffness, its
// internal force, its geometric stiffness, needs its stand-in
// (rigid_stand_in.h), which looks at the members around it. A solve builds
// the stand-ins of all its links once, in parallel, before its first
// assembly, and hands the table to every assembly it runs; the table is the
// solve's value, never kept in the document.
//
// A stand-in depends only on the model (its members, sections, materials and
// nodes) and on KELD_RIGID_SCALE_TARGET as read when the table is built, so
// one built with any context of the model is the one an evaluation would
// build itself. A member is found by its place in the model's member list:
// a copy of a member (a member cut at point loads) is not in the table, and
// its caller builds its stand-in afresh.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "functions/dof_layout/assembly_context.h"
#include "functions/elements/member_element.h"
#include "models/keld/keld.h"

namespace keld::assembly {

class StandInTable {
 public:
  // A stand-in, or the error text that building it gave (kept so that the
  // evaluation that needs it reports it, as it would have built it).
  using Entry = std::expected<elements::RigidStandIn, std::string>;

  // An empty table: no member is found in it.
  StandInTable() = default;

  // The stand-in of every member of `model` solved as its stand-in; empty
  // without one (then it costs one pass over the member types). `model`
  // must outlive the table and keep its member list unchanged.
  StandInTable(const KELD& model, const dof_layout::AssemblyContext& context);

  // The entry of `member` when it is one of the model's members (by address)
  // with an entry; null otherwise.
  [[nodiscard]] const Entry* find(const Member& member) const;

  // The number of entries.
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  const Member* first_ = nullptr;
  // Per member index, its entry's index or kNoEntry; empty with no entries.
  std::vector<std::uint32_t> entry_of_member_;
  std::vector<Entry> entries_;
};

}  // namespace keld::assembly
