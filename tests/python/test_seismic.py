"""The seismic analysis through the module: a mass on a cantilever."""

import json
import math
import os

import pytest

import keld_calculations as kc

E = 210e9  # Pa
I_Z = 2e-6  # m^4, bending in the X-Y plane
LENGTH = 2.0  # m
MASS = 4000.0  # kg at the tip
SPECTRUM = {"ag": 2.0, "s": 1.2, "tb": 0.15, "tc": 0.5, "td": 2.0, "q": 1.5, "beta": 0.2}


def design_sd(t):
    """The elastic-analysis design spectrum written out (branch beyond TC)."""
    p = SPECTRUM
    eta = 2.5 / p["q"]
    assert p["tc"] < t <= p["td"]
    return max(p["beta"] * p["ag"], p["ag"] * p["s"] * eta * p["tc"] / t)


def oscillator(method):
    """A weightless cantilever along X with a tip mass, excited along Y."""
    return {
        "settings": {
            "general_info": {"project_name": "oscillator", "author": "tests", "version": "1"},
            "unit_settings": {"forceUnit": "kN"},
        },
        "model": {
            "nodes": [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1}, {"id": 2, "X": LENGTH, "Y": 0, "Z": 0}],
            "members": [{"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0,
                         "weight": 0, "member_type": "Normal"}],
            "member_sets": [],
            "materials": [{"id": 1, "name": "weightless", "e_mod": E, "g_mod": 80e9, "density": 0,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "bar", "material": 1, "area": 4e-3, "i_y": 2 * I_Z, "i_z": I_Z,
                          "j": 1e-6}],
            "nodal_supports": [{"id": 1}],
            "nodal_masses": [{"node": 2, "mass": MASS}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "RigidMember"},
            "seismic": {"method": method, "num_modes": 2, "spectrum_x": {"DirectParameters": SPECTRUM},
                        "directions": ["Y"], "tolerance": 1e-12, "max_iterations": 500},
        },
    }


def test_mass_on_a_cantilever_has_base_shear_m_sd():
    doc = oscillator("MRSA")
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))
    mrsa = out["results"]["seismic"]["modal_response_spectrum"]
    period = 2 * math.pi * math.sqrt(MASS * LENGTH**3 / (3 * E * I_Z))
    shear = MASS * design_sd(period) / 1000.0  # kN
    [row] = mrsa["per_direction"]
    assert row["direction"] == "Y"
    assert math.isclose(row["base_shear"], shear, rel_tol=1e-8)
    assert math.isclose(mrsa["combined"]["reaction_nodes"]["1"]["nodal_forces"]["fy"], shear, rel_tol=1e-8)
    assert any(math.isclose(m.get("period", 0.0), period, rel_tol=1e-8) for m in row["modes"])
    assert math.isclose(row["participating_mass_ratio"], 1.0, rel_tol=1e-9)
    # An absent direction list stays absent in the document written back.
    del doc["analysis"]["seismic"]["directions"]
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))
    assert "directions" not in out["analysis"]["seismic"]
    # Gravity along -Y by default: the directions across it are X and Z.
    assert [r["direction"] for r in out["results"]["seismic"]["modal_response_spectrum"]["per_direction"]] == ["X", "Z"]


def test_lateral_force_on_a_cantilever_takes_m_sd_to_the_support():
    """One storey level, so lambda = 1; both nodes at one height, so the
    base shear goes by mass alone, all of it to the tip."""
    out = json.loads(kc.calculate_from_json(json.dumps(oscillator("LATERAL_FORCE"))))
    seismic = out["results"]["seismic"]
    assert "modal_response_spectrum" not in seismic
    lateral = seismic["lateral_force"]
    period = 2 * math.pi * math.sqrt(MASS * LENGTH**3 / (3 * E * I_Z))
    shear = MASS * design_sd(period) / 1000.0  # kN
    [row] = lateral["per_direction"]
    assert row["direction"] == "Y"
    assert row["modes"] == []
    assert math.isclose(row["base_shear"], shear, rel_tol=1e-8)
    assert math.isclose(row["total_seismic_mass"], MASS, rel_tol=1e-12)
    assert row["combined"]["name"] == "Seismic lateral Y"
    assert math.isclose(row["combined"]["reaction_nodes"]["1"]["nodal_forces"]["fy"], -shear, rel_tol=1e-8)
    assert math.isclose(lateral["combined"]["reaction_nodes"]["1"]["nodal_forces"]["fy"], shear, rel_tol=1e-8)


def oscillator_with_loads(method):
    """The oscillator with a load case and combinations, so that a calculation
    solves several combinations side by side before the seismic analysis."""
    doc = oscillator(method)
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "tip", "nodal_loads": [
        {"id": 1, "node": 2, "magnitude": 5.0, "direction": [0, -1, 0], "load_type": "force"}]}]
    doc["analysis"]["load_combinations"] = [
        {"id": i + 1, "name": f"C{i + 1}", "check": "STR", "load_case_factors": [{"load_case_id": 1, "factor": 1 + i}]}
        for i in range(6)]
    return doc


def test_parallel_and_sequential_solving_give_the_same_seismic_text_and_errors(monkeypatch):
    def calculate(doc, solves):
        monkeypatch.setenv("KELD_MAX_PARALLEL_SOLVES", str(solves))
        try:
            return kc.calculate_from_json(json.dumps(doc))
        except RuntimeError as e:
            return f"error: {e}"

    both = oscillator_with_loads("Both")
    unknown_source = oscillator_with_loads("MRSA")
    unknown_source["analysis"]["seismic"]["mass_sources"] = [{"load_case_id": 9, "psi": 0.3}]
    preload_without_reference = oscillator_with_loads("MRSA")
    preload_without_reference["analysis"]["seismic"]["include_geometric_stiffness"] = True
    cases = [
        (both, None),
        (unknown_source, "error: Seismic analysis error: Seismic mass source references unknown load case 9."),
        (preload_without_reference,
         "error: Seismic analysis error: Seismic analysis: include_geometric_stiffness requires a stiffness_reference "
         "— the geometric stiffness is the stress state of a specific load."),
    ]
    for doc, expected in cases:
        one = calculate(doc, 1)
        assert one == calculate(doc, 8)
        if expected is None:
            seismic = json.loads(one)["results"]["seismic"]
            assert seismic["modal_response_spectrum"]["per_direction"] and seismic["lateral_force"]["per_direction"]
        else:
            assert one == expected


def column_with_a_linked_mass(num_modes):
    """A 3 m column along Z fixed at its base, 5 t at its top, and 1 t on a
    1 m truss link along X whose far node is free: the link holds that node
    along X only, so it has two modes of (almost) no frequency, which the
    stiff modes must not be lost beside."""
    free = {"condition_type": "Free"}
    return {
        "settings": {"general_info": {"project_name": "link", "author": "tests", "version": "1"},
                     "unit_settings": {"system": "metric", "lengthUnit": "m", "forceUnit": "kN",
                                       "densityUnit": "kg/m3", "pressureUnit": "kPa"}},
        "model": {
            "nodes": [{"id": 1, "X": 0, "Y": 0, "Z": 0, "nodal_support": 1}, {"id": 2, "X": 0, "Y": 0, "Z": 3},
                      {"id": 3, "X": 1, "Y": 0, "Z": 3}],
            "members": [{"id": 1, "start_node_id": 1, "end_node_id": 2, "section": 1, "rotation_angle": 0,
                         "weight": 0, "member_type": "Normal"},
                        {"id": 2, "start_node_id": 2, "end_node_id": 3, "section": 2, "rotation_angle": 0,
                         "weight": 0, "member_type": "Truss"}],
            "member_sets": [],
            "materials": [{"id": 1, "name": "M", "e_mod": 2e8, "g_mod": 8e7, "density": 0, "yield_stress": 355e3}],
            "sections": [{"id": 1, "name": "column", "material": 1, "area": 0.2, "i_y": 2e-5, "i_z": 1e-5, "j": 1e-5},
                         {"id": 2, "name": "link", "material": 1, "area": 0.01, "i_y": 1e-6, "i_z": 1e-6,
                          "j": 1e-6}],
            "nodal_supports": [{"id": 1}],
            "nodal_masses": [{"node": 2, "mass": 5000.0}, {"node": 3, "mass": 1000.0}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "LinearMpc", "gravity_direction": [0, 0, -1]},
            "seismic": {"method": "MRSA", "num_modes": num_modes, "tolerance": 1e-10, "max_iterations": 200,
                        "directions": ["X"],
                        "spectrum_x": {"EurocodeParametric": {"ag": 2.5, "ground_type": "C", "spectrum_type": "1",
                                                              "q": 1.5}}},
        },
    }


def test_a_free_node_on_a_stiff_link_keeps_every_mode_asked():
    out = json.loads(kc.calculate_from_json(json.dumps(column_with_a_linked_mass(6))))
    seismic = out["results"]["seismic"]
    assert seismic["warnings"] == []
    periods = [m.get("period") for m in seismic["modal_response_spectrum"]["per_direction"][0]["modes"]]
    assert len(periods) == 6
    # The column's top (X, 5 t) and the linked mass (X, 1 t) on the column's
    # sway spring 3EI/L^3 and the link's EA/L; the rotation at the top has no
    # mass, so the sway spring is exact. The higher root of
    # m1 m2 w^4 - (m1 k + m2 (kc + k)) w^2 + kc k = 0 is the link's mode.
    e, m1, m2 = 2e11, 5000.0, 1000.0
    k_sway = 3 * e * 2e-5 / 3.0**3
    k_link = e * 0.01 / 1.0
    b = m1 * k_link + m2 * (k_sway + k_link)
    w2_link = (b + math.sqrt(b * b - 4 * m1 * m2 * k_sway * k_link)) / (2 * m1 * m2)
    t_link = 2 * math.pi / math.sqrt(w2_link)
    # The engine's period nearest the 0.0040558 s the fixture test below
    # looks for is this root.
    nearest = min((t for t in periods if t), key=lambda t: abs(t - 0.0040558))
    assert math.isclose(nearest, t_link, rel_tol=1e-9)
    # The top mass on the column's axial spring EA/L (the free node does not
    # move along Z with it).
    t_axial = 2 * math.pi * math.sqrt(m1 * 3.0 / (e * 0.2))
    # Both closed forms hold to rounding; 1e-9 leaves room for the tolerance.
    assert sum(math.isclose(t, t_link, rel_tol=1e-9) for t in periods if t) == 1
    assert sum(math.isclose(t, t_axial, rel_tol=1e-9) for t in periods if t) == 1


def test_a_tolerance_below_round_off_still_converges_with_every_mode():
    """The free node on a stiff link asked at a tolerance of 1e-12: its two
    soft modes (omega^2 about 2e-4 beside 2.4e6) cannot settle closer than
    the round-off of the stiff ones, yet all six modes come, converged."""
    path = os.path.join(os.path.dirname(__file__), "fixtures", "seismic_link_free_node.json")
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    assert doc["analysis"]["seismic"]["tolerance"] == 1e-12
    seismic = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["seismic"]
    assert seismic["warnings"] == []
    modes = seismic["modal_response_spectrum"]["per_direction"][0]["modes"]
    assert len(modes) == 6
    assert sum(math.isclose(m["period"], 0.0040558, rel_tol=1e-4) for m in modes if m.get("period")) == 1


@pytest.mark.parametrize("analysis", ["modal", "seismic"])
def test_fewer_modes_than_asked_are_named_in_a_warning(analysis):
    """A weightless cantilever with a tip mass: the mass acts on the tip's
    three translations only, so 6 modes asked give 3."""
    doc = oscillator("MRSA")
    if analysis == "modal":
        del doc["analysis"]["seismic"]
        doc["analysis"]["modal"] = {"num_modes": 6}
    else:
        doc["analysis"]["seismic"]["num_modes"] = 6
    results = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"][analysis]
    name = {"modal": "Modal analysis", "seismic": "Seismic analysis"}[analysis]
    assert results["warnings"] == [{
        "code": "eigen_fewer_modes",
        "message": f"{name}: 6 modes were asked, 3 found: the mass acts in only 3 independent direction(s) of the "
                   "free degrees of freedom, and a direction it does not act in has no mode."}]
    if analysis == "modal":
        assert len(results["modes"]) == 3
    else:
        assert len(results["modal_response_spectrum"]["per_direction"][0]["modes"]) == 3


@pytest.mark.parametrize("structural, sources, reason", [
    (False, [],
     "include_structural_mass is false, which leaves out all structural mass (the members' and plates' own mass and "
     "the nodal masses alike), and no mass_sources are given. Set include_structural_mass to true, or give "
     "mass_sources whose load cases load the free nodes along gravity."),
    # A source whose case loads only the held node adds no mass where it counts.
    (False, [{"load_case_id": 1, "psi": 1.0}],
     "include_structural_mass is false, which leaves out all structural mass (the members' and plates' own mass and "
     "the nodal masses alike), and its mass_sources add none on a free degree of freedom. Set "
     "include_structural_mass to true, or give mass_sources whose load cases load the free nodes along gravity."),
    (True, [],
     "the model has no member, plate or nodal mass on a free degree of freedom, and no mass_sources are given. Give "
     "the sections' materials a density, add nodal masses or give mass_sources."),
])
def test_a_seismic_model_without_mass_says_why(structural, sources, reason):
    doc = oscillator("MRSA")
    seismic = doc["analysis"]["seismic"]
    seismic["include_structural_mass"] = structural
    seismic["mass_sources"] = sources
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "base", "nodal_loads": [
        {"id": 1, "node": 1, "magnitude": 5.0, "direction": [0, -1, 0], "load_type": "force"}]}]
    if structural:
        doc["model"]["nodal_masses"] = []
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(doc))
    assert str(err.value) == "Seismic analysis error: no mass is left on the free degrees of freedom: " + reason


def scaled_spectrum(kind, a):
    """A spectrum of each kind whose every ordinate is proportional to a;
    a = 0 is no excitation (for the table: no points, Sd = 0)."""
    if kind == "DirectParameters":
        return {kind: dict(SPECTRUM, ag=a)}
    if kind == "EurocodeParametric":
        return {kind: {"ag": a, "ground_type": "B", "spectrum_type": "1", "q": 1.5}}
    return {kind: {"points": [[0.0, a]] if a else []}}


def leaves(value, path=""):
    if isinstance(value, dict):
        for key in sorted(value):
            yield from leaves(value[key], f"{path}/{key}")
    elif isinstance(value, list):
        for i, item in enumerate(value):
            yield from leaves(item, f"{path}/{i}")
    else:
        yield path, value


@pytest.mark.parametrize("kind", ["DirectParameters", "EurocodeParametric", "CustomPoints"])
def test_no_excitation_gives_exact_zeros_in_both_methods(kind):
    """Every response is proportional to the spectrum's ordinates: what
    changes between a = 1 and a = 2 is exactly zero at a = 0 (a number, not
    null), and everything else (periods, masses, participation, names,
    diagnostics, messages) is as at a = 1."""
    def seismic(a):
        doc = oscillator("Both")
        doc["analysis"]["seismic"]["spectrum_x"] = scaled_spectrum(kind, a)
        return json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["seismic"]

    still, one, two = (list(leaves(seismic(a))) for a in (0.0, 1.0, 2.0))
    assert [p for p, _ in still] == [p for p, _ in one] == [p for p, _ in two]
    scaled = 0
    for (path, v0), (_, v1), (_, v2) in zip(still, one, two):
        if isinstance(v1, float) and v1 != v2:
            scaled += 1
            assert v0 == 0.0, path
        else:
            assert v0 == v1, path
    assert scaled > 20  # displacements, reactions, member forces, Sd and base shears of both methods


def test_a_spectrum_no_direction_reads_is_not_checked():
    doc = oscillator("MRSA")
    doc["analysis"]["seismic"]["spectrum_z"] = {"DirectParameters": dict(SPECTRUM, ag=-1.0)}
    out = json.loads(kc.calculate_from_json(json.dumps(doc)))
    [row] = out["results"]["seismic"]["modal_response_spectrum"]["per_direction"]
    assert row["direction"] == "Y" and row["base_shear"] > 0
    doc["analysis"]["seismic"]["directions"] = ["Y", "Z"]
    with pytest.raises(RuntimeError) as err:
        kc.calculate_from_json(json.dumps(doc))
    assert str(err.value) == ("Model validation failed with 1 error(s):\n - analysis.seismic.spectrum_z has ag = -1: "
                              "must be a finite value of zero or more")


@pytest.mark.parametrize("method", ["MRSA", "LATERAL_FORCE"])
def test_a_nodal_mass_at_a_missing_node_is_left_out_and_named(method):
    doc = oscillator(method)
    reference = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["seismic"]
    doc["model"]["nodal_masses"].append({"node": 7, "mass": 1e6})
    seismic = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["seismic"]
    assert seismic["warnings"] == [{
        "code": "nodal_mass_skipped",
        "message": "Seismic analysis: the nodal mass at node 7 (nodal_masses[1]) names a node the model does not "
                   "have, so this analysis leaves it out."}]
    del seismic["warnings"]
    del reference["warnings"]
    assert seismic == reference
    # Nodal masses count only with the structural mass: without it, none is
    # assembled and none is named.
    doc["analysis"]["seismic"]["include_structural_mass"] = False
    doc["analysis"]["seismic"]["mass_sources"] = [{"load_case_id": 1, "psi": 1.0}]
    doc["analysis"]["load_cases"] = [{"id": 1, "name": "tip", "nodal_loads": [
        {"id": 1, "node": 2, "magnitude": MASS * 9.81 / 1000.0, "direction": [0, -1, 0], "load_type": "force"}]}]
    assert json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["seismic"]["warnings"] == []
