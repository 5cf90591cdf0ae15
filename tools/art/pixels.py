"""Shared helpers of the art generator: colours, outlines, noise and ordered dithering."""
import math

from PIL import Image


def rgb(hex_text, alpha=255):
    hex_text = hex_text.lstrip('#')
    return tuple(int(hex_text[i:i + 2], 16) for i in (0, 2, 4)) + (alpha,)


# A 4 x 4 Bayer matrix: shades blend in a regular checker instead of banding.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dither(value, levels, x, y):
    """Quantises 0..1 into 0..levels-1, dithering only in a narrow seam between two shades."""
    scaled = max(0.0, min(0.999, value)) * (levels - 1)
    base = int(scaled)
    threshold = 0.35 + 0.3 * (BAYER[y % 4][x % 4] + 0.5) / 16
    return min(levels - 1, base + (1 if scaled - base > threshold else 0))


def from_map(rows, palette):
    """An image from rows of characters; '.' is transparent."""
    width = len(rows[0])
    for number, row in enumerate(rows):
        if len(row) != width:
            raise ValueError(f'row {number} is {len(row)} wide, not {width}: {row!r}')
    image = Image.new('RGBA', (width, len(rows)), (0, 0, 0, 0))
    for y, row in enumerate(rows):
        for x, char in enumerate(row):
            if char != '.':
                image.putpixel((x, y), rgb(palette[char]))
    return image


def outline(image, colour):
    """Adds a one-pixel outline around every opaque shape (not diagonally, as hand-drawn sprites do)."""
    out = image.copy()
    width, height = image.size
    for y in range(height):
        for x in range(width):
            if image.getpixel((x, y))[3] != 0:
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < width and 0 <= ny < height and image.getpixel((nx, ny))[3] != 0:
                    out.putpixel((x, y), rgb(colour))
                    break
    return out


def _hash(x, y, z, seed):
    n = (x * 374761393 + y * 668265263 + z * 2147483647 + seed * 144665) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 0xFFFF


def _smooth(t):
    return t * t * (3 - 2 * t)


def noise(x, y, z, seed):
    """Value noise in three dimensions, 0..1."""
    xi, yi, zi = math.floor(x), math.floor(y), math.floor(z)
    tx, ty, tz = _smooth(x - xi), _smooth(y - yi), _smooth(z - zi)
    total = 0.0
    for cx in (0, 1):
        for cy in (0, 1):
            for cz in (0, 1):
                weight = (tx if cx else 1 - tx) * (ty if cy else 1 - ty) * (tz if cz else 1 - tz)
                total += weight * _hash(xi + cx, yi + cy, zi + cz, seed)
    return total


def fbm(x, y, z, seed, octaves=4):
    total, amplitude, frequency, norm = 0.0, 1.0, 1.0, 0.0
    for octave in range(octaves):
        total += amplitude * noise(x * frequency, y * frequency, z * frequency, seed + octave * 17)
        norm += amplitude
        amplitude *= 0.5
        frequency *= 2.0
    return total / norm
