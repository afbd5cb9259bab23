#!/usr/bin/env bash
# Writes a 32 x 32, 16-colour .ico file from a text picture (one character a pixel,
# lines starting with # are comments): the module's icon is drawn as text and made
# at build time. With --wizard it writes the same picture four times as large on white,
# near the top of a 164 x 314 .bmp: the side picture of the installer's Finish page.
#   usage: make_icon.sh PICTURE.txt OUT.ico
#          make_icon.sh --wizard PICTURE.txt OUT.bmp
set -eu
wizard=0
if [ "$1" = --wizard ]; then wizard=1; shift; fi
picture=$1 out=$2

# The 16 standard colours as B G R, in palette order.
palette=(
  "0 0 0" "0 0 128" "0 128 0" "0 128 128" "128 0 0" "128 0 128" "128 128 0" "192 192 192"
  "128 128 128" "0 0 255" "0 255 0" "0 255 255" "255 0 0" "255 0 255" "255 255 0" "255 255 255"
)
declare -A index=([k]=0 [r]=9 [o]=3 [g]=8 [s]=7 [y]=11 [c]=14 [w]=15 [.]=0)
white=15

mapfile -t rows < <(grep -v '^#' "$picture")
[ ${#rows[@]} -eq 32 ] || { echo "make_icon: $picture needs 32 rows, has ${#rows[@]}" >&2; exit 1; }
for ((y = 0; y < 32; y++)); do
  [ ${#rows[y]} -eq 32 ] || { echo "make_icon: row $y is ${#rows[y]} wide" >&2; exit 1; }
done
# The palette index of the picture's pixel at X, Y; transparent ones get the background.
colour_at() {  # X Y BACKGROUND
  local c=${rows[$2]:$1:1}
  if [ "$c" = . ]; then colour=$3; else colour=${index[$c]:?unknown colour $c}; fi
}

bytes=()
le16() { bytes+=($(($1 & 255)) $((($1 >> 8) & 255))); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
# A bitmap header, 4 bits a pixel, and the palette.
bitmap_header() {  # WIDTH HEIGHT IMAGE-BYTES
  le32 40; le32 "$1"; le32 "$2"; le16 1; le16 4; le32 0; le32 "$3"; le32 0; le32 0; le32 16; le32 0
  local colour
  for colour in "${palette[@]}"; do bytes+=($colour 0); done
}

if [ $wizard = 1 ]; then
  # Bottom row first, two pixels a byte, each row padded to four bytes.
  width=164 height=314 scale=4 left=18 top=40
  row_bytes=$(((width + 7) / 8 * 4))
  bytes+=(66 77); le32 $((14 + 40 + 64 + row_bytes * height)); le32 0; le32 $((14 + 40 + 64))
  bitmap_header $width $height $((row_bytes * height))
  for ((y = height - 1; y >= 0; y--)); do
    py=$(((y - top) / scale))
    for ((x = 0; x < row_bytes * 2; x += 2)); do
      pair=0
      for ((i = 0; i < 2; i++)); do
        px=$(((x + i - left) / scale))
        colour=$white
        if [ $y -ge $top ] && [ $py -lt 32 ] && [ $((x + i)) -ge $left ] && [ $px -lt 32 ] && [ $((x + i)) -lt $width ]; then
          colour_at $px $py $white
        fi
        pair=$((pair << 4 | colour))
      done
      bytes+=($pair)
    done
  done
else
  # Icon directory and its one entry: 32 x 32, 16 colours, 1 plane, 4 bits a pixel.
  le16 0; le16 1; le16 1
  bytes+=(32 32 16 0); le16 1; le16 4; le32 744; le32 22
  # The height counts the colour image and the transparency mask.
  bitmap_header 32 64 640
  # Colour image, bottom row first, two pixels a byte.
  for ((y = 31; y >= 0; y--)); do
    for ((x = 0; x < 32; x += 2)); do
      colour_at $x $y 0
      a=$colour
      colour_at $((x + 1)) $y 0
      bytes+=($((a << 4 | colour)))
    done
  done
  # Transparency mask, bottom row first, eight pixels a byte, 1 = transparent.
  for ((y = 31; y >= 0; y--)); do
    row=${rows[y]}
    for ((x = 0; x < 32; x += 8)); do
      m=0
      for ((i = 0; i < 8; i++)); do [ "${row:x+i:1}" = . ] && m=$((m | (128 >> i))); done
      bytes+=($m)
    done
  done
fi

printf "$(printf '\\x%02x' "${bytes[@]}")" > "$out"
