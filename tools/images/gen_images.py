#!/usr/bin/python3
"""Draws every image of the toolbar and the application icon into res/.

Run through scripts/gen-images. Needs pycairo, PyGObject with Pango/PangoCairo
(for the wordmark), Pillow (PNG optimisation and the GIF) and the DejaVu Sans
Condensed Bold font; scripts/gen-images checks for them.

Everything is drawn on a 16-unit grid and scaled by size / 16. All sizes are
multiples of 16, so edges placed on whole grid units land on whole pixels at
every size and stay crisp; a few details are placed per size where the plain
scaling would blur them at 16 px.
"""

import io
import math
import os
import sys

import cairo
import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402
from PIL import Image  # noqa: E402

TOOLBAR_SIZES = (16, 32, 48, 64)
APP_ICON_SIZES = (16, 32, 48, 64, 128, 256)

# The toolbar's background; the GIF's edge pixels are blended against it.
BACKGROUND = (236, 236, 236)


def rgb(hex_colour):
    value = int(hex_colour.lstrip("#"), 16)
    return ((value >> 16) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0)


INK = rgb("#2b3036")  # glyphs: dark slate, about 12:1 on the toolbar grey
DIM = rgb("#b0b5bb")  # inactive parts of a level indicator
ACCENT = rgb("#1c64c8")  # the product's blue: wordmark, spinner, app icon
ACCENT_LIGHT = rgb("#3d86e6")
ACCENT_DARK = rgb("#1450a6")
RED = rgb("#d2362b")
RED_DARK = rgb("#b02a21")
AMBER = rgb("#e08a00")
WHITE = (1.0, 1.0, 1.0)
TRACK = rgb("#d3d6da")  # spinner track: just visible on the grey

WORDMARK_FONT = "DejaVu Sans Condensed Bold"


class Canvas:
    """A transparent ARGB surface with a context scaled to the 16-unit grid."""

    def __init__(self, width, height, unit):
        self.surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
        self.cr = cairo.Context(self.surface)
        self.unit = unit
        self.cr.scale(unit, unit)

    def png_bytes(self):
        raw = io.BytesIO()
        self.surface.write_to_png(raw)
        raw.seek(0)
        image = Image.open(raw)
        image.load()
        return image

    def rgba(self):
        return self.png_bytes().convert("RGBA")


def fill(cr, colour, alpha=1.0):
    cr.set_source_rgba(*colour, alpha)
    cr.fill()


def rounded_rect(cr, x, y, w, h, r):
    if r <= 0:
        cr.rectangle(x, y, w, h)
        return
    cr.new_sub_path()
    cr.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    cr.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    cr.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    cr.close_path()


def px(unit, pixels):
    """A length of whole device pixels, in grid units."""
    return pixels / unit


# A 5-pixel cross drawn pixel by pixel, for 16 px.
CROSS_PIXELS_16 = ((0, 0), (1, 1), (2, 2), (3, 3), (4, 4), (4, 0), (3, 1), (1, 3), (0, 4))
CROSS_SHADE_16 = ((1, 0), (0, 1), (3, 0), (4, 1), (0, 3), (1, 4), (4, 3), (3, 4),
                  (2, 1), (1, 2), (3, 2), (2, 3))


def small_cross(cr, unit, cx, cy, colour):
    """A cross of about 5 units centred on (cx, cy); pixel-exact at 16 px."""
    if unit == 1:
        x0, y0 = math.floor(cx - 2.5), math.floor(cy - 2.5)
        for x, y in CROSS_PIXELS_16:
            cr.rectangle(x0 + x, y0 + y, 1, 1)
        fill(cr, colour)
        for x, y in CROSS_SHADE_16:
            cr.rectangle(x0 + x, y0 + y, 1, 1)
        fill(cr, colour, 0.35)
        return
    cross(cr, cx, cy, 2.25, 1.5, colour)


def cross(cr, cx, cy, half, width, colour):
    cr.save()
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.set_line_width(width)
    cr.move_to(cx - half, cy - half)
    cr.line_to(cx + half, cy + half)
    cr.move_to(cx + half, cy - half)
    cr.line_to(cx - half, cy + half)
    cr.set_source_rgb(*colour)
    cr.stroke()
    cr.restore()


# --- network: five signal bars -------------------------------------------------

BAR_HEIGHTS = (3, 5, 8, 11, 14)


def draw_network(cr, unit, level):
    """level 0: offline; 1..5: that many bars lit."""
    corner = 0 if unit == 1 else 0.5
    for i, height in enumerate(BAR_HEIGHTS):
        rounded_rect(cr, 1 + 3 * i, 15 - height, 2, height, corner)
        fill(cr, INK if i < level else DIM)
    if level == 0:
        # A red cross in the free corner above the short bars.
        small_cross(cr, unit, 3.5, 3.5, RED)


# --- power: a plug, then a battery at five charge levels ------------------------

BATTERY_FILL = ((1, RED), (2, AMBER), (5, INK), (7, INK), (9, INK))


def draw_plug(cr, unit):
    # Prongs.
    cr.rectangle(5, 1, 2, 4)
    cr.rectangle(9, 1, 2, 4)
    fill(cr, INK)
    # Body narrowing towards the cord.
    r = 0 if unit == 1 else 0.75
    cr.move_to(3, 5)
    cr.line_to(13, 5)
    cr.line_to(13, 8 - r)
    cr.line_to(10, 11)
    cr.line_to(6, 11)
    cr.line_to(3, 8 - r)
    cr.close_path()
    fill(cr, INK)
    cr.rectangle(7, 11, 2, 4)
    fill(cr, INK)


def draw_battery(cr, unit, level):
    line = 1.0 if unit == 1 else 1.0
    r = 0 if unit == 1 else 1.0
    # Outline: its 1-unit stroke covers whole pixels at every size.
    rounded_rect(cr, 1 + line / 2, 4 + line / 2, 13 - line, 8 - line, r)
    cr.set_line_width(line)
    cr.set_source_rgb(*INK)
    cr.stroke()
    # Terminal.
    rounded_rect(cr, 14, 6, 1.5 if unit > 1 else 1, 4, 0 if unit == 1 else 0.5)
    fill(cr, INK)
    width, colour = BATTERY_FILL[level - 1]
    rounded_rect(cr, 3, 6, width, 4, 0 if unit == 1 else 0.25)
    fill(cr, colour)


def draw_power(cr, unit, level):
    if level == 0:
        draw_plug(cr, unit)
    else:
        draw_battery(cr, unit, level)


# --- volume: a speaker with three waves ----------------------------------------

def draw_speaker(cr, unit):
    r = 0 if unit == 1 else 0.25
    rounded_rect(cr, 1, 6, 3, 4, r)
    fill(cr, INK)
    cr.move_to(4, 6)
    cr.line_to(7, 3)
    cr.line_to(7, 13)
    cr.line_to(4, 10)
    cr.close_path()
    fill(cr, INK)


def draw_volume(cr, unit, level):
    """level 0: silent; 1: no wave lit (very quiet); 2..4: one to three waves lit."""
    draw_speaker(cr, unit)
    if level == 0:
        small_cross(cr, unit, 12, 8, RED)
        return
    # The arcs' outer points fall on pixel centres at 16 px, where a slightly
    # wider stroke keeps them from fading; larger sizes get a one-unit stroke.
    for i, (radius, spread) in enumerate(((2.5, 55), (5.5, 50), (8.5, 45))):
        cr.new_path()
        cr.set_line_width(1.3 if unit == 1 else 1.0)
        cr.arc(7, 8, radius, -math.radians(spread), math.radians(spread))
        cr.set_source_rgb(*(INK if i < level - 1 else DIM))
        cr.stroke()


# --- quit: a red pill with the power symbol -------------------------------------

def draw_quit(cr, unit):
    rounded_rect(cr, 1, 1, 30, 14, 7)
    gradient = cairo.LinearGradient(0, 1, 0, 15)
    gradient.add_color_stop_rgb(0, *RED)
    gradient.add_color_stop_rgb(1, *RED_DARK)
    cr.set_source(gradient)
    cr.fill()
    cr.set_source_rgb(*WHITE)
    if unit == 1:
        # Ring edges and bar on whole pixels.
        cr.set_line_width(2)
        cr.arc(16, 9, 4, math.radians(-58), math.radians(238))
        cr.stroke()
        cr.rectangle(15, 3, 2, 6)
        cr.fill()
        return
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.set_line_width(1.5)
    cr.arc(16, 8.5, 4, math.radians(-55), math.radians(235))
    cr.stroke()
    cr.move_to(16, 3.5)
    cr.line_to(16, 8)
    cr.stroke()


# --- logo: the wordmark ---------------------------------------------------------

def check_font():
    fontmap = PangoCairo.FontMap.get_default()
    for family in fontmap.list_families():
        if family.get_name() == "DejaVu Sans":
            for face in family.list_faces():
                if face.get_face_name() == "Condensed Bold":
                    return
    sys.exit("gen_images: the font DejaVu Sans Condensed Bold is missing "
             "(Debian package fonts-dejavu-extra)")


def draw_logo(size):
    """The wordmark in a 6s x s box; hinted per size so 16 px stays sharp."""
    width, height = 6 * size, size
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    cr = cairo.Context(surface)
    options = cairo.FontOptions()
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    options.set_hint_style(cairo.HINT_STYLE_FULL)
    options.set_hint_metrics(cairo.HINT_METRICS_ON)
    layout = PangoCairo.create_layout(cr)
    PangoCairo.context_set_font_options(layout.get_context(), options)
    font = Pango.FontDescription(WORDMARK_FONT)
    font.set_absolute_size(round(size * 11 / 16) * Pango.SCALE)
    layout.set_font_description(font)
    ink = "#%02x%02x%02x" % tuple(round(c * 255) for c in INK)
    accent = "#%02x%02x%02x" % tuple(round(c * 255) for c in ACCENT)
    layout.set_markup(f'<span foreground="{ink}">Orvanta</span> '
                      f'<span foreground="{accent}">Pallock</span>', -1)
    ink_rect, _ = layout.get_pixel_extents()
    if ink_rect.width > width - size // 8:
        sys.exit(f"gen_images: the wordmark is {ink_rect.width} px wide, too wide for {width}")
    # Whole-pixel offsets keep the hinted glyphs on the pixel grid.
    x = (width - ink_rect.width) // 2 - ink_rect.x
    y = (height - ink_rect.height + 1) // 2 - ink_rect.y
    cr.move_to(x, y)
    PangoCairo.show_layout(cr, layout)
    surface.flush()
    raw = io.BytesIO()
    surface.write_to_png(raw)
    raw.seek(0)
    return Image.open(raw).convert("RGBA")


# --- application icon: a padlock on a blue tile ---------------------------------

def draw_app_icon(size):
    unit = size / 16
    canvas = Canvas(size, size, unit)
    cr = canvas.cr
    margin = 0 if size <= 32 else 0.5
    tile = 16 - 2 * margin
    radius = 3 if size <= 32 else 3.25
    rounded_rect(cr, margin, margin, tile, tile, radius)
    gradient = cairo.LinearGradient(0, margin, 0, margin + tile)
    gradient.add_color_stop_rgb(0, *ACCENT_LIGHT)
    gradient.add_color_stop_rgb(1, *ACCENT_DARK)
    cr.set_source(gradient)
    cr.fill()
    # Shackle. At 16 px its curve is set pixel by pixel: an anti-aliased half
    # circle of 2.5 px is a grey smudge.
    cr.set_source_rgb(*WHITE)
    if size == 16:
        cr.rectangle(6, 3, 4, 1)
        cr.rectangle(5, 4, 1, 3)
        cr.rectangle(10, 4, 1, 3)
        cr.fill()
    else:
        leg = 1.25
        left, right = 5 + leg / 2, 11 - leg / 2
        cr.save()
        cr.set_line_width(leg)
        cr.move_to(left, 8)
        cr.line_to(left, 5.5)
        cr.arc(8, 5.5, (right - left) / 2, math.pi, 0)
        cr.line_to(right, 8)
        cr.stroke()
        cr.restore()
    # Body with a keyhole.
    rounded_rect(cr, 4, 7, 8, 6, 0 if size == 16 else 1)
    fill(cr, WHITE)
    if size == 16:
        cr.rectangle(7, 9, 2, 2)
    else:
        cr.arc(8, 9.4, 1, 0, 2 * math.pi)
        fill(cr, ACCENT_DARK)
        cr.move_to(7.55, 9.6)
        cr.line_to(8.45, 9.6)
        cr.line_to(8.7, 11.5)
        cr.line_to(7.3, 11.5)
        cr.close_path()
    fill(cr, ACCENT_DARK)
    return canvas.rgba()


# --- loading: a spinner with a fading tail --------------------------------------

FRAMES = 30
FRAME_MS = 40


def draw_spinner_frame(size, frame):
    unit = size / 16
    canvas = Canvas(size, size, unit)
    cr = canvas.cr
    cx = cy = 8
    # Ring edges at whole units: crisp at the left, right, top and bottom.
    radius = 5
    width = 2.0
    cr.set_line_width(width)
    cr.arc(cx, cy, radius, 0, 2 * math.pi)
    cr.set_source_rgb(*TRACK)
    cr.stroke()
    head = 2 * math.pi * frame / FRAMES - math.pi / 2
    tail = math.radians(250)
    steps = 48
    cr.set_line_cap(cairo.LINE_CAP_BUTT)
    for i in range(steps):
        a0 = head - tail * (i + 1) / steps
        a1 = head - tail * i / steps + 0.01
        alpha = (1 - i / steps) ** 1.3
        cr.new_path()
        cr.arc(cx, cy, radius, a0, a1)
        cr.set_source_rgba(*ACCENT, alpha)
        cr.stroke()
    # Round head.
    cr.new_path()
    cr.arc(cx + radius * math.cos(head), cy + radius * math.sin(head), width / 2, 0, 2 * math.pi)
    fill(cr, ACCENT)
    return canvas.rgba()


def write_gif(path, size):
    """Opaque pixels blended against the toolbar grey; untouched ones transparent."""
    frames = [draw_spinner_frame(size, i) for i in range(FRAMES)]
    flat = []
    for frame in frames:
        backdrop = Image.new("RGBA", frame.size, BACKGROUND + (255,))
        flat.append(Image.alpha_composite(backdrop, frame).convert("RGB"))
    # One palette for all frames: 255 colours plus index 0 for transparency.
    sheet = Image.new("RGB", (size, size * FRAMES))
    for i, image in enumerate(flat):
        sheet.paste(image, (0, i * size))
    palette_image = sheet.quantize(255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = palette_image.getpalette()[: 255 * 3]
    full_palette = list(BACKGROUND) + palette + [0] * (768 - 3 - len(palette))
    out = []
    for frame, image in zip(frames, flat):
        indices = image.quantize(palette=palette_image, dither=Image.Dither.NONE).tobytes()
        alphas = frame.getchannel("A").tobytes()
        data = bytes(0 if a == 0 else i + 1 for i, a in zip(indices, alphas))
        p = Image.frombytes("P", (size, size), data)
        p.putpalette(full_palette)
        p.info["transparency"] = 0
        out.append(p)
    out[0].save(path, save_all=True, append_images=out[1:], duration=FRAME_MS, loop=0,
                transparency=0, disposal=2, background=0, optimize=False)


# --- output ---------------------------------------------------------------------

def render_strip(draw, size, count, grid_width=16):
    unit = size / 16
    images = []
    for level in range(count):
        canvas = Canvas(size, size, unit)
        draw(canvas.cr, unit, level)
        images.append(canvas.rgba())
    strip = Image.new("RGBA", (size * count, size), (0, 0, 0, 0))
    for i, image in enumerate(images):
        strip.paste(image, (i * size, 0))
    return strip


def render_quit(size):
    unit = size / 16
    canvas = Canvas(2 * size, size, unit)
    draw_quit(canvas.cr, unit)
    return canvas.rgba()


def save_png(image, path):
    image.save(path, format="PNG", optimize=True)


def paste_rows(rows, zoom, path):
    """Rows of images on the toolbar grey, enlarged without smoothing."""
    gap = 4
    width = max(sum(im.width * zoom + gap for im in row) for row in rows) + gap
    height = sum(max(im.height for im in row) * zoom + gap for row in rows) + gap
    sheet = Image.new("RGBA", (width, height), (190, 190, 190, 255))
    y = gap
    for row in rows:
        x = gap
        for image in row:
            tile = Image.new("RGBA", image.size, BACKGROUND + (255,))
            tile.alpha_composite(image)
            tile = tile.resize((image.width * zoom, image.height * zoom), Image.NEAREST)
            sheet.paste(tile, (x, y))
            x += tile.width + gap
        y += max(im.height for im in row) * zoom + gap
    sheet.save(path)


def contact_sheets(res, prefix):
    """PREFIX-16.png ... PREFIX-64.png and PREFIX-app.png, for looking at every image."""
    for size in TOOLBAR_SIZES:
        rows = [[Image.open(os.path.join(res, "toolbar", f"{name}{size}.png")).convert("RGBA")]
                for name in ("logo", "network", "power", "volume", "quit")]
        gif = Image.open(os.path.join(res, "toolbar", f"loading{size}.gif"))
        frames = []
        for frame in range(0, FRAMES, 5):
            gif.seek(frame)
            frames.append(gif.convert("RGBA"))
        rows.append(frames)
        paste_rows(rows, 128 // size, f"{prefix}-{size}.png")
    icons = [Image.open(os.path.join(res, "icons", f"app{size}.png")).convert("RGBA")
             for size in APP_ICON_SIZES]
    paste_rows([icons], 2, f"{prefix}-app.png")


def main(argv):
    if len(argv) == 4 and argv[1] == "--sheets":
        contact_sheets(argv[2], argv[3])
        return
    out = argv[1] if len(argv) > 1 else "res"
    check_font()
    toolbar = os.path.join(out, "toolbar")
    icons = os.path.join(out, "icons")
    os.makedirs(toolbar, exist_ok=True)
    os.makedirs(icons, exist_ok=True)
    for size in TOOLBAR_SIZES:
        save_png(draw_logo(size), os.path.join(toolbar, f"logo{size}.png"))
        save_png(render_strip(draw_network, size, 6), os.path.join(toolbar, f"network{size}.png"))
        save_png(render_strip(draw_power, size, 6), os.path.join(toolbar, f"power{size}.png"))
        save_png(render_strip(draw_volume, size, 5), os.path.join(toolbar, f"volume{size}.png"))
        save_png(render_quit(size), os.path.join(toolbar, f"quit{size}.png"))
        write_gif(os.path.join(toolbar, f"loading{size}.gif"), size)
    for size in APP_ICON_SIZES:
        save_png(draw_app_icon(size), os.path.join(icons, f"app{size}.png"))


if __name__ == "__main__":
    main(sys.argv)
