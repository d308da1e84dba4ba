#!/usr/bin/env bash
# Draws the program's pictures and icons into this directory:
#
#   title.bmp     231x54   24-bit  DRIFTGLOW in three colour bands (4 colours only)
#   presents.bmp  270x55   24-bit  "presents...." in green script with a white glow
#   banner.bmp    275x78   24-bit  "Pelmora" in blue serif with a red top band
#   app.ico       32x32 + 16x16, 4 bpp  the flag icon (saver window and executable)
#   settings.ico  32x32, 4 bpp           the banded "P" of the settings dialog
#   help.ico      32x32, 8 bpp           the fiery icon of the help window
#   help.bmp      546x378  24-bit  slogan bar above an annotated settings dialog
#
# Usage (from the repository root):
#   bash resources/draw.sh
#   DIALOG_SHOT=/path/to/screenshot.png bash resources/draw.sh
#
# With DIALOG_SHOT set, help.bmp shows that screenshot of the settings dialog
# (window frame included; scaled to 495x272) instead of the drawn imitation.
#
# Needs ImageMagick (convert), Debian's python3-pil, and the fonts of
# fonts-liberation, fonts-urw-base35 and fonts-wine. The output is
# deterministic: every random texture uses a fixed seed.

set -euo pipefail

RES_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PY=/usr/bin/python3
DIALOG_FONT=/usr/share/wine/fonts/ms_sans_serif.ttf

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

for tool in convert "$PY"; do
    command -v "$tool" >/dev/null || { echo "draw.sh: $tool not found" >&2; exit 1; }
done
for f in "$DIALOG_FONT" \
         /usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf \
         /usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf \
         /usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf \
         /usr/share/fonts/opentype/urw-base35/C059-BdIta.otf; do
    [[ -f "$f" ]] || { echo "draw.sh: missing font $f" >&2; exit 1; }
done

# ---------------------------------------------------------------------------
# The pixel work is done in Python/PIL; the dialog imitation is drawn by
# ImageMagick from a list of drawing primitives that pics.py writes.
# ---------------------------------------------------------------------------
cat >"$WORK/pics.py" <<'PYEOF'
import math
import random
import struct
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

SANS_HEAVY = "/usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf"
SERIF_NOTE = "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf"
SCRIPT = "/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"
SERIF_BOLD_ITALIC = "/usr/share/fonts/opentype/urw-base35/C059-BdIta.otf"
DIALOG_FONT = "/usr/share/wine/fonts/ms_sans_serif.ttf"

# The standard 16-colour Windows palette, in palette order.
STD16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DKGREEN, RED, LIME, YELLOW, WHITE = 0, 2, 9, 10, 11, 15


# --- helpers ----------------------------------------------------------------

def save_bmp(im, path):
    """24-bit, bottom-up, uncompressed BMP with a BITMAPINFOHEADER."""
    im.convert("RGB").save(path, "BMP")


def text_mask(text, font_path, size, stroke=0):
    """White-on-black mask of text, cropped to its ink."""
    font = ImageFont.truetype(font_path, size)
    l, t, r, b = font.getbbox(text, stroke_width=stroke)
    pad = 4 + stroke
    im = Image.new("L", (r - l + 2 * pad, b - t + 2 * pad), 0)
    ImageDraw.Draw(im).text((pad - l, pad - t), text, font=font, fill=255,
                            stroke_width=stroke, stroke_fill=255)
    return im.crop(im.getbbox())


def threshold(mask, level=128):
    return mask.point(lambda v: 255 if v >= level else 0)


def fit(size, box):
    """Largest size with the aspect ratio of size that fits box."""
    w, h = size
    s = min(box[0] / w, box[1] / h)
    return max(1, round(w * s)), max(1, round(h * s))


def glow_layer(mask, grow, radius, gain):
    g = mask.filter(ImageFilter.MaxFilter(grow)) if grow > 1 else mask
    g = g.filter(ImageFilter.GaussianBlur(radius))
    return g.point(lambda v: min(255, round(v * gain)))


# --- ICO writer ---------------------------------------------------------------

def ico_image(pixels, palette, bpp, transparent):
    """One icon image: BITMAPINFOHEADER (height doubled), palette, XOR, AND.

    pixels: rows (top first) of palette indices; transparent: rows of bools.
    """
    h = len(pixels)
    w = len(pixels[0])
    xor_stride = ((w * bpp + 31) // 32) * 4
    and_stride = ((w + 31) // 32) * 4
    xor = bytearray()
    andm = bytearray()
    for y in range(h - 1, -1, -1):          # bottom-up
        row = bytearray(xor_stride)
        for x in range(w):
            v = 0 if transparent[y][x] else pixels[y][x]
            if bpp == 4:
                row[x // 2] |= v << (4 if x % 2 == 0 else 0)
            else:
                row[x] = v
        xor += row
        mrow = bytearray(and_stride)
        for x in range(w):
            if transparent[y][x]:
                mrow[x // 8] |= 0x80 >> (x % 8)
        andm += mrow
    ncol = 1 << bpp
    pal = bytearray()
    for i in range(ncol):
        r, g, b = palette[i] if i < len(palette) else (0, 0, 0)
        pal += bytes((b, g, r, 0))
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bpp, 0,
                         len(xor) + len(andm), 0, 0, 0, 0)
    return w, h, bpp, bytes(header + pal + xor + andm)


def write_ico(path, images):
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for w, h, bpp, data in images:
        colours = (1 << bpp) if bpp < 8 else 0
        out += struct.pack("<BBBBHHII", w % 256, h % 256, colours, 0, 1, bpp,
                           len(data), offset)
        offset += len(data)
    for _, _, _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


# --- title.bmp ----------------------------------------------------------------

def draw_title(path):
    W, H = 231, 54
    x0, y0, tw, th = 3, 3, 225, 48
    m = text_mask("DRIFTGLOW", SANS_HEAVY, 400, stroke=14)
    m = threshold(m.resize((tw, th), Image.LANCZOS))
    mask = Image.new("L", (W, H), 0)
    mask.paste(m, (x0, y0))
    bands = Image.new("RGB", (W, H), (0, 0, 0))
    d = ImageDraw.Draw(bands)
    third = th // 3
    d.rectangle((0, 0, W - 1, y0 + third - 1), fill=(255, 128, 64))
    d.rectangle((0, y0 + third, W - 1, y0 + 2 * third - 1), fill=(255, 255, 255))
    d.rectangle((0, y0 + 2 * third, W - 1, H - 1), fill=(0, 255, 0))
    out = Image.composite(bands, Image.new("RGB", (W, H), (0, 0, 0)), mask)
    save_bmp(out, path)


# --- presents.bmp -------------------------------------------------------------

def draw_presents(path):
    W, H, S = 270, 55, 4                   # S: supersampling factor
    green = (29, 250, 0)
    font = ImageFont.truetype(SCRIPT, 60 * S)
    l, t, r, b = font.getbbox("presents")
    ascent, _ = font.getmetrics()
    # scale so that the word's ink is 41 px high
    k = 41 * S / (b - t)
    font = ImageFont.truetype(SCRIPT, round(60 * S * k))
    l, t, r, b = font.getbbox("presents")
    ascent, _ = font.getmetrics()
    dot_d, dot_pitch, gap = 6 * S, 12 * S, 5 * S
    total_w = (r - l) + gap + 3 * dot_pitch + dot_d
    ox = (W * S - total_w) // 2 - l
    oy = (H * S - (b - t)) // 2 - t
    big = Image.new("L", (W * S, H * S), 0)
    d = ImageDraw.Draw(big)
    d.text((ox, oy), "presents", font=font, fill=255)
    base = oy + ascent
    x = ox + r + gap
    for _ in range(4):
        d.ellipse((x, base - dot_d, x + dot_d - 1, base - 1), fill=255)
        x += dot_pitch
    mask = big.resize((W, H), Image.BOX)
    glow = glow_layer(mask, 5, 3.2, 1.7)
    out = Image.merge("RGB", (glow, glow, glow))
    out = Image.composite(Image.new("RGB", (W, H), green), out, mask)
    save_bmp(out, path)


# --- banner.bmp ---------------------------------------------------------------

def draw_banner(path):
    W, H, S = 275, 78, 4
    blue, red = (0, 29, 250), (238, 28, 0)
    size = 100 * S
    font = ImageFont.truetype(SERIF_BOLD_ITALIC, size)
    l, t, r, b = font.getbbox("Pelmora")
    tw, th = fit((r - l, b - t), ((W - 12) * S, (H - 14) * S))
    k = tw / (r - l)
    font = ImageFont.truetype(SERIF_BOLD_ITALIC, round(size * k))
    l, t, r, b = font.getbbox("Pelmora")
    xl, xt, xr, xb = font.getbbox("o")
    ox = (W * S - (r - l)) // 2 - l
    oy = (H * S - (b - t)) // 2 - t
    big = Image.new("L", (W * S, H * S), 0)
    ImageDraw.Draw(big).text((ox, oy), "Pelmora", font=font, fill=255)
    mask = big.resize((W, H), Image.BOX)

    # Ragged lower edge of the red band: a jittery random walk a little
    # below the top of the small letters, with the odd drip.
    top = (oy + t) / S
    xh_top = (oy + xt) / S
    base = (oy + xb) / S
    edge_mid = xh_top + 0.22 * (base - xh_top)
    rng = random.Random(1998)
    walk, edge = 0.0, []
    drip = 0
    for x in range(W):
        walk = max(-3.0, min(3.0, walk + (rng.random() - 0.5) * 2.4))
        if drip == 0 and rng.random() < 0.05:
            drip = 2 + int(rng.random() * 3)
        bump = 0.0
        if drip:
            bump = 3.0 + rng.random() * 3.0
            drip -= 1
        edge.append(edge_mid + walk + bump + (rng.random() - 0.5) * 1.6)
    assert edge_mid > top
    colour = Image.new("RGB", (W, H), blue)
    px = colour.load()
    for x in range(W):
        for y in range(H):
            if y < edge[x]:
                px[x, y] = red
    glow = glow_layer(mask, 3, 3.5, 1.5).point(lambda v: round(v * 0.62))
    out = Image.merge("RGB", (glow, glow, glow))
    out = Image.composite(colour, out, mask)
    save_bmp(out, path)


# --- app.ico ------------------------------------------------------------------

def flag(size, top, height, bands):
    """Rows of palette indices and transparency for the flag icon."""
    pix = [[BLACK] * size for _ in range(size)]
    clear = [[True] * size for _ in range(size)]
    g, w, o = bands
    assert 1 + g + w + o + 1 == size
    for y in range(top, top + height):
        for x in range(size):
            clear[y][x] = False
            if y in (top, top + height - 1) or x in (0, size - 1):
                pix[y][x] = BLACK
            elif x <= g:
                pix[y][x] = LIME if (x + y) % 2 == 0 else DKGREEN
            elif x <= g + w:
                pix[y][x] = WHITE
            else:
                pix[y][x] = RED if (x + y) % 2 == 0 else YELLOW
    return pix, clear


def draw_app_icon(path):
    big = flag(32, 6, 20, (10, 10, 10))
    small = flag(16, 2, 11, (5, 4, 5))
    write_ico(path, [ico_image(big[0], STD16, 4, big[1]),
                     ico_image(small[0], STD16, 4, small[1])])


# --- settings.ico -------------------------------------------------------------

def draw_settings_icon(path):
    N = 32
    m = text_mask("P", SANS_HEAVY, 400, stroke=16)
    x0, y0, tw, th = 3, 1, 27, 30
    m = threshold(m.resize((tw, th), Image.LANCZOS))
    pix = [[BLACK] * N for _ in range(N)]
    clear = [[True] * N for _ in range(N)]
    for y in range(th):
        band = RED if y < th // 3 else (WHITE if y < 2 * th // 3 else LIME)
        for x in range(tw):
            if m.getpixel((x, y)):
                pix[y0 + y][x0 + x] = band
                clear[y0 + y][x0 + x] = False
    write_ico(path, [ico_image(pix, STD16, 4, clear)])


# --- help.ico -----------------------------------------------------------------

def value_noise(rng, w, h, cell):
    gw, gh = w // cell + 2, h // cell + 2
    grid = [[rng.random() for _ in range(gw)] for _ in range(gh)]

    def at(x, y):
        fx, fy = x / cell, y / cell
        ix, iy = int(fx), int(fy)
        tx, ty = fx - ix, fy - iy
        tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
        a = grid[iy][ix] + (grid[iy][ix + 1] - grid[iy][ix]) * tx
        b = grid[iy + 1][ix] + (grid[iy + 1][ix + 1] - grid[iy + 1][ix]) * tx
        return a + (b - a) * ty
    return at


def lerp(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def draw_help_icon(path):
    N = 32
    rng = random.Random(451)
    octaves = [(value_noise(rng, N, N, c), wgt) for c, wgt in ((8, 0.5), (4, 0.3), (2, 0.2))]
    wiggle = value_noise(rng, N, N, 6)

    def noise(x, y):
        return sum(f(x, y) * wgt for f, wgt in octaves)

    dark_red, black = (150, 8, 0), (0, 0, 0)
    orange, yellow = (255, 110, 0), (255, 236, 60)
    pale = (255, 244, 214)
    band_y = 24.5                             # centre of the glowing band
    img = Image.new("RGB", (N, N))
    px = img.load()
    for y in range(N):
        for x in range(N):
            n = noise(x, y)
            # mottled dark red / black, darker towards the top
            mottle = max(0.0, min(1.0, (n - 0.32) / 0.36))
            mottle *= 0.55 + 0.45 * (y / N)
            c = lerp(black, dark_red, mottle)
            # the glowing band across the lower third, wavy edges
            dy = (y - band_y - 3.0 * (wiggle(x, y) - 0.5)) / 3.6
            heat = math.exp(-dy * dy) * (0.75 + 0.5 * n)
            fire = lerp(orange, yellow, (heat - 0.35) / 0.65)
            c = lerp(c, fire, heat * 1.25)
            # the pale streak rising from the middle of the band
            if y < band_y + 1:
                rise = (band_y + 1 - y) / (band_y + 1)          # 0 at band, 1 at top
                xs = 15.5 + 2.2 * math.sin(y * 0.45) * rise + 2.0 * (wiggle(y, x) - 0.5)
                width = 1.9 - 1.1 * rise
                s = math.exp(-((x - xs) / width) ** 2) * (1.0 - 0.85 * rise)
                c = lerp(c, pale, s)
            px[x, y] = tuple(round(v) for v in c)
    q = img.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    flat = q.getpalette()[:768]
    palette = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
    palette += [(0, 0, 0)] * (256 - len(palette))
    pix = [[q.getpixel((x, y)) for x in range(N)] for y in range(N)]
    clear = [[False] * N for _ in range(N)]
    write_ico(path, [ico_image(pix, palette, 8, clear)])


# --- the settings dialog, drawn as ImageMagick primitives ---------------------
#
# Geometry is that of the real dialog: a fixed tool window with a client
# area of 488x249 px, framed to 495x272. Control rectangles are in client
# pixels (twips / 15).

DLG_W, DLG_H = 495, 272
CLIENT_X, CLIENT_Y = 3, 20

FACE, LIGHT, HILITE, SHADOW, DKSHADOW = "#c0c0c0", "#dfdfdf", "#ffffff", "#808080", "#000000"
NAVY = "#000080"

_metrics = {}


def ink(text):
    """(left offset, width) of text's ink as drawn by ImageMagick at x=0."""
    if text not in _metrics:
        out = subprocess.run(
            ["convert", "-size", "400x30", "xc:white", "+antialias",
             "-font", DIALOG_FONT, "-pointsize", "13",
             "-draw", "text 20,20 '%s'" % mvg_escape(text),
             "-trim", "-format", "%w %X", "info:"],
            check=True, capture_output=True, text=True).stdout.split()
        _metrics[text] = (int(out[1]) - 20, int(out[0]))
    return _metrics[text]


def mvg_escape(s):
    return s.replace("\\", "\\\\").replace("'", "\\'")


class Mvg:
    def __init__(self):
        self.ops = ["stroke none", "stroke-antialias 0", "text-antialias 0",
                    "font '%s'" % DIALOG_FONT, "font-size 13"]

    def rect(self, x0, y0, x1, y1, colour):
        self.ops.append("fill '%s' rectangle %d,%d %d,%d" % (colour, x0, y0, x1, y1))

    def box(self, x, y, w, h, colour):
        self.rect(x, y, x + w - 1, y + h - 1, colour)

    def hline(self, x0, x1, y, colour):
        self.rect(x0, y, x1, y, colour)

    def vline(self, x, y0, y1, colour):
        self.rect(x, y0, x, y1, colour)

    def edge(self, x, y, w, h, tl, br):
        """One-pixel 3D edge: top/left in tl, bottom/right in br."""
        self.hline(x, x + w - 1, y, tl)
        self.vline(x, y, y + h - 1, tl)
        self.hline(x, x + w - 1, y + h - 1, br)
        self.vline(x + w - 1, y, y + h - 1, br)

    def raised(self, x, y, w, h):
        self.box(x, y, w, h, FACE)
        self.edge(x, y, w, h, HILITE, DKSHADOW)
        self.edge(x + 1, y + 1, w - 2, h - 2, LIGHT, SHADOW)

    def sunken(self, x, y, w, h, fill=HILITE):
        self.box(x, y, w, h, fill)
        self.edge(x, y, w, h, SHADOW, HILITE)
        self.edge(x + 1, y + 1, w - 2, h - 2, DKSHADOW, LIGHT)

    def text(self, x, top, s, colour="#000000"):
        """Text whose cell (13 px high) starts at row top."""
        self.ops.append("fill '%s' text %d,%d '%s'" % (colour, x, top + 11, mvg_escape(s)))

    def bold_text(self, x, top, s, colour):
        self.text(x, top, s, colour)
        self.text(x + 1, top, s, colour)

    def pattern(self, x, y, rows, colours):
        """Pixel art: '.' leaves the ground, other characters are looked up
        in colours (a single colour string stands for '#')."""
        if isinstance(colours, str):
            colours = {"#": colours}
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != ".":
                    self.rect(x + dx, y + dy, x + dx, y + dy, colours[ch])

    def button(self, x, y, w, h, caption):
        """Push button; '&' marks the underlined access key."""
        self.raised(x, y, w, h)
        i = caption.index("&")
        plain = caption.replace("&", "")
        left, width = ink(plain)
        tx = x + (w - width) // 2 - left
        top = y + (h - 13) // 2
        self.text(tx, top, plain)
        before = plain[:i]
        kx = tx + (ink(before + "|")[1] - ink("|")[1] + 1 if before else 0)
        kl, kw = ink(plain[i])
        self.hline(kx + kl, kx + kl + kw - 1, top + 12, "#000000")

    def folder(self, x, y):
        """An open folder, 13x9."""
        self.pattern(x, y, [
            ".###.........",
            "#ddd#........",
            "#dddd#####...",
            "#ddddddddd#..",
            "#dd##########",
            "#d#yyyyyyyy#.",
            "#d#yyyyyyy#..",
            "##yyyyyyy#...",
            "#########....",
        ], {"#": "#000000", "d": "#808000", "y": "#ffff00"})


def dialog_mvg(path):
    g = Mvg()
    W, H = DLG_W, DLG_H
    # window frame
    g.box(0, 0, W, H, FACE)
    g.edge(0, 0, W, H, LIGHT, DKSHADOW)
    g.edge(1, 1, W - 2, H - 2, HILITE, SHADOW)
    # caption bar: the marquee has typed a few letters so far
    cap_x0, cap_x1, cap_y0, cap_y1 = 3, W - 5, 3, 18
    g.rect(cap_x0, cap_y0, cap_x1, cap_y1, NAVY)
    g.bold_text(cap_x0 + 2, cap_y0 + 1, "Designed by", HILITE)
    # close box
    bw, bh = 14, 12
    bx, by = cap_x1 - 1 - bw + 1, cap_y0 + 2
    g.raised(bx, by, bw, bh)
    g.pattern(bx + 3, by + 2, [
        "##....##",
        ".##..##.",
        "..####..",
        "...##...",
        "..####..",
        ".##..##.",
        "##....##",
    ], "#000000")

    def C(x, y):
        return CLIENT_X + x, CLIENT_Y + y

    # picture list, four entries
    x, y = C(10, 4)
    g.sunken(x, y, 469, 56)
    for i, p in enumerate([r"c:\pictures\lake.jpg",
                           r"c:\pictures\holiday\harbour.jpg",
                           r"c:\pictures\holiday\sunset.jpg",
                           r"c:\pictures\forest.jpg"]):
        g.text(x + 3, y + 2 + 13 * i, p)

    # folder tree
    x, y = C(10, 62)
    g.sunken(x, y, 107, 156)
    for i, (name, indent, current) in enumerate([("c:\\", 0, False),
                                                 ("pictures", 1, False),
                                                 ("holiday", 2, True)]):
        ry = y + 2 + 16 * i
        fx = x + 3 + 7 * indent
        g.folder(fx, ry + 3)
        left, width = ink(name)
        if current:
            g.box(fx + 15, ry + 1, width + left + 4, 14, NAVY)
            g.text(fx + 17, ry + 2, name, HILITE)
        else:
            g.text(fx + 17, ry + 2, name)
    # tree lines (dotted) joining the levels
    for i in range(2):
        lx = x + 3 + 7 * i + 3
        for yy in range(y + 2 + 16 * i + 12, y + 2 + 16 * (i + 1) + 8, 2):
            g.rect(lx, yy, lx, yy, SHADOW)

    # drive box
    x, y = C(10, 220)
    g.sunken(x, y, 107, 21)
    g.pattern(x + 4, y + 7, [
        "############",
        "#..........#",
        "#........#.#",
        "############",
    ], "#000000")
    g.box(x + 5, y + 8, 10, 2, FACE)
    g.rect(x + 13, y + 9, x + 13, y + 9, "#00ff00")
    g.text(x + 20, y + 4, "c: [ORVELL]")
    g.raised(x + 107 - 2 - 16, y + 2, 16, 17)
    g.pattern(x + 107 - 2 - 16 + 4, y + 2 + 7, [
        "#######",
        ".#####.",
        "..###..",
        "...#...",
    ], "#000000")

    # file list, "sunset.jpg" selected
    x, y = C(122, 64)
    g.sunken(x, y, 127, 175)
    for i, name in enumerate(["beach.jpg", "boats.jpg", "harbour.jpg",
                              "market.jpg", "sunset.jpg", "village.jpg"]):
        ry = y + 2 + 13 * i
        if name == "sunset.jpg":
            g.box(x + 2, ry, 127 - 4, 13, NAVY)
            g.text(x + 4, ry, name, HILITE)
            # focus rectangle
            for xx in range(x + 2, x + 2 + 123, 2):
                g.rect(xx, ry, xx, ry, "#ffff7f")
                g.rect(xx + 1, ry + 12, xx + 1, ry + 12, "#ffff7f")
        else:
            g.text(x + 4, ry, name)

    # "Properties" frame
    fx, fy = C(260, 68)
    fw, fh = 219, 169
    ly = fy + 6
    g.edge(fx, ly, fw - 1, fh - 7, SHADOW, SHADOW)
    g.edge(fx + 1, ly + 1, fw - 1, fh - 7, HILITE, HILITE)
    g.rect(fx + 1, ly + 1, fx + fw - 3, ly + 1, HILITE)
    left, width = ink("Properties")
    g.box(fx + 7, fy, width + left + 3, 13, FACE)
    g.text(fx + 8, fy, "Properties")

    def F(x, y):
        return fx + x, fy + y

    x, y = F(8, 18)
    g.text(x, y, "Interval")
    x, y = F(56, 14)
    g.sunken(x, y, 61, 19)
    g.text(x + 4, y + 3, "1000")

    # the stretched preview of sunset.jpg
    x, y = F(10, 42)
    pw, ph = 111, 101
    horizon = y + 58
    for row in range(y, horizon):
        t = (row - y) / (horizon - y)
        r, gg, b = (round(238 + 17 * t), round(240 - 60 * t), round(248 - 128 * t))
        g.hline(x, x + pw - 1, row, "#%02x%02x%02x" % (r, gg, b))
    g.ops.append("fill '#ffe060' circle %d,%d %d,%d" % (x + 62, horizon - 2, x + 62, horizon - 13))
    g.ops.append("fill '#3a2440' polygon %d,%d %d,%d %d,%d %d,%d %d,%d %d,%d" % (
        x, horizon - 10, x + 18, horizon - 18, x + 34, horizon - 9,
        x + 44, horizon - 4, x + 44, horizon, x, horizon))
    for row in range(horizon, y + ph):
        t = (row - horizon) / (y + ph - horizon)
        g.hline(x, x + pw - 1, row, "#%02x%02x%02x" % (round(90 - 50 * t), round(60 - 30 * t), round(110 - 40 * t)))
        if row % 3 == 0:
            half = round(14 - 10 * t)
            g.hline(x + 62 - half, x + 62 + half, row, "#ffc060")
    g.ops.append("fill '#20140c' polygon %d,%d %d,%d %d,%d %d,%d %d,%d" % (
        x + 78, y + ph - 18, x + 100, y + ph - 18, x + 94, y + ph - 12,
        x + 82, y + ph - 12, x + 78, y + ph - 18))
    g.vline(x + 88, y + ph - 40, y + ph - 18, "#20140c")
    g.ops.append("fill '#20140c' polygon %d,%d %d,%d %d,%d" % (
        x + 89, y + ph - 38, x + 99, y + ph - 21, x + 89, y + ph - 21))

    # "Preview" check box, ticked
    x, y = F(22, 146)
    g.sunken(x, y + 3, 13, 13)
    g.pattern(x + 3, y + 6, [
        "......#",
        ".....##",
        "#...###",
        "##.###.",
        "#####..",
        ".###...",
        "..#....",
    ], "#000000")
    g.text(x + 17, y + 3, "Preview")

    # buttons
    g.button(*F(134, 62), 75, 23, "&Help")
    g.button(*F(134, 92), 77, 23, "&Accept")
    g.button(*F(134, 122), 77, 23, "&Cancel")

    with open(path, "w") as f:
        f.write("\n".join(g.ops) + "\n")


# --- help.bmp -----------------------------------------------------------------

def draw_help_picture(path, dialog_path):
    W, H, S = 546, 378, 4
    olive, magenta, note_blue = (128, 128, 0), (255, 0, 255), (0, 0, 255)
    out = Image.new("RGB", (W, H), (255, 255, 255))

    # slogan bar, rows 7..68, columns 14..531, rounded corners
    bx0, by0, bx1, by1 = 14, 7, 531, 68
    big = Image.new("L", (W * S, H * S), 0)
    ImageDraw.Draw(big).rounded_rectangle(
        (bx0 * S, by0 * S, (bx1 + 1) * S - 1, (by1 + 1) * S - 1), radius=16 * S, fill=255)
    out = Image.composite(Image.new("RGB", (W, H), olive), out,
                          big.resize((W, H), Image.BOX))

    slogan = "PICTURES THAT DRIFT AND GLOW"
    m = text_mask(slogan, SANS_HEAVY, 34 * S, stroke=S)
    tw, th = fit(m.size, ((bx1 - bx0 - 36) * S, 34 * S))
    m = m.resize((tw // S, th // S), Image.LANCZOS)
    tx = (bx0 + bx1 + 1 - m.width) // 2 - 1
    ty = (by0 + by1 + 1 - m.height) // 2 - 1
    shadow = Image.new("L", (W, H), 0)
    shadow.paste(m, (tx + 3, ty + 3))
    out = Image.composite(Image.new("RGB", (W, H), magenta), out, shadow)
    text = Image.new("L", (W, H), 0)
    text.paste(m, (tx, ty))
    out = Image.composite(Image.new("RGB", (W, H), (0, 0, 0)), out, text)

    # the dialog picture, rows 99..370, columns 27..521
    dx, dy = 27, 99
    dlg = Image.open(dialog_path).convert("RGB")
    assert dlg.size == (DLG_W, DLG_H), dlg.size
    out.paste(dlg, (dx, dy))

    # notes in blue serif type, placed in the dialog's client coordinates
    d = ImageDraw.Draw(out)
    font = ImageFont.truetype(SERIF_NOTE, 15)

    def at(x, y):
        return dx + CLIENT_X + x, dy + CLIENT_Y + y

    def note(x, y, s, halo=False):
        if halo:
            m = Image.new("L", (W, H), 0)
            ImageDraw.Draw(m).text(at(x, y), s, font=font, fill=255)
            m = m.filter(ImageFilter.MaxFilter(3)).filter(ImageFilter.GaussianBlur(1.2))
            m = m.point(lambda v: min(255, v * 2))
            out.paste((255, 255, 255), (0, 0), m)
        d.text(at(x, y), s, font=font, fill=note_blue)

    def arrow(x0, y0, x1, y1):
        p0, p1 = at(x0, y0), at(x1, y1)
        d.line((p0, p1), fill=note_blue, width=1)
        ang = math.atan2(p1[1] - p0[1], p1[0] - p0[0])
        for da in (2.6, -2.6):
            q = (p1[0] + 6 * math.cos(ang + da), p1[1] + 6 * math.sin(ang + da))
            d.line((p1, q), fill=note_blue, width=1)

    note(250, 19, "double-click to remove")
    arrow(246, 29, 215, 29)
    note(16, 128, "directory")
    note(172, 170, "file")
    note(383, 77, "display lapse")
    note(383, 92, "in ms")
    note(276, 110, "how did you get", halo=True)
    note(276, 124, "here without", halo=True)
    note(276, 138, "knowing?", halo=True)
    arrow(338, 147, 390, 142)
    note(20, 188, "select drive")
    arrow(60, 205, 60, 219)

    save_bmp(out, path)


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    {
        "title": draw_title,
        "presents": draw_presents,
        "banner": draw_banner,
        "app-icon": draw_app_icon,
        "settings-icon": draw_settings_icon,
        "help-icon": draw_help_icon,
        "dialog-mvg": dialog_mvg,
        "help-picture": draw_help_picture,
    }[cmd](*args)
PYEOF

pics() { "$PY" "$WORK/pics.py" "$@"; }

# The settings dialog as it looks in use, 495x272 px, written to $1 (PPM).
# DIALOG_SHOT=<image> uses a real screenshot of the dialog (whole window,
# frame included) instead of the drawn imitation.
draw_dialog_picture() {
    local out="$1" shot="${DIALOG_SHOT:-}"
    if [[ -n "$shot" ]]; then
        convert "$shot" -background white -flatten -resize '495x272!' \
            -depth 8 -type TrueColor "ppm:$out"
        return
    fi
    pics dialog-mvg "$WORK/dialog.mvg"
    # the drawing list is passed inline: ImageMagick's policy forbids @file
    convert -size 495x272 xc:'#c0c0c0' +antialias -density 72 \
        -draw "$(cat "$WORK/dialog.mvg")" -depth 8 "ppm:$out"
}

draw_help_picture() {
    draw_dialog_picture "$WORK/dialog.ppm"
    pics help-picture "$RES_DIR/help.bmp" "$WORK/dialog.ppm"
}

pics title "$RES_DIR/title.bmp"
pics presents "$RES_DIR/presents.bmp"
pics banner "$RES_DIR/banner.bmp"
pics app-icon "$RES_DIR/app.ico"
pics settings-icon "$RES_DIR/settings.ico"
pics help-icon "$RES_DIR/help.ico"
draw_help_picture

echo "draw.sh: wrote title.bmp presents.bmp banner.bmp app.ico settings.ico help.ico help.bmp to $RES_DIR"
