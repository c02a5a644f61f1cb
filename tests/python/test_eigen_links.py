"""Rigid links in the eigen analyses: under LinearMpc modal and buckling
analyses hold them exactly, as the static solves do (the slaves' mass and
the P-delta of the forces the links carry reach their masters through the
elimination), against closed forms; floors of links as a star or as a chain
are the same rigid body."""

import json
import math

import keld_calculations as kc
import pytest

E = 210e9  # Pa
G = 81e9


def document(nodes, members, section, masses=(), loads=(), strategy="LinearMpc", analyses=None):
    """Nodes (id, X, Y, Z, fixed) in m, members (id, a, b, type); Y up."""
    return {
        "settings": {"general_info": {"project_name": "links", "author": "tests", "version": "1"},
                     "unit_settings": {}},
        "model": {
            "nodes": [{"id": i, "X": x, "Y": y, "Z": z, **({"nodal_support": 1} if fixed else {})}
                      for i, x, y, z, fixed in nodes],
            "members": [{"id": i, "start_node_id": a, "end_node_id": b, "rotation_angle": 0, "weight": 0,
                         "member_type": t, **({"section": 1} if t != "Rigid" else {})}
                        for i, a, b, t in members],
            "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": E, "g_mod": G, "density": 0,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "column", "material": 1, **section}],
            "nodal_supports": [{"id": 1}],
            "nodal_masses": [{"node": n, "mass": m} for n, m in masses],
        },
        "analysis": {
            "options": {"solve_loadcases": False, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "P", "nodal_loads": [
                {"id": k, "node": n, "magnitude": p, "direction": d, "load_type": "force"}
                for k, (n, p, d) in enumerate(loads, 1)]}],
            **(analyses or {}),
        },
    }


def solved(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]


def codes(block):
    return [w["code"] for w in block.get("warnings", [])]


# Columns with I = 1e-5 m⁴ about both axes and an axial stiffness 1e4 times
# larger than usual, so that a floor's rocking on them is negligible
# (its share of a sway ~ I / (A b²) < 1e-6) and the sway is the columns'
# bending alone; torsion of the columns kept small.
COLUMN = {"area": 1.0, "i_y": 1e-5, "i_z": 1e-5, "j": 1e-7}


def storeys(levels, layout, strategy="LinearMpc", height=3.0, bays=(2, 2), span=4.0, mass=2000.0, load=0.0):
    """Columns on a grid of `bays` (nx × nz) spans, `levels` storeys; each
    floor's nodes tied by links: a star from a centre node, or a chain
    running through them. `mass` at every floor node; `load` down on every
    top node."""
    nx, nz = bays
    plan = [(i * span, k * span) for i in range(nx + 1) for k in range(nz + 1)]
    nodes, members, masses, loads = [], [], [], []
    ident = iter(range(1, 100000))
    below = []
    for x, z in plan:
        n = next(ident)
        nodes.append((n, x, 0.0, z, True))
        below.append(n)
    member_id = iter(range(1, 100000))
    for level in range(1, levels + 1):
        y = level * height
        floor = []
        for (x, z), b in zip(plan, below):
            n = next(ident)
            nodes.append((n, x, y, z, False))
            members.append((next(member_id), b, n, "Normal"))
            masses.append((n, mass))
            if level == levels and load:
                loads.append((n, load, [0, -1, 0]))
            floor.append(n)
        if layout == "star":
            centre = next(ident)
            nodes.append((centre, nx * span / 2 + 0.3, y, nz * span / 2 + 0.1, False))
            members += [(next(member_id), centre, n, "Rigid") for n in floor]
        else:
            members += [(next(member_id), a, b, "Rigid") for a, b in zip(floor, floor[1:])]
        below = floor
    return document(nodes, members, COLUMN, masses, loads, strategy)


def test_a_rigid_floor_on_columns_sways_at_the_closed_form():
    # One storey, a rigid floor on n = 9 fixed columns, each bent in double
    # curvature: ω² = 12 n E I / (h³ m). The two sways (X and Z) share it.
    for layout in ("star", "chain"):
        doc = storeys(1, layout)
        doc["analysis"]["modal"] = {"num_modes": 3, "tolerance": 1e-10}
        modal = solved(doc)["modal"]
        n, h, m = 9, 3.0, 9 * 2000.0
        omega2 = 12 * n * E * COLUMN["i_y"] / (h**3 * m)
        for mode in modal["modes"][:2]:
            assert mode["eigenvalue"] == pytest.approx(omega2, rel=1e-5), layout
        assert "eigen_rigid_links_as_members" not in codes(modal)
        # Every node reports its motion, the slaves moving with the floor.
        first = modal["modes"][0]["displacements"]
        tops = [k for k, d in first.items() if int(k) > 9]
        assert len(first) == len(doc["model"]["nodes"])
        top_moves = [math.hypot(first[k]["dx"], first[k]["dz"]) for k in tops]
        assert max(top_moves) - min(top_moves) < 1e-6 * max(top_moves)


def test_star_and_chain_floors_give_the_same_periods_and_buckling_factors():
    def run(layout):
        doc = storeys(2, layout, load=200e3)
        doc["analysis"]["modal"] = {"num_modes": 6, "tolerance": 1e-10}
        doc["analysis"]["buckling"] = {"num_modes": 2, "reference": {"LoadCase": 1}, "tolerance": 1e-10}
        out = solved(doc)
        return ([m["period"] for m in out["modal"]["modes"]],
                [m["critical_load_factor"] for m in out["buckling"]["modes"]], out)

    star_t, star_a, star = run("star")
    chain_t, chain_a, chain = run("chain")
    assert chain_t == pytest.approx(star_t, rel=1e-6)
    assert chain_a == pytest.approx(star_a, rel=1e-6)
    for out in (star, chain):
        assert "eigen_rigid_links_as_members" not in codes(out["modal"]) + codes(out["buckling"])


def test_a_short_link_in_a_cantilever_keeps_its_periods():
    # A 20 m cantilever of two 10 m members joined by a 1 mm link, 1000 kg
    # at its tip, I the same about both axes: T = 2π √(m L³ / (3 E I)),
    # 2.2390 s, for both bending planes. The link's lever of 1 mm is exact.
    section = {"area": 1e-2, "i_y": 1e-4, "i_z": 1e-4, "j": 2e-4}
    nodes = [(1, 0, 0, 0, True), (2, 10.0, 0, 0, False), (3, 10.001, 0, 0, False), (4, 20.001, 0, 0, False)]
    members = [(1, 1, 2, "Normal"), (2, 2, 3, "Rigid"), (3, 3, 4, "Normal")]
    doc = document(nodes, members, section, masses=[(4, 1000.0)],
                   analyses={"modal": {"num_modes": 2, "tolerance": 1e-10}})
    modal = solved(doc)["modal"]
    # The link adds 1 mm to the beam's 20 m: L = 20.001 m in the closed form
    # differs from 20 m by 7.5e-5, inside the 5e-4 asked of the periods.
    exact = 2 * math.pi * math.sqrt(1000.0 * 20.0**3 / (3 * E * 1e-4))
    assert exact == pytest.approx(2.2390, abs=5e-5)
    for mode in modal["modes"]:
        assert mode["period"] == pytest.approx(exact, rel=5e-4)


def test_buckling_through_a_link_matches_the_extended_cantilever():
    # A cantilever column of height a carrying a rigid extension b on its
    # top, both along Y, the load P at the extension's end: k b tan(k a) = 1
    # with k² = P / EI, where the link's compressed length adds the lever.
    # Here along Y: a = 4 m column, b = 2 m link upward.
    a, b, p = 4.0, 2.0, 1e3
    section = {"area": 1e-2, "i_y": 1e-5, "i_z": 1e-5, "j": 2e-5}
    # The column in 8 elements (the cubic shape then within 1e-5 of P_cr).
    nodes = [(i + 1, 0, a * i / 8, 0, i == 0) for i in range(9)] + [(10, 0, a + b, 0, False)]
    members = [(i, i, i + 1, "Normal") for i in range(1, 9)] + [(9, 9, 10, "Rigid")]
    ei = E * 1e-5

    def f(pc):
        k = math.sqrt(pc / ei)
        return k * b * math.tan(k * a) - 1.0

    lo, hi = 1.0, (math.pi / (2 * a)) ** 2 * ei * (1 - 1e-12)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if f(mid) < 0 else (lo, mid)
    p_cr = 0.5 * (lo + hi)
    for strategy, tol in (("LinearMpc", 1e-4), ("RigidMember", 1e-3)):
        doc = document(nodes, members, section, loads=[(10, p, [0, -1, 0])], strategy=strategy,
                       analyses={"buckling": {"num_modes": 1, "reference": {"LoadCase": 1}}})
        buckling = solved(doc)["buckling"]
        assert buckling["modes"][0]["critical_load_factor"] * p == pytest.approx(p_cr, rel=tol), strategy


@pytest.mark.parametrize("link_at", ["middle", "base"])
def test_seismic_modes_and_reactions_through_a_short_link(link_at):
    # The 20 m cantilever with 1000 kg at its tip, excited along Y, its 1 mm
    # link between the two members or between the fixed node and the beam
    # (the support then reaches the beam only through the link). The modal
    # response: base shear m·Sd(T), taken by the support, T the closed form.
    spectrum = {"ag": 2.0, "s": 1.2, "tb": 0.15, "tc": 0.5, "td": 3.0, "q": 1.5, "beta": 0.2}
    section = {"area": 1e-2, "i_y": 1e-4, "i_z": 1e-4, "j": 2e-4}
    if link_at == "middle":
        nodes = [(1, 0, 0, 0, True), (2, 10.0, 0, 0, False), (3, 10.001, 0, 0, False), (4, 20.001, 0, 0, False)]
        members = [(1, 1, 2, "Normal"), (2, 2, 3, "Rigid"), (3, 3, 4, "Normal")]
        length = 20.0
    else:
        nodes = [(1, 0, 0, 0, True), (2, 0.001, 0, 0, False), (3, 20.001, 0, 0, False)]
        members = [(1, 1, 2, "Rigid"), (2, 2, 3, "Normal")]
        length = 20.0
    doc = document(nodes, members, section, masses=[(len(nodes), 1000.0)], analyses={
        "seismic": {"method": "MRSA", "num_modes": 2, "spectrum_x": {"DirectParameters": spectrum},
                    "directions": ["Y"], "tolerance": 1e-10}})
    seismic = solved(doc)["seismic"]
    assert "eigen_rigid_links_as_members" not in codes(seismic)
    period = 2 * math.pi * math.sqrt(1000.0 * length**3 / (3 * E * 1e-4))
    sd = max(spectrum["beta"] * spectrum["ag"],
             spectrum["ag"] * spectrum["s"] * 2.5 / spectrum["q"] * spectrum["tc"] / period)
    [row] = seismic["modal_response_spectrum"]["per_direction"]
    assert any(m.get("period", 0.0) == pytest.approx(period, rel=5e-4) for m in row["modes"])
    # The period within 5e-4 moves Sd by as much.
    assert row["base_shear"] == pytest.approx(1000.0 * sd, rel=5e-4)
    reaction = seismic["modal_response_spectrum"]["combined"]["reaction_nodes"]["1"]["nodal_forces"]["fy"]
    assert abs(reaction) == pytest.approx(row["base_shear"], rel=1e-8)


@pytest.mark.parametrize("reference", [None, {"LoadCase": 1}])
def test_seismic_lateral_force_through_a_link_at_the_support(reference):
    # The lateral force on the cantilever whose support reaches it through a
    # 1 mm link, with and without a stiffness reference (whose operator
    # holds no link): the tip moves V L³ / (3 E I), the support takes −V.
    spectrum = {"ag": 2.0, "s": 1.2, "tb": 0.15, "tc": 0.5, "td": 3.0, "q": 1.5, "beta": 0.2}
    section = {"area": 1e-2, "i_y": 1e-4, "i_z": 1e-4, "j": 2e-4}
    nodes = [(1, 0, 0, 0, True), (2, 0.001, 0, 0, False), (3, 20.001, 0, 0, False)]
    members = [(1, 1, 2, "Rigid"), (2, 2, 3, "Normal")]
    seismic = {"method": "LATERAL_FORCE", "num_modes": 2, "spectrum_x": {"DirectParameters": spectrum},
               "directions": ["Y"], "tolerance": 1e-10, **({"stiffness_reference": reference} if reference else {})}
    doc = document(nodes, members, section, masses=[(3, 1000.0)], loads=[(3, 1e3, [1, 0, 0])],
                   analyses={"seismic": seismic})
    [row] = solved(doc)["seismic"]["lateral_force"]["per_direction"]
    shear = row["base_shear"]
    assert row["combined"]["displacement_nodes"]["3"]["dy"] == pytest.approx(shear * 20.0**3 / (3 * E * 1e-4),
                                                                            rel=5e-4)
    assert row["combined"]["reaction_nodes"]["1"]["nodal_forces"]["fy"] == pytest.approx(-shear, rel=1e-8)


def test_a_preloaded_mode_feels_the_force_along_a_link():
    # The extended cantilever (4 m column in 8 elements, a 2 m link on top)
    # with 1000 kg at the link's end and 100 kN down there, vibrating with
    # that preload's geometric stiffness: the point mass sways on the
    # second-order flexibility Δ/H of the link's end, ω² = H / (m Δ), the
    # link's own P-Δ included.
    from test_pdelta_links import extended_cantilever_sway

    a, b, p, m = 4.0, 2.0, 1e5, 1000.0
    section = {"area": 1e-2, "i_y": 1e-5, "i_z": 1e-5, "j": 2e-5}
    nodes = [(i + 1, 0, a * i / 8, 0, i == 0) for i in range(9)] + [(10, 0, a + b, 0, False)]
    members = [(i, i, i + 1, "Normal") for i in range(1, 9)] + [(9, 9, 10, "Rigid")]
    omega2 = 1.0 / (m * extended_cantilever_sway(E * 1e-5, a, b, p, 1.0))
    for strategy, tol in (("LinearMpc", 1e-5), ("RigidMember", 1e-4)):
        doc = document(nodes, members, section, masses=[(10, m)], loads=[(10, p, [0, -1, 0])], strategy=strategy,
                       analyses={"modal": {"num_modes": 2, "tolerance": 1e-10,
                                           "stiffness_reference": {"LoadCase": 1},
                                           "include_geometric_stiffness": True}})
        modes = solved(doc)["modal"]["modes"]
        for mode in modes:
            assert mode["eigenvalue"] == pytest.approx(omega2, rel=tol), strategy
