#include "analysis/pipeline/pipeline.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/buckling/buckling_runs.h"
#include "analysis/second_order/combo_symbolic.h"
#include "analysis/constraints/fully_restrained.h"
#include "analysis/contact/contact_iteration.h"
#include "analysis/contact/one_way_supports.h"
#include "analysis/eigen_analysis/eigen_common.h"
#include "analysis/first_order/batched_solves.h"
#include "analysis/first_order/cached_combinations.h"
#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_expansion.h"
#include "analysis/loads/surface_load_coverage.h"
#include "analysis/modal/modal_analysis.h"
#include "analysis/pipeline/equilibrium.h"
#include "analysis/pipeline/file_io.h"
#include "analysis/pipeline/imperfect_combinations.h"
#include "analysis/pipeline/json_error_report.h"
#include "analysis/pipeline/log.h"
#include "analysis/pipeline/parallel_solves.h"
#include "analysis/pipeline/result_file.h"
#include "analysis/pipeline/single_solves.h"
#include "analysis/pipeline/unit_normalisation.h"
#include "analysis/plates/mesh_connections.h"
#include "analysis/plates/mindlin_locking.h"
#include "analysis/plates/plate_id_warnings.h"
#include "analysis/plates/plate_mesh_refresh.h"
#include "analysis/reactions/reaction_warnings.h"
#include "analysis/results/member_splitting.h"
#include "analysis/rigid_links/stand_in_rigidity.h"
#include "analysis/results/results_record.h"
#include "analysis/results/result_filter.h"
#include "analysis/results/result_requests.h"
#include "analysis/second_order/second_order_entries.h"
#include "analysis/seismic_analysis/seismic_analysis.h"
#include "analysis/solver_state/solver_state.h"
#include "analysis/unity_checks/evaluate.h"
#include "analysis/unity_checks/render_reports.h"
#include "analysis/validation/model_validation.h"
#include "base/cancellation.h"
#include "base/huge_pages.h"
#include "base/number_format.h"
#include "functions/parallel/thread_pool.h"
#include "functions/results/document_units.h"
#include "functions/results/split_merge.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld_json.h"
#include "models/keld/model_features.h"
#include "models/results/message_codes.h"

namespace keld::pipeline {
namespace {

// Id to name, the later record winning when two share an id.
template <class Records>
IdNames names_by_id(const Records& records) {
  IdNames names;
  for (const auto& r : records) names[r.id] = r.name;
  return names;
}

void log_configuration(const KELD& copy, std::uint32_t iteration_limit) {
  const AnalysisOptions& o = copy.analysis.options;
  log_line(spdlog::level::info,
           "Analysis configuration → order={}, rigid_strategy={}, solve_loadcases={}, max_iterations={}, "
           "tolerance={}",
           debug_name(o.order), debug_name(o.rigid_strategy), o.solve_loadcases ? "true" : "false", iteration_limit,
           base::shortest(o.tolerance));
  log_line(spdlog::level::info,
           "Model summary → member_sets={}, members_total={}, load_cases={}, load_combinations={}",
           copy.model.member_sets.size(), copy.model.members.size(), copy.analysis.load_cases.size(),
           copy.analysis.load_combinations.size());
}

// Second-order load cases: each failure is recorded and the others go on.
void solve_load_cases_second_order(KELD& copy, solver_state::SolverState& state, std::span<const std::uint32_t> ids,
                                   const IdNames& names, std::uint32_t iteration_limit) {
  const std::size_t n = ids.size();
  if (n == 0) return;
  // One symbolic analysis for every case's tangent (and, after them, every
  // combination's), instead of one in each parallel task.
  second_order::precompute_shared_symbolic_cholesky(copy, state.released_contact_dofs);
  if (n >= 2) {
    log_line(spdlog::level::info, "Parallel-solving {} second-order load cases.", n);
    merge_load_case_outcomes(copy, state, solve_load_cases_chunked(copy, state, ids, iteration_limit), names);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    base::throw_if_interrupted();
    const std::uint32_t id = ids[i];
    log_line(spdlog::level::info,
             "Solving load case {} with second-order (Newton–Raphson), tolerance={}, max_iterations={}", id,
             base::shortest(copy.analysis.options.tolerance), iteration_limit);
    // The one case solves in the calculation's own state: the hinge forces
    // and secants it leaves there reach the combinations solved after it.
    if (auto solved = second_order::solve_for_load_case_second_order(copy, state, id, iteration_limit); !solved) {
      std::string message = fmt::format("LC {} second-order error: {}", id, solved.error());
      log_line(spdlog::level::warn, "Load case failed to solve: {}", message);
      const auto name = names.find(id);
      bundle_of(copy).load_case_failures.push_back(
          LoadCaseSolveFailure{id, name == names.end() ? std::string() : name->second, std::move(message)});
    }
    log_line(spdlog::level::info, "LC {}/{} (id={}) done.", i + 1, n, id);
  }
}

std::expected<void, std::string> solve_load_cases(KELD& copy, solver_state::SolverState& state,
                                                  std::span<const std::uint32_t> ids) {
  const std::size_t n = ids.size();
  const bool batched = n >= 2 && !has_rigid_members(copy.model) && !has_tension_compression_members(copy.model) &&
                       !has_one_way_supports(copy.model);
  if (batched) {
    log_line(spdlog::level::info, "Batch-solving {} first-order load cases (single factorisation).", n);
    if (auto solved = first_order::solve_load_cases_batched_first_order(copy, state, ids); !solved)
      return std::unexpected(fmt::format("Batched LC solve error: {}", solved.error()));
    return {};
  }
  for (std::size_t i = 0; i < n; ++i) {
    base::throw_if_interrupted();
    const std::uint32_t id = ids[i];
    log_line(spdlog::level::info, "Solving load case {} with first-order (linear).", id);
    if (auto solved = solve_for_load_case(copy, state, id); !solved)
      return std::unexpected(fmt::format("LC {} linear error: {}", id, solved.error()));
    log_line(spdlog::level::info, "LC {}/{} (id={}) done.", i + 1, n, id);
  }
  return {};
}

std::expected<void, std::string> solve_regular_combinations(KELD& copy, const solver_state::SolverState& state,
                                                            std::span<const std::uint32_t> ids, const IdNames& names,
                                                            bool nonlinear, std::uint32_t iteration_limit) {
  if (ids.empty()) return {};
  if (nonlinear) {
    // One symbolic analysis for all the combinations' tangents, shared by
    // every task's copy: the load cases' when they made one (the lifted
    // one-way supports change values on the diagonal, not the pattern).
    if (!copy.runtime.combo_symbolic.combo_symbolic_cholesky)
      second_order::precompute_shared_symbolic_cholesky(copy, state.released_contact_dofs);
    merge_combination_outcomes(copy, solve_combinations_chunked(copy, state, ids, true, iteration_limit), names);
    return {};
  }
  const bool ties_or_rigid = has_rigid_members(copy.model) || has_tension_compression_members(copy.model);
  const bool one_way = has_one_way_supports(copy.model);
  if (!ties_or_rigid && !one_way) {
    log_line(spdlog::level::info, "Batch-solving {} first-order combos (single factorisation).", ids.size());
    if (auto solved = first_order::solve_load_combinations_batched_first_order(copy, state, ids); !solved)
      return std::unexpected(fmt::format("Batched combo solve error: {}", solved.error()));
    return {};
  }
  if (one_way) {
    merge_combination_outcomes(copy, solve_combinations_chunked(copy, state, ids, false, iteration_limit), names);
    return {};
  }
  auto cached = first_order::precompute_combo_system(copy, state);
  if (!cached) return std::unexpected(fmt::format("Combo precompute error: {}", cached.error()));
  merge_combination_outcomes(copy, solve_combinations_cached(copy, state, ids, *cached), names);
  return {};
}

// Warnings about the model as a whole, the same on every result, but for
// the supports combined by links, which each result names where its own
// reactions were combined; those found earlier in the call (`found`: the
// plate meshing's, then the repeated plate element ids and the joins of
// members to meshed surfaces) follow the others, and the warnings about one
// case's loads (`per_case`) come last, on the results that apply that case.
void append_model_warnings(KELD& copy, std::vector<SolverMessage> found,
                           const std::vector<plates::CaseWarning>& per_case) {
  std::optional<SolverMessage> restrained = constraints::fully_restrained_warning(copy);
  const reactions::SupportGroups support_groups = reactions::SupportGroups::of(copy.model);
  std::vector<SolverMessage> warnings;
  if (auto w = reactions::truss_hinge_springs_grounded_warning(copy.model)) warnings.push_back(std::move(*w));
  std::ranges::move(plates::mindlin_locking_warnings(copy.model), std::back_inserter(warnings));
  std::ranges::move(found, std::back_inserter(warnings));
  if (!copy.results) return;
  // The combinations by id, the first of an id (as the solves read them).
  std::unordered_map<std::uint32_t, const LoadCombination*> combinations;
  if (!per_case.empty()) {
    for (const LoadCombination& c : copy.analysis.load_combinations) combinations.try_emplace(c.id, &c);
  }
  // Whether the result applies the case: it is the case's own, or that of
  // a combination listing it.
  const auto applies = [&](const ResultType& type, std::uint32_t case_id) {
    if (type.is_load_case()) return type.id == case_id;
    const auto it = combinations.find(type.id);
    return it != combinations.end() && std::ranges::any_of(it->second->load_case_factors, [&](const LoadCaseFactor& f) {
             return f.load_case_id == case_id;
           });
  };
  auto append = [&](std::map<std::string, Results>& results) {
    for (auto& [name, r] : results) {
      auto& list = r.errors_and_warnings.warnings;
      if (restrained) list.push_back(*restrained);
      if (auto w = support_groups.rigid_supports_combined_warning(r)) list.push_back(std::move(*w));
      list.insert(list.end(), warnings.begin(), warnings.end());
      for (const plates::CaseWarning& w : per_case) {
        if (applies(r.result_type, w.load_case_id)) list.push_back(w.message);
      }
    }
  };
  append(copy.results->loadcases);
  append(copy.results->loadcombinations);
}

// Where links are stand-ins (all of them under RigidMember, those with
// hinges under either strategy), each load case and combination says how
// far they moved apart from rigid motions where that is not small.
std::expected<void, std::string> append_stand_in_warnings(KELD& copy) {
  if (!copy.results) return {};
  auto check = rigid_links::StandInRigidity::of(copy);
  if (!check) return std::unexpected(std::move(check.error()));
  if (!*check) return {};
  for (auto* group : {&copy.results->loadcases, &copy.results->loadcombinations}) {
    for (auto& [name, r] : *group) {
      if (auto w = (*check)->result_warning(r.displacement_nodes)) r.errors_and_warnings.warnings.push_back(std::move(*w));
    }
  }
  return {};
}

// The eigen analyses the analysis settings ask for, on the working copy
// after the load cases and combinations. They linearise the structure as
// modelled: whatever the earlier solves left in the solver state (hinge
// secants and forces, lifted one-way supports, the self-weight factor) is
// cleared first, for what runs after them too. What they produce replaces the bundle's eigen parts; an
// analysis that did not run leaves its part absent.
std::expected<void, std::string> solve_eigen_analyses(KELD& copy, solver_state::SolverState& state,
                                                      const results::SplitMap& split) {
  const Analysis& analysis = copy.analysis;
  if (!analysis.modal && !analysis.buckling && !analysis.seismic) return {};
  eigen_analysis::reset_runtime_state_for_eigen(state);

  std::optional<ModalResults> modal;
  if (analysis.modal) {
    auto solved = modal::solve_modal(copy, *analysis.modal);
    if (!solved) return std::unexpected(fmt::format("Modal analysis error: {}", solved.error()));
    modal = std::move(*solved);
  }
  std::optional<BucklingResults> buckling;
  std::optional<std::vector<BucklingRun>> buckling_runs;
  if (analysis.buckling) {
    auto outcome = buckling::solve_buckling_runs(copy, *analysis.buckling);
    if (!outcome) return std::unexpected(fmt::format("Buckling analysis error: {}", outcome.error()));
    buckling = std::move(outcome->buckling);
    buckling_runs = std::move(outcome->buckling_runs);
  }
  std::optional<SeismicResults> seismic;
  if (analysis.seismic) {
    auto solved = seismic_analysis::solve_seismic(copy, *analysis.seismic);
    if (!solved) return std::unexpected(fmt::format("Seismic analysis error: {}", solved.error()));
    seismic = std::move(*solved);
  }

  ResultsBundle& bundle = bundle_of(copy);
  bundle.modal = std::move(modal);
  bundle.buckling = std::move(buckling);
  bundle.buckling_runs = std::move(buckling_runs);
  bundle.seismic = std::move(seismic);
  if (!split.empty()) {
    if (bundle.seismic) results::merge_split_seismic_results(*bundle.seismic, split);
    if (bundle.buckling) results::remap_split_ids_in_buckling(*bundle.buckling, split);
    if (bundle.buckling_runs) {
      for (BucklingRun& run : *bundle.buckling_runs) {
        if (run.results) results::remap_split_ids_in_buckling(*run.results, split);
      }
    }
  }
  return {};
}

// The members and member sets of the working copy before any member is cut
// at its point loads.
struct UserMembers {
  std::vector<Member> members;
  std::vector<MemberSet> member_sets;
};

// Makes the working copy's model the one the design checks read, in SI:
// the members and member sets as the user wrote them (the split members'
// results are merged back under these ids) and the sections with none of
// their values dropped by the analysis switches. The nodes made by cutting
// members and meshing surfaces stay; the DOF layout follows the model's
// key, so the next request rebuilds it.
void restore_user_members(KELD& copy, const KELD& parsed, UserMembers user) {
  copy.model.members = std::move(user.members);
  copy.model.member_sets = std::move(user.member_sets);
  copy.model.sections = design_sections_in_si(parsed.model.sections, parsed.settings.unit_settings);
}

// Results that no nonlinear solver claimed are linear and, unless their
// contact iteration reported that it did not settle, converged.
void mark_linear(ResultsBundle& bundle) {
  auto mark = [](std::map<std::string, Results>& results) {
    for (auto& [name, r] : results) {
      if (r.solver_diagnostics.analysis_method) continue;
      r.solver_diagnostics = SolverDiagnostics{};
      r.solver_diagnostics.converged = !r.outcome.contacts_unsettled;
      r.solver_diagnostics.analysis_method = kLinearMethod;
    }
  };
  mark(bundle.loadcases);
  mark(bundle.loadcombinations);
}

// The pool as the writer's parallel loop: the long id maps and lists (the
// results of every node and member, the model's nodes and members) are
// written in runs on every processor, the same text as in one go.
json::ParallelLoop pool_loop() {
  return [](std::size_t n, const std::function<void(std::size_t)>& body) { parallel::parallel_for(n, body); };
}

// The document as compact JSON appended to `out`.
void write_document(const KELD& doc, std::string& out) {
  const json::ParallelLoop pool = pool_loop();
  json::Writer w(out);
  w.set_parallel(&pool);
  json::write_record(w, doc);
}

// The same text in chunks, none of them copied to grow.
base::TextChunks write_document_chunks(const KELD& doc, std::size_t first_chunk) {
  const json::ParallelLoop pool = pool_loop();
  base::TextChunks out;
  json::Writer w(out, first_chunk);
  w.set_parallel(&pool);
  json::write_record(w, doc);
  w.flush();
  return out;
}

// The same text into `file`, through the writer's 8 KiB buffer.
std::expected<void, std::string> write_document(const KELD& doc, std::FILE* file) {
  const json::ParallelLoop pool = pool_loop();
  json::Writer w(file, 8192);
  w.set_parallel(&pool);
  json::write_record(w, doc);
  if (!w.flush()) return std::unexpected(w.error_text());
  return {};
}

}  // namespace

std::expected<std::string, std::string> load_keld_from_file(std::string_view path,
                                                            const InterruptCheck& interrupted) {
  auto text = read_text_file(path, interrupted);
  if (!text) return std::unexpected(std::move(text.error().text));
  auto doc = KELD::deserialize(*text);
  if (!doc) return std::unexpected(doc.error().to_string());
  // The written document is about as long as the one read: one buffer of
  // that size avoids regrowing (and re-faulting) a large one.
  std::string out;
  base::reserve_text(out, text->size() + text->size() / 8 + 128);
  write_document(*doc, out);
  return out;
}

std::expected<KELD, std::string> run_pipeline_to_model(std::string_view json_text) {
  auto parsed_or = KELD::deserialize(json_text);
  if (!parsed_or) return std::unexpected(format_json_error(std::move(parsed_or.error()), json_text));
  KELD parsed = std::move(*parsed_or);

  if (auto valid = validation::validate_model(parsed); !valid) return std::unexpected(std::move(valid.error()));

  // The answer holds this call's results only: results carried in by the
  // input were computed for some other state of the model (and, in other
  // units, would be converted back a second time).
  parsed.results.reset();

  // The results go back to the units of the document as parsed (the working
  // copy keeps the same settings, but the table is read before it is made).
  const UnitFactors factors = UnitFactors::from_settings(parsed.settings.unit_settings);
  KELD copy = parsed.clone();
  normalize_units(copy);
  ensure_self_weight_load_case(copy);
  // The surfaces are meshed once, here: every solve and every parallel copy
  // sees these generated nodes and elements, and none of them reaches the
  // document handed back.
  auto meshed = plates::refresh_plate_meshes(copy);
  if (!meshed) return std::unexpected(std::move(meshed.error()));
  std::vector<SolverMessage> mesh_warnings = std::move(*meshed);
  if (auto w = plates::repeated_plate_element_ids_warning(copy.model)) mesh_warnings.push_back(std::move(*w));
  // Read now, before members are cut at point loads: they name the
  // document's own members and nodes.
  std::ranges::move(plates::surface_join_warnings(copy.model), std::back_inserter(mesh_warnings));
  std::vector<plates::CaseWarning> pressure_warnings = plates::pressure_on_nothing_warnings(copy.model, copy.analysis);

  if (auto expanded = loads::refresh_surface_load_expansions(copy); !expanded)
    return std::unexpected(std::move(expanded.error()));
  std::ranges::move(loads::surface_load_coverage_warnings(copy), std::back_inserter(pressure_warnings));
  // Before any member is cut or turned through its axes: a member that has
  // none is named as the user wrote it.
  if (auto axes = assembly::check_member_axes(copy); !axes) return std::unexpected(std::move(axes.error()));
  // The design checks see the members and member sets as the user wrote
  // them, not the pieces of members cut at point loads.
  const bool checks = !copy.analysis.unity_checks.empty();
  std::optional<UserMembers> user_members;
  if (checks) user_members = UserMembers{copy.model.members, copy.model.member_sets};
  auto split_or = results::split_members_for_point_loads(copy);
  if (!split_or) return std::unexpected(std::move(split_or.error()));
  const results::SplitMap split = std::move(*split_or);
  // Split members are merged from their pieces' blocks, result requests
  // read the blocks and the seismic combination reads every block of every
  // mode; otherwise the filter's verdict can be applied to each record as
  // it is built, keeping besides what the design checks read of every
  // member until they have run.
  copy.runtime.keep_unemitted_member_blocks = !split.empty() || copy.analysis.options.result_requests.has_value() ||
                                              copy.analysis.seismic.has_value();
  copy.runtime.member_blocks_for_checks = checks;

  const AnalysisOptions& options = copy.analysis.options;
  const std::uint32_t iteration_limit = options.max_iterations.value_or(kDefaultIterationLimit);
  log_configuration(copy, iteration_limit);

  // Curve supports and curve hinges are resolved by the second-order solver
  // only; a linear calculation would silently use their initial stiffness.
  const bool nonlinear = options.order == AnalysisOrder::Nonlinear || has_cable_members(copy.model);
  if (!nonlinear && has_support_stiffness_curves(copy.model))
    return std::unexpected(
        "StiffnessCurve support conditions require NonLinear (second-order) analysis order. Set "
        "analysis_options.order to \"Nonlinear\".");
  if (!nonlinear && has_hinge_stiffness_curves(copy.model))
    return std::unexpected(
        "Nonlinear member hinges (StiffnessCurve or moment-rotation) require NonLinear (second-order) analysis "
        "order. Set analysis_options.order to \"Nonlinear\".");

  std::vector<std::uint32_t> case_ids;
  for (const LoadCase& c : copy.analysis.load_cases) case_ids.push_back(c.id);
  const IdNames case_names = names_by_id(copy.analysis.load_cases);
  const IdNames combo_names = names_by_id(copy.analysis.load_combinations);

  // What the solves carry from one to the next, held beside the working
  // copy for the length of this call.
  solver_state::SolverState state;
  if (options.solve_loadcases) {
    if (nonlinear) {
      solve_load_cases_second_order(copy, state, case_ids, case_names, iteration_limit);
    } else if (auto solved = solve_load_cases(copy, state, case_ids); !solved) {
      return std::unexpected(solved.error());
    }
  }

  std::vector<std::uint32_t> regular_ids;
  std::vector<std::uint32_t> imperfect_ids;
  for (const LoadCombination& c : copy.analysis.load_combinations) {
    const bool imperfect = std::ranges::any_of(copy.analysis.imperfection_cases, [&](const ImperfectionCase& ic) {
      return std::ranges::find(ic.load_combinations, c.id) != ic.load_combinations.end();
    });
    (imperfect ? imperfect_ids : regular_ids).push_back(c.id);
  }
  if (auto solved = solve_regular_combinations(copy, state, regular_ids, combo_names, nonlinear, iteration_limit);
      !solved)
    return std::unexpected(solved.error());

  base::throw_if_interrupted();
  WrenchMap wrenches;
  if (!imperfect_ids.empty()) {
    log_line(spdlog::level::info, "Solving {} combo(s) with geometric imperfections (individual geometry).",
             imperfect_ids.size());
    ImperfectOutcome imperfect =
        solve_imperfect_combinations(copy, state, imperfect_ids, combo_names, nonlinear, iteration_limit);
    ResultsBundle& bundle = bundle_of(copy);
    for (ImperfectSolved& solved : imperfect.results) {
      const Results& stored = results::store_results(bundle, std::move(solved.result));
      if (solved.wrenches) wrenches.insert_or_assign(result_key(stored), std::move(*solved.wrenches));
    }
    for (SolveFailure& f : imperfect.failures) bundle.solve_failures.push_back(std::move(f));
  }

  if (!split.empty() && copy.results)
    results::merge_split_member_results(*copy.results, split, options.emits(ResultBlock::InternalForceSeries));

  append_model_warnings(copy, std::move(mesh_warnings), pressure_warnings);
  if (auto stand_ins = append_stand_in_warnings(copy); !stand_ins) return std::unexpected(std::move(stand_ins.error()));
  base::throw_if_interrupted();
  if (auto eigen = solve_eigen_analyses(copy, state, split); !eigen) return std::unexpected(std::move(eigen.error()));
  if (copy.results) {
    mark_linear(*copy.results);
    check_equilibrium(copy, state, wrenches);
  }
  base::throw_if_interrupted();
  if (copy.results && user_members) {
    restore_user_members(copy, parsed, std::move(*user_members));
    unity_checks::evaluate_unity_checks(copy);
  }

  if (copy.results) {
    // Filtered before converting, so that blocks kept only for the checks
    // are not converted to be dropped.
    results::apply_result_filter(copy);
    ResultsBundle back = results::denormalize_results(std::move(*copy.results), factors);
    back.engine_version = default_engine_version();
    parsed.results = std::move(back);
  } else {
    results::apply_result_filter(parsed);
  }
  results::apply_result_requests(parsed);
  return parsed;
}

base::TextChunks write_answer(const KELD& solved, std::size_t size_hint) {
  return write_document_chunks(solved, size_hint);
}

std::expected<base::TextChunks, std::string> calculate_answer(std::string_view json_text) {
  auto solved = run_pipeline_to_model(json_text);
  if (!solved) return std::unexpected(std::move(solved.error()));
  base::throw_if_interrupted();
  return write_answer(*solved, 2 * json_text.size());
}

std::expected<base::TextChunks, std::string> calculate_answer_from_file(std::string_view path,
                                                                        const InterruptCheck& interrupted) {
  auto text = read_text_file(path, interrupted);
  if (!text) return std::unexpected(fmt::format("Failed to read JSON file '{}': {}", path, text.error().text));
  return calculate_answer(*text);
}

std::expected<std::string, std::string> calculate_from_json_internal(std::string_view json_text) {
  auto answer = calculate_answer(json_text);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return answer->joined();
}

std::expected<std::string, std::string> calculate_from_file_internal(std::string_view path,
                                                                     const InterruptCheck& interrupted) {
  auto answer = calculate_answer_from_file(path, interrupted);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return answer->joined();
}

std::expected<void, std::string> calculate_to_file_internal(std::string_view json_text,
                                                           std::string_view output_path) {
  auto solved = run_pipeline_to_model(json_text);
  if (!solved) return std::unexpected(std::move(solved.error()));
  // Stopped now, the file at `output_path` is left as it was.
  base::throw_if_interrupted();
  return write_result_file(output_path, [&](std::FILE* file) { return write_document(*solved, file); });
}

std::expected<std::string, std::string> render_reports_from_json(std::string_view json_text) {
  auto doc = KELD::deserialize(json_text);
  if (!doc) return std::unexpected(format_json_error(std::move(doc.error()), json_text));
  if (!doc->results) return std::unexpected("Cannot render reports: model has no `results` (solve it first).");
  // Nothing is validated, converted or solved: the reports are rebuilt from
  // the results as written.
  unity_checks::render_reports(*doc, true, true);
  std::string out;
  base::reserve_text(out, json_text.size() + doc->results->report_html.value_or("").size() + 128);
  write_document(*doc, out);
  return out;
}

}  // namespace keld::pipeline
