"""Links and end offsets in second order (P_DELTA), solved three ways that
must agree: links eliminated (`LinearMpc`), links as stand-ins
(`RigidMember`), and every link and offset arm drawn as a stiff `Normal`
member instead (ten thousand times the section's stiffness, the reference).
Each model is solved with a planar hold (Z, RX, RY) at every node and in
3D without; the loads lie in the XY plane."""

import math

import pytest

from test_calculate import E, cantilever, solve
from test_pdelta_links import pk_roots
from test_second_order import converged_results, nodal_force, nonlinear

# The section of every member: a box, I = 8e-6 m⁴ about both axes, EI = 1680 kN·m².
EI = E * 8.0e-6
STIFF = 1e4  # the stiff members' section over the box's
FREE = {"condition_type": "Free"}
# Z, RX, RY held, the plane's own components free.
PLANAR = {"X": FREE, "Y": FREE, "RZ": FREE}
VARIANTS = ["LinearMpc", "RigidMember", "Normal"]
# Agreement with the stiff members: their own give is some 1e-4 of the
# structure's, amplified by P-delta at most twice here.
AGREEMENT = 1e-3


def column_nodes(first, x, y0, height, segments):
    """Nodes first.. first + segments up a column along Y from (x, y0)."""
    return [(first + i, x, y0 + height * i / segments) for i in range(segments + 1)]


def chain(first, count):
    """Beams between consecutive nodes first .. first + count."""
    return [("beam", first + i, first + i + 1, None) for i in range(count)]


# Each model: nodes [(id, X, Y)], members [(kind, start, end, offsets)] with
# kind "beam" or "link" and offsets None or {"start"/"end": (X, Y)}, supports
# {node: support}, loads [(node, fx, fy)] in N.

def link_on_a_column():
    """A 3 m column clamped at its base, six members, a 1 m link continuing
    it upwards; at 0.5 of the critical load (k b tan(k a) = 1) down at the
    link's top and 1 kN across: the link in compression."""
    p = 0.5 * pk_roots(EI, 3.0, 1.0)
    nodes = column_nodes(1, 0.0, 0.0, 3.0, 6) + [(8, 0.0, 4.0)]
    return nodes, chain(1, 6) + [("link", 7, 8, None)], {1: {}}, [(8, 1e3, -p)]


def link_hanging_from_a_beam():
    """A 4 m cantilever along X in four members, a 1.5 m link hanging from
    its tip, 50 kN down and 2 kN along X at the link's foot: the link in
    tension."""
    nodes = [(i + 1, float(i), 0.0) for i in range(5)] + [(6, 4.0, -1.5)]
    return nodes, chain(1, 4) + [("link", 5, 6, None)], {1: {}}, [(6, 2e3, -50e3)]


def bar_on_a_spring():
    """A 4 m link standing on a base held but for a spring of 400 kN·m/rad
    about Z, half its critical load k / L down at its top and 1 kN across.
    (The stiff member's own bending is 5e-5 of the spring's turn.)"""
    spring = {"RZ": {"condition_type": "Spring", "stiffness": 4e5}}
    return [(1, 0.0, 0.0), (2, 0.0, 4.0)], [("link", 1, 2, None)], {1: spring}, [(2, 1e3, -0.5e5)]


def link_held_at_both_ends():
    """A 3 m column in six members standing on node 2, which a 1 m link
    along X joins to a pin at node 1; node 2 is held along Y too, so the
    two supports hold the link's turn through its lever and clamp the
    column. Half the column's critical load down at the top and 1 kN
    across, which the link carries to the pin."""
    p = 0.5 * math.pi**2 * EI / (4 * 3.0**2)
    nodes = [(1, -1.0, 0.0)] + column_nodes(2, 0.0, 0.0, 3.0, 6)
    pin = {"RZ": FREE}
    roller = {"X": FREE, "RZ": FREE}
    return nodes, [("link", 1, 2, None)] + chain(2, 6), {1: pin, 2: roller}, [(8, 1e3, -p)]


def arm_along_a_member():
    """A 4 m cantilever in eight members whose top member reaches its end
    node 1.5 m beyond its work point through an end offset along its axis;
    half its critical load down and 1 kN across there."""
    p = 0.5 * pk_roots(EI, 4.0, 1.5)
    nodes = column_nodes(1, 0.0, 0.0, 4.0, 8)
    nodes[-1] = (9, 0.0, 5.5)
    return nodes, chain(1, 7) + [("beam", 8, 9, {"end": (0.0, -1.5)})], {1: {}}, [(9, 1e3, -p)]


def arm_across_a_member():
    """A 3 m cantilever in six members at X = 0.4 whose top member ends at
    node 7 at X = 0 through an end offset of 0.4 m across it (a bracket);
    half the column's critical load down and 1 kN across at node 7, the
    load's eccentricity bending the column."""
    p = 0.5 * math.pi**2 * EI / (4 * 3.0**2)
    nodes = column_nodes(1, 0.4, 0.0, 3.0, 6)
    nodes[-1] = (7, 0.0, 3.0)
    return nodes, chain(1, 5) + [("beam", 6, 7, {"end": (0.4, 0.0)})], {1: {}}, [(7, 1e3, -p)]


def strut_with_arms_across():
    """A 4 m strut along X in four members, pinned at node 1 and held across
    (Y) at node 5, reaching its end nodes through offsets of 0.3 m across it
    at both ends (an eccentric connection); half its Euler load along it at
    node 5 and 1 kN across at mid-span."""
    p = 0.5 * math.pi**2 * EI / 4.0**2
    nodes = [(1, 0.0, 0.3)] + [(i + 2, float(i + 1), 0.0) for i in range(3)] + [(5, 4.0, 0.3)]
    members = [("beam", 1, 2, {"start": (0.0, -0.3)})] + chain(2, 2) + [("beam", 4, 5, {"end": (0.0, -0.3)})]
    return nodes, members, {1: {"RZ": FREE}, 5: {"X": FREE, "RZ": FREE}}, [(5, -p, 0.0), (3, 0.0, -1e3)]


MODELS = {
    "link on a column": link_on_a_column,
    "link hanging from a beam": link_hanging_from_a_beam,
    "bar on a spring": bar_on_a_spring,
    "link held at both ends": link_held_at_both_ends,
    "arm along a member": arm_along_a_member,
    "arm across a member": arm_across_a_member,
    "strut with arms across": strut_with_arms_across,
}


def document(name, variant, planar):
    """The model `name` as `variant` draws it, with or without a planar hold
    at every node. Under "Normal" an offset arm becomes a node at the work
    point (the next free id) and a stiff member from it to the node."""
    nodes, members, supports, loads = MODELS[name]()
    at = {i: (x, y) for i, x, y in nodes}
    doc = cantilever()
    model = doc["model"]
    model["sections"].append({**model["sections"][0], "id": 2, "name": "stiff",
                              **{k: STIFF * model["sections"][0][k] for k in ("area", "i_y", "i_z", "j")}})
    drawn, extra = [], []
    for mid, (kind, a, b, offset) in enumerate(members, 1):
        m = {"id": mid, "start_node_id": a, "end_node_id": b, "section": 1, "rotation_angle": 0, "weight": 0,
             "member_type": "Normal"}
        if kind == "link":
            if variant == "Normal":
                m["section"] = 2
            else:
                m["member_type"] = "Rigid"
        elif offset and variant == "Normal":
            for end, key in (("start", "start_node_id"), ("end", "end_node_id")):
                if end not in offset:
                    continue
                node = m[key]
                work = max(at) + 1
                at[work] = (at[node][0] + offset[end][0], at[node][1] + offset[end][1])
                m[key] = work
                extra.append({**m, "start_node_id": work, "end_node_id": node, "section": 2})
        elif offset:
            for end, (x, y) in offset.items():
                m[f"{end}_offset"] = {"X": x, "Y": y, "Z": 0}
        drawn.append(m)
    model["members"] = drawn + [{**m, "id": len(drawn) + k} for k, m in enumerate(extra, 1)]
    held = {i: dict(s) for i, s in supports.items()}
    if planar:
        for i in at:
            held.setdefault(i, dict(PLANAR))
    model["nodal_supports"] = [{"id": k, **s} for k, s in enumerate(held.values(), 1)]
    support_of = {i: k for k, i in enumerate(held, 1)}
    model["nodes"] = [{"id": i, "X": x, "Y": y, "Z": 0.0, **({"nodal_support": support_of[i]} if i in held else {})}
                      for i, (x, y) in at.items()]
    doc["analysis"]["options"]["rigid_strategy"] = "RigidMember" if variant == "Normal" else variant
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "load", "nodal_loads": [
        nodal_force(2 * k + 1, node, fx, [1, 0, 0]) for k, (node, fx, fy) in enumerate(loads)] + [
        nodal_force(2 * k + 2, node, fy, [0, 1, 0]) for k, (node, fx, fy) in enumerate(loads)]}]
    return nonlinear(doc, "P_DELTA"), [i for i, _, _ in nodes], list(supports)


TRANSLATIONS = ("dx", "dy", "dz")
ROTATIONS = ("rx", "ry", "rz")
FORCES = ("fx", "fy", "fz")
MOMENTS = ("mx", "my", "mz")


def solved(name, variant, planar):
    """The displacements of the model's own nodes and the reactions of its
    own supports: {node: {component: value}}."""
    doc, nodes, supports = document(name, variant, planar)
    r = converged_results(solve(doc))["load"]
    assert r["solver_diagnostics"]["analysis_method"] == "P_DELTA"
    moves = {i: r["displacement_nodes"][str(i)] for i in nodes}
    reactions = {i: r["reaction_nodes"][str(i)]["nodal_forces"] for i in supports}
    return moves, reactions


def largest_gap(got, reference, keys, floor=0.0):
    """The largest difference of the components `keys` over all entries,
    over the largest magnitude of the reference's (at least `floor`)."""
    scale = max([floor] + [abs(v[k]) for v in reference.values() for k in keys])
    gap = max(abs(got[i][k] - reference[i][k]) for i in reference for k in keys)
    return gap / scale


def scale(values, keys):
    return max(abs(v[k]) for v in values.values() for k in keys)


def cases():
    for name in MODELS:
        for planar in (True, False):
            for variant in ("LinearMpc", "RigidMember"):
                yield pytest.param(name, variant, planar, id=f"{name}-{variant}-{'planar' if planar else '3D'}")


@pytest.mark.parametrize("name, variant, planar", list(cases()))
def test_links_and_offsets_in_second_order_agree_with_stiff_members(name, variant, planar):
    moves, reactions = solved(name, variant, planar)
    reference_moves, reference_reactions = solved(name, "Normal", planar)
    # Rotations against the translations over 1 m, moments against the
    # forces over 1 m, where the model turns or bends little.
    gaps = {
        "translations": largest_gap(moves, reference_moves, TRANSLATIONS),
        "rotations": largest_gap(moves, reference_moves, ROTATIONS, scale(reference_moves, TRANSLATIONS)),
        "forces": largest_gap(reactions, reference_reactions, FORCES),
        "moments": largest_gap(reactions, reference_reactions, MOMENTS, scale(reference_reactions, FORCES)),
    }
    assert max(gaps.values()) <= AGREEMENT, gaps


@pytest.mark.parametrize("variant", VARIANTS)
def test_eccentric_strut_bows_as_the_secant_formula(variant):
    """The strut with arms across, loaded 0.3 m off its axis at both ends at
    half its Euler load: its middle bows e (sec(kL/2) − 1) = 375.65 mm, and
    the 1 kN across there adds H L³ / (48 EI) · 3 (tan u − u) / u³ =
    1.58 mm (u = kL/2). Four cubic members: within 1e-3."""
    length, arm = 4.0, 0.3
    u = math.pi / 2 * math.sqrt(0.5)
    expected = arm * (1 / math.cos(u) - 1) + 1e3 * length**3 / (48 * EI) * 3 * (math.tan(u) - u) / u**3
    assert expected == pytest.approx(0.37723, rel=1e-4)
    moves, _ = solved("strut with arms across", variant, False)
    assert -moves[3]["dy"] == pytest.approx(expected, rel=1e-3)
