"""Builds the extension corvane._corvane with the project's own CMake build
(the target corvane_python alone, Release, without the Qt parts, the tests
and the benchmarks), in the way pybind11's cmake_example does. The package's
metadata is in pyproject.toml.

CMAKE_ARGS in the environment adds arguments to the configuration (for
example -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); CMAKE_BUILD_PARALLEL_LEVEL
sets the number of jobs."""

import os
import pathlib
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    """The version the project's CMakeLists.txt declares, its one home."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Corvane VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DCORVANE_WITH_QT=OFF",
            "-DCORVANE_BUILD_TESTS=OFF",
            "-DCORVANE_BUILD_BENCH=OFF",
            "-DCORVANE_BUILD_PYTHON=ON",
            "-DCORVANE_PYTHON_MODULE_ONLY=ON",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DCORVANE_PYTHON_MODULE_DIR=" + str(target.parent),
        ]
        configure += os.environ.get("CMAKE_ARGS", "").split()
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "corvane_python"], check=True)
        if not target.is_file():
            raise RuntimeError("the build did not make " + str(target))


setup(version=project_version(), ext_modules=[CMakeExtension("corvane._corvane")],
      cmdclass={"build_ext": CMakeBuild})
