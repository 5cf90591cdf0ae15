"""The three 48 x 48 planets: lit spheres with terrain from noise, shaded in a few dithered steps."""
import math

from PIL import Image

from pixels import dither, fbm, rgb

SIZE = 48
LIGHT = (-0.62, -0.55, 0.56)


def _normalised(vector):
    length = math.sqrt(sum(c * c for c in vector))
    return tuple(c / length for c in vector)


def sphere(surface, outline_colour, radius=22.0):
    """Calls surface(nx, ny, nz, light, x, y) for each pixel of the disc; it answers a colour."""
    light = _normalised(LIGHT)
    image = Image.new('RGBA', (SIZE, SIZE), (0, 0, 0, 0))
    centre = SIZE / 2
    inside = set()
    for y in range(SIZE):
        for x in range(SIZE):
            dx = (x + 0.5 - centre) / radius
            dy = (y + 0.5 - centre) / radius
            d2 = dx * dx + dy * dy
            if d2 > 1:
                continue
            nz = math.sqrt(1 - d2)
            lit = max(0.0, dx * light[0] + dy * light[1] + nz * light[2])
            # A little ambient light keeps the night side readable on the dark page.
            image.putpixel((x, y), surface(dx, dy, nz, 0.1 + 0.9 * lit ** 1.3, x, y))
            inside.add((x, y))
    for (x, y) in inside:
        if any((x + dx, y + dy) not in inside for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
            image.putpixel((x, y), rgb(outline_colour))
    return image


def earth(radius=22.0):
    ocean = ['#0b2350', '#143f86', '#1f5fbf', '#3b86e0', '#6fb3f2']
    land = ['#16401f', '#24662b', '#3d9140', '#6cbf4f', '#a6e070']
    desert = ['#5b4120', '#8d6a34', '#c49a52', '#e6c47c', '#f6e0a8']
    ice = ['#7d8fa8', '#b4c4d8', '#dfe9f5', '#ffffff', '#ffffff']
    cloud = ['#8595b0', '#b8c6dc', '#e3ecf8', '#ffffff', '#ffffff']

    def surface(nx, ny, nz, lit, x, y):
        # Rotate a little so the continents sit well on the visible face.
        height = fbm(nx * 2.2 + 4.1, ny * 2.2 + 1.3, nz * 2.2, seed=7)
        clouds = fbm(nx * 3.4, ny * 5.0 + 2.0, nz * 3.4 + 7.0, seed=31, octaves=3)
        shade = dither(lit, 5, x, y)
        if abs(ny) > 0.84:
            palette = ice
        elif clouds > 0.63:
            palette = cloud
        elif height > 0.53:
            palette = desert if height > 0.66 and abs(ny) < 0.35 else land
        else:
            palette = ocean
        return rgb(palette[shade])

    return sphere(surface, '#06122b', radius=radius)


def moon():
    greys = ['#2c2f3b', '#4d5263', '#747a8e', '#a1a7b8', '#d0d5e0', '#eef1f6']
    craters = [(-0.35, -0.30, 0.22), (0.30, 0.10, 0.28), (-0.10, 0.45, 0.16), (0.45, -0.45, 0.12),
               (-0.55, 0.20, 0.12), (0.05, -0.05, 0.10), (0.15, 0.62, 0.10)]

    def surface(nx, ny, nz, lit, x, y):
        value = lit
        mare = fbm(nx * 2.0 + 9, ny * 2.0, nz * 2.0, seed=3)
        if mare < 0.42:
            value -= 0.12
        for cx, cy, r in craters:
            d = math.hypot(nx - cx, ny - cy)
            if d < r:
                # The bowl is shadowed on the side towards the light and lit on the far wall.
                toward = ((nx - cx) * LIGHT[0] + (ny - cy) * LIGHT[1]) / r
                value += -0.38 * max(0.0, toward) + 0.16 * max(0.0, -toward) - 0.1
            elif d < r + 0.05:
                value += 0.12
        return rgb(greys[dither(value, len(greys), x, y)])

    return sphere(surface, '#171922', radius=21.0)


def mars():
    rust = ['#3f140d', '#6e2614', '#a23d1f', '#cf6232', '#ec915a', '#f7bf8a']
    dark = ['#2d0f0a', '#51200f', '#7a3019', '#9c4624', '#b8623a', '#d08a60']
    cap = ['#8f7f7a', '#c8bcb6', '#efe7e2', '#ffffff', '#ffffff', '#ffffff']

    def surface(nx, ny, nz, lit, x, y):
        region = fbm(nx * 2.6 + 2, ny * 2.6 + 5, nz * 2.6, seed=19)
        shade = dither(lit, 6, x, y)
        if ny < -0.86 or (ny > 0.9 and nx > -0.2):
            return rgb(cap[shade])
        # A long canyon across the face, and darker plains from the noise.
        canyon = abs(ny - 0.12 - 0.25 * nx * nx) < 0.035 and -0.6 < nx < 0.5
        if canyon or region < 0.41:
            return rgb(dark[shade])
        return rgb(rust[shade])

    return sphere(surface, '#240b07', radius=21.5)


def all_planets():
    return {'earth.png': earth(), 'moon.png': moon(), 'mars.png': mars()}
