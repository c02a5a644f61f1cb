"""Second-order calculations end to end: documents in their own units, text
in and text out, checked against closed-form results."""

import copy
import json
import math
import os
import re

import pytest

import keld_calculations as kc

from pdelta_reference import frame_pdelta
from test_calculate import E, I, cantilever, frame_with_ties, solve

METHODS = {"P_DELTA", "COROTATIONAL"}


def nonlinear(doc, method=None, tolerance=1e-8):
    doc["analysis"]["options"].update({"order": "Nonlinear", "tolerance": tolerance})
    if method:
        doc["analysis"]["options"]["nonlinear_method"] = method
    return doc


def member(mid, start, end, member_type="Normal", **extra):
    return {"id": mid, "start_node_id": start, "end_node_id": end, "section": 1, "rotation_angle": 0,
            "weight": 0, "member_type": member_type, **extra}


def free_but(key, condition):
    """A nodal support free in every component but `key`."""
    support = {k: {"condition_type": "Free"} for k in ("X", "Y", "Z", "RX", "RY", "RZ")}
    support[key] = condition
    return support


def nodal_force(lid, node, magnitude, direction):
    return {"id": lid, "node": node, "magnitude": magnitude, "direction": direction, "load_type": "force"}


def converged_results(out):
    """Every result of the answer, each converged, without errors, solved
    by one of the second-order methods."""
    results = out["results"]
    found = {**results["loadcases"], **results["loadcombinations"]}
    for name, r in found.items():
        assert r["solver_diagnostics"]["converged"] is True, name
        assert not r["errors_and_warnings"]["errors"], name
        assert r["solver_diagnostics"]["analysis_method"] in METHODS, name
    return found


def column(height=3.0, segments=8, axial=0.0, lateral=1e3):
    """A column along Y in `segments` members, clamped at node 1, with an
    axial load (down) and a lateral load (+X) at its top."""
    doc = cantilever()
    top = segments + 1
    doc["model"]["nodes"] = [{"id": i + 1, "X": 0, "Y": height * i / segments, "Z": 0} for i in range(top)]
    doc["model"]["nodes"][0]["nodal_support"] = 1
    doc["model"]["members"] = [member(i + 1, i + 1, i + 2) for i in range(segments)]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "sway", "nodal_loads": [
        nodal_force(1, top, axial, [0, -1, 0]), nodal_force(2, top, lateral, [1, 0, 0])]}]
    return doc, top


def test_pdelta_column_at_half_its_critical_load_matches_the_closed_form():
    """Tip of a clamped column under P = 0.5 P_cr and a lateral H:
    H (tan kL - kL) / (P k) = 0.662096 H L^3 / EI (first order: 1/3)."""
    height, lateral = 3.0, 1e3
    p_cr = math.pi ** 2 * E * I / (4 * height ** 2)
    doc, top = column(height, axial=0.5 * p_cr, lateral=lateral)
    out = solve(nonlinear(doc, "P_DELTA"))
    r = converged_results(out)["sway"]
    assert r["solver_diagnostics"]["analysis_method"] == "P_DELTA"
    kl = math.pi / (2 * math.sqrt(2))
    expected = lateral * height ** 3 / (E * I) * (math.tan(kl) - kl) / kl ** 3
    assert expected == pytest.approx(0.662096 * lateral * height ** 3 / (E * I), rel=1e-6)
    # Eight cubic elements with the consistent geometric stiffness: the
    # discretisation error is far below the stated 1e-3.
    assert r["displacement_nodes"][str(top)]["dx"] == pytest.approx(expected, rel=1e-3)
    # The base carries the lateral load and the axial load whatever the
    # sway, to the residual the solve accepts: 1e-6 of the load's norm,
    # which the axial load makes.
    base = r["reaction_nodes"]["1"]["nodal_forces"]
    assert base["fx"] == pytest.approx(-lateral, abs=1e-6 * 0.5 * p_cr)
    assert base["fy"] == pytest.approx(0.5 * p_cr, abs=1e-6 * 0.5 * p_cr)


def test_column_past_its_critical_load_is_not_converged():
    """A 4 m tube column (CHS 219.1 × 10) in four members under 1.2 P_cr and
    10 kN sideways: the P-delta equilibrium found lies on the wrong branch,
    the top moving against the lateral load as H (tan kL - kL) / (P k) < 0
    says (four cubic elements get within 1 % of it). The result carries
    the instability and is not converged."""
    height, lateral, area, inertia = 4.0, 10e3, 6.57e-3, 3.6e-5
    p_cr = math.pi ** 2 * E * inertia / (4 * height ** 2)
    doc, top = column(height, segments=4, axial=1.2 * p_cr, lateral=lateral)
    doc["model"]["sections"][0].update({"area": area, "i_y": inertia, "i_z": inertia, "j": 2 * inertia})
    r = solve(nonlinear(doc, "P_DELTA"))["results"]["loadcases"]["sway"]
    kl = math.sqrt(1.2) * math.pi / 2
    expected = lateral * height ** 3 / (E * inertia) * (math.tan(kl) - kl) / kl ** 3
    assert expected < 0
    assert r["displacement_nodes"][str(top)]["dx"] == pytest.approx(expected, rel=0.01)
    [error] = r["errors_and_warnings"]["errors"]
    assert error["code"] == "second_order_instability"
    assert "displacements are non-physical" in error["message"]
    assert r["solver_diagnostics"]["converged"] is False


def cantilever_past(share, lateral_share, method):
    """The 4 m cantilever of the box section along Y in 24 members under
    `share` of its critical load pi^2 EI / (4 L^2) and `lateral_share` of
    that load across its top."""
    height = 4.0
    axial = share * math.pi ** 2 * E * I / (4 * height ** 2)
    doc, top = column(height, segments=24, axial=axial, lateral=lateral_share * axial)
    return solve(nonlinear(doc, method, 1e-6))["results"]["loadcases"]["sway"], top


@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
@pytest.mark.parametrize("lateral_share", [1e-4, 1e-3, 0.01, 0.03, 0.1])
def test_load_past_critical_is_reported_whatever_the_lateral_load(method, lateral_share):
    """At 1.05 P_cr the load path crosses the critical load, whatever the
    lateral load: a small one lands the P-delta solve on the wrong branch
    (the top moving against it, the text says so), a large one carries it
    tens of metres out along the swayed branch, where the tangent is
    definite again, and a corotational solve settles in a buckled shape.
    Each is reported as past the critical load and not converged; at 0.5
    and 0.9 P_cr the same loads solve without a word."""
    for share in (0.5, 0.9):
        r, _ = cantilever_past(share, lateral_share, method)
        assert r["errors_and_warnings"]["errors"] == [], share
        assert r["solver_diagnostics"]["converged"] is True, share
    r, top = cantilever_past(1.05, lateral_share, method)
    [error] = r["errors_and_warnings"]["errors"]
    assert error["code"] == "second_order_instability"
    assert r["solver_diagnostics"]["converged"] is False
    wrong_branch = r["solver_diagnostics"]["analysis_method"] == "P_DELTA" and r["displacement_nodes"][str(top)]["dx"] < 0
    assert ("wrong-branch solution" in error["message"]) is wrong_branch
    reached = load_factor_reached(error["message"])
    if reached is None:
        assert ("passed the elastic critical (buckling) load on its load path" in error["message"]) is not wrong_branch
    else:
        # A walk stopped short: the state reported is below the critical load.
        assert 0 < reached * 1.05 < 1


def load_factor_reached(message):
    """The load factor a walk stopped short of the full load says it reached,
    or None for a message that names none."""
    found = re.search(r"got no further than \u03bb = (\d\.\d{4}) of the load", message)
    return float(found.group(1)) if found else None


IPE300 = {"area": 5.381e-3, "i_y": 8.356e-5, "i_z": 6.038e-6, "j": 2.012e-7}


def held(sid, *components):
    """A nodal support holding the named components, the others free."""
    return {"id": sid, **{k: {"condition_type": "Fixed" if k in components else "Free"}
                          for k in ("X", "Y", "Z", "RX", "RY", "RZ")}}


def axial_check():
    """|N| against a capacity no member reaches, over the ULS combinations:
    Green wherever the combination solved."""
    return {"id": "N", "name": "Axial", "applies_to": {"type": "AllMembers"}, "limit_state": "ULS",
            "thresholds": [0.3, 0.5, 1.0], "spec": {"Generic": {
                "variables": [{"name": "N", "source": {"Quantity": {"MemberForce": {"component": "N"}}}}],
                "demand": "abs(N)", "capacity": "1e9"}}}


def column_held_by_a_link(axial, link="Rigid"):
    """A 4 m IPE 300 column along Y in four members, pinned at its base
    (its twist held); its top held across by a 1 m link along X to a
    support that holds X, Z and the turn about Y, so that the top is held in
    both directions and free to turn in either plane: pinned at both ends.
    `axial` down at the top and 1 kN across at mid-height, in one ULS
    combination with a check over it."""
    doc = cantilever()
    model = doc["model"]
    model["nodes"] = [{"id": i + 1, "X": 0, "Y": float(i), "Z": 0} for i in range(5)]
    model["nodes"][0]["nodal_support"] = 1
    model["nodes"].append({"id": 6, "X": 1.0, "Y": 4.0, "Z": 0, "nodal_support": 2})
    model["sections"][0].update(IPE300)
    model["members"] = [member(i + 1, i + 1, i + 2) for i in range(4)] + [member(5, 5, 6, link)]
    model["nodal_supports"] = [held(1, "X", "Y", "Z", "RY"), held(2, "X", "Z", "RY")]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "P", "nodal_loads": [
        nodal_force(1, 5, axial, [0, -1, 0]), nodal_force(2, 3, 1e3, [1, 0, 0]), nodal_force(3, 3, 1e3, [0, 0, 1])]}]
    doc["analysis"]["options"]["solve_loadcases"] = False
    doc["analysis"]["load_combinations"] = [{"id": 1, "name": "ULS", "check": "STR", "limit_state": "ULS",
                                             "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]}]
    doc["analysis"]["unity_checks"] = [axial_check()]
    return doc


def instability_and_check(doc):
    """The error codes of the combination, whether it converged, and the
    status of the check over it."""
    out = solve(doc)
    r = out["results"]["loadcombinations"]["ULS"]
    [check] = out["results"]["unity_check_results"]
    return ([e["code"] for e in r["errors_and_warnings"]["errors"]], r["solver_diagnostics"]["converged"],
            check["status"])


def test_column_held_by_a_link_buckles_at_its_euler_load():
    """The buckling analysis of the column held by a link: pinned at both
    ends, it buckles about its weak axis at π² E I_z / L² (four cubic
    elements within 0.1 %)."""
    doc = column_held_by_a_link(1e5)
    doc["analysis"]["options"]["order"] = "Linear"
    doc["analysis"]["unity_checks"] = []
    doc["analysis"]["options"]["solve_loadcases"] = True
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    factor = solve(doc)["results"]["buckling"]["modes"][0]["critical_load_factor"]
    euler = math.pi ** 2 * E * IPE300["i_z"] / 4.0 ** 2
    assert factor * 1e5 == pytest.approx(euler, rel=1e-3)


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_load_past_critical_through_a_link_is_reported(strategy, method):
    """The column held across by a `Rigid` link, under either strategy:
    below its Euler load (0.5 and 0.9 of it) the combination solves and
    its check is Green; at 1.2 times it the result carries
    `second_order_instability`, is not converged and the check over it is
    Indeterminate, as with a `Normal` member in place of the link. The
    stand-in's stiffness (RigidMember) and the eliminated link
    (LinearMpc) hid it."""
    euler = math.pi ** 2 * E * IPE300["i_z"] / 4.0 ** 2
    for share in (0.5, 0.9):
        doc = nonlinear(column_held_by_a_link(share * euler), method, 1e-6)
        doc["analysis"]["options"]["rigid_strategy"] = strategy
        assert instability_and_check(doc) == ([], True, "Green"), share
    for link in ("Rigid", "Normal"):
        doc = nonlinear(column_held_by_a_link(1.2 * euler, link), method, 1e-6)
        doc["analysis"]["options"]["rigid_strategy"] = strategy
        assert instability_and_check(doc) == (["second_order_instability"], False, "Indeterminate"), link


def test_stiff_stand_in_in_a_column_converges_corotationally():
    """The column held by a link with its second member (1 m to 2 m)
    `Rigid` under RigidMember, at 0.9 of its own critical load: the
    corotational correction converges. Its tangent acts on turns of the
    nodes; added to the rotation vectors instead, a turn of the stand-in,
    far stiffer than the column, met its stiffness times the node's turn
    and the correction diverged or stalled. The sway across the weak axis
    is that of the P-delta solve with the string matrix, the same
    chord-rotation approximation, within 1 %; the small one in the stiff
    plane that of the consistent P-delta solve within 1 %."""
    def column(axial):
        doc = column_held_by_a_link(axial, "Normal")
        doc["model"]["members"][1]["member_type"] = "Rigid"
        doc["analysis"]["options"]["rigid_strategy"] = "RigidMember"
        return doc

    doc = column(1e5)
    doc["analysis"]["options"]["order"] = "Linear"
    doc["analysis"]["unity_checks"] = []
    doc["analysis"]["options"]["solve_loadcases"] = True
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    axial = 0.9 * 1e5 * solve(doc)["results"]["buckling"]["modes"][0]["critical_load_factor"]

    def solved(method, formulation=None):
        doc = nonlinear(column(axial), method, 1e-6)
        if formulation:
            doc["analysis"]["options"]["pdelta_formulation"] = formulation
        return solve(doc)["results"]["loadcombinations"]["ULS"]

    corotational = solved("COROTATIONAL")
    diagnostics = corotational["solver_diagnostics"]
    assert [w["code"] for w in corotational["errors_and_warnings"]["warnings"]] == []
    assert (diagnostics["analysis_method"], diagnostics["converged"]) == ("COROTATIONAL", True)
    mid = corotational["displacement_nodes"]["3"]
    assert mid["dz"] == pytest.approx(solved("P_DELTA", "Simplified")["displacement_nodes"]["3"]["dz"], rel=1e-2)
    assert mid["dx"] == pytest.approx(solved("P_DELTA")["displacement_nodes"]["3"]["dx"], rel=1e-2)


def frame_with_link_floors(axial, storeys):
    """Four 3.5 m IPE 300 columns per storey on a 6 × 4 m plan (two turned
    by 90°), fixed at their bases, each floor's four nodes joined by a
    chain of three `Rigid` links; `axial` down at each top node and 1 kN
    along X at one node of each floor, in one ULS combination."""
    doc = cantilever()
    model = doc["model"]
    corners = [(0, 0), (6, 0), (6, 4), (0, 4)]
    model["nodes"] = [{"id": c + 1, "X": x, "Y": 0.0, "Z": z, "nodal_support": 1} for c, (x, z) in enumerate(corners)]
    model["sections"][0].update(IPE300)
    model["members"] = []
    below, floors = [1, 2, 3, 4], []
    for s in range(1, storeys + 1):
        level = []
        for c, (x, z) in enumerate(corners):
            level.append(len(model["nodes"]) + 1)
            model["nodes"].append({"id": level[-1], "X": x, "Y": 3.5 * s, "Z": z})
            model["members"].append({**member(len(model["members"]) + 1, below[c], level[-1]),
                                     "rotation_angle": 90 if c % 2 else 0})
        for a, b in zip(level, level[1:]):
            model["members"].append(member(len(model["members"]) + 1, a, b, "Rigid"))
        below = level
        floors.append(level)
    loads = [nodal_force(c + 1, n, axial, [0, -1, 0]) for c, n in enumerate(floors[-1])]
    loads += [nodal_force(len(loads) + k + 1, level[0], 1e3, [1, 0, 0]) for k, level in enumerate(floors)]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "P", "nodal_loads": loads}]
    doc["analysis"]["options"]["solve_loadcases"] = False
    doc["analysis"]["load_combinations"] = [{"id": 1, "name": "ULS", "check": "STR", "limit_state": "ULS",
                                             "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]}]
    doc["analysis"]["unity_checks"] = [axial_check()]
    return doc


@pytest.mark.parametrize("storeys", [1, 2])
def test_frame_with_links_on_every_floor_below_its_critical_load_is_not_unstable(storeys):
    """A sway frame with a floor of links on every storey, at 0.5 and 0.9 of
    the critical load of its buckling analysis (which models the links as
    stiff members, as `RigidMember` does): no instability under either
    strategy, the check Green; at 1.2 times it `RigidMember` reports it.
    (`LinearMpc`'s exact links make the frame stiffer than the buckling
    analysis says, so 1.2 times is not past its own critical load.)"""
    doc = frame_with_link_floors(1e5, storeys)
    doc["analysis"]["options"]["solve_loadcases"] = True
    doc["analysis"]["unity_checks"] = []
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    critical = solve(doc)["results"]["buckling"]["modes"][0]["critical_load_factor"] * 1e5
    for strategy in ("LinearMpc", "RigidMember"):
        for share in (0.5, 0.9):
            doc = nonlinear(frame_with_link_floors(share * critical, storeys), "P_DELTA", 1e-6)
            doc["analysis"]["options"]["rigid_strategy"] = strategy
            codes, converged, status = instability_and_check(doc)
            assert (codes, converged) == ([], True), (strategy, share)
            assert status != "Indeterminate"
    doc = nonlinear(frame_with_link_floors(1.2 * critical, storeys), "P_DELTA", 1e-6)
    assert instability_and_check(doc) == (["second_order_instability"], False, "Indeterminate")


@pytest.mark.parametrize("lateral_share", [0.0026, 0.026])
def test_slender_column_with_a_small_sway_load_is_solved_to_the_tolerance(lateral_share):
    """A 4 m tube column (CHS 168.3 × 10) in four members, in m and kN, at
    α_cr = 10 with a lateral load of a small share of the axial one: a sway
    of about a millimetre, so each of the twenty load steps moves the top by
    far less than the step length the solve calls short. The step must
    still be iterated to the tolerance: the reported residual is at most the
    tolerance, and the sway meets H (tan kL - kL) / (P k) within 5e-4 (four
    cubic elements with the consistent geometric stiffness are within 1e-4
    of it) and the amplified first-order sway H L^3 / (3 EI) / (1 - P/P_cr),
    which lies 0.13 % above the exact value at α_cr = 10, within 2e-3. A
    step accepted one iteration early loses half a percent of the sway, a
    twentieth of its second-order part."""
    height, area, inertia, tolerance = 4.0, 4.97e-3, 1.56e-5, 1e-6
    e_kpa = E / 1e3
    p_cr = math.pi ** 2 * e_kpa * inertia / (4 * height ** 2)  # kN
    axial = p_cr / 10
    lateral = lateral_share * axial
    doc, top = column(height, segments=4, axial=axial, lateral=lateral)
    doc["settings"]["unit_settings"] = {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}
    doc["model"]["materials"][0].update({"e_mod": e_kpa, "g_mod": 80e6, "yield_stress": 355e3})
    doc["model"]["sections"][0].update({"area": area, "i_y": inertia, "i_z": inertia, "j": 2 * inertia})
    nonlinear(doc, "P_DELTA", tolerance)
    doc["analysis"]["options"]["pdelta_formulation"] = "CONSISTENT"
    r = converged_results(solve(doc))["sway"]
    assert r["solver_diagnostics"]["residual_norm"] <= tolerance
    assert not r["errors_and_warnings"]["warnings"]
    kl = math.pi / 2 * math.sqrt(axial / p_cr)
    exact = lateral * (math.tan(kl) - kl) / (axial * kl / height)
    amplified = lateral * height ** 3 / (3 * e_kpa * inertia) / (1 - axial / p_cr)
    sway = r["displacement_nodes"][str(top)]["dx"]
    assert sway == pytest.approx(exact, rel=5e-4)
    assert sway == pytest.approx(amplified, rel=2e-3)


def solve_small(a, b):
    """x with a·x = b by Gaussian elimination with partial pivoting."""
    n = len(b)
    m = [list(row) + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            for j in range(c, n + 1):
                m[r][j] -= f * m[c][j]
    x = [0.0] * n
    for r in reversed(range(n)):
        x[r] = (m[r][n] - sum(m[r][j] * x[j] for j in range(r + 1, n))) / m[r][r]
    return x


def propped_extension(ei, a, b, p, h):
    """A column clamped at x = 0, a rigid extension b on its top whose end
    is held across and carries p along the column; h across at mid-height.
    EI y'' + P y = R (a + b − x) + H (a/2 − x)⁺ on two spans, y(0) = y'(0) = 0,
    y and y' continuous at a/2, y(a) + b y'(a) = 0: the sway at mid-height
    and the reaction R at the extension's end."""
    k, m = math.sqrt(p / ei), a / 2
    c, s, ca, sa = math.cos(k * m), math.sin(k * m), math.cos(k * a), math.sin(k * a)
    rows = [[1, 0, 0, 0, (a + b) / p], [0, k, 0, 0, -1 / p], [c, s, -c, -s, 0],
            [-k * s, k * c, k * s, -k * c, 0], [0, 0, ca - b * k * sa, sa + b * k * ca, 0]]
    a1, b1, _, _, r = solve_small(rows, [-h * m / p, h / p, 0, h / p, 0])
    return a1 * c + b1 * s + r * (a + b - m) / p, r


def propped_column(segments, axial, lateral):
    """A 3 m column along Y (I = 1e-4 m⁴; 10 m², so that no shortening
    enters the sway however the geometric stiffness is formed) in
    `segments` members, clamped at node 1, its top held along X and Z and
    pushed down by `axial`; `lateral` along X at mid-height."""
    doc, top = column(3.0, segments=segments, axial=axial, lateral=lateral)
    doc["model"]["sections"][0].update({"area": 10.0, "i_y": 1e-4, "i_z": 1e-4})
    doc["model"]["nodes"][-1]["nodal_support"] = 2
    fixed = {"condition_type": "Fixed"}
    doc["model"]["nodal_supports"].append({"id": 2, **free_but("X", fixed), "Z": fixed})
    mid = segments // 2 + 1
    doc["analysis"]["load_cases"][0]["nodal_loads"][1]["node"] = mid
    return doc, mid, top


@pytest.mark.parametrize("units", ["m", "mm"])
@pytest.mark.parametrize("segments", [12, 18, 24])
def test_propped_column_near_its_critical_load_sways_as_the_closed_form(segments, units):
    """A clamped column held across at its top (P_cr = (4.4934/L)² EI), at
    0.9 P_cr with 1 kN across at mid-height, sways 10 times its first-order
    sway. The residual is measured against the whole load, nearly all of it
    the axial load, which balances from the first step on: with 18 or more
    members the solve stopped within the tolerance of it while 76 N of the
    1 kN across were out of balance, and reported 9.5 % less sway as
    converged. Twelve cubic elements are within 2.2e-4 of the closed form,
    more within less: within 1e-3, and the reactions balance the load
    across."""
    ei = E * 1e-4
    p = 0.9 * (4.493409 / 3.0) ** 2 * ei
    expected, reaction = propped_extension(ei, 3.0, 0.0, p, 1e3)
    doc, mid, top = propped_column(segments, p, 1e3)
    nonlinear(doc, "P_DELTA", 1e-6)
    scale = 1.0
    if units == "mm":
        scale_to_mm(doc)
        scale = 1e3
    r = converged_results(solve(doc))["sway"]
    assert r["displacement_nodes"][str(mid)]["dx"] == pytest.approx(expected * scale, rel=1e-3)
    reactions = r["reaction_nodes"]
    assert reactions[str(top)]["nodal_forces"]["fx"] == pytest.approx(reaction, rel=1e-3)
    across = sum(node["nodal_forces"]["fx"] for node in reactions.values())
    assert across == pytest.approx(-1e3, rel=1e-3)


def stubbed_column(height, segments, lateral, tolerance, units):
    """A cantilever column of `segments` members (IPE 300 about its strong
    axis) with a 1 mm stub on its top, pushed sideways at the stub's end by
    a few newtons along X and a tenth of that along Z."""
    doc, top = column(height, segments=segments, axial=0.0, lateral=lateral)
    doc["model"]["nodes"].append({"id": top + 1, "X": 0, "Y": height + 1e-3, "Z": 0})
    doc["model"]["members"].append(member(segments + 1, top, top + 1))
    doc["model"]["sections"][0].update({"area": 5.381e-3, "i_y": 8.356e-5, "i_z": 8.356e-5, "j": 8.356e-7})
    doc["analysis"]["load_cases"][0]["nodal_loads"] = [
        nodal_force(1, top + 1, lateral, [1, 0, 0]), nodal_force(2, top + 1, 0.1 * lateral, [0, 0, 1])]
    doc = nonlinear(doc, "P_DELTA", tolerance)
    if units == "mm":
        scale_to_mm(doc)
    return doc


def scale_to_mm(doc):
    """The same document in mm, N and MPa."""
    doc["settings"]["unit_settings"] = {"lengthUnit": "mm", "forceUnit": "N", "pressureUnit": "MPa"}
    for n in doc["model"]["nodes"]:
        for k in ("X", "Y", "Z"):
            n[k] *= 1e3
    for sec in doc["model"]["sections"]:
        for k, e in (("area", 2), ("i_y", 4), ("i_z", 4), ("j", 4)):
            sec[k] *= 10.0 ** (3 * e)
    for mat in doc["model"]["materials"]:
        for k in ("e_mod", "g_mod", "yield_stress"):
            mat[k] *= 1e-6


@pytest.mark.parametrize("units", ["m", "mm"])
@pytest.mark.parametrize("height, segments, lateral, tolerance", [
    (3.0, 4, 2.18, 1e-6), (3.0, 4, 1.2, 3e-6), (3.0, 6, 2.32, 1e-6), (3.0, 6, 0.99, 3e-6),
    (4.0, 4, 3.23, 1e-6), (4.0, 4, 3.23, 3e-6), (4.0, 6, 1.9, 3e-6)])
def test_a_residual_of_round_off_converges_and_is_reported_whole(height, segments, lateral, tolerance, units):
    """Under a few newtons the internal forces of this column carry
    round-off of some 1e-5 N at the stub, a few to a hundred times the
    tolerance of the load: along a fresh tangent no trial of the line
    search lowers the residual. That round-off is no force: each residual
    entry is judged net of the round-off of the products K_ij·u_j it is
    summed from, and the state converges, where it was reported at the
    residual floor with `converged` false. `residual_norm` is still the
    whole residual, round-off included (here 6e-6 to 1e-4), as the guide
    says. The state is the first-order one (no axial load) to the
    round-off of the linear solve itself (4e-5 here), and the base carries
    the lateral load."""
    doc = stubbed_column(height, segments, lateral, tolerance, units)
    first = copy.deepcopy(doc)
    first["analysis"]["options"]["order"] = "Linear"
    r = solve(doc)["results"]["loadcases"]["sway"]
    reference = solve(first)["results"]["loadcases"]["sway"]
    diagnostics = r["solver_diagnostics"]
    assert not r["errors_and_warnings"]["errors"]
    assert diagnostics["converged"]
    assert not r["errors_and_warnings"]["warnings"]
    # The whole residual, not what stands above its round-off (which is
    # within the tolerance).
    assert tolerance < diagnostics["residual_norm"] < 1e-3
    top = str(segments + 2)
    for key in ("dx", "dz", "rx", "rz"):
        expected = reference["displacement_nodes"][top][key]
        assert r["displacement_nodes"][top][key] == pytest.approx(expected, rel=2e-4), key
    assert r["reaction_nodes"]["1"]["nodal_forces"]["fx"] == pytest.approx(-lateral, rel=1e-5)


def linked_column(height, segments, link, lateral, axial, units):
    """A cantilever IPE 300 column along Y in `segments` members with a
    `link` m rigid member standing on its top (`RigidMember`), whose end
    carries `axial` N down, `lateral` N along X and 10 N along Z, solved
    corotationally to a tolerance of 1e-6."""
    doc, top = column(height, segments=segments, axial=0.0, lateral=lateral)
    doc["model"]["nodes"].append({"id": top + 1, "X": 0, "Y": height + link, "Z": 0})
    doc["model"]["members"].append(member(segments + 1, top, top + 1, "Rigid"))
    doc["model"]["sections"][0].update(IPE300)
    doc["analysis"]["load_cases"][0]["nodal_loads"] = [
        nodal_force(1, top + 1, axial, [0, -1, 0]), nodal_force(2, top + 1, lateral, [1, 0, 0]),
        nodal_force(3, top + 1, 10.0, [0, 0, 1])]
    doc["analysis"]["options"]["rigid_strategy"] = "RigidMember"
    doc = nonlinear(doc, "COROTATIONAL", 1e-6)
    if units == "mm":
        scale_to_mm(doc)
    return doc


@pytest.mark.parametrize("units", ["m", "mm"])
@pytest.mark.parametrize("height, segments, link, lateral, axial", [
    (4.0, 4, 1.0, 30.0, 0.0), (4.0, 3, 1.0, 30.0, 0.0), (3.0, 4, 1.0, 30.0, 0.0), (3.0, 4, 0.1, 100.0, 0.0),
    (4.0, 4, 1.0, 30.0, 100.0), (3.0, 4, 0.3, 100.0, 300.0)])
def test_a_corotational_solve_converges_only_at_the_tolerance(height, segments, link, lateral, axial, units):
    """The stand-in of the link is stiff enough that, under a few newtons,
    the rounding of its corotational forces stands above the tolerance while
    the Newton corrections shrink below 1e-12 of the displacement. Such a
    correction was taken as convergence whatever the residual: these
    columns were reported converged at ratios up to 4.6e-5 against 1e-6 (in
    m and in mm). A converged corotational result now meets the tolerance;
    one that stopped above it is the residual floor, its state reported
    with `converged` false. Those with an axial load reach the tolerance by
    iterating on."""
    r = solve(linked_column(height, segments, link, lateral, axial, units))["results"]["loadcases"]["sway"]
    diagnostics = r["solver_diagnostics"]
    codes = [w["code"] for w in r["errors_and_warnings"]["warnings"]]
    assert not r["errors_and_warnings"]["errors"]
    assert diagnostics["analysis_method"] == "COROTATIONAL"
    if diagnostics["converged"]:
        assert diagnostics["residual_norm"] < 1e-6
        assert not codes
    else:
        assert codes == ["second_order_residual_floor"]
        assert diagnostics["residual_norm"] < 1e-4
    if axial:
        assert diagnostics["converged"]


PORTAL_COLUMN = {"area": 5.381e-3, "i_y": 8.356e-5, "i_z": 8.356e-5, "j": 2.012e-7}  # IPE 300, strong axis
PORTAL_BEAM = {"area": 1.491e-2, "i_y": 8.563e-5, "i_z": 8.563e-5, "j": 1.85e-6}  # HEB 300, weak axis


def portal(axial, lateral, height=4.0, span=6.0, segments=4):
    """A portal in the XY plane, its two columns (`segments` members each)
    clamped at their bases and joined by one beam at their tops; `axial` N
    down on each column top, `lateral` N along X at the left one. Every
    node is held out of the plane. The top left node's id is returned
    too."""
    doc = cantilever()
    nodes, members, tops = [], [], []
    for x in (0.0, span):
        first = len(nodes) + 1
        nodes += [{"id": first + i, "X": x, "Y": height * i / segments, "Z": 0, "nodal_support": 2 if i else 1}
                  for i in range(segments + 1)]
        members += [member(len(members) + i + 1, first + i, first + i + 1) for i in range(segments)]
        tops.append(first + segments)
    members.append(member(len(members) + 1, tops[0], tops[1], section=2))
    doc["model"]["nodes"], doc["model"]["members"] = nodes, members
    doc["model"]["sections"] = [{**doc["model"]["sections"][0], **PORTAL_COLUMN},
                                {**doc["model"]["sections"][0], "id": 2, **PORTAL_BEAM}]
    doc["model"]["nodal_supports"] = [{"id": 1}, {"id": 2, **{k: {"condition_type": "Free"} for k in ("X", "Y", "RZ")}}]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "sway", "nodal_loads": [
        nodal_force(1, tops[0], axial, [0, -1, 0]), nodal_force(2, tops[1], axial, [0, -1, 0]),
        nodal_force(3, tops[0], lateral, [1, 0, 0])]}]
    return doc, tops[0]


def portal_reference(axial, lateral, height=4.0, span=6.0, segments=4):
    """The sway of `portal`'s top left node from the independent P-delta
    model of pdelta_reference."""
    nodes, members, held, tops = {}, [], set(), []
    for x in (0.0, span):
        first = len(nodes) + 1
        for i in range(segments + 1):
            nodes[first + i] = (x, height * i / segments)
        held |= {(first, k) for k in range(3)}
        members += [(first + i, first + i + 1, E, PORTAL_COLUMN["area"], PORTAL_COLUMN["i_z"])
                    for i in range(segments)]
        tops.append(first + segments)
    members.append((tops[0], tops[1], E, PORTAL_BEAM["area"], PORTAL_BEAM["i_z"]))
    loads = {(tops[0], 1): -axial, (tops[1], 1): -axial, (tops[0], 0): lateral}
    return frame_pdelta(nodes, members, held, loads)[(tops[0], 0)]


@pytest.mark.parametrize("units", ["m", "mm"])
def test_a_portal_near_its_critical_load_is_solved_to_its_equilibrium(units):
    """P/EA of the columns 0.6 % at the critical load, 5 kN across. Near a
    limit point the tangent K_s + K_g leaves out what the change of the
    columns' axial forces with the sway does, and amplifies that as much as
    the sway: at 0.995 of the critical load the iteration stopped 38 % short
    of the sway (0.14307 m against 0.23126 m), at 0.998 26 % short, with
    the residual at 3e-4 to 1e-3 of the load, reported as the rounding floor
    ("the best this model can be solved to"). The sway is now that of an
    independent P-delta model of the same form. The engine promises the
    residual within the tolerance of the load and the last correction
    within it of the state; near the limit the sway carries that amplified
    by up to 1/(1 - 0.998) = 500: 5e-4."""
    reference_doc, top = portal(1e6, 5e3)
    reference_doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    critical = solve(reference_doc)["results"]["buckling"]["modes"][0]["critical_load_factor"] * 1e6
    assert critical / (E * PORTAL_COLUMN["area"]) == pytest.approx(6.4e-3, rel=0.01)
    for share in (0.99, 0.995, 0.998):
        doc, top = portal(share * critical, 5e3)
        doc = nonlinear(doc, "P_DELTA", 1e-6)
        length = 1.0
        if units == "mm":
            scale_to_mm(doc)
            length = 1e-3
        r = solve(doc)["results"]["loadcases"]["sway"]
        assert r["solver_diagnostics"]["converged"] is True, share
        assert not r["errors_and_warnings"]["warnings"] and not r["errors_and_warnings"]["errors"], share
        expected = portal_reference(share * critical, 5e3)
        assert r["displacement_nodes"][str(top)]["dx"] * length == pytest.approx(expected, rel=5e-4), share


def test_a_portal_with_a_rigid_beam_near_its_critical_load_sways_alike_under_both_strategies():
    """The portal with a rigid link for its beam: its stand-in under
    `RigidMember` is solved on the same iteration as the members, whose
    tangent leaves out the change of the columns' axial forces with the
    sway, and must meet the exact elimination of `LinearMpc` near the
    limit point too (0.14993 m and 0.38221 m at 0.995 and 0.998); the
    stand-in's stiffness, 1e-6 or so of a difference, and the tolerance's
    amplification by up to 500 make 5e-4."""
    def rigid_beam(axial, strategy):
        doc, top = portal(axial, 5e3)
        doc["model"]["members"][-1]["member_type"] = "Rigid"
        doc["analysis"]["options"]["rigid_strategy"] = strategy
        return doc, top

    reference_doc, top = rigid_beam(1e6, "LinearMpc")
    reference_doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    critical = solve(reference_doc)["results"]["buckling"]["modes"][0]["critical_load_factor"] * 1e6
    for share in (0.995, 0.998):
        sway = {}
        for strategy in ("LinearMpc", "RigidMember"):
            doc, top = rigid_beam(share * critical, strategy)
            r = solve(nonlinear(doc, "P_DELTA", 1e-6))["results"]["loadcases"]["sway"]
            assert r["solver_diagnostics"]["converged"] is True, (share, strategy)
            assert not r["errors_and_warnings"]["errors"], (share, strategy)
            codes = {w["code"] for w in r["errors_and_warnings"]["warnings"]}
            assert "second_order_residual_floor" not in codes, (share, strategy)
            sway[strategy] = r["displacement_nodes"][str(top)]["dx"]
        assert sway["RigidMember"] == pytest.approx(sway["LinearMpc"], rel=5e-4), share


def test_tension_only_brace_carries_the_sway_in_one_diagonal():
    """The braced portal under wind: the diagonal that would shorten is off,
    the other carries the storey shear."""
    doc = frame_with_ties(n_combos=0)
    doc["model"]["nodal_supports"] = [{"id": 1}, {"id": 2}]
    doc["analysis"]["load_cases"] = doc["analysis"]["load_cases"][:1]
    doc["analysis"]["load_combinations"] = []
    out = solve(nonlinear(doc))
    r = converged_results(out)["wind"]
    forces = {mid: m["local_start_forces"]["fx"] for mid, m in r["member_results"].items()}
    # Member 4 (node 1 to node 3) lengthens under +X sway, member 5 (node 4
    # to node 2) shortens and is switched off.
    assert abs(forces["5"]) < 1e-6 * 5e3
    assert abs(forces["4"]) > 0.1 * 5e3
    fx = sum(n["nodal_forces"]["fx"] for n in r["reaction_nodes"].values())
    assert fx == pytest.approx(-5e3, rel=1e-6)


def curve_cantilever(length=2.0, load=10e3, hinge_stiffness=4e6, spring=2e6):
    """The cantilever of test_calculate (along X, tip load in -Z) clamped
    through a start hinge with a linear moment-rotation diagram of slope
    `hinge_stiffness`, and propped at its tip by a support whose stiffness
    curve is `spring` at every reaction."""
    doc = cantilever(length=length, load=load)
    doc["model"]["member_hinges"] = [{
        "id": 1, "hinge_type": "semi-rigid",
        "moment_rotation_my": {"points": [[0.0, 0.0], [0.01, 0.01 * hinge_stiffness]]}}]
    doc["model"]["members"][0]["start_hinge"] = 1
    doc["model"]["nodal_supports"].append({"id": 2, **free_but("Z", {
        "condition_type": "Spring",
        "stiffness_curve": {"depends_on": "Fz", "points": [[0.0, spring], [1e9, spring]]}})})
    doc["model"]["nodes"][1]["nodal_support"] = 2
    return doc


def test_curve_support_and_moment_rotation_hinge_solve_under_nonlinear_order():
    """Tip deflection of a cantilever on a rotational spring k_h at its root
    and a tip spring k_s: P / (k_s + 1 / (L^3 / 3EI + L^2 / k_h))."""
    length, load, k_h, k_s = 2.0, 10e3, 4e6, 2e6
    out = solve(nonlinear(curve_cantilever(length, load, k_h, k_s)))
    r = converged_results(out)["tip load"]
    flexibility = length ** 3 / (3 * E * I) + length ** 2 / k_h
    expected = load / (k_s + 1 / flexibility)
    assert r["displacement_nodes"]["2"]["dz"] == pytest.approx(-expected, rel=1e-6)
    assert r["reaction_nodes"]["2"]["nodal_forces"]["fz"] == pytest.approx(k_s * expected, rel=1e-6)


def test_curves_under_linear_order_are_refused():
    doc = curve_cantilever()
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(doc))
    assert str(err.value) == (
        "StiffnessCurve support conditions require NonLinear (second-order) analysis order. "
        "Set analysis_options.order to \"Nonlinear\".")
    doc["model"]["nodes"][1].pop("nodal_support")
    doc["model"]["nodal_supports"].pop()
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(doc))
    assert str(err.value) == (
        "Nonlinear member hinges (StiffnessCurve or moment-rotation) require NonLinear (second-order) "
        "analysis order. Set analysis_options.order to \"Nonlinear\".")


def test_no_iterations_allowed_records_the_failure_and_returns():
    doc, _ = column(axial=1e5)
    doc["analysis"]["options"]["max_iterations"] = 0
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "C1", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]}]
    out = solve(nonlinear(doc))
    results = out["results"]
    assert results["loadcases"] == {}
    assert results["load_case_failures"] == [{
        "load_case_id": 1, "name": "sway",
        "error": "LC 1 second-order error: Second-order: step 1/20480 did not converge and max substepping "
                 "reached."}]
    assert results["loadcombinations"] == {}
    assert [(f["combination_id"], f["name"]) for f in results["solve_failures"]] == [(1, "C1")]
    assert results["solve_failures"][0]["error"].startswith("Combo 1 error: Second-order: ")


def without_solve_times(text):
    """The answer with the wall-clock solve times taken out: the one part of
    a second-order result that differs between two runs."""
    out = json.loads(text)
    for kind in ("loadcases", "loadcombinations"):
        for r in out["results"][kind].values():
            r["solver_diagnostics"].pop("solve_time_ms", None)
    return out


def test_parallel_and_sequential_second_order_solving_give_the_same_answer(monkeypatch):
    text = json.dumps(nonlinear(frame_with_ties(), tolerance=1e-6))
    monkeypatch.setenv("KELD_MAX_PARALLEL_SOLVES", "1")
    one = kc.calculate_from_json(text)
    monkeypatch.setenv("KELD_MAX_PARALLEL_SOLVES", "8")
    many = kc.calculate_from_json(text)
    assert without_solve_times(one) == without_solve_times(many)
    found = converged_results(json.loads(one))
    assert sorted(found) == sorted(["wind", "gravity"] + [f"C{i + 1}" for i in range(6)])


def test_combination_runs_with_its_self_weight_factor():
    """A horizontal cantilever under its own weight w: combinations of
    1.35 x self weight, and of the tip load without self weight."""
    length, load = 2.0, 10e3
    doc = cantilever(length=length, load=load)
    doc["analysis"]["options"].update({"enable_self_weight": True, "gravity_direction": [0, 0, -1]})
    # The added self-weight case takes the next id, 2.
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "SW", "check": "STR", "load_case_factors": [{"load_case_id": 2, "factor": 1.35}]},
        {"id": 2, "name": "tip", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]},
    ]
    out = solve(nonlinear(doc, "P_DELTA"))
    found = converged_results(out)
    w = 7850 * 4e-3 * 9.81  # N/m: density x area x g
    sw = found["SW"]
    assert sw["reaction_nodes"]["1"]["nodal_forces"]["fz"] == pytest.approx(1.35 * w * length, rel=1e-6)
    assert sw["reaction_nodes"]["1"]["nodal_forces"]["my"] == pytest.approx(
        -1.35 * w * length ** 2 / 2, rel=1e-6)
    # Tip deflection w L^4 / 8EI, at 1.35.
    assert sw["displacement_nodes"]["2"]["dz"] == pytest.approx(-1.35 * w * length ** 4 / (8 * E * I), rel=1e-4)
    tip = found["tip"]
    assert tip["reaction_nodes"]["1"]["nodal_forces"]["fz"] == pytest.approx(load, rel=1e-9)
    assert tip["displacement_nodes"]["2"]["dz"] == pytest.approx(-load * length ** 3 / (3 * E * I), rel=1e-6)


def test_one_way_prop_lifts_off_under_second_order():
    """A propped cantilever on a PositiveOnly prop: a lifting load releases
    the prop and the beam deflects as a cantilever; a pressing load keeps it
    (propped: 7/768 P L^3 / EI at mid-span under a mid-span load)."""
    length, load = 6.0, 1e4
    doc = cantilever(length=length, load=load)
    doc["model"]["nodes"] = [
        {"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
        {"id": 2, "X": length / 2, "Y": 0, "Z": 0},
        {"id": 3, "X": length, "Y": 0, "Z": 0, "nodal_support": 2}]
    doc["model"]["members"] = [member(1, 1, 2), member(2, 2, 3)]
    doc["model"]["nodal_supports"].append({"id": 2, **free_but("Z", {"condition_type": "PositiveOnly"})})
    doc["analysis"]["load_cases"] = [
        {"id": 1, "name": "down", "nodal_loads": [nodal_force(1, 2, load, [0, 0, -1])]},
        {"id": 2, "name": "up", "nodal_loads": [nodal_force(1, 2, load, [0, 0, 1])]}]
    out = solve(nonlinear(doc, "P_DELTA"))
    found = converged_results(out)
    pl3 = load * length ** 3 / (E * I)
    up = found["up"]
    assert up["reaction_nodes"].get("3", {"nodal_forces": {"fz": 0.0}})["nodal_forces"]["fz"] == pytest.approx(
        0.0, abs=1e-6 * load)
    assert up["displacement_nodes"]["3"]["dz"] == pytest.approx(5 / 48 * pl3, rel=1e-6)
    down = found["down"]
    assert down["displacement_nodes"]["2"]["dz"] == pytest.approx(-7 / 768 * pl3, rel=1e-6)
    assert down["reaction_nodes"]["3"]["nodal_forces"]["fz"] == pytest.approx(5 / 16 * load, rel=1e-6)


def hanging_cable(span=10.0, length=10.1, units=None, scale=(1.0, 1.0, 1.0)):
    """A cable of `length` hung over a level `span` along X in two elements
    (each of half the unstretched length), fixed at nodes 1 and 3, under its
    own weight along -Z; the document's order is Linear and it has no load
    case of its own (self weight goes to the added case "Self-weight")."""
    lf = scale[0]
    doc = cantilever(units=units, scale=scale)
    doc["model"]["nodes"] = [
        {"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
        {"id": 2, "X": span / 2 / lf, "Y": 0, "Z": 0},
        {"id": 3, "X": span / lf, "Y": 0, "Z": 0, "nodal_support": 1},
    ]
    doc["model"]["members"] = [
        member(1, 1, 2, "Cable", unstretched_length=length / 2 / lf),
        member(2, 2, 3, "Cable", unstretched_length=length / 2 / lf),
    ]
    doc["analysis"]["options"].update({"enable_self_weight": True, "gravity_direction": [0, 0, -1],
                                       "tolerance": 1e-8})
    doc["analysis"]["load_cases"] = []
    return doc


CABLE_WEIGHT = 7850 * 4e-3 * 9.81  # N/m: density x area x g of the cantilever's section


def test_hanging_cable_in_kn_and_mm_matches_the_catenary():
    """In a document in kN and mm whose order is Linear, a cable makes the
    calculation second order. The joint sits on the catenary of the whole
    cable and the supports carry its weight and thrust (inextensible
    catenary; the stretch H/EA ~ 1e-5 moves them by < 0.1 %)."""
    span, length = 10.0, 10.1
    units = {"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}
    found = converged_results(solve(hanging_cable(span, length, units, (1e-3, 1e3, 1e6))))
    r = found["Self-weight"]
    assert r["solver_diagnostics"]["analysis_method"] == "P_DELTA"

    w = CABLE_WEIGHT
    lo, hi = 1e-6, 10.0  # a = wL / 2H solves sinh(a)/a = S/L
    for _ in range(200):
        a = (lo + hi) / 2
        lo, hi = (a, hi) if math.sinh(a) / a < length / span else (lo, a)
    h = w * span / (2 * a)
    sag = (h / w) * (math.cosh(a) - 1)

    assert -r["displacement_nodes"]["2"]["dz"] == pytest.approx(1e3 * sag, rel=2e-3)  # mm
    end = r["reaction_nodes"]["3"]["nodal_forces"]
    assert end["fx"] == pytest.approx(h / 1e3, rel=2e-3)  # kN
    assert end["fz"] == pytest.approx(w * length / 2 / 1e3, rel=1e-4)


def test_cable_in_an_imperfect_combination_balances_its_scaled_weight():
    """1.35 x self weight on the cable tilted by a sway imperfection (node 3
    lowered by 0.005 x span): the supports carry 1.35 times the cable's
    weight, and the statics check counts that weight on the tilted geometry
    too (no singular_model)."""
    doc = hanging_cable()
    # The added self-weight case takes the next id, 1.
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "1.35 SW", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.35}]},
    ]
    doc["analysis"]["imperfection_cases"] = [{
        "imperfection_case_id": 1, "load_combinations": [1],
        "sway_imperfections": [{"magnitude": 0.005, "axis": [0, 1, 0], "height_direction": [1, 0, 0]}],
        "translation_imperfections": []}]
    found = converged_results(solve(doc))
    r = found["1.35 SW"]
    lift = sum(n["nodal_forces"]["fz"] for n in r["reaction_nodes"].values())
    assert lift == pytest.approx(1.35 * CABLE_WEIGHT * 10.1, rel=1e-4)
    # Tilted: the higher support, node 1, carries more than half.
    assert r["reaction_nodes"]["1"]["nodal_forces"]["fz"] > r["reaction_nodes"]["3"]["nodal_forces"]["fz"]


@pytest.mark.parametrize("elements", [12, 20])
def test_cantilever_rolled_into_a_full_circle_by_an_end_moment(elements):
    """M = 2πEI/L bends every element through 2π/n: the chords close into a
    regular polygon, so the tip comes back to the root turned by 2π."""
    length = 2.0
    doc = cantilever(length=length)
    doc["model"]["nodes"] = [{"id": i + 1, "X": length * i / elements, "Y": 0, "Z": 0} for i in range(elements + 1)]
    doc["model"]["nodes"][0]["nodal_support"] = 1
    doc["model"]["members"] = [member(i + 1, i + 1, i + 2) for i in range(elements)]
    moment = 2 * math.pi * E * I / length
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "circle", "nodal_moments": [
        {"id": 1, "node": elements + 1, "magnitude": moment, "direction": [0, 0, 1], "load_type": "moment"}]}]
    found = converged_results(solve(nonlinear(doc, "COROTATIONAL")))
    assert found["circle"]["solver_diagnostics"]["analysis_method"] == "COROTATIONAL"
    tip = found["circle"]["displacement_nodes"][str(elements + 1)]
    assert tip["dx"] == pytest.approx(-length, abs=1e-7)
    assert tip["dy"] == pytest.approx(0.0, abs=1e-7)
    assert tip["rz"] == pytest.approx(2 * math.pi, abs=1e-7)
    assert found["circle"]["reaction_nodes"]["1"]["nodal_forces"]["mz"] == pytest.approx(-moment, rel=1e-7)


def rolled_up_cantilever(elements, length=4.0):
    """A cantilever of `elements` beams along X in the X-Z plane (kN, m),
    clamped at node 1, with a clamped stub of 1 m behind its root (node
    elements + 2), and the moment 2 pi EI / L about Y at its tip."""
    ei = 2e8 * 8e-5  # kN m2
    nodes = [{"id": i + 1, "X": length * i / elements, "Y": 0, "Z": 0} for i in range(elements + 1)]
    nodes[0]["nodal_support"] = 1
    nodes.append({"id": elements + 2, "X": -1.0, "Y": 0, "Z": 0, "nodal_support": 1})
    members = [member(i + 1, i + 1, i + 2) for i in range(elements)] + [member(elements + 1, elements + 2, 1)]
    moment = 2 * math.pi * ei / length
    doc = {
        "settings": {"general_info": {"project_name": "rolled up", "author": "tests", "version": "1"},
                     "unit_settings": {"system": "metric", "lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": nodes, "members": members, "member_sets": [],
            "materials": [{"id": 1, "name": "S", "e_mod": 2e8, "g_mod": 8e7, "density": 7850, "yield_stress": 355e3}],
            "sections": [{"id": 1, "name": "SC", "material": 1, "area": 1.0, "i_y": 8e-5, "i_z": 8e-5, "j": 1e-4}],
            "nodal_supports": [{"id": 1}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "dimensionality": "3D", "rigid_strategy": "LinearMpc"},
            "load_cases": [{"id": 1, "name": "M", "nodal_moments": [
                {"id": 1, "node": elements + 1, "magnitude": moment, "direction": [0, 1, 0], "load_type": "moment"}]}],
            "load_combinations": [],
        },
    }
    return nonlinear(doc, "COROTATIONAL", tolerance=1e-6), moment


@pytest.mark.parametrize("elements", [12, 16, 20, 24])
def test_cantilever_rolled_up_about_y_behind_a_stub_closes_its_circle(elements):
    """Bent about Y, the links cross the half turn with their chords reversed
    at some load increment for 12 and 20 links. Each link bends through
    2 pi / n with chords of L0 = L / n: the nodes lie on a regular n-gon of
    circumradius L0 / (2 sin(pi / n)), so the tip comes back to the root
    turned by 2 pi and the midspan node lies opposite the root, L0 / sin(pi / n)
    below it. Tolerances: the solve stops at a residual of 1e-6 of the moment,
    so curvatures are good to about 1e-6 and positions to 1e-5 L."""
    length = 4.0
    doc, moment = rolled_up_cantilever(elements, length)
    r = converged_results(solve(doc))["M"]
    assert r["solver_diagnostics"]["analysis_method"] == "COROTATIONAL"
    assert r["errors_and_warnings"] == {"errors": [], "warnings": []}
    moved = r["displacement_nodes"]
    tip = moved[str(elements + 1)]
    assert (tip["dx"], tip["dy"], tip["dz"]) == pytest.approx((-length, 0.0, 0.0), abs=1e-5 * length)
    assert abs(tip["ry"]) == pytest.approx(2 * math.pi, abs=1e-5)
    assert (tip["rx"], tip["rz"]) == pytest.approx((0.0, 0.0), abs=1e-9)
    mid = moved[str(elements // 2 + 1)]
    chord = length / elements
    assert (mid["dx"], mid["dz"]) == pytest.approx((-length / 2, -chord / math.sin(math.pi / elements)), abs=1e-5 * length)
    assert r["reaction_nodes"]["1"]["nodal_forces"]["my"] == pytest.approx(-moment, rel=1e-6)


BRACE_AREA = 1e-4  # m², against the columns' 4e-3


def pin_jointed_braced_frame(load, braces=("Tension", "Tension")):
    """Two pin-ended columns (X = 0 and 4, height 3, in the X-Z plane), a
    pin-ended beam and two crossed diagonals of a light section; every top
    node held out of plane. Gravity alone (`load` at each top node) leaves
    both diagonals slack."""
    doc = cantilever()
    model = doc["model"]
    model["nodes"] = [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
                      {"id": 2, "X": 0, "Y": 0, "Z": 3, "nodal_support": 2},
                      {"id": 3, "X": 4, "Y": 0, "Z": 3, "nodal_support": 2},
                      {"id": 4, "X": 4, "Y": 0, "Z": 0, "nodal_support": 1}]
    model["sections"].append({**model["sections"][0], "id": 2, "name": "rod", "area": BRACE_AREA})
    model["members"] = [member(1, 1, 2, "Truss"), member(2, 2, 3, "Truss"), member(3, 4, 3, "Truss"),
                        member(4, 1, 3, braces[0], section=2), member(5, 4, 2, braces[1], section=2)]
    free = {"condition_type": "Free"}
    model["nodal_supports"] = [{"id": 1, "RX": free, "RY": free, "RZ": free},
                               {**free_but("Y", {"condition_type": "Fixed"}), "id": 2}]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "gravity", "nodal_loads": [
        nodal_force(1, 2, load, [0, 0, -1]), nodal_force(2, 3, load, [0, 0, -1])]}]
    return doc


@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_slack_tension_braces_hold_the_sway_they_would_engage(method):
    """Any sway stretches one diagonal: the frame is stable up to the load at
    which one diagonal alone no longer holds it, P = (EA/L)·cos²θ·h/2, far
    below the critical load of the buckling analysis with both braces
    active, and above that load the instability is reported."""
    one_brace = E * BRACE_AREA / 5.0 * (4 / 5) ** 2 * 3.0 / 2
    doc = pin_jointed_braced_frame(100e3, braces=("Truss", "Truss"))
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    both_active = solve(doc)["results"]["buckling"]["modes"][0]["critical_load_factor"] * 100e3
    assert both_active == pytest.approx(2 * one_brace, rel=0.02)

    def instability(load):
        r = solve(nonlinear(pin_jointed_braced_frame(load), method))["results"]["loadcases"]["gravity"]
        codes = [e["code"] for e in r["errors_and_warnings"]["errors"]]
        assert r["solver_diagnostics"]["converged"] is (not codes)
        return codes

    assert instability(0.2 * one_brace) == []
    assert instability(0.95 * one_brace) == []
    assert instability(1.05 * one_brace) == ["second_order_instability"]
    assert instability(1.2 * both_active) == ["second_order_instability"]


def test_surface_load_stays_on_its_wall_in_a_swayed_second_order_combination():
    """Wind on the wall X = 0 of a two-bay box frame, once plumb and once with
    a sway imperfection: the tilted wall members still carry the load the
    perfect geometry gives them (1.5 × 1 kPa × 3 m × 6 m), the members only
    a little longer (by √(1 + φ²))."""
    doc = cantilever()
    model = doc["model"]
    points = [(0, 0, 0), (0, 3, 0), (0, 0, 6), (0, 3, 6), (4, 0, 0), (4, 3, 0), (4, 0, 6), (4, 3, 6)]
    model["nodes"] = [{"id": i + 1, "X": x, "Y": y, "Z": z, **({"nodal_support": 1} if y == 0 else {})}
                      for i, (x, y, z) in enumerate(points)]
    model["members"] = [member(1, 1, 2), member(2, 3, 4), member(3, 5, 6), member(4, 7, 8),
                        member(5, 2, 6), member(6, 4, 8), member(7, 2, 4), member(8, 6, 8)]
    wall = [{"X": 0, "Y": 0, "Z": 0}, {"X": 0, "Y": 3, "Z": 0}, {"X": 0, "Y": 3, "Z": 6}, {"X": 0, "Y": 0, "Z": 6}]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "wind", "surface_loads": [
        {"id": 1, "polygon": wall, "magnitude": 1e3, "direction": [1, 0, 0]}]}]
    factors = [{"load_case_id": 1, "factor": 1.5}]
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "plumb", "check": "STR", "load_case_factors": factors},
        {"id": 2, "name": "swayed", "check": "STR", "load_case_factors": factors}]
    phi = 0.005
    doc["analysis"]["imperfection_cases"] = [{
        "imperfection_case_id": 1, "load_combinations": [2],
        "sway_imperfections": [{"magnitude": phi, "axis": [0, 0, 1], "height_direction": [0, 1, 0]}],
        "translation_imperfections": []}]
    out = solve(nonlinear(doc))
    assert out["results"]["solve_failures"] == []
    combos = converged_results(out)
    total = {name: sum(n["nodal_forces"]["fx"] for n in r["reaction_nodes"].values()) for name, r in combos.items()}
    assert total["plumb"] == pytest.approx(-1.5 * 1e3 * 18, rel=1e-6)
    assert total["swayed"] == pytest.approx(-1.5 * 1e3 * 18 * math.sqrt(1 + phi**2), rel=1e-6)


def swung_bar_model(bar_type, lateral):
    """A 4 m cantilever beam along X (four members, I_y = 8e-6 m^4 bending
    it along Z) with a bar from its tip: a `Tension` hanger up to an anchor
    3 m above, or a `Compression` prop along X to an anchor 1 m beyond. The
    tip carries 10 kN down (hanger) or 5 kN towards the anchor (prop), and
    `lateral` along Z, which swings the bar about its anchor."""
    doc = cantilever()
    model = doc["model"]
    model["nodes"] = [{"id": i + 1, "X": float(i), "Y": 0, "Z": 0} for i in range(5)]
    model["nodes"][0]["nodal_support"] = 1
    anchor = {"Tension": (4.0, 3.0), "Compression": (5.0, 0.0)}[bar_type]
    model["nodes"].append({"id": 6, "X": anchor[0], "Y": anchor[1], "Z": 0, "nodal_support": 2})
    model["members"] = [member(i + 1, i + 1, i + 2) for i in range(4)] + [member(5, 5, 6, bar_type, section=2)]
    model["sections"] = [
        {"id": 1, "name": "beam", "material": 1, "area": 4e-3, "i_y": 8e-6, "i_z": 2e-6, "j": 1e-6},
        {"id": 2, "name": "bar", "material": 1, "area": 1e-3, "i_y": 1e-8, "i_z": 1e-8, "j": 1e-8}]
    hinged = {k: {"condition_type": "Free"} for k in ("RX", "RY", "RZ")}
    model["nodal_supports"] = [{"id": 1}, {"id": 2, **hinged}]
    along = {"Tension": (10e3, [0, -1, 0]), "Compression": (5e3, [1, 0, 0])}[bar_type]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "L", "nodal_loads": [
        nodal_force(1, 5, along[0], along[1]), nodal_force(2, 5, lateral, [0, 0, 1])]}]
    return nonlinear(doc, "COROTATIONAL", 1e-6)


def test_hanger_that_swung_stays_engaged_after_a_corotational_solve():
    """The hanger turns by 0.06 rad about its anchor while it holds the
    tip up. Measured along its undeformed axis it reads 5.4 mm shorter
    (its end rose with the swing), a compression of 380 kN; its chord is
    longer, and it carries 10.1 kN of tension. It stays engaged: the corotational state is the
    answer, and its reactions balance the loads."""
    r = solve(swung_bar_model("Tension", 15e3))["results"]["loadcases"]["L"]
    assert r["solver_diagnostics"]["converged"] is True
    assert r["solver_diagnostics"]["analysis_method"] == "COROTATIONAL"
    assert "unilateral_engagement_flips" not in r["solver_diagnostics"]
    assert not r["errors_and_warnings"]["errors"] and not r["errors_and_warnings"]["warnings"]
    reactions = [n["nodal_forces"] for n in r["reaction_nodes"].values()]
    assert sum(f["fy"] for f in reactions) == pytest.approx(10e3, rel=1e-5)
    assert sum(f["fz"] for f in reactions) == pytest.approx(-15e3, rel=1e-5)
    # The anchor is pulled down by the hanger, which carries most of the
    # tip load.
    assert r["reaction_nodes"]["6"]["nodal_forces"]["fy"] > 5e3


def test_prop_that_swung_into_tension_is_switched_off_and_solved_again_to_p_delta():
    """The prop swings sideways with the tip by some 0.06 rad: its chord
    lengthens and the corotational state pulls it (over 200 kN) where it
    can only push. The final check switches it off and solves the full load
    again to P-delta with the beam alone. The push on the tip points away
    from the clamp, so the beam is a cantilever in tension P with a lateral
    H at its tip: it sways H (kL - tanh kL) / (P k), k = sqrt(P / EI), 1.9 %
    less than the linear H L^3 / (3 EI), and the clamp takes
    H tanh(kL) / k = H L - P dz. Four cubic members with the consistent
    geometric stiffness meet that to about 1e-7; the tolerance 1e-5 is
    far inside the 1.9 % the linear answer misses it by."""
    lateral, push, length, ei = 20e3, 5e3, 4.0, E * 8e-6
    k = math.sqrt(push / ei)
    r = solve(swung_bar_model("Compression", lateral))["results"]["loadcases"]["L"]
    assert r["solver_diagnostics"]["unilateral_engagement_flips"] == [5]
    assert r["solver_diagnostics"]["analysis_method"] == "P_DELTA"
    assert r["solver_diagnostics"]["converged"] is True
    assert not r["errors_and_warnings"]["errors"]
    assert [w["code"] for w in r["errors_and_warnings"]["warnings"]] == ["unilateral_engagement_flip"]
    tip = r["displacement_nodes"]["5"]
    assert tip["dz"] == pytest.approx(lateral * (k * length - math.tanh(k * length)) / (push * k), rel=1e-5)
    # Along the beam P L / (E A): the geometric terms couple it to the sway
    # by some 1e-9 of the sway (6e-6 of itself).
    assert tip["dx"] == pytest.approx(push * length / (E * 4e-3), rel=1e-4)
    assert r["member_results"]["5"]["local_start_forces"]["fx"] == pytest.approx(0, abs=1e-6 * push)
    assert abs(r["member_results"]["1"]["local_start_forces"]["fx"]) == pytest.approx(push, rel=1e-6)
    # The reactions balance the loads on the displaced geometry.
    clamp = r["reaction_nodes"]["1"]["nodal_forces"]
    assert clamp["fx"] == pytest.approx(-push, rel=1e-6)
    assert clamp["fz"] == pytest.approx(-lateral, rel=1e-6)
    assert clamp["my"] == pytest.approx(lateral * math.tanh(k * length) / k, rel=1e-5)
    assert clamp["my"] == pytest.approx(lateral * length - push * tip["dz"], rel=1e-6)
    assert r["reaction_nodes"].get("6", {"nodal_forces": {"fx": 0.0}})["nodal_forces"]["fx"] == pytest.approx(
        0, abs=1e-6 * push)


def test_prop_switched_off_whose_p_delta_solve_fails_reports_the_linear_solve_unconverged():
    """The same prop with the iterations capped at 5: the load steps
    converge within that, the P-delta solve of the full load without the
    prop (about 7 iterations from the corotational state) does not. The
    result is the linear solve with the beam alone, H L^3 / (3 EI) across,
    which balances the loads on the undeformed geometry only: `converged`
    is false and a warning names the member switched off."""
    lateral, push, length = 20e3, 5e3, 4.0
    doc = swung_bar_model("Compression", lateral)
    doc["analysis"]["options"]["max_iterations"] = 5
    r = solve(doc)["results"]["loadcases"]["L"]
    assert r["solver_diagnostics"]["converged"] is False
    assert r["solver_diagnostics"]["unilateral_engagement_flips"] == [5]
    assert not r["errors_and_warnings"]["errors"]
    found = [w for w in r["errors_and_warnings"]["warnings"] if w["code"] == "tie_strut_resolved_linearly"]
    assert len(found) == 1
    assert "member(s) [5] off" in found[0]["message"] and "linear solve" in found[0]["message"]
    assert r["displacement_nodes"]["5"]["dz"] == pytest.approx(lateral * length ** 3 / (3 * E * 8e-6), rel=1e-6)
    clamp = r["reaction_nodes"]["1"]["nodal_forces"]
    assert clamp["fz"] == pytest.approx(-lateral, rel=1e-6)
    assert clamp["my"] == pytest.approx(lateral * length, rel=1e-6)
    assert r["member_results"]["5"]["local_start_forces"]["fx"] == pytest.approx(0, abs=1e-6 * push)


def in_plane_only_column(lateral_x, lateral_z, units="m"):
    """The 4 m IPE 300 cantilever along Y in four members, 65 kN down and
    the given lateral loads (kN) at its top, with `pdelta_mode`
    IN_PLANE_ONLY: its nodes lie on one level along X and along Z, so the
    rule leaves both sway axes out of P-delta."""
    f = {"m": 1.0, "mm": 1e3}[units]
    doc = cantilever()
    doc["settings"]["unit_settings"] = {"lengthUnit": units, "forceUnit": "kN", "pressureUnit": "kPa" if units == "m" else "MPa"}
    pressure = 1.0 if units == "m" else 1e-3
    doc["model"]["nodes"] = [{"id": i + 1, "X": 0, "Y": f * i, "Z": 0} for i in range(5)]
    doc["model"]["nodes"][0]["nodal_support"] = 1
    doc["model"]["members"] = [member(i + 1, i + 1, i + 2) for i in range(4)]
    doc["model"]["materials"][0].update({"e_mod": 210e6 * pressure, "g_mod": 81e6 * pressure, "yield_stress": 355e3 * pressure})
    doc["model"]["sections"][0].update({"area": 5.381e-3 * f ** 2, "i_y": 8.356e-5 * f ** 4, "i_z": 6.038e-6 * f ** 4,
                                        "j": 2.012e-7 * f ** 4})
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "L", "nodal_loads": [
        nodal_force(1, 5, 65, [0, -1, 0]), nodal_force(2, 5, lateral_x, [1, 0, 0]),
        nodal_force(3, 5, lateral_z, [0, 0, 1])]}]
    doc = nonlinear(doc, "P_DELTA", 1e-6)
    doc["analysis"]["options"]["pdelta_mode"] = "IN_PLANE_ONLY"
    return doc


@pytest.mark.parametrize("units", ["m", "mm"])
@pytest.mark.parametrize("lateral_x, lateral_z, named", [
    (1.0, 0.0, ["X"]),
    (0.0, 1.0, ["Z"]),
    (1.0, 1.0, ["X", "Z"]),
    # Z sways 13.8 times as far as X per kN (I_y / I_z): 0.5 % and 2 % of
    # the X sway.
    (1.0, 0.005 / 13.84, ["X"]),
    (1.0, 0.02 / 13.84, ["X", "Z"]),
])
def test_in_plane_only_says_which_swaying_axes_it_left_out(units, lateral_x, lateral_z, named):
    """Both sway axes are left out, silently before: the result along them
    is close to first order. The warning names those along which the top
    moves by more than 1 % of its largest translation."""
    r = solve(in_plane_only_column(lateral_x, lateral_z, units))["results"]["loadcases"]["L"]
    assert r["solver_diagnostics"]["converged"] is True
    found = [w for w in r["errors_and_warnings"]["warnings"] if w["code"] == "pdelta_axes_dropped"]
    assert len(found) == 1
    text = found[0]["message"]
    along = " and ".join(named)
    assert text.startswith("`pdelta_mode` IN_PLANE_ONLY took this model for a planar one (its members' nodes lie "
                           f"on few levels along {along}) and left the geometric stiffness of the translations "
                           f"along {along} out: second-order effects along {along} are left out of these results")
    shares = re.search(r"\(([^()]*) of the largest translation\)", text).group(1)
    assert [part.split(":")[0] for part in shares.split(", ")] == named


def test_in_plane_only_says_nothing_on_a_planar_frame_or_given_axes():
    """A portal in the X-Y plane under in-plane loads moves along Z by
    nothing but round-off: Z is left out without a word, in m and in mm;
    axes the document names are its own choice."""
    for scale, units in ((1.0, {}), (1e3, {"lengthUnit": "mm", "forceUnit": "N", "pressureUnit": "MPa"})):
        doc = frame_with_ties(n_combos=0)
        doc["settings"]["unit_settings"] = units
        model = doc["model"]
        # Two bays and four storeys in X-Y: Z counts one level against
        # three along X and five along Y, and only Z is left out.
        ids = {(b, s): 3 * s + b + 1 for s in range(5) for b in range(3)}
        model["nodes"] = [{"id": i, "X": scale * 4.0 * b, "Y": scale * 3.0 * s, "Z": 0} for (b, s), i in ids.items()]
        for b in range(3):
            model["nodes"][ids[(b, 0)] - 1]["nodal_support"] = 1
        model["nodal_supports"] = [{"id": 1}]
        pairs = ([(ids[(b, s)], ids[(b, s + 1)]) for s in range(4) for b in range(3)] +
                 [(ids[(b, s)], ids[(b + 1, s)]) for s in range(1, 5) for b in range(2)])
        model["members"] = [member(k + 1, a, c) for k, (a, c) in enumerate(pairs)]
        p = 1.0 if scale == 1.0 else 1e-6
        sec = model["sections"][0]
        sec.update({k: sec[k] * scale ** e for k, e in (("area", 2), ("i_y", 4), ("i_z", 4), ("j", 4))})
        model["materials"][0].update({"e_mod": E * p, "g_mod": 80e9 * p, "yield_stress": 355e6 * p})
        doc["analysis"]["load_cases"] = [{"id": 1, "name": "L", "nodal_loads": [
            nodal_force(1, ids[(0, 4)], 5e3, [1, 0, 0])] + [
            nodal_force(2 + b, ids[(b, 4)], 50e3, [0, -1, 0]) for b in range(3)]}]
        nonlinear(doc, "P_DELTA", 1e-6)
        doc["analysis"]["options"]["pdelta_mode"] = "IN_PLANE_ONLY"
        for axes in ([], ["Z"], ["X", "Z"]):
            doc["analysis"]["options"]["pdelta_suppress_axes"] = axes
            r = solve(doc)["results"]["loadcases"]["L"]
            assert r["solver_diagnostics"]["converged"] is True, (units, axes)
            assert not r["errors_and_warnings"]["warnings"], (units, axes)


def sway_portal(share, lateral_share, method):
    """A portal in the X-Y plane, 6 m by 4 m, columns and beam in four
    members each, held out of its plane at every joint; `share` of its
    critical load on each column top (found by the buckling analysis) and
    `lateral_share` of it across at the left top."""
    doc = cantilever()
    model = doc["model"]
    nodes = [{"id": 5 * c + i + 1, "X": 6.0 * c, "Y": float(i), "Z": 0} for c in range(2) for i in range(5)]
    nodes += [{"id": 11 + k, "X": 1.5 * (k + 1), "Y": 4.0, "Z": 0} for k in range(3)]
    for n in nodes:
        n["nodal_support"] = 1 if n["Y"] == 0 else 2
    model["nodes"] = nodes
    chain = [1, 2, 3, 4, 5, 11, 12, 13, 10, 9, 8, 7, 6]
    model["members"] = [member(k + 1, a, b) for k, (a, b) in enumerate(zip(chain, chain[1:]))]
    model["nodal_supports"] = [{"id": 1}, held(2, "Z", "RX", "RY")]

    def loads(load, lateral):
        return [{"id": 1, "name": "P", "nodal_loads": [
            nodal_force(1, 5, load, [0, -1, 0]), nodal_force(2, 10, load, [0, -1, 0]),
            nodal_force(3, 5, lateral, [1, 0, 0])]}]

    doc["analysis"]["load_cases"] = loads(1e5, 0.0)
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    critical = solve(doc)["results"]["buckling"]["modes"][0]["critical_load_factor"] * 1e5
    del doc["analysis"]["buckling"]
    doc["analysis"]["load_cases"] = loads(share * critical, lateral_share * share * critical)
    return solve(nonlinear(doc, method, 1e-6))["results"]


@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_portal_past_its_limit_point_is_reported_not_failed(method):
    """The sway portal just past its critical load: the walk finds no
    equilibrium beyond the limit point, and ran out of substeps as a failed
    load case before. It is reported as past the critical load, not
    converged; at 0.9 of it the portal solves."""
    for share, lateral_share in ((0.9, 0.05), (1.02, 0.05), (1.05, 1e-3), (1.1, 0.05)):
        out = sway_portal(share, lateral_share, method)
        assert out["solve_failures"] == [], share
        r = out["loadcases"]["P"]
        codes = [e["code"] for e in r["errors_and_warnings"]["errors"]]
        assert codes == ([] if share < 1 else ["second_order_instability"]), share
        assert r["solver_diagnostics"]["converged"] is (share < 1), share


def test_a_hinged_member_without_a_section_fails_its_load_case_with_the_reason():
    """A span load on a hinged member is shared by the member's stiffness at
    the state, which a member without a section does not have: the load case
    fails with the assembly's text, not an internal error."""
    doc = curve_cantilever()
    del doc["model"]["members"][0]["section"]
    doc["analysis"]["load_cases"][0]["distributed_loads"] = [
        {"id": 1, "member": 1, "magnitude": 1e3, "end_magnitude": 1e3, "direction": [0, 0, -1], "start_frac": 0,
         "end_frac": 1}]
    out = solve(nonlinear(doc, "P_DELTA"))
    failures = out["results"]["load_case_failures"]
    assert [f["error"] for f in failures] == ["LC 1 second-order error: Member 1 (Normal) is missing a section id."]


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
@pytest.mark.parametrize("solve_loadcases", [True, False])
def test_combination_past_critical_stops_whether_or_not_its_cases_were_solved(solve_loadcases, method):
    """A planar two-storey frame with two links; its combination PX at 1.05
    of its own critical load (buckling factor 1/1.05). Started from its
    cases' solutions it refined its one step down to 1024 and failed the
    combination; started from its own first-order state it was reported
    past the critical load. Both now stop at the last load step reached,
    reported with its load factor: a state below the critical load that
    balances that share of the load."""
    with open(os.path.join(FIXTURES, "near_critical_planar_links.json")) as f:
        doc = json.load(f)
    gravity, wind = doc["analysis"]["load_combinations"][1]["load_case_factors"]
    gravity["factor"] *= 1.05 / 0.9  # the fixture's PX is at 0.9 of its critical load
    doc["analysis"]["options"].update({"solve_loadcases": solve_loadcases, "nonlinear_method": method})
    r, reached = stopped_short(doc)
    assert r["solver_diagnostics"]["analysis_method"] == "P_DELTA"
    assert 0 < reached * 1.05 < 1
    assert_balances_share(r, reached, gravity, wind, rel=1e-6)


def stopped_short(doc):
    """The combination PX of a walk that stopped short of its load, and the
    load factor its message says it reached."""
    results = solve(doc)["results"]
    assert results["solve_failures"] == []
    r = results["loadcombinations"]["PX"]
    [error] = r["errors_and_warnings"]["errors"]
    assert error["code"] == "second_order_instability"
    assert r["solver_diagnostics"]["converged"] is False
    return r, load_factor_reached(error["message"])


def assert_balances_share(r, reached, gravity, wind, rel):
    """The reactions balance `reached` of the planar frame's load: its
    case G loads 150 kN down, case W 15 kN across (+X)."""
    fx = sum(n["nodal_forces"]["fx"] for n in r["reaction_nodes"].values())
    fy = sum(n["nodal_forces"]["fy"] for n in r["reaction_nodes"].values())
    assert fy == pytest.approx(reached * gravity["factor"] * 150e3, rel=rel)
    assert -fx / fy == pytest.approx(wind["factor"] * 15e3 / (gravity["factor"] * 150e3), rel=1e-6)


def planar_links_frame(share, strategy, solve_loadcases=False):
    """The two-storey frame with two links of the fixture, its combination
    PX at `share` of its own critical load, C dropped."""
    with open(os.path.join(FIXTURES, "near_critical_planar_links.json")) as f:
        doc = json.load(f)
    combination = doc["analysis"]["load_combinations"][1]
    for factor in combination["load_case_factors"]:
        factor["factor"] *= share / 0.9  # the fixture's PX is at 0.9 of its critical load
    doc["analysis"]["load_combinations"] = [combination]
    doc["analysis"]["options"].update({"solve_loadcases": solve_loadcases, "rigid_strategy": strategy})
    return doc


def sway_of(r):
    return max(abs(n["dx"]) for n in r["displacement_nodes"].values())


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
def test_a_walk_that_meets_a_limit_of_its_path_reports_the_load_it_reached(strategy):
    """Below the critical load of its first-order state this frame's P-delta
    path has a limit of its own: as the sway grows the axial forces change,
    and the path loses its stiffness near 0.9 of the buckling factor (its
    largest sway 0.0189 m at 0.5 of it, 0.0875 m at 0.8, 0.2428 m at 0.89,
    0.3596 m at 0.899). Up to there the walk converges under both strategies, to one
    state; at 0.9 no equilibrium lies on the path. That ended in "step
    N/1024 did not converge and max substepping reached" after some 40 s
    (`LinearMpc`) or a "residual floor" reported as a result (`RigidMember`);
    now the walk stops at the last load it carried, as past the critical
    load: `second_order_instability` with the load factor reached, its
    state in balance with that share of the load."""
    below = {}
    for share in (0.8, 0.89):
        r = solve(planar_links_frame(share, strategy))["results"]["loadcombinations"]["PX"]
        assert r["solver_diagnostics"]["converged"] is True, share
        assert not r["errors_and_warnings"]["errors"], share
        below[share] = sway_of(r)
    # Both strategies find the same states on the way (0.087524 m, 0.24277 m).
    assert below[0.8] == pytest.approx(0.087524, rel=1e-3)
    assert below[0.89] == pytest.approx(0.24277, rel=1e-3)

    doc = planar_links_frame(0.9, strategy)
    gravity, wind = doc["analysis"]["load_combinations"][0]["load_case_factors"]
    r, reached = stopped_short(doc)
    # The limit lies between 0.899 and 0.9 of the buckling factor.
    assert 0.95 < reached < 1.0
    # The message says what was judged: a path that kept too little of its
    # first stiffness had no tangent factorised, so no definiteness lost.
    message = r["errors_and_warnings"]["errors"][0]["message"]
    assert not ("less than a tenth of its first stiffness" in message and "positive definiteness" in message)
    # The state balances that share of the load, to the four decimals the
    # message gives.
    assert_balances_share(r, reached, gravity, wind, rel=1e-4)


@pytest.mark.parametrize("share", [1.02, 1.05])
def test_a_walk_past_the_critical_load_on_the_true_derivative_is_judged(share):
    """A one-storey planar frame of three bays with two brackets on links
    (`LinearMpc`, mm), its combination PX at 1.02 and 1.05 of its buckling
    factor. The true derivative's directions carried the walk to an
    equilibrium there without a step failing, and only a failed step had
    the load path judged: it was reported converged past the critical
    load. Its load path is judged now: the first-order axial forces at the
    full load put it past the critical load."""
    with open(os.path.join(FIXTURES, "bracket_frame_at_critical.json")) as f:
        doc = json.load(f)
    for factor in doc["analysis"]["load_combinations"][0]["load_case_factors"]:
        factor["factor"] *= share
    r = solve(doc)["results"]["loadcombinations"]["PX"]
    assert r["solver_diagnostics"]["converged"] is False
    assert [e["code"] for e in r["errors_and_warnings"]["errors"]] == ["second_order_instability"]
    # Below the critical load the same frame converges.
    with open(os.path.join(FIXTURES, "bracket_frame_at_critical.json")) as f:
        doc = json.load(f)
    for factor in doc["analysis"]["load_combinations"][0]["load_case_factors"]:
        factor["factor"] *= 0.9
    r = solve(doc)["results"]["loadcombinations"]["PX"]
    assert r["solver_diagnostics"]["converged"] is True
    assert not r["errors_and_warnings"]["errors"]


def applied_px(doc):
    """The resultant (X, Y) of PX: nodal loads and full-length uniform
    span loads."""
    lengths = {}
    nodes = {n["id"]: n for n in doc["model"]["nodes"]}
    for m in doc["model"]["members"]:
        a, b = nodes[m["start_node_id"]], nodes[m["end_node_id"]]
        lengths[m["id"]] = math.hypot(b["X"] - a["X"], b["Y"] - a["Y"])
    total = [0.0, 0.0]
    cases = {lc["id"]: lc for lc in doc["analysis"]["load_cases"]}
    for term in doc["analysis"]["load_combinations"][0]["load_case_factors"]:
        case = cases[term["load_case_id"]]
        for load in case["nodal_loads"]:
            for k in (0, 1):
                total[k] += term["factor"] * load["magnitude"] * load["direction"][k]
        for load in case.get("distributed_loads", []):
            for k in (0, 1):
                total[k] += term["factor"] * load["magnitude"] * lengths[load["member"]] * load["direction"][k]
    return total


def assert_px_in_statics(doc, px):
    applied = applied_px(doc)
    for k, key in enumerate(("fx", "fy")):
        reaction = sum(r["nodal_forces"][key] for r in px["reaction_nodes"].values())
        # The solve's tolerance is 1e-6 of the load; statics to 1e-5.
        assert abs(reaction + applied[k]) <= 1e-5 * abs(applied[1]), key


def test_two_storey_frame_at_nine_tenths_of_its_critical_load_converges_in_equilibrium():
    """A planar two-storey frame on pinned bases, its top beam hinged, under
    PX at 0.90 of its critical factor. Its sway grows fast with the load
    (ten times the first-order sway at the critical load's 0.9), so a step
    along the tangent that holds the axial forces at their current values
    overshoots; the solve must still reach the equilibrium of the full
    load. Reference: the same P-delta equations traced independently by
    sway control, the top node's sway being the control, reach the full
    load at a sway of 1.7386 m (the first-order sway is 0.1855 m)."""
    with open(os.path.join(FIXTURES, "two_storey_hinged_near_critical.json")) as f:
        doc = json.load(f)
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))
    px = converged_results(out)["PX"]
    assert not px["errors_and_warnings"]["warnings"]
    assert_px_in_statics(doc, px)
    top = px["displacement_nodes"]["10"]["dx"]
    assert top == pytest.approx(1.7386, rel=1e-3)


def test_hinged_beam_with_a_span_load_near_the_critical_load_converges_in_equilibrium():
    """The same frame with its hinged top beam carrying a span load of the
    vertical case, so that the load follows the state (the span load is
    condensed at the hinge with the beam's geometric stiffness). PX at 0.90
    of its critical factor 20.8747 (vertical 1.0, lateral 1.5 before
    scaling) must reach the full load in equilibrium, its sway well beyond
    the first-order one."""
    with open(os.path.join(FIXTURES, "two_storey_hinged_near_critical.json")) as f:
        doc = json.load(f)
    factors = doc["analysis"]["load_combinations"][0]["load_case_factors"]
    factors[0]["factor"] = 0.9 * 20.87468674684511
    factors[1]["factor"] = 0.9 * 20.87468674684511 * 1.5
    doc["analysis"]["load_cases"][0]["distributed_loads"] = [
        {"id": 1, "member": 10, "magnitude": 2e4, "end_magnitude": 2e4, "direction": [0, -1, 0],
         "start_frac": 0.0, "end_frac": 1.0}]
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))
    px = converged_results(out)["PX"]
    assert not px["errors_and_warnings"]["warnings"]
    assert_px_in_statics(doc, px)
    first_order = copy.deepcopy(doc)
    first_order["analysis"]["options"]["order"] = "Linear"
    linear = json.loads(kc.calculate_from_json(json.dumps(first_order)))
    sway = linear["results"]["loadcombinations"]["PX"]["displacement_nodes"]["10"]["dx"]
    # Ten times the first-order sway at 0.9 of a critical load the axial
    # forces leave unchanged; the sway's own overturning adds to the
    # leeward column what it takes from the other.
    assert 5.0 * sway < px["displacement_nodes"]["10"]["dx"] < 12.0 * sway
