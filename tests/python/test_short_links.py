"""A rigid link as short as 1 mm between 10 m members solves under
RigidMember as a long one does: first order, modes and buckling against
the closed form and against LinearMpc's exact link, in m and in mm."""

import json
import math

import keld_calculations as kc
import pytest

E = 210e6  # kN/m²
I = 1e-4  # m⁴, about both axes
MASS = 1000.0  # kg at the tip
LOADS = {"fy": 1.0, "fz": 2.0, "fx": -3.0}  # kN at the tip


def cantilever(strategy, link, unit):
    """Two 10 m members along X joined by a `link` m long rigid link, fixed
    at X = 0, the mass and the loads at the tip; coordinates and section in
    `unit`, forces in kN, moduli in kPa or MPa."""
    s = 1e3 if unit == "mm" else 1.0
    e = 1e-3 if unit == "mm" else 1.0
    xs = [0.0, 10.0, 10.0 + link, 20.0 + link]
    loads = [{"id": k, "node": 4, "magnitude": abs(p), "direction": d if p > 0 else [-c for c in d],
              "load_type": "force"}
             for k, (p, d) in enumerate([(LOADS["fy"], [0, 1, 0]), (LOADS["fz"], [0, 0, 1]),
                                         (LOADS["fx"], [1, 0, 0])], 1)]
    return {
        "settings": {"general_info": {"project_name": "short link", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": unit, "forceUnit": "kN",
                                       "pressureUnit": "MPa" if unit == "mm" else "kPa"}},
        "model": {
            "nodes": [{"id": i, "X": x * s, "Y": 0, "Z": 0, **({"nodal_support": 1} if i == 1 else {})}
                      for i, x in enumerate(xs, 1)],
            "members": [{"id": i, "start_node_id": i, "end_node_id": i + 1, "rotation_angle": 0, "weight": 0,
                         "member_type": t, **({"section": 1} if t != "Rigid" else {})}
                        for i, t in enumerate(["Normal", "Rigid", "Normal"], 1)],
            "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": E * e, "g_mod": 81e6 * e, "density": 0,
                           "yield_stress": 355e3 * e}],
            "sections": [{"id": 1, "name": "beam", "material": 1, "area": 1e-2 * s**2, "i_y": I * s**4,
                          "i_z": I * s**4, "j": 2e-4 * s**4}],
            "nodal_supports": [{"id": 1}],
            "nodal_masses": [{"node": 4, "mass": MASS}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "tip", "nodal_loads": loads}],
            "modal": {"num_modes": 2, "tolerance": 1e-7},
            "buckling": {"num_modes": 1, "reference": {"LoadCase": 1}},
        },
    }


def tip_flexibility(link):
    """Tip deflection per kN across (m/kN): the moment P (L − x) bends both
    members, L = 20 m + the link, which stays straight."""
    length = 20.0 + link
    return (length**3 - (length - 10.0) ** 3 + 10.0**3) / (3 * E * I)


@pytest.mark.parametrize("unit", ["m", "mm"])
@pytest.mark.parametrize("link", [0.001, 0.01, 0.1, 1.0])
def test_a_short_link_solves_as_a_long_one(link, unit):
    # The stand-in is some 1e5 times stiffer than the members it joins, so
    # it adds about 1e-5 of their flexibility: reactions, deflections and
    # buckling factor within 1e-5 (LinearMpc's link is exact), periods within
    # 1e-5 too, the mode iteration settled to 1e-7 (at 1 mm the stand-in, a
    # beam stiff in bending, was 1e10 times the members across: the solve
    # reported a singular model with reactions 2 % off, periods 0.3 % off
    # that never settled, buckling 0.9 % low).
    s = 1e3 if unit == "mm" else 1.0
    out = {}
    for strategy in ("LinearMpc", "RigidMember"):
        results = json.loads(kc.calculate_from_json(json.dumps(cantilever(strategy, link, unit))))["results"]
        case = results["loadcases"]["tip"]
        assert case["errors_and_warnings"]["errors"] == [], (strategy, case["errors_and_warnings"])
        assert "eigen_not_converged" not in [w["code"] for w in results["modal"].get("warnings", [])], strategy
        out[strategy] = case, results
    (mpc, mpc_all), (rm, rm_all) = out["LinearMpc"], out["RigidMember"]

    reaction = rm["reaction_nodes"]["1"]["nodal_forces"]
    exact = mpc["reaction_nodes"]["1"]["nodal_forces"]
    scale = max(abs(v) for v in exact.values())
    assert max(abs(reaction[k] - exact[k]) for k in exact) < 1e-5 * scale
    # Statics: the reactions take the loads and their moments about X = 0.
    assert exact["fy"] == pytest.approx(-LOADS["fy"], rel=1e-9)
    assert exact["mz"] == pytest.approx(-LOADS["fy"] * (20.0 + link) * s, rel=1e-9)

    tip = rm["displacement_nodes"]["4"]
    flexibility = tip_flexibility(link) * s
    assert tip["dy"] == pytest.approx(LOADS["fy"] * flexibility, rel=1e-5)
    assert tip["dz"] == pytest.approx(LOADS["fz"] * flexibility, rel=1e-5)

    period = 2 * math.pi * math.sqrt(MASS * tip_flexibility(link) * 1e-3)  # kg · m/N
    for results in (mpc_all, rm_all):
        assert [m["period"] for m in results["modal"]["modes"]] == pytest.approx([period, period], rel=1e-5)
    factor = lambda results: results["buckling"]["modes"][0]["critical_load_factor"]
    assert factor(rm_all) == pytest.approx(factor(mpc_all), rel=1e-5)


@pytest.mark.parametrize("unit", ["m", "mm"])
def test_p_delta_through_a_1_mm_link(unit):
    # 30 kN along the cantilever (a quarter of its critical load) with the
    # tip loads across: the stand-in converges and deflects as LinearMpc's
    # exact link within the stand-in's 1e-5 (it did not converge at 1 mm).
    tips = {}
    for strategy in ("LinearMpc", "RigidMember"):
        doc = cantilever(strategy, 0.001, unit)
        doc["analysis"]["options"]["order"] = "Nonlinear"
        doc["analysis"]["load_cases"][0]["nodal_loads"][2]["magnitude"] = 30.0
        case = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["loadcases"]["tip"]
        assert case["solver_diagnostics"]["converged"] is True, strategy
        assert case["errors_and_warnings"]["errors"] == [], strategy
        tips[strategy] = case["displacement_nodes"]["4"]
    for component in ("dy", "dz"):
        assert tips["RigidMember"][component] == pytest.approx(tips["LinearMpc"][component], rel=1e-5)
    # The second order amplifies the first-order sway by 1/(1 − P/P_cr)
    # roughly: by more than the 1e-5 compared above.
    assert tips["LinearMpc"]["dy"] > 1.2 * LOADS["fy"] * tip_flexibility(0.001) * (1e3 if unit == "mm" else 1.0)
