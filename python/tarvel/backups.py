"""A drive's parameters saved into a DCF and loaded back: what a
commissioning engineer does when a drive is swapped.

- backup: every readable entry of the drive's description, in file order,
  into a DCF with its ParameterValue;
- restore: every writable entry of a DCF that has a ParameterValue, in file
  order, each read back and compared;
- diff: the same comparison without writing.

An entry that fails is named with its error in words and the run goes on; a
closed link ends it. Restore never writes the controlword (it commands the
drive rather than setting it up) and refuses a drive in OPERATION ENABLED,
or one whose statusword does not come, so that a restore cannot set an axis
moving. Ctrl-C stops a restore between
entries with :class:`RestoreInterrupted`, which says what was written.
"""
from __future__ import annotations

import dataclasses
import os
import struct
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional, Protocol, Union

from . import cia402
from .dcf import why_not_writable, write_dcf
from .description import Description, Entry, read_description
from .eds_types import MAX_NODE_ID, MIN_NODE_ID, Value
from .errors import LinkClosedError, SdoAbortError, TarvelError

_CONTROLWORD = 0x604000
# The aborts of a drive that lacks an object, or its sub-index.
_NO_SUCH_OBJECT = (0x06020000, 0x06090011)

#: Called after each entry: (entries done, entries in all, the entry).
Progress = Callable[[int, int, Entry], None]
PathLike = Union[str, "os.PathLike[str]"]


class DriveEntries(Protocol):
    """What a run needs of a drive (a :class:`~tarvel.link.Drive`)."""

    node: int

    @property
    def description(self) -> Description: ...

    @property
    def statusword(self) -> int: ...

    def _read_entry(self, entry: Entry) -> Value: ...

    def _write_entry(self, entry: Entry, value: Value) -> None: ...


def in_words(error: BaseException) -> str:
    """An error as the tool shows it: an abort with its CiA 301 meaning."""
    if isinstance(error, SdoAbortError) and error.meaning:
        return f"{error}: {error.meaning}"
    return str(error)


def _shown(value: Value) -> str:
    if isinstance(value, bytes):
        return value.hex(" ").upper() or "no bytes"
    if isinstance(value, bool) or not isinstance(value, int):
        return repr(value)
    return f"{value} (0x{value & 0xFFFFFFFFFFFFFFFF:X})" if value > 9 or value < 0 else str(value)


@dataclass(frozen=True)
class Failure:
    """An entry that was not read or written, and why."""

    entry: Entry
    error: str

    def __str__(self) -> str:
        return f"{self.entry}: {self.error}"


@dataclass(frozen=True)
class Difference:
    """An entry whose value on the drive is not the file's."""

    entry: Entry
    file: Value
    drive: Value

    def __str__(self) -> str:
        return f"{self.entry}: the file has {_shown(self.file)}, the drive {_shown(self.drive)}"


@dataclass
class Report:
    """What a backup, restore or diff did. ``done`` holds the entries read
    (backup), written (restore) or compared (diff)."""

    action: str
    path: str
    done: list[Entry] = field(default_factory=list)
    differences: list[Difference] = field(default_factory=list)
    failures: list[Failure] = field(default_factory=list)
    skipped: list[Failure] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        """No entry failed and none differs."""
        return not self.failures and not self.differences

    def __str__(self) -> str:
        verb = {"backup": "read", "restore": "written", "diff": "compared"}[self.action]
        lines = [f"{self.action} {self.path}: {len(self.done)} objects {verb}, {len(self.differences)} differ, "
                 f"{len(self.failures)} failed, {len(self.skipped)} passed over"]
        lines += [f"  differs: {d}" for d in self.differences]
        lines += [f"  failed: {f}" for f in self.failures]
        lines += [f"  passed over: {s}" for s in self.skipped]
        return "\n".join(lines)


class RestoreInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped a restore between entries. ``.report`` holds what was
    written; ``.pending`` the entry whose write was under way, if any (it
    may have reached the drive). It is a KeyboardInterrupt; left uncaught it
    ends Python with status 1 and its message (CPython ends with the status
    of SIGINT for KeyboardInterrupt itself only)."""

    def __init__(self, report: Report, pending: Optional[Entry]) -> None:
        written = ", ".join(str(e) for e in report.done) or "nothing"
        text = f"restore of {report.path} stopped by Ctrl-C; written: {written}"
        if pending is not None:
            text += f"; {pending} may have been written (stopped during its write)"
        super().__init__(text)
        self.report = report
        self.pending = pending


def _same(entry: Entry, a: Value, b: Value) -> bool:
    if entry.data_type.kind == "real" and isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return struct.pack("<f", a) == struct.pack("<f", b)
    return a == b


def _moved_by_the_library(entry: Entry, report: Report) -> bool:
    if entry.data_type.transfer == "none":
        report.skipped.append(Failure(entry, f"{entry.data_type.name}: no call of the library moves it"))
        return False
    return True


def backup(drive: DriveEntries, path: PathLike, progress: Optional[Progress] = None) -> Report:
    """Reads every readable entry of the drive's description into the DCF
    ``path`` (written whole or not at all; when no entry could be read, not
    at all, with a TarvelError)."""
    d = drive.description
    report = Report("backup", os.fspath(path))
    values: dict[int, Value] = {}
    readable = [e for e in d.entries if e.readable]
    for n, entry in enumerate(readable, start=1):
        if _moved_by_the_library(entry, report):
            try:
                value = drive._read_entry(entry)
            except LinkClosedError:
                raise
            except TarvelError as e:
                report.failures.append(Failure(entry, in_words(e)))
            else:
                why = why_not_writable(value) if isinstance(value, str) else ""
                if why:
                    report.failures.append(Failure(entry, f"its value {value!r} cannot stand in a DCF: {why}"))
                else:
                    values[entry.od] = value
                    report.done.append(entry)
        if progress:
            progress(n, len(readable), entry)
    if not report.done:
        # A backup without a single value (a drive that does not answer) must
        # not take the place of one that has them.
        raise TarvelError(f"backup of {report.path}: no object was read; nothing was written"
                          + (f" (first failure: {report.failures[0]})" if report.failures else ""))
    node = drive.node if MIN_NODE_ID <= drive.node <= MAX_NODE_ID else None
    named = [(k, Path(path).name if k.lower() == "filename" else v) for k, v in d.file_info]
    _write_whole(Path(path), write_dcf(dataclasses.replace(d, file_info=named), values, node))
    return report


def _write_whole(path: Path, text: str) -> None:
    """Writes beside the file, then puts the new one in its place."""
    fd, temporary = tempfile.mkstemp(prefix=path.name + ".", suffix=".tmp", dir=path.parent)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _values(drive: DriveEntries, path: PathLike, report: Report) -> tuple[Description, list[tuple[Entry, Value]]]:
    """The file's entries that have a value for this drive, in file order."""
    d = read_description(path)
    found = []
    for entry in d.entries:
        if entry.parameter_value is None:
            continue
        value = entry.parameter_value.at_node(drive.node)
        if value is None:
            report.skipped.append(Failure(entry, f"its ParameterValue {entry.parameter_value.text!r} is not a value "
                                                 f"of {entry.data_type.name} the library can move"))
        elif _moved_by_the_library(entry, report):
            found.append((entry, value))
    return d, found


def restore(drive: DriveEntries, path: PathLike, progress: Optional[Progress] = None) -> Report:
    """Writes every writable entry of the DCF ``path`` that has a
    ParameterValue, reads each back and reports what differs."""
    report = Report("restore", os.fspath(path))
    d, found = _values(drive, path, report)
    # The drive's state, whether or not the file lists the statusword (a DCF
    # written by hand may hold only the parameters to set).
    try:
        state = cia402.state_of(drive.statusword)
    except LinkClosedError:
        raise
    except TarvelError as e:
        # A drive without a statusword has nothing to move; one whose
        # statusword did not come (a timeout, a busy bus) may be enabled.
        if not (isinstance(e, SdoAbortError) and e.code in _NO_SUCH_OBJECT):
            raise TarvelError(f"restore of {report.path}: the drive's state is not known (its statusword: "
                              f"{in_words(e)}); nothing was written") from e
        state = ""
    if state == cia402.OPERATION_ENABLED:
        raise TarvelError(f"restore of {report.path}: the drive is in OPERATION ENABLED; restore writes the "
                          "parameters of a drive at rest: disable it first")
    todo = [(e, v) for e, v in found if e.writable]
    pending: Optional[Entry] = None
    try:
        for n, (entry, value) in enumerate(todo, start=1):
            if entry.od == _CONTROLWORD:
                report.skipped.append(Failure(entry, "the controlword commands the drive: restore does not write it"))
            else:
                pending = entry
                try:
                    drive._write_entry(entry, value)
                except LinkClosedError:
                    raise
                except TarvelError as e:
                    pending = None
                    report.failures.append(Failure(entry, in_words(e)))
                else:
                    pending = None
                    report.done.append(entry)
                    if entry.readable:
                        _compare(drive, entry, value, report, "written, but reading it back failed: ")
            if progress:
                progress(n, len(todo), entry)
    except KeyboardInterrupt:
        raise RestoreInterrupted(report, pending) from None
    return report


def diff(drive: DriveEntries, path: PathLike, progress: Optional[Progress] = None) -> Report:
    """Compares every readable entry of the DCF ``path`` that has a
    ParameterValue with the drive, writing nothing."""
    report = Report("diff", os.fspath(path))
    _, found = _values(drive, path, report)
    todo = [(e, v) for e, v in found if e.readable]
    for n, (entry, value) in enumerate(todo, start=1):
        if _compare(drive, entry, value, report, ""):
            report.done.append(entry)
        if progress:
            progress(n, len(todo), entry)
    return report


def _compare(drive: DriveEntries, entry: Entry, value: Value, report: Report, failed: str) -> bool:
    try:
        held = drive._read_entry(entry)
    except LinkClosedError:
        raise
    except TarvelError as e:
        report.failures.append(Failure(entry, failed + in_words(e)))
        return False
    if not _same(entry, value, held):
        report.differences.append(Difference(entry, value, held))
    return True
