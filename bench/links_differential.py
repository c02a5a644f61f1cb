#!/usr/bin/python3
"""Compare the ways a `Rigid` link can be solved over random frames.

Usage:
    links_differential.py [--seeds N] [--first S] [--jobs J] [--timeout T]
                          [--verbose] [--module-dir DIR]

Each frame is built from its own seed (the same seed always gives the
same document): planar (planar holds at every node) or 3-D, one or two
storeys of one or two bays of HEB 240 columns and IPE 360 beams, fixed or
pinned feet, and `Rigid` links of these kinds, each drawn at random:

    lean       a leaning strut: a link pinned at its foot, tied by a truss
               to the frame, carrying a load down
    chain      the same strut as two links in a chain, in 3-D with a ball
               hinge (mx, my, mz about Global axes) at its top
    bracket    an arm from a column's top with a mass and a load at its
               far end; a pin at its root held up by a truss, a spring
               hinge, or (3-D) a spring about axes rolled by 30 degrees
    floor      (3-D) a floor of links: a star from a node of its own near
               the floor's centre, carrying the floor's mass, or a chain
               through the floor's nodes
    supported  a link between the feet of two columns

Every frame is solved three ways: the links under `LinearMpc`, under
`RigidMember`, and as `Normal` members of a weightless section 1e6 times
as stiff as the columns' in each term, bending and torsion measured
against the columns' EA·L² (same hinges, same roll). Each way runs, in child
processes stopped after --timeout seconds:

    linear     first order: cases G (down) and W (across) and their sum PX;
               modal (4 modes), buckling of PX, response spectrum (8 modes)
    pdelta     P_DELTA of PX scaled to 0.5 and 0.9 of the buckling factor
    corot      COROTATIONAL of the same two

The buckling factor used for the scaling is the smallest the three ways
found. Compared, each way against `LinearMpc` (and `RigidMember` against
the stiff member where `LinearMpc` has no answer): node translations, and
rotations of nodes a frame member reaches, as a share of the largest in
the result; the reactions of each group of supports that links join,
summed (force and moment about the origin), as a share of the largest;
critical factors, frequencies and base shears relatively. Combined seismic
results are magnitudes, whose sums over a group mean nothing: there the
displacements and the base shears are compared. Agreement is within
1e-4. Every result also has an outcome: ok, an error in the result (its
code), unconverged, a failed case, a raise of the whole call, or a
timeout.

Printed: per analysis the count of frames compared, agreeing and
disagreeing (with the largest gap), every case where one way alone
failed, stalled or raised, and those where every way did, with the seed. A measuring tool; the test
tests/python/test_links_differential.py runs a few seeds of it.
"""

import argparse
import copy
import json
import math
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

TOLERANCE = 1e-4
STIFF = 1e6
# The stand-in's bending and torsion: a link's bending works against the
# columns' axial stiffness over the link's length (a floor of links holds
# the columns' ends level), so 1e6 times the columns' EA·L² for L of 4 m.
STIFF_INERTIA = 1e6 * 1.06e-2 * 16.0
WAYS = ("LinearMpc", "RigidMember", "Stiff")

COLUMN = {"area": 1.06e-2, "i_y": 1.126e-4, "i_z": 3.923e-5, "j": 1.027e-6}
BEAM = {"area": 7.27e-3, "i_y": 1.627e-4, "i_z": 1.043e-5, "j": 3.74e-7}
TIE = {"area": 2e-3, "i_y": 1e-6, "i_z": 1e-6, "j": 1e-7}


def _free():
    return {"condition_type": "Free"}


class Frame:
    """The document being built, in m, kN, kPa."""

    def __init__(self, planar):
        self.planar = planar
        self.nodes, self.members, self.supports, self.hinges = [], [], [], []
        self.masses, self.g_loads, self.w_loads = [], [], []
        self.links = []  # member ids of the Rigid members
        self.frame_nodes = set()  # nodes a Normal frame member reaches
        self.sections = [dict(COLUMN, id=1, name="HEB 240", material=1), dict(BEAM, id=2, name="IPE 360", material=1),
                         dict(TIE, id=3, name="tie", material=1),
                         {"id": 4, "name": "stiff", "material": 2, "area": COLUMN["area"] * STIFF,
                          "i_y": STIFF_INERTIA, "i_z": STIFF_INERTIA, "j": STIFF_INERTIA}]
        self.support_ids = {}

    def support(self, free=()):
        """A support holding all but `free` (and, planar, never Z, RX, RY free)."""
        if self.planar:
            free = tuple(c for c in free if c not in ("Z", "RX", "RY"))
        key = tuple(sorted(free))
        if key not in self.support_ids:
            sid = len(self.supports) + 1
            record = {"id": sid}
            for c in key:
                record[c] = _free()
            self.supports.append(record)
            self.support_ids[key] = sid
        return self.support_ids[key]

    def node(self, x, y, z, free=None):
        nid = len(self.nodes) + 1
        record = {"id": nid, "X": round(x, 6), "Y": round(y, 6), "Z": round(z, 6)}
        if free is not None:
            record["nodal_support"] = self.support(free)
        elif self.planar:
            record["nodal_support"] = self.support(("X", "Y", "RZ"))
        self.nodes.append(record)
        return nid

    def member(self, a, b, kind="Normal", section=1, angle=0.0, **extra):
        mid = len(self.members) + 1
        record = {"id": mid, "start_node_id": a, "end_node_id": b, "rotation_angle": angle, "weight": 0,
                  "member_type": kind}
        if kind != "Rigid":
            record["section"] = section
        record.update(extra)
        self.members.append(record)
        if kind == "Rigid":
            self.links.append(mid)
        elif kind == "Normal":
            self.frame_nodes.update((a, b))
        return mid

    def hinge(self, **releases):
        hid = len(self.hinges) + 1
        self.hinges.append(dict({"id": hid, "hinge_type": "link"}, **releases))
        return hid

    def coords(self, nid):
        n = self.nodes[nid - 1]
        return n["X"], n["Y"], n["Z"]


def build(seed):
    """The frame of `seed` and a description of its links."""
    rng = random.Random(seed)
    planar = rng.random() < 0.5
    f = Frame(planar)
    bays = rng.randint(1, 2)
    storeys = rng.randint(1, 2)
    width = rng.choice((4.0, 5.0, 6.0))
    height = rng.choice((3.0, 3.5, 4.0))
    rows = (0.0,) if planar else (0.0, width)
    pinned = rng.random() < 0.3
    foot = ("RX", "RY", "RZ") if pinned else ()
    kinds = []

    # grid[level][(i, k)] = node id; level 0 the feet
    grid = [{} for _ in range(storeys + 1)]
    for i in range(bays + 1):
        for k, z in enumerate(rows):
            grid[0][(i, k)] = f.node(i * width, 0.0, z, free=foot)
    for level in range(1, storeys + 1):
        for key in grid[0]:
            x, _, z = f.coords(grid[0][key])
            grid[level][key] = f.node(x, level * height, z)
    for level in range(1, storeys + 1):
        for key in grid[0]:
            below = grid[level - 1][key]
            top = grid[level][key]
            pieces = rng.randint(1, 2)
            prev = below
            x, _, z = f.coords(top)
            for p in range(1, pieces):
                mid = f.node(x, (level - 1 + p / pieces) * height, z)
                f.member(prev, mid)
                prev = mid
            f.member(prev, top)
        for (i, k), a in grid[level].items():
            if (i + 1, k) in grid[level]:
                f.member(a, grid[level][(i + 1, k)], section=2, angle=90.0)
            if (i, k + 1) in grid[level]:
                f.member(a, grid[level][(i, k + 1)], section=2, angle=90.0)
        for nid in grid[level].values():
            f.g_loads.append((nid, rng.uniform(20.0, 100.0)))
            f.masses.append((nid, rng.uniform(1000.0, 4000.0)))
        f.w_loads.append((grid[level][(0, 0)], [rng.uniform(5.0, 20.0), 0.0, 0.0 if planar else rng.uniform(2.0, 8.0)]))

    def strut(chain):
        level = rng.randint(1, storeys)
        base = f.node(-2.0, 0.0, 0.0, free=("RZ",))
        top_y = level * height
        if chain:
            mid = f.node(-2.0, top_y / 2, 0.0)
            f.member(base, mid, "Rigid")
            hinge = None if planar else f.hinge(rotational_release_mx=0, rotational_release_my=0,
                                                rotational_release_mz=0, rotation_axes="Global")
            top = f.node(-2.0, top_y, 0.0)
            extra = {"end_hinge": hinge} if hinge else {}
            f.member(mid, top, "Rigid", **extra)
        else:
            top = f.node(-2.0, top_y, 0.0)
            f.member(base, top, "Rigid")
        f.member(top, grid[level][(0, 0)], "Truss", section=3)
        f.g_loads.append((top, rng.uniform(100.0, 600.0)))

    def bracket():
        level = rng.randint(1, storeys)
        root = grid[level][(bays, 0)]
        x, y, z = f.coords(root)
        far = f.node(x + rng.choice((1.0, 1.5)), y, z)
        style = rng.choice(("pin", "spring") if planar else ("pin", "spring", "skew"))
        if style == "pin":
            f.member(root, far, "Rigid", start_hinge=f.hinge(rotational_release_mz=0))
            below = grid[level - 1][(bays, 0)]
            f.member(far, below, "Truss", section=3)
        elif style == "spring":
            f.member(root, far, "Rigid", start_hinge=f.hinge(rotational_release_mz=5e4))
        else:
            f.member(root, far, "Rigid", angle=30.0, start_hinge=f.hinge(rotational_release_mz=5e4))
        f.masses.append((far, 1000.0))
        f.g_loads.append((far, rng.uniform(10.0, 40.0)))
        return style

    def floor():
        level = rng.randint(1, storeys)
        ids = [grid[level][key] for key in sorted(grid[level])]
        if rng.random() < 0.5:
            xs = [f.coords(n)[0] for n in ids]
            zs = [f.coords(n)[2] for n in ids]
            centre = f.node(sum(xs) / len(xs) + 0.3, level * height, sum(zs) / len(zs) + 0.1)
            for n in ids:
                f.member(centre, n, "Rigid")
            f.masses.append((centre, 8000.0))
            f.w_loads.append((centre, [rng.uniform(5.0, 20.0), 0.0, rng.uniform(5.0, 20.0)]))
            return "star"
        for a, b in zip(ids, ids[1:]):
            f.member(a, b, "Rigid")
        return "chain"

    choices = ["lean", "chain", "bracket", "supported"] + ([] if planar else ["floor"])
    drawn = [c for c in choices if rng.random() < 0.45] or [rng.choice(choices)]
    for kind in drawn:
        if kind == "lean":
            strut(False)
        elif kind == "chain":
            strut(True)
        elif kind == "bracket":
            kind += ":" + bracket()
        elif kind == "floor":
            kind += ":" + floor()
        elif kind == "supported":
            f.member(grid[0][(0, 0)], grid[0][(1, 0)], "Rigid")
        kinds.append(kind)

    doc = {
        "settings": {"general_info": {"project_name": f"links {seed}", "author": "bench", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": f.nodes, "members": f.members, "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6, "g_mod": 81e6, "density": 7850,
                           "yield_stress": 355e3},
                          {"id": 2, "name": "weightless", "e_mod": 210e6, "g_mod": 81e6, "density": 0,
                           "yield_stress": 355e3}],
            "sections": f.sections, "nodal_supports": f.supports, "member_hinges": f.hinges,
            "nodal_masses": [{"node": n, "mass": m} for n, m in f.masses],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-8, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "LinearMpc"},
            "load_cases": [
                {"id": 1, "name": "G", "nodal_loads": [
                    {"id": i + 1, "node": n, "magnitude": p, "direction": [0, -1, 0], "load_type": "force"}
                    for i, (n, p) in enumerate(f.g_loads)]},
                {"id": 2, "name": "W", "nodal_loads": [
                    {"id": i + 1, "node": n, "magnitude": 1.0, "direction": d, "load_type": "force"}
                    for i, (n, d) in enumerate(f.w_loads)]}],
            "load_combinations": [{"id": 1, "name": "PX", "check": "STR", "load_case_factors": [
                {"load_case_id": 1, "factor": 1.0}, {"load_case_id": 2, "factor": 1.0}]}],
        },
    }
    return doc, {"planar": planar, "kinds": kinds, "frame_nodes": sorted(f.frame_nodes)}


def way(doc, name):
    """The document solved the way `name`."""
    out = copy.deepcopy(doc)
    if name == "Stiff":
        for m in out["model"]["members"]:
            if m["member_type"] == "Rigid":
                m["member_type"] = "Normal"
                m["section"] = 4
    else:
        out["analysis"]["options"]["rigid_strategy"] = name
    return out


def linear_doc(doc):
    out = copy.deepcopy(doc)
    out["analysis"]["modal"] = {"num_modes": 4, "tolerance": 1e-10, "max_iterations": 500}
    out["analysis"]["buckling"] = {"num_modes": 1, "reference": {"LoadCombination": 1}, "tolerance": 1e-10,
                                   "max_iterations": 500}
    out["analysis"]["seismic"] = {
        "method": "MODAL_RESPONSE_SPECTRUM", "num_modes": 8, "tolerance": 1e-10, "max_iterations": 500,
        "spectrum_x": {"EurocodeParametric": {"ag": 2.0, "ground_type": "C", "spectrum_type": "TYPE1", "q": 1.5}}}
    return out


def second_order_doc(doc, method, alpha):
    out = copy.deepcopy(doc)
    out["analysis"]["options"].update({"order": "Nonlinear", "nonlinear_method": method})
    out["analysis"]["load_combinations"] = [
        {"id": i + 1, "name": f"PX {level}", "check": "STR", "load_case_factors": [
            {"load_case_id": 1, "factor": level * alpha}, {"load_case_id": 2, "factor": level * alpha}]}
        for i, level in enumerate((0.5, 0.9))]
    out["analysis"]["options"]["solve_loadcases"] = False
    return out


CHILD = """
import json, sys
sys.path.insert(0, sys.argv[1])
import keld_calculations as kc
text = sys.stdin.read()
try:
    out = json.loads(kc.calculate_from_json(text))
    print(json.dumps({"results": out["results"]}))
except Exception as e:
    print(json.dumps({"raised": str(e)}))
"""


def run(doc, module_dir, timeout):
    try:
        p = subprocess.run([sys.executable, "-c", CHILD, module_dir], input=json.dumps(doc), capture_output=True,
                           text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"timeout": True}
    if p.returncode != 0 or not p.stdout.strip():
        return {"raised": f"child exited {p.returncode}: {p.stderr.strip()[-300:]}"}
    return json.loads(p.stdout)


def outcome(result):
    """ok, or why a case or combination result is no answer."""
    if result is None:
        return "missing"
    errors = [e["code"] for e in result.get("errors_and_warnings", {}).get("errors", [])]
    if errors:
        return "error " + ",".join(errors)
    if not result.get("solver_diagnostics", {}).get("converged", True):
        return "unconverged"
    return "ok"


def static_results(answer):
    """name -> result or failure text, of cases and combinations."""
    res = answer["results"]
    out = {}
    for block in ("loadcases", "loadcombinations"):
        out.update(res.get(block) or {})
    for block in ("solve_failures", "load_case_failures"):
        failures = res.get(block) or {}
        items = failures.items() if isinstance(failures, dict) else [(x.get("name"), x) for x in failures]
        for name, why in items:
            out[name] = {"failed": json.dumps(why)[:200]}
    return out


def gap_of(a, b, keys):
    """The largest difference over the largest value, over `keys` of two
    maps node -> record."""
    scale = 0.0
    diff = 0.0
    for n in set(a) | set(b):
        for k in keys:
            x = a.get(n, {}).get(k, 0.0) or 0.0
            y = b.get(n, {}).get(k, 0.0) or 0.0
            scale = max(scale, abs(x), abs(y))
            diff = max(diff, abs(x - y))
    return diff / scale if scale > 0.0 else 0.0


def grouped_reactions(result, doc):
    """Each group of supported nodes that links join: its summed force and
    its moment about the origin."""
    parent = {}

    def find(n):
        while parent.get(n, n) != n:
            n = parent[n]
        return n

    for m in doc["model"]["members"]:
        if m["member_type"] == "Rigid" or m.get("section") == 4:
            parent[find(m["start_node_id"])] = find(m["end_node_id"])
    coords = {n["id"]: (n["X"], n["Y"], n["Z"]) for n in doc["model"]["nodes"]}
    groups = {}
    for nid, r in (result.get("reaction_nodes") or {}).items():
        f = r["nodal_forces"]
        x, y, z = coords[int(nid)]
        fx, fy, fz = f["fx"], f["fy"], f["fz"]
        g = groups.setdefault(str(find(int(nid))), {"fx": 0, "fy": 0, "fz": 0, "mx": 0, "my": 0, "mz": 0})
        g["fx"] += fx
        g["fy"] += fy
        g["fz"] += fz
        g["mx"] += f["mx"] + y * fz - z * fy
        g["my"] += f["my"] + z * fx - x * fz
        g["mz"] += f["mz"] + x * fy - y * fx
    return groups


def compare_static(a, b, doc, frame_nodes, reactions=True):
    da, db = a.get("displacement_nodes", {}), b.get("displacement_nodes", {})
    rot_a = {n: v for n, v in da.items() if int(n) in frame_nodes}
    rot_b = {n: v for n, v in db.items() if int(n) in frame_nodes}
    gaps = [gap_of(da, db, ("dx", "dy", "dz")), gap_of(rot_a, rot_b, ("rx", "ry", "rz"))]
    if reactions:
        ra, rb = grouped_reactions(a, doc), grouped_reactions(b, doc)
        gaps += [gap_of(ra, rb, ("fx", "fy", "fz")), gap_of(ra, rb, ("mx", "my", "mz"))]
    return max(gaps)


def relative(x, y):
    scale = max(abs(x), abs(y))
    return abs(x - y) / scale if scale > 0 else 0.0


def frame_record(seed, module_dir, timeout):
    """Every comparison of one frame: a list of (analysis, seed, kind, text)
    with kind 'agree', 'disagree', 'alone' (a way failed where another
solved) or 'all failed', and the frame's kinds."""
    doc, info = build(seed)
    frame_nodes = set(info["frame_nodes"])
    ways = {w: way(doc, w) for w in WAYS}
    linear = {w: run(linear_doc(ways[w]), module_dir, timeout) for w in WAYS}
    rows = []

    def judge(analysis, answers, compare):
        """answers: way -> (ok, value or why); compare: (x, y) -> gap."""
        good = {w: v for w, (ok, v) in answers.items() if ok}
        bad = {w: v for w, (ok, v) in answers.items() if not ok}
        if good and bad:
            for w, why in bad.items():
                rows.append((analysis, seed, "alone", f"{w}: {why}"))
        if not good:
            rows.append((analysis, seed, "all failed", "; ".join(f"{w}: {why}" for w, why in bad.items())))
            return
        ref = "LinearMpc" if "LinearMpc" in good else ("Stiff" if "Stiff" in good else None)
        if ref is None:
            return
        worst, worst_way = 0.0, None
        for w, v in good.items():
            if w == ref:
                continue
            g = compare(good[ref], v)
            if g > worst:
                worst, worst_way = g, w
        if len(good) < 2:
            return
        if worst <= TOLERANCE:
            rows.append((analysis, seed, "agree", f"{worst:.1e}"))
        else:
            rows.append((analysis, seed, "disagree", f"{worst_way} vs {ref}: {worst:.2e}"))

    def whole(answer):
        if answer.get("timeout"):
            return "timeout"
        if "raised" in answer:
            return "raised: " + answer["raised"][:160]
        return None

    def static_answers(by_way, name):
        """way -> (ok, the result of case or combination `name` or why not)."""
        answers = {}
        for w in WAYS:
            why = whole(by_way[w])
            if why:
                answers[w] = (False, why)
                continue
            r = static_results(by_way[w]).get(name)
            o = "failed " + r["failed"] if r and "failed" in r else outcome(r)
            answers[w] = (o == "ok", r if o == "ok" else o)
        return answers

    # first order, per case and combination
    for name in ("G", "W", "PX"):
        judge("first order", static_answers(linear, name), lambda x, y: compare_static(x, y, doc, frame_nodes))

    def eigen_values(answer, key):
        why = whole(answer)
        if why:
            return False, why
        res = answer["results"]
        if key == "buckling":
            modes = (res.get("buckling") or {}).get("modes") or []
            values = [m["critical_load_factor"] for m in modes if m.get("critical_load_factor")]
        elif key == "modal":
            modes = (res.get("modal") or {}).get("modes") or []
            values = [m["natural_frequency"] for m in modes]
        else:
            seismic = (res.get("seismic") or {}).get("modal_response_spectrum")
            if not seismic:
                return False, "no seismic result"
            values = [d["base_shear"] for d in seismic["per_direction"]]
            return True, (values, seismic["combined"])
        if not values:
            return False, f"no {key} value"
        return True, values

    def compare_values(x, y):
        if len(x) != len(y):
            return math.inf
        return max(relative(a, b) for a, b in zip(x, y))

    judge("buckling", {w: eigen_values(linear[w], "buckling") for w in WAYS}, compare_values)
    judge("modal", {w: eigen_values(linear[w], "modal") for w in WAYS}, compare_values)
    judge("response spectrum", {w: eigen_values(linear[w], "seismic") for w in WAYS},
          lambda x, y: max(compare_values(x[0], y[0]),
                           compare_static(x[1], y[1], doc, frame_nodes, reactions=False)))

    alphas = [v[0] for ok, v in (eigen_values(linear[w], "buckling") for w in WAYS) if ok and v[0] > 0]
    if alphas:
        alpha = min(alphas)
        for method, label in (("P_DELTA", "P-delta"), ("COROTATIONAL", "corotational")):
            answers_by_way = {w: run(second_order_doc(ways[w], method, alpha), module_dir, timeout) for w in WAYS}
            for level in (0.5, 0.9):
                judge(f"{label} {level}", static_answers(answers_by_way, f"PX {level}"),
                      lambda x, y: compare_static(x, y, doc, frame_nodes))
    return rows, info


ANALYSES = ("first order", "buckling", "modal", "response spectrum", "P-delta 0.5", "P-delta 0.9",
            "corotational 0.5", "corotational 0.9")


def summarise(records):
    """The counts per analysis and the listed cases, as text."""
    lines = []
    for analysis in ANALYSES:
        rows = [r for r in records if r[0] == analysis]
        agree = [r for r in rows if r[2] == "agree"]
        disagree = [r for r in rows if r[2] == "disagree"]
        alone = [r for r in rows if r[2] == "alone"]
        every = [r for r in rows if r[2] == "all failed"]
        lines.append(f"{analysis:18s} compared {len(agree) + len(disagree):4d}  agree {len(agree):4d}  "
                     f"disagree {len(disagree):4d}  one way alone failed {len(alone):4d}  all failed {len(every):4d}")
    listed = [r for r in records if r[2] != "agree"]
    if listed:
        lines.append("")
        for analysis, seed, kind, text in listed:
            lines.append(f"  seed {seed:5d}  {analysis:18s} {kind:8s} {text}")
    return "\n".join(lines)


def default_module_dir():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("KELD_MODULE_DIR") or os.path.join(here, "..", "build", "python")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seeds", type=int, default=20, help="number of frames")
    parser.add_argument("--first", type=int, default=1, help="the first seed")
    parser.add_argument("--jobs", type=int, default=3, help="frames solved side by side")
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per solve")
    parser.add_argument("--verbose", action="store_true", help="print each frame's kinds of links")
    parser.add_argument("--module-dir", default=default_module_dir())
    args = parser.parse_args()
    module_dir = os.path.abspath(args.module_dir)
    seeds = range(args.first, args.first + args.seeds)
    records = []
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for seed, (rows, info) in zip(seeds, pool.map(lambda s: frame_record(s, module_dir, args.timeout), seeds)):
            records.extend(rows)
            if args.verbose:
                print(f"seed {seed}: {'planar' if info['planar'] else '3-D'} {', '.join(info['kinds'])}", flush=True)
    print(f"{args.seeds} frames (seeds {args.first} to {args.first + args.seeds - 1}), module {module_dir}")
    print(summarise(records))


if __name__ == "__main__":
    main()
