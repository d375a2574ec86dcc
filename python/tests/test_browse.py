"""Browsing the demo plant: the tree, paths, collections and details, both ways."""

import pytest

import kivclient

PUMP = "Demo Plant/North Area/Pump P-101"


def test_the_top_level_and_children(conn):
    top = [item.Name for item in kivclient._siblings(conn.RootItem)]
    assert "Demo Plant" in top
    plant = kivclient.find(conn, "Demo Plant")
    assert [child.Name for child in plant.children()] == ["North Area", "South Area"]
    area = plant.FirstChild
    assert area.Parent.ID == plant.ID and area.IsGroup


def test_find_takes_names_in_any_letter_case(conn):
    flow = kivclient.find(conn, "demo plant/NORTH AREA/pump p-101/flow")
    assert isinstance(flow, kivclient.KivAttribute)
    assert flow.Name == "Flow" and flow.ParentItem.Name == "Pump P-101"
    item = conn.find(PUMP)
    assert isinstance(item, kivclient.KivItem) and item.Name == "Pump P-101"


@pytest.mark.parametrize("path", ["Demo Plant/Nowhere", "Demo Plant/North Area/Pump P-101/Nope", ""])
def test_find_names_what_is_missing(conn, path):
    with pytest.raises(KeyError):
        kivclient.find(conn, path)


def test_collections_are_sized_iterable_and_one_based(conn):
    pump = kivclient.find(conn, PUMP)
    attributes = pump.Attributes
    names = [a.Name for a in attributes]
    assert len(attributes) == attributes.Count == len(names) > 0
    assert attributes.ItemByIndex(1).Name == names[0]
    assert attributes.ItemByIndex(len(names) + 1) is None
    # KivAttributes finds by ID, not by name: a name does not convert.
    flow = next(a for a in attributes if a.Name == "Flow")
    assert attributes[flow.ID].Name == "Flow" and attributes.ItemByID(flow.ID).ID == flow.ID
    with pytest.raises(kivclient.Error, match="Type mismatch"):
        attributes["Flow"]
    parameters = flow.Parameters
    assert "STARTDATETIME" in parameters and "startdatetime" in parameters
    assert parameters["nothing"] is None
    assert parameters.Item(1).Name == [p.Name for p in parameters][0]
    assert conn.Items[pump.ID].ID == pump.ID
    assert conn.Items.ItemByIndex(10**6) is None


def test_details_of_an_attribute(conn):
    flow = kivclient.find(conn, PUMP + "/Flow")
    assert flow.DataFormat == kivclient.kivFormatTimeSeries
    assert flow.DataType == kivclient.kivTypeDouble
    assert flow.AccessType & kivclient.kivAccessDataRead
    start = flow.Parameters["STARTDATETIME"]
    assert start.DataType == kivclient.kivTypeDateTime and start.Value == "=NOW()-1"
    for prop in flow.Properties:
        assert isinstance(prop.Name, str)


def test_logins_and_icons(conn):
    logins = conn.Logins
    assert logins["admin"].Name == "admin" and not logins["admin"].IsGroup
    assert logins["nobody at all"] is None
    icons = conn.Icons
    assert len(icons) > 0
    icon = icons.ItemByIndex(1)
    small, large = icon.SmallIcon, icon.LargeIcon
    assert (small.Width, small.Height) == (16, 16)
    assert (large.Width, large.Height) == (32, 32)
    assert small.EncodePng().startswith(b"\x89PNG\r\n\x1a\n")
    assert small.to_numpy().shape == (16, 16, 4)


def _open(demo, connection):
    data, password_file = demo
    kivclient._register_embedded_portal(str(data))
    kivclient._use_embedded_portal(connection)
    connection.KivServer, connection.UserID = "demo", "admin"
    connection.Password = password_file.read_text().strip()
    return connection.OpenConnection()


def test_events_are_python_callables(demo):
    connection = kivclient.KivConnection()
    states = []
    connection.Handlers.StateChanged = states.append
    assert connection.Handlers.StateChanged == states.append
    try:
        assert _open(demo, connection)
        assert states == [kivclient.kivStateConnecting, kivclient.kivStateConnected]
        connection.Handlers.StateChanged = None
        assert connection.Handlers.StateChanged is None
        assert connection.CloseConnection()
        assert len(states) == 2
    finally:
        kivclient._unregister_embedded_portal()


def test_a_handler_that_raises_reaches_the_caller(demo):
    """The final StateChanged of OpenConnection passes a handler's failure on unchanged."""
    connection = kivclient.KivConnection()

    def refuse(state):
        if state == kivclient.kivStateConnected:
            raise LookupError("handler says no")

    connection.Handlers.StateChanged = refuse
    try:
        with pytest.raises(LookupError, match="handler says no"):
            _open(demo, connection)
        connection.Handlers.StateChanged = None
        connection.CloseConnection()
    finally:
        kivclient._unregister_embedded_portal()


def test_a_wrong_password_is_refused(where, tmp_path):
    wrong = tmp_path / "wrong.pw"
    wrong.write_text("not the password\n")
    kwargs = dict(where, password_file=str(wrong))
    with pytest.raises(kivclient.LoginRefused, match="login refused"):
        with kivclient.connect(**kwargs):
            pass


def test_connect_returns_the_connection_and_a_refusal_says_why(where, tmp_path):
    conn = kivclient.connect(**where)
    try:
        assert isinstance(conn, kivclient.KivConnection)
        assert conn.State == kivclient.kivStateConnected
        assert kivclient.find(conn, "Demo Plant").IsGroup
    finally:
        conn.close()
    assert conn.State == kivclient.kivStateDisconnected
    with kivclient.connect(**where) as again:
        assert again.State == kivclient.kivStateConnected
    assert again.State == kivclient.kivStateDisconnected

    wrong = tmp_path / "wrong.pw"
    wrong.write_text("not the password\n")
    with pytest.raises(kivclient.LoginRefused) as raised:
        kivclient.connect(**dict(where, password_file=str(wrong)))
    error = raised.value
    assert isinstance(error, kivclient.Error)
    assert error.Number == -2147220990 and error.Source == "KivClient.KivConnection"
    assert error.Description == str(error) and "'admin'" in error.Description


def test_a_closed_or_refused_connection_lets_go_of_its_data_folder(demo, scratch, tmp_path):
    """The process serves one data folder at a time: once every connection to it is closed
    (or refused), another folder can be served."""
    data, password_file = demo
    kivclient.connect(data=str(data), user="admin", password_file=str(password_file)).close()
    wrong = tmp_path / "wrong.pw"
    wrong.write_text("not the password\n")
    with pytest.raises(kivclient.LoginRefused):
        kivclient.connect(**dict(scratch, password_file=str(wrong)))
    with kivclient.connect(data=str(data), user="admin", password_file=str(password_file)):
        pass
    kivclient.connect(**scratch).close()
