"""Rigid links that turn by large angles in a corotational solve, against
closed forms: a link keeps its length however far it turns, under both
rigid strategies (eliminated, or a stiff stand-in member)."""

import math

import pytest

from test_pdelta_links import SPRING, BAR, STRATEGIES, bar_on_spring, frame
from test_second_order import converged_results, member, nodal_force, nonlinear
from test_calculate import E, solve


def corotational(doc):
    r = converged_results(solve(nonlinear(doc, "COROTATIONAL")))["load"]
    assert r["solver_diagnostics"]["analysis_method"] == "COROTATIONAL"
    assert not r["errors_and_warnings"]["warnings"]
    return r


# ---- a rigid bar on a rotational spring, turned far ---------------------------

def test_bar_turn_closed_form():
    """k·θ = H·L·cos θ with k = H·L: θ = cos θ, 0.739085 rad = 42.35°."""
    theta = 0.7
    for _ in range(60):
        theta -= (theta - math.cos(theta)) / (1.0 + math.sin(theta))
    assert math.degrees(theta) == pytest.approx(42.3464, abs=1e-4)


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_rigid_bar_on_a_spring_turns_by_the_exact_lever(strategy):
    """1000 kN across the top of the 4 m bar on 4000 kN·m/rad: 42.35°, the
    top 2694 mm across and 1044 mm down, 2956 kN·m at the base, the bar 4 m
    long (a slave moved by θ × r gave 57.30°, 4000 mm across, none down and
    a bar of 5.66 m). Eliminated, the link is exact: the solve's tolerance
    (1e-8) alone, hence 1e-6. The stand-in, far stiffer than the spring,
    bends by 5e-7 of the turn: 1e-4."""
    theta = 0.7390851332151607
    r = corotational(bar_on_spring(strategy, 0.0, lateral=1e6))
    top = r["displacement_nodes"]["2"]
    tolerance = 1e-6 if strategy == "LinearMpc" else 1e-4
    assert abs(top["rz"]) == pytest.approx(theta, rel=tolerance)
    assert top["dx"] == pytest.approx(BAR * math.sin(theta), rel=tolerance)
    assert top["dy"] == pytest.approx(BAR * (math.cos(theta) - 1.0), rel=tolerance)
    assert math.hypot(top["dx"], BAR + top["dy"]) == pytest.approx(BAR, rel=tolerance)
    base = r["reaction_nodes"]["1"]["nodal_forces"]
    assert abs(base["mz"]) == pytest.approx(SPRING * theta, rel=tolerance)
    assert base["fx"] == pytest.approx(-1e6, rel=tolerance)


# ---- a cantilever ending in a rigid piece, against the elastica -------------------

EI = E * 1e-4  # 21,000 kN·m²
ELASTIC, RIGID = 3.0, 1.0


def elastica(p, ei=EI, a=ELASTIC, b=RIGID, n=400):
    """Tip turn θ_a (rad) and the far end of the rigid piece (x, z) of an
    inextensible cantilever of length a carrying a rigid piece b that goes
    on along its end, under a load p across the undeformed axis at the
    piece's end: EI θ'' = −p cos θ, θ(0) = 0, EI θ'(a) = p·b·cos θ_a.
    Shot from the tip (RK4 over n steps) on θ_a, by bisection."""

    def shoot(theta_a):
        h = -a / n
        th, k = theta_a, p * b * math.cos(theta_a) / ei
        path = [th]
        f = lambda t: -p / ei * math.cos(t)
        for _ in range(n):
            k1t, k1k = k, f(th)
            k2t, k2k = k + 0.5 * h * k1k, f(th + 0.5 * h * k1t)
            k3t, k3k = k + 0.5 * h * k2k, f(th + 0.5 * h * k2t)
            k4t, k4k = k + h * k3k, f(th + h * k3t)
            th += h / 6 * (k1t + 2 * k2t + 2 * k3t + k4t)
            k += h / 6 * (k1k + 2 * k2k + 2 * k3k + k4k)
            path.append(th)
        return th, path[::-1]

    lo, hi = 1e-9, 0.5 * math.pi - 1e-9
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if shoot(mid)[0] < 0 else (lo, mid)
    theta_a = 0.5 * (lo + hi)
    path = shoot(theta_a)[1]
    ds = a / n
    x = sum(math.cos(s) + math.cos(t) for s, t in zip(path, path[1:])) * ds / 2 + b * math.cos(theta_a)
    z = sum(math.sin(s) + math.sin(t) for s, t in zip(path, path[1:])) * ds / 2 + b * math.sin(theta_a)
    return theta_a, x, z


def cantilever_with_rigid_end(strategy, load, segments=24):
    """The cantilever along X in `segments` members over 3 m, with a rigid
    1 m piece going on along X, loaded down (−Z) at the piece's end. Section
    of EI = 21,000 kN·m², its area so large (1 m²) that the member stays
    inextensible to 5e-6 as the elastica is, and J = 1e-3 m⁴: the piece
    carries the load across itself, which couples the member's twist with
    its bending by P·(1 m)/2, with nothing of the member's own moments to
    balance it in the P-delta judgement of the load path: a critical load
    of 27,300 kN (8,640 kN with J = 1e-4 m⁴, as for an end offset, below
    the 15,000 kN here)."""
    step = ELASTIC / segments
    nodes = [(i + 1, step * i, 0, 0, 1 if i == 0 else None) for i in range(segments + 1)]
    top = segments + 2
    nodes.append((top, ELASTIC + RIGID, 0, 0, None))
    members = [member(i + 1, i + 1, i + 2) for i in range(segments)] + [member(segments + 1, segments + 1, top, "Rigid")]
    section = {"area": 1.0, "i_y": 1e-4, "i_z": 1e-4, "j": 1e-3}
    loads = [nodal_force(1, top, load, [0, 0, -1])]
    return frame(nodes, members, [{"id": 1}], loads, strategy, section), top


def test_elastica_of_the_cantilever_with_a_rigid_end():
    """60.45° at 5000 kN and 81.84° at 15000 kN (the figures 60.5° and
    81.8°); a finer integration moves them by less than 1e-6."""
    assert math.degrees(elastica(5e6)[0]) == pytest.approx(60.451, abs=1e-3)
    assert math.degrees(elastica(15e6)[0]) == pytest.approx(81.840, abs=1e-3)
    for p in (5e6, 15e6):
        assert elastica(p, n=1600)[0] == pytest.approx(elastica(p)[0], rel=1e-6)


@pytest.mark.parametrize("load", [5e6, 15e6])
def test_cantilever_with_a_rigid_end_bends_as_the_elastica(load):
    """The turn of the rigid piece and the place of its end within 1e-3 of
    the elastica with 24 members (2e-4 measured: the members' own
    discretisation), under both strategies alike, to 1e-6 (a slave moved
    by θ × r gave 74.0° and 123.5°: the piece, stretched as it turned,
    carried the load on a longer lever)."""
    theta, x, z = elastica(load)
    ends = []
    for strategy in STRATEGIES:
        doc, top = cantilever_with_rigid_end(strategy, load)
        end = corotational(doc)["displacement_nodes"][str(top)]
        assert abs(end["ry"]) == pytest.approx(theta, rel=1e-3), strategy
        assert end["dx"] == pytest.approx(x - ELASTIC - RIGID, rel=1e-3), strategy
        assert end["dz"] == pytest.approx(-z, rel=1e-3), strategy
        ends.append(end)
    eliminated, stand_in = ends
    for key in ("dx", "dz", "ry"):
        assert eliminated[key] == pytest.approx(stand_in[key], rel=1e-6), key
