"""Support reactions of rigid groups that hold several supports, and the
portal example that showcases the document format, solved end to end."""

import json
import os

import pytest

import keld_calculations as kc

HEIGHT = 3.0  # m, column from node 1 up to node 3
SPAN = 2.0  # m, rigid link from node 1 to node 2 along X
P, Q, T = 12e3, 5e3, 4e3  # N, N, N*m at the column top: along X, along Y, about Z

FREE = {"condition_type": "Free"}


def linked_supports(strategy, order, support_2):
    """A column on node 1, whose base is joined by a rigid link to node 2.

    Node 1 holds the three forces only; node 2 holds what `support_2` says.
    The loads at the top make moments about every axis at the base, which
    node 1 cannot hold.
    """
    return {
        "settings": {"general_info": {"project_name": "rigid group", "author": "tests", "version": "1"},
                     "unit_settings": {}},
        "model": {
            "nodes": [
                {"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
                {"id": 2, "X": SPAN, "Y": 0, "Z": 0, "nodal_support": 2},
                {"id": 3, "X": 0, "Y": 0, "Z": HEIGHT},
            ],
            "members": [
                {"id": 1, "start_node_id": 1, "end_node_id": 3, "section": 1, "rotation_angle": 0,
                 "weight": 0, "member_type": "Normal"},
                {"id": 2, "start_node_id": 1, "end_node_id": 2, "rotation_angle": 0, "weight": 0,
                 "member_type": "Rigid"},
            ],
            "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": 210e9, "g_mod": 80e9, "density": 7850,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "box", "material": 1, "area": 4e-3, "i_y": 8e-6, "i_z": 8e-6,
                          "j": 1.2e-5}],
            "nodal_supports": [{"id": 1, "RX": FREE, "RY": FREE, "RZ": FREE}, dict(support_2, id=2)],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D",
                        "order": order, "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "top",
                            "nodal_loads": [
                                {"id": 1, "node": 3, "magnitude": P, "direction": [1, 0, 0], "load_type": "force"},
                                {"id": 2, "node": 3, "magnitude": Q, "direction": [0, 1, 0], "load_type": "force"}],
                            "nodal_moments": [
                                {"id": 1, "node": 3, "magnitude": T, "direction": [0, 0, 1], "load_type": "moment"}]}],
        },
    }


# Node 2 holding Y, Z and RX leaves the group statically determinate: the
# moment about X goes to node 2's RX, the moments about Y and Z become force
# couples over the link. Node 2 fully fixed is redundant: it takes the three
# moments and node 1 keeps the forces.
DETERMINATE = {"X": FREE, "RY": FREE, "RZ": FREE}
REDUNDANT = {}
EXPECTED = {
    "determinate": {
        "1": {"fx": -P, "fy": -Q + T / SPAN, "fz": -P * HEIGHT / SPAN, "mx": 0, "my": 0, "mz": 0},
        "2": {"fx": 0, "fy": -T / SPAN, "fz": P * HEIGHT / SPAN, "mx": Q * HEIGHT, "my": 0, "mz": 0},
    },
    "redundant": {
        "1": {"fx": -P, "fy": -Q, "fz": 0, "mx": 0, "my": 0, "mz": 0},
        "2": {"fx": 0, "fy": 0, "fz": 0, "mx": Q * HEIGHT, "my": -P * HEIGHT, "mz": -T},
    },
}
COMPONENTS = ("fx", "fy", "fz", "mx", "my", "mz")


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def reaction_wrench(reactions):
    """Sum of the reactions: force, and moment about the origin."""
    force, moment = [0.0] * 3, [0.0] * 3
    for r in reactions.values():
        f = [r["nodal_forces"][k] for k in ("fx", "fy", "fz")]
        m = [r["nodal_forces"][k] for k in ("mx", "my", "mz")]
        arm = [r["location"][k] for k in ("X", "Y", "Z")]
        lever = cross(arm, f)
        for i in range(3):
            force[i] += f[i]
            moment[i] += m[i] + lever[i]
    return force, moment


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
@pytest.mark.parametrize("case,support_2", [("determinate", DETERMINATE), ("redundant", REDUNDANT)])
def test_rigid_group_shares_what_its_master_cannot_hold(strategy, case, support_2):
    out = json.loads(kc.calculate_from_json(json.dumps(linked_supports(strategy, "Linear", support_2))))
    result = out["results"]["loadcases"]["top"]
    assert result["errors_and_warnings"]["errors"] == []
    reactions = result["reaction_nodes"]

    # The applied load at (0, 0, HEIGHT) and its moment about the origin.
    applied_force = [P, Q, 0.0]
    applied_moment = [a + b for a, b in zip(cross([0.0, 0.0, HEIGHT], applied_force), [0.0, 0.0, T])]
    force, moment = reaction_wrench(reactions)
    for i in range(3):
        assert abs(force[i] + applied_force[i]) <= 1e-9 * P, ("force", i)
        assert abs(moment[i] + applied_moment[i]) <= 1e-9 * P * HEIGHT, ("moment", i)

    scale = {"f": P, "m": P * HEIGHT}
    for node, expected in EXPECTED[case].items():
        got = reactions[node]["nodal_forces"]
        for k in COMPONENTS:
            assert got[k] == pytest.approx(expected[k], abs=1e-9 * scale[k[0]]), (node, k)
    # What a support does not hold, it reports as exactly 0.
    for k in ("mx", "my", "mz"):
        assert reactions["1"]["nodal_forces"][k] == 0.0
    if case == "determinate":
        for k in ("fx", "my", "mz"):
            assert reactions["2"]["nodal_forces"][k] == 0.0


EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "portal_frame.json")


def test_portal_example_solves_every_analysis_it_asks_for():
    with open(EXAMPLE, encoding="utf-8") as f:
        doc = json.load(f)
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))
    results = out["results"]
    solved = list(results["loadcases"].values()) + list(results["loadcombinations"].values())
    assert len(results["loadcases"]) == len(doc["analysis"]["load_cases"])
    assert len(solved) > len(results["loadcases"])
    for r in solved:
        assert r["errors_and_warnings"]["errors"] == [], r["name"]
        assert r["solver_diagnostics"]["converged"], r["name"]
        assert r["reaction_nodes"], r["name"]
    assert results["modal"]
    assert results["buckling"]
    assert results["seismic"]
