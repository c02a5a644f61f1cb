#pragma once
// The seismic mass matrix and the seismic modes: what both seismic methods
// read before any spectrum is applied.
//
// Mass: the structural mass of the members, plates and nodal masses (the
// modal analysis' mass matrix) plus, for each mass source, the loads of a
// load case along gravity turned into mass (|F·ĝ| · ψ / g on the three
// translations of each node). Everything in SI on the working copy.
//
// Modes: each eigenpair's vector scaled to φᵀMφ = 1 by its own mass norm,
// whatever scaling the eigen solver returned (it normalises against the
// matrix it factorised, which after a spectral shift is K + σM).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "functions/eigen/eigen_solver.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"
#include "models/settings/seismic_settings.h"

namespace keld::seismic_analysis {

inline constexpr std::string_view kMassSourceScissorTranslation =
    "seismic mass_sources are read off each node's assembled load, which cannot tell a member set a scissor hinge "
    "releases along a translation from the members it crosses; give that set's mass as structural mass (its "
    "section's density, or Member.weight) or as nodal masses instead";
// Filled with the load case id.
inline constexpr std::string_view kMassSourceUnknownCase = "Seismic mass source references unknown load case {}.";

// A mass matrix with nothing on the free DOFs leaves nothing to vibrate. The
// text says why: include_structural_mass false leaves out the nodal masses
// with the members' and plates' own mass. {} = what the mass sources gave.
inline constexpr std::string_view kNoMassStructuralOff =
    "no mass is left on the free degrees of freedom: include_structural_mass is false, which leaves out all "
    "structural mass (the members' and plates' own mass and the nodal masses alike), and {}. Set "
    "include_structural_mass to true, or give mass_sources whose load cases load the free nodes along gravity.";
inline constexpr std::string_view kNoMassStructuralOn =
    "no mass is left on the free degrees of freedom: the model has no member, plate or nodal mass on a free degree "
    "of freedom, and {}. Give the sections' materials a density, add nodal masses or give mass_sources.";
inline constexpr std::string_view kNoMassSourcesGiven = "no mass_sources are given";
inline constexpr std::string_view kNoMassFromSources = "its mass_sources add none on a free degree of freedom";

// One mass-normalised mode. Vectors span every DOF of the layout (SI);
// constrained entries are 0.
struct SeismicMode {
  Eigen::VectorXd mode_vector;      // φ, φᵀMφ = 1 (all zeros when the pair had no mass norm)
  Eigen::VectorXd mass_times_mode;  // M·φ
  double omega = 0.0;               // rad/s; 0 for a negative or NaN eigenvalue
  double period = 0.0;              // s; +∞ when omega ≤ 1e-12
};

// The n × n seismic mass matrix (n = DOFs of the layout): the structural
// mass when `include_structural_mass` (else none) plus the mass sources on
// the diagonal. Errors: the two texts above, and those of the structural
// mass and the load-vector assembly, unchanged.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_seismic_mass_matrix_sparse(
    const KELD& model, const SeismicAnalysisSettings& settings);

// The work behind it, with the settings it reads spelled out.
[[nodiscard]] std::expected<sparse::SparseMatrix, std::string> assemble_mass_with_sources_sparse(
    const KELD& model, MassFormulation formulation, bool include_structural_mass,
    std::span<const SeismicMassSource> sources);

// The diagonal the mass sources add over `n` DOFs: for each node, |F·ĝ|·ψ/g
// on its three translations, summed over the sources in order. Errors: the
// unknown load case and those of the load-vector assembly.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> source_mass_diagonal(
    const KELD& model, std::span<const SeismicMassSource> sources, std::size_t n);

// The error text when `mass` has no non-zero entry between free DOFs (those
// not in `constrained`); none otherwise.
[[nodiscard]] std::optional<std::string> missing_mass_error(const sparse::SparseMatrix& mass,
                                                            std::span<const std::uint64_t> constrained,
                                                            const SeismicAnalysisSettings& settings);

// The modes of the pairs, in their order, against the mass matrix they were
// solved with. ω = √max(λ, 0) (NaN counts as 0); φ = v / √(vᵀMv), or all
// zeros when vᵀMv is not a positive finite number.
[[nodiscard]] std::vector<SeismicMode> seismic_modes(const sparse::SparseMatrix& mass,
                                                     std::span<const eigen::EigenPair> pairs);

}  // namespace keld::seismic_analysis
