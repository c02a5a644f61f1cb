"""A pin in a rigid arm: a `Rigid` link with a hinge is a very stiff member
with that hinge under both rigid strategies, so every analysis gives one
answer whichever strategy the document sets.

The arm: an IPE 300 cantilever 4 m along X, fixed at node 1; a 1 m link
from its tip (node 2) to node 3, pinned about its two transverse axes at
its end (node 3) or at its start (node 2); an IPE 300 beam 4 m on to a
roller at node 4 (held along Y and Z), 10 kN/m down on the beam. Statics:
pinned at its end, the beam is simply supported, 20 kN at the roller and
20 kN over 5 m, 100 kN·m, at the base; pinned at its start, link and beam
are one 5 m beam on the pin and the roller carrying 40 kN 3 m from the pin,
24 kN at the roller and 16 kN over 4 m, 64 kN·m, at the base.

A stand-in is stiff, not rigid: it moves results by some 1e-8 of their
size, so statics is met within 1e-6; the strategies agree within 1e-5,
the eigen values included (a link without a hinge is a stand-in under one
strategy and exact under the other)."""

import json
import math

import keld_calculations as kc
import pytest

STRATEGIES = ("RigidMember", "LinearMpc")
IPE300 = {"area": 5.381e-3, "i_y": 8.356e-5, "i_z": 6.038e-6, "j": 2.012e-7}
ROLLER = {"X": {"condition_type": "Free"}, "RX": {"condition_type": "Free"},
          "RY": {"condition_type": "Free"}, "RZ": {"condition_type": "Free"}}


def document(nodes, members, hinges=(), strategy="LinearMpc", loads=None, supports=None, masses=(), options=None,
             analyses=None):
    """Nodes (id, X, Y, Z, support id or None) in m, members (id, a, b, type,
    extra keys), kN and kPa."""
    return {
        "settings": {"general_info": {"project_name": "hinged links", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": [{"id": i, "X": x, "Y": y, "Z": z, **({"nodal_support": s} if s else {})}
                      for i, x, y, z, s in nodes],
            "members": [{"id": i, "start_node_id": a, "end_node_id": b, "rotation_angle": 90 if t == "Normal" else 0,
                         "weight": 0, "member_type": t, **({"section": 1} if t != "Rigid" else {}), **extra}
                        for i, a, b, t, extra in members],
            "member_sets": [],
            "member_hinges": list(hinges),
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6, "g_mod": 81e6, "density": 7850,
                           "yield_stress": 355e3}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, **IPE300}],
            "nodal_supports": supports or [{"id": 1}],
            "nodal_masses": [{"node": n, "mass": m} for n, m in masses],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy, **(options or {})},
            "load_cases": [{"id": 1, "name": "Q", **(loads or {})}],
            **(analyses or {}),
        },
    }


PIN = {"id": 1, "hinge_type": "Pinned", "rotational_release_my": 0, "rotational_release_mz": 0}


def arm(pin, strategy, hinge=PIN, axial=0.0, split=False, **kwargs):
    """The arm, the link's hinge at its `pin` end ("end" or "start"); `axial`
    kN pushing the roller along -X. `split`: the link in two halves at node
    5, the hinge on the half at the pinned end and the other half without
    one, which LinearMpc eliminates (statics is the same)."""
    loads = {"distributed_loads": [{"id": 1, "member": 3, "magnitude": 10, "end_magnitude": 10,
                                    "direction": [0, -1, 0], "start_frac": 0, "end_frac": 1}]}
    if axial:
        loads["nodal_loads"] = [{"id": 1, "node": 4, "magnitude": axial, "direction": [-1, 0, 0],
                                 "load_type": "force"}]
    nodes = [(1, 0, 0, 0, 1), (2, 4, 0, 0, None), (3, 5, 0, 0, None), (4, 9, 0, 0, 2)]
    members = [(1, 1, 2, "Normal", {}), (3, 3, 4, "Normal", {})]
    hinged = {f"{pin}_hinge": 1}
    if not split:
        members.append((2, 2, 3, "Rigid", hinged))
    else:
        nodes.append((5, 4.5, 0, 0, None))
        members += [(2, 2, 5, "Rigid", hinged if pin == "start" else {}),
                    (4, 5, 3, "Rigid", hinged if pin == "end" else {})]
    return document(nodes, members, hinges=[hinge], strategy=strategy, loads=loads,
                    supports=[{"id": 1}, {"id": 2, **ROLLER}], **kwargs)


def solved(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]


def codes(result):
    """The warning codes of a load case, or of an eigen analysis."""
    warnings = result["errors_and_warnings"]["warnings"] if "errors_and_warnings" in result else result["warnings"]
    return [w["code"] for w in warnings]


def reactions(case):
    nodes = case["reaction_nodes"]
    return nodes["4"]["nodal_forces"]["fy"], nodes["1"]["nodal_forces"]["mz"]


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("split", [False, True], ids=["one link", "two links"])
@pytest.mark.parametrize("pin, roller, base", [("end", 20.0, 100.0), ("start", 24.0, 64.0)])
def test_a_pinned_arm_meets_statics_under_either_strategy(strategy, split, pin, roller, base):
    case = solved(arm(pin, strategy, split=split))["loadcases"]["Q"]
    fy, mz = reactions(case)
    assert fy == pytest.approx(roller, rel=1e-6)
    assert mz == pytest.approx(base, rel=1e-6)
    total = sum(n["nodal_forces"]["fy"] for n in case["reaction_nodes"].values())
    assert total == pytest.approx(40.0, rel=1e-6)
    # The pin's own turn is no bending of the stand-in.
    assert "rigid_stand_ins_not_rigid" not in codes(case)


def eigen_analyses():
    return {"modal": {"num_modes": 3, "tolerance": 1e-10},
            "buckling": {"num_modes": 2, "reference": {"LoadCase": 1}, "tolerance": 1e-10},
            "seismic": {"method": "MODAL_RESPONSE_SPECTRUM", "num_modes": 3, "directions": ["Y", "Z"],
                        "spectrum_x": {"CustomPoints": {"points": [[0, 2.0], [4, 2.0]]}},
                        "tolerance": 1e-10}}


def every_analysis(pin, strategy, hinge, split):
    """The figures of every analysis of the arm: first order, P-delta and
    corotational with 20 kN along the arm (the case buckles at 2.1 times its
    load), the modes with 500 kg at the pin, the buckling factors of that
    case and the seismic base shears and base moment."""
    linear = solved(arm(pin, strategy, hinge, split=split))["loadcases"]["Q"]
    second = {method: solved(arm(pin, strategy, hinge, axial=20.0, split=split,
                                 options={"order": "Nonlinear", "nonlinear_method": method}))["loadcases"]["Q"]
              for method in ("P_DELTA", "COROTATIONAL")}
    eigen = solved(arm(pin, strategy, hinge, axial=20.0, split=split, masses=[(3, 500.0)],
                       analyses=eigen_analyses()))
    assert all(case["solver_diagnostics"]["converged"] for case in second.values())
    mrsa = eigen["seismic"]["modal_response_spectrum"]
    return {
        "linear": reactions(linear),
        "pdelta": reactions(second["P_DELTA"]),
        "corotational": reactions(second["COROTATIONAL"]),
        "periods": [m["period"] for m in eigen["modal"]["modes"]],
        "factors": [m["critical_load_factor"] for m in eigen["buckling"]["modes"]],
        "base shears": [d["base_shear"] for d in mrsa["per_direction"]],
        "seismic base moment": (mrsa["combined"]["reaction_nodes"]["1"]["nodal_forces"]["mz"],),
    }


SPRING = {"id": 1, "hinge_type": "Semi-rigid", "rotational_release_my": 2000, "rotational_release_mz": 2000}


@pytest.mark.parametrize("pin", ["end", "start"])
@pytest.mark.parametrize("hinge", [PIN, SPRING], ids=["pin", "spring"])
@pytest.mark.parametrize("split", [False, True], ids=["one link", "two links"])
def test_every_analysis_gives_one_answer_under_both_strategies(pin, hinge, split):
    # Split, LinearMpc eliminates the half without a hinge: its solves and
    # eigen analyses run on the reduced system, the stand-in among members,
    # and that half's own stand-in under RigidMember moves the eigen values
    # by some 5e-7.
    stiff, exact = (every_analysis(pin, s, hinge, split) for s in STRATEGIES)
    for figure, values in stiff.items():
        assert exact[figure] == pytest.approx(values, rel=1e-5), figure
    # P-delta is not first order again: the 20 kN over the arm's sag moves
    # the base moment by some 2 %.
    assert abs(stiff["pdelta"][1] - stiff["linear"][1]) > 1e-3 * abs(stiff["linear"][1])


def test_a_hinge_changes_the_answer_of_linear_mpc():
    # A hinge that releases nothing leaves the link whole and exact: the arm
    # is then a propped cantilever; the pin and the spring each give their own.
    held = {"id": 1, "hinge_type": "Rigid"}
    base = {name: reactions(solved(arm("end", "LinearMpc", hinge))["loadcases"]["Q"])[1]
            for name, hinge in (("held", held), ("spring", SPRING), ("pin", PIN))}
    assert base["pin"] == pytest.approx(100.0, rel=1e-6)
    assert base["held"] < base["spring"] < base["pin"]


HEB300 = {"area": 1.491e-2, "i_y": 2.517e-4, "i_z": 8.563e-5, "j": 1.851e-6}
BALL = {"id": 1, "hinge_type": "Pinned", "rotational_release_mx": 0, "rotational_release_my": 0,
        "rotational_release_mz": 0}


def star_floor(strategy, hinge=BALL):
    """One storey of 2 × 2 bays of 6 m: HEB 300 columns 3.5 m high fixed at
    their feet, IPE 300 beams under 30 kN/m, 4 t at every floor node, the
    floor tied by a star of links from a node near its centre to every
    column top, each link pinned at the column top by `hinge` (None: no
    hinge)."""
    plan = [(6.0 * i, 6.0 * k) for i in range(3) for k in range(3)]
    nodes = [(1 + j, x, 0.0, z, 1) for j, (x, z) in enumerate(plan)]
    nodes += [(10 + j, x, 3.5, z, None) for j, (x, z) in enumerate(plan)]
    nodes.append((19, 6.3, 3.5, 6.1, None))
    members = [(1 + j, 1 + j, 10 + j, "Normal", {"rotation_angle": 0, "section": 2}) for j in range(9)]
    top = {(x, z): 10 + j for j, (x, z) in enumerate(plan)}
    beams = [(top[(x, z)], top[(x + 6.0, z)]) for (x, z) in plan if x < 12.0]
    beams += [(top[(x, z)], top[(x, z + 6.0)]) for (x, z) in plan if z < 12.0]
    members += [(20 + j, a, b, "Normal", {}) for j, (a, b) in enumerate(beams)]
    members += [(40 + j, 19, 10 + j, "Rigid", {"end_hinge": 1} if hinge else {}) for j in range(9)]
    loads = {"distributed_loads": [{"id": j + 1, "member": 20 + j, "magnitude": 30, "end_magnitude": 30,
                                    "direction": [0, -1, 0], "start_frac": 0, "end_frac": 1}
                                   for j in range(len(beams))]}
    doc = document(nodes, members, hinges=[hinge] if hinge else [], strategy=strategy, loads=loads,
                   masses=[(10 + j, 4000.0) for j in range(9)],
                   analyses={"modal": {"num_modes": 4, "tolerance": 1e-10}})
    doc["model"]["sections"].append({"id": 2, "name": "HEB 300", "material": 1, **HEB300})
    return doc


def corner_moment(result):
    """The moment at the corner end of the edge beam from node 10 along X."""
    start = result["loadcases"]["Q"]["member_results"]["20"]["local_start_forces"]
    return max(abs(start["my"]), abs(start["mz"]))


def test_a_star_floor_pinned_at_the_column_tops_keeps_its_frame_action_under_both_strategies():
    stiff, exact = (solved(star_floor(s)) for s in STRATEGIES)
    assert corner_moment(exact) == pytest.approx(corner_moment(stiff), rel=1e-6)
    periods = [[m["period"] for m in r["modal"]["modes"]] for r in (stiff, exact)]
    assert periods[1] == pytest.approx(periods[0], rel=1e-6)
    for r in (stiff, exact):
        reactions = r["loadcases"]["Q"]["reaction_nodes"].values()
        assert sum(n["nodal_forces"]["fy"] for n in reactions) == pytest.approx(12 * 6.0 * 30.0, rel=1e-6)
    # The columns' tops turn: the beams are not clamped (wL²/12 = 90 kN·m,
    # as links without hinges make them under either strategy).
    clamped = corner_moment(solved(star_floor("LinearMpc", hinge=None)))
    assert clamped == pytest.approx(90.0, rel=1e-6)
    assert corner_moment(exact) < 0.9 * clamped


def tip_link(pin, strategy):
    """The cantilever with only the link beyond its tip, 10 kN down at the
    link's far end (node 3), which no other member reaches; the link pinned
    at its `pin` end."""
    loads = {"nodal_loads": [{"id": 1, "node": 3, "magnitude": 10, "direction": [0, -1, 0], "load_type": "force"}]}
    return document([(1, 0, 0, 0, 1), (2, 4, 0, 0, None), (3, 5, 0, 0, None)],
                    [(1, 1, 2, "Normal", {}), (2, 2, 3, "Rigid", {f"{pin}_hinge": 1})],
                    hinges=[PIN], strategy=strategy, loads=loads)


def errors(case):
    return [e["code"] for e in case["errors_and_warnings"]["errors"]]


def test_a_link_pinned_where_nothing_else_holds_it_is_judged_alike_under_both_strategies():
    for strategy in STRATEGIES:
        # Pinned at its far end, the link still carries the load to the tip:
        # the far node's turn, which nothing stiffens, is held.
        far = solved(tip_link("end", strategy))["loadcases"]["Q"]
        assert far["solver_diagnostics"]["converged"] and errors(far) == [], strategy
        assert far["reaction_nodes"]["1"]["nodal_forces"]["mz"] == pytest.approx(50.0, rel=1e-6), strategy
        # Pinned at the tip, the link swings about the pin: a mechanism,
        # reported as one.
        near = solved(tip_link("start", strategy))["loadcases"]["Q"]
        assert errors(near) == ["singular_model"], strategy
        assert not near["solver_diagnostics"]["converged"], strategy
        # So is the arm with its link pinned at both ends: link and beam swing
        # about the cantilever's tip and the roller.
        both = arm("end", strategy)
        [link] = [m for m in both["model"]["members"] if m["member_type"] == "Rigid"]
        link["start_hinge"] = 1
        assert errors(solved(both)["loadcases"]["Q"]) == ["singular_model"], strategy


MZ_FREE = {"id": 1, "hinge_type": "Pinned", "rotational_release_mz": 0}


def skewed_release(roll, strategy, **kwargs):
    """A 4 m IPE 300 cantilever up Y (node 1 fixed, its top node 2) with
    only a 1 m link along X beyond its top, the link's end hinge freeing its
    turn about its local z alone, the link rolled by `roll` degrees: at 30
    the free turn of the far node (3), which no other member reaches, lies
    along no global axis. 10 kN along X at the top, 20 kN down and 1000 kg
    at node 3 (the case buckles at 3.07 times its load)."""
    loads = {"nodal_loads": [{"id": 1, "node": 2, "magnitude": 10, "direction": [1, 0, 0], "load_type": "force"},
                             {"id": 2, "node": 3, "magnitude": 20, "direction": [0, -1, 0], "load_type": "force"}]}
    return document([(1, 0, 0, 0, 1), (2, 0, 4, 0, None), (3, 1, 4, 0, None)],
                    [(1, 1, 2, "Normal", {"rotation_angle": 0}),
                     (2, 2, 3, "Rigid", {"end_hinge": 1, "rotation_angle": roll})],
                    hinges=[MZ_FREE], strategy=strategy, loads=loads, masses=[(3, 1000.0)], **kwargs)


def skewed_figures(roll, strategy):
    """Node 3's displacements and the base reactions in first order, P-delta
    and corotational; the periods and the buckling factors."""
    figures = {}
    for order, options in [("linear", {}),
                           ("pdelta", {"order": "Nonlinear", "nonlinear_method": "P_DELTA"}),
                           ("corotational", {"order": "Nonlinear", "nonlinear_method": "COROTATIONAL"})]:
        case = solved(skewed_release(roll, strategy, options=options))["loadcases"]["Q"]
        assert case["solver_diagnostics"]["converged"] and errors(case) == [], (order, roll, strategy)
        d = case["displacement_nodes"]["3"]
        base = case["reaction_nodes"]["1"]["nodal_forces"]
        figures[order] = [d[k] for k in ("dx", "dy", "dz")] + [base[k] for k in ("fx", "fy", "fz", "mx", "my", "mz")]
    eigen = solved(skewed_release(roll, strategy, analyses={
        "modal": {"num_modes": 3}, "buckling": {"num_modes": 2, "reference": {"LoadCase": 1}}}))
    figures["periods"] = [m["period"] for m in eigen["modal"]["modes"]]
    figures["factors"] = [m["critical_load_factor"] for m in eigen["buckling"]["modes"]]
    return figures


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_a_free_turn_skewed_to_the_global_axes_is_held_in_every_analysis(strategy):
    # Nothing works on the far node's free turn, so the roll that sets its
    # axis changes no figure: at 0 and 90 degrees that turn is a global
    # rotation the engine holds, at 30 it is none.
    square, upright, skewed = (skewed_figures(roll, strategy) for roll in (0, 90, 30))
    for figure, values in square.items():
        assert upright[figure] == pytest.approx(values, rel=1e-5, abs=1e-6 * max(map(abs, values))), figure
        assert skewed[figure] == pytest.approx(values, rel=1e-5, abs=1e-6 * max(map(abs, values))), figure
    # Statics: the base carries the loads over their levers.
    assert square["linear"][3:6] == pytest.approx([-10.0, 20.0, 0.0], abs=1e-6)
    assert square["linear"][8] == pytest.approx(10.0 * 4 + 20.0 * 1, rel=1e-6)
    # Three translational modes of the 1000 kg, and a factor above 1.
    assert len(square["periods"]) == 3 and square["factors"][0] > 1.0


# A moment on the far node's free turn is no load the structure can carry:
# each case says so (`singular_model`, naming the node), in first and second
# order, under both strategies, whatever the roll. About a global axis (roll
# 0) it failed the whole calculation with "Stiffness matrix is singular";
# about a skewed one P-delta stopped as an instability. A moment the link
# holds (about its own axis) is carried.
@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("order", ["linear", "pdelta", "corotational"])
@pytest.mark.parametrize("roll, moment, mechanism", [
    (0, [0, 0, 1], True),
    (30, [0, -0.5, math.sqrt(3) / 2], True),  # the free turn itself
    (30, [0, 0, 1], True),  # a share in it
    (30, [1, 0, 0], False),  # along the link
])
def test_a_moment_on_a_free_turn_is_a_mechanism_of_its_case(strategy, order, roll, moment, mechanism):
    options = {"linear": {}, "pdelta": {"order": "Nonlinear", "nonlinear_method": "P_DELTA"},
               "corotational": {"order": "Nonlinear", "nonlinear_method": "COROTATIONAL"}}[order]
    doc = skewed_release(roll, strategy, options=options)
    doc["analysis"]["load_cases"][0]["nodal_moments"] = [
        {"id": 1, "node": 3, "magnitude": 5, "direction": moment, "load_type": "moment"}]
    case = solved(doc)["loadcases"]["Q"]
    if mechanism:
        assert errors(case) == ["singular_model"] and not case["solver_diagnostics"]["converged"]
        assert "at node 3 acts about an axis of its turn" in case["errors_and_warnings"]["errors"][0]["message"]
    else:
        assert errors(case) == [] and case["solver_diagnostics"]["converged"]
