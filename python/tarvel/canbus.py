"""A python-can interface for the simulator's virtual CAN bus.

The bus (sim/canbus/README.md of the source tree): a hub on UDP
127.0.0.1:PORT (``tarvel-drive-sim --can-hub PORT``) forwards every frame
datagram it gets to every other participant it has heard from. This module
makes a participant of it that python-can programs use like any other bus::

    import can
    with can.Bus(interface="tarvel", channel="127.0.0.1:PORT") as bus:
        bus.send(Message(arbitration_id=0x601, data=[0x40, 0x41, 0x60, 0, 0, 0, 0, 0],
                             is_extended_id=False))
        print(bus.recv(1.0))

The interface name "tarvel" is registered through python-can's
``can.interface`` entry point when the package is installed, so
``python3 -m can.logger -i tarvel -c 127.0.0.1:PORT`` and stacks built on
python-can reach it too. Without a channel it takes the hub that
TARVEL_SIM_CAN_HUB names, as the simulated vendor libraries do.
"""
from __future__ import annotations

import collections
import ipaddress
import os
import select
import socket
import struct
import threading
import time
from typing import Any, Deque, List, Optional, Tuple

from can.bus import BusABC
from can.exceptions import CanInitializationError, CanInterfaceNotImplementedError, CanOperationError
from can.message import Message
from can.typechecking import AutoDetectedConfig, CanFilters

#: The interface name under python-can.
INTERFACE = "tarvel"
#: The environment variable that names the hub when no channel is given.
HUB_VARIABLE = "TARVEL_SIM_CAN_HUB"

DATAGRAM_BYTES = 16
_EXTENDED_FLAG = 0x80000000
_REMOTE_FLAG = 0x01
_MAX_STANDARD_ID = 0x7FF
_MAX_EXTENDED_ID = 0x1FFFFFFF
_HEADER = struct.Struct("<IBBH")  # identifier, length, flags, zero


def parse_channel(channel: object) -> Tuple[str, int]:
    """("127.0.0.1", PORT) of a channel "127.0.0.1:PORT"; ValueError otherwise.
    The bus never leaves the machine, so only 127.0.0.0/8 is taken."""
    if not isinstance(channel, str):
        raise ValueError(f"the channel of the tarvel bus is a text '127.0.0.1:PORT', got {channel!r}")
    host, sep, port_text = channel.strip().rpartition(":")
    try:
        address = ipaddress.IPv4Address(host)
        port = int(port_text, 10)
    except ValueError:
        raise ValueError(f"the channel of the tarvel bus is '127.0.0.1:PORT', got {channel!r}") from None
    if not sep or not address.is_loopback or not 1 <= port <= 65535:
        raise ValueError(f"the channel of the tarvel bus is '127.0.0.1:PORT' (127.0.0.0/8, port 1 .. 65535), "
                         f"got {channel!r}")
    return str(address), port


def encode(msg: Message) -> bytes:
    """The 16-byte datagram of a message; ValueError for what the bus cannot carry."""
    if msg.is_fd or msg.is_error_frame:
        raise ValueError("the tarvel bus carries classic CAN data and remote frames only")
    limit = _MAX_EXTENDED_ID if msg.is_extended_id else _MAX_STANDARD_ID
    if not 0 <= msg.arbitration_id <= limit:
        raise ValueError(f"identifier 0x{msg.arbitration_id:X} does not fit "
                         f"{'29' if msg.is_extended_id else '11'} bits")
    if msg.is_remote_frame:
        length, data, flags = msg.dlc, b"", _REMOTE_FLAG
    else:
        data = bytes(msg.data or b"")
        length, flags = len(data), 0
    if not 0 <= length <= 8:
        raise ValueError(f"a frame carries 0 .. 8 data bytes, got {length}")
    identifier = msg.arbitration_id | (_EXTENDED_FLAG if msg.is_extended_id else 0)
    return _HEADER.pack(identifier, length, flags, 0) + data.ljust(8, b"\0")


def decode(datagram: bytes, timestamp: float, channel: Optional[str]) -> Optional[Message]:
    """The message of a frame datagram; None unless it is well-formed."""
    if len(datagram) != DATAGRAM_BYTES:
        return None
    identifier, length, flags, zero = _HEADER.unpack_from(datagram)
    extended = bool(identifier & _EXTENDED_FLAG)
    arbitration_id = identifier & ~_EXTENDED_FLAG
    remote = bool(flags & _REMOTE_FLAG)
    payload = datagram[8:]
    if (zero or flags & ~_REMOTE_FLAG or length > 8
            or arbitration_id > (_MAX_EXTENDED_ID if extended else _MAX_STANDARD_ID)
            or any(payload[0 if remote else length:])):
        return None
    return Message(timestamp=timestamp, arbitration_id=arbitration_id, is_extended_id=extended,
                       is_remote_frame=remote, dlc=length, data=None if remote else payload[:length],
                       channel=channel, is_rx=True)


class TarvelBus(BusABC):
    """A participant of the virtual CAN bus whose hub is at ``channel``
    ("127.0.0.1:PORT"; default: the address TARVEL_SIM_CAN_HUB names).

    :param receive_own_messages: also receive the frames this bus sends.
    :param announce_interval: seconds between the announcements that keep
        this participant known to the hub while it only listens.

    Other keyword arguments of python-can (``bitrate``, ...) are accepted and
    have no effect: the virtual bus has no bit rate.
    """

    def __init__(self, channel: Any = None, can_filters: Optional[CanFilters] = None,
                 receive_own_messages: bool = False, announce_interval: float = 1.0,
                 **kwargs: object) -> None:
        if channel is None:
            channel = os.environ.get(HUB_VARIABLE)
            if not channel:
                raise CanInitializationError(
                    f"no channel given and {HUB_VARIABLE} names no hub (give channel='127.0.0.1:PORT')")
        if kwargs.get("fd"):
            raise CanInterfaceNotImplementedError("the tarvel bus has no CAN FD")
        self._hub = parse_channel(channel)
        if not announce_interval > 0:
            raise ValueError(f"announce_interval must be above 0 s, got {announce_interval!r}")
        self.channel = f"{self._hub[0]}:{self._hub[1]}"
        self.channel_info = f"tarvel virtual CAN bus, hub {self.channel}"
        self.receive_own_messages = receive_own_messages
        self._announce_interval = announce_interval
        self._own: Deque[Message] = collections.deque()
        self._open = False
        self._lock = threading.Lock()
        try:
            self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        except OSError as e:
            raise CanInitializationError(f"cannot open a UDP socket: {e}") from e
        try:
            self._socket.bind(("127.0.0.1", 0))
            # Connected: the system passes on datagrams from the hub only.
            self._socket.connect(self._hub)
            self._socket.setblocking(False)
            self._announce()
        except OSError as e:
            self._socket.close()
            raise CanInitializationError(f"cannot join the hub at {self.channel}: {e}") from e
        self._open = True
        super().__init__(channel=channel, can_filters=can_filters, **kwargs)

    # ---- python-can's interface --------------------------------------------

    def send(self, msg: Message, timeout: Optional[float] = None) -> None:
        """Puts one frame on the bus (at once: the hub takes datagrams as they come)."""
        self._check_open()
        try:
            datagram = encode(msg)
        except ValueError as e:
            raise CanOperationError(str(e)) from e
        try:
            self._socket.send(datagram)
        except OSError as e:
            raise CanOperationError(f"sending to the hub at {self.channel} failed: {e}") from e
        if self.receive_own_messages:
            self._own.append(Message(timestamp=time.time(), arbitration_id=msg.arbitration_id,
                                         is_extended_id=msg.is_extended_id, is_remote_frame=msg.is_remote_frame,
                                         dlc=msg.dlc, data=msg.data, channel=self.channel, is_rx=False))

    def _recv_internal(self, timeout: Optional[float]) -> Tuple[Optional[Message], bool]:
        self._check_open()
        if self._own:
            return self._own.popleft(), False
        now = time.monotonic()
        if now >= self._next_announce:
            self._announce()
        # Wake up for the next announcement at the latest; recv() calls again.
        wait = self._next_announce - now
        if timeout is not None:
            wait = min(wait, max(timeout, 0.0))
        try:
            ready, _, _ = select.select([self._socket], [], [], wait)
        except (OSError, ValueError) as e:
            self._check_open()
            raise CanOperationError(f"waiting for the hub at {self.channel} failed: {e}") from e
        if not ready:
            return None, False
        try:
            datagram = self._socket.recv(64)
        except BlockingIOError:
            return None, False
        except ConnectionRefusedError:
            # No hub on that port (yet): the announcements go on.
            return None, False
        except OSError as e:
            raise CanOperationError(f"receiving from the hub at {self.channel} failed: {e}") from e
        return decode(datagram, time.time(), self.channel), False

    def shutdown(self) -> None:
        """Leaves the bus and closes the socket; a second call does nothing."""
        with self._lock:
            if not self._open:
                return
            self._open = False
        super().shutdown()
        self._socket.close()

    def fileno(self) -> int:
        return self._socket.fileno()

    @staticmethod
    def _detect_available_configs() -> List[AutoDetectedConfig]:
        """The hub TARVEL_SIM_CAN_HUB names, if it names one."""
        channel = os.environ.get(HUB_VARIABLE, "")
        try:
            host, port = parse_channel(channel)
        except ValueError:
            return []
        return [{"interface": INTERFACE, "channel": f"{host}:{port}"}]

    # ---- the hub ----------------------------------------------------------------

    def _announce(self) -> None:
        """An empty datagram: the hub takes this socket on as a participant."""
        self._next_announce = time.monotonic() + self._announce_interval
        try:
            self._socket.send(b"")
        except (BlockingIOError, ConnectionRefusedError):
            pass

    def _check_open(self) -> None:
        if not self._open:
            raise CanOperationError("the tarvel bus is shut down")
