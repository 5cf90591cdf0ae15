"""The word-mark "ELVARANE": chunky yellow pixel letters whose first letter is a small earth, an
orbit ring around the word, and stars, on transparency. Drawn at 192 x 108 and enlarged four times."""
import math

from PIL import Image

from pixels import dither, fbm, rgb

WIDTH, HEIGHT, SCALE = 192, 108, 4
CELL = 3  # logical pixels per font pixel

GLYPHS = {
    'L': ['11000', '11000', '11000', '11000', '11000', '11111', '11111'],
    'V': ['11011', '11011', '11011', '11011', '01110', '01110', '00100'],
    'A': ['01110', '11011', '11011', '11111', '11011', '11011', '11011'],
    'R': ['11110', '11011', '11011', '11110', '11100', '11110', '11011'],
    'N': ['110011', '111011', '111111', '110111', '110011', '110011', '110011'],
    'E': ['11111', '11000', '11000', '11110', '11000', '11000', '11111'],
}
GOLD = ['#fff4c2', '#ffe27a', '#f6c944', '#d99a22', '#a8661a']
SHADOW = '#5b3512'
OUTLINE = '#2a160a'
ORBIT = ['#7fb8ff', '#cfe6ff']
STAR = ['#fff9de', '#ffe9a3', '#bcd3ff']


def _letters(image, taken):
    text = 'LVARANE'
    gap = 4
    earth_size = 7 * CELL + 4
    total = earth_size + gap + sum(len(GLYPHS[c][0]) * CELL for c in text) + (len(text) - 1) * gap
    left = (WIDTH - total) // 2
    top = (HEIGHT - 7 * CELL) // 2
    _earth(image, taken, left, top - 2, earth_size)
    x = left + earth_size + gap
    for letter in text:
        rows = GLYPHS[letter]
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit != '1':
                    continue
                for py in range(CELL):
                    for px in range(CELL):
                        X, Y = x + gx * CELL + px, top + gy * CELL + py
                        # Light from above: a bright top edge, darker towards the foot of the letter.
                        depth = (gy * CELL + py) / (7 * CELL - 1)
                        shade = 0 if (gy == 0 or rows[gy - 1][gx] != '1') and py == 0 else 1 + min(2, int(depth * 3.2))
                        image.putpixel((X, Y), rgb(GOLD[shade]))
                        taken.add((X, Y))
        x += len(rows[0]) * CELL + gap


def _earth(image, taken, left, top, size):
    ocean = ['#10306b', '#1c52a8', '#2f78d6', '#62a8f0']
    land = ['#1f5a27', '#338a37', '#58b548', '#96dc6c']
    radius = size / 2
    for y in range(size):
        for x in range(size):
            dx, dy = (x + 0.5 - radius) / radius, (y + 0.5 - radius) / radius
            if dx * dx + dy * dy > 1:
                continue
            nz = math.sqrt(1 - dx * dx - dy * dy)
            lit = max(0.0, -0.6 * dx - 0.55 * dy + 0.58 * nz)
            palette = land if fbm(dx * 1.8 + 3, dy * 1.8 + 1, nz * 1.8, seed=5) > 0.52 else ocean
            image.putpixel((left + x, top + y), rgb(palette[dither(0.15 + 0.85 * lit, 4, x, y)]))
            taken.add((left + x, top + y))


def _depth(image, taken):
    """A drop shadow below and right of the letters, then a dark outline around everything."""
    shadowed = set()
    for (x, y) in taken:
        for d in (1, 2):
            spot = (x + d // 2, y + d)
            if spot not in taken and 0 <= spot[0] < WIDTH and 0 <= spot[1] < HEIGHT:
                shadowed.add(spot)
    for spot in shadowed:
        image.putpixel(spot, rgb(SHADOW))
    solid = taken | shadowed
    for (x, y) in list(solid):
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            spot = (x + dx, y + dy)
            if spot not in solid and 0 <= spot[0] < WIDTH and 0 <= spot[1] < HEIGHT:
                image.putpixel(spot, rgb(OUTLINE))
    return solid


def _orbit(image, solid, front):
    cx, cy, rx, ry, tilt = WIDTH / 2, HEIGHT / 2 + 2, 88, 26, -0.12
    steps = 1400
    for i in range(steps):
        angle = 2 * math.pi * i / steps
        ex, ey = rx * math.cos(angle), ry * math.sin(angle)
        x = round(cx + ex * math.cos(tilt) - ey * math.sin(tilt))
        y = round(cy + ex * math.sin(tilt) + ey * math.cos(tilt))
        in_front = math.sin(angle) > 0
        if in_front != front or not (0 <= x < WIDTH and 0 <= y < HEIGHT):
            continue
        if not front and (x, y) in solid:
            continue
        image.putpixel((x, y), rgb(ORBIT[1] if in_front else ORBIT[0], 255 if in_front else 200))


def _stars(image, solid):
    spots = [(14, 12), (40, 6), (70, 14), (118, 8), (150, 16), (178, 10), (8, 60), (186, 54), (22, 94),
             (60, 100), (100, 98), (140, 96), (172, 90), (96, 6), (30, 40), (166, 36)]
    for n, (x, y) in enumerate(spots):
        if any((x + dx, y + dy) in solid for dx in range(-3, 4) for dy in range(-3, 4)):
            continue
        colour = rgb(STAR[n % len(STAR)])
        image.putpixel((x, y), colour)
        if n % 3 == 0:  # a twinkle: a small plus
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                image.putpixel((x + dx, y + dy), rgb(STAR[n % len(STAR)], 170))


def draw():
    image = Image.new('RGBA', (WIDTH, HEIGHT), (0, 0, 0, 0))
    letters = Image.new('RGBA', (WIDTH, HEIGHT), (0, 0, 0, 0))
    taken = set()
    _letters(letters, taken)
    solid = _depth(letters, taken)
    _orbit(image, solid, front=False)
    image.alpha_composite(letters)
    _orbit(image, solid, front=True)
    _stars(image, solid)
    return image.resize((WIDTH * SCALE, HEIGHT * SCALE), Image.NEAREST)
