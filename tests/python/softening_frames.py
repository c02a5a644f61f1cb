"""Frames whose stiffness softens as they are loaded: a flagpole and a portal
on moment-rotation base hinges, and a flagpole on a softening support
stiffness curve. SI throughout unless `in_mm` turns a document into mm."""

import copy

E = 210e9
G = 81e9
HEB300 = {"area": 1.491e-2, "i_y": 2.517e-4, "i_z": 8.563e-5, "j": 1.851e-6}
# A beam along X bends in the XY plane about its local z: the IPE 400's
# strong axis is put there.
IPE400_IN_PLANE = {"area": 8.446e-3, "i_y": 1.318e-5, "i_z": 2.313e-4, "j": 5.108e-7}
# A brace that carries axial force only: 1 cm², no bending to speak of.
BRACE = {"area": 1e-4, "i_y": 1e-9, "i_z": 1e-9, "j": 1e-9}

# M (kN·m) against θ (rad): 50,000 then 625 kN·m/rad.
BILINEAR = [[0.0, 0.0], [0.004, 200e3], [0.1, 260e3]]
# A third branch flatter still: 50,000, then 5,000, then 500 kN·m/rad.
TRILINEAR = [[0.0, 0.0], [0.003, 150e3], [0.01, 185e3], [0.2, 280e3]]


def document(nodes, members, supports, loads, sections, hinges=(), order="Nonlinear", method=None):
    options = {"solve_loadcases": True, "tolerance": 1e-8, "dimensionality": "3D", "order": order,
               "rigid_strategy": "RigidMember"}
    if method:
        options["nonlinear_method"] = method
    return {
        "settings": {"general_info": {"project_name": "softening", "author": "tests", "version": "1"},
                     "unit_settings": {}},
        "model": {
            "nodes": nodes, "members": members, "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": E, "g_mod": G, "density": 7850,
                           "yield_stress": 355e6}],
            "sections": [{"id": i + 1, "name": f"s{i + 1}", "material": 1, **s} for i, s in enumerate(sections)],
            "nodal_supports": supports, "member_hinges": list(hinges),
        },
        "analysis": {"options": options,
                     "load_cases": [{"id": 1, "name": "push", "nodal_loads": loads}]},
    }


def force(lid, node, magnitude, direction):
    return {"id": lid, "node": node, "magnitude": magnitude, "direction": direction, "load_type": "force"}


def member(mid, start, end, section, **extra):
    return {"id": mid, "start_node_id": start, "end_node_id": end, "section": section, "rotation_angle": 0,
            "weight": 0, "member_type": "Normal", **extra}


def free_but(held, spring=None):
    """A support holding the components in `held`, free in the others, with
    `spring` (a condition) on one named component if given."""
    support = {k: {"condition_type": "Fixed" if k in held else "Free"} for k in ("X", "Y", "Z", "RX", "RY", "RZ")}
    if spring:
        key, condition = spring
        support[key] = condition
    return support


def flagpole(p, h, curve=BILINEAR, height=3.5, segments=4, method=None, base_spring=None):
    """An HEB 300 column along Y in `segments` members, P down and H along X
    at its top. Its base is fixed through a start hinge whose my follows
    `curve`; or, with `base_spring` (points of a stiffness curve of the
    rotation about Z), pinned on a rotational support spring instead."""
    top = segments + 1
    nodes = [{"id": i + 1, "X": 0, "Y": height * i / segments, "Z": 0} for i in range(top)]
    nodes[0]["nodal_support"] = 1
    members = [member(i + 1, i + 1, i + 2, 1) for i in range(segments)]
    hinges = []
    if base_spring is None:
        supports = [{"id": 1}]
        hinges = [{"id": 1, "hinge_type": "semi-rigid", "moment_rotation_my": {"points": curve}}]
        members[0]["start_hinge"] = 1
    else:
        supports = [{"id": 1, **free_but({"X", "Y", "Z", "RX", "RY"}, ("RZ", {
            "condition_type": "Spring", "stiffness_curve": {"depends_on": "Mz", "points": base_spring}}))}]
    loads = [force(1, top, p, [0, -1, 0]), force(2, top, h, [1, 0, 0])]
    return document(nodes, members, supports, loads, [HEB300], hinges, method=method), top


def portal(p, h, curve=BILINEAR, height=3.5, span=6.0, segments=4, method=None, braces=False):
    """HEB 300 columns `height` high in `segments` members each, an IPE 400
    beam of `span` in `segments` members, fixed bases through a start hinge
    on `curve` at the foot of each column; P down on each column top and H
    along X at the left one; with `braces`, `Tension` X braces of BRACE
    from each base to the other column's top. Returns the document and the
    left top node."""
    nodes, members = [], []

    def add_node(x, y):
        nodes.append({"id": len(nodes) + 1, "X": x, "Y": y, "Z": 0})
        return len(nodes)


    left_base = add_node(0.0, 0.0)
    left = [left_base] + [add_node(0.0, height * (i + 1) / segments) for i in range(segments)]
    right_base = add_node(span, 0.0)
    right = [right_base] + [add_node(span, height * (i + 1) / segments) for i in range(segments)]
    beam = [left[-1]] + [add_node(span * (i + 1) / segments, height) for i in range(segments - 1)] + [right[-1]]
    for chain, section in ((left, 1), (right, 1), (beam, 2)):
        for a, b in zip(chain, chain[1:]):
            members.append(member(len(members) + 1, a, b, section))
    members[0]["start_hinge"] = 1
    members[segments]["start_hinge"] = 1
    sections = [HEB300, IPE400_IN_PLANE]
    if braces:
        sections.append(BRACE)
        for a, b in ((left_base, right[-1]), (right_base, left[-1])):
            members.append(member(len(members) + 1, a, b, 3, member_type="Tension"))
    # Planar: every other node held out of its plane.
    for n in nodes:
        n["nodal_support"] = 2
    nodes[left_base - 1]["nodal_support"] = 1
    nodes[right_base - 1]["nodal_support"] = 1
    supports = [{"id": 1}, {"id": 2, **free_but({"Z", "RX", "RY"})}]
    hinges = [{"id": 1, "hinge_type": "semi-rigid", "moment_rotation_my": {"points": curve}}]
    loads = [force(1, left[-1], p, [0, -1, 0]), force(2, right[-1], p, [0, -1, 0]),
             force(3, left[-1], h, [1, 0, 0])]
    return document(nodes, members, supports, loads, sections, hinges, method=method), left[-1]


def in_mm(doc):
    """The same document in mm, N and N/mm² (MPa)."""
    doc = copy.deepcopy(doc)
    doc["settings"]["unit_settings"] = {"lengthUnit": "mm", "forceUnit": "N", "pressureUnit": "MPa"}
    for n in doc["model"]["nodes"]:
        for k in ("X", "Y", "Z"):
            n[k] *= 1e3
    for m in doc["model"]["materials"]:
        m["e_mod"] /= 1e6
        m["g_mod"] /= 1e6
        m["yield_stress"] /= 1e6
    for s in doc["model"]["sections"]:
        s["area"] *= 1e6
        for k in ("i_y", "i_z", "j"):
            s[k] *= 1e12
    for hinge in doc["model"]["member_hinges"]:
        for key, value in hinge.items():
            if key.startswith("moment_rotation"):
                value["points"] = [[t, m * 1e3] for t, m in value["points"]]
    return doc


def stiff(doc):
    """The columns a thousand times stiffer in bending: the base turns alone."""
    for s in doc["model"]["sections"]:
        s["i_y"] *= 1e3
        s["i_z"] *= 1e3
    return doc


def moment(points, theta):
    """The moment of a diagram (its end segment extended) at rotation theta."""
    for (r0, m0), (r1, m1) in zip(points, points[1:]):
        if theta <= r1:
            return m0 + (m1 - m0) * (theta - r0) / (r1 - r0)
    (r0, m0), (r1, m1) = points[-2], points[-1]
    return m1 + (m1 - m0) / (r1 - r0) * (theta - r1)


def secant(points, m):
    """k(M) of a support curve: linear in M between its points, held beyond."""
    if m <= points[0][0]:
        return points[0][1]
    for (m0, k0), (m1, k1) in zip(points, points[1:]):
        if m <= m1:
            return k0 + (k1 - k0) * (m - m0) / (m1 - m0)
    return points[-1][1]
