#!/usr/bin/python3
"""Sweep softening frames and judge each solve by an independent load path.

Usage:
    path_sweep.py [--quick] [--jobs J] [--timeout T] [--families LIST]
                  [--out FILE] [--verbose] [--module-dir DIR]

Every frame is planar (XY, each node held out of its plane), HEB 300
columns 3.5 m high in four members, an IPE 400 beam of 6 m in four, solved
`P_DELTA` unless the family says otherwise. For each frame the path model
of tests/python/path_reference.py (the same P-delta equations, followed by
arc-length continuation, with the hinge, curve and one-way readings the
guide states) gives the first limit λ_max of its loads; the frame is then
solved at load levels s = 0.5 … 1.2 of that limit (its loads times
s·λ_max). Families:

    diagram-base     flagpoles on a base hinge's moment-rotation diagram:
                     bilinear, asymmetric (its weak side loaded), `end`
                     `Yielding`
    diagram-beam     a portal, fixed bases, yielding hinges at both beam
                     ends, loads on the beam's nodes
    curve-base       flagpoles on a base hinge's stiffness curve of My
    curve-beam       the portal with stiffness curves of Mz at the beam ends
    support-own      flagpoles pinned on a rotational support curve of their
                     own Mz; a stiff one that snaps (its path turns and
                     comes back above the full load)
    support-other    a portal pinned on rotational support curves driven by
                     the vertical reaction Fy
    braced           the portal on bilinear base hinges with tension-only
                     X braces (A = 1e-4 m²)
    one-way          the portal on bilinear base hinges, `PositiveOnly` in Y
    combination      the flagpole's loads as one case, as a combination
                     solved from its cases (`solve_loadcases` true) and as
                     a combination alone (false): G down, W across,
                     1.35 G + 1.5 W
    rigid-arm        a flagpole pinned on a support curve whose loads reach
                     it through a 0.5 m `Rigid` arm, under `LinearMpc` and
                     `RigidMember`
    mm               the flagpole, the support curve and the one-way portal
                     in mm and N
    corotational     the flagpoles of diagram-base solved `COROTATIONAL`

Each solve is judged:

    stable (s < 1)  converged, every node within 1e-4 of the reference's
                    state at the load (relative to the largest translation,
                    and the largest turn); for `COROTATIONAL` 1e-4 + θ
                    (θ the largest turn at the limit: the column's drop
                    h·θ²/2 the correction adds, against its sway h·θ)
    collapsing      `second_order_instability`, the λ reached (its message)
                    within 1 % below the reference's limit 1/s and never
                    above it (1e-5 for the reference's own precision; for
                    `COROTATIONAL` θ² more each way)
    every answer    its reactions balance the load reached (forces within
                    1e-6; moments about the origin within 1e-4, less what
                    P-delta leaves there, each member's N·Δv, in frames
                    without `Rigid` members; `COROTATIONAL` with the loads
                    at their displaced places; λ as the message gives it
                    up to its cut fourth decimal); no one-way support
                    through its support; no converged state whose tangent
                    (the reference's, every hinge, curve and contact at its
                    slope there) is indefinite; no `hinge_secant_not_settled`
                    on a state that matches the reference

Verdicts: "ok", "step failure" (the engine's generic failure), "converged
past the limit", "indefinite", "off the path", "unbalanced", "through
support", "false warning", "instability where stable", "past the limit",
"short of the limit", "other" (unconverged, singular, another error, a
time-out). The table counts them per family. --out FILE writes the cases
that are not "ok" with their documents. Each solve runs in a child process
of its own, stopped after --timeout seconds. The module is taken from
--module-dir, else KELD_MODULE_DIR, else build/python beside this folder.
A measuring tool, not a test.
"""

import argparse
import copy
import json
import math
import os
import re
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "python"))
sys.path.insert(0, HERE)

from path_reference import (follow, frame_from_document, loads_of, state_at, statics_off,  # noqa: E402
                            tangent_definite)
from softening_frames import (BILINEAR, BRACE, HEB300, IPE400_IN_PLANE, document, flagpole, force,  # noqa: E402
                              free_but, in_mm, member, stiff)
from softening_sweep import _finite_tree, _table, child_main, run_child  # noqa: E402

DEFAULT_MODULE_DIR = os.path.join(REPO, "build", "python")
LEVELS = (0.5, 0.75, 0.9, 0.97, 1.03, 1.1, 1.2)
QUICK_LEVELS = (0.75, 1.1)
REACHED = re.compile(r"got no further than \u03bb = (\d+\.\d{4})")

STATE_REL = 1e-4
LIMIT_BELOW = 0.01
LIMIT_ABOVE = 1e-5
FORCE_REL = 1e-6
MOMENT_REL = 1e-4
LAMBDA_CUT = 1e-4

SPRING_A = [[0.0, 50e6], [100e3, 50e6], [300e3, 5e6]]
# The secant form of the bilinear hinge as a support curve k(M).
SECANT_BILINEAR = [[0.0, 50e6], [200e3, 50e6], [230e3, 4.423e6], [260e3, 2.6e6], [300e3, 1.829e6],
                   [350e3, 1.434e6], [400e3, 1.235e6], [500e3, 1.033e6]]
BEAM_HINGE = [[0.0, 0.0], [0.004, 160e3], [0.05, 200e3]]

FAMILIES = ("diagram-base", "diagram-beam", "curve-base", "curve-beam", "support-own", "support-other",
            "braced", "one-way", "combination", "rigid-arm", "mm", "corotational")
VERDICTS = ("ok", "step failure", "converged past the limit", "indefinite", "off the path", "unbalanced",
            "through support", "false warning", "instability where stable", "past the limit",
            "short of the limit", "other")


# ---------------------------------------------------------------------------
# Frames
# ---------------------------------------------------------------------------

def portal(p, h, beam_load=0.0, base="hinge", beam_hinge=None, braces=False, one_way=False,
           base_curve=None, height=3.5, span=6.0, segments=4):
    """HEB 300 columns and an IPE 400 beam in `segments` members each; P
    down on each column top, `beam_load` down on each inner beam node, H
    along X at the left top. base: "hinge" (fixed through a start hinge on
    BILINEAR), "fixed", or "curve" (pinned on a rotational support curve
    `base_curve` driven by Fy). `beam_hinge`: the in-plane hinge (a dict of
    keys) at both beam ends. `one_way`: the bases `PositiveOnly` in Y.
    Returns the document and the left top node."""
    nodes, members = [], []

    def add_node(x, y):
        nodes.append({"id": len(nodes) + 1, "X": x, "Y": y, "Z": 0, "nodal_support": 2})
        return len(nodes)

    left = [add_node(0.0, 0.0)] + [add_node(0.0, height * (i + 1) / segments) for i in range(segments)]
    right = [add_node(span, 0.0)] + [add_node(span, height * (i + 1) / segments) for i in range(segments)]
    beam = [left[-1]] + [add_node(span * (i + 1) / segments, height) for i in range(segments - 1)] + [right[-1]]
    for chain, section in ((left, 1), (right, 1), (beam, 2)):
        for a, b in zip(chain, chain[1:]):
            members.append(member(len(members) + 1, a, b, section))
    hinges = []
    if base == "hinge":
        hinges.append({"id": 1, "hinge_type": "semi-rigid", "moment_rotation_my": {"points": BILINEAR}})
        members[0]["start_hinge"] = 1
        members[segments]["start_hinge"] = 1
    if beam_hinge:
        hinges.append({"id": 2, "hinge_type": "semi-rigid", **beam_hinge})
        members[2 * segments]["start_hinge"] = 2
        members[3 * segments - 1]["end_hinge"] = 2
    sections = [HEB300, IPE400_IN_PLANE]
    if braces:
        sections.append(BRACE)
        for a, b in ((left[0], right[-1]), (right[0], left[-1])):
            members.append(member(len(members) + 1, a, b, 3, member_type="Tension"))
    base_support = {"id": 1}
    if one_way:
        base_support = {"id": 1, **free_but({"X", "Z", "RX", "RY", "RZ"}, ("Y", {"condition_type": "PositiveOnly"}))}
    if base == "curve":
        base_support = {"id": 1, **free_but({"X", "Y", "Z", "RX", "RY"}, ("RZ", {
            "condition_type": "Spring", "stiffness_curve": {"depends_on": "Fy", "points": base_curve}}))}
    for n in (left[0], right[0]):
        nodes[n - 1]["nodal_support"] = 1
    supports = [base_support, {"id": 2, **free_but({"Z", "RX", "RY"})}]
    loads = [force(1, left[-1], p, [0, -1, 0]), force(2, right[-1], p, [0, -1, 0]),
             force(3, left[-1], h, [1, 0, 0])]
    for node in beam[1:-1]:
        if beam_load:
            loads.append(force(len(loads) + 1, node, beam_load, [0, -1, 0]))
    return document(nodes, members, supports, loads, sections, hinges, method="P_DELTA"), left[-1]


def flagpole_with(p, h, hinge=None, spring=None, rigid=False):
    """The HEB 300 flagpole (a thousand times stiffer with `rigid`) on a
    base hinge of the given keys, or pinned on the support curve `spring`
    of its own Mz."""
    doc, top = flagpole(p, h, method="P_DELTA", base_spring=spring)
    if hinge is not None:
        doc["model"]["member_hinges"][0] = {"id": 1, "hinge_type": "semi-rigid", **hinge}
    if rigid:
        stiff(doc)
    return doc, top


def rigid_arm(p, h, strategy, arm=0.5):
    """The flagpole pinned on SECANT_BILINEAR, its loads at the end of a
    `Rigid` arm reaching `arm` along X from its top."""
    doc, top = flagpole(p, h, method="P_DELTA", base_spring=SECANT_BILINEAR)
    model = doc["model"]
    tip = len(model["nodes"]) + 1
    model["nodes"].append({"id": tip, "X": arm, "Y": model["nodes"][top - 1]["Y"], "Z": 0, "nodal_support": 2})
    model["nodal_supports"].append({"id": 2, **free_but({"Z", "RX", "RY"})})
    model["members"].append({"id": len(model["members"]) + 1, "start_node_id": top, "end_node_id": tip,
                             "rotation_angle": 0, "weight": 0, "member_type": "Rigid"})
    for load in doc["analysis"]["load_cases"][0]["nodal_loads"]:
        load["node"] = tip
    doc["analysis"]["options"]["rigid_strategy"] = strategy
    for n in model["nodes"][1:]:
        n.setdefault("nodal_support", 2)
    return doc, tip


def as_combination(doc, mode):
    """The one case's loads split into G (vertical) and W (horizontal),
    asked as a combination 1.35 G + 1.5 W; mode "case" keeps one case of
    the factored loads, "cases" solves the combination from its cases,
    "alone" without them."""
    doc = copy.deepcopy(doc)
    analysis = doc["analysis"]
    loads = analysis["load_cases"][0]["nodal_loads"]
    g = [dict(x) for x in loads if x["direction"][1]]
    w = [dict(x) for x in loads if x["direction"][0]]
    if mode == "case":
        for x in g:
            x["magnitude"] *= 1.35
        for x in w:
            x["magnitude"] *= 1.5
        analysis["load_cases"] = [{"id": 1, "name": "push", "nodal_loads": g + w}]
        return doc
    analysis["load_cases"] = [{"id": 1, "name": "G", "nodal_loads": g}, {"id": 2, "name": "W", "nodal_loads": w}]
    analysis["load_combinations"] = [{"id": 1, "name": "push", "check": "STR", "limit_state": "ULS",
                                      "load_case_factors": [{"load_case_id": 1, "factor": 1.35},
                                                            {"load_case_id": 2, "factor": 1.5}]}]
    analysis["options"]["solve_loadcases"] = mode == "cases"
    return doc


def frames(families):
    """(family, label, document, where the result is: "case" or
    "combination") of every base frame."""
    out = []

    def add(fam, label, doc, kind="case"):
        if fam in families:
            out.append((fam, label, doc, kind))

    for p, h in ((260e3, 60e3), (200e3, 40e3)):
        add("diagram-base", f"bilinear P {p / 1e3:.0f} H {h / 1e3:.0f}", flagpole(p, h, method="P_DELTA")[0])
        add("corotational", f"bilinear P {p / 1e3:.0f} H {h / 1e3:.0f}",
            flagpole(p, h, method="COROTATIONAL")[0])
    add("diagram-base", "asymmetric, weak side",
        flagpole_with(400e3, 40e3, {"moment_rotation_my": {
            "points": [[-0.1, -260e3], [-0.004, -200e3], [0.0, 0.0], [0.002, 120e3], [0.1, 180e3]],
            "symmetric": False}})[0])
    add("diagram-base", "end Yielding",
        flagpole_with(400e3, 40e3, {"moment_rotation_my": {"points": [[0.0, 0.0], [0.004, 200e3]],
                                                           "end": "Yielding"}})[0])
    add("diagram-beam", "yielding beam ends, span loads",
        portal(11340e3 / 4, 170e3 / 4, beam_load=340.2e3 * 1.5 / 4, base="fixed",
               beam_hinge={"moment_rotation_mz": {"points": BEAM_HINGE}})[0])
    for p, h in ((140e3, 56e3), (300e3, 40e3)):
        add("curve-base", f"k(My) P {p / 1e3:.0f} H {h / 1e3:.0f}",
            flagpole_with(p, h, {"stiffness_curve_my": {"depends_on": "My", "points": SPRING_A}})[0])
    add("curve-base", "k(My), stiff column",
        flagpole_with(140e3, 56e3, {"stiffness_curve_my": {"depends_on": "My", "points": SPRING_A}}, rigid=True)[0])
    add("curve-beam", "k(Mz) at the beam ends",
        portal(2000e3, 100e3, beam_load=100e3, base="fixed",
               beam_hinge={"stiffness_curve_mz": {"depends_on": "Mz", "points": SPRING_A}})[0])
    add("support-own", "k(Mz) P 140 H 56", flagpole_with(140e3, 56e3, spring=SPRING_A)[0])
    add("support-own", "k(Mz), stiff, snaps", flagpole_with(960e3, 72e3, spring=SPRING_A, rigid=True)[0])
    add("support-own", "k(Mz), stiff", flagpole_with(300e3, 40e3, spring=SPRING_A, rigid=True)[0])
    add("support-other", "k(Fy) at both bases",
        portal(2000e3, 60e3, base="curve", base_curve=[[0.0, 60e6], [1000e3, 60e6], [3000e3, 10e6]])[0])
    add("braced", "tension-only braces", portal(4000e3, 150e3, braces=True)[0])
    add("one-way", "PositiveOnly bases", portal(161e3, 403e3, one_way=True)[0])
    for mode in ("case", "cases", "alone"):
        doc = as_combination(flagpole(360.4e3, 48.1e3, method="P_DELTA")[0], mode)
        add("combination", f"flagpole, {'one case' if mode == 'case' else 'combination ' + mode}", doc,
            "case" if mode == "case" else "combination")
    for strategy in ("LinearMpc", "RigidMember"):
        add("rigid-arm", strategy, rigid_arm(200e3, 63e3, strategy)[0])
    add("mm", "bilinear flagpole", in_mm_all(flagpole(260e3, 60e3, method="P_DELTA")[0]))
    add("mm", "k(Mz) support", in_mm_all(flagpole_with(140e3, 56e3, spring=SPRING_A)[0]))
    add("mm", "one-way portal", in_mm_all(portal(161e3, 403e3, one_way=True)[0]))
    return out


def in_mm_all(doc):
    """in_mm, the stiffness curves and the loads too (N stay N)."""
    out = in_mm(doc)
    for hinge in out["model"]["member_hinges"]:
        for key, value in hinge.items():
            if key.startswith("stiffness_curve") and value:
                moment = value["depends_on"] in ("Mx", "My", "Mz")
                value["points"] = [[v * (1e3 if moment else 1.0), k * 1e3] for v, k in value["points"]]
    for support in out["model"]["nodal_supports"]:
        for key, cond in support.items():
            if isinstance(cond, dict) and cond.get("stiffness_curve"):
                c = cond["stiffness_curve"]
                moment = c["depends_on"] in ("Mx", "My", "Mz")
                factor = 1e3 if key.startswith("R") else 1e-3
                c["points"] = [[v * (1e3 if moment else 1.0), k * factor] for v, k in c["points"]]
    return out


def scaled(doc, factor):
    doc = copy.deepcopy(doc)
    for case in doc["analysis"]["load_cases"]:
        for load in case.get("nodal_loads", []):
            load["magnitude"] *= factor
    return doc


def length_unit(doc):
    return 1e-3 if (doc["settings"].get("unit_settings") or {}).get("lengthUnit") == "mm" else 1.0


# ---------------------------------------------------------------------------
# The reference
# ---------------------------------------------------------------------------

def reference_loads(doc, kind):
    return loads_of(doc, combination="push") if kind == "combination" else loads_of(doc, case="push")


def build_cases(families, levels):
    cases, skipped = [], []
    for fam, label, doc, kind in frames(families):
        frame = frame_from_document(doc)
        loads = reference_loads(doc, kind)
        path = follow(frame, loads, target=10.0)
        if path.lam_max is None:
            skipped.append((fam, label, "no limit on its path" + (" (stuck)" if path.stuck else "")))
            continue
        theta = max((abs(v) for (n, k), v in path.displacements(path.points[-1][1]).items() if k == 2), default=0.0)
        for s in levels:
            factor = s * path.lam_max
            case_doc = scaled(doc, factor)
            expected = {"kind": "stable" if s < 1 else "limit", "limit": 1.0 / s, "theta": theta}
            if s < 1:
                scaled_loads = {key: v * factor for key, v in loads.items()}
                reached = follow(frame, scaled_loads, target=1.0)
                if reached.state is None:
                    skipped.append((fam, label, f"level {s}: the reference did not reach the load"))
                    continue
                expected["state"] = reached.displacements(reached.state)
            cases.append({"family": fam, "label": label, "level": s, "kind": kind, "document": case_doc,
                          "expected": expected, "lam_max": path.lam_max})
    return cases, skipped


# ---------------------------------------------------------------------------
# Solving in a child process
# ---------------------------------------------------------------------------

def _summarise(text, request):
    """Runs in the child: what the judge needs of the answer."""
    results = json.loads(text).get("results") or {}
    failures = list(results.get("solve_failures") or []) + list(results.get("load_case_failures") or [])
    out = {"failures": [str(x.get("error", x)) if isinstance(x, dict) else str(x) for x in failures]}
    r = (results.get("loadcombinations" if request["kind"] == "combination" else "loadcases") or {}).get("push")
    if r is not None:
        ew = r.get("errors_and_warnings") or {}
        out["errors"] = [(e.get("code"), e.get("message", "")) for e in ew.get("errors", [])]
        out["warnings"] = [w.get("code") for w in ew.get("warnings", [])]
        out["converged"] = (r.get("solver_diagnostics") or {}).get("converged")
        out["finite"] = _finite_tree(r.get("displacement_nodes")) and _finite_tree(r.get("reaction_nodes"))
        out["nodes"] = {k: {c: v.get(c, 0.0) for c in ("dx", "dy", "rz")}
                        for k, v in (r.get("displacement_nodes") or {}).items()}
        out["reactions"] = {k: {c: (v.get("nodal_forces") or {}).get(c, 0.0) for c in ("fx", "fy", "mz")}
                            for k, v in (r.get("reaction_nodes") or {}).items()}
    return out


def solve_in_child(doc, kind, module_dir, timeout):
    return run_child(__file__, {"document": doc, "kind": kind}, module_dir, timeout)


def classify(summary):
    """(outcome, message, λ reached or None)."""
    if summary is None:
        return "timeout", "no answer within the time limit", None
    if "exception" in summary or summary.get("errors") is None:
        msg = summary.get("exception") or "; ".join(summary.get("failures") or ["no result"])
        return ("step_failure" if "max substepping" in msg else "other"), msg, None
    codes = [c for c, _ in summary["errors"]]
    if codes == ["second_order_instability"]:
        msg = summary["errors"][0][1]
        found = REACHED.search(msg)
        return "instability", msg, (float(found.group(1)) if found else None)
    if summary["errors"]:
        return "other", "; ".join(f"{c}: {m}" for c, m in summary["errors"]), None
    if summary.get("converged") is not True:
        return "other", "no error, converged false; warnings: " + ", ".join(summary.get("warnings") or ["none"]), None
    if not summary.get("finite", True):
        return "other", "converged with non-finite numbers", None
    return "converged", "", None


# ---------------------------------------------------------------------------
# Judging
# ---------------------------------------------------------------------------

def nodal_state(summary, unit):
    """{(node, k): value} in m and rad of the engine's answer."""
    out = {}
    for nid, d in (summary.get("nodes") or {}).items():
        n = int(nid)
        out[(n, 0)], out[(n, 1)], out[(n, 2)] = d["dx"] * unit, d["dy"] * unit, d["rz"]
    return out


def balance(case, summary, lam):
    """None when the reactions balance λ times the loads, else what is off."""
    doc = case["document"]
    return statics_off(doc, reference_loads(doc, case["kind"]), nodal_state(summary, length_unit(doc)),
                       summary["reactions"], lam, lam_cut=LAMBDA_CUT, force_rel=FORCE_REL, moment_rel=MOMENT_REL)


def through_support(case, summary):
    doc = case["document"]
    unit = length_unit(doc)
    supports = {s["id"]: s for s in doc["model"]["nodal_supports"]}
    state = nodal_state(summary, unit)
    scale = max((abs(v) for (n, k), v in state.items() if k < 2), default=0.0)
    for node in doc["model"]["nodes"]:
        s = supports.get(node.get("nodal_support")) or {}
        for name, k in (("X", 0), ("Y", 1)):
            cond = (s.get(name) or {}).get("condition_type")
            sign = {"PositiveOnly": 1, "NegativeOnly": -1}.get(cond)
            if sign and sign * state.get((node["id"], k), 0.0) < -1e-6 * max(scale, 1e-3):
                return f"node {node['id']} stands {state[(node['id'], k)]:.4g} m through its support"
    return None


def judge(case, outcome, lam, summary, message):
    """The verdict and its detail."""
    exp = case["expected"]
    stable = exp["kind"] == "stable"
    corotational = case["family"] == "corotational"
    if outcome == "instability" and lam is None:
        return "other", "instability without the λ reached"
    if outcome in ("converged", "instability") and summary.get("reactions") is not None:
        off = balance(case, summary, 1.0 if outcome == "converged" else (lam or 0.0))
        if off:
            return "unbalanced", off
        off = through_support(case, summary)
        if off:
            return "through support", off
    if outcome == "converged":
        frame = frame_from_document(case["document"])
        loads = reference_loads(case["document"], case["kind"])
        load = frame.load_vector(loads)
        nodal = nodal_state(summary, length_unit(case["document"]))
        reactions = {}
        for nid, r in summary["reactions"].items():
            reactions[(int(nid), 0)], reactions[(int(nid), 1)] = r["fx"], r["fy"]
        if not tangent_definite(frame, state_at(frame, nodal, 1.0, load, reactions), 1.0, load):
            return ("indefinite" if stable else "converged past the limit"), "the tangent at the state is indefinite"
        if not stable:
            return "converged past the limit", f"converged at {1 / exp['limit']:.3f} of the limit"
        ref = exp["state"]
        rel = STATE_REL + (exp["theta"] if corotational else 0.0)
        for k, what in ((0, "translation"), (2, "turn")):
            keys = [key for key in ref if (key[1] < 2) == (k == 0)]
            scale = max(abs(ref[key]) for key in keys)
            worst = max(keys, key=lambda key: abs(nodal.get(key, 0.0) - ref[key]))
            if abs(nodal.get(worst, 0.0) - ref[worst]) > rel * scale:
                return "off the path", (f"node {worst[0]} {'xy r'[worst[1]] if worst[1] else 'x'} "
                                        f"{nodal.get(worst, 0.0):.7g} against {ref[worst]:.7g} ({what})")
        if "hinge_secant_not_settled" in (summary.get("warnings") or []):
            return "false warning", "hinge_secant_not_settled on a state the reference agrees with"
        return "ok", ""
    if outcome == "instability":
        if stable:
            return "instability where stable", f"stopped at λ {lam:.4f}"
        limit = exp["limit"]
        slack = exp["theta"] ** 2 if corotational else 0.0
        if lam > limit * (1 + LIMIT_ABOVE + slack):
            return "past the limit", f"λ {lam:.4f} against the limit {limit:.5f}"
        if lam < limit * (1 - LIMIT_BELOW - slack):
            return "short of the limit", f"λ {lam:.4f} against the limit {limit:.5f}"
        return "ok", ""
    if outcome == "step_failure":
        return "step failure", message
    return "other", f"{outcome}: {message}"


def run_case(case, module_dir, timeout):
    summary, dt = solve_in_child(case["document"], case["kind"], module_dir, timeout)
    outcome, msg, lam = classify(summary)
    try:
        verdict, detail = judge(case, outcome, lam, summary or {}, msg)
    except Exception as exc:  # the judge itself must not end the sweep
        verdict, detail = "other", f"could not judge: {exc!r}"
    return {"case": case, "outcome": outcome, "lam": lam, "time": dt, "verdict": verdict, "detail": detail,
            "message": msg}


# ---------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------

def describe(case):
    return f"{case['family']} / {case['label']} at {case['level']:.2f} of its limit"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--quick", action="store_true", help=f"levels {QUICK_LEVELS} only")
    parser.add_argument("--jobs", type=int, default=3, help="solves at once (3)")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per solve (60)")
    parser.add_argument("--families", default=",".join(FAMILIES), help="comma-separated families")
    parser.add_argument("--out", help="write the cases that are not ok here (JSON)")
    parser.add_argument("--module-dir", default=os.environ.get("KELD_MODULE_DIR", DEFAULT_MODULE_DIR))
    parser.add_argument("--verbose", action="store_true", help="one line per case")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        return child_main(args.module_dir, _summarise)
    module_dir = os.path.abspath(args.module_dir)
    if not os.path.isdir(module_dir):
        print(f"no module folder {module_dir} (build first, or --module-dir)", file=sys.stderr)
        return 2
    families = [f for f in args.families.split(",") if f]
    unknown = [f for f in families if f not in FAMILIES]
    if unknown:
        print(f"unknown families {unknown} (of {', '.join(FAMILIES)})", file=sys.stderr)
        return 2
    t0 = time.perf_counter()
    cases, skipped = build_cases(families, QUICK_LEVELS if args.quick else LEVELS)
    t_ref = time.perf_counter() - t0
    records = []
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for rec in pool.map(lambda c: run_case(c, module_dir, args.timeout), cases):
            records.append(rec)
            if args.verbose:
                lam = f" λ {rec['lam']:.4f}" if rec["lam"] is not None else ""
                print(f"{describe(rec['case'])}: {rec['outcome']}{lam} ({rec['time']:.1f} s): {rec['verdict']}"
                      f"{' - ' + rec['detail'] if rec['detail'] else ''}", flush=True)
    wall = time.perf_counter() - t0
    print(f"\n{len(records)} cases, reference {t_ref:.0f} s, {wall:.0f} s in all, {args.jobs} jobs, "
          f"module {module_dir}\n")
    used = [v for v in VERDICTS if any(r["verdict"] == v for r in records)] or ["ok"]
    rows = []
    for fam in families:
        recs = [r for r in records if r["case"]["family"] == fam]
        if not recs:
            continue
        stable = sum(1 for r in recs if r["case"]["expected"]["kind"] == "stable")
        rows.append([fam, str(len(recs)), str(stable), str(len(recs) - stable)]
                    + [str(sum(1 for r in recs if r["verdict"] == v)) for v in used])
    rows.append(["all", str(len(records)),
                 str(sum(1 for r in records if r["case"]["expected"]["kind"] == "stable")),
                 str(sum(1 for r in records if r["case"]["expected"]["kind"] != "stable"))]
                + [str(sum(1 for r in records if r["verdict"] == v)) for v in used])
    _table(["family", "cases", "stable", "collapsing"] + used, rows)
    for fam, label, why in skipped:
        print(f"skipped: {fam} / {label}: {why}")
    bad = [r for r in records if r["verdict"] != "ok"]
    print(f"\nnot ok: {len(bad)}")
    for r in bad:
        detail = r["detail"].replace("\n", " ")
        if len(detail) > 150:
            detail = detail[:147] + "..."
        print(f"  {describe(r['case'])} [{r['outcome']}{'' if r['lam'] is None else ' λ %.4f' % r['lam']}, "
              f"{r['time']:.1f} s]: {r['verdict']}: {detail}")
    if args.out:
        with open(args.out, "w", encoding="utf-8") as fh:
            json.dump([{"family": r["case"]["family"], "label": r["case"]["label"], "level": r["case"]["level"],
                        "verdict": r["verdict"], "detail": r["detail"], "message": r["message"],
                        "document": r["case"]["document"]} for r in bad], fh, indent=1)
            fh.write("\n")
        print(f"wrote {len(bad)} documents to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
