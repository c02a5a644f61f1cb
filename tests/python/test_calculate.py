"""The solving functions of the module, text in and text out."""

import copy
import inspect
import json
import os

import pytest

import keld_calculations as kc

E = 210e9  # Pa
I = 8.0e-6  # m^4, the same about both axes so the bending plane does not matter


def cantilever(length=2.0, load=10e3, units=None, scale=(1.0, 1.0, 1.0)):
    """A cantilever along X, fixed at node 1 and loaded in -Z at node 2.

    `scale` = (length, force, pressure) factors from SI to the document units.
    """
    lf, ff, pf = scale
    return {
        "settings": {
            "general_info": {"project_name": "cantilever", "author": "tests", "version": "1"},
            "unit_settings": units or {},
        },
        "model": {
            "nodes": [
                {"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
                {"id": 2, "X": length / lf, "Y": 0, "Z": 0},
            ],
            "members": [
                {"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0,
                 "weight": 0, "member_type": "Normal"},
            ],
            "member_sets": [],
            "materials": [{"id": 1, "name": "steel", "e_mod": E / pf, "g_mod": 80e9 / pf, "density": 7850, "yield_stress": 355e6 / pf}],
            "sections": [{"id": 1, "name": "box", "material": 1, "area": 4e-3 / lf**2, "i_y": I / lf**4,
                          "i_z": I / lf**4, "j": 1.2e-5 / lf**4}],
            "nodal_supports": [{"id": 1}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D",
                        "order": "Linear", "rigid_strategy": "RigidMember"},
            "load_cases": [{"id": 1, "name": "tip load",
                            "nodal_loads": [{"id": 1, "node": 2, "magnitude": load / ff,
                                             "direction": [0, 0, -1], "load_type": "force"}]}],
        },
    }


def solve(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))


def test_module_exports_the_five_functions_in_order():
    assert kc.__all__ == ["__version__", "calculate_from_json", "calculate_to_file", "calculate_from_file",
                          "load_keld_from_file", "render_reports_from_json"]
    assert [p.name for p in inspect.signature(kc.calculate_to_file).parameters.values()] == [
        "json_data", "output_path"]


def test_cantilever_in_si():
    out = solve(cantilever())
    result = out["results"]["loadcases"]["tip load"]
    reaction = result["reaction_nodes"]["1"]["nodal_forces"]
    assert reaction["fz"] == pytest.approx(10e3, rel=1e-9)
    assert reaction["my"] == pytest.approx(-10e3 * 2.0, rel=1e-9)
    dz = result["displacement_nodes"]["2"]["dz"]
    assert abs(dz) == pytest.approx(10e3 * 2.0**3 / (3 * E * I), rel=1e-9)
    diagnostics = result["solver_diagnostics"]
    assert diagnostics["analysis_method"] == "Linear" and diagnostics["converged"] is True
    assert out["results"]["engine_version"] == kc.__version__
    assert not result["errors_and_warnings"]["errors"]


def test_cantilever_in_kn_and_mm_comes_back_in_its_own_units():
    units = {"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}
    doc = cantilever(units=units, scale=(1e-3, 1e3, 1e6))
    doc["model"]["members"][0]["rotation_angle"] = 30.0
    out = solve(doc)
    reaction = out["results"]["loadcases"]["tip load"]["reaction_nodes"]["1"]["nodal_forces"]
    assert reaction["fz"] == pytest.approx(10, rel=1e-9)
    assert reaction["my"] == pytest.approx(-20000, rel=1e-9)
    dz = out["results"]["loadcases"]["tip load"]["displacement_nodes"]["2"]["dz"]
    assert abs(dz) == pytest.approx(1e3 * 10e3 * 2.0**3 / (3 * E * I), rel=1e-9)  # mm
    assert out["model"]["nodes"][1]["X"] == 2000
    assert out["model"]["members"][0]["rotation_angle"] == 30.0  # degrees kept
    assert out["settings"]["unit_settings"]["lengthUnit"] == "mm"


def test_a_mechanism_is_reported_in_the_documents_units():
    # A truss member carries no load across its axis: the tip load of 10 kN
    # reaches no support, and the result says so in kN, not in N.
    units = {"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}
    doc = cantilever(units=units, scale=(1e-3, 1e3, 1e6))
    doc["model"]["members"][0]["member_type"] = "Truss"
    result = solve(doc)["results"]["loadcases"]["tip load"]
    assert result["solver_diagnostics"]["converged"] is False
    [error] = result["errors_and_warnings"]["errors"]
    assert error["code"] == "singular_model"
    assert error["message"].startswith(
        "The structure has no unique equilibrium under 'tip load': global equilibrium does not close in Z: the "
        "reactions miss the applied load by 10.000 kN against 10.000 kN applied. That is a mechanism")


def test_a_mechanisms_miss_is_quoted_against_the_load_applied_on_its_axis():
    # The truss cantilever carries the 12 kN along its axis to the support
    # and none of the 5 kN across it. The miss along Z is quoted against the
    # 5 kN applied along Z, not against every load applied (17 kN), which
    # only sets the scale the miss is judged by.
    units = {"lengthUnit": "mm", "forceUnit": "kN", "pressureUnit": "MPa"}
    doc = cantilever(load=5e3, units=units, scale=(1e-3, 1e3, 1e6))
    doc["model"]["members"][0]["member_type"] = "Truss"
    doc["analysis"]["load_cases"][0]["nodal_loads"].append(
        {"id": 2, "node": 2, "magnitude": 12, "direction": [1, 0, 0], "load_type": "force"})
    result = solve(doc)["results"]["loadcases"]["tip load"]
    assert result["reaction_nodes"]["1"]["nodal_forces"]["fx"] == pytest.approx(-12, rel=1e-9)
    assert result["solver_diagnostics"]["converged"] is False
    [error] = result["errors_and_warnings"]["errors"]
    assert error["code"] == "singular_model"
    assert ": global equilibrium does not close in Z: the reactions miss the applied load by 5.000 kN against " \
           "5.000 kN applied. That is a mechanism" in error["message"], error["message"]


COINCIDENT_ENDS = (
    ": Start and end nodes are the same or too close to define a direction. Its work points, its nodes moved by its "
    "end offsets, lie within 1e-12 m of each other: a member needs two distinct ends.")
TOO_FAR_TO_MEASURE = (
    ": the distance between its work points is not a finite number, so the member has no direction. Its node "
    "coordinates or end offsets are too large to compute with; keep them below 1e150 in size.")


@pytest.mark.parametrize("member_type", ["Normal", "Truss", "Rigid"])
@pytest.mark.parametrize("order", ["Linear", "Nonlinear"])
def test_a_member_without_a_direction_is_named(member_type, order):
    # End offsets and node coordinates are left to the solve; a member they
    # leave without a direction is an error naming it, not an engine fault,
    # whichever part of the solve would turn it through its axes first.
    def doc(change):
        d = cantilever()
        d["analysis"]["options"]["order"] = order
        member = d["model"]["members"][0]
        member["member_type"] = member_type
        if member_type == "Rigid":
            del member["section"]
        d["model"]["member_hinges"] = [{"id": 1, "hinge_type": "Pinned", "rotational_release_my": 0}]
        member["end_hinge"] = 1
        d["analysis"]["load_cases"][0]["distributed_loads"] = [
            {"id": 1, "member": 1, "magnitude": 1e3, "end_magnitude": 1e3, "direction": [0, 0, -1], "start_frac": 0,
             "end_frac": 1}]
        change(d)
        return d

    def error(d):
        with pytest.raises(RuntimeError) as err:
            solve(d)
        return str(err.value)

    joined = doc(lambda d: d["model"]["members"][0].update(end_offset={"X": -2.0, "Y": 0, "Z": 0}))
    far = doc(lambda d: d["model"]["nodes"][1].update(X=1e300))
    name = f"Member 1 ({member_type}) from node 1 to node 2"
    assert error(far) == name + TOO_FAR_TO_MEASURE
    if member_type == "Truss":
        # An axial member whose ends meet is refused by its own stiffness;
        # a load in its local axes cannot be turned at all.
        if order == "Linear":
            with pytest.raises(RuntimeError, match=r"^LC 1 linear error: Member 1 \(Truss\) failed to build truss"):
                solve(joined)
        joined["analysis"]["load_cases"][0]["member_point_loads"] = [
            {"id": 4, "member": 1, "position": 0.5, "magnitude": 1e3, "direction": [0, 0, -1], "axes": "local"}]
        assert error(joined) == (
            "MemberPointLoad 4 is given in the local axes of member 1, which has none. " + name + COINCIDENT_ENDS)
    else:
        assert error(joined) == name + COINCIDENT_ENDS


def test_self_weight_case_is_added_to_the_results_only():
    doc = cantilever()
    doc["analysis"]["options"]["enable_self_weight"] = True
    doc["analysis"]["load_cases"].append({"id": 4, "name": "other"})
    out = solve(doc)
    assert "Self-weight" in out["results"]["loadcases"]
    assert [(c["id"], c["name"]) for c in out["analysis"]["load_cases"]] == [(1, "tip load"), (4, "other")]
    # Gravity acts along -Y unless the document says otherwise.
    weight = out["results"]["loadcases"]["Self-weight"]["reaction_nodes"]["1"]["nodal_forces"]["fy"]
    assert weight == pytest.approx(7850 * 9.81 * 4e-3 * 2.0, rel=1e-9)


def test_results_carried_in_are_not_returned():
    first = solve(cantilever())
    stale = copy.deepcopy(first)
    stale["results"]["loadcases"]["stale"] = copy.deepcopy(stale["results"]["loadcases"]["tip load"])
    stale["results"]["loadcases"]["stale"]["name"] = "stale"
    again = solve(stale)
    assert sorted(again["results"]["loadcases"]) == ["tip load"]
    assert again["results"] == first["results"]


def test_validation_lists_every_problem():
    doc = cantilever()
    doc["model"]["materials"][0]["e_mod"] = 0
    doc["schema_version"] = 4
    doc["analysis"]["options"]["result_filter"] = ["reactions"]
    doc["analysis"]["options"]["result_requests"] = []
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(doc))
    assert str(err.value) == (
        "Model validation failed with 3 error(s):\n"
        " - schema_version 4 is newer than this solver supports (3); solve it with a newer KELD engine\n"
        " - material 1 has e_mod = 0: must be a finite value greater than zero\n"
        " - analysis.options: result_filter and result_requests cannot be combined; use one")


def four_columns_tied_at_the_top(links, strategy, order="Linear", modal=False):
    """Four 3.5 m columns on a 6 x 4 m plan, fixed at their feet (nodes 1-4),
    their tops (nodes 5-8) tied by `links` [(id, start, end)]; 100 kN along
    X at node 5."""
    plan = [(0, 0), (6, 0), (6, 4), (0, 4)]
    nodes = [{"id": k + 1, "X": x, "Y": 0, "Z": z, "nodal_support": 1} for k, (x, z) in enumerate(plan)]
    nodes += [{"id": k + 5, "X": x, "Y": 3.5, "Z": z} for k, (x, z) in enumerate(plan)]
    members = [{"id": k, "start_node_id": k, "end_node_id": k + 4, "section": 1, "rotation_angle": 0,
                "weight": 0, "member_type": "Normal"} for k in range(1, 5)]
    members += [{"id": i, "start_node_id": a, "end_node_id": b, "rotation_angle": 0, "weight": 0,
                 "member_type": "Rigid"} for i, a, b in links]
    options = {"solve_loadcases": not modal, "tolerance": 1e-6, "dimensionality": "3D", "order": order,
               "rigid_strategy": strategy}
    if order != "Linear":
        options["nonlinear_method"] = "P_DELTA"
    doc = {
        "settings": {"general_info": {"project_name": "ring", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": nodes, "members": members, "member_sets": [],
            "materials": [{"id": 1, "name": "S355", "e_mod": 210e6, "g_mod": 81e6, "density": 7850,
                           "yield_stress": 355e3}],
            "sections": [{"id": 1, "name": "IPE 300", "material": 1, "area": 5.381e-3, "i_y": 8.356e-5,
                          "i_z": 6.038e-6, "j": 2.012e-7}],
            "nodal_supports": [{"id": 1}],
        },
        "analysis": {
            "options": options,
            "load_cases": [{"id": 1, "name": "H", "nodal_loads": [
                {"id": 1, "node": 5, "magnitude": 100, "direction": [1, 0, 0], "load_type": "force"}]}],
        },
    }
    if modal:
        doc["analysis"]["modal"] = {"num_modes": 2}
    return doc


RING_TEXT = ("rigid members {} close a ring of links through nodes {}: remove one of them (a chain or a star of "
             "links holds the same nodes as one rigid body)")


@pytest.mark.parametrize("strategy", ["LinearMpc", "RigidMember"])
@pytest.mark.parametrize("order, modal", [("Linear", False), ("Nonlinear", False), ("Linear", True)])
def test_a_ring_of_links_is_refused_before_any_solve(strategy, order, modal):
    """The ring is named by its links wherever it is met first, not as a
    failure of a load case; a chain of the same tops solves."""
    chain = [(9, 5, 6), (10, 6, 7), (11, 7, 8)]
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(four_columns_tied_at_the_top(chain + [(12, 8, 5)], strategy, order, modal)))
    assert str(err.value) == "Model validation failed with 1 error(s):\n - " + RING_TEXT.format(
        "9, 10, 11, 12", "5, 6, 7, 8")
    solved = solve(four_columns_tied_at_the_top(chain, strategy, order, modal))["results"]
    if modal:
        assert len(solved["modal"]["modes"]) == 2
    else:
        assert solved["loadcases"]["H"]["solver_diagnostics"]["converged"] is True


def test_every_ring_of_links_is_named():
    """Two parallel links and a triangle meeting them at node 6: two rings in
    one group of links, each named in the one message."""
    links = [(9, 5, 6), (10, 6, 5), (11, 6, 7), (12, 7, 8), (13, 8, 6)]
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(four_columns_tied_at_the_top(links, "LinearMpc")))
    assert str(err.value) == ("Model validation failed with 2 error(s):\n - " + RING_TEXT.format("9, 10", "5, 6")
                              + "\n - " + RING_TEXT.format("11, 12, 13", "6, 7, 8"))


def test_parse_error_gives_the_located_report():
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json('{"settings": {]')
    text = str(err.value)
    assert text.startswith("JSON deserialization error: ")
    assert "  Location: line 1, column " in text and "JSON snippet:" in text


def test_arguments_must_be_text():
    with pytest.raises(TypeError):
        kc.calculate_from_json(42)
    with pytest.raises(TypeError):
        kc.calculate_to_file(json_data="{}")
    assert json.loads(kc.calculate_from_json(json_data=json.dumps(cantilever())))["results"]


def test_calculate_from_file(tmp_path):
    path = tmp_path / "model.json"
    path.write_text(json.dumps(cantilever()))
    assert kc.calculate_from_file(str(path)) == kc.calculate_from_json(path.read_text())
    missing = str(tmp_path / "missing.json")
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_file(missing)
    assert str(err.value).startswith(f"Failed to read JSON file '{missing}': ")


def test_calculate_to_file_writes_only_a_solved_document(tmp_path):
    out = tmp_path / "solved.json"
    out.write_bytes(b"previous contents")
    bad = cantilever()
    bad["model"]["materials"][0]["e_mod"] = -1
    with pytest.raises(RuntimeError):
        kc.calculate_to_file(json.dumps(bad), str(out))
    assert out.read_bytes() == b"previous contents"
    text = json.dumps(cantilever())
    assert kc.calculate_to_file(text, str(out)) is None
    assert out.read_text() == kc.calculate_from_json(text)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["solved.json"]


@pytest.mark.parametrize("length", [250, 255])
def test_calculate_to_file_writes_a_name_of_any_legal_length(tmp_path, length):
    # File names may be 255 bytes long; the new file written beside the
    # target must fit too.
    out = tmp_path / ("r" * (length - 5) + ".json")
    text = json.dumps(cantilever())
    assert kc.calculate_to_file(text, str(out)) is None
    assert out.read_text() == kc.calculate_from_json(text)
    out.write_bytes(b"previous contents")
    assert kc.calculate_to_file(text, str(out)) is None
    assert out.read_text() == kc.calculate_from_json(text)
    assert [p.name for p in tmp_path.iterdir()] == [out.name]


def test_render_reports_needs_a_solved_document():
    with pytest.raises(RuntimeError) as err:
        kc.render_reports_from_json(json.dumps(cantilever()))
    assert str(err.value) == "Cannot render reports: model has no `results` (solve it first)."


def frame_with_ties(n_combos=6):
    """A braced portal: two columns, a beam, tension-only diagonals, springs."""
    doc = cantilever()
    model = doc["model"]
    model["nodes"] = [
        {"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1},
        {"id": 2, "X": 0, "Y": 0, "Z": 3},
        {"id": 3, "X": 4, "Y": 0, "Z": 3},
        {"id": 4, "X": 4, "Y": 0, "Z": 0, "nodal_support": 2},
    ]
    model["members"] = [
        {"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0, "weight": 0, "member_type": "Normal"},
        {"id": 2, "start_node_id": 2, "end_node_id": 3, "section": 1, "rotation_angle": 0, "weight": 0, "member_type": "Normal"},
        {"id": 3, "start_node_id": 4, "end_node_id": 3, "section": 1, "rotation_angle": 0, "weight": 0, "member_type": "Normal"},
        {"id": 4, "start_node_id": 1, "end_node_id": 3, "section": 1, "rotation_angle": 0, "weight": 0, "member_type": "Tension"},
        {"id": 5, "start_node_id": 4, "end_node_id": 2, "section": 1, "rotation_angle": 0, "weight": 0, "member_type": "Tension"},
    ]
    model["nodal_supports"] = [{"id": 1}, {"id": 2, "Z": {"condition_type": "PositiveOnly"}, "RY": {"condition_type": "Spring", "stiffness": 5e6}}]
    doc["analysis"]["load_cases"] = [
        {"id": 1, "name": "wind", "nodal_loads": [
            {"id": 1, "node": 2, "magnitude": 5e3, "direction": [1, 0, 0], "load_type": "force"}]},
        {"id": 2, "name": "gravity", "distributed_loads": [
            {"id": 1, "member": 2, "magnitude": 2e3, "end_magnitude": 2e3, "direction": [0, 0, -1],
             "start_frac": 0, "end_frac": 1}]},
    ]
    doc["analysis"]["load_combinations"] = [
        {"id": i + 1, "name": f"C{i + 1}", "check": "STR",
         "load_case_factors": [{"load_case_id": 1, "factor": (-1) ** i * (1 + 0.1 * i)},
                               {"load_case_id": 2, "factor": 1.35}]}
        for i in range(n_combos)]
    return doc


def test_parallel_and_sequential_solving_give_the_same_text(monkeypatch):
    text = json.dumps(frame_with_ties())
    monkeypatch.setenv("KELD_MAX_PARALLEL_SOLVES", "1")
    one = kc.calculate_from_json(text)
    monkeypatch.setenv("KELD_MAX_PARALLEL_SOLVES", "8")
    many = kc.calculate_from_json(text)
    assert one == many
    results = json.loads(one)["results"]
    assert sorted(results["loadcombinations"]) == [f"C{i + 1}" for i in range(6)]
    for r in results["loadcombinations"].values():
        assert r["solver_diagnostics"]["converged"] is True
        assert not r["errors_and_warnings"]["errors"]


def test_imperfect_combination_is_solved_on_its_swayed_geometry():
    """A column under a vertical load, swayed by 0.005 rad: the base carries P·φ·H."""
    height, load, phi = 3.0, 100e3, 0.005
    doc = cantilever(length=height, load=load)
    doc["model"]["nodes"][1].update({"X": 0, "Y": height})
    doc["analysis"]["load_cases"][0]["nodal_loads"][0]["direction"] = [0, -1, 0]
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "swayed", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]},
        {"id": 2, "name": "plumb", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]},
    ]
    doc["analysis"]["imperfection_cases"] = [{
        "imperfection_case_id": 1, "load_combinations": [1],
        "sway_imperfections": [{"magnitude": phi, "axis": [0, 0, 1], "height_direction": [0, 1, 0]}],
        "translation_imperfections": []}]
    out = solve(doc)
    combos = out["results"]["loadcombinations"]
    swayed = combos["swayed"]["reaction_nodes"]["1"]["nodal_forces"]
    plumb = combos["plumb"]["reaction_nodes"]["1"]["nodal_forces"]
    assert swayed["fy"] == pytest.approx(load, rel=1e-9)
    assert swayed["mz"] == pytest.approx(-load * phi * height, rel=1e-6)
    assert plumb["mz"] == pytest.approx(0.0, abs=1e-6)
    for r in combos.values():
        assert r["solver_diagnostics"]["converged"] is True and not r["errors_and_warnings"]["errors"]
    # The document's own geometry is returned unmoved.
    assert out["model"]["nodes"][1]["X"] == 0


def test_imperfect_and_regular_combinations_sharing_a_name_are_both_kept():
    """Two imperfect combinations and a regular one, all named "ULS": three results, numbered."""
    height, load, phi = 3.0, 100e3, 0.005
    doc = cantilever(length=height, load=load)
    doc["model"]["nodes"][1].update({"X": 0, "Y": height})
    doc["analysis"]["load_cases"][0]["nodal_loads"][0]["direction"] = [0, -1, 0]
    factor = lambda f: [{"load_case_id": 1, "factor": f}]
    doc["analysis"]["load_combinations"] = [
        {"id": 1, "name": "ULS", "check": "STR", "load_case_factors": factor(1.0)},
        {"id": 2, "name": "ULS", "check": "STR", "load_case_factors": factor(2.0)},
        {"id": 3, "name": "ULS", "check": "STR", "load_case_factors": factor(3.0)},
    ]
    doc["analysis"]["imperfection_cases"] = [{
        "imperfection_case_id": 1, "load_combinations": [2, 3],
        "sway_imperfections": [{"magnitude": phi, "axis": [0, 0, 1], "height_direction": [0, 1, 0]}],
        "translation_imperfections": []}]
    combos = solve(doc)["results"]["loadcombinations"]
    assert sorted(combos) == ["ULS", "ULS (2)", "ULS (3)"]
    by_factor = {round(r["reaction_nodes"]["1"]["nodal_forces"]["fy"] / load): r for r in combos.values()}
    assert sorted(by_factor) == [1, 2, 3]
    assert by_factor[1]["reaction_nodes"]["1"]["nodal_forces"]["mz"] == pytest.approx(0.0, abs=1e-6)
    for f in (2, 3):
        r = by_factor[f]
        assert r["reaction_nodes"]["1"]["nodal_forces"]["mz"] == pytest.approx(-f * load * phi * height, rel=1e-6)
        assert r["solver_diagnostics"]["converged"] is True and not r["errors_and_warnings"]["errors"]


@pytest.mark.parametrize("point_load", [False, True])
def test_result_filter_keeps_entries_and_listed_blocks_only(point_load):
    doc = frame_with_ties(n_combos=2)
    if point_load:  # the beam is cut at the load and merged back from its pieces
        doc["analysis"]["load_cases"][1]["member_point_loads"] = [
            {"id": 1, "member": 2, "position": 0.25, "magnitude": 4e3, "direction": [0, 0, -1]}]
    full = solve(doc)
    doc["analysis"]["options"]["result_filter"] = ["reactions", "global_end_forces"]
    kept = solve(doc)
    for group in ("loadcases", "loadcombinations"):
        for name, r in kept["results"][group].items():
            whole = full["results"][group][name]
            assert r["reaction_nodes"] == whole["reaction_nodes"]
            assert r["displacement_nodes"] == {}
            assert sorted(r["member_results"]) == sorted(whole["member_results"]) == ["1", "2", "3", "4", "5"]
            for mid, m in r["member_results"].items():
                assert m == {"start_node_forces": whole["member_results"][mid]["start_node_forces"],
                             "end_node_forces": whole["member_results"][mid]["end_node_forces"],
                             "section_forces": [], "internal_force_series": []}
