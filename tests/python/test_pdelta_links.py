"""P-delta of the forces carried along rigid links and rigid end offsets,
in second order and in linear buckling, against closed forms: a load that
travels along a link or an offset arm gets the same second-order lever as
along a member, under both rigid strategies."""

import math

import pytest

from test_calculate import E, cantilever, solve
from test_second_order import converged_results, free_but, member, nodal_force, nonlinear

STRATEGIES = ["LinearMpc", "RigidMember"]
# IPE 300: area, strong and weak second moments, torsion constant (m², m⁴).
IPE300 = {"area": 53.8e-4, "i_y": 8356e-8, "i_z": 603.8e-8, "j": 20.1e-8}


def frame(nodes, members, supports, loads, strategy="LinearMpc", section=None):
    """A document on the test cantilever's material: nodes (id, X, Y, Z,
    support), members, nodal supports and the nodal loads of one case."""
    doc = cantilever()
    doc["model"]["nodes"] = [
        {"id": i, "X": x, "Y": y, "Z": z, **({"nodal_support": s} if s else {})} for i, x, y, z, s in nodes]
    doc["model"]["members"] = members
    doc["model"]["nodal_supports"] = supports
    if section:
        doc["model"]["sections"][0].update(section)
    doc["analysis"]["options"]["rigid_strategy"] = strategy
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "load", "nodal_loads": loads}]
    return doc


def buckling_factor(doc):
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    buckling = solve(doc)["results"]["buckling"]
    (mode,) = buckling["modes"]
    return mode["critical_load_factor"]


def top_loads(node, axial, lateral, direction):
    return [nodal_force(1, node, axial, [0, -1, 0]), nodal_force(2, node, lateral, direction)]


def pk_roots(ei, a, b):
    """The critical load of a cantilever of length a and bending stiffness
    ei carrying a rigid extension b on its top, loaded at the extension's
    end: k·b·tan(k·a) = 1, k² = P / ei (bisection)."""
    f = lambda p: math.sqrt(p / ei) * b * math.tan(math.sqrt(p / ei) * a) - 1.0
    lo, hi = 1.0, (math.pi / (2 * a)) ** 2 * ei * (1 - 1e-12)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if f(mid) < 0 else (lo, mid)
    return 0.5 * (lo + hi)


def extended_cantilever_sway(ei, a, b, p, h):
    """Sideways move of the end of the extension under an axial p and a
    lateral h there: EI y'' + P y = P Δ + H (a + b − x), y(0) = y'(0) = 0,
    Δ = y(a) + b y'(a)."""
    k = math.sqrt(p / ei)
    c, s = math.cos(k * a), math.sin(k * a)
    return -(h / p) * (a + b) + h / (p * k) * (s + b * k * c) / (c - b * k * s)


# ---- a rigid bar on a rotational spring -------------------------------------

SPRING = 4e6  # N·m/rad
BAR = 4.0  # m


def bar_on_spring(strategy, axial, lateral=1e3):
    """A 4 m rigid link standing on a base held but for a rotational spring
    about Z, loaded down and along X at its top."""
    spring = {"id": 1, "RZ": {"condition_type": "Spring", "stiffness": SPRING}}
    return frame([(1, 0, 0, 0, 1), (2, 0, BAR, 0, None)], [member(1, 1, 2, "Rigid")], [spring],
                 top_loads(2, axial, lateral, [1, 0, 0]), strategy)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
@pytest.mark.parametrize("axial, expected", [(500e3, 8.0e-3), (900e3, 40.0e-3)])
def test_rigid_bar_on_a_spring_sways_by_the_amplified_lever(strategy, method, axial, expected):
    """Sway H·L² / (k − P·L): 8.0 mm at 500 kN, 40 mm at 900 kN (4.0 mm at
    first order). The corotational turn is θ ≈ 0.01 at most, whose exact
    equilibrium kθ = H L cos θ + P L sin θ is within 1e-4 of the linearised
    one. The stand-in of `RigidMember` bends a little under the moment
    P·Δ (about 3e-4 of the spring's turn here, a stand-in of 1e4 times the
    section's stiffness), which the amplification k / (k − P L) = 10 at
    900 kN multiplies."""
    assert expected == pytest.approx(1e3 * BAR**2 / (SPRING - axial * BAR), rel=1e-12)
    r = converged_results(solve(nonlinear(bar_on_spring(strategy, axial), method)))["load"]
    assert r["solver_diagnostics"]["analysis_method"] == method
    tolerance = 1e-3 if strategy == "LinearMpc" else 5e-3
    assert r["displacement_nodes"]["2"]["dx"] == pytest.approx(expected, rel=tolerance)
    # The spring carries the lateral load's moment and the axial load's
    # over the sway: k θ = H L + P Δ.
    base = r["reaction_nodes"]["1"]["nodal_forces"]
    assert abs(base["mz"]) == pytest.approx(1e3 * BAR + axial * expected, rel=tolerance)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_rigid_bar_on_a_spring_past_k_over_l_is_unstable(strategy, method):
    """At 1.1 k / L the bar has no stable equilibrium: the load path crosses
    the critical load carried along the link itself, and the result says
    so, not converged, under either strategy (P-delta alone would return a
    sway against the lateral load, −40 mm)."""
    doc = nonlinear(bar_on_spring(strategy, 1.1 * SPRING / BAR), method, 1e-6)
    r = solve(doc)["results"]["loadcases"]["load"]
    assert [e["code"] for e in r["errors_and_warnings"]["errors"]] == ["second_order_instability"]
    assert r["solver_diagnostics"]["converged"] is False


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_rigid_bar_on_a_spring_buckles_at_k_over_l(strategy):
    """P_cr = k / L = 1000 kN: the load factor of a 1 kN reference load."""
    assert buckling_factor(bar_on_spring(strategy, 1e3, lateral=0.0)) == pytest.approx(SPRING / BAR / 1e3, rel=1e-3)


# ---- a column carrying a link on its top --------------------------------------

def column_with_link(strategy, axial, lateral=1e3, height=3.0, link=1.0, segments=6):
    """An IPE 300 cantilever along Y in `segments` members, turned so that
    its weak axis bends towards Z, with a rigid link continuing it upwards;
    the loads act at the link's top."""
    nodes = [(i + 1, 0, height * i / segments, 0, 1 if i == 0 else None) for i in range(segments + 1)]
    top = segments + 2
    nodes.append((top, 0, height + link, 0, None))
    members = [member(i + 1, i + 1, i + 2) for i in range(segments)] + [member(segments + 1, segments + 1, top, "Rigid")]
    return frame(nodes, members, [{"id": 1}], top_loads(top, axial, lateral, [0, 0, 1]), strategy, IPE300), top


WEAK_EI = E * IPE300["i_z"]


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_column_with_a_link_on_top_buckles_with_the_links_lever(strategy):
    """k·tan(k·a)·b = 1 with a = 3, b = 1: 200.33 kN (347.6 kN with the
    link's lever left out). Six cubic elements: within 1e-3."""
    p_cr = pk_roots(WEAK_EI, 3.0, 1.0)
    assert p_cr == pytest.approx(200.335e3, rel=1e-5)
    doc, _ = column_with_link(strategy, 1e3, lateral=0.0)
    assert buckling_factor(doc) == pytest.approx(p_cr / 1e3, rel=1e-3)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_column_with_a_link_on_top_sways_as_the_closed_form_at_nine_tenths_of_critical(strategy, method):
    """164 mm under 1 kN across at 0.9 P_cr (34 mm with the link's lever
    left out). The amplification 1 / (1 − P/P_cr) = 10 multiplies the
    elements' error on P_cr, hence 5e-3 with six members. The corotational
    frame gives each member only the string stiffness of its force, whose
    error on P_cr the same amplification shows (a plain column of six
    members sways 5 % short of its closed form there, of 24 members 0.5 %):
    it takes 24 members, and the large turn of the link (0.05 rad) leaves
    it within 1e-2."""
    p = 0.9 * pk_roots(WEAK_EI, 3.0, 1.0)
    expected = extended_cantilever_sway(WEAK_EI, 3.0, 1.0, p, 1e3)
    assert expected == pytest.approx(0.1638, rel=1e-3)
    doc, top = column_with_link(strategy, p, segments=6 if method == "P_DELTA" else 24)
    r = converged_results(solve(nonlinear(doc, method)))["load"]
    assert r["solver_diagnostics"]["analysis_method"] == method
    tolerance = 5e-3 if method == "P_DELTA" else 1e-2
    assert r["displacement_nodes"][str(top)]["dz"] == pytest.approx(expected, rel=tolerance)


# ---- an end offset along a compressed member -----------------------------------

def cantilever_with_offset_arm(axial, lateral=1e3, height=4.0, arm=1.5, segments=8):
    """A cantilever along Y (EI = 21,000 kN·m² about both axes) whose top
    member reaches its end node `arm` beyond its work point through an end
    offset; the loads act at that node."""
    step = height / segments
    nodes = [(i + 1, 0, step * i, 0, 1 if i == 0 else None) for i in range(segments)]
    top = segments + 1
    nodes.append((top, 0, height + arm, 0, None))
    members = [member(i + 1, i + 1, i + 2) for i in range(segments)]
    members[-1]["end_offset"] = {"X": 0, "Y": -arm, "Z": 0}
    section = {"area": 1e-2, "i_y": 1e-4, "i_z": 1e-4, "j": 1e-4}
    return frame(nodes, members, [{"id": 1}], top_loads(top, axial, lateral, [1, 0, 0]), section=section), top


OFFSET_EI = E * 1e-4  # 21,000 kN·m²


def test_offset_arm_carries_the_axial_load_in_buckling():
    """k·tan(k·a)·b = 1 with a = 4, b = 1.5: 1767.2 kN (the Euler load of
    the bare cantilever, 3238.5 kN, with the arm left out)."""
    p_cr = pk_roots(OFFSET_EI, 4.0, 1.5)
    assert p_cr == pytest.approx(1767.2e3, rel=1e-4)
    doc, _ = cantilever_with_offset_arm(1e3, lateral=0.0)
    assert buckling_factor(doc) == pytest.approx(p_cr / 1e3, rel=1e-3)


@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_offset_arm_carries_the_axial_load_in_second_order(method):
    """5.14 mm at the arm's end under 1 kN across at half the critical load
    (16 % less with the arm's lever left out)."""
    p = 0.5 * pk_roots(OFFSET_EI, 4.0, 1.5)
    expected = extended_cantilever_sway(OFFSET_EI, 4.0, 1.5, p, 1e3)
    doc, top = cantilever_with_offset_arm(p)
    r = converged_results(solve(nonlinear(doc, method)))["load"]
    assert r["solver_diagnostics"]["analysis_method"] == method
    assert r["displacement_nodes"][str(top)]["dx"] == pytest.approx(expected, rel=2e-3)
    assert not r["errors_and_warnings"]["warnings"]


# ---- joint zones of a portal as end offsets --------------------------------------

def portal_with_joint_zones(zone, as_offsets):
    """A pinned-base portal, IPE 300 columns of 4 m to the beam's axis and a
    6 m beam, held out of its plane at the column tops, 100 kN down on each
    top. The top `zone` of each column is a joint zone: an end offset, or a
    member ten thousand times as stiff."""
    stiff = {k: 1e4 * v for k, v in IPE300.items()}
    nodes = [(1, 0, 0, 0, 1), (2, 6, 0, 0, 1), (3, 0, 4, 0, 2), (4, 6, 4, 0, 2)]
    if as_offsets:
        arm = {"end_offset": {"X": 0, "Y": -zone, "Z": 0}}
        members = [member(1, 1, 3, **arm), member(2, 2, 4, **arm)]
    else:
        nodes += [(5, 0, 4 - zone, 0, None), (6, 6, 4 - zone, 0, None)]
        members = [member(1, 1, 5), member(2, 2, 6), member(4, 5, 3, section=2), member(5, 6, 4, section=2)]
    members.append(member(3, 3, 4))
    supports = [{"id": 1, "RY": {"condition_type": "Free"}, "RZ": {"condition_type": "Free"}},
                {"id": 2, **{k: {"condition_type": "Free"} for k in ("X", "Y", "RY", "RZ")}}]
    loads = [nodal_force(1, 3, 1e5, [0, -1, 0]), nodal_force(2, 4, 1e5, [0, -1, 0])]
    doc = frame(nodes, members, supports, loads, "LinearMpc", IPE300)
    doc["model"]["sections"].append({**doc["model"]["sections"][0], "id": 2, **stiff})
    return doc


def test_joint_zones_as_offsets_buckle_as_stiff_members():
    """The compressed column carries its P-delta over its offset arm: the
    portal buckles as with the joint zones modelled as stiff members (within
    1e-5), not 5.6 % higher as with the arm left out."""
    with_offsets = buckling_factor(portal_with_joint_zones(0.25, True))
    with_members = buckling_factor(portal_with_joint_zones(0.25, False))
    without_zones = buckling_factor(portal_with_joint_zones(0.0, True))
    assert with_offsets == pytest.approx(with_members, rel=1e-5)
    assert with_offsets > 1.01 * without_zones


# ---- an end offset across a beam: the arm carries the beam's end shear ----------

RAISED = 0.2  # m, the loaded node above the beam's tip
TIP_LOADS = (1e4, 1e2)  # N: down, and along Z, at the raised node
GJ = 81e9 * 20.12e-8  # N·m², IPE 300 with G = 81 GPa


def in_mm(doc, members):
    """Rewrites a document in m, kN and kPa into mm, kN and MPa: geometry,
    offsets of `members`, sections and material (loads are the caller's)."""
    doc["settings"]["unit_settings"] = {"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}
    for n in doc["model"]["nodes"]:
        n.update({k: 1e3 * n[k] for k in ("X", "Y", "Z")})
    for m in members:
        if "end_offset" in m:
            m["end_offset"] = {k: 1e3 * v for k, v in m["end_offset"].items()}
    powers = {"area": 2, "i_y": 4, "i_z": 4, "j": 4}
    for s in doc["model"]["sections"]:
        s.update({k: s[k] * 1e3 ** p for k, p in powers.items()})
    material = doc["model"]["materials"][0]
    material.update({k: material[k] * 1e-6 for k in ("e_mod", "g_mod", "yield_stress")})


def raised_load_cantilever(kind, strategy="LinearMpc", mm=False):
    """An IPE 300 cantilever 6 m along X (strong axis vertical), fixed at
    node 1; node 2 stands 0.2 m above its tip, joined to it by an end offset
    (`kind` "offset"), a `Rigid` link or a Normal member 1e4 times as stiff
    ("stiff"), and carries 10 kN down and 0.1 kN along Z. With `mm` the
    same model in mm, kN and MPa."""
    section = {**IPE300, "j": 20.12e-8}
    loads = [nodal_force(1, 2, TIP_LOADS[0], [0, -1, 0]), nodal_force(2, 2, TIP_LOADS[1], [0, 0, 1])]
    nodes = [(1, 0, 0, 0, 1), (2, 6, RAISED, 0, None)]
    if kind == "offset":
        members = [member(1, 1, 2, end_offset={"X": 0, "Y": -RAISED, "Z": 0})]
    else:
        nodes.append((3, 6, 0, 0, None))
        arm = member(2, 3, 2, "Rigid") if kind == "link" else member(2, 3, 2, section=2)
        members = [member(1, 1, 3), arm]
    for m in members:
        m["rotation_angle"] = 90
    doc = frame(nodes, members, [{"id": 1}], loads, strategy, section)
    doc["model"]["materials"][0]["g_mod"] = 81e9
    doc["model"]["sections"].append({**doc["model"]["sections"][0], "id": 2, **{k: 1e4 * v for k, v in section.items()}})
    if mm:
        in_mm(doc, members)
        for load in loads:
            load["magnitude"] *= 1e-3
    return doc


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_offset_across_a_beam_buckles_by_twist_as_a_link_does(strategy):
    """The down load on the raised node turns the tip about the beam's axis
    over the arm: α_cr = GJ / (L·P·h) = 1.3581. The beam's own axial force
    is round-off (1e-20 N) there, so the arm's term must not wait for it.
    The offset, the link and the stiff member agree within 1e-5, and in mm
    the offset gives the same factor."""
    expected = GJ / (6.0 * TIP_LOADS[0] * RAISED)
    assert expected == pytest.approx(1.3581, rel=1e-6)
    for kind in ("offset", "link", "stiff"):
        assert buckling_factor(raised_load_cantilever(kind, strategy)) == pytest.approx(expected, rel=1e-5), kind
    assert buckling_factor(raised_load_cantilever("offset", strategy, mm=True)) == pytest.approx(expected, rel=1e-5)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_offset_across_a_beam_twists_by_the_amplified_lever(strategy, method):
    """Twist H·h / (GJ/L − P·h) = 0.027925 rad (0.0073632 at first order,
    what the arm gave with the axial force alone), the support's torque
    GJ·θ/L = H·h + P·h·θ. Against the closed form within 3e-3: P-delta
    stops at an out-of-balance of 1e-6 of the model's moments (60 kN·m),
    which the amplification 1 / (1 − 1/α_cr) = 3.8 carries onto a twist of
    76 N·m; the corotational solve turns the arm by a finite angle (a rigid
    turn alone gives 0.027904) while the beam bends. The stiff member agrees
    within that, and within 1e-5 in the corotational solve, which converges
    far below it; the link as well, under both strategies."""
    h, p = TIP_LOADS[1], TIP_LOADS[0]
    expected = h * RAISED / (GJ / 6.0 - p * RAISED)
    assert expected == pytest.approx(0.027925, rel=1e-4)
    twists = {}
    for kind in ("offset", "link", "stiff"):
        doc = nonlinear(raised_load_cantilever(kind, strategy), method)
        r = converged_results(solve(doc))["load"]
        assert r["solver_diagnostics"]["analysis_method"] == method
        twists[kind] = r["displacement_nodes"]["2"]["rx"]
        assert twists[kind] == pytest.approx(expected, rel=3e-3), kind
        torque = abs(r["reaction_nodes"]["1"]["nodal_forces"]["mx"])
        if method == "P_DELTA":
            assert torque == pytest.approx(GJ / 6.0 * twists[kind], rel=1e-6), kind
            assert torque == pytest.approx(h * RAISED + p * RAISED * twists[kind], rel=3e-3), kind
    if method == "COROTATIONAL":
        assert twists["offset"] == pytest.approx(twists["stiff"], rel=1e-5)


# ---- a propped beam whose prop stands below its tip on an arm -------------------

SPAN = 6.0  # m
PROP_ARM = 0.2  # m, the prop's pin below the beam's tip


def propped_on_arm(kind, strategy="LinearMpc", mm=False, w=10e3, torque=0.0, combination=None, free=False):
    """An IPE 300 beam 6 m along X (strong axis vertical) under w (N/m)
    down along its span, fixed at node 1 and propped at its tip by node 2,
    0.2 m below it and held in Y alone; the tip reaches node 2 through an
    end offset (`kind` "offset"), a `Rigid` link or a Normal member 1e4
    times as stiff ("stiff"). `torque` (N·m) turns node 2 about X. With
    `combination` the loads are those of a combination taking the case by
    that factor. With `free` node 2 stands 0.2 m above the tip, without
    support. With `mm` the same model in mm, kN and MPa."""
    section = {**IPE300, "j": 20.12e-8}
    below = -1.0 if free else 1.0
    nodes = [(1, 0, 0, 0, 1), (2, SPAN, -below * PROP_ARM, 0, None if free else 2)]
    if kind == "offset":
        members = [member(1, 1, 2, end_offset={"X": 0, "Y": below * PROP_ARM, "Z": 0})]
    else:
        nodes.append((3, SPAN, 0, 0, None))
        arm = member(2, 2, 3, "Rigid") if kind == "link" else member(2, 2, 3, section=2)
        members = [member(1, 1, 3), arm]
    for m in members:
        m["rotation_angle"] = 90
    moments = [{"id": 1, "node": 2, "magnitude": torque, "direction": [1, 0, 0], "load_type": "moment"}]
    supports = [{"id": 1}, {**free_but("Y", {"condition_type": "Fixed"}), "id": 2}]
    doc = frame(nodes, members, supports, [], strategy, section)
    doc["analysis"]["load_cases"][0]["nodal_moments"] = moments if torque else []
    doc["model"]["materials"][0]["g_mod"] = 81e9
    doc["model"]["sections"].append({**doc["model"]["sections"][0], "id": 2, **{k: 1e4 * v for k, v in section.items()}})
    doc["analysis"]["load_cases"][0]["distributed_loads"] = [
        {"id": 1, "member": 1, "magnitude": w, "end_magnitude": w, "direction": [0, -1, 0], "start_frac": 0,
         "end_frac": 1}]
    if combination is not None:
        doc["analysis"]["load_combinations"] = [
            {"id": 1, "name": "C1", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": combination}]}]
    if mm:
        in_mm(doc, members)
        for load in doc["analysis"]["load_cases"][0]["distributed_loads"]:
            load["magnitude"] *= 1e-6
            load["end_magnitude"] *= 1e-6
    return doc


def prop_twist_critical_factor(w):
    """The prop's reaction R = 3wL/8 pushes down on the arm's top: a turn θ
    of the tip about the beam's axis moves it by h·θ across, the lever
    R·h·θ against the beam's torsion GJ/L: α_cr = GJ / (L·R·h)."""
    return GJ / (SPAN * 3.0 * w * SPAN / 8.0 * PROP_ARM)


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_offset_under_a_span_load_buckles_by_twist_as_a_stiff_member_does(strategy):
    """α_cr = GJ / (L·R·h) = 0.6036. The arm carries the beam's whole end
    force, the fixed-end shear of its span load wL/2 with K·u's −wL/8: with
    K·u alone it pulled the arm up and gave no positive factor. Offset,
    link and stiff member within 1e-5, in m and mm; a combination taking
    the case twice halves the factor."""
    expected = prop_twist_critical_factor(10e3)
    assert expected == pytest.approx(0.60360, rel=1e-4)
    for kind in ("offset", "link", "stiff"):
        assert buckling_factor(propped_on_arm(kind, strategy)) == pytest.approx(expected, rel=1e-5), kind
    assert buckling_factor(propped_on_arm("offset", strategy, mm=True)) == pytest.approx(expected, rel=1e-5)
    doc = propped_on_arm("offset", strategy, combination=2.0)
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCombination": 1}}
    (mode,) = solve(doc)["results"]["buckling"]["modes"]
    assert mode["critical_load_factor"] == pytest.approx(expected / 2.0, rel=1e-5)


@pytest.mark.parametrize("mm", [False, True])
def test_offset_at_a_free_end_under_a_span_load_carries_nothing(mm):
    """Node 2 stands 0.2 m above the free tip of the same cantilever: the
    beam's end force there is K·u less the span load's equivalent wL/2, zero
    to round-off, and nothing is compressed. With K·u alone the arm carried
    wL/2 up towards its node and the beam buckled at GJ / (L·(wL/2)·h)."""
    with pytest.raises(RuntimeError, match="nothing to vibrate / buckle"):
        buckling_factor(propped_on_arm("offset", mm=mm, free=True))


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_offset_under_a_span_load_twists_by_the_amplified_torque(strategy, method):
    """Under 4 kN/m (α_cr = 1.509) and 10 N·m about X on the prop's node,
    the tip twists by M / (GJ/L − R·h) = 0.010915 rad, 2.96 times its
    first-order twist (0.003043, stiffened, with the arm's force from K·u
    alone), the beam's torque at its support GJ·θ/L. The span load comes in
    load steps: the arm carries the step's share of it. P-delta stops at an
    out-of-balance of 1e-6 of the load, which the span load's end moments
    (12 kN·m) set: 0.03 N·m left on the node's 10 N·m, 3e-3 of the twist,
    hence 5e-3. The corotational solve converges far below that: its turn
    of finite size (−8e-4 from the linear closed form) is the same for the
    offset and the stiff member within 1e-6."""
    w, m = 4e3, 10.0
    r_prop = 3.0 * w * SPAN / 8.0
    expected = m / (GJ / SPAN - r_prop * PROP_ARM)
    assert expected == pytest.approx(0.010915, rel=1e-4)
    twists = {}
    for kind, mm in (("offset", False), ("offset", True), ("stiff", False)):
        doc = nonlinear(propped_on_arm(kind, strategy, mm=mm, w=w, torque=m), method)
        r = converged_results(solve(doc))["load"]
        assert r["solver_diagnostics"]["analysis_method"] == method
        twists[kind, mm] = r["displacement_nodes"]["2"]["rx"]
        assert twists[kind, mm] == pytest.approx(expected, rel=5e-3), (kind, mm)
        torque = abs(r["reaction_nodes"]["1"]["nodal_forces"]["mx"])  # kN·mm = N·m
        assert torque == pytest.approx(GJ / SPAN * twists[kind, mm], rel=1e-3), (kind, mm)
    if method == "COROTATIONAL":
        assert twists["offset", False] == pytest.approx(twists["stiff", False], rel=1e-6)
        assert twists["offset", True] == pytest.approx(twists["stiff", False], rel=1e-6)


@pytest.mark.parametrize("kind", ["offset", "stiff"])
def test_offset_under_a_span_load_softens_a_preloaded_twist_mode(kind):
    """The members without mass and 1 kg·m² about X on the prop's node: the
    preloaded twist mode has ω² = (GJ/L − R·h) / I = 916.2 s⁻² under
    4 kN/m (2716.2 unloaded; 3316.2 with the arm's force from K·u alone),
    within 1e-5: the stiff member, 1e4 times the section, bends by 4e-6 of
    the turn. Past the critical load (10 kN/m, α_cr = 0.6036) the preloaded
    structure is reported unstable, as it is."""
    def preloaded(w):
        doc = propped_on_arm(kind, w=w)
        doc["model"]["materials"][0]["density"] = 0.0
        doc["model"]["nodal_masses"] = [{"node": 2, "mass": 0.0, "inertia_x": 1.0}]
        doc["analysis"]["modal"] = {"num_modes": 1, "stiffness_reference": {"LoadCase": 1},
                                    "include_geometric_stiffness": True}
        return doc

    w = 4e3
    expected = GJ / SPAN - 3.0 * w * SPAN / 8.0 * PROP_ARM
    assert expected == pytest.approx(916.2, rel=1e-9)
    (mode,) = solve(preloaded(w))["results"]["modal"]["modes"]
    assert mode["eigenvalue"] == pytest.approx(expected, rel=1e-5)
    with pytest.raises(RuntimeError, match="unstable"):
        solve(preloaded(10e3))


# ---- round-off of stiff stand-ins --------------------------------------------


def test_rigid_member_star_on_a_slender_column_converges_at_its_round_off():
    """A 10 m cantilever (I = 1e-6 m⁴) carrying a star of eight 2 m links at
    its top, half its critical load and 10 N across shared out over the
    links' ends. The stand-ins, 1e5 times the column's EA/L, leave a
    round-off of some 1e-6 of the load at their nodes: it is not out of
    balance, and the state reached is the beam-column's sway (closed form
    H/(P k)·(tan kL − kL)) within 1e-4, as under `LinearMpc`."""
    links, radius, height, inertia = 8, 2.0, 10.0, 1e-6
    ei = E * inertia
    p = 0.5 * math.pi**2 * ei / (4 * height**2)
    h = 10.0
    nodes = [(i + 1, 0, height * i / 4, 0, 1 if i == 0 else None) for i in range(5)]
    members = [member(i + 1, i + 1, i + 2) for i in range(4)]
    loads = []
    for k in range(links):
        node, angle = 6 + k, 2 * math.pi * k / links
        nodes.append((node, radius * math.cos(angle), height, radius * math.sin(angle), None))
        members.append(member(5 + k, 5, node, "Rigid"))
        loads += top_loads(node, p / links, h / links, [1, 0, 0])
    for i, load in enumerate(loads):
        load["id"] = i + 1
    section = {"area": 1e-2, "i_y": inertia, "i_z": inertia, "j": 2 * inertia}
    k = math.sqrt(p / ei)
    expected = h / (p * k) * (math.tan(k * height) - k * height)
    for strategy in STRATEGIES:
        doc = nonlinear(frame(nodes, members, [{"id": 1}], loads, strategy, section), "P_DELTA", tolerance=1e-6)
        (result,) = converged_results(solve(doc)).values()
        sway = result["displacement_nodes"]["5"]["dx"]
        assert sway == pytest.approx(expected, rel=1e-4), strategy
