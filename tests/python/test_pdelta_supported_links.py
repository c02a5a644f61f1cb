"""P-delta of rigid links whose groups hold supports: what a support holds,
not whether it exists, decides whether the force along a link is a
reaction. A support that holds nothing along a link's line (out-of-plane
holds, springs, free components) leaves the link's force to the balance
of its side, and the link keeps its second-order lever under `LinearMpc`
as under `RigidMember`. Checked against closed forms, or against the
stand-ins and stiff members where there is none."""

import math

import pytest

from test_calculate import E, solve
from test_pdelta_links import IPE300, buckling_factor, extended_cantilever_sway, frame, pk_roots
from test_second_order import converged_results, member, nodal_force, nonlinear, propped_extension, scale_to_mm

STRATEGIES = ["LinearMpc", "RigidMember"]
COMPONENTS = ("X", "Y", "Z", "RX", "RY", "RZ")


def support(sid, held=(), **others):
    """A nodal support holding the `held` components, the others free
    unless given in `others`."""
    out = {"id": sid, **{k: {"condition_type": "Fixed" if k in held else "Free"} for k in COMPONENTS}}
    out.update(others)
    return out


OUT_OF_PLANE = ("Z", "RX", "RY")  # the holds of a frame in the XY plane


def instability_codes(doc):
    r = solve(doc)["results"]["loadcases"]["load"]
    return [e["code"] for e in r["errors_and_warnings"]["errors"]], r["solver_diagnostics"]["converged"]


# ---- a planar column with a link on its top, held out of plane everywhere ----

STRONG_EI = E * IPE300["i_y"]


def planar_column(strategy, axial, lateral=1e3, height=4.0, link=1.0, segments=4, top_member="Rigid"):
    """An IPE 300 cantilever along Y in `segments` members bending about its
    strong axis in the XY plane, a link on its top; every node but the
    clamped base held out of plane, as a planar model is. Loads at the
    link's top."""
    nodes = [(i + 1, 0, height * i / segments, 0, 1 if i == 0 else 2) for i in range(segments + 1)]
    top = segments + 2
    nodes.append((top, 0, height + link, 0, 2))
    members = [member(i + 1, i + 1, i + 2) for i in range(segments)]
    members.append(member(segments + 1, segments + 1, top, top_member, **({"section": 2} if top_member != "Rigid" else {})))
    loads = [nodal_force(1, top, axial, [0, -1, 0]), nodal_force(2, top, lateral, [1, 0, 0])]
    doc = frame(nodes, members, [{"id": 1}, support(2, OUT_OF_PLANE)], loads, strategy, IPE300)
    doc["model"]["sections"].append({**doc["model"]["sections"][0], "id": 2,
                                     **{k: 1e4 * v for k, v in IPE300.items()}})
    return doc, top


def test_planar_column_with_a_link_keeps_the_links_lever():
    """2.8354 mm under 300 kN and 1 kN across (the closed form of a
    cantilever of 4 m with a rigid 1 m extension); the links' ends held out
    of plane hold nothing along it. Four cubic elements at 0.17 P_cr: within
    1e-3. The base carries H·(a + b) + P·Δ."""
    p = 300e3
    expected = extended_cantilever_sway(STRONG_EI, 4.0, 1.0, p, 1e3)
    assert expected == pytest.approx(2.8354e-3, rel=1e-4)
    for strategy in STRATEGIES:
        doc, top = planar_column(strategy, p)
        r = converged_results(solve(nonlinear(doc, "P_DELTA")))["load"]
        assert r["displacement_nodes"][str(top)]["dx"] == pytest.approx(expected, rel=1e-3), strategy
        base = r["reaction_nodes"]["1"]["nodal_forces"]
        assert abs(base["mz"]) == pytest.approx(1e3 * 5.0 + p * expected, rel=1e-3), strategy


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_planar_column_with_a_link_past_critical_is_unstable(strategy):
    """1754 kN is critical (k·tan(k·a)·b = 1); 1800 kN has no stable
    equilibrium and says so."""
    p_cr = pk_roots(STRONG_EI, 4.0, 1.0)
    assert p_cr == pytest.approx(1754e3, rel=1e-3)
    doc, _ = planar_column(strategy, 1800e3)
    assert instability_codes(nonlinear(doc, "P_DELTA", 1e-6)) == (["second_order_instability"], False)


# ---- a cantilever whose link is held across its line at both ends ------------

WEAK_EI = E * IPE300["i_z"]


def column_held_across(strategy, axial, lateral=1e3, x_top=0.0, segments=6):
    """The IPE 300 cantilever of 3 m along Y, bending about its weak axis
    towards Z, with a 1 m link on its top whose two nodes are held along X
    only; the link's top at `x_top` (round-off off the column's line when
    typed as a sum of decimals)."""
    nodes = [(i + 1, 0.3, 3.0 * i / segments, 0, 1 if i == 0 else None) for i in range(segments + 1)]
    nodes[-1] = (segments + 1, 0.3, 3.0, 0, 2)
    top = segments + 2
    nodes.append((top, x_top or 0.3, 4.0, 0, 2))
    members = [member(i + 1, i + 1, i + 2) for i in range(segments)] + [member(segments + 1, segments + 1, top, "Rigid")]
    loads = [nodal_force(1, top, axial, [0, -1, 0]), nodal_force(2, top, lateral, [0, 0, 1])]
    return frame(nodes, members, [{"id": 1}, support(2, ("X",))], loads, strategy, IPE300), top


@pytest.mark.parametrize("units", ["m", "mm"])
@pytest.mark.parametrize("x_top", [0.3, 0.1 + 0.2])
@pytest.mark.parametrize("strategy", STRATEGIES)
def test_link_held_across_at_both_ends_keeps_its_lever(strategy, x_top, units):
    """163.8 mm at 0.9 P_cr (the closed form): a hold along X at both ends
    of a link along Y holds none of its force, whether its ends are level
    in X or 5.5e-17 m apart (round-off, in m as in mm). Six cubic elements
    under an amplification of 10: within 5e-3."""
    p = 0.9 * pk_roots(WEAK_EI, 3.0, 1.0)
    expected = extended_cantilever_sway(WEAK_EI, 3.0, 1.0, p, 1e3)
    assert expected == pytest.approx(0.16377, rel=1e-4)
    doc, top = column_held_across(strategy, p, x_top=x_top)
    scale = 1.0
    if units == "mm":
        scale_to_mm(doc)
        scale = 1e3
    r = converged_results(solve(nonlinear(doc, "P_DELTA")))["load"]
    assert r["displacement_nodes"][str(top)]["dz"] / scale == pytest.approx(expected, rel=5e-3)


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_link_held_across_at_both_ends_past_critical_is_unstable(strategy):
    doc, _ = column_held_across(strategy, 1.5 * pk_roots(WEAK_EI, 3.0, 1.0))
    assert instability_codes(nonlinear(doc, "P_DELTA", 1e-6)) == (["second_order_instability"], False)


# ---- rigid bars on springs, their other end on a support record ---------------

BAR = 4.0  # m


def rigid_bar(strategy, axial, lateral, base, top_support, hanging=False):
    """A 4 m rigid link along Y from node 1 (on `base`) to node 2 (on
    `top_support`, none when None), `axial` along −Y and `lateral` along X
    at node 2; hanging down from node 1 when `hanging`."""
    tip = -BAR if hanging else BAR
    supports = [base] + ([top_support] if top_support else [])
    nodes = [(1, 0, 0, 0, base["id"]), (2, 0, tip, 0, top_support["id"] if top_support else None)]
    loads = [nodal_force(1, 2, axial, [0, -1, 0]), nodal_force(2, 2, lateral, [1, 0, 0])]
    return frame(nodes, [member(1, 1, 2, "Rigid")], supports, loads, strategy)


PIN = support(1, ("X", "Y", "Z", "RX", "RY"))
LATERAL_SPRING = 1e6  # N/m


def bar_on_a_pin(strategy, axial):
    """Held at its top by a lateral spring: P_cr = k·L = 4 MN."""
    top = support(2, (), X={"condition_type": "Spring", "stiffness": LATERAL_SPRING})
    return rigid_bar(strategy, axial, 1e3, PIN, top)


ROTATIONAL_SPRING = 4e6  # N·m/rad


def bar_on_a_rotational_spring(strategy, axial, hanging=False, top_support=None):
    base = {"id": 1, "RZ": {"condition_type": "Spring", "stiffness": ROTATIONAL_SPRING}}
    return rigid_bar(strategy, axial, 1e3, base, top_support, hanging)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
@pytest.mark.parametrize("case, expected", [
    # H / (k − P/L): 2 mm at 2 MN on the pin with the spring at the top.
    ("pin and spring", 1e3 / (LATERAL_SPRING - 2e6 / BAR)),
    # H·L² / (k − P·L): 40 mm at 0.9 k/L, the top on a record of free
    # components.
    ("free record", 1e3 * BAR**2 / (ROTATIONAL_SPRING - 900e3 * BAR)),
    # H·L² / (k + T·L): 2.667 mm hanging under 500 kN, the foot held out of
    # plane.
    ("hanging", 1e3 * BAR**2 / (ROTATIONAL_SPRING + 500e3 * BAR)),
])
def test_bar_whose_far_end_holds_nothing_along_it_keeps_its_lever(strategy, method, case, expected):
    """The support at the bar's far end holds nothing along the bar (a
    spring across it, free components, holds out of plane): the bar's
    force is the load there, and its lever works as without the support.
    The corotational turn stays below 0.01 rad: within 1e-3 of the
    linearised closed form (5e-3 for the stand-ins, which bend a little,
    amplified tenfold at 0.9 k/L)."""
    doc = {
        "pin and spring": lambda: bar_on_a_pin(strategy, 2e6),
        "free record": lambda: bar_on_a_rotational_spring(strategy, 900e3, top_support=support(2)),
        "hanging": lambda: bar_on_a_rotational_spring(strategy, 500e3, hanging=True,
                                                      top_support=support(2, OUT_OF_PLANE)),
    }[case]()
    r = converged_results(solve(nonlinear(doc, method)))["load"]
    tolerance = 1e-3 if strategy == "LinearMpc" else 5e-3
    assert r["displacement_nodes"]["2"]["dx"] == pytest.approx(expected, rel=tolerance)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("case", ["pin and spring", "free record"])
def test_bar_whose_far_end_holds_nothing_along_it_past_critical_is_unstable(strategy, case):
    """1.1 P_cr on either bar: 4.4 MN on the pinned one (P_cr = k·L),
    1.1 k/L on the rotational spring."""
    doc = (bar_on_a_pin(strategy, 1.1 * LATERAL_SPRING * BAR) if case == "pin and spring" else
           bar_on_a_rotational_spring(strategy, 1.1 * ROTATIONAL_SPRING / BAR, top_support=support(2)))
    assert instability_codes(nonlinear(doc, "P_DELTA", 1e-6)) == (["second_order_instability"], False)


def test_pendulum_held_out_of_plane_at_its_foot_is_no_mechanism():
    """A rigid bar hanging from a pin has no stiffness across but what its
    tension gives it, T/L: 1 kN across under 100 kN of tension moves its
    foot by H·L/T = 40 mm. Its foot held out of plane holds none of that
    tension."""
    expected = 1e3 * BAR / 100e3
    for strategy in STRATEGIES:
        doc = rigid_bar(strategy, 100e3, 1e3, support(1, ("X", "Y", "Z", "RX", "RY")),
                        support(2, OUT_OF_PLANE), hanging=True)
        r = converged_results(solve(nonlinear(doc, "P_DELTA")))["load"]
        assert r["displacement_nodes"]["2"]["dx"] == pytest.approx(expected, rel=1e-3), strategy


# ---- a column under a link held across at its top ------------------------------

def column_under_a_held_link(strategy, axial, area, segments=12, top_member="Rigid"):
    """A 3 m column along Y (I = 1e-4 m⁴) in `segments` members, clamped,
    a 1 m link on its top (or a member ten thousand times as stiff) whose
    end is held along X and Z and carries the axial load; 1 kN along X at
    mid-height."""
    nodes = [(i + 1, 0, 3.0 * i / segments, 0, 1 if i == 0 else None) for i in range(segments + 1)]
    top = segments + 2
    nodes.append((top, 0, 4.0, 0, 2))
    extra = {"section": 2} if top_member != "Rigid" else {}
    members = [member(i + 1, i + 1, i + 2) for i in range(segments)] + [
        member(segments + 1, segments + 1, top, top_member, **extra)]
    mid = segments // 2 + 1
    loads = [nodal_force(1, top, axial, [0, -1, 0]), nodal_force(2, mid, 1e3, [1, 0, 0])]
    section = {"area": area, "i_y": 1e-4, "i_z": 1e-4, "j": 1e-4}
    doc = frame(nodes, members, [{"id": 1}, support(2, ("X", "Z"))], loads, strategy, section)
    doc["model"]["sections"].append({**doc["model"]["sections"][0], "id": 2, **{k: 1e4 * v for k, v in section.items()}})
    return doc, mid, top


@pytest.mark.parametrize("area", [10.0, 0.01])
@pytest.mark.parametrize("strategy, top_member", [("LinearMpc", "Rigid"), ("RigidMember", "Rigid"),
                                                  ("LinearMpc", "Normal")])
def test_column_under_a_held_link_sways_as_the_closed_form(strategy, top_member, area):
    """0.15445 mm at mid-height at 0.9 P_cr (P_cr = 30,722.7 kN), the
    link's top holding 804 N across, whether the link is eliminated, a
    stand-in or a stiff member: the stand-in and the stiff member stopped
    within the tolerance of the axial load while 14 N of the 1 kN across
    were out of balance, 2.9 % short of the sway.
    The column's shortening plays no part, whether it is axially stiff
    (10 m²) or shortens by P/EA = 1.3 % (0.01 m²): the geometric stiffness
    had an entry N/L along the axis that raised the force the column's own
    P-delta took by P/EA, which the amplification of 10 turned into 7.3 %
    more sway with 0.01 m² (3.5 % under the stand-ins, which also stopped
    short). Twelve cubic elements: within 1e-3, and the reactions balance
    the load across."""
    ei = E * 1e-4
    p = 0.9 * 30722.7e3
    expected, reaction = propped_extension(ei, 3.0, 1.0, p, 1e3)
    assert expected == pytest.approx(0.15445e-3, rel=1e-4)
    doc, mid, top = column_under_a_held_link(strategy, p, area=area, top_member=top_member)
    r = converged_results(solve(nonlinear(doc, "P_DELTA")))["load"]
    assert r["displacement_nodes"][str(mid)]["dx"] == pytest.approx(expected, rel=1e-3)
    reactions = r["reaction_nodes"]
    assert reactions[str(top)]["nodal_forces"]["fx"] == pytest.approx(reaction, rel=1e-3)
    assert sum(node["nodal_forces"]["fx"] for node in reactions.values()) == pytest.approx(-1e3, rel=1e-3)


# ---- a portal whose joint zones are links, held out of plane everywhere --------

def portal_with_link_zones(strategy, axial, lateral=1e3, zone=0.3, zones="Rigid"):
    """A portal of IPE 300 columns pinned at their bases, 4 m to the beam's
    axis, and a 6 m beam, in the XY plane; the top `zone` of each column is
    a link (or a member ten thousand times as stiff); every node held out of
    plane. `axial` down on each top, `lateral` along X at the left one."""
    nodes = [(1, 0, 0, 0, 1), (2, 6, 0, 0, 1), (3, 0, 4, 0, 2), (4, 6, 4, 0, 2),
             (5, 0, 4 - zone, 0, 2), (6, 6, 4 - zone, 0, 2)]
    extra = {"section": 2} if zones != "Rigid" else {}
    members = [member(1, 1, 5), member(2, 2, 6), member(3, 3, 4),
               member(4, 5, 3, zones, **extra), member(5, 6, 4, zones, **extra)]
    supports = [support(1, ("X", "Y") + OUT_OF_PLANE), support(2, OUT_OF_PLANE)]
    loads = [nodal_force(1, 3, axial, [0, -1, 0]), nodal_force(2, 4, axial, [0, -1, 0]),
             nodal_force(3, 3, lateral, [1, 0, 0])]
    doc = frame(nodes, members, supports, loads, strategy, IPE300)
    doc["model"]["sections"].append({**doc["model"]["sections"][0], "id": 2,
                                     **{k: 1e4 * v for k, v in IPE300.items()}})
    return doc


def test_portal_with_link_zones_sways_as_with_stiff_zones():
    """At 0.9 of its critical load the portal sways as with its joint zones
    modelled as stiff members (68 mm); without the zones' P-delta, which
    out-of-plane holds at both ends of a link must not drop, 37 % less. The
    amplification of 10 turns the stand-ins' 1e-4 on the critical load into
    1e-3."""
    p = 0.9 * 1e3 * buckling_factor(portal_with_link_zones("RigidMember", 1e3, lateral=0.0))
    sways = {}
    for strategy, zones in (("LinearMpc", "Rigid"), ("RigidMember", "Rigid"), ("LinearMpc", "Normal")):
        r = converged_results(solve(nonlinear(portal_with_link_zones(strategy, p, zones=zones), "P_DELTA")))["load"]
        sways[strategy, zones] = r["displacement_nodes"]["3"]["dx"]
    assert sways["LinearMpc", "Rigid"] == pytest.approx(sways["LinearMpc", "Normal"], rel=2e-3)
    assert sways["RigidMember", "Rigid"] == pytest.approx(sways["LinearMpc", "Normal"], rel=2e-3)


# ---- a link held along its line at both ends ------------------------------------

@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_link_held_along_its_line_at_both_ends_carries_what_the_reactions_say(method):
    """A 4 m rigid bar along X on a rotational spring about Z at node 1,
    node 2 held along X too: statics leaves open which hold takes a push
    along the bar. The reactions give it all to the master (node 1), and so
    does the P-delta: the bar carries the 500 kN pushed at node 2 and its
    end moves H·L² / (k − P·L) = 8 mm under 1 kN across (4 mm without the
    bar's force); the corotational turn of 2e-3 rad keeps within 1e-3 of
    the linearised closed form."""
    base = {"id": 1, "RZ": {"condition_type": "Spring", "stiffness": ROTATIONAL_SPRING}}
    nodes = [(1, 0, 0, 0, 1), (2, BAR, 0, 0, 2)]
    loads = [nodal_force(1, 2, 500e3, [-1, 0, 0]), nodal_force(2, 2, 1e3, [0, 1, 0])]
    doc = frame(nodes, [member(1, 1, 2, "Rigid")], [base, support(2, ("X",) + OUT_OF_PLANE)], loads)
    r = converged_results(solve(nonlinear(doc, method)))["load"]
    expected = 1e3 * BAR**2 / (ROTATIONAL_SPRING - 500e3 * BAR)
    assert r["displacement_nodes"]["2"]["dy"] == pytest.approx(expected, rel=1e-3)
    assert r["reaction_nodes"]["1"]["nodal_forces"]["fx"] == pytest.approx(500e3, rel=1e-6)
    assert r["reaction_nodes"]["2"]["nodal_forces"]["fx"] == pytest.approx(0, abs=1e-6 * 500e3)


# ---- a force held along a link at both ends ----------------------------------

def column_foot_linked_to_ground(strategy, z_spring):
    """An IPE 300 column 4 m along Y, pinned at its foot (node 1), its top
    (node 2) held along X and Z and about Y; a 2 m link along X from the
    foot to node 3, which holds X alone (and rests on a spring along Z when
    `z_spring`). 5 kN along X and 1 kN along Z at node 3, 100 kN down on the
    column."""
    far = support(3, ("X",), **({"Z": {"condition_type": "Spring", "stiffness": 1e7}} if z_spring else {}))
    nodes = [(1, 0, 0, 0, 1), (2, 0, 4.0, 0, 2), (3, 2.0, 0, 0, 3)]
    members = [member(1, 1, 2), member(2, 1, 3, "Rigid")]
    loads = [nodal_force(1, 3, 5e3, [1, 0, 0]), nodal_force(2, 2, 100e3, [0, -1, 0]),
             nodal_force(3, 3, 1e3, [0, 0, 1])]
    return frame(nodes, members, [support(1, ("X", "Y", "Z")), support(2, ("X", "Z", "RY")), far], loads, strategy,
                 IPE300)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("z_spring", [False, True])
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_force_held_along_a_link_at_both_ends_stays_at_the_master(strategy, z_spring, method):
    """Statics cannot share a force held along one line at both ends of a
    link: first order reports all of it at the group's master (the foot),
    0 at the far node, and so does second order. The far node's few
    millimetres across the link gave its hold a lever about the group's
    turns, and it took the group's unheld moment over it: −5 kN of the
    5 kN under `RigidMember` in P-delta, ±3 MN in the corotational method.
    Within 1e-6 of the 5 kN."""
    doc = column_foot_linked_to_ground(strategy, z_spring)
    first = solve(doc)["results"]["loadcases"]["load"]["reaction_nodes"]
    assert first["1"]["nodal_forces"]["fx"] == pytest.approx(-5e3, rel=1e-9)
    r = converged_results(solve(nonlinear(doc, method)))["load"]["reaction_nodes"]
    assert r["1"]["nodal_forces"]["fx"] == pytest.approx(-5e3, rel=1e-6)
    assert r["3"]["nodal_forces"]["fx"] == pytest.approx(0.0, abs=1e-6 * 5e3)
