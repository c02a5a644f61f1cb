"""The seismic analysis of buildings: the lateral force method's correction
factor by storeys, a mass on a link's far end under both rigid strategies,
and the warnings where the modes are too few."""

import copy
import json
import math

import pytest

import keld_calculations as kc

E = 210e9  # Pa
STOREY = 3.5  # m
FLOOR_MASS = 10000.0  # kg
# Spectrum Type 1, ground C (S 1.15, TB 0.2 s, TC 0.6 s, TD 2 s), ag 2, q 1.5.
AG, S, TB, TC, TD, Q, BETA = 2.0, 1.15, 0.2, 0.6, 2.0, 1.5, 0.2
SPECTRUM = {"EurocodeParametric": {"ag": AG, "ground_type": "C", "spectrum_type": "TYPE1", "q": Q, "beta": BETA}}


def design_sd(t):
    """The design spectrum of EN 1998-1 written out."""
    if t <= TB:
        return AG * S * (2 / 3 + t / TB * (2.5 / Q - 2 / 3))
    if t <= TC:
        return AG * S * 2.5 / Q
    if t <= TD:
        return max(AG * S * 2.5 / Q * TC / t, BETA * AG)
    return max(AG * S * 2.5 / Q * TC * TD / t**2, BETA * AG)


def cantilever_t1(inertia, storeys):
    """The fundamental period of a weightless cantilever carrying a floor mass
    at each storey: the largest eigenvalue of flexibility times mass, by
    power iteration."""
    heights = [STOREY * (i + 1) for i in range(storeys)]
    flex = [[min(a, b) ** 2 * (3 * max(a, b) - min(a, b)) / (6 * E * inertia) for b in heights] for a in heights]
    v = [1.0] * storeys
    mu = 0.0
    for _ in range(2000):
        w = [sum(flex[i][j] * FLOOR_MASS * v[j] for j in range(storeys)) for i in range(storeys)]
        mu = max(abs(x) for x in w)
        v = [x / mu for x in w]
    return 2 * math.pi * math.sqrt(mu)


def building(storeys, inertia, pieces=1, method="LATERAL_FORCE", num_modes=None):
    """A weightless column along Y, fixed at its foot, with 10 t at each
    storey (as nodal masses), split into `pieces` members per storey;
    excited along X."""
    nodes = [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1}]
    members = []
    for k in range(storeys * pieces):
        nodes.append({"id": k + 2, "X": 0, "Y": STOREY * (k + 1) / pieces, "Z": 0})
        members.append({"id": k + 1, "start_node_id": k + 1, "end_node_id": k + 2, "section": 1,
                        "rotation_angle": 0, "weight": 0, "member_type": "Normal"})
    masses = [{"node": 1 + pieces * (i + 1), "mass": FLOOR_MASS} for i in range(storeys)]
    return {
        "settings": {"general_info": {"project_name": "storeys", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "N", "pressureUnit": "Pa"}},
        "model": {
            "nodes": nodes, "members": members, "member_sets": [],
            "materials": [{"id": 1, "name": "weightless", "e_mod": E, "g_mod": 81e9, "density": 0,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "column", "material": 1, "area": 0.05, "i_y": inertia, "i_z": inertia,
                          "j": 2 * inertia}],
            "nodal_supports": [{"id": 1}],
            "nodal_masses": masses,
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "LinearMpc"},
            "seismic": {"method": method, "num_modes": num_modes or 2 * storeys, "spectrum_x": SPECTRUM,
                        "directions": ["X"], "tolerance": 1e-10, "max_iterations": 500},
        },
    }


def seismic_of(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["seismic"]


# Sections that put T1 between TC and 2 TC, where only the storeys decide λ.
@pytest.mark.parametrize("storeys, inertia, pieces, lam", [
    (1, 3.1119e-5, 1, 1.0),
    (1, 3.1119e-5, 4, 1.0),   # the nodes a column is split at are no storeys
    (2, 3.3e-4, 1, 1.0),    # EN 1998-1 takes 0.85 for more than two storeys only
    (2, 3.3e-4, 3, 1.0),
    (3, 1.3e-3, 1, 0.85),
    (3, 1.3e-3, 2, 0.85),
])
def test_lateral_force_correction_factor_counts_storeys(storeys, inertia, pieces, lam):
    t1 = cantilever_t1(inertia, storeys)
    assert TC < t1 <= 2 * TC
    [row] = seismic_of(building(storeys, inertia, pieces))["lateral_force"]["per_direction"]
    mass = storeys * FLOOR_MASS
    assert row["total_seismic_mass"] == pytest.approx(mass, rel=1e-12)
    # The eigen tolerance (1e-10) is far inside the 1e-7 asked of T1.
    assert row["base_shear"] == pytest.approx(design_sd(t1) * mass * lam, rel=1e-7)
    if storeys == 1:
        # The building of one storey: T1 0.929 s, 24.75 kN.
        assert row["base_shear"] == pytest.approx(24753, rel=1e-4)


def test_storeys_are_told_by_mass_sources_and_not_by_the_members_own_mass():
    """Three storeys whose floor masses come from a load case count three;
    a column whose only mass is its own has no storeys that can be told
    (λ = 1), whatever T1."""
    doc = building(3, 1.3e-3, pieces=2, method="BOTH", num_modes=6)
    floors = [m["node"] for m in doc["model"]["nodal_masses"]]
    doc["model"]["nodal_masses"] = []
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "floors", "nodal_loads": [
        {"id": i + 1, "node": n, "magnitude": FLOOR_MASS * 9.81, "direction": [0, -1, 0], "load_type": "force"}
        for i, n in enumerate(floors)]}]
    doc["analysis"]["options"]["gravity_factor"] = -9.81
    doc["analysis"]["seismic"]["mass_sources"] = [{"load_case_id": 1, "psi": 1.0}]
    own = copy.deepcopy(doc)
    own["analysis"]["seismic"]["mass_sources"] = []
    own["model"]["materials"][0]["density"] = 7850

    for model, lam in ((doc, 0.85), (own, 1.0)):
        seismic = seismic_of(model)
        [mrsa] = seismic["modal_response_spectrum"]["per_direction"]
        t1 = max(mrsa["modes"], key=lambda m: m["effective_mass"])["period"]
        assert t1 <= 2 * TC
        [row] = seismic["lateral_force"]["per_direction"]
        assert row["base_shear"] == pytest.approx(design_sd(t1) * row["total_seismic_mass"] * lam, rel=1e-9)


def linked_mass(strategy):
    """A weightless 4 m IPE 300 column along Y with a 2 m `Rigid` link from
    its top along X and 1000 kg at the link's far end, as a floor's mass
    is put at its centre; excited along X and Z."""
    doc = building(1, 1e-4, method="BOTH", num_modes=6)
    doc["model"]["nodes"] = [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
                             {"id": 2, "X": 0, "Y": 4, "Z": 0}, {"id": 3, "X": 2, "Y": 4, "Z": 0}]
    doc["model"]["members"] = [
        {"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0, "weight": 0,
         "member_type": "Normal"},
        {"id": 2, "start_node_id": 2, "end_node_id": 3, "rotation_angle": 0, "weight": 0, "member_type": "Rigid"}]
    doc["model"]["sections"] = [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3, "i_y": 8.356e-5,
                                 "i_z": 6.038e-6, "j": 2.012e-7}]
    doc["model"]["nodal_masses"] = [{"node": 3, "mass": 1000.0}]
    doc["analysis"]["options"]["rigid_strategy"] = strategy
    doc["analysis"]["seismic"]["directions"] = ["X", "Z"]
    return doc


def test_a_mass_on_a_links_far_end_moves_with_its_group_under_both_strategies():
    exact, stand_ins = (seismic_of(linked_mass(s)) for s in ("LinearMpc", "RigidMember"))
    for method in ("modal_response_spectrum", "lateral_force"):
        for a, b in zip(exact[method]["per_direction"], stand_ins[method]["per_direction"]):
            assert a["total_seismic_mass"] == pytest.approx(1000.0, rel=1e-12)
            # The stand-ins' own flexibility is some 1e-8 here.
            assert a["base_shear"] == pytest.approx(b["base_shear"], rel=1e-6)
            assert a["participating_mass_ratio"] == pytest.approx(1.0, rel=1e-9)
            # The force on the link's end reaches the column's foot.
            axis = {"X": "fx", "Z": "fz"}[a["direction"]]
            assert abs(a["combined"]["reaction_nodes"]["1"]["nodal_forces"][axis]) == pytest.approx(
                a["base_shear"], rel=1e-6)
    # Along Z the mass sways on the column's own weak-axis stiffness beyond
    # TD, so the lower bound beta·ag·m holds: 400 N.
    assert exact["lateral_force"]["per_direction"][1]["base_shear"] == pytest.approx(BETA * AG * 1000.0, rel=1e-12)


def five_storeys(num_modes):
    """A weightless column of five 3.5 m storeys with 10 t at each, stiffer
    about one axis than the other, so that its first mode runs along Z."""
    doc = building(5, 1.3e-3, method="BOTH", num_modes=num_modes)
    doc["model"]["sections"][0]["i_y"] = 2.6e-3
    doc["analysis"]["seismic"]["directions"] = ["X", "Z"]
    return doc


def test_too_few_modes_are_said_per_direction():
    # One mode, along Z: X sees none of the mass and its T1 is Z's.
    seismic = seismic_of(five_storeys(1))
    [mode] = seismic["modal_response_spectrum"]["per_direction"][1]["modes"]
    z_ratio = mode["effective_mass_ratio"]
    assert 0.5 < z_ratio < 0.9
    x_mrsa = seismic["modal_response_spectrum"]["per_direction"][0]
    assert x_mrsa["participating_mass_ratio"] == pytest.approx(0.0, abs=1e-9)
    warnings = [(w["code"], w["message"]) for w in seismic["warnings"] if w["code"].startswith("seismic_")]
    assert warnings == [
        ("seismic_modes_missing_mass",
         "Seismic analysis: along X the 1 mode(s) computed carry 0.000 of the mass that can move (the "
         "participating_mass_ratio is 0.000 of the whole seismic mass, supported nodes included), less than the "
         "0.9 the modal response spectrum needs: the base shear, displacements and forces along X miss the share "
         "of the modes left out. Raise num_modes."),
        ("seismic_fundamental_period_uncertain",
         f"Seismic analysis: the lateral force method along X takes T1 = {mode['period']:.4g} s from mode 1, which "
         "carries 0.000 of the mass that can move along that direction, while the modes computed leave 1.000 of it "
         "to modes not computed: the fundamental mode along X may be among those, so T1 and the base shear along "
         "X may be wrong. Raise num_modes."),
        ("seismic_modes_missing_mass",
         f"Seismic analysis: along Z the 1 mode(s) computed carry {z_ratio:.3f} of the mass that can move (the "
         f"participating_mass_ratio is {z_ratio:.3f} of the whole seismic mass, supported nodes included), less "
         "than the 0.9 the modal response spectrum needs: the base shear, displacements and forces along Z miss "
         "the share of the modes left out. Raise num_modes."),
    ]
    # Enough modes: every floor's sway along both axes.
    assert not [w for w in seismic_of(five_storeys(10))["warnings"] if w["code"].startswith("seismic_")]
