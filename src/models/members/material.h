#pragma once
// Elastic materials of members and plates.
//
// Moduli and the yield strength are pressures and the density a mass
// density, in the document's units; the pipeline's SI working copy converts
// e_mod, g_mod and yield_stress by the pressure factor and density by the
// density factor. The moduli of the orthotropic plate block are pressures
// too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keld {

// Orthotropic properties that plate elements use in place of the isotropic
// membrane and bending matrices; x and y are the plate's local axes.
// Plane stress: ν_yx = nu_xy · e_y / e_x, common divisor 1 − nu_xy · ν_yx.
struct OrthotropicPlateMaterial {
  double e_x = 0.0;             // pressure, modulus along local x
  double e_y = 0.0;             // pressure, modulus along local y
  double g_xy = 0.0;            // pressure, in-plane shear modulus
  std::optional<double> g_xz;   // pressure, transverse shear modulus (xz plane)
  std::optional<double> g_yz;   // pressure, transverse shear modulus (yz plane)
  double nu_xy = 0.0;           // Poisson's ratio ν_xy, dimensionless

  bool operator==(const OrthotropicPlateMaterial&) const = default;
};

struct Material {
  std::uint32_t id = 0;
  std::string name;
  double e_mod = 0.0;          // pressure, Young's modulus E
  double g_mod = 0.0;          // pressure, shear modulus G
  double density = 0.0;        // mass density
  double yield_stress = 0.0;   // pressure, yield strength fy
  std::optional<OrthotropicPlateMaterial> orthotropic_plate;

  bool operator==(const Material&) const = default;
};

}  // namespace keld
