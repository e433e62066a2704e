#!/usr/bin/python3
"""Writes the demo picture and the no-person test picture from the public-domain
sample pictures that Debian's python3-skimage ships:

    /usr/bin/python3 tools/make_test_pictures.py

assets/demo.png: the astronaut portrait (NASA, public domain), 512x512 reduced
to 256x256 by an exact 2x2 box average (a + b + c + d + 2) / 4.
tests/data/rocket.png: the rocket launch photograph (public domain), its centre
square resized to 256x256.

Both are committed; this script only documents and repeats how they were made.
"""

import os

import numpy as np
import skimage.data
from PIL import Image

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    a = skimage.data.astronaut().astype(np.uint32)
    half = (a[0::2, 0::2] + a[1::2, 0::2] + a[0::2, 1::2] + a[1::2, 1::2] + 2) // 4
    Image.fromarray(half.astype(np.uint8)).save(os.path.join(REPO, "assets", "demo.png"), optimize=True)

    r = skimage.data.rocket()
    side = min(r.shape[:2])
    y = (r.shape[0] - side) // 2
    x = (r.shape[1] - side) // 2
    square = Image.fromarray(r[y:y + side, x:x + side]).resize((256, 256), Image.LANCZOS)
    square.save(os.path.join(REPO, "tests", "data", "rocket.png"), optimize=True)


if __name__ == "__main__":
    main()
