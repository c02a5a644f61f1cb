/*
 * Presents one plate record to the assembly as an element and leaves the plate formulas to the
 * plate_element functions. Nothing is cached: each calculation resolves the nodes or materials it
 * needs from the records the element points to. Failures travel up as error strings, except in the
 * mass, where a missing input simply means no mass.
 */
#include "functions/elements/shell_element.h"

#include <utility>

#include "base/lookup.h"
#include "functions/plate_element/plate_element.h"
#include "functions/plate_element/plate_loads.h"
#include "functions/plate_element/plate_resultants.h"

namespace keld::elements {

std::expected<std::vector<Eigen::Vector3d>, std::string> ShellElement::corners() const {
  return plate_element::plate_node_coords(*plate_, records_->nodes_by_id);
}

std::expected<std::optional<ShellElement::Matrix>, std::string> ShellElement::elastic_stiffness() const {
  std::expected<Matrix, std::string> k =
      plate_element::plate_stiffness_global(*plate_, records_->nodes_by_id, records_->materials_by_id);
  // The error has to be handled before the dereference below, because reading the value of a
  // failed std::expected is undefined behaviour.
  if (!k) return std::unexpected(std::move(k.error()));
  return std::optional<Matrix>(std::move(*k));
}

std::optional<ShellElement::Matrix> ShellElement::mass() const {
  const Material* material = base::find_record(records_->materials_by_id, plate_->material);
  if (material == nullptr) return std::nullopt;
  const double density = material->density;
  // The negated comparison also turns away a NaN density, which a test for density <= 0.0 would
  // let through.
  if (!(density > 0.0)) return std::nullopt;
  const double thickness = plate_->thickness;
  if (!(thickness > 0.0)) return std::nullopt;
  const std::expected<std::vector<Eigen::Vector3d>, std::string> coords = corners();
  if (!coords) return std::nullopt;
  // No area for any corner count but 3 and 4, hence no mass.
  const std::size_t count = coords->size();
  const double area = plate_element::element_area(*coords, count);
  // Each corner gets an equal share: density 2500, thickness 0.2 and area 4 make 2000 in total, so
  // 500 on each of four corners.
  const double corner_mass = density * thickness * area / static_cast<double>(count);
  if (!(corner_mass > 0.0)) return std::nullopt;
  Matrix m = Matrix::Zero(static_cast<Eigen::Index>(7 * count), static_cast<Eigen::Index>(7 * count));
  for (std::size_t k = 0; k < count; ++k) {
    // The second corner (k = 1) fills diagonal entries 7, 8 and 9, while its rotations and
    // warping, 10 to 13, stay zero.
    for (std::size_t c = 0; c < 3; ++c) {
      const auto d = static_cast<Eigen::Index>(7 * k + c);
      m(d, d) = corner_mass;
    }
  }
  return m;
}

std::expected<ShellElement::Vector, std::string> ShellElement::pressure_forces(const PlatePressure& pressure,
                                                                               double factor) const {
  std::expected<std::vector<Eigen::Vector3d>, std::string> coords = corners();
  if (!coords) return std::unexpected(std::move(coords.error()));
  return plate_element::plate_pressure_load(*coords, plate_->node_ids.size(), pressure, factor);
}

std::expected<std::optional<ShellElement::Vector>, std::string> ShellElement::surface_load_forces(
    const SurfaceLoad& load, double factor) const {
  const std::expected<bool, std::string> covers =
      plate_element::surface_load_matches_plate(load, *plate_, records_->nodes_by_id);
  if (!covers) return std::unexpected(covers.error());
  // An uncovered plate is a success holding an empty optional, which keeps "no load here" distinct
  // from a failed match.
  if (!*covers) return std::optional<Vector>();
  std::expected<std::vector<Eigen::Vector3d>, std::string> coords = corners();
  if (!coords) return std::unexpected(std::move(coords.error()));
  const std::size_t count = plate_->node_ids.size();
  Vector f = Vector::Zero(static_cast<Eigen::Index>(7 * count));
  plate_element::equivalent_uniform_traction_global(f, plate_element::element_area(*coords, count), count, load,
                                                    factor);
  return std::optional<Vector>(std::move(f));
}

// Corners are resolved before the material, so a plate lacking both reports the node error.
std::expected<PlateResultants, std::string> ShellElement::resultants(const Vector& u_e) const {
  std::expected<std::vector<Eigen::Vector3d>, std::string> coords = corners();
  if (!coords) return std::unexpected(std::move(coords.error()));
  const std::expected<plate_element::PlateMaterial, std::string> m =
      plate_element::plate_material(*plate_, records_->materials_by_id);
  if (!m) return std::unexpected(m.error());
  return plate_element::element_resultants(*plate_, *coords, m->material->orthotropic_plate, m->material->e_mod,
                                           m->nu, u_e);
}

}  // namespace keld::elements
