#pragma once
// The solver messages a result can carry in `errors_and_warnings`: each
// code and each text once, as a named constant that the code raising the
// message and any code looking for it both read. A text with `{}` fields is
// a format string for fmt::format; the others are used as they stand.

#include <string_view>

namespace keld {

// ---- Checks of every result

inline constexpr std::string_view kSingularModelCode = "singular_model";
inline constexpr std::string_view kSingularModelText =
    "The structure has no unique equilibrium under '{}': {}. That is a mechanism, not an answer — do "
    "not use the numbers. The usual cause is a degree of freedom nothing restrains: an axial-only "
    "member (Truss/Tension/Compression) or an end release leaving a node free to rotate, or a planar "
    "model that has not restrained Z, RX and RY at every node.";

inline constexpr std::string_view kFullyRestrainedModelCode = "fully_restrained_model";
inline constexpr std::string_view kFullyRestrainedModelText =
    "Every structural degree of freedom is rigidly fixed: all {} node(s) carrying a member or plate "
    "fix X, Y, Z, RX, RY and RZ. Displacements are therefore zero by construction and only the "
    "reactions are meaningful. If that was not intended, check whether one shared support has been "
    "applied to every node.";

// ---- Plates

inline constexpr std::string_view kPlateMeshCoarsenedCode = "plate_mesh_coarsened";
// The surface id, its target size, the point limit and the size reached
// (lengths with their unit).
inline constexpr std::string_view kPlateMeshCoarsenedText =
    "PlateSurface {} is meshed coarser than its target_size of {} asks: a plate surface's mesh has at "
    "most {} nodes, and with them its elements reach a size of {} (every triangle within half its "
    "square in area, as a target_size asks). The results are those of this coarser mesh.";

inline constexpr std::string_view kPlateOpeningOutsideCode = "plate_opening_outside_surface";
// The surface id, the opening id and its nodes outside the boundary.
inline constexpr std::string_view kPlateOpeningOutsideText =
    "PlateSurface {} opening {}: node(s) {} lie outside the surface's boundary. The mesh keeps what lies "
    "inside the boundary and outside every opening, so an opening cuts the surface only where it lies "
    "inside the boundary, and one wholly outside cuts nothing. Check the opening's boundary_node_ids.";

inline constexpr std::string_view kPlateElementIdRepeatedCode = "plate_element_id_repeated";
// The repeated ids.
inline constexpr std::string_view kPlateElementIdRepeatedText =
    "Plate element id(s) {} are each given to more than one plate element. Every one of these elements "
    "is solved and carries its loads, but plate results are written by id: under each of these ids "
    "the results of the element listed last in plate_elements are kept, and those of the earlier ones "
    "are not written. Give every plate element its own id.";

inline constexpr std::string_view kShearNotRecoveredCode = "plate_shear_not_recovered";
// The plate element ids.
inline constexpr std::string_view kShearNotRecovered =
    "Plate element(s) {}: transverse shear qx, qy not recovered and written as null. These elements use "
    "the Kirchhoff triangle (theory Kirchhoff, or Auto on elements more than twice their thickness "
    "across), which has no shear of its own: its shear comes from how the moments vary over the "
    "elements around it, and too few elements lie around these ones, in their plane and joined at nodes "
    "that no support or member holds, to tell. Mesh the plate finer (at least three elements between "
    "supports), or use theory Mindlin, whose element gives a shear of its own.";

inline constexpr std::string_view kPlatePressureOnNothingCode = "plate_pressure_on_nothing";
// The pressure id, its load case id and the element id it targets.
inline constexpr std::string_view kPlatePressureOnNothingText =
    "Plate pressure {} of load case {} targets plate element {}, and no plate element has that id, "
    "neither one in plate_elements nor one meshed from a plate surface: the pressure acts on nothing. "
    "A Surface target loads every element of a plate surface.";

inline constexpr std::string_view kSurfaceLoadAreaDiffersCode = "surface_load_area_differs";
// The load id, its case id, the force it applies and the force its
// magnitude gives over its polygon (each with its unit), the difference in
// per cent, the largest element it loads or covers (a length with its
// unit), then what lies off the plates and the remedy (the texts below).
inline constexpr std::string_view kSurfaceLoadAreaDiffersText =
    "Surface load {} of load case {} puts {} on plate elements, where its magnitude over the area of its "
    "polygon comes to {} ({:+.1f} %): a surface load loads each whole plate element whose centroid its "
    "polygon covers, here elements up to {} across.{}{}";
inline constexpr std::string_view kSurfaceLoadOnNothingCode = "surface_load_on_nothing";
// The load id, its case id, the largest element under it (a length with
// its unit), the force its magnitude gives over its polygon (with its
// unit), then the remedy (the text below).
inline constexpr std::string_view kSurfaceLoadOnNothingText =
    "Surface load {} of load case {} lies on plate elements but its polygon covers none of their "
    "centroids (the elements under it are up to {} across), so its load of {} acts on nothing: a "
    "surface load loads each whole plate element whose centroid its polygon covers.{}";
// The share of the polygon's area that lies on no plate element.
inline constexpr std::string_view kSurfaceLoadOffPlatesText =
    " {:.1f} % of the polygon lies on no plate element, and its load there acts on nothing.";
// The element size (a length with its unit).
inline constexpr std::string_view kSurfaceLoadElementSizeText =
    " Elements of {} across or smaller would bring the load the plates take within 1 % of the load on "
    "the polygon; or mesh the loaded area so that element edges follow the polygon's edges (divide a "
    "plate surface into surfaces along them).";

inline constexpr std::string_view kPlateMindlinLockingCode = "plate_mindlin_locking";
// The elements (one of the two subjects below) and their largest size
// against their thickness.
inline constexpr std::string_view kPlateMindlinLockingText =
    "{} use theory Mindlin on elements up to {:.3g} times their thickness across (the largest distance "
    "between two corners of an element). On elements more than twice their thickness across, the "
    "shear-deformable triangle locks, so the result may be too stiff and its deflections too small "
    "(at 3.5 times, a slab's deflection is about 13 % too small). Theory Kirchhoff or Auto avoids it "
    "(Auto takes the Kirchhoff triangle for such elements).";
inline constexpr std::string_view kPlateMindlinLockingSurfaceSubject = "The plate elements of PlateSurface {}";
// The number of elements and their ids.
inline constexpr std::string_view kPlateMindlinLockingElementsSubject = "{} plate element(s) given directly ({})";

// ---- Reactions

inline constexpr std::string_view kRigidSupportsCombinedCode = "rigid_supports_combined";
inline constexpr std::string_view kRigidSupportsCombinedText =
    "Supported nodes are joined by rigid members, and the force a rigid link carries between them is "
    "not a member result, so their held reactions cannot be told apart where statics leaves them open. "
    "Each group's held reactions are reported at {}: the other nodes of a group report only what its "
    "first node cannot hold, such as the forces of a couple about an axis that node lets turn, and the "
    "first node reports the rest. A spring support in such a group still reports its own k\u00b7u.";

inline constexpr std::string_view kTrussHingeSpringsGroundedCode = "truss_hinge_springs_grounded";
inline constexpr std::string_view kTrussHingeSpringsGroundedText =
    "Hinge translations are set on a truss, tie or strut ({}). These members carry axial force only, "
    "so the engine applies each such spring from the node to the ground, not between the member and "
    "its node. Its force is no support's reaction: the reactions miss the load by its share, and past "
    "1 % of the load the result is refused as a mechanism. Model a flexible connection on a Normal "
    "member, and a restraint as a spring support.";

// ---- Plate surfaces

inline constexpr std::string_view kPlateSurfaceNotJoinedCode = "plate_surface_not_joined";
inline constexpr std::string_view kPlateSurfaceNotJoinedText =
    "PlateSurface {}: {}. A member and a meshed surface act on each other only at nodes of the "
    "surface's mesh, so these members pass nothing to the surface there: a column under it carries "
    "none of its load, and an edge beam only what reaches its two ends. {}";
inline constexpr std::string_view kPlateSurfaceNodesNotMeshedText =
    "node(s) {} of members lie in the surface but are not nodes of its mesh";
inline constexpr std::string_view kPlateSurfaceMembersNotSplitText =
    "member(s) {} run along its edge past nodes of its mesh without being split at them";
inline constexpr std::string_view kPlateSurfaceSupportsNotMeshedText =
    "supported node(s) {} lie in the surface but are not nodes of its mesh";
// The whole text when only supported nodes are named.
inline constexpr std::string_view kPlateSurfaceSupportsNotJoinedText =
    "PlateSurface {}: {}. A support holds a meshed surface only at nodes of the surface's mesh, and no member "
    "or plate element is joined to these nodes: their supports hold nothing, and their reactions are zero. {}";
// Put before the advice when members and supported nodes are both named.
inline constexpr std::string_view kPlateSurfaceSupportsHoldNothingText =
    "No member or plate element is joined to the supported nodes: their supports hold nothing, and their "
    "reactions are zero.";
inline constexpr std::string_view kPlateSurfaceJoinUnstructuredText =
    "To join a node inside the region, give the surface an opening of that node alone (an opening of "
    "one node cuts nothing and makes the node a point of the mesh); to join a node on the edge, list "
    "it in boundary_node_ids at its place along the loop. Split an edge member at nodes listed in "
    "boundary_node_ids, closer together than target_size when one is set: the mesh then adds no point "
    "between them.";
inline constexpr std::string_view kPlateSurfaceJoinStructuredText =
    "A Structured mesh takes its four corner nodes and no opening: put the node on a point of the "
    "grid (the mesh then uses the node), split the edge member at the grid points of its edge, or mesh "
    "the surface Unstructured and list the nodes there.";
// A list cut short: the first ids, then how many are left out.
inline constexpr std::string_view kIdListCutText = "{} and {} more";

// ---- One-way contact

inline constexpr std::string_view kContactNotConvergedCode = "one_way_contact_not_converged";
inline constexpr std::string_view kContactCyclesText =
    "One-way supports did not settle under '{}': the contact state cycles between "
    "{} released set(s); the result is the solve with the repeated set, which is "
    "not in equilibrium with its own contact conditions.";
inline constexpr std::string_view kContactUpdateLimitText =
    "One-way supports did not settle under '{}' after {} updates; the result is the "
    "solve with the last released set, which is not in equilibrium with its own "
    "contact conditions.";

// ---- Second-order solve

inline constexpr std::string_view kHingeConnectorFailedCode = "hinge_connector_failed";
inline constexpr std::string_view kHingeConnectorMechanismText =
    "A moment-rotation connector failed on member(s) {}, and the structure has no equilibrium "
    "without it: the solved displacement reaches {} against a model extent of {}. That is a "
    "mechanism, not a deflection \u2014 read it as \"this collapses\", and do not use the numbers.";
inline constexpr std::string_view kHingeConnectorRedistributedText =
    "A moment-rotation connector failed on member(s) {}. The results are the structure after that "
    "load path is gone; they are only meaningful if it could redistribute, which is the thing to "
    "check here.";

inline constexpr std::string_view kSecondOrderInstabilityCode = "second_order_instability";
inline constexpr std::string_view kSecondOrderInstabilityText =
    "Second-order analysis: applied load meets or exceeds the elastic critical (buckling) load \u2014 the "
    "tangent stiffness is not positive-definite at equilibrium; displacements are non-physical (de-amplified "
    "wrong-branch solution).";
// The same code when the load path crossed the critical load and the state
// reported is not the wrong-branch P-delta one: a post-buckled shape that a
// corotational solve settles in, a P-delta state far out that no longer has
// the indefinite tangent, or the last load step reached before the solve
// could go no further. {} says which tangent was judged (below).
inline constexpr std::string_view kSecondOrderPastCriticalText =
    "Second-order analysis: the load passed the elastic critical (buckling) load on its load path \u2014 {} "
    "lost its positive definiteness before the full load was reached, so the structure has no stable equilibrium "
    "under this load. The state reported (a post-buckled or wrong-branch shape, or the last load step reached) is "
    "not one the structure gets to: do not use its displacements and forces.";

// The same code when the load steps stopped short of the full load, the
// load path passing a limit before it; the last load step reached is
// reported. The first {} is the load factor reached, with 4 decimals cut
// (never rounded up to the full load), the second what was judged beyond
// it (a clause below).
inline constexpr std::string_view kSecondOrderLimitReachedText =
    "Second-order analysis: the load steps got no further than \u03bb = {} of the load \u2014 beyond it {}, "
    "so the structure has no stable equilibrium under the full load. The state reported is that last load step "
    "reached, not one under the full load: do not use its displacements and forces.";

// The tangents a limit is judged by, as the two texts above name them: that
// of the load path to first order, K_e + \u03bb K_g of the first-order
// forces; that of a state the load steps reached, every curve at its slope.
inline constexpr std::string_view kJudgedLoadPathTangent =
    "the tangent along the first-order load path (K_e + \u03bb\u00b7K_g of the first-order forces)";
inline constexpr std::string_view kJudgedStateTangent =
    "the tangent stiffness of a state the load steps reached, every hinge and support curve at its slope there,";
// What a judged tangent does beyond the load reached.
inline constexpr std::string_view kJudgedTangentLost = "{} loses its positive definiteness";
// Limits judged by the path rather than by a tangent's definiteness, as
// whole clauses. A failed step where the path walked, in a model whose
// stiffness follows only its geometry, had kept under a tenth of its first
// stiffness.
inline constexpr std::string_view kJudgedPathStiffness =
    "the path walked has kept less than a tenth of its first stiffness (load factor per displacement) and no "
    "finer load step finds an equilibrium";
// A step that failed with its sway grown past the model's own size: the
// path gains no load but by displacements out of all measure.
inline constexpr std::string_view kJudgedOutgrown =
    "the path gains load only by a sway that outgrows the model's own size";
// A one-way support whose contact changes there (it lifts off, or comes to
// bear), past which no load step found a state with every contact settled.
inline constexpr std::string_view kJudgedContactChange =
    "a one-way support lifts off or comes to bear, and with its contact changed no load step finds an "
    "equilibrium that carries more load with every one-way support settled";
// A step at the finest subdivision whose iteration stopped with a force
// out of balance above the tolerance (no round-off), its tangent definite:
// the load added is one no state near the path carries.
inline constexpr std::string_view kJudgedUnbalanced =
    "no finer load step finds a state that carries more of the load: the smallest force out of balance the "
    "iteration reaches stays above the tolerance";

inline constexpr std::string_view kHingeSecantNotSettledCode = "hinge_secant_not_settled";
inline constexpr std::string_view kHingeSecantNotSettledText =
    "The step met its displacement criterion while a hinge secant was still {} % from the "
    "stiffness its curve asks for at the reported forces. The connector linearization has not "
    "settled, so treat the moment it carries as approximate \u2014 a strongly multilinear "
    "characteristic (a steep segment then a near-flat plateau) is the usual cause.{}";

inline constexpr std::string_view kCorotationalNotUsedCode = "corotational_not_used";
inline constexpr std::string_view kCorotationalCablesText =
    "COROTATIONAL was requested but the solve ran Total-Lagrangian P-\u0394, because the model contains cable "
    "members. An elastic-catenary cable is already formulated in its deformed configuration \u2014 its internal "
    "force and tangent come from the end coordinates \u2014 so wrapping it in a corotational frame would count "
    "that geometry twice. For a cable the Total-Lagrangian path is the correct one, not a fallback; "
    "`solver_diagnostics.analysis_method` reports what was used.";
inline constexpr std::string_view kCorotationalNotConvergedText =
    "The corotational correction did not converge, so the Total-Lagrangian P-\u0394 displacement field was kept "
    "and the forces recovered from it. `solver_diagnostics.analysis_method` reports `P_DELTA` for that reason.";

inline constexpr std::string_view kActiveSetFrozenCode = "active_set_frozen";
inline constexpr std::string_view kActiveSetFrozenText =
    "The unilateral members cycled between two engagement states, so the active set was frozen and "
    "the state reached was accepted. {}This usually means one tension- or compression-only member "
    "sits within rounding of its engagement threshold; check the axial force in the members listed "
    "under `unilateral_engagement_flips`.";
inline constexpr std::string_view kActiveSetFrozenUnconvergedText =
    "The step accepted this way had not met its convergence criterion, so "
    "`converged` is reported as false. ";

inline constexpr std::string_view kResidualFloorCode = "second_order_residual_floor";
inline constexpr std::string_view kResidualRoundingFloorText =
    "The second-order solve stopped at a relative residual of {} against a tolerance of {} (load step "
    "{}, \u03bb = {}): the displacement had stopped changing and no search direction lowered the "
    "residual further. This is the rounding floor of the internal-force evaluation \u2014 stiff "
    "elements such as rigid stand-ins or very short members that move almost rigidly \u2014 relative "
    "to a small load, not a failure to find equilibrium. The results are the best this model can be "
    "solved to; `converged` is false so that a consumer can see it. Scaling the model to its true "
    "units, or loosening `tolerance`, changes the verdict but not the numbers.";
inline constexpr std::string_view kResidualStalledText =
    "The second-order solve stopped with a relative residual of {} against a tolerance of {} (load "
    "step {}, \u03bb = {}): the displacement had stopped changing while equilibrium was still out by "
    "that much. The state is reported as it stands and `converged` is false. A connector that has "
    "reached the end of its diagram, a member that has lost its stiffness or a model near a limit "
    "point are the usual reasons; check the other warnings on this result.";

inline constexpr std::string_view kUnilateralEngagementFlipCode = "unilateral_engagement_flip";
inline constexpr std::string_view kUnilateralEngagementFlipText =
    "Tension/compression-only member(s) [{}] changed engagement relative to the first-order starting "
    "state during the second-order solve \u2014 verify the converged equilibrium branch (check those "
    "members' axial forces).";

// The final sign check switched members off and the second-order re-solve
// without them failed: what is reported is the linear solve.
inline constexpr std::string_view kTieStrutResolvedLinearlyCode = "tie_strut_resolved_linearly";
inline constexpr std::string_view kTieStrutResolvedLinearlyText =
    "The final sign check switched tension/compression-only member(s) [{}] off at the solved state, and the "
    "second-order solve at the full load without them did not converge. The displacements, forces and reactions "
    "reported are those of the linear solve with those members off, without second-order effects, so `converged` "
    "is false. Check those members' axial forces and whether the structure is stable without them.";

inline constexpr std::string_view kPdeltaAxesDroppedCode = "pdelta_axes_dropped";
inline constexpr std::string_view kPdeltaAxesDroppedText =
    "`pdelta_mode` IN_PLANE_ONLY took this model for a planar one (its members' nodes lie on few levels "
    "along {0}) and left the geometric stiffness of the translations along {0} out: second-order effects "
    "along {0} are left out of these results, although the solved displacements move along {0} ({1} of "
    "the largest translation). Set `pdelta_mode` FULL to include them, or name the axes to leave out in "
    "`pdelta_suppress_axes`.";

inline constexpr std::string_view kMomentRotationEndOfRangeCode = "moment_rotation_end_of_range";
inline constexpr std::string_view kMomentRotationEndOfRangeText =
    "Moment-rotation connector(s) past the end of their diagram: {}. A yielded connector rotates on at "
    "(very nearly) its capping moment and a failed one transmits none, so the reported deflections "
    "there are the structure redistributing \u2014 or, if it cannot, a mechanism.";

// ---- Buckling and modal analyses

inline constexpr std::string_view kBucklingUnrefinedMeshCode = "buckling_unrefined_mesh";
inline constexpr std::string_view kBucklingUnrefinedMeshText =
    "α_cr was computed with a single element spanning {} compressed member(s) ({}): a buckling half-wave "
    "cannot form on one cubic element, which overstates α_cr by about 21 % and is unconservative. "
    "Split those members into at least 4 elements for a converged value (2 already gets within 1 %). "
    "Every other result here is mesh-independent for a straight member; this one is not.";

// The same code for members whose own buckling no element of theirs can
// show: the number of members, the members named (each by the text below),
// α_cr of the first mode.
inline constexpr std::string_view kBucklingNoBendingModeText =
    "α_cr leaves out the buckling of {} compressed member(s) with no bending mode of their own ({}): a "
    "Truss, Tension or Compression member carries axial force only, and a single element released in "
    "bending at both ends stays straight between them. The buckling of such a member between its ends is "
    "missing from α_cr however low it lies, so the error is unbounded, not about 21 %: each is named with "
    "its own Euler factor N_cr/N (π²EI/L² over its length, about the axis it turns about freely) where "
    "that lies below α_cr = {:.4g}. Check their buckling on its own, or model each as a Normal member of "
    "at least 4 elements with its end releases.";
// The member id, what it is (its type, Truss, Tension or Compression, or
// the text below), its Euler factor.
inline constexpr std::string_view kBucklingNoBendingModeMember = "member {} ({}, N_cr/N = {:.4g})";
inline constexpr std::string_view kBucklingReleasedMember = "one element released at both ends";

inline constexpr std::string_view kBucklingPlatesIgnoredCode = "buckling_plates_ignored";
inline constexpr std::string_view kBucklingPlatesIgnoredText =
    "Geometric stiffness is assembled from members only: {} plate element(s) contribute no buckling "
    "stiffness. α_cr covers the frame alone and is unconservative if plate stability governs.";

inline constexpr std::string_view kPreloadPlatesIgnoredCode = "preload_plates_ignored";
inline constexpr std::string_view kPreloadPlatesIgnoredText =
    "Geometric stiffness is assembled from members only: {} plate element(s) "
    "contribute no stress stiffening, so plate-dominated modes ignore the preload.";

inline constexpr std::string_view kPreloadRecoveryElasticForcesCode = "preload_recovery_elastic_forces";
inline constexpr std::string_view kPreloadRecoveryElasticForcesText =
    "Member forces and reactions are recovered with the elastic stiffness; the "
    "geometric-stiffness preload enters through the eigenpairs (frequencies/periods and mode "
    "shapes) only.";

inline constexpr std::string_view kBucklingSpringSecantNotConvergedCode = "buckling_spring_secant_not_converged";
inline constexpr std::string_view kBucklingSpringSecantNotConvergedText =
    "StiffnessCurve {} linearization did not converge within {} iterations ({}); \u03b1_cr uses the "
    "last iterate.";

// ---- Masses

// A nodal mass whose node the model does not have adds no mass. The
// analysis, the mass's node and its place in `nodal_masses`.
inline constexpr std::string_view kNodalMassSkippedCode = "nodal_mass_skipped";
inline constexpr std::string_view kNodalMassSkippedText =
    "{}: the nodal mass at node {} (nodal_masses[{}]) names a node the model does not have, so this analysis "
    "leaves it out.";

// ---- Eigen solves

inline constexpr std::string_view kEigenNotConvergedCode = "eigen_not_converged";
inline constexpr std::string_view kEigenNotConvergedText =
    "{}: the eigen iteration did not converge within {} iterations (tolerance {}); the values "
    "and shapes of the last iteration are reported and may be inaccurate.";

// Fewer modes than asked: the analysis, the number asked, the number found
// and why (one or more of the reasons below, joined by "; ").
inline constexpr std::string_view kEigenFewerModesCode = "eigen_fewer_modes";
inline constexpr std::string_view kEigenFewerModesText = "{}: {} modes were asked, {} found: {}.";
inline constexpr std::string_view kFewerModesFreeDofsReason =
    "the free degrees of freedom number only {}, and each gives at most one mode";
// {} = what B is (kFewerModesMass, kFewerModesGeometricStiffness), then the
// number of directions.
inline constexpr std::string_view kFewerModesExcitedReason =
    "the {} acts in only {} independent direction(s) of the free degrees of freedom, and a direction it does not "
    "act in has no mode";
inline constexpr std::string_view kFewerModesMass = "mass";
inline constexpr std::string_view kFewerModesGeometricStiffness = "geometric stiffness of the reference load";
inline constexpr std::string_view kFewerModesPositiveReason =
    "only {} of the {} eigenvalues found are positive critical load factors; the others are zero or negative, "
    "shapes the reference load does not destabilise";

// Modes whose nodes hardly translate, scaled by their largest rotation
// instead of their largest translation: the analysis, then the mode numbers
// joined by ", ".
inline constexpr std::string_view kModesScaledByRotationCode = "modes_scaled_by_rotation";
inline constexpr std::string_view kModesScaledByRotationText =
    "{}: in mode(s) {} the nodes hardly translate (every nodal translation is below 1e-9 of the largest "
    "rotation times the model's size: round-off of zero), so these shapes are scaled to a largest nodal "
    "rotation of 1 instead of a largest translation of 1.";

inline constexpr std::string_view kEigenRigidLinksAsMembersCode = "eigen_rigid_links_as_members";
inline constexpr std::string_view kEigenRigidLinksAsMembersText =
    "Rigid members were solved as very stiff members (RigidMember) in this eigen analysis: its frequencies, "
    "periods or critical load factors include the flexibility of those stand-ins, which "
    "`rigid_stand_ins_not_rigid` reports for each mode where it is not small. LinearMpc holds rigid links "
    "exactly here, as in the static solves.";
// The same where links with hinges are among the stand-ins: LinearMpc
// holds those as stand-ins too.
inline constexpr std::string_view kEigenHingedLinksAsMembersText =
    "Rigid members were solved as very stiff members in this eigen analysis (RigidMember, or a link with a "
    "hinge under either rigid_strategy): its frequencies, periods or critical load factors include the "
    "flexibility of those stand-ins, which `rigid_stand_ins_not_rigid` reports for each mode where it is not "
    "small. LinearMpc holds the links without hinges exactly here, as in the static solves.";

// ---- Seismic modes

// The direction, the number of modes, the share of the movable mass they
// carry, the direction again, the participating_mass_ratio (of the whole
// seismic mass), the direction again.
inline constexpr std::string_view kSeismicModesMissingMassCode = "seismic_modes_missing_mass";
inline constexpr std::string_view kSeismicModesMissingMassText =
    "Seismic analysis: along {} the {} mode(s) computed carry {:.3f} of the mass that can move (the "
    "participating_mass_ratio is {:.3f} of the whole seismic mass, supported nodes included), less than the 0.9 "
    "the modal response spectrum needs: the base shear, displacements and forces along {} miss the share of the "
    "modes left out. Raise num_modes.";
// The direction, T1, its mode, the mode's share of the movable mass along
// the direction, the share the modes computed leave out, the direction again
// (twice).
inline constexpr std::string_view kSeismicFundamentalPeriodUncertainCode = "seismic_fundamental_period_uncertain";
inline constexpr std::string_view kSeismicFundamentalPeriodUncertainText =
    "Seismic analysis: the lateral force method along {} takes T1 = {:.4g} s from mode {}, which carries {:.3f} "
    "of the mass that can move along that direction, while the modes computed leave {:.3f} of it to modes not "
    "computed: the fundamental mode along {} may be among those, so T1 and the base shear along {} may be "
    "wrong. Raise num_modes.";

// ---- Rigid members solved as stand-ins

// A rigid group is named by the links it holds and its master node, the
// share by which it moved apart from one rigid motion, the node where it
// did most and the links that deformed most: "8.3e-2 in the 21 links
// through node 23 (at node 44; most in links 45, 46, 47)".
inline constexpr std::string_view kStandInGroupText = "{} in the {} through node {} (at node {}; most in {} {})";

// A mode's share of strain energy in the stand-ins, after its group (the
// separator ", " then) or alone.
inline constexpr std::string_view kStandInEnergyText = "{}{} of its strain energy in the stand-ins";

inline constexpr std::string_view kRigidStandInsNotRigidCode = "rigid_stand_ins_not_rigid";
// Why the links named are stand-ins (the first placeholder of the texts
// below): the strategy, or their hinges, which either strategy honours
// with a stand-in.
inline constexpr std::string_view kStandInsByStrategy = "RigidMember";
inline constexpr std::string_view kStandInsByHinges = "links with hinges, under either rigid_strategy";
// What to do (the last placeholder): where the links named are all without
// hinges, where all have a hinge, where some have; the second of each pair
// for the eigen analyses.
inline constexpr std::string_view kStandInsAdviceWhole =
    "Set rigid_strategy to LinearMpc, which holds rigid links exactly.";
inline constexpr std::string_view kStandInsAdviceWholeModes =
    "Set rigid_strategy to LinearMpc, which holds rigid links exactly in the eigen analyses too.";
inline constexpr std::string_view kStandInsAdviceHinged =
    "A link with a hinge is such a stand-in under either rigid_strategy, so that its hinge is honoured: "
    "KELD_RIGID_SCALE_TARGET (1e5 by default) sets how much stiffer than the members they join the stand-ins "
    "are.";
inline constexpr std::string_view kStandInsAdviceMixed =
    "Set rigid_strategy to LinearMpc, which holds rigid links without hinges exactly; a link with a hinge stays "
    "such a stand-in, so that its hinge is honoured.";
inline constexpr std::string_view kStandInsAdviceMixedModes =
    "Set rigid_strategy to LinearMpc, which holds rigid links without hinges exactly in the eigen analyses too; "
    "a link with a hinge stays such a stand-in, so that its hinge is honoured.";
// Why, the groups joined by "; ", what to do.
inline constexpr std::string_view kRigidStandInsNotRigidText =
    "Rigid members solved as very stiff members ({}) did not move as rigid bodies: as a share of the "
    "largest displacement of this result, their nodes moved apart from one rigid motion by {}. Above 1e-4 that "
    "flexibility is not small: the displacements, member forces and reactions near these links differ from "
    "those of rigid links by that order or more, and a chain of links gathers it from link to link. {}";
// The analysis, why, the mode numbers joined by ", ", then for each of
// those modes "mode 2: ", its most flexible group and its share of strain
// energy in the stand-ins where above 1e-4, joined by "; ", what to do.
inline constexpr std::string_view kRigidStandInsNotRigidModesText =
    "{}: rigid members solved as very stiff members ({}) did not move as rigid bodies in mode(s) {}: "
    "their nodes moved apart from one rigid motion, as a share of the mode's largest displacement, or the "
    "stand-ins held a share of the mode's strain energy, by {}. Above "
    "1e-4 those modes' values and shapes include the stand-ins' own flexibility, and a mode in which the "
    "links themselves bend is not a mode of the structure. {}";
// The analysis, why, then the groups as for a load case, joined by "; ",
// what to do.
inline constexpr std::string_view kRigidStandInsNotRigidReferenceText =
    "{}: its reference state was solved with rigid members as very stiff members ({}) that did not "
    "move as rigid bodies: as a share of the reference state's largest displacement, their nodes moved apart "
    "from one rigid motion by {}. Above 1e-4 the member forces that this analysis's geometric stiffness rests "
    "on differ from those of rigid links by that order or more, and so may its values, though its modes move "
    "as rigid bodies. {}";

}  // namespace keld
