"""One-way supports in a second-order walk: their contact is judged at every
state the walk accepts, so that a portal whose base lifts off stops where
it lifts, and the state reported has its contact settled and balances the
load it carries."""

import json
import re

import pytest

import keld_calculations as kc

from path_reference import follow, frame_from_document, loads_of
from softening_frames import free_but, in_mm, portal

# The portal's loads: P down on each column top and H across at the left
# one. Its left base lifts off at 0.898 of them, where its path ends.
P, H = 161e3, 403e3


def one_way_portal(scale, sign="PositiveOnly", p=P, h=H):
    doc, top = portal(p * scale, h * scale, method="P_DELTA")
    doc["model"]["nodal_supports"][0] = {"id": 1, **free_but({"X", "Z", "RX", "RY", "RZ"}, ("Y", {"condition_type": sign}))}
    return doc, top


def solve(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["loadcases"]["push"]


def reached(message):
    found = re.search(r"got no further than \u03bb = (\d\.\d{4}) of the load", message)
    assert found, message
    return float(found.group(1))


@pytest.fixture(scope="module")
def lift_off():
    """The reference path's limit, the first maximum of its load factor."""
    doc, _ = one_way_portal(1.0)
    path = follow(frame_from_document(doc), loads_of(doc, case="push"), target=10.0)
    assert path.lam_max is not None
    return path.lam_max


def check_statics(result, lam, doc):
    """The reactions balance λ times the loads in force; no base is through
    its support, and a base that carries no reaction is off it."""
    loads = loads_of(doc, case="push")
    fx = sum(v for (n, k), v in loads.items() if k == 0)
    fy = sum(v for (n, k), v in loads.items() if k == 1)
    reactions = [r["nodal_forces"] for r in result["reaction_nodes"].values()]
    rx = sum(r["fx"] for r in reactions)
    ry = sum(r["fy"] for r in reactions)
    size = (fx * fx + fy * fy) ** 0.5
    assert abs(rx + lam * fx) < 1e-6 * size
    assert abs(ry + lam * fy) < 1e-6 * size
    for base in ("1", "6"):
        dy = result["displacement_nodes"][base]["dy"]
        fy_base = result["reaction_nodes"][base]["nodal_forces"]["fy"]
        assert dy > -1e-9, f"base {base} {dy} m through its support"
        assert fy_base > -1e-3, f"base {base} pulls {fy_base} N"


@pytest.mark.parametrize("level", [0.5, 0.97])
def test_a_portal_on_one_way_bases_below_its_lift_off_matches_the_path(lift_off, level):
    doc, top = one_way_portal(level * lift_off)
    result = solve(doc)
    assert not result["errors_and_warnings"]["errors"]
    assert result["solver_diagnostics"]["converged"] is True
    reference = follow(frame_from_document(doc), loads_of(doc, case="push"), target=1.0)
    expected = reference.displacements(reference.state)
    sway = expected[(top, 0)]
    assert result["displacement_nodes"][str(top)]["dx"] == pytest.approx(sway, rel=1e-4)
    check_statics(result, 1.0, doc)


def test_a_base_that_lifts_at_the_first_step_is_walked_lifted_to_the_full_load():
    """40 kN on each column and 150 kN across lift the left base from the
    first load step on: the walk goes on with it released and reaches the
    full load on the path's state, the base off its support."""
    doc, top = one_way_portal(1.0, p=40e3, h=150e3)
    result = solve(doc)
    assert not result["errors_and_warnings"]["errors"]
    assert result["solver_diagnostics"]["converged"] is True
    reference = follow(frame_from_document(doc), loads_of(doc, case="push"), target=1.0)
    expected = reference.displacements(reference.state)
    assert expected[(1, 1)] > 1e-3
    assert result["displacement_nodes"]["1"]["dy"] == pytest.approx(expected[(1, 1)], rel=1e-4)
    assert result["displacement_nodes"][str(top)]["dx"] == pytest.approx(expected[(top, 0)], rel=1e-4)
    check_statics(result, 1.0, doc)


@pytest.mark.parametrize("scale,mm", [(0.97, False), (1.0, False), (1.03 / 0.898, False), (300e3 / P, False),
                                      (1.0, True)])
def test_a_portal_on_one_way_bases_stops_where_its_base_lifts(lift_off, scale, mm):
    """Past the lift-off (the loads times `scale`): `second_order_instability`
    at the load reached, within 1 % below the lift-off and never above it,
    the state reported that of the load reached, balanced, its bases on
    their supports (in m, or in mm and N)."""
    doc, _ = one_way_portal(scale)
    if mm:
        doc = in_mm(doc)
    result = solve(doc)
    errors = result["errors_and_warnings"]["errors"]
    assert [e["code"] for e in errors] == ["second_order_instability"]
    assert "one_way_contact_not_converged" not in [w["code"] for w in result["errors_and_warnings"]["warnings"]]
    lam = reached(errors[0]["message"])
    limit = lift_off / scale
    assert limit * 0.99 <= lam <= limit
    check_statics_near(result, lam, doc)


def check_statics_near(result, lam, doc):
    """check_statics at the load the reactions carry, which the message
    gives cut at its fourth decimal."""
    loads = loads_of(doc, case="push")
    fy = sum(v for (n, k), v in loads.items() if k == 1)
    ry = sum(r["nodal_forces"]["fy"] for r in result["reaction_nodes"].values())
    lam_r = -ry / fy
    assert lam <= lam_r < lam + 1e-4 + 1e-9
    check_statics(result, lam_r, doc)


def test_a_negative_only_base_under_gravity_reports_no_answer():
    """A base that holds only downwards under a load that presses it down
    leaves the portal a mechanism: a per-case error, and no displacement of
    that mechanism reported as an answer."""
    doc, _ = one_way_portal(0.5, sign="NegativeOnly")
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]
    result = (out.get("loadcases") or {}).get("push")
    if result is None:
        assert out.get("load_case_failures") or out.get("solve_failures")
        return
    assert result["errors_and_warnings"]["errors"]
    assert result["solver_diagnostics"]["converged"] is False
    for node in result["displacement_nodes"].values():
        assert abs(node["dx"]) < 1.0 and abs(node["dy"]) < 1.0


def test_a_combination_from_its_cases_has_its_held_base_on_its_seat():
    """Fixed bases `PositiveOnly` in Y, 1000 kN on each column (G) and
    403 kN across (W): W alone lifts the left base, G + W keeps it down. The
    combination solved from its cases' solutions is the same state as the
    combination alone, its left base at its seat (it was held 0.145 m up,
    carrying 989 kN)."""
    doc, top = portal(1000e3, 403e3, method="P_DELTA")
    doc["model"]["nodal_supports"][0] = {"id": 1, **free_but({"X", "Z", "RX", "RY", "RZ"}, ("Y", {"condition_type": "PositiveOnly"}))}
    doc["model"]["member_hinges"] = []
    for m in doc["model"]["members"]:
        m.pop("start_hinge", None)
    analysis = doc["analysis"]
    loads = analysis["load_cases"][0]["nodal_loads"]
    analysis["load_cases"] = [{"id": 1, "name": "G", "nodal_loads": [x for x in loads if x["direction"][1]]},
                              {"id": 2, "name": "W", "nodal_loads": [x for x in loads if x["direction"][0]]}]
    analysis["load_combinations"] = [{"id": 1, "name": "GW", "check": "STR", "limit_state": "ULS",
                                      "load_case_factors": [{"load_case_id": 1, "factor": 1.0},
                                                            {"load_case_id": 2, "factor": 1.0}]}]
    answers = {}
    for from_cases in (True, False):
        analysis["options"]["solve_loadcases"] = from_cases
        out = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]
        if from_cases:
            assert out["loadcases"]["W"]["displacement_nodes"]["1"]["dy"] > 1e-3
        answers[from_cases] = out["loadcombinations"]["GW"]
    for result in answers.values():
        assert result["solver_diagnostics"]["converged"] is True
        assert abs(result["displacement_nodes"]["1"]["dy"]) < 1e-9
    sway = answers[False]["displacement_nodes"][str(top)]["dx"]
    assert answers[True]["displacement_nodes"][str(top)]["dx"] == pytest.approx(sway, rel=1e-6)
    assert answers[True]["reaction_nodes"]["1"]["nodal_forces"]["fy"] == pytest.approx(
        answers[False]["reaction_nodes"]["1"]["nodal_forces"]["fy"], rel=1e-6)
