"""The component self-test from Python, against a self-test portal inside the process."""

import os
import subprocess

import kivclient


def test_component_test_runs_its_checks(tmp_path, demo):
    portal = os.environ["KIV_PORTAL"]
    data = tmp_path / "data"
    data.mkdir()
    password = tmp_path / "admin.pw"
    password.write_text("selftest-" + os.urandom(6).hex() + "\n")
    subprocess.run([portal, "init", "--data", str(data), "--name", "selftest", "--selftest",
                    "--admin-password-file", str(password), "--hash-cost", "min"],
                   check=True, capture_output=True)
    settings = kivclient.ComponentTestSettings()
    settings.testServer = "selftest"
    settings.adminUser = "admin"
    settings.adminPassword = password.read_text().strip()
    settings.wrongUser = "nobody"
    test = kivclient.ComponentTest()
    test.Settings = settings
    assert test.Settings.testServer == "selftest"
    kivclient._register_embedded_portal(str(data))
    try:
        results = {name: ok for name, _, ok in test.RunTests()}
    finally:
        kivclient._unregister_embedded_portal()
    assert len(results) == 4
    # The login checks pass; the permission check needs a second server, not given here.
    assert results["TestOpenConectionWithCorrectUserNameandPassword"] is True
    assert results["TestOpenConectionWithWrongUserNameandPassword"] is True
    assert results["TestAddPermissionsForMatchingElementID"] is False
