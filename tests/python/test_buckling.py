"""The linear buckling analysis, and the modal analysis beside it, through `calculate_from_json`."""

import json
import math

import pytest

import keld_calculations as kc

E = 210e9  # Pa
I_WEAK = 8.0e-6  # m^4, about the section's z axis
LENGTH = 4.0  # m
LOAD = 1e4  # N

FREE = {"condition_type": "Free"}


def pinned_column(elements=4, buckling=None, units=None, scale=(1.0, 1.0)):
    """A pinned column along Y in `elements` members, pressed down at the top.

    `scale` = (length, force) factors from SI to the document units.
    """
    lf, ff = scale
    nodes = [{"id": i + 1, "X": 0, "Y": LENGTH * i / elements / lf, "Z": 0} for i in range(elements + 1)]
    nodes[0]["nodal_support"] = 1
    nodes[-1]["nodal_support"] = 2
    members = [
        {"id": i, "start_node_id": i, "end_node_id": i + 1, "section": 1, "rotation_angle": 0, "weight": 0,
         "member_type": "Normal"}
        for i in range(1, elements + 1)
    ]
    return {
        "settings": {
            "general_info": {"project_name": "column", "author": "tests", "version": "1"},
            "unit_settings": units or {},
        },
        "model": {
            "nodes": nodes,
            "members": members,
            "member_sets": [{"id": 1, "member_ids": list(range(1, elements + 1))}],
            "materials": [{"id": 1, "name": "steel", "e_mod": E, "g_mod": 80e9, "density": 7850,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "column", "material": 1, "area": 4e-3 / lf**2,
                          "i_y": 4 * I_WEAK / lf**4, "i_z": I_WEAK / lf**4, "j": 1.2e-5 / lf**4}],
            # Held in X, Z and the twist at both ends, in Y at the base.
            "nodal_supports": [{"id": 1, "RX": FREE, "RZ": FREE}, {"id": 2, "Y": FREE, "RX": FREE, "RZ": FREE}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D",
                        "order": "Linear", "rigid_strategy": "RigidMember"},
            "load_cases": [{"id": 1, "name": "press",
                            "nodal_loads": [{"id": 1, "node": elements + 1, "magnitude": LOAD / ff,
                                             "direction": [0, -1, 0], "load_type": "force"}]}],
            "buckling": buckling if buckling is not None else {
                "num_modes": 1, "reference": {"LoadCase": 1}, "member_effective_lengths": True},
        },
    }


def solve(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))


def test_pinned_column_buckles_at_the_euler_load_with_its_length():
    results = solve(pinned_column())["results"]
    buckling = results["buckling"]
    assert "buckling_runs" not in results
    euler = math.pi**2 * E * I_WEAK / LENGTH**2
    (mode,) = buckling["modes"]
    # Four cubic elements with the consistent geometric stiffness: within 1 %.
    assert mode["critical_load_factor"] == pytest.approx(euler / LOAD, rel=1e-2)
    assert mode["mode"] == 1
    assert mode["participation_by_member_set"] == {"1": pytest.approx(1.0)}
    assert buckling["warnings"] == []
    lengths = buckling["member_effective_lengths"]
    assert [m["member_id"] for m in lengths] == [1, 2, 3, 4]
    for m in lengths:
        assert "about_y" not in m
        assert m["about_z"]["effective_length"] == pytest.approx(LENGTH, rel=5e-3)
        assert m["about_z"]["axial_force"] == pytest.approx(LOAD, rel=1e-6)
        assert m["about_z"]["mode"] == 1


def test_effective_lengths_come_back_in_the_document_units():
    units = {"lengthUnit": "mm", "forceUnit": "kN"}
    si = solve(pinned_column())["results"]["buckling"]
    mm = solve(pinned_column(units=units, scale=(1e-3, 1e3)))["results"]["buckling"]
    assert mm["modes"][0]["critical_load_factor"] == pytest.approx(si["modes"][0]["critical_load_factor"], rel=1e-9)
    for a, b in zip(si["member_effective_lengths"], mm["member_effective_lengths"]):
        assert b["about_z"]["effective_length"] == pytest.approx(1e3 * a["about_z"]["effective_length"], rel=1e-9)
        assert b["about_z"]["axial_force"] == pytest.approx(1e-3 * a["about_z"]["axial_force"], rel=1e-9)


@pytest.mark.parametrize(
    "buckling, message",
    [
        ({"num_modes": 1},
         "Buckling analysis error: Buckling analysis needs a reference load: set `reference`, a non-empty "
         "`references` list, or `all_combinations: true`."),
        ({"num_modes": 1, "references": []},
         "Buckling analysis error: Buckling settings contain an empty `references` list; provide at least one "
         "reference or omit the field."),
        ({"num_modes": 1, "all_combinations": True},
         "Buckling analysis error: Buckling analysis requested all_combinations but the model has no load "
         "combinations."),
    ],
)
def test_unusable_reference_settings_end_the_calculation(buckling, message):
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(pinned_column(buckling=buckling)))
    assert str(err.value) == message


def test_pulling_the_column_finds_no_critical_load():
    doc = pinned_column()
    doc["analysis"]["load_cases"][0]["nodal_loads"][0]["direction"] = [0, 1, 0]
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(doc))
    assert str(err.value) == (
        "Buckling analysis error: Buckling analysis found no positive critical load factor. The reference load "
        "may place all members in tension, or more modes are needed.")


def test_modal_analysis_runs_beside_buckling_and_its_failure_is_named():
    doc = pinned_column()
    doc["analysis"]["modal"] = {"num_modes": 1}
    results = solve(doc)["results"]
    assert len(results["modal"]["modes"]) == 1
    assert len(results["buckling"]["modes"]) == 1

    doc["model"]["materials"][0]["density"] = 0
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(doc))
    assert str(err.value) == (
        "Modal analysis error: Eigen solve: the B matrix (mass or geometric stiffness) is zero on all free DOFs "
        "\u2014 nothing to vibrate / buckle.")


GEOMETRIC_STIFFNESS_ON_10 = (
    "the geometric stiffness of the reference load acts in only 10 independent direction(s) of the free degrees of "
    "freedom, and a direction it does not act in has no mode")


@pytest.mark.parametrize("pulled_top, asked, found, reason, turning", [
    # Two elements: the geometric stiffness acts on ten directions only.
    # Four of the ten turn the nodes in place (the second half-wave about
    # each axis, and the twists): scaled by their rotation, and named.
    (False, 12, 10, GEOMETRIC_STIFFNESS_ON_10, "3, 5, 6, 8"),
    # The top element in tension: half of those shapes have a negative factor.
    (True, 6, 5, GEOMETRIC_STIFFNESS_ON_10 + "; only 5 of the 10 eigenvalues found are positive critical load "
     "factors; the others are zero or negative, shapes the reference load does not destabilise", None),
])
def test_fewer_buckling_modes_than_asked_are_named_in_a_warning(pulled_top, asked, found, reason, turning):
    doc = pinned_column(elements=2, buckling={"num_modes": asked, "reference": {"LoadCase": 1}})
    if pulled_top:
        doc["analysis"]["load_cases"][0]["nodal_loads"] = [
            {"id": 1, "node": 2, "magnitude": 2 * LOAD, "direction": [0, -1, 0], "load_type": "force"},
            {"id": 2, "node": 3, "magnitude": LOAD, "direction": [0, 1, 0], "load_type": "force"}]
    buckling = solve(doc)["results"]["buckling"]
    assert len(buckling["modes"]) == found
    assert buckling["warnings"][0] == {
        "code": "eigen_fewer_modes",
        "message": f"Buckling analysis: {asked} modes were asked, {found} found: {reason}."}
    scaled = [w["message"] for w in buckling["warnings"][1:] if w["code"] == "modes_scaled_by_rotation"]
    assert len(buckling["warnings"]) == 1 + len(scaled)
    assert scaled == ([f"Buckling analysis: in mode(s) {turning} the nodes hardly translate (every nodal translation "
                       "is below 1e-9 of the largest rotation times the model's size: round-off of zero), so these "
                       "shapes are scaled to a largest nodal rotation of 1 instead of a largest translation of 1."]
                      if turning else [])
    named = [int(m) for m in turning.split(", ")] if turning else []
    for mode in buckling["modes"]:
        d = mode["displacements"].values()
        by = ("rx", "ry", "rz") if mode["mode"] in named else ("dx", "dy", "dz")
        largest = max(abs(v[c]) for v in d for c in by)
        assert largest == 1.0, mode["mode"]
