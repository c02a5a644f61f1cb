// The model-feature predicates that choose the solve paths.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "models/keld/model_features.h"

namespace keld {
namespace model_features_test {

using T = SupportConditionType;

// Each member gets id 1, so models built from two of them hold duplicate ids. The expectations
// below rest on member types and hinge ids alone.
Member member_of(MemberType type) {
  Member m;
  m.id = 1;
  m.member_type = type;
  return m;
}

// Apart from the members the model keeps its defaults, so a true answer from a predicate can come
// from nothing but this list.
Model with_members(std::vector<Member> members) {
  Model model;
  model.members = std::move(members);
  return model;
}

Model with_supports(std::vector<NodalSupport> supports) {
  Model model;
  model.nodal_supports = std::move(supports);
  return model;
}

// No member in this model names a hinge, so a predicate that answers true here must look at the
// hinge list itself.
Model with_hinges(std::vector<MemberHinge> hinges) {
  Model model;
  model.member_hinges = std::move(hinges);
  return model;
}

// The conditions keep their defaults. The tests below use such a support as a filler that must
// count neither as one-way nor as having a curve.
NodalSupport support(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  return s;
}

TEST(ModelFeatures, MemberTypes) {
  struct Case {
    MemberType type;
    bool cable, rigid, tie_or_strut;
  };
  // Tension and Compression share one flag, while Normal and Truss set none.
  const Case cases[] = {
      {MemberType::Normal, false, false, false},  {MemberType::Truss, false, false, false},
      {MemberType::Cable, true, false, false},    {MemberType::Rigid, false, true, false},
      {MemberType::Tension, false, false, true},  {MemberType::Compression, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", c.type));
    // The feature is found behind a member without it.
    const Model model = with_members({member_of(MemberType::Normal), member_of(c.type)});
    // All three predicates are asked for each type, so one that also accepts a neighbouring type
    // fails: the Cable row needs true, false, false.
    EXPECT_EQ(has_cable_members(model), c.cable);
    EXPECT_EQ(has_rigid_members(model), c.rigid);
    EXPECT_EQ(has_tension_compression_members(model), c.tie_or_strut);
  }
  EXPECT_FALSE(has_cable_members(Model{}));
}

TEST(ModelFeatures, HingedMemberEnds) {
  Member start = member_of(MemberType::Normal);
  // Hinge 4 is not added to the model. A set id on either end is enough for this predicate, unlike
  // a hinged link, whose hinge must exist and release something.
  start.start_hinge = 4;
  Member end = member_of(MemberType::Normal);
  end.end_hinge = 4;
  EXPECT_FALSE(has_hinged_member_ends(with_members({member_of(MemberType::Normal)})));
  EXPECT_TRUE(has_hinged_member_ends(with_members({member_of(MemberType::Normal), start})));
  EXPECT_TRUE(has_hinged_member_ends(with_members({end})));
}

// A link is hinged when a hinge it names releases anything: a component
// released or on a spring (warping too), or a curve. A hinge that releases
// nothing, or an id that names no hinge, leaves it whole; a beam is never a
// link. The later of two hinges with one id counts.
TEST(ModelFeatures, HingedAndWholeLinks) {
  // Sets no release and no curve, so it stands for the hinge that leaves a link whole.
  MemberHinge held;
  held.id = 1;
  struct Case {
    const char* what;
    void (*set)(MemberHinge&);
  };
  // A release of 0.0 has to count just as 1e3 does, so a check for non-zero values would miss the
  // free turn and the free warping.
  const Case releasing[] = {
      {"free turn", [](MemberHinge& h) { h.rotational_release_mz = 0.0; }},
      {"spring", [](MemberHinge& h) { h.translational_release_vy = 1e3; }},
      {"warping", [](MemberHinge& h) { h.rotational_release_warp = 0.0; }},
      {"curve", [](MemberHinge& h) { h.moment_rotation_my = MomentRotationCurve{}; }},
  };
  Member link = member_of(MemberType::Rigid);
  link.end_hinge = 1;
  Model model = with_members({link});
  model.member_hinges = {held};
  EXPECT_FALSE(has_hinged_links(model));
  EXPECT_TRUE(has_whole_links(model));
  for (const Case& c : releasing) {
    SCOPED_TRACE(c.what);
    // The copy keeps id 1, so both hinges answer to the link's end_hinge and their order in the
    // list decides.
    MemberHinge h = held;
    c.set(h);
    model.member_hinges = {held, h};
    EXPECT_TRUE(has_hinged_links(model));
    EXPECT_FALSE(has_whole_links(model));
    EXPECT_TRUE(HingedLinks(model).contains(link));
    // The model still holds the Rigid member with the same hinge, so the false answer for the beam
    // has to come from the member passed in.
    Member beam = link;
    beam.member_type = MemberType::Normal;
    EXPECT_FALSE(HingedLinks(model).contains(beam));
    // Same two hinges in reverse order: the one that releases nothing is now the later, and the
    // link is whole again.
    model.member_hinges = {h, held};
    EXPECT_FALSE(has_hinged_links(model));
  }
  // Both hinges in the model have id 1, so 7 finds none.
  link.end_hinge = 7;
  EXPECT_FALSE(HingedLinks(model).contains(link));
}

TEST(ModelFeatures, OneWaySupportsOnAnyComponent) {
  NodalSupport plain = support(1);
  plain.x = SupportCondition{T::Spring, 1.0, std::nullopt};
  plain.y = SupportCondition{T::Free, std::nullopt, std::nullopt};
  EXPECT_FALSE(has_one_way_supports(with_supports({plain, support(2)})));
  for (const T type : {T::PositiveOnly, T::NegativeOnly}) {
    for (auto component : {&NodalSupport::x, &NodalSupport::y, &NodalSupport::z, &NodalSupport::rx,
                           &NodalSupport::ry, &NodalSupport::rz, &NodalSupport::warping_condition}) {
      // A fresh support on each pass keeps the one-way condition on a single component; reusing
      // one would let an earlier component hide a missed one.
      NodalSupport one_way = support(3);
      one_way.*component = SupportCondition{type, std::nullopt, std::nullopt};
      EXPECT_TRUE(has_one_way_supports(with_supports({plain, one_way})));
    }
  }
}

TEST(ModelFeatures, StiffnessCurvesOnAnySupportComponent) {
  EXPECT_FALSE(has_support_stiffness_curves(Model{}));
  NodalSupport plain = support(1);
  plain.x = SupportCondition{T::Spring, 1.0, std::nullopt};
  plain.warping_condition = SupportCondition{T::Free, std::nullopt, std::nullopt};
  EXPECT_FALSE(has_support_stiffness_curves(with_supports({plain, support(2)})));

  for (auto component : {&NodalSupport::x, &NodalSupport::y, &NodalSupport::z, &NodalSupport::rx,
                         &NodalSupport::ry, &NodalSupport::rz, &NodalSupport::warping_condition}) {
    NodalSupport with_curve = support(3);
    // The type is Fixed and the curve is default-built, so the presence of a curve decides, not
    // the type of the condition.
    with_curve.*component = SupportCondition{T::Fixed, std::nullopt, SupportStiffnessCurve{}};
    EXPECT_TRUE(has_support_stiffness_curves(with_supports({plain, with_curve})));
  }
}

TEST(ModelFeatures, HingeCurvesOnAnyOfTheNineFields) {
  EXPECT_FALSE(has_hinge_stiffness_curves(Model{}));
  MemberHinge plain;
  plain.id = 1;
  // Plain spring values are releases but not curves, so this hinge must not count.
  plain.rotational_release_my = 1e3;
  plain.rotational_release_warp = 5.0;
  EXPECT_FALSE(plain.has_any_curve());
  EXPECT_FALSE(has_hinge_stiffness_curves(with_hinges({plain, plain})));

  for (auto field : {&MemberHinge::stiffness_curve_vx, &MemberHinge::stiffness_curve_vy,
                     &MemberHinge::stiffness_curve_vz, &MemberHinge::stiffness_curve_mx,
                     &MemberHinge::stiffness_curve_my, &MemberHinge::stiffness_curve_mz}) {
    MemberHinge h = plain;
    h.*field = MemberStiffnessCurve{};
    EXPECT_TRUE(h.has_any_curve());
    EXPECT_TRUE(has_hinge_stiffness_curves(with_hinges({plain, h})));
  }
  // The braced list deduces one pointer type, so the moment-rotation curves need a loop apart from
  // the six stiffness curves.
  for (auto field : {&MemberHinge::moment_rotation_mx, &MemberHinge::moment_rotation_my,
                     &MemberHinge::moment_rotation_mz}) {
    MemberHinge h = plain;
    h.*field = MomentRotationCurve{};
    EXPECT_TRUE(h.has_any_curve());
    EXPECT_TRUE(has_hinge_stiffness_curves(with_hinges({plain, h})));
  }
}

}  // namespace model_features_test
}  // namespace keld
