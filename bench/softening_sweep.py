#!/usr/bin/python3
"""Sweep frames that soften through P-delta against their closed forms.

Usage:
    softening_sweep.py [--jobs J] [--timeout T] [--families LIST] [--out FILE]
                       [--verbose] [--module-dir DIR]

The frames come from tests/python/softening_frames.py, SI throughout, every
one solved to P-delta (`nonlinear_method` P_DELTA) with P down and H along
X at the top, both growing with the load factor λ up to 1:

    hinge-bilinear    flagpoles 3.5 m high, their column a thousand times
    hinge-trilinear   stiffer in bending than an HEB 300, on a base hinge
                      with the curve BILINEAR or TRILINEAR; P 80-260 kN
                      (8 values), H 30-80 kN (6 values)
    spring-a          the same stiff flagpoles pinned on a rotational
    spring-b          support spring whose secant k(M) falls with its
                      moment (SPRING_A and SPRING_B below; B ends softer
                      than P·h over most of the grid)
    real-flagpole     the HEB 300 flagpole as built on BILINEAR and on
                      TRILINEAR, the same P and H
    real-portal       the HEB 300 / IPE 400 portal as built on BILINEAR base
                      hinges; P 1000-7000 kN per column, H 100-400 kN

The stiff flagpoles have a closed form: the column turns rigidly by θ about
its base, so λ·(H·h + P·h·θ) = M, with M(θ) the hinge's diagram (its last
segment extended), or with θ = M / k(M) on the spring (k interpolated
linearly in M, held beyond the table). Walking along the path from θ = 0,
it is stable when λ reaches 1 while rising (the sway is h·θ there), also
after a first maximum below 1 (a snap-through to a later rising branch:
the spring curves' flat tails allow it); else it has a limit, the λ of its
first maximum (or of its asymptote where λ rises for ever below 1), and
later branches may climb higher than that first maximum without reaching 1.
A stable state whose sway is past the frame's height is counted apart
("past extent"): P-delta's small-rotation equations still have it, the
engine refuses it with `singular_model` naming the model's extent.

Each solve ends as one of

    converged      a result without errors, `converged` true, finite numbers
    instability    the error `second_order_instability`; the λ it reached
                   is read from "got no further than λ = …"
    step_failure   no result, the failure text names "max substepping"
    singular       the error `singular_model`
    unconverged    a result without errors but with `converged` false
    other          any other error, failure or exception
    timeout        the child did not finish in time

and is judged. Conforming are: a stable case converged with the closed
form's sway (rel 2e-3) and its statics (below); a limit ended in
`second_order_instability` having reached λ within [first maximum −
2e-3, highest λ of the path + 1e-4] (the walk stops at its last accepted
step, never past the path); a snap-through either converged on the later
branch or stopped at the first maximum so; a case past extent refused
with the extent named (or converged there); a walk that reaches the
frame's extent still rising stopped there, at the closed form's λ for a
sway of the frame's height (the engine ends a walk whose sway outgrows
the model). Everything else is
non-conforming and listed: a step failure, an instability where the path
is stable, a convergence past a limit, a sway or λ off the closed form,
`singular_model` within the extent, an unconverged or other outcome, a
time-out.

The real frames have no closed form. A converged one must balance: the
reactions' fx sum to −H and their fy to the vertical load (within 1e-6 of
the load's size, the scale its residual is judged on), and a flagpole's
base moment |mz| is H·h + P·dx (rel 1e-4, the statics of the swayed state
P-delta solves). An instability is conforming, except that a real
flagpole sways more than the stiff one at every λ, so where the stiff
flagpole has a limit the real one must stop too, at no more than the
stiff one's highest λ + 1e-4; where the stiff one's sway is past the
extent the real one's is too.

--out FILE writes the non-conforming documents as one JSON list of
{"family", "p", "h", "expected", "outcome", "verdict", "message",
"document"}. Every solve runs in a child process of its own and is stopped
after --timeout seconds. The module is taken from --module-dir, else
KELD_MODULE_DIR, else build/python beside this folder. A measuring tool,
not a test.
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DEFAULT_MODULE_DIR = os.path.join(REPO, "build", "python")
sys.path.insert(0, os.path.join(REPO, "tests", "python"))

from softening_frames import BILINEAR, TRILINEAR, flagpole, moment, portal, secant, stiff  # noqa: E402

HEIGHT = 3.5
METHOD = "P_DELTA"
# Secant stiffness k (N·m/rad) against moment M (N·m). A: 50,000 kN·m/rad to
# 100 kN·m, falling to 5,000 at 300 kN·m. B: 60,000 to 80 kN·m, 8,000 at
# 200 kN·m, 500 at 260 kN·m; below the P·h of most of the grid, so that its
# flat tail does not carry the column on to the load.
SPRING_A = [[0.0, 50e6], [100e3, 50e6], [300e3, 5e6]]
SPRING_B = [[0.0, 60e6], [80e3, 60e6], [200e3, 8e6], [260e3, 0.5e6]]

FLAG_P = [80e3 + i * 180e3 / 7 for i in range(8)]
FLAG_H = [30e3 + i * 10e3 for i in range(6)]
PORTAL_P = [1000e3 * (i + 1) for i in range(7)]
PORTAL_H = [100e3 + i * 60e3 for i in range(6)]

FAMILIES = ("hinge-bilinear", "hinge-trilinear", "spring-a", "spring-b", "real-flagpole",
            "real-portal")
OUTCOMES = ("converged", "instability", "step_failure", "singular", "unconverged", "other",
            "timeout")
OUTGROWN = "outgrows the model's own size"
REACHED = re.compile(r"got no further than \u03bb = (\d\.\d{4})")

SWAY_REL = 2e-3
LAMBDA_BELOW = 2e-3
LAMBDA_ABOVE = 1e-4
FORCE_REL = 1e-6
MZ_REL = 1e-4

# ---------------------------------------------------------------------------
# Closed forms of the rigid column
# ---------------------------------------------------------------------------






def _walk(lam, x_of, pieces):
    """Follows λ over the pieces [a, b] (b may be inf) of a path, each on
    which λ is either monotone or rises to one interior maximum (given as
    the piece's optional third entry). Returns the closed form of the path:
    {"kind": "stable", "x": x where λ first reaches 1 while rising}, with
    "snap": λ of the first maximum when the path turned before it; else
    {"kind": "limit", "lam": λ of the first maximum (of the asymptote when
    λ rises for ever below 1), "sup": the largest λ of the whole path}."""
    def far(a):
        return lam(a + 1e9 * max(1.0, abs(a)))

    def rising_to_one(a, b):
        # λ rises over [a, b]: the x where it meets 1, if it does.
        if (lam(b) if math.isfinite(b) else far(a)) < 1.0:
            return None
        lo, hi = a, b
        if not math.isfinite(hi):
            hi = max(2 * a, 1e-9)
            while lam(hi) < 1.0:
                hi *= 2
        for _ in range(200):
            mid = 0.5 * (lo + hi)
            if lam(mid) >= 1.0:
                hi = mid
            else:
                lo = mid
        return hi

    monotone = []
    for piece in pieces:
        a, b = piece[0], piece[1]
        peak = piece[2] if len(piece) > 2 else None
        if peak is not None and a < peak < b:
            monotone += [(a, peak), (peak, b)]
        else:
            monotone.append((a, b))
    first_max, sup = None, 0.0
    for a, b in monotone:
        start, end = lam(a), (lam(b) if math.isfinite(b) else far(a))
        sup = max(sup, start, end)
        if end > start:
            x = rising_to_one(a, b)
            if x is not None:
                if first_max is None:
                    return {"kind": "stable", "x": x_of(x)}
                return {"kind": "stable", "x": x_of(x), "snap": first_max}
        elif first_max is None:
            first_max = start
    if first_max is None:
        first_max = sup
    return {"kind": "limit", "lam": first_max, "sup": sup}


def hinge_path(points, p, h, height=HEIGHT):
    """Rigid column on a base hinge: λ(θ) = M(θ) / (H·h + P·h·θ), monotone on
    each linear segment of M. "x" is the sway h·θ."""
    def lam(theta):
        return moment(points, theta) / (h * height + p * height * theta)
    knots = [r for r, _ in points]
    pieces = [(a, b) for a, b in zip(knots, knots[1:])] + [(knots[-1], math.inf)]
    path = _walk(lam, lambda theta: theta * height, pieces)
    path["at_extent"] = lam(HEIGHT / height)
    return path


def spring_path(points, p, h, height=HEIGHT):
    """Rigid column on a spring M = k(M)·θ, in M: 1/λ(M) = H·h/M + P·h/k(M).
    On a segment k = α + βM with β < 0 that is convex in M, so λ has at most
    one interior maximum, where H·h/M² = −P·h·β/k². "x" is the sway h·θ."""
    def lam(m):
        return m / (h * height + p * height * m / secant(points, m))

    def sway(m):
        return height * m / secant(points, m)

    pieces = []
    for (m0, k0), (m1, k1) in zip(points, points[1:]):
        beta = (k1 - k0) / (m1 - m0)
        alpha = k0 - beta * m0
        peak = None
        if beta < 0:
            s = math.sqrt(-p * height * beta / (h * height))
            peak = alpha / (s - beta)
        pieces.append((max(m0, 1e-9), m1, peak))
    pieces.append((points[-1][0], math.inf))
    path = _walk(lam, sway, pieces)
    # sway(M) rises with M (the secant falls): M where it reaches the extent
    lo, hi = 0.0, 1.0
    while sway(hi) < HEIGHT:
        lo, hi = hi, 2 * hi
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if sway(mid) < HEIGHT else (lo, mid)
    path["at_extent"] = lam(hi)
    return path


# ---------------------------------------------------------------------------
# The cases
# ---------------------------------------------------------------------------




def build_cases(families):
    cases = []
    for fam in families:
        if fam in ("hinge-bilinear", "hinge-trilinear", "spring-a", "spring-b"):
            for p in FLAG_P:
                for h in FLAG_H:
                    if fam.startswith("hinge"):
                        curve = BILINEAR if fam == "hinge-bilinear" else TRILINEAR
                        expected = hinge_path(curve, p, h)
                        spec = {"frame": "flagpole", "curve": fam.split("-")[1], "stiff": True}
                    else:
                        curve = SPRING_A if fam == "spring-a" else SPRING_B
                        expected = spring_path(curve, p, h)
                        spec = {"frame": "flagpole", "spring": fam.split("-")[1], "stiff": True}
                    cases.append({"family": fam, "p": p, "h": h, "spec": spec, "expected": expected})
        elif fam == "real-flagpole":
            for name, curve in (("bilinear", BILINEAR), ("trilinear", TRILINEAR)):
                for p in FLAG_P:
                    for h in FLAG_H:
                        # The real column sways more than the stiff one
                        # at every λ: the stiff one's limit bounds its
                        # limit, the stiff one's sway its sway.
                        bound = hinge_path(curve, p, h)
                        expected = ({"kind": "bounded", "lam": bound["sup"]}
                                    if bound["kind"] == "limit" else
                                    {"kind": "open", "past_extent": bound["x"] > HEIGHT})
                        cases.append({"family": fam, "p": p, "h": h, "expected": expected,
                                      "spec": {"frame": "flagpole", "curve": name, "stiff": False}})
        elif fam == "real-portal":
            for p in PORTAL_P:
                for h in PORTAL_H:
                    cases.append({"family": fam, "p": p, "h": h, "expected": {"kind": "open"},
                                  "spec": {"frame": "portal", "curve": "bilinear", "stiff": False}})
        else:
            raise ValueError(f"unknown family {fam} (one of {', '.join(FAMILIES)})")
    return cases


def case_document(case):
    spec = case["spec"]
    curve = {"bilinear": BILINEAR, "trilinear": TRILINEAR}.get(spec.get("curve"), BILINEAR)
    if spec["frame"] == "portal":
        doc, top = portal(case["p"], case["h"], curve=curve, method=METHOD)
    elif "spring" in spec:
        spring = SPRING_A if spec["spring"] == "a" else SPRING_B
        doc, top = flagpole(case["p"], case["h"], method=METHOD, base_spring=spring)
    else:
        doc, top = flagpole(case["p"], case["h"], curve=curve, method=METHOD)
    if spec["stiff"]:
        stiff(doc)
    return doc, top


def describe(case):
    return f"{case['family']} P {case['p'] / 1e3:.1f} kN H {case['h'] / 1e3:.0f} kN" + (
        f" ({case['spec']['curve']})" if case["family"] == "real-flagpole" else "")


def describe_expected(expected):
    kind = expected["kind"]
    if kind == "stable":
        text = f"stable, sway {expected['x']:.5g} m"
        if "snap" in expected:
            text += f" past a first maximum at λ {expected['snap']:.4f}"
        return text + (" (past the frame's extent)" if expected["x"] > HEIGHT else "")
    if kind == "limit":
        text = f"limit at λ {expected['lam']:.4f}"
        if expected["sup"] > expected["lam"] + LAMBDA_ABOVE:
            text += f", later branches up to λ {expected['sup']:.4f}"
        return text
    if kind == "bounded":
        return f"limit at no more than λ {expected['lam']:.4f} (the stiff column's)"
    return "no closed form" + (" (the stiff column sways past the frame's extent)"
                               if expected.get("past_extent") else "")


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


def _summarise(text, top):
    """Runs in the child: the few facts the parent needs from an answer."""
    results = json.loads(text).get("results") or {}
    failures = list(results.get("solve_failures") or []) + list(results.get("load_case_failures") or [])
    out = {"failures": [str(x.get("error", x)) if isinstance(x, dict) else str(x) for x in failures]}
    r = (results.get("loadcases") or {}).get("push")
    if r is not None:
        ew = r.get("errors_and_warnings") or {}
        diag = r.get("solver_diagnostics") or {}
        out["errors"] = [(e.get("code"), e.get("message", "")) for e in ew.get("errors", [])]
        out["warnings"] = [w.get("code") for w in ew.get("warnings", [])]
        out["converged"] = diag.get("converged")
        out["finite"] = _finite_tree(r.get("displacement_nodes")) and _finite_tree(r.get("reaction_nodes"))
        node = (r.get("displacement_nodes") or {}).get(str(top)) or {}
        out["dx"] = node.get("dx")
        reactions = [n.get("nodal_forces") or {} for n in (r.get("reaction_nodes") or {}).values()]
        out["fx"] = sum(f.get("fx", 0.0) for f in reactions)
        out["fy"] = sum(f.get("fy", 0.0) for f in reactions)
        base = ((r.get("reaction_nodes") or {}).get("1") or {}).get("nodal_forces") or {}
        out["mz_base"] = base.get("mz")
    return out


def child_main(module_dir, summarise=None):
    """Runs in the child: solves the request's document and writes what
    `summarise` (answer text, request) keeps of it."""
    sys.path.insert(0, module_dir)
    import keld_calculations as kc  # noqa: E402 (in the child only)
    request = json.load(sys.stdin)
    try:
        answer = kc.calculate_from_json(json.dumps(request["document"]))
    except RuntimeError as exc:
        json.dump({"exception": str(exc)}, sys.stdout)
        return 0
    summarise = summarise or (lambda text, req: _summarise(text, req["top"]))
    json.dump(summarise(answer, request), sys.stdout)
    return 0


def run_child(script, request, module_dir, timeout):
    """Runs `script --child` on the request in a process of its own:
    (its summary, or None when it did not finish within timeout seconds;
    seconds taken)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen([sys.executable, os.path.abspath(script), "--child", "--module-dir", module_dir],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    try:
        out, err = proc.communicate(json.dumps(request), timeout=timeout)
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


def solve_in_child(doc, top, module_dir, timeout):
    """(summary or None on timeout, seconds)."""
    return run_child(__file__, {"document": doc, "top": top}, module_dir, timeout)


def classify(summary):
    """(outcome, message, λ reached or None) of one solve."""
    if summary is None:
        return "timeout", "no answer within the time limit", None
    if "exception" in summary:
        msg = summary["exception"]
        return ("step_failure" if "max substepping" in msg else "other"), msg, None
    errors = summary.get("errors")
    if errors is None:
        msg = "; ".join(summary.get("failures") or ["no result for the load case"])
        return ("step_failure" if "max substepping" in msg else "other"), msg, None
    codes = [c for c, _ in errors]
    if codes == ["second_order_instability"]:
        msg = errors[0][1]
        found = REACHED.search(msg)
        return "instability", msg, (float(found.group(1)) if found else None)
    if "singular_model" in codes:
        return "singular", next(m for c, m in errors if c == "singular_model"), None
    if errors:
        return "other", "; ".join(f"{c}: {m}" for c, m in errors), None
    if summary.get("converged") is not True:
        return "unconverged", "no error, converged false; warnings: " + ", ".join(
            summary.get("warnings") or ["none"]), None
    if not summary.get("finite", True):
        return "other", "converged with non-finite numbers", None
    return "converged", "", None


def _close(value, target, scale, rel):
    return value is not None and abs(value - target) <= rel * scale


def past_extent(case):
    """The closed form needs a sway past the flagpole's height: P-delta's
    small-rotation equations still have that state, the engine refuses it
    with `singular_model` naming the model's extent."""
    expected = case["expected"]
    return (expected["kind"] == "stable" and expected["x"] > HEIGHT) or expected.get("past_extent", False)


def judge(case, outcome, lam, summary, message):
    """None when the case conforms, else what is wrong."""
    expected, p, h = case["expected"], case["p"], case["h"]
    kind = expected["kind"]
    portal_frame = case["spec"]["frame"] == "portal"
    if outcome == "converged":
        dx = summary.get("dx")
        if kind in ("limit", "bounded"):
            return f"converged past the limit (sway {dx:.6g} m)"
        # Reactions against the load: the residual is judged against the
        # load vector, so their sums are compared with its size.
        vertical = 2 * p if portal_frame else p
        load = math.hypot(vertical, h)
        if not _close(summary.get("fx"), -h, load, FORCE_REL):
            return f"reactions' fx {summary.get('fx'):.9g}, not −H"
        if not _close(summary.get("fy"), vertical, load, FORCE_REL):
            return f"reactions' fy {summary.get('fy'):.9g}, not the vertical load {vertical:.9g}"
        if not portal_frame:
            mz, statics = summary.get("mz_base"), h * HEIGHT + p * dx
            if mz is None or not _close(abs(mz), statics, abs(statics), MZ_REL):
                return f"base moment {mz:.9g} at sway {dx:.6g} m, not H·h + P·dx = {statics:.9g}"
        if kind == "stable" and not _close(dx, expected["x"], expected["x"], SWAY_REL):
            return f"sway {dx:.6g} m, closed form {expected['x']:.6g} m"
        return None
    if outcome == "instability":
        if lam is None:
            return "instability without the λ reached"
        if OUTGROWN in message and "at_extent" in expected:
            # a walk that reached the frame's extent still rising stops at
            # the last state within it, whatever lies beyond
            low, high = expected["at_extent"] - LAMBDA_BELOW, expected["at_extent"] + LAMBDA_ABOVE
            if not low <= lam <= high:
                return f"stopped at the extent at λ {lam:.4f}, outside [{low:.5f}, {high:.5f}]"
            return None
        if kind == "stable" and "snap" not in expected:
            return f"instability at λ {lam:.4f} where the path is stable"
        if kind == "stable":
            low, high = expected["snap"] - LAMBDA_BELOW, expected["snap"] + LAMBDA_ABOVE
        elif kind == "limit":
            low, high = expected["lam"] - LAMBDA_BELOW, expected["sup"] + LAMBDA_ABOVE
        elif kind == "bounded":
            low, high = 0.0, expected["lam"] + LAMBDA_ABOVE
        else:
            low, high = 0.0, 1.0
        if not low <= lam <= high:
            return f"stopped at λ {lam:.4f}, outside [{low:.5f}, {high:.5f}]"
        return None
    if outcome == "singular" and past_extent(case) and "model extent" in message:
        return None
    return outcome.replace("_", " ")


def run_case(case, module_dir, timeout):
    doc, top = case_document(case)
    summary, dt = solve_in_child(doc, top, module_dir, timeout)
    outcome, msg, lam = classify(summary)
    verdict = judge(case, outcome, lam, summary or {}, msg)
    return {"case": case, "outcome": outcome, "message": msg, "lam": lam, "time": dt,
            "verdict": verdict, "summary": summary}


# ---------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------

def _table(header, rows):
    widths = [max(len(h), *(len(row[i]) for row in rows)) for i, h in enumerate(header)]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2),
                        help="solves at once, each in a process of its own")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per solve (60)")
    parser.add_argument("--families", default=",".join(FAMILIES),
                        help="comma-separated families (default all: " + ",".join(FAMILIES) + ")")
    parser.add_argument("--out", help="write the non-conforming documents here (JSON)")
    parser.add_argument("--module-dir", default=os.environ.get("KELD_MODULE_DIR", DEFAULT_MODULE_DIR))
    parser.add_argument("--verbose", action="store_true", help="one line per case")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)

    if args.child:
        return child_main(args.module_dir)
    module_dir = os.path.abspath(args.module_dir)
    if not os.path.isdir(module_dir):
        print(f"no module folder {module_dir} (build first, or --module-dir)", file=sys.stderr)
        return 2
    families = [f for f in args.families.split(",") if f]
    cases = build_cases(families)

    t0 = time.perf_counter()
    records = []
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(run_case, c, module_dir, args.timeout) for c in cases]
        for fut in futures:
            rec = fut.result()
            records.append(rec)
            if args.verbose:
                lam = f" λ {rec['lam']:.4f}" if rec["lam"] is not None else ""
                print(f"{describe(rec['case'])}: {describe_expected(rec['case']['expected'])}; "
                      f"{rec['outcome']}{lam} ({rec['time']:.2f} s)"
                      f"{'; NON-CONFORMING: ' + rec['verdict'] if rec['verdict'] else ''}", flush=True)
    wall = time.perf_counter() - t0

    print(f"\n{len(records)} cases, {wall:.1f} s wall, {args.jobs} jobs, module {module_dir}\n")
    header = (["family", "cases", "stable", "limit", "past extent", "conforming"] + list(OUTCOMES)
              + ["non-conforming"])
    rows = []
    for fam in families:
        recs = [r for r in records if r["case"]["family"] == fam]
        closed = fam not in ("real-flagpole", "real-portal")
        beyond = sum(1 for r in recs if past_extent(r["case"]))
        kinds = [r["case"]["expected"]["kind"] for r in recs if not past_extent(r["case"])]
        stable = str(kinds.count("stable")) if closed else "-"
        limit = str(kinds.count("limit")) if closed else f"({kinds.count('bounded')})"
        counts = {o: sum(1 for r in recs if r["outcome"] == o) for o in OUTCOMES}
        bad = sum(1 for r in recs if r["verdict"])
        rows.append([fam, str(len(recs)), stable, limit, str(beyond), str(len(recs) - bad)]
                    + [str(counts[o]) for o in OUTCOMES] + [str(bad)])
    _table(header, rows)
    print("\nstable, limit, past extent: the closed form's (stable past the frame's extent counted "
          "apart); for the real flagpoles, (n) where the stiff flagpole's limit bounds theirs")

    bad = [r for r in records if r["verdict"]]
    snaps = [r for r in records if "snap" in r["case"]["expected"]]
    print(f"\nnon-conforming: {len(bad)}")
    for r in bad:
        msg = r["message"].replace("\n", " ")
        if len(msg) > 160:
            msg = msg[:157] + "..."
        print(f"  {describe(r['case'])} ({describe_expected(r['case']['expected'])}, {r['time']:.1f} s): "
              f"{r['verdict']}{': ' + msg if msg and r['outcome'] != 'instability' else ''}")
    if snaps:
        print("stable past a first maximum below the load (snap): " + ", ".join(
            f"{describe(r['case'])} [{r['outcome']}]" for r in snaps))

    if args.out:
        dump = []
        for r in bad:
            doc, _ = case_document(r["case"])
            dump.append({"family": r["case"]["family"], "p": r["case"]["p"], "h": r["case"]["h"],
                         "expected": describe_expected(r["case"]["expected"]), "outcome": r["outcome"],
                         "verdict": r["verdict"], "message": r["message"], "document": doc})
        with open(args.out, "w", encoding="utf-8") as fh:
            json.dump(dump, fh, indent=1)
            fh.write("\n")
        print(f"wrote {len(dump)} documents to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
