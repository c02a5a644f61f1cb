#pragma once
// The records the steel member check looks up for every member and every
// combination, by id, built once per run of the checks.
//
// Where two records of one kind share an id, the first in model order is
// found (what a search of the model's lists would find). The index points
// into the model, which must outlive it and must not change while it lives.

#include <cstdint>
#include <unordered_map>

#include "models/keld/model.h"

namespace keld::ec3 {

class ModelIndex {
 public:
  explicit ModelIndex(const Model& model);

  [[nodiscard]] const Model& model() const { return *model_; }
  // Nothing (null) for an id that is not in the model.
  [[nodiscard]] const Node* node(std::uint32_t id) const;
  [[nodiscard]] const Member* member(std::uint32_t id) const;
  [[nodiscard]] const Section* section(std::uint32_t id) const;
  [[nodiscard]] const Material* material(std::uint32_t id) const;
  // The first member set, in model order, whose member list holds the member.
  [[nodiscard]] const MemberSet* set_of(std::uint32_t member_id) const;

 private:
  const Model* model_;
  std::unordered_map<std::uint32_t, const Node*> nodes_;
  std::unordered_map<std::uint32_t, const Member*> members_;
  std::unordered_map<std::uint32_t, const Section*> sections_;
  std::unordered_map<std::uint32_t, const Material*> materials_;
  std::unordered_map<std::uint32_t, const MemberSet*> set_of_member_;
};

}  // namespace keld::ec3
