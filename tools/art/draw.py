#!/usr/bin/python3
"""Draws the launcher page's pixel art into ui/: the planets, the word-mark, the note icons and the
Friends icons; and the macOS application icon into packaging/macos/.

Every image is drawn pixel by pixel from a small palette, with a dark outline and light from the
upper left, so the page can scale it up with nearest-neighbour sampling. Run it from anywhere with
Debian's Python and Pillow (python3-pil) after changing a drawing; commit the images it writes.
"""
import os
import sys


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_icon  # noqa: E402
import friend_icons  # noqa: E402
import icons  # noqa: E402
import planets  # noqa: E402
import wordmark  # noqa: E402

UI = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ui'))
MACOS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'packaging', 'macos'))


def save(image, name):
    path = os.path.join(UI, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, optimize=True)
    print(f'{name}: {image.width} x {image.height}')


def main():
    for name, image in planets.all_planets().items():
        save(image, name)
    save(wordmark.draw(), 'elvarane-logo.png')
    for name, image in icons.all_icons().items():
        save(image, f'note-icons/{name}.png')
    for name, text in icons.vector_icons().items():
        path = os.path.join(UI, 'note-icons', f'{name}.svg')
        with open(path, 'w', encoding='utf-8') as out:
            out.write(text)
        print(f'note-icons/{name}.svg')
    for name, image in friend_icons.all_icons().items():
        save(image, f'friends-icons/{name}.png')
    images = app_icon.icns_images()
    largest = images.pop(1024)
    largest.save(os.path.join(MACOS, 'elvarane.icns'), append_images=list(images.values()))
    print('packaging/macos/elvarane.icns: 16 to 1024')


if __name__ == '__main__':
    main()
