#!/bin/sh
# Compares the copies and thumbnails that pellumbra_bench kept (--keep DIR)
# with vipsthumbnail's, both against ImageMagick's -resize of the full-size
# source (turned upright) to the same size: PSNR in dB per file, and
# whether ours is within 1 dB of vipsthumbnail's (or better).
# Usage: benchmarks/quality.sh SOURCE_FOLDER KEPT_DIR
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 SOURCE_FOLDER KEPT_DIR" >&2
  exit 2
fi
src=$1
kept=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
psnr() { compare -quiet -metric PSNR "$1" "$2" null: 2>&1 | grep -oE '^[0-9.]+' | head -n 1; }
worst=99
printf '%-22s %-9s %8s %8s %7s\n' file size ours vips diff
for f in "$src"/*; do
  name=$(basename "$f")
  web="${name%.*}.jpg"
  [ -f "$kept/images/$web" ] && [ -f "$kept/vips/$web" ] || continue
  convert "$f" -auto-orient "$tmp/full.ppm"
  for kind in copy thumb; do
    if [ $kind = copy ]; then ours="$kept/images/$web"; vips="$kept/vips/$web"
    else ours="$kept/images/thumbs/$web"; vips="$kept/vips/t_$web"; fi
    size=$(identify -format '%wx%h' "$ours")
    convert "$tmp/full.ppm" -resize "$size!" "$tmp/ref.ppm"
    a=$(psnr "$ours" "$tmp/ref.ppm")
    b=$(psnr "$vips" "$tmp/ref.ppm")
    d=$(echo "$a - $b" | bc -l)
    printf '%-22s %-9s %8.2f %8.2f %7.2f\n' "$name" "$size" "$a" "$b" "$d"
    worst=$(echo "if ($d < $worst) $d else $worst" | bc -l)
  done
done
printf 'worst difference (ours - vipsthumbnail): %.2f dB (bar: >= -1)\n' "$worst"
[ "$(echo "$worst >= -1" | bc -l)" = 1 ]
