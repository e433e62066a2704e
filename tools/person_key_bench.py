#!/usr/bin/python3
"""The Person Key in motion and in full scenes, measured as a user sees it.

    bash scripts/install-person-key-bench.sh        # numpy, PIL and the pictures (Debian packages)
    /usr/bin/python3 tools/person_key_bench.py scenes  [--fxnn F] [--fxhost H --plugin P]
    /usr/bin/python3 tools/person_key_bench.py pans    --fxhost H --plugin P [--every N]
    /usr/bin/python3 tools/person_key_bench.py flicker --fxhost H --plugin P
    /usr/bin/python3 tools/person_key_bench.py composites --fxhost H --plugin P [--plugin-before P0] [--fxnn F]
    /usr/bin/python3 tools/person_key_bench.py moving  --fxhost H --plugin P [--plugin-before P0] [--person NAME]
    /usr/bin/python3 tools/person_key_bench.py pictures --fxhost H [--plugin P] [--plugin-before P0]
    /usr/bin/python3 tools/person_key_bench.py cutouts
    /usr/bin/python3 tools/person_key_bench.py worker  [--bench build/ci/tests/subject/fx_subject_bench]
    /usr/bin/python3 tools/person_key_bench.py selftest

A developer tool, not part of CI. Work files go to out/person-key-bench/.

Pictures (unpacked from Debian packages by scripts/install-person-key-bench.sh,
never committed):
  opencv-doc, examples/data (Apache-2.0 and BSD-3-Clause, the package's
  debian/copyright "Files: *"): basketball1.png and basketball2.png (two people
  in a room), messi5.jpg (a footballer, full body), vtest.avi (people walking,
  far from the camera).
  python3-skimage, skimage/data: astronaut.png (NASA, public domain),
  camera.png (a photographer at a tripod, CC0, Lav Varshney).
Backgrounds with nobody in them, for the composites: opencv-doc's
examples/data building.jpg, home.jpg, leuvenA.jpg, aloeL.jpg, starry_night.jpg,
graf1.png and Blender_Suzanne1.jpg (the package's licence as above), and
skimage/data rocket.jpg (SpaceX, released into the public domain).

The full-scene set: 16:9 frames of 640x360, cut from those pictures or made up
of several (people side by side, a group pasted small into a wide scene), each
with the people in it marked by hand as boxes.

scenes: for every frame, the wide network on the 16:9 frame against the square
network on the frame letterboxed into a square (black bars), through `fxnn mask`
(the networks alone), and the two combined as a fallback (the square network
only when the wide one finds nobody) and both on every frame (the larger mask);
with --fxhost the Person Key itself ("Background" 0,
a still, its alpha). A frame is a hit when the mask holds a person as the
analysis counts one (a 4-connected component of mask >= 0.5 covering at least
1/400 of the network's input); a person is found when the mask covers at least
a quarter of the person's box. With --fxhost it also prints the share of the
frame away from every person (each box grown by a quarter of its size) that
the key keeps.

pans: a panorama made of the pictures, a 640x360 window panned over it at 0, 4
and 12 pixels per frame (30 fps, lossless FFV1 in Matroska). Each clip goes
through `fxhost render PLUGIN --in pan.mkv --out DIR/%05d.png --set
Background=0` (a PNG per frame, straight alpha); each frame's key (alpha >= 0.5)
is compared with the settled key of the same frame rendered as a still
(intersection over union), after the first second (before the first result
the key is empty by design).

composites: people with true masks pasted onto photographs with nobody in
them, 640x360, one to three people each 25-60 % of the frame's height, laid
out by a generator with a fixed seed (the same pictures every run); the last
four backgrounds hold person-like things (graffiti figures, floodlights and
lattice towers, a rendered face, a photo of a person hung as a poster, which
counts as background). The Debian and npm packages searched ship no
photographs of people with alpha, so the people are cut by hand: three of the
pictures above (messi5.jpg, basketball1.png's left man, astronaut.png without
her helmet) outlined as polygons of 39-87 points (CUTOUTS). That outline is the
true mask at its precision, within about 2 source pixels along the body,
coarser at hair and fingers; the polygons are never made by a network. Each
composite is rendered as a still (as `scenes` does: 30 frames, the key
settled) and its key (alpha >= 0.5) compared with the true mask (the pasted
people's alpha >= 0.5): intersection over union, per picture, mean and
minimum, with the share of the person the key misses and of the background it
keeps. With --fxnn also the ceiling: every person framed by a zoom crop from
their true box, through the square network alone (crop_ceiling), which tells
the network's own misses from the search's and the composition's. `cutouts` writes the outlines over their pictures and the composites
with their true masks' edges, to check by eye.

moving: one cut-out (--person, default the man of basketball1.png) 60 % of
the frame's height slid (not animated) across a street photograph at 0, 4 and
12 pixels per frame, turning back at the frame's edges, 3 s at 30 fps
(lossless FFV1 in Matroska); each frame's key against that frame's true mask
(intersection over union) after the first second: mean, 10th percentile and
minimum per speed.

worker: the analysis worker's time per analysed 1920x1080 frame with one and
with four people in the picture (the Google Benchmark BM_WorkerFrame1080p).

flicker: a still picture with fresh noise in every frame; the mean share of
the frame whose key (alpha >= 0.5) changes from one frame to the next, and the
mean absolute change of alpha.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURES = os.path.join(REPO, ".deps", "person-key-bench", "pictures")
WORK = os.path.join(REPO, "out", "person-key-bench")

FRAME_W, FRAME_H = 640, 360
FPS = 30
SPEEDS = (0, 4, 12)          # pixels per frame
PAN_FRAMES = 90              # three seconds per speed
WARM_UP_FRAMES = FPS         # the first second: no result yet, the key is empty by design
KEY_THRESHOLD = 0.5          # alpha at which a pixel counts as person
PERSON_SHARE = 1.0 / 400.0   # the analysis's least person: 1/400 of the network input
FOUND_COVER = 0.25           # share of a person's box the mask must cover


# ---- Pictures ---------------------------------------------------------------

def picture(name):
    path = os.path.join(PICTURES, name)
    if not os.path.exists(path):
        sys.exit(f"person_key_bench: {path} missing; run scripts/install-person-key-bench.sh")
    return Image.open(path).convert("RGB")


def video_frame(name, index):
    """Frame `index` of a clip of the picture folder, as RGB."""
    cache = os.path.join(WORK, "frames")
    os.makedirs(cache, exist_ok=True)
    out = os.path.join(cache, f"{os.path.splitext(name)[0]}-{index:05d}.png")
    if not os.path.exists(out):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(PICTURES, name), "-vf",
                        f"select=eq(n\\,{index})", "-frames:v", "1", out], check=True)
    return Image.open(out).convert("RGB")


def crop_16_9(img, cx=0.5, cy=0.5, width=None):
    """A 16:9 crop of `width` pixels (the whole width by default) centred at
    (cx, cy) (fractions, y down), kept inside the picture, scaled to 640x360."""
    w, h = img.size
    cw = min(width or w, w, h * 16 // 9)
    ch = cw * 9 // 16
    x0 = min(max(int(cx * w - cw / 2), 0), w - cw)
    y0 = min(max(int(cy * h - ch / 2), 0), h - ch)
    return img.crop((x0, y0, x0 + cw, y0 + ch)).resize((FRAME_W, FRAME_H), Image.LANCZOS)


def side_by_side(*imgs):
    """Pictures scaled to the frame's height and laid side by side, each cut to
    an equal share of the frame's width around its centre."""
    share = FRAME_W // len(imgs)
    out = Image.new("RGB", (FRAME_W, FRAME_H))
    for i, img in enumerate(imgs):
        w, h = img.size
        scaled = img.resize((max(round(w * FRAME_H / h), share), FRAME_H), Image.LANCZOS)
        x0 = (scaled.width - share) // 2
        out.paste(scaled.crop((x0, 0, x0 + share, FRAME_H)), (i * share, 0))
    return out


def pasted(background, foreground, scale, x, y):
    """`foreground` scaled by `scale` pasted with its top-left corner at (x, y)."""
    out = background.copy()
    fg = foreground.resize((round(foreground.width * scale), round(foreground.height * scale)), Image.LANCZOS)
    out.paste(fg, (x, y))
    return out


# The seven walkers of vtest.avi's frame 100 in its 16:9 cut.
STREET_FAR = [(290, 108, 312, 168), (315, 88, 340, 152), (355, 88, 375, 155), (410, 65, 430, 122),
              (430, 67, 450, 122), (492, 68, 515, 135), (186, 0, 196, 18)]


# The eight walkers of vtest.avi's frame 700 in its 16:9 cut: neither the
# wide network nor the square one on the letterboxed frame finds any of them.
STREET_EIGHT_FRAME = 700
STREET_EIGHT = [(153, 78, 178, 138), (233, 115, 258, 186), (303, 80, 331, 153), (336, 67, 355, 111),
                (396, 52, 413, 107), (432, 79, 454, 136), (567, 121, 607, 197), (84, 177, 121, 271)]


# Each scene: name, what it shows, how it is made, and the people in it as
# boxes x0, y0, x1, y1 in the 640x360 frame (y down), marked by hand.
def scenes():
    b1 = lambda: picture("basketball1.png")
    b2 = lambda: picture("basketball2.png")
    vt = lambda i: video_frame("vtest.avi", i)
    return [
        ("room-two", "two people standing in a room (full body, 16:9 cut of a 4:3 photo)",
         lambda: crop_16_9(b1()), [(40, 20, 150, 360), (450, 0, 640, 360)]),
        ("room-two-b", "the same room a moment later",
         lambda: crop_16_9(b2()), [(40, 20, 160, 360), (430, 0, 640, 360)]),
        ("footballer", "a footballer kicking, full body",
         lambda: crop_16_9(picture("messi5.jpg")), [(190, 60, 400, 300)]),
        ("street-far", "seven people walking, far from the camera (16:9 cut)",
         lambda: crop_16_9(vt(100)), STREET_FAR),
        ("street-far-2", "the same street 10 s later",
         lambda: crop_16_9(vt(400)), [(228, 108, 252, 178), (492, 58, 514, 108), (573, 190, 618, 282)]),
        ("street-eight", "eight people walking far from the camera, the whole-frame pass finds none (16:9 cut)",
         lambda: crop_16_9(vt(STREET_EIGHT_FRAME)), STREET_EIGHT),
        ("street-mid", "the walkers at middle distance (a closer 16:9 cut)",
         lambda: crop_16_9(vt(100), 0.58, 0.36, 384),
         [(160, 168, 210, 292), (203, 133, 260, 262), (282, 133, 328, 265), (402, 82, 442, 200), (442, 88, 478, 198),
          (563, 92, 607, 225)]),
        ("astronaut-close", "a portrait close-up",
         lambda: crop_16_9(picture("astronaut.png"), 0.5, 0.3), [(120, 10, 400, 360)]),
        ("photographer", "a photographer at a tripod, grey, upper body",
         lambda: crop_16_9(picture("camera.png"), 0.5, 0.35), [(20, 40, 370, 360)]),
        ("pair-side-by-side", "two portraits side by side (composite)",
         lambda: side_by_side(picture("astronaut.png"), picture("camera.png")), [(10, 10, 230, 360), (325, 45, 500, 360)]),
        ("group-in-street", "the room's two people pasted small into the street (composite)",
         lambda: pasted(crop_16_9(vt(100)), b1(), 0.3, 40, 180),
         STREET_FAR + [(50, 200, 85, 320), (175, 185, 230, 320)]),
    ]


# ---- Cut-outs with their true masks -------------------------------------------

# People outlined by hand as polygons (x, y in the source picture's pixels, y
# down), read off 3x enlargements with a 10-pixel grid. The polygon is the
# true mask at its own precision: within about 2 source pixels along the body,
# worse at hair and fingers, which it cuts across in straight lines. Held
# things (the astronaut's helmet, the basketball) are left out, as a person
# mask leaves them out. Each: source picture, whether the picture's bottom edge
# cuts the person off (then the cut-out stands on the composite's bottom edge),
# and the outline.
CUTOUTS = {
    "footballer": ("messi5.jpg", False, [
        (70, 88), (87, 90), (110, 103), (137, 110), (158, 117), (170, 117), (190, 113), (207, 112), (208, 98),
        (210, 82), (220, 70), (237, 63), (252, 63), (260, 73), (263, 88), (260, 105), (267, 110), (290, 117),
        (298, 127), (308, 133), (327, 143), (343, 153), (360, 155), (373, 162), (377, 165), (367, 170),
        (360, 175), (350, 172), (327, 158), (307, 152), (293, 147), (290, 152), (287, 180), (293, 200),
        (297, 212), (317, 220), (333, 230), (343, 237), (360, 238), (370, 238), (383, 242), (403, 248),
        (420, 255), (430, 258), (447, 267), (457, 277), (455, 287), (443, 288), (430, 278), (423, 272),
        (403, 268), (390, 265), (370, 262), (343, 267), (330, 272), (317, 270), (303, 273), (290, 277),
        (270, 280), (263, 287), (270, 293), (287, 307), (290, 313), (303, 320), (308, 327), (305, 333),
        (280, 335), (257, 333), (252, 327), (257, 320), (250, 310), (237, 300), (230, 290), (222, 280),
        (220, 272), (223, 265), (225, 253), (223, 240), (217, 223), (207, 200), (203, 180), (200, 175),
        (193, 155), (180, 145), (167, 145), (160, 133), (137, 120), (110, 110), (90, 98)]),
    "man-in-room": ("basketball1.png", False, [
        (80, 83), (93, 83), (100, 92), (102, 108), (102, 125), (95, 137), (100, 142), (113, 147), (140, 142),
        (150, 143), (158, 148), (162, 155), (157, 162), (143, 165), (130, 178), (122, 185), (122, 215),
        (123, 250), (126, 285), (130, 300), (130, 330), (127, 380), (130, 420), (140, 447), (153, 460),
        (150, 472), (133, 473), (120, 467), (110, 453), (107, 413), (100, 363), (97, 313), (87, 363),
        (80, 413), (80, 447), (73, 479), (45, 479), (43, 467), (42, 447), (43, 413), (45, 363), (45, 313),
        (47, 280), (40, 270), (39, 210), (37, 175), (40, 155), (50, 147), (67, 142), (68, 137), (65, 125),
        (62, 112), (70, 95), (73, 87)]),
    "astronaut": ("astronaut.png", True, [
        (200, 20), (235, 15), (260, 20), (285, 40), (300, 70), (300, 100), (290, 120), (280, 130), (272, 150),
        (290, 165), (302, 210), (305, 250), (325, 260), (350, 280), (360, 310), (362, 345), (340, 360),
        (310, 385), (290, 420), (280, 460), (277, 512), (20, 512), (20, 500), (20, 400), (25, 340), (37, 300),
        (50, 265), (65, 245), (100, 225), (115, 210), (115, 190), (130, 165), (150, 152), (175, 140),
        (170, 120), (160, 105), (152, 80), (155, 55), (170, 35)]),
}
SUPERSAMPLE = 4  # samples per pixel and axis where an outline crosses it


def polygon_alpha(size, points, supersample=SUPERSAMPLE):
    """A polygon (x, y in pixel corners, y down) as alpha 0..1 of `size`: the
    share of each pixel's supersample x supersample sample points inside it
    (even-odd rule), so a pixel the outline crosses gets its covered share."""
    w, h = size
    xs = (np.arange(w * supersample) + 0.5) / supersample
    ys = (np.arange(h * supersample) + 0.5) / supersample
    inside = np.zeros((ys.size, xs.size), dtype=bool)
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        if y0 == y1:
            continue
        rows = np.flatnonzero((ys >= min(y0, y1)) & (ys < max(y0, y1)))
        crossing = x0 + (ys[rows] - y0) * (x1 - x0) / (y1 - y0)
        inside[rows] ^= xs[None, :] < crossing[:, None]
    return inside.reshape(h, supersample, w, supersample).mean(axis=(1, 3)).astype(np.float32)


def cutout(name):
    """A hand-cut person: colour (0..1) and true alpha cropped to the outline's
    bounds, and whether the picture's bottom edge cuts the person off."""
    source, cut_at_bottom, points = CUTOUTS[name]
    img = picture(source)
    alpha = polygon_alpha(img.size, points)
    x0 = max(int(min(p[0] for p in points)), 0)
    y0 = max(int(min(p[1] for p in points)), 0)
    x1 = min(int(max(p[0] for p in points)) + 1, img.width)
    y1 = min(int(max(p[1] for p in points)) + 1, img.height)
    rgb = np.asarray(img.crop((x0, y0, x1, y1)), dtype=np.float32) / 255.0
    return rgb, alpha[y0:y1, x0:x1], cut_at_bottom


def resized_plane(plane, size):
    img = Image.fromarray(np.ascontiguousarray(plane, dtype=np.float32), "F")
    return np.asarray(img.resize(size, Image.BILINEAR), dtype=np.float32)


def scaled_cutout(rgb, alpha, height, mirror=False):
    """A cut-out scaled to `height` rows (width in proportion), mirrored left
    to right if asked: colour premultiplied by alpha (so the source picture's
    background does not bleed in at the outline) and alpha."""
    h, w = alpha.shape
    size = (max(round(w * height / h), 1), height)
    a = np.clip(resized_plane(alpha, size), 0.0, 1.0)
    premultiplied = np.stack([np.clip(resized_plane(rgb[..., c] * alpha, size), 0.0, 1.0) for c in range(3)], axis=-1)
    if mirror:
        a, premultiplied = a[:, ::-1], premultiplied[:, ::-1]
    return premultiplied, a


def paste_person(frame, truth, premultiplied, alpha, x, y):
    """Lays a cut-out (premultiplied colour, alpha) over `frame` (HxWx3, 0..1)
    with its top-left corner at (x, y), cut at the frame's edges, and adds its
    alpha to the true mask `truth` (HxW; the larger of the two)."""
    fh, fw = truth.shape
    h, w = alpha.shape
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, fw), min(y + h, fh)
    if x0 >= x1 or y0 >= y1:
        return
    a = alpha[y0 - y:y1 - y, x0 - x:x1 - x]
    p = premultiplied[y0 - y:y1 - y, x0 - x:x1 - x]
    frame[y0:y1, x0:x1] = p + frame[y0:y1, x0:x1] * (1.0 - a[..., None])
    truth[y0:y1, x0:x1] = np.maximum(truth[y0:y1, x0:x1], a)


def as_image(frame):
    return Image.fromarray((np.clip(frame, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8))


def framed_poster(background, name, height, x, y):
    """A picture hung on the background as a poster: scaled to `height` rows
    in a white frame (a person on a poster is background here)."""
    img = picture(name)
    border = max(height // 20, 2)
    inner = img.resize((round(img.width * height / img.height), height), Image.LANCZOS)
    poster = Image.new("RGB", (inner.width + 2 * border, inner.height + 2 * border), (235, 235, 230))
    poster.paste(inner, (border, border))
    out = background.copy()
    out.paste(poster, (x, y))
    return out


COMPOSITE_SEED = 20261215
PERSON_HEIGHTS = (0.25, 0.60)   # share of the frame's height

# Each composite: name, background picture, the crop's centre (fractions), the
# number of people, what the background shows, and what is hung on it before
# the people are pasted (or None). The backgrounds have nobody in them; the
# last four hold person-like things where a false key shows.
COMPOSITES = [
    ("hotel", "building.jpg", (0.5, 0.6), 1, "a hotel front, hedges and lawn", None),
    ("palace", "home.jpg", (0.5, 0.5), 2, "a palace's towers against the sky, birds", None),
    ("street", "leuvenA.jpg", (0.5, 0.6), 3, "an empty cobbled street between brick houses", None),
    ("aloe", "aloeL.jpg", (0.5, 0.5), 1, "a potted aloe before a patterned cloth", None),
    ("painting", "starry_night.jpg", (0.5, 0.5), 2, "a painted night sky", None),
    ("porch", "building.jpg", (0.35, 0.75), 3, "the hotel's porch and lawn, closer", None),
    ("sky", "home.jpg", (0.3, 0.3), 1, "sky, clouds and birds", None),
    ("cloth", "aloeL.jpg", (0.3, 0.8), 2, "the aloe's leaves before a patterned cloth, closer", None),
    ("graffiti", "graf1.png", (0.5, 0.5), 2, "person-like: graffiti of cartoon figures", None),
    ("launch-pad", "rocket.jpg", (0.5, 0.6), 2, "person-like: floodlights and lattice towers at night", None),
    ("monkey-head", "Blender_Suzanne1.jpg", (0.5, 0.5), 1, "person-like: a rendered monkey head, face-like", None),
    ("poster", "leuvenA.jpg", (0.3, 0.5), 2, "person-like: a photo of a photographer hung on a wall (background)",
     lambda bg: framed_poster(bg, "camera.png", 110, 430, 60)),
]


def composite(index, entry):
    """One composite: the 640x360 frame, its true mask (alpha 0..1) and the
    people in it as (cut-out, height in rows, x, y). The layout comes from a
    generator seeded by the composite's index: the same every run. A
    person's entry also gives the cut-out's width: (cut-out, height, x, y, width)."""
    name, background, (cx, cy), count, what, decorate = entry
    rng = np.random.default_rng([COMPOSITE_SEED, index])
    bg = crop_16_9(picture(background), cx, cy)
    if decorate:
        bg = decorate(bg)
    frame = np.asarray(bg, dtype=np.float32) / 255.0
    truth = np.zeros((FRAME_H, FRAME_W), dtype=np.float32)
    people = []
    slot = FRAME_W / count
    for i, person in enumerate(rng.permutation(sorted(CUTOUTS))[:count]):
        rgb, alpha, cut_at_bottom = cutout(person)
        height = int(rng.uniform(*PERSON_HEIGHTS) * FRAME_H)
        premultiplied, a = scaled_cutout(rgb, alpha, height, mirror=bool(rng.random() < 0.5))
        w = a.shape[1]
        # One slot of the width each, so that nobody hides anybody whole.
        x = int(min(max(slot * (i + rng.uniform(0.3, 0.7)) - w / 2, 0), FRAME_W - w))
        # Feet in the lower quarter; a cut-off person stands on the bottom edge.
        y = FRAME_H - height if cut_at_bottom else int(rng.integers(max(FRAME_H * 3 // 4 - height, 0), FRAME_H - height + 1))
        paste_person(frame, truth, premultiplied, a, x, y)
        people.append((str(person), height, x, y, w))
    return as_image(frame), truth, people


def bounce(travel, limit):
    """Position after `travel` pixels on a track from 0 to `limit`, turning
    back at either end."""
    if limit <= 0:
        return 0
    p = travel % (2 * limit)
    return p if p <= limit else 2 * limit - p


MOVING_BACKGROUND = ("leuvenA.jpg", (0.5, 0.6))
MOVING_PERSON = "man-in-room"
MOVING_HEIGHT = 216             # 60 % of the frame's height


def make_moving(speed, folder, person=MOVING_PERSON):
    """A clip of the cut-out person crossing the background at `speed` pixels
    per frame (turning back at the edges) as PNGs and lossless FFV1 in
    Matroska; returns the clip and each frame's true mask."""
    frames = os.path.join(folder, f"moving-{speed}")
    if os.path.isdir(frames):
        shutil.rmtree(frames)
    os.makedirs(frames)
    bg = np.asarray(crop_16_9(picture(MOVING_BACKGROUND[0]), *MOVING_BACKGROUND[1]), dtype=np.float32) / 255.0
    rgb, alpha, cut_at_bottom = cutout(person)
    premultiplied, a = scaled_cutout(rgb, alpha, MOVING_HEIGHT)
    limit = FRAME_W - a.shape[1]
    y = FRAME_H - MOVING_HEIGHT - (0 if cut_at_bottom else FRAME_H // 45)  # feet a little above the edge
    truths = []
    for i in range(PAN_FRAMES):
        frame = bg.copy()
        truth = np.zeros((FRAME_H, FRAME_W), dtype=np.float32)
        paste_person(frame, truth, premultiplied, a, bounce(limit // 3 + i * speed, limit), y)
        as_image(frame).save(os.path.join(frames, f"{i:05d}.png"))
        truths.append(truth)
    clip = os.path.join(folder, f"moving-{speed}.mkv")
    run(["ffmpeg", "-v", "error", "-y", "-framerate", str(FPS), "-i", os.path.join(frames, "%05d.png"),
         "-c:v", "ffv1", "-pix_fmt", "bgr0", clip])
    return clip, truths


# ---- Masks and metrics ------------------------------------------------------

def alpha_of(path):
    """Alpha (0..1) of a PNG written by fxhost, or the grey of a mask PNG."""
    img = Image.open(path)
    if img.mode in ("RGBA", "LA"):
        return np.asarray(img.getchannel("A"), dtype=np.float32) / 255.0
    return np.asarray(img.convert("L"), dtype=np.float32) / 255.0


def iou(a, b, threshold=KEY_THRESHOLD):
    """Intersection over union of two keys' person pixels; 1 when both are empty."""
    pa = a >= threshold
    pb = b >= threshold
    union = np.count_nonzero(pa | pb)
    return 1.0 if union == 0 else np.count_nonzero(pa & pb) / union


def largest_component(person):
    """Pixels of the largest 4-connected component of a boolean map."""
    h, w = person.shape
    labels = np.zeros((h, w), dtype=np.int32)
    best = 0
    flat = person.ravel()
    lab = labels.ravel()
    label = 0
    for start in np.flatnonzero(flat):
        if lab[start]:
            continue
        label += 1
        lab[start] = label
        stack = [start]
        size = 0
        while stack:
            i = stack.pop()
            size += 1
            y, x = divmod(i, w)
            for j, ok in ((i - 1, x > 0), (i + 1, x < w - 1), (i - w, y > 0), (i + w, y < h - 1)):
                if ok and flat[j] and not lab[j]:
                    lab[j] = label
                    stack.append(j)
        best = max(best, size)
    return best


def has_person(mask, network_size):
    """Whether a mask holds a person as the analysis counts one: the mask
    reduced to the network's grid, its largest component of values >= 0.5 at
    least 1/400 of that grid."""
    w, h = network_size
    grid = np.asarray(Image.fromarray((mask * 255).astype(np.uint8)).resize((w, h), Image.BILINEAR),
                      dtype=np.float32) / 255.0
    return largest_component(grid >= 0.5) >= (w * h) // 400 + 1


def people_found(mask, boxes):
    """How many of the boxes the mask covers (>= 0.5) by at least FOUND_COVER."""
    found = 0
    for x0, y0, x1, y1 in boxes:
        region = mask[y0:y1, x0:x1]
        if region.size and np.count_nonzero(region >= 0.5) >= FOUND_COVER * region.size:
            found += 1
    return found


def kept_outside(mask, boxes, grow=0.25):
    """Share of the frame away from every person (each box grown by `grow` of
    its size on every side) that the mask keeps (>= 0.5)."""
    away = np.ones(mask.shape, dtype=bool)
    h, w = mask.shape
    for x0, y0, x1, y1 in boxes:
        gx, gy = int((x1 - x0) * grow), int((y1 - y0) * grow)
        away[max(y0 - gy, 0):min(y1 + gy, h), max(x0 - gx, 0):min(x1 + gx, w)] = False
    return float(np.count_nonzero((mask >= 0.5) & away)) / max(np.count_nonzero(away), 1)


def letterbox(img):
    """The frame centred in a square of black bars."""
    side = max(img.size)
    out = Image.new("RGB", (side, side))
    out.paste(img, ((side - img.width) // 2, (side - img.height) // 2))
    return out


def unletterbox(mask, size):
    w, h = size
    side = mask.shape[0]
    x0 = (side - w) // 2
    y0 = (side - h) // 2
    return mask[y0:y0 + h, x0:x0 + w]


def flicker(frames):
    """Mean share of pixels whose key changes between consecutive frames, and
    mean absolute alpha change, over a list of alpha maps."""
    changed = []
    moved = []
    for a, b in zip(frames, frames[1:]):
        changed.append(np.count_nonzero((a >= KEY_THRESHOLD) != (b >= KEY_THRESHOLD)) / a.size)
        moved.append(float(np.mean(np.abs(a - b))))
    return (float(np.mean(changed)) if changed else 0.0, float(np.mean(moved)) if moved else 0.0)


# ---- Tools ------------------------------------------------------------------

def file_digest(path):
    """A short digest of a file's bytes."""
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()[:12]


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"person_key_bench: {' '.join(cmd)} failed:\n{r.stdout}{r.stderr}")
    return r.stdout


def fxnn_mask(fxnn, model, path, out):
    run([fxnn, "mask", model, "--in", path, "--out", out])
    return alpha_of(out)


STILL_FRAMES = 30  # a still's key is taken after a second at 30 fps
SETTLED_FRAMES = 90  # and once the search has gone round the picture several times


def render_still(fxhost, plugin, path, out, frames=STILL_FRAMES):
    run([fxhost, "render", plugin, "--in", path, "--out", out, "--set", "Background=0", "--exact-size",
         "--frames", str(frames)])
    return alpha_of(out)


def cmd_set(args):
    folder = os.path.join(WORK, "scenes")
    os.makedirs(folder, exist_ok=True)
    for name, what, make, boxes in scenes():
        make().save(os.path.join(folder, name + ".png"))
        print(f"{name}: {what}")
    print(f"written to {folder}")


def cmd_scenes(args):
    folder = os.path.join(WORK, "scenes")
    os.makedirs(folder, exist_ok=True)
    rows = []
    totals = {"wide": [0, 0], "square": [0, 0], "fallback": [0, 0], "both": [0, 0], "key": [0, 0], "settled": [0, 0]}
    for name, what, make, boxes in scenes():
        frame = make()
        path = os.path.join(folder, name + ".png")
        frame.save(path)
        boxed = os.path.join(folder, name + "-square.png")
        letterbox(frame).save(boxed)
        row = {"scene": name, "people": len(boxes)}
        if args.fxnn:
            wide = fxnn_mask(args.fxnn, "wide", path, os.path.join(folder, name + "-wide-mask.png"))
            square = unletterbox(fxnn_mask(args.fxnn, "square", boxed, os.path.join(folder, name + "-square-mask.png")),
                                 frame.size)
            row["wide"] = (has_person(wide, (256, 144)), people_found(wide, boxes))
            # The square network's person rule counts against its whole input,
            # bars included: 1/400 of the letterboxed square.
            square_full = np.zeros((FRAME_W, FRAME_W), dtype=np.float32)
            y0 = (FRAME_W - FRAME_H) // 2
            square_full[y0:y0 + FRAME_H] = square
            row["square"] = (has_person(square_full, (256, 256)), people_found(square, boxes))
            # Wide first, the square network only when the wide one sees nobody.
            row["fallback"] = row["wide"] if row["wide"][0] else row["square"]
            # Both networks on every frame, the larger of the two masks.
            both = np.maximum(wide, square)
            row["both"] = (row["wide"][0] or row["square"][0], people_found(both, boxes))
        if args.fxhost:
            key = render_still(args.fxhost, args.plugin, path, os.path.join(folder, name + "-key.png"))
            row["key"] = (has_person(key, (256, 144)), people_found(key, boxes))
            row["outside"] = kept_outside(key, boxes)
            # A still watched for longer: the search has had every tile
            # several times and each person found has their crop.
            settled = render_still(args.fxhost, args.plugin, path, os.path.join(folder, name + "-settled.png"),
                                   SETTLED_FRAMES)
            row["settled"] = (has_person(settled, (256, 144)), people_found(settled, boxes))
            row["settled_outside"] = kept_outside(settled, boxes)
        for k in totals:
            if k in row:
                totals[k][0] += row[k][0]
                totals[k][1] += row[k][1]
        rows.append(row)

    people = sum(r["people"] for r in rows)
    cols = [k for k in ("wide", "square", "fallback", "both", "key", "settled") if any(k in r for r in rows)]
    titles = {"key": f"key at {STILL_FRAMES / FPS:g} s", "settled": f"key at {SETTLED_FRAMES / FPS:g} s"}
    outside = [k for k in ("outside", "settled_outside") if any(k in r for r in rows)]
    outside_titles = {"outside": titles["key"], "settled_outside": titles["settled"]}
    print("| Scene | People | " + " | ".join(f"{titles.get(c, c)}: person? / found" for c in cols) +
          "".join(f" | {outside_titles[k]}: kept away from the people" for k in outside) + " |")
    print("|---|---|" + "---|" * (len(cols) + len(outside)))
    for r in rows:
        cells = [f"{'yes' if r[c][0] else 'no'} / {r[c][1]}" for c in cols]
        cells += [f"{100 * r[k]:.2f} %" for k in outside]
        print(f"| {r['scene']} | {r['people']} | " + " | ".join(cells) + " |")
    hits = " | ".join(f"{totals[c][0]}/{len(rows)} / {totals[c][1]}/{people}" for c in cols)
    for k in outside:
        hits += f" | mean {100 * np.mean([r[k] for r in rows]):.2f} %, max {100 * max(r[k] for r in rows):.2f} %"
    print(f"| **all** | {people} | {hits} |")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1, default=lambda o: list(o))


def panorama():
    """The pictures side by side at 480 rows: people at several sizes."""
    parts = [picture("messi5.jpg"), picture("camera.png"), picture("astronaut.png"), picture("basketball1.png")]
    scaled = [p.resize((round(p.width * 480 / p.height), 480), Image.LANCZOS) for p in parts]
    out = Image.new("RGB", (sum(p.width for p in scaled), 480))
    x = 0
    for p in scaled:
        out.paste(p, (x, 0))
        x += p.width
    return out


def window(pano, x):
    y0 = (pano.height - FRAME_H) // 2
    return pano.crop((x, y0, x + FRAME_W, y0 + FRAME_H))


def make_pan(pano, speed, folder):
    """The frames of one pan as PNGs and as a lossless clip; returns the
    window position of each frame."""
    frames = os.path.join(folder, f"pan-{speed}")
    os.makedirs(frames, exist_ok=True)
    limit = pano.width - FRAME_W
    positions = [min(i * speed, limit) for i in range(PAN_FRAMES)]
    for i, x in enumerate(positions):
        window(pano, x).save(os.path.join(frames, f"{i:05d}.png"))
    clip = os.path.join(folder, f"pan-{speed}.mkv")
    run(["ffmpeg", "-v", "error", "-y", "-framerate", str(FPS), "-i", os.path.join(frames, "%05d.png"),
         "-c:v", "ffv1", "-pix_fmt", "bgr0", clip])
    return clip, positions


def settled_key(args, pano, x, cache):
    out = os.path.join(cache, f"still-{x:05d}.png")
    if not os.path.exists(out):
        src = os.path.join(cache, f"in-{x:05d}.png")
        window(pano, x).save(src)
        run([args.fxhost, "render", args.plugin, "--in", src, "--out", out, "--set", "Background=0", "--exact-size"])
    return alpha_of(out)


def render_clip_frames(args, clip, folder):
    """Every frame of the clip through the plugin, as PNGs with alpha."""
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    run([args.fxhost, "render", args.plugin, "--in", clip, "--out", os.path.join(folder, "%05d.png"),
         "--set", "Background=0"])
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".png"))


def cmd_pans(args):
    folder = os.path.join(WORK, "pans")
    # The settled keys belong to the plugin that rendered them: one cache per
    # plugin build, so a comparison before and after a change never mixes them.
    cache = os.path.join(folder, "stills-" + file_digest(args.plugin))
    os.makedirs(cache, exist_ok=True)
    pano = panorama()
    print("| Speed | Frames compared | IoU mean | IoU 10th percentile | IoU min |")
    print("|---|---|---|---|---|")
    for speed in SPEEDS:
        clip, positions = make_pan(pano, speed, folder)
        outputs = render_clip_frames(args, clip, os.path.join(folder, f"key-{speed}"))
        if len(outputs) < len(positions):
            sys.exit(f"person_key_bench: {clip}: {len(outputs)} frames rendered of {len(positions)}")
        scores = []
        for i in range(WARM_UP_FRAMES, len(positions), args.every):
            scores.append(iou(alpha_of(outputs[i]), settled_key(args, pano, positions[i], cache)))
        s = np.array(scores)
        if args.detail:
            print(" ".join(f"{i}:{v:.2f}" for i, v in zip(range(WARM_UP_FRAMES, len(positions), args.every), scores)))
        print(f"| {speed} px/frame | {len(s)} | {s.mean():.3f} | {np.percentile(s, 10):.3f} | {s.min():.3f} |")


def cmd_fixture(args):
    """tests/data/room-two.png: the room with two people, cut to 16:9 and
    reduced to the wide analysis size by a box average; tests/data/street-eight.jpg:
    the street-eight scene (eight people walking far from the camera, none of
    whom the whole-frame pass finds) at 640x360."""
    out = os.path.join(REPO, "tests", "data", "room-two.png")
    crop_16_9(picture("basketball1.png")).resize((256, 144), Image.BOX).save(out, optimize=True)
    print(f"written {out}")
    out = os.path.join(REPO, "tests", "data", "street-eight.jpg")
    crop_16_9(video_frame("vtest.avi", STREET_EIGHT_FRAME)).save(out, quality=85)
    print(f"written {out}")


def cmd_panframes(args):
    folder = os.path.join(WORK, "pans")
    pano = panorama()
    for speed in SPEEDS:
        clip, positions = make_pan(pano, speed, folder)
        print(f"{clip}: {len(positions)} frames, their PNGs in {os.path.join(folder, f'pan-{speed}')}")


def cmd_flicker(args):
    folder = os.path.join(WORK, "flicker")
    os.makedirs(folder, exist_ok=True)
    still = os.path.join(folder, "still.png")
    crop_16_9(picture("messi5.jpg")).save(still)  # a person the wide network finds
    clip = os.path.join(folder, "noisy.mkv")
    # Fresh noise in every frame, as a sensor gives.
    run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-framerate", str(FPS), "-i", still, "-t", "4",
         "-vf", "noise=alls=24:allf=t", "-c:v", "ffv1", "-pix_fmt", "bgr0", clip])
    outputs = render_clip_frames(args, clip, os.path.join(folder, "key"))
    frames = [alpha_of(p) for p in outputs[WARM_UP_FRAMES:]]
    changed, moved = flicker(frames)
    print(f"flicker over {len(frames)} frames: {100 * changed:.3f} % of the frame changes key per frame, "
          f"mean |d alpha| {moved:.4f}")


def cmd_cutouts(args):
    """Each hand-cut person with the outline drawn over the source picture,
    and the composites with their true masks' outlines, to check by eye."""
    folder = os.path.join(WORK, "cutouts")
    os.makedirs(folder, exist_ok=True)
    for name, (source, _, points) in CUTOUTS.items():
        img = picture(source)
        ImageDraw.Draw(img).line(points + points[:1], fill=(255, 0, 255), width=1)
        img.save(os.path.join(folder, f"{name}-outline.png"))
    for index, entry in enumerate(COMPOSITES):
        frame, truth, _ = composite(index, entry)
        person = truth >= KEY_THRESHOLD
        edge = person & ~(np.roll(person, 1, 0) & np.roll(person, -1, 0) & np.roll(person, 1, 1) & np.roll(person, -1, 1))
        shown = np.asarray(frame).copy()
        shown[edge] = (255, 0, 255)
        Image.fromarray(shown).save(os.path.join(folder, f"{entry[0]}-truth.png"))
    print(f"written to {folder}")


def plugins_compared(args):
    """The plugins to compare as (column title, path): before and after, or the one."""
    if args.plugin_before:
        return [("before", args.plugin_before), ("after", args.plugin)]
    return [("key", args.plugin)]


def key_errors(key, truth):
    """Share of the true person pixels the key misses, and share of the
    background pixels it keeps."""
    k = key >= KEY_THRESHOLD
    t = truth >= KEY_THRESHOLD
    return (np.count_nonzero(t & ~k) / max(np.count_nonzero(t), 1),
            np.count_nonzero(k & ~t) / max(np.count_nonzero(~t), 1))


def crop_ceiling(fxnn, frame, truth, people, work):
    """The square network's own answer where every person is framed as a zoom
    crop from where they truly are: each pasted person's box (the part inside
    the frame), a square of kPersonCropMargin (1.3) times its longer side and
    at least 96 pixels, moved inside the frame (centred where it is larger,
    the frame's edge repeated), through `fxnn mask square`; the crops' masks
    laid over an empty mask by their larger value. No search, no following,
    no whole-frame pass: what a zoom crop can key at best, the ceiling of the
    key's IoU on this picture."""
    pixels = np.asarray(frame, dtype=np.uint8)
    mask = np.zeros(truth.shape, dtype=np.float32)
    for i, (_, height, x, y, width) in enumerate(people):
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + width, FRAME_W), min(y + height, FRAME_H)
        side = max(round(max(x1 - x0, y1 - y0) * 1.3), 96)
        def start(lo, hi, size):
            return (size - side) // 2 if side >= size else min(max((lo + hi) // 2 - side // 2, 0), size - side)
        cx, cy = start(x0, x1, FRAME_W), start(y0, y1, FRAME_H)
        rows = np.clip(np.arange(cy, cy + side), 0, FRAME_H - 1)
        cols = np.clip(np.arange(cx, cx + side), 0, FRAME_W - 1)
        path = os.path.join(work, f"ceiling-{i}.png")
        Image.fromarray(pixels[rows][:, cols]).save(path)
        crop = fxnn_mask(fxnn, "square", path, os.path.join(work, f"ceiling-{i}-mask.png"))
        crop = np.asarray(Image.fromarray((crop * 255.0 + 0.5).astype(np.uint8)).resize((side, side), Image.BILINEAR),
                          dtype=np.float32) / 255.0
        inside_r = (np.arange(cy, cy + side) >= 0) & (np.arange(cy, cy + side) < FRAME_H)
        inside_c = (np.arange(cx, cx + side) >= 0) & (np.arange(cx, cx + side) < FRAME_W)
        part = crop[inside_r][:, inside_c]
        ry, rx = max(cy, 0), max(cx, 0)
        mask[ry:ry + part.shape[0], rx:rx + part.shape[1]] = np.maximum(
            mask[ry:ry + part.shape[0], rx:rx + part.shape[1]], part)
    return mask


def cmd_composites(args):
    folder = os.path.join(WORK, "composites")
    os.makedirs(folder, exist_ok=True)
    plugins = plugins_compared(args)
    last = plugins[-1][0]
    columns = [f"IoU {t}" for t, _ in plugins] + (["IoU ceiling (zoom crops from the true boxes)"] if args.fxnn else [])
    print("| Picture | Background | People (cut-out: height) | " + " | ".join(columns) +
          f" | {last}: person missed | {last}: background keyed |")
    print("|---|---|---|" + "---|" * (len(columns) + 2))
    scores = {t: [] for t, _ in plugins}
    for index, entry in enumerate(COMPOSITES):
        name, what = entry[0], entry[4]
        frame, truth, people = composite(index, entry)
        path = os.path.join(folder, name + ".png")
        frame.save(path)
        Image.fromarray((truth * 255.0 + 0.5).astype(np.uint8)).save(os.path.join(folder, name + "-truth.png"))
        cells = []
        for title, plugin in plugins:
            key = render_still(args.fxhost, plugin, path, os.path.join(folder, f"{name}-key-{title}.png"))
            scores[title].append(iou(key, truth))
            cells.append(f"{scores[title][-1]:.3f}")
        if args.fxnn:
            scores.setdefault("ceiling", []).append(iou(crop_ceiling(args.fxnn, frame, truth, people, folder), truth))
            cells.append(f"{scores['ceiling'][-1]:.3f}")
        missed, keyed = key_errors(key, truth)
        who = ", ".join(f"{p}: {h * 100 // FRAME_H} %" for p, h, _, _, _ in people)
        print(f"| {name} | {what} | {who} | " + " | ".join(cells) + f" | {100 * missed:.1f} % | {100 * keyed:.2f} % |")
    print("| **mean** | | | " + " | ".join(f"{np.mean(v):.3f}" for v in scores.values()) + " | | |")
    print("| **min** | | | " + " | ".join(f"{np.min(v):.3f}" for v in scores.values()) + " | | |")


def cmd_moving(args):
    folder = os.path.join(WORK, "moving")
    os.makedirs(folder, exist_ok=True)
    plugins = plugins_compared(args)
    print("| Speed | Plugin | Frames compared | IoU mean | IoU 10th percentile | IoU min |")
    print("|---|---|---|---|---|---|")
    for speed in SPEEDS:
        clip, truths = make_moving(speed, folder, args.person)
        for title, plugin in plugins:
            run_args = argparse.Namespace(fxhost=args.fxhost, plugin=plugin)
            outputs = render_clip_frames(run_args, clip, os.path.join(folder, f"key-{speed}-{title}"))
            if len(outputs) < len(truths):
                sys.exit(f"person_key_bench: {clip}: {len(outputs)} frames rendered of {len(truths)}")
            s = np.array([iou(alpha_of(outputs[i]), truths[i]) for i in range(WARM_UP_FRAMES, len(truths))])
            print(f"| {speed} px/frame | {title} | {len(s)} | {s.mean():.3f} | {np.percentile(s, 10):.3f} | {s.min():.3f} |")


def shown_key(frame, key):
    """The key as a viewer sees it: the picture where the key keeps it, a
    quarter as bright where it does not."""
    rgb = np.asarray(frame.convert("RGB"), dtype=np.float32)
    a = key[..., None]
    return Image.fromarray((rgb * (0.25 + 0.75 * a) + 0.5).astype(np.uint8))


def over_checker(frame, key, cell=8):
    """The keyed picture over a grey checkerboard, as a host shows a layer."""
    rgb = np.asarray(frame.convert("RGB"), dtype=np.float32)
    yy, xx = np.mgrid[0:rgb.shape[0], 0:rgb.shape[1]]
    checker = np.where(((xx // cell + yy // cell) % 2)[..., None] == 0, 96.0, 160.0)
    a = key[..., None]
    return Image.fromarray((rgb * a + checker * (1.0 - a) + 0.5).astype(np.uint8))


def labelled(images, labels):
    """Pictures side by side with a caption over each, a 4-pixel gap between."""
    from PIL import ImageDraw
    gap = 4
    w = sum(i.width for i in images) + gap * (len(images) - 1)
    out = Image.new("RGB", (w, max(i.height for i in images)), (255, 255, 255))
    x = 0
    for img, label in zip(images, labels):
        out.paste(img, (x, 0))
        draw = ImageDraw.Draw(out)
        draw.rectangle((x, 0, x + 7 * len(label) + 8, 16), fill=(0, 0, 0))
        draw.text((x + 4, 3), label, fill=(255, 255, 255))
        x += img.width + gap
    return out


EDGE_ZOOM = 3            # the close-up enlarges the person's edge this many times
EDGE_BOX = (150, 120)    # the close-up's part of the picture, pixels


def cmd_pictures(args):
    """The README's pictures: a wide scene keyed before and after, and a close
    look at one person's edge before and after (docs/)."""
    folder = os.path.join(WORK, "pictures")
    os.makedirs(folder, exist_ok=True)
    docs = os.path.join(REPO, "docs")
    plugins = [("before", args.plugin_before), ("after", args.plugin)]
    captions = {"before": "before: the whole-frame pass", "after": "after: search and zoom"}

    street = os.path.join(REPO, "tests", "data", "street-eight.jpg")
    frame = Image.open(street).convert("RGB")
    shown = [shown_key(frame, render_still(args.fxhost, plugin, street, os.path.join(folder, f"wide-{t}.png")))
             for t, plugin in plugins]
    out = os.path.join(docs, "people-wide.jpg")
    labelled(shown, [captions[t] for t, _ in plugins]).save(out, quality=88)
    print(f"written {out}")

    # The hotel composite's person (a quarter of the picture high, found by
    # both): a true edge to look at closely, around the head and shoulders.
    index = next(i for i, e in enumerate(COMPOSITES) if e[0] == "hotel")
    frame, truth, _ = composite(index, COMPOSITES[index])
    path = os.path.join(folder, "hotel.png")
    frame.save(path)
    rows, cols = np.nonzero(truth >= KEY_THRESHOLD)
    w, h = EDGE_BOX
    left = int(min(max((cols.min() + cols.max()) // 2 - w // 2, 0), FRAME_W - w))
    top = int(min(max(rows.min() - h // 8, 0), FRAME_H - h))
    close = []
    for t, plugin in plugins:
        key = render_still(args.fxhost, plugin, path, os.path.join(folder, f"edge-{t}.png"))
        print(f"edge picture, {t}: IoU {iou(key, truth):.3f}")
        part = over_checker(frame, key).crop((left, top, left + w, top + h))
        close.append(part.resize((w * EDGE_ZOOM, h * EDGE_ZOOM), Image.NEAREST))
    out = os.path.join(docs, "people-edge.png")
    labelled(close, [captions[t] for t, _ in plugins]).save(out, optimize=True)
    print(f"written {out}")


def cmd_worker(args):
    """The worker's time per analysed frame of a 1920x1080 picture by the
    number of people in it (Google Benchmark BM_WorkerFrame1080p of
    fx_subject_bench: the whole-frame pass, the face network, the crops of
    the budget and the composed frame mask; CPU time, which a busy machine
    inflates less than real time)."""
    out = run([args.bench, "--benchmark_filter=WorkerFrame1080p", f"--benchmark_repetitions={args.repetitions}",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"])
    report = json.loads(out)
    print("| People in the picture | People followed | CPU time per analysed frame (min / median) | Real time (min) |")
    print("|---|---|---|---|")
    by = {}
    for b in report["benchmarks"]:
        people = int(b["run_name"].split("/")[1])
        by.setdefault(people, {})[b["aggregate_name"]] = b
    for people, agg in sorted(by.items()):
        lo, med = agg.get("min", agg["mean"]), agg.get("median", agg["mean"])
        print(f"| {people} | {int(med.get('followed', 0))} | {lo['cpu_time']:.1f} / {med['cpu_time']:.1f} ms | "
              f"{lo['real_time']:.1f} ms |")


def cmd_selftest(args):
    """The metrics on stills whose answers are known."""
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    a = np.zeros((36, 64), dtype=np.float32)
    a[10:20, 10:30] = 1.0
    b = np.roll(a, 5, axis=1)
    check("iou of a key with itself is 1", iou(a, a) == 1.0)
    check("iou of 20-wide boxes shifted by 5 is 15/25", abs(iou(a, b) - 15 / 25) < 1e-9)
    check("iou of disjoint keys is 0", iou(a, np.roll(a, 30, axis=1)) == 0.0)
    check("iou of two empty keys is 1", iou(np.zeros_like(a), np.zeros_like(a)) == 1.0)
    check("iou counts alpha >= 0.5 only", iou(a, a * 0.49) == 0.0 and iou(a, a * 0.5) == 1.0)
    two = np.zeros((20, 20), dtype=bool)
    two[0:3, 0:3] = True     # 9
    two[10:14, 10:14] = True  # 16
    two[3, 3] = True          # diagonal to the first: its own component
    check("largest 4-connected component", largest_component(two) == 16)
    grid = np.zeros((144, 256), dtype=np.float32)
    grid[0:10, 0:9] = 1.0  # 90 pixels: below 1/400 of 256x144 (92.16)
    check("a person of 90 pixels at 256x144 is none", not has_person(grid, (256, 144)))
    grid[0:10, 0:10] = 1.0  # 100 pixels
    check("a person of 100 pixels at 256x144 is one", has_person(grid, (256, 144)))
    mask = np.zeros((360, 640), dtype=np.float32)
    mask[100:200, 100:140] = 1.0
    check("a box covered whole is found", people_found(mask, [(100, 100, 140, 200)]) == 1)
    check("a box covered by a fifth is not", people_found(mask, [(100, 100, 300, 200)]) == 0)
    check("nothing kept away from a covered box", kept_outside(mask, [(100, 100, 140, 200)]) == 0.0)
    check("a kept box with no person is kept away from them",
          abs(kept_outside(mask, [(400, 10, 420, 30)]) - 4000 / (360 * 640 - 30 * 30)) < 1e-9)
    frames = [a, a, b, b]
    changed, moved = flicker(frames)
    check("flicker: one change of 100 pixels in three steps of 2304", abs(changed - 100 / 2304 / 3) < 1e-9)
    check("flicker: no change, no flicker", flicker([a, a, a]) == (0.0, 0.0))
    with tempfile.TemporaryDirectory() as d:
        rgba = np.zeros((36, 64, 4), dtype=np.uint8)
        rgba[..., 3] = (a * 255).astype(np.uint8)
        Image.fromarray(rgba, "RGBA").save(os.path.join(d, "k.png"))
        check("alpha read from an RGBA PNG", np.array_equal(alpha_of(os.path.join(d, "k.png")), a))
    img = Image.new("RGB", (640, 360), (200, 10, 10))
    boxed = letterbox(img)
    check("letterbox is square with the frame in the middle",
          boxed.size == (640, 640) and boxed.getpixel((0, 139)) == (0, 0, 0) and boxed.getpixel((0, 140)) == (200, 10, 10)
          and boxed.getpixel((0, 500)) == (0, 0, 0))
    back = unletterbox(np.asarray(boxed, dtype=np.float32)[..., 0], (640, 360))
    check("unletterbox gives the frame back", back.shape == (360, 640) and np.all(back == 200))
    # Hand-cut masks: polygons in pixel corners with y down, exactly covered.
    box = polygon_alpha((40, 20), [(4, 2), (30, 2), (30, 9), (4, 9)]) >= KEY_THRESHOLD
    want = np.zeros((20, 40), dtype=bool)
    want[2:9, 4:30] = True
    check("a polygon box fills exactly its pixels, not mirrored nor upside down", np.array_equal(box, want))
    check("an outline crossing a pixel covers its share",
          abs(polygon_alpha((4, 4), [(0, 0), (2.5, 0), (2.5, 4), (0, 4)])[2, 2] - 0.5) < 1e-6)
    # Scaling and mirroring keep colour and mask together.
    rgb = np.zeros((4, 8, 3), dtype=np.float32)
    rgb[:, :4] = (1.0, 0.0, 0.0)
    rgb[:, 4:] = (0.0, 1.0, 0.0)   # the source picture's background: must not show
    alpha = np.zeros((4, 8), dtype=np.float32)
    alpha[:, :4] = 1.0
    p, a = scaled_cutout(rgb, alpha, 4)
    check("an unscaled cut-out keeps its mask", np.allclose(a, alpha))
    check("a cut-out's colour is premultiplied", np.allclose(p[..., 1], 0.0) and np.allclose(p[:, :4, 0], 1.0))
    pm, am = scaled_cutout(rgb, alpha, 4, mirror=True)
    check("a mirrored cut-out has its mask and colour mirrored together",
          np.allclose(am, alpha[:, ::-1]) and np.allclose(pm[:, 4:, 0], 1.0) and np.allclose(pm[:, :4], 0.0))
    p2, a2 = scaled_cutout(rgb, alpha, 8)
    check("a cut-out scaled twice as high is twice as wide", a2.shape == (8, 16) and abs(a2.mean() - 0.5) < 0.05)
    # Pasting: cut at every edge, the mask where the colour went, blended by alpha.
    # A cut-out whose every pixel differs, pasted across each edge, against
    # the same paste into a frame with a wide margin, cut afterwards.
    ramp = np.arange(1, 37, dtype=np.float32).reshape(6, 6) / 36.0
    ramp_colour = np.stack([ramp, 1.0 - ramp, np.full_like(ramp, 0.25)], axis=-1) * ramp[..., None]
    margin = 10
    for x, y in ((-2, 17), (28, -3), (-4, -1), (26, 16), (12, 7)):
        frame = np.full((20, 30, 3), 0.5, dtype=np.float32)
        truth = np.zeros((20, 30), dtype=np.float32)
        paste_person(frame, truth, ramp_colour, ramp, x, y)
        wide_alpha = np.zeros((20 + 2 * margin, 30 + 2 * margin), dtype=np.float32)
        wide_colour = np.zeros((20 + 2 * margin, 30 + 2 * margin, 3), dtype=np.float32)
        wide_alpha[y + margin:y + margin + 6, x + margin:x + margin + 6] = ramp
        wide_colour[y + margin:y + margin + 6, x + margin:x + margin + 6] = ramp_colour
        want_alpha = wide_alpha[margin:margin + 20, margin:margin + 30]
        want_colour = wide_colour[margin:margin + 20, margin:margin + 30] + 0.5 * (1.0 - want_alpha[..., None])
        check(f"a paste at ({x}, {y}) puts its mask where the cut-out lands", np.allclose(truth, want_alpha))
        check(f"a paste at ({x}, {y}) blends its colour where the cut-out lands", np.allclose(frame, want_colour))
    red = np.zeros((6, 6, 3), dtype=np.float32)
    red[..., 0] = 1.0
    square = np.ones((6, 6), dtype=np.float32)
    frame = np.full((20, 30, 3), 0.5, dtype=np.float32)
    truth = np.zeros((20, 30), dtype=np.float32)
    paste_person(frame, truth, red, square, 40, 5)
    check("a paste outside the frame changes nothing", not truth.any() and np.allclose(frame, 0.5))
    paste_person(frame, truth, red * 0.5, square * 0.5, 0, 0)
    check("half alpha blends half the colour", np.allclose(frame[0, 0], (0.75, 0.25, 0.25)) and truth[0, 0] == 0.5)
    paste_person(frame, truth, red, square, 3, 3)
    paste_person(frame, truth, red * 0.2, square * 0.2, 3, 3)
    check("a faint paste over a person keeps the person in the true mask", truth[4, 4] == 1.0)
    check("bounce turns back at both ends",
          [bounce(t, 10) for t in (0, 4, 10, 13, 20, 25, 33)] == [0, 4, 10, 7, 0, 5, 7] and bounce(7, 0) == 0)
    key = np.zeros((10, 10), dtype=np.float32)
    key[0:5, 0:6] = 1.0
    truth = np.zeros((10, 10), dtype=np.float32)
    truth[0:5, 0:5] = 1.0
    truth[5:10, 0:5] = 1.0
    check("missed and falsely keyed shares", key_errors(key, truth) == (0.5, 5 / 50))
    for f in failures:
        print("FAILED:", f)
    print(f"selftest: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = p.add_subparsers(dest="command", required=True)
    w = sub.add_parser("worker", help="the worker's time per analysed 1080p frame by the number of people")
    w.add_argument("--bench", default=os.path.join(REPO, "build", "ci", "tests", "subject", "fx_subject_bench"))
    w.add_argument("--repetitions", type=int, default=5)
    sub.add_parser("set", help="write the full-scene set to out/person-key-bench/scenes")
    s = sub.add_parser("scenes", help="full-scene hit rates")
    s.add_argument("--fxnn", help="build/ci/tools/fxnn: the networks alone, wide against square letterboxed")
    s.add_argument("--fxhost", help="build/ci/host/fxhost: the Person Key itself")
    s.add_argument("--plugin", default=os.path.join(REPO, "build", "ci", "plugins", "ZelvoFxPersonKey.so"))
    s.add_argument("--json", help="write the rows to this file")
    for name in ("pans", "flicker"):
        q = sub.add_parser(name)
        q.add_argument("--fxhost", required=True)
        q.add_argument("--plugin", default=os.path.join(REPO, "build", "ci", "plugins", "ZelvoFxPersonKey.so"))
        if name == "pans":
            q.add_argument("--every", type=int, default=3, help="compare every Nth frame (default 3)")
            q.add_argument("--detail", action="store_true", help="also print each compared frame's IoU")
    for name, what in (("composites", "hand-cut people on empty backgrounds: the key's IoU with the true mask"),
                       ("moving", "a hand-cut person crossing a background: each frame's IoU with its true mask")):
        q = sub.add_parser(name, help=what)
        q.add_argument("--fxhost", required=True)
        q.add_argument("--plugin", default=os.path.join(REPO, "build", "ci", "plugins", "ZelvoFxPersonKey.so"))
        q.add_argument("--plugin-before", help="a second build of the plugin, shown as the 'before' column")
        if name == "composites":
            q.add_argument("--fxnn", help="build/ci/tools/fxnn: adds the ceiling, zoom crops placed from the true boxes")
        if name == "moving":
            q.add_argument("--person", choices=sorted(CUTOUTS), default=MOVING_PERSON,
                           help=f"the cut-out that moves (default {MOVING_PERSON})")
    q = sub.add_parser("pictures", help="write docs/people-wide.jpg and docs/people-edge.png, before and after")
    q.add_argument("--fxhost", required=True)
    q.add_argument("--plugin", default=os.path.join(REPO, "build", "ci", "plugins", "FxPersonKeyPeople.so"))
    q.add_argument("--plugin-before", default=os.path.join(REPO, "build", "ci", "plugins", "FxPersonKeyWholeFrame.so"))
    sub.add_parser("cutouts", help="write the outlines and the composites' true masks to check by eye")
    q = sub.add_parser("panframes", help="write the pans' frames (PNG) and clips only")
    sub.add_parser("fixture", help="write tests/data/room-two.png and tests/data/street-eight.jpg")
    sub.add_parser("selftest", help="check the metrics on stills")
    args = p.parse_args()
    if args.command == "selftest":
        return cmd_selftest(args)
    if args.command == "scenes" and not (args.fxnn or args.fxhost):
        p.error("scenes needs --fxnn or --fxhost")
    {"set": cmd_set, "scenes": cmd_scenes, "pans": cmd_pans, "flicker": cmd_flicker,
     "composites": cmd_composites, "moving": cmd_moving, "cutouts": cmd_cutouts, "pictures": cmd_pictures,
     "panframes": cmd_panframes, "fixture": cmd_fixture, "worker": cmd_worker}[args.command](args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
