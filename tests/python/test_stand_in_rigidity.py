"""Rigid links solved as stiff stand-ins (RigidMember) say how rigid they
were: each rigid group is measured against one rigid motion, and a share
above 1e-4 of the result's displacements warns with
`rigid_stand_ins_not_rigid`. A floor of links then either agrees with the
exact links of LinearMpc within 1e-3 or warns, in the static results and
in the modes."""

import json
import math
import re

import keld_calculations as kc
import pytest

E = 210e9  # Pa
G = 81e9
CODE = "rigid_stand_ins_not_rigid"


def building(bays, layout, strategy, pieces=4, unit="m", order="Linear", loaded=True, masses=False):
    """One storey 3.5 m high, `bays` bays of 5 m by one of 5 m, on fixed
    IPE 300 columns; the two long lines of column tops joined by IPE 300
    beams cut into `pieces`, 10 kN down at every floor node. The floor's
    nodes are tied by rigid links as a chain (along one line, across, back
    along the other) or as a star from a node near the centre."""
    span, h = 5.0, 3.5
    nodes, members, lines = [], [], []
    node_id, member_id = iter(range(1, 10**6)), iter(range(1, 10**6))
    for z in (0.0, span):
        line = []
        for i in range(bays * pieces + 1):
            x = i * span / pieces
            n = next(node_id)
            nodes.append({"id": n, "X": x, "Y": h, "Z": z})
            line.append(n)
            if i % pieces == 0:
                b = next(node_id)
                nodes.append({"id": b, "X": x, "Y": 0.0, "Z": z, "nodal_support": 1})
                members.append((next(member_id), b, n, "Normal"))
        members += [(next(member_id), a, b, "Normal") for a, b in zip(line, line[1:])]
        lines.append(line)
    floor = lines[0] + lines[1][::-1]
    if layout == "chain":
        members += [(next(member_id), a, b, "Rigid") for a, b in zip(floor, floor[1:])]
    else:
        c = next(node_id)
        nodes.append({"id": c, "X": bays * span / 2 + 0.3, "Y": h, "Z": span / 2 + 0.1})
        members += [(next(member_id), c, n, "Rigid") for n in floor]
    # The same building in mm: lengths × 1000, moduli in N/mm².
    s = 1000.0 if unit == "mm" else 1.0
    p = 1e-6 if unit == "mm" else 1.0
    for n in nodes:
        for k in "XYZ":
            n[k] *= s
    doc = {
        "settings": {"general_info": {"project_name": "floor", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": unit, "forceUnit": "N", "pressureUnit": "Pa" if s == 1 else "MPa"}},
        "model": {
            "nodes": nodes,
            "members": [{"id": i, "start_node_id": a, "end_node_id": b, "rotation_angle": 0, "weight": 0,
                         "member_type": t, **({"section": 1} if t != "Rigid" else {})}
                        for i, a, b, t in members],
            "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": E * p, "g_mod": G * p, "density": 0,
                           "yield_stress": 355e6 * p}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3 * s**2,
                          "i_y": 8.356e-5 * s**4, "i_z": 6.038e-6 * s**4, "j": 2.012e-7 * s**4}],
            "nodal_supports": [{"id": 1}],
            "nodal_masses": [{"node": n, "mass": 1000.0} for n in floor] if masses else [],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": order,
                        "rigid_strategy": strategy, **({"nonlinear_method": "P_DELTA"} if order != "Linear" else {})},
            "load_cases": [{"id": 1, "name": "G", "nodal_loads": [
                {"id": k, "node": n, "magnitude": 10e3, "direction": [0, -1, 0], "load_type": "force"}
                for k, n in enumerate(floor if loaded else [], 1)]}],
            "load_combinations": [{"id": 1, "name": "ULS", "check": "STR", "limit_state": "ULS",
                                   "load_case_factors": [{"load_case_id": 1, "factor": 1.35}]}],
        },
    }
    return doc


def solved(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]


def stand_in_warnings(block):
    warnings = block.get("errors_and_warnings", block).get("warnings", [])
    return [w["message"] for w in warnings if w["code"] == CODE]


def largest_difference(a, b):
    """max |u_a − u_b| over max |u_b|, translations."""
    scale = max(math.dist((0, 0, 0), (d["dx"], d["dy"], d["dz"])) for d in b.values())
    apart = max(math.dist((a[k]["dx"], a[k]["dy"], a[k]["dz"]), (d["dx"], d["dy"], d["dz"])) for k, d in b.items())
    return apart / scale


# (bays, layout, pieces, unit, order, warns). A chain of links between
# beams cut into 1.25 m pieces bends visibly (its share 6e-2 over 10 bays,
# 0.9 over 40, its displacements 5e-3 and 7e-2 off the exact ones); links as
# long as the beams they lie along stay rigid to 1e-10 however long the
# chain, and so does a floor of three links on four columns.
CASES = [
    (10, "chain", 4, "m", "Linear", True),
    (10, "chain", 4, "mm", "Linear", True),
    (10, "chain", 4, "m", "Nonlinear", True),
    (40, "chain", 4, "m", "Linear", True),
    (10, "star", 4, "m", "Linear", True),
    (1, "chain", 1, "m", "Linear", False),
    (1, "chain", 1, "mm", "Linear", False),
    (10, "chain", 1, "m", "Linear", False),
    (40, "star", 1, "m", "Linear", False),
]


@pytest.mark.parametrize("bays, layout, pieces, unit, order, warns", CASES)
def test_a_floor_of_links_warns_or_agrees_with_exact_links(bays, layout, pieces, unit, order, warns):
    stand_ins = solved(building(bays, layout, "RigidMember", pieces, unit, order))
    exact = solved(building(bays, layout, "LinearMpc", pieces, unit, order))
    for kind, name in (("loadcases", "G"), ("loadcombinations", "ULS")):
        result = stand_ins[kind][name]
        messages = stand_in_warnings(result)
        assert bool(messages) == warns, (kind, messages)
        assert not stand_in_warnings(exact[kind][name])
        difference = largest_difference(result["displacement_nodes"], exact[kind][name]["displacement_nodes"])
        if warns:
            # The share quoted is above the limit and at least the error of
            # the displacements it warns of.
            share = float(re.search(r"by (\d\.\de-?\d+) in the", messages[0]).group(1))
            assert share > 1e-4 and share >= difference
            assert "LinearMpc" in messages[0] and re.search(r"most in links? \d+", messages[0])
        else:
            assert difference < 1e-3
            if bays == 1:
                assert difference < 1e-5  # the floor of three links


def test_the_share_is_the_same_in_m_and_mm():
    def share(unit):
        message = stand_in_warnings(solved(building(10, "chain", "RigidMember", 4, unit=unit))["loadcases"]["G"])[0]
        return float(re.search(r"by (\d\.\de-?\d+) in the", message).group(1))

    assert share("mm") == pytest.approx(share("m"), rel=0.05)


def test_a_result_without_displacement_does_not_warn():
    # No load at all, a load on a supported node alone, and loads that
    # cancel but for round-off (0.1 + 0.2 − 0.3 N = 5.6e-17 N, which moves
    # the floor by some 1e-24 m with its links bent as under a real load):
    # nothing moves beyond round-off, and that must not read as flexibility.
    doc = building(40, "chain", "RigidMember", 4, loaded=False)
    base = next(n["id"] for n in doc["model"]["nodes"] if "nodal_support" in n)
    top = next(n["id"] for n in doc["model"]["nodes"] if n["Y"] > 0)
    doc["analysis"]["load_cases"] += [
        {"id": 2, "name": "at support", "nodal_loads": [
            {"id": 1, "node": base, "magnitude": 1e6, "direction": [1, 0, 0], "load_type": "force"}]},
        {"id": 3, "name": "round-off", "nodal_loads": [
            {"id": k, "node": top, "magnitude": p, "direction": [0, d, 0], "load_type": "force"}
            for k, (p, d) in enumerate([(0.1, -1), (0.2, -1), (0.3, 1)], 1)]}]
    results = solved(doc)["loadcases"]
    moved = max(abs(d["dy"]) for d in results["round-off"]["displacement_nodes"].values())
    assert 0 < moved < 1e-20
    for name in ("G", "at support", "round-off"):
        assert not stand_in_warnings(results[name]), name


def test_modes_in_which_the_links_bend_warn():
    """A chain of 161 links over 20 bays has a mode of its own: 0.0767 s,
    where the exact floor's fourth mode is 0.0217 s, nearly all of its strain
    energy in the stand-ins. The warning names it; a floor of three links
    does not warn and vibrates and buckles as the exact one."""

    def run(bays, pieces, strategy):
        doc = building(bays, "chain", strategy, pieces, masses=True)
        doc["analysis"]["modal"] = {"num_modes": 6, "tolerance": 1e-8}
        doc["analysis"]["buckling"] = {"num_modes": 2, "reference": {"LoadCase": 1}}
        doc["analysis"]["seismic"] = {"method": "MRSA", "num_modes": 3, "directions": ["X"], "tolerance": 1e-8,
                                      "spectrum_x": {"DirectParameters": {"ag": 2.0, "s": 1.2, "tb": 0.15, "tc": 0.5,
                                                                          "td": 2.0, "q": 1.5, "beta": 0.2}}}
        return solved(doc)

    chain = run(20, 4, "RigidMember")
    for block in ("modal", "buckling", "seismic"):
        messages = [m for m in stand_in_warnings(chain[block]) if "its reference state" not in m]
        assert len(messages) == 1, block
        assert re.search(r"in mode\(s\) 1\b", messages[0]) and "LinearMpc" in messages[0]
        assert "eigen_rigid_links_as_members" in [w["code"] for w in chain[block]["warnings"]]
    own = [m for m in chain["modal"]["modes"] if m["period"] > 0.05 and m["period"] < 0.1]
    assert len(own) == 1 and own[0]["period"] == pytest.approx(0.0767, rel=0.02)
    energy = re.search(r"mode %d: \d\.\de-?\d+ in the [^)]*\), (\d\.\de-?\d+) of its strain energy" % own[0]["mode"],
                       stand_in_warnings(chain["modal"])[0])
    assert energy and float(energy.group(1)) > 0.9
    exact = run(20, 4, "LinearMpc")["modal"]["modes"]
    assert not [m for m in exact if 0.05 < m["period"] < 0.1]
    # Where they do not warn, the periods and factors are those of exact links.
    stiff, exact = run(1, 1, "RigidMember"), run(1, 1, "LinearMpc")
    assert not stand_in_warnings(stiff["seismic"])
    for block, key in (("modal", "period"), ("buckling", "critical_load_factor")):
        assert not stand_in_warnings(stiff[block])
        for a, b in zip(stiff[block]["modes"], exact[block]["modes"]):
            assert a[key] == pytest.approx(b[key], rel=1e-5)
        assert not stand_in_warnings(exact[block])


# (bays, layout, pieces, unit, reference warns). A buckling analysis's modes
# may move as rigid bodies while its reference state did not: the stand-ins
# that bent under the reference load carry other member forces into K_g, so
# the 10-bay chain's second factor is 36.571 against the exact 36.468
# (2.8e-3) with both modes' own shares at or below 2e-4.
REFERENCE_CASES = [
    (10, "chain", 4, "m", True),
    (10, "chain", 4, "mm", True),
    (10, "star", 4, "m", True),
    (1, "chain", 1, "m", False),
    (10, "chain", 1, "mm", False),
]


@pytest.mark.parametrize("bays, layout, pieces, unit, warns", REFERENCE_CASES)
def test_buckling_warns_for_its_reference_state_or_agrees(bays, layout, pieces, unit, warns):
    def factors(strategy):
        doc = building(bays, layout, strategy, pieces, unit)
        doc["analysis"]["buckling"] = {"num_modes": 3, "reference": {"LoadCase": 1}}
        block = solved(doc)["buckling"]
        return [m["critical_load_factor"] for m in block["modes"]], stand_in_warnings(block)

    stand_ins, messages = factors("RigidMember")
    exact, exact_messages = factors("LinearMpc")
    assert not exact_messages
    reference = [m for m in messages if m.startswith("Buckling analysis: its reference state")]
    assert bool(reference) == warns
    if reference:
        assert "LinearMpc" in reference[0]
    else:
        for a, b in zip(stand_ins, exact):
            assert a == pytest.approx(b, rel=1e-3)
    if (bays, layout, pieces) == (10, "chain", 4):
        # The reason for the warning: no mode's own share tells.
        assert stand_ins[1] / exact[1] - 1 > 1e-3


def test_a_preloaded_modal_analysis_warns_for_its_reference_state():
    """Its geometric stiffness rests on the reference state's forces too."""
    def messages(bays, pieces):
        doc = building(bays, "chain", "RigidMember", pieces, masses=True)
        doc["analysis"]["modal"] = {"num_modes": 3, "stiffness_reference": {"LoadCase": 1},
                                    "include_geometric_stiffness": True}
        return [m for m in stand_in_warnings(solved(doc)["modal"]) if "its reference state" in m]

    bent = messages(10, 4)
    assert len(bent) == 1 and bent[0].startswith("Modal analysis: its reference state") and "6.1e-2" in bent[0]
    assert not messages(1, 1)
