"""The module on a real adapter: one end of a veth pair opened through libpcap, tessaro-sim on
the other end. Making the pair needs root (CAP_NET_ADMIN); without it every test is skipped with
the reason."""
import json
import math
import os
import pathlib
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

import tessaro
from board_pattern import pattern_mismatch

# Named as the C++ tests name theirs ("tsv" + pid * 100 + a counter, the far end with "p"), so
# that pairs a killed test left behind are removed by whichever test runs next.
PREFIX = "tsv"
made = 0


def ip(*args):
    return subprocess.run(["ip", *args], capture_output=True, text=True)


def remove_orphaned_pairs():
    for name in os.listdir("/sys/class/net"):
        digits = name[len(PREFIX):]
        if name.startswith(PREFIX) and digits.isdigit():
            try:
                os.kill(int(digits) // 100, 0)
            except ProcessLookupError:
                ip("link", "del", name)
            except PermissionError:
                pass


@pytest.fixture
def veth():
    """(near end, far end) of a fresh veth pair: MTU 9000, IPv6 off, up."""
    global made
    remove_orphaned_pairs()
    near = f"{PREFIX}{os.getpid() * 100 + made % 100}"
    far = near + "p"
    made += 1
    created = ip("link", "add", near, "type", "veth", "peer", "name", far)
    if created.returncode != 0:
        pytest.skip(f"skipped: needs CAP_NET_ADMIN to make a veth pair ({created.stderr.strip()})")
    try:
        for end in (near, far):
            # IPv6 goes off before the link comes up, or the kernel sends its reports first.
            ipv6 = pathlib.Path(f"/proc/sys/net/ipv6/conf/{end}/disable_ipv6")
            if ipv6.exists():
                ipv6.write_text("1\n")
            assert ip("link", "set", "dev", end, "mtu", "9000").returncode == 0
            assert ip("link", "set", "dev", end, "up").returncode == 0
        yield near, far
    finally:
        ip("link", "del", near)


class SimProgram:
    """tessaro-sim on an interface, its output collected as it prints it."""

    def __init__(self, path, interface, options):
        self.process = subprocess.Popen([path, *options, interface], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read)
        self.reader.start()
        deadline = time.monotonic() + 20
        # The board streams once its banner is out (seconds on a starved machine).
        while not any(line.startswith("tessaro-sim on") for line in self.lines):
            assert self.process.poll() is None, self.output()
            assert time.monotonic() < deadline, "tessaro-sim did not start: " + self.output()
            time.sleep(0.02)

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line)

    def output(self):
        return "".join(self.lines)

    def stop(self):
        """Ctrl-C to the board; what it printed, with its summary."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        assert self.process.wait(timeout=10) == 0, self.output()
        self.reader.join()
        return self.output()


@pytest.fixture
def board_on(veth, sim_program):
    """board_on(options...): tessaro-sim on the far end, and the near end opened as a Board."""
    started = []

    def start(*options):
        sim = SimProgram(sim_program, veth[1], list(options))
        board = tessaro.open(veth[0])
        started.append((sim, board))
        return sim, board

    yield start
    for sim, board in started:
        board.close()
        if sim.process.poll() is None:
            sim.process.kill()
            sim.process.wait()
        sim.reader.join()


# Catches a register write that does not reach the board through libpcap as one paired write.
def test_register_write_reaches_the_board(board_on):
    sim, board = board_on("--log", "--fps", "5")
    assert board.write_register(0x3109, 0x84) == {"register_writes": 1, "frames": 2, "bus": 0x60, "camera": None}
    wait_for(lambda: "register write: bus 0x60 reg 0x3109 = 0x84\n" in sim.output(), 10)
    board.close()
    log = sim.stop()
    assert "register write: bus 0x60 reg 0x3109 = 0x84\n" in log
    assert "1 register writes, 0 Pelco-D messages, 0 unpaired" in log


# Catches frames that are not the board's picture after the trip through libpcap, and interface
# facts that do not reach health().
def test_frames_are_the_boards_pattern(board_on):
    # A gentle rate: this test is about the picture, not about load; the pattern is the bars.
    sim, board = board_on("--fps", "5", "--scene", "bars")
    frames = list(board.frames(count=4, timeout=10))
    for frame in frames[1:]:  # the first began before the capture
        assert frame.missing_half_lines == 0
        assert pattern_mismatch(frame) == ""
    health = board.health()
    assert health["mtu"] == 9000 and isinstance(health["interface_rx_dropped"], int)
    assert health["frames_lost"] == 0
    board.close()
    sim.stop()


# Catches an upgrade that reports success without the board holding exactly the image.
def test_upgrade_delivers_exactly_the_image(board_on, tmp_path):
    image = tmp_path / "image.bin"
    image.write_bytes(random.Random(11).randbytes(100 * 1024 + 7))
    # Each answer rides on one video packet: a gentle rate keeps a loaded machine from dropping one.
    sim, board = board_on("--expect-image", str(image), "--fps", "10")
    percents = []
    assert board.upgrade(image, progress=percents.append) == {"bytes": 102407, "blocks": 1601}
    assert percents[-1] == 100
    board.close()
    assert "upgrade: complete, 1601 of 1601 blocks, 102407 bytes, no errors, image matches" in sim.stop()


# Catches a script's upgrade let in while tessaro-cli upgrades through the same adapter (the
# board left a mix of two images): refused at once naming the program, the CLI's image exact.
def test_an_upgrade_is_refused_while_another_program_upgrades(board_on, cli, tmp_path):
    image = tmp_path / "image.bin"
    image.write_bytes(random.Random(12).randbytes(20 * 1024))
    sim, board = board_on("--expect-image", str(image), "--fps", "10")
    first = subprocess.Popen([cli, "upgrade", "-i", board.name, str(image)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert first.stdout.readline().strip().endswith("%"), first.stderr.read()
        with pytest.raises(tessaro.StateError, match=r"another firmware upgrade is running on "
                                                      + board.name + r", held by tessaro-cli \(pid "
                                                      + str(first.pid) + r"\)"):
            board.start_upgrade(image)
        assert board.write_register(0x3109, 0x84)["frames"] == 2  # other sends go on
        assert first.wait(timeout=120) == 0, first.stderr.read()
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    board.close()
    assert "upgrade: complete, 320 of 320 blocks, 20480 bytes, no errors, image matches" in sim.stop()


# Catches a PTZ move whose stop does not reach the head when Ctrl-C cuts the hold short.
def test_ptz_stop_reaches_the_board_after_ctrl_c(board_on, ctrl_c):
    sim, board = board_on("--log", "--fps", "5")
    start = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        with ctrl_c(0.3):
            board.ptz("right", speed=10, hold=20, address=1)
    assert time.monotonic() - start < 5
    wait_for(lambda: "pelco-d: addr 1 cmd 0x00 0x00 data 0x00 0x00\n" in sim.output(), 10)
    board.close()
    log = sim.stop()
    assert ("pelco-d: addr 1 cmd 0x00 0x02 data 0x0A 0x00\n"
            "pelco-d: addr 1 cmd 0x00 0x00 data 0x00 0x00\n") in log


def same_figure(cli_value, python_value):
    """A figure of measure --json (infinities as strings) against the module's own."""
    if isinstance(cli_value, str) and cli_value in ("inf", "-inf"):
        return python_value == float(cli_value)
    if isinstance(cli_value, dict):
        return cli_value.keys() == python_value.keys() and all(
            same_figure(cli_value[k], python_value[k]) for k in cli_value)
    if isinstance(cli_value, list):
        return list(python_value) == cli_value
    return cli_value == python_value


# Catches the module and tessaro-cli measure disagreeing on one held picture (another region,
# another reference basis, another conversion) or JSON figures rounded so that they no longer
# compare exactly. The window's readout is held to the same CLI figures by the window's tests.
def test_measure_json_equals_the_modules_measurement(board_on, cli, tmp_path):
    with tessaro.open("sim", sim={"still": 30, "audio": False}) as other:
        other.next_frame(skip=1).save(tmp_path / "reference.png")
    sim, board = board_on("--still", "21", "--fps", "10", "--no-audio")
    frame = board.next_frame(timeout=10, skip=1)
    assert frame.missing_half_lines == 0
    roi = (101, 50, 400, 301)
    module = frame.measure(roi=roi, reference=tmp_path / "reference.png").as_dict()
    board.close()
    run = subprocess.run([cli, "measure", "-i", board.name, "--roi", ",".join(map(str, roi)),
                          "--reference", str(tmp_path / "reference.png"), "--seconds", "2",
                          "--json"], capture_output=True, text=True, timeout=30)
    sim.stop()
    assert run.returncode == 0, run.stderr
    compared = 0
    for line in run.stdout.splitlines():
        figures = json.loads(line)
        if figures["frame"] is None:
            continue
        compared += 1
        assert figures["psnr_basis"] == "rgb-luma"
        for key, value in module.items():
            assert same_figure(figures[key], value), (key, figures[key], value)
    assert compared >= 1, run.stdout


# A script on the near end that starts one long operation and reports, whatever ends it, what
# its journal holds and which handlers SIGTERM and SIGHUP have afterwards.
SIGNALLED_SCRIPT = """
import json, signal, sys, tessaro
what, adapter, path, own = sys.argv[1:5]
if own == "own":
    def stop_here(number, frame):
        raise RuntimeError("the script's own handler")
    signal.signal(signal.SIGTERM, stop_here)
    signal.signal(signal.SIGHUP, stop_here)
board = tessaro.open(adapter)
print("ready", flush=True)
try:
    if what == "ptz":
        board.ptz("right", speed=10, hold=30, address=1)
    else:
        board.load_table(path)
finally:
    error = sys.exc_info()[1]
    def name(handler):
        return "default" if handler == signal.SIG_DFL else getattr(handler, "__name__", repr(handler))
    handlers = [name(signal.getsignal(s)) for s in (signal.SIGTERM, signal.SIGHUP)]
    print(json.dumps({"journal": len(board.journal()), "handlers": handlers,
                      "notes": getattr(error, "__notes__", [])}), flush=True)
    board.close()
"""


def wait_for(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "not within the time"
        time.sleep(0.02)


# Catches SIGTERM or SIGHUP killing a script in the middle of a hold (the head left moving) or
# a table (the journal no longer what the board took), a script's own handler replaced, and the
# default actions not put back after the wait: the stop is on the wire, the journal holds what
# the far end received, and the exit status is the signal's.
@pytest.mark.parametrize("what, number, own", [
    ("ptz", signal.SIGTERM, ""), ("ptz", signal.SIGHUP, ""), ("table", signal.SIGTERM, ""),
    ("table", signal.SIGHUP, ""), ("ptz", signal.SIGHUP, "own"),
], ids=["ptz-sigterm", "ptz-sighup", "table-sigterm", "table-sighup", "ptz-own-handler"])
def test_sigterm_and_sighup_end_a_wait_cleanly(veth, sim_program, tmp_path, what, number, own):
    sim = SimProgram(sim_program, veth[1], ["--log", "--fps", "5"])
    table = tmp_path / "long.txt"
    table.write_text("{0x3012,0x12},\n" * 40000)
    script = subprocess.Popen([sys.executable, "-c", SIGNALLED_SCRIPT, what, veth[0], str(table), own or "-"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert script.stdout.readline() == "ready\n", script.stderr.read()
        started = "pelco-d: addr 1 cmd 0x00 0x02" if what == "ptz" else "register write:"
        wait_for(lambda: started in sim.output())
        script.send_signal(number)
        out, err = script.communicate(timeout=20)
    finally:
        if script.poll() is None:
            script.kill()
            script.wait()
    # The last frames cross the pair: the board's log is read once it holds the stop, or as
    # many writes as the journal says went out.
    report = json.loads(out.strip().splitlines()[-1])
    if what == "ptz":
        wait_for(lambda: "pelco-d: addr 1 cmd 0x00 0x00 data 0x00 0x00\n" in sim.output(), 10)
    else:
        wait_for(lambda: sim.output().count("register write: bus 0x60 reg 0x3012 = 0x12\n")
                 >= report["journal"], 10)
    log = sim.stop()
    if own:
        assert script.returncode == 1 and "the script's own handler" in err
        assert report["handlers"] == ["stop_here", "stop_here"]
    else:
        assert script.returncode == 128 + number, err
        assert report["handlers"] == ["default", "default"]
    if what == "ptz":
        assert ("pelco-d: addr 1 cmd 0x00 0x02 data 0x0A 0x00\n"
                "pelco-d: addr 1 cmd 0x00 0x00 data 0x00 0x00\n") in log, log
        assert "the stop was sent: FF 01 00 00 00 00 01" in report["notes"][0]
    else:
        received = log.count("register write: bus 0x60 reg 0x3012 = 0x12\n")
        assert 0 < received < 40000
        assert report["journal"] == received
        assert f"interrupted: {received} register writes sent to bus 0x60" in report["notes"][0]


# Catches a setting that reaches the board's register map but not its picture: over the cable,
# colour mode 0 (black and white) takes the chroma out of tessaro-sim's chart, and colour brings
# it back.
def test_colour_mode_reaches_the_picture(board_on):
    sim, board = board_on("--fps", "10")
    board.wait_camera(timeout=10)

    def chroma_after(mode):
        board.set("color", mode)
        frame = board.next_frame(timeout=10, skip=2)  # frames begun before the write go by
        measured = frame.measure()
        return math.hypot(measured.u.sigma, measured.v.sigma)

    colour = chroma_after(1)
    grey = chroma_after(0)
    assert colour > 5 and grey < 0.5, (colour, grey)
    assert chroma_after(1) == pytest.approx(colour, rel=0.1)
    board.close()
    sim.stop()
