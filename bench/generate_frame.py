#!/usr/bin/python3
"""Generate a model document of a regular 3-D steel building frame.

Usage:
    generate_frame.py STOREYS BAYS OUTPUT [--indent N]

BAYS is either one number (the same count of bays in X and in Z) or NXxNZ,
for example 20x12.  The frame stands on the X-Z plane with Y pointing up
(the default gravity direction of the analysis options is -Y).

Units: lengths in m, forces in kN, moduli and stresses in MPa, densities in
kg/m3.  Section properties are the catalogue values of European rolled
profiles converted to metres, so the file carries the small exponents and
long fractions (5.38e-3, 3.692e-5, ...) that real documents are full of.

The output is deterministic: the same arguments always give the same bytes.
It is written with indent=1 by default, which is roughly how a document looks
after a pretty-printing editor or exporter touched it; --indent 0 writes the
compact form.  The document contains every key the document writer always
emits, in the writer's key order, so re-reading and re-writing it must give
back an equal JSON value.

Size: members = storeys * ((nx+1)(nz+1) + nx(nz+1) + nz(nx+1)); 80 storeys
of 20x20 bays give 102,480 members and about 30 MB of text at indent=1.
"""

import argparse
import json
import os
import sys

# Bay widths and storey heights cycle through these lists so that the
# coordinates are sums of decimals (19.15, 25.4, ...) rather than integers.
BAY_WIDTHS_X = [6.25, 7.5, 5.4, 8.1]
BAY_WIDTHS_Z = [5.85, 6.0, 7.2]
GROUND_STOREY_HEIGHT = 4.2
STOREY_HEIGHT = 3.6
PLANT_STOREY_HEIGHT = 4.05  # every tenth storey carries services
PLANT_STOREY_EVERY = 10


def _sig(value):
    """Round to 12 significant digits so unit conversions do not leave
    representation noise such as 0.014910000000000001 in the file."""
    return float(f"{value:.12g}")


def _profile(sec_id, name, material, h_mm, b_mm, a_cm2, iy_cm4, iz_cm4,
             it_cm4, iw_cm6, avy_cm2, avz_cm2, wel_y, wel_z, wpl_y, wpl_z,
             curve_y, curve_z):
    # Catalogue units (mm, cm^2, cm^3, cm^4, cm^6) converted to metres.
    return {
        "id": sec_id,
        "name": name,
        "material": material,
        "h": _sig(h_mm * 1e-3),
        "b": _sig(b_mm * 1e-3),
        "i_y": _sig(iy_cm4 * 1e-8),
        "i_z": _sig(iz_cm4 * 1e-8),
        "j": _sig(it_cm4 * 1e-8),
        "area": _sig(a_cm2 * 1e-4),
        "i_w": _sig(iw_cm6 * 1e-12),
        "y_s": 0.0,
        "z_s": 0.0,
        "a_sy": _sig(avy_cm2 * 1e-4),
        "a_sz": _sig(avz_cm2 * 1e-4),
        "i_yz": 0.0,
        "principal_axis_angle": 0.0,
        "centroid_y": _sig(b_mm * 0.5e-3),
        "centroid_z": _sig(h_mm * 0.5e-3),
        "wel_y": _sig(wel_y * 1e-6),
        "wel_z": _sig(wel_z * 1e-6),
        "wpl_y": _sig(wpl_y * 1e-6),
        "wpl_z": _sig(wpl_z * 1e-6),
        "ec3": {
            "section_class": 1,
            "buckling_curve_y": curve_y,
            "buckling_curve_z": curve_z,
            "buckling_curve_lt": "B",
        },
    }


# Lower columns are heavier; beams along X span further than those along Z.
SECTION_COLUMN_LOW = 1
SECTION_COLUMN_HIGH = 2
SECTION_BEAM_X = 3
SECTION_BEAM_Z = 4

MATERIAL_S355 = 1
MATERIAL_S235 = 2

SUPPORT_FIXED = 1


def _materials():
    e = 210000.0
    g = e / (2.0 * (1.0 + 0.3))  # 80769.23076923077: a long fraction on purpose
    return [
        {"id": MATERIAL_S355, "name": "S355", "e_mod": e, "g_mod": g,
         "density": 7850.0, "yield_stress": 355.0},
        {"id": MATERIAL_S235, "name": "S235", "e_mod": e, "g_mod": g,
         "density": 7850.0, "yield_stress": 235.0},
    ]


def _sections():
    return [
        _profile(SECTION_COLUMN_LOW, "HEB 400", MATERIAL_S355, 400, 300,
                 197.8, 57680, 10820, 355.7, 3817000, 155.2, 69.98,
                 2884, 721.3, 3232, 1104, "B", "C"),
        _profile(SECTION_COLUMN_HIGH, "HEB 300", MATERIAL_S355, 300, 300,
                 149.1, 25170, 8563, 185.0, 1688000, 118.6, 47.43,
                 1678, 570.9, 1869, 870.1, "B", "C"),
        _profile(SECTION_BEAM_X, "IPE 400", MATERIAL_S235, 400, 180,
                 84.46, 23130, 1318, 51.08, 490000, 48.6, 42.69,
                 1156, 146.4, 1307, 229.0, "A", "B"),
        _profile(SECTION_BEAM_Z, "IPE 360", MATERIAL_S235, 360, 170,
                 72.73, 16270, 1043, 37.32, 313600, 43.35, 35.14,
                 903.6, 122.8, 1019, 191.1, "A", "B"),
    ]


def _fixed():
    return {"condition_type": "Fixed", "stiffness": None, "stiffness_curve": None}


def _nodal_supports():
    return [{
        "id": SUPPORT_FIXED,
        "classification": "Fixed base",
        "X": _fixed(), "Y": _fixed(), "Z": _fixed(),
        "RX": _fixed(), "RY": _fixed(), "RZ": _fixed(),
    }]


def _axis(count, widths):
    coords = [0.0]
    for i in range(count):
        coords.append(round(coords[-1] + widths[i % len(widths)], 6))
    return coords


def _levels(storeys):
    levels = [0.0]
    for s in range(1, storeys + 1):
        if s == 1:
            h = GROUND_STOREY_HEIGHT
        elif s % PLANT_STOREY_EVERY == 0:
            h = PLANT_STOREY_HEIGHT
        else:
            h = STOREY_HEIGHT
        levels.append(round(levels[-1] + h, 6))
    return levels


def _member(mid, start, end, section, angle, classification):
    return {
        "id": mid,
        "start_node_id": start,
        "end_node_id": end,
        "section": section,
        "rotation_angle": angle,
        "start_hinge": None,
        "end_hinge": None,
        "classification": classification,
        "weight": 0.0,
        "chi": None,
        "reference_member": None,
        "reference_node": None,
        "member_type": "Normal",
        "mirror": False,
    }


def member_count(storeys, nx, nz):
    return storeys * ((nx + 1) * (nz + 1) + nx * (nz + 1) + nz * (nx + 1))


def node_count(storeys, nx, nz):
    return (storeys + 1) * (nx + 1) * (nz + 1)


def build_document(storeys, nx, nz):
    if storeys < 1 or nx < 1 or nz < 1:
        raise ValueError("storeys and bays must be at least 1")
    xs = _axis(nx, BAY_WIDTHS_X)
    zs = _axis(nz, BAY_WIDTHS_Z)
    ys = _levels(storeys)
    per_level = (nx + 1) * (nz + 1)

    def node_id(level, i, k):
        return 1 + level * per_level + k * (nx + 1) + i

    nodes = []
    for level, y in enumerate(ys):
        for k, z in enumerate(zs):
            for i, x in enumerate(xs):
                nodes.append({
                    "id": node_id(level, i, k),
                    "X": x, "Y": y, "Z": z,
                    "nodal_support": SUPPORT_FIXED if level == 0 else None,
                })

    members = []
    low_storeys = (storeys + 1) // 2
    for level in range(1, storeys + 1):
        col_section = SECTION_COLUMN_LOW if level <= low_storeys else SECTION_COLUMN_HIGH
        for k in range(nz + 1):
            # Edge columns along the X facades turn their strong axis
            # towards the facade.
            angle = 90.0 if k in (0, nz) else 0.0
            for i in range(nx + 1):
                members.append(_member(len(members) + 1,
                                       node_id(level - 1, i, k), node_id(level, i, k),
                                       col_section, angle, "Column"))
        for k in range(nz + 1):
            for i in range(nx):
                members.append(_member(len(members) + 1,
                                       node_id(level, i, k), node_id(level, i + 1, k),
                                       SECTION_BEAM_X, 0.0, "Beam X"))
        for k in range(nz):
            for i in range(nx + 1):
                members.append(_member(len(members) + 1,
                                       node_id(level, i, k), node_id(level, i, k + 1),
                                       SECTION_BEAM_Z, 0.0, "Beam Z"))

    options = {
        "solve_loadcases": True,
        "tolerance": 0.0001,
        "max_iterations": 50,
        "dimensionality": "3D",
        "order": "LINEAR",
        "rigid_strategy": "LinearMpc",
        "axial_slack": 0.001,
        "include_shear_deformation": True,
        "include_warping": True,
        "include_shear_center_coupling": True,
        "pdelta_formulation": "CONSISTENT",
        "pdelta_suppress_axes": [],
        "pdelta_mode": "FULL",
        "enable_self_weight": False,
        "gravity_direction": [0.0, -1.0, 0.0],
        "gravity_factor": -9.81,
        "self_weight_load_case_id": None,
        "include_report_html": False,
        "render_unity_reports": False,
        "include_member_deflected_shape": False,
    }

    return {
        "schema_version": 3,
        "settings": {
            "general_info": {
                "project_name": f"Office block {storeys} storeys, {nx}x{nz} bays",
                "author": "Structural engineering",
                "version": "1.0",
            },
            "unit_settings": {
                "system": "metric",
                "lengthUnit": "m",
                "forceUnit": "kN",
                "densityUnit": "kg/m3",
                "pressureUnit": "MPa",
            },
        },
        "model": {
            "nodes": nodes,
            "members": members,
            "member_sets": [],
            "materials": _materials(),
            "sections": _sections(),
            "nodal_supports": _nodal_supports(),
            "nodal_masses": [],
            "member_hinges": [],
            "scissor_hinges": [],
            "shape_paths": [],
            "plate_surfaces": [],
            "plate_elements": [],
            "workspace": {"work_axes": [], "work_planes": [], "entity_groups": []},
        },
        "analysis": {
            "options": options,
            "load_cases": [],
            "load_combinations": [],
            "imperfection_cases": [],
            "unity_checks": [],
        },
        "results": None,
    }


def parse_bays(text):
    parts = text.lower().split("x")
    if len(parts) == 1:
        n = int(parts[0])
        return n, n
    if len(parts) == 2:
        return int(parts[0]), int(parts[1])
    raise ValueError(f"bays must be N or NXxNZ, got {text!r}")


def write_document(storeys, nx, nz, path, indent=1):
    """Write the document to `path` and return its size in bytes."""
    doc = build_document(storeys, nx, nz)
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        if indent and indent > 0:
            json.dump(doc, f, indent=indent, ensure_ascii=False)
        else:
            json.dump(doc, f, separators=(",", ":"), ensure_ascii=False)
        f.write("\n")
    # Rename last so an interrupted run never leaves a truncated document
    # behind under the final name.
    os.replace(tmp, path)
    return os.path.getsize(path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("storeys", type=int)
    parser.add_argument("bays", help="N or NXxNZ")
    parser.add_argument("output")
    parser.add_argument("--indent", type=int, default=1,
                        help="JSON indent (0: compact); default 1")
    args = parser.parse_args(argv)
    nx, nz = parse_bays(args.bays)
    size = write_document(args.storeys, nx, nz, args.output, args.indent)
    print(f"{args.output}: {node_count(args.storeys, nx, nz)} nodes, "
          f"{member_count(args.storeys, nx, nz)} members, {size / 1e6:.2f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
