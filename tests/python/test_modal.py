"""The modal analysis through the module."""

import json
import math

import keld_calculations as kc

FIXED = {"condition_type": "Fixed"}


def mass_on_a_spring(k, m):
    """One node, no members: a mass on a spring along X, every other DOF held."""
    return {
        "settings": {"general_info": {"project_name": "spring", "author": "tests", "version": "1"},
                     "unit_settings": {}},
        "model": {
            "nodes": [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1}],
            "members": [], "member_sets": [], "materials": [], "sections": [],
            "nodal_supports": [{"id": 1, "X": {"condition_type": "Spring", "stiffness": k}, "Y": FIXED, "Z": FIXED,
                                "RX": FIXED, "RY": FIXED, "RZ": FIXED}],
            "nodal_masses": [{"node": 1, "mass": m}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "RigidMember"},
            "modal": {"num_modes": 1},
        },
    }


def test_a_mass_on_a_spring_without_members_vibrates_at_root_k_over_m():
    k, m = 4.0e4, 25.0
    out = json.loads(kc.calculate_from_json(json.dumps(mass_on_a_spring(k, m))))
    [mode] = out["results"]["modal"]["modes"]
    assert math.isclose(mode["eigenvalue"], k / m, rel_tol=1e-9)
    assert math.isclose(mode["natural_frequency"], math.sqrt(k / m) / (2 * math.pi), rel_tol=1e-9)
    assert math.isclose(mode["effective_mass"][0], m, rel_tol=1e-9)


def test_a_nodal_mass_at_a_missing_node_is_left_out_and_named():
    k, m = 4.0e4, 25.0
    doc = mass_on_a_spring(k, m)
    doc["model"]["nodal_masses"] += [{"node": 0, "mass": 1e3}, {"node": 2, "mass": 1e3, "inertia_x": 5.0}]
    modal = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["modal"]
    [mode] = modal["modes"]
    assert mode["eigenvalue"] == json.loads(kc.calculate_from_json(json.dumps(mass_on_a_spring(k, m))))[
        "results"]["modal"]["modes"][0]["eigenvalue"]
    assert modal["warnings"] == [
        {"code": "nodal_mass_skipped",
         "message": f"Modal analysis: the nodal mass at node {node} (nodal_masses[{i}]) names a node the model does "
                    "not have, so this analysis leaves it out."}
        for i, node in ((1, 0), (2, 2))]
    # Without an analysis that assembles masses the document simply solves,
    # its masses written back as they were.
    del doc["analysis"]["modal"]
    written = json.loads(kc.calculate_from_json(json.dumps(doc)))["model"]["nodal_masses"]
    assert [(w["node"], w["mass"]) for w in written] == [(1, m), (0, 1e3), (2, 1e3)]
