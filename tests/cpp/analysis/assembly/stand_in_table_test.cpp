// The stand-ins of a solve built once: the table holds exactly what an
// evaluation would build (or the error it would meet), finds only the
// model's own Rigid members, and the member elements and assemblies read it
// instead of building their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "analysis/assembly/stand_in_table.h"
#include "support/builders.h"

namespace keld::assembly {
namespace stand_in_table_test {

using dof_layout::AssemblyContext;
using test::member;
using test::node;

// Sets (or, with none, removes) the stand-ins' target ratio for the
// lifetime of the object and puts the previous value back afterwards.
class ScopedTarget {
 public:
  explicit ScopedTarget(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(kRigidScaleTargetVariable)) saved_ = old;
    set(value);
  }
  ~ScopedTarget() { set(saved_); }
  ScopedTarget(const ScopedTarget&) = delete;
  ScopedTarget& operator=(const ScopedTarget&) = delete;
  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(kRigidScaleTargetVariable, value->c_str(), 1);
    } else {
      ::unsetenv(kRigidScaleTargetVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Two 3 m columns along Y (SI units: m, Pa) whose heads are tied by
// a 4 m Rigid link, a second link with its own section and a start offset
// from the first column's head to a node beside it, and a beam: members
// 1, 2 and 5 are beams, 3 and 4 links.
KELD linked_frame(RigidStrategy strategy) {
  KELD doc = test::document(
      {node(1, 0, 0, 0), node(2, 0, 3, 0), node(3, 4, 0, 0), node(4, 4, 3, 0), node(5, 0, 3, 2)},
      {member(1, 1, 2), member(2, 3, 4), member(3, 2, 4, MemberType::Rigid, std::nullopt),
       member(4, 2, 5, MemberType::Rigid, 1), member(5, 4, 5)});
  doc.model.members[3].start_offset = MemberEndOffset{0.0, 0.0, 0.1};
  doc.analysis.options.rigid_strategy = strategy;
  return doc;
}

bool same_stand_in(const elements::RigidStandIn& a, const elements::RigidStandIn& b) {
  return a.member.id == b.member.id && a.member.section == b.member.section && a.local_k == b.local_k;
}

TEST(StandInTableTest, HoldsWhatEachEvaluationWouldBuild) {
  const ScopedTarget target(std::nullopt);
  const KELD doc = linked_frame(RigidStrategy::RigidMember);
  const AssemblyContext context = assembly_context(doc);
  const StandInTable table(doc, context);
  ASSERT_EQ(table.size(), 2u);
  for (const Member& m : doc.model.members) {
    const StandInTable::Entry* entry = table.find(m);
    ASSERT_EQ(entry != nullptr, m.member_type == MemberType::Rigid) << "member " << m.id;
    if (entry == nullptr) continue;
    ASSERT_TRUE(entry->has_value()) << entry->error();
    const std::expected<elements::RigidStandIn, std::string> built = rigid_member_stand_in(doc, m, context);
    ASSERT_TRUE(built.has_value());
    // The same arithmetic on the same records: equal to the last bit.
    EXPECT_TRUE(same_stand_in(**entry, *built)) << "member " << m.id;
  }
  EXPECT_EQ((*table.find(doc.model.members[2]))->member.section, 1u);  // borrowed from a column

  // A copy is not the model's member (a member cut at point loads may
  // differ from it): not found, its caller builds its own.
  const Member copy = doc.model.members[2];
  EXPECT_EQ(table.find(copy), nullptr);
  // An empty table and a model without stand-ins find nothing.
  EXPECT_EQ(StandInTable().find(doc.model.members[2]), nullptr);
  const KELD mpc = linked_frame(RigidStrategy::LinearMpc);
  const StandInTable none(mpc, assembly_context(mpc));
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.find(mpc.model.members[2]), nullptr);
}

// A link with no section to borrow: the table keeps the error, and the
// evaluation that needs the stand-in reports it as it would have built it.
TEST(StandInTableTest, KeepsTheErrorForTheEvaluationThatNeedsIt) {
  KELD doc = test::document({node(1, 0, 0, 0), node(2, 1, 0, 0)}, {member(7, 1, 2, MemberType::Rigid, std::nullopt)});
  doc.model.sections.clear();
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  const AssemblyContext context = assembly_context(doc);
  const StandInTable table(doc, context);
  const StandInTable::Entry* entry = table.find(doc.model.members[0]);
  ASSERT_NE(entry, nullptr);
  ASSERT_FALSE(entry->has_value());
  const std::string text = "RigidMember needs at least one section in the model or a section on rigid member 7.";
  EXPECT_EQ(entry->error(), text);
  const MemberElements elements(doc, context, member_stiffness_options(doc), &table);
  const auto k = elements.elastic_stiffness(doc.model.members[0], {});
  ASSERT_FALSE(k.has_value());
  EXPECT_EQ(k.error(), text);
}

// The member elements and the assembly take the stand-ins from the table:
// a table built at a target ratio of 1e3 keeps its stiffness after the
// target goes back to its default, while an evaluation without the table
// builds the default one; with the target unchanged, the assembled K is the
// same to the last bit with the table and without it.
TEST(StandInTableTest, ElementsAndAssemblyReadTheTable) {
  const KELD doc = linked_frame(RigidStrategy::RigidMember);
  const AssemblyContext context = assembly_context(doc);
  ScopedTarget target(std::string("1e3"));
  const StandInTable soft(doc, context);
  target.set(std::nullopt);
  const StandInTable table(doc, context);

  const Member& link = doc.model.members[2];
  const MemberElements with_soft(doc, context, member_stiffness_options(doc), &soft);
  const MemberElements without(doc, context, member_stiffness_options(doc));
  const auto k_soft = with_soft.elastic_stiffness(link, {});
  const auto k_default = without.elastic_stiffness(link, {});
  ASSERT_TRUE(k_soft && *k_soft && k_default && *k_default);
  // The link runs along X, so entry (0, 0) is its axial stiffness, lifted
  // to the target times the columns': far softer at 1e3 than at 1e5.
  const double axial_soft = (**k_soft)(0, 0);
  const double axial_default = (**k_default)(0, 0);
  EXPECT_LT(10.0 * axial_soft, axial_default);
  const auto stored = with_soft.stand_in(link);
  ASSERT_TRUE(stored && *stored);
  EXPECT_TRUE(same_stand_in(**stored, **soft.find(link)));

  const auto assembled = assemble_stiffness(doc, {.stand_ins = &table});
  const auto built = assemble_stiffness(doc, {});
  const auto soft_k = assemble_stiffness(doc, {.stand_ins = &soft});
  ASSERT_TRUE(assembled && built && soft_k);
  ASSERT_EQ(assembled->nnz(), built->nnz());
  const std::vector<double> a(assembled->values().begin(), assembled->values().end());
  const std::vector<double> b(built->values().begin(), built->values().end());
  const std::vector<double> c(soft_k->values().begin(), soft_k->values().end());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

}  // namespace stand_in_table_test
}  // namespace keld::assembly
