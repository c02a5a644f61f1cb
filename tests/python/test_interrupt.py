"""Ctrl-C ends a call that waits on its file or reads an endless one."""
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

import keld_calculations

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "portal_frame.json"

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
