"""The package's table of a drive's error codes (0x603F) is generated from
data/drive_error_codes.tsv and must not fall behind it; a code is named as
the tool's status names it, by its own entry or by its class."""
from __future__ import annotations

from typing import Any, Optional

import pytest

from conftest import REPO, load_script, table_rows
from tarvel import _error_codes
from tarvel.errors import describe_error_code, error_code_meaning

TSV = REPO / "data" / "drive_error_codes.tsv"


def generator() -> Any:
    """The table's generator (python/gen/gen_code_tables.py serves both tables)."""
    return load_script(REPO / "python" / "gen" / "gen_code_tables.py").TABLES["error"]


def test_generated_module_is_up_to_date():
    committed = (REPO / "python" / "tarvel" / "_error_codes.py").read_text(encoding="utf-8")
    assert generator().render(TSV.read_text(encoding="utf-8")) == committed, \
        "python/tarvel/_error_codes.py is out of date: run python/gen/gen_code_tables.py"


def test_every_row_of_the_table_is_in_the_module():
    assert table_rows(TSV) == _error_codes.ERROR_CODES


@pytest.mark.parametrize("text, error", [
    ("0x231\tshort code\n", "line 1: expected"),
    ("0x2310 no tab\n", "line 1: expected"),
    ("0x2310\t\n", "line 1: expected"),
    ("0x2310\ta\tb\n", "line 1: expected"),
    ("# comment\n0x2310\tone\n0x2310\ttwo\n", "line 3: error code 0x2310 listed twice"),
], ids=["short-code", "no-tab", "no-meaning", "three-fields", "duplicate"])
def test_malformed_table_is_refused(text: str, error: str):
    with pytest.raises(ValueError, match=error):
        generator().render(text)


@pytest.mark.parametrize("code, meaning, shown", [
    (0x2310, "continuous over-current", "0x2310 continuous over-current"),
    (0x2311, "current, device output side", "0x2311 current, device output side"),  # class 0x23xx
    (0x2FFF, "current", "0x2FFF current"),                                          # class 0x2xxx
    (0xFF42, "device specific", "0xFF42 device specific"),
    (0xA123, None, "0xA123"),                                                       # no class
])
def test_codes_by_entry_or_class(code: int, meaning: Optional[str], shown: str):
    assert error_code_meaning(code) == meaning
    assert describe_error_code(code) == shown
