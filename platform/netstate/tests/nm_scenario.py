'''Scenarios for the dial-up tests, loaded on top of dbusmock's
NetworkManager template (AddTemplate with {"scenario": NAME}):

lan         online through a wired connection; a mobile-broadband profile
            exists but must not be dialled
modem-down  offline; dial-up profiles of several kinds and priorities plus a
            wired one; activating a profile brings it up (after a moment in
            the activating state) and puts the machine online through it
dial-fails  like modem-down, but every activation ends deactivated
dial-hangs  like modem-down, but every activation stays activating
modem-busy  offline; the modem device is busy connecting
'''

import dbus
from gi.repository import GLib

import dbusmock

BUS_NAME = 'org.freedesktop.NetworkManager'
MAIN_OBJ = '/org/freedesktop'
SYSTEM_BUS = True

MANAGER_OBJ = '/org/freedesktop/NetworkManager'
MANAGER_IFACE = 'org.freedesktop.NetworkManager'
SETTINGS_OBJ = '/org/freedesktop/NetworkManager/Settings'
DEVICE_IFACE = 'org.freedesktop.NetworkManager.Device'
ACTIVE_IFACE = 'org.freedesktop.NetworkManager.Connection.Active'
ACTIVE_PREFIX = '/org/freedesktop/NetworkManager/ActiveConnection/'

STATE_DISCONNECTED = 20
STATE_CONNECTED_GLOBAL = 70
CONNECTIVITY_NONE = 1
CONNECTIVITY_FULL = 4
ACTIVE_ACTIVATING = 1
ACTIVE_ACTIVATED = 2
ACTIVE_DEACTIVATED = 4
DEVICE_TYPE_ETHERNET = 1
DEVICE_TYPE_MODEM = 8
DEVICE_STATE_DISCONNECTED = 30
DEVICE_STATE_CONFIG = 50
DEVICE_STATE_ACTIVATED = 100

# How long an activation stays in the activating state before it settles.
SETTLE_MS = 100


def profile(name, kind, autoconnect=True, priority=0, timestamp=0, extra=None):
    '''Adds a stored connection profile and gives its path.'''
    settings = {'connection': {'id': name, 'type': kind, 'uuid': 'uuid-' + name,
                               'autoconnect': dbus.Boolean(autoconnect),
                               'autoconnect-priority': dbus.Int32(priority),
                               'timestamp': dbus.UInt64(timestamp)}}
    settings.update(extra or {})
    return str(dbusmock.get_object(SETTINGS_OBJ).SettingsAddConnection(settings))


def device(mock, name, kind, state):
    path = '/org/freedesktop/NetworkManager/Devices/' + name
    mock.AddObject(path, DEVICE_IFACE,
                   {'DeviceType': dbus.UInt32(kind), 'State': dbus.UInt32(state),
                    'Interface': name, 'ActiveConnection': dbus.ObjectPath('/')}, [])
    nm = dbusmock.get_object(MANAGER_OBJ)
    devices = nm.Get(MANAGER_IFACE, 'Devices')
    devices.append(dbus.ObjectPath(path))
    nm.Set(MANAGER_IFACE, 'Devices', devices)
    return path


def set_manager(props):
    nm = dbusmock.get_object(MANAGER_OBJ)
    for name, value in props.items():
        nm.Set(MANAGER_IFACE, name, value)


def go_online(kind, active_path):
    set_manager({'State': dbus.UInt32(STATE_CONNECTED_GLOBAL),
                 'Connectivity': dbus.UInt32(CONNECTIVITY_FULL),
                 'PrimaryConnection': dbus.ObjectPath(active_path),
                 'PrimaryConnectionType': dbus.String(kind)})


def go_offline():
    set_manager({'State': dbus.UInt32(STATE_DISCONNECTED),
                 'Connectivity': dbus.UInt32(CONNECTIVITY_NONE),
                 'PrimaryConnection': dbus.ObjectPath('/'),
                 'PrimaryConnectionType': dbus.String('')})


def add_active(mock, profile_path, state):
    '''Adds an active connection of the profile and gives its path.'''
    nm = dbusmock.get_object(MANAGER_OBJ)
    active = nm.Get(MANAGER_IFACE, 'ActiveConnections')
    count = 0
    while dbus.ObjectPath(ACTIVE_PREFIX + str(count)) in active:
        count += 1
    path = ACTIVE_PREFIX + str(count)
    settings = dbusmock.get_object(profile_path).settings['connection']
    mock.AddObject(path, ACTIVE_IFACE,
                   {'Connection': dbus.ObjectPath(profile_path), 'Id': settings['id'],
                    'Type': settings['type'], 'Uuid': settings['uuid'],
                    'State': dbus.UInt32(state), 'Devices': dbus.Array([], signature='o')}, [])
    active.append(dbus.ObjectPath(path))
    nm.Set(MANAGER_IFACE, 'ActiveConnections', active)
    return path


def remove_active(mock, path):
    nm = dbusmock.get_object(MANAGER_OBJ)
    active = nm.Get(MANAGER_IFACE, 'ActiveConnections')
    if dbus.ObjectPath(path) not in active:
        raise dbus.exceptions.DBusException(
            'Not active: ' + path, name=MANAGER_IFACE + '.ConnectionNotActive')
    active.remove(dbus.ObjectPath(path))
    nm.Set(MANAGER_IFACE, 'ActiveConnections', active)
    mock.RemoveObject(path)


def load(mock, parameters):
    scenario = str(parameters.get('scenario', 'lan'))
    nm = dbusmock.get_object(MANAGER_OBJ)
    nm.AddProperties(MANAGER_IFACE, {'PrimaryConnection': dbus.ObjectPath('/'),
                                     'PrimaryConnectionType': dbus.String('')})
    go_offline()

    profile('Mobile', 'gsm', priority=0, timestamp=1700000000,
            extra={'gsm': {'apn': 'internet'}})
    if scenario == 'lan':
        wired = profile('Wired', '802-3-ethernet')
        device(mock, 'eth0', DEVICE_TYPE_ETHERNET, DEVICE_STATE_ACTIVATED)
        go_online('802-3-ethernet', add_active(mock, wired, ACTIVE_ACTIVATED))
    else:
        # The one to dial is DSL: the highest priority among the dial-up
        # profiles that connect on their own, and of those the one used last.
        profile('Dial-in', 'cdma', priority=5, timestamp=1500000000)
        profile('DSL', 'pppoe', priority=5, timestamp=1600000000)
        profile('Spare', 'gsm', autoconnect=False, priority=10)
        profile('Wired', '802-3-ethernet', priority=20)
        profile('Headset', 'bluetooth', priority=30,
                extra={'bluetooth': {'type': 'panu'}})
        modem_state = DEVICE_STATE_CONFIG if scenario == 'modem-busy' else DEVICE_STATE_DISCONNECTED
        device(mock, 'ttyUSB0', DEVICE_TYPE_MODEM, modem_state)

    def activate(self, profile_path, _device, _specific):
        path = add_active(self, str(profile_path), ACTIVE_ACTIVATING)
        kind = dbusmock.get_object(str(profile_path)).settings['connection']['type']

        def settle():
            if scenario == 'dial-fails':
                dbusmock.get_object(path).Set(ACTIVE_IFACE, 'State',
                                              dbus.UInt32(ACTIVE_DEACTIVATED))
            elif scenario != 'dial-hangs':
                dbusmock.get_object(path).Set(ACTIVE_IFACE, 'State',
                                              dbus.UInt32(ACTIVE_ACTIVATED))
                go_online(kind, path)
            return False

        GLib.timeout_add(SETTLE_MS, settle)
        return dbus.ObjectPath(path)

    def deactivate(self, active_path):
        remove_active(self, str(active_path))
        go_offline()

    nm.AddMethod(MANAGER_IFACE, 'ActivateConnection', 'ooo', 'o', activate)
    nm.AddMethod(MANAGER_IFACE, 'DeactivateConnection', 'o', '', deactivate)
