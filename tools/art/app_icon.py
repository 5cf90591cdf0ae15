"""The application icon: the game's planet over the page's night sky, in a rounded square.

Drawn at 64 x 64 pixels and scaled up with nearest-neighbour sampling, like the page's art, so it stays
crisp at every size macOS asks for. The square leaves Apple's margin around it (the body is 13/16 of the
canvas) so the icon sits among other applications' icons at the same visual size.
"""
from PIL import Image

import planets
from pixels import rgb

SIZE = 64
BODY = 52  # 13/16 of the canvas
SKY = ['#0a1021', '#0e1730', '#13203f']
RIM = '#2a3b66'
STARS = [(12, 14, '#fff6d8'), (49, 12, '#cfe0ff'), (17, 47, '#cfe0ff'), (50, 44, '#fff6d8'), (23, 10, '#8fa6d8'),
         (44, 52, '#8fa6d8'), (10, 33, '#8fa6d8'), (54, 28, '#cfe0ff')]


def _inside(x, y, left, radius):
    """Whether (x, y) lies in the rounded square with corners of the given radius."""
    right = left + BODY - 1
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, left + radius), right - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 + 0.5


def draw():
    image = Image.new('RGBA', (SIZE, SIZE), (0, 0, 0, 0))
    left = (SIZE - BODY) // 2
    radius = 12
    for y in range(SIZE):
        for x in range(SIZE):
            if not _inside(x, y, left, radius):
                continue
            edge = not all(_inside(x + dx, y + dy, left, radius) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            # A faint glow towards the top, as the page's sky has.
            band = min(2, max(0, (y - left) * 3 // BODY))
            image.putpixel((x, y), rgb(RIM if edge else SKY[2 - band]))
    for x, y, colour in STARS:
        image.putpixel((x, y), rgb(colour))
    earth = planets.earth(radius=17.0)
    offset = (SIZE - earth.width) // 2
    image.alpha_composite(earth, (offset, offset))
    return image


def icns_images():
    """The 1024-pixel icon and the smaller sizes ICNS holds, each scaled from the pixel drawing."""
    small = draw()
    sizes = [16, 32, 64, 128, 256, 512, 1024]
    images = {}
    for size in sizes:
        # Below the drawing's own size pixels must merge: a smooth filter keeps the planet round.
        sampling = Image.NEAREST if size >= SIZE else Image.LANCZOS
        images[size] = small.resize((size, size), sampling)
    return images
