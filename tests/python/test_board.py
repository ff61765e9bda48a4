"""The board on the simulated board inside the process: opening and closing, the exceptions and
their reasons, what goes out through the driver and the journal that keeps it, PTZ, the
upgrade, events, the camera and the stream's health."""
import builtins
import json
import sys
import threading

import pytest

import tessaro
from conftest import run, write_text


# Catches an adapter list without the simulated board, or adapters without their facts.
def test_adapters_end_with_the_simulated_board():
    adapters = tessaro.adapters()
    assert adapters[-1].name == "sim" and adapters[-1].simulated
    assert adapters[-1].description == "simulated camera board"
    for adapter in adapters[:-1]:
        assert not adapter.simulated
        assert adapter.link in ("up", "no-carrier", "down", None)
        assert adapter.mtu is None or adapter.mtu_ok == (adapter.mtu >= 1992)


# Catches a board that stays open after its with-block ended on an exception, a close that is
# not idempotent, or operations that reach a closed session.
def test_with_block_closes_also_on_an_exception():
    with pytest.raises(RuntimeError):
        with tessaro.open("sim") as board:
            board.start_video()
            raise RuntimeError("script failed")
    assert board.closed
    board.close()  # again: nothing happens
    with pytest.raises(tessaro.StateError, match="the board is closed"):
        board.write_register(0x3109, 0x84)
    kinds = [e.kind for e in board.events()]
    assert kinds[0] == "opened" and "closed" in kinds  # the close also changes the link after it


# Catches failures raised as the wrong class, without the builtin base a script catches, or
# without the session's words.
@pytest.mark.parametrize("call, error, builtin_base, words", [
    (lambda b, d: b.write_register(0x10000, 1), tessaro.InvalidValue, ValueError,
     "a register write takes a bus 0..0xFF, a register 0..0xFFFF and a value 0..0xFF"),
    (lambda b, d: b.set("gamma", 1), tessaro.InvalidValue, ValueError, "unknown setting 'gamma' (brightness,"),
    (lambda b, d: b.set("brightness", 256, model=5), tessaro.InvalidValue, ValueError,
     "brightness 256 is outside 0..255"),
    (lambda b, d: b.set("wdr", 1, model="NT99141"), tessaro.Unsupported, None,
     "the driver for NT99141 (type 5) has no wdr setting; nothing was sent"),
    (lambda b, d: b.set("brightness", 1, model=0), tessaro.Unsupported, None, "has no brightness setting"),
    (lambda b, d: b.load_table(d / "missing.txt"), tessaro.FileError, None, "cannot read table file"),
    (lambda b, d: b.load_table(write_text(d / "bad.txt", "hello\n")), tessaro.InvalidValue, ValueError,
     "the first line is not a register entry"),
    (lambda b, d: b.load_table(write_text(d / "t.txt", "{0x1,0x2},\n"), model="ov9999"), tessaro.InvalidValue,
     ValueError, "model must be base, nt99141 or ov10633"),
    (lambda b, d: b.upgrade(write_text(d / "empty.bin", "")), tessaro.InvalidValue, ValueError,
     "is empty; nothing to send"),
    (lambda b, d: b.upgrade(d / "missing.bin"), tessaro.FileError, None, "cannot read image"),
    (lambda b, d: b.ptz("sideways"), tessaro.InvalidValue, ValueError, "unknown PTZ move 'sideways' (up, down,"),
    (lambda b, d: b.ptz("right", speed=256), tessaro.InvalidValue, ValueError, "speed is 0..255"),
    (lambda b, d: b.apply_profile({"brightness": 10}, model=5), tessaro.InvalidValue, ValueError,
     "profile refused, nothing sent: the setting contrast is missing"),
    (lambda b, d: b.snapshot(d), tessaro.FileError, None, "cannot write"),
    (lambda b, d: b.next_frame(timeout=-1), tessaro.InvalidValue, ValueError, "timeout must be a number of seconds"),
])
def test_failures_raise_their_class_with_the_reason(board, tmp_path, call, error, builtin_base, words):
    with pytest.raises(error) as raised:
        call(board, tmp_path)
    assert isinstance(raised.value, tessaro.TessaroError)
    if builtin_base:
        assert isinstance(raised.value, builtin_base)
    assert words in str(raised.value)


# Catches an open failure that is not an AdapterError or loses the library's reason.
def test_open_of_an_adapter_that_is_not_there():
    with pytest.raises(tessaro.AdapterError, match="cannot open tsnothere0: "):
        tessaro.open("tsnothere0")
    with pytest.raises(tessaro.InvalidValue, match="unknown sim option 'colour'"):
        tessaro.open("sim", sim={"colour": 1})


# Catches setting writes that do not go through the board's own driver or are not journalled as
# what made them; a table from the journal that does not load back as the same writes.
def test_settings_registers_and_the_journal(board, tmp_path):
    board.start_video()  # the camera stays known (for the table's header)
    report = board.set("exposure", 100)  # the board says NT99141: its driver serves
    assert (report["bus"], report["camera"]) == (0x54, "NT99141 (type 5)")
    assert report["frames"] == 2 * report["register_writes"]
    exposure = [(e.bus, e.register, e.value, e.origin) for e in board.journal()]
    assert len(exposure) == report["register_writes"]
    assert (0x54, 0x32B8, 0x70, "python set exposure") in exposure
    assert {origin for *_, origin in exposure} == {"python set exposure"}
    board.clear_journal()
    assert board.write_register(0x3109, 0x84, origin="bring-up step 1")["frames"] == 2
    board.write_register(0x3012, 0x12, bus=0x30)
    entries = [e for e in board.journal() if not e.note]
    assert [(e.bus, e.register, e.value, e.origin) for e in entries] == [
        (0x60, 0x3109, 0x84, "bring-up step 1"),
        (0x30, 0x3012, 0x12, "python write_register"),
    ]
    assert entries[0].table_line.startswith("{0x3109,0x84}, // bus 0x60, ")
    assert entries[1].time.tzinfo is not None

    table = board.journal_table(0x60)
    assert table.startswith("{0x3109,0x84}, // register table of bus 0x60, written ")
    assert "camera NT99141 v1" in table
    assert board.journal_table(0x99) == ""
    path = write_text(tmp_path / "table.txt", table)
    board.clear_journal()
    assert board.load_table(path) == {"register_writes": 1, "frames": 2, "bus": 0x60}
    assert [(e.bus, e.register, e.value) for e in board.journal()] == [(0x60, 0x3109, 0x84)]
    assert "python load_table" in board.journal_csv()


# Catches a profile (file or dict) applied in another order or with other names than the
# window's controls, or a dict checked less strictly than a file.
def test_profiles_from_a_file_and_a_dict(board, tmp_path):
    settings = {"brightness": 10, "contrast": 20, "saturation": 30, "sharpness": 40, "exposure": 50,
                "wdr": 60, "frame_rate": 25, "power_frequency": 1, "color_mode": 1}
    text = "[image]\n" + "".join(f"{k} = {v}\n" for k, v in settings.items())
    from_file = board.apply_profile(write_text(tmp_path / "day.ini", text), model="OV10633")
    by_file = [(e.register, e.value) for e in board.journal()]
    board.clear_journal()
    named = dict(settings, fps=settings["frame_rate"], power=1, color=1)
    for key in ("frame_rate", "power_frequency", "color_mode"):
        del named[key]
    from_dict = board.apply_profile(named, model="OV10633", name="day")
    assert from_file == from_dict and from_dict["register_writes"] > 0
    assert [(e.register, e.value) for e in board.journal()] == by_file
    assert {e.origin for e in board.journal()} == {"Profile day"}
    sent = len(board.journal())
    with pytest.raises(tessaro.InvalidValue, match="refused, nothing sent: brightness = 300 is outside 0..255$"):
        board.apply_profile(dict(settings, brightness=300), model=5)
    with pytest.raises(tessaro.InvalidValue, match="nothing sent: frame_rate is given twice"):
        board.apply_profile(dict(settings, fps=30), model=5)
    with pytest.raises(tessaro.InvalidValue, match='unknown setting "wdr = 1\ncontrast"'):
        board.apply_profile({"wdr = 1\ncontrast": 3}, model=5)
    assert len(board.journal()) == sent


# Catches a wrong Pelco-D press or a stop that is not the zero message.
def test_ptz_sends_the_move_and_the_stop(board):
    moved = board.ptz("right", speed=10, hold=0.05, address=1)
    assert moved["press"] == "FF 01 00 02 0A 00 0D"
    assert moved["stop"] == "FF 01 00 00 00 00 01"
    assert 0.05 <= moved["held"] < 5


# Catches an upgrade whose progress is not handed to the script's thread, goes backwards, or
# ends before the last block was acknowledged.
def test_upgrade_reports_progress_on_the_scripts_thread(board, tmp_path):
    image = tmp_path / "image.bin"
    image.write_bytes(bytes(range(256)) * 80 + b"tail")
    seen = []
    result = board.upgrade(image, progress=lambda p: seen.append((p, threading.get_ident())))
    assert result == {"bytes": 20484, "blocks": 321}
    percents = [p for p, _ in seen]
    assert percents == sorted(percents) and percents[-1] == 100
    assert {thread for _, thread in seen} == {threading.get_ident()}
    assert not board.video_running  # the upgrade started the video and stopped it again


# Catches an upgrade that waits without end for a silent board, or says so in other words.
def test_upgrade_without_acknowledgements_times_out(tmp_path):
    image = tmp_path / "image.bin"
    image.write_bytes(b"x" * 1000)
    with tessaro.open("sim", sim={"no_ack": True}, ack_timeout=0.3) as board:
        with pytest.raises(tessaro.TimeoutError, match=r"upgrade stopped at 0%: no acknowledgement") as raised:
            board.upgrade(image)
        assert isinstance(raised.value, builtins.TimeoutError)
        upgrade = board.start_upgrade(image)
        upgrade.stop()
        assert upgrade.end == "stopped" and not upgrade.running


# Catches an identity or health dict that disagrees with what the board sends, or whose keys
# are not those of tessaro-cli watch --json.
def test_camera_and_health_match_the_board_and_the_cli(board, cli):
    assert not board.camera.known and board.camera.type is None
    camera = board.wait_camera()
    assert (camera.type, camera.type_name, camera.version, camera.alarm) == (5, "NT99141", 1, False)
    for _ in board.frames(count=5):
        pass
    health = board.health()
    assert health["frames"] >= 5 and health["link"] == "streaming"
    assert (health["width"], health["height"], health["type"], health["alarm"]) == (1280, 720, 5, False)
    assert health["frames_lost"] == health["invalid"] == health["kernel_drops"] == 0
    watch = run([cli, "watch", "-i", "sim", "--json", "--seconds", "1"])
    assert watch.returncode == 0, watch.stderr
    keys = set(json.loads(watch.stdout.splitlines()[-1])) - {"schema"}
    assert set(health) == keys


# Catches events that do not reach the queue in order, callbacks run on another thread, or
# callbacks that a frames() loop never runs.
def test_events_reach_the_queue_and_the_callbacks(board):
    heard = []
    board.on_event(lambda e: heard.append((e.kind, e.link, threading.get_ident())))
    for _ in board.frames(count=15):  # half a second: the monitor sees the stream meanwhile
        pass
    assert ("link", "streaming", threading.get_ident()) in heard
    assert {thread for *_, thread in heard} == {threading.get_ident()}
    board.poll_events()
    queued = list(board.events())
    assert [e.kind for e in queued][:1] == ["opened"]
    streaming = [e for e in queued if e.link == "streaming"]
    assert streaming and streaming[0].text == "streaming" and streaming[0].reason is None
    assert board.next_event(timeout=0) is None
    # Each kind answers only its own fields; the others are None.
    opened, link = queued[0], streaming[0]
    assert (opened.adapter, opened.link, opened.silent_seconds) == ("sim", None, None)
    assert (link.adapter, link.silent_seconds) == ("sim", 0)
    for event in (opened, link):
        assert (event.before, event.after, event.progress, event.path, event.kept, event.mtu) == (
            None, None, None, None, None, None)


# Catches a replayed capture that does not end the frames() loop, or sends on a read-only link.
def test_a_replayed_capture_ends_the_frames_and_sends_nothing(cli, tmp_path):
    capture = tmp_path / "stream.pcap"
    recorded = run([cli, "record", "-i", "sim", "--seconds", "1", str(capture)])
    assert recorded.returncode == 0, recorded.stderr
    with tessaro.open(f"file:{capture}") as board:
        assert board.read_only
        # Read as fast as the file gives it: the display thread shows the newest frame each time.
        numbers = [frame.number for frame in board.frames(timeout=5)]
        assert numbers and numbers == sorted(set(numbers)) and numbers[-1] <= 40
        with pytest.raises(tessaro.StateError, match="replayed read-only; nothing can be sent"):
            board.write_register(0x3109, 0x84)


# Catches a board a script forgot to close whose session still runs into the interpreter's end:
# a daemon thread waiting for frames then takes the GIL during finalization and aborts the
# process now and then, so the script runs several times.
def test_a_board_left_open_is_closed_at_exit(tmp_path):
    script = write_text(tmp_path / "forgot.py", """
import threading
import tessaro
board = tessaro.open("sim")
seen = []
def read():
    for frame in board.frames(timeout=None):
        seen.append(frame.number)
threading.Thread(target=read, daemon=True).start()
while len(seen) < 3:
    pass
print("read", len(seen) >= 3)
""")
    for _ in range(10):
        finished = run([sys.executable, script])
        assert finished.returncode == 0, finished.stderr
        assert finished.stdout == "read True\n"
        assert "the board was closed while waiting for a frame" in finished.stderr


# Catches a seek or step on a replayed file that lands beside its frame: each returns the frame
# that tessaro-cli snapshot --start writes for that place, held, and a live board refuses.
def test_seek_and_step_on_a_replayed_capture(cli, tmp_path):
    capture = tmp_path / "stream.pcap"
    recorded = run([cli, "record", "-i", "sim", "--seconds", "1", str(capture)])
    assert recorded.returncode == 0, recorded.stderr
    with tessaro.open(f"file:{capture}") as board:
        frames = board.replay_position["frames"]
        assert frames >= 5
        for place, move in ((3, lambda: board.seek(3)), (4, lambda: board.step()),
                            (1, lambda: board.step(-3)), (0, lambda: board.step(-9))):
            frame = move()
            position = board.replay_position
            assert (position["frame"], position["playing"]) == (place, False)
            mine, theirs = tmp_path / f"mine{place}.bmp", tmp_path / f"cli{place}.bmp"
            frame.save(str(mine))
            wrote = run([cli, "snapshot", "-i", f"file:{capture}", "--start", str(place),
                         str(theirs)])
            assert wrote.returncode == 0, wrote.stderr
            assert mine.read_bytes() == theirs.read_bytes(), f"frame {place}"
        with pytest.raises(tessaro.InvalidValue):
            board.seek(frames)
    with tessaro.open("sim") as live:
        with pytest.raises(tessaro.StateError, match="not a capture file"):
            live.seek(0)
