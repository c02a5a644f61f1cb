"""render_reports_from_json: the check reports of a solved document, rebuilt without solving."""

import json

import pytest

import keld_calculations as kc
from test_calculate import cantilever, solve


def entity(member, utilization, status, trace):
    return {"entity": {"type": "Member", "member_id": member}, "utilization": utilization, "status": status,
            "demand": utilization, "capacity": 1.0, "governing_combination_id": 1, "location_x_frac": 0.5,
            "trace": trace}


def solved_with_checks():
    """A solved cantilever carrying check results as a calculation writes them."""
    doc = solve(cantilever())
    doc["analysis"]["unity_checks"] = [{
        "id": "axial", "name": "Axial <N> & \"more\"", "applies_to": {"type": "AllMembers"},
        "spec": {"Generic": {"demand": "N", "capacity": "R"}},
        "report_template": "<b>N = {{N}}</b>, u = {{=N/R}}, {{unknown}}",
    }]
    trace = [
        {"label": "N", "formula": "axial force", "substituted": "10 kN", "value": 10.0, "unit": "kN"},
        {"label": "R", "formula": "A*fy", "substituted": "0.004 m² * 355 MPa", "value": 1420.0, "unit": "kN"},
    ]
    first = entity(1, 10.0 / 1420.0, "Green", trace)
    doc["results"]["unity_check_results"] = [{
        "check_id": "axial", "name": "Axial <N> & \"more\"", "per_entity": [first], "governing": first,
        "status": "Green", "max_utilization": first["utilization"], "unsolved_combination_ids": [],
    }]
    return doc


def render(doc):
    return json.loads(kc.render_reports_from_json(json.dumps(doc)))


def test_errors_name_the_problem():
    with pytest.raises(RuntimeError) as parse:
        kc.render_reports_from_json('{"settings": ')
    with pytest.raises(RuntimeError) as calculate_parse:
        kc.calculate_from_json('{"settings": ')
    # The same located report as a calculation gives for the same text.
    assert str(parse.value) == str(calculate_parse.value)
    assert "line 1 column 13" in str(parse.value)
    with pytest.raises(RuntimeError) as unsolved:
        kc.render_reports_from_json(json.dumps(cantilever()))
    assert str(unsolved.value) == "Cannot render reports: model has no `results` (solve it first)."


def test_reports_are_filled_and_the_page_written(tmp_path):
    doc = solved_with_checks()
    out = render(doc)
    check = out["results"]["unity_check_results"][0]
    expected = "<b>N = 10 kN</b>, u = 0.007, {{unknown}}"
    assert check["per_entity"][0]["rendered_report"] == expected
    assert check["governing"]["rendered_report"] == expected
    page = out["results"]["report_html"]
    assert page.startswith("<!doctype html><html><head><meta charset=\"utf-8\">")
    assert page.endswith("</body></html>")
    assert "<h2>Axial &lt;N&gt; &amp; \"more\" <span class=\"muted\">(axial)</span></h2>" in page
    assert "<div class=\"report\">&lt;b&gt;N = 10 kN&lt;/b&gt;, u = 0.007, {{unknown}}</div>" in page
    assert "<tr><td>Member 1</td><td>0.007</td>" in page
    # Nothing else changes: no validation, no solve, no unit conversion.
    del check["per_entity"][0]["rendered_report"], check["governing"]["rendered_report"]
    del out["results"]["report_html"]
    source = tmp_path / "solved.json"
    source.write_text(json.dumps(doc))
    assert out == json.loads(kc.load_keld_from_file(str(source)))


def test_rendering_twice_gives_the_same_document():
    once = kc.render_reports_from_json(json.dumps(solved_with_checks()))
    assert kc.render_reports_from_json(once) == once


def test_a_non_finite_utilization_reads_and_renders():
    doc = solved_with_checks()
    result = doc["results"]["unity_check_results"][0]
    for record in (result["per_entity"][0], result["governing"]):
        record["utilization"] = None  # how an infinite or NaN value is written
        record["demand"] = None
    result["max_utilization"] = None
    result["status"] = "Red"
    text = kc.render_reports_from_json(json.dumps(doc))
    out = json.loads(text)
    check = out["results"]["unity_check_results"][0]
    assert check["per_entity"][0]["utilization"] is None
    assert check["max_utilization"] is None
    assert "<tr><td>Member 1</td><td>NaN</td>" in out["results"]["report_html"]
    assert "Worst utilization: <b>0</b>." in out["results"]["report_html"]
    assert kc.render_reports_from_json(text) == text


def test_without_check_results_the_page_stays_as_it_was():
    doc = solve(cantilever())
    doc["results"]["report_html"] = "<p>kept</p>"
    out = render(doc)
    assert out["results"]["report_html"] == "<p>kept</p>"
    assert out["results"]["unity_check_results"] == []
