"""Fixtures: a demo portal made once per session with kiv-portal, used in-process (the data
folder served inside this process) and over HTTP (kiv-portal serve on a free port of
127.0.0.1, stopped at the end)."""

import contextlib
import os
import re
import shutil
import subprocess
import time

import pytest

import kivclient

# When the tests run against an installed package, they check it is the one imported.
_expected = os.environ.get("KIV_PYTHON_PACKAGE_DIR")
if _expected and os.path.dirname(os.path.realpath(kivclient.__file__)) != os.path.realpath(_expected):
    raise RuntimeError(f"kivclient was imported from {kivclient.__file__}, not {_expected}")

DATABASE = "demo"
USER = "admin"


def _portal_program():
    program = os.environ.get("KIV_PORTAL")
    if not program or not os.access(program, os.X_OK):
        pytest.skip("KIV_PORTAL does not name the kiv-portal program")
    return program


@pytest.fixture(scope="session")
def demo(tmp_path_factory):
    """A demo plant: (data folder, password file)."""
    root = tmp_path_factory.mktemp("demo")
    data = root / "data"
    data.mkdir()
    password_file = root / "admin.pw"
    password_file.write_text("py-test-" + os.urandom(8).hex() + "\n")
    password_file.chmod(0o600)
    subprocess.run(
        [_portal_program(), "init", "--data", str(data), "--name", DATABASE, "--demo",
         "--admin-password-file", str(password_file), "--hash-cost", "min"],
        check=True, capture_output=True)
    return data, password_file


@contextlib.contextmanager
def serving(data, log_folder):
    """kiv-portal serve on a free port of 127.0.0.1 for a data folder: "127.0.0.1:PORT"."""
    log_path = log_folder / "serve.log"
    log = open(log_path, "w")
    process = subprocess.Popen(
        [_portal_program(), "serve", "--data", str(data), "--listen", "127.0.0.1", "--port", "0"],
        stdout=log, stderr=subprocess.STDOUT)
    try:
        port = None
        deadline = time.monotonic() + 20
        while port is None and time.monotonic() < deadline:
            match = re.search(r"listening on 127\.0\.0\.1:(\d+)", log_path.read_text())
            if match:
                port = match.group(1)
            elif process.poll() is not None:
                break
            else:
                time.sleep(0.05)
        if port is None:
            raise RuntimeError("kiv-portal serve did not start: " + log_path.read_text())
        yield f"127.0.0.1:{port}"
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
        log.close()


@pytest.fixture(scope="session")
def served(demo, tmp_path_factory):
    """The demo plant served over HTTP on 127.0.0.1: "127.0.0.1:PORT"."""
    data, _ = demo
    with serving(data, tmp_path_factory.mktemp("serve")) as address:
        yield address


def connect_arguments(request, plant, served_fixture):
    """Keyword arguments of kivclient.connect for a plant (folder, password file): in-process,
    or over HTTP through the fixture that serves it, as the parametrised request says."""
    data, password_file = plant
    common = dict(database=DATABASE, user=USER, password_file=str(password_file))
    if request.param == "in-process":
        return dict(data=str(data), **common)
    return dict(server=request.getfixturevalue(served_fixture), **common)


@pytest.fixture(params=["in-process", "http"])
def where(request, demo):
    """Keyword arguments of kivclient.connect for the demo plant, both ways."""
    return connect_arguments(request, demo, "served")


@pytest.fixture
def conn(where):
    with kivclient.connect(**where) as connection:
        yield connection


@pytest.fixture
def scratch(tmp_path, demo):
    """A private copy of the demo plant for tests that change it (in-process)."""
    data, password_file = demo
    copy = tmp_path / "data"
    shutil.copytree(data, copy)
    return dict(data=str(copy), database=DATABASE, user=USER, password_file=str(password_file))
