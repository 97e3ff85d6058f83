"""Builds esym._esym with CMake from the checkout this folder is in.

The module is the CMake target esym_python (-DESYM_PYTHON=ON), linked to
the static, position-independent esym_core that CMake compiles with each
instruction set's kernels in their own target regions. ESYM_CMAKE_ARGS adds
arguments to the configure step; ESYM_BUILD_JOBS sets the parallel jobs.
"""

import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent.parent


def cmake_version():
    """The version of project(esym VERSION ...), the one the library reports."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(esym VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (SOURCE / "src" / "esym" / "esym.hpp").is_file():
            raise RuntimeError(f"esym's C++ sources are not in {SOURCE}: build from a checkout")
        output = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build = Path(self.build_temp).resolve() / "cmake"
        args = [
            "-DCMAKE_BUILD_TYPE=Release",
            "-DESYM_PYTHON=ON",
            "-DESYM_INSTALL=OFF",
            f"-DESYM_PYTHON_OUTPUT_DIR={output}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        try:
            import pybind11

            args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for pybind11 where it is installed
        args += shlex.split(os.environ.get("ESYM_CMAKE_ARGS", ""))
        jobs = os.environ.get("ESYM_BUILD_JOBS", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), *args], check=True)
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "esym_python", "-j", jobs], check=True
        )


setup(
    version=cmake_version(),
    packages=["esym"],
    package_data={"esym": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("esym._esym")],
    cmdclass={"build_ext": CMakeBuild},
)
