'''NetworkManager for the WiFi tests: python3-dbusmock's networkmanager template
with what a WiFi client needs on top.

Load it with "python3 -m dbusmock --system -t tests/support/nm_template.py".
Compared with the stock template, WiFi devices here have ActiveAccessPoint,
LastScan, RequestScan (which moves LastScan) and Device.Disconnect; activating
a connection walks the device through PREPARE, CONFIG, IP_CONFIG and ACTIVATED
one step at a time (or NEED_AUTH and FAILED when an access point's password
does not match); AddAndActivateConnection2 honours "persist": "volatile", and
such a connection disappears when it goes down, as in NetworkManager.

Mock methods for tests (interface org.freedesktop.DBus.Mock):
  AddWiFiDevice(device_name, iface_name, state) -> device path
  AddAccessPoint(...)                 the stock method; security 0x100 = WPA2 PSK
  SetAccessPointPassword(ap_path, password)
  AddSavedConnection(id, ssid, psk) -> connection path
  GetConnectionSecret(connection_path) -> the psk NetworkManager was given
  GetConnectionSetting(connection_path, setting, key) -> a setting's value as text
'''

import uuid

import dbus
from gi.repository import GLib

import dbusmock
import dbusmock.mockobject
from dbusmock import MOCK_IFACE
import dbusmock.templates.networkmanager as stock
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import

BUS_NAME = stock.BUS_NAME
MAIN_OBJ = stock.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

STEP_MS = 30
FLAG_UNSAVED = 0x1
FLAG_VOLATILE = 0x4
REASON_NO_SECRETS = 7
REASON_USER_REQUESTED = 39
REASON_NEW_ACTIVATION = 60
ACTIVE_ACTIVATING = 1
ACTIVE_ACTIVATED = 2
SECRET_KEYS = ('psk', 'wep-key0', 'wep-key1', 'wep-key2', 'wep-key3')


def load(mock, parameters):
    parameters = dict(parameters)
    parameters.setdefault('Version', '1.42.4')
    stock.load(mock, parameters)
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    manager.AddMethod(stock.MANAGER_IFACE, 'ActivateConnection', 'ooo', 'o',
                      lambda self, conn, dev, ap: _activate(conn, dev, ap))
    manager.AddMethod(stock.MANAGER_IFACE, 'AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}',
                      'ooa{sv}', _add_and_activate2)
    manager.AddMethod(stock.MANAGER_IFACE, 'DeactivateConnection', 'o', '',
                      lambda self, active: _deactivate_active(active, REASON_USER_REQUESTED))


def _device(path):
    return dbusmock.get_object(path)


def _set_device_state(dev_path, state, reason):
    dev = _device(dev_path)
    old = dev.Get(stock.DEVICE_IFACE, 'State')
    dev.Set(stock.DEVICE_IFACE, 'State', dbus.UInt32(state))
    dev.Set(stock.DEVICE_IFACE, 'StateReason',
            dbus.Struct((dbus.UInt32(state), dbus.UInt32(reason)), signature='uu'))
    dev.EmitSignal(stock.DEVICE_IFACE, 'StateChanged', 'uuu',
                   [dbus.UInt32(state), dbus.UInt32(old), dbus.UInt32(reason)])


def _ssid_of(settings):
    return bytes(settings.get('802-11-wireless', {}).get('ssid', b''))


def _secret_of(settings):
    security = settings.get('802-11-wireless-security', {})
    for key in SECRET_KEYS:
        if key in security:
            return str(security[key])
    return ''


def _find_ap(dev_path, ssid):
    for ap_path in _device(dev_path).access_points:
        if bytes(_device(ap_path).Get(stock.ACCESS_POINT_IFACE, 'Ssid')) == ssid:
            return ap_path
    return None


def _add_connection(settings, flags):
    '''A settings connection object, with its flags known from the start.'''
    settings_obj = dbusmock.get_object(stock.SETTINGS_OBJ)
    settings = dbus.Dictionary(settings, signature='sa{sv}')
    connection = settings.setdefault('connection', dbus.Dictionary({}, signature='sv'))
    connection.setdefault('uuid', str(uuid.uuid4()))
    connection.setdefault('type', '802-11-wireless')
    connection.setdefault('id', _ssid_of(settings).decode('UTF-8', 'replace'))
    existing = settings_obj.Get(stock.SETTINGS_IFACE, 'Connections')
    count = 0
    while dbus.ObjectPath(f'{stock.SETTINGS_OBJ}/{count}') in existing:
        count += 1
    path = f'{stock.SETTINGS_OBJ}/{count}'
    settings_obj.AddObject(path, stock.CSETTINGS_IFACE,
                           {'Unsaved': bool(flags & FLAG_UNSAVED), 'Flags': dbus.UInt32(flags),
                            'Filename': ''},
                           [('Delete', '', '', lambda self: _delete_connection(self.path)),
                            ('GetSettings', '', 'a{sa{sv}}', lambda self: _public_settings(self.settings)),
                            ('GetSecrets', 's', 'a{sa{sv}}', lambda self, name: {}),
                            ('Update', 'a{sa{sv}}', '', lambda self, new: None)])
    obj = dbusmock.get_object(path)
    obj.settings = settings
    obj.flags = flags
    settings_obj.object_manager_emit_added(path)
    settings_obj.Set(stock.SETTINGS_IFACE, 'Connections',
                     dbus.Array(list(existing) + [dbus.ObjectPath(path)], signature='o'))
    settings_obj.EmitSignal(stock.SETTINGS_IFACE, 'NewConnection', 'o', [dbus.ObjectPath(path)])
    return path


def _public_settings(settings):
    '''Settings without secrets, as NetworkManager hands them out.'''
    public = {}
    for name, values in settings.items():
        public[name] = {key: value for key, value in values.items() if key not in SECRET_KEYS}
    return dbus.Dictionary(public, signature='sa{sv}')


def _delete_connection(path):
    settings_obj = dbusmock.get_object(stock.SETTINGS_OBJ)
    existing = list(settings_obj.Get(stock.SETTINGS_IFACE, 'Connections'))
    if dbus.ObjectPath(path) not in existing:
        return
    existing.remove(dbus.ObjectPath(path))
    settings_obj.Set(stock.SETTINGS_IFACE, 'Connections', dbus.Array(existing, signature='o'))
    settings_obj.EmitSignal(stock.SETTINGS_IFACE, 'ConnectionRemoved', 'o', [dbus.ObjectPath(path)])
    dbusmock.get_object(path).EmitSignal(stock.CSETTINGS_IFACE, 'Removed', '', [])
    settings_obj.object_manager_emit_removed(path)
    settings_obj.RemoveObject(path)


def _activate(conn_path, dev_path, ap_path):
    conn_path, dev_path = str(conn_path), str(dev_path)
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    if dev_path not in manager.GetDevices():
        raise dbus.exceptions.DBusException('no such device',
                                            name='org.freedesktop.NetworkManager.UnknownDevice')
    if conn_path not in dbusmock.mockobject.objects:
        raise dbus.exceptions.DBusException('no such connection',
                                            name='org.freedesktop.NetworkManager.UnknownConnection')
    dev = _device(dev_path)
    current = str(dev.Get(stock.DEVICE_IFACE, 'ActiveConnection'))
    if current != '/':
        _deactivate_active(current, REASON_NEW_ACTIVATION, staged=False)

    settings = dbusmock.get_object(conn_path).settings
    ssid = _ssid_of(settings)
    ap_path = str(ap_path)
    if ap_path == '/' or ap_path not in dev.access_points:
        ap_path = _find_ap(dev_path, ssid) or '/'

    active_connections = manager.Get(stock.MANAGER_IFACE, 'ActiveConnections')
    count = 0
    while dbus.ObjectPath(f'/org/freedesktop/NetworkManager/ActiveConnection/{count}') in active_connections:
        count += 1
    active = f'/org/freedesktop/NetworkManager/ActiveConnection/{count}'
    manager.AddObject(active, stock.ACTIVE_CONNECTION_IFACE, {
        'Devices': dbus.Array([dbus.ObjectPath(dev_path)], signature='o'),
        'Default': False, 'Default6': False, 'Vpn': False,
        'Type': settings['connection']['type'],
        'Connection': dbus.ObjectPath(conn_path),
        'SpecificObject': dbus.ObjectPath(ap_path),
        'Master': dbus.ObjectPath('/'),
        'Uuid': settings['connection']['uuid'],
        'Id': settings['connection']['id'],
        'State': dbus.UInt32(ACTIVE_ACTIVATING),
    }, [])
    manager.object_manager_emit_added(active)
    manager.SetProperty(stock.MANAGER_OBJ, stock.MANAGER_IFACE, 'ActiveConnections',
                        dbus.Array(list(active_connections) + [dbus.ObjectPath(active)], signature='o'))
    dev.Set(stock.DEVICE_IFACE, 'ActiveConnection', dbus.ObjectPath(active))
    dev.active_connection = (active, conn_path, ap_path)

    expected = getattr(_device(ap_path), 'expected_password', None) if ap_path != '/' else None
    if expected is not None and _secret_of(settings) != expected:
        steps = [(stock.DeviceState.PREPARE, 0), (stock.DeviceState.CONFIG, 0),
                 (stock.DeviceState.NEED_AUTH, 0), (stock.DeviceState.FAILED, REASON_NO_SECRETS),
                 ('teardown', REASON_NO_SECRETS)]
    else:
        steps = [(stock.DeviceState.PREPARE, 0), (stock.DeviceState.CONFIG, 0),
                 (stock.DeviceState.IP_CONFIG, 0), ('activated', 0)]
    _run_steps(dev_path, active, steps)
    return dbus.ObjectPath(active)


def _run_steps(dev_path, active, steps):
    def step():
        dev = _device(dev_path)
        if getattr(dev, 'active_connection', (None,))[0] != active or not steps:
            return False
        state, reason = steps.pop(0)
        if state == 'activated':
            ap_path = dev.active_connection[2]
            dev.Set(stock.WIRELESS_DEVICE_IFACE, 'ActiveAccessPoint', dbus.ObjectPath(ap_path))
            dbusmock.get_object(active).Set(stock.ACTIVE_CONNECTION_IFACE, 'State',
                                            dbus.UInt32(ACTIVE_ACTIVATED))
            _set_device_state(dev_path, stock.DeviceState.ACTIVATED, 0)
        elif state == 'teardown':
            _deactivate_active(active, reason, staged=False, final_state=None)
        else:
            _set_device_state(dev_path, state, reason)
        return bool(steps)
    GLib.timeout_add(STEP_MS, step)


def _deactivate_active(active, reason, staged=True, final_state=stock.DeviceState.DISCONNECTED):
    '''Takes an active connection down; a volatile connection goes with it.'''
    active = str(active)
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    for dev_path in manager.GetDevices():
        dev = _device(dev_path)
        if getattr(dev, 'active_connection', (None,))[0] != active:
            continue
        conn_path = dev.active_connection[1]
        dev.active_connection = (None,)
        if staged:
            _set_device_state(dev_path, stock.DeviceState.DEACTIVATING, reason)
        if stock.WIRELESS_DEVICE_IFACE in dev.props:
            dev.Set(stock.WIRELESS_DEVICE_IFACE, 'ActiveAccessPoint', dbus.ObjectPath('/'))
        dev.Set(stock.DEVICE_IFACE, 'ActiveConnection', dbus.ObjectPath('/'))
        _set_device_state(dev_path, final_state or stock.DeviceState.DISCONNECTED, reason)
        if conn_path in dbusmock.mockobject.objects and dbusmock.get_object(conn_path).flags & FLAG_VOLATILE:
            _delete_connection(conn_path)
    active_connections = [a for a in manager.Get(stock.MANAGER_IFACE, 'ActiveConnections')
                          if str(a) != active]
    manager.SetProperty(stock.MANAGER_OBJ, stock.MANAGER_IFACE, 'ActiveConnections',
                        dbus.Array(active_connections, signature='o'))
    if active in dbusmock.mockobject.objects:
        manager.object_manager_emit_removed(active)
        manager.RemoveObject(active)


def _add_and_activate2(self, settings, dev_path, ap_path, options):
    flags = 0
    if str(options.get('persist', 'disk')) == 'volatile':
        flags = FLAG_UNSAVED | FLAG_VOLATILE
    elif str(options.get('persist', 'disk')) == 'memory':
        flags = FLAG_UNSAVED
    if '802-11-wireless' not in settings or not _ssid_of(settings):
        raise dbus.exceptions.DBusException('802-11-wireless.ssid: property is missing',
                                            name='org.freedesktop.NetworkManager.Settings.Connection.InvalidProperty')
    conn_path = _add_connection(settings, flags)
    try:
        active = _activate(conn_path, dev_path, ap_path)
    except dbus.exceptions.DBusException:
        _delete_connection(conn_path)
        raise
    return (dbus.ObjectPath(conn_path), active, dbus.Dictionary({}, signature='sv'))


def _device_disconnect(self):
    active = str(self.Get(stock.DEVICE_IFACE, 'ActiveConnection'))
    if active == '/':
        raise dbus.exceptions.DBusException('This device is not active',
                                            name='org.freedesktop.NetworkManager.Device.NotActive')
    _deactivate_active(active, REASON_USER_REQUESTED)


def _request_scan(self, options):
    self.Set(stock.WIRELESS_DEVICE_IFACE, 'LastScan',
             dbus.Int64(GLib.get_monotonic_time() // 1000))


@dbus.service.method(MOCK_IFACE, in_signature='ssi', out_signature='s')
def AddWiFiDevice(self, device_name, iface_name, state):
    '''A WiFi device with everything a WiFi client reads.'''
    path = '/org/freedesktop/NetworkManager/Devices/' + device_name
    self.AddObject(path, stock.WIRELESS_DEVICE_IFACE, {
        'HwAddress': dbus.String('11:22:33:44:55:66'),
        'PermHwAddress': dbus.String('11:22:33:44:55:66'),
        'Bitrate': dbus.UInt32(5400),
        'Mode': dbus.UInt32(2),
        'WirelessCapabilities': dbus.UInt32(255),
        'AccessPoints': dbus.Array([], signature='o'),
        'ActiveAccessPoint': dbus.ObjectPath('/'),
        'LastScan': dbus.Int64(-1),
    }, [
        ('GetAccessPoints', '', 'ao', lambda self: self.access_points),
        ('GetAllAccessPoints', '', 'ao', lambda self: self.access_points),
        ('RequestScan', 'a{sv}', '', _request_scan),
    ])
    dev = dbusmock.get_object(path)
    dev.access_points = []
    dev.active_connection = (None,)
    dev.AddProperties(stock.DEVICE_IFACE, {
        'ActiveConnection': dbus.ObjectPath('/'),
        'AvailableConnections': dbus.Array([], signature='o'),
        'AutoConnect': False,
        'Managed': True,
        'Driver': 'dbusmock',
        'DeviceType': dbus.UInt32(2),
        'State': dbus.UInt32(state),
        'StateReason': dbus.Struct((dbus.UInt32(state), dbus.UInt32(0)), signature='uu'),
        'Interface': iface_name,
        'IpInterface': iface_name,
        'Real': True,
    })
    dev.AddMethod(stock.DEVICE_IFACE, 'Disconnect', '', '', _device_disconnect)
    self.object_manager_emit_added(path)
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    devices = manager.Get(stock.MANAGER_IFACE, 'Devices')
    devices.append(path)
    manager.SetProperty(stock.MANAGER_OBJ, stock.MANAGER_IFACE, 'Devices', devices)
    manager.EmitSignal(stock.MANAGER_IFACE, 'DeviceAdded', 'o', [path])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def SetAccessPointPassword(self, ap_path, password):
    '''Only this password joins the access point from now on.'''
    dbusmock.get_object(ap_path).expected_password = str(password)


@dbus.service.method(MOCK_IFACE, in_signature='sss', out_signature='s')
def AddSavedConnection(self, connection_id, ssid, psk):
    '''A connection saved on disk for the SSID, named connection_id.'''
    settings = {
        'connection': dbus.Dictionary({'id': connection_id, 'type': '802-11-wireless',
                                       'uuid': str(uuid.uuid4())}, signature='sv'),
        '802-11-wireless': dbus.Dictionary({'ssid': dbus.ByteArray(ssid.encode('UTF-8')),
                                            'mode': 'infrastructure'}, signature='sv'),
    }
    if psk:
        settings['802-11-wireless-security'] = dbus.Dictionary(
            {'key-mgmt': 'wpa-psk', 'psk': psk}, signature='sv')
    return _add_connection(settings, 0)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='s')
def GetConnectionSecret(self, connection_path):
    '''The secret NetworkManager was given for a connection.'''
    return _secret_of(dbusmock.get_object(connection_path).settings)


@dbus.service.method(MOCK_IFACE, in_signature='sss', out_signature='s')
def GetConnectionSetting(self, connection_path, setting, key):
    '''One value of a connection's settings, as text ('' when absent).'''
    value = dbusmock.get_object(connection_path).settings.get(setting, {}).get(key)
    if value is None:
        return ''
    if isinstance(value, (dbus.Array, bytes, bytearray)):
        return bytes(value).decode('UTF-8', 'replace')
    return str(value)
