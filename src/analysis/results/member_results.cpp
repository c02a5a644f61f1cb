#include "analysis/results/member_results.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/results/fixed_end_forces.h"
#include "analysis/results/result_filter.h"
#include "analysis/unity_checks/member_deflected_shape.h"
#include "base/lookup.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/parallel/thread_pool.h"
#include "functions/results/member_result_blocks.h"
#include "functions/results/section_forces.h"

namespace keld::results {

namespace hro = hinge_and_release_operations;

namespace {

// What every member of one call reads, built once.
struct Recovery {
  const dof_layout::AssemblyContext& context;
  const MemberSpanLoads& loads;
  const Eigen::VectorXd& u;
  const assembly::ActiveMap& active;
  SolvedAs solved_as;
  const hro::HingeForceMap& hinge_forces;
  const HingeSecantState& hinge_state;
  // The member elements' options: P-Delta formulation, axial force cut-off,
  // suppressed axes, and the cable weight of the solve.
  elements::MemberElementOptions options;
  bool with_series = false;
  bool keep_segments = false;
  // The design checks read the peaks of the internal forces between the
  // section samples.
  bool span_peaks = false;
  // When the record drops the blocks the result filter removes as it is
  // built: whether the section forces are needed (the kept section forces,
  // local envelopes or series read them), and the blocks kept after
  // recovery (those the filter keeps, the global end forces the reactions
  // are summed from, what the deflected shape reads). None: everything.
  bool sections = true;
  std::optional<std::uint16_t> kept_blocks;
};

struct Recovered {
  std::optional<MemberResult> result;
  std::vector<LoadSegment> segments;  // kept only for the deflected shape
};

// A member's state at the solve's engagement, hinge forces and secants.
elements::MemberState state_of(const Recovery& r, const Member& m) {
  return assembly::member_state(
      m, {.active = &r.active, .hinge_forces = &r.hinge_forces, .hinge_state = &r.hinge_state});
}

// Truss, Tension, Compression and Cable, through the member element's
// recovery.
MemberResult axial_result(const Recovery& r, const Member& m, const dofs::Vector14& u_e) {
  const elements::FixedEndForces fixed_end = [&](const dofs::Matrix14& transform, double length) {
    return r.loads.fixed_end_loads(m.id, transform, length).first;
  };
  const elements::MemberElement element(m, r.context, r.options);
  std::expected<std::optional<elements::AxialMemberEndForces>, std::string> f =
      element.axial_end_forces(u_e, state_of(r, m), r.solved_as, fixed_end);
  if (!f) throw std::logic_error(std::move(f.error()));
  if (!*f) return zero_member_result();
  return axial_member_result((*f)->forces, (*f)->displacements);
}

// Normal members, through the member element's recovery. None when the
// beam's stiffness cannot be built.
std::optional<MemberResult> beam_result(const Recovery& r, const Member& m, const dofs::Vector14& u_e,
                                        std::vector<LoadSegment>* kept_segments) {
  std::vector<LoadSegment> segments;
  const elements::FixedEndForces fixed_end = [&](const dofs::Matrix14& transform, double length) {
    auto [f0, segs] = r.loads.fixed_end_loads(m.id, transform, length);
    segments = std::move(segs);
    return f0;
  };
  const elements::MemberElement element(m, r.context, r.options);
  const std::optional<elements::BeamEndForces> f =
      element.beam_end_forces(u_e, state_of(r, m), r.solved_as, fixed_end);
  if (!f) return std::nullopt;

  std::vector<SectionForce> sections;
  const NodeForces start = end_forces(f->frame_forces, End::Start);
  if (r.sections) {
    sections = compute_section_forces(start, segments, f->length);
    if (f->frame_to_local) rotate_section_forces(sections, *f->frame_to_local);
  }
  std::vector<SectionForce> peaks;
  if (r.span_peaks && !segments.empty()) {
    const Section* section = m.section ? base::find_record(r.context.sections_by_id, *m.section) : nullptr;
    const double angle = section != nullptr ? m.effective_principal_axis_angle(*section) : 0.0;
    peaks = span_peaks(start, segments, f->length, f->frame_to_local ? &*f->frame_to_local : nullptr, angle);
  }
  if (kept_segments != nullptr && !segments.empty()) *kept_segments = std::move(segments);
  MemberResult out = beam_member_result(f->local, f->global, f->displacements, std::move(sections), r.with_series);
  out.set_span_peaks(std::move(peaks));
  return out;
}

Recovered recover_member(const Recovery& r, const Member& m) {
  Recovered out;
  if (m.member_type == MemberType::Rigid) return out;
  const dofs::Vector14 u_e = r.context.layout->member_dofs(m).gather(r.u);
  switch (m.member_type) {
    case MemberType::Truss:
    case MemberType::Tension:
    case MemberType::Compression:
    case MemberType::Cable:
      out.result = axial_result(r, m, u_e);
      break;
    case MemberType::Normal:
      out.result = beam_result(r, m, u_e, r.keep_segments ? &out.segments : nullptr);
      break;
    case MemberType::Rigid:
      break;
  }
  // A result holds its blocks in one array sized for all ten while it is
  // filled; cut at once, the array does not live on until the record is
  // trimmed.
  if (out.result && r.kept_blocks) out.result->blocks.keep_only(*r.kept_blocks);
  return out;
}

// The blocks recovery keeps when the filter's verdict is applied to the
// record as it is built: the filter's, the global end forces the reactions
// are summed from, what the deflected shape reads and, with `checks`, what
// the design checks read (the local end forces and end displacements).
std::uint16_t blocks_kept_in_recovery(const AnalysisOptions& options, bool checks) {
  using enum MemberBlock;
  const auto bit = &PackedMemberBlocks::bit;
  std::uint16_t kept = member_blocks_kept(options) | bit(StartNodeForces) | bit(EndNodeForces);
  if (checks) {
    kept |= bit(LocalStartForces) | bit(LocalEndForces) | bit(LocalDisplacementStartNode) |
            bit(LocalDisplacementEndNode);
  }
  if (options.include_member_deflected_shape) {
    kept |= bit(LocalStartForces) | bit(LocalDisplacementStartNode) | bit(LocalDisplacementEndNode);
  }
  return kept;
}

}  // namespace

MemberResultMap compute_member_results_from_displacement(const KELD& doc, const loads::LoadSelection& selection,
                                                         const Eigen::VectorXd& u,
                                                         const assembly::ActiveMap& active, SolvedAs solved_as,
                                                         const hro::HingeForceMap& hinge_forces,
                                                         const HingeSecantState& hinge_state,
                                                         double self_weight_factor) {
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const std::uint64_t dofs = context.layout->number_of_dofs();
  if (static_cast<std::uint64_t>(u.size()) != dofs) {
    throw std::logic_error(fmt::format("member recovery: displacement vector has {} entries, the model's layout {}",
                                       u.size(), dofs));
  }
  const AnalysisOptions& options = doc.analysis.options;
  const MemberSpanLoads loads(doc, selection);

  Recovery r{.context = context,
             .loads = loads,
             .u = u,
             .active = active,
             .solved_as = solved_as,
             .hinge_forces = hinge_forces,
             .hinge_state = hinge_state,
             .options = assembly::member_element_options(doc, self_weight_factor)};
  r.with_series = options.emits(ResultBlock::InternalForceSeries);
  r.keep_segments = options.include_member_deflected_shape;
  r.span_peaks = doc.runtime.member_blocks_for_checks;
  if (!doc.runtime.keep_unemitted_member_blocks && options.result_filter.has_value()) {
    const bool checks = doc.runtime.member_blocks_for_checks;
    r.sections = checks || options.emits(ResultBlock::SectionForces) ||
                 options.emits(ResultBlock::LocalEnvelopes) || r.with_series;
    r.kept_blocks = blocks_kept_in_recovery(options, checks);
  }

  const std::vector<Member>& members = doc.model.members;
  std::vector<Recovered> recovered(members.size());
  parallel::parallel_for(members.size(), [&](std::size_t i) { recovered[i] = recover_member(r, members[i]); });

  MemberResultMap out;
  std::map<std::uint32_t, std::vector<LoadSegment>> segments_by_member;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!recovered[i].result) continue;
    out.insert_or_assign(members[i].id, std::move(*recovered[i].result));
    if (r.keep_segments && !recovered[i].segments.empty()) {
      segments_by_member.insert_or_assign(members[i].id, std::move(recovered[i].segments));
    }
  }
  // With include_member_deflected_shape set: the deflected shape of every
  // member with a result, from its local displacements, its local start
  // forces and its span loads.
  unity_checks::fill_member_deflected_shapes(doc, context, out, [&](const Member& member) {
    const auto it = segments_by_member.find(member.id);
    return it == segments_by_member.end() ? std::span<const LoadSegment>{}
                                          : std::span<const LoadSegment>(it->second);
  });
  return out;
}

}  // namespace keld::results
