#!/usr/bin/env python3
"""Prints a short readable summary of a solved document.

For each load case and each combination: the largest displacement (the node
whose translation is longest, with its components) and the reaction at every
supported node; then the cases and combinations that failed to solve.

    python3 scripts/summarize.py build/examples/braced_frame.solved.json

Numbers are in the document's own units, as the engine writes them back.
"""

import json
import math
import sys

_FORCES = ("fx", "fy", "fz")
_MOMENTS = ("mx", "my", "mz")


def _number(value):
    return f"{value:.4g}"


def _node_key(node_id):
    # Result maps are keyed by the id as text; order them as numbers.
    try:
        return (0, int(node_id))
    except ValueError:
        return (1, node_id)


def _largest_displacement(result):
    largest = None
    for node_id, d in (result.get("displacement_nodes") or {}).items():
        length = math.sqrt(sum(float(d.get(k, 0.0)) ** 2 for k in ("dx", "dy", "dz")))
        if largest is None or length > largest[0]:
            largest = (length, node_id, d)
    return largest


def summarize_result(name, result, units):
    """The summary lines of one load case or combination."""
    length, force = units
    lines = [name]
    largest = _largest_displacement(result)
    if largest is None:
        lines.append("  no node displacements")
    else:
        size, node_id, d = largest
        parts = ", ".join(f"{k} {_number(float(d.get(k, 0.0)))}" for k in ("dx", "dy", "dz"))
        lines.append(f"  largest displacement {_number(size)} {length} at node {node_id} ({parts})")
    reactions = result.get("reaction_nodes") or {}
    if not reactions:
        lines.append("  no support reactions")
    else:
        lines.append(f"  support reactions ({force}; moments {force}·{length}):")
        for node_id in sorted(reactions, key=_node_key):
            f = reactions[node_id].get("nodal_forces") or {}
            forces = "  ".join(f"{k} {_number(float(f.get(k, 0.0))):>10}" for k in _FORCES + _MOMENTS)
            lines.append(f"    node {node_id:>4}  {forces}")
    for message in ((result.get("errors_and_warnings") or {}).get("warnings") or []):
        lines.append(f"  warning {message.get('code', '')}: {message.get('message', '')}")
    return lines


def summarize(document):
    """The summary of a solved document (a parsed JSON object) as lines."""
    units_of_doc = (document.get("settings") or {}).get("unit_settings") or {}
    units = (units_of_doc.get("lengthUnit", ""), units_of_doc.get("forceUnit", ""))
    results = document.get("results")
    if not results:
        return ["the document holds no results"]
    lines = []
    for group, title in (("loadcases", "Load case"), ("loadcombinations", "Combination")):
        for name, result in (results.get(group) or {}).items():
            lines.extend(summarize_result(f"{title} {name}", result, units))
    for key in ("load_case_failures", "solve_failures"):
        for failure in results.get(key) or []:
            lines.append(f"Failed: {failure.get('name', '')}: {failure.get('error', '')}")
    if not lines:
        lines.append("no load case or combination was solved")
    return lines


def main(argv):
    if len(argv) != 2:
        print("usage: summarize.py SOLVED_DOCUMENT.json", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        document = json.load(f)
    print("\n".join(summarize(document)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
