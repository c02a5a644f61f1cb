"""Which compressed members the buckling analysis reports as a single element (`buckling_unrefined_mesh`).

A run of collinear members is traced between the members' flexible ends (the nodes moved by their end offsets),
and rigid links, as offsets or as `Rigid` members under either strategy, are never a run of their own. The
fixtures carry a rigid arm where the old rule, judging by the nodes, took a refined member for a lone element.
"""

import json
import math

import pytest

import keld_calculations as kc

E = 210e9  # Pa
I_WEAK = 8.0e-6  # m^4
LENGTH = 4.0  # m
LOAD = 1e4  # N
ARM = 0.25  # m

FREE = {"condition_type": "Free"}
FIXED = {"condition_type": "Fixed"}
UNITS = {
    "m": ({"lengthUnit": "m", "forceUnit": "N"}, (1.0, 1.0)),
    "mm": ({"lengthUnit": "mm", "forceUnit": "kN"}, (1e-3, 1e3)),
}
STRATEGIES = ("LinearMpc", "RigidMember")


def member(mid, start, end, member_type="Normal", **extra):
    m = {"id": mid, "start_node_id": start, "end_node_id": end, "rotation_angle": 0, "weight": 0,
         "member_type": member_type, **extra}
    if member_type != "Rigid":
        m["section"] = 1
    return m


def offset(x, y, lf):
    return {"X": x / lf, "Y": y / lf, "Z": 0}


def document(nodes, members, supports, load_node, units, strategy, lf, ff):
    # Moduli are in the pressure unit, Pa in both documents.
    return {
        "settings": {
            "general_info": {"project_name": "mesh", "author": "tests", "version": "1"},
            "unit_settings": units,
        },
        "model": {
            "nodes": nodes,
            "members": members,
            "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": E, "g_mod": 80e9, "density": 7850,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "column", "material": 1, "area": 4e-3 / lf**2,
                          "i_y": 4 * I_WEAK / lf**4, "i_z": I_WEAK / lf**4, "j": 1.2e-5 / lf**4}],
            "nodal_supports": supports,
        },
        "analysis": {
            "options": {"solve_loadcases": False, "tolerance": 1e-4, "dimensionality": "3D",
                        "order": "Linear", "rigid_strategy": strategy},
            "load_cases": [{"id": 1, "name": "press",
                            "nodal_loads": [{"id": 1, "node": load_node, "magnitude": LOAD / ff,
                                             "direction": [0, -1, 0], "load_type": "force"}]}],
            "buckling": {"num_modes": 1, "reference": {"LoadCase": 1}},
        },
    }


def cantilever(elements, arm, form, unit="m", strategy="LinearMpc"):
    """A column clamped at its foot and free at its top, along Y in `elements` members 1 … n.

    `arm` "top": the load hangs on a horizontal bracket ARM beside the top, along Z, the way the column sways (a
    bracket across that way would couple the sway with the twist); "base": the column stands on an arm inclined
    at 45° down to its clamped foot, which the arm presses on. `form` "offset": the arm is the end
    offset of the top or bottom member, whose node sits at the arm's far end; "link": a `Rigid` member n + 1.
    """
    units, (lf, ff) = UNITS[unit]
    nodes = [{"id": i + 1, "X": 0, "Y": LENGTH * i / elements / lf, "Z": 0} for i in range(elements + 1)]
    members = [member(i, i, i + 1) for i in range(1, elements + 1)]
    top, foot = elements + 1, 1
    if arm == "top":
        tip = {"X": 0, "Y": LENGTH / lf, "Z": ARM / lf}
        if form == "offset":
            nodes[-1].update(tip)
            members[-1]["end_offset"] = {"X": 0, "Y": 0, "Z": -ARM / lf}
        else:
            nodes.append({"id": elements + 2, **tip})
            members.append(member(elements + 1, elements + 1, elements + 2, "Rigid"))
            top = elements + 2
    else:
        heel = {"X": ARM / lf, "Y": -ARM / lf, "Z": 0}
        if form == "offset":
            nodes[0].update(heel)
            members[0]["start_offset"] = offset(-ARM, ARM, lf)
        else:
            nodes.append({"id": elements + 2, **heel})
            members.append(member(elements + 1, elements + 2, 1, "Rigid"))
            foot = elements + 2
    next(n for n in nodes if n["id"] == foot)["nodal_support"] = 1
    supports = [{"id": 1, **{c: FIXED for c in ("X", "Y", "Z", "RX", "RY", "RZ")}}]
    return document(nodes, members, supports, top, units, strategy, lf, ff)


def strut_with_arms(form, unit="m", strategy="LinearMpc", elements=8):
    """A strut pinned at the tips of arms ARM across both of its ends, along Y in `elements` members 1 … n.

    `form` "offset": the end members reach their nodes, at the arms' tips, through end offsets; "link": `Rigid`
    members n + 1 and n + 2 join the strut's end nodes to the tips. Both tips are held in X and Z and in the
    twist, the foot in Y too.
    """
    units, (lf, ff) = UNITS[unit]
    nodes = [{"id": i + 1, "X": 0, "Y": LENGTH * i / elements / lf, "Z": 0} for i in range(elements + 1)]
    members = [member(i, i, i + 1) for i in range(1, elements + 1)]
    if form == "offset":
        nodes[0]["X"] = nodes[-1]["X"] = ARM / lf
        members[0]["start_offset"] = offset(-ARM, 0, lf)
        members[-1]["end_offset"] = offset(-ARM, 0, lf)
        foot, head = 1, elements + 1
    else:
        foot, head = elements + 2, elements + 3
        nodes.append({"id": foot, "X": ARM / lf, "Y": 0, "Z": 0})
        nodes.append({"id": head, "X": ARM / lf, "Y": LENGTH / lf, "Z": 0})
        members.append(member(elements + 1, foot, 1, "Rigid"))
        members.append(member(elements + 2, elements + 1, head, "Rigid"))
    next(n for n in nodes if n["id"] == foot)["nodal_support"] = 1
    next(n for n in nodes if n["id"] == head)["nodal_support"] = 2
    supports = [{"id": 1, "RX": FREE, "RZ": FREE}, {"id": 2, "Y": FREE, "RX": FREE, "RZ": FREE}]
    return document(nodes, members, supports, head, units, strategy, lf, ff)


def buckling_of(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["buckling"]


def euler(effective_length):
    return math.pi**2 * E * I_WEAK / effective_length**2 / LOAD


FORMS = [("offset", "LinearMpc"), ("link", "LinearMpc"), ("link", "RigidMember")]


@pytest.mark.parametrize("unit", UNITS)
@pytest.mark.parametrize("form, strategy", FORMS)
@pytest.mark.parametrize("arm", ["top", "base"])
@pytest.mark.parametrize("elements", [4, 8])
def test_a_column_on_a_rigid_arm_in_several_members_is_refined(elements, arm, form, strategy, unit):
    buckling = buckling_of(cantilever(elements, arm, form, unit, strategy))
    codes = [w["code"] for w in buckling["warnings"]]
    assert "buckling_unrefined_mesh" not in codes
    # A cantilever of cubic elements converges from above as the fourth power of the element length: 4 of them
    # come within 1e-4 of the Euler load of length 2L; the stand-in's finite stiffness costs no more than 1e-4.
    alpha = buckling["modes"][0]["critical_load_factor"]
    assert alpha == pytest.approx(euler(2 * LENGTH), rel=1e-3)


@pytest.mark.parametrize("unit", UNITS)
@pytest.mark.parametrize("form, strategy", FORMS)
def test_a_strut_in_eight_pieces_with_arms_across_its_ends_is_refined(form, strategy, unit):
    buckling = buckling_of(strut_with_arms(form, unit, strategy))
    assert "buckling_unrefined_mesh" not in [w["code"] for w in buckling["warnings"]]
    # The arms lie along X: turning about X leaves their tips in place, so across Z the strut is pinned at
    # both ends, the Euler load of length L.
    assert buckling["modes"][0]["critical_load_factor"] == pytest.approx(euler(LENGTH), rel=1e-3)


@pytest.mark.parametrize("unit", UNITS)
@pytest.mark.parametrize("form, strategy", FORMS)
@pytest.mark.parametrize("arm", ["top", "base"])
def test_a_column_of_one_element_still_warns_and_is_named(arm, form, strategy, unit):
    buckling = buckling_of(cantilever(1, arm, form, unit, strategy))
    unrefined = [w["message"] for w in buckling["warnings"] if w["code"] == "buckling_unrefined_mesh"]
    assert unrefined == [
        "α_cr was computed with a single element spanning 1 compressed member(s) (member 1): a buckling half-wave "
        "cannot form on one cubic element, which overstates α_cr by about 21 % and is unconservative. Split those "
        "members into at least 4 elements for a converged value (2 already gets within 1 %). Every other result "
        "here is mesh-independent for a straight member; this one is not."]
    # One cubic element of a cantilever: P = 2.486 E I / L² against π²/4 = 2.467 (0.75 % above).
    assert buckling["modes"][0]["critical_load_factor"] > euler(2 * LENGTH) * 1.005


I_ROD = 8.0e-8  # m^4: a rod of about 36 mm
BAY_H, BAY_P = 20.1e3, 67e3  # N: wind at the top, and the weight on each column head


def braced_bay(brace="Truss", pieces=1, hinged=False, i_brace=I_ROD):
    """A bay 6 m wide and 4 m high in the XY plane, columns pinned at their feet, columns and beam in 4 elements
    each, one diagonal from the left foot to the right head (the last member, in `pieces` elements of type
    `brace`, pinned at both of its ends by releases when `hinged`). Wind BAY_H along -X at the left head puts the
    diagonal in compression (about 23.6 kN), the weights BAY_P on the heads the columns."""
    nodes, members = [], []

    def node(x, y, support=None):
        for n in nodes:
            if (n["X"], n["Y"]) == (x, y):
                return n["id"]
        nodes.append({"id": len(nodes) + 1, "X": x, "Y": y, "Z": 0, **({"nodal_support": support} if support else {})})
        return nodes[-1]["id"]

    def line(a, b, k, section, member_type="Normal"):
        (xa, ya), (xb, yb) = a, b
        ids = [node(xa + (xb - xa) * i / k, ya + (yb - ya) * i / k, 1 if (i == 0 and ya == 0) else None)
               for i in range(k + 1)]
        for s, e in zip(ids, ids[1:]):
            members.append({"id": len(members) + 1, "start_node_id": s, "end_node_id": e, "section": section,
                            "rotation_angle": 0, "weight": 0, "member_type": member_type})
        return members[-k:]

    line((0, 0), (0, 4), 4, 1)
    line((6, 0), (6, 4), 4, 1)
    line((0, 4), (6, 4), 4, 1)
    diagonal = line((0, 0), (6, 4), pieces, 2, brace)
    if hinged:
        diagonal[0]["start_hinge"] = 1
        diagonal[-1]["end_hinge"] = 1
    head = lambda x: next(n["id"] for n in nodes if (n["X"], n["Y"]) == (x, 4))  # noqa: E731
    loads = [{"id": 1, "node": head(0), "magnitude": BAY_H, "direction": [-1, 0, 0], "load_type": "force"}]
    loads += [{"id": 2 + k, "node": head(x), "magnitude": BAY_P, "direction": [0, -1, 0], "load_type": "force"}
              for k, x in enumerate((0, 6))]
    return {
        "settings": {"general_info": {"project_name": "bay", "author": "tests", "version": "1"}, "unit_settings": {}},
        "model": {
            "nodes": nodes, "members": members, "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": E, "g_mod": 81e9, "density": 7850,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "frame", "material": 1, "area": 5e-3, "i_y": 5e-5, "i_z": 5e-5, "j": 1e-6},
                         {"id": 2, "name": "rod", "material": 1, "area": 1e-3, "i_y": i_brace, "i_z": i_brace,
                          "j": 2 * i_brace}],
            "nodal_supports": [{"id": 1, **{c: FIXED for c in ("X", "Y", "Z", "RX", "RY")}, "RZ": FREE}],
            "member_hinges": [{"id": 1, "hinge_type": "pin", "rotational_release_my": 0,
                               "rotational_release_mz": 0}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "2D", "order": "Linear",
                        "rigid_strategy": "LinearMpc"},
            "load_cases": [{"id": 1, "name": "wind", "nodal_loads": loads}],
            "buckling": {"num_modes": 1, "reference": {"LoadCase": 1}},
        },
    }


def no_bending_mode(named, alpha):
    return ("α_cr leaves out the buckling of 1 compressed member(s) with no bending mode of their own "
            f"({named}): a Truss, Tension or Compression member carries axial force only, and a single element "
            "released in bending at both ends stays straight between them. The buckling of such a member between its "
            "ends is missing from α_cr however low it lies, so the error is unbounded, not about 21 %: each is named "
            "with its own Euler factor N_cr/N (π²EI/L² over its length, about the axis it turns about freely) where "
            f"that lies below α_cr = {alpha}. Check their buckling on its own, or model each as a Normal member of at "
            "least 4 elements with its end releases.")


def test_a_diagonal_whose_own_buckling_the_model_cannot_see_is_named_with_its_euler_factor():
    length = math.hypot(6, 4)
    refined = json.loads(kc.calculate_from_json(json.dumps(braced_bay("Normal", 4, hinged=True))))["results"]
    # The diagonal as four elements pinned at its ends buckles on its own: α_cr is its Euler factor, 0.136 (the
    # frame around it stands to about 24.6), and nothing is warned of.
    compression = -refined["loadcases"]["wind"]["member_results"]["16"]["local_end_forces"]["fx"]
    assert compression == pytest.approx(23.6e3, rel=0.01)
    factor = math.pi**2 * E * I_ROD / length**2 / compression
    assert refined["buckling"]["modes"][0]["critical_load_factor"] == pytest.approx(factor, rel=2e-3)
    assert refined["buckling"]["warnings"] == []

    # As one Truss member, or as one Normal element pinned at both ends, α_cr is the frame's, 180 times higher; the
    # warning names the diagonal (member 13) with its own factor.
    for brace, hinged, kind in (("Truss", False, "Truss"), ("Normal", True, "one element released at both ends")):
        buckling = buckling_of(braced_bay(brace, 1, hinged))
        alpha = buckling["modes"][0]["critical_load_factor"]
        assert alpha == pytest.approx(24.6, rel=0.01)
        unrefined = [w["message"] for w in buckling["warnings"] if w["code"] == "buckling_unrefined_mesh"]
        assert unrefined == [no_bending_mode(f"member 13 ({kind}, N_cr/N = {factor:.4g})", f"{alpha:.4g}")]

    # One Normal element held at its ends is the ordinary case: the text stays as it was.
    buckling = buckling_of(braced_bay("Normal", 1))
    assert [w["message"] for w in buckling["warnings"]] == [
        "α_cr was computed with a single element spanning 1 compressed member(s) (member 13): a buckling half-wave "
        "cannot form on one cubic element, which overstates α_cr by about 21 % and is unconservative. Split those "
        "members into at least 4 elements for a converged value (2 already gets within 1 %). Every other result "
        "here is mesh-independent for a straight member; this one is not."]

    # A rod stiff enough not to buckle before the frame is not named.
    for brace, hinged in (("Truss", False), ("Normal", True)):
        assert buckling_of(braced_bay(brace, 1, hinged, i_brace=1000 * I_ROD))["warnings"] == []
