#!/bin/sh
# Makes the small image fixtures of the imaging tests: one 32 x 24 picture
# with four coloured quarters (top left red, top right green, bottom left
# blue, bottom right white), written by ImageMagick and netpbm in every
# format the program reads. Run from this folder; the files are committed.
set -eu
IM=/usr/bin/convert
[ -x "$IM" ] || IM=convert
python3 - <<'PY'
w, h = 32, 24
rows = []
for y in range(h):
    for x in range(w):
        top, left = y < h // 2, x < w // 2
        rows.append((255, 0, 0) if top and left else (0, 255, 0) if top else
                    (0, 0, 255) if left else (255, 255, 255))
with open("quarters.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(bytes(c for p in rows for c in p))
PY
"$IM" quarters.ppm quarters.png
"$IM" quarters.ppm -depth 16 PNG48:quarters_48bit.png
"$IM" quarters.ppm BMP:quarters_v5.bmp            # 124-byte info header
"$IM" quarters.ppm BMP3:quarters.bmp              # 40-byte info header
"$IM" quarters.ppm -type Palette BMP:quarters_pal_v5.bmp
"$IM" quarters.ppm quarters.gif
"$IM" quarters.ppm -compress lzw quarters.tif
"$IM" quarters.ppm quarters.ico
"$IM" quarters.ppm quarters.psd
"$IM" quarters.ppm quarters.pcx
"$IM" quarters.ppm -type Palette quarters_pal.pcx
ppmtotga -rgb quarters.ppm > quarters.tga
ppmtotga -rgb -norle quarters.ppm > quarters_raw.tga
ppmtoilbm quarters.ppm > quarters.lbm
cjpeg -quality 95 -sample 1x1 quarters.ppm > quarters.jpg
cjpeg -quality 95 -sample 1x1 -progressive quarters.ppm > quarters_progressive.jpg
rm quarters.ppm
