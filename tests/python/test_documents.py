"""Reading and re-writing whole documents through the module."""
import json
import os
import pathlib
import re

import pytest

import keld_calculations as kc

EXAMPLES = sorted((pathlib.Path(__file__).resolve().parents[2] / "examples").glob("*.json"))


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_example_is_written_canonically_and_reads_back_to_the_same_bytes(path, tmp_path):
    written = kc.load_keld_from_file(str(path))
    # Compact: no line breaks and no blanks after separators, outside string
    # values (a solved document's messages and report hold ": " themselves).
    outside_strings = re.sub(r'"(?:[^"\\]|\\.)*"', '""', written)
    assert "\n" not in written and ": " not in outside_strings and ", " not in outside_strings
    # The written document holds the input's values with every default filled in.
    original = json.loads(path.read_text())
    reread = json.loads(written)
    assert list(reread) == ["schema_version", "settings", "model", "analysis", "results"]
    # An example is a model document: written with null results.
    assert "results" not in original and reread["results"] is None
    assert len(reread["model"]["nodes"]) == len(original["model"]["nodes"])
    # Writing is a fixed point: the canonical form reads back to itself.
    again = tmp_path / "again.json"
    again.write_text(written)
    assert kc.load_keld_from_file(str(again)) == written


@pytest.mark.parametrize("name", ["portal_frame.json", "plate_slab.json"])
def test_a_solved_document_reads_back_with_every_result_it_holds(name, tmp_path):
    # The engine's own answer (load-case and combination results, modal, buckling and seismic results,
    # plate results, check results with their traces), stored and read again: reading keeps every value,
    # and the document is written back byte for byte.
    solved = kc.calculate_from_file(str(EXAMPLES[0].parent / name))
    stored = tmp_path / name
    stored.write_text(solved)
    written = kc.load_keld_from_file(str(stored))
    assert json.loads(written)["results"] == json.loads(solved)["results"]
    assert written == solved


def test_reader_error_text_carries_its_position(tmp_path):
    doc = tmp_path / "bad.json"
    doc.write_text('{\n  "settings": 5\n}')
    with pytest.raises(RuntimeError) as err:
        kc.load_keld_from_file(str(doc))
    assert str(err.value) == "invalid type: integer `5`, expected struct Settings at line 2 column 15"


def test_units_are_not_converted():
    portal = next(p for p in EXAMPLES if p.name == "portal_frame.json")
    text = json.loads(portal.read_text())
    written = json.loads(kc.load_keld_from_file(str(portal)))
    assert written["settings"]["unit_settings"] == text["settings"]["unit_settings"]
    assert [n["Y"] for n in written["model"]["nodes"]] == [float(n["Y"]) for n in text["model"]["nodes"]]


def test_braced_frame_example_solves_to_equilibrium_with_one_tie_slack():
    # The example the scripts show: loads in kN and mm. Under the wind from
    # the left (12 kN at the left eaves) the supports push back 12 kN in all;
    # the tie rising to the right is stretched, the other goes slack. The
    # imposed load is 0.006 kN/mm over the 6000 mm beam: 36 kN down.
    braced = next(p for p in EXAMPLES if p.name == "braced_frame.json")
    results = json.loads(kc.calculate_from_file(str(braced)))["results"]

    def reactions(name, component):
        nodes = results["loadcases"][name]["reaction_nodes"]
        return sum(r["nodal_forces"][component] for r in nodes.values())

    assert reactions("W+ - wind from the left", "fx") == pytest.approx(-12.0, rel=1e-6)
    assert reactions("W+ - wind from the left", "fy") == pytest.approx(0.0, abs=1e-6)
    assert reactions("Q - imposed on roof", "fy") == pytest.approx(36.0, rel=1e-6)
    wind = results["loadcases"]["W+ - wind from the left"]["member_results"]
    assert wind["4"]["local_start_forces"]["fx"] != pytest.approx(0.0, abs=1e-3)
    assert wind["5"]["local_start_forces"]["fx"] == pytest.approx(0.0, abs=1e-9)
    assert set(results["loadcombinations"]) == {
        "ULS 1: 1.35 G + 1.5 Q", "ULS 2: 1.0 G + 1.5 W+", "ULS 3: 1.0 G + 1.5 W-", "SLS 1: G + Q + 0.6 W+"}
