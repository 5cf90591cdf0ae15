"""The Friends panel's icons: three 16 x 16 blocks for avatars, the sun (the note icon's drawing,
which is already 32 x 32) and the 24 x 24 speech bubble of the message buttons, with and without
its red unread dot."""
from icons import Icon, sun


def grass():
    icon = Icon(16, 16, {
        'grass': ('#2f6e2c', '#58a844', '#8fd66a'),
        'dirt': ('#5a3518', '#8a5a30', '#b07a48'),
        'pebble': ('#4a2a12', '#6e4422', '#8f5d38'),
    }, flat=('pebble',))
    icon.draw.rectangle([(1, 1), (14, 14)], fill=icon.id('dirt'))
    icon.draw.rectangle([(1, 1), (14, 4)], fill=icon.id('grass'))
    for x, y in ((2, 5), (5, 6), (7, 5), (10, 6), (13, 5), (3, 9), (9, 10), (12, 12), (5, 12)):
        icon.pixel(x, y, 'grass' if y < 7 else 'pebble')
    return icon.render()


def stone():
    icon = Icon(16, 16, {
        'stone': ('#4c5166', '#7b8196', '#aab0c3'),
        'crack': ('#3a3e50', '#555a6e', '#6a7084'),
    }, flat=('crack',))
    icon.draw.rectangle([(1, 1), (14, 14)], fill=icon.id('stone'))
    for x, y in ((4, 3), (5, 4), (5, 5), (10, 7), (11, 8), (12, 8), (3, 11), (4, 11), (8, 12), (12, 3)):
        icon.pixel(x, y, 'crack')
    return icon.render()


def gold():
    icon = Icon(16, 16, {
        'gold': ('#b8862a', '#f6d978', '#fff3c0'),
        'shine': ('#fffbe6', '#ffffff', '#ffffff'),
        'edge': ('#8a5e14', '#c9962e', '#e0b24a'),
    }, flat=('shine', 'edge'))
    icon.draw.rectangle([(1, 1), (14, 14)], fill=icon.id('gold'))
    icon.draw.rectangle([(2, 13), (14, 13)], fill=icon.id('edge'))
    icon.draw.rectangle([(13, 2), (13, 13)], fill=icon.id('edge'))
    for x, y in ((3, 3), (4, 3), (3, 4), (6, 6), (9, 4), (4, 9)):
        icon.pixel(x, y, 'shine')
    return icon.render()


def chat(dot):
    icon = Icon(24, 24, {
        'bubble': ('#c9cfe0', '#ffffff', '#ffffff'),
        'dots': ('#3b4466', '#3b4466', '#3b4466'),
        'red': ('#a8182c', '#e8344a', '#ff8090'),
    }, flat=('dots', 'red'))
    icon.draw.rounded_rectangle([(2, 4), (20, 16)], radius=3, fill=icon.id('bubble'))
    icon.draw.polygon([(6, 16), (10, 16), (6, 20)], fill=icon.id('bubble'))
    for x in (6, 10, 14):
        icon.draw.rectangle([(x, 9), (x + 1, 10)], fill=icon.id('dots'))
    if dot:
        icon.draw.ellipse([(16, 1), (22, 7)], fill=icon.id('red'))
    return icon.render()


def all_icons():
    return {'grass': grass(), 'stone': stone(), 'gold': gold(), 'sun': sun(), 'chat': chat(False), 'chat-unread': chat(True)}
