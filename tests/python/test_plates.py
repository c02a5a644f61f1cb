"""Plate elements through `calculate_from_json`: bending against the classical plate solutions, loads,
reactions, options, the modal analysis and the refusals."""

import copy
import json
import math

import pytest

import keld_calculations as kc

E = 30e9  # Pa
NU = 0.3
G = E / (2 * (1 + NU))
RHO = 2500.0  # kg/m^3
A = 4.0  # m, side of the square plate
Q = 10e3  # N/m^2
FIXED = {"condition_type": "Fixed"}
FREE = {"condition_type": "Free"}


def support(sid, **free_or_fixed):
    """A support record: the named components as given, the others free."""
    out = {"id": sid}
    for key in ("X", "Y", "Z", "RX", "RY", "RZ"):
        out[key] = free_or_fixed.get(key, FREE)
    return out


def flexural_rigidity(t):
    return E * t**3 / (12 * (1 - NU**2))


def node_id(n, i, j):
    return j * (n + 1) + i + 1


def square_plate(n, t=0.04, edges="simple", q=Q, plate_options=None, units=None, self_weight=False):
    """A square plate of side A in the XY plane, meshed n x n in quadrilaterals, under q along -Z.

    edges: "simple" (w = 0 and the rotation along the edge held: the hard simple support of the Navier
    solution), "clamped", or "corners" (held only at the four corners, in Z). In-plane the edges are held,
    which a flat plate under transverse load does not feel.
    """
    nodes = []
    for j in range(n + 1):
        for i in range(n + 1):
            nodes.append({"id": node_id(n, i, j), "X": A * i / n, "Y": A * j / n, "Z": 0.0})
    supports = []
    if edges == "clamped":
        supports = [support(1, X=FIXED, Y=FIXED, Z=FIXED, RX=FIXED, RY=FIXED, RZ=FIXED)]
        for nd in nodes:
            if nd["X"] in (0.0, A) or nd["Y"] in (0.0, A):
                nd["nodal_support"] = 1
    elif edges == "simple":
        # Edges x = 0, A run along Y: RX (the slope along the edge) is held; edges y = 0, A: RY.
        supports = [support(1, X=FIXED, Y=FIXED, Z=FIXED, RX=FIXED), support(2, X=FIXED, Y=FIXED, Z=FIXED, RY=FIXED),
                    support(3, X=FIXED, Y=FIXED, Z=FIXED, RX=FIXED, RY=FIXED)]
        for nd in nodes:
            on_x = nd["X"] in (0.0, A)
            on_y = nd["Y"] in (0.0, A)
            if on_x and on_y:
                nd["nodal_support"] = 3
            elif on_x:
                nd["nodal_support"] = 1
            elif on_y:
                nd["nodal_support"] = 2
    plates = []
    for j in range(n):
        for i in range(n):
            plate = {"id": j * n + i + 1,
                     "node_ids": [node_id(n, i, j), node_id(n, i + 1, j), node_id(n, i + 1, j + 1), node_id(n, i, j + 1)],
                     "material": 1, "thickness": t}
            plate.update(plate_options or {})
            plates.append(plate)
    options = {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D", "order": "Linear",
               "rigid_strategy": "RigidMember"}
    if self_weight:
        options.update({"enable_self_weight": True, "gravity_direction": [0, 0, -1], "gravity_factor": 9.81})
    return {
        "settings": {"general_info": {"project_name": "plate", "author": "tests", "version": "1"},
                     "unit_settings": units or {}},
        "model": {
            "nodes": nodes, "members": [], "member_sets": [],
            "materials": [{"id": 1, "name": "concrete", "e_mod": E, "g_mod": G, "density": RHO, "yield_stress": 30e6}],
            "sections": [], "nodal_supports": supports, "plate_elements": plates,
        },
        "analysis": {
            "options": options,
            "load_cases": [{"id": 1, "name": "q", "plate_pressures": [
                {"id": 1, "target": {"kind": "Element", "plate_element_id": p["id"]}, "magnitude": q,
                 "direction": [0, 0, -1]} for p in plates]}],
        },
    }


def solve(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))


def centre(result, n):
    """Centre deflection, and mx and my averaged over the four elements around the centre."""
    w = result["displacement_nodes"][str(node_id(n, n // 2, n // 2))]["dz"]
    around = [(n // 2 - 1) * n + n // 2, (n // 2 - 1) * n + n // 2 + 1, (n // 2) * n + n // 2, (n // 2) * n + n // 2 + 1]
    plates = result["plate_results"]
    mx = sum(plates[str(p)]["resultants"]["mx"] for p in around) / 4
    my = sum(plates[str(p)]["resultants"]["my"] for p in around) / 4
    return w, mx, my


def test_simply_supported_square_plate_converges_to_the_navier_solution():
    t = 0.04  # a / t = 100: a thin plate, on the discrete Kirchhoff triangle
    w_exact = 0.00406 * Q * A**4 / flexural_rigidity(t)
    m_exact = 0.0479 * Q * A**2
    errors = {}
    for n in (8, 16):
        w, mx, my = centre(solve(square_plate(n, t))["results"]["loadcases"]["q"], n)
        assert w < 0 and mx > 0
        assert mx == pytest.approx(my, rel=1e-9)  # the mesh is symmetric
        errors[n] = (abs(-w / w_exact - 1), abs(mx / m_exact - 1))
    print("simply supported plate, relative error (deflection, moment):", errors)
    # Measured: 8 x 8: deflection 1.4 %, moment 6.0 % (the moment is read at the centroids of the four
    # elements around the centre, a/16 off it); 16 x 16: 0.31 % and 1.5 %: both fall as h^2.
    assert errors[8][0] < 0.02 and errors[8][1] < 0.07
    assert errors[16][0] < 0.005 and errors[16][1] < 0.02
    assert errors[16][0] < errors[8][0] and errors[16][1] < errors[8][1]


def test_clamped_square_plate():
    t = 0.04
    w_exact = 0.00126 * Q * A**4 / flexural_rigidity(t)
    w, _, _ = centre(solve(square_plate(16, t, edges="clamped"))["results"]["loadcases"]["q"], 16)
    assert -w == pytest.approx(w_exact, rel=0.01)


def square_plate_from_surfaces(n, t=0.04, edges="simple"):
    """The plate of square_plate meshed from four quadrant surfaces at target size A / n instead of its elements,
    and the id of its centre node.

    Each quadrant's boundary lists the plate's own edge nodes, A / n apart, so the mesher keeps them as the
    mesh's edge nodes and the supports act on them, and the centre node as a corner, where the deflection
    is read. The quadrants are turns of one another about the centre, started at the centre, so they mesh
    alike and the mesh has the plate's quarter-turn symmetry. Moments in global axes.
    """
    doc = square_plate(n, t, edges=edges)
    model = doc["model"]
    # The edge nodes and the centre, numbered anew from 1 (node ids run without gaps).
    kept = [nd for nd in model["nodes"]
            if nd["X"] in (0.0, A) or nd["Y"] in (0.0, A) or nd["id"] == node_id(n, n // 2, n // 2)]
    renumbered = {nd["id"]: k + 1 for k, nd in enumerate(kept)}
    for nd in kept:
        nd["id"] = renumbered[nd["id"]]
    model["nodes"] = kept
    model["plate_elements"] = []

    def grid(i, j):
        return renumbered[node_id(n, i, j)]

    def path(i0, j0, i1, j1):  # grid nodes from (i0, j0) to (i1, j1), the last one left out
        steps = max(abs(i1 - i0), abs(j1 - j0))
        return [grid(i0 + (i1 - i0) * k // steps, j0 + (j1 - j0) * k // steps) for k in range(steps)]

    h = n // 2
    corners = [(n, 0), (n, n), (0, n), (0, 0)]
    mids = [(h, 0), (n, h), (h, n), (0, h)]
    model["plate_surfaces"] = []
    for k in range(4):
        (mi, mj), (ci, cj), (ni, nj) = mids[k], corners[k], mids[(k + 1) % 4]
        model["plate_surfaces"].append({
            "id": k + 1, "boundary_node_ids": [grid(h, h)] + path(mi, mj, ci, cj) + path(ci, cj, ni, nj) + [grid(ni, nj)],
            "material": 1, "thickness": t, "local_x_direction": [1, 0, 0],
            "mesh": {"method": "Unstructured", "target_size": A / n}})
    doc["analysis"]["load_cases"][0]["plate_pressures"] = [
        {"id": k + 1, "target": {"kind": "Surface", "surface_id": k + 1}, "magnitude": Q, "direction": [0, 0, -1]}
        for k in range(4)]
    return doc, grid(h, h)


def centre_of_surfaces(doc, centre_id, n):
    """Centre deflection, and the mean of mx and my over the elements whose centroids lie within A / n of the
    centre (the triangles around the centre node)."""
    result = solve(doc)["results"]["loadcases"]["q"]
    w = result["displacement_nodes"][str(centre_id)]["dz"]
    near = [p["resultants"] for p in result["plate_results"].values()
            if math.hypot(p["centroid"]["X"] - A / 2, p["centroid"]["Y"] - A / 2) < A / n]
    assert len(near) >= 4
    mx = sum(r["mx"] for r in near) / len(near)
    my = sum(r["my"] for r in near) / len(near)
    return w, mx, my


def test_plate_meshed_from_surfaces_converges_to_the_classical_solutions():
    t = 0.04
    d = flexural_rigidity(t)
    errors = {}
    for n in (8, 16):
        w, mx, my = centre_of_surfaces(*square_plate_from_surfaces(n, t), n)
        assert w < 0 and mx > 0
        assert mx == pytest.approx(my, rel=1e-6)  # the mesh's quarter-turn symmetry
        w_clamped, _, _ = centre_of_surfaces(*square_plate_from_surfaces(n, t, edges="clamped"), n)
        errors[n] = (abs(-w / (0.00406 * Q * A**4 / d) - 1), abs(mx / (0.0479 * Q * A**2) - 1),
                     abs(-w_clamped / (0.00126 * Q * A**4 / d) - 1))
    print("plate meshed from surfaces, relative error (simple deflection, simple moment, clamped deflection):",
          errors)
    # Measured: target size A / 8 (176 triangles): simple deflection 1.0 %, moment 4.9 % (read at centroids
    # 0.69 h from the centre), clamped deflection 2.2 %; A / 16 (824 triangles): 0.19 %, 1.0 % and 0.85 %.
    assert errors[8][0] < 0.015 and errors[8][1] < 0.06 and errors[8][2] < 0.03
    assert errors[16][0] < 0.003 and errors[16][1] < 0.015 and errors[16][2] < 0.012
    assert all(errors[16][k] < errors[8][k] for k in range(3))


def test_cantilevered_slabs_carry_the_load_across_their_shared_edge():
    # Two slabs side by side along X, 2 m each and 1 m wide, meshed from two surfaces that share the edge
    # x = 2; only the first is clamped, along x = 0; the pressure is on the second only. With nu = 0 the
    # slabs bend as a cantilever beam of rigidity D per metre: tip deflection
    # q (3 L^4 - 4 a^3 L + a^4) / (24 D) for a load over a < x < L.
    t, q, width, a, length = 0.02, 1e3, 1.0, 2.0, 4.0
    step = 0.25
    clamped = [i * step for i in range(int(width / step) + 1)]
    nodes = [{"id": k + 1, "X": 0.0, "Y": y, "Z": 0.0, "nodal_support": 1} for k, y in enumerate(clamped)]
    first_id = len(nodes) + 1
    for x, y in ((a, 0.0), (a, width), (length, 0.0), (length, width)):
        nodes.append({"id": len(nodes) + 1, "X": x, "Y": y, "Z": 0.0})
    shared_low, shared_high, tip_low, tip_high = range(first_id, first_id + 4)
    clamped_ids = [k + 1 for k in range(len(clamped))]
    doc = square_plate(1, t, edges="corners", q=q)
    doc["model"]["materials"][0]["g_mod"] = E / 2  # nu = 0
    doc["model"]["nodes"] = nodes
    doc["model"]["nodal_supports"] = [support(1, X=FIXED, Y=FIXED, Z=FIXED, RX=FIXED, RY=FIXED, RZ=FIXED)]
    doc["model"]["plate_elements"] = []
    mesh = {"method": "Unstructured", "target_size": step}
    doc["model"]["plate_surfaces"] = [
        {"id": 1, "boundary_node_ids": [shared_low, shared_high] + clamped_ids[::-1], "material": 1,
         "thickness": t, "mesh": mesh},
        {"id": 2, "boundary_node_ids": [shared_low, tip_low, tip_high, shared_high], "material": 1,
         "thickness": t, "mesh": mesh}]
    doc["analysis"]["load_cases"][0]["plate_pressures"] = [
        {"id": 1, "target": {"kind": "Surface", "surface_id": 2}, "magnitude": q, "direction": [0, 0, -1]}]
    result = solve(doc)["results"]["loadcases"]["q"]
    assert not result["errors_and_warnings"]["errors"]
    fz = sum(r["nodal_forces"]["fz"] for r in result["reaction_nodes"].values())
    assert fz == pytest.approx(q * (length - a) * width, rel=1e-9)
    d = E * t**3 / 12
    tip = -q * (3 * length**4 - 4 * a**3 * length + a**4) / (24 * d)
    deflections = [result["displacement_nodes"][str(i)]["dz"] for i in (tip_low, tip_high)]
    print("cantilevered slabs, tip deflection / beam value:", [w / tip for w in deflections])
    # Measured: 0.05 % above the beam value at both tip corners.
    for w in deflections:
        assert w == pytest.approx(tip, rel=0.005)


@pytest.mark.parametrize("t", [A / 100, A / 1000])
def test_thin_plates_do_not_lock(t):
    # The shear-deformable triangle locks at these ratios (12 % and 93 % too stiff on 16 x 16); Auto
    # takes the discrete Kirchhoff triangle.
    w_exact = 0.00406 * Q * A**4 / flexural_rigidity(t)
    w, _, _ = centre(solve(square_plate(16, t))["results"]["loadcases"]["q"], 16)
    assert -w == pytest.approx(w_exact, rel=0.005)


def navier_qx(x, y, terms=101):
    """qx at (x, y) of the simply supported square plate of side A under Q along -Z, by Navier's double series,
    in the engine's sign: the force per width on the section facing +x, along +Z (the classical Qx, with z
    down, negated). qy at (x, y) is navier_qx(y, x)."""
    s = 0.0
    for m in range(1, terms, 2):
        cm = math.cos(m * math.pi * x / A)
        for n in range(1, terms, 2):
            s += cm * math.sin(n * math.pi * y / A) / (n * (m * m + n * n))
    return -16 * Q * A / math.pi**3 * s


# Measured against Navier at every centroid: the largest error as a share of 0.338 Q A, and the error of the
# element beside mid-edge (centroid h / 2 in), on 8 and 16 elements a side. Kirchhoff: 12.0 % and -13.0 %,
# 5.5 % and -2.9 % (32 a side: 2.6 % and -0.65 %); Mindlin: 18.3 % and -21.2 %, 6.6 % and -3.8 % (32: 3.1 %
# and -0.77 %). The shear-deformable element's own shear was off by 92 % and 27 % (in qy).
SLAB_SHEAR_BOUNDS = {"Kirchhoff": {8: (0.14, 0.15), 16: (0.065, 0.035)},
                     "Mindlin": {8: (0.21, 0.23), 16: (0.075, 0.045)}}


@pytest.mark.parametrize("theory", ["Kirchhoff", "Mindlin"])
def test_shear_of_a_simply_supported_slab_converges_to_the_navier_solution(theory):
    # 4 x 4 m, 0.2 m thick, 10 kPa. Hard simple supports: the thick plate's resultants equal the thin
    # plate's there, so Navier is the answer under both theories. Navier: qx = -11.01 kN/m at (0.25, 1.75),
    # the centroid of the element beside mid-edge on 8 a side; -13.52 kN/m at mid-edge (0.338 Q A).
    q_max = 0.338 * Q * A
    errors = {}
    for n in (8, 16):
        h = A / n
        result = solve(square_plate(n, 0.2, plate_options={"theory": theory}))["results"]["loadcases"]["q"]
        assert not warnings_of(result, "plate_shear_not_recovered")
        worst = 0.0
        for p in result["plate_results"].values():
            x, y = p["centroid"]["X"], p["centroid"]["Y"]
            r = p["resultants"]
            worst = max(worst, abs(r["qx"] - navier_qx(x, y)), abs(r["qy"] - navier_qx(y, x)))
        beside = next(p for p in result["plate_results"].values()
                      if p["centroid"]["X"] == pytest.approx(h / 2) and p["centroid"]["Y"] == pytest.approx(A / 2 - h / 2))
        exact = navier_qx(h / 2, A / 2 - h / 2)
        if n == 8:
            assert exact == pytest.approx(-11.01e3, rel=1e-3)
        errors[n] = (worst / q_max, beside["resultants"]["qx"] / exact - 1)
    print(theory, "shear of the simply supported slab, (largest error / 0.338 Q A, error beside mid-edge):", errors)
    for n, (largest, beside_mid_edge) in SLAB_SHEAR_BOUNDS[theory].items():
        assert errors[n][0] < largest and abs(errors[n][1]) < beside_mid_edge
    assert errors[16][0] < errors[8][0] / 2


def strip_slab(length, supports, theory, q=Q, width=1.0, t=0.2, step=0.25):
    """A slab strip along X, `length` by `width`, meshed in squares of `step`, nu = 0 (it bends as a beam of
    rigidity D per metre), under q along -Z. `supports` maps an x to "clamped" or "pinned": every node on that
    line is held so (pinned: the translations)."""
    doc = square_plate(1, t, edges="corners", q=q, plate_options={"theory": theory})
    doc["model"]["materials"][0]["g_mod"] = E / 2  # nu = 0
    nx, ny = round(length / step), round(width / step)
    node = lambda i, j: j * (nx + 1) + i + 1
    kinds = {"clamped": 1, "pinned": 2}
    nodes = []
    for j in range(ny + 1):
        for i in range(nx + 1):
            nd = {"id": node(i, j), "X": i * step, "Y": j * step, "Z": 0.0}
            kind = next((k for x, k in supports.items() if abs(i * step - x) < 1e-9), None)
            if kind:
                nd["nodal_support"] = kinds[kind]
            nodes.append(nd)
    plates = [{"id": j * nx + i + 1, "node_ids": [node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)],
               "material": 1, "thickness": t, "theory": theory} for j in range(ny) for i in range(nx)]
    doc["model"].update(nodes=nodes, plate_elements=plates, nodal_supports=[
        support(1, X=FIXED, Y=FIXED, Z=FIXED, RX=FIXED, RY=FIXED, RZ=FIXED), support(2, X=FIXED, Y=FIXED, Z=FIXED)])
    doc["analysis"]["load_cases"][0]["plate_pressures"] = [
        {"id": 1, "target": {"kind": "Element", "plate_element_id": p["id"]}, "magnitude": q, "direction": [0, 0, -1]}
        for p in plates]
    return doc


@pytest.mark.parametrize("theory", ["Kirchhoff", "Mindlin"])
@pytest.mark.parametrize("case", ["cantilever", "two spans"])
def test_shear_of_a_slab_strip_follows_its_statics(theory, case):
    # 10 kPa. A cantilever 2 m long: 20 kN/m at the root (its reaction per width), q (L - x) along it. Two
    # spans of 2 m pinned at x = 0, 2, 4: q (3 L / 8 - x) in the first, jumping from -12.5 to +12.5 kN/m
    # over the middle support; the elements beside it are fitted on their own side of the support only.
    if case == "cantilever":
        length, supports = 2.0, {0.0: "clamped"}
        statics = lambda x: -Q * (length - x)
    else:
        length, supports = 4.0, {0.0: "pinned", 2.0: "pinned", 4.0: "pinned"}
        statics = lambda x: -Q * (3 * 2.0 / 8 - x) if x < 2.0 else Q * (3 * 2.0 / 8 - (4.0 - x))
    result = solve(strip_slab(length, supports, theory))["results"]["loadcases"]["q"]
    assert not warnings_of(result, "plate_shear_not_recovered")
    if case == "cantilever":
        root = sum(r["nodal_forces"]["fz"] for r in result["reaction_nodes"].values())
        assert root == pytest.approx(20e3, rel=1e-9)
    worst = 0.0
    for p in result["plate_results"].values():
        r = p["resultants"]
        worst = max(worst, abs(r["qx"] - statics(p["centroid"]["X"])), abs(r["qy"]))
    print(case, theory, "largest shear error / 20 kN/m:", worst / 20e3)
    # Measured, as a share of 20 kN/m: Kirchhoff 0.09 % (cantilever) and 0.31 % (two spans); Mindlin, whose
    # moments are constant over each triangle, 3.9 % and 10 %.
    bound = {("Kirchhoff", "cantilever"): 0.005, ("Kirchhoff", "two spans"): 0.01,
             ("Mindlin", "cantilever"): 0.06, ("Mindlin", "two spans"): 0.13}[(theory, case)]
    assert worst < bound * 20e3


def test_shear_that_no_neighbour_can_give_is_left_out_with_a_warning():
    # A cantilever of one element: no element around it tells how its moments vary. Under Kirchhoff its shear
    # is written as null and named; under Mindlin the element gives its own.
    for theory in ("Kirchhoff", "Mindlin"):
        result = solve(strip_slab(1.0, {0.0: "clamped"}, theory, step=1.0))["results"]["loadcases"]["q"]
        r = result["plate_results"]["1"]["resultants"]
        assert r["mx"] < 0  # hogging
        if theory == "Kirchhoff":
            assert r["qx"] is None and r["qy"] is None
            assert [w.split(":")[0] for w in warnings_of(result, "plate_shear_not_recovered")] == ["Plate element(s) 1"]
        else:
            assert r["qx"] < 0 and not warnings_of(result, "plate_shear_not_recovered")


def test_reactions_balance_the_pressure_and_the_self_weight():
    t = 0.2
    doc = square_plate(4, t, self_weight=True)
    result = solve(doc)["results"]["loadcases"]
    total = Q * A**2
    weight = RHO * 9.81 * t * A**2
    q = result["q"]
    fz = sum(r["nodal_forces"]["fz"] for r in q["reaction_nodes"].values())
    assert fz == pytest.approx(total, rel=1e-9)
    sw = result["Self-weight"]
    fz = sum(r["nodal_forces"]["fz"] for r in sw["reaction_nodes"].values())
    assert fz == pytest.approx(weight, rel=1e-9)
    assert not q["errors_and_warnings"]["errors"] and not q["errors_and_warnings"]["warnings"]


def test_combinations_factor_the_plate_loads():
    doc = square_plate(4, 0.2, self_weight=True)
    doc["analysis"]["options"]["self_weight_load_case_id"] = 2
    doc["analysis"]["load_cases"].append({"id": 2, "name": "dead"})
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "ULS", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.5},
                                                        {"load_case_id": 2, "factor": 1.35}]}]
    out = solve(doc)["results"]
    uls = out["loadcombinations"]["ULS"]
    fz = sum(r["nodal_forces"]["fz"] for r in uls["reaction_nodes"].values())
    assert fz == pytest.approx(1.5 * Q * A**2 + 1.35 * RHO * 9.81 * 0.2 * A**2, rel=1e-9)
    # The nodal forces of a plate are net of its own factored loads: on an inner node of the
    # combination they sum to nothing over the plates around it.
    inner = str(node_id(4, 2, 2))
    total = sum(p["nodal_forces_global"][inner]["fz"] for p in uls["plate_results"].values()
                if inner in p["nodal_forces_global"])
    assert abs(total) < 1e-6 * Q * A**2


def test_plate_on_four_corner_springs():
    k = 5e6  # N/m
    doc = square_plate(4, 0.2, edges="corners")
    doc["model"]["nodal_supports"] = [
        support(1, X=FIXED, Y=FIXED, RZ=FIXED, Z={"condition_type": "Spring", "stiffness": k})]
    for nd in doc["model"]["nodes"]:
        if nd["X"] in (0.0, A) and nd["Y"] in (0.0, A):
            nd["nodal_support"] = 1
    q = solve(doc)["results"]["loadcases"]["q"]
    assert not q["errors_and_warnings"]["errors"] and not q["errors_and_warnings"]["warnings"]
    corner = str(node_id(4, 0, 0))
    uz = q["displacement_nodes"][corner]["dz"]
    fz = q["reaction_nodes"][corner]["nodal_forces"]["fz"]
    # Each spring carries a quarter of the load, and reports its own force -k u.
    assert fz == pytest.approx(-k * uz, rel=1e-9)
    assert fz == pytest.approx(Q * A**2 / 4, rel=1e-9)


def edge_beam_plate():
    """The 4 x 4 plate with a beam along each edge through the plate's own edge nodes, pinned at the corners."""
    n = 4
    doc = square_plate(n, 0.2, edges="corners")
    doc["model"]["materials"].append({"id": 2, "name": "steel", "e_mod": 210e9, "g_mod": 81e9, "density": 7850,
                                      "yield_stress": 355e6})
    doc["model"]["sections"] = [{"id": 1, "name": "beam", "material": 2, "area": 5e-3, "i_y": 8e-5, "i_z": 2e-5,
                                 "j": 3e-7}]
    members = []
    edges = ([(node_id(n, i, 0), node_id(n, i + 1, 0)) for i in range(n)]
             + [(node_id(n, i, n), node_id(n, i + 1, n)) for i in range(n)]
             + [(node_id(n, 0, j), node_id(n, 0, j + 1)) for j in range(n)]
             + [(node_id(n, n, j), node_id(n, n, j + 1)) for j in range(n)])
    for mid, (s, e) in enumerate(edges, start=1):
        members.append({"id": mid, "start_node_id": s, "end_node_id": e, "section": 1, "rotation_angle": 0,
                        "weight": 0, "member_type": "Normal"})
    doc["model"]["members"] = members
    doc["model"]["nodal_supports"] = [support(1, X=FIXED, Y=FIXED, Z=FIXED)]
    for nd in doc["model"]["nodes"]:
        if nd["X"] in (0.0, A) and nd["Y"] in (0.0, A):
            nd["nodal_support"] = 1
    return doc


def test_plate_on_edge_beams_shares_their_nodes_and_balances_the_load():
    doc = edge_beam_plate()
    q = solve(doc)["results"]["loadcases"]["q"]
    fz = sum(r["nodal_forces"]["fz"] for r in q["reaction_nodes"].values())
    assert fz == pytest.approx(Q * A**2, rel=1e-9)
    # One node per point: the beams and the plate meet in the nodes they share, and the beams carry load.
    assert len(q["displacement_nodes"]) == 25
    assert any(abs(m["start_node_forces"]["fz"]) > 1.0 for m in q["member_results"].values())


@pytest.mark.parametrize("units, l, f, p", [
    ({"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}, 1.0, 1e3, 1e3),
    ({"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}, 1e-3, 1e3, 1e6),
])
def test_pressure_is_n_per_m2_in_every_document_and_results_come_back_in_its_units(units, l, f, p):
    # The same plate written in other units, its pressure the same number: the plate pressure is N/m²
    # whatever the document's units, so the answer is the SI one in the document's units.
    si = solve(square_plate(4))["results"]["loadcases"]["q"]
    doc = square_plate(4, t=0.04 / l, q=Q, units=units)
    for nd in doc["model"]["nodes"]:
        nd["X"], nd["Y"] = nd["X"] / l, nd["Y"] / l
    material = doc["model"]["materials"][0]
    material.update({"e_mod": E / p, "g_mod": G / p, "yield_stress": 30e6 / p})
    out = solve(doc)["results"]["loadcases"]["q"]
    # The reactions carry the whole pressure: Q A² newtons.
    fz = sum(r["nodal_forces"]["fz"] for r in out["reaction_nodes"].values())
    assert fz == pytest.approx(Q * A**2 / f, rel=1e-9)
    centre_node = str(node_id(4, 2, 2))
    assert out["displacement_nodes"][centre_node]["dz"] == pytest.approx(
        si["displacement_nodes"][centre_node]["dz"] / l, rel=1e-9)
    # Moments per length are forces; shears per length are forces per length.
    for key, factor in (("mx", f), ("my", f), ("mxy", f), ("qx", f / l), ("qy", f / l)):
        assert out["plate_results"]["6"]["resultants"][key] == pytest.approx(
            si["plate_results"]["6"]["resultants"][key] / factor, rel=1e-9, abs=1e-12)
    assert out["plate_results"]["6"]["nodal_forces_global"][centre_node]["fz"] == pytest.approx(
        si["plate_results"]["6"]["nodal_forces_global"][centre_node]["fz"] / f, rel=1e-9)


def centre_of(doc, n=8):
    return centre(solve(doc)["results"]["loadcases"]["q"], n)


def test_plate_options_change_the_answer():
    n, t = 8, 0.04
    w_shell, mx_shell, _ = centre_of(square_plate(n, t))

    # Half the bending stiffness: twice the deflection, the same moments (they carry the modifier too).
    w, mx, _ = centre_of(square_plate(n, t, plate_options={"stiffness_modifiers": {"bending": 0.5}}))
    assert w == pytest.approx(2 * w_shell, rel=1e-9) and mx == pytest.approx(mx_shell, rel=1e-9)

    # Membrane behaviour keeps 1e-6 of the bending stiffness and reports no moments.
    w, mx, _ = centre_of(square_plate(n, t, plate_options={"behavior": "Membrane"}))
    assert w == pytest.approx(1e6 * w_shell, rel=1e-6) and mx == 0.0

    # An orthotropic material with isotropic constants is the isotropic plate; a weaker e_y deflects more.
    iso = {"e_x": E, "e_y": E, "g_xy": G, "nu_xy": NU}
    doc = square_plate(n, t)
    doc["model"]["materials"][0]["orthotropic_plate"] = iso
    assert centre_of(doc)[0] == pytest.approx(w_shell, rel=1e-9)
    doc["model"]["materials"][0]["orthotropic_plate"] = dict(iso, e_y=E / 2)
    w, mx, my = centre_of(doc)
    assert w < w_shell and mx > my  # (w < 0) the stiffer x direction carries more of the load

    # An offset of t/2 from the plane of the nodes, whose in-plane motion is held everywhere, adds the
    # membrane stiffness E t e^2 / (1 - nu^2) to D: the deflection falls to 1 / (1 + 12 e^2 / t^2) = 1/4.
    # Measured: 0.269 on 8 x 8, 0.2547 on 16 x 16.
    def held_in_plane(doc):
        doc["model"]["nodal_supports"].append(support(9, X=FIXED, Y=FIXED))
        for nd in doc["model"]["nodes"]:
            nd.setdefault("nodal_support", 9)
        return doc

    w_plain = centre_of(held_in_plane(square_plate(16, t)), 16)[0]
    w_offset = centre_of(held_in_plane(square_plate(16, t, plate_options={"offset": t / 2})), 16)[0]
    assert w_offset / w_plain == pytest.approx(0.25, rel=0.03)


def test_first_mode_of_a_simply_supported_plate():
    t, n = 0.04, 16
    doc = square_plate(n, t)
    doc["analysis"]["modal"] = {"num_modes": 1}
    modal = solve(doc)["results"]["modal"]
    exact = math.pi / A**2 * math.sqrt(flexural_rigidity(t) / (RHO * t))
    # Lumped masses on a 16 x 16 mesh.
    assert modal["modes"][0]["natural_frequency"] == pytest.approx(exact, rel=0.02)


def test_buckling_warns_that_plates_are_ignored():
    doc = edge_beam_plate()
    doc["analysis"]["load_cases"][0]["nodal_loads"] = [
        {"id": 1, "node": node_id(4, 0, 2), "magnitude": 1e4, "direction": [1, 0, 0], "load_type": "force"}]
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    out = solve(doc)["results"]
    codes = [w["code"] for w in out["buckling"]["warnings"]]
    assert "buckling_plates_ignored" in codes


def test_second_order_refuses_plate_models():
    doc = square_plate(2)
    doc["analysis"]["options"]["order"] = "Nonlinear"
    results = solve(doc)["results"]
    assert results["loadcases"] == {}
    assert results["load_case_failures"] == [
        {"load_case_id": 1, "name": "q", "error": "LC 1 second-order error: Second-order plate analysis is not implemented yet."}]


@pytest.mark.parametrize("change, message", [
    (lambda d: d["model"]["plate_elements"][0].update(node_ids=[1, 2, 99, 4]),
     "plate element 1 references missing node 99"),
    (lambda d: d["model"]["plate_elements"][0].update(thickness=0),
     "plate element 1 has thickness = 0: must be a finite value greater than zero"),
    (lambda d: d["model"]["plate_elements"][0].update(thickness=-0.1),
     "plate element 1 has thickness = -0.1: must be a finite value greater than zero"),
    (lambda d: d["model"]["materials"][0].update(g_mod=E / 5),
     "plate element 1 uses material 1 whose Poisson's ratio e_mod / (2 g_mod) - 1 = 1.5 makes its material "
     "matrix indefinite: it must lie between -1 and 1 (plane stress)"),
])
def test_validation_refuses_unusable_plates(change, message):
    doc = square_plate(1)
    change(doc)
    with pytest.raises(RuntimeError) as err:
        solve(doc)
    assert str(err.value) == "Model validation failed with 1 error(s):\n - " + message


def test_a_plate_element_that_spans_no_area_is_named():
    # Plate elements are left to the solve: the error it raises names the
    # element and the corner nodes of its failing triangle.
    doc = square_plate(2)
    doc["model"]["plate_elements"].append({"id": 9, "node_ids": [1, 2, 3], "material": 1, "thickness": 0.04})
    with pytest.raises(RuntimeError) as err:
        solve(doc)
    assert str(err.value) == (
        "LC 1 linear error: Plate 9 (triangle of nodes 1, 2, 3): Plate element triangle is degenerate.")


@pytest.mark.parametrize("polygon, message", [
    ([(0, 0, 0), (1, 0, 0), (2, 0, 0)], "SurfaceLoad 5: SurfaceLoad polygon is degenerate."),
    # Above the plates: handed to the members, whose expansion wants a plane.
    ([(0, 0, 5), (A, 0, 5), (A, A, 5), (0, A, 5.5)], "SurfaceLoad 5: Surface load polygon must be planar."),
])
def test_a_surface_load_whose_polygon_spans_no_plane_is_named_with_its_case(polygon, message):
    doc = square_plate(2)
    doc["analysis"]["load_cases"].append({"id": 3, "name": "snow", "surface_loads": [
        {"id": 5, "polygon": [{"X": x, "Y": y, "Z": z} for x, y, z in polygon], "magnitude": 1e3,
         "direction": [0, 0, -1]}]})
    with pytest.raises(RuntimeError) as err:
        solve(doc)
    assert str(err.value) == "Load case 3 'snow': " + message


def test_a_meshed_surface_is_solved_once_and_its_generated_parts_stay_out_of_the_document():
    # A 4 x 4 structured surface over the plate's four corner nodes, held at the corners, under a
    # pressure on the surface: the corners carry the whole load.
    doc = square_plate(1, 0.2, edges="corners")
    doc["model"]["plate_elements"] = []
    doc["model"]["nodal_supports"] = [support(1, X=FIXED, Y=FIXED, Z=FIXED)]
    for nd in doc["model"]["nodes"]:
        nd["nodal_support"] = 1
    doc["model"]["plate_surfaces"] = [{
        "id": 1, "boundary_node_ids": [1, 2, 4, 3], "material": 1, "thickness": 0.2,
        "mesh": {"method": "Structured", "divisions": {"u": 4, "v": 4}}}]
    doc["analysis"]["load_cases"][0]["plate_pressures"] = [
        {"id": 1, "target": {"kind": "Surface", "surface_id": 1}, "magnitude": Q, "direction": [0, 0, -1]}]
    doc["analysis"]["load_cases"].append({"id": 2, "name": "q again", "plate_pressures": copy.deepcopy(
        doc["analysis"]["load_cases"][0]["plate_pressures"])})
    out = solve(doc)
    for name in ("q", "q again"):
        q = out["results"]["loadcases"][name]
        fz = sum(r["nodal_forces"]["fz"] for r in q["reaction_nodes"].values())
        assert fz == pytest.approx(Q * A**2, rel=1e-9)
        assert len(q["plate_results"]) == 16
    # Both cases saw the same mesh.
    assert out["results"]["loadcases"]["q"]["plate_results"] == out["results"]["loadcases"]["q again"]["plate_results"]
    assert len(out["model"]["nodes"]) == 4 and out["model"]["plate_elements"] == []


def mindlin_surfaces(n, t):
    doc, _ = square_plate_from_surfaces(n, t)
    for s in doc["model"]["plate_surfaces"]:
        s["theory"] = "Mindlin"
    return doc


@pytest.mark.parametrize("doc, subjects", [
    # 16 x 16 quadrilaterals of 0.25 m at t = 0.02 m: 17.7 times the thickness across their diagonal.
    (square_plate(16, 0.02, plate_options={"theory": "Mindlin"}),
     ["256 plate element(s) given directly (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …) use theory Mindlin on elements up "
      "to 17.7 times"]),
    (mindlin_surfaces(8, 0.04), [f"The plate elements of PlateSurface {k} use theory Mindlin" for k in (1, 2, 3, 4)]),
    # 8 x 8 cells of 0.5 m at t = 0.2 m: 3.54 times across, where Auto takes the Kirchhoff triangle.
    (square_plate(8, 0.2, plate_options={"theory": "Mindlin"}),
     ["64 plate element(s) given directly (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …) use theory Mindlin on elements up "
      "to 3.54 times"]),
    (square_plate(16, 0.2, plate_options={"theory": "Mindlin"}), []),  # 1.77 times across
    (square_plate(16, 0.02, plate_options={"theory": "Kirchhoff"}), []),
    (square_plate(16, 0.02), []),  # Auto
], ids=["elements", "surfaces", "3.5 times", "thick enough", "Kirchhoff", "Auto"])
def test_mindlin_on_elements_large_against_their_thickness_is_warned_of(doc, subjects):
    result = solve(doc)["results"]["loadcases"]["q"]
    locking = [w["message"] for w in result["errors_and_warnings"]["warnings"] if w["code"] == "plate_mindlin_locking"]
    assert len(locking) == len(subjects), locking
    for message, subject in zip(locking, subjects):
        assert message.startswith(subject), message
        assert "the result may be too stiff" in message and "Kirchhoff or Auto avoids it" in message


def test_mindlin_locks_where_it_is_warned_of():
    # Why the warning: at t = 0.02 m on 16 x 16 the shear-deformable triangle is far too stiff (measured:
    # 0.67 of the thin-plate deflection, against 0.997 for Auto).
    t = 0.02
    w_exact = 0.00406 * Q * A**4 / flexural_rigidity(t)
    w, _, _ = centre(solve(square_plate(16, t, plate_options={"theory": "Mindlin"}))["results"]["loadcases"]["q"], 16)
    assert -w / w_exact < 0.8
    # And why it starts at twice the thickness: at 3.54 times (8 x 8, t = 0.2 m) the deflection is 12 % short of
    # the thick plate's, the thin-plate value plus the shear deflection 0.0737·q·A²/(5/6·G·t) of a square
    # membrane (measured 0.876), where 16 x 16 at 1.77 times comes within 2 % (measured 0.981).
    t = 0.2
    w_thick = 0.00406 * Q * A**4 / flexural_rigidity(t) + 0.0737 * Q * A**2 / (5 / 6 * G * t)
    ratios = {n: -centre(solve(square_plate(n, t, plate_options={"theory": "Mindlin"}))["results"]["loadcases"]["q"],
                         n)[0] / w_thick for n in (8, 16)}
    assert ratios[8] < 0.9 and ratios[16] > 0.97


def test_structured_surface_past_the_point_limit_is_refused_before_meshing():
    # A million quadrilaterals: meshed in a blink, they exhausted the memory of the assembly.
    doc = square_plate(1, 0.2, edges="corners")
    doc["model"]["plate_elements"] = []
    doc["analysis"]["load_cases"][0]["plate_pressures"] = []
    doc["model"]["plate_surfaces"] = [{
        "id": 1, "boundary_node_ids": [1, 2, 4, 3], "material": 1, "thickness": 0.2,
        "mesh": {"method": "Structured", "divisions": {"u": 999, "v": 1000}}}]
    with pytest.raises(RuntimeError) as err:
        solve(doc)
    assert str(err.value) == ("PlateSurface 1 Structured meshing with divisions u 999 and v 1000 needs 1001000 nodes, "
                              "more than the 200000 a plate surface's mesh may have; use fewer divisions.")


def corner_held_surface(mesh=None, openings=None, extra_nodes=()):
    """The square of side A as one plate surface over the four corner nodes, held in X, Y and Z at the
    corners, under Q on the surface (case "q"); `extra_nodes` (X, Y) are added as nodes 5, 6, ..."""
    doc = square_plate(1, 0.2, edges="corners")
    doc["model"]["plate_elements"] = []
    doc["model"]["nodal_supports"] = [support(1, X=FIXED, Y=FIXED, Z=FIXED)]
    for nd in doc["model"]["nodes"]:
        nd["nodal_support"] = 1
    for k, (x, y) in enumerate(extra_nodes):
        doc["model"]["nodes"].append({"id": 5 + k, "X": x, "Y": y, "Z": 0.0})
    surface = {"id": 1, "boundary_node_ids": [1, 2, 4, 3], "material": 1, "thickness": 0.2}
    if mesh is not None:
        surface["mesh"] = mesh
    if openings is not None:
        surface["openings"] = openings
    doc["model"]["plate_surfaces"] = [surface]
    doc["analysis"]["load_cases"][0]["plate_pressures"] = [
        {"id": 1, "target": {"kind": "Surface", "surface_id": 1}, "magnitude": Q, "direction": [0, 0, -1]}]
    return doc


def total_fz(result):
    return sum(r["nodal_forces"]["fz"] for r in result["reaction_nodes"].values())


def warnings_of(result, code):
    return [w["message"] for w in result["errors_and_warnings"]["warnings"] if w["code"] == code]


@pytest.mark.parametrize("target_size", [0, -1.0])
def test_a_target_size_of_zero_or_less_meshes_without_refinement(target_size):
    plain = solve(corner_held_surface())["results"]["loadcases"]["q"]
    sized = solve(corner_held_surface(mesh={"target_size": target_size}))["results"]["loadcases"]["q"]
    assert len(plain["plate_results"]) == 2  # the square's two triangles
    assert sized["plate_results"] == plain["plate_results"]
    assert total_fz(sized) == pytest.approx(Q * A**2, rel=1e-9)


def test_a_pressure_may_load_an_element_meshed_from_a_surface():
    doc = corner_held_surface()
    doc["analysis"]["load_cases"].append({"id": 2, "name": "on element 1", "plate_pressures": [
        {"id": 5, "target": {"kind": "Element", "plate_element_id": 1}, "magnitude": Q, "direction": [0, 0, -1]}]})
    out = solve(doc)["results"]["loadcases"]
    # The surface's two triangles are elements 1 and 2, each half the square.
    assert sorted(out["q"]["plate_results"]) == ["1", "2"]
    assert total_fz(out["on element 1"]) == pytest.approx(Q * A**2 / 2, rel=1e-9)
    # Only that the two triangles, every node held, have no neighbours to give their shear.
    assert [w["code"] for w in out["on element 1"]["errors_and_warnings"]["warnings"]] == ["plate_shear_not_recovered"]


def test_a_pressure_on_an_id_no_plate_element_has_is_warned_of_where_its_case_is_applied():
    doc = corner_held_surface()
    doc["analysis"]["load_cases"].append({"id": 2, "name": "stray", "plate_pressures": [
        {"id": 7, "target": {"kind": "Element", "plate_element_id": 3}, "magnitude": Q, "direction": [0, 0, -1]}]})
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "with stray", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.0},
                                                              {"load_case_id": 2, "factor": 1.5}]},
        {"id": 2, "name": "without", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]}]
    out = solve(doc)["results"]
    expected = ["Plate pressure 7 of load case 2 targets plate element 3, and no plate element has that id, neither "
                "one in plate_elements nor one meshed from a plate surface: the pressure acts on nothing. A Surface "
                "target loads every element of a plate surface."]
    stray = out["loadcases"]["stray"]
    assert warnings_of(stray, "plate_pressure_on_nothing") == expected
    assert total_fz(stray) == 0.0
    assert warnings_of(out["loadcombinations"]["with stray"], "plate_pressure_on_nothing") == expected
    assert warnings_of(out["loadcases"]["q"], "plate_pressure_on_nothing") == []
    assert warnings_of(out["loadcombinations"]["without"], "plate_pressure_on_nothing") == []


def test_two_plate_elements_with_one_id_are_solved_and_the_later_ones_results_kept():
    doc = square_plate(2, 0.2)
    plates = doc["model"]["plate_elements"]
    plates[3]["id"] = 2  # elements 2 and 4 (the later) now share id 2
    doc["analysis"]["load_cases"][0]["plate_pressures"][3]["target"]["plate_element_id"] = 2
    result = solve(doc)["results"]["loadcases"]["q"]
    # Both elements carry the pressure on id 2 twice (the two pressures on it), element 1 and 3 once each.
    assert total_fz(result) == pytest.approx(Q * A**2 * 6 / 4, rel=1e-9)
    assert sorted(result["plate_results"]) == ["1", "2", "3"]
    # Id 2's results are those of the later element, the one at the far corner.
    centroid = result["plate_results"]["2"]["centroid"]
    assert (centroid["X"], centroid["Y"]) == pytest.approx((3 * A / 4, 3 * A / 4))
    assert warnings_of(result, "plate_element_id_repeated") == [
        "Plate element id(s) 2 are each given to more than one plate element. Every one of these elements is solved "
        "and carries its loads, but plate results are written by id: under each of these ids the results of the "
        "element listed last in plate_elements are kept, and those of the earlier ones are not written. Give every "
        "plate element its own id."]


def test_an_opening_outside_its_surface_cuts_nothing_and_is_warned_of():
    beside = [(2 * A, 0.0), (3 * A, 0.0), (3 * A, A)]  # nodes 5, 6, 7
    doc = corner_held_surface(mesh={"target_size": A / 4}, openings=[{"id": 9, "boundary_node_ids": [5, 6, 7]}],
                              extra_nodes=beside)
    result = solve(doc)["results"]["loadcases"]["q"]
    assert not result["errors_and_warnings"]["errors"]
    assert total_fz(result) == pytest.approx(Q * A**2, rel=1e-9)
    plain = solve(corner_held_surface(mesh={"target_size": A / 4}, extra_nodes=beside))["results"]["loadcases"]["q"]
    # The same elements with the same results; the mesh's own nodes are numbered apart, as every point of the
    # triangulation becomes a node, those about the opening too.
    assert sorted(result["plate_results"]) == sorted(plain["plate_results"])
    for pid, p in plain["plate_results"].items():
        assert result["plate_results"][pid]["centroid"] == p["centroid"]
        assert result["plate_results"][pid]["resultants"] == pytest.approx(p["resultants"], rel=1e-6, abs=1e-6 * Q)
    assert warnings_of(result, "plate_opening_outside_surface") == [
        "PlateSurface 1 opening 9: node(s) 5, 6, 7 lie outside the surface's boundary. The mesh keeps what lies "
        "inside the boundary and outside every opening, so an opening cuts the surface only where it lies inside "
        "the boundary, and one wholly outside cuts nothing. Check the opening's boundary_node_ids."]
    assert warnings_of(plain, "plate_opening_outside_surface") == []


def test_an_opening_whose_edge_crosses_its_surface_boundary_is_refused():
    doc = corner_held_surface(openings=[{"id": 9, "boundary_node_ids": [5, 6, 7]}],
                              extra_nodes=[(A / 2, A / 4), (2 * A, A / 4), (A / 2, A / 2)])
    with pytest.raises(RuntimeError) as err:
        solve(doc)
    assert str(err.value) == (
        "Model validation failed with 1 error(s):\n - plate surface 1 opening 9 crosses the surface's boundary "
        "between nodes 5 and 6: an opening must lie inside boundary_node_ids")


KN_M = {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}


def patch_loaded_slab(n, side, centre, q=10.0):
    """The square slab of side A meshed n x n, simply supported, in a kN and m document, with one case "patch":
    a square polygon of `side` around (centre, centre) under q kN/m²."""
    doc = square_plate(n, 0.2, units=KN_M)
    doc["model"]["materials"][0].update(e_mod=E / 1e3, g_mod=G / 1e3)  # kPa
    h = side / 2
    corners = [(-h, -h), (h, -h), (h, h), (-h, h)]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "patch", "surface_loads": [{
        "id": 1, "magnitude": q, "direction": [0, 0, -1],
        "polygon": [{"X": centre + du, "Y": centre + dv, "Z": 0} for du, dv in corners]}]}]
    return doc


def area_differs(applied, asked, percent, size, advice=True):
    text = (f"Surface load 1 of load case 1 puts {applied} kN on plate elements, where its magnitude over the area of "
            f"its polygon comes to {asked} kN ({percent} %): a surface load loads each whole plate element whose "
            f"centroid its polygon covers, here elements up to 0.3536 m across.")
    if advice:
        text += (f" Elements of {size} m across or smaller would bring the load the plates take within 1 % of the "
                 "load on the polygon; or mesh the loaded area so that element edges follow the polygon's edges "
                 "(divide a plate surface into surfaces along them).")
    return text


@pytest.mark.parametrize("side, centre, applied, message", [
    # 0.25 m cells: the 1.1 m patch covers the centroids of 4 x 4 cells, 1.0 m² of its 1.21 m².
    (1.1, 2.0, 10.0, area_differs("10", "12.1", "-17.4", "0.0055")),
    (0.9, 2.0, 10.0, area_differs("10", "8.1", "+23.5", "0.0045")),
    # A wheel of 0.2 m over the centroid of one cell takes that cell's 0.0625 m².
    (0.2, 2.125, 0.625, area_differs("0.625", "0.4", "+56.2", "0.001")),
    # A patch on the cells' edges takes exactly its own area, to round-off: no warning.
    (1.0, 2.0, 10.0, None),
    (1.0 + 1e-9, 2.0, 10.0, None),
    # Past the slab's edges: what lies off the plates is said, and no element size brings it back.
    (4.4, 2.0, 160.0, area_differs("160", "193.6", "-17.4", None, advice=False)
     + " 17.4 % of the polygon lies on no plate element, and its load there acts on nothing."),
], ids=["1.1 m patch", "0.9 m patch", "0.2 m wheel", "on the cells' edges", "round-off", "past the slab's edges"])
def test_a_surface_load_whose_polygon_cuts_through_elements_is_warned_of_with_both_totals(side, centre, applied,
                                                                                            message):
    result = solve(patch_loaded_slab(16, side, centre))["results"]["loadcases"]["patch"]
    # The rule stands: whole elements under the centroids are loaded.
    assert -total_fz(result) == pytest.approx(-applied, rel=1e-9)
    assert warnings_of(result, "surface_load_area_differs") == ([message] if message else [])


def test_a_wheel_that_catches_no_centroid_is_reported_on_the_results_that_apply_it():
    # On 1 m cells the 0.2 m wheel covers no centroid: it loads nothing, and its cases say so, where the whole
    # calculation used to fail ("does not overlap any coplanar members").
    doc = patch_loaded_slab(4, 0.2, 2.125)
    doc["analysis"]["load_cases"][0]["name"] = "wheel"
    doc["analysis"]["load_cases"].append({"id": 2, "name": "dead", "plate_pressures": [
        {"id": 1, "target": {"kind": "Element", "plate_element_id": p["id"]}, "magnitude": 5e3,
         "direction": [0, 0, -1]} for p in doc["model"]["plate_elements"]]})
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "with wheel", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.5},
                                                                              {"load_case_id": 2, "factor": 1.0}]},
        {"id": 2, "name": "dead only", "check": "STR", "load_case_factors": [{"load_case_id": 2, "factor": 1.0}]}]
    out = solve(doc)["results"]
    expected = ["Surface load 1 of load case 1 lies on plate elements but its polygon covers none of their centroids "
                "(the elements under it are up to 1.4142 m across), so its load of 0.4 kN acts on nothing: a surface "
                "load loads each whole plate element whose centroid its polygon covers. Elements of 0.001 m across "
                "or smaller would bring the load the plates take within 1 % of the load on the polygon; or mesh the "
                "loaded area so that element edges follow the polygon's edges (divide a plate surface into surfaces "
                "along them)."]
    wheel = out["loadcases"]["wheel"]
    assert warnings_of(wheel, "surface_load_on_nothing") == expected
    assert abs(total_fz(wheel)) < 1e-9 * 5 * A**2
    assert warnings_of(out["loadcombinations"]["with wheel"], "surface_load_on_nothing") == expected
    assert total_fz(out["loadcombinations"]["with wheel"]) == pytest.approx(5 * A**2, rel=1e-9)
    assert warnings_of(out["loadcases"]["dead"], "surface_load_on_nothing") == []
    assert warnings_of(out["loadcombinations"]["dead only"], "surface_load_on_nothing") == []
