"""An https:// portal: trusted through ca_file, refused without it."""

import re
import shutil
import subprocess
import time

import pytest

import kivclient

FLOW = "Demo Plant/North Area/Pump P-101/Flow"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


@pytest.fixture(scope="module")
def https_portal(demo, tmp_path_factory):
    """The demo plant served over TLS on 127.0.0.1 with a throw-away CA: (address, CA file)."""
    if shutil.which("openssl") is None:
        pytest.skip("no openssl program")
    from conftest import _portal_program

    folder = tmp_path_factory.mktemp("tls")
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
             "ca.pem", "-days", "2", "-subj", "/CN=kiv test CA", cwd=folder)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
             "server.csr", "-subj", "/CN=127.0.0.1", cwd=folder)
    (folder / "san.cnf").write_text("subjectAltName=IP:127.0.0.1\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.cnf",
             cwd=folder)
    data, _ = demo
    log_path = folder / "serve.log"
    with open(log_path, "w") as log:
        process = subprocess.Popen(
            [_portal_program(), "serve", "--data", str(data), "--listen", "127.0.0.1", "--port",
             "0", "--tls-cert", str(folder / "server.pem"), "--tls-key",
             str(folder / "server.key")], stdout=log, stderr=subprocess.STDOUT)
    try:
        port = None
        deadline = time.monotonic() + 20
        while port is None and time.monotonic() < deadline and process.poll() is None:
            match = re.search(r"listening on \S*?:(\d+)", log_path.read_text())
            port = match.group(1) if match else time.sleep(0.05)
        if port is None:
            raise RuntimeError("kiv-portal serve did not start: " + log_path.read_text())
        yield f"https://127.0.0.1:{port}", str(folder / "ca.pem")
    finally:
        process.terminate()
        process.wait(timeout=10)


def test_https_with_the_sites_ca(https_portal, demo):
    address, ca_file = https_portal
    _, password_file = demo
    with kivclient.connect(server=address, database="demo", user="admin",
                           password_file=str(password_file), ca_file=ca_file) as conn:
        assert kivclient.find(conn, FLOW).Name == "Flow"


def test_https_without_the_ca_is_refused(https_portal, demo):
    address, _ = https_portal
    _, password_file = demo
    with pytest.raises(kivclient.Error):
        with kivclient.connect(server=address, database="demo", user="admin",
                               password_file=str(password_file)):
            pass
