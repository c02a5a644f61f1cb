"""Rigid links between supported nodes: a support holds the components it
holds (those it names `Fixed` and those it leaves out), on whichever node of
a link's group it sits, and what the group's supports together leave free
stays free, under both strategies and in every analysis. The reactions of
such a group balance its loads on the geometry of its state.

The family is the leaning strut: a rigid link 4 m high, pinned at its foot
(node 3), its top (node 4) tied to the top of a 4 m IPE 300 cantilever
(nodes 1-2) by an IPE 300 truss 3 m long, a load along X on the
cantilever and a load down on the strut. A pinned strut adds no
stiffness; in second order its load softens the cantilever by P/L.
Supports are written as the guide writes them: the free components named,
the held ones left out."""

import math

import pytest

from test_calculate import E, solve
from test_pdelta_links import IPE300, frame
from test_second_order import converged_results, member, nodal_force, nonlinear

STRATEGIES = ["LinearMpc", "RigidMember"]
COMPONENTS = ("X", "Y", "Z", "RX", "RY", "RZ")

HEIGHT = 4.0  # m, the cantilever and the strut
BAY = 3.0  # m, the truss between their tops
H = 10e3  # N along X at the cantilever's top
P = 1000e3  # N down on the strut's top
SWAY_STIFFNESS = 3 * E * IPE300["i_y"] / HEIGHT**3  # N/m, the cantilever's top
TRUSS_STIFFNESS = E * IPE300["area"] / BAY  # N/m along the truss

OUT_OF_PLANE = ("Z", "RX", "RY")  # held at every node of a planar XY model
PLANAR_PIN = ("X", "Y") + OUT_OF_PLANE
PIN = ("X", "Y", "Z")
FIXED = COMPONENTS


def holding(sid, held):
    """A support record holding `held`: every other component named Free."""
    return {"id": sid, **{k: {"condition_type": "Free"} for k in COMPONENTS if k not in held}}


def leaning_strut(strategy, foot=PLANAR_PIN, top=OUT_OF_PLANE, planar=True, top_member="Truss", hinged=False,
                  loads=((2, H, [1, 0, 0]), (4, P, [0, -1, 0]))):
    """The family's model. `foot`, `top`: the components held at nodes 3
    and 4 (`top` None: node 4 has no support record); `planar`: the
    cantilever's top held out of plane; `top_member`: the element from node
    4 to the cantilever's top (`Normal`: an IPE 300 beam instead of the
    truss);
    `hinged`: "top" (or "both"): the link's top end (both ends) releases
    my and mz. One load case of `loads`, (node, N, direction)."""
    nodes = [(1, 0, 0, 0, 1), (2, 0, HEIGHT, 0, 2 if planar else None), (3, BAY, 0, 0, 3),
             (4, BAY, HEIGHT, 0, 4 if top is not None else None)]
    supports = [{"id": 1}, holding(2, OUT_OF_PLANE), holding(3, foot)]
    if top is not None:
        supports.append(holding(4, top))
    ends = {"top": {"end_hinge": 1}, "both": {"start_hinge": 1, "end_hinge": 1}}
    link = member(2, 3, 4, "Rigid", **ends.get(hinged or "", {}))
    members = [member(1, 1, 2), link, member(3, 4, 2, top_member)]
    doc = frame(nodes, members, supports, [nodal_force(i, *load) for i, load in enumerate(loads, 1)], strategy,
                IPE300)
    if hinged:
        doc["model"]["member_hinges"] = [
            {"id": 1, "hinge_type": "Pinned", "rotational_release_my": 0, "rotational_release_mz": 0}]
    return doc


def lean_sway(strut_load):
    """The cantilever's sway with the strut leaning on it, N the strut's
    axial force (0 in first order): the strut pushes the truss with
    F = s·Δ_4, s = N/L, and its top moves the truss's shortening F/k_t
    further than the cantilever's, so k·Δ = H + F gives
    Δ = H / (k − s / (1 − s/k_t)); H / (k − N/L) for a rigid truss."""
    s = strut_load / HEIGHT
    return H / (SWAY_STIFFNESS - s / (1.0 - s / TRUSS_STIFFNESS))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def out_of_balance(doc, result, displaced):
    """The resultant force and moment (about the origin) of the loads and
    the reactions, on the undeformed geometry or on the displaced one, as
    shares of the largest load and of that load times the model's size."""
    position = {n["id"]: [n["X"], n["Y"], n["Z"]] for n in doc["model"]["nodes"]}
    moves = result["displacement_nodes"]
    force, moment = [0.0] * 3, [0.0] * 3

    def add(node, f, m=(0.0, 0.0, 0.0)):
        at = position[node]
        if displaced:
            at = [x + moves[str(node)][k] for x, k in zip(at, ("dx", "dy", "dz"))]
        arm = cross(at, f)
        for i in range(3):
            force[i] += f[i]
            moment[i] += arm[i] + m[i]

    loads = doc["analysis"]["load_cases"][0]["nodal_loads"]
    for load in loads:
        add(load["node"], [load["magnitude"] * d for d in load["direction"]])
    for node, reaction in result["reaction_nodes"].items():
        r = reaction["nodal_forces"]
        add(int(node), [r["fx"], r["fy"], r["fz"]], [r["mx"], r["my"], r["mz"]])
    scale = max(load["magnitude"] for load in loads)
    return max(map(abs, force)) / scale, max(map(abs, moment)) / (scale * math.hypot(HEIGHT, BAY))


# ---- static solves: each case's supports, and what statics says ------------
#
# (foot, top, planar, top member, hinged, strategies, behaviour):
# - "leans": the strut turns freely about its foot; the cantilever sways
#   as `lean_sway` says, N the load the strut carries down to its foot (P,
#   or 0 where the top holds Y itself), and the truss pushes it with
#   k·Δ − H; the base takes H and that push and their moment, the foot N
#   up and the push across, and no moment;
# - "stands": the foot is clamped, the strut a rigid cantilever: the
#   cantilever and the truss share H by their stiffness, the foot takes
#   the truss's share and its moment;
# - "as the other strategy": a beam at the strut's top makes a frame with
#   no closed form here; both strategies agree and balance.
CASES = {
    # Locked under LinearMpc before (0.026 mm, 40 kN·m off balance), and
    # refused as a mechanism under H alone.
    "planar holds at the top": (PLANAR_PIN, OUT_OF_PLANE, True, "Truss", False, STRATEGIES, "leans"),
    # In 3-D: pinned foot, the top held along Z only.
    "Z alone at the top, 3-D": (PIN, ("Z",), False, "Truss", False, STRATEGIES, "leans"),
    # A hold along the link at the top takes the strut's load there.
    "Y alone at the top": (PLANAR_PIN, ("Y",), True, "Truss", False, STRATEGIES, "leans"),
    "no record at the top": (PLANAR_PIN, None, True, "Truss", False, STRATEGIES, "leans"),
    "clamped foot": (FIXED, OUT_OF_PLANE, True, "Truss", False, STRATEGIES, "stands"),
    "beam at the top": (PLANAR_PIN, OUT_OF_PLANE, True, "Normal", False, STRATEGIES, "as the other strategy"),
    # The link released in my and mz at its top, whose support holds every
    # turn: the top's turn holds nothing of the link's (its support reported
    # P·Δ in P-delta). A hinged link is its stand-in under both strategies.
    "hinged at the top, turns held there": (PLANAR_PIN, ("Z", "RX", "RY", "RZ"), True, "Truss", "top",
                                            STRATEGIES, "leans"),
    # Hinged at both ends, the foot's turn held too: a pinned strut between
    # supports that hold every turn (P-delta did not converge before, and
    # the top's support reported P·Δ about Z).
    "hinged at both ends, turns held": (("X", "Y", "Z", "RX", "RY", "RZ"), ("Z", "RX", "RY", "RZ"), True, "Truss",
                                        "both", STRATEGIES, "leans"),
}

# The corotational method takes a link held along its line at both ends
# ("Y alone at the top") as its strategy has it: eliminated, it turns as in
# P-delta; a stand-in, whose length the finite turn keeps, is locked by the
# two holds (2.1 mm), which this table does not judge.
STATIC = [(name, strategy, order) for name, case in CASES.items() for strategy in case[5]
          for order in ("Linear", "P_DELTA", "COROTATIONAL")
          if not (order == "COROTATIONAL" and strategy == "RigidMember" and name == "Y alone at the top")]


def in_plane(reaction):
    r = reaction["nodal_forces"]
    return r["fx"], r["fy"], r["mz"]


@pytest.mark.parametrize("name, strategy, order", STATIC)
def test_link_between_supports_holds_what_its_supports_hold(name, strategy, order):
    """First order within 1e-6 of statics (the conditioning of a strut
    whose foot is held across it by a penalty or a stand-in: 1e-8
    measured). P-delta and the corotational method within 1e-4 of the
    closed form, 17.471 mm at P = 1000 kN (its terms are linear in the lean,
    whose square is 2e-5; the truss's push off by 1.6e-5 measured; the
    corotational method, with both ends of the link on a support record,
    stood at the first-order 12.157 mm at a residual of 1.0 under
    `LinearMpc` before, the strut's load taken for a reaction at its top). Reactions in balance on the
    geometry of the state within 1e-7 of the loads; a component that
    statics leaves at zero within 1e-7 of P (1.1e-8 measured)."""
    foot, top, planar, top_member, hinged, _, behaviour = CASES[name]
    doc = leaning_strut(strategy, foot, top, planar, top_member, hinged)
    second_order = order != "Linear"
    if second_order:
        nonlinear(doc, order)
        result = converged_results(solve(doc))["load"]
    else:
        result = solve(doc)["results"]["loadcases"]["load"]
        assert result["errors_and_warnings"]["errors"] == []
        assert result["solver_diagnostics"]["converged"] is True
    force, moment = out_of_balance(doc, result, displaced=second_order)
    assert force < 1e-7 and moment < 1e-7, (force, moment)

    tolerance = 1e-4 if second_order else 1e-6
    zero = 1e-7 * P
    sway = result["displacement_nodes"]["2"]["dx"]
    reactions = result["reaction_nodes"]
    if behaviour == "leans":
        carried = P if top is None or "Y" not in top else 0.0
        expected = lean_sway(carried if second_order else 0.0)
        assert sway == pytest.approx(expected, rel=tolerance)
        # The truss's push, which the cantilever adds to H.
        push = SWAY_STIFFNESS * expected - H
        base_fx, _, base_mz = in_plane(reactions["1"])
        assert (-base_fx, base_mz) == pytest.approx((H + push, (H + push) * HEIGHT), rel=tolerance)
        assert in_plane(reactions["3"]) == pytest.approx((push, carried, 0.0), rel=tolerance, abs=zero)
        if top is not None:
            assert in_plane(reactions["4"]) == pytest.approx((0.0, P - carried, 0.0), abs=zero)
    elif behaviour == "stands":
        # The strut's top is held: the truss and the cantilever share H by
        # their stiffness, the truss 0.998 of it. Within 1e-4: the
        # stand-in, a stiff cantilever here, gives 1.8e-5 of the sway.
        assert sway == pytest.approx(H / (SWAY_STIFFNESS + TRUSS_STIFFNESS), rel=1e-4)
        truss = H * TRUSS_STIFFNESS / (SWAY_STIFFNESS + TRUSS_STIFFNESS)
        assert in_plane(reactions["3"]) == pytest.approx((-truss, P, truss * HEIGHT), rel=tolerance)
        assert in_plane(reactions["1"]) == pytest.approx((truss - H, 0.0, (H - truss) * HEIGHT), rel=1e-4,
                                                         abs=zero)
    else:
        other = "RigidMember" if strategy == "LinearMpc" else "LinearMpc"
        reference = leaning_strut(other, foot, top, planar, top_member, hinged)
        if second_order:
            nonlinear(reference, order)
        expected = solve(reference)["results"]["loadcases"]["load"]
        assert sway == pytest.approx(expected["displacement_nodes"]["2"]["dx"], rel=1e-4)
        for node in ("1", "3"):
            assert in_plane(reactions[node]) == pytest.approx(in_plane(expected["reaction_nodes"][node]), rel=1e-4,
                                                              abs=zero)


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_leaning_strut_carrying_nothing_is_no_mechanism(strategy):
    """Under H alone the strut carries nothing and leans: HL³/3EI =
    12.157 mm (refused as `singular_model` under LinearMpc before). Within
    1e-6, as the first-order cases above."""
    doc = leaning_strut(strategy, loads=((2, H, [1, 0, 0]),))
    result = solve(doc)["results"]["loadcases"]["load"]
    assert result["errors_and_warnings"]["errors"] == []
    assert result["displacement_nodes"]["2"]["dx"] == pytest.approx(lean_sway(0.0), rel=1e-6)
    assert lean_sway(0.0) == pytest.approx(12.157e-3, rel=1e-4)


# ---- eigen analyses ---------------------------------------------------------

EIGEN_CASES = {
    "planar holds at the top": (PLANAR_PIN, OUT_OF_PLANE, True),
    "Z alone at the top, 3-D": (PIN, ("Z",), False),
    "no record at the top": (PLANAR_PIN, None, True),
}
CANTILEVER_MASS = 1000.0  # kg at the cantilever's top
STRUT_MASS = 500.0  # kg at the strut's top
REFERENCE = 100e3  # N down on the strut's top


def sway_frequency():
    """The lower frequency of the two masses on the cantilever (k) and the
    truss (k_t) between them, the strut adding none:
    det([[k + k_t, −k_t], [−k_t, k_t]] − ω² diag(m_1, m_2)) = 0."""
    k, kt, m1, m2 = SWAY_STIFFNESS, TRUSS_STIFFNESS, CANTILEVER_MASS, STRUT_MASS
    b = (k + kt) / m1 + kt / m2
    c = k * kt / (m1 * m2)
    return math.sqrt((b - math.sqrt(b * b - 4 * c)) / 2) / (2 * math.pi)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("name", [n for n, (_, _, planar) in EIGEN_CASES.items() if planar])
def test_leaning_strut_sways_with_both_masses(name, strategy):
    """3.7265 Hz, nearly √(3EI/L³ / 1500 kg) / 2π = 3.7270 Hz: the
    strut's mass sways with the cantilever's (the first mode was the axial
    one, 84.59 Hz, with the top held out of plane under LinearMpc). Within
    1e-6: the eigen solver's tolerance."""
    foot, top, planar = EIGEN_CASES[name]
    doc = leaning_strut(strategy, foot, top, planar, loads=())
    doc["model"]["materials"][0]["density"] = 0
    doc["model"]["nodal_masses"] = [{"node": 2, "mass": CANTILEVER_MASS}, {"node": 4, "mass": STRUT_MASS}]
    doc["analysis"]["modal"] = {"num_modes": 1}
    expected = sway_frequency()
    rigid_truss = math.sqrt(SWAY_STIFFNESS / (CANTILEVER_MASS + STRUT_MASS)) / (2 * math.pi)
    assert expected == pytest.approx(rigid_truss, rel=2e-4)
    (mode,) = solve(doc)["results"]["modal"]["modes"]
    assert mode["natural_frequency"] == pytest.approx(expected, rel=1e-6)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("name", list(EIGEN_CASES))
def test_leaning_strut_buckles_the_cantilever(name, strategy):
    """k·L / P for 100 kN on the strut, k the cantilever's sway stiffness in
    series with the truss's: 32.830 (32.902 with a rigid truss). Under
    LinearMpc, with any record at the top, the strut was locked and
    carried its load to its foot alone: "nothing to buckle". Within 1e-4
    (4e-5 measured)."""
    foot, top, planar = EIGEN_CASES[name]
    doc = leaning_strut(strategy, foot, top, planar, loads=((4, REFERENCE, [0, -1, 0]),))
    doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
    in_series = 1.0 / (1.0 / SWAY_STIFFNESS + 1.0 / TRUSS_STIFFNESS)
    expected = in_series * HEIGHT / REFERENCE
    assert expected == pytest.approx(32.830, rel=1e-4)
    (mode,) = solve(doc)["results"]["buckling"]["modes"]
    assert mode["critical_load_factor"] == pytest.approx(expected, rel=1e-4)


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_leaning_strut_sways_under_the_design_spectrum(strategy):
    """The sway (0.268 s) lies on the spectrum's plateau, ag·S·2.5/q =
    4.0 m/s²: the base shear is (1000 + 500 kg) · 4.0 = 6000 N, all of it
    at the cantilever's base (1764 N, most at the strut's foot, with the
    top held out of plane under LinearMpc before). Within 1e-6: the
    truss's mode takes 1.2e-7 of it."""
    doc = leaning_strut(strategy, loads=())
    doc["model"]["materials"][0]["density"] = 0
    doc["model"]["nodal_masses"] = [{"node": 2, "mass": CANTILEVER_MASS}, {"node": 4, "mass": STRUT_MASS}]
    spectrum = {"ag": 2.0, "s": 1.2, "tb": 0.15, "tc": 0.5, "td": 2.0, "q": 1.5, "beta": 0.2}
    doc["analysis"]["seismic"] = {"method": "MRSA", "num_modes": 2, "spectrum_x": {"DirectParameters": spectrum},
                                  "directions": ["X"], "tolerance": 1e-12, "max_iterations": 500}
    assert spectrum["tb"] < 1.0 / sway_frequency() < spectrum["tc"]
    plateau = spectrum["ag"] * spectrum["s"] * 2.5 / spectrum["q"]
    shear = (CANTILEVER_MASS + STRUT_MASS) * plateau
    response = solve(doc)["results"]["seismic"]["modal_response_spectrum"]
    (row,) = response["per_direction"]
    assert row["base_shear"] == pytest.approx(shear, rel=1e-6)
    reactions = response["combined"]["reaction_nodes"]
    assert reactions["1"]["nodal_forces"]["fx"] == pytest.approx(shear, rel=1e-6)
    assert abs(reactions["3"]["nodal_forces"]["fx"]) < 1e-6 * shear


def strut_near_critical(strategy, form, load):
    """The strut tied to the cantilever by an IPE 300 beam (its top's turn
    then bends the beam), `load` carried along it:
    - "leaning": pinned at its foot, held out of plane at its top, `load`
      down on its top;
    - "hung": held along X at its foot and along Y at its top (and out of
      plane at both), `load` up at its foot.
    In both the top, reached by the beam, is the group's master, so the
    foot's hold along X, across the link, ties the master's move and the
    group's turn: `LinearMpc` holds it by a penalty."""
    if form == "leaning":
        return leaning_strut(strategy, top_member="Normal", loads=((2, H, [1, 0, 0]), (4, load, [0, -1, 0])))
    return leaning_strut(strategy, foot=("X",) + OUT_OF_PLANE, top=("Y",) + OUT_OF_PLANE, top_member="Normal",
                         loads=((2, H, [1, 0, 0]), (3, load, [0, 1, 0])))


@pytest.mark.parametrize("form", ["leaning", "hung"])
def test_strut_held_by_a_penalty_converges_near_its_critical_load(form):
    """At 0.975 of its buckling factor (5.13447 leaning, 5.15412 hung, for
    1000 kN, under `RigidMember`) `RigidMember` converges at 0.20818 m
    (0.16533 m hung). `LinearMpc` stopped with `second_order_instability`
    at 0.9973 of the load: the force of the foot's penalty was counted
    out of balance, so near the limit, where the iteration takes the
    directions of the true derivative, none lowered it. Now it converges,
    in no more iterations (74 and 82, against 91 and 87). The strategies
    differ by the penalty's leak (the foot slides on it): 4.3e-5 of the
    buckling factor, which the amplification of 40 makes 8.4e-4 and
    5.5e-4 of the sway; within 1e-4 and 2e-3."""
    factor = {}
    for strategy in STRATEGIES:
        doc = strut_near_critical(strategy, form, P)
        doc["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCase": 1}}
        (mode,) = solve(doc)["results"]["buckling"]["modes"]
        factor[strategy] = mode["critical_load_factor"]
    assert factor["LinearMpc"] == pytest.approx(factor["RigidMember"], rel=1e-4)
    sway, iterations = {}, {}
    for strategy in STRATEGIES:
        doc = nonlinear(strut_near_critical(strategy, form, 0.975 * factor["RigidMember"] * P), "P_DELTA")
        r = converged_results(solve(doc))["load"]
        sway[strategy] = r["displacement_nodes"]["2"]["dx"]
        iterations[strategy] = r["solver_diagnostics"]["iterations"]
    assert sway["LinearMpc"] == pytest.approx(sway["RigidMember"], rel=2e-3)
    assert iterations["LinearMpc"] <= 2 * iterations["RigidMember"]


# ---- a portal with gravity columns as link struts ---------------------------

HEB240 = {"area": 1.06e-2, "i_y": 1.126e-4, "i_z": 3.923e-5, "j": 1.027e-6}
IPE360 = {"area": 7.27e-3, "i_y": 1.627e-4, "i_z": 1.043e-5, "j": 3.73e-7}


def portal_with_gravity_columns(strategy, gravity_member="Rigid"):
    """HEB 240 columns 4 m high clamped at nodes 1 and 4, an IPE 360 beam of
    8 m, and two gravity columns (nodes 5-6, 7-8, pinned at their feet)
    tied to the portal's top by IPE 360 trusses, every node held out of
    plane; 20 kN across at node 2, 300 kN down on each column, 600 kN on
    each gravity column."""
    nodes = [(1, 0, 0, 0, 1), (2, 0, HEIGHT, 0, 2), (3, 8, HEIGHT, 0, 2), (4, 8, 0, 0, 1), (5, 12, 0, 0, 3),
             (6, 12, HEIGHT, 0, 2), (7, 16, 0, 0, 3), (8, 16, HEIGHT, 0, 2)]
    gravity = {"section": 1} if gravity_member != "Rigid" else {}
    members = [member(1, 1, 2), member(2, 2, 3, section=2), member(3, 4, 3), member(4, 5, 6, gravity_member, **gravity),
               member(5, 7, 8, gravity_member, **gravity), member(6, 3, 6, "Truss", section=2),
               member(7, 6, 8, "Truss", section=2)]
    loads = [(2, 20e3, [1, 0, 0]), (2, 300e3, [0, -1, 0]), (3, 300e3, [0, -1, 0]), (6, 600e3, [0, -1, 0]),
             (8, 600e3, [0, -1, 0])]
    doc = frame(nodes, members, [{"id": 1}, holding(2, OUT_OF_PLANE), holding(3, PLANAR_PIN)],
                [nodal_force(i, *load) for i, load in enumerate(loads, 1)], strategy, HEB240)
    doc["model"]["sections"].append({**doc["model"]["sections"][0], "id": 2, **IPE360})
    doc["analysis"]["options"].update({"order": "Nonlinear", "tolerance": 1e-8})
    return doc


def test_portal_leaning_on_link_struts_under_the_default_method():
    """The default second-order method (corotational here), both ends of
    each strut on a support record: the sway of truss gravity columns,
    which shorten by 1e-4 of the sway's scale, within 2e-4 under either
    strategy (`LinearMpc` stopped unconverged at the first order's sway
    before), and the strategies within 1e-5 of each other."""
    sway = {}
    for strategy, gravity in (("LinearMpc", "Rigid"), ("RigidMember", "Rigid"), ("LinearMpc", "Truss")):
        r = converged_results(solve(portal_with_gravity_columns(strategy, gravity)))["load"]
        sway[strategy, gravity] = r["displacement_nodes"]["2"]["dx"]
    assert sway["LinearMpc", "Rigid"] == pytest.approx(sway["LinearMpc", "Truss"], rel=2e-4)
    assert sway["LinearMpc", "Rigid"] == pytest.approx(sway["RigidMember", "Rigid"], rel=1e-5)


# ---- a chain of links free to spin about its own axis -----------------------

BALL = {"id": 1, "hinge_type": "Ball", "rotational_release_mx": 0, "rotational_release_my": 0,
        "rotational_release_mz": 0, "rotation_axes": "Global"}


def leaning_chain(strategy, method, load=P):
    """The strut in 3-D (pinned foot, the top held along Z only) as two
    links in a chain through node 5 at mid-height, a ball hinge where the
    upper one meets the truss: nothing holds the chain's spin about its own
    axis, a mechanism that carries no force."""
    doc = leaning_strut(strategy, foot=PIN, top=("Z",), planar=False,
                        loads=((2, H, [1, 0, 0]), (4, load, [0, -1, 0])))
    model = doc["model"]
    model["nodes"].append({"id": 5, "X": BAY, "Y": HEIGHT / 2, "Z": 0})
    model["members"] = [m for m in model["members"] if m["member_type"] != "Rigid"]
    model["members"] += [member(2, 3, 5, "Rigid"), member(4, 5, 4, "Rigid", end_hinge=1)]
    model["member_hinges"] = [BALL]
    return nonlinear(doc, method)


@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_leaning_chain_free_to_spin_sways_as_a_single_link(strategy, method):
    """The chain leans as one link: 17.471 mm. Under RigidMember the spin's
    pivot, of round-off size, stopped every Newton step and the walk
    reported `second_order_instability` at 12.056 mm, short of the first
    order's 12.157. Within 1e-4 (2e-5 measured, the corotational sway)."""
    result = converged_results(solve(leaning_chain(strategy, method)))["load"]
    assert result["displacement_nodes"]["2"]["dx"] == pytest.approx(lean_sway(P), rel=1e-4)
    assert lean_sway(P) == pytest.approx(17.471e-3, rel=1e-4)



@pytest.mark.parametrize("strategy", STRATEGIES)
@pytest.mark.parametrize("method", ["P_DELTA", "COROTATIONAL"])
def test_leaning_chain_past_its_critical_load_reports_instability(strategy, method):
    """At 1.05 of its critical load, s = k / (1 + k/k_t) on the lever L, the
    chain has no stable equilibrium: the state that balances the load is
    the wrong branch (a sway of −0.2426 m, against the load), whose tangent
    has lost its definiteness by some 5 % of the cantilever's stiffness.
    Judged with a shift of 1e-8 of the largest diagonal (1e6 N/m beside the
    stand-ins) it passed as converged under both strategies."""
    critical = SWAY_STIFFNESS / (1 + SWAY_STIFFNESS / TRUSS_STIFFNESS) * HEIGHT
    case = solve(leaning_chain(strategy, method, load=1.05 * critical))["results"]["loadcases"]["load"]
    assert [e["code"] for e in case["errors_and_warnings"]["errors"]] == ["second_order_instability"]
    assert not case["solver_diagnostics"]["converged"]
