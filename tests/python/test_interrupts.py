"""Waits on the simulated board inside the process: Ctrl-C ends every one of them long before
its own limit, the wait cleans up first (the PTZ stop goes out), and the GIL is free for the
script's other threads meanwhile."""
import threading
import time

import pytest

import tessaro
from conftest import write_text

# Far longer than the interrupt takes: a wait that ignores Ctrl-C runs into it.
LONG = 20


def long_table(tmp_path):
    # One write per millisecond at least (the driver's pause): many seconds of writes.
    return write_text(tmp_path / "long.txt", "{0x3012,0x12},\n" * 40000)


def image(tmp_path):
    path = tmp_path / "image.bin"
    path.write_bytes(b"\x5a" * 4096)
    return path


def every_event(board):
    while True:  # the opening's events may still come: only Ctrl-C ends this
        board.next_event(timeout=None)


# Each wait on a board that never answers: no video (every packet dropped) or no acknowledgements.
CASES = [
    ("next_frame", {"drop_ratio": 1.0}, lambda b, d: b.next_frame(timeout=LONG)),
    ("frames", {"drop_ratio": 1.0}, lambda b, d: next(b.frames(timeout=LONG))),
    ("snapshot", {"drop_ratio": 1.0}, lambda b, d: b.snapshot(d / "shot.bmp", timeout=LONG)),
    ("wait_camera", {"drop_ratio": 1.0}, lambda b, d: b.wait_camera(timeout=LONG)),
    ("set without a known camera", {"drop_ratio": 1.0}, lambda b, d: b.set("brightness", 1, timeout=LONG)),
    ("ptz hold", {}, lambda b, d: b.ptz("left", hold=LONG)),
    ("load_table", {}, lambda b, d: b.load_table(long_table(d))),
    ("upgrade", {"no_ack": True}, lambda b, d: b.upgrade(image(d))),
    ("next_event", {}, lambda b, d: every_event(b)),
    ("events", {}, lambda b, d: list(b.events(timeout=None))),
]


# Catches a wait that holds on to the GIL or never looks at Python's signals, and a board left
# unusable after the interrupt.
@pytest.mark.parametrize("name, sim, call", CASES, ids=[c[0] for c in CASES])
def test_ctrl_c_ends_the_wait(tmp_path, ctrl_c, name, sim, call):
    with tessaro.open("sim", sim=sim, ack_timeout=LONG) as board:
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            with ctrl_c(0.3):
                call(board, tmp_path)
        assert time.monotonic() - start < LONG / 4, f"{name} went on after Ctrl-C"
        assert board.write_register(0x3109, 0x84)["frames"] == 2


# Catches a PTZ move whose stop does not go out after Ctrl-C, or an interrupt that does not say
# what was sent.
def test_ctrl_c_during_a_ptz_hold_sends_the_stop_first(board, ctrl_c):
    with pytest.raises(KeyboardInterrupt) as raised:
        with ctrl_c(0.3):
            board.ptz("right", speed=10, hold=LONG, address=1)
    notes = getattr(raised.value, "__notes__", [])
    assert len(notes) == 1 and "the stop was sent: FF 01 00 00 00 00 01" in notes[0], notes


# Catches a load_table interrupt that does not say how far it came.
def test_ctrl_c_during_a_table_says_how_many_writes_went_out(board, tmp_path, ctrl_c):
    with pytest.raises(KeyboardInterrupt) as raised:
        with ctrl_c(0.3):
            board.load_table(long_table(tmp_path))
    written = len(board.journal())
    assert 0 < written < 40000
    assert f"interrupted: {written} register writes sent to bus 0x60" in raised.value.__notes__[0]


# Catches a wait that keeps the GIL: the script's other thread would not run while it waits.
def test_waits_release_the_gil(silent_board):
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.005)

    worker = threading.Thread(target=count)
    worker.start()
    time.sleep(0.05)
    before = len(ticks)
    with pytest.raises(tessaro.TimeoutError, match=r"no frame within 1 s \("):
        silent_board.next_frame(timeout=1)
    stop.set()
    worker.join()
    assert len(ticks) - before > 20


# Catches an exception from an event callback that is lost instead of ending the wait it ran in.
def test_a_failing_callback_ends_the_wait(silent_board):
    @silent_board.on_event
    def fail(event):
        raise LookupError(f"callback saw {event.kind}")

    silent_board.start_video()  # a link event follows (the opening's may still be on its way)
    with pytest.raises(LookupError, match="callback saw (opened|link)"):
        silent_board.next_frame(timeout=LONG)
    assert silent_board.remove_event_callback(fail)
