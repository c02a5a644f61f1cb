"""A curve on a link's hinge: the hinged link is its stand-in under either
rigid strategy, whose hinge follows its curve in second order as a beam's
end does and acts at the curve's first stiffness in the eigen analyses. A
stiff `Normal` member with the same hinge in the link's place is the
reference: the stand-in is stiff too, so the two agree to the stand-ins'
own flexibility.

The arm (tests/python/test_hinged_links.py): an IPE 300 cantilever 4 m
along X fixed at node 1, a 1 m link from its tip (node 2) to node 3 with
the hinge at its end, an IPE 300 beam 4 m on to a roller at node 4,
10 kN/m down on the beam and 20 kN pushing the roller along -X."""

import json

import keld_calculations as kc
import pytest

from test_hinged_links import STRATEGIES, arm, solved

# A stiff member: the IPE 300 with every stiffness 1e6 times larger (its
# periods are then within 2e-6 of those of stiffer ones).
STIFF = {"area": 5.381e3, "i_y": 8.356e1, "i_z": 6.038, "j": 2.012e-1}


def as_stiff_member(doc):
    """The link replaced by a `Normal` member of the stiff section, with the
    same hinges and roll."""
    doc["model"]["sections"].append({"id": 2, "name": "stiff", "material": 1, **STIFF})
    for m in doc["model"]["members"]:
        if m["member_type"] == "Rigid":
            m.update(member_type="Normal", section=2)
    return doc


# A softening diagram about both bending axes: 2000 kN·m/rad up to
# 0.002 rad, then 500.
CURVE = {"points": [[0.0, 0.0], [0.002, 4.0], [0.02, 13.0]]}
CURVED = {"id": 1, "hinge_type": "semi-rigid", "moment_rotation_my": CURVE, "moment_rotation_mz": CURVE}


def base_moment(case):
    return case["reaction_nodes"]["1"]["nodal_forces"]["mz"]


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_a_curve_on_a_links_hinge_follows_it_in_second_order(strategy):
    options = {"order": "Nonlinear", "nonlinear_method": "P_DELTA"}
    link = solved(arm("end", strategy, CURVED, axial=20.0, options=options))["loadcases"]["Q"]
    member = solved(as_stiff_member(arm("end", "RigidMember", CURVED, axial=20.0, options=options)))["loadcases"]["Q"]
    for case in (link, member):
        assert case["solver_diagnostics"]["converged"], case["errors_and_warnings"]
    # The hinge takes 10.9 kN·m, well past the diagram's knee at 4 kN·m:
    # the curve is followed (77.08 kN·m at the base), not its first
    # stiffness (58.92 kN·m).
    assert base_moment(link) == pytest.approx(base_moment(member), rel=1e-4)
    assert link["reaction_nodes"]["4"]["nodal_forces"]["fy"] == pytest.approx(
        member["reaction_nodes"]["4"]["nodal_forces"]["fy"], rel=1e-4)
    first = dict(CURVED, moment_rotation_my=None, moment_rotation_mz=None,
                 rotational_release_my=2000, rotational_release_mz=2000)
    initial = solved(arm("end", strategy, first, axial=20.0, options=options))["loadcases"]["Q"]
    assert abs(base_moment(initial) - base_moment(link)) > 1e-2 * abs(base_moment(link))


def modal(strategy, hinge, stiff=False):
    # Second order, as a curve hinge asks, for the load case alone.
    doc = arm("end", strategy, hinge, masses=[(3, 500.0)], options={"order": "Nonlinear"},
              analyses={"modal": {"num_modes": 3, "tolerance": 1e-10}})
    for m in doc["model"]["members"]:
        m["weight"] = 0
    doc["model"]["materials"][0]["density"] = 0
    if stiff:
        doc = as_stiff_member(doc)
    return solved(doc)["modal"]


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_a_curve_on_a_links_hinge_acts_at_its_first_stiffness_in_the_modes(strategy):
    link = modal(strategy, CURVED)
    member = modal("RigidMember", CURVED, stiff=True)
    spring = modal(strategy, dict(CURVED, moment_rotation_my=None, moment_rotation_mz=None,
                                  rotational_release_my=2000, rotational_release_mz=2000))
    periods = [[m["period"] for m in r["modes"]] for r in (link, member, spring)]
    assert periods[0] == pytest.approx(periods[1], rel=1e-5)
    assert periods[0] == pytest.approx(periods[2], rel=1e-9)


@pytest.mark.parametrize("strategy", STRATEGIES)
def test_a_hinge_spring_is_no_bending_of_the_stand_in(strategy):
    # 50,000 kN·m/rad about both bending axes: the spring's own turn holds
    # a fair share of each mode's strain energy, which the link's measure
    # counted as the link bending.
    spring = {"id": 1, "hinge_type": "semi-rigid", "rotational_release_my": 5e4, "rotational_release_mz": 5e4}
    link = modal(strategy, spring)
    member = modal("RigidMember", spring, stiff=True)
    assert "rigid_stand_ins_not_rigid" not in [w["code"] for w in link.get("warnings", [])]
    assert [m["period"] for m in link["modes"]] == pytest.approx([m["period"] for m in member["modes"]], rel=1e-5)
