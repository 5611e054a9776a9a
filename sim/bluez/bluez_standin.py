#!/usr/bin/python3
"""A stand-in for BlueZ (bluetoothd) on a private D-Bus bus, for tests.

It owns the name org.bluez and serves the objects a Bluetooth LE central
uses: an ObjectManager at /, the adapter /org/bluez/hci0 (Adapter1), the
drive as the device /org/bluez/hci0/dev_XX_XX_XX_XX_XX_XX (Device1) and, while
connected and resolved, its GATT services and characteristics (GattService1,
GattCharacteristic1). The drive behind it is tarvel-drive-sim, started here
with its --gatt-socket transport: values written to 0000abf2-... go to the
drive, each packet the drive sends is notified on 0000abf1-... as a
PropertiesChanged of Value, so the drive's dictionary, faults and split
answers are those of every other link.

Usage:
  bluez_standin.py --drive-sim PATH [--bus ADDRESS] [--address AA:BB:..]
                   [--name NAME] [--mtu N] [--adapter on|off|none]
                   [--device known|discoverable|hidden] [--appear-ms N]

--bus defaults to DBUS_SYSTEM_BUS_ADDRESS. "ready" on standard output once
org.bluez is owned. Then one command per line on standard input, each
answered with one line ("ok", "error: ...", or the JSON text of "state"):

  adapter on|off|none      power the adapter on or off, or take it away
  device known|discoverable|hidden
                           known: the device object exists; discoverable: it
                           appears --appear-ms after discovery starts; hidden:
                           never seen
  connect ok|refuse|unresolved
                           refuse: Connect fails; unresolved: it connects but
                           the services are never resolved
  services ok|missing      missing: the drive's service is not offered
  notify ok|refuse         refuse: StartNotify fails
  write ok|fail            fail: every WriteValue fails
  mtu N                    the MTU of the characteristics (from the next connection)
  disconnect               the drive drops the connection now
  disconnect-on-write N    the Nth write from now drops the connection instead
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
CONNECT_DELAY_MS = 30
RESOLVE_DELAY_MS = 30


def bluez_error(name, message):
    return dbus.DBusException(message, name="org.bluez.Error." + name)


def byte_array(data):
    return dbus.Array([dbus.Byte(b) for b in data], signature="y")


class PropertyObject(dbus.service.Object):
    """An object with properties per interface and PropertiesChanged."""

    def __init__(self, standin, path):
        super().__init__(standin.bus, path)
        self.standin = standin
        self.path = path
        standin.objects[path] = self
        standin.InterfacesAdded(dbus.ObjectPath(path), self.all_props())

    def all_props(self):
        return dbus.Dictionary({i: dbus.Dictionary(p, signature="sv") for i, p in self.props.items()},
                               signature="sa{sv}")

    def remove(self):
        self.standin.objects.pop(self.path, None)
        self.standin.InterfacesRemoved(dbus.ObjectPath(self.path), dbus.Array(list(self.props), signature="s"))
        self.remove_from_connection()

    def update(self, interface, **changes):
        self.props[interface].update(changes)
        self.PropertiesChanged(interface, dbus.Dictionary(changes, signature="sv"), dbus.Array([], signature="s"))

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        try:
            return self.props[interface][name]
        except KeyError:
            raise dbus.DBusException("No such property " + name, name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props.get(interface, {}), signature="sv")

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
        if self.standin.device and self.standin.device.path == path:
            self.standin.drop_connection()
            self.standin.remove_device()
            return
        raise bluez_error("DoesNotExist", "Does Not Exist")

    @dbus.service.method(ADAPTER, in_signature="", out_signature="as")
    def GetDiscoveryFilters(self):
        return ["UUIDs", "RSSI", "Pathloss", "Transport", "DuplicateData", "Discoverable", "Pattern"]


class Device(PropertyObject):
    def __init__(self, standin):
        a = standin.args
        self.props = {DEVICE: {
            "Address": dbus.String(a.address),
            "AddressType": dbus.String("public"),
            "Name": dbus.String(a.name),
            "Alias": dbus.String(a.name),
            "Paired": dbus.Boolean(False),
            "Trusted": dbus.Boolean(False),
            "Blocked": dbus.Boolean(False),
            "LegacyPairing": dbus.Boolean(False),
            "RSSI": dbus.Int16(-60),
            "Connected": dbus.Boolean(False),
            "UUIDs": dbus.Array([DRIVE_SERVICE], signature="s"),
            "ManufacturerData": dbus.Dictionary({dbus.UInt16(0xFFFF): byte_array(b"tv")}, signature="qv"),
            "Adapter": dbus.ObjectPath("/org/bluez/hci0"),
            "ServicesResolved": dbus.Boolean(False),
        }}
        super().__init__(standin, "/org/bluez/hci0/dev_" + a.address.replace(":", "_"))

    @dbus.service.method(DEVICE, in_signature="", async_callbacks=("reply", "error"))
    def Connect(self, reply, error):
        self.standin.connect(reply, error)

    @dbus.service.method(DEVICE, in_signature="")
    def Disconnect(self):
        if not self.props[DEVICE]["Connected"]:
            raise bluez_error("NotConnected", "Not Connected")
        self.standin.counts["disconnects"] += 1
        self.standin.drop_connection()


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
    def __init__(self, standin, service, handle, uuid, flags, value=b""):
        self.uuid = uuid
        self.flags = flags
        self.props = {CHARACTERISTIC: {
            "UUID": dbus.String(uuid),
            "Service": dbus.ObjectPath(service.path),
            "Value": byte_array(value),
            "Flags": dbus.Array(flags, signature="s"),
            "MTU": dbus.UInt16(standin.mtu),
        }}
        if "notify" in flags or "indicate" in flags:
            self.props[CHARACTERISTIC]["Notifying"] = dbus.Boolean(False)
        super().__init__(standin, "%s/char%04x" % (service.path, handle))
        self.notify_clients = set()

    @dbus.service.method(CHARACTERISTIC, in_signature="a{sv}", out_signature="ay", byte_arrays=True)
    def ReadValue(self, options):
        if not self.standin.connected():
            raise bluez_error("Failed", "Not connected")
        if "read" not in self.flags:
            raise bluez_error("NotPermitted", "Read not permitted")
        return self.props[CHARACTERISTIC]["Value"]

    @dbus.service.method(CHARACTERISTIC, in_signature="aya{sv}", byte_arrays=True)
    def WriteValue(self, value, options):
        self.standin.write(self, bytes(value), str(options.get("type", "")))

    @dbus.service.method(CHARACTERISTIC, in_signature="", sender_keyword="sender")
    def StartNotify(self, sender=None):
        if not self.standin.connected():
            raise bluez_error("NotConnected", "Not Connected")
        if "notify" not in self.flags and "indicate" not in self.flags:
            raise bluez_error("NotSupported", "Operation is not supported")
        if self.standin.modes["notify"] == "refuse":
            raise bluez_error("NotPermitted", "Notify not permitted")
        if sender in self.notify_clients:
            raise bluez_error("InProgress", "In Progress")
        self.notify_clients.add(sender)
        self.standin.watch_client(sender)
        self.update(CHARACTERISTIC, Notifying=dbus.Boolean(True))

    @dbus.service.method(CHARACTERISTIC, in_signature="", sender_keyword="sender")
    def StopNotify(self, sender=None):
        if sender not in self.notify_clients:
            raise bluez_error("Failed", "No notify session started")
        self.notify_clients.discard(sender)
        if not self.notify_clients:
            self.update(CHARACTERISTIC, Notifying=dbus.Boolean(False))

    def drop_client(self, client):
        if client in self.notify_clients:
            self.notify_clients.discard(client)
            if not self.notify_clients:
                self.update(CHARACTERISTIC, Notifying=dbus.Boolean(False))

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
        self.device = None
        self.gatt = []
        self.answers = None
        self.mtu = args.mtu
        self.modes = {"device": args.device, "connect": "ok", "services": "ok", "notify": "ok", "write": "ok"}
        self.disconnect_on_write = 0
        self.writes = []
        self.counts = {"connects": 0, "disconnects": 0, "start_discovery": 0, "stop_discovery": 0}
        self.timers = {}
        self.pending_connect = None
        if args.adapter != "none":
            self.adapter = Adapter(self, args.adapter == "on")
        if args.device == "known" and self.adapter:
            self.add_device()

    # ---- ObjectManager ----

    @dbus.service.method(OBJECT_MANAGER, in_signature="", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return dbus.Dictionary({dbus.ObjectPath(p): o.all_props() for p, o in self.objects.items()},
                               signature="oa{sa{sv}}")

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
        for o in self.gatt:
            if isinstance(o, Characteristic):
                o.drop_client(client)

    # ---- adapter and discovery ----

    def powered(self):
        return self.adapter is not None and bool(self.adapter.props[ADAPTER]["Powered"])

    def set_adapter(self, mode):
        if mode == "none":
            self.drop_connection()
            self.end_discovery()
            self.remove_device()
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
            self.drop_connection()
            self.end_discovery()
        self.adapter.update(ADAPTER, Powered=dbus.Boolean(mode == "on"))

    def start_discovery(self, client):
        if not self.powered():
            raise bluez_error("NotReady", "Resource Not Ready")
        if client in self.discovering_clients:
            raise bluez_error("InProgress", "Operation already in progress")
        self.counts["start_discovery"] += 1
        self.discovering_clients.add(client)
        self.watch_client(client)
        if not self.adapter.props[ADAPTER]["Discovering"]:
            self.adapter.update(ADAPTER, Discovering=dbus.Boolean(True))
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
        if self.adapter and self.adapter.props[ADAPTER]["Discovering"]:
            self.adapter.update(ADAPTER, Discovering=dbus.Boolean(False))

    def advertise(self):
        """The drive's advertisements while discovery runs: the device object
        appears with the first one, later ones update its RSSI and data."""
        if self.modes["device"] == "hidden":
            return
        if self.device is None:
            self.add_device()
        self.every("advertising", ADVERTISING_PERIOD_MS, self.advertisement)

    def advertisement(self):
        if self.device is None or self.device.props[DEVICE]["Connected"]:
            return
        rssi = -61 if self.device.props[DEVICE]["RSSI"] == -60 else -60
        self.device.update(DEVICE, RSSI=dbus.Int16(rssi),
                           ManufacturerData=self.device.props[DEVICE]["ManufacturerData"])

    def add_device(self):
        if self.device is None and self.adapter is not None:
            self.device = Device(self)

    def remove_device(self):
        if self.device is not None:
            self.device.remove()
            self.device = None

    # ---- connection ----

    def connected(self):
        return self.device is not None and bool(self.device.props[DEVICE]["Connected"])

    def connect(self, reply, error):
        if not self.powered():
            return error(bluez_error("NotReady", "Resource Not Ready"))
        if self.connected():
            return error(bluez_error("AlreadyConnected", "Already Connected"))
        if self.pending_connect is not None:
            return error(bluez_error("InProgress", "In Progress"))
        self.counts["connects"] += 1
        if self.modes["connect"] == "refuse":
            return self.after("connect", CONNECT_DELAY_MS,
                              lambda: error(bluez_error("Failed", "le-connection-abort-by-local")))
        self.pending_connect = (reply, error)
        self.after("connect", CONNECT_DELAY_MS, self.connected_now)

    def connected_now(self):
        reply, _ = self.pending_connect
        self.pending_connect = None
        self.cancel("advertising")
        self.device.update(DEVICE, Connected=dbus.Boolean(True))
        reply()
        if self.modes["connect"] != "unresolved":
            self.after("resolve", RESOLVE_DELAY_MS, self.resolve)

    def resolve(self):
        device = self.device
        gap = Service(self, device, 0x0001, GAP_SERVICE)
        self.gatt = [gap, Characteristic(self, gap, 0x0002, DEVICE_NAME, ["read"], self.args.name.encode())]
        if self.modes["services"] == "ok":
            drive = Service(self, device, 0x000a, DRIVE_SERVICE)
            self.answers = Characteristic(self, drive, 0x000b, ANSWERS, ["notify"])
            requests = Characteristic(self, drive, 0x000d, REQUESTS, ["write-without-response"])
            self.gatt += [drive, self.answers, requests]
        device.update(DEVICE, ServicesResolved=dbus.Boolean(True))

    def drop_connection(self):
        """The link goes: properties first, then the GATT objects, as bluetoothd does."""
        self.cancel("connect")
        self.cancel("resolve")
        if self.pending_connect is not None:
            _, error = self.pending_connect
            self.pending_connect = None
            error(bluez_error("Failed", "Software caused connection abort"))
        if not self.connected():
            return
        self.device.update(DEVICE, Connected=dbus.Boolean(False))
        if self.device.props[DEVICE]["ServicesResolved"]:
            self.device.update(DEVICE, ServicesResolved=dbus.Boolean(False))
        for o in reversed(self.gatt):
            o.remove()
        self.gatt = []
        self.answers = None
        if self.discovering_clients:
            self.every("advertising", ADVERTISING_PERIOD_MS, self.advertisement)

    def write(self, characteristic, value, write_type):
        if not self.connected():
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
                    self.drop_connection()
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
        if self.answers is not None and self.connected():
            self.answers.notify(value)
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
        if verb == "disconnect" and not rest:
            self.drop_connection()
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
        choices = {"device": ("known", "discoverable", "hidden"), "connect": ("ok", "refuse", "unresolved"),
                   "services": ("ok", "missing"), "notify": ("ok", "refuse"), "write": ("ok", "fail")}
        if verb in choices and len(rest) == 1 and rest[0] in choices[verb]:
            self.modes[verb] = rest[0]
            if verb == "device" and rest[0] == "known":
                self.add_device()
            return "ok"
        return "error: unknown command: " + line.strip()

    def state(self):
        device = self.device.props[DEVICE] if self.device else {}
        return {
            "adapter": "none" if self.adapter is None else ("on" if self.powered() else "off"),
            "discovering": bool(self.adapter and self.adapter.props[ADAPTER]["Discovering"]),
            "filters": list(self.filters.values()),
            "device_object": self.device is not None,
            "connected": bool(device.get("Connected", False)),
            "services_resolved": bool(device.get("ServicesResolved", False)),
            "notifying": bool(self.answers and self.answers.props[CHARACTERISTIC]["Notifying"]),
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
    args = parser.parse_args()
    if not args.bus:
        sys.exit("bluez_standin: no bus address (--bus or DBUS_SYSTEM_BUS_ADDRESS)")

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
