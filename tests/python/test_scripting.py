"""The edges a script meets: the numbers it may pass (NumPy's included) and the TypeError for
the wrong kind, the region refused as tessaro-cli refuses it, the privilege hint, a second
upgrade, the star import, whole frames by default, the type stubs and the package's metadata,
and NumPy's import at the module's own."""
import ast
import builtins
import importlib.metadata
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tessaro


# Catches a NumPy integer or float refused as "not a whole number" (or cast wrongly) where a
# Python int or float is taken.
@pytest.mark.parametrize("call", [
    lambda b: b.set("brightness", np.int64(50)),
    lambda b: b.set("exposure", np.uint16(100)),
    lambda b: b.write_register(np.int32(0x3109), np.uint8(0x84)),
    lambda b: b.write_register(0x3109, 0x84, bus=np.int16(0x60)),
    lambda b: b.ptz("left", speed=np.uint8(20), hold=np.float32(0.05)),
    lambda b: b.next_frame(timeout=np.float64(5), skip=np.int8(0)),
])
def test_numpy_numbers_are_taken(board, call):
    board.start_video()
    call(board)


# Catches a wrong type taken, or refused as a value (ValueError) instead of a type (TypeError).
@pytest.mark.parametrize("call, words", [
    (lambda b: b.set("brightness", "50"), "brightness is a whole number, not '50'"),
    (lambda b: b.set("brightness", 50.0), "brightness is a whole number, not 50.0"),
    (lambda b: b.set("brightness", True), "brightness is a whole number, not True"),
    (lambda b: b.write_register(1.5, 1), "register is a whole number, not 1.5"),
    (lambda b: b.ptz("left", speed=np.float64(2)), "speed is a whole number"),
    (lambda b: b.next_frame(timeout="1"), "timeout is a number of seconds or None, not '1'"),
    (lambda b: b.next_frame().measure(roi="0,0,1,1"), "roi is (x, y, width, height)"),
    (lambda b: b.next_frame().measure(roi=(0, 0, 1.0, 1)), "roi width is a whole number"),
])
def test_a_wrong_type_raises_type_error(board, call, words):
    with pytest.raises(TypeError) as raised:
        call(board)
    assert not isinstance(raised.value, ValueError)
    assert words in str(raised.value)


# Catches a region past the frame's edge clipped or measured empty without a word, where
# tessaro-cli measure --roi refuses it with the same reason.
@pytest.mark.parametrize("roi, words", [
    ((1250, 700, 31, 10), "the region 1250,700,31,10 reaches past the 1280x720 frame"),
    ((0, 711, 10, 10), "the region 0,711,10,10 reaches past the 1280x720 frame"),
    ((1280, 0, 1, 1), "reaches past the 1280x720 frame"),
    ((-1, 0, 10, 10), "roi x -1 is negative"),
    ((0, 0, 0, 10), "roi width 0: the region must be at least one pixel wide and high"),
    ((0, 0, 10, -3), "roi height -3: the region must be at least one pixel"),
])
def test_a_region_outside_the_frame_is_refused(board, roi, words):
    frame = board.next_frame()
    with pytest.raises(tessaro.InvalidValue) as raised:
        frame.measure(roi=roi)
    assert words in str(raised.value)
    corner = frame.measure(roi=(np.int64(1270), 710, 10, 10))  # flush with the corner: taken
    assert corner.region == (1270, 710, 10, 10) and corner.y.count == 100


# Catches an open without the privilege that gives no hint how to get it (tessaro-cli does).
def test_open_without_the_privilege_names_the_grant():
    script = "import tessaro\ntry:\n    tessaro.open('lo')\nexcept tessaro.PrivilegeError as e:\n    print(e)\n"
    result = subprocess.run(
        ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", sys.executable, "-c", script],
        capture_output=True, text=True, timeout=60, env=dict(os.environ))
    if "setpriv" in result.stderr:
        pytest.skip("setpriv unusable here: " + result.stderr)
    assert result.returncode == 0, result.stderr
    interpreter = os.path.realpath(sys.executable)
    assert "capturing needs the CAP_NET_RAW capability" in result.stdout
    assert f"sudo setcap cap_net_raw,cap_net_admin=eip {interpreter}" in result.stdout


# Catches a second start_upgrade() that stops the first half-way (the board left with part of
# an image) instead of being refused while the first runs.
def test_a_second_upgrade_is_refused_while_one_runs(tmp_path):
    image = tmp_path / "image.bin"
    image.write_bytes(bytes(range(256)) * 200)
    with tessaro.open("sim") as board:
        first = board.start_upgrade(image)
        with pytest.raises(tessaro.StateError, match="an upgrade is already running on sim"):
            board.start_upgrade(image)
        assert first.wait() == {"bytes": 51200, "blocks": 800}
        assert first.end == "complete"


# Catches `from tessaro import *` shadowing a built-in (TimeoutError) or leaving out the API.
def test_the_star_import_shadows_no_built_in():
    names = {}
    exec("from tessaro import *", names)
    assert "open" not in names and "TimeoutError" not in names
    assert names.get("TessaroError") is tessaro.TessaroError and "adapters" in names
    assert not [name for name in tessaro.__all__ if hasattr(builtins, name) or name.startswith("_")]
    public = {name for name in dir(tessaro) if not name.startswith("_")}
    assert public - set(tessaro.__all__) == {name for name in public if hasattr(builtins, name)}


# Catches next_frame() right after a start giving the first frame, which began before the
# receive path read and holds old lines, unless the script asks for it.
def test_next_frame_after_a_start_is_whole_by_default():
    for _ in range(3):
        with tessaro.open("sim", sim={"drop_ratio": 0.0}) as board:
            frame = board.next_frame()
            assert frame.number > 1 and frame.missing_half_lines == 0
    with tessaro.open("sim") as board:
        assert board.next_frame(whole=False).number == 1


# Catches a build or install without the stubs and the py.typed marker editors and mypy look
# for, stubs that miss a name or an attribute of the module, or no package metadata.
def test_stubs_and_package_metadata():
    assert importlib.metadata.version("tessaro") == tessaro.__version__
    folder = pathlib.Path(tessaro.__file__).parent
    assert (folder / "py.typed").is_file()
    tree = ast.parse((folder / "__init__.pyi").read_text())
    stubbed = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            stubbed[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            stubbed[node.name] = set()
        elif isinstance(node, ast.AnnAssign):
            stubbed[node.target.id] = set()
    for name in dir(tessaro):
        if name.startswith("_"):
            continue
        assert name in stubbed, name
        value = getattr(tessaro, name)
        if isinstance(value, type) and not issubclass(value, BaseException):
            public = {a for a in vars(value) if not a.startswith("_")}
            assert public <= stubbed[name], (name, public - stubbed[name])


# Catches two threads of a fresh interpreter hanging for good when both read frame.pixels for
# the first time before the script imported NumPy (pybind11's lazy import under a static's lock).
def test_pixels_from_two_threads_on_a_fresh_interpreter():
    script = textwrap.dedent("""
        import sys, threading, tessaro
        with tessaro.open("sim") as board:
            frames = list(board.frames(count=2))
            results = []
            def read(frame):
                results.append(frame.pixels.shape)
            threads = [threading.Thread(target=read, args=(f,)) for f in frames]
            for t in threads: t.start()
            for t in threads: t.join(20)
            print(len(results), any(t.is_alive() for t in threads))
            sys.stdout.flush()
            import os; os._exit(0)
    """)
    for _ in range(3):
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        assert result.stdout.split() == ["2", "False"], result.stderr
