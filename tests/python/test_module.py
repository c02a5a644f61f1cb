import inspect
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import keld_calculations
from keld_calculations import load_keld_from_file


# As small a document as the reader accepts; what it fills in is not this
# file's concern, only that text gets through the call intact.
_MINIMAL_DOCUMENT = {
    "settings": {
        "general_info": {"project_name": "Hall σ ✓ 😀", "author": "Ørsted", "version": "1.0"},
        "unit_settings": {},
    },
    "model": {
        "nodes": [],
        "members": [],
        "member_sets": [],
        "materials": [],
        "sections": [],
        "nodal_supports": [],
    },
    "analysis": {
        "options": {
            "solve_loadcases": True,
            "tolerance": 0.0001,
            "dimensionality": "3D",
            "order": "LINEAR",
            "rigid_strategy": "LinearMpc",
        }
    },
}


@pytest.fixture
def model_file(tmp_path):
    path = tmp_path / "model.keld"
    path.write_text(json.dumps(_MINIMAL_DOCUMENT, ensure_ascii=False), encoding="utf-8")
    return path


def test_module_surface():
    assert keld_calculations.__version__ == "0.2.70"
    assert type(keld_calculations.__version__) is str
    assert keld_calculations.__all__ == ["__version__", "calculate_from_json", "calculate_to_file",
                                        "calculate_from_file", "load_keld_from_file", "render_reports_from_json"]
    for name in keld_calculations.__all__:
        assert hasattr(keld_calculations, name)


def test_signature_names_the_parameter():
    params = list(inspect.signature(load_keld_from_file).parameters.values())
    assert [p.name for p in params] == ["path"]
    assert params[0].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD


def test_docstrings_lead_a_new_user_to_the_functions_and_the_guide():
    doc = keld_calculations.__doc__
    assert doc and doc.strip()
    for name in keld_calculations.__all__[1:]:
        assert f"{name}(" in doc, name
    assert "docs/format.md" in doc
    load_doc = inspect.getdoc(load_keld_from_file)
    assert load_doc and "without" in load_doc and "default" in load_doc
    for name in keld_calculations.__all__[1:]:
        assert inspect.getdoc(getattr(keld_calculations, name)), name



def test_docstrings_say_what_each_function_returns_and_where_the_results_are():
    docs = {name: inspect.getdoc(getattr(keld_calculations, name)) for name in keld_calculations.__all__[1:]}
    for name in ("calculate_from_json", "calculate_from_file", "load_keld_from_file", "render_reports_from_json"):
        assert "a str" in docs[name], name
    assert "returns None" in docs["calculate_to_file"]
    for name in ("calculate_from_json", "calculate_from_file"):
        assert "results.loadcases[name]" in docs[name] and "results.loadcombinations[name]" in docs[name], name
    assert "singular_model" in docs["calculate_from_json"] and "docs/format.md" in docs["calculate_from_json"]
    module_doc = keld_calculations.__doc__
    assert "results.loadcases[name]" in module_doc and "returns None" in module_doc and "singular_model" in module_doc


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1,), {}, "argument 'path' must be str, not int"),
        ((b"model.keld",), {}, "argument 'path' must be str, not bytes"),
        ((None,), {}, "argument 'path' must be str, not NoneType"),
        ((pathlib.Path("model.keld"),), {}, "argument 'path' must be str, not PosixPath"),
        ((), {"path": 1.5}, "argument 'path' must be str, not float"),
        ((), {}, "missing 1 required positional argument: 'path'"),
        (("a.keld", "b.keld"), {}, "takes 1 positional argument but 2 were given"),
        ((), {"file": "a.keld"}, "got an unexpected keyword argument 'file'"),
        (("a.keld",), {"path": "b.keld"}, "got multiple values for argument 'path'"),
    ],
)
def test_bad_arguments_raise_type_error(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        load_keld_from_file(*args, **kwargs)
    assert str(info.value) == f"load_keld_from_file() {message}"


def test_loads_document_positionally_or_by_keyword(model_file):
    text = load_keld_from_file(str(model_file))
    assert type(text) is str
    assert load_keld_from_file(path=str(model_file)) == text
    general_info = json.loads(text)["settings"]["general_info"]
    assert general_info["project_name"] == "Hall σ ✓ 😀"
    assert general_info["author"] == "Ørsted"


def test_str_without_utf8_form_raises_encoding_error(tmp_path):
    # Lone surrogates, as os.fsdecode produces for undecodable file names.
    for path in ["\udc80", str(tmp_path / os.fsdecode(b"\xff.keld"))]:
        with pytest.raises(UnicodeEncodeError):
            load_keld_from_file(path)


def _runtime_error_text(*args, **kwargs):
    with pytest.raises(RuntimeError) as info:
        load_keld_from_file(*args, **kwargs)
    assert type(info.value) is RuntimeError
    assert len(info.value.args) == 1
    return info.value.args[0]


def test_unreadable_path_raises_operating_system_text(tmp_path):
    missing = str(tmp_path / "missing.keld")
    assert _runtime_error_text(missing) == "No such file or directory (os error 2)"
    assert _runtime_error_text(path=missing) == "No such file or directory (os error 2)"
    assert _runtime_error_text(str(tmp_path)) == "Is a directory (os error 21)"


def test_path_with_nul_byte_is_refused_not_truncated(model_file):
    # Cut at the NUL, the path would name a readable document.
    for path in [str(model_file) + "\0.bak", str(model_file) + "\0"]:
        assert _runtime_error_text(path) == "file name contained an unexpected NUL byte"


@pytest.mark.parametrize(
    "content",
    [
        '{"name": "Stra\xdfe"}'.encode("latin-1"),
        b'{"name": "\xc3"}',
        b"\xed\xa0\x80",
    ],
    ids=["latin-1", "truncated", "surrogate"],
)
def test_file_that_is_not_utf8_is_refused(tmp_path, content):
    model = tmp_path / "model.keld"
    model.write_bytes(content)
    assert _runtime_error_text(str(model)) == "stream did not contain valid UTF-8"


_GIL_PROBE = textwrap.dedent(
    """
    import errno, os, sys, threading, time
    import keld_calculations

    fifo = sys.argv[1]
    outcome = []

    def worker():
        try:
            keld_calculations.load_keld_from_file(fifo)
        except RuntimeError as error:
            outcome.append(error.args[0])

    thread = threading.Thread(target=worker)
    thread.start()
    # Opening the FIFO blocks the worker inside the call until a writer
    # appears, and a non-blocking writer can only open once that reader is
    # there. Getting past this loop therefore means Python code ran here while
    # the call was in progress: the call has let go of the GIL.
    while True:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as error:
            if error.errno != errno.ENXIO:
                raise
            time.sleep(0.001)
    os.write(fd, b"\\xff")
    os.close(fd)
    thread.join()
    print(outcome)
    """
)


def test_call_releases_the_gil(tmp_path):
    fifo = tmp_path / "model.fifo"
    os.mkfifo(fifo)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(keld_calculations.__file__))
    # A call holding the GIL would hang the probe for good, hence a subprocess
    # with a deadline rather than threads in this process.
    try:
        done = subprocess.run(
            [sys.executable, "-c", _GIL_PROBE, str(fifo)],
            env=env,
            capture_output=True,
            text=True,
            timeout=60,
        )
    except subprocess.TimeoutExpired:
        pytest.fail("load_keld_from_file kept the GIL while waiting for its file")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "['stream did not contain valid UTF-8']"


@pytest.mark.parametrize("name", ["plain", "Ørsted é", "Hall σ ✓", "Hall 😀 Ø"],
                         ids=["ascii", "latin-1", "bmp", "astral"])
def test_long_answer_keeps_every_character(tmp_path, name):
    # Several megabytes of answer: long texts are decoded into the str in
    # place, in the width its widest character needs.
    document = json.loads(json.dumps(_MINIMAL_DOCUMENT))
    document["settings"]["general_info"]["project_name"] = name
    document["model"]["nodes"] = [{"id": i, "X": i * 0.5, "Y": 1.25, "Z": -i} for i in range(1, 60001)]
    path = tmp_path / "model.keld"
    path.write_text(json.dumps(document, ensure_ascii=False), encoding="utf-8")
    answer = load_keld_from_file(str(path))
    assert len(answer.encode("utf-8")) > 2 << 20
    written = json.loads(answer)
    assert written["settings"]["general_info"]["project_name"] == name
    assert written["model"]["nodes"][-1] == {"id": 60000, "X": 30000.0, "Y": 1.25, "Z": -60000.0,
                                             "nodal_support": None}
    assert answer.endswith("}")


@pytest.mark.parametrize("name", ["Ørsted é", "Hall 😀 Ø"], ids=["latin-1", "astral"])
def test_long_calculated_answer_is_the_text_written_to_a_file(tmp_path, name):
    # A solved frame's answer (some 26 MB) comes in many written chunks,
    # decoded one after another into the str: the same text as the file.
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
    import generate_frame
    import generate_results

    document = generate_frame.build_document(1, 200, 1)
    generate_results.build_analysis(document, 1, 200, 1, 0)
    document["settings"]["general_info"]["project_name"] = name
    text = json.dumps(document, ensure_ascii=False)
    answer = keld_calculations.calculate_from_json(text)
    target = tmp_path / "answer.json"
    keld_calculations.calculate_to_file(text, str(target))
    assert len(answer) > 20 * len(text)
    assert answer == target.read_text(encoding="utf-8")
    assert json.loads(answer)["settings"]["general_info"]["project_name"] == name
