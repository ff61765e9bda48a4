#!/usr/bin/env python3
"""Register table check across boards: loads one table on each board in turn, reads the
board's register journal back as a table and compares it with what the file says the board
must hold. The board cannot be read back, so the journal (what went out whole) is the record.

    examples/table_check.py NT99141_Setting.txt eth1 eth2 eth3 --model nt99141 --out-dir tables
    examples/table_check.py table.txt sim sim
"""
import argparse
import pathlib
import re
import sys

import tessaro

ENTRY = re.compile(r"^\{0x([0-9a-fA-F]+),0x([0-9a-fA-F]+)")


def expected_registers(path):
    """What the table leaves in the registers: its entries from the first line to the first line
    that is not a whole entry (where the driver stops), each register's last value, in the order
    of the last writes."""
    registers: dict[int, int] = {}
    for line in pathlib.Path(path).read_text(errors="replace").splitlines():
        match = ENTRY.match(line.replace(" ", ""))
        if not match:
            break
        register, value = int(match[1], 16) & 0xFFFF, int(match[2], 16) & 0xFF
        registers.pop(register, None)
        registers[register] = value
    return registers


def table_registers(text):
    return {int(m[1], 16): int(m[2], 16) for m in (ENTRY.match(line) for line in text.splitlines()) if m}


def check_board(adapter, table, model, expected, out_dir):
    """Problems found on one board (empty when it holds the table)."""
    with tessaro.open(adapter) as board:
        sent = board.load_table(table, model=model)
        text = board.journal_table(sent["bus"])
    if out_dir:
        name = adapter.replace("/", "_").replace(":", "_")
        (out_dir / f"{name}.txt").write_text(text)
    got = table_registers(text)
    problems = []
    for register, value in expected.items():
        if register not in got:
            problems.append(f"register {register:#06x} was not written")
        elif got[register] != value:
            problems.append(f"register {register:#06x} holds {got[register]:#04x}, the table says {value:#04x}")
    for register in got.keys() - expected.keys():
        problems.append(f"register {register:#06x} = {got[register]:#04x} is not in the table")
    if not problems and list(got) != list(expected):
        problems.append("the registers were written in another order than the table's")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("table", help="register table file ({0x3012,0x12}, per line)")
    parser.add_argument("adapters", nargs="+", help="the boards' adapters, one after the other (sim for the simulated board)")
    parser.add_argument("--model", default="base", choices=tessaro.TABLE_MODELS, help="driver model of the table's bus")
    parser.add_argument("--out-dir", type=pathlib.Path, help="write each board's journal table into this folder")
    args = parser.parse_args()

    expected = expected_registers(args.table)
    if not expected:
        print(f"table_check: {args.table} has no register entry on its first line", file=sys.stderr)
        return 1
    if args.out_dir:
        args.out_dir.mkdir(parents=True, exist_ok=True)
    failed = 0
    for adapter in args.adapters:
        try:
            problems = check_board(adapter, args.table, args.model, expected, args.out_dir)
        except tessaro.TessaroError as error:
            problems = [str(error)]
        if problems:
            failed += 1
            print(f"FAIL {adapter}: " + "; ".join(problems))
        else:
            print(f"ok   {adapter}: {len(expected)} registers hold the table")
    print(f"{len(args.adapters) - failed} of {len(args.adapters)} boards hold {args.table}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
