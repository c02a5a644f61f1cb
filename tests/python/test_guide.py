"""The guide to the document (docs/format.md) and README's example, solved.

Every ```json block of the guide is a test. How the guide marks them:

- A block is a whole document, unless the last line before it is
  `<!-- patch: NAME -->`: then it holds only what changes in the document
  named NAME, merged into a copy of it (objects key by key, anything else,
  lists included, replaced).
- `<!-- name: NAME -->` among the lines right before a block names the
  document that block makes, for later patches.
- The comments `<!-- expect: ... -->` between a block and the next one are
  its checks: `A == B (rel T)` or `A == B (abs T)` compares two Python
  expressions within a tolerance, anything else must be true. Expressions see
  `r` (the solved document's `results`), `doc` (the whole solved document)
  and `math`. Every block has at least one check.

So the figures the guide states are the engine's, and a change of behaviour
shows up as a failing snippet, named by its line in the guide.
"""

import contextlib
import copy
import io
import json
import math
import pathlib
import re

import pytest

import keld_calculations

_ROOT = pathlib.Path(__file__).resolve().parents[2]
_GUIDE = _ROOT / "docs" / "format.md"

_FENCE = re.compile(r"^```json\s*$")
_COMMENT = re.compile(r"^<!--\s*(name|patch|expect):\s*(.*?)\s*-->\s*$")
_TOLERANCE = re.compile(r"^(?P<lhs>.+?)\s==\s(?P<rhs>.+)\s\((?P<kind>rel|abs)\s(?P<tol>[0-9.eE+-]+)\)$")


def _merge(base, patch):
    if isinstance(base, dict) and isinstance(patch, dict):
        merged = dict(base)
        for key, value in patch.items():
            merged[key] = _merge(base[key], value) if key in base else copy.deepcopy(value)
        return merged
    return copy.deepcopy(patch)


def _snippets():
    """(line, name, patch_of, text, expectations) for every json block, in order."""
    lines = _GUIDE.read_text(encoding="utf-8").splitlines()
    blocks = []
    i = 0
    while i < len(lines):
        if not _FENCE.match(lines[i]):
            i += 1
            continue
        start = i
        # The name and patch comments sit on the lines right before the fence.
        name = patch_of = None
        j = start - 1
        while j >= 0 and (m := _COMMENT.match(lines[j])) and m.group(1) in ("name", "patch"):
            if m.group(1) == "name":
                name = m.group(2)
            else:
                patch_of = m.group(2)
            j -= 1
        end = start + 1
        while not lines[end].startswith("```"):
            end += 1
        blocks.append({"line": start + 1, "name": name, "patch": patch_of,
                       "text": "\n".join(lines[start + 1:end]), "expect": [], "end": end})
        i = end + 1
    # A block's checks are the expect comments up to the next block.
    for k, block in enumerate(blocks):
        stop = blocks[k + 1]["line"] - 1 if k + 1 < len(blocks) else len(lines)
        for line in lines[block["end"] + 1:stop]:
            m = _COMMENT.match(line)
            if m and m.group(1) == "expect":
                block["expect"].append(m.group(2))
    return blocks


_BLOCKS = _snippets()


def _document(block):
    text = json.loads(block["text"])
    if block["patch"] is None:
        return text
    bases = [b for b in _BLOCKS if b["name"] == block["patch"] and b["line"] < block["line"]]
    assert bases, f"line {block['line']}: no earlier document named {block['patch']!r}"
    return _merge(_document(bases[-1]), text)


def _check(expectation, scope, where):
    m = _TOLERANCE.match(expectation)
    if m is None:
        assert eval(expectation, scope), f"{where}: {expectation}"
        return
    lhs, rhs = eval(m.group("lhs"), scope), eval(m.group("rhs"), scope)
    tol = float(m.group("tol"))
    if m.group("kind") == "rel":
        ok = math.isclose(lhs, rhs, rel_tol=tol, abs_tol=0.0)
    else:
        ok = abs(lhs - rhs) <= tol
    assert ok, f"{where}: {m.group('lhs')} = {lhs!r}, expected {rhs!r} within {m.group('kind')} {tol}"


def test_every_json_fence_of_the_guide_is_a_snippet():
    # A fence spelt another way ("``` json", "```JSON") would otherwise be
    # skipped without a word, and its figures never checked.
    fences = [line for line in _GUIDE.read_text(encoding="utf-8").splitlines()
              if line.startswith("```") and "json" in line.lower()]
    assert fences and len(fences) == len(_BLOCKS)
    names = [b["name"] for b in _BLOCKS if b["name"]]
    assert len(names) == len(set(names)), "two snippets share a name"


@pytest.mark.parametrize("block", _BLOCKS, ids=[f"format.md:{b['line']}" for b in _BLOCKS])
def test_guide_snippet_solves_to_the_figures_it_states(block):
    where = f"docs/format.md line {block['line']}"
    assert block["expect"], f"{where}: a snippet without a checked figure"
    document = _document(block)
    solved = json.loads(keld_calculations.calculate_from_json(json.dumps(document)))
    scope = {"r": solved["results"], "doc": solved, "math": math}
    for expectation in block["expect"]:
        _check(expectation, scope, where)


def test_readme_example_solves_the_beam_it_describes():
    text = (_ROOT / "README.md").read_text(encoding="utf-8")
    examples = re.findall(r"```python\n(.*?)```", text, re.S)
    assert len(examples) == 1
    namespace = {}
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(examples[0], "README.md", "exec"), namespace)
    dy, fy = (float(line.split("#")[0]) for line in printed.getvalue().splitlines())
    # Simply supported, w = 10 kN/m, L = 6 m, E = 210 GPa, I = 8.356e-5 m⁴.
    assert math.isclose(dy, -5 * 10 * 6**4 / (384 * 210e6 * 8.356e-5), rel_tol=1e-6)
    assert math.isclose(fy, 10 * 6 / 2, rel_tol=1e-9)
