"""The build backend of `pip install .`: setuptools' own, taken from the
system (Debian's python3-setuptools and python3-wheel), with a plain
message where they are not there.

pip builds in an isolated environment unless --no-build-isolation is given,
and would download setuptools into it; this project builds with what Debian
installs instead (pybind11, numpy and CMake come from there too), so an
isolated build, or a system without setuptools or wheel, stops here with
words that say what to do rather than after connection retries or with
"invalid command 'bdist_wheel'"."""

import importlib.util
import sys

HOW = ("install Debian's python3-setuptools and python3-wheel (apt-get install "
       "python3-setuptools python3-wheel), then build with what the system has: "
       "pip install --no-build-isolation . (docs/python.md)")


def _missing():
    return [name for name in ("setuptools", "wheel") if importlib.util.find_spec(name) is None]


def _backend():
    missing = _missing()
    if missing:
        isolated = " (pip's isolated build environment sees none of the system's packages)" \
            if any("pip-build-env" in entry for entry in sys.path) else ""
        raise SystemExit("corvane: the build needs %s, which this Python does not have%s: %s"
                         % (" and ".join(missing), isolated, HOW))
    from setuptools import build_meta

    return build_meta


def get_requires_for_build_wheel(config_settings=None):
    return _backend().get_requires_for_build_wheel(config_settings)


def get_requires_for_build_sdist(config_settings=None):
    return _backend().get_requires_for_build_sdist(config_settings)


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _backend().prepare_metadata_for_build_wheel(metadata_directory, config_settings)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _backend().build_wheel(wheel_directory, config_settings, metadata_directory)


def build_sdist(sdist_directory, config_settings=None):
    return _backend().build_sdist(sdist_directory, config_settings)


def get_requires_for_build_editable(config_settings=None):
    return _backend().get_requires_for_build_editable(config_settings)


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return _backend().prepare_metadata_for_build_editable(metadata_directory, config_settings)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return _backend().build_editable(wheel_directory, config_settings, metadata_directory)
