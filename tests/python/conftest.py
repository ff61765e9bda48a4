"""Fixtures of the Python module's tests: the simulated board inside the process, temporary
files, and the programs beside the module (tessaro-cli, tessaro-sim) named by the environment
CTest sets."""
import os
import shutil
import signal
import subprocess
import threading

import pytest

import tessaro


def program(variable, name):
    """The path of a program of the build: from the environment, else from PATH."""
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        pytest.fail(f"{name} not found: set {variable}")
    return path


@pytest.fixture
def cli():
    return program("TESSARO_CLI", "tessaro-cli")


@pytest.fixture
def sim_program():
    return program("TESSARO_SIM", "tessaro-sim")


@pytest.fixture
def board():
    """The simulated board, 720p at 30 frames a second, closed after the test."""
    with tessaro.open("sim") as b:
        yield b


@pytest.fixture
def silent_board():
    """A simulated board that sends no video: every wait for a frame or the camera waits on."""
    with tessaro.open("sim", sim={"drop_ratio": 1.0}) as b:
        yield b


class Interrupter:
    """Sends this process SIGINT (Ctrl-C) after a delay, from another thread."""

    def __init__(self, delay):
        self.timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))

    def __enter__(self):
        self.timer.start()
        return self

    def __exit__(self, *exc):
        self.timer.cancel()
        return False


@pytest.fixture
def ctrl_c():
    """ctrl_c(0.3): a context that presses Ctrl-C 0.3 s into its block."""
    return Interrupter


def write_text(path, text):
    path.write_text(text)
    return path


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def pytest_sessionfinish(session, exitstatus):
    """Under CTest, a run whose every test was skipped ends with the status CTest reads as
    skipped, so that a machine without veth pairs does not count as having tested them."""
    status = os.environ.get("TESSARO_PYTEST_ALL_SKIPPED_STATUS")
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if not status or exitstatus != 0 or reporter is None:
        return
    if reporter.stats.get("skipped") and not reporter.stats.get("passed"):
        session.exitstatus = int(status)
