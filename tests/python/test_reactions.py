"""Support reactions of rigid groups that hold several supports, and the
portal example that showcases the document format, solved end to end."""

import copy
import json
import math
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
    # Eliminated links leave a plain solve (1e-9); the stand-in's round-off
    # reaches 1e-7 of the load, depending on the BLAS kernel in use.
    rel = 1e-9 if strategy == "LinearMpc" else 1e-7
    for i in range(3):
        assert abs(force[i] + applied_force[i]) <= rel * P, ("force", i)
        assert abs(moment[i] + applied_moment[i]) <= rel * P * HEIGHT, ("moment", i)

    scale = {"f": P, "m": P * HEIGHT}
    for node, expected in EXPECTED[case].items():
        got = reactions[node]["nodal_forces"]
        for k in COMPONENTS:
            assert got[k] == pytest.approx(expected[k], abs=rel * scale[k[0]]), (node, k)
    # What a support does not hold, it reports as exactly 0.
    for k in ("mx", "my", "mz"):
        assert reactions["1"]["nodal_forces"][k] == 0.0
    if case == "determinate":
        for k in ("fx", "my", "mz"):
            assert reactions["2"]["nodal_forces"][k] == 0.0


# Two spans, 1-2 and 3-4, whose inner ends are joined by a rigid link 2-3,
# all four ends on pins (node 1 also holds X, node 4 is a roller), under a
# uniform load q on both spans and a force H along the link at node 3. Both
# ends of the link are held vertically, so it cannot turn: each span is a
# propped cantilever, fixed at the link (end moment qL²/8, reactions 3qL/8 at
# the pin and 5qL/8 at the link). The link takes the difference of the two
# end moments as a couple of its two vertical reactions (statics splits them:
# node 2's pin cannot hold a moment); the force along the link it takes
# whole, and statics cannot say which of nodes 2 and 3 holds it: it is
# reported at node 2, the group's master.
SPAN_1, SPAN_2 = 4.0, 6.0  # m
LOAD, PULL = 10e3, 5e3  # N/m on both spans, N along X at node 3


def linked_spans(strategy, link, with_plate):
    """The two linked spans; `with_plate` adds a plate on three fixed nodes of
    its own, which carries nothing but has the reactions read off the
    stiffness residual instead of the member end forces."""
    x = [0.0, SPAN_1, SPAN_1 + link, SPAN_1 + link + SPAN_2]
    pin = {"RY": FREE, "RZ": FREE}
    link_end = {"RX": FREE, "RY": FREE, "RZ": FREE}
    roller = {"X": FREE, "RY": FREE, "RZ": FREE}
    nodes = [{"id": i + 1, "X": xi, "Y": 0, "Z": 0, "nodal_support": i + 1} for i, xi in enumerate(x)]
    supports = [dict(s, id=i + 1) for i, s in enumerate((pin, link_end, link_end, roller))]
    beam = {"section": 1, "rotation_angle": 0, "weight": 0, "member_type": "Normal"}
    doc = {
        "settings": {"general_info": {"project_name": "linked spans", "author": "tests", "version": "1"},
                     "unit_settings": {}},
        "model": {
            "nodes": nodes,
            "members": [
                dict(beam, id=1, start_node_id=1, end_node_id=2),
                {"id": 2, "start_node_id": 2, "end_node_id": 3, "rotation_angle": 0, "weight": 0,
                 "member_type": "Rigid"},
                dict(beam, id=3, start_node_id=3, end_node_id=4),
            ],
            "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e9, "g_mod": 81e9, "density": 7850,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3, "i_y": 8.356e-5,
                          "i_z": 6.038e-6, "j": 2.012e-7}],
            "nodal_supports": supports,
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "Q",
                            "nodal_loads": [{"id": 1, "node": 3, "magnitude": PULL, "direction": [1, 0, 0],
                                             "load_type": "force"}],
                            "distributed_loads": [
                                {"id": m, "member": m, "magnitude": LOAD, "end_magnitude": LOAD,
                                 "direction": [0, -1, 0], "start_frac": 0, "end_frac": 1} for m in (1, 3)]}],
        },
    }
    if with_plate:
        doc["model"]["nodes"] += [{"id": 5 + i, "X": px, "Y": 5.0, "Z": pz, "nodal_support": 5}
                                  for i, (px, pz) in enumerate(((0, 0), (1, 0), (0, 1)))]
        doc["model"]["nodal_supports"].append({"id": 5})
        doc["model"]["plate_elements"] = [{"id": 1, "node_ids": [5, 6, 7], "material": 1, "thickness": 0.1}]
    return doc


def combined_warnings(doc):
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]
    return [w["message"] for r in (*out["loadcases"].values(), *out.get("loadcombinations", {}).values())
            for w in r["errors_and_warnings"]["warnings"] if w["code"] == "rigid_supports_combined"]


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
def test_supports_combined_only_where_statics_leaves_their_share_open(strategy):
    # The linked spans: the pull along the link, held at both of its ends,
    # is reported whole at node 2; without it the vertical reactions are
    # statics' own (a couple over the link) and nothing is combined.
    pulled = linked_spans(strategy, 1.0, False)
    assert combined_warnings(pulled) and "node 2 (with 3)" in combined_warnings(pulled)[0]
    unpulled = copy.deepcopy(pulled)
    unpulled["analysis"]["load_cases"][0]["nodal_loads"] = []
    assert combined_warnings(unpulled) == []
    # A link with a hinge joins no group: never named, pulled or not.
    hinged = copy.deepcopy(pulled)
    hinged["model"]["member_hinges"] = [{"id": 1, "hinge_type": "pin", "rotational_release_mx": 0}]
    hinged["model"]["members"][1]["end_hinge"] = 1
    assert combined_warnings(hinged) == []


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
@pytest.mark.parametrize("order", ["Linear", "Nonlinear"])
def test_a_planar_leaning_strut_combines_nothing(strategy, order):
    # A 4 m link pinned at its foot, its top tied by a truss to a 4 m
    # cantilever, every node held out of plane as a planar model holds
    # them: the out-of-plane holds at both ends of the link carry nothing
    # under loads in the plane.
    free = {"condition_type": "Free"}
    doc = {
        "settings": {"general_info": {"project_name": "leaning", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
                      {"id": 2, "X": 0, "Y": 4, "Z": 0, "nodal_support": 2},
                      {"id": 3, "X": 3, "Y": 0, "Z": 0, "nodal_support": 3},
                      {"id": 4, "X": 3, "Y": 4, "Z": 0, "nodal_support": 2}],
            "members": [
                {"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0, "weight": 0,
                 "member_type": "Normal"},
                {"id": 2, "start_node_id": 3, "end_node_id": 4, "rotation_angle": 0, "weight": 0,
                 "member_type": "Rigid"},
                {"id": 3, "start_node_id": 4, "end_node_id": 2, "section": 1, "rotation_angle": 0, "weight": 0,
                 "member_type": "Truss"}],
            "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6, "g_mod": 81e6, "density": 7850,
                           "yield_stress": 355e3}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3, "i_y": 8.356e-5,
                          "i_z": 6.038e-6, "j": 2.012e-7}],
            "nodal_supports": [{"id": 1}, {"id": 2, "X": free, "Y": free, "RZ": free}, {"id": 3, "RZ": free}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-8, "dimensionality": "2D", "order": order,
                        "nonlinear_method": "P_DELTA", "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "HP", "nodal_loads": [
                {"id": 1, "node": 2, "magnitude": 10, "direction": [1, 0, 0], "load_type": "force"},
                {"id": 2, "node": 4, "magnitude": 1000, "direction": [0, -1, 0], "load_type": "force"}]}],
        },
    }
    assert combined_warnings(doc) == []


# LinearMpc holds the link exactly; RigidMember's stand-in bends a little
# (measured: reactions within 2e-5 of the largest, rotations of about 1e-6).
@pytest.mark.parametrize("strategy,tolerance", [("LinearMpc", 1e-9), ("RigidMember", 1e-4)])
@pytest.mark.parametrize("link", [1.0, 0.04])
@pytest.mark.parametrize("with_plate", [False, True])
def test_linked_spans_report_what_statics_gives_each_support(strategy, tolerance, link, with_plate):
    out = json.loads(kc.calculate_from_json(json.dumps(linked_spans(strategy, link, with_plate))))
    result = out["results"]["loadcases"]["Q"]
    assert result["errors_and_warnings"]["errors"] == []
    # The plate, one element on held nodes, has no neighbours to give its shear.
    assert [w["code"] for w in result["errors_and_warnings"]["warnings"]] == (
        ["plate_shear_not_recovered"] if with_plate else []) + ["rigid_supports_combined"]

    couple = (LOAD * SPAN_2**2 / 8 - LOAD * SPAN_1**2 / 8) / link
    expected = {
        "1": {"fx": 0.0, "fy": 3 * LOAD * SPAN_1 / 8},
        "2": {"fx": -PULL, "fy": 5 * LOAD * SPAN_1 / 8 - couple},
        "3": {"fx": 0.0, "fy": 5 * LOAD * SPAN_2 / 8 + couple},
        "4": {"fx": 0.0, "fy": 3 * LOAD * SPAN_2 / 8},
    }
    scale = LOAD * (SPAN_1 + SPAN_2) + abs(couple)
    reactions = result["reaction_nodes"]
    for node, want in expected.items():
        got = reactions[node]["nodal_forces"]
        for k, value in want.items():
            assert got[k] == pytest.approx(value, abs=tolerance * scale), (node, k)
        # Pins: no moment; nothing across the plane (a residual leaves
        # round-off at the components a support lets go).
        for k in ("fz", "mx", "my", "mz"):
            assert abs(got[k]) <= 1e-12 * scale, (node, k)
    # The held end of the link stays where it is.
    assert abs(result["displacement_nodes"]["3"]["dy"]) <= 1e-12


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


def readme_beam(strategy):
    """The README's 6 m beam (m, kN) under 10 kN/m, member 1 made Rigid."""
    free = {"condition_type": "Free"}
    return {
        "settings": {"general_info": {"project_name": "Beam", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
                      {"id": 2, "X": 3, "Y": 0, "Z": 0},
                      {"id": 3, "X": 6, "Y": 0, "Z": 0, "nodal_support": 2}],
            "members": [{"id": 1, "start_node_id": 1, "end_node_id": 2, "rotation_angle": 90, "weight": 0,
                         "member_type": "Rigid"},
                        {"id": 2, "start_node_id": 2, "end_node_id": 3, "section": 1, "rotation_angle": 90,
                         "weight": 0, "member_type": "Normal"}],
            "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6, "g_mod": 81e6, "density": 7850,
                           "yield_stress": 355e3}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3, "i_y": 8.356e-5,
                          "i_z": 6.038e-6, "j": 2.012e-7}],
            "nodal_supports": [{"id": 1, "RY": free, "RZ": free}, {"id": 2, "X": free, "RY": free, "RZ": free}]},
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "Q", "distributed_loads": [
                {"id": i, "member": i, "magnitude": 10, "end_magnitude": 10, "direction": [0, -1, 0],
                 "start_frac": 0, "end_frac": 1} for i in (1, 2)]}]}}


def split_rigid_member(doc):
    """A trapezoid from 4 to 16 kN/m over 0.1..0.8 of the rigid member and
    12 kN at its middle, which splits it (and its line load) for the solve;
    returns the reactions (node 1, node 3) by statics about node 1."""
    case = doc["analysis"]["load_cases"][0]
    case["distributed_loads"][0].update({"start_frac": 0.1, "end_frac": 0.8, "magnitude": 4, "end_magnitude": 16})
    case["member_point_loads"] = [{"id": 1, "member": 1, "position": 0.5, "magnitude": 12,
                                   "direction": [0, -1, 0], "axes": "global"}]
    trapezoid = (4 + 16) / 2 * 2.1
    centroid = 0.3 + 2.1 * (4 + 2 * 16) / (3 * (4 + 16))
    right = (trapezoid * centroid + 12 * 1.5 + 30 * 4.5) / 6
    return trapezoid + 12 + 30 - right, right


# The line load on the rigid member reaches the pin through the link: the
# beam is simply supported over 6 m, so each support carries half of 60 kN,
# and the result is no mechanism. A point load inside the rigid member cuts
# it, and its line load, in two: the reactions still follow by statics. A
# second-order solve (corotational, the default) agrees up to the turn of
# the members, some 1e-5 here. The stand-in of `RigidMember`, 1e5 times the
# beam in every direction, costs round-off of up to 1e-7 (a few 1e-9 here,
# as the BLAS kernel in use decides).
@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
@pytest.mark.parametrize("split", [False, True])
@pytest.mark.parametrize("order", ["Linear", "Nonlinear"])
def test_line_load_on_a_rigid_member_reaches_the_reactions(strategy, split, order):
    doc = readme_beam(strategy)
    doc["analysis"]["options"]["order"] = order
    expected = split_rigid_member(doc) if split else (30.0, 30.0)
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))
    result = out["results"]["loadcases"]["Q"]
    assert result["errors_and_warnings"]["errors"] == []
    assert result["solver_diagnostics"]["converged"]
    reactions = result["reaction_nodes"]
    tol = (1e-9 if strategy == "LinearMpc" else 1e-7) if order == "Linear" else 1e-4
    for node, fy in zip(("1", "3"), expected):
        got = reactions[node]["nodal_forces"]
        assert got["fy"] == pytest.approx(fy, rel=tol), node
        for k in ("fx", "fz", "mx", "my", "mz"):
            assert got[k] == pytest.approx(0.0, abs=tol * fy), (node, k)


TIE_AREA, COLUMN_AREA = 3.1416e-4, 7.808e-3  # m²
DENSITY, GRAVITY = 7850.0, 9.81  # kg/m³, m/s²
RISE, RUN, PUSH = 4.0, 3.0, 12.0  # m, m, kN


def idle_diagonal(member_type, push, order):
    """A cantilever column (node 1 to 2) and a diagonal from node 3 to its top.

    Both bases are fixed. The push at the top shortens the diagonal (+X) or
    stretches it (-X), leaving a tie or a strut idle; self weight is on.
    """
    return {
        "settings": {"general_info": {"project_name": "idle diagonal", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa",
                                       "densityUnit": "kg/m3"}},
        "model": {
            "nodes": [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
                      {"id": 2, "X": 0, "Y": RISE, "Z": 0},
                      {"id": 3, "X": RUN, "Y": 0, "Z": 0, "nodal_support": 1}],
            "members": [{"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0,
                         "weight": 0, "member_type": "Normal"},
                        {"id": 2, "start_node_id": 3, "end_node_id": 2, "section": 2, "rotation_angle": 0,
                         "weight": 0, "member_type": member_type}],
            "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6, "g_mod": 81e6, "density": DENSITY,
                           "yield_stress": 355e3}],
            "sections": [{"id": 1, "name": "HEB 200", "material": 1, "area": COLUMN_AREA, "i_y": 5.696e-5,
                          "i_z": 2.003e-5, "j": 5.926e-7},
                         {"id": 2, "name": "RD 20", "material": 1, "area": TIE_AREA, "i_y": 7.854e-9,
                          "i_z": 7.854e-9, "j": 1.5708e-8}],
            "nodal_supports": [{"id": 1}]},
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-9, "dimensionality": "3D", "order": order,
                        "nonlinear_method": "P_DELTA", "rigid_strategy": "LinearMpc", "enable_self_weight": True,
                        "self_weight_load_case_id": 1},
            "load_cases": [{"id": 1, "name": "G + H", "nodal_loads": [
                {"id": 1, "node": 2, "magnitude": push, "direction": [1, 0, 0], "load_type": "force"}]}]}}


# The idle member's self weight went half to each of its nodes in the solve:
# the half at node 3 straight into that support, the other half down the
# column with the column's own weight.
@pytest.mark.parametrize("order", ["Linear", "Nonlinear"])
@pytest.mark.parametrize("member_type,push", [("Tension", PUSH), ("Compression", -PUSH)])
def test_self_weight_of_an_idle_tie_or_strut_reaches_the_reactions(member_type, push, order):
    out = json.loads(kc.calculate_from_json(json.dumps(idle_diagonal(member_type, push, order))))
    result = out["results"]["loadcases"]["G + H"]
    assert result["errors_and_warnings"]["errors"] == []
    assert all(v == 0.0 for v in result["member_results"]["2"]["local_start_forces"].values())  # idle

    diagonal = (RISE ** 2 + RUN ** 2) ** 0.5
    half = DENSITY * GRAVITY * TIE_AREA * diagonal / 2.0 / 1000.0  # kN
    column = DENSITY * GRAVITY * COLUMN_AREA * RISE / 1000.0
    foot = result["reaction_nodes"]["3"]["nodal_forces"]
    assert foot["fy"] == pytest.approx(half, rel=1e-12)
    for k in ("fx", "fz", "mx", "my", "mz"):
        assert foot[k] == pytest.approx(0.0, abs=1e-12 * half), k

    # Node 1 balances the rest to the accuracy of the solve.
    root = result["reaction_nodes"]["1"]["nodal_forces"]
    tol = (1e-8 if order == "Linear" else 1e-6) * PUSH
    assert root["fx"] == pytest.approx(-push, abs=tol)
    assert root["fy"] == pytest.approx(column + half, abs=tol)
    force, _ = reaction_wrench(result["reaction_nodes"])
    assert force[1] == pytest.approx(column + 2 * half, abs=tol)
    if order == "Linear":
        # The push at the top, about node 1.
        assert root["mz"] == pytest.approx(push * RISE, abs=tol * RISE)


BRACED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "braced_frame.json")


# In ULS 3 (1.0 G + 1.5 W-) the tie from the fixed base goes slack; the
# wind is horizontal, so the vertical reactions carry exactly what they carry
# under G: the roof load and every member's self weight, that tie's included.
def test_braced_frame_reactions_carry_the_weight_of_its_slack_tie():
    with open(BRACED, encoding="utf-8") as f:
        doc = json.load(f)
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))
    results = out["results"]
    uls3 = next(r for name, r in results["loadcombinations"].items() if name.startswith("ULS 3"))
    tie = next(m for m in doc["model"]["members"] if m["start_node_id"] == 1 and m["member_type"] == "Tension")
    assert all(v == 0.0 for v in uls3["member_results"][str(tie["id"])]["local_start_forces"].values())

    # The applied vertical load of G, from the document (mm, kN, kg/m³).
    nodes = {n["id"]: n for n in doc["model"]["nodes"]}
    sections = {s["id"]: s for s in doc["model"]["sections"]}
    density = {m["id"]: m["density"] for m in doc["model"]["materials"]}

    def length(member):
        a, b = nodes[member["start_node_id"]], nodes[member["end_node_id"]]
        return sum((a[k] - b[k]) ** 2 for k in ("X", "Y", "Z")) ** 0.5

    members = {m["id"]: m for m in doc["model"]["members"]}
    g_case = next(c for c in doc["analysis"]["load_cases"]
                  if c["id"] == doc["analysis"]["options"]["self_weight_load_case_id"])
    applied = 0.0
    for load in g_case.get("distributed_loads", []):
        assert load["start_frac"] == 0 and load["end_frac"] == 1 and load["direction"] == [0, -1, 0]
        applied += (load["magnitude"] + load["end_magnitude"]) / 2 * length(members[load["member"]])
    for m in members.values():
        section = sections[m["section"]]
        applied += density[section["material"]] * 9.81 * section["area"] * 1e-6 * length(m) * 1e-3 / 1e3

    force, _ = reaction_wrench(uls3["reaction_nodes"])
    assert force[1] == pytest.approx(applied, rel=1e-9)
    g_force, _ = reaction_wrench(results["loadcases"][g_case["name"]]["reaction_nodes"])
    assert force[1] == pytest.approx(g_force[1], rel=1e-9)


def slack_tie_under_span_load(method):
    """The idle diagonal on a slender column (I = 2e-6 m⁴) without self
    weight: 5 kN along +X at the top leaves the tie slack, and the tie
    carries 0 to 6 kN/m along -Y over its far half (7.5 kN in all)."""
    doc = idle_diagonal("Tension", 5.0, "Nonlinear")
    column = doc["model"]["sections"][0]
    column["i_y"] = column["i_z"] = 2e-6
    doc["analysis"]["options"].update({"enable_self_weight": False, "nonlinear_method": method})
    del doc["analysis"]["options"]["self_weight_load_case_id"]
    doc["analysis"]["load_cases"][0]["distributed_loads"] = [
        {"id": 1, "member": 2, "magnitude": 0, "end_magnitude": 6, "direction": [0, -1, 0], "start_frac": 0.5,
         "end_frac": 1}]
    return doc


# An idle member's span load reaches the reactions as the solve applied it:
# the corotational solve resolves it on the tie's turned chord, where its
# ends share it otherwise than on the undeformed axis. Either way the
# reactions carry the whole load; the tolerance is the residual the solve
# accepts (1e-6 of the load) with room to spare.
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_span_load_of_a_slack_tie_reaches_the_reactions_in_second_order(method):
    out = json.loads(kc.calculate_from_json(json.dumps(slack_tie_under_span_load(method))))
    result = out["results"]["loadcases"]["G + H"]
    assert result["errors_and_warnings"]["errors"] == []
    assert result["solver_diagnostics"]["converged"] is True
    assert result["solver_diagnostics"]["analysis_method"] == method
    assert all(v == 0.0 for v in result["member_results"]["2"]["local_start_forces"].values())  # slack
    force, _ = reaction_wrench(result["reaction_nodes"])
    for got, applied in zip(force, (5.0, -7.5, 0.0)):
        assert got == pytest.approx(-applied, abs=1e-6 * 7.5)


# A lever is a length. Decimal coordinates do not subtract exactly: a node
# typed at Y = 0.1 + 0.2 lies 5.5e-17 m off the plane Y = 0.3 of the nodes it
# is linked to. That is round-off of the coordinates, not an arm: the link
# must turn and share its forces as if its ends were level. A lever of 1 mm
# is real and must act as one. Each model is given in m and in mm (its
# lengths, loads and stiffnesses in the document's units), with the far end
# of the link at the round-off or 1 mm off the plane of the others.
PLANE = 0.3  # m
FAR_ENDS = {"round-off": 0.1 + 0.2, "1 mm": 0.301}  # m
UNITS = {  # document units, and their factors (length, force, pressure) from SI
    "m": ({"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}, (1.0, 1e3, 1e3)),
    "mm": ({"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}, (1e-3, 1e3, 1e6)),
}
LINE_LOAD = 10e3  # N/m along -Y
ARM, BEAM = 2.0, 5.0  # m: the link from its pinned end, the beam beyond it


def in_units(doc, units):
    """`doc`, written in SI, converted to the document units `units`."""
    labels, (lf, ff, pf) = UNITS[units]
    doc["settings"]["unit_settings"] = dict(labels)
    for n in doc["model"]["nodes"]:
        for k in ("X", "Y", "Z"):
            n[k] /= lf
    for mat in doc["model"]["materials"]:
        for k in ("e_mod", "g_mod", "yield_stress"):
            mat[k] /= pf
    for s in doc["model"]["sections"]:
        s["area"] /= lf**2
        for k in ("i_y", "i_z", "j"):
            s[k] /= lf**4
    for case in doc["analysis"]["load_cases"]:
        for load in case.get("distributed_loads", []):
            for k in ("magnitude", "end_magnitude"):
                load[k] /= ff / lf
    return doc


def on_plane(strategy, nodes, members, supports):
    beam = {"section": 1, "rotation_angle": 0, "weight": 0, "member_type": "Normal"}
    return {
        "settings": {"general_info": {"project_name": "lever", "author": "tests", "version": "1"},
                     "unit_settings": {}},
        "model": {
            "nodes": nodes,
            "members": [dict(beam, id=i + 1, start_node_id=a, end_node_id=b, **({"member_type": "Rigid"}
                                                                                if rigid else {}))
                        for i, (a, b, rigid) in enumerate(members)],
            "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e9, "g_mod": 81e9, "density": 7850,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3, "i_y": 8.356e-5,
                          "i_z": 6.038e-6, "j": 2.012e-7}],
            "nodal_supports": [dict(s, id=i + 1) for i, s in enumerate(supports)],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "Q", "distributed_loads": [
                {"id": m, "member": m, "magnitude": LINE_LOAD, "end_magnitude": LINE_LOAD, "direction": [0, -1, 0],
                 "start_frac": 0, "end_frac": 1} for m, (a, b, rigid) in enumerate(members, 1) if not rigid]}],
        },
    }


X_ONLY = {"Y": FREE, "Z": FREE, "RX": FREE, "RY": FREE, "RZ": FREE}
PIN = {"RY": FREE, "RZ": FREE}
ROLLER = {"X": FREE, "RY": FREE, "RZ": FREE}


def lever_arm(strategy, far):
    """A beam 2-3 on a roller at 3, whose end 2 hangs from a pin at node 1 by
    a link; node 2 holds X only. Level, it is a simple beam of ARM + BEAM."""
    nodes = [{"id": 1, "X": 0.0, "Y": PLANE, "Z": 0.0, "nodal_support": 1},
             {"id": 2, "X": ARM, "Y": far, "Z": 0.0, "nodal_support": 2},
             {"id": 3, "X": ARM + BEAM, "Y": PLANE, "Z": 0.0, "nodal_support": 3}]
    return on_plane(strategy, nodes, [(1, 2, True), (2, 3, False)], [PIN, X_ONLY, ROLLER])


def split_spans(strategy, far, axis="Y"):
    """Spans 1-2 (SPAN_1) and 3-4 (SPAN_2) joined by a link 2-3 of ARM; nodes
    1, 2 and 4 held across, node 3 along X only, so the link turns. The far
    end of the link lies off the others' plane along `axis`."""
    x = [0.0, SPAN_1, SPAN_1 + ARM, SPAN_1 + ARM + SPAN_2]
    nodes = [{"id": i + 1, "X": xi, "Y": PLANE, "Z": PLANE, "nodal_support": i + 1} for i, xi in enumerate(x)]
    nodes[2][axis] = far
    link_end = {"RX": FREE, "RY": FREE, "RZ": FREE}
    return on_plane(strategy, nodes, [(1, 2, False), (2, 3, True), (3, 4, False)], [PIN, link_end, X_ONLY, ROLLER])


def lever_arm_level():
    """Reactions of the level lever arm (N): a simple beam from node 1 to
    node 3, loaded over its last BEAM."""
    load = LINE_LOAD * BEAM
    return {"1": load * (BEAM / 2) / (ARM + BEAM), "2": 0.0, "3": load * (ARM + BEAM / 2) / (ARM + BEAM)}


def split_spans_level():
    """Reactions of the level split spans (Y up, N) by slope-deflection: the
    link turns by θ (clockwise), its far end dropping by ARM·θ; each span is
    propped at its outer end, and the link balances its moments about node 2.
    EI θ (3/L1 + 3a²/L2) = q (a L2²/8 + ARM L2/2 − L1²/8), a = 1 + ARM/L2."""
    l1, l2 = SPAN_1, SPAN_2
    a = 1 + ARM / l2
    ei_theta = LINE_LOAD * (a * l2**2 / 8 + ARM * l2 / 2 - l1**2 / 8) / (3 / l1 + 3 * a**2 / l2)
    m21 = 3 / l1 * ei_theta + LINE_LOAD * l1**2 / 8  # clockwise on span 1 at the link
    m34 = 3 / l2 * a * ei_theta - LINE_LOAD * l2**2 / 8  # clockwise on span 2 at the link
    r1 = LINE_LOAD * l1 / 2 - m21 / l1
    r4 = LINE_LOAD * l2 - (LINE_LOAD * l2 / 2 - m34 / l2)
    return {"1": r1, "2": LINE_LOAD * (l1 + l2) - r1 - r4, "3": 0.0, "4": r4}


def locked(far, name):
    """(fx, fy) of each support once a real lever holds the link's turn
    (LinearMpc: an ideal link held along X at both ends cannot turn): each
    beam is fixed at the link, and the X forces held at the link's ends make
    the couple its pinned end cannot hold, over the lever between them."""
    q, lever = LINE_LOAD, far - PLANE
    if name == "lever arm":
        # The beam's end moment and end shear at node 2, about node 1.
        moment = q * BEAM**2 / 8 + ARM * 5 * q * BEAM / 8
        return {"1": (moment / lever, 5 * q * BEAM / 8), "2": (-moment / lever, 0.0), "3": (0.0, 3 * q * BEAM / 8)}
    # The spans' end moments and span 2's end shear at node 3, about node 2.
    moment = q * SPAN_2**2 / 8 - q * SPAN_1**2 / 8 + ARM * 5 * q * SPAN_2 / 8
    return {"1": (0.0, 3 * q * SPAN_1 / 8), "2": (moment / lever, 5 * q * (SPAN_1 + SPAN_2) / 8),
            "3": (-moment / lever, 0.0), "4": (0.0, 3 * q * SPAN_2 / 8)}


def applied_wrench(doc):
    """Force and moment about the origin of the span loads (SI)."""
    at = {n["id"]: [n["X"], n["Y"], n["Z"]] for n in doc["model"]["nodes"]}
    ends = {m["id"]: (at[m["start_node_id"]], at[m["end_node_id"]]) for m in doc["model"]["members"]}
    force, moment = [0.0] * 3, [0.0] * 3
    for load in doc["analysis"]["load_cases"][0]["distributed_loads"]:
        a, b = ends[load["member"]]
        length = sum((bi - ai) ** 2 for ai, bi in zip(a, b)) ** 0.5
        f = [load["magnitude"] * length * d for d in load["direction"]]
        lever = cross([(ai + bi) / 2 for ai, bi in zip(a, b)], f)
        for i in range(3):
            force[i] += f[i]
            moment[i] += lever[i]
    return force, moment


MODELS = {
    "lever arm": lever_arm,
    "split spans": split_spans,
    "split spans, across": lambda strategy, far: split_spans(strategy, far, "Z"),
}


@pytest.mark.parametrize("units", ["m", "mm"])
@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
@pytest.mark.parametrize("far", list(FAR_ENDS))
@pytest.mark.parametrize("name", list(MODELS))
def test_a_lever_is_judged_against_the_length_of_its_link(name, far, strategy, units):
    doc = MODELS[name](strategy, FAR_ENDS[far])
    force, moment = applied_wrench(doc)
    out = json.loads(kc.calculate_from_json(json.dumps(in_units(copy.deepcopy(doc), units))))
    result = out["results"]["loadcases"]["Q"]
    assert result["errors_and_warnings"]["errors"] == []
    assert result["solver_diagnostics"]["converged"] is True
    kn = 1e3  # N per reported force unit; moments below are N·m from kN and the locations' length unit
    lf = UNITS[units][1][0]
    reactions = {}
    for node, r in result["reaction_nodes"].items():
        f = r["nodal_forces"]
        reactions[node] = {k: f[k] * kn for k in ("fx", "fy", "fz")}
        reactions[node].update({k: f[k] * kn * lf for k in ("mx", "my", "mz")})
        reactions[node]["at"] = [r["location"][k] * lf for k in ("X", "Y", "Z")]
    total = LINE_LOAD * (BEAM if name == "lever arm" else SPAN_1 + SPAN_2)

    # The reactions balance the load, whatever the lever.
    got_force, got_moment = [0.0] * 3, [0.0] * 3
    for r in reactions.values():
        lever = cross(r["at"], [r["fx"], r["fy"], r["fz"]])
        for i, k in enumerate(("x", "y", "z")):
            got_force[i] += r["f" + k]
            got_moment[i] += r["m" + k] + lever[i]
    largest = max(max(abs(r[k]) for k in ("fx", "fy", "fz")) for r in reactions.values())
    # A stand-in as stiff as its target asks carries the round-off of its
    # stiffness into the forces through it: measured up to 3e-8 of them.
    balance = 1e-9 if strategy == "LinearMpc" else 1e-7
    for i in range(3):
        assert abs(got_force[i] + force[i]) <= balance * largest, ("force", i)
        assert abs(got_moment[i] + moment[i]) <= balance * largest * (ARM + BEAM + SPAN_1 + SPAN_2), ("moment", i)

    # Against statics. RigidMember's stand-in bends a little (measured within
    # 1e-5 of the load), and with a real lever holds the turn only in part.
    # Across the plane of the load (Z), a real lever holds only the turn out
    # of that plane, which nothing loads. A real lever tilts the members at
    # the link's far end by some 2e-4 rad, which changes their lengths and
    # loads by some 1e-8: its figures hold to 1e-6 of the largest reaction.
    if strategy == "RigidMember":
        tolerance = 1e-4 * total
    elif far == "1 mm":
        tolerance = 1e-6 * largest
    else:
        tolerance = 1e-9 * largest
    level = lever_arm_level() if name == "lever arm" else split_spans_level()
    if far == "round-off" or name == "split spans, across":
        for node, fy in level.items():
            assert reactions[node]["fy"] == pytest.approx(fy, abs=tolerance), node
            # No couple over the round-off.
            assert abs(reactions[node]["fx"]) <= 1e-9 * total, node
    elif strategy == "LinearMpc":
        for node, (fx, fy) in locked(FAR_ENDS[far], name).items():
            assert reactions[node]["fy"] == pytest.approx(fy, abs=tolerance), node
            assert reactions[node]["fx"] == pytest.approx(fx, abs=tolerance), node
    else:
        # Partly held: the supports at the link's ends share a couple of
        # held X forces, between the free and the locked turn.
        ends = ("1", "2") if name == "lever arm" else ("2", "3")
        assert reactions[ends[0]]["fx"] == pytest.approx(-reactions[ends[1]]["fx"], rel=1e-9)
        held = locked(FAR_ENDS[far], name)["1"][1]
        assert min(level["1"], held) < reactions["1"]["fy"] < max(level["1"], held)


# Far from the origin (map coordinates) the round-off of the coordinates
# grows with them, not with the link: at X = 600 km one ulp is 1.16e-10 m,
# 2.3e-9 of a 50 mm link, above 1e-9 of its length. A link whose end lies
# that far off line has no lever across it; a real 1e-6 m there is one.
FAR_X = 6e5  # m
SHORT_LINK = 0.05  # m, along Y
ACROSS = 1e3  # N along X at the link's end
TURN_SPRING = 4e6  # N·m/rad about Z at the link's base
OFF_LINE = ["one ulp", "1e-6 m"]


def short_link_far_away(strategy, off, units, order):
    """Node 1 at X = 600 km held but for a spring about Z; node 2, SHORT_LINK
    along Y from it by a rigid link and `off` along X (in the document's own
    coordinates: one ulp of them, or a real 1e-6 m), held along the link;
    ACROSS along X at node 2. Returns the document and the X offset of node 2
    in m as the working copy holds it."""
    _, (lf, ff, _) = UNITS[units]
    x0 = FAR_X / lf
    x1 = math.nextafter(x0, math.inf) if off == "one ulp" else x0 + 1e-6 / lf
    nodes = [{"id": 1, "X": x0, "Y": 0.0, "Z": 0.0, "nodal_support": 1},
             {"id": 2, "X": x1, "Y": SHORT_LINK, "Z": 0.0, "nodal_support": 2}]
    spring = {"RZ": {"condition_type": "Spring", "stiffness": TURN_SPRING / (ff * lf)}}
    along = {k: FREE for k in ("X", "Z", "RX", "RY", "RZ")}
    doc = on_plane(strategy, nodes, [(1, 2, True)], [spring, along])
    doc = in_units(doc, units)
    for n, x in zip(doc["model"]["nodes"], (x0, x1)):
        n["X"] = x  # typed in the document's units, not converted from m
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "Q", "nodal_loads": [
        {"id": 1, "node": 2, "magnitude": ACROSS / ff, "direction": [1, 0, 0], "load_type": "force"}]}]
    if order == "P_DELTA":
        doc["analysis"]["options"].update({"order": "Nonlinear", "nonlinear_method": "P_DELTA", "tolerance": 1e-8})
    return doc, x1 * lf - x0 * lf


@pytest.mark.parametrize("units", ["m", "mm"])
@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
@pytest.mark.parametrize("order", ["Linear", "P_DELTA"])
@pytest.mark.parametrize("off", OFF_LINE)
def test_round_off_far_from_the_origin_is_no_lever(off, order, strategy, units):
    doc, lever = short_link_far_away(strategy, off, units, order)
    result = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["loadcases"]["Q"]
    assert result["errors_and_warnings"]["errors"] == []
    assert result["solver_diagnostics"]["converged"] is True
    _, (lf, ff, _) = UNITS[units]
    r1 = result["reaction_nodes"]["1"]["nodal_forces"]
    r2 = result["reaction_nodes"]["2"]["nodal_forces"]
    fy1, fy2, mz = r1["fy"] * ff, r2["fy"] * ff, r1["mz"] * ff * lf
    turn = result["displacement_nodes"]["2"]["rz"]
    moment = ACROSS * SHORT_LINK  # 50 N·m about node 1
    free_turn = moment / TURN_SPRING  # 1.25e-5 rad
    assert r1["fx"] * ff == pytest.approx(-ACROSS, rel=1e-9)
    if off == "one ulp":
        assert lever == pytest.approx(1.164e-10, rel=1e-3)
        # Statics: the spring takes the whole moment and turns; nothing
        # along the link (it was ±4.3e11 N, a couple over the ulp). The
        # stand-in's stiffness carries its round-off into the moment (5e-10
        # of it measured).
        assert abs(mz) == pytest.approx(moment, rel=1e-9 if strategy == "LinearMpc" else 1e-7)
        # In P-delta the stand-in's turn moves the link's end 0.62e-6 m
        # across its line, a real arm on the displaced geometry: the couple
        # of the Y supports carries over it what the solve leaves of the
        # moment (5e-6 of the load measured), not a force over the ulp.
        along = 1e-4 if order == "P_DELTA" and strategy == "RigidMember" else 1e-9
        assert abs(fy1) <= along * ACROSS and abs(fy2) <= along * ACROSS
        # The stand-in bends a little (6e-6 of the turn measured).
        assert abs(turn) == pytest.approx(free_turn, rel=1e-9 if strategy == "LinearMpc" else 1e-4)
        return
    # A real lever, known to an ulp of the coordinates (1.2e-4 of it): the
    # moment is shared between the spring and a couple of the Y supports,
    # over the lever of the state: in P-delta the link's end has moved
    # across it (0.62e-6 m on the stand-in's turn, 60 % of the lever).
    assert fy1 == pytest.approx(-fy2, rel=1e-9)
    if order == "P_DELTA":
        moves = result["displacement_nodes"]
        lever += (moves["2"]["dx"] - moves["1"]["dx"]) * lf
    assert abs(mz) + abs(fy2) * lever == pytest.approx(moment, rel=2e-4)
    if strategy == "LinearMpc":
        # An ideal link held along Y at both ends cannot turn.
        assert abs(turn) <= 1e-9 * free_turn
        assert abs(fy2) == pytest.approx(moment / lever, rel=1e-6)
    else:
        # The stand-in's axial stiffness holds the turn in part.
        assert 0.0 < abs(turn) < free_turn
