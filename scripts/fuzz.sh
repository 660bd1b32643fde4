#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) in build/fuzz
# and runs one of them, or all of them side by side, for a given time.
#
#   scripts/fuzz.sh <target|all> <seconds>      e.g. scripts/fuzz.sh ini 600
#
# Targets: the executables fuzz_<target> that fuzz/CMakeLists.txt makes.
# Each run keeps its corpus in build/fuzz/corpus/<target> (seeded on the
# first run from tests/data and small generated inputs), writes crash inputs
# to build/fuzz/crashes/<target>/ and its log to build/fuzz/logs/<target>.log,
# and prints how many inputs it ran. A fuzzer runs as one process at a low
# priority (nice 10). Exit status: 0 when no run found a fault, 1 otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"

if [[ $# -ne 2 || ! "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <target|all> <seconds>" >&2
  exit 2
fi
which="$1"
seconds="$2"

"$root/scripts/install-deps.sh" --with-fuzz

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPELLUMBRA_FUZZ=ON -DPELLUMBRA_TESTS=OFF >/dev/null
if [[ "$which" == all ]]; then
  nice -n 10 cmake --build "$build" --target fuzzers -j3
  targets=()
  for exe in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
else
  nice -n 10 cmake --build "$build" --target "fuzz_$which" -j3
  targets=("$which")
fi

# Seeds: small files of the kind each target reads.
seed() {
  local target="$1" dir="$build/corpus/$1"
  mkdir -p "$dir"
  [[ -n "$(ls -A "$dir")" ]] && return 0
  case "$target" in
    image_checks)
      # The first byte picks the format, in the order of the fuzzer's table.
      local -A index=([bmp]=0 [ico]=1 [jpg]=2 [koa]=3 [lbm]=4 [pcd]=5 [pcx]=6 [png]=7
        [tga]=8 [tif]=9 [psd]=10 [gif]=11)
      for f in "$root"/tests/data/imaging/*.*; do
        local ext="${f##*.}"
        [[ -n "${index[$ext]:-}" ]] || continue
        { printf "\\x$(printf %02x "${index[$ext]}")"; head -c 65536 "$f"; } >"$dir/$(basename "$f")"
      done
      ;;
    loader)
      # The first byte picks the extension, in the order of the fuzzer's table.
      local -A index=([bmp]=0 [jpg]=1 [tif]=3 [gif]=4 [png]=5 [ico]=6 [psd]=7 [pcd]=8
        [pcx]=9 [tga]=10 [lbm]=11 [koa]=12)
      for f in "$root"/tests/data/imaging/*.* "$root"/tests/data/regress/loader/*.*; do
        local ext="${f##*.}"
        [[ -n "${index[$ext]:-}" ]] || continue
        { printf "\\x$(printf %02x "${index[$ext]}")"; head -c 65536 "$f"; } \
          >"$dir/$(basename "$(dirname "$f")")_$(basename "$f")"
      done
      ;;
    template)
      local n=0
      for f in "$root"/resources/gallery/*/html_tags.txt "$root"/resources/gallery/*/template.html \
        "$root"/tests/gallery/golden/*/design/*.txt "$root"/tests/gallery/golden/*/design/*.html; do
        [[ -f "$f" ]] && cp "$f" "$dir/seed$((n++))"
      done
      printf '<!--TwkTagItem name="cols" value="a\\"b\\\\c--\\>" /-->\r\n' >"$dir/escaped"
      printf '<!--TwkDiv id="divGalleryMenu" -->x<!--Twk/Div -->' >"$dir/closing"
      ;;
    ini)
      cp "$root/resources/lang/de/app.ini" "$dir/app.ini"
      printf '[DestImg]\r\nWidth=200\r\nHeight="300"\r\n' >"$dir/crlf"
      printf '\xEF\xBB\xBF[destimg]\nwidth = 1\n[Other]\nK=v\n' >"$dir/bom"
      printf 'K=1\n[S]\nK=2\n[S]\nK=3\n[]\n=x' >"$dir/odd"
      printf '[DestImg]\rWidth=640\rHeight=480\x1A\r' >"$dir/cr"
      printf '\xFF\xFE[\0D\0e\0s\0t\0I\0m\0g\0]\0\r\0\n\0W\0i\0d\0t\0h\0=\0\xE4\0\r\0' >"$dir/utf16le"
      printf '\xFE\xFF\0[\0S\0]\0\n\0K\0=\xD8\x3D\xDE\x00\0\n' >"$dir/utf16be"
      ;;
    unzip)
      # Archives of every kind the reader takes: stored, deflated, bzip2,
      # ZIP64, code page 437 names, PKWARE and WinZip AES under "secret".
      local work
      work="$(mktemp -d)"
      mkdir -p "$work/src/sub"
      printf 'hello hello hello\n' >"$work/src/a.txt"
      head -c 3000 /dev/zero >"$work/src/sub/zeros.bin"
      printf 'x' >"$work/src/$(printf '\x84').txt"
      python3 - "$dir" "$work/src" <<'PY'
import os, sys, zipfile
out, src = sys.argv[1], sys.argv[2]
for name, method, z64 in (("stored", zipfile.ZIP_STORED, False),
                          ("deflated", zipfile.ZIP_DEFLATED, False),
                          ("bzip2", zipfile.ZIP_BZIP2, False),
                          ("zip64", zipfile.ZIP_DEFLATED, True)):
    with zipfile.ZipFile(os.path.join(out, name + ".zip"), "w", method) as z:
        z.writestr(zipfile.ZipInfo("sub/"), b"")
        for entry in ("a.txt", "sub/zeros.bin"):
            with open(os.path.join(src, entry), "rb") as f, z.open(entry, "w", force_zip64=z64) as w:
                w.write(f.read())
PY
      (cd "$work/src" && LC_ALL=C zip -qr "$dir/cp437.zip" . && zip -qr -P secret "$dir/pkware.zip" .)
      (cd "$work/src" && 7z a -bd -psecret -mem=AES256 "$dir/aes.zip" . >/dev/null)
      rm -rf "$work"
      ;;
    *) printf 'seed' >"$dir/seed" ;;
  esac
}

# Targets that hand their input to code reading a file write it to a private
# temporary folder; on tmpfs a rename over a file does not wait for the disk.
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

mkdir -p "$build/logs"
pids=()
for t in "${targets[@]}"; do
  seed "$t"
  mkdir -p "$build/crashes/$t"
  (
    cd "$build/crashes/$t"
    nice -n 10 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" \
      "$build/corpus/$t" >"$build/logs/$t.log" 2>&1
  ) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then result=ok; else result=FAULT; status=1; fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || true)"
  echo "$t: $result, ${runs:-?} runs in $seconds s (log: build/fuzz/logs/$t.log)"
  grep -o 'Test unit written to .*' "$build/logs/$t.log" || true
done
exit $status
