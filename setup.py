"""The Python module for pip: CMake builds it (KESTRAVIN_PYTHON=ON), the one
list of the library's sources and flags, and setuptools installs it.

    pip install --no-build-isolation .

Needs cmake, a C++17 compiler, pybind11 and numpy (Debian: cmake g++
pybind11-dev python3-dev python3-numpy) and no network. CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs (default 4)."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

top = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(top, "CMakeLists.txt")) as f:
        return re.search(r"project\(Kestravin VERSION ([0-9.]+)", f.read()).group(1)


class cmake_build(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", top, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DKESTRAVIN_PYTHON=ON",
                     "-DKESTRAVIN_TESTS=OFF", "-DPython3_EXECUTABLE=" + sys.executable]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.check_call(configure)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.check_call(["cmake", "--build", build, "--target", "_kestravin", "-j", jobs])
        built = os.path.join(build, "python", "kestravin", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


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
