"""The note icons. Each is drawn as a grid of materials (by character map or simple shapes); every
material has a ramp of dark, base and light colours, and edges facing the upper left catch the
light while those facing the lower right fall into shadow. A dark outline goes around the whole."""
import math

from PIL import Image, ImageDraw

from pixels import from_map, rgb

OUTLINE = '#14101e'


class Icon:
    def __init__(self, width, height, materials, outline=OUTLINE, flat=()):
        self.grid = Image.new('L', (width, height), 0)
        self.draw = ImageDraw.Draw(self.grid)
        self.ids = {name: number + 1 for number, name in enumerate(materials)}
        self.ramps = {self.ids[name]: ramp for name, ramp in materials.items()}
        self.outline = outline
        self.flat = {self.ids[name] for name in flat}

    def id(self, name):
        return self.ids[name]

    def chars(self, rows, legend, at=(1, 1)):
        for y, row in enumerate(rows):
            for x, char in enumerate(row):
                if char != '.':
                    self.grid.putpixel((at[0] + x, at[1] + y), self.ids[legend[char]])

    def pixel(self, x, y, name):
        self.grid.putpixel((x, y), self.ids[name])

    def render(self):
        width, height = self.grid.size
        at = lambda x, y: self.grid.getpixel((x, y)) if 0 <= x < width and 0 <= y < height else 0
        image = Image.new('RGBA', (width, height), (0, 0, 0, 0))
        for y in range(height):
            for x in range(width):
                material = at(x, y)
                if material == 0:
                    if any(at(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                        image.putpixel((x, y), rgb(self.outline))
                    continue
                dark, base, light = self.ramps[material]
                colour = base
                if material not in self.flat:
                    if at(x + 1, y) != material or at(x, y + 1) != material:
                        colour = dark
                    elif at(x - 1, y) != material or at(x, y - 1) != material:
                        colour = light
                image.putpixel((x, y), rgb(colour))
        return image


def heart():
    icon = Icon(16, 16, {'red': ('#9b1c36', '#e0364f', '#ff7b8e'), 'shine': ('#ffd0d8', '#ffe9ee', '#ffffff')}, flat=('shine',))
    icon.chars([
        '..RRR....RRR..',
        '.RRRRR..RRRRR.',
        'RRWWRRRRRRRRRR',
        'RRWRRRRRRRRRRR',
        'RRRRRRRRRRRRRR',
        '.RRRRRRRRRRRR.',
        '..RRRRRRRRRR..',
        '...RRRRRRRR...',
        '....RRRRRR....',
        '.....RRRR.....',
        '......RR......',
    ], {'R': 'red', 'W': 'shine'}, at=(1, 2))
    return icon.render()


def cave():
    icon = Icon(16, 16, {
        'grass': ('#2f6e2c', '#58a844', '#8fd66a'),
        'stone': ('#4c5166', '#7b8196', '#aab0c3'),
        'dark': ('#07060c', '#100d1a', '#1e1930'),
        'ore': ('#b8862a', '#f6d978', '#fff3c0'),
    }, flat=('dark', 'ore'))
    icon.chars([
        '....GGGGGG....',
        '..GGGGGGGGGG..',
        '.GSSSSSSSSSSG.',
        '.SSSSSSSSSSSS.',
        'SSYSSDDDDSSSSS',
        'SSSSDDDDDDSSSS',
        'SSSDDDDDDDDSSS',
        'SSSDDDDDDDDSSS',
        'SSDDDDDDDDDDSS',
        'SSDDDDDDDDDDYS',
        'SSDDDDDDDDDDSS',
        'SSDDDDDDDDDDSS',
        'SSDDDDDDDDDDSS',
    ], {'G': 'grass', 'S': 'stone', 'D': 'dark', 'Y': 'ore'}, at=(1, 2))
    return icon.render()


def inventory():
    icon = Icon(16, 16, {
        'strap': ('#3d2210', '#5e3519', '#7e4a25'),
        'flap': ('#7a4420', '#b06a35', '#d8965a'),
        'bag': ('#5e3216', '#8f5228', '#b87640'),
        'pocket': ('#6b3b1a', '#9c5d2e', '#c48450'),
        'buckle': ('#a8741c', '#f6d978', '#fff3c0'),
    }, flat=('buckle',))
    icon.chars([
        '....TTTTTT....',
        '...TT....TT...',
        '...T......T...',
        '.FFFFFFFFFFFF.',
        '.FFFFFFFFFFFF.',
        '.FFFFFYYFFFFF.',
        '.BBBBBYYBBBBB.',
        '.BBBBBBBBBBBB.',
        '.BBPPPPPPPPBB.',
        '.BBPPPPPPPPBB.',
        '.BBPPPPPPPPBB.',
        '.BBBBBBBBBBBB.',
    ], {'T': 'strap', 'F': 'flap', 'B': 'bag', 'P': 'pocket', 'Y': 'buckle'}, at=(1, 2))
    return icon.render()


def pickaxe():
    icon = Icon(16, 16, {'handle': ('#5e3a1a', '#8b5a2b', '#b9803f'), 'metal': ('#5a5f75', '#9aa1b5', '#dfe4ee')})
    icon.draw.line([(3, 13), (11, 5)], fill=icon.id('handle'), width=2)
    icon.draw.arc([(1, 1), (15, 15)], start=200, end=340, fill=icon.id('metal'), width=2)
    return icon.render()


def chest():
    icon = Icon(16, 16, {
        'lid': ('#6e3d17', '#a8632c', '#d08d4a'),
        'body': ('#5c3214', '#8f5225', '#b5773f'),
        'band': ('#4a4f63', '#8a90a6', '#c9cedb'),
        'lock': ('#a8741c', '#f6d978', '#fff3c0'),
    }, flat=('lock',))
    icon.draw.rectangle([(1, 3), (14, 7)], fill=icon.id('lid'))
    icon.draw.rectangle([(1, 8), (14, 13)], fill=icon.id('body'))
    icon.draw.rectangle([(1, 7), (14, 7)], fill=icon.id('band'))
    icon.draw.rectangle([(3, 3), (3, 13)], fill=icon.id('band'))
    icon.draw.rectangle([(12, 3), (12, 13)], fill=icon.id('band'))
    icon.draw.rectangle([(7, 6), (8, 9)], fill=icon.id('lock'))
    return icon.render()


def sapling():
    icon = Icon(16, 16, {
        'soil': ('#3e2514', '#6b4226', '#8f5d38'),
        'stem': ('#2f6b2c', '#4f9a3a', '#7cc454'),
        'leaf': ('#2e7a34', '#4fb04a', '#8fe07a'),
    })
    icon.draw.line([(8, 13), (8, 7)], fill=icon.id('stem'), width=2)
    icon.draw.ellipse([(2, 4), (8, 8)], fill=icon.id('leaf'))
    icon.draw.ellipse([(8, 1), (14, 6)], fill=icon.id('leaf'))
    icon.draw.ellipse([(3, 12), (13, 16)], fill=icon.id('soil'))
    icon.grid.paste(0, (0, 15, 16, 16))
    return icon.render()


def sun():
    icon = Icon(32, 32, {
        'ray': ('#d9771e', '#ffa733', '#ffd27a'),
        'core': ('#e89a1c', '#ffd23f', '#fff3a8'),
    }, outline='#4a1f08')
    centre = 15.5
    for n in range(8):
        angle = n * math.pi / 4
        tip = (centre + 14 * math.cos(angle), centre + 14 * math.sin(angle))
        side = angle + math.pi / 2
        base = [(centre + 9 * math.cos(angle) + 3 * math.cos(side) * s, centre + 9 * math.sin(angle) + 3 * math.sin(side) * s) for s in (1, -1)]
        icon.draw.polygon([tip, *base], fill=icon.id('ray'))
    icon.draw.ellipse([(7, 7), (24, 24)], fill=icon.id('core'))
    return icon.render()


def butterfly():
    """Three frames of 8 x 8 side by side: wings open, half closed, closed. Drawn by hand, outline
    included: at this size an automatic outline would swallow the body."""
    palette = {'k': '#1a1424', 'W': '#6cc0ff', 'w': '#3a7fc8', 'Y': '#f6d978', 'b': '#4a3a5c'}
    frames = [
        ['kk....kk', 'kWk..kWk', 'kWWkkWWk', 'kWYbbYWk', '.kWbbWk.', 'kwwbbwwk', 'kwk..kwk', '.k....k.'],
        ['........', '.kk..kk.', '.kWkkWk.', '.kYbbYk.', '..kbbk..', '.kwbbwk.', '..k..k..', '........'],
        ['...kk...', '..kWWk..', '..kWWk..', '..kYYk..', '..kbbk..', '..kbbk..', '...kk...', '........'],
    ]
    strip = Image.new('RGBA', (24, 8), (0, 0, 0, 0))
    for index, rows in enumerate(frames):
        strip.alpha_composite(from_map(rows, palette), (index * 8, 0))
    return strip


def home():
    icon = Icon(16, 16, {
        'roof': ('#7a2a22', '#b8443a', '#e0705c'),
        'wall': ('#a89a80', '#dccdb0', '#f5ead4'),
        'door': ('#4a2a14', '#7a4a24', '#9c6636'),
        'window': ('#e0a82c', '#ffd766', '#fff2b0'),
        'chimney': ('#4c4f5f', '#777b8e', '#a3a7b8'),
    }, flat=('window',))
    icon.draw.rectangle([(10, 1), (11, 5)], fill=icon.id('chimney'))
    icon.draw.polygon([(0, 7), (7, 1), (8, 1), (15, 7)], fill=icon.id('roof'))
    icon.draw.rectangle([(2, 8), (13, 14)], fill=icon.id('wall'))
    icon.draw.rectangle([(6, 10), (8, 14)], fill=icon.id('door'))
    icon.draw.rectangle([(10, 9), (11, 10)], fill=icon.id('window'))
    icon.draw.rectangle([(3, 9), (4, 10)], fill=icon.id('window'))
    return icon.render()


def winter():
    icon = Icon(16, 16, {'ice': ('#7fb6e8', '#d4ecff', '#ffffff'), 'heart': ('#5fa0dc', '#8cc8ff', '#cfeaff')},
                outline='#16324f', flat=('ice', 'heart'))
    ice = icon.id('ice')
    icon.draw.line([(8, 1), (8, 14)], fill=ice)
    icon.draw.line([(2, 4), (14, 11)], fill=ice)
    icon.draw.line([(2, 11), (14, 4)], fill=ice)
    for x, y in ((7, 2), (9, 2), (7, 13), (9, 13), (3, 3), (2, 6), (13, 3), (14, 6), (3, 12), (2, 9), (13, 12), (14, 9)):
        icon.pixel(x, y, 'ice')
    for x, y in ((7, 7), (8, 7), (7, 8), (8, 8), (9, 8), (8, 9)):
        icon.pixel(x, y, 'heart')
    return icon.render()


def wheat():
    icon = Icon(16, 16, {'stalk': ('#7a6a2a', '#b0983c', '#d8c060'), 'grain': ('#b8862a', '#eec456', '#fff0a0')})
    icon.draw.line([(7, 14), (8, 3)], fill=icon.id('stalk'))
    for y in (3, 6, 9):
        icon.draw.ellipse([(4, y), (7, y + 2)], fill=icon.id('grain'))
        icon.draw.ellipse([(9, y - 1), (12, y + 1)], fill=icon.id('grain'))
    icon.draw.ellipse([(7, 0), (9, 3)], fill=icon.id('grain'))
    icon.draw.line([(9, 11), (12, 13)], fill=icon.id('stalk'))
    return icon.render()


def daisy():
    icon = Icon(16, 16, {'petal': ('#b8c0d8', '#f2f4fa', '#ffffff'), 'centre': ('#c98a1c', '#f6c23a', '#ffe69a'),
                         'stem': ('#2f6b2c', '#4f9a3a', '#7cc454')})
    icon.draw.line([(8, 10), (8, 15)], fill=icon.id('stem'), width=2)
    icon.draw.ellipse([(10, 11), (13, 13)], fill=icon.id('stem'))
    petal = icon.id('petal')
    for box in ([(6, 0), (9, 4)], [(6, 8), (9, 12)], [(1, 4), (5, 7)], [(10, 4), (14, 7)],
                [(2, 1), (5, 4)], [(10, 1), (13, 4)], [(2, 7), (5, 10)], [(10, 7), (13, 10)]):
        icon.draw.ellipse(box, fill=petal)
    icon.draw.ellipse([(5, 3), (10, 8)], fill=icon.id('centre'))
    return icon.render()


def rocket():
    icon = Icon(16, 16, {
        'body': ('#8a90a6', '#e6e9f2', '#ffffff'),
        'red': ('#8e1f2a', '#d8404a', '#ff7a7a'),
        'glass': ('#1c4f8a', '#4aa0e8', '#a8dcff'),
        'flame': ('#d9661e', '#ffb03a', '#fff0a0'),
    }, flat=('flame',))
    icon.draw.polygon([(7, 0), (8, 0), (10, 3), (5, 3)], fill=icon.id('red'))
    icon.draw.rectangle([(5, 3), (10, 11)], fill=icon.id('body'))
    icon.draw.rectangle([(7, 5), (8, 6)], fill=icon.id('glass'))
    icon.draw.polygon([(5, 8), (2, 12), (5, 11)], fill=icon.id('red'))
    icon.draw.polygon([(10, 8), (13, 12), (10, 11)], fill=icon.id('red'))
    icon.draw.rectangle([(6, 12), (9, 12)], fill=icon.id('red'))
    icon.draw.polygon([(6, 13), (9, 13), (8, 15), (7, 15)], fill=icon.id('flame'))
    return icon.render()


def map_icon():
    icon = Icon(16, 16, {
        'paper': ('#a88a58', '#e8d3a0', '#fff0c8'),
        'fold': ('#8c7046', '#c8b080', '#e0cc9c'),
        'path': ('#8e1f2a', '#d8404a', '#ff7a7a'),
    }, flat=('path', 'fold'))
    icon.chars([
        'PPPPFFFFPPPPFF',
        'PPPPFFFFPPPPFF',
        'PRPPFFFFPPPPFF',
        'PPRPFFFFPPPPFF',
        'PPPRFFFFPPPPFF',
        'PPPPRRFFPPPPFF',
        'PPPPFFRRPPPPFF',
        'PPPPFFFFRPPPFF',
        'PPPPFFFFPRPPFF',
        'PPPPFFFFPPRPRF',
        'PPPPFFFFPPPRFF',
        'PPPPFFFFPPRPRF',
    ], {'P': 'paper', 'F': 'fold', 'R': 'path'}, at=(1, 2))
    return icon.render()


def stairs():
    icon = Icon(16, 16, {'stone': ('#4c5166', '#8a90a6', '#c2c7d6'), 'moss': ('#2f6b2c', '#4f9a3a', '#7cc454')})
    stone = icon.id('stone')
    for step in range(4):
        top = 2 + step * 3
        icon.draw.rectangle([(1 + (3 - step) * 3, top), (14, 14)], fill=stone)
    for x in (11, 12, 13, 14):
        icon.pixel(x, 2, 'moss')
    return icon.render()


def all_icons():
    return {
        'heart': heart(), 'cave': cave(), 'inventory': inventory(), 'pickaxe': pickaxe(), 'chest': chest(),
        'sapling': sapling(), 'sun': sun(), 'butterfly': butterfly(), 'home': home(), 'winter': winter(),
        'wheat': wheat(), 'daisy': daisy(), 'rocket': rocket(), 'map': map_icon(), 'stairs': stairs(),
    }


MULTIPLAYER = '''<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <g stroke="#14101e" stroke-width="1.2" stroke-linejoin="round">
    <circle cx="16" cy="7.5" r="3.5" fill="#8f8ce8"/>
    <path d="M10.5 20.5c0-4 2.4-6.5 5.5-6.5s5.5 2.5 5.5 6.5z" fill="#6f6cd0"/>
    <circle cx="8.5" cy="8.5" r="4" fill="#c6c4ff"/>
    <path d="M2 21.5c0-4.6 2.9-7.5 6.5-7.5s6.5 2.9 6.5 7.5z" fill="#a9a6f5"/>
  </g>
  <circle cx="7.2" cy="7.2" r="1.1" fill="#ffffff" opacity="0.7"/>
</svg>
'''

CHAT = '''<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path d="M4 3.5h16a2.5 2.5 0 0 1 2.5 2.5v9a2.5 2.5 0 0 1-2.5 2.5h-9l-5 4v-4h-2a2.5 2.5 0 0 1-2.5-2.5v-9a2.5 2.5 0 0 1 2.5-2.5z"
        fill="#b9b6ff" stroke="#14101e" stroke-width="1.2" stroke-linejoin="round"/>
  <path d="M4.5 5.5h14" stroke="#e4e2ff" stroke-width="1.2" stroke-linecap="round"/>
  <circle cx="8" cy="10.5" r="1.4" fill="#3b3878"/>
  <circle cx="12" cy="10.5" r="1.4" fill="#3b3878"/>
  <circle cx="16" cy="10.5" r="1.4" fill="#3b3878"/>
</svg>
'''


def vector_icons():
    return {'multiplayer': MULTIPLAYER, 'chat': CHAT}
