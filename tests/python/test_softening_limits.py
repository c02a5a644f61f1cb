"""Frames that soften are not past a limit: columns on yielding base hinges
and softening support springs, checked against the closed form of their
equilibrium, and the frames that do collapse stopped near their limit."""

import copy
import json
import math
import re

import pytest

import keld_calculations as kc

from path_reference import follow, frame_from_document, loads_of, statics_off
from softening_frames import BILINEAR, TRILINEAR, flagpole, force, free_but, in_mm, moment, portal, secant, stiff

HEIGHT = 3.5
# Bilinear, stated in kN·m: 50,000 kN·m/rad to 200 kN·m, then 625 kN·m/rad.
# The support curve gives the secant k(M) of the same law at its moments.


def solve(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))


def the_result(out):
    return out["results"]["loadcases"]["push"]




def rigid_column(points, p, h, height=HEIGHT):
    """A rigid column on a base hinge M(θ) under P and H at its top, both
    growing with λ: λ(θ) = M(θ) / (H·h + P·h·θ). Returns ("stable", θ at
    λ = 1) where the path rises to the load, else ("limit", λ at its top)."""
    best, theta = 0.0, 0.0
    for i in range(1, 2_000_000):
        theta = i * 2e-7
        lam = moment(points, theta) / (h * height + p * height * theta)
        if lam >= 1.0:
            # Refine the crossing by bisection on this segment.
            lo, hi = theta - 2e-7, theta
            for _ in range(60):
                mid = 0.5 * (lo + hi)
                if moment(points, mid) >= h * height + p * height * mid:
                    hi = mid
                else:
                    lo = mid
            return "stable", hi
        if lam < best:
            return "limit", best
        best = lam
    return "limit", best




def reached(message):
    found = re.search(r"got no further than \u03bb = (\d\.\d{4}) of the load", message)
    assert found, message
    return float(found.group(1))


CASES = [
    # curve, P (N), H (N)
    (BILINEAR, 100e3, 60e3),
    (BILINEAR, 150e3, 60e3),
    (BILINEAR, 200e3, 40e3),
    (BILINEAR, 200e3, 60e3),
    (BILINEAR, 240e3, 60e3),
    (TRILINEAR, 100e3, 60e3),
    (TRILINEAR, 180e3, 60e3),
    (TRILINEAR, 240e3, 60e3),
]


@pytest.mark.parametrize("curve,p,h", CASES)
def test_a_stiff_column_on_a_yielding_hinge_against_its_closed_form(curve, p, h):
    """Stable columns converge to M(θ) = H·h + P·h·θ; a column whose path
    turns stops with `second_order_instability` at its limit."""
    doc, top = flagpole(p, h, curve=curve)
    kind, value = rigid_column(curve, p, h)
    r = the_result(solve(stiff(doc)))
    diagnostics = r["solver_diagnostics"]
    errors = r["errors_and_warnings"]["errors"]
    if kind == "stable":
        assert diagnostics["converged"] is True, errors
        assert not errors
        sway = r["displacement_nodes"][str(top)]["dx"]
        assert sway == pytest.approx(value * HEIGHT, rel=2e-3)
    else:
        assert diagnostics["converged"] is False
        assert [e["code"] for e in errors] == ["second_order_instability"]
        # The walk stops at its last accepted step, within its finest
        # subdivision (1/20480) of the limit, never past it.
        lam = reached(errors[0]["message"])
        assert value - 2e-3 <= lam <= value + 1e-4
        # It says what was judged beyond: the tangent of a state reached,
        # or the force no finer step balanced at the diagram's corner.
        assert any(judged in errors[0]["message"] for judged in (
            "every hinge and support curve at its slope there",
            "the smallest force out of balance the iteration reaches stays above the tolerance")), errors


@pytest.mark.parametrize("curve,p,h,unit", [
    (BILINEAR, 182.9e3, 60e3, 1.0),   # λ rises for ever towards 0.9766
    (BILINEAR, 182.9e3, 60e3, 1e3),   # the same in mm
    (BILINEAR, 182.9e3, 80e3, 1.0),
    (TRILINEAR, 157.1e3, 70e3, 1.0),  # its first maximum, 0.9091, past 100 m of sway
    (BILINEAR, 157.1e3, 80e3, 1.0),   # reaches the load at 3.85 m, past the column's height
    (BILINEAR, 157.1e3, 80e3, 1e3),
])
def test_a_walk_that_sways_past_the_model_stops_at_its_size(curve, p, h, unit):
    """A path that gains load only by swaying further than the model is
    large is past anything the small-turn equations describe: the walk
    stops at the last state within the model's size (here the column's
    height, θ = 1), never at the asymptote hundreds of metres on."""
    doc, top = flagpole(p, h, curve=curve)
    doc = stiff(doc)
    r = the_result(solve(in_mm(doc) if unit != 1.0 else doc))
    errors = r["errors_and_warnings"]["errors"]
    assert r["solver_diagnostics"]["converged"] is False
    assert [e["code"] for e in errors] == ["second_order_instability"]
    assert "outgrows the model's own size" in errors[0]["message"]
    at_extent = moment(curve, 1.0) / (h * HEIGHT + p * HEIGHT)
    assert at_extent - 2e-3 <= reached(errors[0]["message"]) <= at_extent + 1e-4
    assert abs(r["displacement_nodes"][str(top)]["dx"]) <= HEIGHT * unit


@pytest.mark.parametrize("curve,p,h", [(BILINEAR, 150e3, 60e3), (BILINEAR, 100e3, 60e3), (TRILINEAR, 100e3, 60e3)])
def test_a_stiff_column_on_a_yielding_hinge_turned_corotationally(curve, p, h):
    """The corotational correction follows the hinge too, read from the
    natural deformations: M(θ) = H·h·cos θ + P·h·sin θ, the top at h·sin θ."""
    doc, top = flagpole(p, h, curve=curve, method="COROTATIONAL")
    r = the_result(solve(stiff(doc)))
    assert r["solver_diagnostics"]["converged"] is True
    assert r["solver_diagnostics"]["analysis_method"] == "COROTATIONAL"
    assert not r["errors_and_warnings"]["errors"] and not r["errors_and_warnings"]["warnings"]
    lo, hi = 0.0, 1.0
    for _ in range(100):
        mid = 0.5 * (lo + hi)
        if moment(curve, mid) < h * HEIGHT * math.cos(mid) + p * HEIGHT * math.sin(mid):
            lo = mid
        else:
            hi = mid
    assert r["displacement_nodes"][str(top)]["dx"] == pytest.approx(HEIGHT * math.sin(lo), rel=1e-3)


def test_the_flagpoles_reach_their_load():
    """The flagpole of an HEB 300 on the bilinear hinge at 130 and 150 kN
    with 60 kN across: the independent P-delta model's 0.3293 and 0.58133 m,
    in m and in mm, in four and in eight members; statics of the state."""
    for p, expected in ((130e3, 0.3293), (150e3, 0.58133)):
        for segments in (4, 8):
            for unit, scale in (("m", 1.0), ("mm", 1e3)):
                doc, top = flagpole(p, 60e3, segments=segments)
                if unit == "mm":
                    doc = in_mm(doc)
                r = the_result(solve(doc))
                assert r["solver_diagnostics"]["converged"] is True, (p, segments, unit)
                assert not r["errors_and_warnings"]["errors"]
                sway = r["displacement_nodes"][str(top)]["dx"] / scale
                assert sway == pytest.approx(expected, rel=2e-4), (p, segments, unit)
                # The base takes H and H·h + P·Δ: P-delta's statics of the
                # swayed state (the top's drop, some 0.15 mm, is a term of
                # higher order).
                base = r["reaction_nodes"]["1"]["nodal_forces"]
                assert abs(base["fx"]) == pytest.approx(60e3, rel=1e-6)
                moment_base = abs(base["mz"]) / scale
                assert moment_base == pytest.approx(60e3 * HEIGHT + p * sway, rel=1e-5)


def test_the_portal_on_yielding_base_hinges_reaches_its_load():
    """HEB 300 columns, an IPE 400 beam, 4000 kN per column and 350 kN
    across: the independent model's 0.13301 m; the state balances."""
    doc, top = portal(4000e3, 350e3)
    r = the_result(solve(doc))
    assert r["solver_diagnostics"]["converged"] is True
    assert not r["errors_and_warnings"]["errors"]
    assert r["displacement_nodes"][str(top)]["dx"] == pytest.approx(0.13301, rel=2e-4)
    fx = sum(n["nodal_forces"]["fx"] for n in r["reaction_nodes"].values())
    fy = sum(n["nodal_forces"]["fy"] for n in r["reaction_nodes"].values())
    assert fx == pytest.approx(-350e3, rel=1e-6)
    assert fy == pytest.approx(8000e3, rel=1e-6)




@pytest.mark.parametrize("spring,p,h", [
    # k(M): 50,000 kN·m/rad to 100 kN·m, falling to 5,000 at 300 kN·m.
    ([[0.0, 50e6], [100e3, 50e6], [300e3, 5e6]], 100e3, 40e3),
    # 60,000 to 80 kN·m, 8,000 at 200, 500 at 260: the knee well passed.
    ([[0.0, 60e6], [80e3, 60e6], [200e3, 8e6], [260e3, 0.5e6]], 105.7e3, 60e3),
])
def test_a_rigid_column_on_a_softening_support_spring(spring, p, h):
    """The column pinned on a rotational support spring whose secant falls
    with its moment: converged where M = H·h + P·h·θ meets θ = M / k(M)."""
    doc, top = flagpole(p, h, base_spring=spring, method="P_DELTA")
    r = the_result(solve(stiff(doc)))
    assert r["solver_diagnostics"]["converged"] is True, r["errors_and_warnings"]
    assert not r["errors_and_warnings"]["errors"]
    def gap(m):
        return h * HEIGHT + p * HEIGHT * m / secant(spring, m) - m

    # The first moment where the load's moment is met, from H·h up.
    lo = h * HEIGHT
    while gap(lo + 100.0) > 0:
        lo += 100.0
    hi = lo + 100.0
    for _ in range(100):
        m = 0.5 * (lo + hi)
        if gap(m) > 0:
            lo = m
        else:
            hi = m
    theta = lo / secant(spring, lo)
    assert r["displacement_nodes"][str(top)]["dx"] == pytest.approx(HEIGHT * theta, rel=2e-3)
    assert abs(r["reaction_nodes"]["1"]["nodal_forces"]["mz"]) == pytest.approx(lo, rel=1e-4)


def test_a_stop_short_of_the_load_never_reads_as_the_full_load():
    """A limit just under the full load: the factor printed is cut, not
    rounded up to 1.0000."""
    # λ_limit = 200 / (H·h + P·h·0.004) just below 1, P·h past the 625
    # kN·m/rad that follow the knee (the knee is the limit).
    h = 20e3
    p = (200e3 / 0.99996 - h * HEIGHT) / (HEIGHT * 0.004)
    doc, _ = flagpole(p, h)
    kind, value = rigid_column(BILINEAR, p, h)
    assert kind == "limit" and value < 1.0
    r = the_result(solve(stiff(doc)))
    errors = r["errors_and_warnings"]["errors"]
    assert [e["code"] for e in errors] == ["second_order_instability"]
    assert "\u03bb = 1.0000" not in errors[0]["message"]
    assert reached(errors[0]["message"]) < 1.0


# k(M): 50,000 kN·m/rad to 100 kN·m, falling to 5,000 at 300 kN·m and held.
SNAPPING = [[0.0, 50e6], [100e3, 50e6], [300e3, 5e6]]


def flagpole_on_hinge_stiffness_curve(p, h, segments):
    """The HEB 300 flagpole whose base hinge's my follows SNAPPING, driven
    by its own moment, instead of a diagram."""
    doc, top = flagpole(p, h, segments=segments, method="P_DELTA")
    hinge = doc["model"]["member_hinges"][0]
    del hinge["moment_rotation_my"]
    hinge["stiffness_curve_my"] = {"depends_on": "My", "points": SNAPPING}
    return doc, top


@pytest.mark.parametrize("segments", [1, 4])
def test_a_hinge_stiffness_curve_is_followed_at_its_own_deformation(segments):
    """140 kN down and 56 kN across, 75 % of the path's limit: the
    independent P-delta model's 0.041707 m, the base balancing H·h + P·Δ."""
    doc, top = flagpole_on_hinge_stiffness_curve(140e3, 56e3, segments)
    r = the_result(solve(doc))
    assert r["solver_diagnostics"]["converged"] is True, r["errors_and_warnings"]
    assert not r["errors_and_warnings"]["errors"]
    sway = r["displacement_nodes"][str(top)]["dx"]
    assert sway == pytest.approx(0.041707, rel=1e-4)
    base = r["reaction_nodes"]["1"]["nodal_forces"]
    assert abs(base["mz"]) == pytest.approx(56e3 * HEIGHT + 140e3 * sway, rel=1e-5)


@pytest.mark.parametrize("level", [1.2, 1.3])
def test_a_hinge_stiffness_curve_past_its_first_maximum_stops_there(level):
    """The same flagpole under 1.2 and 1.3 times the loads of its path's
    first maximum: past the dip the curve's held 5,000 kN·m/rad carries
    the column up again to the full load, but the walk stops at the first
    maximum. The verdict judged the column with the hinge at its first
    stiffness wherever the state had taken it, and converged on the later
    branch."""
    doc, top = flagpole_on_hinge_stiffness_curve(140e3, 56e3, 4)
    limit = follow(frame_from_document(doc), loads_of(doc), target=10.0).lam_max
    for load in doc["analysis"]["load_cases"][0]["nodal_loads"]:
        load["magnitude"] *= level * limit
    r = the_result(solve(doc))
    errors = r["errors_and_warnings"]["errors"]
    assert r["solver_diagnostics"]["converged"] is False
    assert [e["code"] for e in errors] == ["second_order_instability"]
    assert (1 - 0.01) / level <= reached(errors[0]["message"]) <= 1 / level


def flagpole_combination(solve_loadcases):
    """The flagpole on BILINEAR with G 360.4 kN down and W 48.1 kN across as
    cases, and the combination 1.35 G + 1.5 W: past its path's limit."""
    doc, top = flagpole(360.4e3, 48.1e3, method="P_DELTA")
    doc["analysis"]["options"]["solve_loadcases"] = solve_loadcases
    down, across = doc["analysis"]["load_cases"][0]["nodal_loads"]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "G", "nodal_loads": [down]},
                                     {"id": 2, "name": "W", "nodal_loads": [across]}]
    doc["analysis"]["load_combinations"] = [{
        "id": 1, "name": "ULS", "check": "STR", "limit_state": "ULS",
        "load_case_factors": [{"load_case_id": 1, "factor": 1.35}, {"load_case_id": 2, "factor": 1.5}]}]
    return doc, top


def test_a_combination_past_its_limit_stops_there_however_it_is_started():
    """Its path peaks at 0.75 of the combination (independent model): from
    its cases' solutions as from the unloaded state, the walk stops below
    that with `second_order_instability`, never converged on the branch
    swayed against the wind."""
    reached_at = []
    for solve_loadcases in (True, False):
        doc, _ = flagpole_combination(solve_loadcases)
        out = solve(doc)
        r = out["results"]["loadcombinations"]["ULS"]
        errors = r["errors_and_warnings"]["errors"]
        assert r["solver_diagnostics"]["converged"] is False, solve_loadcases
        assert [e["code"] for e in errors] == ["second_order_instability"], solve_loadcases
        reached_at.append(reached(errors[0]["message"]))
        if solve_loadcases:
            assert out["results"]["loadcases"]["W"]["solver_diagnostics"]["converged"] is True
    assert reached_at[0] == reached_at[1]
    assert 0.74 <= reached_at[0] <= 0.75


@pytest.mark.parametrize("p,h", [(50e3, 57e3), (50e3, 57.2e3), (130e3, 56.5e3), (130e3, 57e3), (130e3, 58e3)])
def test_a_settled_hinge_gives_no_secant_warning(p, h):
    """The flagpole on BILINEAR settles on its diagram: no warning that a
    secant was left unsettled (the first reading of an iterate is not the
    state reported). At 50 kN and 57 kN: the independent 0.0371771 m."""
    doc, top = flagpole(p, h, method="P_DELTA")
    r = the_result(solve(doc))
    assert r["solver_diagnostics"]["converged"] is True
    assert not r["errors_and_warnings"]["errors"]
    assert not r["errors_and_warnings"]["warnings"]
    if (p, h) == (50e3, 57e3):
        assert r["displacement_nodes"][str(top)]["dx"] == pytest.approx(0.0371771, rel=1e-6)


def first_maximum_on_spring(spring, p, h):
    """λ(M) = M / (h·(H + P·M / k(M))) of a rigid column on a support curve:
    its first maximum, and whether a later branch still reaches the load."""
    def lam(m):
        return m / (HEIGHT * (h + p * m / secant(spring, m)))

    best, m = 0.0, 0.0
    while lam(m + 10.0) >= best:
        m += 10.0
        best = lam(m)
    lo, hi = m - 10.0, m + 10.0
    for _ in range(200):
        a, b = lo + (hi - lo) / 3, hi - (hi - lo) / 3
        if lam(a) < lam(b):
            lo = a
        else:
            hi = b
    recovers = any(lam(m + 1e3 * i) >= 1.0 for i in range(1, 10_000))
    return lam(0.5 * (lo + hi)), recovers


@pytest.mark.parametrize("p,h", [(960e3, 72e3), (900e3, 72e3), (930e3, 78e3), (960e3, 75e3), (990e3, 66e3),
                                 (80e3 + 180e3 / 7, 80e3), (80e3 + 540e3 / 7, 80e3)])
def test_a_path_that_passes_a_limit_and_recovers_stops_at_its_first_maximum(p, h):
    """A stiff column pinned on SNAPPING (it softens, then holds 5,000
    kN·m/rad, stiffer than P·h): its path peaks below the load, dips and
    rises to the full load on a later branch. Whichever way the load steps
    fall, the walk stops at the first maximum (960 kN and 72 kN: 0.8270)."""
    peak, recovers = first_maximum_on_spring(SNAPPING, p, h)
    assert peak < 1.0 and recovers
    if (p, h) == (960e3, 72e3):
        assert peak == pytest.approx(0.8270, abs=1e-4)
    doc, _ = flagpole(p, h, base_spring=SNAPPING, method="P_DELTA")
    r = the_result(solve(stiff(doc)))
    errors = r["errors_and_warnings"]["errors"]
    assert r["solver_diagnostics"]["converged"] is False
    assert [e["code"] for e in errors] == ["second_order_instability"], errors
    assert peak - 2e-3 <= reached(errors[0]["message"]) <= peak + 1e-4


# The bilinear hinge's secant k(M) as a support curve.
SECANT_FORM = [[0.0, 50e6], [200e3, 50e6], [230e3, 4.423e6], [260e3, 2.6e6], [300e3, 1.829e6],
               [350e3, 1.434e6], [400e3, 1.235e6], [500e3, 1.033e6]]


def flagpole_on_arm(strategy):
    """The HEB 300 flagpole pinned on SECANT_FORM, 200 kN down and 63 kN
    across at the end of a 0.5 m `Rigid` arm at its top."""
    doc, top = flagpole(200e3, 63e3, base_spring=SECANT_FORM, method="P_DELTA")
    doc["analysis"]["options"]["rigid_strategy"] = strategy
    arm = top + 1
    doc["model"]["nodes"].append({"id": arm, "X": 0.5, "Y": HEIGHT, "Z": 0})
    doc["model"]["members"].append({"id": top, "start_node_id": top, "end_node_id": arm, "rotation_angle": 0,
                                    "weight": 0, "member_type": "Rigid"})
    for load in doc["analysis"]["load_cases"][0]["nodal_loads"]:
        load["node"] = arm
    return doc


def test_a_flagpole_loaded_through_a_rigid_arm_has_one_verdict_under_both_strategies():
    """The HEB 300 flagpole pinned on SECANT_FORM, 200 kN down and 63 kN
    across at the end of a 0.5 m `Rigid` arm at its top: past its limit
    (a rigid column's λ(M) = M / (H·h + P·(0.5 + h·M/k(M))) peaks at
    0.6746), both strategies stop below it at the same load."""
    reached_at = []
    for strategy in ("LinearMpc", "RigidMember"):
        r = the_result(solve(flagpole_on_arm(strategy)))
        errors = r["errors_and_warnings"]["errors"]
        assert [e["code"] for e in errors] == ["second_order_instability"], (strategy, errors)
        reached_at.append(reached(errors[0]["message"]))
    assert abs(reached_at[0] - reached_at[1]) <= 2e-3
    assert 0.65 <= min(reached_at) and max(reached_at) <= 0.6746


# A beam-end hinge about z, stated in kN·m: 40,000 kN·m/rad to 160 kN·m,
# then 870 kN·m/rad to 200 kN·m.
BEAM_END = [[0.0, 0.0], [0.004, 160e3], [0.05, 200e3]]


def portal_with_beam_hinges(p, beam_node_load, h):
    """The portal on fixed bases, the beam yielding at both its ends on
    BEAM_END; P down on each column top, `beam_node_load` down on each of
    the beam's inner nodes (1.5 m apart), H along X at the left top."""
    doc, top = portal(p, h, method="P_DELTA")
    members = doc["model"]["members"]
    for m in members:
        m.pop("start_hinge", None)
    beam = [m for m in members if doc["model"]["nodes"][m["start_node_id"] - 1]["Y"] == HEIGHT
            and doc["model"]["nodes"][m["end_node_id"] - 1]["Y"] == HEIGHT]
    beam[0]["start_hinge"] = 1
    beam[-1]["end_hinge"] = 1
    doc["model"]["member_hinges"] = [{"id": 1, "hinge_type": "semi-rigid",
                                      "moment_rotation_mz": {"points": BEAM_END}}]
    loads = doc["analysis"]["load_cases"][0]["nodal_loads"]
    for m in beam[1:]:
        loads.append(force(len(loads) + 1, m["start_node_id"], beam_node_load, [0, -1, 0]))
    return doc


def test_a_portal_whose_beam_hinges_yield_past_its_limit_stops_below_it():
    """11,340 kN on each column, 340.2 kN/m on the beam (at its inner
    nodes) and 170 kN across: once the beam's ends yield, the columns stand
    just short of their critical load and the path creeps towards its
    maximum (0.919 of the load) over metres of sway, its tangent
    definite all the way. The walk stops below the maximum the independent
    path model finds, with its reactions carrying the load it reached."""
    doc = portal_with_beam_hinges(11340e3, 340.2e3 * 1.5, 170e3)
    path = follow(frame_from_document(doc), loads_of(doc, case="push"), target=10.0)
    assert path.lam_max == pytest.approx(0.919, abs=1e-3)
    out = solve(doc)
    assert not out["results"].get("load_case_failures"), out["results"]["load_case_failures"]
    r = the_result(out)
    errors = r["errors_and_warnings"]["errors"]
    assert r["solver_diagnostics"]["converged"] is False
    assert [e["code"] for e in errors] == ["second_order_instability"], errors
    lam = reached(errors[0]["message"])
    assert (1 - 1e-2) * path.lam_max <= lam <= path.lam_max * (1 + 1e-5)
    # The reported state balances λ times the load (λ cut to 4 decimals).
    down = 2 * 11340e3 + 3 * 340.2e3 * 1.5
    fx = sum(n["nodal_forces"]["fx"] for n in r["reaction_nodes"].values())
    fy = sum(n["nodal_forces"]["fy"] for n in r["reaction_nodes"].values())
    assert lam <= -fx / 170e3 <= lam + 1e-4
    assert lam <= fy / down <= lam + 1e-4


# k(Fy) of a pinned base: 60,000 kN·m/rad to 1,000 kN, falling to 10,000 at
# 3,000 kN and held.
DRIVEN_BY_FY = [[0.0, 60e6], [1000e3, 60e6], [3000e3, 10e6]]


def portal_on_driven_base_curves(p, h):
    """The portal of HEB 300 columns, pinned at both bases on a rotational
    support curve driven by the vertical reaction Fy; P down on each column
    top, H across at the left one."""
    doc, _ = portal(p, h, method="P_DELTA")
    model = doc["model"]
    for m in model["members"]:
        m.pop("start_hinge", None)
    model["member_hinges"] = []
    model["nodal_supports"][0] = {"id": 1, **free_but({"X", "Y", "Z", "RX", "RY"}, ("RZ", {
        "condition_type": "Spring", "stiffness_curve": {"depends_on": "Fy", "points": DRIVEN_BY_FY}}))}
    return doc


def scaled_loads(doc, factor):
    doc = json.loads(json.dumps(doc))
    for load in doc["analysis"]["load_cases"][0]["nodal_loads"]:
        load["magnitude"] *= factor
    return doc


@pytest.mark.parametrize("level", [0.75, 0.9, 1.1, 1.2])
def test_a_portal_on_base_curves_driven_by_another_component_follows_its_path(level):
    """As the portal sways, the leeward base takes more of the load and the
    windward less: each base spring follows its own Fy, read at the state
    itself (not at the reactions of the last accepted state), so its path
    rises to 7.49 times 2,000 kN and 60 kN, where the sway is 1.7 times the
    columns' height. Below that limit the walk reaches the independent path
    model's state; above it, it stops within 1 % below the limit."""
    base = portal_on_driven_base_curves(2000e3, 60e3)
    frame = frame_from_document(base)
    loads = loads_of(base, case="push")
    lam_max = follow(frame, loads, target=10.0).lam_max
    assert lam_max == pytest.approx(7.4906, abs=1e-3)
    doc = scaled_loads(base, level * lam_max)
    r = the_result(solve(doc))
    errors = r["errors_and_warnings"]["errors"]
    if level < 1.0:
        assert r["solver_diagnostics"]["converged"] is True, errors
        assert not errors
        reference = follow(frame, {k: v * level * lam_max for k, v in loads.items()}, target=1.0)
        expected = reference.displacements(reference.state)
        scale = max(abs(v) for (n, k), v in expected.items() if k == 0)
        for (node, k), value in expected.items():
            got = r["displacement_nodes"][str(node)]["dx" if k == 0 else "dy" if k == 1 else "rz"]
            assert abs(got - value) <= 1e-4 * (scale if k < 2 else max(abs(v) for (_, c), v in expected.items()
                                                                          if c == 2))
    else:
        assert r["solver_diagnostics"]["converged"] is False
        assert [e["code"] for e in errors] == ["second_order_instability"], errors
        limit = 1.0 / level
        assert limit * (1 - 1e-2) <= reached(errors[0]["message"]) <= limit * (1 + 1e-5)


def reached_state(doc, factor=None):
    """The path's first maximum of the document's loads (independent model),
    and the document with its loads scaled to `factor` of that maximum
    (as it is when None)."""
    path = follow(frame_from_document(doc), loads_of(doc, case="push"), target=10.0)
    assert path.lam_max is not None
    if factor is None:
        return path.lam_max, doc
    doc = copy.deepcopy(doc)
    for load in doc["analysis"]["load_cases"][0]["nodal_loads"]:
        load["magnitude"] *= factor * path.lam_max
    return 1.0 / factor, doc


STOPS = [
    # what, the document, its loads scaled to this share of its limit (None: as given)
    ("flagpole on the bilinear hinge", lambda: flagpole(260e3, 60e3, method="P_DELTA")[0], 1.1),
    ("flagpole on a softening support curve", lambda: flagpole(140e3, 56e3, base_spring=SNAPPING,
                                                               method="P_DELTA")[0], 1.1),
    ("braced portal, 10,337 kN and 155 kN", lambda: portal(10337e3, 155e3, method="P_DELTA", braces=True)[0], None),
    ("braced portal at 1.1 of its limit", lambda: portal(4000e3, 150e3, method="P_DELTA", braces=True)[0], 1.1),
    ("flagpole through a rigid arm, LinearMpc", lambda: flagpole_on_arm("LinearMpc"), 1.03),
]


@pytest.mark.parametrize("what,build,factor", STOPS, ids=[s[0] for s in STOPS])
def test_a_walk_stopped_at_a_limit_reports_the_state_it_accepted_last(what, build, factor):
    """Past the limit of its path the walk stops with
    `second_order_instability` within 1 % below that limit (never above),
    and the state it reports is the last one it accepted: its reactions
    carry the load reached, across as down, moments included (each
    member's N·Δv is what P-delta leaves of them). The braced portal of
    10,337 kN per column peaks at 0.9701; it was reported at 0.9914 with
    0.838 of the load across in its reactions, and at 1.1 of its limit it
    failed with a generic step failure, as the flagpole through a rigid
    arm under `LinearMpc` did once the walk put back the whole state of a
    failed step (before that it stopped at 0.95, short of its limit)."""
    limit, doc = reached_state(build(), factor)
    r = the_result(solve(doc))
    errors = r["errors_and_warnings"]["errors"]
    assert r["solver_diagnostics"]["converged"] is False
    assert [e["code"] for e in errors] == ["second_order_instability"], errors
    lam = reached(errors[0]["message"])
    nodal = {(int(n), k): d[c] for n, d in r["displacement_nodes"].items() for k, c in enumerate(("dx", "dy", "rz"))}
    reactions = {n: v["nodal_forces"] for n, v in r["reaction_nodes"].items()}
    off = statics_off(doc, loads_of(doc, case="push"), nodal, reactions, lam)
    assert off is None, off
    assert (1 - 1e-2) * limit <= lam <= limit * (1 + 1e-5)
