"""Installs the keld_calculations module with pip, through the project's CMake build.

    /usr/bin/python3 -m venv --system-site-packages /tmp/v
    /tmp/v/bin/pip install --no-index .

The module is built for Debian's Python, /usr/bin/python3: the environment
must come from that interpreter, since another python3 earlier on the PATH
lacks Debian's setuptools and wheel, and pip would then try to fetch them.
No pyproject.toml on purpose: pip then builds with the setuptools already
installed (Debian's python3-setuptools) instead of fetching one into an
isolated environment, so the install works offline. The extension is built by
CMake into the checkout's own build/ folder (the one scripts/build uses; only
the module target and what it needs are built) and copied into the wheel.
"""

import os
import pathlib
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def _version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(keld_calculations VERSION ([0-9.]+)", text).group(1)


def _python_for_cmake(build_dir):
    # A virtual environment's interpreter builds against its base
    # interpreter's headers: configure with the base. When the build folder
    # was configured with another name of that same interpreter
    # (scripts/build says /usr/bin/python3), keep that name, so that the two
    # share one build folder without reconfiguring it back and forth.
    base = getattr(sys, "_base_executable", None) or sys.executable
    cache = build_dir / "CMakeCache.txt"
    if cache.is_file():
        for line in cache.read_text(encoding="utf-8", errors="replace").splitlines():
            if line.startswith("Python_EXECUTABLE:"):
                configured = line.split("=", 1)[1]
                if os.path.realpath(configured) == os.path.realpath(base):
                    return configured
    return base


class CMakeExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = pathlib.Path(os.environ.get("KELD_CMAKE_BUILD_DIR", ROOT / "build"))
        python = _python_for_cmake(build_dir)
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", f"-DPython_EXECUTABLE={python}"],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", ext.target, "--parallel", jobs],
            check=True,
        )
        built = build_dir / "python" / pathlib.Path(self.get_ext_filename(ext.name)).name
        if not built.is_file():
            raise RuntimeError(f"CMake did not produce {built}: does the interpreter match {python}?")
        destination = pathlib.Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(destination))


setup(
    name="keld_calculations",
    version=_version(),
    description="Calculation engine of a structural-analysis product",
    python_requires=">=3.11",
    ext_modules=[CMakeExtension("keld_calculations", target="keld_calculations")],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own scratch files stay out of the CMake build folder.
    options={
        "build": {"build_base": str(ROOT / "build" / "setuptools")},
        "egg_info": {"egg_base": str(ROOT / "build" / "setuptools")},
    },
    zip_safe=False,
)
