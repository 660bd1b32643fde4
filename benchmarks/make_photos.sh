#!/bin/sh
# Makes the benchmark's corpus of real photographs in FOLDER from the
# wallpapers Debian ships (packages plasma-workspace-wallpapers and
# gnome-backgrounds; the largest picture of each wallpaper):
# - every picture as a JPEG at 4:2:0, quality 90 to 95, in a camera or phone
#   size (cut to that shape, enlarged where the wallpaper is smaller), every
#   third one progressive;
# - every second picture once more as a smaller JPEG stored on its side
#   with an orientation tag (6: turn right to view), as phones write them;
# - the PNG wallpapers as they are, and two pictures as TIFF and BMP.
# Usage: benchmarks/make_photos.sh FOLDER
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
folder=$1
case $folder in -*) folder=./$folder ;; esac
mkdir -p -- "$folder"
list=$(mktemp)
trap 'rm -f "$list"' EXIT
for d in /usr/share/wallpapers/*/contents/images; do
  [ -d "$d" ] || continue
  f=$(ls -S "$d" | grep -Ev '^vt\.' | head -n 1)
  [ -n "$f" ] && printf '%s\n' "$d/$f"
done >"$list"
[ -s "$list" ] || { echo "$0: no wallpapers found (install plasma-workspace-wallpapers)" >&2; exit 1; }

sizes="6000x4000 4032x3024 5472x3648 4000x3000 3264x2448 4608x3456"
i=0
while IFS= read -r src; do
  i=$((i + 1))
  n=$(printf '%02d' "$i")
  size=$(echo $sizes | cut -d' ' -f$(((i - 1) % 6 + 1)))
  quality=$((90 + i % 6))
  interlace=None
  [ $((i % 3)) -eq 0 ] && interlace=JPEG
  (
    convert "$src" -resize "$size^" -gravity center -extent "$size" -quality "$quality" \
      -sampling-factor 2x2 -interlace "$interlace" "$folder/photo_$n.jpg"
    if [ $((i % 2)) -eq 0 ]; then
      # Portrait, kept on its side: 3024 x 4032 shown, 4032 x 3024 stored.
      convert "$src" -resize '3024x4032^' -gravity center -extent 3024x4032 -rotate -90 \
        -quality 92 -sampling-factor 2x2 -interlace "$interlace" "$folder/phone_$n.jpg"
      exiftool -q -overwrite_original -n -Orientation=6 "$folder/phone_$n.jpg"
    fi
    case $src in *.png) cp "$src" "$folder/wall_$n.png" ;; esac
    if [ "$i" -eq 5 ]; then convert "$src" -resize 3000x2000 "$folder/scan_$n.tif"; fi
    if [ "$i" -eq 7 ]; then convert "$src" -resize 2000x1250 BMP3:"$folder/paint_$n.bmp"; fi
  ) &
  # Three at a time.
  if [ $((i % 3)) -eq 0 ]; then wait; fi
done <"$list"
wait
count=$(ls "$folder" | wc -l)
echo "made $count pictures in $folder"
