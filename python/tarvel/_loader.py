"""Finding libtarvel and declaring the C signatures of its exports."""
from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path
from typing import Optional, Sequence, Union

PathLike = Union[str, "os.PathLike[str]"]

#: The name of the library file on this platform.
LIBRARY_NAME = "tarvel.dll" if sys.platform == "win32" else "libtarvel.so"
#: The names the system's loader is asked for last: on Linux also the
#: versioned name, all that the runtime package (libtarvel0) installs.
SYSTEM_NAMES = (LIBRARY_NAME,) if sys.platform == "win32" else (LIBRARY_NAME, "libtarvel.so.0")

_INT = ctypes.c_int
_TEXT = ctypes.c_char_p
# Results are taken as plain pointers: a c_char_p result would be copied
# into a Python str by ctypes and the pointer lost, so it could never be
# handed back to free_string.
_RESULT = ctypes.c_void_p

#: Every export that returns an envelope, with its argument types.
RESULT_EXPORTS: dict[str, Sequence[type]] = {
    "create_serial_port": (_TEXT, _INT),
    "create_pcan_port": (_TEXT, _TEXT),
    "create_cxcan_port": (_TEXT, _TEXT),
    "close_session": (),
    "list_ports": (_TEXT,),
    "read_int": (_INT, _INT, _TEXT),
    "write_int": (_INT, _INT, _TEXT, _INT),
    "read_string": (_INT, _INT),
    "write_string": (_INT, _INT, _TEXT),
    "read_encoder_ppr": (_INT,),
    "read_pos_actual": (_INT,),
    "read_speed_real": (_INT,),
    "read_torque": (_INT,),
    "drive_reboot": (_INT,),
    "read_torque_coefficient": (_INT,),
    "read_damping": (_INT,),
    "read_stiffness": (_INT,),
    "read_operation_mode_buffer": (_INT,),
    "read_statusword": (_INT,),
    "read_iq": (_INT,),
    "read_max_current": (_INT,),
    "set_operation_mode": (_INT, _INT),
    "set_controlword": (_INT, _INT),
    "set_target_position": (_INT, _INT),
    "set_position_p": (_INT, _INT),
    "set_speed_p": (_INT, _INT),
    "set_speed_i": (_INT, _INT),
    "set_stiffness": (_INT, _INT),
    "set_damping": (_INT, _INT),
    "set_cmd_q_max": (_INT, _INT),
    "set_max_torque": (_INT, _INT),
    "set_profile_speed": (_INT, _INT),
    "set_profile_acc": (_INT, _INT),
    "set_profile_dec": (_INT, _INT),
}

#: The exports that return no envelope.
PLAIN_EXPORTS: dict[str, tuple[Sequence[type], Optional[type]]] = {
    "free_string": ((ctypes.c_void_p,), None),
    "get_last_error_msg": ((ctypes.c_char_p, _INT), _INT),
    "clear_last_error": ((), None),
}


def _source_tree(here: Path) -> Optional[Path]:
    """The source tree of this package: the checkout it runs from
    (python/tarvel of the tree), or the one pip built it from (named in the
    file _built_from the build writes beside this module)."""
    tree = here.parent.parent
    if (tree / "python" / "tarvel").resolve() == here:
        return tree
    try:
        return Path(os.fsdecode((here / "_built_from").read_bytes()))
    except OSError:
        return None


def _install_dirs(here: Path) -> list[Path]:
    """Where ``cmake --install`` puts the library for this Python: the lib (on
    Windows bin) folder of the environment's prefix, and of the prefix the
    package itself is installed under (PREFIX/lib/pythonX.Y/site-packages)."""
    sub = "bin" if sys.platform == "win32" else "lib"
    prefixes = [Path(sys.prefix)]
    if len(here.parents) > 3 and here.parents[2].name == "lib":
        prefixes.append(here.parents[3])
    return [prefix / sub for prefix in prefixes]


def candidate_paths(path: Optional[PathLike] = None) -> list[Path]:
    """The library files to try, in the order the README's section "Python"
    gives: ``path`` or TARVEL_LIBRARY alone; else beside this package, the
    build of its source tree (:func:`_source_tree`), the install prefixes
    (:func:`_install_dirs`). :func:`load` then asks the system's loader."""
    def expand(p: PathLike) -> Path:
        p = Path(p)
        return p / LIBRARY_NAME if p.is_dir() else p

    if path is not None:
        return [expand(path)]
    env = os.environ.get("TARVEL_LIBRARY")
    if env:
        return [expand(env)]
    here = Path(__file__).resolve().parent
    out = [here / LIBRARY_NAME]
    tree = _source_tree(here)
    if tree is not None:
        out.append(tree / "build" / ("windows" if sys.platform == "win32" else "linux") / "src" / LIBRARY_NAME)
    for d in _install_dirs(here):
        if d / LIBRARY_NAME not in out:
            out.append(d / LIBRARY_NAME)
    return out


def load(path: Optional[PathLike] = None) -> ctypes.CDLL:
    """Loads libtarvel and declares the types of every export it has.

    Raises OSError naming the places searched when no library is found.
    """
    tried = candidate_paths(path)
    for candidate in tried:
        if candidate.is_file():
            lib = ctypes.CDLL(str(candidate))
            declare(lib)
            return lib
    if path is None and not os.environ.get("TARVEL_LIBRARY"):
        for name in SYSTEM_NAMES:
            try:
                lib = ctypes.CDLL(name)
            except OSError:
                continue
            declare(lib)
            return lib
    raise OSError("libtarvel not found; tried: " + ", ".join(str(p) for p in tried)
                  + (" and the system's library path" if path is None and not os.environ.get("TARVEL_LIBRARY")
                     else "") + " (set TARVEL_LIBRARY to the library file)")


def declare(lib: ctypes.CDLL) -> None:
    """Sets argtypes and restype on each export the library has."""
    for name, args in RESULT_EXPORTS.items():
        fn = getattr(lib, name, None)
        if fn is not None:
            fn.argtypes = list(args)
            fn.restype = _RESULT
    for name, (args, restype) in PLAIN_EXPORTS.items():
        fn = getattr(lib, name)
        fn.argtypes = list(args)
        fn.restype = restype
