"""Reading and re-writing whole documents through the module."""
import functools
import json
import math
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


def test_an_unknown_variant_is_said_to_be_none_of_the_allowed_ones():
    """A moment-rotation diagram's `end` that is not one of its four values:
    the hint says so, not that a primitive stands for an object."""
    hinge = {"id": 1, "hinge_type": "semi-rigid",
             "moment_rotation_mz": {"points": [[0, 0], [0.01, 100]], "end": "Plastic"}}
    text = json.dumps({"model": {"member_hinges": [hinge]}})
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(text)
    message = str(err.value)
    assert "unknown variant `Plastic`, expected one of `Continuous`, `Stop`, `Yielding`, `Failure`" in message
    assert "Hint: The value is not one of the allowed variants" in message
    assert "Type mismatch" not in message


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


@functools.cache
def _solved_example(name):
    return kc.calculate_from_file(str(EXAMPLES[0].parent / name))


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_example_solves_every_case_and_combination_with_its_members_joined_to_its_plates(path):
    # An example is what a user copies first: every load case and combination
    # solves, and no member meets a meshed surface away from its mesh (such a
    # member passes nothing to the surface, which the warning reports).
    results = json.loads(_solved_example(path.name))["results"]
    analysis = json.loads(path.read_text())["analysis"]
    assert results["load_case_failures"] == [] and results["solve_failures"] == []
    assert set(results["loadcases"]) == {case["name"] for case in analysis["load_cases"]}
    assert set(results["loadcombinations"]) == {combo["name"] for combo in analysis.get("load_combinations", [])}
    not_joined = {
        name: warning["message"]
        for name, result in [*results["loadcases"].items(), *results["loadcombinations"].items()]
        for warning in (result.get("errors_and_warnings") or {}).get("warnings") or []
        if warning["code"] == "plate_surface_not_joined"
    }
    assert not_joined == {}


def test_portal_frame_example_loads_are_what_their_names_say():
    # In kN and mm. The self weight is the steel's, ρ·g·A per length, with
    # the tie's written weight the same for its CHS 88.9x4: 1070 mm² of steel
    # weighs 8.24e-5 kN/mm. Members on their work points (the first rafter
    # ends 150 mm below its node).
    results = json.loads(_solved_example("portal_frame.json"))["results"]["loadcases"]

    def total(name, component):
        return sum(r["nodal_forces"][component] for r in results[name]["reaction_nodes"].values())

    steel = 7850 * 9.81 * 1e-12  # kN/mm per mm² of section
    columns = 4 * 4500 * 14910 * steel
    rafters = (math.hypot(3600, 150) + 3600 + 7200) * 8446 * steel
    chs = 2 * 6000 * 1070 * steel
    tie = 7500 * 8.24e-5
    assert total("SW - self weight", "fy") == pytest.approx(columns + rafters + chs + tie, rel=1e-6)
    # The hoist (10 kN), the two wall brackets (15 kN each) and the roof
    # maintenance load (1.5 kN, written along the rafter's local z, which is
    # down at rotation_angle 90) all act downwards: nothing horizontal.
    q = "Q - hoist, wall brackets and roof maintenance"
    assert total(q, "fy") == pytest.approx(10 + 15 + 15 + 1.5, rel=1e-6)
    assert total(q, "fz") == pytest.approx(0.0, abs=1e-3)
    assert total(q, "fx") == pytest.approx(0.0, abs=1e-3)


def test_plate_slab_example_reactions_carry_the_loads_as_drawn():
    # In kN and m. The slab is 6 m x 5 m less its 1 m x 1 m opening: 29 m².
    # G: finishes 2 kN/m² over the slab, 58 kN, and the facade's 3 kN/m along
    # the 6 m edge beam, 18 kN: 76 kN. Q: 3000 N/m² over the slab, 87 kN, and
    # 5000 N/m² on the deck triangle beside it (3 m clamped edge at X = 7,
    # tip 2 m out: 3 m²), 15 kN: 102 kN. The deck stands on its own two
    # clamped corners: they take its whole load, and about their edge the
    # third of it lumped at the tip, 5 kN at 2 m: 10 kN·m. The finishes
    # polygon covers the slab only, so the deck has nothing in G.
    results = json.loads(_solved_example("plate_slab.json"))["results"]
    g = results["loadcases"]["G - finishes, partitions and facade"]["reaction_nodes"]
    q = results["loadcases"]["Q - office imposed load and storage on the ribbed deck"]["reaction_nodes"]

    def total(nodes, component="fy", ids=None):
        return sum(r["nodal_forces"][component] for node, r in nodes.items() if ids is None or node in ids)

    assert total(g) == pytest.approx(2.0 * 29.0 + 3.0 * 6.0, rel=1e-6)
    assert total(q) == pytest.approx(3.0 * 29.0 + 5.0 * 3.0, rel=1e-6)
    deck = {"24", "25"}
    assert total(q, "fy", deck) == pytest.approx(5.0 * 3.0, rel=1e-6)
    assert total(q, "mz", deck) == pytest.approx(5.0 * 3.0 / 3.0 * 2.0, rel=1e-6)
    assert total(g, "fy", deck) == pytest.approx(0.0, abs=1e-9)
    combos = results["loadcombinations"]
    assert total(combos["ULS 1.35 G + 1.5 Q"]["reaction_nodes"]) == pytest.approx(1.35 * 76.0 + 1.5 * 102.0, rel=1e-6)
    assert total(combos["SLS G + 0.3 Q (quasi-permanent)"]["reaction_nodes"]) == pytest.approx(
        76.0 + 0.3 * 102.0, rel=1e-6)


def test_plate_slab_example_writes_its_design_check_report():
    # The example shows the checks with their report: each entity of a check
    # with a template gets its text, and the page of all checks is written.
    results = json.loads(_solved_example("plate_slab.json"))["results"]
    checks = {c["check_id"]: c for c in results["unity_check_results"]}
    column = checks["COL-NM"]["per_entity"][0]
    assert column["rendered_report"].startswith("N = ")
    printed = re.fullmatch(r"N = .* kN, My = .* kN·m, Mz = .* kN·m; utilization (.*) %", column["rendered_report"])
    assert float(printed.group(1)) == pytest.approx(column["utilization"] * 100, rel=1e-4)
    assert results["report_html"].startswith("<!doctype html>")
    assert "Column compression and biaxial bending" in results["report_html"]
