"""The summary printed by scripts/example for a solved document."""
import importlib.util
import json
import pathlib
import subprocess
import sys

_SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "summarize.py"
_spec = importlib.util.spec_from_file_location("summarize", _SCRIPT)
summarize = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(summarize)


def _displacement(dx, dy, dz):
    return {"dx": dx, "dy": dy, "dz": dz, "rx": 0.5, "ry": 0.5, "rz": 0.5}


def _reaction(fx, fy, mz):
    return {"nodal_forces": {"fx": fx, "fy": fy, "fz": 0, "mx": 0, "my": 0, "mz": mz}, "support_id": 1}


# Node 3 has the longest translation (|(3, -4, 0)| = 5), although node 2 has
# the largest single component (4.5) and node 10 the largest rotations; ids
# are ordered as numbers (2 before 10).
_SOLVED = {
    "settings": {"unit_settings": {"lengthUnit": "mm", "forceUnit": "kN"}},
    "results": {
        "loadcases": {
            "G - dead": {
                "displacement_nodes": {
                    "10": {"dx": 0, "dy": 0, "dz": 0, "rx": 9, "ry": 9, "rz": 9},
                    "2": _displacement(4.5, 0, 0),
                    "3": _displacement(3, -4, 0),
                },
                "reaction_nodes": {"10": _reaction(-1, 20, 0.25), "2": _reaction(1, 30, -1500)},
                "errors_and_warnings": {"errors": [], "warnings": [{"code": "singular_model", "message": "m"}]},
            }
        },
        "loadcombinations": {"ULS 1": {"displacement_nodes": {}, "reaction_nodes": {}}},
        "solve_failures": [{"combination_id": 2, "name": "ULS 2", "error": "did not converge"}],
    },
}


def test_summary_names_largest_displacement_and_every_reaction():
    lines = summarize.summarize(_SOLVED)
    assert lines[0] == "Load case G - dead"
    assert lines[1] == "  largest displacement 5 mm at node 3 (dx 3, dy -4, dz 0)"
    assert lines[2] == "  support reactions (kN; moments kN·mm):"
    # Reactions by node id as numbers, every component shown.
    assert lines[3].split() == ["node", "2", "fx", "1", "fy", "30", "fz", "0", "mx", "0", "my", "0", "mz", "-1500"]
    assert lines[4].split()[:2] == ["node", "10"] and lines[4].split()[-1] == "0.25"
    assert lines[5] == "  warning singular_model: m"
    assert lines[6:] == [
        "Combination ULS 1",
        "  no node displacements",
        "  no support reactions",
        "Failed: ULS 2: did not converge",
    ]


def test_unsolved_document_and_command_line(tmp_path):
    assert summarize.summarize({"results": None}) == ["the document holds no results"]
    path = tmp_path / "solved.json"
    path.write_text(json.dumps(_SOLVED))
    done = subprocess.run([sys.executable, str(_SCRIPT), str(path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == summarize.summarize(_SOLVED)
    wrong = subprocess.run([sys.executable, str(_SCRIPT)], capture_output=True, text=True)
    assert wrong.returncode == 2 and "usage" in wrong.stderr
