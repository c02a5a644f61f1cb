#!/usr/bin/python3
"""Benchmark of the document reader/writer against Python's own json module.

Two families of documents:

  * frame (default): the model of a regular 3-D frame, no loads, no results
    (bench/generate_frame.py);
  * results (--results): the same frame solved, with load cases, hundreds of
    load combinations and a results section holding the node displacements,
    reactions and member results with section forces of every case and
    combination (bench/generate_results.py).

For every size: generate the document into bench/out/, then measure in this
one process

  * ours:   keld_calculations.load_keld_from_file(path), which reads the file,
            parses it into the typed document and writes it back as compact
            JSON text (best of N runs);
  * python: json.dumps(json.loads(open(path).read()), separators=(",", ":")),
            the untyped round trip of the same file (best of N runs);

and, each in a fresh subprocess (peak RSS only ever grows, so one process
cannot measure several loads), the peak resident memory above the resident
memory right after import.

Usage examples:
    bench_document.py                       # all default frame sizes, N=3
    bench_document.py --quick               # the small sizes only
    bench_document.py --sizes 10:6x6,80:20x20 --repeat 5
    bench_document.py --results             # solved documents of ~12, 50, 120 MB
    bench_document.py --results --sizes 2:1x1:400 --section-points 7
    bench_document.py --all                 # both families
    KELD_MODULE_DIR=/path/to/module bench_document.py

Each size is STOREYS:BAYS, BAYS being N or NXxNZ; for the results family
STOREYS:BAYS[:COMBINATIONS] (default 200 combinations).
"""

import argparse
import gc
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import generate_frame  # noqa: E402
import generate_results  # noqa: E402

DEFAULT_MODULE_DIR = os.path.normpath(os.path.join(HERE, "..", "build", "python"))
DEFAULT_OUT_DIR = os.path.join(HERE, "out")

# From a handful of members to about 100k members (about 30 MB compact,
# 39 MB at indent=1).
DEFAULT_SIZES = "2:1x1,4:3x3,10:6x6,20:12x12,40:20x20,80:20x20"
QUICK_SIZES = "2:1x1,4:3x3,10:6x6,20:12x12"

# Solved documents: 207 results (7 cases, 200 combinations) of 16, 63 and
# 160 members, about 12.5, 48.5 and 122.6 MB compact.  Larger ones do not
# fit the memory of a parallel test run next to Python's object tree.
RESULTS_SIZES = "2:1x1:200,3:2x2:200,4:3x3:200"
RESULTS_QUICK_SIZES = "1:1x1:20,2:1x1:200"

TARGET_SPEEDUP = 2.0
TARGET_PEAK_MULTIPLE = 4.0
# Below this size fixed costs (call overhead, allocator pages) dominate and
# neither target says anything useful.
TARGET_MIN_MB = 1.0


# --------------------------------------------------------------------------
# memory probes (run in a child process)

def _status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def _reset_peak():
    # Writing 5 to clear_refs resets VmHWM to the current RSS, so transient
    # allocations of the import do not count against the load.  Not every
    # kernel or sandbox allows it; the probe then reports HWM since start.
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def child_main(mode, path, module_dir):
    if mode == "ours":
        sys.path.insert(0, module_dir)
        import keld_calculations  # noqa: F401
        run = keld_calculations.load_keld_from_file
    else:
        def run(p):
            with open(p, encoding="utf-8") as f:
                return json.dumps(json.loads(f.read()), separators=(",", ":"))
    gc.collect()
    rss_after_import = _status_kib("VmRSS")
    reset = _reset_peak()
    if reset:
        rss_after_import = _status_kib("VmRSS")
    result = run(path)
    hwm = _status_kib("VmHWM")
    out_len = len(result)
    del result
    print(json.dumps({"rss_after_import_kib": rss_after_import, "hwm_kib": hwm,
                      "peak_reset": reset, "output_chars": out_len}))
    return 0


def measure_peak(mode, path, module_dir):
    """Peak RSS above RSS-after-import of one call, in bytes, or an error text."""
    cmd = [sys.executable, os.path.abspath(__file__), "--child", mode, path,
           "--module-dir", module_dir]
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=1800)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    if proc.returncode != 0:
        lines = (proc.stderr or proc.stdout).strip().splitlines()
        return None, lines[-1] if lines else f"exit code {proc.returncode}"
    try:
        data = json.loads(proc.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None, "unreadable probe output"
    return (data["hwm_kib"] - data["rss_after_import_kib"]) * 1024, None


# --------------------------------------------------------------------------
# timing

def best_of(fn, repeat):
    best = None
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        result = fn()
        t = time.perf_counter() - t0
        del result
        best = t if best is None else min(best, t)
    return best


def python_round_trip(path):
    with open(path, encoding="utf-8") as f:
        return json.dumps(json.loads(f.read()), separators=(",", ":"))


def compare_output(path, out):
    """None when `out` parses to the same JSON value as the document at
    `path`, else where they differ.  Both sides are brought to Python's
    compact form one at a time, so only one object tree of a large
    document is alive at once; only when the texts differ are both trees
    built to find the place (which also forgives 1 against 1.0)."""
    def canonical(text):
        return json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False)

    with open(path, encoding="utf-8") as f:
        expected = canonical(f.read())
    got = canonical(out)
    if got == expected:
        return None
    del got, expected
    with open(path, encoding="utf-8") as f:
        return first_difference(json.loads(f.read()), json.loads(out)) or \
            "same value, different number forms"


def first_difference(a, b, where="$"):
    """Path of the first place where two JSON values differ, or None."""
    if type(a) is not type(b):
        # The writer may print an integral float as 1.0 where the input had 1.
        if isinstance(a, (int, float)) and isinstance(b, (int, float)) and \
                not isinstance(a, bool) and not isinstance(b, bool) and a == b:
            return None
        return f"{where}: {a!r:.60} vs {b!r:.60}"
    if isinstance(a, dict):
        if list(a) != list(b):
            return f"{where}: keys {list(a)} vs {list(b)}"
        for k in a:
            d = first_difference(a[k], b[k], f"{where}.{k}")
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{where}: length {len(a)} vs {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{where}[{i}]")
            if d:
                return d
        return None
    return None if a == b else f"{where}: {a!r:.60} vs {b!r:.60}"


# --------------------------------------------------------------------------

def parse_sizes(text, results=False):
    """List of (storeys, nx, nz, combinations); combinations is None for
    the frame family."""
    sizes = []
    for item in text.split(","):
        item = item.strip()
        if not item:
            continue
        parts = item.split(":")
        if len(parts) == 3 and results:
            storeys, bays, combos = parts
            combos = int(combos)
        elif len(parts) == 2:
            storeys, bays = parts
            combos = generate_results.DEFAULT_COMBINATIONS if results else None
        else:
            expected = "STOREYS:BAYS[:COMBINATIONS]" if results else "STOREYS:BAYS"
            raise SystemExit(f"size {item!r}: expected {expected}")
        nx, nz = generate_frame.parse_bays(bays)
        sizes.append((int(storeys), nx, nz, combos))
    return sizes


def probe_results_support(module, out_dir, section_points):
    """None when the module reads and writes a small solved document, else
    the reason it does not: an engine without the reader of results records
    refuses such documents, and there is no point in generating and timing
    a hundred megabytes only to see the same refusal."""
    path = os.path.join(out_dir, "results_probe.json")
    generate_results.write_document(1, 1, 1, path, 0, 2, section_points)
    try:
        out = module.load_keld_from_file(path)
    except Exception as e:
        return f"{type(e).__name__}: {str(e)[:200]}"
    diff = compare_output(path, out)
    return None if diff is None else f"probe output differs from input at {diff}"


def import_module(module_dir):
    sys.path.insert(0, module_dir)
    try:
        import keld_calculations
    except Exception as e:  # a half-built tree may fail in several ways
        return None, f"cannot import keld_calculations from {module_dir}: {e}"
    if not hasattr(keld_calculations, "load_keld_from_file"):
        return None, "keld_calculations has no load_keld_from_file"
    return keld_calculations, None


def fmt(value, spec, missing="n/a"):
    return missing if value is None else format(value, spec)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Time and size the document reader/writer against Python's json.")
    parser.add_argument("--sizes", default=None,
                        help=f"comma list of STOREYS:BAYS (default {DEFAULT_SIZES}); "
                             "with --results STOREYS:BAYS[:COMBINATIONS] "
                             f"(default {RESULTS_SIZES})")
    parser.add_argument("--quick", action="store_true",
                        help=f"small sizes only ({QUICK_SIZES}; "
                             f"with --results {RESULTS_QUICK_SIZES})")
    family = parser.add_mutually_exclusive_group()
    family.add_argument("--results", action="store_true",
                        help="solved documents with load combinations and results")
    family.add_argument("--all", action="store_true",
                        help="both families, frame then results (--sizes is refused)")
    parser.add_argument("--section-points", type=int,
                        default=generate_results.DEFAULT_SECTION_POINTS,
                        help="interior section-force points per member result "
                             f"(default {generate_results.DEFAULT_SECTION_POINTS})")
    parser.add_argument("--repeat", "-n", type=int, default=3,
                        help="timed runs per measurement, best counts (default 3)")
    parser.add_argument("--indent", type=int, default=None,
                        help="indent of the generated documents, 0 for compact "
                             "(default 1 for frames, 0 for solved documents, "
                             "which the engine writes compact)")
    parser.add_argument("--out", default=DEFAULT_OUT_DIR,
                        help="where the documents are written (default bench/out)")
    parser.add_argument("--module-dir",
                        default=os.environ.get("KELD_MODULE_DIR", DEFAULT_MODULE_DIR),
                        help="directory holding the built module (env KELD_MODULE_DIR)")
    parser.add_argument("--no-memory", action="store_true",
                        help="skip the peak-memory subprocesses")
    parser.add_argument("--no-verify", action="store_true",
                        help="skip comparing our output with the input document")
    parser.add_argument("--check", action="store_true",
                        help="exit with 1 when a target is missed or our load fails")
    parser.add_argument("--child", nargs=2, metavar=("MODE", "PATH"), help=argparse.SUPPRESS)
    args = parser.parse_args(argv)

    if args.child:
        return child_main(args.child[0], args.child[1], args.module_dir)

    if args.repeat < 1:
        parser.error("--repeat must be at least 1")
    if args.section_points < 0:
        parser.error("--section-points must not be negative")
    if args.all and args.sizes:
        parser.error("--sizes names the sizes of one family; use it with or without --results")
    families = ["frame", "results"] if args.all else ["results" if args.results else "frame"]

    module, module_error = import_module(args.module_dir)
    print(f"python     {sys.executable} {sys.version.split()[0]}")
    if module is not None:
        print(f"module     {getattr(module, '__file__', '?')} "
              f"version {getattr(module, '__version__', '?')}")
    else:
        print(f"module     NOT AVAILABLE: {module_error}")
    print(f"runs       best of {args.repeat}; documents in {args.out}")
    print(f"targets    ours >= {TARGET_SPEEDUP:g}x faster than python, "
          f"peak above import <= {TARGET_PEAK_MULTIPLE:g}x text (judged from {TARGET_MIN_MB:g} MB)")

    failures = []
    for family in families:
        failures += run_family(family, args, module, module_error)

    print()
    print("MB: text size of the generated file (1 MB = 1e6 bytes); MB/s: text size / best time.")
    print("ours: load_keld_from_file (read file, typed parse, compact write, str returned).")
    print("python: json.loads(open().read()) + json.dumps(separators=(',', ':')).")
    print("speedup: python time / ours time.  peak: VmHWM - VmRSS after import, fresh process per size.")
    print("same: our output parses to the same JSON value as the input document.")
    if args.check and failures:
        return 1
    return 0


def run_family(family, args, module, module_error):
    """Generate and measure every size of one family; print its table and
    notes; return the labels of the sizes that failed or missed a target."""
    results = family == "results"
    if args.sizes:
        sizes_text = args.sizes
    elif results:
        sizes_text = RESULTS_QUICK_SIZES if args.quick else RESULTS_SIZES
    else:
        sizes_text = QUICK_SIZES if args.quick else DEFAULT_SIZES
    sizes = parse_sizes(sizes_text, results)
    indent = args.indent if args.indent is not None else (0 if results else 1)
    os.makedirs(args.out, exist_ok=True)

    print()
    if results:
        print(f"solved documents: {len(generate_results.LOAD_CASES)} load cases + N combinations, "
              f"every result with all nodes, reactions and members, "
              f"{args.section_points} section points per member; indent={indent}")
        if module is not None:
            refusal = probe_results_support(module, args.out, args.section_points)
            if refusal is not None:
                module_error = f"the module refuses solved documents: {refusal}"
                print(f"module     {module_error}")
                print("           (python figures only; our columns are n/a)")
                module = None
    else:
        print(f"frame documents: model only, no loads or results; indent={indent}")

    size_head = "size:combos" if results else "size"
    header = (f"{size_head:>14} {'members':>8} {'MB':>7} | {'ours s':>8} {'MB/s':>7} | "
              f"{'python s':>8} {'MB/s':>7} | {'speedup':>7} | {'peak MB':>8} {'x text':>6} | "
              f"{'py peak':>8} {'x text':>6} | {'same':>4} {'targets':>7}")
    print(header)
    print("-" * len(header))

    failures = []
    notes = []
    for storeys, nx, nz, combos in sizes:
        if results:
            label = f"{storeys}:{nx}x{nz}:{combos}"
            path = os.path.join(
                args.out,
                f"results_{storeys}_{nx}x{nz}_c{combos}_p{args.section_points}_i{indent}.json")
            nbytes = generate_results.write_document(storeys, nx, nz, path, indent, combos,
                                                     args.section_points)
        else:
            label = f"{storeys}:{nx}x{nz}"
            path = os.path.join(args.out, f"frame_{storeys}_{nx}x{nz}_i{indent}.json")
            nbytes = generate_frame.write_document(storeys, nx, nz, path, indent)
        mb = nbytes / 1e6
        members = generate_frame.member_count(storeys, nx, nz)

        py_t = best_of(lambda: python_round_trip(path), args.repeat)

        ours_t = None
        ours_err = module_error
        same = "-"
        if module is not None:
            try:
                out = module.load_keld_from_file(path)
                if not isinstance(out, str):
                    raise TypeError(f"load_keld_from_file returned {type(out).__name__}")
                if not args.no_verify:
                    diff = compare_output(path, out)
                    same = "yes" if diff is None else "NO"
                    if diff:
                        notes.append(f"{label}: output differs from input at {diff}")
                del out
                ours_t = best_of(lambda: module.load_keld_from_file(path), args.repeat)
                ours_err = None
            except Exception as e:
                ours_err = f"{type(e).__name__}: {str(e)[:200]}"
                notes.append(f"{label}: our load failed: {ours_err}")

        peak = py_peak = None
        if not args.no_memory:
            if ours_t is not None:
                peak, err = measure_peak("ours", path, args.module_dir)
                if err:
                    notes.append(f"{label}: memory probe of ours failed: {err}")
            py_peak, err = measure_peak("python", path, args.module_dir)
            if err:
                notes.append(f"{label}: memory probe of python failed: {err}")

        speedup = py_t / ours_t if ours_t else None
        peak_x = peak / nbytes if peak is not None else None
        py_peak_x = py_peak / nbytes if py_peak is not None else None

        verdict = "-"
        if ours_t is None:
            verdict = "FAIL"
            failures.append(label)
        elif mb >= TARGET_MIN_MB:
            missed = []
            if speedup < TARGET_SPEEDUP:
                missed.append("speed")
            if peak_x is not None and peak_x > TARGET_PEAK_MULTIPLE:
                missed.append("mem")
            if same == "NO":
                missed.append("output")
            verdict = "ok" if not missed else "MISS:" + ",".join(missed)
            if missed:
                failures.append(label)

        print(f"{label:>14} {members:>8} {mb:>7.2f} | "
              f"{fmt(ours_t, '8.4f'):>8} {fmt(mb / ours_t if ours_t else None, '7.1f'):>7} | "
              f"{py_t:>8.4f} {mb / py_t:>7.1f} | {fmt(speedup, '6.2f') + ('x' if speedup else ''):>7} | "
              f"{fmt(peak / 1e6 if peak is not None else None, '8.1f'):>8} {fmt(peak_x, '6.2f'):>6} | "
              f"{fmt(py_peak / 1e6 if py_peak is not None else None, '8.1f'):>8} {fmt(py_peak_x, '6.2f'):>6} | "
              f"{same:>4} {verdict:>7}", flush=True)

    if notes:
        print()
        for n in notes:
            print("note: " + n)
    return failures


if __name__ == "__main__":
    sys.exit(main())
