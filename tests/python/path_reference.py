"""The load path of a planar frame to P-delta, apart from the engine.

The same equations as the engine's P_DELTA solve, followed in plain python
(no numpy: the frames are a few dozen DOFs) by arc-length continuation, so
that a path that turns is followed past its turn:

- members: Euler-Bernoulli elements with the consistent geometric stiffness
  across the member at the axial force the state gives it, N = EA·δ/L
  (tests/python/pdelta_reference.py); trusses carry the string term N/L
  across; `Tension` and `Compression` members keep 1e-10 of their axial
  stiffness on the wrong side; `Rigid` members are elements a million
  times stiffer than the stiffest of the frame, with the same P-delta;
- a hinge is a DOF of its own on the member end, joined to the node's turn
  by its law, read at the node's turn less the member end's (a column
  swaying along +X on a start hinge reads the positive side of an
  asymmetric diagram, as the engine does); a moment-rotation diagram is read M(θ) with its `symmetric`,
  `start` and `end` readings (`Stop`: the hinge turns no further, held by a
  stiffness 1e4 times its first slope; `Failure`: no moment beyond the end);
- a stiffness curve (hinge or support) is a secant k linear in its driving
  value between its points and held beyond them, the value's magnitude read
  unless `signed`. Driven by the force it carries itself, x = k(x)·u is
  solved in closed form per segment (x = α·u / (1 − β·u) where k = α + β·x),
  the root loaded from zero; driven by another component (a reaction of the
  same node, a hinge's axial force) it is k(d)·u with d read at the state;
- a one-way support (sign s: `PositiveOnly` +1) pushes only: a spring of
  1e5 times the frame's largest stiffness on its support side, none off it.

A frame is a `Frame`; `frame_from_document` builds one from an engine
document (planar in XY: each node's X, Y and RZ; a vertical member bends
about local y, any other about local z). `follow(frame, loads)` walks the
path λ·loads from the unloaded state and returns a `Path`: the accepted
states, the first limit λ_max (a first maximum of λ), and the state at
λ = 1 if the path reaches it while still rising. `state_at` solves for the
hinge DOFs of a reported nodal state and `tangent_definite` judges the
tangent there; `statics_off` says whether an engine's reactions balance
the load it reports reached."""

import math

from pdelta_reference import _element

FIXED, FREE = "fixed", "free"


# ---------------------------------------------------------------------------
# Dense linear algebra (plain python)
# ---------------------------------------------------------------------------

def solve(a, b):
    """x with a·x = b by LU with partial pivoting; None when singular."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    scale = max((abs(v) for row in a for v in row), default=0.0) or 1.0
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(m[i][k]))
        if abs(m[p][k]) <= 1e-300 or abs(m[p][k]) < 1e-15 * scale * 1e-6:
            return None
        m[k], m[p] = m[p], m[k]
        pk = m[k]
        for i in range(k + 1, n):
            f = m[i][k] / pk[k]
            if f:
                mi = m[i]
                for j in range(k, n + 1):
                    mi[j] -= f * pk[j]
    x = [0.0] * n
    for i in reversed(range(n)):
        mi = m[i]
        x[i] = (mi[n] - sum(mi[j] * x[j] for j in range(i + 1, n))) / mi[i]
    return x


def definite(a, rel=1e-12):
    """Whether the symmetric part of a is positive definite (Cholesky with
    pivots above rel times the largest diagonal)."""
    n = len(a)
    s = [[0.5 * (a[i][j] + a[j][i]) for j in range(n)] for i in range(n)]
    floor = rel * max((abs(s[i][i]) for i in range(n)), default=1.0)
    for k in range(n):
        if s[k][k] <= floor:
            return False
        for i in range(k + 1, n):
            f = s[i][k] / s[k][k]
            if f:
                for j in range(k, n):
                    s[i][j] -= f * s[k][j]
    return True


# ---------------------------------------------------------------------------
# Laws of hinges and springs: force(x) and its slope
# ---------------------------------------------------------------------------

class Diagram:
    """A moment-rotation diagram, M(θ)."""

    def __init__(self, points, symmetric=True, start="Continuous", end="Continuous"):
        self.points = [(float(r), float(m)) for r, m in points]
        self.symmetric, self.start, self.end = symmetric, start, end

    def _beyond(self, theta, end_point, before, behaviour):
        (r1, m1), (r0, m0) = end_point, before
        if behaviour == "Continuous":
            slope = 0.0 if r1 == r0 else (m1 - m0) / (r1 - r0)
        elif behaviour == "Stop":
            slope = 1e4 * self._first_slope()
        elif behaviour == "Yielding":
            slope = 0.0 if r1 == 0 else 0.01 * abs(m1) / (49 * abs(r1))
        else:  # Failure
            return 0.0, 0.0
        return m1 + slope * (theta - r1), slope

    def _first_slope(self):
        for r, m in self.points:
            if r and m:
                return abs(m / r)
        return 1.0

    def _read(self, theta):
        pts = self.points
        if theta > pts[-1][0]:
            return self._beyond(theta, pts[-1], pts[-2], self.end)
        if theta < pts[0][0]:
            return self._beyond(theta, pts[0], pts[1], self.start)
        for (r0, m0), (r1, m1) in zip(pts, pts[1:]):
            if r0 <= theta <= r1:
                slope = (m1 - m0) / (r1 - r0)
                return m0 + slope * (theta - r0), slope
        return pts[-1][1], 0.0

    def __call__(self, theta):
        if self.symmetric:
            m, k = self._read(abs(theta))
            return math.copysign(m, theta) if theta else 0.0, k
        return self._read(theta)


class Curve:
    """A secant stiffness k(v) between its points, held beyond them; v read
    as its magnitude unless `signed`."""

    def __init__(self, points, signed=False):
        self.points = [(float(v), float(k)) for v, k in points]
        self.signed = signed

    def k(self, v):
        """(k, dk/dv) at the driving value v (read per `signed`)."""
        sign = 1.0
        if not self.signed:
            sign, v = (1.0 if v >= 0 else -1.0), abs(v)
        pts = self.points
        if v <= pts[0][0]:
            return pts[0][1], 0.0
        if v >= pts[-1][0]:
            return pts[-1][1], 0.0
        for (v0, k0), (v1, k1) in zip(pts, pts[1:]):
            if v0 <= v <= v1 and v1 > v0:
                slope = (k1 - k0) / (v1 - v0)
                return k0 + slope * (v - v0), sign * slope
        return pts[-1][1], 0.0


class OwnCurve:
    """A spring whose stiffness curve is driven by the force it carries:
    x = k(x)·u solved for x, the root loaded from zero."""

    def __init__(self, curve):
        self.curve = curve
        knots = {0.0}
        for v, _ in curve.points:
            knots.add(v)
            if not curve.signed:
                knots.add(-v)
        self.knots = sorted(knots)

    def _pieces(self, positive):
        """(v_a, v_b, α, β) of k = α + β·v over the pieces on one side of 0."""
        side = [v for v in self.knots if (v >= 0 if positive else v <= 0)]
        if not positive:
            side = side[::-1]
        side.append(math.copysign(math.inf, 1.0 if positive else -1.0))
        for va, vb in zip(side, side[1:]):
            mid = 0.5 * (va + vb) if math.isfinite(vb) else va + math.copysign(1.0, vb)
            k, dk = self.curve.k(mid)
            yield va, vb, k - dk * mid, dk

    def __call__(self, u):
        if u == 0:
            return 0.0, self.curve.k(0.0)[0]
        for va, vb, alpha, beta in self._pieces(u > 0):
            # x = α·u / (1 − β·u) on this piece while x stays inside it
            den = 1.0 - beta * u
            if den <= 0:
                continue
            x = alpha * u / den
            if min(va, vb) - 1e-12 * abs(x) <= x <= max(va, vb) + 1e-12 * abs(x):
                return x, alpha / den ** 2
        raise ValueError(f"stiffness curve {self.curve.points} has no force loaded from zero at {u}")


class OneWay:
    """A contact that pushes only in the direction of `sign`."""

    def __init__(self, sign, stiffness):
        self.sign, self.stiffness = sign, stiffness

    def __call__(self, u):
        if self.sign * u <= 0:
            return self.stiffness * u, self.stiffness
        return 0.0, 0.0


# ---------------------------------------------------------------------------
# The frame
# ---------------------------------------------------------------------------

class Frame:
    """nodes {id: (x, y)}; members [dict(start, end, E, A, I, kind,
    start_hinge, end_hinge)], kind "beam", "truss", "tension",
    "compression" or "rigid", a hinge a law (Diagram, OwnCurve) or
    ("driven", Curve, "N"); supports {(node, k): FIXED | law |
    ("driven", Curve, (node, k'))}, k 0 = x, 1 = y, 2 = turn, a node's DOF
    absent from it free."""

    def __init__(self, nodes, members, supports):
        self.nodes, self.members, self.supports = dict(nodes), list(members), dict(supports)
        self.keys = [(n, k) for n in self.nodes for k in range(3)]
        for i, m in enumerate(self.members):
            for end in ("start", "end"):
                if m.get(end + "_hinge") is not None:
                    self.keys.append(("hinge", i, end))
        self.index = {key: i for i, key in enumerate(self.keys)}
        self.free = [i for i, key in enumerate(self.keys) if self.supports.get(key) != FIXED]
        self.free_of = {full: i for i, full in enumerate(self.free)}
        stiffest = 0.0
        self._elements = []
        for m in self.members:
            if m["kind"] == "rigid":
                continue
            length = math.dist(self.nodes[m["start"]], self.nodes[m["end"]])
            stiffest = max(stiffest, m["E"] * m["A"] / length, 12 * m["E"] * m.get("I", 0.0) / length ** 3)
        self.stiffest = stiffest
        for i, m in enumerate(self.members):
            e, area, inertia = m["E"], m["A"], m.get("I", 0.0)
            if m["kind"] == "rigid":
                length = math.dist(self.nodes[m["start"]], self.nodes[m["end"]])
                e, area, inertia = 1.0, 1e6 * stiffest * length, 1e6 * stiffest * length ** 3 / 12
            t, ke, kg, ea = _element(*self.nodes[m["start"]], *self.nodes[m["end"]], e, area, inertia)
            if m["kind"] in ("truss", "tension", "compression"):
                length = math.dist(self.nodes[m["start"]], self.nodes[m["end"]])
                ke = [[0.0] * 6 for _ in range(6)]
                kg = [[0.0] * 6 for _ in range(6)]
                for (p, q), v in {(0, 0): ea, (3, 3): ea, (0, 3): -ea, (3, 0): -ea}.items():
                    ke[p][q] = v
                for (p, q), v in {(1, 1): 1 / length, (4, 4): 1 / length, (1, 4): -1 / length,
                                  (4, 1): -1 / length}.items():
                    kg[p][q] = v
            dofs = [self.index[(m["start"], k)] for k in range(3)] + [self.index[(m["end"], k)] for k in range(3)]
            if m.get("start_hinge") is not None:
                dofs[2] = self.index[("hinge", i, "start")]
            if m.get("end_hinge") is not None:
                dofs[5] = self.index[("hinge", i, "end")]
            self._elements.append((i, t, ke, kg, ea, dofs))
        self.penalty = 1e5 * stiffest

    # -- internal forces ----------------------------------------------------

    def forces(self, u, stiffness=False):
        """Internal forces (all DOFs) and their derivative (rows all DOFs,
        columns all DOFs) at the full displacement vector u. The forces at
        held DOFs are the reactions. With `stiffness` the derivative is the
        stiffness a solver judges a state by: elastic, geometric at the
        axial forces there, each hinge, curve and contact at its slope, a
        curve driven by another component at its secant; without how the
        axial forces and the drivers change with u."""
        n = len(self.keys)
        f = [0.0] * n
        jac = [[0.0] * n for _ in range(n)]
        axial = {}
        for i, t, ke, kg, ea, dofs in self._elements:
            kind = self.members[i]["kind"]
            ug = [u[d] for d in dofs]
            ul = [sum(t[p][j] * ug[j] for j in range(6)) for p in range(6)]
            stretch = ul[3] - ul[0]
            eff = ea
            if (kind == "tension" and stretch < 0) or (kind == "compression" and stretch > 0):
                eff = 1e-10 * ea
            ratio = eff / ea
            n_force = eff * stretch
            kgu = [sum(kg[p][j] * ul[j] for j in range(6)) for p in range(6)]
            fl = [ratio * sum(ke[p][j] * ul[j] for j in range(6)) + n_force * kgu[p] for p in range(6)]
            dn = [-eff, 0, 0, eff, 0, 0]
            kl = [[ratio * ke[p][j] + n_force * kg[p][j] + (0.0 if stiffness else kgu[p] * dn[j])
                   for j in range(6)] for p in range(6)]
            # d N / d u_global
            axial[i] = (n_force, [(dofs[j], sum(dn[p] * t[p][j] for p in range(6))) for j in range(6)])
            kt = [[sum(kl[p][q] * t[q][j] for q in range(6)) for j in range(6)] for p in range(6)]
            for a in range(6):
                fa = sum(t[p][a] * fl[p] for p in range(6))
                f[dofs[a]] += fa
                row = jac[dofs[a]]
                for b in range(6):
                    row[dofs[b]] += sum(t[p][a] * kt[p][b] for p in range(6))
        springs = []
        for i, m in enumerate(self.members):
            for end in ("start", "end"):
                law = m.get(end + "_hinge")
                if law is not None:
                    # read by the node's turn less the member end's
                    a = self.index[(m["end" if end == "end" else "start"], 2)]
                    b = self.index[("hinge", i, end)]
                    springs.append((a, b, law, ("axial", i)))
        for key, law in self.supports.items():
            if law not in (FIXED, FREE):
                springs.append((self.index[key], None, law, key))
        driven = []
        for a, b, law, where in springs:
            x = u[a] - (u[b] if b is not None else 0.0)
            if isinstance(law, tuple):
                driven.append((a, b, law, where, x))
                continue
            s, ds = law(x)
            self._add_spring(f, jac, a, b, s, [(a, ds)] + ([(b, -ds)] if b is not None else []))
        # Springs driven by another component, read at the state the others
        # leave: a reaction of a held DOF, a hinge's axial force.
        for a, b, law, where, x in driven:
            _, curve, driver = law
            if driver == "N":
                d, grad = axial[where[1]]
            else:
                if self.supports.get(driver) != FIXED:
                    raise ValueError(f"a curve driven by {driver}, which is not a held component")
                di = self.index[driver]
                d, grad = f[di], list(enumerate(jac[di]))
            k, dk = curve.k(d)
            terms = [(a, k)] + ([(b, -k)] if b is not None else [])
            if not stiffness:
                terms += [(j, x * dk * g) for j, g in grad if g]
            self._add_spring(f, jac, a, b, k * x, terms)
        return f, jac

    @staticmethod
    def _add_spring(f, jac, a, b, s, terms):
        f[a] += s
        for j, v in terms:
            jac[a][j] += v
        if b is not None:
            f[b] -= s
            for j, v in terms:
                jac[b][j] -= v

    def expand(self, free_u):
        u = [0.0] * len(self.keys)
        for i, full in enumerate(self.free):
            u[full] = free_u[i]
        return u

    def load_vector(self, loads):
        vec = [0.0] * len(self.free)
        for key, v in loads.items():
            vec[self.free_of[self.index[key]]] += v
        return vec

    def residual(self, free_u, lam, load, stiffness=False):
        """The out-of-balance of the free DOFs, their tangent (see `forces`)
        and the internal forces of all DOFs."""
        f, jac = self.forces(self.expand(free_u), stiffness)
        r = [f[full] - lam * load[i] for i, full in enumerate(self.free)]
        kt = [[jac[fi][fj] for fj in self.free] for fi in self.free]
        return r, kt, f

    def size(self):
        xs = [p[0] for p in self.nodes.values()]
        ys = [p[1] for p in self.nodes.values()]
        return max(max(xs) - min(xs), max(ys) - min(ys))


# ---------------------------------------------------------------------------
# Following the path
# ---------------------------------------------------------------------------

class Path:
    """points: accepted (λ, free u); lam_max: the first maximum of λ (None
    when λ reaches the target first or the path runs past `extent` times
    the frame's size while still rising, see `runaway`, or no step
    could go on, `stuck`); state: the free u
    at λ = target when reached while rising; frame, load: what was walked."""

    def __init__(self, frame, load, target):
        self.frame, self.load, self.target = frame, load, target
        self.points, self.lam_max, self.state, self.runaway = [], None, None, False
        self.stuck = False

    def displacements(self, free_u):
        """{(node, k): value} of the nodes at a free displacement vector."""
        u = self.frame.expand(free_u)
        return {key: u[i] for i, key in enumerate(self.frame.keys) if key[0] != "hinge"}


def _norm(v):
    return math.sqrt(sum(x * x for x in v))


def _roundoff(kt, u):
    """The out-of-balance round-off leaves: 8ε·Σ_j |K_ij·u_j| per entry."""
    return _norm([8 * 2.2e-16 * sum(abs(a * b) for a, b in zip(row, u)) for row in kt])


def _newton_fixed(frame, u, lam, load, tol, iterations=60):
    """Newton at a fixed λ from u; the converged free u or None."""
    scale = _norm(load)
    for it in range(iterations):
        r, kt, _ = frame.residual(u, lam, load)
        # Judged on the out-of-balance alone (net of its round-off): in a
        # frame with very stiff members the correction itself is noise.
        if it and _norm(r) <= tol * lam * scale + _roundoff(kt, u):
            return u
        du = solve(kt, [-x for x in r])
        if du is None:
            return None
        u = [a + b for a, b in zip(u, du)]
    return None


def follow(frame, loads, target=1.0, extent=3.0, tol=1e-11, first_step=0.02, max_points=4000,
           beyond=0.0):
    """Walks λ·loads ({(node, k): value}) from the unloaded state by
    arc-length continuation (a secant predictor and Newton on the normal
    plane through it, the arc measured by the first-order displacement at
    λ = 1). Stops at λ = target reached while rising (its state solved at
    exactly the target), at the first maximum of λ (refined until the arc
    step is 1e-6 of the first), or when the sway outgrows `extent` times
    the frame's size. With `beyond` > 0 it keeps walking past the maximum
    up to that many times the first maximum in arc length (to show a
    recovery)."""
    load = frame.load_vector(loads)
    path = Path(frame, load, target)
    n = len(load)
    _, k0, _ = frame.residual([0.0] * n, 0.0, load)
    u_lin = solve(k0, load)
    if u_lin is None:
        raise ValueError("the unloaded frame is singular")
    scale_u = _norm(u_lin) or 1.0
    load_norm = _norm(load)

    def dist(ua, la, ub, lb):
        return math.sqrt(sum((a - b) ** 2 for a, b in zip(ua, ub)) / scale_u ** 2 + (la - lb) ** 2)

    points = [(0.0, [0.0] * n)]
    directions = []  # the direction the walk left each point in
    direction = ([x / scale_u for x in u_lin], 1.0)
    nd = math.sqrt(sum(x * x for x in direction[0]) + 1.0)
    direction = ([x / nd for x in direction[0]], 1.0 / nd)
    ds = first_step
    ds_min = 1e-6 * first_step
    refining = False
    peak_arc = None
    arc = 0.0
    while len(points) < max_points:
        lam0, u0 = points[-1]
        dv_u, dv_l = direction
        u_pred = [a + ds * scale_u * b for a, b in zip(u0, dv_u)]
        lam_pred = lam0 + ds * dv_l
        u, lam = u_pred[:], lam_pred
        ok = False
        for it in range(30):
            r, kt, _ = frame.residual(u, lam, load)
            if it and _norm(r) <= tol * max(abs(lam), 1e-3) * load_norm + _roundoff(kt, u):
                ok = True
                break
            g = sum((a - b) * c for a, b, c in zip(u, u_pred, dv_u)) / scale_u + (lam - lam_pred) * dv_l
            aug = [row[:] + [-load[i]] for i, row in enumerate(kt)]
            aug.append([c / scale_u for c in dv_u] + [dv_l])
            step = solve(aug, [-x for x in r] + [-g])
            if step is None:
                break
            u = [a + b for a, b in zip(u, step[:n])]
            lam += step[n]
            if not all(math.isfinite(x) for x in u) or not math.isfinite(lam):
                break
        if ok and dist(u, lam, u0, lam0) > 3 * ds + 1e-6:
            ok = False  # jumped onto another branch
        if not ok:
            ds *= 0.5
            if ds < ds_min:
                if refining and path.lam_max is None:
                    # closing in on a maximum at a corner, no step passes it
                    path.lam_max = max(p[0] for p in points)
                else:
                    path.stuck = True
                break
            continue
        rising = lam >= lam0
        if path.lam_max is None and not rising:
            # λ fell: a maximum lies behind. Go back and close in on it.
            if ds > 4 * ds_min:
                # The maximum may lie before the last state (a corner of
                # a diagram): walk on again from the state before it.
                if len(points) > 1 and directions:
                    points.pop()
                    direction = directions.pop()
                ds *= 0.25
                refining = True
                continue
            path.lam_max = max(p[0] for p in points)
            peak_arc = arc
            if beyond <= 0:
                path.points = points + [(lam, u)]
                return path
            ds = max(ds, 1e-3 * first_step)
        if path.lam_max is None and lam >= target and rising:
            if lam - target > 1e-3 * abs(target) and ds > 4 * ds_min:
                # Close in on the target: a long step may have passed a
                # corner of the path, and the line between its ends leads
                # to an equilibrium of another branch.
                ds *= 0.5
                continue
            # Solve the target itself, from the line between the two states.
            w = (target - lam0) / (lam - lam0) if lam != lam0 else 1.0
            guess = [a + w * (b - a) for a, b in zip(u0, u)]
            state = _newton_fixed(frame, guess, target, load, tol)
            if state is not None:
                path.state = state
                path.points = points + [(target, state)]
                return path
        secant = ([(a - b) / scale_u for a, b in zip(u, u0)], lam - lam0)
        length = math.sqrt(sum(x * x for x in secant[0]) + secant[1] ** 2)
        directions.append(direction)
        direction = ([x / length for x in secant[0]], secant[1] / length)
        arc += length
        points.append((lam, u))
        if not refining or path.lam_max is not None:
            # steps grow with the distance walked
            far = math.sqrt(sum(x * x for x in u) / scale_u ** 2 + lam * lam)
            ds = min(ds * 1.5, max(4 * first_step, 0.1 * far))
        if _norm(u) > extent * frame.size() * 1.0 and _max_translation(frame, u) > extent * frame.size():
            path.runaway = path.lam_max is None
            break
        if peak_arc is not None and arc > (1 + beyond) * peak_arc:
            break
    path.points = points
    return path


def _max_translation(frame, free_u):
    u = frame.expand(free_u)
    return max((abs(u[i]) for i, key in enumerate(frame.keys) if key[0] != "hinge" and key[1] < 2),
               default=0.0)


# ---------------------------------------------------------------------------
# A reported state
# ---------------------------------------------------------------------------

def state_at(frame, nodal, lam, load, reactions=None, tol=1e-12):
    """The free u of a reported nodal state {(node, k): value}: the node
    DOFs as reported, each hinge's own turn solved so that the hinge and
    its member end balance (no load acts there). A one-way support that
    `reactions` ({(node, k): value}) says pushes is engaged: its DOF
    stands where the model's contact spring carries that reaction."""
    u = [0.0] * len(frame.free)
    hinge = []
    for i, full in enumerate(frame.free):
        key = frame.keys[full]
        if key[0] == "hinge":
            hinge.append(i)
            m = frame.members[key[1]]
            u[i] = nodal.get((m[key[2]], 2), 0.0)
        else:
            u[i] = nodal.get(key, 0.0)
            law = frame.supports.get(key)
            if isinstance(law, OneWay) and reactions and law.sign * reactions.get(key, 0.0) > 0:
                u[i] = -reactions[key] / law.stiffness
    for _ in range(60):
        r, kt, _ = frame.residual(u, lam, load)
        rh = [r[i] for i in hinge]
        if not hinge:
            break
        dh = solve([[kt[i][j] for j in hinge] for i in hinge], [-x for x in rh])
        if dh is None:
            break
        for i, d in zip(hinge, dh):
            u[i] += d
        if max(abs(d) for d in dh) <= tol * max(1e-12, max(abs(u[i]) for i in hinge)):
            break
    return u


def tangent_definite(frame, free_u, lam, load):
    """Whether the tangent at a state (every hinge, curve and contact at its
    slope there) is positive definite."""
    _, kt, _ = frame.residual(free_u, lam, load, stiffness=True)
    return definite(kt)


# ---------------------------------------------------------------------------
# From an engine document
# ---------------------------------------------------------------------------

def _hinge_law(hinge, axis, force, length):
    """The law of a hinge about its in-plane axis, in SI."""
    mr = hinge.get("moment_rotation_" + axis)
    if mr:
        return Diagram([(r, m * force * length) for r, m in mr["points"]], mr.get("symmetric", True),
                       mr.get("start", "Continuous"), mr.get("end", "Continuous"))
    sc = hinge.get("stiffness_curve_" + axis)
    if not sc:
        return None
    driver = sc["depends_on"]
    value = force if driver in ("N", "Vy", "Vz") else force * length
    curve = Curve([(v * value, k * force * length) for v, k in sc["points"]], sc.get("signed", False))
    if driver.lower() == axis:
        return OwnCurve(curve)
    if driver == "N":
        return ("driven", curve, "N")
    raise ValueError(f"a hinge curve driven by {driver} is not modelled")


def frame_from_document(doc):
    """The planar frame of an engine document in SI (m, N): every node's X
    and Y, its turn about Z; members by their `member_type`; the in-plane
    hinge DOF (`my` of a vertical member, `mz` of any other) and the X, Y
    and RZ conditions of each support."""
    model = doc["model"]
    units = doc["settings"].get("unit_settings") or {}
    mm = units.get("lengthUnit") == "mm"
    length = 1e-3 if mm else 1.0
    force = 1.0 if units.get("forceUnit", "N") == "N" else 1e3
    nodes = {n["id"]: (n["X"] * length, n["Y"] * length) for n in model["nodes"]}
    materials = {m["id"]: m for m in model["materials"]}
    sections = {s["id"]: s for s in model["sections"]}
    hinges = {h["id"]: h for h in model.get("member_hinges", [])}
    pressure = force / length ** 2
    members = []
    for m in model["members"]:
        a, b = nodes[m["start_node_id"]], nodes[m["end_node_id"]]
        vertical = abs(b[0] - a[0]) <= 1e-9 * math.dist(a, b)
        kind = {"Normal": "beam", "Truss": "truss", "Tension": "tension", "Compression": "compression",
                "Rigid": "rigid"}[m["member_type"]]
        entry = {"start": m["start_node_id"], "end": m["end_node_id"], "kind": kind, "E": 1.0, "A": 1.0, "I": 0.0}
        if kind != "rigid":
            s = sections[m["section"]]
            entry.update(E=materials[s["material"]]["e_mod"] * pressure, A=s["area"] * length ** 2,
                         I=(s["i_y"] if vertical else s["i_z"]) * length ** 4)
        axis = "my" if vertical else "mz"
        for end in ("start", "end"):
            hid = m.get(end + "_hinge")
            if hid is None:
                continue
            law = _hinge_law(hinges[hid], axis, force, length)
            if law is None:
                raise ValueError(f"hinge {hid} has no law about {axis}")
            entry[end + "_hinge"] = law
        members.append(entry)
    supports = {}
    by_id = {s["id"]: s for s in model["nodal_supports"]}
    components = {"X": 0, "Y": 1, "RZ": 2}
    reactions = {"Fx": 0, "Fy": 1, "Mz": 2}
    penalty = []
    for n in model["nodes"]:
        sid = n.get("nodal_support")
        if sid is None or sid not in by_id:
            continue
        for name, k in components.items():
            cond = by_id[sid].get(name) or {"condition_type": "Fixed"}
            ctype = cond.get("condition_type", "Fixed")
            key = (n["id"], k)
            curve = cond.get("stiffness_curve")
            if curve:
                value = force * length if curve["depends_on"] in ("Mx", "My", "Mz") else force
                stiffness = force * length if k == 2 else force / length
                c = Curve([(v * value, s * stiffness) for v, s in curve["points"]], curve.get("signed", False))
                driver = reactions[curve["depends_on"]]
                supports[key] = OwnCurve(c) if driver == k else ("driven", c, (n["id"], driver))
            elif ctype == "Fixed":
                supports[key] = FIXED
            elif ctype == "Free":
                continue
            elif ctype in ("PositiveOnly", "NegativeOnly"):
                penalty.append((key, 1 if ctype == "PositiveOnly" else -1))
            elif ctype == "Spring":
                k_s = cond["stiffness"] * (force * length if k == 2 else force / length)
                supports[key] = OwnCurve(Curve([[0.0, k_s], [1.0, k_s]]))
    frame = Frame(nodes, members, supports)
    for key, sign in penalty:
        frame.supports[key] = OneWay(sign, frame.penalty)
    return frame


def loads_of(doc, case=None, combination=None):
    """{(node, k): value} in N of a load case (by name) or a combination
    (by name, the factored sum of its cases' nodal loads)."""
    units = doc["settings"].get("unit_settings") or {}
    force = 1.0 if units.get("forceUnit", "N") == "N" else 1e3
    analysis = doc["analysis"]
    cases = {c["id"]: c for c in analysis["load_cases"]}
    if combination is not None:
        combo = next(c for c in analysis["load_combinations"] if c["name"] == combination)
        factors = [(cases[f["load_case_id"]], f["factor"]) for f in combo["load_case_factors"]]
    else:
        factors = [(next(c for c in analysis["load_cases"] if case is None or c["name"] == case), 1.0)]
    loads = {}
    for c, factor in factors:
        for load in c.get("nodal_loads", []):
            d = load["direction"]
            norm = math.sqrt(sum(x * x for x in d))
            for k, comp in ((0, d[0]), (1, d[1])):
                if comp:
                    key = (load["node"], k)
                    loads[key] = loads.get(key, 0.0) + factor * force * load["magnitude"] * comp / norm
    return loads


# ---------------------------------------------------------------------------
# The statics of a reported state
# ---------------------------------------------------------------------------

def statics_off(doc, loads, nodal, reactions, lam, lam_cut=1e-4, force_rel=1e-6, moment_rel=1e-4):
    """None when an engine's reactions balance λ times the loads, else what
    is off. `loads` {(node, k): N} as loads_of gives them, `nodal` the
    reported state {(node, k): m or rad}, `reactions` {node id: {"fx",
    "fy", "mz"}} as the engine reports them (in the document's units), λ
    as a message gives it (its fourth decimal cut: the reactions may carry
    up to `lam_cut` more). The forces within `force_rel`; the moments about
    the origin within `moment_rel` of the loads', less what P-delta leaves
    there, each member's N·Δv, in frames without `Rigid` members;
    `COROTATIONAL` with the loads at their displaced places."""
    units = doc["settings"].get("unit_settings") or {}
    unit = 1e-3 if units.get("lengthUnit") == "mm" else 1.0
    positions = {n["id"]: (n["X"] * unit, n["Y"] * unit) for n in doc["model"]["nodes"]}
    fx = sum(v for (n, k), v in loads.items() if k == 0)
    fy = sum(v for (n, k), v in loads.items() if k == 1)
    rx = sum(r["fx"] for r in reactions.values())
    ry = sum(r["fy"] for r in reactions.values())
    size = math.hypot(fx, fy)
    lam_r = -(rx * fx + ry * fy) / size ** 2
    if not lam - force_rel <= lam_r <= lam + lam_cut + force_rel:
        return f"the reactions carry λ {lam_r:.6f} of the load, not {lam:.4f}"
    if math.hypot(rx + lam_r * fx, ry + lam_r * fy) > force_rel * size * max(lam_r, 1e-3):
        return f"the reactions ({rx:.6g}, {ry:.6g}) are not along the load ({fx:.6g}, {fy:.6g})"
    # Moments about the origin, the frame where it was: P-delta balances
    # each member's end forces there up to its axial force times the turn
    # of its chord, N·Δv, so the reactions and the loads leave the sum of
    # those (exact in the equations solved, whatever the axial shortening).
    moment = sum(positions[int(n)][0] * r["fy"] - positions[int(n)][1] * r["fx"] + r["mz"] * unit
                 for n, r in reactions.items())
    arm = 0.0
    corotational = doc["analysis"]["options"].get("nonlinear_method") == "COROTATIONAL"
    for (n, k), v in loads.items():
        # the corotational members balance where they stand: the loads
        # act at their displaced places there
        x = positions[n][0] + (nodal.get((n, 0), 0.0) if corotational else 0.0)
        y = positions[n][1] + (nodal.get((n, 1), 0.0) if corotational else 0.0)
        moment += lam_r * (x * v if k == 1 else -y * v)
        arm += abs(v) * math.hypot(*positions[n])
    if corotational:
        return (f"the moments about the origin are out by {moment:.6g} N·m"
                if abs(moment) > moment_rel * lam_r * arm else None)
    members = doc["model"]["members"]
    if any(m["member_type"] == "Rigid" for m in members):
        return None  # a link's axial force is not read from its ends' displacements
    chords = 0.0
    for m in frame_from_document(doc).members:
        (xa, ya), (xb, yb) = positions[m["start"]], positions[m["end"]]
        length = math.hypot(xb - xa, yb - ya)
        c, s = (xb - xa) / length, (yb - ya) / length
        dx = nodal.get((m["end"], 0), 0.0) - nodal.get((m["start"], 0), 0.0)
        dy = nodal.get((m["end"], 1), 0.0) - nodal.get((m["start"], 1), 0.0)
        stretch = c * dx + s * dy
        ea = m["E"] * m["A"] / length
        if (m["kind"] == "tension" and stretch < 0) or (m["kind"] == "compression" and stretch > 0):
            ea *= 1e-10
        chords += ea * stretch * (-s * dx + c * dy)
    off = moment - chords
    if abs(off) > moment_rel * lam_r * arm:
        return f"the moments about the origin are out by {off:.6g} N·m ({abs(off) / (lam_r * arm):.2e} of the load's)"
    return None
