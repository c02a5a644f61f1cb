"""The steel member check over members in member sets and under combined loads, against hand calculations
by EN 1993-1-1 written out here: buckling lengths from a set with effective length factors, equivalent uniform
moment factors over the length each belongs to, end moments beside a span load, and what the trace and the
report show of a section whose shear force leaves no bending resistance."""

import json
import math

import pytest

import keld_calculations as kc

E = 210e9
G = 81e9
FY = 355e6
FREE = {"condition_type": "Free"}

# Rolled sections, in m: area, second moments, moduli, torsion and warping constants, depth.
HEB200 = {"area": 78.08e-4, "i_y": 5696e-8, "i_z": 2003e-8, "wel_y": 569.6e-6, "wpl_y": 642.5e-6,
          "wel_z": 200.3e-6, "wpl_z": 305.8e-6, "j": 59.28e-8, "i_w": 171.1e-9, "h": 0.2,
          "a_sy": 24.83e-4, "a_sz": 59.2e-4}
IPE300 = {"area": 53.81e-4, "i_y": 8356e-8, "i_z": 603.8e-8, "wel_y": 557.1e-6, "wpl_y": 628.4e-6,
          "wel_z": 80.5e-6, "wpl_z": 125.2e-6, "j": 20.12e-8, "i_w": 125.9e-9, "h": 0.3,
          "a_sy": 25.68e-4, "a_sz": 32.1e-4}


# --- EN 1993-1-1, written out for the hand calculations -----------------------------------------------------

def chi(alpha, slenderness):
    """6.3.1.2: the reduction factor of a buckling curve."""
    phi = 0.5 * (1 + alpha * (slenderness - 0.2) + slenderness**2)
    return min(1.0, 1 / (phi + math.sqrt(phi**2 - slenderness**2)))


def euler(inertia, length):
    return math.pi**2 * E * inertia / length**2


def critical_moment(sec, length, c1=1.0):
    """Mcr of a fork-supported span, load at the shear centre."""
    return c1 * euler(sec["i_z"], length) * math.sqrt(sec["i_w"] / sec["i_z"]
                                                       + length**2 * G * sec["j"] / (math.pi**2 * E * sec["i_z"]))


def c1_quarter_points(m_a, m_1, m_2, m_3, m_b):
    """C1 from the moments at the ends and quarter points of the lateral-torsional length."""
    m_max = max(m_a, m_1, m_2, m_3, m_b)
    return min(2.7, max(1.0, 12.5 * m_max / (2.5 * m_max + 3 * m_1 + 4 * m_2 + 3 * m_3)))


def annex_b(sec, n, m_y, *, l_y, l_z, l_lt, c1, cmy, cm_lt, alpha=0.34):
    """6.3.3 Method 2 (Table B.2, class 1, I-section, compression and major-axis bending)."""
    n_rk = sec["area"] * FY
    lam_y = math.sqrt(n_rk / euler(sec["i_y"], l_y))
    lam_z = math.sqrt(n_rk / euler(sec["i_z"], l_z))
    n_y = n / (chi(alpha, lam_y) * n_rk)
    n_z = n / (chi(alpha, lam_z) * n_rk)
    w = sec["wpl_y"]
    mb_rd = chi(0.34, math.sqrt(w * FY / critical_moment(sec, l_lt, c1))) * w * FY
    kyy = cmy * min(1 + (lam_y - 0.2) * n_y, 1 + 0.8 * n_y)
    kzy = 1 - 0.1 * min(lam_z, 1) * n_z / (cm_lt - 0.25)
    if lam_z < 0.4:
        kzy = min(kzy, 0.6 + lam_z)
    return {"kyy": kyy, "kzy": kzy, "u": max(n_y + kyy * m_y / mb_rd, n_z + kzy * m_y / mb_rd)}


# --- models -------------------------------------------------------------------------------------------------

def steel_check(**spec):
    settings = {"gamma_m0": 1.0, "gamma_m1": 1.0, "include_buckling": True, "include_ltb": True}
    settings.update(spec)
    return {"id": "EC3", "name": "Steel", "applies_to": {"type": "AllMembers"}, "limit_state": "ULS",
            "thresholds": [0.5, 0.8, 1.0], "spec": {"Ec3Steel": settings}}


def column(section, *, length=6.0, members=2, axial=0.0, loads=None, member_loads=None, member_sets=(),
           check=None):
    """A straight member along X of `members` equal pieces, pinned at both ends (twist held at both), pressed
    by `axial` kN at its far end. Bending about the strong axis: loads act along −Y (the section is rolled
    90°). Units kN, m, kPa."""
    n = members + 1
    nodes = [{"id": i + 1, "X": length * i / members, "Y": 0, "Z": 0} for i in range(n)]
    nodes[0]["nodal_support"] = 1
    nodes[-1]["nodal_support"] = 2
    nodal_loads = [{"id": 1, "node": n, "magnitude": axial, "direction": [-1, 0, 0], "load_type": "force"}]
    for k, (node, kn) in enumerate(loads or [], start=2):
        nodal_loads.append({"id": k, "node": node, "magnitude": kn, "direction": [0, -1, 0], "load_type": "force"})
    case = {"id": 1, "name": "Q", "nodal_loads": nodal_loads}
    case.update(member_loads or {})
    return {
        "settings": {"general_info": {"project_name": "column", "author": "tests", "version": "1"},
                     "unit_settings": {"lengthUnit": "m", "forceUnit": "kN", "pressureUnit": "kPa"}},
        "model": {
            "nodes": nodes,
            "members": [{"id": i, "start_node_id": i, "end_node_id": i + 1, "section": 1, "rotation_angle": 90,
                         "weight": 0, "member_type": "Normal"} for i in range(1, n)],
            "member_sets": list(member_sets),
            "materials": [{"id": 1, "name": "S355", "e_mod": E / 1e3, "g_mod": G / 1e3, "density": 7850,
                           "yield_stress": FY / 1e3}],
            "sections": [dict(section, id=1, name="rolled", material=1)],
            "nodal_supports": [{"id": 1, "RY": FREE, "RZ": FREE},
                               {"id": 2, "X": FREE, "RY": FREE, "RZ": FREE}]},
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-6, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "LinearMpc", "render_unity_reports": True, "include_report_html": True},
            "load_cases": [case],
            "load_combinations": [{"id": 1, "name": "ULS", "check": "STR", "limit_state": "ULS",
                                   "load_case_factors": [{"load_case_id": 1, "factor": 1.0}]}],
            "unity_checks": [check or steel_check()]}}


def solve(doc):
    return json.loads(kc.calculate_from_json(json.dumps(doc)))


def entities(out):
    [check] = out["results"]["unity_check_results"]
    return {e["entity"]["member_id"]: e for e in check["per_entity"]}


def steps(entity):
    return {s["label"]: s for s in entity["trace"]}


def note_value(entity, name):
    """A factor printed in the interaction note, e.g. "Cmy"."""
    [note] = [n for n in entity["message"].split("; ") if n.startswith("§6.3.3")]
    for part in note.rstrip(".").split(": ", 1)[1].split(", "):
        key, value = part.split(" = ")
        if key == name:
            return float(value.split(" ")[0])
    raise KeyError(name)


# --- buckling lengths of a member set -----------------------------------------------------------------------

# A 6 m IPE 300 column of two 3 m members in one set, 400 kN: the set gives each member the chain's 6 m; an
# effective length factor multiplies that length, so 1.0 changes nothing and 0.7 gives 4.2 m.
@pytest.mark.parametrize("factor, l_cr", [(None, 6.0), (1.0, 6.0), (0.7, 4.2)])
def test_an_effective_length_factor_multiplies_the_length_the_set_gives(factor, l_cr):
    member_set = {"id": 1, "member_ids": [1, 2], "buckling_restraints": []}
    if factor is not None:
        member_set.update(effective_length_factor_y=factor, effective_length_factor_z=factor)
    out = solve(column(IPE300, axial=400, member_sets=[member_set]))
    n_rk = IPE300["area"] * FY
    chi_min = min(chi(0.34, math.sqrt(n_rk / euler(IPE300[k], l_cr))) for k in ("i_y", "i_z"))
    expected = 400e3 / (chi_min * n_rk)
    assert expected == pytest.approx({6.0: 1.3318, 4.2: 0.7094}[l_cr], abs=1e-4)
    for entity in entities(out).values():
        step = steps(entity)["Flexural buckling (6.3.1)"]
        assert step["value"] == pytest.approx(expected, rel=1e-9)
        assert entity["status"] == ("Red" if l_cr == 6.0 else "Yellow")


# --- equivalent uniform moment factors over the length each belongs to ---------------------------------------

def braced_column(restraints, members=2):
    """6 m HEB 200, 900 kN, 75 kN across at mid-height: 112.5 kN·m there, a triangle over the 6 m."""
    member_sets = [{"id": 1, "member_ids": [1, 2], "buckling_restraints": restraints}] if members == 2 else []
    loads = [(2, 75)] if members == 2 else []
    member_loads = {} if members == 2 else {"member_point_loads": [
        {"id": 1, "member": 1, "position": 0.5, "magnitude": 75, "direction": [0, -1, 0]}]}
    return column(HEB200, members=members, axial=900, loads=loads, member_loads=member_loads,
                  member_sets=member_sets)


LATERAL_AND_TWIST = [{"node_id": 2, "restrains_local_y": True, "restrains_local_z": False, "restrains_torsion": True}]


# Cmy belongs to L_cr,y = 6 m, over which the diagram is the triangle of a point load at mid-span (0.9),
# not each member's own straight half (0.6); CmLT belongs to the segment between torsional restraints: 3 m,
# a straight line from 0 (0.6), or, without the restraint, the whole 6 m (0.9), as for one 6 m member.
@pytest.mark.parametrize("restraints, members, l_z, cm_lt", [
    (LATERAL_AND_TWIST, 2, 3.0, 0.6),
    ([], 2, 6.0, 0.9),
    (None, 1, 6.0, 0.9),
])
def test_moment_factors_come_from_the_diagram_over_their_own_length(restraints, members, l_z, cm_lt):
    out = solve(braced_column(restraints, members))
    m = 112.5e3
    c1 = c1_quarter_points(0, m / 2, m, m / 2, 0) if l_z == 6.0 else c1_quarter_points(0, m / 4, m / 2, 3 * m / 4, m)
    hand = annex_b(HEB200, 900e3, m, l_y=6.0, l_z=l_z, l_lt=l_z, c1=c1, cmy=0.9, cm_lt=cm_lt)
    assert hand["u"] == pytest.approx({3.0: 1.172, 6.0: 1.587}[l_z], abs=5e-4)
    assert hand["kzy"] == pytest.approx({0.6: 0.903, 0.9: 0.846}[cm_lt], abs=5e-4)
    found = entities(out)
    assert len(found) == members
    for entity in found.values():
        assert note_value(entity, "Cmy") == 0.9
        assert note_value(entity, "CmLT") == cm_lt
        assert note_value(entity, "kzy") == pytest.approx(hand["kzy"], abs=1e-4)
        assert entity["utilization"] == pytest.approx(hand["u"], rel=1e-6)
        assert entity["status"] == "Red"


# --- end moments beside a span load ------------------------------------------------------------------------

MH = 100.0  # kN·m at both ends, bending the column one way throughout
MS = MH / 0.92  # the moment at mid-span with the span load: α_h = M_h/M_s = 0.92
SPAN_LOADS = {
    "point": {"member_point_loads": [{"id": 1, "member": 1, "position": 0.5, "magnitude": 4 * (MS - MH) / 6,
                                      "direction": [0, -1, 0]}]},
    "uniform": {"distributed_loads": [{"id": 1, "member": 1, "magnitude": 8 * (MS - MH) / 36,
                                       "end_magnitude": 8 * (MS - MH) / 36, "start_frac": 0, "end_frac": 1,
                                       "direction": [0, -1, 0]}]},
}


def end_moments_and_span_load(load, method):
    """6 m HEB 200, 900 kN, 100 kN·m at both ends and a span load raising the mid-span moment to 108.7 kN·m.
    The set holds it about z and against twist at 3 m: L_cr,z = L_LT = 3 m."""
    doc = column(HEB200, members=1, axial=900, member_loads=SPAN_LOADS[load],
                 member_sets=[{"id": 1, "member_ids": [1], "buckling_length_z": 3.0, "ltb_length": 3.0}],
                 check=steel_check(interaction_method=method))
    doc["analysis"]["load_cases"][0]["nodal_moments"] = [
        {"id": 1, "node": 1, "magnitude": MH, "direction": [0, 0, -1], "load_type": "moment"},
        {"id": 2, "node": 2, "magnitude": MH, "direction": [0, 0, 1], "load_type": "moment"}]
    return doc


# Annex B, Table B.3 with the end moments: 0.90 + 0.10·α_h under a point load, 0.95 + 0.05·α_h under a
# uniform one (not the 0.90 and 0.95 of a span load alone).
@pytest.mark.parametrize("load, cm", [("point", 0.90 + 0.10 * 0.92), ("uniform", 0.95 + 0.05 * 0.92)])
def test_table_b3_takes_the_end_moments_beside_a_span_load(load, cm):
    [entity] = entities(solve(end_moments_and_span_load(load, "AnnexB"))).values()
    m = MS * 1e3
    quarter = MH + (0.75 if load == "uniform" else 0.5) * (MS - MH)
    c1 = c1_quarter_points(MH, quarter, MS, quarter, MH)
    hand = annex_b(HEB200, 900e3, m, l_y=6.0, l_z=3.0, l_lt=3.0, c1=c1, cmy=cm, cm_lt=cm)
    assert note_value(entity, "Cmy") == pytest.approx(cm, abs=1e-4)
    assert note_value(entity, "CmLT") == pytest.approx(cm, abs=1e-4)
    assert entity["utilization"] == pytest.approx(hand["u"], rel=1e-4)


# Annex A, the general Cmi,0 = 1 + (π²·E·I·|δ|/(L²·|M|) − 1)·N_Ed/N_cr of Table A.2, with δ of the simply
# supported 6 m span under the end moments and the span load (M·L²/8 plus P·L³/48 or 5·q·L⁴/384), and
# Cmy = Cmy,0 + (1 − Cmy,0)·√ε·a_LT/(1 + √ε·a_LT) of the member susceptible to torsional deformation.
def annex_a_cmy(load):
    """Cmy,0 by the general formula and the Cmy of the lateral-torsional branch, for the 6 m member under the
    end moments and a span load raising mid-span to M_s."""
    length, n = 6.0, 900e3
    span = (MS - MH) * 1e3
    ei_delta = MH * 1e3 * length**2 / 8 + (span * length**2 / 12 if load == "point" else 5 * span * length**2 / 48)
    ratio = math.pi**2 * ei_delta / (length**2 * MS * 1e3)
    cmy_0 = 1 + (ratio - 1) * n / euler(HEB200["i_y"], length)
    assert cmy_0 == pytest.approx(1.055 if load == "point" else 1.060, abs=5e-4)
    root_eps = math.sqrt(MS * 1e3 / n * HEB200["area"] / HEB200["wel_y"])
    a_lt = 1 - HEB200["j"] / HEB200["i_y"]
    return cmy_0 + (1 - cmy_0) * root_eps * a_lt / (1 + root_eps * a_lt)


@pytest.mark.parametrize("load", ["point", "uniform"])
def test_table_a2_takes_the_general_factor_beside_end_moments(load):
    [entity] = entities(solve(end_moments_and_span_load(load, "AnnexA"))).values()
    assert "(LTB-susceptible branch)" in entity["message"]
    assert note_value(entity, "Cmy") == pytest.approx(annex_a_cmy(load), abs=1e-4)


# --- what the trace and the report show -------------------------------------------------------------------

# A utilization is a pure number: the report prints it bare, while the demand and the capacity keep their
# units in the substituted formula and the JSON trace keeps the unit of each step for its callers.
def test_the_report_prints_utilizations_without_a_unit():
    out = solve(braced_column(LATERAL_AND_TWIST))
    html = out["results"]["report_html"]
    entity = entities(out)[1]
    for label in ("Axial (6.2.3/4)", "Bending y (6.2.5)", "Flexural buckling (6.3.1)", "LTB (6.3.2)",
                  "Buckling interaction (6.3.3)", "Governing"):
        step = steps(entity)[label]
        start = html.index(f"<b>{label}</b>")
        line = html[start:html.index("</div>", start)]
        shown = line[line.rindex("<b>") + 3:-len("</b>")]
        assert float(shown) == pytest.approx(step["value"], abs=1e-4), line
    assert steps(entity)["Axial (6.2.3/4)"]["unit"] == "kN"
    bending = steps(entity)["Bending y (6.2.5)"]
    assert bending["unit"] == "kN·m"
    assert "112.5 kN·m / 228.0875 kN·m" in html  # demand and capacity keep their unit


# An axis whose design moment is round-off against the member's has no moment: its factor is 1.0, and the
# note prints the 1.0 used, not a factor read from the shape of a diagram of round-off. The transverse load
# leans out of the plane by 1e-13.
@pytest.mark.parametrize("method", ["AnnexB", "AnnexA"])
def test_a_round_off_moment_has_the_factor_of_no_moment(method):
    doc = braced_column(LATERAL_AND_TWIST)
    doc["analysis"]["unity_checks"] = [steel_check(interaction_method=method)]
    doc["analysis"]["load_cases"][0]["nodal_loads"][1]["direction"] = [0, -1, 1e-13]
    for entity in entities(solve(doc)).values():
        assert "Bending z (6.2.5)" not in steps(entity)
        assert note_value(entity, "Cmz") == 1.0


# 0.6 m IPE 300 with 1500 kN across at mid-span: Vz = 750 kN against Vpl,z = Avz·fy/√3 = 526.3 kN, so
# ρ = (2·750/526.3 − 1)² = 3.42 > 1 leaves no bending resistance. The bending sub-checks say they are not
# resisted and no step shows a negative resistance or utilization; the member fails.
def test_shear_beyond_the_plastic_resistance_leaves_bending_not_resisted():
    out = solve(column(IPE300, length=0.6, members=2, axial=100, loads=[(2, 1500)]))
    v_pl = IPE300["a_sy"] * FY / math.sqrt(3)
    rho = (2 * 750e3 / v_pl - 1)**2
    assert rho == pytest.approx(3.42, abs=0.01)
    for entity in entities(out).values():
        assert entity["status"] == "Red"
        trace = steps(entity)
        assert trace["Shear z (6.2.6)"]["value"] == pytest.approx(750e3 / v_pl, rel=1e-9)
        bending = trace["Bending y (6.2.5)"]
        assert bending["capacity"] == 0.0
        assert "not resisted" in bending["substituted"]
        for step in entity["trace"]:
            for key in ("value", "demand", "capacity"):
                assert step.get(key) is None or not step[key] < 0, (step["label"], key, step[key])
            assert "−" not in step["substituted"] and " -" not in step["substituted"], step
        assert "no bending resistance about y is left" in entity["message"]
    html = out["results"]["report_html"]
    assert "-8." not in html and "NaN" not in html and "nan" not in html


# The same end moments and point load on a set of two 3 m members, the load at their joint: the diagram over
# L_cr,y = 6 m is gathered from both members, signed alike whichever way each member runs, so Cmy is that of
# the one 6 m member under both annexes (a second member whose moments kept their own sign would turn the
# diagram antisymmetric, and its deflection, which Annex A reads, nearly to nothing).
@pytest.mark.parametrize("reversed_second", [False, True])
@pytest.mark.parametrize("method", ["AnnexB", "AnnexA"])
def test_a_set_gathers_its_diagram_whichever_way_its_members_run(method, reversed_second):
    doc = column(HEB200, members=2, axial=900, loads=[(2, 4 * (MS - MH) / 6)],
                 member_sets=[{"id": 1, "member_ids": [1, 2], "buckling_restraints": []}],
                 check=steel_check(interaction_method=method))
    doc["analysis"]["load_cases"][0]["nodal_moments"] = [
        {"id": 1, "node": 1, "magnitude": MH, "direction": [0, 0, -1], "load_type": "moment"},
        {"id": 2, "node": 3, "magnitude": MH, "direction": [0, 0, 1], "load_type": "moment"}]
    if reversed_second:
        second = doc["model"]["members"][1]
        second["start_node_id"], second["end_node_id"] = 3, 2
    found = entities(solve(doc))
    assert len(found) == 2
    cmy = 0.90 + 0.10 * 0.92 if method == "AnnexB" else annex_a_cmy("point")
    for entity in found.values():
        assert note_value(entity, "Cmy") == pytest.approx(cmy, abs=1e-4)
