"""The package's abort table is generated from data/sdo_abort_codes.tsv and
must not fall behind it; the generator refuses a malformed table."""
from __future__ import annotations

from typing import Any

import pytest

from conftest import REPO, load_script, table_rows
from tarvel import _abort_codes


def generator() -> Any:
    """The table's generator (python/gen/gen_code_tables.py serves both tables)."""
    return load_script(REPO / "python" / "gen" / "gen_code_tables.py").TABLES["abort"]


def test_generated_module_is_up_to_date():
    tsv = (REPO / "data" / "sdo_abort_codes.tsv").read_text(encoding="utf-8")
    committed = (REPO / "python" / "tarvel" / "_abort_codes.py").read_text(encoding="utf-8")
    assert generator().render(tsv) == committed, \
        "python/tarvel/_abort_codes.py is out of date: run python/gen/gen_code_tables.py"


def test_every_row_of_the_table_is_in_the_module():
    assert table_rows(REPO / "data" / "sdo_abort_codes.tsv") == _abort_codes.ABORT_CODES


@pytest.mark.parametrize("text, error", [
    ("0x0602000\tshort code\n", "line 1: expected"),
    ("0x06020000 no tab\n", "line 1: expected"),
    ("0x06020000\t\n", "line 1: expected"),
    ("0x06020000\ta\tb\n", "line 1: expected"),
    ("# comment\n0x06020000\tone\n0x06020000\ttwo\n", "line 3: abort code 0x06020000 listed twice"),
], ids=["short-code", "no-tab", "no-meaning", "three-fields", "duplicate"])
def test_malformed_table_is_refused(text: str, error: str):
    with pytest.raises(ValueError, match=error):
        generator().render(text)


def test_comments_and_blank_lines_are_skipped():
    module = generator().render("# head\n\n0x05030000\ttoggle bit not alternated\n")
    namespace: dict[str, object] = {}
    exec(module, namespace)
    assert namespace["ABORT_CODES"] == {0x05030000: "toggle bit not alternated"}
