"""Frames from the simulated board inside the process: the pixels as a view of the frame's own
storage, the board's picture, the snapshot's conversion bit for bit (BMP and PNG), and the
picture measurements against figures worked out here with NumPy."""
import math

import numpy as np
import pytest
from PIL import Image

import tessaro
from board_pattern import pattern_mismatch, read_bmp, uyvy_to_rgb


@pytest.fixture(scope="module")
def frames():
    """Two whole frames of the 1080p board showing the bars, some frames apart."""
    with tessaro.open("sim", sim={"geometry": "1080p", "scene": "bars"}) as board:
        taken = list(board.frames(count=8))
    return taken[2], taken[7]


# Catches pixels copied on every access, a writeable view of the frame's storage, storage freed
# while an array still uses it, or a layout other than (height, width, 2).
def test_pixels_are_a_read_only_view_of_the_frames_storage(board):
    stream = board.frames(count=20, queue=2)
    frame = next(stream)
    pixels = frame.pixels
    assert pixels.shape == (720, 1280, 2) and pixels.dtype == np.uint8
    assert not pixels.flags.writeable and not pixels.flags.owndata
    assert np.shares_memory(pixels, frame.pixels)
    with pytest.raises(ValueError):
        pixels[0, 0, 0] = 1
    kept = frame.pixels[..., 1]
    before = kept.copy()
    del frame, pixels
    # The queue reuses the storage of frames let go: the view must keep its own.
    for _ in stream:
        pass
    assert np.array_equal(kept, before)


# Catches rows put in the wrong place, halves swapped, a wrong frame number order, or missing
# lines in what should be whole frames.
def test_frames_show_the_boards_picture(frames):
    for frame in frames:
        assert (frame.width, frame.height) == (1920, 1080)
        assert frame.missing_half_lines == 0 and frame.received.shape == (1080, 2) and frame.received.all()
        assert pattern_mismatch(frame) == ""
    assert frames[0].number < frames[1].number and frames[0].time < frames[1].time


# Catches a conversion other than the snapshot's (channel order, chroma pairing, rounding), or a
# BMP/PNG that is not the same picture as to_rgb() and to_bgr().
def test_conversion_is_the_snapshots_bit_for_bit(frames, tmp_path):
    frame = frames[0]
    rgb = frame.to_rgb()
    assert rgb.shape == (1080, 1920, 3)
    assert np.array_equal(rgb, uyvy_to_rgb(frame.pixels))
    bgr = frame.to_bgr()
    assert np.array_equal(bgr, rgb[..., ::-1])
    frame.save(tmp_path / "shot.bmp")
    assert np.array_equal(read_bmp(tmp_path / "shot.bmp"), bgr)
    frame.save(str(tmp_path / "shot.png"))
    assert np.array_equal(np.asarray(Image.open(tmp_path / "shot.png").convert("RGB")), rgb)
    out = np.zeros_like(rgb)
    assert frame.to_rgb(out=out) is out and np.array_equal(out, rgb)
    with pytest.raises(tessaro.InvalidValue, match=r"out must be .* \(1080, 1920, 3\)"):
        frame.to_rgb(out=np.zeros((1080, 1920, 4), np.uint8))


def region(frame, roi):
    x, y, w, h = roi
    return frame.pixels[y:y + h, x:x + w, 1].astype(np.float64)


def focus(luma):
    """Mean of Gx^2 + Gy^2 of the 3x3 Sobel kernel over the interior."""
    a = luma
    gx = (a[:-2, 2:] + 2 * a[1:-1, 2:] + a[2:, 2:]) - (a[:-2, :-2] + 2 * a[1:-1, :-2] + a[2:, :-2])
    gy = (a[2:, :-2] + 2 * a[2:, 1:-1] + a[2:, 2:]) - (a[:-2, :-2] + 2 * a[:-2, 1:-1] + a[:-2, 2:])
    return float(np.mean(gx * gx + gy * gy))


def row_banding(luma):
    """Standard deviation of the row means about their least-squares line."""
    means = luma.mean(axis=1)
    rows = np.arange(len(means))
    fit = np.polyval(np.polyfit(rows, means, 1), rows)
    return float(np.sqrt(np.mean((means - fit) ** 2)))


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return math.inf if mse == 0 else 10 * math.log10(255 ** 2 / mse)


# Catches a region passed on in another order than (x, y, width, height), statistics that are
# not the frame's, a focus or PSNR figure that is not what it says, or a reference ignored.
@pytest.mark.parametrize("roi", [None, (100, 10, 400, 60), (1870, 1030, 50, 50)])
def test_measurements_are_the_pictures_figures(frames, roi):
    live, other = frames
    measured = live.measure(roi=roi, reference=other)
    shown = (0, 0, 1920, 1080) if roi is None else roi
    x, y, w, h = shown
    assert measured.region == (x, y, w, h)
    luma = region(live, (x, y, w, h))
    assert measured.y.count == w * h
    assert measured.y.mean == pytest.approx(luma.mean(), abs=1e-9)
    assert measured.y.sigma == pytest.approx(luma.std(), abs=1e-9)
    assert (measured.y.min, measured.y.max) == (luma.min(), luma.max())
    assert measured.snr_y == pytest.approx(20 * math.log10(luma.mean() / luma.std()))
    assert measured.focus == pytest.approx(focus(luma), rel=1e-12)
    assert measured.row_banding == pytest.approx(row_banding(luma), abs=1e-6)
    assert measured.as_dict()["row_banding"] == measured.row_banding
    rgb = live.to_rgb()[y:y + h, x:x + w]
    for index, channel in enumerate((measured.r, measured.g, measured.b)):
        assert channel.mean == pytest.approx(rgb[..., index].mean(), abs=1e-9)
        assert channel.at_zero == np.count_nonzero(rgb[..., index] == 0)
        assert channel.full_share == pytest.approx(np.count_nonzero(rgb[..., index] == 255) / rgb[..., index].size)
    assert measured.psnr_basis == "frame-y"
    assert measured.psnr_y == pytest.approx(psnr(luma, region(other, (x, y, w, h))))
    assert measured.as_dict()["y"]["mean"] == measured.y.mean


# Catches a reference made or loaded wrongly: identical pictures must give infinite PSNR, a file
# must be compared in RGB, a file of another size must be refused with the reason.
def test_references_from_a_frame_and_from_files(frames, tmp_path):
    live, other = frames
    assert live.measure().psnr_y is None
    same = live.measure(reference=tessaro.Reference(live))
    assert same.psnr_y == math.inf and same.psnr_rgb == math.inf
    other.save(tmp_path / "other.png")
    loaded = tessaro.Reference.load(tmp_path / "other.png")
    assert (loaded.width, loaded.height, loaded.from_frame) == (1920, 1080, False)
    by_file = live.measure(reference=tmp_path / "other.png")
    assert by_file.psnr_basis == "rgb-luma"
    assert by_file.psnr_rgb == pytest.approx(psnr(live.to_rgb(), other.to_rgb()))
    assert live.measure(reference=loaded).psnr_rgb == by_file.psnr_rgb
    difference = live.difference(other, gain=1)
    assert np.array_equal(difference, np.abs(live.pixels[..., 1].astype(int) - other.pixels[..., 1]).astype(np.uint8))
    Image.new("RGB", (640, 480)).save(tmp_path / "small.bmp")
    with pytest.raises(tessaro.InvalidValue, match="the picture is 640x480; the board's frames are 1920x1080 or 1280x720"):
        tessaro.Reference.load(tmp_path / "small.bmp")
    with pytest.raises(tessaro.InvalidValue, match="the reference is 640x480, the frame 1920x1080"):
        live.measure(reference=tessaro.Reference.load(tmp_path / "small.bmp", 640, 480))


# Catches a figure given for a region that holds no slanted edge or no chart: the board's
# upright bars and a flat patch of them are refused with the reason.
def test_mtf_and_colour_error_refuse_what_is_no_edge_or_chart(frames):
    live, _ = frames
    with pytest.raises(tessaro.InvalidValue, match="upright|edge"):
        live.mtf(roi=(200, 100, 128, 128))
    with pytest.raises(tessaro.InvalidValue, match="edge"):
        live.mtf(roi=(10, 10, 40, 40))
    with pytest.raises(tessaro.InvalidValue, match="white to black"):
        live.colour_error(roi=(0, 0, 600, 400))
