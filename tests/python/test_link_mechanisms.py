"""A mechanism among links comes back per case, never as an exception, and
each rigid strategy returns what the other does: a load that leaves the
mechanism alone solves (`converged`, no error) under both, one that moves
it is flagged `singular_model` under both."""

import json

import keld_calculations as kc
import pytest

STRATEGIES = ("LinearMpc", "RigidMember")
IPE300 = {"area": 5.381e-3, "i_y": 8.356e-5, "i_z": 6.038e-6, "j": 2.012e-7}
PIN = {"RX": {"condition_type": "Free"}, "RY": {"condition_type": "Free"}, "RZ": {"condition_type": "Free"}}


def document(nodes, members, supports, loads, strategy, hinges=(), combination=True, options=None):
    """Nodes (id, X, Y, Z, support or None), members (id, a, b, type,
    extra), loads per case: lists of (node, kN, direction)."""
    return {
        "settings": {"general_info": {"project_name": "mechanisms", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": [{"id": i, "X": x, "Y": y, "Z": z, **({"nodal_support": s} if s else {})}
                      for i, x, y, z, s in nodes],
            "members": [{"id": i, "start_node_id": a, "end_node_id": b, "rotation_angle": 0, "weight": 0,
                         "member_type": t, **({"section": 1} if t != "Rigid" else {}), **extra}
                        for i, a, b, t, extra in members],
            "member_sets": [],
            "member_hinges": list(hinges),
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6, "g_mod": 81e6, "density": 7850,
                           "yield_stress": 355e3}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, **IPE300}],
            "nodal_supports": supports,
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy, **(options or {})},
            "load_cases": [{"id": k, "name": name, "nodal_loads": [
                {"id": j, "node": n, "magnitude": p, "direction": d, "load_type": "force"}
                for j, (n, p, d) in enumerate(case, 1)]} for k, (name, case) in enumerate(loads.items(), 1)],
            "load_combinations": [{"id": 1, "name": "C", "check": "STR", "load_case_factors": [
                {"load_case_id": k, "factor": 1.5} for k in range(1, len(loads) + 1)]}] if combination else [],
        },
    }


def pinned_link_beside_a_floating_beam(strategy, along=-1, **kw):
    # A 2 m link pinned at node 1, pushed down along itself at node 2
    # (`along` 1: pulled up); a beam 3-4 beside it that nothing holds and
    # nothing loads.
    return document([(1, 0, 0, 0, 1), (2, 0, 2, 0, None), (3, 3, 0, 0, None), (4, 5, 0, 0, None)],
                    [(1, 1, 2, "Rigid", {}), (2, 3, 4, "Normal", {})], [{"id": 1, **PIN}],
                    {"P": [(2, 10, [0, along, 0])], "Q": [(2, 5, [0, along, 0])]}, strategy, **kw)


def pulled_link_beside_a_floating_beam(strategy, **kw):
    return pinned_link_beside_a_floating_beam(strategy, along=1, **kw)


def leaning_chain(strategy, across=0.0, **kw):
    # Two 2 m links up Y in a chain on a pinned foot (node 1), a ball at the
    # chain's top (all three turns freed about global axes), its top node 3
    # tied by a truss to the top of a 4 m IPE 300 cantilever at X = 3, 1000
    # kN down the chain and 10 kN across the cantilever's top: nothing holds
    # the chain's spin about its own axis, which no load turns.
    ball = {"id": 1, "hinge_type": "ball", "rotation_axes": "Global", "rotational_release_mx": 0,
            "rotational_release_my": 0, "rotational_release_mz": 0}
    loads = {"HP": [(4, 10, [1, 0, 0]), (3, 1000, [0, -1, 0])]}
    if across:
        loads["T"] = [(3, across, [0, 0, 1])]
    return document([(1, 0, 0, 0, 1), (2, 0, 2, 0, None), (3, 0, 4, 0, 2), (4, 3, 4, 0, 2), (5, 3, 0, 0, 3)],
                    [(1, 1, 2, "Rigid", {}), (2, 2, 3, "Rigid", {"end_hinge": 1}), (3, 3, 4, "Truss", {}),
                     (4, 5, 4, "Normal", {})],
                    [{"id": 1, **PIN}, {"id": 2, "X": {"condition_type": "Free"}, "Y": {"condition_type": "Free"},
                                        **PIN}, {"id": 3}],
                    loads, strategy, hinges=[ball], **kw)


def verdicts(doc):
    """(name, error codes, converged) of every case and combination."""
    r = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]
    return {name: ([e["code"] for e in c["errors_and_warnings"]["errors"]], c["solver_diagnostics"]["converged"])
            for kind in ("loadcases", "loadcombinations") for name, c in r[kind].items()}


ORDERS = {"first order": None, "P-delta": {"order": "Nonlinear", "nonlinear_method": "P_DELTA"}}


# The chain's P-delta is left to the tests of leaning chains in second order.
# In P-delta the pinned link pushed along itself, whose top nothing holds, is
# an inverted pendulum: its compression N gives its lean the stiffness −N·L
# about the pin, which nothing elastic offsets, so the upright state is no
# stable equilibrium and `second_order_instability` is the answer (the
# floating beam, a mechanism too, is left alone by the load). `RigidMember`
# hid it behind a shift of 1e-8 of the stand-in's stiffness, and `LinearMpc`
# dropped the link's lean with the turns nothing stiffens in first order;
# both converged. Pulled along itself it hangs, N·L > 0, and solves.
@pytest.mark.parametrize("model, order, verdict", [
    (pinned_link_beside_a_floating_beam, "first order", ([], True)),
    (pulled_link_beside_a_floating_beam, "first order", ([], True)),
    (pinned_link_beside_a_floating_beam, "P-delta", (["second_order_instability"], False)),
    (pulled_link_beside_a_floating_beam, "P-delta", ([], True)),
    (leaning_chain, "first order", ([], True))])
def test_a_mechanism_the_load_leaves_alone_is_judged_alike_under_both_strategies(model, order, verdict):
    for strategy in STRATEGIES:
        got = verdicts(model(strategy, options=ORDERS[order]))
        assert got and all(v == verdict for v in got.values()), (strategy, got)


def test_the_pinned_link_carries_its_load_to_its_pin_under_both_strategies():
    for strategy in STRATEGIES:
        r = json.loads(kc.calculate_from_json(json.dumps(pinned_link_beside_a_floating_beam(strategy))))["results"]
        assert r["loadcombinations"]["C"]["reaction_nodes"]["1"]["nodal_forces"]["fy"] == pytest.approx(22.5, rel=1e-9)
        for case in r["loadcases"].values():
            assert all(abs(d[k]) < 1e-9 for d in case["displacement_nodes"].values() for k in ("dx", "dz")), strategy
