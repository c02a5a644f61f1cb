"""Ctrl-C ends a call that waits on its file, reads an endless one or calculates."""
import os
import pathlib
import select
import signal
import subprocess
import sys
import time

import pytest

import keld_calculations

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
EXAMPLE = EXAMPLES / "portal_frame.json"

# Runs in a child process: says it is about to call, calls, and reports how
# the call ended and how long after the signal; then shows that the module
# still works in the same process.
_CHILD = r"""
import signal, sys, time
import keld_calculations as kc
path, example, function = sys.argv[1], sys.argv[2], getattr(kc, sys.argv[3])
sent = []
# Python's own Ctrl-C handler, even when this process was started with
# SIGINT ignored (as a background job is).
default = signal.default_int_handler
def note(signum, frame):
    sent.append(time.monotonic())
    default(signum, frame)
signal.signal(signal.SIGINT, note)
print("calling", flush=True)
try:
    function(path)
    print("returned")
except KeyboardInterrupt:
    print("KeyboardInterrupt %.3f" % (time.monotonic() - sent[0]))
except BaseException as error:
    print("raised", type(error).__name__, error)
print("still works:", len(kc.load_keld_from_file(example)) > 0, flush=True)
"""


def _interrupt_call(path, delay, function):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(keld_calculations.__file__))
    child = subprocess.Popen(
        [sys.executable, "-c", _CHILD, str(path), str(EXAMPLE), function],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        assert child.stdout.readline().strip() == "calling"
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("the call went on after Ctrl-C")
    assert child.returncode == 0, err
    first, second = out.strip().splitlines()
    return first, second


@pytest.mark.parametrize("function", ["load_keld_from_file", "calculate_from_file"])
@pytest.mark.parametrize(
    "kind",
    [
        "fifo without writer",  # blocks in open
        "/dev/zero",  # never blocks and never ends: only polling notices
    ],
)
def test_ctrl_c_raises_keyboard_interrupt_promptly(kind, function, tmp_path):
    if kind == "/dev/zero":
        path, delay = "/dev/zero", 0.1  # short: the text grows by about 1 GB/s
    else:
        path, delay = tmp_path / "model.fifo", 0.5
        os.mkfifo(path)
    first, second = _interrupt_call(path, delay, function)
    assert first.startswith("KeyboardInterrupt "), first
    assert float(first.split()[1]) < 2.0
    assert second == "still works: True"


def test_fifo_still_read_when_a_writer_comes(tmp_path):
    # The interrupt check must not end a wait that no signal cut short.
    fifo = tmp_path / "model.fifo"
    os.mkfifo(fifo)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(keld_calculations.__file__))
    child = subprocess.Popen(
        [sys.executable, "-c", "import sys, keld_calculations as kc; print(len(kc.load_keld_from_file(sys.argv[1])))",
         str(fifo)],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    time.sleep(0.3)
    with open(fifo, "w") as writer:
        writer.write(EXAMPLE.read_text())
    out, err = child.communicate(timeout=30)
    assert child.returncode == 0, err
    assert int(out) == len(keld_calculations.load_keld_from_file(str(EXAMPLE)))


# A frame of 20,004 nodes, a long single-storey shed: its second-order
# solve of seven load cases runs for minutes, in Newton iterations, load
# steps and parallel loops, while each of its sparse factorisations (which
# cannot be stopped part-way) is short.
_FRAME = (1, 5000, 1)  # storeys, bays in X, bays in Z

# Runs in a child process: builds the frame, keeps a second caller busy on
# another thread with the small example, says it is about to call and
# calculates the frame until Ctrl-C; then reports how the two callers fared
# and whether the module still gives the same answer.
_CALCULATING_CHILD = r"""
import json, os, signal, sys, threading
bench, example, target = sys.argv[1], sys.argv[2], sys.argv[6]
sys.path.insert(0, bench)
import generate_frame, generate_results
import keld_calculations as kc
signal.signal(signal.SIGINT, signal.default_int_handler)
storeys, nx, nz = (int(v) for v in sys.argv[3:6])
doc = generate_frame.build_document(storeys, nx, nz)
generate_results.build_analysis(doc, storeys, nx, nz, 0)
doc["analysis"]["options"].update(order="Nonlinear", result_filter=["reactions"])
frame = json.dumps(doc)
small = open(example).read()
expected = kc.calculate_from_json(small)
stop = threading.Event()
beside = []
def other_caller():
    while not stop.is_set():
        try:
            beside.append(kc.calculate_from_json(small) == expected)
        except BaseException as error:
            beside.append(repr(error))
thread = threading.Thread(target=other_caller)
thread.start()
print("calling", flush=True)
try:
    if target:
        kc.calculate_to_file(frame, target)
    else:
        kc.calculate_from_json(frame)
    print("returned", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
except BaseException as error:
    print("raised", type(error).__name__, error, flush=True)
stop.set()
thread.join()
print("other thread:", bool(beside) and all(b is True for b in beside), beside[:3], flush=True)
print("same answer after:", kc.calculate_from_json(small) == expected, flush=True)
if target:
    print("file:", open(target).read(), sorted(os.listdir(os.path.dirname(target))), flush=True)
"""


@pytest.mark.parametrize("to_file", [False, True])
def test_ctrl_c_stops_a_long_calculation_and_leaves_other_callers_alone(to_file, tmp_path):
    target = ""
    if to_file:
        target = tmp_path / "answer.json"
        target.write_text("previous answer")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(keld_calculations.__file__))
    bench = pathlib.Path(__file__).resolve().parents[2] / "bench"
    child = subprocess.Popen(
        [sys.executable, "-c", _CALCULATING_CHILD, str(bench), str(EXAMPLES / "braced_frame.json"), *map(str, _FRAME),
         str(target)],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        assert child.stdout.readline().strip() == "calling"
        time.sleep(3.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        # Nothing else is written before the call ends: the first text in
        # the pipe is how the call ended. The lines are read only once the
        # child is done, all at once (a line read here would take the lines
        # after it into a buffer that the reading of the rest skips).
        select.select([child.stdout], [], [], 30)
        latency = time.monotonic() - sent
        out, err = child.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("the child did not end after Ctrl-C")
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert child.returncode == 0, err
    first, other, again, *written = out.strip().splitlines()
    assert first == "KeyboardInterrupt", (first, err)
    # About a second on an idle machine. The bound is generous for a loaded
    # or two-core one (a factorisation under way is finished first); without
    # the interrupt the call runs for minutes.
    assert latency < 10.0, latency
    assert other.startswith("other thread: True"), other
    assert again == "same answer after: True"
    if to_file:
        # The file as it was, and no half-written answer beside it.
        assert written == ["file: previous answer ['answer.json']"]
