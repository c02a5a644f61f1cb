#pragma once
// The shell element: one plate record (a flat triangle or quadrilateral
// carrying membrane and bending action) as an element kind of the shape
// member_element.h states, so that the assembly takes it beside the
// members.
//
// DOFs: the seven of each of the plate's 3 or 4 nodes, node-major (element
// DOF 7k + c is component c of the k-th node of `node_ids`), global axes;
// functions/plate_element/plate_element.h states the matrices. The warping
// rows and columns stay zero. SI units of the working copy.
//
// A plate has no state: nothing it gives depends on the solve. It has no
// geometric stiffness and no internal force besides K u: the second-order
// solve refuses plates and the eigen analyses leave them out of K_g. The
// element never reads a document: the plate and the record maps are all it
// sees.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "functions/dof_layout/assembly_context.h"
#include "functions/dof_layout/member_dofs.h"
#include "models/loads/plate_pressure.h"
#include "models/loads/surface_load.h"
#include "models/plates/plate_element.h"
#include "models/results/plate_result.h"

namespace keld::elements {

class ShellElement {
 public:
  using Matrix = Eigen::MatrixXd;  // 7m × 7m for m nodes
  using Vector = Eigen::VectorXd;  // 7m
  using Dofs = dof_layout::PlateDofs;

  // `records` must hold the plate's nodes and material and outlive the
  // element, as must `plate`.
  ShellElement(const PlateElement& plate, const dof_layout::AssemblyContext& records)
      : plate_(&plate), records_(&records) {}

  [[nodiscard]] const PlateElement& plate() const { return *plate_; }
  [[nodiscard]] Dofs dofs() const { return Dofs(*plate_); }

  // The corner coordinates, in the order of `node_ids`; the unknown-node
  // error of plate_node_coords.
  [[nodiscard]] std::expected<std::vector<Eigen::Vector3d>, std::string> corners() const;

  // The elastic stiffness of plate_stiffness_global; never none, the
  // optional keeps the shape of the member element. Errors: unknown node or
  // material, zero shear modulus, then the element's own.
  [[nodiscard]] std::expected<std::optional<Matrix>, std::string> elastic_stiffness() const;

  // The lumped mass, whatever formulation the members use: ρ·t·A/m on the
  // three translations of each of the m corners (A from element_area), kg.
  // None for a plate without a known material, positive density, positive
  // thickness, known corners or positive corner mass.
  [[nodiscard]] std::optional<Matrix> mass() const;

  // The equivalent nodal forces of `pressure` times `factor`
  // (plate_pressure_load), whether or not the pressure targets this plate.
  // Errors: unknown node.
  [[nodiscard]] std::expected<Vector, std::string> pressure_forces(const PlatePressure& pressure,
                                                                   double factor) const;

  // The equivalent nodal forces of `load` times `factor` when its polygon
  // covers the plate (surface_load_matches_plate), none when it does not.
  // Errors: those of the matching.
  [[nodiscard]] std::expected<std::optional<Vector>, std::string> surface_load_forces(const SurfaceLoad& load,
                                                                                      double factor) const;

  // The stress resultants of the element vector u_e (element_resultants).
  // Errors: unknown node or material, zero shear modulus, then the
  // element's own.
  [[nodiscard]] std::expected<PlateResultants, std::string> resultants(const Vector& u_e) const;

 private:
  const PlateElement* plate_;
  const dof_layout::AssemblyContext* records_;
};

}  // namespace keld::elements
