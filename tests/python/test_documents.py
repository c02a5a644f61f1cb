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
    # An unsolved document is written with null results; a solved one gets
    # its results section back with every value it held.
    assert reread["results"] == original.get("results")
    assert len(reread["model"]["nodes"]) == len(original["model"]["nodes"])
    # Writing is a fixed point: the canonical form reads back to itself.
    again = tmp_path / "again.json"
    again.write_text(written)
    assert kc.load_keld_from_file(str(again)) == written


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
