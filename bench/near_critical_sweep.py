#!/usr/bin/python3
"""Sweep random small frames through P-delta near their critical load.

Usage:
    near_critical_sweep.py [--frames N] [--seed S] [--jobs J] [--out FILE]
                           [--seeds LIST | --documents FILE...] [--levels LIST]
                           [--timeout T] [--verbose] [--module-dir DIR]
    near_critical_sweep.py --write-frame SEED FILE

Each frame is a random small steel frame built from its own seed (frame i
of a run takes seed S + i, and the same seed always gives the same
document): planar or 3-D, 1-3 storeys of 1-3 bays, columns split into
several members, beams with pinned ends about one or both bending axes,
bases fixed, pinned or on springs, `Rigid` links (a chain through a floor,
a bracket node hung on a link, joint zones between columns and beams),
`end_offset`s (joint zones, eccentric beams), an occasional truss brace,
either `rigid_strategy`, metres or millimetres. It has a vertical load case
G, a lateral one W and a combination PX of the two.

For each frame a linear buckling analysis with PX as its reference gives
the lowest positive critical load factor alpha; then PX is solved to
P-delta (`order` Nonlinear, `nonlinear_method` P_DELTA) with its factors
scaled to each level times alpha (0.90, 0.97 and 1.05 by default). Every
solve runs in a child process of its own and is stopped after --timeout
seconds. Each P-delta solve ends as one of

    converged      a result without errors, `converged` true, finite numbers
    instability    the error `second_order_instability`
    step_failure   no result, the failure text names "max substepping"
    singular       the error `singular_model`
    unconverged    a result without errors but with `converged` false
                   (its warnings say why, e.g. a residual floor)
    other          any other error, failure or exception
    timeout        the child did not finish in time

and "converged" above 1.0 times alpha is counted as "past critical". The
engine should end every solve converged or with `second_order_instability`
and none converged past critical; every other outcome is non-conforming
and its seed is listed. A frame whose buckling analysis fails or finds no
positive factor is skipped and counted.

--out FILE writes the non-conforming P-delta documents (PX already scaled)
as one JSON list of {"seed", "level", "outcome", "message", "document"};
--write-frame SEED FILE writes the unscaled document of one frame (with
its buckling settings) for study.

The module is taken from --module-dir, else KELD_MODULE_DIR, else
build/python beside this folder. A measuring tool, not a test.
"""

import argparse
import copy
import json
import math
import os
import random
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_MODULE_DIR = os.path.join(os.path.dirname(HERE), "build", "python")
DEFAULT_LEVELS = (0.90, 0.97, 1.05)
OUTCOMES = ("converged", "instability", "step_failure", "singular", "unconverged", "other",
            "timeout")
PX_NAME = "PX"

# ---------------------------------------------------------------------------
# Frame generation (SI: m, N, Pa, converted to mm at the end where chosen)
# ---------------------------------------------------------------------------

E_STEEL = 210e9
G_STEEL = 81e9

# name, area, i_y (strong), i_z (weak), j
COLUMN_SECTIONS = [
    ("HEB 200", 7.808e-3, 5.696e-5, 2.003e-5, 5.959e-7),
    ("HEB 240", 1.060e-2, 1.126e-4, 3.923e-5, 1.027e-6),
    ("HEB 300", 1.491e-2, 2.517e-4, 8.563e-5, 1.850e-6),
    ("IPE 300", 5.381e-3, 8.356e-5, 6.038e-6, 2.012e-7),
]
BEAM_SECTIONS = [
    ("IPE 300", 5.381e-3, 8.356e-5, 6.038e-6, 2.012e-7),
    ("IPE 360", 7.273e-3, 1.627e-4, 1.043e-5, 3.732e-7),
    ("IPE 400", 8.446e-3, 2.313e-4, 1.318e-5, 5.108e-7),
]
BRACE_SECTION = ("CHS 114.3x5", 1.717e-3, 2.570e-6, 2.570e-6, 5.140e-6)


def _free():
    return {"condition_type": "Free"}


def _spring(k):
    return {"condition_type": "Spring", "stiffness": k}


class Frame:
    """Accumulates the records of one document."""

    def __init__(self):
        self.nodes = []      # [x, y, z, support id or None]
        self.members = []
        self.sections = []
        self.supports = []
        self.hinges = []
        self._support_keys = {}

    def node(self, x, y, z, support=None):
        self.nodes.append([x, y, z, support])
        return len(self.nodes)

    def section(self, props):
        name, area, iy, iz, j = props
        for s in self.sections:
            if s["name"] == name:
                return s["id"]
        sid = len(self.sections) + 1
        self.sections.append({"id": sid, "name": name, "material": 1, "area": area,
                              "i_y": iy, "i_z": iz, "j": j})
        return sid

    def support(self, key, record):
        """One support record per distinct condition set."""
        if key not in self._support_keys:
            record = dict(record)
            record["id"] = len(self.supports) + 1
            self.supports.append(record)
            self._support_keys[key] = record["id"]
        return self._support_keys[key]

    def hinge(self, release_y, release_z):
        key = ("hinge", release_y, release_z)
        if key not in self._support_keys:
            h = {"id": len(self.hinges) + 1,
                 "hinge_type": "Pinned " + ("y" if release_y else "") + ("z" if release_z else "")}
            if release_y:
                h["rotational_release_my"] = 0.0
            if release_z:
                h["rotational_release_mz"] = 0.0
            self.hinges.append(h)
            self._support_keys[key] = h["id"]
        return self._support_keys[key]

    def member(self, a, b, kind="Normal", section=None, angle=0.0, **extra):
        m = {"id": len(self.members) + 1, "start_node_id": a, "end_node_id": b,
             "rotation_angle": angle, "weight": 0, "member_type": kind}
        if section is not None:
            m["section"] = section
        m.update(extra)
        self.members.append(m)
        return m["id"]


def build_frame(seed):
    """The document of frame `seed` (unscaled PX, buckling settings set) and
    a short description of what it holds."""
    rng = random.Random(seed)
    f = Frame()
    planar = rng.random() < 0.45
    storeys = rng.randint(1, 3)
    nx = rng.randint(1, 3)
    nz = 0 if planar else rng.randint(1, 2)
    segments = rng.randint(2, 4)
    widths_x = [rng.choice([4.0, 5.0, 6.0]) for _ in range(nx)]
    widths_z = [rng.choice([4.0, 5.0]) for _ in range(nz)]
    heights = [rng.choice([3.0, 3.5, 4.0]) for _ in range(storeys)]
    xs = [0.0]
    for w in widths_x:
        xs.append(xs[-1] + w)
    zs = [0.0]
    for w in widths_z:
        zs.append(zs[-1] + w)
    ys = [0.0]
    for h in heights:
        ys.append(ys[-1] + h)
    strategy = rng.choice(["LinearMpc", "RigidMember"])
    mm = rng.random() < 0.3
    tags = ["planar" if planar else "3d", f"{storeys}st", f"{nx}x{nz}" if nz else f"{nx}b",
            strategy, "mm" if mm else "m"]

    # A planar frame stands in the X-Y plane: every node of it holds Z, RX
    # and RY (a condition left out is fixed); a 3-D frame's upper nodes are free.
    inner = f.support("inner", {"X": _free(), "Y": _free(), "RZ": _free()}) if planar else None
    base_kind = rng.choice(["fixed", "pinned", "springs"])
    tags.append("base-" + base_kind)
    if base_kind == "fixed":
        base_rec = {}
    elif base_kind == "pinned":
        base_rec = {"RX": _free(), "RY": _free(), "RZ": _free()} if not planar else {"RZ": _free()}
    else:
        kt = rng.choice([2e8, 5e8, 1e9])
        kr = rng.choice([5e6, 2e7, 1e8])
        base_rec = {"X": _spring(kt), "Y": _spring(kt), "RZ": _spring(kr)}
        if not planar:
            base_rec.update({"Z": _spring(kt), "RX": _spring(kr), "RY": _spring(kr)})
    base = f.support("base", base_rec)

    col_props = rng.choice(COLUMN_SECTIONS)
    col_sec = f.section(col_props)
    beam_sec = f.section(rng.choice(BEAM_SECTIONS))
    col_angle = rng.choice([0.0, 90.0, 30.0])

    grid = {}  # (level, i, k) -> node id of the column line
    for k, z in enumerate(zs):
        for i, x in enumerate(xs):
            grid[(0, i, k)] = f.node(x, 0.0, z, base)
    # Columns, each storey split into `segments` members.
    for lev in range(1, storeys + 1):
        for k, z in enumerate(zs):
            for i, x in enumerate(xs):
                prev = grid[(lev - 1, i, k)]
                y0, y1 = ys[lev - 1], ys[lev]
                for s in range(1, segments + 1):
                    y = y0 + (y1 - y0) * s / segments
                    n = f.node(x, y, z, inner)
                    f.member(prev, n, section=col_sec, angle=col_angle)
                    prev = n
                grid[(lev, i, k)] = prev

    # Beams: joint zones as links, as end offsets, or none.
    joint = rng.choice(["none", "links", "offsets"])
    tags.append("joints-" + joint)
    zone = rng.choice([0.1, 0.15, 0.2])
    hinge_p = rng.choice([0.0, 0.3, 0.6])
    eccentric_p = rng.choice([0.0, 0.0, 0.3])
    n_hinged = 0
    n_ecc = 0
    beams = []  # (member id, start column node, end column node)

    def beam(a, b, direction, angle):
        nonlocal n_hinged, n_ecc
        extra = {}
        if hinge_p and rng.random() < hinge_p:
            ry, rz = rng.choice([(True, False), (False, True), (True, True)])
            h = f.hinge(ry, rz)
            # With pinned bases keep one end continuous so the frame stands.
            ends = ["end_hinge"] if base_kind == "pinned" else rng.choice(
                [["start_hinge"], ["end_hinge"], ["start_hinge", "end_hinge"]])
            for e in ends:
                extra[e] = h
            n_hinged += 1
        xa, ya, za, _ = f.nodes[a - 1]
        xb, yb, zb, _ = f.nodes[b - 1]
        d = [direction[0] * zone, 0.0, direction[2] * zone]
        if joint == "links":
            na = f.node(xa + d[0], ya, za + d[2], inner)
            nb = f.node(xb - d[0], yb, zb - d[2], inner)
            f.member(a, na, kind="Rigid")
            f.member(nb, b, kind="Rigid")
            mid = f.member(na, nb, section=beam_sec, angle=angle, **extra)
        else:
            if joint == "offsets":
                extra["start_offset"] = {"X": d[0], "Y": 0.0, "Z": d[2]}
                extra["end_offset"] = {"X": -d[0] or 0.0, "Y": 0.0, "Z": -d[2] or 0.0}
            if eccentric_p and rng.random() < eccentric_p:
                drop = -rng.choice([0.1, 0.2, 0.3])
                key = rng.choice(["start_offset", "end_offset"])
                o = extra.get(key, {"X": 0.0, "Y": 0.0, "Z": 0.0})
                o = dict(o)
                o["Y"] = drop
                extra[key] = o
                n_ecc += 1
            mid = f.member(a, b, section=beam_sec, angle=angle, **extra)
        beams.append((mid, a, b))

    beam_angle = rng.choice([90.0, 90.0, 0.0])
    for lev in range(1, storeys + 1):
        for k in range(len(zs)):
            for i in range(nx):
                beam(grid[(lev, i, k)], grid[(lev, i + 1, k)], (1, 0, 0), beam_angle)
        for k in range(nz):
            for i in range(len(xs)):
                beam(grid[(lev, i, k)], grid[(lev, i, k + 1)], (0, 0, 1), beam_angle)
    if n_hinged:
        tags.append(f"hinged{n_hinged}")
    if n_ecc:
        tags.append(f"ecc{n_ecc}")

    # A chain of links through one floor's column heads (never a ring).
    chain_level = None
    if rng.random() < 0.4:
        chain_level = rng.randint(1, storeys)
        # Snake order keeps it a path; links only between neighbours.
        order = []
        for k in range(len(zs)):
            row = [grid[(chain_level, i, k)] for i in range(len(xs))]
            order.extend(row if k % 2 == 0 else row[::-1])
        span = rng.randint(1, len(order) - 1) if len(order) > 1 else 0
        for a, b in zip(order[:span], order[1:span + 1]):
            f.member(a, b, kind="Rigid")
        if span:
            tags.append(f"chain{span}@{chain_level}")

    # A bracket node hung on a link beside a column head, loaded there.
    brackets = []
    if rng.random() < 0.5:
        for _ in range(rng.randint(1, 2)):
            lev = rng.randint(1, storeys)
            i = rng.randrange(len(xs))
            k = rng.randrange(len(zs))
            head = grid[(lev, i, k)]
            x, y, z, _ = f.nodes[head - 1]
            dx = rng.choice([-0.5, -0.3, 0.3, 0.5])
            dy = rng.choice([0.0, -0.5, -1.0])
            dz = 0.0 if planar else rng.choice([0.0, 0.3])
            nb = f.node(x + dx, y + dy, z + dz, inner)
            f.member(head, nb, kind="Rigid")
            brackets.append(nb)
        tags.append(f"bracket{len(brackets)}")

    # An occasional truss brace across the first bay of the ground storey.
    if rng.random() < 0.25:
        f.member(grid[(0, 0, 0)], grid[(1, 1, 0)], kind="Truss", section=f.section(BRACE_SECTION))
        tags.append("brace")

    # Load cases: G vertical at the column heads, the brackets and along the
    # beams; W lateral at the heads (along X, and along Z in 3-D).
    g_loads, w_loads, g_lines = [], [], []
    for lev in range(1, storeys + 1):
        for k in range(len(zs)):
            for i in range(len(xs)):
                g_loads.append((grid[(lev, i, k)], rng.choice([50e3, 100e3, 200e3])))
                w_loads.append((grid[(lev, i, k)], [1.0, 0.0, 0.0], rng.choice([2e3, 5e3])))
                if not planar and rng.random() < 0.5:
                    w_loads.append((grid[(lev, i, k)], [0.0, 0.0, 1.0], rng.choice([1e3, 2e3])))
    for nb in brackets:
        g_loads.append((nb, rng.choice([50e3, 150e3])))
    for mid, _, _ in beams:
        if rng.random() < 0.5:
            g_lines.append((mid, rng.choice([5e3, 10e3, 20e3])))

    factor_g = rng.choice([1.0, 1.35])
    factor_w = rng.choice([0.2, 0.6, 1.5])
    tolerance = rng.choice([1e-6, 1e-8])
    max_iterations = rng.choice([20, 60])

    doc = {
        "settings": {
            "general_info": {"project_name": f"near-critical sweep frame {seed}",
                             "author": "near_critical_sweep", "version": "1"},
            "unit_settings": {"lengthUnit": "m", "forceUnit": "N", "pressureUnit": "Pa"},
        },
        "model": {
            "nodes": [{"id": n + 1, "X": x, "Y": y, "Z": z, "nodal_support": s}
                      for n, (x, y, z, s) in enumerate(f.nodes)],
            "members": f.members,
            "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": E_STEEL, "g_mod": G_STEEL,
                           "density": 7850, "yield_stress": 355e6}],
            "sections": f.sections,
            "nodal_supports": f.supports,
            "member_hinges": f.hinges,
        },
        "analysis": {
            "options": {"solve_loadcases": False, "tolerance": tolerance,
                        "max_iterations": max_iterations, "dimensionality": "2D" if planar else "3D",
                        "order": "Linear", "rigid_strategy": strategy},
            "load_cases": [
                {"id": 1, "name": "G",
                 "nodal_loads": [{"id": j + 1, "node": n, "magnitude": p, "direction": [0, -1, 0],
                                  "load_type": "force"} for j, (n, p) in enumerate(g_loads)],
                 "distributed_loads": [{"id": j + 1, "member": m, "magnitude": q, "end_magnitude": q,
                                        "direction": [0, -1, 0], "start_frac": 0.0, "end_frac": 1.0}
                                       for j, (m, q) in enumerate(g_lines)]},
                {"id": 2, "name": "W",
                 "nodal_loads": [{"id": j + 1, "node": n, "magnitude": p, "direction": d,
                                  "load_type": "force"} for j, (n, d, p) in enumerate(w_loads)]},
            ],
            "load_combinations": [
                {"id": 1, "name": PX_NAME, "check": "STR",
                 "load_case_factors": [{"load_case_id": 1, "factor": factor_g},
                                       {"load_case_id": 2, "factor": factor_w}]},
            ],
        },
    }
    if mm:
        to_millimetres(doc)
    return doc, " ".join(tags)


def to_millimetres(doc):
    """The same frame written in mm, N and MPa."""
    doc["settings"]["unit_settings"] = {"lengthUnit": "mm", "forceUnit": "N", "pressureUnit": "MPa"}
    model = doc["model"]
    for n in model["nodes"]:
        for k in ("X", "Y", "Z"):
            n[k] = n[k] * 1e3
    for m in model["members"]:
        for key in ("start_offset", "end_offset"):
            if key in m:
                m[key] = {k: v * 1e3 for k, v in m[key].items()}
    for s in model["sections"]:
        s["area"] *= 1e6
        for k in ("i_y", "i_z", "j"):
            s[k] *= 1e12
    for mat in model["materials"]:
        for k in ("e_mod", "g_mod", "yield_stress"):
            mat[k] /= 1e6
    for sup in model["nodal_supports"]:
        for k, cond in sup.items():
            if isinstance(cond, dict) and cond.get("condition_type") == "Spring":
                # N/m -> N/mm; N*m/rad -> N*mm/rad
                cond["stiffness"] *= 1e-3 if k in ("X", "Y", "Z") else 1e3
    for case in doc["analysis"]["load_cases"]:
        for d in case.get("distributed_loads", []):
            d["magnitude"] *= 1e-3
            d["end_magnitude"] *= 1e-3


def _only_px(d):
    combos = [c for c in d["analysis"].get("load_combinations") or [] if c["name"] == PX_NAME]
    if not combos:
        raise ValueError(f"the document has no combination named {PX_NAME}")
    d["analysis"]["load_combinations"] = combos
    d["analysis"]["options"]["solve_loadcases"] = False
    return combos[0]


def buckling_document(doc):
    """PX alone as the reference of a linear buckling analysis."""
    d = copy.deepcopy(doc)
    px = _only_px(d)
    d["analysis"]["options"]["order"] = "Linear"
    d["analysis"]["buckling"] = {"num_modes": 4, "reference": {"LoadCombination": px["id"]}}
    return d


def pdelta_document(doc, scale):
    """PX alone, its factors times `scale`, solved to P-delta."""
    d = copy.deepcopy(doc)
    px = _only_px(d)
    opts = d["analysis"]["options"]
    opts["order"] = "Nonlinear"
    opts["nonlinear_method"] = "P_DELTA"
    d["analysis"].pop("buckling", None)
    for lf in px["load_case_factors"]:
        lf["factor"] = lf["factor"] * scale
    return d


# ---------------------------------------------------------------------------
# Solving in a child process
# ---------------------------------------------------------------------------

def _finite_tree(value):
    if isinstance(value, float):
        return math.isfinite(value)
    if isinstance(value, dict):
        return all(_finite_tree(v) for v in value.values())
    if isinstance(value, list):
        return all(_finite_tree(v) for v in value)
    return True


def _summarise(kind, text):
    """Runs in the child: the few facts the parent needs from an answer."""
    results = json.loads(text).get("results") or {}
    if kind == "buckling":
        b = results.get("buckling") or {}
        factors = [m.get("critical_load_factor") for m in b.get("modes", [])]
        return {"factors": [x for x in factors if isinstance(x, (int, float))],
                "errors": [e.get("code") for e in (b.get("errors") or [])],
                "warnings": [w.get("code") for w in (b.get("warnings") or [])]}
    failures = list(results.get("solve_failures") or []) + list(results.get("load_case_failures") or [])
    combos = results.get("loadcombinations") or {}
    r = combos.get(PX_NAME)
    out = {"failures": [str(x.get("error", x)) if isinstance(x, dict) else str(x) for x in failures]}
    if r is not None:
        ew = r.get("errors_and_warnings") or {}
        diag = r.get("solver_diagnostics") or {}
        out["errors"] = [(e.get("code"), e.get("message", "")) for e in ew.get("errors", [])]
        out["warnings"] = [w.get("code") for w in ew.get("warnings", [])]
        out["converged"] = diag.get("converged")
        out["iterations"] = diag.get("iterations")
        out["finite"] = _finite_tree(r.get("displacement_nodes"))
    return out


def child_main(kind, module_dir):
    sys.path.insert(0, module_dir)
    import keld_calculations as kc  # noqa: E402 (in the child only)
    text = sys.stdin.read()
    try:
        answer = kc.calculate_from_json(text)
    except RuntimeError as exc:
        json.dump({"exception": str(exc)}, sys.stdout)
        return 0
    json.dump(_summarise(kind, answer), sys.stdout)
    return 0


def solve_in_child(kind, doc, module_dir, timeout):
    """(summary or None on timeout, seconds)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--child", kind,
                             "--module-dir", module_dir],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    try:
        out, err = proc.communicate(json.dumps(doc), timeout=timeout)
    except subprocess.TimeoutExpired:
        dt = time.perf_counter() - t0
        proc.kill()
        proc.communicate()
        return None, dt
    dt = time.perf_counter() - t0
    if proc.returncode != 0:
        tail = (err or "").strip().splitlines()[-3:]
        return {"exception": f"child exited {proc.returncode}: " + " | ".join(tail)}, dt
    try:
        return json.loads(out), dt
    except json.JSONDecodeError:
        return {"exception": "child wrote no summary: " + out[:200]}, dt


def classify(summary):
    """(outcome, message) of one P-delta solve."""
    if summary is None:
        return "timeout", "no answer within the time limit"
    if "exception" in summary:
        msg = summary["exception"]
        return ("step_failure" if "max substepping" in msg else "other"), msg
    errors = summary.get("errors")
    if errors is None:
        msg = "; ".join(summary.get("failures") or ["no result for " + PX_NAME])
        return ("step_failure" if "max substepping" in msg else "other"), msg
    codes = [c for c, _ in errors]
    if "second_order_instability" in codes:
        return "instability", ""
    if "singular_model" in codes:
        return "singular", next(m for c, m in errors if c == "singular_model")
    if errors:
        return "other", "; ".join(f"{c}: {m}" for c, m in errors)
    if summary.get("converged") is not True:
        return "unconverged", "no error, converged false; warnings: " + ", ".join(
            summary.get("warnings") or ["none"])
    if not summary.get("finite", True):
        return "other", "converged with non-finite displacements"
    return "converged", ""


def frame_source(seed):
    """The document and description of a frame: a seed, or the path of a
    document with a combination named PX."""
    if isinstance(seed, str):
        with open(seed, encoding="utf-8") as fh:
            return json.load(fh), "file"
    return build_frame(seed)


def run_frame(seed, levels, module_dir, timeout):
    doc, tags = frame_source(seed)
    rec = {"seed": seed, "tags": tags, "levels": {}}
    summary, dt = solve_in_child("buckling", buckling_document(doc), module_dir, timeout)
    rec["buckling_time"] = dt
    if summary is None:
        rec["skip"] = "buckling timed out"
        return rec
    if "exception" in summary:
        rec["skip"] = "buckling failed: " + summary["exception"]
        return rec
    positive = [x for x in summary["factors"] if math.isfinite(x) and x > 0]
    if not positive:
        rec["skip"] = f"no positive factor ({summary['factors']}, {summary['errors']})"
        return rec
    alpha = min(positive)
    rec["alpha"] = alpha
    for level in levels:
        pdoc = pdelta_document(doc, level * alpha)
        s, dt = solve_in_child("pdelta", pdoc, module_dir, timeout)
        outcome, msg = classify(s)
        rec["levels"][level] = {"outcome": outcome, "message": msg, "time": dt,
                                "iterations": (s or {}).get("iterations")}
    return rec


def nonconforming(level, outcome):
    if outcome == "instability":
        return False
    if outcome == "converged":
        return level > 1.0
    return True


# ---------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--frames", type=int, default=140, help="frames to sweep (140)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the first frame")
    parser.add_argument("--seeds", help="comma-separated frame seeds instead of --frames/--seed")
    parser.add_argument("--documents", nargs="+", metavar="FILE",
                        help="sweep these documents (each with a combination named PX) instead")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2),
                        help="frames solved at once, each solve in a process of its own")
    parser.add_argument("--levels", default=",".join(f"{x:g}" for x in DEFAULT_LEVELS),
                        help="fractions of the critical load factor (default 0.9,0.97,1.05)")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per solve (60)")
    parser.add_argument("--out", help="write the non-conforming P-delta documents here (JSON)")
    parser.add_argument("--write-frame", nargs=2, metavar=("SEED", "FILE"),
                        help="write one frame's document and stop")
    parser.add_argument("--module-dir", default=os.environ.get("KELD_MODULE_DIR", DEFAULT_MODULE_DIR))
    parser.add_argument("--verbose", action="store_true", help="one line per frame")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)

    if args.child:
        return child_main(args.child, args.module_dir)
    if args.write_frame:
        doc, tags = build_frame(int(args.write_frame[0]))
        with open(args.write_frame[1], "w", encoding="utf-8") as fh:
            json.dump(doc, fh, indent=1)
            fh.write("\n")
        print(f"{args.write_frame[1]}: {tags}")
        return 0

    module_dir = os.path.abspath(args.module_dir)
    if not os.path.isdir(module_dir):
        print(f"no module folder {module_dir} (build first, or --module-dir)", file=sys.stderr)
        return 2
    levels = [float(x) for x in args.levels.split(",")]
    if args.documents:
        seeds = list(args.documents)
    elif args.seeds:
        seeds = [int(x) for x in args.seeds.split(",")]
    else:
        seeds = list(range(args.seed, args.seed + args.frames))

    t0 = time.perf_counter()
    records = []
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(run_frame, s, levels, module_dir, args.timeout) for s in seeds]
        for fut in futures:
            rec = fut.result()
            records.append(rec)
            if args.verbose:
                if "skip" in rec:
                    print(f"seed {rec['seed']}: skipped, {rec['skip']} [{rec['tags']}]", flush=True)
                else:
                    parts = " ".join(f"{lv:g}:{v['outcome']}({v['time']:.2f}s)"
                                     for lv, v in rec["levels"].items())
                    print(f"seed {rec['seed']}: alpha {rec['alpha']:.4g} {parts} [{rec['tags']}]",
                          flush=True)
    wall = time.perf_counter() - t0

    solved = [r for r in records if "skip" not in r]
    skipped = [r for r in records if "skip" in r]
    which = (f"seeds {seeds[0]}..{seeds[-1]}" if not args.seeds and not args.documents
             else "seeds " + ", ".join(str(x) for x in seeds))
    print(f"\n{len(records)} frames ({which}), {len(solved)} swept, "
          f"{len(skipped)} skipped (buckling failed or no positive factor); "
          f"{wall:.1f} s wall, {args.jobs} jobs, module {module_dir}\n")
    header = ["level"] + list(OUTCOMES) + ["past critical", "slowest s"]
    rows = []
    for lv in levels:
        counts = {o: 0 for o in OUTCOMES}
        slowest = 0.0
        for r in solved:
            v = r["levels"][lv]
            counts[v["outcome"]] += 1
            slowest = max(slowest, v["time"])
        past = str(counts["converged"]) if lv > 1.0 else "-"
        rows.append([f"{lv:g}"] + [str(counts[o]) for o in OUTCOMES] + [past, f"{slowest:.2f}"])
    widths = [max(len(h), *(len(row[i]) for row in rows)) for i, h in enumerate(header)]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |")

    bad = []
    for r in solved:
        for lv, v in r["levels"].items():
            if nonconforming(lv, v["outcome"]):
                what = "converged past critical" if v["outcome"] == "converged" else v["outcome"]
                bad.append((r, lv, what, v))
    early = [(r, lv) for r in solved for lv, v in r["levels"].items()
             if lv < 1.0 and v["outcome"] == "instability"]
    print(f"\nnon-conforming: {len(bad)}")
    for r, lv, what, v in bad:
        msg = v["message"].replace("\n", " ")
        if len(msg) > 160:
            msg = msg[:157] + "..."
        print(f"  seed {r['seed']} at {lv:g} (alpha {r['alpha']:.5g}, {v['time']:.1f} s): {what}"
              f"{': ' + msg if msg else ''} [{r['tags']}]")
    if early:
        print("instability below the critical load factor: "
              + ", ".join(f"seed {r['seed']} at {lv:g}" for r, lv in early))
    if skipped:
        print("skipped: " + ", ".join(f"{r['seed']} ({r['skip'][:60]})" for r in skipped))

    if args.out:
        dump = []
        for r, lv, what, v in bad:
            doc, _ = frame_source(r["seed"])
            dump.append({"seed": r["seed"], "level": lv, "alpha": r["alpha"], "outcome": what,
                         "message": v["message"], "document": pdelta_document(doc, lv * r["alpha"])})
        with open(args.out, "w", encoding="utf-8") as fh:
            json.dump(dump, fh, indent=1)
            fh.write("\n")
        print(f"wrote {len(dump)} documents to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
