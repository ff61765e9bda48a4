"""The example scripts as a bench engineer runs them, against the simulated board."""
import csv
import importlib.util
import pathlib
import sys

from conftest import run, write_text

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


# Catches a sweep that does not step every exposure through the driver, measures no frame, or
# writes an incomplete CSV (or no plot where Matplotlib is there).
def test_exposure_sweep(tmp_path):
    sweep = run([sys.executable, EXAMPLES / "exposure_sweep.py", "sim", "--from", "0", "--to", "100",
                 "--step", "50", "--csv", tmp_path / "sweep.csv", "--plot", tmp_path / "sweep.png"], cwd=tmp_path)
    assert sweep.returncode == 0, sweep.stderr
    with open(tmp_path / "sweep.csv") as table:
        rows = list(csv.DictReader(table))
    assert [int(r["exposure"]) for r in rows] == [0, 50, 100]
    frames = [int(r["frame"]) for r in rows]
    assert frames == sorted(set(frames))
    for row in rows:
        assert 16 <= float(row["mean_luma"]) <= 235 and int(row["register_writes"]) > 0
    assert (tmp_path / "sweep.png").exists() == (importlib.util.find_spec("matplotlib") is not None)


# Catches a check that passes a board that did not get the table, or that reads the table
# differently from the driver (a repeated register keeps its last value; the first line that is
# no entry ends the table).
def test_table_check_across_boards(tmp_path):
    table = write_text(tmp_path / "table.txt",
                       "{0x3012,0x12},\n{0x3013, 0x34},\n{0x3012,0x56}, // again\nend\n{0x9999,0x01},\n")
    checked = run([sys.executable, EXAMPLES / "table_check.py", table, "sim", "sim", "--out-dir", tmp_path / "out"])
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert checked.stdout.count("ok   sim: 2 registers hold the table") == 2
    written = (tmp_path / "out" / "sim.txt").read_text().splitlines()
    assert [line.split(",")[0:2] for line in written] == [["{0x3013", "0x34}"], ["{0x3012", "0x56}"]]
    failed = run([sys.executable, EXAMPLES / "table_check.py", table, "sim", "tsnothere0"])
    assert failed.returncode == 1
    assert "FAIL tsnothere0: cannot open tsnothere0" in failed.stdout
    assert "1 of 2 boards hold" in failed.stdout
