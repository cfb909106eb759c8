#!/bin/sh
# Made once and kept: GIFs written by real encoders (ImageMagick's convert and giflib's
# gifbuild), for checking the loader against giflib's decoder. Rerun only to add files.
set -eu
cd "$(dirname "$0")"
IM=/usr/bin/convert   # ImageMagick itself

$IM -seed 7 -size 250x256 plasma:red-yellow -colors 256 im_plasma_256.gif
$IM -size 200x150 gradient:navy-orange -colors 16 -interlace GIF im_gradient_16_interlaced.gif
$IM -size 160x120 pattern:checkerboard -monochrome -comment "two colours" im_checker_2.gif
$IM -size 120x40 xc:white -fill black -pointsize 24 -draw "text 8,30 'Kulvo'" -colors 4 \
    -comment "four colours, with a comment" im_text_4.gif
$IM -seed 3 -size 7x3 plasma: -colors 3 im_tiny_3.gif
$IM -seed 5 -size 90x290 plasma:black-red -colors 64 -interlace GIF im_plasma_64_interlaced.gif
$IM -seed 11 -delay 20 -size 64x48 plasma:blue-green plasma:red-white -colors 32 -loop 0 \
    im_anim_32.gif

python3 - <<'PY'
import subprocess

def keys(n):
    return list("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")[:n]

def spec_map(colours, k):
    lines = [f"rgb {r} {g} {b} is {k[i]}" for i, (r, g, b) in enumerate(colours)]
    return "\n".join(lines) + "\nend\n"

def raster(w, h, n, k, f):
    return "\n".join("".join(k[f(x, y) % n] for x in range(w)) for y in range(h)) + "\n"

def build(name, text):
    r = subprocess.run(["gifbuild"], input=text.encode(), capture_output=True)
    if r.returncode != 0:
        raise SystemExit(name + ": " + r.stderr.decode())
    gif = r.stdout
    open(name, "wb").write(gif)

k8 = keys(8)
k16 = keys(16)
global8 = [(i * 32, 255 - i * 32, (i * 77) % 256) for i in range(8)]
local16 = [((i * 16) % 256, (i * 40) % 256, 255 - i * 8) for i in range(16)]

# Interlaced first image with a local table, behind every kind of extension.
build("gb_local_interlaced_extensions.gif", f"""screen width 40
screen height 30
screen colors 8
screen background 2
screen map
{spec_map(global8, k8)}
netscape loop 0
image
comment
made with gifbuild for the loader's checks
end
plaintext
\\x00\\x00\\x00\\x00\\x28\\x00\\x1e\\x00\\x08\\x08\\x01\\x00
hello
end
graphics control
disposal mode 1
delay 5
transparent index 3
end
image interlaced
image map
{spec_map(local16, k16)}
image bits 37 by 29
{raster(37, 29, 16, k16, lambda x, y: (x * 3 + y * 5 + x * y // 7))}""")

# Two images; the first one placed away from the top-left corner.
build("gb_two_images.gif", f"""screen width 64
screen height 40
screen colors 8
screen background 0
screen map
{spec_map(global8, k8)}
image
image left 5
image top 3
image bits 50 by 31
{raster(50, 31, 8, k8, lambda x, y: (x // 4 + y // 3))}
image
image bits 64 by 40
{raster(64, 40, 8, k8, lambda x, y: 7 - (x + y) % 8)}""")

# No extensions at all: a GIF87a stream.
build("gb_plain_87a.gif", f"""screen width 33
screen height 17
screen colors 8
screen background 0
screen map
{spec_map(global8, k8)}
image
image bits 33 by 17
{raster(33, 17, 8, k8, lambda x, y: (x * x + y) // 3)}""")
PY
