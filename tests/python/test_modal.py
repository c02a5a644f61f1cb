"""The modal analysis through the module."""

import json
import math

import keld_calculations as kc

FIXED = {"condition_type": "Fixed"}


def mass_on_a_spring(k, m):
    """One node, no members: a mass on a spring along X, every other DOF held."""
    return {
        "settings": {"general_info": {"project_name": "spring", "author": "tests", "version": "1"},
                     "unit_settings": {}},
        "model": {
            "nodes": [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1}],
            "members": [], "member_sets": [], "materials": [], "sections": [],
            "nodal_supports": [{"id": 1, "X": {"condition_type": "Spring", "stiffness": k}, "Y": FIXED, "Z": FIXED,
                                "RX": FIXED, "RY": FIXED, "RZ": FIXED}],
            "nodal_masses": [{"node": 1, "mass": m}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "RigidMember"},
            "modal": {"num_modes": 1},
        },
    }


def test_a_mass_on_a_spring_without_members_vibrates_at_root_k_over_m():
    k, m = 4.0e4, 25.0
    out = json.loads(kc.calculate_from_json(json.dumps(mass_on_a_spring(k, m))))
    [mode] = out["results"]["modal"]["modes"]
    assert math.isclose(mode["eigenvalue"], k / m, rel_tol=1e-9)
    assert math.isclose(mode["natural_frequency"], math.sqrt(k / m) / (2 * math.pi), rel_tol=1e-9)
    assert math.isclose(mode["effective_mass"][0], m, rel_tol=1e-9)


def test_a_nodal_mass_at_a_missing_node_is_left_out_and_named():
    k, m = 4.0e4, 25.0
    doc = mass_on_a_spring(k, m)
    doc["model"]["nodal_masses"] += [{"node": 0, "mass": 1e3}, {"node": 2, "mass": 1e3, "inertia_x": 5.0}]
    modal = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["modal"]
    [mode] = modal["modes"]
    assert mode["eigenvalue"] == json.loads(kc.calculate_from_json(json.dumps(mass_on_a_spring(k, m))))[
        "results"]["modal"]["modes"][0]["eigenvalue"]
    assert modal["warnings"] == [
        {"code": "nodal_mass_skipped",
         "message": f"Modal analysis: the nodal mass at node {node} (nodal_masses[{i}]) names a node the model does "
                    "not have, so this analysis leaves it out."}
        for i, node in ((1, 0), (2, 2))]
    # Without an analysis that assembles masses the document simply solves,
    # its masses written back as they were.
    del doc["analysis"]["modal"]
    written = json.loads(kc.calculate_from_json(json.dumps(doc)))["model"]["nodal_masses"]
    assert [(w["node"], w["mass"]) for w in written] == [(1, m), (0, 1e3), (2, 1e3)]


def floor_of_links(strategy, length_unit="m", links="Rigid"):
    """Four 3.5 m IPE 300 columns (the two at Z = 4 turned 90°) fixed on a
    6 x 4 m plan, their tops joined by a chain of three links, 5 t at each
    top, 100 kN along X at the top of column 1 and 30 kN along Z at that of
    column 3. `links` "Rigid", or a factor that makes them real members that
    much stiffer than steel (section of I = 8.356e-5 m⁴ about every axis)."""
    s = 1e3 if length_unit == "mm" else 1.0  # m to the length unit
    e = 1e-3 if length_unit == "mm" else 1.0  # kN/m² to the pressure unit (MPa in mm)
    plan = [(0, 0), (6, 0), (6, 4), (0, 4)]
    nodes, members = [], []
    for i, (x, z) in enumerate(plan, 1):
        nodes += [{"id": i, "X": x * s, "Y": 0, "Z": z * s, "nodal_support": 1},
                  {"id": 4 + i, "X": x * s, "Y": 3.5 * s, "Z": z * s}]
        members.append({"id": i, "start_node_id": i, "end_node_id": 4 + i, "section": 1,
                        "rotation_angle": 90 if i > 2 else 0, "weight": 0, "member_type": "Normal"})
    for k, (a, b) in enumerate([(5, 6), (6, 7), (7, 8)], 11):
        link = {"id": k, "start_node_id": a, "end_node_id": b, "rotation_angle": 0, "weight": 0,
                "member_type": "Rigid"}
        if links != "Rigid":
            link.update(member_type="Normal", section=2)
        members.append(link)
    factor = 1.0 if links == "Rigid" else links
    i_stiff = 8.356e-5 * s**4
    return {
        "settings": {"general_info": {"project_name": "floor", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": length_unit, "forceUnit": "kN",
                                       "pressureUnit": "MPa" if length_unit == "mm" else "kPa"}},
        "model": {
            "nodes": nodes, "members": members, "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6 * e, "g_mod": 81e6 * e, "density": 0,
                           "yield_stress": 355e3 * e},
                          {"id": 2, "name": "stiff", "e_mod": 210e6 * e * factor, "g_mod": 81e6 * e * factor,
                           "density": 0, "yield_stress": 355e3 * e}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3 * s**2,
                          "i_y": 8.356e-5 * s**4, "i_z": 6.038e-6 * s**4, "j": 2.012e-7 * s**4},
                         {"id": 2, "name": "stiff", "material": 2, "area": 5.381e-3 * s**2,
                          "i_y": i_stiff, "i_z": i_stiff, "j": i_stiff}],
            "nodal_supports": [{"id": 1}],
            "nodal_masses": [{"node": n, "mass": 5000} for n in (5, 6, 7, 8)],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "H", "nodal_loads": [
                {"id": 1, "node": 5, "magnitude": 100, "direction": [1, 0, 0], "load_type": "force"},
                {"id": 2, "node": 7, "magnitude": 30, "direction": [0, 0, 1], "load_type": "force"}]}],
            "modal": {"num_modes": 3},
        },
    }


def test_a_floor_of_rigid_links_vibrates_as_a_rigid_floor():
    # LinearMpc holds the links exactly; under RigidMember each stiffness of
    # a stand-in is 1e5 times the matching one of the columns it joins
    # (torsion and shear included), so the floor moves as one: both give the
    # periods of real links 1e8 times as stiff as steel within 1e-6 (a single
    # factor set by bending gave 0.4112, 0.2971, 0.2284 s).
    def periods(doc):
        out = json.loads(kc.calculate_from_json(json.dumps(doc)))
        return [mode["period"] for mode in out["results"]["modal"]["modes"]]

    exact = periods(floor_of_links("LinearMpc", links=1e8))
    assert [round(t, 4) for t in exact] == [0.3798, 0.2747, 0.2253]
    for strategy in ("LinearMpc", "RigidMember"):
        for unit in ("m", "mm"):
            got = periods(floor_of_links(strategy, unit))
            for t, want in zip(got, exact):
                assert math.isclose(t, want, rel_tol=1e-6), (strategy, unit, got, exact)


def test_a_floor_of_rigid_links_shares_the_column_forces_as_a_rigid_floor():
    # The overturning of the two loads is shared among the columns by the
    # floor's stiffness against their axial stiffness: LinearMpc's exact floor
    # gives ±21.12 and ±8.02 kN. The stand-ins, each 1e5 times the columns
    # across, along and in torsion, come within 1e-5 of them (a single factor set by
    # bending gave 14.62 and −1.23 kN at columns 2 and 4).
    def axial(doc):
        out = json.loads(kc.calculate_from_json(json.dumps(doc)))
        case = out["results"]["loadcases"]["H"]
        assert case["errors_and_warnings"]["errors"] == []
        return [case["member_results"][str(i)]["local_start_forces"]["fx"] for i in (1, 2, 3, 4)]

    for unit in ("m", "mm"):
        exact = axial(floor_of_links("LinearMpc", unit))
        assert [round(n, 2) for n in exact] == [-21.12, 8.02, 21.12, -8.02]
        got = axial(floor_of_links("RigidMember", unit))
        for n, want in zip(got, exact):
            assert math.isclose(n, want, rel_tol=2e-5), (unit, got, exact)


def linked_spans(length_unit="m"):
    """Spans of 4 m and 6 m (IPE 300) on pins, their inner ends joined by a 2
    m rigid link and held up, 500 kg at node 3: every node is held against
    translation but for node 4 along X, so the lowest modes turn the nodes in
    place while the spans bend and twist between them."""
    s = 1e3 if length_unit == "mm" else 1.0
    e = 1e-3 if length_unit == "mm" else 1.0
    free = {"condition_type": "Free"}
    return {
        "settings": {"general_info": {"project_name": "linked", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": length_unit, "forceUnit": "kN",
                                       "pressureUnit": "MPa" if length_unit == "mm" else "kPa"}},
        "model": {
            "nodes": [{"id": i + 1, "X": x * s, "Y": 0, "Z": 0, "nodal_support": sup}
                      for i, (x, sup) in enumerate([(0, 1), (4, 2), (6, 2), (12, 3)])],
            "members": [
                {"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0, "weight": 0,
                 "member_type": "Normal"},
                {"id": 2, "start_node_id": 2, "end_node_id": 3, "rotation_angle": 0, "weight": 0,
                 "member_type": "Rigid"},
                {"id": 3, "start_node_id": 3, "end_node_id": 4, "section": 1, "rotation_angle": 0, "weight": 0,
                 "member_type": "Normal"}],
            "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6 * e, "g_mod": 81e6 * e, "density": 7850,
                           "yield_stress": 355e3 * e}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3 * s**2,
                          "i_y": 8.356e-5 * s**4, "i_z": 6.038e-6 * s**4, "j": 2.012e-7 * s**4}],
            "nodal_supports": [{"id": 1, "RY": free, "RZ": free},
                               {"id": 2, "RX": free, "RY": free, "RZ": free},
                               {"id": 3, "X": free, "RY": free, "RZ": free}],
            "nodal_masses": [{"node": 3, "mass": 500}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "LinearMpc"},
            "load_cases": [],
            "modal": {"num_modes": 3},
        },
    }


def test_modes_whose_nodes_only_turn_are_scaled_by_their_rotation():
    # One element per span: a span whose far end is held against turning by
    # the link (both its ends held up) turns its pinned end against 4EI/L
    # with the consistent inertia 4ρAL³/420, so ω² = 420 EI/(ρAL⁴) about the
    # weak axis, for 6 m and then 4 m; below both, the two spans twist with
    # the link, GJ(1/4 + 1/6) against ρ(I_y + I_z)(4 + 6)/3. The nodes do not
    # translate: node 4's X is round-off, once the scale of the shapes, which
    # made rotations of 1e39 and modal masses of 1e79.
    rho, area, iy, iz, j, e, g = 7850.0, 5.381e-3, 8.356e-5, 6.038e-6, 2.012e-7, 210e9, 81e9
    twist_inertia = rho * (iy + iz) * (4 + 6) / 3
    omega2 = [g * j * (1 / 4 + 1 / 6) / twist_inertia] + [420 * e * iz / (rho * area * span**4) for span in (6, 4)]
    # kg·m²: the modal masses at a unit turn, and the effective masses, which
    # do not depend on the scale: twist about X; the turning span's half-mass
    # ρAL²/12 about Y (its held ends), squared over 4ρAL³/420, 35/48 ρAL.
    modal_mass = [twist_inertia] + [4 * rho * area * span**3 / 420 for span in (6, 4)]
    effective = [(0, 3, (rho * (iy + iz) * 5) ** 2 / twist_inertia)] + [
        (m, 1, 35 / 48 * rho * area * span) for m, span in ((1, 6), (2, 4))]
    for unit in ("m", "mm"):
        modal = json.loads(kc.calculate_from_json(json.dumps(linked_spans(unit))))["results"]["modal"]
        modes = modal["modes"]
        assert len(modes) == 3
        for mode, w2, mass in zip(modes, omega2, modal_mass):
            assert math.isclose(mode["eigenvalue"], w2, rel_tol=1e-5), (unit, mode["mode"], mode["eigenvalue"], w2)
            assert math.isclose(mode["modal_mass"], mass, rel_tol=1e-5), (unit, mode["mode"], mode["modal_mass"])
            shape = mode["displacements"].values()
            assert max(max(abs(d[c]) for c in ("rx", "ry", "rz")) for d in shape) == 1.0
            assert max(max(abs(d[c]) for c in ("dx", "dy", "dz")) for d in shape) < 1e-9
            assert all(math.isfinite(f) for f in mode["participation_factors"] + mode["effective_mass"])
        for m, c, mass in effective:
            assert math.isclose(modes[m]["effective_mass"][c], mass, rel_tol=1e-5), (unit, m, c)
        [scaled] = [w for w in modal["warnings"] if w["code"] == "modes_scaled_by_rotation"]
        assert scaled["message"].startswith("Modal analysis: in mode(s) 1, 2, 3 the nodes hardly translate"), unit


def test_a_frame_that_sways_keeps_its_unit_translation():
    # The columns of the floor sway: each mode keeps its largest translation
    # of exactly 1, and no mode is named as scaled by rotation (the links'
    # stand-ins are named).
    for unit in ("m", "mm"):
        modal = json.loads(kc.calculate_from_json(json.dumps(floor_of_links("RigidMember", unit))))["results"]["modal"]
        assert [w["code"] for w in modal["warnings"]] == ["eigen_rigid_links_as_members"]
        for mode in modal["modes"]:
            assert max(max(abs(d[c]) for c in ("dx", "dy", "dz")) for d in mode["displacements"].values()) == 1.0
