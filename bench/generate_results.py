#!/usr/bin/python3
"""Generate a solved model document: the frame of generate_frame.py with its
load cases, load combinations and a results section holding the results of
every case and combination.

Usage:
    generate_results.py STOREYS BAYS OUTPUT [--combinations N]
                        [--section-points N] [--indent N]
    generate_results.py --validate FILE

BAYS is N or NXxNZ as for generate_frame.py.  --validate reads a document
with Python's json module and checks the analysis and results sections
against the rules of the document format (required keys, key order, map
order, references, counts, internal-force series); it prints what it finds
and exits with 1 when something is wrong.

The document, in the units of the frame (m, kN, kNm, kNm2):

  * analysis.load_cases: seven cases, permanent (G), imposed (Q), snow (S)
    and wind in +X, -X, +Z, -Z, each with a few nodal forces at the corner
    nodes of the floors;
  * analysis.load_combinations: N combinations (default 200) of partial
    factors and combination factors as a design office sets them up for
    resistance and equilibrium, characteristic, frequent and quasi-permanent
    states (228 distinct sets); when N is larger than that, the sets repeat
    under new names and ids;
  * results: engine_version, one Results record per load case and per
    combination (maps keyed by name, in byte order), no failures.  Every
    Results holds the displacement of every node, the reaction of every
    supported node and, for every member, all ten force and displacement
    blocks, `section_forces` at N interior points (default 3: 0.25, 0.5,
    0.75) and the `internal_force_series` built from them.

The numbers come from a made-up but self-consistent linear solution: every
load case gets pseudo-random node displacements and member start forces of
plausible size for its kind of load; along a member only nodal loads act, so
axial force, shear and torsion are constant and the bending moments linear;
end forces, envelopes, global forces and local end displacements follow from
those; the combinations are the factored sums of their cases, so their
values have the long fractions of real results.  The output is
deterministic: the same arguments always give the same bytes.

The results dominate the size: at indent 0 a member result takes about
3.5 kB with three section points, a node displacement about 0.2 kB, so the
size is roughly (cases + combinations) * (3.5 kB * members + 0.2 kB * nodes).
The documents are written compact by default, as the engine writes a solved
document; --indent N pretty-prints them like generate_frame.py.
"""

import argparse
import json
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import generate_frame  # noqa: E402

ENGINE_VERSION = "0.2.70"
DEFAULT_COMBINATIONS = 200
DEFAULT_SECTION_POINTS = 3

FORCE_KEYS = ("fx", "fy", "fz", "mx", "my", "mz", "bw")
DISPLACEMENT_KEYS = ("dx", "dy", "dz", "rx", "ry", "rz", "warp")

# --------------------------------------------------------------------------
# load cases and combinations

# (id, short label used in combination names, name, kind)
LOAD_CASES = [
    (1, "G", "G permanent", "gravity"),
    (2, "Q", "Q imposed office", "imposed"),
    (3, "S", "S snow", "snow"),
    (4, "W+X", "W wind +X", "wind+x"),
    (5, "W-X", "W wind -X", "wind-x"),
    (6, "W+Z", "W wind +Z", "wind+z"),
    (7, "W-Z", "W wind -Z", "wind-z"),
]
CASE_G, CASE_Q, CASE_S = 1, 2, 3
WIND_CASES = [4, 5, 6, 7]
CASE_LABEL = {cid: label for cid, label, _, _ in LOAD_CASES}

# Combination factors of the variable actions (psi0, psi1, psi2) for
# office floors, snow below 1000 m and wind.
PSI = {CASE_Q: (0.7, 0.5, 0.3), CASE_S: (0.5, 0.2, 0.0), "wind": (0.6, 0.2, 0.0)}


def _psi(case_id, which):
    return PSI["wind" if case_id in WIND_CASES else case_id][which]


def _nodal_force(load_id, node, magnitude, direction):
    return {"id": load_id, "node": node, "magnitude": magnitude,
            "direction": direction, "load_type": "force"}


def _load_cases(storeys, nx, nz):
    per_level = (nx + 1) * (nz + 1)

    def node_id(level, i, k):
        return 1 + level * per_level + k * (nx + 1) + i

    corners = [(0, 0), (nx, 0), (0, nz), (nx, nz)]
    cases = []
    for cid, _, name, kind in LOAD_CASES:
        loads = []
        for level in range(1, storeys + 1):
            roof = level == storeys
            for c, (i, k) in enumerate(corners):
                n = node_id(level, i, k)
                # Magnitudes in kN with the decimals of a load take-down.
                if kind == "gravity":
                    loads.append(_nodal_force(len(loads) + 1, n, 84.375 + 6.15 * c,
                                              [0.0, -1.0, 0.0]))
                elif kind == "imposed":
                    if not roof:
                        loads.append(_nodal_force(len(loads) + 1, n, 36.45 + 2.7 * c,
                                                  [0.0, -1.0, 0.0]))
                elif kind == "snow":
                    if roof:
                        loads.append(_nodal_force(len(loads) + 1, n, 14.175 + 0.81 * c,
                                                  [0.0, -1.0, 0.0]))
                else:
                    axis = kind[-1]
                    sign = 1.0 if kind[-2] == "+" else -1.0
                    windward = (i == 0) if axis == "x" else (k == 0)
                    if sign < 0:
                        windward = (i == nx) if axis == "x" else (k == nz)
                    if windward:
                        q = 9.72 * (1.0 + 0.0375 * level)
                        direction = [sign, 0.0, 0.0] if axis == "x" else [0.0, 0.0, sign]
                        loads.append(_nodal_force(len(loads) + 1, n, round(q, 6), direction))
        cases.append({
            "id": cid, "name": name,
            "nodal_loads": loads, "nodal_moments": [], "distributed_loads": [],
            "surface_loads": [], "member_point_loads": [], "member_point_moments": [],
            "plate_pressures": [],
        })
    return cases


def _combination_patterns():
    """All factor sets of the combination scheme, in the order a design
    office would list them: (limit state, situation, check, [(case, factor)]).
    Every accompanying action is taken both with and without its share,
    because an accompanying action can relieve a member; the sets that come
    out equal are listed once."""
    wind_choices = [[]] + [[w] for w in WIND_CASES]
    patterns = []
    seen = set()

    def expand(state, situation, check, g_factor, q_factor, which_lead, which_acc):
        for wind in wind_choices:
            actions = [CASE_Q, CASE_S] + wind
            for lead in actions:
                lead_factor = round(
                    q_factor * (1.0 if which_lead is None else _psi(lead, which_lead)), 6)
                if lead_factor == 0.0:
                    continue
                others = [a for a in actions if a != lead and _psi(a, which_acc) > 0.0]
                for mask in range(1 << len(others)):
                    factors = [(CASE_G, g_factor), (lead, lead_factor)]
                    factors += [(c, round(q_factor * _psi(c, which_acc), 6))
                                for bit, c in enumerate(others) if mask & (1 << bit)]
                    factors.sort()
                    key = (state, check, tuple(factors))
                    if key not in seen:
                        seen.add(key)
                        patterns.append((state, situation, check, factors))

    # Resistance: 6.10 with unfavourable and favourable permanent action, 6.10b.
    expand("ULS", "persistent", "STR 6.10", 1.35, 1.5, None, 0)
    expand("ULS", "persistent", "STR 6.10b", 1.1475, 1.5, None, 0)
    expand("ULS", "persistent", "STR G fav", 1.0, 1.5, None, 0)
    # Static equilibrium with the permanent action above and below its mean.
    expand("ULS", "persistent", "EQU G sup", 1.1, 1.5, None, 0)
    expand("ULS", "persistent", "EQU G inf", 0.9, 1.5, None, 0)
    # Serviceability: characteristic; frequent (leading psi1, others psi2).
    expand("SLS", "persistent", "characteristic", 1.0, 1.0, None, 0)
    expand("SLS", "persistent", "frequent", 1.0, 1.0, 1, 2)
    patterns.append(("SLS", "persistent", "quasi-permanent",
                     [(CASE_G, 1.0), (CASE_Q, 0.3)]))
    return patterns


def _combinations(count):
    patterns = _combination_patterns()
    width = max(3, len(str(count)))
    combos = []
    for n in range(count):
        state, situation, check, factors = patterns[n % len(patterns)]
        cycle = n // len(patterns)
        text = " + ".join(f"{f:g} {CASE_LABEL[c]}" for c, f in factors)
        name = f"{state} {n + 1:0{width}d} {check}: {text}"
        if cycle:
            name += f" (set {cycle + 1})"
        combos.append({
            "id": n + 1,
            "name": name,
            "load_case_factors": [{"load_case_id": c, "factor": f} for c, f in factors],
            "situation": situation,
            "check": check,
            "limit_state": state,
        })
    return combos


# --------------------------------------------------------------------------
# the made-up linear solution

def _local_axes(dx, dy, dz, angle):
    """Unit vectors of the member's local x, y, z in global axes.  The frame
    only has members along the global axes and roll angles of 0 or 90
    degrees, so every component is exactly -1, 0 or 1."""
    if dy != 0.0:           # column: local y towards -X, z towards +Z
        ex, ey, ez = (0, 1 if dy > 0 else -1, 0), (-1, 0, 0), (0, 0, 1)
    elif dx != 0.0:         # beam along X
        ex, ey, ez = (1 if dx > 0 else -1, 0, 0), (0, 1, 0), (0, 0, 1)
    else:                   # beam along Z
        ex, ey, ez = (0, 0, 1 if dz > 0 else -1), (0, 1, 0), (-1, 0, 0)
    quarter_turns = int(round(angle / 90.0)) % 4
    for _ in range(quarter_turns):
        ey, ez = ez, tuple(-c for c in ey)
    return ex, ey, ez


def _to_global(local7, axes):
    ex, ey, ez = axes
    f = local7
    out = [0.0] * 7
    for g in range(3):
        out[g] = f[0] * ex[g] + f[1] * ey[g] + f[2] * ez[g]
        out[3 + g] = f[3] * ex[g] + f[4] * ey[g] + f[5] * ez[g]
    out[6] = f[6]
    return out


def _to_local(global7, axes):
    ex, ey, ez = axes
    d = global7
    out = [0.0] * 7
    for i, e in enumerate(axes):
        out[i] = d[0] * e[0] + d[1] * e[1] + d[2] * e[2]
        out[3 + i] = d[3] * e[0] + d[4] * e[1] + d[5] * e[2]
    out[6] = d[6]
    return out


def _case_seed(case_id, salt):
    return case_id * 1000003 + salt * 7919


def _node_state(case_kind, rng, height_fraction):
    """Seven global displacement components of a node in one load case, in
    m and rad; the base (height 0) is fixed."""
    if height_fraction == 0.0:
        return [0.0] * 7
    h = height_fraction

    def u(scale):
        return scale * (2.0 * rng.random() - 1.0)

    if case_kind in ("gravity", "imposed", "snow"):
        s = {"gravity": 0.0042, "imposed": 0.0026, "snow": 0.0009}[case_kind]
        w = h if case_kind != "snow" else h * h
        return [u(0.0002 * h), -s * (0.35 + 0.65 * w) * (1.0 + u(0.12)), u(0.0002 * h),
                u(0.0011), u(0.00004), u(0.0011), u(0.0000061)]
    axis = case_kind[-1]
    sign = 1.0 if case_kind[-2] == "+" else -1.0
    sway = sign * 0.0185 * h ** 1.15 * (1.0 + u(0.04))
    drop = u(0.00035 * h)
    twist = u(0.00021)
    rot = -sign * 0.0023 * (1.0 + u(0.3))
    if axis == "x":
        return [sway, drop, u(0.0007 * h), u(0.0002), twist, rot, u(0.0000043)]
    return [u(0.0007 * h), drop, sway, -rot, twist, u(0.0002), u(0.0000043)]


def _member_state(case_kind, rng, kind, storeys_above):
    """State of a member in one load case: axial force, torque, the bending
    moments my, mz at both ends and the bimoment at both ends, as internal
    forces in local axes (kN, kNm, kNm2).  Only nodal loads act, so the
    shears follow from the end moments; every value is linear in the loads,
    so combinations can add the states of their cases."""
    def mag(lo, hi):
        return lo + (hi - lo) * rng.random()

    def u(lo, hi):
        m = mag(lo, hi)
        return m if rng.random() < 0.5 else -m

    gravity = case_kind in ("gravity", "imposed", "snow")
    g = {"gravity": 1.0, "imposed": 0.55, "snow": 0.18}.get(case_kind, 1.0)
    if kind == "Column":
        if gravity:
            axial = -g * 168.75 * storeys_above * mag(0.85, 1.15)
            my0, mz0 = u(3.0, 24.0) * g, u(6.0, 48.0) * g
            my1, mz1 = -my0 * mag(0.3, 1.1), -mz0 * mag(0.3, 1.1)
            torque = u(0.05, 0.9) * g
        else:
            axial = u(4.0, 38.0) * storeys_above ** 0.5
            # Sway bends columns in double curvature.
            my0, mz0 = u(9.0, 64.0), u(18.0, 96.0)
            my1, mz1 = -my0 * mag(0.6, 1.1), -mz0 * mag(0.6, 1.1)
            torque = u(0.1, 2.4)
    else:
        if gravity:
            axial = u(0.4, 9.0) * g
            # Continuous beams hog over the columns at both ends.
            mz0, mz1 = -g * mag(35.0, 145.0), -g * mag(35.0, 145.0)
            my0, my1 = u(0.5, 6.0) * g, u(0.5, 6.0) * g
            torque = u(0.02, 1.1) * g
        else:
            axial = u(3.0, 45.0)
            mz0 = u(12.0, 80.0)
            mz1 = -mz0 * mag(0.7, 1.2)
            my0, my1 = u(1.0, 14.0), u(1.0, 14.0)
            torque = u(0.05, 1.8)
    bw0, bw1 = u(0.002, 0.06) * g, u(0.002, 0.06) * g
    return [axial, torque, my0, mz0, my1, mz1, bw0, bw1]


def _clean(v):
    # A factored zero can be -0.0 (0.0 * -1.5); the engine would print it
    # with its sign, which no solver result in this frame has.
    return v + 0.0


class _Solution:
    """Per-case node displacements and member start forces; results of a
    combination are the factored sums of those."""

    def __init__(self, doc, cases):
        model = doc["model"]
        self.nodes = model["nodes"]
        self.members = model["members"]
        height = max(n["Y"] for n in self.nodes) or 1.0
        self.node_by_id = {n["id"]: n for n in self.nodes}
        self.supported = [n for n in self.nodes if n["nodal_support"] is not None]
        levels = sorted({n["Y"] for n in self.nodes})
        level_of = {y: i for i, y in enumerate(levels)}
        storeys = len(levels) - 1

        self.member_geometry = []
        for m in self.members:
            a = self.node_by_id[m["start_node_id"]]
            b = self.node_by_id[m["end_node_id"]]
            dx, dy, dz = b["X"] - a["X"], b["Y"] - a["Y"], b["Z"] - a["Z"]
            length = math.sqrt(dx * dx + dy * dy + dz * dz)
            axes = _local_axes(dx, dy, dz, m["rotation_angle"])
            above = storeys - level_of[a["Y"]] if m["classification"] == "Column" else 0
            self.member_geometry.append((m, length, axes, above))

        # The column that starts at each supported node carries its reaction.
        self.base_column = {}
        for index, (m, _, _, _) in enumerate(self.member_geometry):
            if m["classification"] == "Column" and \
                    self.node_by_id[m["start_node_id"]]["nodal_support"] is not None:
                self.base_column.setdefault(m["start_node_id"], index)

        self.case_nodes = {}
        self.case_members = {}
        for case in cases:
            kind = next(k for cid, _, _, k in LOAD_CASES if cid == case["id"])
            rng = random.Random(_case_seed(case["id"], 1))
            self.case_nodes[case["id"]] = [
                _node_state(kind, rng, n["Y"] / height) for n in self.nodes]
            rng = random.Random(_case_seed(case["id"], 2))
            self.case_members[case["id"]] = [
                _member_state(kind, rng, m["classification"], above)
                for m, _, _, above in self.member_geometry]

    def combine(self, factors):
        """Node states and member states of a factored sum of cases."""
        nodes = [[0.0] * 7 for _ in self.nodes]
        members = [[0.0] * 8 for _ in self.members]
        for case_id, f in factors:
            for acc, src in zip(nodes, self.case_nodes[case_id]):
                for j in range(7):
                    acc[j] += f * src[j]
            for acc, src in zip(members, self.case_members[case_id]):
                for j in range(8):
                    acc[j] += f * src[j]
        return ([[_clean(v) for v in n] for n in nodes],
                [[_clean(v) for v in m] for m in members])


def _forces(values):
    return dict(zip(FORCE_KEYS, values))


def _displacement(values):
    return dict(zip(DISPLACEMENT_KEYS, values))


def _internal(state, length, x):
    """Internal forces at fraction x of a member loaded only at its ends:
    N, Vy, Vz and T constant, the bending moments and the bimoment linear
    between their end values, the shears in equilibrium with the moments."""
    axial, torque, my0, mz0, my1, mz1, bw0, bw1 = state
    fy = (mz1 - mz0) / length
    fz = (my0 - my1) / length
    return [axial, fy, fz, torque, my0 + x * (my1 - my0), mz0 + x * (mz1 - mz0),
            bw0 + x * (bw1 - bw0)]


def _member_result(state, geometry, node_states, node_index, fractions):
    m, length, axes, _ = geometry
    start = [_clean(v) for v in _internal(state, length, 0.0)]
    local_end = [_clean(-v) for v in _internal(state, length, 1.0)]
    samples = [(x, [_clean(v) for v in _internal(state, length, x)]) for x in fractions]
    series = [(0.0, start)] + samples + [(1.0, [-v for v in local_end])]
    local_max = [max(s[1][j] for s in series) for j in range(7)]
    local_min = [min(s[1][j] for s in series) for j in range(7)]
    global_series = [_to_global(s[1], axes) for s in series]
    global_max = [max(s[j] for s in global_series) for j in range(7)]
    global_min = [min(s[j] for s in global_series) for j in range(7)]
    d_start = node_states[node_index[m["start_node_id"]]]
    d_end = node_states[node_index[m["end_node_id"]]]
    return {
        "start_node_forces": _forces([_clean(v) for v in _to_global(start, axes)]),
        "end_node_forces": _forces([_clean(v) for v in _to_global(local_end, axes)]),
        "maximums": _forces([_clean(v) for v in global_max]),
        "minimums": _forces([_clean(v) for v in global_min]),
        "local_start_forces": _forces(start),
        "local_end_forces": _forces(local_end),
        "local_maximums": _forces(local_max),
        "local_minimums": _forces(local_min),
        "local_displacement_start_node": _displacement(
            [_clean(v) for v in _to_local(d_start, axes)]),
        "local_displacement_end_node": _displacement(
            [_clean(v) for v in _to_local(d_end, axes)]),
        "section_forces": [{"x_frac": x, "forces": _forces(f)} for x, f in samples],
        "internal_force_series": [{"x_frac": x, "forces": _forces(f)} for x, f in series],
    }


def _results_record(name, result_type, solution, node_states, member_states,
                    fractions, nodal_support_count):
    node_index = {n["id"]: i for i, n in enumerate(solution.nodes)}
    displacements = {str(n["id"]): _displacement(node_states[i])
                     for i, n in enumerate(solution.nodes)}
    member_results = {}
    start_global = {}
    for index, (state, geometry) in enumerate(zip(member_states, solution.member_geometry)):
        record = _member_result(state, geometry, node_states, node_index, fractions)
        member_results[str(geometry[0]["id"])] = record
        start_global[index] = record["start_node_forces"]
    reactions = {}
    for n in solution.supported:
        index = solution.base_column.get(n["id"])
        forces = start_global[index] if index is not None else _forces([0.0] * 7)
        reactions[str(n["id"])] = {
            "nodal_forces": dict(forces),
            "location": {"X": n["X"], "Y": n["Y"], "Z": n["Z"]},
            "support_id": n["nodal_support"],
        }
    return {
        "name": name,
        "result_type": result_type,
        "displacement_nodes": displacements,
        "reaction_nodes": reactions,
        "member_results": member_results,
        "plate_results": {},
        "summary": {
            "total_displacements": len(displacements),
            "total_reaction_forces": nodal_support_count,
            "total_member_forces": len(member_results),
            "total_plate_forces": 0,
        },
        "errors_and_warnings": {"errors": [], "warnings": []},
        "solver_diagnostics": {
            "iterations": None,
            "solve_time_ms": None,
            "converged": True,
            "residual_norm": None,
            "analysis_method": "Linear",
        },
    }


def section_fractions(points):
    if points < 0:
        raise ValueError("section points must not be negative")
    # 3 points give exactly 0.25, 0.5, 0.75, the samples result recovery takes.
    return [i / (points + 1) for i in range(1, points + 1)]


# --------------------------------------------------------------------------
# writing

class _Writer:
    """Writes a document piece by piece with the same bytes as json.dump of
    the whole value would give, so that the results section, which can be
    far larger than the rest, never has to exist in memory at once."""

    def __init__(self, f, indent):
        self.f = f
        self.indent = indent if indent and indent > 0 else 0
        self.key_sep = ": " if self.indent else ":"

    def _nl(self, level):
        return "\n" + " " * (self.indent * level) if self.indent else ""

    def value(self, obj, level):
        if self.indent:
            text = json.dumps(obj, indent=self.indent, ensure_ascii=False)
            if level:
                text = text.replace("\n", self._nl(level))
        else:
            text = json.dumps(obj, separators=(",", ":"), ensure_ascii=False)
        self.f.write(text)

    def mapping(self, items, level):
        """items: iterable of (key, value); a callable value writes itself
        when called with its level."""
        self.f.write("{")
        first = True
        for key, val in items:
            if not first:
                self.f.write(",")
            first = False
            self.f.write(self._nl(level + 1) + json.dumps(key, ensure_ascii=False) + self.key_sep)
            if callable(val):
                val(level + 1)
            else:
                self.value(val, level + 1)
        if not first:
            self.f.write(self._nl(level))
        self.f.write("}")


def _result_items(doc, section_points):
    """The sorted (name, record producer) pairs of the two result maps."""
    analysis = doc["analysis"]
    solution = _Solution(doc, analysis["load_cases"])
    fractions = section_fractions(section_points)
    support_count = len(doc["model"]["nodal_supports"])

    def case_items():
        for case in sorted(analysis["load_cases"], key=lambda c: c["name"]):
            cid = case["id"]
            yield case["name"], (lambda c=case, cid=cid: _results_record(
                c["name"], {"Loadcase": cid}, solution, solution.case_nodes[cid],
                solution.case_members[cid], fractions, support_count))

    def combination_items():
        for combo in sorted(analysis["load_combinations"], key=lambda c: c["name"]):
            def make(c=combo):
                factors = [(f["load_case_id"], f["factor"]) for f in c["load_case_factors"]]
                node_states, member_states = solution.combine(factors)
                return _results_record(c["name"], {"Loadcombination": c["id"]}, solution,
                                       node_states, member_states, fractions, support_count)
            yield combo["name"], make

    return case_items, combination_items


def build_analysis(doc, storeys, nx, nz, combinations):
    analysis = doc["analysis"]
    analysis["load_cases"] = _load_cases(storeys, nx, nz)
    analysis["load_combinations"] = _combinations(combinations)
    return doc


def write_document(storeys, nx, nz, path, indent=0, combinations=DEFAULT_COMBINATIONS,
                   section_points=DEFAULT_SECTION_POINTS):
    """Write the solved document to `path` and return its size in bytes."""
    if combinations < 0:
        raise ValueError("the number of combinations must not be negative")
    doc = generate_frame.build_document(storeys, nx, nz)
    doc["settings"]["general_info"]["project_name"] += \
        f", {combinations} combinations solved"
    build_analysis(doc, storeys, nx, nz, combinations)
    case_items, combination_items = _result_items(doc, section_points)

    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        w = _Writer(f, indent)

        def result_map(items):
            def write(level):
                w.mapping(((name, (lambda lv, make=make: w.value(make(), lv)))
                           for name, make in items()), level)
            return write

        def bundle(level):
            w.mapping([
                ("engine_version", ENGINE_VERSION),
                ("loadcases", result_map(case_items)),
                ("loadcombinations", result_map(combination_items)),
                ("solve_failures", []),
                ("load_case_failures", []),
                ("unity_check_results", []),
            ], level)

        w.mapping(((k, bundle if k == "results" else v) for k, v in doc.items()), 0)
        f.write("\n")
    # Rename last so an interrupted run never leaves a truncated document
    # behind under the final name.
    os.replace(tmp, path)
    return os.path.getsize(path)


# --------------------------------------------------------------------------
# validation against the document rules, with Python's json module

class _Problems:
    def __init__(self, limit=20):
        self.items = []
        self.count = 0
        self.limit = limit

    def add(self, where, text):
        self.count += 1
        if len(self.items) < self.limit:
            self.items.append(f"{where}: {text}")


def _is_u32(v):
    return isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= 0xFFFFFFFF


def _is_num(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)


def _check_keys(p, where, obj, expected, optional=()):
    if not isinstance(obj, dict):
        p.add(where, f"expected an object, got {type(obj).__name__}")
        return False
    keys = list(obj)
    written = [k for k in expected if k in obj or k not in optional]
    if keys != written:
        p.add(where, f"keys {keys} differ from the written order {written}")
        return False
    return True


def _check_record7(p, where, obj, keys):
    if _check_keys(p, where, obj, keys):
        for k in keys:
            if not _is_num(obj[k]):
                p.add(f"{where}.{k}", f"not a finite number: {obj[k]!r}")


def _check_id_map(p, where, obj):
    if not isinstance(obj, dict):
        p.add(where, "expected an object")
        return []
    ids = []
    for k in obj:
        if not (k.isdigit() and k == str(int(k)) and _is_u32(int(k))):
            p.add(where, f"key {k!r} is not a decimal u32")
            return []
        ids.append(int(k))
    if ids != sorted(set(ids)):
        p.add(where, "ids not written in ascending numeric order")
    return ids


MEMBER_BLOCKS = [
    ("start_node_forces", FORCE_KEYS), ("end_node_forces", FORCE_KEYS),
    ("maximums", FORCE_KEYS), ("minimums", FORCE_KEYS),
    ("local_start_forces", FORCE_KEYS), ("local_end_forces", FORCE_KEYS),
    ("local_maximums", FORCE_KEYS), ("local_minimums", FORCE_KEYS),
    ("local_displacement_start_node", DISPLACEMENT_KEYS),
    ("local_displacement_end_node", DISPLACEMENT_KEYS),
]
MEMBER_KEYS = [k for k, _ in MEMBER_BLOCKS] + [
    "section_forces", "internal_force_series", "member_displacements",
    "member_displacement_peak"]
RESULTS_KEYS = ["name", "result_type", "displacement_nodes", "reaction_nodes",
                "member_results", "plate_results", "summary", "errors_and_warnings",
                "solver_diagnostics"]


def _check_sections(p, where, lst):
    if not isinstance(lst, list):
        p.add(where, "expected an array")
        return []
    for i, s in enumerate(lst):
        if _check_keys(p, f"{where}[{i}]", s, ["x_frac", "forces"]):
            if not _is_num(s["x_frac"]):
                p.add(f"{where}[{i}].x_frac", "not a number")
            _check_record7(p, f"{where}[{i}].forces", s["forces"], FORCE_KEYS)
    return lst


def _check_member_result(p, where, mr):
    optional = set(MEMBER_KEYS) - {"section_forces", "internal_force_series"}
    if not _check_keys(p, where, mr, MEMBER_KEYS, optional):
        return
    for key, keys in MEMBER_BLOCKS:
        if key in mr:
            _check_record7(p, f"{where}.{key}", mr[key], keys)
    sections = _check_sections(p, f"{where}.section_forces", mr["section_forces"])
    series = _check_sections(p, f"{where}.internal_force_series", mr["internal_force_series"])
    if "member_displacements" in mr and not mr["member_displacements"]:
        p.add(f"{where}.member_displacements", "an empty list is never written")
    # The series is start forces, the samples, then the negated end forces.
    if series and "local_start_forces" in mr and "local_end_forces" in mr:
        if len(series) != len(sections) + 2:
            p.add(f"{where}.internal_force_series", "not two entries more than the samples")
        elif series[0]["x_frac"] != 0.0 or series[-1]["x_frac"] != 1.0:
            p.add(f"{where}.internal_force_series", "does not run from 0 to 1")
        elif series[0]["forces"] != mr["local_start_forces"]:
            p.add(f"{where}.internal_force_series[0]", "is not the local start forces")
        elif any(series[-1]["forces"][k] != -mr["local_end_forces"][k] for k in FORCE_KEYS):
            p.add(f"{where}.internal_force_series[-1]", "is not the negated local end forces")
        elif series[1:-1] != sections:
            p.add(f"{where}.internal_force_series", "interior entries are not the samples")


def _check_results(p, where, res, name, result_type, model):
    if not _check_keys(p, where, res, RESULTS_KEYS):
        return
    if res["name"] != name:
        p.add(f"{where}.name", f"{res['name']!r} is not the map key")
    if res["result_type"] != result_type:
        p.add(f"{where}.result_type", f"{res['result_type']!r}, expected {result_type!r}")
    ids = _check_id_map(p, f"{where}.displacement_nodes", res["displacement_nodes"])
    for k, d in res["displacement_nodes"].items():
        _check_record7(p, f"{where}.displacement_nodes.{k}", d, DISPLACEMENT_KEYS)
    if ids and set(ids) != model["node_ids"]:
        p.add(f"{where}.displacement_nodes", "not one entry per node of the model")
    ids = _check_id_map(p, f"{where}.reaction_nodes", res["reaction_nodes"])
    if ids and set(ids) != set(model["supported"]):
        p.add(f"{where}.reaction_nodes", "not one entry per supported node")
    for k, r in res["reaction_nodes"].items():
        w = f"{where}.reaction_nodes.{k}"
        if _check_keys(p, w, r, ["nodal_forces", "location", "support_id"]):
            _check_record7(p, f"{w}.nodal_forces", r["nodal_forces"], FORCE_KEYS)
            _check_record7(p, f"{w}.location", r["location"], ("X", "Y", "Z"))
            if r["support_id"] != model["supported"].get(int(k)):
                p.add(f"{w}.support_id", "not the node's support")
    ids = _check_id_map(p, f"{where}.member_results", res["member_results"])
    if ids and set(ids) != model["member_ids"]:
        p.add(f"{where}.member_results", "not one entry per member")
    for k, mr in res["member_results"].items():
        _check_member_result(p, f"{where}.member_results.{k}", mr)
    _check_id_map(p, f"{where}.plate_results", res["plate_results"])
    s = res["summary"]
    summary_keys = ["total_displacements", "total_reaction_forces",
                    "total_member_forces", "total_plate_forces"]
    if _check_keys(p, f"{where}.summary", s, summary_keys):
        expected = [len(res["displacement_nodes"]), model["support_count"],
                    len(model["member_ids"]), len(res["plate_results"])]
        if [s[k] for k in summary_keys] != expected:
            p.add(f"{where}.summary", f"counts {[s[k] for k in summary_keys]}, "
                                      f"expected {expected}")
    ew = res["errors_and_warnings"]
    if _check_keys(p, f"{where}.errors_and_warnings", ew, ["errors", "warnings"]):
        for lk in ("errors", "warnings"):
            for i, m in enumerate(ew[lk]):
                if _check_keys(p, f"{where}.errors_and_warnings.{lk}[{i}]", m,
                               ["code", "message"]):
                    if not all(isinstance(m[x], str) for x in ("code", "message")):
                        p.add(f"{where}.errors_and_warnings.{lk}[{i}]", "not strings")
    d = res["solver_diagnostics"]
    if _check_keys(p, f"{where}.solver_diagnostics", d,
                   ["iterations", "solve_time_ms", "converged", "residual_norm",
                    "analysis_method", "unilateral_engagement_flips"],
                   optional=("unilateral_engagement_flips",)):
        if not isinstance(d["converged"], bool):
            p.add(f"{where}.solver_diagnostics.converged", "not a boolean")
        if d["iterations"] is not None and not _is_u32(d["iterations"]):
            p.add(f"{where}.solver_diagnostics.iterations", "not a u32 or null")
        for k in ("solve_time_ms", "residual_norm"):
            if d[k] is not None and not _is_num(d[k]):
                p.add(f"{where}.solver_diagnostics.{k}", "not a number or null")
        if d["analysis_method"] not in (None, "Linear", "P_DELTA", "COROTATIONAL"):
            p.add(f"{where}.solver_diagnostics.analysis_method", "unknown method")


def validate(doc):
    """Check the analysis and results sections of a parsed document.
    Returns (problem count, first problems, description of the shape)."""
    p = _Problems()
    model = doc["model"]
    analysis = doc["analysis"]
    node_ids = {n["id"] for n in model["nodes"]}
    info = {
        "node_ids": node_ids,
        "member_ids": {m["id"] for m in model["members"]},
        "supported": {n["id"]: n["nodal_support"] for n in model["nodes"]
                      if n["nodal_support"] is not None},
        "support_count": len(model["nodal_supports"]),
    }

    case_keys = ["id", "name", "nodal_loads", "nodal_moments", "distributed_loads",
                 "surface_loads", "member_point_loads", "member_point_moments",
                 "plate_pressures"]
    cases = analysis.get("load_cases", [])
    case_ids = set()
    for i, c in enumerate(cases):
        where = f"analysis.load_cases[{i}]"
        if not _check_keys(p, where, c, case_keys):
            continue
        if not _is_u32(c["id"]) or c["id"] in case_ids:
            p.add(f"{where}.id", "not a u32 or duplicated")
        case_ids.add(c["id"])
        for lk in ("nodal_loads", "nodal_moments"):
            for j, ld in enumerate(c[lk]):
                w = f"{where}.{lk}[{j}]"
                if _check_keys(p, w, ld, ["id", "node", "magnitude", "direction", "load_type"]):
                    if ld["node"] not in node_ids:
                        p.add(w, f"node {ld['node']} does not exist")
                    if not (isinstance(ld["direction"], list) and len(ld["direction"]) == 3
                            and all(_is_num(v) for v in ld["direction"])):
                        p.add(w, "direction is not three numbers")
                    if ld["load_type"] not in ("force", "moment"):
                        p.add(w, f"load_type {ld['load_type']!r}")
                    if not _is_num(ld["magnitude"]):
                        p.add(w, "magnitude is not a number")
    combo_keys = ["id", "name", "load_case_factors", "situation", "check", "limit_state"]
    combos = analysis.get("load_combinations", [])
    combo_ids = set()
    for i, c in enumerate(combos):
        where = f"analysis.load_combinations[{i}]"
        if not _check_keys(p, where, c, combo_keys):
            continue
        if not _is_u32(c["id"]) or c["id"] in combo_ids:
            p.add(f"{where}.id", "not a u32 or duplicated")
        combo_ids.add(c["id"])
        seen = set()
        for j, lf in enumerate(c["load_case_factors"]):
            w = f"{where}.load_case_factors[{j}]"
            if _check_keys(p, w, lf, ["load_case_id", "factor"]):
                if lf["load_case_id"] not in case_ids:
                    p.add(w, f"load case {lf['load_case_id']} does not exist")
                if lf["load_case_id"] in seen:
                    p.add(w, "load case listed twice")
                seen.add(lf["load_case_id"])
                if not _is_num(lf["factor"]):
                    p.add(w, "factor is not a number")
        if c["limit_state"] not in (None, "SLS", "ULS", "FLS", "ALS"):
            p.add(f"{where}.limit_state", f"{c['limit_state']!r}")
        if not isinstance(c["check"], str) or not isinstance(c["situation"], (str, type(None))):
            p.add(where, "check or situation of the wrong type")

    results = doc.get("results")
    shape = {"load_cases": len(cases), "load_combinations": len(combos)}
    if results is not None:
        bundle_keys = ["engine_version", "loadcases", "loadcombinations", "solve_failures",
                       "load_case_failures", "unity_check_results", "report_html", "modal",
                       "buckling", "buckling_runs", "seismic", "selections"]
        if _check_keys(p, "results", results, bundle_keys, optional=bundle_keys[6:]):
            for map_key, variant, records in (("loadcases", "Loadcase", cases),
                                              ("loadcombinations", "Loadcombination", combos)):
                names = list(results[map_key])
                if names != sorted(names, key=lambda s: s.encode("utf-8")):
                    p.add(f"results.{map_key}", "names not in ascending byte order")
                by_name = {r["name"]: r["id"] for r in records}
                for name, res in results[map_key].items():
                    if name not in by_name:
                        p.add(f"results.{map_key}", f"{name!r} names no {variant.lower()}")
                        continue
                    _check_results(p, f"results.{map_key}[{name!r}]", res, name,
                                   {variant: by_name[name]}, info)
                shape[f"results.{map_key}"] = len(names)
            first = next(iter(results["loadcombinations"].values()), None) or \
                next(iter(results["loadcases"].values()), None)
            if first is not None:
                shape["nodes per result"] = len(first["displacement_nodes"])
                shape["reactions per result"] = len(first["reaction_nodes"])
                shape["members per result"] = len(first["member_results"])
                mr = next(iter(first["member_results"].values()), None)
                if mr is not None:
                    shape["member result keys"] = len(mr)
                    shape["section points"] = len(mr["section_forces"])
    return p.count, p.items, shape


# --------------------------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("storeys", type=int, nargs="?")
    parser.add_argument("bays", nargs="?", help="N or NXxNZ")
    parser.add_argument("output", nargs="?")
    parser.add_argument("--combinations", "-c", type=int, default=DEFAULT_COMBINATIONS,
                        help=f"number of load combinations (default {DEFAULT_COMBINATIONS})")
    parser.add_argument("--section-points", "-p", type=int, default=DEFAULT_SECTION_POINTS,
                        help="interior section-force points per member "
                             f"(default {DEFAULT_SECTION_POINTS})")
    parser.add_argument("--indent", type=int, default=0,
                        help="JSON indent (0: compact, as the engine writes); default 0")
    parser.add_argument("--validate", metavar="FILE",
                        help="check FILE against the document rules instead of generating")
    args = parser.parse_args(argv)

    if args.validate:
        with open(args.validate, encoding="utf-8") as f:
            doc = json.load(f)
        count, problems, shape = validate(doc)
        for k, v in shape.items():
            print(f"{k}: {v}")
        for text in problems:
            print("problem: " + text)
        print(f"{args.validate}: {'valid' if count == 0 else f'{count} problem(s)'}")
        return 0 if count == 0 else 1

    if args.output is None:
        parser.error("STOREYS BAYS OUTPUT are required unless --validate is given")
    nx, nz = generate_frame.parse_bays(args.bays)
    size = write_document(args.storeys, nx, nz, args.output, args.indent,
                          args.combinations, args.section_points)
    print(f"{args.output}: {generate_frame.node_count(args.storeys, nx, nz)} nodes, "
          f"{generate_frame.member_count(args.storeys, nx, nz)} members, "
          f"{len(LOAD_CASES)} load cases, {args.combinations} combinations, "
          f"{size / 1e6:.2f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
