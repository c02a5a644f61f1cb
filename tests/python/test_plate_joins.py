"""Members and supports meet a meshed surface only at nodes of its mesh: a column under a slab, an edge beam
along it and a point support under it, joined and not, the load they carry, and the warning that names what is
not joined."""

import json

import pytest

import keld_calculations as kc

SIDE = 6.0  # m, the square slab
HEIGHT = 3.0  # m, of the slab above the column bases
Q = 10e3  # N/m^2 on the slab
FIXED = {"condition_type": "Fixed"}
CODE = "plate_surface_not_joined"


def slab_on_columns(mesh, centre_column=False, edge_beam_points=None, support_at=None):
    """A 0.2 m concrete slab, nodes 1-4, on four steel columns fixed at their bases (nodes 5-8), under Q.

    centre_column adds a column from node 10 on the ground to node 9 at the slab's centre. edge_beam_points
    (a list of x, possibly empty) adds a beam along the edge y = SIDE from node 4 to node 3, split at new nodes
    (numbered on from the last) at those x (members 20, 21, ... in order from node 4). support_at (x, y) adds a
    fixed node 9 in the slab's plane that no member uses.
    """
    nodes = [{"id": 1, "X": 0.0, "Y": 0.0, "Z": HEIGHT}, {"id": 2, "X": SIDE, "Y": 0.0, "Z": HEIGHT},
             {"id": 3, "X": SIDE, "Y": SIDE, "Z": HEIGHT}, {"id": 4, "X": 0.0, "Y": SIDE, "Z": HEIGHT}]
    nodes += [dict(nd, id=nd["id"] + 4, Z=0.0, nodal_support=1) for nd in nodes]
    members = [{"id": k, "start_node_id": k + 4, "end_node_id": k, "section": 1, "rotation_angle": 0, "weight": 0,
                "member_type": "Normal"} for k in range(1, 5)]
    if centre_column:
        nodes += [{"id": 9, "X": SIDE / 2, "Y": SIDE / 2, "Z": HEIGHT},
                  {"id": 10, "X": SIDE / 2, "Y": SIDE / 2, "Z": 0.0, "nodal_support": 1}]
        members.append(dict(members[0], id=5, start_node_id=10, end_node_id=9))
    if support_at is not None:
        nodes.append({"id": 9, "X": support_at[0], "Y": support_at[1], "Z": HEIGHT, "nodal_support": 1})
    if edge_beam_points is not None:
        chain = [4]
        for x in edge_beam_points:
            nodes.append({"id": len(nodes) + 1, "X": x, "Y": SIDE, "Z": HEIGHT})
            chain.append(len(nodes))
        chain.append(3)
        for k in range(len(chain) - 1):
            members.append(dict(members[0], id=20 + k, start_node_id=chain[k], end_node_id=chain[k + 1]))
    return {
        "settings": {"general_info": {"project_name": "slab", "author": "tests", "version": "1"}, "unit_settings": {}},
        "model": {
            "nodes": nodes, "members": members, "member_sets": [],
            "materials": [{"id": 1, "name": "concrete", "e_mod": 30e9, "g_mod": 30e9 / 2.4, "density": 2500,
                           "yield_stress": 30e6},
                          {"id": 2, "name": "steel", "e_mod": 210e9, "g_mod": 81e9, "density": 7850,
                           "yield_stress": 355e6}],
            "sections": [{"id": 1, "name": "column", "material": 2, "area": 5e-3, "i_y": 8e-5, "i_z": 8e-5,
                          "j": 3e-7}],
            "nodal_supports": [{"id": 1, "X": FIXED, "Y": FIXED, "Z": FIXED, "RX": FIXED, "RY": FIXED,
                                "RZ": FIXED}],
            "plate_elements": [],
            "plate_surfaces": [{"id": 1, "boundary_node_ids": [1, 2, 3, 4], "material": 1, "thickness": 0.2,
                                "mesh": mesh}],
        },
        "analysis": {
            "options": {"solve_loadcases": True, "tolerance": 1e-4, "dimensionality": "3D", "order": "Linear",
                        "rigid_strategy": "RigidMember"},
            "load_cases": [{"id": 1, "name": "q", "plate_pressures": [
                {"id": 1, "target": {"kind": "Surface", "surface_id": 1}, "magnitude": Q, "direction": [0, 0, -1]}]}],
        },
    }


def solve_q(doc):
    result = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]["loadcases"]["q"]
    assert not result["errors_and_warnings"]["errors"]
    return result


def joins(result):
    return [w["message"] for w in result["errors_and_warnings"]["warnings"] if w["code"] == CODE]


@pytest.mark.parametrize("divisions, joined", [(12, True), (11, False)])
def test_a_column_under_the_slab_carries_load_only_where_the_mesh_uses_its_node(divisions, joined):
    # 12 x 12 puts a grid point on the centre, which the mesher merges with node 9; 11 x 11 misses it.
    result = solve_q(slab_on_columns({"method": "Structured", "divisions": {"u": divisions, "v": divisions}},
                                     centre_column=True))
    reactions = result["reaction_nodes"]
    total = sum(r["nodal_forces"]["fz"] for r in reactions.values())
    assert total == pytest.approx(Q * SIDE**2, rel=1e-6)
    centre = reactions["10"]["nodal_forces"]["fz"]
    print("centre column,", divisions, "x", divisions, "carries", centre, "N")
    if joined:
        # Measured: 201 kN, 56 % of the load, on the centre column (a stiff support under a flexible slab).
        assert centre > 0.3 * total
        assert joins(result) == []
    else:
        assert abs(centre) < 1e-6 * total
        [message] = joins(result)
        assert message.startswith("PlateSurface 1: node(s) 9 of members lie in the surface but are not nodes of "
                                  "its mesh. ")


@pytest.mark.parametrize("split", [False, True])
def test_an_edge_beam_carries_the_slab_only_when_split_at_the_mesh_edge_nodes(split):
    # At target size 0.5 the mesher divides the 6 m edge into twelve; split there, the beam's nodes are those
    # points. Whole, it meets the slab at its two ends, which are the columns' heads.
    points = [0.5 * k for k in range(1, 12)] if split else []
    result = solve_q(slab_on_columns({"target_size": 0.5, "element_shape": "Quad"}, edge_beam_points=points))
    beam = [result["member_results"][str(20 + k)] for k in range(len(points) + 1)]
    carried = abs(beam[0]["start_node_forces"]["fz"] + beam[-1]["end_node_forces"]["fz"])
    print("edge beam, split" if split else "edge beam, whole", "carries", carried, "N")
    if split:
        # Measured: 71 kN of the 360 kN on the slab.
        assert carried > 0.1 * Q * SIDE**2
        assert joins(result) == []
    else:
        # Loaded at its ends only, its end shears balance each other: it picks up none of the slab's load.
        assert carried < 1e-9 * Q * SIDE**2
        [message] = joins(result)
        assert message.startswith("PlateSurface 1: member(s) 20 run along its edge past nodes of its mesh "
                                  "without being split at them. ")


def structured(divisions):
    return {"method": "Structured", "divisions": {"u": divisions, "v": divisions}}


@pytest.mark.parametrize("mesh, at, joined", [
    (structured(12), (3.0, 3.0), True),  # a grid point on the centre takes node 9
    (structured(11), (3.0, 3.0), False),
    (structured(12), (3.0, 0.0), True),  # a grid point of the edge
    (structured(11), (3.0, 0.0), False),
    ({"target_size": 0.5, "element_shape": "Quad"}, (2.93, 3.07), False),  # between the mesher's points
], ids=["centre on the grid", "centre off the grid", "edge on the grid", "edge off the grid", "unstructured"])
def test_a_support_under_the_slab_holds_it_only_where_the_mesh_uses_its_node(mesh, at, joined):
    doc = slab_on_columns(mesh, support_at=at)
    doc["analysis"]["load_combinations"] = [{"id": 1, "name": "1.35q", "check": "STR",
                                          "load_case_factors": [{"load_case_id": 1, "factor": 1.35}]}]
    results = json.loads(kc.calculate_from_json(json.dumps(doc)))["results"]
    result = results["loadcases"]["q"]
    assert not result["errors_and_warnings"]["errors"]
    reactions = result["reaction_nodes"]
    total = sum(r["nodal_forces"]["fz"] for r in reactions.values())
    assert total == pytest.approx(Q * SIDE**2, rel=1e-6)
    held = reactions["9"]["nodal_forces"]["fz"]
    print("support at", at, "holds", held, "N")
    if joined:
        # Measured: the centre holds 213 kN of the 360 kN on the slab, the edge point 133 kN.
        assert held > 0.05 * total
        assert joins(result) == []
        assert joins(results["loadcombinations"]["1.35q"]) == []
    else:
        assert abs(held) < 1e-9 * total
        [message] = joins(result)
        assert message.startswith("PlateSurface 1: supported node(s) 9 lie in the surface but are not nodes of its "
                                  "mesh. A support holds a meshed surface only at nodes of the surface's mesh")
        # Like every mesh warning, it comes with every result.
        assert joins(results["loadcombinations"]["1.35q"]) == [message]
