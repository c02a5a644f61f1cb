"""Design checks through `calculate_from_json`: a user check over load combinations in SI and in a kN/mm
document, combinations found by id, plates meshed from a surface, and the checks that cannot be evaluated."""

import copy
import json
import math

import pytest

import keld_calculations as kc

AREA = 4e-3  # m^2
FY = 355e6  # Pa
NPL = AREA * FY  # N
KN_MM = {"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}


def solve(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))


def axial_check(**changes):
    """|N| / (A fy) on every member, over the ULS combinations."""
    check = {
        "id": "N", "name": "Axial resistance", "applies_to": {"type": "AllMembers"}, "limit_state": "ULS",
        "thresholds": [0.3, 0.5, 1.0],
        "spec": {"Generic": {
            "variables": [
                {"name": "N", "source": {"Quantity": {"MemberForce": {"component": "N"}}}},
                {"name": "A", "source": {"Quantity": {"Section": {"property": "Area"}}}},
                {"name": "fy", "source": {"Quantity": {"Material": {"property": "Fy"}}}},
            ],
            "demand": "abs(N)", "capacity": "A * fy"}},
    }
    check.update(changes)
    return check


def bar(units=None, checks=None, combination_names=("ULS 1", "ULS 2", "SLS")):
    """A bar along X, 3 m, held at node 1, pulled along X at node 2: 100 kN in case 1, 300 kN in case 2.

    Combinations: 1 = 1.35 x case 1 (135 kN), 2 = case 1 + 1.5 x case 2 (550 kN), both ULS; 3 = case 2 (SLS).
    Values are written in the document's units (`units`, kN/mm/MPa or SI).
    """
    l, f, p = (1e-3, 1e3, 1e6) if units else (1.0, 1.0, 1.0)
    names = list(combination_names)
    return {
        "settings": {"general_info": {"project_name": "bar", "author": "tests", "version": "1"},
                     "unit_settings": units or {}},
        "model": {
            "nodes": [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1}, {"id": 2, "X": 3.0 / l, "Y": 0, "Z": 0}],
            "members": [{"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0,
                         "weight": 0, "member_type": "Normal"}],
            "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": 210e9 / p, "g_mod": 81e9 / p, "density": 7850,
                           "yield_stress": FY / p}],
            "sections": [{"id": 1, "name": "box", "material": 1, "area": AREA / l**2, "i_y": 8e-6 / l**4,
                          "i_z": 8e-6 / l**4, "j": 1.2e-5 / l**4}],
            "nodal_supports": [{"id": 1}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "RigidMember"},
            "load_cases": [
                {"id": k, "name": f"case {k}", "nodal_loads": [
                    {"id": 1, "node": 2, "magnitude": load / f, "direction": [1, 0, 0], "load_type": "force"}]}
                for k, load in ((1, 100e3), (2, 300e3))],
            "load_combinations": [
                {"id": 1, "name": names[0], "check": "STR", "limit_state": "ULS",
                 "load_case_factors": [{"load_case_id": 1, "factor": 1.35}]},
                {"id": 2, "name": names[1], "check": "STR", "limit_state": "ULS",
                 "load_case_factors": [{"load_case_id": 1, "factor": 1.0}, {"load_case_id": 2, "factor": 1.5}]},
                {"id": 3, "name": names[2], "check": "SLS", "limit_state": "SLS",
                 "load_case_factors": [{"load_case_id": 2, "factor": 1.0}]},
            ],
            "unity_checks": checks if checks is not None else [axial_check()],
        },
    }


def only_result(out):
    [result] = out["results"]["unity_check_results"]
    return result


def steps(entity):
    return {s["label"]: s for s in entity["trace"]}


def test_user_check_governing_combination_status_and_trace_in_si():
    result = only_result(solve(bar()))
    assert result["check_id"] == "N" and result["limit_state"] == "ULS"
    [member] = result["per_entity"]
    assert member["entity"] == {"type": "Member", "member_id": 1}
    # 550 kN in combination 2 governs over 135 kN; the SLS combination (300 kN) is not checked.
    assert member["governing_combination_id"] == 2
    assert member["utilization"] == pytest.approx(550e3 / NPL, rel=1e-9)
    assert member["status"] == "Yellow"  # 0.387: above 0.3, at most 0.5
    assert result["governing"] == member
    assert result["status"] == "Yellow"
    assert result["max_utilization"] == member["utilization"]
    assert result["unsolved_combination_ids"] == []
    trace = steps(member)
    assert trace["N"]["formula"] == "max |N| along member"
    # N with the sign of the member's internal force (the check takes its magnitude).
    sign = "-" if trace["N"]["value"] < 0 else ""
    assert abs(trace["N"]["value"]) == pytest.approx(550e3, rel=1e-9) and trace["N"]["unit"] == "N"
    assert trace["N"]["substituted"] == sign + "550000 N"
    assert trace["A"]["substituted"] == "0.004 m\u00b2"
    assert trace["fy"]["substituted"] == "3.550e8 Pa"
    assert trace["Capacity"]["value"] == pytest.approx(NPL, rel=1e-12)
    assert trace["Utilization"]["substituted"] == "550000 / 1.420e6"


def test_user_check_in_a_kn_mm_document_shows_display_units():
    si = only_result(solve(bar()))["per_entity"][0]
    doc = only_result(solve(bar(units=KN_MM)))["per_entity"][0]
    assert doc["utilization"] == pytest.approx(si["utilization"], rel=1e-12)
    assert doc["governing_combination_id"] == 2
    trace = steps(doc)
    assert trace["N"]["value"] == pytest.approx(steps(si)["N"]["value"] / 1e3, rel=1e-9)
    assert trace["N"]["unit"] == "kN"
    assert trace["N"]["substituted"] == ("-" if trace["N"]["value"] < 0 else "") + "550 kN"
    assert trace["A"]["substituted"] == "4000 mm\u00b2"
    assert trace["fy"]["substituted"] == "355 MPa"
    # Demand and capacity in the trace are the expressions over the display values.
    assert trace["Demand"]["value"] == pytest.approx(550.0, rel=1e-9)
    assert "550 kN" in trace["Demand"]["substituted"]
    assert trace["Capacity"]["value"] == pytest.approx(4000 * 355, rel=1e-12)
    assert doc["demand"] == pytest.approx(550.0, rel=1e-9)


def test_combinations_sharing_a_name_are_told_apart_by_id():
    out = solve(bar(combination_names=("ULS", "ULS", "SLS")))
    [member] = only_result(out)["per_entity"]
    assert member["governing_combination_id"] == 2
    assert member["utilization"] == pytest.approx(550e3 / NPL, rel=1e-9)
    # Only the first of the two.
    out = solve(bar(checks=[axial_check(load_combination_ids=[1])], combination_names=("ULS", "ULS", "SLS")))
    [member] = only_result(out)["per_entity"]
    assert member["governing_combination_id"] == 1
    assert member["utilization"] == pytest.approx(135e3 / NPL, rel=1e-9)
    assert member["status"] == "Green"


@pytest.mark.parametrize("units, shown, formula", [
    (None, "2.350e8 Pa", "constant 2.350e8"),
    (KN_MM, "235 MPa", "constant 235"),
])
def test_a_dimensioned_constant_is_si_in_every_document_and_shown_in_its_units(units, shown, formula):
    # 235e6 Stress is 235 MPa whatever the document's units: the same check definition gives the same
    # utilization in SI and in kN/mm/MPa, and its trace and report show the value in the document's units.
    check = axial_check(report_template="fy = {{fy}}")
    check["spec"]["Generic"]["variables"][2] = {
        "name": "fy", "source": {"Quantity": {"DimensionedConstant": {"value": 235e6, "dimension": "Stress"}}}}
    doc = bar(units=units, checks=[check])
    doc["analysis"]["options"]["render_unity_reports"] = True
    member = only_result(solve(doc))["per_entity"][0]
    assert member["utilization"] == pytest.approx(550e3 / (AREA * 235e6), rel=1e-9)
    assert steps(member)["fy"]["substituted"] == shown
    assert steps(member)["fy"]["formula"] == formula
    assert member["rendered_report"] == "fy = " + shown


@pytest.mark.parametrize("change, message", [
    # A property the section lacks.
    (lambda v: v.append({"name": "Iw", "source": {"Quantity": {"Section": {"property": "Iw"}}}}),
     "could not resolve variable 'Iw'"),
    # An expression naming a variable nobody binds.
    (lambda v: v.append({"name": "x", "source": {"Expression": "gamma * 2"}}), "could not resolve variable 'x'"),
])
def test_an_unresolved_variable_is_indeterminate_never_green(change, message):
    check = axial_check()
    change(check["spec"]["Generic"]["variables"])
    result = only_result(solve(bar(checks=[check])))
    [member] = result["per_entity"]
    assert member["status"] == "Indeterminate"
    assert member["utilization"] is None  # NaN is written as null
    assert member["message"] == message
    assert result["status"] == "Indeterminate"
    assert result["governing"]["message"] == message


def test_a_variable_bound_twice_is_rebound_in_order():
    """Each binding is evaluated over those before it: b reads the first a, the demand and the report the
    later one, and N is rebound from the member force to the number of kN."""
    check = axial_check(report_template="{{a}} {{b}} {{N}}: {{=Utilization}}")
    check["spec"]["Generic"] = {
        "variables": [
            {"name": "a", "source": {"Expression": "3"}},
            {"name": "b", "source": {"Expression": "a"}},
            {"name": "a", "source": {"Expression": "a + 1"}},
            {"name": "N", "source": {"Quantity": {"MemberForce": {"component": "N"}}}},
            {"name": "N", "source": {"Expression": "abs(N) / 1000"}},
        ],
        "demand": "N * (a + b)", "capacity": "1e4"}
    doc = bar(checks=[check])
    doc["analysis"]["options"]["render_unity_reports"] = True
    out = solve(doc)
    written = out["analysis"]["unity_checks"][0]["spec"]["Generic"]["variables"]
    assert [v["name"] for v in written] == ["a", "b", "a", "N", "N"]  # every binding written back
    [member] = only_result(out)["per_entity"]
    assert member["utilization"] == pytest.approx(550 * (4 + 3) / 1e4, rel=1e-12)
    assert [s["label"] for s in member["trace"]] == ["a", "b", "a", "N", "N", "Demand", "Capacity", "Utilization"]
    assert [s["value"] for s in member["trace"][:3]] == [3, 3, 4]
    assert steps(member)["Demand"]["substituted"] == "550 *(4 + 3)"
    assert member["rendered_report"] == "4 3 550: 0.385"


def test_a_check_that_selects_nothing_is_indeterminate():
    checks = [axial_check(id="none", applies_to={"type": "MemberClassification", "value": "Column"}),
              axial_check(id="no-combination", limit_state="ALS")]
    results = solve(bar(checks=checks))["results"]["unity_check_results"]
    assert [r["status"] for r in results] == ["Indeterminate", "Indeterminate"]
    assert [r["per_entity"] for r in results] == [[], []]
    assert results[0]["governing"]["message"] == "the check selects no member of the model"
    assert results[1]["governing"]["message"].startswith("the check selects no load combination with results")
    assert all(r["max_utilization"] is None for r in results)


def test_duplicate_check_ids_are_refused():
    with pytest.raises(RuntimeError) as err:
        solve(bar(checks=[axial_check(), axial_check(name="again")]))
    assert 'duplicate unity check id "N"' in str(err.value)


def test_a_document_without_checks_has_an_empty_list():
    out = solve(bar(checks=[]))
    assert out["results"]["unity_check_results"] == []
    assert "report_html" not in out["results"]


def plate_on_corners(t=0.2, q=10e3, side=4.0):
    """A square slab held in Z at its four corners, meshed from one surface into 4 x 4 quadrilaterals."""
    free = {"condition_type": "Free"}
    fixed = {"condition_type": "Fixed"}
    nodes = [{"id": k + 1, "X": x, "Y": y, "Z": 0.0, "nodal_support": 1}
             for k, (x, y) in enumerate([(0, 0), (side, 0), (0, side), (side, side)])]
    return {
        "settings": {"general_info": {"project_name": "slab", "author": "tests", "version": "1"}, "unit_settings": {}},
        "model": {
            "nodes": nodes, "members": [], "member_sets": [], "sections": [],
            "materials": [{"id": 1, "name": "concrete", "e_mod": 30e9, "g_mod": 30e9 / 2.6, "density": 2500,
                           "yield_stress": 30e6}],
            "nodal_supports": [{"id": 1, "X": fixed, "Y": fixed, "Z": fixed, "RX": free, "RY": free, "RZ": free}],
            "plate_elements": [],
            "plate_surfaces": [{"id": 1, "boundary_node_ids": [1, 2, 4, 3], "material": 1, "thickness": t,
                                "mesh": {"method": "Structured", "divisions": {"u": 4, "v": 4}}}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "RigidMember"},
            "load_cases": [{"id": 1, "name": "q", "plate_pressures": [
                {"id": 1, "target": {"kind": "Surface", "surface_id": 1}, "magnitude": q, "direction": [0, 0, -1]}]}],
            "load_combinations": [{"id": 1, "name": "ULS", "check": "STR", "limit_state": "ULS",
                                   "load_case_factors": [{"load_case_id": 1, "factor": 1.5}]}],
            "unity_checks": [{
                "id": "slab", "name": "Slab stress", "applies_to": {"type": "PlateSurfaces", "ids": [1]},
                "spec": {"Generic": {
                    "variables": [{"name": "s", "source": {"Quantity": {"PlateStress": {"measure": "VonMises"}}}},
                                  {"name": "f", "source": {"Quantity": {"Material": {"property": "Fy"}}}}],
                    "demand": "s", "capacity": "f"}}}],
        },
    }


def von_mises(r, t):
    """The larger face value of the von Mises stress from the resultants, by hand."""
    values = []
    for sign in (1, -1):
        sx = r["nx"] / t + sign * 6 * r["mx"] / t**2
        sy = r["ny"] / t + sign * 6 * r["my"] / t**2
        txy = r["nxy"] / t + sign * 6 * r["mxy"] / t**2
        values.append(math.sqrt(sx * sx - sx * sy + sy * sy + 3 * txy * txy))
    return max(values)


def test_plates_meshed_from_a_surface_are_checked():
    out = solve(plate_on_corners())
    result = only_result(out)
    plates = out["results"]["loadcombinations"]["ULS"]["plate_results"]
    assert len(result["per_entity"]) == len(plates) == 16
    assert {e["entity"]["plate_element_id"] for e in result["per_entity"]} == {int(k) for k in plates}
    for entity in result["per_entity"]:
        r = plates[str(entity["entity"]["plate_element_id"])]["resultants"]
        assert entity["utilization"] == pytest.approx(von_mises(r, 0.2) / 30e6, rel=1e-9)
        assert entity["governing_combination_id"] == 1
    assert result["max_utilization"] == max(e["utilization"] for e in result["per_entity"])
    assert result["max_utilization"] > 0
    # A surface that does not exist selects nothing.
    doc = plate_on_corners()
    doc["analysis"]["unity_checks"][0]["applies_to"]["ids"] = [2]
    assert only_result(solve(doc))["status"] == "Indeterminate"


def simply_supported_chain(units=None, spans=(2.0, 2.0, 2.0), q=10e3):
    """A beam along X on pins at its two ends, made of one member per span, under q along -Z on every member.

    The member set 1 holds the chain; the check compares its deflection relative to the chord with span / 250.
    """
    l, f = (1e-3, 1e3) if units else (1.0, 1.0)
    xs = [0.0]
    for s_ in spans:
        xs.append(xs[-1] + s_)
    n = len(xs)
    fixed, free = {"condition_type": "Fixed"}, {"condition_type": "Free"}
    pin = {"id": 1, "X": fixed, "Y": fixed, "Z": fixed, "RX": fixed, "RY": free, "RZ": free}
    roller = {"id": 2, "X": free, "Y": fixed, "Z": fixed, "RX": fixed, "RY": free, "RZ": free}
    doc = bar(units=units, checks=[])
    model = doc["model"]
    model["nodes"] = [{"id": k + 1, "X": x / l, "Y": 0, "Z": 0} for k, x in enumerate(xs)]
    model["nodes"][0]["nodal_support"] = 1
    model["nodes"][-1]["nodal_support"] = 2
    model["nodal_supports"] = [pin, roller]
    model["members"] = [{"id": k + 1, "start_node_id": k + 1, "end_node_id": k + 2, "section": 1,
                         "rotation_angle": 0, "weight": 0, "member_type": "Normal"} for k in range(n - 1)]
    model["member_sets"] = [{"id": 1, "member_ids": list(range(1, n))}]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "q", "distributed_loads": [
        {"id": k + 1, "member": k + 1, "magnitude": q * l / f, "end_magnitude": q * l / f, "direction": [0, 0, -1],
         "start_frac": 0, "end_frac": 1} for k in range(n - 1)]}]
    doc["analysis"]["load_combinations"] = [{"id": 1, "name": "SLS", "check": "SLS", "limit_state": "SLS",
                                             "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]}]
    doc["analysis"]["unity_checks"] = [{
        "id": "defl", "name": "Deflection", "applies_to": {"type": "MemberSets", "ids": [1]}, "limit_state": "SLS",
        "spec": {"Generic": {
            "variables": [
                {"name": "w", "source": {"Quantity": {"MemberDeflection": {"component": "LocalZ"}}}},
                {"name": "span", "source": {"Quantity": {"DimensionedConstant": {
                    "value": sum(spans), "dimension": "Length"}}}}],  # SI in every document
            "demand": "abs(w)", "capacity": "span / 250"}}}]
    return doc


@pytest.mark.parametrize("spans", [(3.0, 3.0), (2.0, 2.0, 2.0), (1.0, 2.0, 1.5, 1.5)])
@pytest.mark.parametrize("units", [None, KN_MM])
def test_chord_deflection_of_a_simply_supported_chain(spans, units):
    length = sum(spans)
    w = 5 * 10e3 * length**4 / (384 * 210e9 * 8e-6)  # 5 q L^4 / 384 E I, m
    result = only_result(solve(simply_supported_chain(units, spans)))
    [chain] = result["per_entity"]
    assert chain["entity"] == {"type": "MemberSet", "memberset_id": 1}
    assert chain["utilization"] == pytest.approx(w / (length / 250), rel=1e-6)
    assert chain["location_x_frac"] == pytest.approx(0.5, abs=1e-9)
    step = steps(chain)["w"]
    scale = 1e3 if units else 1.0
    assert abs(step["value"]) == pytest.approx(w * scale, rel=1e-6)
    assert step["unit"] == ("mm" if units else "m")
    assert step["formula"] == "max \u03b4z relative to chord"
    span = steps(chain)["span"]
    assert span["value"] == pytest.approx(length * scale, rel=1e-12)
    assert span["substituted"] == f"{length * scale:g} " + step["unit"]


def test_checks_read_what_the_result_filter_removes():
    """The checks read member forces along the span, end forces and the chain's deflection; a result filter keeping
    only node displacements leaves the check results as they are without a filter, while the answer's member
    results keep no block."""
    doc = simply_supported_chain(spans=(2.0, 4.0))
    moment = axial_check(id="M", limit_state="SLS")
    moment["spec"]["Generic"]["variables"][0] = {
        "name": "N", "source": {"Quantity": {"MemberForce": {"component": "My"}}}}
    doc["analysis"]["unity_checks"] += [moment, axial_check(id="N", limit_state="SLS")]
    expected = solve(doc)["results"]["unity_check_results"]
    # The chain's largest moment, q L^2 / 8 = 45 kNm at x = 3 m, lies a quarter into member 2: only the
    # section forces along the member hold it (member 1 reaches 40 kNm at its end).
    [m] = [r for r in expected if r["check_id"] == "M"]
    assert [abs(steps(e)["N"]["value"]) for e in m["per_entity"]] == pytest.approx([40e3, 45e3], rel=1e-9)
    doc["analysis"]["options"]["result_filter"] = ["node_displacements"]
    out = solve(doc)
    assert out["results"]["unity_check_results"] == expected
    for group in ("loadcases", "loadcombinations"):
        for result in out["results"][group].values():
            assert result["member_results"] == {
                "1": {"section_forces": [], "internal_force_series": []},
                "2": {"section_forces": [], "internal_force_series": []}}


def test_steel_member_check_results_stay_when_they_cannot_be_resolved():
    # The box section gives no section modulus and no class: the check cannot be made, and says so.
    check = axial_check(spec={"Ec3Steel": {"include_buckling": False, "include_ltb": False}})
    result = only_result(solve(bar(checks=[check])))
    [member] = result["per_entity"]
    assert member["entity"] == {"type": "Member", "member_id": 1}
    assert member["governing_combination_id"] in (1, 2)
    if member["status"] == "Indeterminate":
        assert member["utilization"] is None and member["message"]
        assert result["status"] == "Indeterminate"
    else:
        assert member["utilization"] > 0


def mixed_bar(concrete_fy):
    """The bar (steel, member 1) continued by a concrete member 2 to node 3, where the loads now act; a steel
    member check of every member. Both sections give elastic moduli; the concrete gives the yield stress
    `concrete_fy`."""
    check = {"id": "S", "name": "Steel members", "applies_to": {"type": "AllMembers"}, "limit_state": "ULS",
             "spec": {"Ec3Steel": {"include_buckling": False, "include_ltb": False}}}
    doc = bar(checks=[check])
    model = doc["model"]
    model["nodes"].append({"id": 3, "X": 6.0, "Y": 0, "Z": 0})
    model["members"].append({"id": 2, "start_node_id": 2, "end_node_id": 3, "section": 2, "rotation_angle": 0,
                             "weight": 0, "member_type": "Normal"})
    model["materials"].append({"id": 2, "name": "C30/37", "e_mod": 33e9, "g_mod": 14e9, "density": 2500,
                               "yield_stress": concrete_fy})
    model["sections"][0].update({"wel_y": 5e-5, "wel_z": 5e-5})
    model["sections"].append({"id": 2, "name": "300x300", "material": 2, "area": 0.09, "i_y": 6.75e-4,
                              "i_z": 6.75e-4, "j": 1.14e-3, "wel_y": 4.5e-3, "wel_z": 4.5e-3})
    for case in doc["analysis"]["load_cases"]:
        for load in case["nodal_loads"]:
            load["node"] = 3
    doc["analysis"]["options"]["include_report_html"] = True
    return doc


def no_constant(name):
    raise AssertionError(f"{name} written where JSON holds only numbers")


def test_steel_check_over_a_mixed_model_with_concrete_solves():
    """A concrete member has yield_stress 0 (a required key): it has no steel resistance, so the 550 kN it
    carries is an infinite utilization, written as null, Red and shown as inf in the report; the steel
    member is checked as usual. A yield stress below zero leaves that member Indeterminate, naming its
    material."""
    text = kc.calculate_from_json(json.dumps(mixed_bar(0)))
    out = json.loads(text, parse_constant=no_constant)
    result = only_result(out)
    steel, concrete = result["per_entity"]
    assert steel["entity"] == {"type": "Member", "member_id": 1} and steel["status"] == "Green"
    assert steel["utilization"] == pytest.approx(550e3 / NPL, rel=1e-9)
    assert concrete["entity"] == {"type": "Member", "member_id": 2}
    assert concrete["status"] == "Red" and concrete["utilization"] is None
    assert steps(concrete)["Governing"]["formula"] == "Axial (6.2.3/4)"
    assert result["status"] == "Red" and result["max_utilization"] is None
    assert result["governing"]["entity"] == concrete["entity"]
    page = out["results"]["report_html"]
    assert "Worst utilization: <b>inf</b>." in page
    assert "<tr><td>Member 2</td><td>inf</td>" in page
    assert json.loads(kc.render_reports_from_json(text))["results"]["report_html"] == page

    out = solve(mixed_bar(-30))
    result = only_result(out)
    steel, concrete = result["per_entity"]
    assert steel["status"] == "Green"
    assert concrete["status"] == "Indeterminate" and concrete["utilization"] is None
    assert concrete["message"] == ("EC3: material 2 has yield_stress = -30 Pa: a steel member check needs a "
                                   "yield stress of zero or more; check skipped")
    assert result["status"] == "Indeterminate" and result["governing"]["entity"] == concrete["entity"]


def test_render_reports_from_json_gives_what_the_calculation_gave():
    """The reports rendered by the calculation and re-rendered from its own
    answer are the same, including an escaped name and a capacity of zero
    (an infinite utilization, written as null)."""
    template = "N = {{N}}, utilization {{=Utilization}} <b>&</b>"
    zero = axial_check(id="zero", report_template="{{Capacity}}")
    zero["spec"]["Generic"]["capacity"] = "0 * A"
    checks = [axial_check(name='Axial <script>"x"</script> & more', report_template=template), zero]
    doc = bar(units=KN_MM, checks=checks)
    doc["analysis"]["options"].update({"render_unity_reports": True, "include_report_html": True})
    text = kc.calculate_from_json(json.dumps(doc))
    out = json.loads(text)
    results = out["results"]
    assert len(results["unity_check_results"]) == 2
    rendered = [e["rendered_report"] for c in results["unity_check_results"] for e in c["per_entity"]]
    assert rendered[0].startswith("N = -550 kN, utilization 0.3873") and rendered[-1] == "0 * 4000 mm²"
    assert results["unity_check_results"][1]["per_entity"][0]["utilization"] is None
    page = results["report_html"]
    assert "<script>" not in page and "&lt;script&gt;" in page and "&amp; more" in page
    again = json.loads(kc.render_reports_from_json(text))
    assert again["results"]["unity_check_results"] == results["unity_check_results"]
    assert again["results"]["report_html"] == page


# A simply supported IPE 300 (S355), 6 m along X, in m and kN, bent about its strong axis: pinned at node 1,
# on a roller at the last node. Its members divide it equally.
IPE300 = {"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3, "i_y": 8.356e-5, "i_z": 6.038e-6,
          "j": 2.012e-7, "wel_y": 5.571e-4, "wpl_y": 6.284e-4, "wel_z": 8.05e-5, "wpl_z": 1.252e-4,
          "a_sy": 2.567e-3, "a_sz": 3.21e-3}
FREE = {"condition_type": "Free"}


def my_check():
    """max |My| along each member (kN·m) against Wpl,y·fy."""
    return {"id": "My", "name": "Bending", "applies_to": {"type": "AllMembers"}, "limit_state": "ULS",
            "thresholds": [0.5, 0.8, 1.0],
            "spec": {"Generic": {"variables": [
                {"name": "M", "source": {"Quantity": {"MemberForce": {"component": "My",
                                                                      "aggregation": {"type": "MaxAbs"}}}}},
                {"name": "W", "source": {"Quantity": {"Section": {"property": "WplY"}}}},
                {"name": "fy", "source": {"Quantity": {"Material": {"property": "Fy"}}}}],
                "demand": "abs(M)", "capacity": "W * fy"}}}


def steel_check():
    return {"id": "EC3", "name": "Steel", "applies_to": {"type": "AllMembers"}, "limit_state": "ULS",
            "thresholds": [0.5, 0.8, 1.0],
            "spec": {"Ec3Steel": {"gamma_m0": 1.0, "gamma_m1": 1.0, "include_buckling": False,
                                  "include_ltb": False}}}


def ipe_beam(case, *, members=1, section=None, hinges=(), checks=None):
    n = members + 1
    nodes = [{"id": i + 1, "X": 6.0 * i / members, "Y": 0, "Z": 0} for i in range(n)]
    nodes[0]["nodal_support"] = 1
    nodes[-1]["nodal_support"] = 2
    member_list = [{"id": i, "start_node_id": i, "end_node_id": i + 1, "section": 1, "rotation_angle": 90,
                    "weight": 0, "member_type": "Normal"} for i in range(1, n)]
    for member_id in hinges:
        member_list[member_id - 1]["end_hinge"] = 1
    return {
        "settings": {"general_info": {"project_name": "beam", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": nodes, "members": member_list, "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6, "g_mod": 81e6, "density": 7850,
                           "yield_stress": 355e3}],
            "sections": [section or IPE300],
            "member_hinges": [{"id": 1, "hinge_type": "Pinned", "rotational_release_my": 0}],
            "nodal_supports": [{"id": 1, "RX": FREE, "RY": FREE, "RZ": FREE},
                               {"id": 2, "X": FREE, "RY": FREE, "RZ": FREE}]},
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "LinearMpc", "render_unity_reports": True, "include_report_html": True},
            "load_cases": [dict(case, id=1, name="Q")],
            "load_combinations": [{"id": 1, "name": "ULS", "check": "STR", "limit_state": "ULS",
                                   "load_case_factors": [{"load_case_id": 1, "factor": 1.5}]}],
            "unity_checks": checks if checks is not None else [my_check(), steel_check()]}}


def line_load(w_start, w_end, start=0.0, end=1.0, member=1):
    return {"id": member, "member": member, "magnitude": w_start, "end_magnitude": w_end, "start_frac": start,
            "end_frac": end, "direction": [0, -1, 0]}


def checks_of(out):
    return {c["check_id"]: c for c in out["results"]["unity_check_results"]}


# The design moment is the largest along the member, not the largest of its quarter points. Factored by
# 1.5: a triangular load 0 → 60 kN/m peaks at L/√3 with wL²/(9√3), 2.6 % above mid-span; 10 kN/m over the
# first 0.6 L peaks at x = a(1 − a/2L) with R²/2w, 3.6 % above the samples. With a point load the member is
# cut for the solve and the peak lies inside a piece: 60 kN/m triangular and 10 kN at 1 m peak where
# 58.33 − 5x² = 0.
@pytest.mark.parametrize("case, moment, x", [
    ({"distributed_loads": [line_load(0, 40)]}, 60 * 36 / (9 * math.sqrt(3)), 1 / math.sqrt(3)),
    ({"distributed_loads": [line_load(20 / 3, 20 / 3, 0, 0.6)]}, 25.2**2 / 20, 2.52 / 6),
    ({"distributed_loads": [line_load(0, 40)],
      "member_point_loads": [{"id": 1, "member": 1, "position": 1 / 6, "magnitude": 20 / 3,
                              "direction": [0, -1, 0]}]},
     175 / 3 * math.sqrt(35 / 3) + 10 - 5 / 3 * math.sqrt(35 / 3)**3, math.sqrt(35 / 3) / 6),
])
def test_checks_take_the_largest_moment_along_the_member(case, moment, x):
    checks = checks_of(solve(ipe_beam(case)))
    [generic] = checks["My"]["per_entity"]
    assert abs(steps(generic)["M"]["value"]) == pytest.approx(moment, rel=1e-9)
    assert generic["location_x_frac"] == pytest.approx(x, rel=1e-9)
    assert generic["utilization"] == pytest.approx(moment / (6.284e-4 * 355e3), rel=1e-9)
    [steel] = checks["EC3"]["per_entity"]
    assert steps(steel)["Bending y (6.2.5)"]["demand"] == pytest.approx(moment, rel=1e-9)
    # The written samples stay the quarter points.
    out = solve(ipe_beam(case))
    samples = out["results"]["loadcombinations"]["ULS"]["member_results"]["1"]["section_forces"]
    assert all(abs(s["forces"]["my"]) < moment * (1 - 1e-6) for s in samples)


# A mechanism solves to numbers that are no answer: the checks do not read them. Member 1 of two is hinged
# about its bending axis at mid-span, so the simply supported beam can fold there.
def test_a_combination_that_is_a_mechanism_is_not_checked():
    out = solve(ipe_beam({"distributed_loads": [line_load(10, 10, member=1), line_load(10, 10, member=2)]},
                         members=2, hinges=(1,)))
    combination = out["results"]["loadcombinations"]["ULS"]
    assert [e["code"] for e in combination["errors_and_warnings"]["errors"]] == ["singular_model"]
    for check in checks_of(out).values():
        assert check["status"] == "Indeterminate"
        assert check["unsolved_combination_ids"] == [1]
        assert check["per_entity"] == []
        assert check["governing"]["status"] == "Indeterminate"
    html = out["results"]["report_html"]
    assert "2 check(s) could not be fully evaluated" in html
    assert "0 OK" in html


# A section described by its strong axis alone (no weak-axis moduli) checks a beam whose weak-axis forces are
# round-off: the verdict is the strong-axis one.
def test_round_off_about_the_weak_axis_needs_no_weak_axis_modulus():
    section = {k: v for k, v in IPE300.items() if k not in ("wel_z", "wpl_z")}
    uniform = {"distributed_loads": [line_load(10, 10, member=1), line_load(10, 10, member=2)]}
    checks = checks_of(solve(ipe_beam(uniform, members=2, section=section, checks=[steel_check()])))
    [a, b] = checks["EC3"]["per_entity"]
    # 1.5 × 10 kN/m over 6 m: 67.5 kN·m at mid-span, against Wpl,y fy = 223.1 kN·m.
    for entity in (a, b):
        assert entity["status"] == "Green", entity.get("message")
        assert entity["utilization"] == pytest.approx(67.5 / (6.284e-4 * 355e3), rel=1e-9)
        assert "Bending z (6.2.5)" not in steps(entity)


# Two rafters meeting at the ridge, 3.25 m each (3 m across, 1.25 m up), in one member set: the set is not
# straight, so it offers neither its chain length nor a restraint spacing. Without restraints the message names
# the length each rafter is checked with; restraints declared on it are said to be ignored.
@pytest.mark.parametrize("restraints, note", [
    ([], "member set 1 is not straight: L_cr,y, L_cr,z and L_LT not given by the set are taken as the member "
         "length, 3.25 m, not the set's chain length — set explicit buckling lengths where the member can buckle "
         "over more than its own length."),
    ([{"node_id": 2, "restrains_local_y": True, "restrains_local_z": True, "restrains_torsion": True}],
     "buckling_restraints ignored: the member set is not collinear, so restraint spacing along a chord is "
     "ill-defined — set explicit buckling lengths instead."),
])
def test_a_pitched_member_set_says_which_buckling_length_it_takes(restraints, note):
    check = {"id": "EC3", "name": "Steel", "applies_to": {"type": "AllMembers"}, "limit_state": "ULS",
             "spec": {"Ec3Steel": {}}}
    doc = ipe_beam({"distributed_loads": [line_load(10, 10, member=1), line_load(10, 10, member=2)]},
                   members=2, section=dict(IPE300, i_w=1.259e-7), checks=[check])
    doc["model"]["nodes"][1]["Y"] = 1.25
    doc["model"]["member_sets"] = [{"id": 1, "member_ids": [1, 2], "buckling_restraints": restraints}]
    entities = checks_of(solve(doc))["EC3"]["per_entity"]
    assert len(entities) == 2
    for entity in entities:
        notes = entity["message"].split("; ")
        assert notes[0] == note
        assert not any(n.startswith(("member set", "buckling_restraints")) for n in notes[1:])
