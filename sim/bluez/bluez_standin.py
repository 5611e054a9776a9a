#!/usr/bin/python3
"""A stand-in for BlueZ (bluetoothd) on a private D-Bus bus, for tests.

It owns the name org.bluez and serves the objects a Bluetooth LE central
uses: an ObjectManager at /, the adapter /org/bluez/hci0 (Adapter1), the
drive as the device /org/bluez/hci0/dev_XX_XX_XX_XX_XX_XX (Device1) and, once
resolved, its GATT services and characteristics (GattService1,
GattCharacteristic1). The drive behind it is tarvel-drive-sim, started here
with its --gatt-socket transport: values written to 0000abf2-... go to the
drive, each packet the drive sends is notified on 0000abf1-... as a
PropertiesChanged of Value, so the drive's dictionary, faults and split
answers are those of every other link.

It is as strict as bluetoothd where a central can tell:
  - a method's reply goes out at once, its property changes from an idle
    callback afterwards (reply first; --order signal-first for the other way);
  - Disconnect is answered once the link is down (--disconnect-ms);
  - the GATT objects stay across disconnections, and so do notify sessions
    (Cache=always; --cache no removes them with the link);
  - StartNotify twice, StartNotify while disconnected, Connect while connected
    and Disconnect while disconnected succeed; Disconnect during a Connect
    cancels it;
  - RSSI is signalled only on changes of 8 dBm or more and dropped when
    discovery stops; a device only seen by discovery (not --device known) is
    removed --temporary-ms after its last sighting while not connected;
  - the MTU property exists only while connected (--mtu-property none: never,
    as before BlueZ 5.62);
  - a failed service discovery still ends in ServicesResolved = true.

Usage:
  bluez_standin.py --drive-sim PATH [--bus ADDRESS] [--address AA:BB:..]
                   [--name NAME] [--mtu N] [--adapter on|off|none]
                   [--device known|discoverable|hidden] [--appear-ms N]
                   [--order reply-first|signal-first] [--cache always|no]
                   [--mtu-property connected|none] [--temporary-ms N]
                   [--connect-ms N] [--resolve-ms N] [--disconnect-ms N]
                   [--refuse-ms N] [--slow] [--managed-objects ok|wrong|never]
                   [--wrong-type NAME:SIG:VALUE]...

--slow gives bluetoothd's own timings: a connection in 0.5 s, services
resolved 2 s later, a disconnection in 2 s, a refused LE connection in 20 s.
--bus defaults to DBUS_SYSTEM_BUS_ADDRESS. "ready" on standard output once
org.bluez is owned. Then one command per line on standard input, each
answered with one line ("ok", "error: ...", or the JSON text of "state"):

  adapter on|off|none      power the adapter on or off, or take it away
  device known|discoverable|hidden
                           known: the device object exists (and never
                           expires); discoverable: it appears --appear-ms
                           after discovery starts; hidden: never seen
  connect ok|refuse|unresolved|hang
                           refuse: Connect fails after --refuse-ms;
                           unresolved: it connects but the services are never
                           resolved; hang: no answer until a Disconnect
  services ok|missing|fail missing: the drive's service is not offered; fail:
                           discovery fails (ServicesResolved, no objects)
  notify ok|refuse         refuse: StartNotify fails (NotPermitted, Not paired)
  write ok|fail            fail: every WriteValue fails
  mtu N                    the MTU of the connection (from the next one)
  disconnect               the drive drops the connection now
  disconnect-on-write N    the Nth write from now drops the connection instead
  wrong-type NAME SIG VALUE
                           the property NAME goes out as D-Bus type SIG with
                           VALUE from now on (signalled at once where it is)
  managed-objects ok|wrong|never
                           GetManagedObjects answers, answers a{sv}, or never
  discovery ok|refuse      refuse: StartDiscovery fails (Failed, Discovery refused)
  flood RATE [DEVICES]     DEVICES devices (default 1) re-advertise RATE times
                           a second each, with a long UUID list; flood 0 stops
  drive ARGS...            a fault line for the drive (tarvel-drive-sim --commands)
  state                    one JSON line: what a test checks
  get KEY[.KEY...]         one value of the state, as JSON (get counts.connects)
  quit

The end of standard input also ends it; the drive simulator goes with it.
"""

import argparse
import ctypes
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
PROPERTIES = "org.freedesktop.DBus.Properties"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
SERVICE = "org.bluez.GattService1"
CHARACTERISTIC = "org.bluez.GattCharacteristic1"

DRIVE_SERVICE = "0000abf0-0000-1000-8000-00805f9b34fb"
ANSWERS = "0000abf1-0000-1000-8000-00805f9b34fb"
REQUESTS = "0000abf2-0000-1000-8000-00805f9b34fb"
GAP_SERVICE = "00001800-0000-1000-8000-00805f9b34fb"
DEVICE_NAME = "00002a00-0000-1000-8000-00805f9b34fb"

ADVERTISING_PERIOD_MS = 100
# bluetoothd signals a new RSSI only when it moved this far.
RSSI_THRESHOLD = 8
SLOW = {"connect_ms": 500, "resolve_ms": 2000, "disconnect_ms": 2000, "refuse_ms": 20000}

DBUS_TYPES = {"y": dbus.Byte, "b": dbus.Boolean, "n": dbus.Int16, "q": dbus.UInt16, "i": dbus.Int32,
              "u": dbus.UInt32, "x": dbus.Int64, "t": dbus.UInt64, "s": dbus.String, "o": dbus.ObjectPath}


def bluez_error(name, message):
    return dbus.DBusException(message, name="org.bluez.Error." + name)


def byte_array(data):
    return dbus.Array([dbus.Byte(b) for b in data], signature="y")


def typed_value(sig, text):
    kind = DBUS_TYPES[sig]
    if sig in "sob":
        return kind(text if sig != "b" else text in ("1", "true"))
    return kind(int(text, 0))


class PropertyObject(dbus.service.Object):
    """An object with properties per interface and PropertiesChanged, whose
    changes can be deferred to an idle callback as bluetoothd's are."""

    def __init__(self, standin, path):
        super().__init__(standin.bus, path)
        self.standin = standin
        self.path = path
        self.pending = {}
        self.flush_source = None
        standin.objects[path] = self
        standin.InterfacesAdded(dbus.ObjectPath(path), self.all_props())

    def wire(self, interface):
        return dbus.Dictionary({n: self.standin.wire(n, v) for n, v in self.props[interface].items()},
                               signature="sv")

    def all_props(self):
        return dbus.Dictionary({i: self.wire(i) for i in self.props}, signature="sa{sv}")

    def remove(self):
        self.flush()
        self.standin.objects.pop(self.path, None)
        self.standin.InterfacesRemoved(dbus.ObjectPath(self.path), dbus.Array(list(self.props), signature="s"))
        self.remove_from_connection()

    def update(self, interface, defer=False, **changes):
        """Sets properties and signals them: now, or from an idle callback
        with the values they have then (after a reply sent meanwhile)."""
        self.props[interface].update(changes)
        self.pending.setdefault(interface, set()).update(changes)
        if defer:
            if self.flush_source is None:
                self.flush_source = GLib.idle_add(self.flush)
        else:
            self.flush()

    def drop(self, interface, name):
        """A property that no longer exists: signalled as invalidated."""
        if name in self.props[interface]:
            del self.props[interface][name]
            self.pending.setdefault(interface, set()).add(name)
            self.flush()

    def flush(self):
        if self.flush_source is not None:
            GLib.source_remove(self.flush_source)
            self.flush_source = None
        pending, self.pending = self.pending, {}
        for interface, names in pending.items():
            props = self.props.get(interface, {})
            changed = {n: self.standin.wire(n, props[n]) for n in sorted(names) if n in props}
            gone = [n for n in sorted(names) if n not in props]
            self.PropertiesChanged(interface, dbus.Dictionary(changed, signature="sv"),
                                   dbus.Array(gone, signature="s"))
        return False

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        try:
            return self.standin.wire(name, self.props[interface][name])
        except KeyError:
            raise dbus.DBusException("No such property " + name, name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface not in self.props:
            return dbus.Dictionary({}, signature="sv")
        return self.wire(interface)

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        if interface == ADAPTER and name == "Powered":
            self.standin.set_adapter("on" if value else "off")
            return
        raise dbus.DBusException("Property " + name + " is read-only",
                                 name="org.freedesktop.DBus.Error.PropertyReadOnly")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Adapter(PropertyObject):
    def __init__(self, standin, powered):
        self.props = {ADAPTER: {
            "Address": dbus.String("00:1A:7D:DA:71:13"),
            "AddressType": dbus.String("public"),
            "Name": dbus.String("stand-in"),
            "Alias": dbus.String("stand-in"),
            "Powered": dbus.Boolean(powered),
            "Discoverable": dbus.Boolean(False),
            "Pairable": dbus.Boolean(False),
            "Discovering": dbus.Boolean(False),
            "UUIDs": dbus.Array([], signature="s"),
        }}
        super().__init__(standin, "/org/bluez/hci0")

    @dbus.service.method(ADAPTER, in_signature="a{sv}", sender_keyword="sender")
    def SetDiscoveryFilter(self, filter, sender=None):
        transport = str(filter.get("Transport", "auto"))
        if transport not in ("auto", "le", "bredr"):
            raise bluez_error("InvalidArguments", "Invalid arguments in method call")
        self.standin.filters[sender] = {str(k): (v if isinstance(v, (bool, int)) else str(v))
                                        for k, v in filter.items()}

    @dbus.service.method(ADAPTER, in_signature="", sender_keyword="sender")
    def StartDiscovery(self, sender=None):
        self.standin.start_discovery(sender)

    @dbus.service.method(ADAPTER, in_signature="", sender_keyword="sender")
    def StopDiscovery(self, sender=None):
        self.standin.stop_discovery(sender)

    @dbus.service.method(ADAPTER, in_signature="o")
    def RemoveDevice(self, path):
        for device in list(self.standin.devices.values()):
            if device.path == path:
                self.standin.drop_connection(device)
                self.standin.remove_device(device)
                return
        raise bluez_error("DoesNotExist", "Does Not Exist")

    @dbus.service.method(ADAPTER, in_signature="", out_signature="as")
    def GetDiscoveryFilters(self):
        return ["UUIDs", "RSSI", "Pathloss", "Transport", "DuplicateData", "Discoverable", "Pattern"]


class Device(PropertyObject):
    def __init__(self, standin, address, name, temporary):
        self.address = address
        self.temporary = temporary
        self.gatt = []
        self.answers = None
        self.pending_connect = None
        self.props = {DEVICE: {
            "Address": dbus.String(address),
            "AddressType": dbus.String("public"),
            "Name": dbus.String(name),
            "Alias": dbus.String(name),
            "Paired": dbus.Boolean(not temporary),
            "Trusted": dbus.Boolean(False),
            "Blocked": dbus.Boolean(False),
            "LegacyPairing": dbus.Boolean(False),
            "Connected": dbus.Boolean(False),
            "UUIDs": dbus.Array([DRIVE_SERVICE], signature="s"),
            "ManufacturerData": dbus.Dictionary({dbus.UInt16(0xFFFF): byte_array(b"tv")}, signature="qv"),
            "Adapter": dbus.ObjectPath("/org/bluez/hci0"),
            "ServicesResolved": dbus.Boolean(False),
        }}
        super().__init__(standin, "/org/bluez/hci0/dev_" + address.replace(":", "_"))

    def connected(self):
        return bool(self.props[DEVICE]["Connected"])

    @dbus.service.method(DEVICE, in_signature="", async_callbacks=("reply", "error"))
    def Connect(self, reply, error):
        self.standin.connect(self, reply, error)

    @dbus.service.method(DEVICE, in_signature="", async_callbacks=("reply", "error"))
    def Disconnect(self, reply, error):
        self.standin.disconnect(self, reply)


class Service(PropertyObject):
    def __init__(self, standin, device, handle, uuid):
        self.props = {SERVICE: {
            "UUID": dbus.String(uuid),
            "Device": dbus.ObjectPath(device.path),
            "Primary": dbus.Boolean(True),
            "Includes": dbus.Array([], signature="o"),
        }}
        super().__init__(standin, "%s/service%04x" % (device.path, handle))


class Characteristic(PropertyObject):
    def __init__(self, standin, device, service, handle, uuid, flags, value=b""):
        self.device = device
        self.uuid = uuid
        self.flags = flags
        self.props = {CHARACTERISTIC: {
            "UUID": dbus.String(uuid),
            "Service": dbus.ObjectPath(service.path),
            "Value": byte_array(value),
            "Flags": dbus.Array(flags, signature="s"),
        }}
        if standin.mtu_while_connected():
            self.props[CHARACTERISTIC]["MTU"] = dbus.UInt16(standin.mtu)
        if "notify" in flags or "indicate" in flags:
            self.props[CHARACTERISTIC]["Notifying"] = dbus.Boolean(False)
        super().__init__(standin, "%s/char%04x" % (service.path, handle))
        self.notify_clients = set()

    @dbus.service.method(CHARACTERISTIC, in_signature="a{sv}", out_signature="ay", byte_arrays=True)
    def ReadValue(self, options):
        if not self.device.connected():
            raise bluez_error("Failed", "Not connected")
        if "read" not in self.flags:
            raise bluez_error("NotPermitted", "Read not permitted")
        return self.props[CHARACTERISTIC]["Value"]

    @dbus.service.method(CHARACTERISTIC, in_signature="aya{sv}", byte_arrays=True)
    def WriteValue(self, value, options):
        self.standin.write(self, bytes(value), str(options.get("type", "")))

    @dbus.service.method(CHARACTERISTIC, in_signature="", sender_keyword="sender")
    def StartNotify(self, sender=None):
        # A session of this client that is on already, or one started while
        # disconnected (enabled on the next connection), succeeds.
        self.standin.counts["start_notify"] += 1
        if "notify" not in self.flags and "indicate" not in self.flags:
            raise bluez_error("NotSupported", "Operation is not supported")
        if self.standin.modes["notify"] == "refuse":
            raise bluez_error("NotPermitted", "Not paired")
        self.notify_clients.add(sender)
        self.standin.watch_client(sender)
        if not self.props[CHARACTERISTIC]["Notifying"]:
            self.update(CHARACTERISTIC, defer=True, Notifying=dbus.Boolean(True))

    @dbus.service.method(CHARACTERISTIC, in_signature="", sender_keyword="sender")
    def StopNotify(self, sender=None):
        if sender not in self.notify_clients:
            raise bluez_error("Failed", "No notify session started")
        self.drop_client(sender)

    def drop_client(self, client):
        if client in self.notify_clients:
            self.notify_clients.discard(client)
            if not self.notify_clients:
                self.update(CHARACTERISTIC, defer=True, Notifying=dbus.Boolean(False))

    def notify(self, value):
        if self.notify_clients:
            self.update(CHARACTERISTIC, Value=byte_array(value))


class StandIn(dbus.service.Object):
    """The ObjectManager at / and the state of the stand-in."""

    def __init__(self, bus, args, drive_socket, drive):
        super().__init__(bus, "/")
        self.bus = bus
        self.args = args
        self.drive_socket = drive_socket
        self.drive = drive
        self.objects = {}
        self.filters = {}
        self.discovering_clients = set()
        self.watched = {}
        self.adapter = None
        self.devices = {}  # address -> Device
        self.mtu = args.mtu
        self.modes = {"device": args.device, "connect": "ok", "services": "ok", "notify": "ok", "write": "ok",
                      "managed-objects": args.managed_objects, "discovery": "ok"}
        self.wrong_types = {}
        for wrong in args.wrong_type:
            name, sig, value = wrong.split(":", 2)
            self.wrong_types[name] = typed_value(sig, value)
        self.disconnect_on_write = 0
        self.writes = []
        self.counts = {"connects": 0, "disconnects": 0, "connect_cancels": 0, "start_discovery": 0,
                       "stop_discovery": 0, "start_notify": 0, "expired": 0, "advertisements": 0}
        self.timers = {}
        self.flood_rate = 0
        self.flood_devices = []
        if args.adapter != "none":
            self.adapter = Adapter(self, args.adapter == "on")
        if args.device == "known" and self.adapter:
            self.add_device()

    # ---- what goes out ----

    def wire(self, name, value):
        """A property as it goes onto the bus: of the wrong type where a test asked for it."""
        return self.wrong_types.get(name, value)

    def mtu_while_connected(self):
        return self.args.mtu_property == "connected"

    def drive_device(self):
        return self.devices.get(self.args.address)

    # ---- ObjectManager ----

    @dbus.service.method(OBJECT_MANAGER, in_signature="", async_callbacks=("reply", "error"))
    def GetManagedObjects(self, reply, error):
        mode = self.modes["managed-objects"]
        if mode == "never":
            return
        if mode == "wrong":
            return reply(dbus.Dictionary({"objects": dbus.UInt32(len(self.objects))}, signature="sv"))
        reply(dbus.Dictionary({dbus.ObjectPath(p): o.all_props() for p, o in self.objects.items()},
                              signature="oa{sa{sv}}"))

    @dbus.service.signal(OBJECT_MANAGER, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OBJECT_MANAGER, signature="oas")
    def InterfacesRemoved(self, path, interfaces):
        pass

    # ---- timers ----

    def after(self, name, ms, fn):
        self.cancel(name)

        def fire():
            self.timers.pop(name, None)
            fn()
            return False

        self.timers[name] = GLib.timeout_add(ms, fire)

    def every(self, name, ms, fn):
        self.cancel(name)

        def tick():
            fn()
            return True

        self.timers[name] = GLib.timeout_add(ms, tick)

    def cancel(self, name):
        source = self.timers.pop(name, None)
        if source is not None:
            GLib.source_remove(source)

    # ---- clients ----

    def watch_client(self, client):
        if client in self.watched:
            return

        def owner_changed(owner):
            if owner == "":
                self.client_gone(client)

        self.watched[client] = self.bus.watch_name_owner(client, owner_changed)

    def client_gone(self, client):
        watch = self.watched.pop(client, None)
        if watch is not None:
            watch.cancel()
        self.filters.pop(client, None)
        if client in self.discovering_clients:
            self.stop_discovery(client)
        for device in self.devices.values():
            for o in device.gatt:
                if isinstance(o, Characteristic):
                    o.drop_client(client)

    # ---- adapter and discovery ----

    def powered(self):
        return self.adapter is not None and bool(self.adapter.props[ADAPTER]["Powered"])

    def discovering(self):
        return bool(self.adapter and self.adapter.props[ADAPTER]["Discovering"])

    def set_adapter(self, mode):
        if mode == "none":
            for device in list(self.devices.values()):
                self.drop_connection(device)
            self.end_discovery()
            for device in list(self.devices.values()):
                self.remove_device(device)
            if self.adapter:
                self.adapter.remove()
                self.adapter = None
            return
        if self.adapter is None:
            self.adapter = Adapter(self, mode == "on")
            if self.modes["device"] == "known":
                self.add_device()
            return
        if mode == "off":
            for device in list(self.devices.values()):
                self.drop_connection(device)
            self.end_discovery()
        self.adapter.update(ADAPTER, Powered=dbus.Boolean(mode == "on"))

    def start_discovery(self, client):
        if not self.powered():
            raise bluez_error("NotReady", "Resource Not Ready")
        if client in self.discovering_clients:
            raise bluez_error("InProgress", "Operation already in progress")
        if self.modes["discovery"] == "refuse":
            raise bluez_error("Failed", "Discovery refused")
        self.counts["start_discovery"] += 1
        self.discovering_clients.add(client)
        self.watch_client(client)
        if not self.discovering():
            self.adapter.update(ADAPTER, defer=True, Discovering=dbus.Boolean(True))
            self.after("appear", self.args.appear_ms, self.advertise)

    def stop_discovery(self, client):
        if client not in self.discovering_clients:
            raise bluez_error("Failed", "No discovery started")
        self.counts["stop_discovery"] += 1
        self.discovering_clients.discard(client)
        if not self.discovering_clients:
            self.end_discovery()

    def end_discovery(self):
        self.discovering_clients.clear()
        self.cancel("appear")
        self.cancel("advertising")
        self.cancel("flood")
        if self.adapter and self.discovering():
            self.adapter.update(ADAPTER, defer=True, Discovering=dbus.Boolean(False))
        # What discovery saw goes with it.
        for device in self.devices.values():
            device.drop(DEVICE, "RSSI")

    def advertise(self):
        """The drive's advertisements while discovery runs: the device object
        appears with the first one, later ones update its data."""
        if self.modes["device"] == "hidden":
            return
        self.add_device()
        self.advertisement()
        self.every("advertising", ADVERTISING_PERIOD_MS, self.advertisement)
        if self.flood_rate:
            self.start_flood()

    def sighted(self, device, rssi, **data):
        """One advertisement of `device` as bluetoothd reports it with
        DuplicateData: the data every time, the RSSI when it moved far enough."""
        self.counts["advertisements"] += 1
        old = device.props[DEVICE].get("RSSI")
        changes = dict(data)
        if old is None or abs(int(old) - rssi) >= RSSI_THRESHOLD:
            changes["RSSI"] = dbus.Int16(rssi)
        device.update(DEVICE, **changes)
        if device.temporary:
            self.after("expire " + device.address, self.args.temporary_ms, lambda: self.expire(device))

    def advertisement(self):
        device = self.drive_device()
        if device is None or device.connected() or not self.discovering():
            return
        rssi = -61 if device.props[DEVICE].get("RSSI") == -60 else -60
        self.sighted(device, rssi, ManufacturerData=device.props[DEVICE]["ManufacturerData"])

    def expire(self, device):
        if device.connected() or device.pending_connect is not None:
            return
        self.counts["expired"] += 1
        self.remove_device(device)

    def add_device(self, address=None, name=None, temporary=None):
        address = address or self.args.address
        if address not in self.devices and self.adapter is not None:
            if temporary is None:
                temporary = self.modes["device"] != "known"
            self.devices[address] = Device(self, address, name or self.args.name, temporary)
        return self.devices.get(address)

    def remove_device(self, device):
        self.cancel("expire " + device.address)
        self.remove_gatt(device)
        if self.devices.get(device.address) is device:
            del self.devices[device.address]
        device.remove()

    # ---- flooding ----

    def start_flood(self):
        uuids = dbus.Array(["%08x-5555-6666-7777-%012x" % (0x1234abcd + i, i) for i in range(40)], signature="s")
        per_tick = max(1, self.flood_rate // 100)
        for i, _ in enumerate(self.flood_devices):
            self.flood_devices[i] = self.add_device("02:00:00:00:%02X:%02X" % (i >> 8, i & 0xFF), "flood %d" % i,
                                                    True) if i else self.add_device()
        state = {"n": 0}

        def tick():
            for _ in range(per_tick):
                state["n"] += 1
                for device in self.flood_devices:
                    if device is None or device.connected() or device.path not in self.objects:
                        continue
                    data = dbus.Dictionary({dbus.UInt16(0xFFFF): byte_array(state["n"].to_bytes(4, "little"))},
                                           signature="qv")
                    self.sighted(device, -60 - state["n"] % 20, ManufacturerData=data, UUIDs=uuids)

        self.every("flood", 10, tick)

    # ---- connection ----

    def signal_first(self):
        return self.args.order == "signal-first"

    def connect(self, device, reply, error):
        if not self.powered():
            return error(bluez_error("NotReady", "Resource Not Ready"))
        if device.connected():
            return reply()
        if device.pending_connect is not None:
            return error(bluez_error("InProgress", "In Progress"))
        self.counts["connects"] += 1
        self.cancel("expire " + device.address)
        device.pending_connect = (reply, error)
        mode = self.modes["connect"]
        if mode == "hang":
            return
        if mode == "refuse":
            return self.after("connect " + device.address, self.args.refuse_ms,
                              lambda: self.refused(device, "le-connection-abort-by-local"))
        self.after("connect " + device.address, self.args.connect_ms, lambda: self.connected_now(device))

    def refused(self, device, why):
        _, error = device.pending_connect
        device.pending_connect = None
        error(bluez_error("Failed", why))
        self.restart_expiry(device)

    def connected_now(self, device):
        reply, _ = device.pending_connect
        device.pending_connect = None
        if self.signal_first():
            device.update(DEVICE, Connected=dbus.Boolean(True))
            reply()
        else:
            device.props[DEVICE]["Connected"] = dbus.Boolean(True)
            reply()
            device.update(DEVICE, defer=True, Connected=dbus.Boolean(True))
        if self.modes["connect"] != "unresolved":
            self.after("resolve " + device.address, self.args.resolve_ms, lambda: self.resolve(device))

    def resolve(self, device):
        if self.modes["services"] == "fail" or self.args.cache == "no":
            self.remove_gatt(device)
        if self.modes["services"] != "fail" and not device.gatt:
            gap = Service(self, device, 0x0001, GAP_SERVICE)
            device.gatt = [gap, Characteristic(self, device, gap, 0x0002, DEVICE_NAME, ["read"],
                                               self.args.name.encode())]
            if self.modes["services"] == "ok":
                drive = Service(self, device, 0x000a, DRIVE_SERVICE)
                device.answers = Characteristic(self, device, drive, 0x000b, ANSWERS, ["notify"])
                requests = Characteristic(self, device, drive, 0x000d, REQUESTS, ["write-without-response"])
                device.gatt += [drive, device.answers, requests]
        elif self.mtu_while_connected():
            for o in device.gatt:
                if isinstance(o, Characteristic):
                    o.update(CHARACTERISTIC, MTU=dbus.UInt16(self.mtu))
        device.update(DEVICE, ServicesResolved=dbus.Boolean(True))

    def remove_gatt(self, device):
        for o in reversed(device.gatt):
            o.remove()
        device.gatt = []
        device.answers = None

    def disconnect(self, device, reply):
        """Answered once the link is down; a Connect under way is cancelled."""
        self.counts["disconnects"] += 1
        if device.pending_connect is not None:
            self.counts["connect_cancels"] += 1
            self.cancel("connect " + device.address)
            self.refused(device, "le-connection-abort-by-local")
            return reply()
        if not device.connected():
            return reply()

        def down():
            self.drop_connection(device, reply)

        self.after("disconnect " + device.address, self.args.disconnect_ms, down)

    def drop_connection(self, device, reply=None):
        """The link goes: properties, then (with --cache no) the GATT objects."""
        self.cancel("connect " + device.address)
        self.cancel("resolve " + device.address)
        self.cancel("disconnect " + device.address)
        if device.pending_connect is not None:
            self.refused(device, "Software caused connection abort")
        if not device.connected():
            if reply:
                reply()
            return
        changes = {"Connected": dbus.Boolean(False)}
        if device.props[DEVICE]["ServicesResolved"]:
            changes["ServicesResolved"] = dbus.Boolean(False)
        deferred = reply is not None and not self.signal_first()
        if deferred:
            device.props[DEVICE].update(changes)
            reply()
        device.update(DEVICE, defer=deferred, **changes)
        if reply is not None and not deferred:
            reply()
        for o in device.gatt:
            if isinstance(o, Characteristic):
                o.drop(CHARACTERISTIC, "MTU")
        if self.args.cache == "no":
            self.remove_gatt(device)
        self.restart_expiry(device)
        if self.discovering_clients:
            self.every("advertising", ADVERTISING_PERIOD_MS, self.advertisement)

    def restart_expiry(self, device):
        if device.temporary:
            self.after("expire " + device.address, self.args.temporary_ms, lambda: self.expire(device))

    def write(self, characteristic, value, write_type):
        device = characteristic.device
        if not device.connected():
            raise bluez_error("Failed", "Not connected")
        if self.modes["write"] == "fail":
            raise bluez_error("Failed", "Operation failed with ATT error: 0x0e")
        flag = {"command": "write-without-response", "request": "write"}.get(write_type)
        if flag is None:
            flag = "write" if "write" in characteristic.flags else "write-without-response"
        if flag not in characteristic.flags:
            raise bluez_error("NotSupported", "Operation is not supported")
        if len(value) > self.mtu - 3:
            raise bluez_error("InvalidValueLength", "Invalid Length")
        self.writes.append({"type": write_type, "size": len(value)})
        if self.disconnect_on_write > 0:
            self.disconnect_on_write -= 1
            if self.disconnect_on_write == 0:
                # The request is lost with the link.
                def drop():
                    self.drop_connection(device)
                    return False

                GLib.idle_add(drop)
                return
        if characteristic.uuid == REQUESTS:
            self.drive_socket.send(value)

    def from_drive(self, fd, condition):
        if condition & (GLib.IO_HUP | GLib.IO_ERR):
            quit_now("the drive simulator went away")
            return False
        value = self.drive_socket.recv(512)
        device = self.drive_device()
        if device is not None and device.answers is not None and device.connected():
            device.answers.notify(value)
        return True

    # ---- commands ----

    def command(self, line):
        words = line.split()
        if not words:
            return None
        verb, rest = words[0], words[1:]
        if verb == "state":
            return json.dumps(self.state())
        if verb == "get" and len(rest) == 1:
            value = self.state()
            for key in rest[0].split("."):
                if not isinstance(value, dict) or key not in value:
                    return "error: no such state: " + rest[0]
                value = value[key]
            return json.dumps(value)
        if verb == "quit":
            quit_now(None)
            return "ok"
        if verb == "drive":
            self.drive.stdin.write(" ".join(rest) + "\n")
            self.drive.stdin.flush()
            return self.drive.stdout.readline().strip() or "error: no answer from the drive simulator"
        device = self.drive_device()
        if verb == "disconnect" and not rest:
            if device is not None:
                self.drop_connection(device)
            return "ok"
        if verb == "disconnect-on-write" and len(rest) == 1 and rest[0].isdigit():
            self.disconnect_on_write = int(rest[0])
            return "ok"
        if verb == "mtu" and len(rest) == 1 and rest[0].isdigit():
            self.mtu = int(rest[0])
            return "ok"
        if verb == "adapter" and rest in (["on"], ["off"], ["none"]):
            self.set_adapter(rest[0])
            return "ok"
        if verb == "wrong-type" and len(rest) == 3 and rest[1] in DBUS_TYPES:
            self.wrong_types[rest[0]] = typed_value(rest[1], rest[2])
            for o in list(self.objects.values()):
                for interface, props in o.props.items():
                    if rest[0] in props:
                        o.update(interface, **{rest[0]: props[rest[0]]})
            return "ok"
        if verb == "flood" and 1 <= len(rest) <= 2 and all(w.isdigit() for w in rest):
            self.flood_rate = int(rest[0])
            self.flood_devices = [None] * (int(rest[1]) if len(rest) == 2 else 1)
            self.cancel("flood")
            if self.flood_rate and self.discovering():
                self.start_flood()
            return "ok"
        choices = {"device": ("known", "discoverable", "hidden"), "connect": ("ok", "refuse", "unresolved", "hang"),
                   "services": ("ok", "missing", "fail"), "notify": ("ok", "refuse"), "write": ("ok", "fail"),
                   "managed-objects": ("ok", "wrong", "never"), "discovery": ("ok", "refuse")}
        if verb in choices and len(rest) == 1 and rest[0] in choices[verb]:
            self.modes[verb] = rest[0]
            if verb == "device" and rest[0] == "known":
                self.add_device()
            return "ok"
        return "error: unknown command: " + line.strip()

    def state(self):
        device = self.drive_device()
        props = device.props[DEVICE] if device else {}
        answers = device.answers if device else None
        return {
            "adapter": "none" if self.adapter is None else ("on" if self.powered() else "off"),
            "discovering": self.discovering(),
            "filters": list(self.filters.values()),
            "device_object": device is not None,
            "devices": len(self.devices),
            "connected": bool(props.get("Connected", False)),
            "connecting": bool(device and device.pending_connect is not None),
            "services_resolved": bool(props.get("ServicesResolved", False)),
            "gatt_objects": len(device.gatt) if device else 0,
            "notifying": bool(answers and answers.props[CHARACTERISTIC]["Notifying"]),
            "notify_sessions": len(answers.notify_clients) if answers else 0,
            "writes": self.writes,
            "counts": self.counts,
        }


main_loop = None
exit_reason = None


def quit_now(reason):
    global exit_reason
    exit_reason = reason
    if main_loop is not None:
        main_loop.quit()


def die_with_parent():
    # Linux: the simulator ends with this process, however it ends.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def main():
    global main_loop
    parser = argparse.ArgumentParser(description="BlueZ stand-in for tests")
    parser.add_argument("--drive-sim", required=True)
    parser.add_argument("--bus", default=os.environ.get("DBUS_SYSTEM_BUS_ADDRESS"))
    parser.add_argument("--address", default="01:23:45:67:89:AB")
    parser.add_argument("--name", default="tarvel drive")
    parser.add_argument("--mtu", type=int, default=23)
    parser.add_argument("--adapter", choices=("on", "off", "none"), default="on")
    parser.add_argument("--device", choices=("known", "discoverable", "hidden"), default="known")
    parser.add_argument("--appear-ms", type=int, default=100)
    parser.add_argument("--order", choices=("reply-first", "signal-first"), default="reply-first")
    parser.add_argument("--cache", choices=("always", "no"), default="always")
    parser.add_argument("--mtu-property", choices=("connected", "none"), default="connected")
    parser.add_argument("--temporary-ms", type=int, default=30000)
    parser.add_argument("--connect-ms", type=int, default=30)
    parser.add_argument("--resolve-ms", type=int, default=30)
    parser.add_argument("--disconnect-ms", type=int, default=20)
    parser.add_argument("--refuse-ms", type=int, default=30)
    parser.add_argument("--slow", action="store_true")
    parser.add_argument("--managed-objects", choices=("ok", "wrong", "never"), default="ok")
    parser.add_argument("--wrong-type", action="append", default=[], metavar="NAME:SIG:VALUE")
    args = parser.parse_args()
    if not args.bus:
        sys.exit("bluez_standin: no bus address (--bus or DBUS_SYSTEM_BUS_ADDRESS)")
    if args.slow:
        for key, value in SLOW.items():
            setattr(args, key, value)

    signal.signal(signal.SIGTERM, lambda *_: quit_now("terminated"))
    workdir = tempfile.mkdtemp(prefix="tarvel-bluez-")
    socket_path = os.path.join(workdir, "gatt")
    drive = subprocess.Popen([args.drive_sim, "--gatt-socket", socket_path, "--commands"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                             preexec_fn=die_with_parent)
    try:
        if drive.stdout.readline().strip() != socket_path:
            sys.exit("bluez_standin: the drive simulator did not start")
        drive_socket = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        drive_socket.connect(socket_path)

        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        bus = dbus.bus.BusConnection(args.bus)
        standin = StandIn(bus, args, drive_socket, drive)
        name = dbus.service.BusName("org.bluez", bus, do_not_queue=True)  # noqa: F841 (kept while running)
        GLib.io_add_watch(drive_socket.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, standin.from_drive)

        pending = bytearray()

        def from_stdin(fd, condition):
            data = os.read(fd, 4096)
            if not data:
                quit_now(None)
                return False
            pending.extend(data)
            while b"\n" in pending:
                line, _, rest = bytes(pending).partition(b"\n")
                pending[:] = rest
                answer = standin.command(line.decode())
                if answer is not None:
                    print(answer, flush=True)
            return True

        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, from_stdin)
        print("ready", flush=True)
        main_loop = GLib.MainLoop()
        main_loop.run()
    finally:
        drive.terminate()
        try:
            drive.wait(5)
        except subprocess.TimeoutExpired:
            drive.kill()
            drive.wait()
        for path in (socket_path, workdir):
            try:
                os.rmdir(path) if path == workdir else os.unlink(path)
            except OSError:
                pass
    if exit_reason not in (None, "terminated"):
        sys.exit("bluez_standin: " + exit_reason)


if __name__ == "__main__":
    main()
