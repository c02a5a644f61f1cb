"""The independent path-following model the softening sweeps judge the
engine by, checked against closed forms (no engine needed): a column so
stiff that only its base turns, on a hinge or a support curve, follows
λ·(H·h + P·h·θ) = M with M from the hinge's diagram or M = k·θ from its
curve."""

import math

import pytest

from path_reference import (Curve, Diagram, OwnCurve, follow, frame_from_document, loads_of, state_at,
                            tangent_definite)
from softening_frames import BILINEAR, flagpole, in_mm, moment, secant

H_COL = 3.5
SPRING_A = [[0.0, 50e6], [100e3, 50e6], [300e3, 5e6]]


def rigid(doc):
    """The column a million times stiffer, in bending and along its axis."""
    for s in doc["model"]["sections"]:
        for k in ("i_y", "i_z", "area"):
            s[k] *= 1e6
    return doc


def hinge_curve(doc, curve):
    """The base hinge's diagram replaced by a stiffness curve."""
    doc["model"]["member_hinges"][0] = {"id": 1, "hinge_type": "semi-rigid", "stiffness_curve_my": curve}
    return doc


def support_curve(doc, curve):
    doc["model"]["nodal_supports"][0]["RZ"]["stiffness_curve"] = curve
    return doc


def peak(lam, lo, hi):
    """The largest λ(x) over [lo, hi], by a fine grid and golden sections."""
    xs = [lo + (hi - lo) * i / 4000 for i in range(4001)]
    best = max(range(len(xs)), key=lambda i: lam(xs[i]))
    a, b = xs[max(best - 1, 0)], xs[min(best + 1, len(xs) - 1)]
    g = (math.sqrt(5) - 1) / 2
    for _ in range(100):
        c, d = b - g * (b - a), a + g * (b - a)
        if lam(c) >= lam(d):
            b = d
        else:
            a = c
    return lam(0.5 * (a + b))


def first_crossing(lam, lo, hi, target=1.0):
    """The x where λ(x) first reaches target (λ(lo) below it)."""
    xs = [lo + (hi - lo) * i / 4000 for i in range(4001)]
    i = next(i for i in range(1, len(xs)) if lam(xs[i]) >= target)
    a, b = xs[i - 1], xs[i]
    for _ in range(200):
        m = 0.5 * (a + b)
        a, b = (m, b) if lam(m) < target else (a, m)
    return b


def sway(path, top):
    return path.displacements(path.state)[(top, 0)]


# The moment M the base carries → λ of the rigid column, M = k(M)·θ.
def own_curve_lambda(points, p, h):
    return lambda m: m / (H_COL * (h + p * m / secant(points, m)))


@pytest.mark.parametrize("p, h", [(260e3, 60e3), (200e3, 50e3), (230e3, 40e3)])
def test_bilinear_hinge_limit_is_the_knee(p, h):
    """Past its knee the hinge's 625 kN·m/rad is below P·h: λ peaks at the
    knee, M(0.004) / (H·h + P·h·0.004)."""
    doc, top = flagpole(p, h)
    path = follow(frame_from_document(rigid(doc)), loads_of(doc), target=10.0)
    closed = moment(BILINEAR, 0.004) / (h * H_COL + p * H_COL * 0.004)
    assert path.lam_max == pytest.approx(closed, rel=1e-6)
    assert path.state is None


@pytest.mark.parametrize("p, h, expected", [(130e3, 60e3, 0.32930), (150e3, 60e3, 0.58133)])
def test_heb300_flagpole_matches_the_guide(p, h, expected):
    """The HEB 300 flagpole on the bilinear hinge, past its knee and stable:
    the sways the guide states."""
    doc, top = flagpole(p, h)
    for document in (doc, in_mm(doc)):
        path = follow(frame_from_document(document), loads_of(document))
        assert path.lam_max is None
        assert sway(path, top) == pytest.approx(expected, abs=1e-5)


@pytest.mark.parametrize("where", ["support", "hinge"])
def test_curve_driven_by_its_own_moment(where):
    """k(M) on the base, driven by the moment it carries: the stable state
    at a lower load, and the limit at a higher one, as the closed form."""
    def document(p, h):
        doc, top = flagpole(p, h, base_spring=SPRING_A) if where == "support" else flagpole(p, h)
        if where == "hinge":
            hinge_curve(doc, {"depends_on": "My", "points": SPRING_A})
        return rigid(doc), top

    p, h = 140e3, 56e3
    doc, top = document(p, h)
    lam = own_curve_lambda(SPRING_A, p, h)
    path = follow(frame_from_document(doc), loads_of(doc))
    m = first_crossing(lam, 1.0, 300e3)
    assert sway(path, top) == pytest.approx(H_COL * m / secant(SPRING_A, m), rel=1e-5)
    assert tangent_definite(path.frame, path.state, 1.0, path.load)

    p, h = 960e3, 72e3
    doc, top = document(p, h)
    lam = own_curve_lambda(SPRING_A, p, h)
    path = follow(frame_from_document(doc), loads_of(doc))
    assert path.lam_max == pytest.approx(peak(lam, 100e3, 300e3), rel=1e-5)
    assert path.state is None


def test_snapping_support_curve_recovers_past_its_first_maximum():
    """960 kN down and 72 kN across on k(Mz): λ peaks at 0.8270, dips and
    rises again to the full load at 0.538 m. The walk reports the first
    maximum; walked on, it comes back above it."""
    p, h = 960e3, 72e3
    doc, top = flagpole(p, h, base_spring=SPRING_A)
    rigid(doc)
    path = follow(frame_from_document(doc), loads_of(doc), beyond=30.0)
    lam = own_curve_lambda(SPRING_A, p, h)
    assert path.lam_max == pytest.approx(0.8270, abs=5e-5)
    after = [lam_i for lam_i, _ in path.points if lam_i > path.lam_max + 0.05]
    assert after, "the path did not recover past its first maximum"
    # the dip is at the curve's last point, where k stops falling
    after_peak = path.points[next(i for i, (l, _) in enumerate(path.points) if l >= path.lam_max):]
    dip = min(lam_i for lam_i, _ in after_peak)
    assert lam(300e3) - 1e-6 <= dip <= lam(300e3) + 0.01
    # the far branch where λ = 1: M where λ(M) rises to 1 past the dip
    m = first_crossing(lam, 300e3, 5e6)
    assert H_COL * m / 5e6 == pytest.approx(0.538, abs=1e-3)


@pytest.mark.parametrize("where", ["support", "hinge"])
def test_curve_driven_by_another_component(where):
    """k(N) of the base read at the axial force: the rigid column settles at
    θ = λ·H·h / (k(λ·P) − λ·P·h)."""
    points = [[0.0, 40e6], [100e3, 40e6], [300e3, 4e6]]
    p, h = 200e3, 50e3
    if where == "support":
        doc, top = flagpole(p, h, base_spring=SPRING_A)
        support_curve(doc, {"depends_on": "Fy", "points": points})
    else:
        doc, top = flagpole(p, h)
        hinge_curve(doc, {"depends_on": "N", "points": points})
    path = follow(frame_from_document(rigid(doc)), loads_of(doc))
    k = secant(points, p)
    assert sway(path, top) == pytest.approx(H_COL * h * H_COL / (k - p * H_COL), rel=1e-6)


def test_laws():
    """The readings of a diagram's ends and of a curve's secant."""
    d = Diagram([[0, 0], [0.01, 100]], end="Yielding")
    assert d(0.5)[0] == pytest.approx(101)
    assert d(-0.5)[0] == pytest.approx(-101)
    assert Diagram([[0, 0], [0.01, 100]], end="Failure")(0.02)[0] == 0
    asym = Diagram([[-0.01, -50], [0, 0], [0.01, 100]], symmetric=False)
    assert asym(-0.005)[0] == pytest.approx(-25) and asym(0.005)[0] == pytest.approx(50)
    c = Curve([[0, 10], [1, 20]])
    assert [c.k(v)[0] for v in (-5, 0.5, 3)] == [20.0, 15.0, 20.0]
    assert Curve([[0, 10], [1, 20]], signed=True).k(-5)[0] == 10.0
    # x = k(x)·u loaded from zero, each side
    own = OwnCurve(Curve(SPRING_A))
    for u in (1e-3, 5e-3, 0.05, -0.05):
        x, _ = own(u)
        assert x == pytest.approx(secant(SPRING_A, abs(x)) * u, rel=1e-12)


def test_reported_state_tangent():
    """A state read back from its nodal displacements: on the stable branch
    the tangent is definite; at the same load on the branch past the
    hinge's knee, where 625 kN·m/rad is below P·h, it is not."""
    p, h = 260e3, 30e3
    doc, top = flagpole(p, h)
    frame = frame_from_document(rigid(doc))
    lam = 0.9
    path = follow(frame, loads_of(doc), target=lam)
    nodal = path.displacements(path.state)
    assert tangent_definite(frame, state_at(frame, nodal, lam, path.load), lam, path.load)
    # the equilibrium at the same λ past the knee: M(θ) = λ·h·(H + P·θ)
    theta = (200e3 - 0.004 * 625e3 - lam * h * H_COL) / (lam * p * H_COL - 625e3)
    far = dict(nodal)  # the same axial shortening
    for node in range(2, top + 1):
        far[(node, 0)] = theta * H_COL * (node - 1) / (top - 1)
        far[(node, 2)] = -theta
    state = state_at(frame, far, lam, path.load)
    assert not tangent_definite(frame, state, lam, path.load)


def test_state_below_a_corner_limit_is_on_the_rising_branch():
    """Just below a limit at the hinge's knee a long step passes the corner
    to where λ is higher than the target again only far out; the state
    reported is the one before the knee."""
    doc, top = flagpole(260e3, 60e3)
    frame = frame_from_document(doc)
    loads = loads_of(doc)
    path = follow(frame, loads, target=10.0)
    at_limit = path.displacements(path.points[-1][1])[(top, 0)]
    near = follow(frame, {k: 0.97 * path.lam_max * v for k, v in loads.items()})
    assert 0.9 * at_limit < sway(near, top) < at_limit
