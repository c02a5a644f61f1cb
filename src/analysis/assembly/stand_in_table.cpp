#include "analysis/assembly/stand_in_table.h"

#include <utility>

#include "analysis/assembly/rigid_stand_in.h"
#include "functions/parallel/thread_pool.h"

namespace keld::assembly {

StandInTable::StandInTable(const KELD& model, const dof_layout::AssemblyContext& context) {
  const std::vector<Member>& members = model.model.members;
  std::vector<std::uint32_t> rigid;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].member_type == MemberType::Rigid && solved_as_stand_in(model, members[i], context.hinges_by_id)) {
      rigid.push_back(static_cast<std::uint32_t>(i));
    }
  }
  if (rigid.empty()) return;

  first_ = members.data();
  entry_of_member_.assign(members.size(), kNoEntry);
  for (std::size_t k = 0; k < rigid.size(); ++k) entry_of_member_[rigid[k]] = static_cast<std::uint32_t>(k);
  // Each slot is written by one task only; an error is kept in its slot
  // rather than ending the loop, since only an evaluation that needs the
  // stand-in reports it.
  entries_.resize(rigid.size(), Entry(std::unexpect));
  parallel::parallel_for_ranges(rigid.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) entries_[k] = rigid_member_stand_in(model, members[rigid[k]], context);
  });
}

const StandInTable::Entry* StandInTable::find(const Member& member) const {
  if (entries_.empty()) return nullptr;
  // Compared as addresses inside the list only: a member elsewhere is not
  // in it.
  const auto address = reinterpret_cast<std::uintptr_t>(&member);
  const auto begin = reinterpret_cast<std::uintptr_t>(first_);
  if (address < begin) return nullptr;
  const std::size_t offset = address - begin;
  if (offset % sizeof(Member) != 0) return nullptr;
  const std::size_t index = offset / sizeof(Member);
  if (index >= entry_of_member_.size()) return nullptr;
  const std::uint32_t entry = entry_of_member_[index];
  return entry == kNoEntry ? nullptr : &entries_[entry];
}

}  // namespace keld::assembly
