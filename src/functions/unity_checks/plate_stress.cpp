#include "functions/unity_checks/plate_stress.h"

#include <cmath>

namespace keld::unity_checks {
namespace {

double face_stress(double sx, double sy, double txy, PlateStressMeasure measure) {
  switch (measure) {
    case PlateStressMeasure::VonMises: return std::sqrt(sx * sx - sx * sy + sy * sy + 3.0 * txy * txy);
    case PlateStressMeasure::PrincipalMax:
    case PlateStressMeasure::PrincipalMin: {
      const double c = 0.5 * (sx + sy);
      const double r = std::hypot(0.5 * (sx - sy), txy);
      return measure == PlateStressMeasure::PrincipalMax ? c + r : c - r;
    }
  }
  return 0.0;
}

}  // namespace

double plate_stress_si(const PlateElement& plate, const PlateResultants& r, PlateStressMeasure measure) {
  const double t = plate.thickness;
  if (!(t > 0.0)) return 0.0;
  const double t2 = t * t;
  auto on_face = [&](double sign) {
    return face_stress(r.nx / t + sign * 6.0 * r.mx / t2, r.ny / t + sign * 6.0 * r.my / t2,
                       r.nxy / t + sign * 6.0 * r.mxy / t2, measure);
  };
  const double top = on_face(1.0);
  const double bottom = on_face(-1.0);
  // A NaN on either face is the answer: a number from the other face would
  // pass a check that could not be computed.
  if (std::isnan(top)) return top;
  if (std::isnan(bottom)) return bottom;
  return std::abs(bottom) > std::abs(top) ? bottom : top;
}

}  // namespace keld::unity_checks
