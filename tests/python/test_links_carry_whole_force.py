"""A rigid arm turning with its node carries the whole force on its far
end, whatever the document calls it: an end offset, a `Rigid` link held
exactly (`LinearMpc`) or a stand-in (`RigidMember`). Forces across the arm
count as well as those along it, in P-delta, buckling and a modal analysis
with geometric stiffness, against closed forms; arms on beams and columns
give one answer drawn any of the three ways."""

import copy
import math

import pytest

from test_calculate import solve

E, G = 210e9, 81e9
# IPE 300: area, strong and weak second moments, torsion constant (m², m⁴).
IPE300 = {"area": 53.81e-4, "i_y": 8356e-8, "i_z": 603.8e-8, "j": 20.12e-8}
COMPONENTS = ("X", "Y", "Z", "RX", "RY", "RZ")
KINDS = ["offset", "LinearMpc", "RigidMember"]


def held(*keys, **springs):
    """A support holding `keys`, with rotational springs {component: k}, free
    elsewhere."""
    out = {}
    for k in COMPONENTS:
        if k in springs:
            out[k] = {"condition_type": "Spring", "stiffness": springs[k]}
        else:
            out[k] = {"condition_type": "Fixed" if k in keys else "Free"}
    return out


def document(nodes, members, supports, loads=(), moments=(), line_loads=(), strategy="LinearMpc"):
    """nodes {id: (X, Y, Z)} in m; members [dict]; supports {node: support};
    loads and moments [(node, magnitude in N or N·m, direction)]; line loads
    [(member, N/m, direction)]."""
    support_ids = {n: k for k, n in enumerate(supports, 1)}
    return {
        "settings": {"general_info": {"project_name": "arms", "author": "tests", "version": "1"},
                     "unit_settings": {}},
        "model": {
            "nodes": [{"id": i, "X": x, "Y": y, "Z": z,
                       **({"nodal_support": support_ids[i]} if i in support_ids else {})}
                      for i, (x, y, z) in sorted(nodes.items())],
            "members": members,
            "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": E, "g_mod": G, "density": 0, "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, **IPE300}],
            "nodal_supports": [{"id": support_ids[n], **s} for n, s in supports.items()],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-8, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": strategy},
            "load_cases": [{
                "id": 1, "name": "L",
                "nodal_loads": [{"id": k, "node": n, "magnitude": p, "direction": d, "load_type": "force"}
                                for k, (n, p, d) in enumerate(loads, 1)],
                "nodal_moments": [{"id": k, "node": n, "magnitude": p, "direction": d, "load_type": "moment"}
                                  for k, (n, p, d) in enumerate(moments, 1)],
                "distributed_loads": [{"id": k, "member": m, "magnitude": w, "end_magnitude": w, "direction": d,
                                       "start_frac": 0, "end_frac": 1}
                                      for k, (m, w, d) in enumerate(line_loads, 1)]}],
        },
    }


def in_mm(doc):
    """The document in mm, kN and MPa, loads included (N·m and kN·mm are
    the same moment, springs alike)."""
    doc["settings"]["unit_settings"] = {"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}
    model = doc["model"]
    for n in model["nodes"]:
        n.update({k: 1e3 * n[k] for k in ("X", "Y", "Z")})
    for m in model["members"]:
        for key in ("start_offset", "end_offset"):
            if key in m:
                m[key] = {k: 1e3 * v for k, v in m[key].items()}
    for s in model["sections"]:
        s.update({k: s[k] * 1e3 ** p for k, p in {"area": 2, "i_y": 4, "i_z": 4, "j": 4}.items()})
    model["materials"][0].update({k: model["materials"][0][k] * 1e-6 for k in ("e_mod", "g_mod", "yield_stress")})
    case = doc["analysis"]["load_cases"][0]
    for load in case["nodal_loads"]:
        load["magnitude"] *= 1e-3
    for load in case["distributed_loads"]:
        load["magnitude"] *= 1e-6
        load["end_magnitude"] *= 1e-6
    return doc


def results(doc, method=None):
    doc = copy.deepcopy(doc)
    if method:
        doc["analysis"]["options"].update({"order": "Nonlinear", "nonlinear_method": method})
    out = solve(doc)["results"]
    (case,) = out["loadcases"].values()
    assert case["solver_diagnostics"]["converged"] is True, case["errors_and_warnings"]
    return case


def critical_factors(doc, modes=1):
    doc = copy.deepcopy(doc)
    doc["analysis"]["options"]["solve_loadcases"] = False
    doc["analysis"]["buckling"] = {"num_modes": modes, "reference": {"LoadCase": 1}}
    return [m["critical_load_factor"] for m in solve(doc)["results"]["buckling"]["modes"]]


# ---- a rigid bar on rotational springs, pushed across at its top ------------

BAR = 2.0  # m, along Y
K_X, K_Y = 3e5, 2e5  # N·m/rad, the base's springs about X and Y


def bar_across(strategy, push, torque=0.0):
    """A rigid link of 2 m standing on node 1, held there in translation and
    about Z and on springs about X and Y; node 2 at its top pushed along X
    and turned by `torque` about X."""
    link = {"id": 1, "start_node_id": 1, "end_node_id": 2, "rotation_angle": 0, "weight": 0, "member_type": "Rigid"}
    return document({1: (0.0, 0.0, 0.0), 2: (0.0, BAR, 0.0)}, [link],
                    {1: held("X", "Y", "Z", "RZ", RX=K_X, RY=K_Y)},
                    loads=[(2, push, [1, 0, 0])], moments=[(2, torque, [1, 0, 0])] if torque else (),
                    strategy=strategy)


# A force P across the bar's top does the work P·(R(θ)h)_x, whose second
# order is P·h·θx·θy: the springs meet −P·h/2 between the turns about X and
# Y, and the bar gives way at P = 2·sqrt(kx·ky) / h, turning about both.
P_CRITICAL = 2.0 * math.sqrt(K_X * K_Y) / BAR


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
@pytest.mark.parametrize("mm", [False, True])
def test_bar_pushed_across_buckles_at_the_closed_form(strategy, mm):
    """P_cr = 2·sqrt(kx·ky) / h = 244.95 kN, reached with a 1 kN reference
    load, within 1e-6 (the link carries no force along itself, so its
    axial force alone gave nothing to buckle); in m and in mm."""
    doc = bar_across(strategy, 1e3)
    factor = critical_factors(in_mm(doc) if mm else doc)[0]
    assert factor == pytest.approx(P_CRITICAL / 1e3, rel=1e-6)


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
def test_bar_pushed_across_turns_by_the_amplified_torque(strategy):
    """At 0.8 P_cr and 10 N·m about X: [[kx, −a], [−a, ky]] θ = (M, 0), a =
    P·h/2, θx = M·ky / (kx·ky − a²) = 9.259e-5 rad and θy = a·θx / ky,
    2.78 times the first-order 3.33e-5 that the link gave with its axial
    force alone; within 1e-4 (the solve converges to 1e-8 of the load).
    A corotational solve finds no such amplification here: its springs
    hold the turn about fixed axes, where the moment P·h held about Z turns
    with the bar, a coupling through moments that P-delta leaves out."""
    push, torque = 0.8 * P_CRITICAL, 10.0
    a = push * BAR / 2.0
    theta_x = torque * K_Y / (K_X * K_Y - a * a)
    assert theta_x / (torque / K_X) == pytest.approx(2.7778, rel=1e-4)
    r = results(bar_across(strategy, push, torque), "P_DELTA")
    turn = r["displacement_nodes"]["2"]
    assert turn["rx"] == pytest.approx(theta_x, rel=1e-4)
    assert turn["ry"] == pytest.approx(a * theta_x / K_Y, rel=1e-4)


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
def test_bar_pushed_across_softens_its_preloaded_modes(strategy):
    """1 kg·m² about X and Y at the top, kx = ky = k: the preloaded modes
    turn about (1, ±1, 0) with ω² = (k ∓ a) / J, a = P·h/2 (ω² = k / J with
    the axial force alone), within 1e-6."""
    k, push, inertia = 2e5, 1e5, 1.0
    doc = bar_across(strategy, push)
    springs = doc["model"]["nodal_supports"][0]
    springs["RX"]["stiffness"] = springs["RY"]["stiffness"] = k
    doc["model"]["nodal_masses"] = [{"node": 2, "mass": 0.0, "inertia_x": inertia, "inertia_y": inertia}]
    doc["analysis"]["options"]["solve_loadcases"] = False
    doc["analysis"]["modal"] = {"num_modes": 2, "stiffness_reference": {"LoadCase": 1},
                                "include_geometric_stiffness": True}
    modes = solve(doc)["results"]["modal"]["modes"]
    a = push * BAR / 2.0
    assert [m["eigenvalue"] for m in modes] == pytest.approx([(k - a) / inertia, (k + a) / inertia], rel=1e-6)


def test_eliminated_links_in_buckling_leave_no_axis_out():
    """`pdelta_suppress_axes` belongs to the second-order solve: a buckling
    analysis keeps every axis, for links as for members. The bar pushed
    across, with Z (where its top goes as it turns about X) named: the same
    P_cr (nothing to buckle when the links' term left Z out, as a P-delta
    solve with Z named does)."""
    doc = bar_across("LinearMpc", 1e3)
    doc["analysis"]["options"]["pdelta_suppress_axes"] = ["Z"]
    assert critical_factors(doc)[0] == pytest.approx(P_CRITICAL / 1e3, rel=1e-6)


# ---- arms on members, drawn three ways ---------------------------------------

def drawn(kind, nodes, beams, arm, supports, loads=(), moments=(), line_loads=(), roll=90):
    """Beams [(start, end)] between `nodes`; `arm` (a, b) joins node a, where
    beams end, to node b. "offset": the beams reach b through an end offset
    to a's place, node a gone (b takes its id when it comes last); otherwise
    a `Rigid` link a–b under the strategy `kind`."""
    a, b = arm
    nodes = dict(nodes)
    members = []
    for i, (s, e) in enumerate(beams, 1):
        m = {"id": i, "start_node_id": s, "end_node_id": e, "section": 1, "rotation_angle": roll, "weight": 0,
             "member_type": "Normal"}
        if kind == "offset" and a in (s, e):
            end = "start" if s == a else "end"
            m[f"{end}_node_id"] = b
            m[f"{end}_offset"] = dict(zip("XYZ", (nodes[a][k] - nodes[b][k] for k in range(3))))
        members.append(m)
    if kind == "offset":
        del nodes[a]
    else:
        members.append({"id": len(members) + 1, "start_node_id": a, "end_node_id": b, "rotation_angle": 0,
                        "weight": 0, "member_type": "Rigid"})
    # Node ids stay consecutive.
    ids = {n: k for k, n in enumerate(sorted(nodes), 1)}
    for m in members:
        m["start_node_id"], m["end_node_id"] = ids[m["start_node_id"]], ids[m["end_node_id"]]
    doc = document({ids[n]: p for n, p in nodes.items()}, members, {ids[n]: s for n, s in supports.items()},
                   [(ids[n], p, d) for n, p, d in loads], [(ids[n], p, d) for n, p, d in moments], line_loads,
                   "LinearMpc" if kind == "offset" else kind)
    return doc, ids[b]


def pushed_beam(kind, push=100e3, torque=0.0):
    """An IPE 300 beam 6 m along X in eight members, fixed at node 1, pushed
    along −X through an arm of 0.2 m hanging below its tip, whose end is
    held in Y and Z: the arm carries the push across itself."""
    nodes = {i + 1: (0.75 * i, 0.0, 0.0) for i in range(9)}
    nodes[10] = (6.0, -0.2, 0.0)
    return drawn(kind, nodes, [(i + 1, i + 2) for i in range(8)], (9, 10), {1: held(*COMPONENTS), 10: held("Y", "Z")},
                 loads=[(10, push, [-1, 0, 0])], moments=[(10, torque, [1, 0, 0])] if torque else ())


def bracket(kind, load=30e3, torque=0.0):
    """An IPE 300 column 3 m up Y in six members, fixed at its base, with a
    0.6 m bracket along X at its top loaded down at its end: across the
    arm."""
    nodes = {i + 1: (0.0, 0.5 * i, 0.0) for i in range(7)}
    nodes[8] = (0.6, 3.0, 0.0)
    return drawn(kind, nodes, [(i + 1, i + 2) for i in range(6)], (7, 8), {1: held(*COMPONENTS)},
                 loads=[(8, load, [0, -1, 0])], moments=[(8, torque, [0, 1, 0])] if torque else (), roll=0)


def pinned_prop(kind, w=10e3, torque=0.0):
    """An IPE 300 beam 6 m along X under w down, fixed at node 1 and propped
    at its tip by a pin (X, Y, Z held) 0.2 m below it: the prop pushes up
    along the arm, and the beam's end, turning, pulls across it."""
    nodes = {1: (0.0, 0.0, 0.0), 2: (6.0, 0.0, 0.0), 3: (6.0, -0.2, 0.0)}
    return drawn(kind, nodes, [(1, 2)], (2, 3), {1: held(*COMPONENTS), 3: held("X", "Y", "Z")},
                 moments=[(3, torque, [1, 0, 0])] if torque else (), line_loads=[(1, w, [0, -1, 0])])


def joint_zone(kind, w=8e3, sway=5e3):
    """An L-frame: an IPE 300 column of 4 m fixed at its base, a 6 m beam from
    its top to a roller (Y, Z and the twist held), the beam's first 0.15 m a
    joint zone along it; w down on the beam and `sway` along X at the
    column's top."""
    nodes = {1: (0.0, 0.0, 0.0), 2: (0.0, 4.0, 0.0), 3: (0.15, 4.0, 0.0), 4: (6.0, 4.0, 0.0)}
    return drawn(kind, nodes, [(1, 2), (3, 4)], (3, 2), {1: held(*COMPONENTS), 4: held("Y", "Z", "RX")},
                 loads=[(2, sway, [1, 0, 0])], line_loads=[(2, w, [0, -1, 0])], roll=0)


# Each model: its builder, the loads of its P-delta case at half the first
# critical load, and the node and component compared there.
ARMS = {
    "pushed beam": (pushed_beam, lambda f: {"push": 0.5 * f * 100e3, "torque": 10.0}, "rx"),
    "bracket": (bracket, lambda f: {"load": 0.5 * f * 30e3, "torque": 10.0}, "ry"),
    "pinned prop": (pinned_prop, lambda f: {"w": 0.5 * f * 10e3, "torque": 10.0}, "rx"),
    "joint zone": (joint_zone, lambda f: {"w": 0.5 * f * 8e3}, "dx"),
}


@pytest.mark.parametrize("name", list(ARMS))
def test_arms_give_one_answer_drawn_as_offset_or_link(name):
    """The first two critical factors, and the P-delta case at half the
    first, agree within 1e-3 drawn as an end offset and as a link under
    either strategy (before, the links carried the force along themselves
    only: the pushed beam buckled at 1.873 as a link against 3.030 as an
    offset, the pinned prop at 0.6154 against 0.6857). A stiff `Normal`
    member in the arm's place takes only its own axial force."""
    build, pdelta_loads, component = ARMS[name]
    factors, moves = {}, {}
    for kind in KINDS:
        doc, node = build(kind)
        factors[kind] = critical_factors(doc, 2)
        doc, node = build(kind, **pdelta_loads(factors["offset"][0]))
        r = results(doc, "P_DELTA")
        moves[kind] = r["displacement_nodes"][str(node)][component]
    for kind in KINDS[1:]:
        assert factors[kind] == pytest.approx(factors["offset"], rel=1e-3), (kind, factors)
        assert moves[kind] == pytest.approx(moves["offset"], rel=1e-3), (kind, moves)
