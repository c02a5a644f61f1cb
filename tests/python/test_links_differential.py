"""A few frames of the links' differential run (bench/links_differential.py):
`LinearMpc`, `RigidMember` and a stiff member in the link's place agree in
every analysis, and none of them alone fails. The seeds are frames that
agree today; the run itself covers many more (see its --seeds)."""

import importlib.util
import os
import pathlib

import pytest

BENCH = pathlib.Path(__file__).resolve().parents[2] / "bench" / "links_differential.py"
spec = importlib.util.spec_from_file_location("links_differential", BENCH)
differential = importlib.util.module_from_spec(spec)
spec.loader.exec_module(differential)

SEEDS = [3, 32]  # a pinned bracket; a spring bracket beside a link between feet


def module_dir():
    import keld_calculations

    return os.path.dirname(os.path.abspath(keld_calculations.__file__))


@pytest.mark.parametrize("seed", SEEDS)
def test_the_ways_of_solving_a_link_agree(seed):
    rows, info = differential.frame_record(seed, module_dir(), timeout=120.0)
    analyses = {r[0] for r in rows}
    # Every analysis ran and was compared.
    assert analyses == set(differential.ANALYSES), info
    assert [r for r in rows if r[2] != "agree"] == [], info
