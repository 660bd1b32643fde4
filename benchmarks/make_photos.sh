#!/bin/sh
# Makes real-size test photos for pellumbra_bench: COUNT (default 12) JPEG
# files of 6000 x 4000 pixels (24 megapixels) in FOLDER, from plasma fractals
# with noise so that they compress like camera pictures (about 7 MB each),
# and OTHERS (default 0) PNG and as many uncompressed TIFF copies of the
# first of them, for the sources the decoder process reads.
# Usage: benchmarks/make_photos.sh FOLDER [COUNT [OTHERS]]
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 FOLDER [COUNT]" >&2
  exit 2
fi
folder=$1
case $folder in -*) folder=./$folder ;; esac
count=${2:-12}
others=${3:-0}
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
mkdir -p -- "$folder"
i=1
while [ "$i" -le "$count" ]; do
  name=$(printf 'photo_%02d.jpg' "$i")
  "$convert" -seed "$i" -size 1500x1000 plasma:fractal -resize '6000x4000!' \
    -attenuate 0.4 +noise Gaussian -quality 92 -sampling-factor 2x2 "$folder/$name" &
  # Four at a time.
  if [ $((i % 4)) -eq 0 ]; then wait; fi
  i=$((i + 1))
done
wait
i=1
while [ "$i" -le "$count" ]; do
  name=$(printf 'photo_%02d.jpg' "$i")
  [ -s "$folder/$name" ] || { echo "$0: $folder/$name was not made" >&2; exit 1; }
  i=$((i + 1))
done
i=1
while [ "$i" -le "$others" ] && [ "$i" -le "$count" ]; do
  name=$(printf 'photo_%02d' "$i")
  "$convert" "$folder/$name.jpg" "$folder/$name.png" &
  "$convert" "$folder/$name.jpg" -compress none "$folder/$name.tif" &
  wait
  [ -s "$folder/$name.png" ] && [ -s "$folder/$name.tif" ] ||
    { echo "$0: $folder/$name.png or .tif was not made" >&2; exit 1; }
  i=$((i + 1))
done
echo "made $count photos and $others PNG and TIFF copies in $folder"
