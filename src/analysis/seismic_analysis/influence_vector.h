#pragma once
// How a ground motion along one global axis moves the DOFs of the model: the
// influence vector r of a seismic direction, which both seismic methods
// read (the total mass rᵀMr, a mode's participation factor rᵀMφ, the mass
// each DOF carries along the direction, (M·r)_j).


#include <Eigen/Core>

#include "models/keld/keld.h"
#include "models/settings/seismic_settings.h"

namespace keld::seismic_analysis {

// r over every DOF of the layout: 1 on the translation along `direction` of
// every node id from 1 to the largest, and on each extra DOF that releases a
// translation, the component of its release direction along `direction`
// (its share in the rigid ground motion); 0 elsewhere.
[[nodiscard]] Eigen::VectorXd influence_vector(const KELD& model, SeismicDirection direction);

}  // namespace keld::seismic_analysis
