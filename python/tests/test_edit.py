"""Editing the plant from Python: items, attributes, permissions and writes, read back through
a second connection."""

import pytest

import kivclient

AREA = "Demo Plant/North Area"
SETPOINT = "Demo Plant/North Area/Pump P-101/Setpoint"


def test_create_change_and_delete_an_item(scratch):
    with kivclient.connect(**scratch) as conn:
        area = kivclient.find(conn, AREA)
        added = []
        conn.Handlers.ItemAdded = added.append
        item = conn.Items.CreateNew("Pump P-199", area, "made from Python")
        assert item.IsNew
        assert item.Save()
        assert item.ID > 0 and not item.IsNew and added == [item.ID]
        item.Description = "changed"
        assert item.Save()
    with kivclient.connect(**scratch) as conn:
        again = kivclient.find(conn, AREA + "/Pump P-199")
        assert again.Description == "changed"
        assert conn.Items.Delete(again.ID)
    with kivclient.connect(**scratch) as conn:
        with pytest.raises(KeyError):
            kivclient.find(conn, AREA + "/Pump P-199")


def test_permissions_are_saved_with_the_item(scratch):
    with kivclient.connect(**scratch) as conn:
        pump = kivclient.find(conn, AREA + "/Pump P-101")
        other = next(login for login in conn.Logins if login.Name != "admin")
        permissions = pump.Permissions
        if other.Name in permissions:
            permissions.Remove(other.Name)
        granted = permissions.Add(other.Name, kivclient.kivAccessView | kivclient.kivAccessDataRead)
        assert granted.Login.Name == other.Name
        assert pump.Save()
    with kivclient.connect(**scratch) as conn:
        pump = kivclient.find(conn, AREA + "/Pump P-101")
        privilege = pump.Permissions[other.Name].Privilege
        assert privilege == kivclient.kivAccessView | kivclient.kivAccessDataRead


def test_write_a_single_value_and_read_it_back(scratch):
    with kivclient.connect(**scratch) as conn:
        setpoint = kivclient.find(conn, SETPOINT)
        assert setpoint.WriteData(47.25)
        table = setpoint.request()
        assert [row[-1] for row in table][-1] == pytest.approx(47.25)


def test_a_refused_write_raises_the_library_error(conn):
    flow = kivclient.find(conn, AREA + "/Pump P-101/Flow")
    with pytest.raises(kivclient.Error) as raised:
        conn.DataWrite(flow, 1.0)
    error = raised.value
    assert error.Number == kivclient.kivErrDataWriteFailed
    assert error.Source.startswith("KivClient.KivConnection")
    assert "Data write failed" in error.Description and str(error) == error.Description
