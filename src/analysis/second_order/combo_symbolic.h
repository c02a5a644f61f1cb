#pragma once
// The symbolic Cholesky analysis that the second-order solves of a
// calculation share: made once on the working copy, before its load cases
// (or, without second-order cases, its combinations) are solved, and carried
// by every copy of the document (the analysis is shared, not duplicated).
// The ordering (AMD, or METIS where that fills less) and the supernodal
// structure cannot be stopped part-way: made once on the calling thread,
// they are neither repeated by every parallel task, competing for the
// processors and memory, nor a long wait for a Ctrl-C.

#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"

namespace keld::second_order {

// Analyses the pattern of the elastic stiffness (every tie and strut
// engaged, curve hinges at their initial mode) with the support springs at
// no support forces (the one-way components in `released` lifted off) and
// every diagonal entry, and keeps the analysis with its
// pattern in the document's runtime caches. A failing assembly stores nothing; failing
// spring collection counts as no springs; a failing analysis clears both
// fields (sparse::store_combo_symbolic_cholesky), so that the solvers
// analyse their own matrices.
void precompute_shared_symbolic_cholesky(KELD& model, const support_utils::ReleasedDofs& released);

}  // namespace keld::second_order
