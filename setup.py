"""The Python module for pip: CMake builds it (KESTRAVIN_PYTHON=ON), the one
list of the library's sources and flags, and setuptools installs it.

    pip install --no-build-isolation .

Needs cmake, a C++17 compiler, pybind11, numpy and wheel (Debian: cmake g++
pybind11-dev python3-dev python3-numpy python3-wheel) and no network; the
Python running this must see them (check_interpreter says so before any
build when it does not). CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs (default 4)."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

top = os.path.dirname(os.path.abspath(__file__))


def pybind11_dir():
    """Where CMake finds pybind11: the Python package's own CMake files when
    this Python has one (pip, conda), else a system one (Debian's
    pybind11-dev, which Python does not see); None when neither is there."""
    try:
        import pybind11
        return pybind11.get_cmake_dir()
    except ImportError:
        pass
    prefixes = [sys.prefix, sys.base_prefix, "/usr/local", "/usr"]
    prefixes += os.environ.get("CMAKE_PREFIX_PATH", "").split(os.pathsep)
    for prefix in filter(None, prefixes):
        for sub in ("lib/cmake/pybind11", "share/cmake/pybind11", "lib/x86_64-linux-gnu/cmake/pybind11",
                    "lib/aarch64-linux-gnu/cmake/pybind11"):
            if os.path.isfile(os.path.join(prefix, sub, "pybind11Config.cmake")):
                return os.path.join(prefix, sub)
    return None


def missing():
    """What this Python lacks of what building the module needs. Checked
    before anything is built: without wheel, setuptools (before 70.1) ends
    in "invalid command 'bdist_wheel'", without numpy the module builds and
    then fails to import, and neither says which Python was asked."""
    lacks = []
    try:
        import numpy  # noqa: F401
    except ImportError:
        lacks.append("numpy")
    if pybind11_dir() is None:
        lacks.append("pybind11")
    try:
        import wheel  # noqa: F401
    except ImportError:
        try:
            import setuptools.command.bdist_wheel  # noqa: F401
        except ImportError:
            lacks.append("wheel")
    import sysconfig
    if not os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
        lacks.append("Python.h (its headers)")
    return lacks


def check_interpreter():
    lacks = missing()
    if not lacks:
        return
    names = " and no ".join(lacks)
    sys.exit("kestravin: %s (Python %d.%d) has no %s, which building the module needs. Make the venv from "
             "Debian's Python, which sees the packages `bash scripts/setup.sh --for python` installed: "
             "/usr/bin/python3 -m venv --system-site-packages ENV, then ENV/bin/pip install --no-build-isolation "
             "--no-index . (or install %s into this Python)."
             % (sys.executable, sys.version_info[0], sys.version_info[1], names, " and ".join(lacks)))


def version():
    with open(os.path.join(top, "CMakeLists.txt")) as f:
        return re.search(r"project\(Kestravin VERSION ([0-9.]+)", f.read()).group(1)


class cmake_build(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", top, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DKESTRAVIN_PYTHON=ON",
                     "-DKESTRAVIN_TESTS=OFF", "-DPython3_EXECUTABLE=" + sys.executable,
                     "-Dpybind11_DIR=" + pybind11_dir()]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.check_call(configure)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.check_call(["cmake", "--build", build, "--target", "_kestravin", "-j", jobs])
        built = os.path.join(build, "python", "kestravin", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


check_interpreter()
setup(
    name="kestravin",
    version=version(),
    description="All-pairs global alignment of TIR lists, edges as numpy arrays",
    license="MIT",
    packages=["kestravin"],
    package_dir={"": "python"},
    ext_modules=[Extension("kestravin._kestravin", sources=[])],
    cmdclass={"build_ext": cmake_build},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
    # Beside the CMake builds, not in build/, which is scripts/test.sh's.
    options={"build": {"build_base": "build-pip"}},
)
