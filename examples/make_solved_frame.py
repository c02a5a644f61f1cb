#!/usr/bin/env python3
"""Writes examples/solved_frame.json: a small portal frame as a solved document.

The document carries a results section of every kind: load-case and
combination results (node displacements, reactions, member results with every
block, a plate result, messages and diagnostics), both kinds of solve failure,
modal and buckling results (with several buckling runs), seismic results by
the modal response-spectrum and the lateral force methods, unity-check results
with their calculation traces, the HTML report and result selections.

The numbers come from a small in-plane frame solve written here (plain Python,
SI units inside, the document's kN and mm on output): second-order (P-delta)
static solves with a tension-only brace, a semi-rigid knee and a rotational
base spring; a lumped-mass eigen analysis; a linear buckling analysis; and the
seismic analyses built on them. The canopy slab is worked out as a cantilever
plate and handed to the frame as nodal loads at its supported edge. They are
plausible engineering numbers, consistent with each other, not the output of
the engine itself.

Run from the repository root: python3 examples/make_solved_frame.py
The output is deterministic (no clock, no randomness).
"""

import json
import math
import pathlib

OUT = pathlib.Path(__file__).resolve().parent / "solved_frame.json"

# ---------------------------------------------------------------------------
# Model (document units: mm, kN, MPa, kg/m3)
# ---------------------------------------------------------------------------

G_ACC = 9.81
NODES = {  # id -> (X, Y, Z) in mm
    1: (0.0, 0.0, 0.0),
    2: (0.0, 4500.0, 0.0),
    3: (3600.0, 4500.0, 0.0),
    4: (7200.0, 4500.0, 0.0),
    5: (7200.0, 0.0, 0.0),
    6: (0.0, 4500.0, -1500.0),
    7: (7200.0, 4500.0, -1500.0),
}
SUPPORT_OF = {1: 1, 5: 2}

STEEL = {"id": 1, "name": "S355", "e_mod": 210000, "g_mod": 80769.23076923077, "density": 7850,
         "yield_stress": 355}
CONCRETE = {"id": 2, "name": "C30/37", "e_mod": 33000, "g_mod": 13750, "density": 2500, "yield_stress": 30}

SECTIONS = [
    {"id": 1, "name": "HEB 300", "material": 1, "h": 300, "b": 300, "area": 14910, "i_y": 251700000,
     "i_z": 85630000, "j": 1850000, "i_w": 1688000000000, "a_sy": 4741, "a_sz": 10500, "wel_y": 1678000,
     "wel_z": 570900, "wpl_y": 1869000, "wpl_z": 870100,
     "ec3": {"section_class": 1, "buckling_curve_y": "B", "buckling_curve_z": "C", "buckling_curve_lt": "B"}},
    {"id": 2, "name": "IPE 240", "material": 1, "h": 240, "b": 120, "area": 3912, "i_y": 38920000,
     "i_z": 2836000, "j": 128700, "i_w": 37390000000, "a_sy": 1914, "a_sz": 2106, "wel_y": 324300,
     "wel_z": 47270, "wpl_y": 366600, "wpl_z": 73920,
     "ec3": {"section_class": 1, "buckling_curve_y": "A", "buckling_curve_z": "B", "buckling_curve_lt": "B"}},
    {"id": 3, "name": "RD 20", "material": 1, "h": 20, "b": 20, "area": 314.16, "i_y": 7854, "i_z": 7854,
     "j": 15708},
]
SEC = {s["id"]: s for s in SECTIONS}

# Members: id -> (start, end, section, type, classification)
MEMBERS = {
    1: (1, 2, 1, "Normal", "Column"),
    2: (2, 3, 2, "Normal", "Rafter"),
    3: (3, 4, 2, "Normal", "Rafter"),
    4: (5, 4, 1, "Normal", "Column"),
    5: (1, 4, 3, "Tension", "Brace"),
}
BRACE = 5
HINGED_MEMBER = 3  # its end (at node 4) is the semi-rigid knee
K_HINGE = 8.0e7  # kN·mm/rad = N·m/rad
K_BASE = 2.5e6  # rotational base spring at node 5, kN·mm/rad = N·m/rad
NODAL_MASS = {3: 1500.0}  # kg

PLATE_T = 0.15  # m
PLATE_NU = 0.2
CANOPY_SPAN = 7.2  # along the rafter, between the column heads, m
CANOPY_DEPTH = 1.5  # cantilever, m
CANOPY_AREA = CANOPY_SPAN * CANOPY_DEPTH
CANOPY_SELF = CONCRETE["density"] * G_ACC * PLATE_T  # N/m²

# Load cases. Line loads in kN/mm (document), plate pressures in N/m².
LOAD_CASES = [
    {"id": 1, "name": "G - Self weight", "line": [(2, 0.0006, (0, -1, 0)), (3, 0.0006, (0, -1, 0))],
     "plate": 1000.0, "nodal": []},
    {"id": 2, "name": "Q - Roof imposed", "line": [(2, 0.0045, (0, -1, 0)), (3, 0.0045, (0, -1, 0))],
     "plate": 1500.0, "nodal": []},
    {"id": 3, "name": "W - Wind +X", "line": [(1, 0.0032, (1, 0, 0)), (4, 0.002, (1, 0, 0)),
                                              (2, 0.0015, (0, 1, 0)), (3, 0.0015, (0, 1, 0))],
     "plate": 0.0, "nodal": []},
    {"id": 4, "name": "S - Snow drift", "line": [], "plate": 0.0, "nodal": []},
    {"id": 5, "name": "A - Crane buffer impact", "line": [], "plate": 0.0, "nodal": [(1, 4, 100.0, (-1, 0, 0))]},
]
LC = {c["id"]: c for c in LOAD_CASES}
SELF_WEIGHT_CASE = 1
FAILED_CASE = 4

COMBINATIONS = [
    {"id": 1, "name": "ULS 1: 1.35G + 1.5Q", "factors": [(1, 1.35), (2, 1.5)], "situation": "Persistent",
     "check": "STR", "limit_state": "ULS"},
    {"id": 2, "name": "ULS 2: 1.0G + 1.5W", "factors": [(1, 1.0), (3, 1.5)], "situation": "Persistent",
     "check": "STR", "limit_state": "ULS"},
    {"id": 3, "name": "SLS 1: G + Q", "factors": [(1, 1.0), (2, 1.0)], "situation": "Characteristic",
     "check": "SLS", "limit_state": "SLS"},
    {"id": 4, "name": "ULS 3: 1.35G + 1.5S", "factors": [(1, 1.35), (4, 1.5)], "situation": "Persistent",
     "check": "STR", "limit_state": "ULS"},
    {"id": 5, "name": "ALS 1: G + A", "factors": [(1, 1.0), (5, 1.0)], "situation": "Accidental",
     "check": "STR", "limit_state": "ALS"},
]
CO = {c["id"]: c for c in COMBINATIONS}
FAILED_COMBO = 4
ALS_COMBO = 5

LC_ERROR = ("LC 4 second-order error: Second-order: step 513/1024 active-set outer loop did not converge; "
            "max substepping reached")
CO_ERROR = "Second-order: step 517/1024 active-set outer loop did not converge; max substepping reached"
BUCKLING_REF_ERROR = "Active-set iteration did not converge within 50 iterations"

# ---------------------------------------------------------------------------
# Small dense linear algebra
# ---------------------------------------------------------------------------


def mat(n, m):
    return [[0.0] * m for _ in range(n)]


def solve(a, b):
    """Gaussian elimination with partial pivoting; a is n×n, b a list."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(m[i][k]))
        if abs(m[p][k]) < 1e-300:
            raise ZeroDivisionError("singular")
        m[k], m[p] = m[p], m[k]
        for i in range(k + 1, n):
            f = m[i][k] / m[k][k]
            if f != 0.0:
                for j in range(k, n + 1):
                    m[i][j] -= f * m[k][j]
    x = [0.0] * n
    for i in range(n - 1, -1, -1):
        s = m[i][n] - sum(m[i][j] * x[j] for j in range(i + 1, n))
        x[i] = s / m[i][i]
    return x


def inverse(a):
    n = len(a)
    cols = [solve(a, [1.0 if i == j else 0.0 for i in range(n)]) for j in range(n)]
    return [[cols[j][i] for j in range(n)] for i in range(n)]


def matmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def matvec(a, v):
    return [sum(a[i][k] * v[k] for k in range(len(v))) for i in range(len(a))]


def transpose(a):
    return [list(r) for r in zip(*a)]


def cholesky(a):
    n = len(a)
    low = mat(n, n)
    for i in range(n):
        for j in range(i + 1):
            s = a[i][j] - sum(low[i][k] * low[j][k] for k in range(j))
            if i == j:
                low[i][j] = math.sqrt(s)
            else:
                low[i][j] = s / low[j][j]
    return low


def jacobi_eigen(a, sweeps=100):
    """Eigenvalues and eigenvectors (columns) of a symmetric matrix."""
    n = len(a)
    a = [row[:] for row in a]
    v = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    for _ in range(sweeps):
        off = sum(a[i][j] ** 2 for i in range(n) for j in range(n) if i != j)
        if off < 1e-30 * max(1.0, sum(a[i][i] ** 2 for i in range(n))):
            break
        for p in range(n):
            for q in range(p + 1, n):
                if abs(a[p][q]) < 1e-300:
                    continue
                theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q])
                t = (1.0 if theta >= 0 else -1.0) / (abs(theta) + math.sqrt(theta * theta + 1.0))
                c = 1.0 / math.sqrt(t * t + 1.0)
                s = t * c
                for k in range(n):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p] = c * akp - s * akq
                    a[k][q] = s * akp + c * akq
                for k in range(n):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k] = c * apk - s * aqk
                    a[q][k] = s * apk + c * aqk
                for k in range(n):
                    vkp, vkq = v[k][p], v[k][q]
                    v[k][p] = c * vkp - s * vkq
                    v[k][q] = s * vkp + c * vkq
    return [a[i][i] for i in range(n)], v


# ---------------------------------------------------------------------------
# The in-plane frame (SI: m, N, kg)
# ---------------------------------------------------------------------------

FRAME_NODES = [1, 2, 3, 4, 5]
HINGE_DOF = 15
NDOF = 16
FIXED = {0, 1, 2, 12, 13}  # node 1 all, node 5 translations
FREE = [d for d in range(NDOF) if d not in FIXED]
E = STEEL["e_mod"] * 1e6
G_MOD = STEEL["g_mod"] * 1e6
RHO = STEEL["density"]


def pos(n):
    x, y, z = NODES[n]
    return (x / 1000.0, y / 1000.0, z / 1000.0)


def dofs_of_node(n):
    b = 3 * (n - 1)
    return [b, b + 1, b + 2]


class Elem:
    def __init__(self, mid):
        a, b, sid, mtype, cls = MEMBERS[mid]
        self.id, self.a, self.b, self.mtype, self.cls = mid, a, b, mtype, cls
        s = SEC[sid]
        self.area = s["area"] * 1e-6
        self.iy = s["i_y"] * 1e-12  # in-plane bending inertia (strong axis)
        self.iz = s["i_z"] * 1e-12
        self.j = s["j"] * 1e-12
        pa, pb = pos(a), pos(b)
        dx, dy = pb[0] - pa[0], pb[1] - pa[1]
        self.length = math.hypot(dx, dy)
        self.c, self.s = dx / self.length, dy / self.length
        self.xhat = (self.c, self.s, 0.0)
        self.nhat = (-self.s, self.c, 0.0)  # local z (in plane)
        self.truss = mtype != "Normal"
        d = dofs_of_node(a) + dofs_of_node(b)
        if mid == HINGED_MEMBER:
            d[5] = HINGE_DOF
        self.dofs = d
        self.mass_per_m = RHO * self.area

    def transform(self):
        c, s = self.c, self.s
        t = mat(6, 6)
        for k in (0, 3):
            t[k][k], t[k][k + 1] = c, s
            t[k + 1][k], t[k + 1][k + 1] = -s, c
            t[k + 2][k + 2] = 1.0
        return t

    def k_local(self):
        ell, ea, ei = self.length, E * self.area, E * self.iy
        k = mat(6, 6)
        k[0][0] = k[3][3] = ea / ell
        k[0][3] = k[3][0] = -ea / ell
        if self.truss:
            return k
        a, b, c2, d = 12 * ei / ell ** 3, 6 * ei / ell ** 2, 4 * ei / ell, 2 * ei / ell
        for (i, j, v) in [(1, 1, a), (1, 2, b), (1, 4, -a), (1, 5, b), (2, 2, c2), (2, 4, -b), (2, 5, d),
                          (4, 4, a), (4, 5, -b), (5, 5, c2)]:
            k[i][j] = k[j][i] = v
        return k

    def kg_local(self, n_axial):
        ell = self.length
        k = mat(6, 6)
        if self.truss:
            f = n_axial / ell
            k[1][1] = k[4][4] = f
            k[1][4] = k[4][1] = -f
            return k
        f = n_axial / (30.0 * ell)
        for (i, j, v) in [(1, 1, 36), (1, 2, 3 * ell), (1, 4, -36), (1, 5, 3 * ell), (2, 2, 4 * ell * ell),
                          (2, 4, -3 * ell), (2, 5, -ell * ell), (4, 4, 36), (4, 5, -3 * ell),
                          (5, 5, 4 * ell * ell)]:
            k[i][j] = k[j][i] = f * v
        return k

    def local_u(self, u):
        return matvec(self.transform(), [u[d] for d in self.dofs])


ELEMS = {m: Elem(m) for m in MEMBERS}


class Loading:
    """The loads of one case or combination, SI: uniform member loads (global
    N/m), nodal forces (N, N·m) and the canopy pressure (N/m²)."""

    def __init__(self):
        self.line = {}  # member -> [wx, wy] global N/m
        self.nodal = {}  # node -> [Fx, Fy, Mz]
        self.canopy = 0.0

    def add_case(self, case_id, factor):
        c = LC[case_id]
        for (m, mag, d) in c["line"]:
            w = self.line.setdefault(m, [0.0, 0.0])
            w[0] += factor * mag * 1e6 * d[0]
            w[1] += factor * mag * 1e6 * d[1]
        for (_lid, node, mag, d) in c["nodal"]:
            f = self.nodal.setdefault(node, [0.0, 0.0, 0.0])
            f[0] += factor * mag * 1000.0 * d[0]
            f[1] += factor * mag * 1000.0 * d[1]
        self.canopy += factor * c["plate"]
        if case_id == SELF_WEIGHT_CASE:
            for m, el in ELEMS.items():
                if el.truss:  # a bar carries its weight to its two nodes
                    half = 0.5 * el.mass_per_m * G_ACC * el.length
                    for n in (el.a, el.b):
                        self.nodal.setdefault(n, [0.0, 0.0, 0.0])[1] -= factor * half
                else:
                    self.line.setdefault(m, [0.0, 0.0])[1] -= factor * el.mass_per_m * G_ACC
            self.canopy += factor * CANOPY_SELF
        return self

    def canopy_force(self):
        return self.canopy * CANOPY_AREA  # N, downwards


def loading_for_case(cid):
    return Loading().add_case(cid, 1.0)


def loading_for_combo(coid):
    ld = Loading()
    for cid, f in CO[coid]["factors"]:
        ld.add_case(cid, f)
    return ld


def local_line(el, w):
    wx, wy = w
    return (wx * el.c + wy * el.s, -wx * el.s + wy * el.c)  # axial, transverse (along nhat)


def equivalent_local(el, w):
    qa, qt = local_line(el, w)
    ell = el.length
    return [qa * ell / 2, qt * ell / 2, qt * ell * ell / 12, qa * ell / 2, qt * ell / 2, -qt * ell * ell / 12]


def load_vector(ld):
    f = [0.0] * NDOF
    for n, (fx, fy, mz) in ld.nodal.items():
        d = dofs_of_node(n)
        f[d[0]] += fx
        f[d[1]] += fy
        f[d[2]] += mz
    p = ld.canopy_force()
    for n in (2, 4):  # the slab hangs off the column heads at its two supported corners
        f[dofs_of_node(n)[1]] -= p / 2
    for m, w in ld.line.items():
        el = ELEMS[m]
        g = matvec(transpose(el.transform()), equivalent_local(el, w))
        for i, d in enumerate(el.dofs):
            f[d] += g[i]
    return f


def assemble(active, axial=None, k_hinge=K_HINGE, geometric_only=False):
    k = mat(NDOF, NDOF)
    for m, el in ELEMS.items():
        if m == BRACE and not active:
            continue
        t = el.transform()
        if geometric_only:
            kl = el.kg_local(axial.get(m, 0.0))
        else:
            kl = el.k_local()
            if axial is not None:
                kg = el.kg_local(axial.get(m, 0.0))
                kl = [[kl[i][j] + kg[i][j] for j in range(6)] for i in range(6)]
        kg_ = matmul(transpose(t), matmul(kl, t))
        for i, di in enumerate(el.dofs):
            for j, dj in enumerate(el.dofs):
                k[di][dj] += kg_[i][j]
    if not geometric_only:
        k[14][14] += K_BASE
        k[11][11] += k_hinge
        k[15][15] += k_hinge
        k[11][15] -= k_hinge
        k[15][11] -= k_hinge
    return k


def reduce(k):
    return [[k[i][j] for j in FREE] for i in FREE]


def expand(x):
    u = [0.0] * NDOF
    for i, d in enumerate(FREE):
        u[d] = x[i]
    return u


def member_end_forces(el, u, w, axial=None):
    """Local end forces acting on the member at its nodes: axial, transverse
    (local z), moment about global Z."""
    kl = el.k_local()
    if axial is not None:
        kg = el.kg_local(axial)
        kl = [[kl[i][j] + kg[i][j] for j in range(6)] for i in range(6)]
    f = matvec(kl, el.local_u(u))
    if w is not None and not el.truss:
        q = equivalent_local(el, w)
        f = [f[i] - q[i] for i in range(6)]
    return f


def axial_forces(u, active, ld):
    out = {}
    for m, el in ELEMS.items():
        if m == BRACE and not active:
            continue
        out[m] = -member_end_forces(el, u, ld.line.get(m) if ld else None)[0]  # tension positive
    return out


def brace_elongation(u):
    el = ELEMS[BRACE]
    lu = el.local_u(u)
    return lu[3] - lu[0]


def solve_static(ld, second_order=True, k_hinge=K_HINGE, tol=1e-4):
    """First-order solve with the tension-only brace resolved, then P-delta
    iterations to the document's tolerance on the displacement change.
    Returns (u, axial, active, first_active, iterations, residual): `axial`
    are the member forces the last tangent was built with, so that forces
    recovered with them are in equilibrium at u (a released end carries
    exactly nothing); the count adds the 20 load steps the engine walks the
    load up in."""
    f = load_vector(ld)
    fr = [f[d] for d in FREE]
    active = True
    for _ in range(10):
        u = expand(solve(reduce(assemble(active, k_hinge=k_hinge)), fr))
        ax = axial_forces(u, active, ld)
        new = brace_elongation(u) > 0.0
        if new == active:
            break
        active = new
    first_active = active
    iterations, residual = 1, 0.0
    if second_order:
        for it in range(2, 60):
            ax_used = ax
            kt = reduce(assemble(active, ax_used, k_hinge=k_hinge))
            unew = expand(solve(kt, fr))
            change = math.sqrt(sum((a - b) ** 2 for a, b in zip(unew, u)))
            scale = max(math.sqrt(sum(a * a for a in unew)), 1e-30)
            u = unew
            ax = axial_forces(u, active, ld)
            new = brace_elongation(u) > 0.0
            iterations = 19 + it
            if new != active:
                active = new
                continue
            if change / scale < tol:
                kt = reduce(assemble(active, ax, k_hinge=k_hinge))
                r = [a - b for a, b in zip(matvec(kt, [u[d] for d in FREE]), fr)]
                residual = math.sqrt(sum(x * x for x in r)) / max(math.sqrt(sum(x * x for x in fr)), 1e-30)
                ax = ax_used
                break
    return u, ax, active, first_active, iterations, residual


# ---------------------------------------------------------------------------
# Out-of-plane effect of the canopy: its overturning moment about X is taken
# by the two columns, half each, in weak-axis bending down to their bases.
# ---------------------------------------------------------------------------


def canopy_out_of_plane(p):
    m_half = p * CANOPY_DEPTH / 4  # N·m taken at each supported corner: half of P times depth/2
    m_total = 2 * m_half
    iz1 = ELEMS[1].iz
    h = ELEMS[1].length
    rx2 = -m_half * h / (E * iz1)  # column head rotation, both columns alike
    dz2 = rx2 * h / 2.0
    d_plate = (PLATE_T ** 3) * CONCRETE["e_mod"] * 1e6 / (12 * (1 - PLATE_NU ** 2))
    q = p / CANOPY_AREA if CANOPY_AREA else 0.0
    tip = q * CANOPY_DEPTH ** 4 / (8 * d_plate)
    tip_rot = q * CANOPY_DEPTH ** 3 / (6 * d_plate)
    return {"m_half": m_half, "m_total": m_total, "rx2": rx2, "dz": dz2, "tip": tip,
            "tip_rot": tip_rot}


# ---------------------------------------------------------------------------
# Output helpers (SI -> document units: mm, kN, kN·mm)
# ---------------------------------------------------------------------------

L_F = 1000.0  # mm per m
F_F = 1000.0  # N per kN


def r5(x, sig=5):
    if x == 0 or not math.isfinite(x):
        return 0
    v = float(f"{x:.{sig}g}")
    if v == 0:
        return 0
    if v.is_integer() and abs(v) < 1e15:
        return int(v)
    return v


def clean(v, floor):
    return [0.0 if abs(x) < floor else x for x in v]


def nforces(f):  # f: 7 SI components fx fy fz mx my mz bw
    f = clean(f, 1e-3)  # round-off of exactly balanced or released values (below 1 mN, 1 mN·m)
    return {"fx": r5(f[0] / F_F), "fy": r5(f[1] / F_F), "fz": r5(f[2] / F_F), "mx": r5(f[3]),
            "my": r5(f[4]), "mz": r5(f[5]), "bw": r5(f[6] * L_F)}


def ndisp(d):  # d: 7 SI components
    d = clean(d, 1e-15)
    return {"dx": r5(d[0] * L_F), "dy": r5(d[1] * L_F), "dz": r5(d[2] * L_F), "rx": r5(d[3]), "ry": r5(d[4]),
            "rz": r5(d[5]), "warp": r5(d[6])}


def loc3(f):  # in-plane local end force -> 7 local components
    n, v, m = f
    return [n, 0.0, v, 0.0, -m, 0.0, 0.0]


def glob7(el, f, mx_global=0.0):
    n, v, m = f
    gx = n * el.c - v * el.s
    gy = n * el.s + v * el.c
    return [gx, gy, 0.0, mx_global, 0.0, m, 0.0]


def local_from_global_moment_x(el, mx):
    # A moment vector (mx, 0, 0) in member axes: x·, y = (0,0,-1), z = nhat.
    return mx * el.xhat[0], 0.0, mx * el.nhat[0]


def node_disp7(u, n, oop):
    if n in (6, 7):
        base = 2 if n == 6 else 4
        d = node_disp7(u, base, oop)
        d[1] += CANOPY_DEPTH * oop["rx2"] - oop["tip"]
        d[3] = oop["rx2"] - oop["tip_rot"]
        return d
    b = 3 * (n - 1)
    rx = oop["rx2"] if n in (2, 3, 4) else 0.0
    dz = oop["dz"] if n in (2, 3, 4) else 0.0
    return [u[b], u[b + 1], dz, rx, 0.0, u[b + 2], 0.0]


def vec_dot(a, b):
    return sum(x * y for x, y in zip(a, b))


# ---------------------------------------------------------------------------
# Member results
# ---------------------------------------------------------------------------

SAMPLES = (0.25, 0.5, 0.75)
SCAN = [i / 20 for i in range(21)]


def internal_local(el, fs, w, xf, torsion_local):
    """7 local internal force components at x_frac from the start end force."""
    qa, qt = local_line(el, w) if (w is not None and not el.truss) else (0.0, 0.0)
    x = xf * el.length
    n = fs[0] + qa * x
    v = fs[1] + qt * x
    m = fs[2] - x * fs[1] - qt * x * x / 2.0
    out = loc3((n, v, m))
    out[3], out[4], out[5] = out[3] + torsion_local[0], out[4] + torsion_local[1], out[5] + torsion_local[2]
    return out


def to_global7(el, f7):
    n, fy_, v, mx, my, mz = f7[0], f7[1], f7[2], f7[3], f7[4], f7[5]
    # local axes: x = xhat, y = (0,0,-1), z = nhat
    gx = n * el.xhat[0] + v * el.nhat[0]
    gy = n * el.xhat[1] + v * el.nhat[1]
    gz = -fy_
    mgx = mx * el.xhat[0] + mz * el.nhat[0]
    mgy = mx * el.xhat[1] + mz * el.nhat[1]
    mgz = -my
    return [gx, gy, gz, mgx, mgy, mgz, f7[6]]


def neg(f):
    return [0.0 - x if x != 0 else 0.0 for x in f]


def member_result(el, u, ld, axial, oop, deflected=True):
    w = ld.line.get(el.id) if ld is not None else None
    fs_full = member_end_forces(el, u, w, axial)
    fs, fe = fs_full[0:3], fs_full[3:6]
    # Out-of-plane moment about global X carried by the two columns.
    mx_start = mx_end = 0.0
    if oop is not None and el.id in (1, 4):
        mx_start, mx_end = oop["m_half"], -oop["m_half"]
    ts = local_from_global_moment_x(el, mx_start)
    te = local_from_global_moment_x(el, mx_end)
    ls = loc3(fs)
    le = loc3(fe)
    ls = [ls[0], ls[1], ls[2], ls[3] + ts[0], ls[4] + ts[1], ls[5] + ts[2], 0.0]
    le = [le[0], le[1], le[2], le[3] + te[0], le[4] + te[1], le[5] + te[2], 0.0]
    gs = glob7(el, fs, mx_start)
    ge = glob7(el, fe, mx_end)
    samples = [internal_local(el, fs, w, xf, ts) for xf in SAMPLES]
    scan = [internal_local(el, fs, w, xf, ts) for xf in SCAN[1:-1]]
    env = [ls] + scan + [neg(le)]
    lmax = [max(c[i] for c in env) for i in range(7)]
    lmin = [min(c[i] for c in env) for i in range(7)]
    genv = [to_global7(el, c) for c in env]
    gmax = [max(c[i] for c in genv) for i in range(7)]
    gmin = [min(c[i] for c in genv) for i in range(7)]
    ds = node_disp7(u, el.a, oop) if oop is not None else node_disp7(u, el.a, ZERO_OOP)
    de = node_disp7(u, el.b, oop) if oop is not None else node_disp7(u, el.b, ZERO_OOP)
    if el.id == HINGED_MEMBER:
        de = de[:]
        de[5] = u[HINGE_DOF]
    ldisp = []
    for d in (ds, de):
        t = d[0:3]
        r = d[3:6]
        ldisp.append([vec_dot(t, el.xhat), -t[2], vec_dot(t, el.nhat), vec_dot(r, el.xhat), -r[2],
                      vec_dot(r, el.nhat), 0.0])
    res = {
        "start_node_forces": nforces(gs),
        "end_node_forces": nforces(ge),
        "maximums": nforces(gmax),
        "minimums": nforces(gmin),
        "local_start_forces": nforces(ls),
        "local_end_forces": nforces(le),
        "local_maximums": nforces(lmax),
        "local_minimums": nforces(lmin),
        "local_displacement_start_node": ndisp(ldisp[0]),
        "local_displacement_end_node": ndisp(ldisp[1]),
        "section_forces": [{"x_frac": xf, "forces": nforces(s)} for xf, s in zip(SAMPLES, samples)],
        "internal_force_series": ([{"x_frac": 0, "forces": nforces(ls)}]
                                  + [{"x_frac": xf, "forces": nforces(s)} for xf, s in zip(SAMPLES, samples)]
                                  + [{"x_frac": 1, "forces": nforces(neg(le))}]),
    }
    if deflected:
        shape = [deflection_at(el, ldisp[0], ldisp[1], w, xf) for xf in SCAN]
        res["member_displacements"] = [
            {"x_frac": r5(xf), "displacement": [r5(c * L_F) for c in shape[i]]}
            for i, xf in enumerate(SCAN) if i % 5 == 0]
        k = max(range(len(SCAN)), key=lambda i: sum(c * c for c in shape[i]))
        res["member_displacement_peak"] = {"x_frac": r5(SCAN[k]), "displacement": [r5(c * L_F) for c in shape[k]]}
    # Raw values kept for the checks and selections (not written).
    res["_raw"] = {"ls": ls, "le": le, "series": [ls] + samples + [neg(le)], "w": w}
    return res


def deflection_at(el, ds, de, w, xf):
    """Global translation at x_frac: axial linear, in-plane transverse by the
    cubic of the end values plus the fixed-end deflection of the line load."""
    ell = el.length
    x = xf * ell
    ua = ds[0] + (de[0] - ds[0]) * xf
    v1, t1, v2, t2 = ds[2], -ds[4], de[2], -de[4]  # in-plane rotation = -ry_local
    h1 = 1 - 3 * xf ** 2 + 2 * xf ** 3
    h2 = ell * (xf - 2 * xf ** 2 + xf ** 3)
    h3 = 3 * xf ** 2 - 2 * xf ** 3
    h4 = ell * (-xf ** 2 + xf ** 3)
    vt = h1 * v1 + h2 * t1 + h3 * v2 + h4 * t2
    if w is not None and not el.truss:
        qt = local_line(el, w)[1]
        vt += qt * x * x * (ell - x) ** 2 / (24 * E * el.iy)
    oz = ds[1] + (de[1] - ds[1]) * xf  # local y = -Z
    return [ua * el.xhat[0] + vt * el.nhat[0], ua * el.xhat[1] + vt * el.nhat[1], -oz]


ZERO_OOP = {"m_half": 0.0, "m_total": 0.0, "rx2": 0.0, "dz": 0.0, "tip": 0.0, "tip_rot": 0.0}


def reactions(u, ld, axial, active, oop):
    out = {}
    for n in (1, 5):
        tot = [0.0] * 7
        for m, el in ELEMS.items():
            if m == BRACE and not active:
                continue
            if n not in (el.a, el.b):
                continue
            w = ld.line.get(m) if ld is not None else None
            f = member_end_forces(el, u, w, axial.get(m) if axial else None)
            g = glob7(el, f[0:3] if n == el.a else f[3:6])
            tot = [a + b for a, b in zip(tot, g)]
        if ld is not None and n in ld.nodal:
            fx, fy, mz = ld.nodal[n]
            tot[0] -= fx
            tot[1] -= fy
            tot[5] -= mz
        if oop is not None:
            tot[3] += oop["m_half"]
        out[n] = tot
    return out


def plate_result(ld, u, oop):
    q = ld.canopy
    p = ld.canopy_force()
    disp = [node_disp7(u, n, oop) for n in (2, 4, 7, 6)]
    cg = [sum(d[i] for d in disp) / 4 for i in range(7)]
    # Plate axes: x = +X, y = -Z (towards the free edge), z = +Y.
    loc = [cg[0], -cg[2], cg[1], cg[3], -cg[5], cg[4], 0.0]
    a = CANOPY_DEPTH / 2
    my = -q * a * a / 2  # hogging moment per unit width at the centroid line, N·m/m
    # Moments per length N·m/m -> kN·mm/mm (divided by F); shear N/m -> kN/mm (times L/F).
    resultants = {"nx": 0, "ny": 0, "nxy": 0, "mx": r5(PLATE_NU * my / F_F), "my": r5(my / F_F), "mxy": 0,
                  "qx": 0, "qy": r5(q * a / L_F / F_F)}
    nf = {}
    for n in (2, 4, 6, 7):
        f = [0.0] * 7
        if n in (2, 4):
            f[1] = p / 2
            f[3] = oop["m_half"]
        nf[str(n)] = nforces(f)
    return {
        "plate_id": 1,
        "centroid": {"X": 3600, "Y": 4500, "Z": -750},
        "centroid_displacement_global": ndisp(cg),
        "centroid_displacement_local": ndisp(loc),
        "resultants": resultants,
        "nodal_forces_global": nf,
    }


def plate_stress_von_mises(ld):
    """Largest face von Mises stress of the slab at its centroid line, Pa."""
    q = ld.canopy
    a = CANOPY_DEPTH / 2
    my = -q * a * a / 2
    mx = PLATE_NU * my
    sx = 6 * mx / PLATE_T ** 2
    sy = 6 * my / PLATE_T ** 2
    return math.sqrt(sx * sx - sx * sy + sy * sy)


RESULT_SOLVE_TIME = iter([3.12, 2.87, 4.05, 2.64, 5.31, 3.48, 6.02, 4.77, 3.9])


def build_results(name, kind, rid, ld, k_hinge=K_HINGE):
    u, ax, active, first_active, iters, resid = solve_static(ld, True, k_hinge=k_hinge)
    oop = canopy_out_of_plane(ld.canopy_force())
    members = {}
    for m, el in ELEMS.items():
        if m == BRACE and not active:
            # A slack brace carries nothing; its ends still move with the frame.
            mr = member_result(el, u, None, 0.0, oop)
            zero = nforces([0.0] * 7)
            for key in ("start_node_forces", "end_node_forces", "maximums", "minimums", "local_start_forces",
                        "local_end_forces", "local_maximums", "local_minimums"):
                mr[key] = zero
            mr["section_forces"] = [{"x_frac": xf, "forces": zero} for xf in SAMPLES]
            mr["internal_force_series"] = [{"x_frac": xf, "forces": zero} for xf in (0, 0.25, 0.5, 0.75, 1)]
            mr["_raw"] = {"ls": [0.0] * 7, "le": [0.0] * 7, "series": [[0.0] * 7] * 5, "w": None}
            members[m] = mr
            continue
        members[m] = member_result(el, u, ld, ax.get(m), oop)
    react = reactions(u, ld, ax, active, oop)
    res = {
        "name": name,
        "result_type": {kind: rid},
        "displacement_nodes": {str(n): ndisp(node_disp7(u, n, oop)) for n in sorted(NODES)},
        "reaction_nodes": {str(n): {"nodal_forces": nforces(react[n]),
                                    "location": {"X": r5(NODES[n][0]), "Y": r5(NODES[n][1]),
                                                 "Z": r5(NODES[n][2])},
                                    "support_id": SUPPORT_OF[n]} for n in (1, 5)},
        "member_results": {str(m): members[m] for m in sorted(members)},
        "plate_results": {"1": plate_result(ld, u, oop)},
        "summary": {"total_displacements": len(NODES), "total_reaction_forces": 2,
                    "total_member_forces": len(MEMBERS), "total_plate_forces": 1},
        "errors_and_warnings": {"errors": [], "warnings": []},
        "solver_diagnostics": {"iterations": iters, "solve_time_ms": next(RESULT_SOLVE_TIME), "converged": True,
                               "residual_norm": r5(resid, 3), "analysis_method": "P_DELTA"},
        "_state": {"u": u, "axial": ax, "active": active, "first_active": first_active, "ld": ld},
    }
    if active != first_active:
        res["solver_diagnostics"]["unilateral_engagement_flips"] = [BRACE]
        res["errors_and_warnings"]["warnings"].append({
            "code": "unilateral_engagement_flip",
            "message": ("Tension/compression-only member(s) [5] changed engagement relative to the first-order "
                        "starting state during the second-order solve \u2014 verify the converged equilibrium "
                        "branch (check those members' axial forces).")})
    return res


# ---------------------------------------------------------------------------
# Static results
# ---------------------------------------------------------------------------

loadcases = {}
for c in LOAD_CASES:
    if c["id"] == FAILED_CASE:
        continue
    loadcases[c["name"]] = build_results(c["name"], "Loadcase", c["id"], loading_for_case(c["id"]))

loadcombinations = {}
hinge_moments = {}
for co in COMBINATIONS:
    if co["id"] in (FAILED_COMBO, ALS_COMBO):
        continue
    r = build_results(co["name"], "Loadcombination", co["id"], loading_for_combo(co["id"]))
    loadcombinations[co["name"]] = r
    hinge_moments[co["id"]] = abs(r["_state"]["u"][11] - r["_state"]["u"][15]) * K_HINGE

# The accidental combination: the knee connector is pushed past the end of its
# diagram and fails; the combination is solved again with the knee released.
als_ld = loading_for_combo(ALS_COMBO)
u_el, *_ = solve_static(als_ld, True)
m_als = abs(u_el[11] - u_el[15]) * K_HINGE
m_service = max(hinge_moments.values())
assert m_als > m_service, (m_als, m_service)
CURVE_LAST = float(round((m_service + 0.55 * (m_als - m_service)) / 1000.0) * 1000.0)
CURVE_MID = float(round(0.8 * CURVE_LAST / 1000.0) * 1000.0)
CURVE_POINTS = [[0, 0], [CURVE_MID / K_HINGE, CURVE_MID], [2.5 * CURVE_MID / K_HINGE, CURVE_LAST]]
CURVE_POINTS = [[r5(a), r5(b)] for a, b in CURVE_POINTS]
als = build_results(CO[ALS_COMBO]["name"], "Loadcombination", ALS_COMBO, als_ld, k_hinge=0.0)
als["errors_and_warnings"]["errors"].append({
    "code": "hinge_connector_failed",
    "message": ("A moment-rotation connector failed on member(s) 3. The results are the structure after that "
                "load path is gone; they are only meaningful if it could redistribute, which is the thing to "
                "check here.")})
als["errors_and_warnings"]["warnings"].append({
    "code": "moment_rotation_end_of_range",
    "message": ("Moment-rotation connector(s) past the end of their diagram: hinge 1 on member 3 (end, mz): "
                f"failed at {m_als:.4f} against a tabulated limit of {CURVE_LAST:.4f}. A yielded connector "
                "rotates on at (very nearly) its capping moment and a failed one transmits none, so the reported "
                "deflections there are the structure redistributing \u2014 or, if it cannot, a mechanism.")})
loadcombinations[als["name"]] = als

# ---------------------------------------------------------------------------
# Eigen analyses: mass, modal, buckling
# ---------------------------------------------------------------------------

TRANS = [3, 4, 6, 7, 9, 10]  # ux, uy of nodes 2, 3, 4
ROT = [d for d in FREE if d not in TRANS]


def structural_masses():
    """Lumped translational mass per node id (kg): half of every member at each
    end, a quarter of the slab at each slab node, the nodal masses."""
    m = {n: 0.0 for n in NODES}
    for el in ELEMS.values():
        half = 0.5 * el.mass_per_m * el.length
        m[el.a] += half
        m[el.b] += half
    slab = CONCRETE["density"] * PLATE_T * CANOPY_AREA
    for n in (2, 4, 6, 7):
        m[n] += slab / 4
    for n, mass in NODAL_MASS.items():
        m[n] += mass
    return m


def source_masses(psi=0.3, case_id=2):
    """Mass read off the gravity loads of a load case: |load along gravity| psi / g."""
    f = load_vector(loading_for_case(case_id))
    m = {n: 0.0 for n in NODES}
    for n in FRAME_NODES:
        m[n] += abs(f[dofs_of_node(n)[1]]) * psi / G_ACC
    # The slab's share of the pressure stands at its own nodes in the engine's
    # load vector: half of the canopy load at 2 and 4 (above) is theirs, the
    # other half belongs to 6 and 7.
    p = LC[case_id]["plate"] * CANOPY_AREA
    for n, base in ((6, 2), (7, 4)):
        m[base] -= (p / 4) * psi / G_ACC
        m[n] += (p / 4) * psi / G_ACC
    return m


def eigen_frame(k_full, masses):
    """Modes of the in-plane frame with lumped translational masses; rotations
    condensed out. Returns [(omega2, full SI mode vector)] ascending."""
    kr = [[k_full[i][j] for j in ROT] for i in ROT]
    kt = [[k_full[i][j] for j in TRANS] for i in TRANS]
    ktr = [[k_full[i][j] for j in ROT] for i in TRANS]
    krr_inv = inverse(kr)
    kc = [[kt[i][j] - sum(ktr[i][a] * sum(krr_inv[a][b] * ktr[j][b] for b in range(len(ROT)))
                          for a in range(len(ROT))) for j in range(len(TRANS))] for i in range(len(TRANS))]
    mdiag = []
    for d in TRANS:
        n = d // 3 + 1
        mass = masses[n] + (masses[6] if n == 2 else masses[7] if n == 4 else 0.0)
        mdiag.append(mass)
    s = [[kc[i][j] / math.sqrt(mdiag[i] * mdiag[j]) for j in range(6)] for i in range(6)]
    vals, vecs = jacobi_eigen(s)
    out = []
    for k in sorted(range(6), key=lambda i: vals[i]):
        phi_t = [vecs[i][k] / math.sqrt(mdiag[i]) for i in range(6)]  # mass-normalised
        phi_r = [-sum(krr_inv[a][b] * sum(ktr[j][b] * phi_t[j] for j in range(6)) for b in range(len(ROT)))
                 for a in range(len(ROT))]
        u = [0.0] * NDOF
        for i, d in enumerate(TRANS):
            u[d] = phi_t[i]
        for i, d in enumerate(ROT):
            u[d] = phi_r[i]
        out.append((vals[k], u))
    return out


def node_translations(u):
    """(X, Y) translation of every model node for a frame vector; the slab
    nodes follow their supporting corners."""
    t = {}
    for n in NODES:
        b = n if n <= 5 else (2 if n == 6 else 4)
        t[n] = (u[3 * (b - 1)], u[3 * (b - 1) + 1])
    return t


def normalised(u):
    t = node_translations(u)
    # The largest translation becomes +-1, its sign kept: divide by its magnitude.
    big = max((abs(c) for v in t.values() for c in v), default=0.0)
    scale = 1.0 / big if big > 0 else 1.0
    return [x * scale for x in u]


def mode_map(u):
    out = {}
    for n in sorted(NODES):
        b = n if n <= 5 else (2 if n == 6 else 4)
        rz = u[3 * (b - 1) + 2]
        out[str(n)] = {"dx": r5(u[3 * (b - 1)]), "dy": r5(u[3 * (b - 1) + 1]), "dz": 0, "rx": 0, "ry": 0,
                       "rz": r5(rz), "warp": 0}
    return out


sls_state = loadcombinations[CO[3]["name"]]["_state"]
K_SLS = assemble(sls_state["active"], sls_state["axial"])  # elastic + geometric at the SLS state
MASS = structural_masses()

modal_modes = []
for idx, (lam, phi) in enumerate(eigen_frame(K_SLS, MASS)[:4]):
    lam = max(lam, 0.0)
    omega = math.sqrt(lam)
    f = omega / (2 * math.pi)
    shape = normalised(phi)
    t = node_translations(shape)
    mm = sum(MASS[n] * (t[n][0] ** 2 + t[n][1] ** 2) for n in NODES)
    lx = sum(MASS[n] * t[n][0] for n in NODES)
    ly = sum(MASS[n] * t[n][1] for n in NODES)
    modal_modes.append({
        "mode": idx + 1,
        "eigenvalue": r5(lam, 6),
        "angular_frequency": r5(omega, 6),
        "natural_frequency": r5(f, 6),
        "period": r5(1.0 / f, 6) if f > 0 else None,
        "modal_mass": r5(mm, 6),
        "participation_factors": [r5(lx, 6), r5(ly, 6), 0, 0, 0, 0],
        "effective_mass": [r5(lx * lx / mm, 6), r5(ly * ly / mm, 6), 0, 0, 0, 0],
        "displacements": mode_map(shape),
    })

PRELOAD_WARNINGS = [
    {"code": "preload_plates_ignored",
     "message": ("Geometric stiffness is assembled from members only: 1 plate element(s) contribute no stress "
                 "stiffening, so plate-dominated modes ignore the preload.")},
    {"code": "preload_recovery_elastic_forces",
     "message": ("Member forces and reactions are recovered with the elastic stiffness; the geometric-stiffness "
                 "preload enters through the eigenpairs (frequencies/periods and mode shapes) only.")},
]
modal = {"modes": modal_modes, "warnings": PRELOAD_WARNINGS}

# ---- buckling --------------------------------------------------------------

MEMBER_SETS = [
    {"id": 1, "classification": "Rafter line", "member_ids": [2, 3], "buckling_length_y": 7200,
     "buckling_length_z": 3600, "ltb_length": 3600},
    {"id": 2, "classification": "Columns", "member_ids": [1, 4]},
]
SET_OF = {}
for s_ in MEMBER_SETS:
    for m_ in s_["member_ids"]:
        SET_OF.setdefault(m_, s_["id"])


def classify(samples):
    """The mode classification of the buckling analysis for node samples
    [(position, translation)] with the up axis +Y."""
    up = (0.0, 1.0, 0.0)
    n = len(samples)
    sx = sum(t[0] ** 2 for _, t in samples)
    sy = sum(t[1] ** 2 for _, t in samples)
    sz = sum(t[2] ** 2 for _, t in samples)
    tot = sx + sy + sz
    fr = (sx / tot, sy / tot, sz / tot)
    e = [t[0] ** 2 + t[1] ** 2 + t[2] ** 2 for _, t in samples]
    s2 = sum(x * x for x in e)
    pnf = tot * tot / s2 / n
    k = max(1, min(n, math.ceil(0.01 * n)))
    top = sum(sorted(e, reverse=True)[:k]) / tot
    heights = [p[1] for p, _ in samples]
    order = sorted(range(n), key=lambda i: heights[i])
    span = heights[order[-1]] - heights[order[0]]
    tol = max(0.001 * span, 1e-12)
    levels, start = [], 0
    for i in range(1, n + 1):
        if i == n or heights[order[i]] - heights[order[start]] > tol:
            levels.append(order[start:i])
            start = i

    def rej(v):
        d = vec_dot(v, up)
        return (v[0] - d * up[0], v[1] - d * up[1], v[2] - d * up[2])

    def fit(level):
        c = [sum(samples[i][0][k] for i in level) / len(level) for k in range(3)]
        a = b = 0.0
        for i in level:
            p, t = samples[i]
            tp = rej(t)
            r = rej((p[0] - c[0], p[1] - c[1], p[2] - c[2]))
            w = (up[1] * r[2] - up[2] * r[1], up[2] * r[0] - up[0] * r[2], up[0] * r[1] - up[1] * r[0])
            a += vec_dot(tp, w)
            b += vec_dot(w, w)
        return a, b

    h = sum(sum(x * x for x in rej(t)) for _, t in samples)
    wsum = 0.0
    for lv in levels:
        a, b = fit(lv)
        if b > 0:
            wsum += a * a / b
    twist = min(max(wsum / h, 0.0), 1.0) if h > 0 else 0.0
    twist = 0.0 if twist < 1e-12 else twist  # an in-plane mode has no twist; drop the round-off
    axis = 1 if fr[0] <= fr[1] else 0
    if max(fr[0], fr[1]) <= fr[2]:
        axis = 2

    def sign_changes(vals):
        m = max((abs(v) for v in vals), default=0.0)
        if m <= 0:
            return 0
        cut, prev, cnt = 0.001 * m, None, 0
        for v in vals:
            if abs(v) < cut:
                continue
            if prev is not None and prev * v < 0:
                cnt += 1
            prev = v
        return cnt

    out = {"label": None, "translation_fractions": [r5(x, 6) for x in fr], "twist_fraction": r5(twist, 6),
           "top_node_energy_fraction": r5(top, 6), "participating_node_fraction": r5(pnf, 6)}
    if pnf <= 0.15:
        out["label"] = "local"
    elif twist >= 0.5:
        out["label"] = "torsional"
        prof = []
        for lv in levels:
            a, b = fit(lv)
            prof.append(a / b if b > 0 else 0.0)
        out["harmonic"] = sign_changes(prof) + 1
    elif fr[axis] < 0.6:
        out["label"] = "mixed"
    else:
        out["label"] = ("sway_x", "sway_y", "sway_z")[axis]
        prof = [sum(samples[i][1][axis] for i in lv) / len(lv) for lv in levels]
        if not 1e-6 * math.sqrt(max(e)) > max(abs(v) for v in prof):
            out["harmonic"] = sign_changes(prof) + 1
    ordered = {"label": out["label"]}
    if "harmonic" in out:
        ordered["harmonic"] = out["harmonic"]
    for key in ("translation_fractions", "twist_fraction", "top_node_energy_fraction",
                "participating_node_fraction"):
        ordered[key] = out[key]
    return ordered


def element_quadratic(el, axial, u):
    kg = matmul(transpose(el.transform()), matmul(el.kg_local(axial), el.transform()))
    ue = [u[d] for d in el.dofs]
    return sum(ue[i] * sum(kg[i][j] * ue[j] for j in range(6)) for i in range(6))


def buckling_for(ref_kind, ref_id):
    ld = loading_for_combo(ref_id) if ref_kind == "LoadCombination" else loading_for_case(ref_id)
    _u, ax, active, *_ = solve_static(ld, second_order=False)
    k = reduce(assemble(active))
    kg = reduce(assemble(active, ax, geometric_only=True))
    low = cholesky(k)
    n = len(k)
    linv = inverse(low)
    c = matmul(linv, matmul([[-x for x in row] for row in kg], transpose(linv)))
    c = [[0.5 * (c[i][j] + c[j][i]) for j in range(n)] for i in range(n)]
    vals, vecs = jacobi_eigen(c)
    pairs = []
    for i in range(n):
        if vals[i] > 1e-12:
            y = [vecs[r][i] for r in range(n)]
            x = solve(transpose(low), y)
            pairs.append((1.0 / vals[i], expand(x)))
    pairs.sort(key=lambda p: p[0])
    modes, shapes = [], []
    for lam, phi in pairs:
        if lam <= 1e-9 or len(modes) == 3:
            continue
        shape = normalised(phi)
        quads = {m: abs(element_quadratic(ELEMS[m], ax[m], shape)) for m in ax}
        total = sum(quads.values())
        part = {}
        for m, q in quads.items():
            if m in SET_OF:
                part[SET_OF[m]] = part.get(SET_OF[m], 0.0) + q
        part = {str(s): r5(v / total, 6) for s, v in sorted(part.items())}
        t = node_translations(shape)
        samples = [(pos(nn), (t[nn][0], t[nn][1], 0.0)) for nn in sorted(NODES)]
        modes.append({"mode": len(modes) + 1, "critical_load_factor": r5(lam, 6), "displacements": mode_map(shape),
                      "classification": classify(samples), "participation_by_member_set": part})
        shapes.append((lam, shape, quads, total, part))
    # Effective lengths about the in-plane (principal y) axis.
    max_comp = max(max(-v, 0.0) for v in ax.values())
    threshold = max(1e-4 * max_comp, max(0.5 * 0.001, 1e-6))
    lengths = []
    compressed_single = 0
    for m, el in ELEMS.items():
        entry = {"member_id": m}
        nval = ax.get(m)
        if nval is not None and nval < 0 and abs(nval) >= threshold:
            compressed_single += 1
            for (lam, shape, quads, total, part) in shapes:
                p = part.get(str(SET_OF[m]), 0) if m in SET_OF else 0
                if 0.05 > p or 1e-6 * total > quads[m]:
                    continue
                ell = math.pi * math.sqrt(E * el.iy / (abs(nval) * lam))
                entry["about_y"] = {"effective_length": r5(ell * L_F), "mode": shapes.index(
                    (lam, shape, quads, total, part)) + 1, "critical_load_factor": r5(lam, 6),
                    "axial_force": r5(abs(nval) / F_F)}
                break
        lengths.append(entry)
    warnings = [
        {"code": "buckling_plates_ignored",
         "message": ("Geometric stiffness is assembled from members only: 1 plate element(s) contribute no "
                     "buckling stiffness. \u03b1_cr covers the frame alone and is unconservative if plate "
                     "stability governs.")},
        {"code": "buckling_unrefined_mesh",
         "message": (f"\u03b1_cr was computed with a single element spanning {compressed_single} compressed "
                     "member(s): a buckling half-wave cannot form on one cubic element, which overstates \u03b1_cr "
                     "by about 21 % and is unconservative. Split those members into at least 4 elements for a "
                     "converged value (2 already gets within 1 %). Every other result here is mesh-independent "
                     "for a straight member; this one is not.")},
    ]
    return {
        "reference": {ref_kind: ref_id},
        "modes": modes,
        "warnings": warnings,
        "member_effective_lengths": lengths,
        "linearized_support_stiffness": [{"node_id": 5, "dof": "RZ", "stiffness": K_BASE}],
        "linearized_hinge_stiffness": [{"member_id": 3, "end": "end", "dof": "mz", "stiffness": K_HINGE}],
    }


buckling_runs = [
    {"reference": {"LoadCombination": 1}, "results": buckling_for("LoadCombination", 1)},
    {"reference": {"LoadCombination": 2}, "results": buckling_for("LoadCombination", 2)},
    {"reference": {"LoadCombination": FAILED_COMBO}, "error": BUCKLING_REF_ERROR},
]
buckling = json.loads(json.dumps(buckling_runs[0]["results"]))

# ---------------------------------------------------------------------------
# Seismic analysis
# ---------------------------------------------------------------------------

SPECTRUM_X = {"EurocodeParametric": {"ag": 2.5, "ground_type": "B", "spectrum_type": "TYPE1", "q": 1.5,
                                     "beta": 0.2}}
SPECTRUM_Y = {"DirectParameters": {"ag": 2.25, "s": 1.0, "tb": 0.05, "tc": 0.15, "td": 1.0, "q": 1.0,
                                   "beta": 0.2}}


def sd(spec, t):
    if "EurocodeParametric" in spec:
        p = spec["EurocodeParametric"]
        s, tb, tc, td = 1.2, 0.15, 0.5, 2.0  # type 1, ground type B
        ag, q, beta = p["ag"], p["q"], p["beta"]
    else:
        p = spec["DirectParameters"]
        ag, s, tb, tc, td, q, beta = p["ag"], p["s"], p["tb"], p["tc"], p["td"], p["q"], p["beta"]
    if t <= tb:
        return ag * s * (2.0 / 3.0 + t / tb * (2.5 / q - 2.0 / 3.0))
    if t <= tc:
        return ag * s * 2.5 / q
    if t <= td:
        return max(ag * s * 2.5 / q * tc / t, beta * ag)
    return max(ag * s * 2.5 / q * tc * td / t ** 2, beta * ag)


SEISMIC_MASS = {n: MASS[n] + source_masses()[n] for n in NODES}
seis_pairs = eigen_frame(K_SLS, SEISMIC_MASS)[:4]
DAMPING = 0.05


def cqc_rho(omegas, xi):
    n = len(omegas)
    rho = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(n):
            if i == j:
                rho[i][j] = 1.0
                continue
            r = omegas[i] / max(omegas[j], 1e-12)
            d = (1 - r * r) ** 2 + 4 * xi * xi * r * (1 + r) ** 2
            rho[i][j] = 0.0 if abs(d) < 1e-30 else 8 * xi * xi * (1 + r) * r ** 1.5 / d
    return rho


omegas = [math.sqrt(max(lam, 0.0)) for lam, _ in seis_pairs]
RHO_CQC = cqc_rho(omegas, DAMPING)


def cqc(values):
    s = sum(RHO_CQC[k][l] * values[k] * values[l] for k in range(len(values)) for l in range(len(values)))
    return math.sqrt(max(s, 0.0))


def srss(values):
    return math.sqrt(sum(v * v for v in values))


def displacement_result(name, u):
    """Results of a displacement field with no applied loads (modal or lateral)."""
    oop = ZERO_OOP
    members = {m: member_result(el, u, None, None, None, deflected=False) for m, el in ELEMS.items()}
    for mr in members.values():
        mr.pop("member_displacements", None)
    react = reactions(u, None, None, True, None)
    return {
        "name": name,
        "result_type": {"Loadcombination": 0},
        "displacement_nodes": {str(n): ndisp(node_disp7(u, n, oop)) for n in sorted(NODES)},
        "reaction_nodes": {str(n): {"nodal_forces": nforces(react[n]),
                                    "location": {"X": r5(NODES[n][0]), "Y": r5(NODES[n][1]),
                                                 "Z": r5(NODES[n][2])},
                                    "support_id": SUPPORT_OF[n]} for n in (1, 5)},
        "member_results": {str(m): members[m] for m in sorted(members)},
        "plate_results": {},
        "summary": {"total_displacements": len(NODES), "total_reaction_forces": 2,
                    "total_member_forces": len(MEMBERS), "total_plate_forces": 0},
        "errors_and_warnings": {"errors": [], "warnings": []},
        "solver_diagnostics": {"iterations": None, "solve_time_ms": None, "converged": False,
                               "residual_norm": None, "analysis_method": None},
    }


ND_KEYS = ("dx", "dy", "dz", "rx", "ry", "rz", "warp")
NF_KEYS = ("fx", "fy", "fz", "mx", "my", "mz", "bw")


def comb(records, keys, rule):
    out = {}
    for k in keys:
        vals = [rec[k] for rec in records]
        out[k] = r5(rule(vals))
    return out


def neg_rec(rec):
    return {k: (-v if v != 0 else 0) for k, v in rec.items()}


def env_abs(records):
    return {k: r5(max(abs(rec[k]) for rec in records)) for k in NF_KEYS}


def combine_results(name, results, rule):
    first = results[0]
    out = {"name": name, "result_type": {"Loadcombination": 0}, "displacement_nodes": {}, "reaction_nodes": {},
           "member_results": {}, "plate_results": {}}
    for n in first["displacement_nodes"]:
        out["displacement_nodes"][n] = comb([r["displacement_nodes"][n] for r in results], ND_KEYS, rule)
    for n, rr in first["reaction_nodes"].items():
        out["reaction_nodes"][n] = {
            "nodal_forces": comb([r["reaction_nodes"][n]["nodal_forces"] for r in results], NF_KEYS, rule),
            "location": rr["location"], "support_id": rr["support_id"]}
    for m in first["member_results"]:
        ms = [r["member_results"][m] for r in results]
        c = {}
        for key in ("start_node_forces", "end_node_forces"):
            c[key] = comb([x[key] for x in ms], NF_KEYS, rule)
        lsf = comb([x["local_start_forces"] for x in ms], NF_KEYS, rule)
        lef = comb([x["local_end_forces"] for x in ms], NF_KEYS, rule)
        secs = [{"x_frac": s["x_frac"],
                 "forces": comb([x["section_forces"][i]["forces"] for x in ms], NF_KEYS, rule)}
                for i, s in enumerate(ms[0]["section_forces"])]
        mx = env_abs([c["start_node_forces"], c["end_node_forces"]] + [s["forces"] for s in secs])
        lmx = env_abs([lsf, lef])
        c["maximums"] = mx
        c["minimums"] = neg_rec(mx)
        c["local_start_forces"] = lsf
        c["local_end_forces"] = lef
        c["local_maximums"] = lmx
        c["local_minimums"] = neg_rec(lmx)
        c["local_displacement_start_node"] = comb([x["local_displacement_start_node"] for x in ms], ND_KEYS, rule)
        c["local_displacement_end_node"] = comb([x["local_displacement_end_node"] for x in ms], ND_KEYS, rule)
        c["section_forces"] = secs
        c["internal_force_series"] = ([{"x_frac": 0, "forces": lsf}] + secs + [{"x_frac": 1, "forces": neg_rec(lef)}])
        order = ("start_node_forces", "end_node_forces", "maximums", "minimums", "local_start_forces",
                 "local_end_forces", "local_maximums", "local_minimums", "local_displacement_start_node",
                 "local_displacement_end_node", "section_forces", "internal_force_series")
        out["member_results"][m] = {k: c[k] for k in order}
    out["summary"] = {"total_displacements": len(out["displacement_nodes"]),
                      "total_reaction_forces": len(out["reaction_nodes"]),
                      "total_member_forces": len(out["member_results"]), "total_plate_forces": 0}
    out["errors_and_warnings"] = {"errors": [], "warnings": []}
    out["solver_diagnostics"] = {"iterations": None, "solve_time_ms": None, "converged": False,
                                 "residual_norm": None, "analysis_method": None}
    return out


def strip_raw(res):
    for mr in res["member_results"].values():
        mr.pop("_raw", None)
    return res


DIRECTIONS = [("X", 0, SPECTRUM_X), ("Y", 1, SPECTRUM_Y)]

mrsa_dirs, mrsa_combined_inputs = [], []
for dname, d, spec in DIRECTIONS:
    m_tot = sum(SEISMIC_MASS[n] for n in NODES)
    rows, mode_results, shears = [], [], []
    for k, (lam, phi) in enumerate(seis_pairs):
        omega = math.sqrt(max(lam, 0.0))
        period = 2 * math.pi / omega
        t = node_translations(phi)
        gamma = sum(SEISMIC_MASS[n] * t[n][d] for n in NODES)
        s_d = sd(spec, period)
        u = [gamma * s_d / omega ** 2 * x for x in phi]
        mode_results.append(strip_raw(displacement_result(f"mode {k + 1}", u)))
        shears.append(gamma * gamma * s_d)
        rows.append({"mode": k + 1, "period": r5(period, 6), "spectral_acceleration": r5(s_d, 6),
                     "participation_factor": r5(gamma, 6), "effective_mass": r5(gamma * gamma, 6),
                     "effective_mass_ratio": r5(gamma * gamma / m_tot, 6),
                     "base_shear": r5(gamma * gamma * s_d / F_F)})
    combined = combine_results(f"Seismic MRSA {dname}", mode_results, cqc)
    mrsa_combined_inputs.append(combined)
    mrsa_dirs.append({"direction": dname, "base_shear": r5(cqc(shears) / F_F),
                      "total_seismic_mass": r5(m_tot, 6),
                      "participating_mass_ratio": r5(sum(r_["effective_mass"] for r_ in rows) / m_tot, 6),
                      "modes": rows, "combined": combined})
mrsa = {"per_direction": mrsa_dirs,
        "combined": combine_results("Seismic MRSA combined", mrsa_combined_inputs, srss)}

# Lateral force method: member halves, nodal masses and mass sources lumped at
# the nodes (the slab adds none), forces in proportion to mass times height.
lumped = {n: 0.0 for n in NODES}
for el in ELEMS.values():
    half = 0.5 * el.mass_per_m * el.length
    lumped[el.a] += half
    lumped[el.b] += half
for n, mass in NODAL_MASS.items():
    lumped[n] += mass
for n, mass in source_masses().items():
    lumped[n] += mass
lat_dirs, lat_inputs = [], []
for dname, d, spec in DIRECTIONS:
    best, t1 = -1.0, 0.0
    for lam, phi in seis_pairs:
        t = node_translations(phi)
        g2 = sum(SEISMIC_MASS[n] * t[n][d] for n in NODES) ** 2
        if g2 > best:
            best, t1 = g2, 2 * math.pi / math.sqrt(lam)
    m_tot = sum(lumped.values())
    fb = sd(spec, t1) * m_tot * 1.0  # two height levels only: no 0.85 correction
    heights = {n: NODES[n][1] / 1000.0 for n in NODES}
    s_ = sum(lumped[n] * heights[n] for n in NODES)
    f = [0.0] * NDOF
    for n in FRAME_NODES:
        f[dofs_of_node(n)[d]] = fb * lumped[n] * heights[n] / s_
    kt = reduce(K_SLS)
    u = expand(solve(kt, [f[x] for x in FREE]))
    res = strip_raw(displacement_result(f"Seismic lateral {dname}", u))
    lat_inputs.append(res)
    lat_dirs.append({"direction": dname, "base_shear": r5(fb / F_F), "total_seismic_mass": r5(m_tot, 6),
                     "participating_mass_ratio": 1, "modes": [], "combined": res})
lateral = {"per_direction": lat_dirs, "combined": combine_results("Seismic lateral combined", lat_inputs, srss)}
seismic = {"modal_response_spectrum": mrsa, "lateral_force": lateral, "warnings": PRELOAD_WARNINGS}

# ---------------------------------------------------------------------------
# Unity checks
# ---------------------------------------------------------------------------


def fmt_num(x):
    if x == 0:
        return "0"
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    if 0.001 <= abs(x) < 1e6:
        s = f"{x:.4f}".rstrip("0").rstrip(".")
        return s
    m, e = f"{x:.3e}".split("e")
    return f"{m}e{int(e)}"


def status_of(u, th):
    if math.isnan(u) or u > th[2]:
        return "Red"
    if u <= th[0]:
        return "Green"
    if u <= th[1]:
        return "Yellow"
    return "Orange"


def step(label, formula, substituted, value, unit="", demand=None, capacity=None):
    s = {"label": label, "formula": formula, "substituted": substituted, "value": r5(value, 6), "unit": unit}
    if demand is not None:
        s["demand"] = r5(demand, 6)
    if capacity is not None:
        s["capacity"] = r5(capacity, 6)
    return s


COMBO_RESULTS = {co["id"]: loadcombinations.get(co["name"]) for co in COMBINATIONS}

# UC1: generic axial check of the columns.
UC1_THRESHOLDS = [0.8, 0.95, 1.0]
UC1_TEMPLATE = "N_Ed = {{=N_Ed/1000}} kN against N_pl = {{=N_pl/1000}} kN: UC = {{=Utilization}} (N = {{N}})"


def render(template, trace):
    """Fills a report template from a trace: {{label}} takes the step's
    substituted text, {{=label}} or {{=label/number}} its value. (Only the
    forms this example's template uses.)"""
    text = {s["label"]: s["substituted"] for s in trace}
    vals = {s["label"]: s["value"] for s in trace}
    out, i = "", 0
    while True:
        j = template.find("{{", i)
        if j < 0:
            return out + template[i:]
        k = template.find("}}", j)
        out += template[i:j]
        inner = template[j + 2:k].strip()
        if inner.startswith("="):
            expr = inner[1:].strip()
            name, div = expr.split("/") if "/" in expr else (expr, "1")
            out += fmt_num(vals[name.strip()] / float(div))
        else:
            out += text[inner]
        i = k + 2


def uc1_entity(mid):
    best = None
    el = ELEMS[mid]
    a_si = el.area
    fy = STEEL["yield_stress"] * 1e6
    for coid in (1, 2):
        mr = COMBO_RESULTS[coid]["member_results"][str(mid)]
        series = mr["_raw"]["series"]
        fr = [0, 0.25, 0.5, 0.75, 1]
        k = max(range(5), key=lambda i: abs(series[i][0]))
        n_si = series[k][0]
        n_pl = a_si * fy
        u = abs(n_si) / n_pl
        trace = [
            step("N", "max |N| along member", f"{fmt_num(n_si / F_F)} kN", n_si / F_F, "kN"),
            step("A", "section A", f"{fmt_num(a_si * 1e6)} mm\u00b2", a_si * 1e6, "mm\u00b2"),
            step("fy", "fy", f"{fmt_num(fy / 1e6)} MPa", fy / 1e6, "MPa"),
            step("N_Ed", "abs(N)", fmt_num(abs(n_si)), abs(n_si)),
            step("N_pl", "A * fy", fmt_num(n_pl), n_pl),
            step("Demand", "N_Ed", fmt_num(abs(n_si)), abs(n_si)),
            step("Capacity", "N_pl", fmt_num(n_pl), n_pl),
            step("Utilization", "Demand / Capacity", f"{fmt_num(abs(n_si))} / {fmt_num(n_pl)}", u, "",
                 abs(n_si), n_pl),
        ]
        cand = {"entity": {"type": "Member", "member_id": mid}, "utilization": r5(u, 6),
                "status": status_of(u, UC1_THRESHOLDS), "demand": r5(abs(n_si), 6), "capacity": r5(n_pl, 6),
                "governing_combination_id": coid, "location_x_frac": fr[k], "trace": trace}
        if best is None or cand["utilization"] > best["utilization"]:
            best = cand
    best["rendered_report"] = render(UC1_TEMPLATE, best["trace"])
    return best


def governing_of(entries):
    g = None
    for e in entries:
        if g is None or not (g["utilization"] >= e["utilization"]):
            g = e
    return json.loads(json.dumps(g))


uc1_entries = [uc1_entity(1), uc1_entity(4)]
uc1 = {"check_id": "UC1", "name": "Column axial resistance", "limit_state": "ULS", "per_entity": uc1_entries,
       "governing": governing_of(uc1_entries), "status": "Indeterminate",
       "max_utilization": governing_of(uc1_entries)["utilization"], "unsolved_combination_ids": [FAILED_COMBO]}

# UC2: steel member check of the rafter line (member set 1).
UC2_THRESHOLDS = [0.4, 0.6, 0.9]


def chi_of(lam, alpha):
    phi = 0.5 * (1 + alpha * (lam - 0.2) + lam * lam)
    return min(1.0, 1.0 / (phi + math.sqrt(max(phi * phi - lam * lam, 0.0))))


def ec3_member(mid, coid):
    s = SEC[2]
    mr = COMBO_RESULTS[coid]["member_results"][str(mid)]
    series = mr["_raw"]["series"]
    # Start forces, and so the series, show compression as a positive fx.
    n_ed = max((abs(f[0]) for f in series))
    compressed = max(f[0] for f in series) > 0
    my_ed = max(abs(f[4]) for f in series)
    vz_ed = max(abs(f[2]) for f in series)
    fy = 355e6
    a = s["area"] * 1e-6
    wy = s["wpl_y"] * 1e-9
    iy, iz, j, iw = s["i_y"] * 1e-12, s["i_z"] * 1e-12, s["j"] * 1e-12, s["i_w"] * 1e-18
    avz = s["a_sy"] * 1e-6
    n_rd = a * fy
    m_rd = wy * fy
    v_rd = avz * fy / math.sqrt(3)
    steps, notes = [], []
    u1 = n_ed / n_rd
    steps.append(("Axial (6.2.3/4)", "N_Ed / (A\u00b7fy/\u03b3M0)",
                  f"{fmt_num(n_ed / F_F)} / ({fmt_num(s['area'])} \u00b7 {fmt_num(355)} / {fmt_num(1.0)})", u1,
                  "kN", n_ed / F_F, n_rd / F_F))
    u2 = my_ed / m_rd
    steps.append(("Bending y (6.2.5)", "My_Ed / (Wy\u00b7fy/\u03b3M0)",
                  f"{fmt_num(my_ed)} kN\u00b7mm / {fmt_num(m_rd)} kN\u00b7mm", u2, "kN\u00b7mm", my_ed, m_rd))
    u3 = vz_ed / v_rd
    steps.append(("Shear z (6.2.6)", "Vz_Ed / (Avz\u00b7(fy/\u221a3)/\u03b3M0)",
                  f"{fmt_num(vz_ed / F_F)} kN / {fmt_num(v_rd / F_F)} kN", u3, "kN", vz_ed / F_F, v_rd / F_F))
    u4 = (u1 + u2) + 0.0
    steps.append(("Combined N+M (6.2.1)", "N/N_Rd + My/Mcy_Rd + Mz/Mcz_Rd",
                  f"{fmt_num(u1)} + {fmt_num(u2)} + {fmt_num(0.0)}", u4, "", None, None))
    lcy, lcz, llt = 7.2, 3.6, 3.6
    ncr_y = math.pi ** 2 * E * iy / lcy ** 2
    ncr_z = math.pi ** 2 * E * iz / lcz ** 2
    chi_y = chi_of(math.sqrt(a * fy / ncr_y), 0.21)
    chi_z = chi_of(math.sqrt(a * fy / ncr_z), 0.34)
    chi = min(chi_y, chi_z)
    nb_rd = chi * a * fy
    u5 = n_ed / nb_rd if compressed else 0.0
    if compressed:
        steps.append(("Flexural buckling (6.3.1)", "N_Ed / (\u03c7\u00b7A\u00b7fy/\u03b3M1)",
                      f"{fmt_num(n_ed / F_F)} kN / {fmt_num(nb_rd / F_F)} kN  (\u03c7={fmt_num(chi)}, "
                      f"N_cr,y={fmt_num(ncr_y / F_F)} kN, N_cr,z={fmt_num(ncr_z / F_F)} kN)", u5, "kN",
                      n_ed / F_F, nb_rd / F_F))
    c1 = 1.77
    mcr = c1 * math.pi ** 2 * E * iz / llt ** 2 * math.sqrt(iw / iz + llt ** 2 * G_MOD * j / (math.pi ** 2 * E * iz))
    lam_lt = math.sqrt(wy * fy / mcr)
    chi_lt = chi_of(lam_lt, 0.34)
    mb_rd = chi_lt * wy * fy
    u6 = my_ed / mb_rd
    steps.append(("LTB (6.3.2)", "Mmaj_Ed / (\u03c7LT\u00b7Wmaj\u00b7fy/\u03b3M1)",
                  f"{fmt_num(my_ed)} kN\u00b7mm / {fmt_num(mb_rd)} kN\u00b7mm  (\u03c7LT={fmt_num(chi_lt)}, "
                  f"Mcr={fmt_num(mcr)} kN\u00b7mm)", u6, "kN\u00b7mm", my_ed, mb_rd))
    lam_y = math.sqrt(a * fy / ncr_y)
    lam_z = math.sqrt(a * fy / ncr_z)
    ny = n_ed / (chi_y * a * fy)
    nz = n_ed / (chi_z * a * fy)
    cmy, cmz, cmlt = 0.9, 0.9, 0.6
    kyy = min(cmy * (1 + (lam_y - 0.2) * ny), cmy * (1 + 0.8 * ny))
    kzz = min(cmz * (1 + (2 * lam_z - 0.6) * nz), cmz * (1 + 1.4 * nz))
    kyz = 0.6 * kzz
    kzy = max(1 - 0.1 * lam_z * nz / (cmlt - 0.25), 1 - 0.1 * nz / (cmlt - 0.25))
    m_maj = my_ed / mb_rd
    e61 = ny + kyy * m_maj + kyz * 0.0
    e62 = nz + kzy * m_maj + kzz * 0.0
    u7 = max(e61, e62)
    steps.append(("Buckling interaction (6.3.3)",
                  "max over eq. 6.61/6.62: N/(\u03c7\u00b7N_Rk/\u03b3M1) + kyy\u00b7Mmaj/Mb_Rd + kyz\u00b7Mmin/Mc_Rd",
                  f"max({fmt_num(ny)} + {fmt_num(kyy)}\u00b7{fmt_num(m_maj)} + {fmt_num(kyz)}\u00b7{fmt_num(0)}, "
                  f"{fmt_num(nz)} + {fmt_num(kzy)}\u00b7{fmt_num(m_maj)} + {fmt_num(kzz)}\u00b7{fmt_num(0)})",
                  u7, "", None, None))
    notes.append(f"\u00a76.3.3 Method 2 (Annex B, Table B.2): Cmy = {fmt_num(cmy)}, Cmz = {fmt_num(cmz)}, "
                 f"CmLT = {fmt_num(cmlt)}, kyy = {fmt_num(kyy)}, kyz = {fmt_num(kyz)}, kzy = {fmt_num(kzy)}, "
                 f"kzz = {fmt_num(kzz)}.")
    gov = max(range(len(steps)), key=lambda i: (steps[i][3], -i))
    trace = [step(lbl, frm, sub, val, unit, dem, cap) for (lbl, frm, sub, val, unit, dem, cap) in steps]
    g = steps[gov]
    trace.append(step("Governing", g[0], f"UC = {fmt_num(g[3])}", g[3], g[4], g[5], g[6]))
    return g[3], trace, notes


def uc2_entity():
    best = None
    for coid in (1, 2):
        member_best = None
        for mid in (2, 3):
            u, trace, notes = ec3_member(mid, coid)
            if member_best is None or u > member_best[0]:
                member_best = (u, trace, notes)
        u, trace, notes = member_best
        cand = {"entity": {"type": "MemberSet", "memberset_id": 1}, "utilization": r5(u, 6),
                "status": status_of(u, UC2_THRESHOLDS), "demand": r5(u, 6), "capacity": 1,
                "governing_combination_id": coid, "trace": trace, "message": "; ".join(notes)}
        if best is None or cand["utilization"] > best["utilization"]:
            best = cand
    return best


uc2_entries = [uc2_entity()]
uc2 = {"check_id": "UC2", "name": "Rafter steel member check", "limit_state": "ULS", "per_entity": uc2_entries,
       "governing": governing_of(uc2_entries), "status": uc2_entries[0]["status"],
       "max_utilization": uc2_entries[0]["utilization"], "unsolved_combination_ids": []}

# UC3: generic stress check of the canopy slab.
UC3_THRESHOLDS = [0.8, 0.95, 1.0]
F_CTM = 2.9e6


def uc3_entity():
    best = None
    for coid in (1, 2, 3):
        ld = COMBO_RESULTS[coid]["_state"]["ld"]
        sig = plate_stress_von_mises(ld)
        u = sig / F_CTM
        trace = [
            step("sigma", "plate stress VonMises", f"{fmt_num(sig / 1e6)} MPa", sig / 1e6, "MPa"),
            step("f_ctm", "constant 2.900e6", f"{fmt_num(F_CTM / 1e6)} MPa", F_CTM / 1e6, "MPa"),
            step("Demand", "sigma", f"{fmt_num(sig / 1e6)} MPa", sig / 1e6),
            step("Capacity", "f_ctm", f"{fmt_num(F_CTM / 1e6)} MPa", F_CTM / 1e6),
            step("Utilization", "Demand / Capacity", f"{fmt_num(sig / 1e6)} / {fmt_num(F_CTM / 1e6)}", u, "",
                 sig / 1e6, F_CTM / 1e6),
        ]
        cand = {"entity": {"type": "PlateElement", "plate_element_id": 1}, "utilization": r5(u, 6),
                "status": status_of(u, UC3_THRESHOLDS), "demand": r5(sig / 1e6, 6),
                "capacity": r5(F_CTM / 1e6, 6), "governing_combination_id": coid, "trace": trace}
        if best is None or cand["utilization"] > best["utilization"]:
            best = cand
    return best


uc3_entries = [uc3_entity()]
uc3 = {"check_id": "UC3", "name": "Canopy slab flexural tension", "per_entity": uc3_entries,
       "governing": governing_of(uc3_entries), "status": uc3_entries[0]["status"],
       "max_utilization": uc3_entries[0]["utilization"], "unsolved_combination_ids": []}

unity_check_results = [uc1, uc2, uc3]

# ---- the HTML page ---------------------------------------------------------

COLORS = {"Green": "#22c55e", "Yellow": "#eab308", "Orange": "#f59e0b", "Red": "#ef4444",
          "Indeterminate": "#64748b"}
LABELS = {"Green": "OK", "Yellow": "Watch", "Orange": "High", "Red": "FAIL", "Indeterminate": "NOT SOLVED"}
STYLE = ("body{font-family:system-ui,Arial,sans-serif;margin:24px;color:#111;}h1{font-size:20px;}"
         "h2{font-size:16px;margin-top:28px;border-bottom:1px solid #ddd;padding-bottom:4px;}"
         "table{border-collapse:collapse;width:100%;margin:8px 0;font-size:13px;}"
         "th,td{border:1px solid #ddd;padding:4px 8px;text-align:left;}th{background:#f3f4f6;}"
         ".pill{display:inline-block;padding:1px 8px;border-radius:10px;color:#fff;font-size:12px;}"
         ".calc{font-family:ui-monospace,Consolas,monospace;font-size:12px;background:#f9fafb;"
         "border-left:3px solid #d1d5db;padding:6px 10px;margin:4px 0;}"
         ".report{border:1px solid #e5e7eb;border-left:3px solid #3b82f6;background:#f8fafc;padding:8px 12px;"
         "margin:8px 0;border-radius:4px;}.muted{color:#6b7280;}")
GENERAL = {"project_name": "Portal frame with canopy", "author": "Keld engineering", "version": "1.0"}


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def entity_label(e):
    return {"Member": "Member {}", "MemberSet": "Set {}", "PlateElement": "Plate {}",
            "PlateSurface": "Surface {}"}[e["type"]].format(
        e.get("member_id", e.get("memberset_id", e.get("plate_element_id", e.get("plate_surface_id")))))


def report_html(results):
    entries = [e for r in results for e in r["per_entity"]]
    worst = 0.0
    for e in entries:
        if e["utilization"] > worst:
            worst = e["utilization"]
    counts = {s: sum(1 for e in entries if e["status"] == s) for s in COLORS}
    unsolved = counts["Indeterminate"] + sum(1 for r in results if r["unsolved_combination_ids"])
    gi = GENERAL
    h = ['<!doctype html><html><head><meta charset="utf-8"><title>KELD Unity Check Report</title>',
         f"<style>{STYLE}</style></head><body>",
         f"<h1>Unity Check Report \u2014 {esc(gi['project_name'])}</h1><p class=\"muted\">{esc(gi['project_name'])}"
         f" \u00b7 {esc(gi['author'])} \u00b7 v{esc(gi['version'])}</p>",
         "<h2>Summary</h2>",
         f"<p>Worst utilization: <b>{fmt_num(worst)}</b>. Results: "
         + " ".join(f'<span class="pill" style="background:{COLORS[s]}">{counts[s]} {LABELS[s]}</span>'
                    for s in ("Green", "Yellow", "Orange", "Red")) + "</p>"]
    if unsolved > 0:
        h.append(f'<p class="pill" style="background:{COLORS["Indeterminate"]}">{unsolved} check(s) could not be '
                 "fully evaluated: one or more load combinations did not solve. Utilizations shown are lower "
                 "bounds, not verdicts.</p>")
    for r in results:
        h.append(f"<h2>{esc(r['name'])} <span class=\"muted\">({esc(r['check_id'])})</span></h2>")
        h.append("<table><tr><th>Entity</th><th>Utilization</th><th>Status</th><th>Gov. combo</th>"
                 "<th>Location</th></tr>")
        rows = sorted(r["per_entity"], key=lambda e: -e["utilization"])
        for e in rows:
            combo = f"CO {e['governing_combination_id']}" if "governing_combination_id" in e else "\u2014"
            loc = f"x/L={fmt_num(e['location_x_frac'])}" if "location_x_frac" in e else "\u2014"
            h.append(f"<tr><td>{entity_label(e['entity'])}</td><td>{fmt_num(e['utilization'])}</td>"
                     f'<td><span class="pill" style="background:{COLORS[e["status"]]}">{LABELS[e["status"]]}</span>'
                     f"</td><td>{combo}</td><td>{loc}</td></tr>")
        h.append("</table>")
        gov = r.get("governing")
        for e in rows:
            if not (e["status"] in ("Orange", "Red") or (gov is not None and e["utilization"] == gov["utilization"])):
                continue
            if e.get("rendered_report"):
                h.append(f'<div class="report">{e["rendered_report"]}</div>')
            if e["trace"]:
                h.append(f'<p class="muted">{entity_label(e["entity"])} \u2014 hand calculation:</p>')
                for s in e["trace"]:
                    unit = f" {esc(s['unit'])}" if s["unit"] else ""
                    h.append(f'<div class="calc"><b>{esc(s["label"])}</b>: {esc(s["formula"])} = '
                             f"{esc(s['substituted'])} = <b>{fmt_num(s['value'])}{unit}</b></div>")
                if "message" in e:
                    h.append(f'<p class="muted">Note: {esc(e["message"])}</p>')
    h.append("</body></html>")
    return "".join(h)


REPORT = report_html(unity_check_results)

# ---------------------------------------------------------------------------
# Result selections
# ---------------------------------------------------------------------------

RESULT_REQUESTS = [
    {"block": "reactions"},
    {"block": "local_end_forces", "members": [{"type": "MemberClassification", "value": "Column"}],
     "limit_state": "ULS", "components": ["fx", "fz", "my"], "end": "start"},
    {"block": "node_displacements", "nodes": {"type": "Nodes", "ids": [3, 4]}, "load_combination_ids": [3],
     "components": ["dx", "dy"]},
]


def selection(request, block, group, fields, comps, sets, ids, getter):
    values = []
    for res in sets:
        for i in ids:
            for fld in fields:
                rec = getter(res, i, fld)
                values.extend(rec[c] for c in comps)
    return {"request": request, "block": block, "group": group, "fields": fields, "components": comps,
            "result_sets": [r["name"] for r in sets], "ids": ids, "values": values}


lc_sorted = [loadcases[k] for k in sorted(loadcases)]
co_sorted = [loadcombinations[k] for k in sorted(loadcombinations)]
react_get = lambda res, i, f: res["reaction_nodes"][str(i)]["nodal_forces"]  # noqa: E731
selections = [
    selection(0, "reactions", "loadcases", ["nodal_forces"], list(NF_KEYS), lc_sorted, [1, 5], react_get),
    selection(0, "reactions", "loadcombinations", ["nodal_forces"], list(NF_KEYS), co_sorted, [1, 5], react_get),
    selection(1, "local_end_forces", "loadcombinations", ["local_start_forces"], ["fx", "fz", "my"],
              [r for r in co_sorted if CO[r["result_type"]["Loadcombination"]]["limit_state"] == "ULS"], [1, 4],
              lambda res, i, f: res["member_results"][str(i)][f]),
    selection(2, "node_displacements", "loadcombinations", ["displacement"], ["dx", "dy"],
              [r for r in co_sorted if r["result_type"]["Loadcombination"] == 3], [3, 4],
              lambda res, i, f: res["displacement_nodes"][str(i)]),
]

# ---------------------------------------------------------------------------
# The document
# ---------------------------------------------------------------------------

for res in list(loadcases.values()) + list(loadcombinations.values()):
    res.pop("_state", None)
    strip_raw(res)

model = {
    "nodes": [dict({"id": n, "X": r5(NODES[n][0]), "Y": r5(NODES[n][1]), "Z": r5(NODES[n][2])},
                   **({"nodal_support": SUPPORT_OF[n]} if n in SUPPORT_OF else {})) for n in sorted(NODES)],
    "members": [],
    "member_sets": MEMBER_SETS,
    "materials": [STEEL, CONCRETE],
    "sections": SECTIONS,
    "nodal_supports": [
        {"id": 1, "classification": "Fixed base"},
        {"id": 2, "classification": "Base with rotational spring", "RY": {"condition_type": "Free"},
         "RZ": {"condition_type": "Spring", "stiffness": K_BASE}},
    ],
    "nodal_masses": [{"node": n, "mass": m} for n, m in NODAL_MASS.items()],
    "member_hinges": [
        {"id": 1, "hinge_type": "Semi-rigid", "rotational_release_mz": K_HINGE,
         "moment_rotation_mz": {"points": CURVE_POINTS, "end": "Failure"}},
    ],
    "plate_elements": [
        {"id": 1, "node_ids": [2, 4, 7, 6], "material": 2, "thickness": 150, "theory": "Mindlin"},
    ],
}
for m in sorted(MEMBERS):
    a, b, sid, mtype, cls = MEMBERS[m]
    rec = {"id": m, "start_node_id": a, "end_node_id": b, "section": sid, "rotation_angle": 0, "weight": 0,
           "member_type": mtype, "classification": cls}
    if m == HINGED_MEMBER:
        rec["end_hinge"] = 1
    model["members"].append(rec)

analysis = {
    "options": {
        "solve_loadcases": True, "tolerance": 0.0001, "max_iterations": 50, "dimensionality": "3D",
        "order": "NONLINEAR", "rigid_strategy": "LinearMpc", "nonlinear_method": "P_DELTA",
        "enable_self_weight": True, "self_weight_load_case_id": SELF_WEIGHT_CASE, "include_report_html": True,
        "render_unity_reports": True, "include_member_deflected_shape": True, "result_requests": RESULT_REQUESTS,
    },
    "load_cases": [],
    "load_combinations": [],
    "unity_checks": [
        {"id": "UC1", "name": "Column axial resistance",
         "description": "Squash load of the columns against the largest axial force along them.",
         "applies_to": {"type": "MemberClassification", "value": "Column"}, "limit_state": "ULS",
         "thresholds": UC1_THRESHOLDS,
         "spec": {"Generic": {"variables": [
             {"name": "N", "source": {"Quantity": {"MemberForce": {"component": "N"}}}},
             {"name": "A", "source": {"Quantity": {"Section": {"property": "Area"}}}},
             {"name": "fy", "source": {"Quantity": {"Material": {"property": "Fy"}}}},
             {"name": "N_Ed", "source": {"Expression": "abs(N)"}},
             {"name": "N_pl", "source": {"Expression": "A * fy"}}],
             "demand": "N_Ed", "capacity": "N_pl"}},
         "report_template": UC1_TEMPLATE},
        {"id": "UC2", "name": "Rafter steel member check", "applies_to": {"type": "MemberSets", "ids": [1]},
         "limit_state": "ULS", "load_combination_ids": [1, 2], "thresholds": UC2_THRESHOLDS,
         "spec": {"Ec3Steel": {"gamma_m0": 1.0, "gamma_m1": 1.0, "c1": 1.77, "interaction_method": "AnnexB"}}},
        {"id": "UC3", "name": "Canopy slab flexural tension", "applies_to": {"type": "PlateElements", "ids": [1]},
         "load_combination_ids": [1, 2, 3], "thresholds": UC3_THRESHOLDS,
         "spec": {"Generic": {"variables": [
             {"name": "sigma", "source": {"Quantity": {"PlateStress": {"measure": "VonMises"}}}},
             {"name": "f_ctm", "source": {"Quantity": {"DimensionedConstant": {"value": F_CTM,
                                                                              "dimension": "Stress"}}}}],
             "demand": "sigma", "capacity": "f_ctm"}}},
    ],
    "modal": {"num_modes": 4, "mass_formulation": "LUMPED", "stiffness_reference": {"LoadCombination": 3},
              "include_geometric_stiffness": True},
    "buckling": {"num_modes": 3, "references": [{"LoadCombination": 1}, {"LoadCombination": 2},
                                                {"LoadCombination": FAILED_COMBO}],
                 "member_effective_lengths": True},
    "seismic": {"method": "BOTH", "num_modes": 4, "mass_formulation": "LUMPED", "include_structural_mass": True,
                "mass_sources": [{"load_case_id": 2, "psi": 0.3}], "spectrum_x": SPECTRUM_X,
                "spectrum_y": SPECTRUM_Y, "directions": ["X", "Y"], "modal_combination": "CQC",
                "damping": DAMPING, "directional_combination": "SRSS",
                "stiffness_reference": {"LoadCombination": 3}, "include_geometric_stiffness": True},
}
for c in LOAD_CASES:
    rec = {"id": c["id"], "name": c["name"]}
    if c["nodal"]:
        rec["nodal_loads"] = [{"id": lid, "node": n, "magnitude": mag, "direction": list(d), "load_type": "force"}
                              for (lid, n, mag, d) in c["nodal"]]
    if c["line"]:
        rec["distributed_loads"] = [{"id": i + 1, "member": m, "magnitude": mag, "direction": list(d),
                                     "start_frac": 0, "end_frac": 1, "end_magnitude": mag}
                                    for i, (m, mag, d) in enumerate(c["line"])]
    if c["id"] == FAILED_CASE:
        rec["distributed_loads"] = [{"id": 1, "member": 3, "magnitude": 0.0062, "direction": [0, -1, 0],
                                     "start_frac": 0, "end_frac": 1, "end_magnitude": 0.0018}]
    if c["plate"]:
        rec["plate_pressures"] = [{"id": 1, "target": {"kind": "Element", "plate_element_id": 1},
                                   "magnitude": c["plate"], "direction": [0, -1, 0]}]
    analysis["load_cases"].append(rec)
for co in COMBINATIONS:
    analysis["load_combinations"].append({
        "id": co["id"], "name": co["name"],
        "load_case_factors": [{"load_case_id": cid, "factor": f} for cid, f in co["factors"]],
        "situation": co["situation"], "check": co["check"], "limit_state": co["limit_state"]})

results = {
    "engine_version": "0.2.70",
    "loadcases": {k: loadcases[k] for k in sorted(loadcases)},
    "loadcombinations": {k: loadcombinations[k] for k in sorted(loadcombinations)},
    "solve_failures": [{"combination_id": FAILED_COMBO, "name": CO[FAILED_COMBO]["name"], "error": CO_ERROR}],
    "load_case_failures": [{"load_case_id": FAILED_CASE, "name": LC[FAILED_CASE]["name"], "error": LC_ERROR}],
    "unity_check_results": unity_check_results,
    "report_html": REPORT,
    "modal": modal,
    "buckling": buckling,
    "buckling_runs": buckling_runs,
    "seismic": seismic,
    "selections": selections,
}

document = {
    "schema_version": 3,
    "settings": {
        "general_info": GENERAL,
        "unit_settings": {"system": "metric", "lengthUnit": "mm", "forceUnit": "kN", "densityUnit": "kg/m3",
                          "pressureUnit": "MPa"},
    },
    "model": model,
    "analysis": analysis,
    "results": results,
}

# ---------------------------------------------------------------------------
# Writing: indented, small containers kept on one line
# ---------------------------------------------------------------------------


WIDTH = 118


def flat(value):
    return json.dumps(value, ensure_ascii=False, separators=(", ", ": "))


def dump(value, col=0, indent=0):
    """JSON text of `value` starting at column `col`, with two-space
    indentation below `indent`. What fits on the line stays on it. A list of
    records that does not fit gets one record per line; any other container
    whose members each fit is wrapped onto continuation lines one column
    inside its bracket; the rest is laid out one member per line."""
    text = flat(value)
    if col + len(text) <= WIDTH or not isinstance(value, (dict, list)) or not value:
        return text
    is_dict = isinstance(value, dict)
    open_, close = ("{", "}") if is_dict else ("[", "]")
    parts = [f"{flat(k)}: {flat(v)}" for k, v in value.items()] if is_dict else [flat(v) for v in value]
    records = not is_dict and all(isinstance(v, (dict, list)) for v in value)
    if not records and all(col + 1 + len(p) + 1 <= WIDTH for p in parts):
        lines, line = [], open_
        for i, p in enumerate(parts):
            piece = p + ("," if i + 1 < len(parts) else close)
            start = col if not lines else 0
            if line != open_ and start + len(line) + 1 + len(piece) > WIDTH:
                lines.append(line)
                line = " " * (col + 1) + piece
            else:
                line = line + ("" if line == open_ else " ") + piece
        lines.append(line)
        return "\n".join(lines)
    inner = indent + 2
    pad = " " * inner
    if is_dict:
        items = []
        for k, v in value.items():
            head = f"{pad}{flat(k)}: "
            items.append(head + dump(v, len(head), inner))
    else:
        items = [pad + dump(v, inner, inner) for v in value]
    return open_ + "\n" + ",\n".join(items) + "\n" + " " * indent + close


OUT.write_text(dump(document) + "\n", encoding="utf-8")
print(f"wrote {OUT} ({OUT.stat().st_size} bytes)")
