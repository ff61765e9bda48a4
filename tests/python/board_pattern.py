"""The simulated board's picture, worked out here from its description (moving colour bars, a
row strip, a frame counter in binary), independently of the board's own code; and the
snapshot's colour conversion from its defining formulas."""
import numpy as np

# 75% bars (Y, U, V): white, yellow, cyan, green, magenta, red, blue, black.
BARS = np.array([(180, 128, 128), (162, 44, 142), (131, 156, 44), (112, 72, 58),
                 (84, 184, 198), (65, 100, 212), (35, 212, 114), (16, 128, 128)], dtype=np.uint8)
SHIFT_PER_FRAME = 4
STRIP_WIDTH = 16
COUNTER_TOP, COUNTER_ROWS, COUNTER_LEFT, CELL, BITS = 16, 32, 32, 16, 32
BLACK, WHITE = 16, 235


def pattern(width, height, frame):
    """Frame `frame` of the pattern as UYVY in the module's layout: (height, width, 2)."""
    x = np.arange(width)
    shift = (frame * SHIFT_PER_FRAME) % width
    bar = ((x + shift) % width) // (width // len(BARS))
    yuv = np.repeat(BARS[bar][np.newaxis, :, :], height, axis=0).copy()  # (h, w, 3)
    rows = np.arange(height)
    yuv[:, :STRIP_WIDTH, 0] = (16 + rows % 220)[:, np.newaxis]
    yuv[:, :STRIP_WIDTH, 1:] = 128
    for bit in range(BITS):
        left = COUNTER_LEFT + bit * CELL
        value = WHITE if (frame >> (BITS - 1 - bit)) & 1 else BLACK
        yuv[COUNTER_TOP:COUNTER_TOP + COUNTER_ROWS, left:left + CELL] = (value, 128, 128)
    out = np.empty((height, width, 2), dtype=np.uint8)
    out[..., 1] = yuv[..., 0]
    # The chroma byte of a pixel: U for an even pixel, V for an odd one.
    out[:, 0::2, 0] = yuv[:, 0::2, 1]
    out[:, 1::2, 0] = yuv[:, 1::2, 2]
    return out


def frame_counter(pixels):
    """The board's frame counter read from the counter block, or None."""
    row = pixels[COUNTER_TOP, :, 1]
    cells = row[COUNTER_LEFT:COUNTER_LEFT + BITS * CELL:CELL]
    if not np.all((cells == WHITE) | (cells == BLACK)):
        return None
    return int("".join("1" if c == WHITE else "0" for c in cells), 2)


def pattern_mismatch(frame):
    """Empty text when a whole frame shows the board's picture, else why not: every row but the
    last is the counter's frame, the last row the frame before (it arrives after the frame
    completes, so it lands in the next one)."""
    pixels = frame.pixels
    counter = frame_counter(pixels)
    if counter is None:
        return "no frame counter"
    height, width = pixels.shape[:2]
    expected = pattern(width, height, counter)
    rows = np.nonzero(np.any(pixels[:-1] != expected[:-1], axis=(1, 2)))[0]
    if rows.size:
        return f"row {rows[0]} differs from frame {counter}"
    if not np.array_equal(pixels[-1], pattern(width, height, counter - 1)[-1]):
        return f"last row is not frame {counter - 1}'s"
    return ""


def trunc(values):
    return np.trunc(values).astype(np.int32)


def uyvy_to_rgb(pixels):
    """The snapshot's conversion from its formulas: per pixel pair the U of the even pixel and
    the V of the odd one; offsets are the constants times (value - 128) cut toward zero; luma is
    ((clamp(Y, 16, 239) - 16) * 146) >> 7."""
    y = pixels[..., 1].astype(np.int32)
    u = np.repeat(pixels[:, 0::2, 0], 2, axis=1).astype(np.float64) - 128
    v = np.repeat(pixels[:, 1::2, 0], 2, axis=1).astype(np.float64) - 128
    luma = ((np.clip(y, 16, 239) - 16) * 146) >> 7
    r = luma + trunc(1.596 * v)
    g = luma + trunc(-0.391 * u) + trunc(-0.813 * v)
    b = luma + trunc(2.018 * u)
    return np.clip(np.stack([r, g, b], axis=-1), 0, 255).astype(np.uint8)


def read_bmp(path):
    """A 24-bit BMP as (height, width, 3) B, G, R, top row first."""
    data = path.read_bytes()
    assert data[:2] == b"BM"
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    stride = (3 * width + 3) & ~3
    rows = np.frombuffer(data, dtype=np.uint8, count=stride * height, offset=offset).reshape(height, stride)
    return rows[::-1, :3 * width].reshape(height, width, 3)
