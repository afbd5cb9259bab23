#!/usr/bin/env bash
# Writes a 32 x 32, 16-colour .ico file from a text picture (one character a pixel,
# lines starting with # are comments): the module's icon is drawn as text and made
# at build time.  usage: make_icon.sh PICTURE.txt OUT.ico
set -eu
picture=$1 out=$2

# The 16 standard colours as B G R, in palette order.
palette=(
  "0 0 0" "0 0 128" "0 128 0" "0 128 128" "128 0 0" "128 0 128" "128 128 0" "192 192 192"
  "128 128 128" "0 0 255" "0 255 0" "0 255 255" "255 0 0" "255 0 255" "255 255 0" "255 255 255"
)
declare -A index=([k]=0 [r]=9 [o]=3 [g]=8 [s]=7 [y]=11 [c]=14 [w]=15 [.]=0)

mapfile -t rows < <(grep -v '^#' "$picture")
[ ${#rows[@]} -eq 32 ] || { echo "make_icon: $picture needs 32 rows, has ${#rows[@]}" >&2; exit 1; }

bytes=()
le16() { bytes+=($(($1 & 255)) $((($1 >> 8) & 255))); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

# Icon directory and its one entry: 32 x 32, 16 colours, 1 plane, 4 bits a pixel.
le16 0; le16 1; le16 1
bytes+=(32 32 16 0); le16 1; le16 4; le32 744; le32 22
# Bitmap header: the height counts the colour image and the transparency mask.
le32 40; le32 32; le32 64; le16 1; le16 4; le32 0; le32 640; le32 0; le32 0; le32 16; le32 0
for colour in "${palette[@]}"; do bytes+=($colour 0); done

# Colour image, bottom row first, two pixels a byte.
for ((y = 31; y >= 0; y--)); do
  row=${rows[y]}
  [ ${#row} -eq 32 ] || { echo "make_icon: row $y is ${#row} wide" >&2; exit 1; }
  for ((x = 0; x < 32; x += 2)); do
    a=${index[${row:x:1}]:?unknown colour ${row:x:1}}
    b=${index[${row:x+1:1}]:?unknown colour ${row:x+1:1}}
    bytes+=($((a << 4 | b)))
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

printf "$(printf '\\x%02x' "${bytes[@]}")" > "$out"
