#!/usr/bin/env bash
# The built-in background picture: made by its generator, a 480 x 300 RGBA PNG with
# non-opaque pixels, and embedded byte for byte as background_png.
set -euo pipefail
picture="$SOURCE_DIR/resources/background.png"

"${PYTHON3:-/usr/bin/python3}" "$SOURCE_DIR/resources/make_background.py" --check "$picture"

# IHDR: width, height, bit depth 8, colour type 6 (RGBA), no interlace.
header=$(od -An -tu1 -j16 -N13 "$picture" | tr -s ' ' | sed 's/^ //')
[ "$header" = "0 0 1 224 0 0 1 44 8 6 0 0 0" ] || { echo "FAIL: PNG header $header" >&2; exit 1; }
grep -q '^480 300 srgba' <<<"$(identify -format '%w %h %[channels]\n' "$picture")" ||
  { echo "FAIL: identify: $(identify "$picture")" >&2; exit 1; }
opaque=$(convert "$picture" -alpha extract -format '%[fx:minima]' info:)
[ "$opaque" = 0 ] || { echo "FAIL: no transparent pixel (least alpha $opaque)" >&2; exit 1; }

# The embedded array holds exactly the file's bytes.
generated="$BUILD_DIR/resources/background_png.cpp"
size=$(stat -c %s "$picture")
grep -q "^const unsigned int background_png_size = $size;" "$generated" ||
  { echo "FAIL: embedded size differs from $size" >&2; exit 1; }
embedded=$(sed -n '/^const unsigned char background_png/,/^};/p' "$generated" | grep -o '0x[0-9a-f][0-9a-f]' |
  sed 's/0x//' | tr -d '\n')
[ "$embedded" = "$(od -An -v -tx1 "$picture" | tr -d ' \n')" ] ||
  { echo "FAIL: embedded bytes differ from the file" >&2; exit 1; }
echo "PASS: background.png matches its generator and is embedded byte for byte ($size bytes)"
